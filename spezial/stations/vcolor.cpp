// VColor: gives each distributor of the selection list the colour attribute of the first line connected at
// its symbol that is not interrupted by a stop object (a switch or separation symbol on one of the line's
// inner knots). Distributors, lines and stop objects are told by their object keys. One undo step.
#include <cstring>
#include <string>

#include "circuits/circuit_common.h"
#include "edit.h"
#include "stations/station_placement.h"

namespace spezial::stations {

namespace {
constexpr double kConnected = 0.01;
}

int circ_lineHasStopSymbol(WorkFile* ctx, const KeyList& stopKeys, DBString* string) {
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        if (p == first || p == last) continue;
        PointSettings ps{};
        if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
        DBPoint* hits[100] = {};
        int count = 100;
        DBidentifyObjectUsingKnots(ctx, ps.x, ps.y, kConnected, &count, hits, IDK_SYMBOLS, nullptr);
        for (int i = 0; i < count && i < 100; ++i) {
            DBElement* symbol = DBownerOfPoint(hits[i]);
            if (symbol && stx_objectHasKey(ctx, DBownerOfElement(symbol), stopKeys)) return 1;
        }
    }
    return 0;
}

void circ_takeColourFromLine(WorkFile* ctx, const char* attribute, DBObject* distributor, double x, double y,
                             const KeyList& lineKeys, const KeyList& stopKeys) {
    constexpr int kMaxKnots = 1000;
    std::vector<DBPoint*> hits(kMaxKnots);
    int count = kMaxKnots;
    DBidentifyObjectUsingKnots(ctx, x, y, kConnected, &count, hits.data(), IDK_STRINGS, nullptr);
    for (int i = 0; i < count && i < kMaxKnots; ++i) {
        auto* string = DBcast<DBString>(DBownerOfPoint(hits[static_cast<std::size_t>(i)]));
        DBObject* line = string ? DBownerOfElement(string) : nullptr;
        if (!line || !stx_objectHasKey(ctx, line, lineKeys)) continue;
        if (circ_lineHasStopSymbol(ctx, stopKeys, string)) continue;
        char colour[80];
        if (circuits::constr_getAttributeText(ctx, line, false, sizeof colour, attribute, colour) != 0)
            continue;
        stpos_setInfo(ctx, distributor, attribute, colour);
        return;
    }
}

TERVALO_EXPORT CommandResult VColor(int argc, char** argv, WorkFile* ctx) {
    KeyList distributors, lines, stops;
    bool ok = stx_readKeyList(argc, argv, "VERTEILERKEYS", distributors);
    ok = stx_readKeyList(argc, argv, "LEITUNGSKEYS", lines) && ok;
    ok = stx_readKeyList(argc, argv, "STOPKEYS", stops) && ok;
    if (!ok) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // The information names of the work file hold at most 79 characters, as the colour values read here.
    std::string attribute = "COL";
    if (const char* name = SYShasValueSwitchText(argc, argv, "COLOR_QTX"))
        attribute = std::string(name).substr(0, 79);
    std::vector<DBObject*> targets;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (stx_objectHasKey(ctx, o, distributors) && DBfirstSymbolElementOfObject(o)) targets.push_back(o);
    DBtransactionStartNamed(ctx, "VColor");
    for (DBObject* o : targets) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(DBfirstSymbolElementOfObject(o), &ss, 1) != 0) continue;
        circ_takeColourFromLine(ctx, attribute.c_str(), o, ss.x, ss.y, lines, stops);
    }
    DBtransactionEnd(ctx);
    return 0;
}

} // namespace spezial::stations
