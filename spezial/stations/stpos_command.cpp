// STPos: moves the labels of station objects (recognised by STATIONKEYS) around their station symbol to
// where they collide with no line, no other text and no symbol, or on request with as little as possible.
//
// Two ways of choosing stations: the open object (one text placed: the first, or the open one with
// OPENTEXT), or every station of the selection list (all texts of a station placed together). In the
// selection-list mode a first pass counts the stations and, with RESET, puts every station's texts onto its
// point and marks it "reset", so that waiting labels are no obstacles; the second pass places. With a
// position table the command leaves stations with a recorded position alone and records what it produced.
// The run is one undo step.
#include <cstring>
#include <string>
#include <vector>

#include "edit.h"
#include "stations/station_placement.h"
#include "support/raba/objrefdb.h"

namespace spezial::stations {

namespace {

struct StposSwitches {
    StationPlacementOptions op;
    KeyList stationKeys;
    double tscaleW = 1.0, tscaleH = 1.0;
    bool verbose = false, graphicOff = false, onlyReset = false, selectionList = false, openText = false;
    bool useTable = false;
    PositionTable table;
};

// Reads and checks the switches; false after the messages of a bad or missing switch.
bool readSwitches(WorkFile* ctx, int argc, char** argv, StposSwitches& s) {
    IOPipes* out = stx_console(ctx);
    bool error = false;
    SYShasValueSwitchDouble(argc, argv, "TSCALEW", &s.tscaleW);
    SYShasValueSwitchDouble(argc, argv, "TSCALEH", &s.tscaleH);
    stx_RunState& st = stx_state();
    st.factorW = s.tscaleW;
    st.factorH = s.tscaleH;
    StationPlacementOptions& op = s.op;
    if (!SYShasValueSwitchDouble(argc, argv, "RADIUS", &op.radius)) {
        IOwprintf(out, "RADIUS fehlt\n");
        error = true;
    } else if (op.radius < 1.0) {
        IOwprintf(out, "Min RADIUS: 1.0\n");
        error = true;
    }
    if (SYShasValueSwitchDouble(argc, argv, "MINRADIUS", &op.minRadius) && op.minRadius >= op.radius)
        error = true;
    if (!stx_readKeyList(argc, argv, "STATIONKEYS", s.stationKeys)) {
        IOwprintf(out, "STATIONKEYS fehlt\n");
        error = true;
    }
    op.step = 1.0;
    stpos_readPlacementSwitches(argc, argv, op);
    stx_readKeyList(argc, argv, "SKIPTDKY", op.skipDkys);
    op.reset = SYShasSwitch(argc, argv, "RESET") != 0;
    s.verbose = SYShasSwitch(argc, argv, "VERBOSE") != 0 || (getEcho(ctx) & 0x10) != 0;
    s.graphicOff = SYShasSwitch(argc, argv, "GRAPHICOFF") != 0 && !op.show;
    if (SYShasSwitch(argc, argv, "ONLYRESET")) {
        s.onlyReset = true;
        op.reset = true;
        IOwprintf(out, "Reset Only\n");
    }
    if (!error && !stpos_checkPlacementSwitches(out, op)) error = true;
    if (const char* c = SYShasValueSwitchText(argc, argv, "odbc")) {
        s.useTable = true;
        s.table.connection = c;
        const char* t = stpos_exactValue(argc, argv, "odbctable");
        const char* p = stpos_exactValue(argc, argv, "project");
        const char* sp = stpos_exactValue(argc, argv, "subproject");
        if (!t || !p || !sp) error = true;
        s.table.table = t ? t : "";
        s.table.project = p ? p : "";
        s.table.subproject = sp ? sp : "";
        s.table.skipEntry = SYShasSwitch(argc, argv, "skipentry") != 0;
    }
    s.selectionList = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    s.openText = SYShasSwitch(argc, argv, "OPENTEXT") != 0;
    st.verbose = s.verbose;
    return !error;
}

void echo(WorkFile* ctx, const char* line) {
    CommandResult r = SYSdispatchBefehl(ctx, line);
    if (CR_isText(r)) CR_free(r);
}

CommandResult openObjectMode(WorkFile* ctx, DBSegment* symbols, StposSwitches& s) {
    IOPipes* out = stx_console(ctx);
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!stx_objectHasKey(ctx, o, s.stationKeys)) {
        IOwprintf(out, "\nStationstexte bearbeitet: %d\n", 0);
        return 0;
    }
    DBSymbol* symbol = DBfirstSymbolElementOfObject(o);
    DBText* text = DBfirstTextElementOfObject(o);
    if (s.openText) {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e || DBreturnPointerTyp(e) != PT_TEXT) {
            SYSerrorMessage(ctx, 105);
            return 1;
        }
        text = static_cast<DBText*>(e);
    }
    if (!symbol || !text) {
        IOwprintf(out, "Fehler: Station ohne Symbol oder Text\n");
        IOwprintf(out, "\nStationstexte bearbeitet: %d\n", 0);
        return 0;
    }
    double x = 0, y = 0;
    objref_firstSymbolXY(o, &x, &y);
    TextSettings origin{};
    DBreturnTextSettings(text, &origin, 1);
    double resolution = stpos_resolutionOf(o);
    if (s.useTable && s.table.skipEntry && existvDB(ctx, s.table, origin.x, origin.y, resolution)) {
        IOwprintf(out, "\nKeine Bearbeitung des Knotens %12.3f  %12.3f, Eintrag in Tabelle vorhanden !\n", x,
                  y);
        return 0;
    }
    if (s.graphicOff) echo(ctx, "Echo /GRAPHICOFF");
    IOwprintf(out, "\nBearbeitung des Knotens %12.3f  %12.3f\n", x, y);
    // The outline must be that of the displayed text: an attribute text is placed with its expanded string.
    char stored[256] = "", expanded[256] = "";
    DBreturnTextString(text, stored, sizeof stored);
    DBreturnExpandedText(text, expanded, sizeof expanded);
    bool replaced = expanded[0] && std::strcmp(stored, expanded) != 0;
    // Kept before the content changes, so that the undo step holds the stored string, not the expanded one.
    if (replaced) {
        stx_keepForUndo(ctx, o);
        DBmodifyTextString(text, expanded);
    }
    stpos_placeStation(ctx, symbols, s.stationKeys, o, text, x, y, s.op);
    if (s.graphicOff) echo(ctx, "Echo /GRAPHICON");
    if (replaced) DBmodifyTextString(text, stored);
    if (s.useTable) {
        TextSettings now{};
        DBreturnTextSettings(text, &now, 1);
        updateDB(ctx, s.table, origin.x, origin.y, now.x, now.y, resolution);
    }
    IOwprintf(out, "\nStationstexte bearbeitet: %d\n", 1);
    return 0;
}

CommandResult selectionListMode(WorkFile* ctx, DBSegment* symbols, StposSwitches& s) {
    IOPipes* out = stx_console(ctx);
    stx_RunState& st = stx_state();
    std::string start;
    stpos_timeStamp(ctx, true, false, "Start STPos", start);
    if (s.op.makeTheBest)
        IOwprintf(out, "Bei hoffnungslosen Positionen wird das kleinste Übel ausgewählt !\n\n");
    std::vector<DBObject*> stations;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (stx_objectHasKey(ctx, o, s.stationKeys)) stations.push_back(o);

    std::vector<TextOriginRecord> records;
    if (s.useTable) {
        std::size_t n = 0;
        for (DBObject* o : stations)
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
                ++n;
        try {
            records.reserve(n);
        } catch (...) {
            SYSerrorMessage(ctx, 407);
            return 1;
        }
        for (DBObject* o : stations) {
            double resolution = stpos_resolutionOf(o);
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                DBreturnTextSettings(t, &ts, 1);
                TextOriginRecord r{ts.x, ts.y, t, resolution, 0};
                if (s.table.skipEntry) r.stored = existvDB(ctx, s.table, ts.x, ts.y, resolution);
                records.push_back(r);
            }
        }
    }
    auto skipped = [&](DBObject* o) { return s.useTable && stpos_storedFlagOfStation(ctx, o, records) == 1; };

    if (s.graphicOff) echo(ctx, "Echo /GRAPHICOFF");
    int total = 0, placed = 0;
    for (DBObject* o : stations) {
        ++total;
        double x = 0, y = 0;
        bool hasSymbol = objref_firstSymbolXY(o, &x, &y);
        bool hasText = DBfirstTextElementOfObject(o) != nullptr;
        if (hasSymbol && hasText) ++placed;
        if (skipped(o)) continue;
        if (s.op.reset && hasSymbol) stpos_resetStation(ctx, o, x, y, s.op.movedStrings);
    }
    if (s.onlyReset) {
        if (s.graphicOff) echo(ctx, "Echo /GRAPHICON");
        return 0;
    }
    int index = 0;
    for (DBObject* o : stations) {
        ++index;
        double x = 0, y = 0;
        DBText* first = DBfirstTextElementOfObject(o);
        if (first) {
            TextSettings ts{};
            DBreturnTextSettings(first, &ts, 1);
            x = ts.x;
            y = ts.y;
        }
        bool hasSymbol = objref_firstSymbolXY(o, &x, &y);
        if (st.verbose) IOwprintf(out, "\n");
        IOwprintf(out, "Bearbeitung des Knotens %12.3f  %12.3f     (%d von %d) ...\n", x, y, index, total);
        if (!hasSymbol || !first) {
            char ref[40];
            SYSformatObjectRef(o, ref);
            IOwprintf(out, "Fehler: Station %s ohne Symbol oder Text\n", ref);
            continue;
        }
        if (skipped(o)) continue;
        stpos_placeStation(ctx, symbols, s.stationKeys, o, nullptr, x, y, s.op);
    }
    for (const TextOriginRecord& r : records) {
        if (r.stored) continue;
        TextSettings ts{};
        if (DBreturnTextSettings(r.text, &ts, 1) != 0) continue;
        updateDB(ctx, s.table, r.x, r.y, ts.x, ts.y, r.resolution);
    }
    if (s.graphicOff) echo(ctx, "Echo /GRAPHICON");
    stpos_printRunSummary(ctx, "Stationstexte bearbeitet", placed, start, "Ende STPos");
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult STPos(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "STPos", 1, 1);
        return 0;
    }
    stx_beginRun(1.0, 1.0, false);
    StposSwitches s;
    if (!readSwitches(ctx, argc, argv, s)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    DBSegment* symbols = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    if (!symbols) {
        SYSerrorMessage(ctx, 452);
        return 1;
    }
    DBtransactionStartNamed(ctx, "STPos");
    CommandResult r = s.selectionList ? selectionListMode(ctx, symbols, s) : openObjectMode(ctx, symbols, s);
    DBtransactionEnd(ctx);
    return r;
}

} // namespace spezial::stations
