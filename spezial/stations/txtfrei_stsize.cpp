// TxtFrei frees ordinary texts from conflicts with the station-text machinery: the texts of an object are
// placed together around the mean of their positions (or the open text alone around its own position), so
// that all obstacle rules, messages and counters of STPos apply; with CHECK it only answers whether the
// open object's texts are in conflict. STSize changes the size and the vertical spacing of station texts,
// for example after a change of the plan's scale. Each run is one undo step.
#include <string>
#include <vector>

#include "edit.h"
#include "stations/station_placement.h"

namespace spezial::stations {

namespace {

// Two commands work on the texts of objects: one hands them, or only the open text, to the shared
// placement together with a centre to search around, the other alters their spacing and height.
// The centre is the mean of the points that can be read, so texts at (10, 20) and (14, 30) give
// (12, 25); without a readable text the helper answers false and leaves (0, 0). A conflict answer
// comes back through the run state, which is therefore set up before the placement.
bool meanOfTexts(DBObject* o, double& x, double& y) {
    int n = 0;
    x = y = 0;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
        x += ts.x;
        y += ts.y;
        ++n;
    }
    if (n == 0) return false;
    x /= n;
    y /= n;
    return true;
}

// Each exit is a plain return, because the caller opens and closes the undo step around this call.
// A return here must not end the transaction itself.
CommandResult txtFrei(WorkFile* ctx, int argc, char** argv) {
    IOPipes* out = stx_console(ctx);
    bool selectionList = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    StationPlacementOptions op;
    // CHECK counts only for the open object; together with SELECTIONLIST it is ignored and the
    // texts are placed.
    op.checkOnly = !selectionList && SYShasSwitch(argc, argv, "CHECK") != 0;
    double tw = 1.0, th = 1.0;
    SYShasValueSwitchDouble(argc, argv, "TSCALEW", &tw);
    SYShasValueSwitchDouble(argc, argv, "TSCALEH", &th);
    bool verbose = SYShasSwitch(argc, argv, "VERBOSE") != 0 || (getEcho(ctx) & 0x10) != 0;
    // The run state outlives a command, so without this call the outline factors and counters of
    // the previous run on this thread would still apply.
    stx_beginRun(tw, th, verbose);
    // RADIUS may be left out here and is then 10, whereas STPos refuses to run without it.
    op.radius = 10.0;
    SYShasValueSwitchDouble(argc, argv, "RADIUS", &op.radius);
    KeyList keys;
    stx_readKeyList(argc, argv, "KEY", keys);
    op.step = 2.0;
    stpos_readPlacementSwitches(argc, argv, op);
    bool openText = SYShasSwitch(argc, argv, "OPENTEXT") != 0;

    // The same bounds as STPos, with the same messages.
    if (!stpos_checkPlacementSwitches(out, op)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    DBSegment* symbols = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    if (!symbols) {
        SYSerrorMessage(ctx, 452);
        return 1;
    }
    stx_RunState& st = stx_state();
    if (!selectionList) {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        double x = 0, y = 0;
        DBText* text = nullptr;
        if (openText) {
            DBElement* e = DBgetOpenElement(ctx);
            if (!e || DBreturnPointerTyp(e) != PT_TEXT) {
                SYSerrorMessage(ctx, 105);
                return 1;
            }
            // The downcast is valid only because the element type was tested just before.
            text = static_cast<DBText*>(e);
            TextSettings ts{};
            DBreturnTextSettings(text, &ts, 1);
            x = ts.x;
            y = ts.y;
        } else if (!meanOfTexts(o, x, y)) {
            return 0;
        }
        // A null text stands for all texts of the object placed together, a given one for that
        // text alone. KEY does not filter in this mode; the list is only passed on.
        stpos_placeStation(ctx, symbols, keys, o, text, x, y, op);
        return op.checkOnly ? st.conflictFound : 0;
    }
    std::string start;
    stpos_timeStamp(ctx, true, false, "Start TxtFrei", start);
    if (op.makeTheBest)
        IOwprintf(out, "Bei hoffnungslosen Positionen wird das kleinste Übel ausgewählt !\n\n");
    std::vector<DBObject*> objects;
    // Without KEY the list is empty and its test switched off, so each selected object with a text
    // is taken. Collecting first gives the total for the "(1 von 5)" progress lines.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (stx_objectHasKey(ctx, o, keys) && DBfirstTextElementOfObject(o)) objects.push_back(o);
    int total = static_cast<int>(objects.size()), index = 0;
    for (DBObject* o : objects) {
        double x = 0, y = 0;
        meanOfTexts(o, x, y);
        ++index;
        if (st.verbose) IOwprintf(out, "\n");
        IOwprintf(out, "Bearbeitung der Position %12.3f  %12.3f     (%d von %d) ...\n", x, y, index, total);
        stpos_placeStation(ctx, symbols, keys, o, nullptr, x, y, op);
    }
    stpos_printRunSummary(ctx, "Texte bearbeitet", total, start, "Ende TxtFrei");
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult TxtFrei(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "STPos", 1, 1);
        return 0;
    }
    // The work sits in its own function so that its early returns, too, pass through the end of
    // the transaction.
    DBtransactionStartNamed(ctx, "TxtFrei");
    CommandResult r = txtFrei(ctx, argc, argv);
    DBtransactionEnd(ctx);
    return r;
}

TERVALO_EXPORT CommandResult STSize(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "STSize", 1, 1);
        return 0;
    }
    // Clears the "same scale all around" finding an earlier command may have left in the run
    // state, so its cached scale is not taken for these texts.
    stx_state().scaleVaries = true;
    double factor = 0, distance = -1.0;
    KeyList keys;
    bool ok = SYShasValueSwitchDouble(argc, argv, "FACTOR", &factor) && factor >= 0.1 && factor <= 100;
    // The list is read before ok is looked at, so a bad FACTOR does not keep the keys from being
    // read.
    ok = stx_readKeyList(argc, argv, "STATIONKEYS", keys) && ok;
    // An absent distance stays -1 and is no error. The negated range test also refuses a NaN,
    // which fails both comparisons.
    if (SYShasValueSwitchDouble(argc, argv, "distance", &distance) && !(distance >= 0.1 && distance <= 10000))
        ok = false;
    if (!ok) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    std::vector<DBObject*> stations;
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (stx_objectHasKey(ctx, o, keys)) stations.push_back(o);
    } else {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        if (stx_objectHasKey(ctx, o, keys)) stations.push_back(o);
    }
    // All checks that can end the command lie before this point, so no return leaves the
    // transaction open.
    DBtransactionStartNamed(ctx, "STSize");
    for (DBObject* o : stations) {
        // A given distance replaces only the scaling of the spacing; FACTOR is still required and
        // sets the height. With FACTOR 2 and distance 5 the spacing comes from the 5 and the
        // height from the 2.
        if (distance > 0)
            stx_restackTexts(ctx, o, distance);
        else
            stx_scaleTextSpacing(ctx, o, factor);
        stx_scaleTextHeight(ctx, o, factor);
    }
    DBtransactionEnd(ctx);
    return 0;
}

} // namespace spezial::stations
