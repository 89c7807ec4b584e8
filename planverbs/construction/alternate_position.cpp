// AlternatePosition: points carry numbered coordinate sets (a surveyed and a displaced position, say) and
// plans are switched between them. The core keeps and switches the sets; this command picks the points or
// plans and the order of the core's calls.
#include <cstdlib>

#include "construction.h"
#include "construction/cons_common.h"

namespace {
// Every point of every graphical element of the object stored as set n.
void storeObject(DBObject* o, int n) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
            DBmanageAlternateCoordinates(p, 4, 0, n);
}

CommandResult create(int argc, char** argv, WorkFile* ctx, int n) {
    if (SYShasSwitch(argc, argv, "POINT")) {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p) return 1;
        DBmanageAlternateCoordinates(p, 4, 0, n);
        return 0;
    }
    if (SYShasValueSwitchPointer(argc, argv, "POINTER", nullptr)) {
        DBItem* item = nullptr;
        SYShasValueSwitchPointer(argc, argv, "POINTER", &item);
        // A word that names no plan stores nothing rather than falling back to the selection.
        if (!item || DBreturnPointerTyp(item) != PT_PLAN) {
            cons_show(ctx, "AlternatePosition", 3);
            return 1;
        }
        for (DBObject* o = DBfirstObjectOfPlan(static_cast<DBPlan*>(item)); o; o = DBnextObjectOfPlan(o))
            storeObject(o, n);
        return 0;
    }
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        storeObject(o, n);
    return 0;
}

CommandResult activate(WorkFile* ctx, int n) {
    if (n == 0) {
        SYSmessageEx(ctx, "AlternatePosition", 2, 2, nullptr);
        return 0;
    }
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            if (!DBplanIsSelectable(p)) continue;
            DBmanageAlternateCoordinates(p, 2, 0, 0);
            DBmanageAlternateCoordinates(p, 1, 0, n);
        }
    }
    DBrequestRedraw(ctx, 1);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult AlternatePosition(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 1;
    bool isCreate = SYSstrcasecmp(argv[0], "CREATE") == 0, isActivate = SYSstrcasecmp(argv[0], "ACTIVATE") == 0;
    if (!isCreate && !isActivate) return 0;
    if (argc < 2 || !argv[1]) return 1;
    int n = static_cast<int>(std::atol(argv[1]));
    return isCreate ? create(argc, argv, ctx, n) : activate(ctx, n);
}
