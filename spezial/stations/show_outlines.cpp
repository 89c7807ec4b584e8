// ShowTxtUmr and ShowSymUmr: draw the outlines that the station-text placement treats as occupied, for the
// open object or the objects of the selection list, as temporary display markers. Nothing else changes.
#include <vector>

#include "stations/stx_engine.h"

namespace spezial::stations {

namespace {
// The open object, or the objects of the selection list; false (after message 104) without an open object.
bool objectsToShow(WorkFile* ctx, int argc, char** argv, std::vector<DBObject*>& objects) {
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            objects.push_back(o);
        return true;
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, 104);
        return false;
    }
    objects.push_back(o);
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult ShowTxtUmr(int argc, char** argv, WorkFile* ctx) {
    double w = 1.0, h = 1.0;
    SYShasValueSwitchDouble(argc, argv, "TSCALEW", &w);
    SYShasValueSwitchDouble(argc, argv, "TSCALEH", &h);
    stx_beginRun(w, h, false);
    IOPipes* out = stx_console(ctx);
    if (w != 1.0) IOwprintf(out, "tscalew: %f\n", w);
    if (h != 1.0) IOwprintf(out, "tscaleh: %f\n", h);
    std::vector<DBObject*> objects;
    if (!objectsToShow(ctx, argc, argv, objects)) return 1;
    for (DBObject* o : objects)
        stx_showObjectTextOutlines(ctx, o);
    return 0;
}

TERVALO_EXPORT CommandResult ShowSymUmr(int argc, char** argv, WorkFile* ctx) {
    stx_beginRun(1.0, 1.0, false);
    std::vector<DBObject*> objects;
    if (!objectsToShow(ctx, argc, argv, objects)) return 1;
    for (DBObject* o : objects)
        stx_showObjectSymbolOutlines(ctx, o);
    return 0;
}

} // namespace spezial::stations
