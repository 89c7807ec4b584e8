// SwitchState, RedrawState and DelCircuits: the commands that work on the station diagrams Circuit draws.
//
// SwitchState steps a picked feeder switch or busbar coupling to its next state, shows the state's symbol and
// writes the state word into STATIONSBELEGUNG or STATIONINNEN; on a feeder number text it opens the end of
// the feeder's line at the station instead. When a feeder changes, the network tracer's cached rows on the
// station and on the line's end are deleted, so that the next trace reads the tables again. RedrawState sets
// the feeder symbols of the selected diagrams from the stored states; DelCircuits removes the selected
// diagrams with the strings drawn for them.
//
// The symbol changes only together with the table: when the state cannot be written the symbol goes back to
// what it showed and the command answers 1. The date and user columns are written by statements of their own,
// whose failure is reported and does not undo the state (tables without those columns still switch).
// DelCircuits takes only strings that lie wholly inside the diagram's box, never a network line that merely
// passes near it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "circuits/circuit_common.h"
#include "edit.h"

namespace spezial::circuits {
namespace {

// The order of the rows is the switching order, and a row's index is the value the STATE switch
// takes. nextState finds the current row by its symbol number, so a number may stand only once in
// a table. Stepping runs from 6565 (Offen) to 16565 (Messer) and so on to 26568 (Klemme-LV), then
// back to 6565. The word is what goes into ZUSTAND and what circ_redrawStation looks for.
const SwitchStateWord kFeederStates[] = {{"Offen", 6565},         {"Messer", 16565},   {"Sicherung", 26565},
                                         {"Klemme", 26566},       {"Offen-LV", 6566},  {"Messer-LV", 16568},
                                         {"Sicherung-LV", 26567}, {"Klemme-LV", 26568}};
// Used with the SB switch. The first four rows equal those of kFeederStates, but index 4 is Relais
// here and Offen-LV there, so the same STATE value can mean another state.
const SwitchStateWord kFeederStatesSB[] = {
    {"Offen", 6565}, {"Messer", 16565}, {"Sicherung", 26565}, {"Klemme", 26566}, {"Relais", 6568}};
// With two rows each step toggles: 6567 gives index 1 and symbol 16567, and from there index 2
// wraps to 0. The open coupling has a number of its own, 6567, not the feeder's 6565.
const SwitchStateWord kCouplingStates[] = {{"Offen", 6567}, {"Messer", 16567}};

// Returns a copy, which lets RedrawState overwrite the symbol numbers for RESET without touching
// the constants.
std::vector<SwitchStateWord> feederTable(bool sb) {
    if (sb) return {std::begin(kFeederStatesSB), std::end(kFeederStatesSB)};
    return {std::begin(kFeederStates), std::end(kFeederStates)};
}

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
void say(WorkFile* ctx, const char* text) {
    IOwprintf(DBgetIOpipes(ctx), "%s", text);
}

// A null object answers false, so SwitchState can hand over the owner of the picked element
// without testing it first.
bool circ_objectHasKey(DBObject* o, int key) {
    // Goes in as the capacity of the array and is then used as the number of keys to compare.
    int n = 100;
    int16_t keys[100];
    if (!o || DBreturnObjectKeys(o, &n, keys) != 0) return false;
    for (int i = 0; i < n; ++i)
        if (keys[i] == key) return true;
    return false;
}

// The symbol nearest to (x, y) whose knot lies within the tolerance.
DBSymbol* circ_findSymbolAt(WorkFile* ctx, double x, double y, double tol, bool trace) {
    IOPipes* io = DBgetIOpipes(ctx);
    if (trace) IOwprintf(io, "Suche %f %f   %f\n", x, y, tol);
    DBPoint* hits[1];
    int count = 1;
    // Only one hit is asked for. A tolerance of zero or less still searches with 1e-9, but the
    // test of d against the real tolerance below then accepts only an exact match for 0 and
    // nothing for a negative value.
    DBidentifyObjectUsingKnots(ctx, x, y, tol > 0 ? tol : 1e-9, &count, hits, 0x10, nullptr);
    if (count < 1) return nullptr;
    PointSettings p{};
    DBreturnPointSettings(hits[0], &p);
    double d = GEOdistance(x, y, p.x, p.y);
    if (trace) IOwprintf(io, "Sym   %f %f   %f\n", p.x, p.y, d);
    if (d > tol) return nullptr;
    DBElement* e = DBownerOfPoint(hits[0]);
    return e && DBreturnPointerTyp(e) == PT_SYMBOL ? static_cast<DBSymbol*>(e) : nullptr;
}

// Only the position is kept, since the symbols serve solely to be compared with the ends of a
// line.
struct StationSymbol {
    double x, y;
};

// The positions of the station's symbols outside SYSTEMSYM, at most 50.
std::vector<StationSymbol> circ_loadStationSymbols(WorkFile* ctx, DBObject* station,
                                                   const int32_t* systemSym) {
    std::vector<StationSymbol> out;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(station); s && out.size() < 50;
         s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss) != 0) continue;
        // The list starts as zeros in Options, so a zero first entry means that no filter applies
        // and each readable symbol counts as a station symbol.
        if (systemSym[0] != 0 && SYSvalueIsInLongfield(ss.number, systemSym)) continue;
        out.push_back({ss.x, ss.y});
    }
    // The empty list is reported here, so the callers just return 1 without a message of their
    // own.
    if (out.empty()) say(ctx, "Fehler: Station ohne Stationssymbol\n");
    return out;
}

// The first string end of the line (first point, then last point of each string) that lies closer than 0.01
// to a station symbol.
DBPoint* lineEndAtStation(DBObject* line, const std::vector<StationSymbol>& symbols) {
    // The first match wins, in the order of the strings. With the same line and symbols the answer
    // is the same, so the end whose records circ_lineEndsAtStation clears is also the one that
    // circ_openLineEndAtStation opens.
    for (DBString* s = DBfirstStringElementOfObject(line); s; s = DBnextStringElementOfObject(s))
        for (DBPoint* p : {DBfirstPointOfString(s), DBlastPointOfString(s)}) {
            PointSettings ps{};
            if (!p || DBreturnPointSettings(p, &ps) != 0) continue;
            for (const StationSymbol& st : symbols)
                if (GEOdistance(ps.x, ps.y, st.x, st.y) < 0.01) return p;
        }
    return nullptr;
}

// Leaves the open point as it was when no end of the line lies at the station, and reports
// nothing.
void circ_openLineEndAtStation(WorkFile* ctx, DBObject* line, const std::vector<StationSymbol>& symbols) {
    if (DBPoint* p = lineEndAtStation(line, symbols)) DBsetOpenPoint(ctx, p);
}

// Deletes the records of the item whose names match one of the patterns (case-blind).
void deleteRecordsMatching(DBItem* item, std::initializer_list<const char*> patterns) {
    for (DBInfoRecord* r = DBfirstInformationRecord(item); r;) {
        // The successor is fetched before the record can be deleted, because the walk cannot go on
        // from a deleted record.
        DBInfoRecord* next = DBnextInformationRecord(r);
        char name[256] = "";
        // One byte less than the buffer, which keeps room for the closing zero.
        int nl = sizeof name - 1;
        DBreturnInformationRecord(r, name, &nl, nullptr, nullptr);
        for (const char* p : patterns)
            if (SYSmatch(p, name)) {
                DBdeleteInformationRecord(item, r);
                // The record is gone after the first match, so it must not be tested against the
                // remaining patterns.
                break;
            }
        r = next;
    }
}

// The tracer's caches on an object: its information elements of those names, and the records on the object,
// its elements and their points.
void circ_deleteInfosMatching(WorkFile* ctx, DBObject* o, std::initializer_list<const char*> patterns) {
    // Matches are collected first and deleted after the walk, so that DBnextInfoElementOfObject is
    // not called on a deleted element.
    std::vector<DBInfo*> doomed;
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings r{};
        if (DBreturnInfoSettings(i, &r) != 0) continue;
        for (const char* p : patterns)
            if (r.name && SYSmatch(p, r.name)) {
                doomed.push_back(i);
                break;
            }
        // Name and value are released for each element that was read, matching or not. The match
        // above must therefore be finished before this point.
        Free(r.name);
        Free(r.value);
    }
    // The object is handed to the transaction before its first element goes, and only when there
    // is an element to delete.
    if (!doomed.empty()) DBtransactionKeepObject(ctx, o);
    for (DBInfo* i : doomed)
        DBdeleteElement(i);
    deleteRecordsMatching(o, patterns);
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
        deleteRecordsMatching(e, patterns);
        for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
            deleteRecordsMatching(p, patterns);
    }
}

// Deletes the line's cached connections and the records of its end at the station; false (reported) when no
// end of the line lies at the station.
bool circ_lineEndsAtStation(WorkFile* ctx, DBObject* line, const std::vector<StationSymbol>& symbols) {
    // This happens before the end is looked for, so the line's caches are gone even when the
    // answer is false.
    circ_deleteInfosMatching(ctx, line, {".COT*", ".COU*"});
    DBPoint* p = lineEndAtStation(line, symbols);
    if (!p) {
        say(ctx, "Fehler: Leitung endet nicht an Station !\n");
        return false;
    }
    // Neither name fits .COT* or .COU*, so the call above leaves these two records in place. They
    // are removed only from the end at this station; the line's other points keep theirs.
    for (const char* name : {".con", ".cont"})
        if (DBInfoRecord* r = DBfindInformationRecord(p, name)) DBdeleteInformationRecord(p, r);
    return true;
}

// The values are bound to the question marks in order, so the list must follow the order of the
// placeholders in the statement. A failure is printed with the statement, and the caller decides
// whether to undo the symbol.
bool circ_execUpdate(WorkFile* ctx, ExtdbConnection* c, const std::string& statement,
                     const std::vector<std::string>& params, bool trace) {
    if (trace) IOwprintf(DBgetIOpipes(ctx), "%s\n", statement.c_str());
    if (circ_query(ctx, c, statement.c_str(), params, nullptr)) return true;
    IOwprintf(DBgetIOpipes(ctx), "Fehler beim Update: %s\n", statement.c_str());
    return false;
}

// The index of the new state: STATE when given, else the one after the symbol's number.
int nextState(WorkFile* ctx, const std::vector<SwitchStateWord>& table, int current, int state) {
    // A given state is an index into the table, not a symbol number: STATE 2 selects Sicherung in
    // both feeder tables, whatever the symbol shows now.
    int index;
    if (state >= 0) {
        index = state;
    } else {
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const SwitchStateWord& w) { return w.symbol == current; });
        if (it == table.end()) {
            IOwprintf(DBgetIOpipes(ctx), "Fehler: Unplausible Symbolnummer %d !\n", current);
            IOwprintf(DBgetIOpipes(ctx), "Unterstellt wird: %d\n", table.front().symbol);
            // An unknown symbol counts as the first row, so the step leads to the second: a feeder
            // goes to Messer, just as if it had shown Offen.
            index = 1;
        } else {
            index = static_cast<int>(it - table.begin()) + 1;
        }
    }
    // Closes the cycle and also catches a STATE beyond the table. In the table of eight, the last
    // row gives 7 + 1 = 8 and so 0; STATE 20 gives 0 as well.
    if (index >= static_cast<int>(table.size())) index = 0;
    return index;
}

// The present settings are read first and handed back with just the number changed under
// SM_NUMBER. The number is narrowed to 16 bits, so table values must stay at or below 32767; the
// largest now is 26568.
bool setSymbolNumber(DBSymbol* s, int number) {
    SymbolSettings ss{};
    if (DBreturnSymbolSettings(s, &ss) != 0) return false;
    ss.number = static_cast<int16_t>(number);
    return DBmodifySymbolSettings(s, SM_NUMBER, &ss) == 0;
}

// The switches of one SwitchState call. The initial values hold for each switch that is not given.
struct Options {
    bool trace = false;
    // Distance from the feeder symbol down to the spot where switchFeeder looks for the line; half
    // of it is the search radius.
    double dy5 = 1.0;
    // Negative means "step to the next state"; 0 and above is an index into the state table.
    int state = -1;
    int key = kCircuitKey;
    bool sb = false;
    std::string odbc = "STROM";
    std::string user, date;
    // Kept apart from the texts so that SwitchState can tell a missing switch from an empty value.
    bool haveUser = false, haveDate = false;
    // Holds one entry more than the limit of 201 that SwitchState passes when it reads the switch.
    int32_t systemSym[202] = {0};
};

// A feeder number text: opens the end of its line at the station.
CommandResult switchText(WorkFile* ctx, const Options& o, DBText* text, DBObject* diagram) {
    if (o.trace) say(ctx, "Abgangsnummer ausgew\xC3\xA4hlt\n");
    std::optional<std::string> lineRef = circ_getInfoRecord(text, "LTGPTR");
    if (!lineRef) {
        say(ctx, "Fehler: Abgangenummer ohne Attribut LTGPTR\n");
        return 0;
    }
    DBObject* line = circ_objectOfRef(ctx, *lineRef);
    if (!line) {
        say(ctx, "Leitungsobjekt kann nicht ermittelt werden !\n");
        return 1;
    }
    char sptr[19];
    if (constr_getAttributeText(ctx, diagram, true, sizeof sptr, "SPTR", sptr) != 0) return 1;
    DBObject* station = circ_objectOfRef(ctx, sptr);
    if (!station) {
        say(ctx, "Stationsobjekt kann nicht ermittelt werden !\n");
        return 1;
    }
    std::vector<StationSymbol> symbols = circ_loadStationSymbols(ctx, station, o.systemSym);
    IOwprintf(DBgetIOpipes(ctx), "nsta %d\n", static_cast<int>(symbols.size()));
    if (symbols.empty()) return 1;
    circ_openLineEndAtStation(ctx, line, symbols);
    return 0;
}

// Expects a symbol with a vonschiene record; SwitchState tests for that before it calls. The pair
// of busbar names together with the station's id selects the row to update.
CommandResult switchCoupling(WorkFile* ctx, const Options& o, ExtdbConnection* c, DBSymbol* s,
                             const std::string& sid) {
    if (o.trace) say(ctx, "Schienenverbindung schalten\n");
    std::optional<std::string> from = circ_getInfoRecord(s, "vonschiene");
    std::optional<std::string> to = circ_getInfoRecord(s, "nachschiene");
    if (!to) {
        say(ctx, "Fehler: Symbolattribute unplausibel !\n");
        return 1;
    }
    std::vector<SwitchStateWord> table(std::begin(kCouplingStates), std::end(kCouplingStates));
    SymbolSettings ss{};
    // Read before the symbol is changed, because ss.number is both the starting point for
    // nextState and the number to restore when the update fails.
    DBreturnSymbolSettings(s, &ss);
    int index = nextState(ctx, table, ss.number, o.state);
    setSymbolNumber(s, table[index].symbol);
    if (!circ_execUpdate(
            ctx, c,
            "UPDATE STATIONINNEN SET ZUSTAND = ? WHERE STATIONISA = ? AND VONSCHIENE = ? AND NACHSCHIENE = ?",
            {table[index].word, sid, from->substr(0, 80), to->substr(0, 80)}, o.trace)) {
        setSymbolNumber(s, ss.number);
        return 1;
    }
    DBdoRedraw(ctx);
    return 0;
}

// Works in a fixed order: find station and line, clear the cached rows, set the symbol, write the
// state. Everything that can fail while searching comes before the symbol is touched, so those
// exits have nothing to restore.
CommandResult switchFeeder(WorkFile* ctx, const Options& o, ExtdbConnection* c, DBSymbol* s,
                           DBObject* diagram, const std::string& sid) {
    IOPipes* io = DBgetIOpipes(ctx);
    if (o.trace) say(ctx, "Abgangszustand schalten\n");
    char sptr[19];
    if (constr_getAttributeText(ctx, diagram, true, sizeof sptr, "SPTR", sptr) != 0) {
        if (o.trace) say(ctx, "Attribut SPTR fehlt\n");
        return 1;
    }
    // The reference is resolved here without circ_objectOfRef so that the message can show the
    // type of what was found, or 0 when nothing was.
    DBItem* named = SYSparseObjectRef(ctx, sptr);
    if (!named || DBreturnPointerTyp(named) != PT_OBJECT) {
        IOwprintf(io, "Stationsobjekt %s (%d) kann nicht ermittelt werden !\n", sptr,
                  named ? static_cast<int>(DBreturnPointerTyp(named)) : 0);
        return 1;
    }
    DBObject* station = static_cast<DBObject*>(named);
    std::vector<StationSymbol> symbols = circ_loadStationSymbols(ctx, station, o.systemSym);
    if (o.trace) IOwprintf(io, "nsta %d\n", static_cast<int>(symbols.size()));
    if (symbols.empty()) return 1;
    SymbolSettings ss{};
    DBreturnSymbolSettings(s, &ss);
    DBPoint* points[5];
    int count = 5;
    // The line is expected straight below the symbol. With dy5 at 1.0 and the symbol at (20, 30),
    // the search is around (20, 29) with a radius of 0.5, so the symbol's own position is out of
    // reach.
    DBidentifyObjectUsingPath(ctx, ss.x, ss.y - o.dy5, o.dy5 / 2, &count, 1, points, nullptr, nullptr,
                              nullptr, 0);
    std::vector<DBElement*> found;
    for (int i = 0; i < count; ++i) {
        DBElement* e = DBownerOfPoint(points[i]);
        // Several hits can belong to one string. Counting each element once keeps a single line
        // from being refused as "Mehrere Leitungen".
        if (e && std::find(found.begin(), found.end(), e) == found.end()) found.push_back(e);
    }
    if (found.empty()) {
        say(ctx, "Fehler: Keine Leitung gefunden !\n");
        return 1;
    }
    if (found.size() > 1) {
        say(ctx, "Fehler: Mehrere Leitungen gefunden !\n");
        return 1;
    }
    DBObject* line = DBownerOfElement(found[0]);
    if (!line) {
        say(ctx, "Fehler: Keine Leitung gefunden !\n");
        return 1;
    }
    // The caches are removed before the state is written and stay removed if a later step fails.
    // That costs only a fresh read of the tables by the next trace.
    circ_deleteInfosMatching(ctx, station, {".TRENNER*", ".SCHIENENV*"});
    if (!circ_lineEndsAtStation(ctx, line, symbols)) return 1;
    char lineId[20];
    constr_getObjectId(line, lineId, sizeof lineId);
    std::vector<SwitchStateWord> table = feederTable(o.sb);
    int index = nextState(ctx, table, ss.number, o.state);
    // The symbol changes first and is set back to ss.number if the state cannot be stored, so both
    // must stay on the same side of the return.
    setSymbolNumber(s, table[index].symbol);
    const char* where = " WHERE STATIONISA = ? AND LEITUNGISA = ?";
    if (!circ_execUpdate(ctx, c, std::string("UPDATE STATIONSBELEGUNG SET ZUSTAND = ?") + where,
                         {table[index].word, sid, lineId}, o.trace)) {
        setSymbolNumber(s, ss.number);
        return 1;
    }
    // The results of this update and the next are ignored on purpose: the state is already stored,
    // and circ_execUpdate has printed the failure.
    circ_execUpdate(ctx, c, std::string("UPDATE STATIONSBELEGUNG SET AENDERUNGSDATUM = ?") + where,
                    {o.date, sid, lineId}, o.trace);
    circ_execUpdate(ctx, c, std::string("UPDATE STATIONSBELEGUNG SET BEARBEITER = ?") + where,
                    {o.user, sid, lineId}, o.trace);
    // The caller ends up with the line's end at this station as the open point, as after picking
    // the feeder number text.
    circ_openLineEndAtStation(ctx, line, symbols);
    DBdoRedraw(ctx);
    return 0;
}

// Sets the feeder symbols of one diagram from the stored states.
void circ_redrawStation(WorkFile* ctx, ExtdbConnection* c, DBObject* diagram,
                        const std::vector<SwitchStateWord>& table) {
    IOPipes* io = DBgetIOpipes(ctx);
    char sptr[19];
    if (constr_getAttributeText(ctx, diagram, true, sizeof sptr, "SPTR", sptr) != 0) return;
    DBObject* station = circ_objectOfRef(ctx, sptr);
    if (!station) {
        say(ctx, "Stationsobjekt kann nicht ermittelt werden !\n");
        return;
    }
    char sid[20];
    constr_getObjectId(station, sid, sizeof sid);
    std::vector<Row> rows;
    circ_readFeeders(ctx, c, sid, false, &rows);
    // Without stored feeders the symbols keep what they show; the diagram is skipped with a
    // message and RedrawState goes on with the next one.
    if (rows.empty()) {
        say(ctx, "Fehler: Station ohne MDB-Eintrag\n");
        return;
    }
    std::vector<FeederRecord> feeders;
    for (const Row& r : rows)
        feeders.push_back(circ_feederFromRow(r));
    for (DBSymbol* s = DBfirstSymbolElementOfObject(diagram); s; s = DBnextSymbolElementOfObject(s)) {
        std::optional<std::string> lineRef = circ_getInfoRecord(s, "LTGPTR");
        // Symbols without a line reference are not feeders for this purpose and stay unchanged.
        if (!lineRef) continue;
        DBObject* line = circ_objectOfRef(ctx, *lineRef);
        if (!line) {
            say(ctx, "Leitungsobjekt kann nicht ermittelt werden !\n");
            continue;
        }
        char lineId[20];
        constr_getObjectId(line, lineId, sizeof lineId);
        // The loop does not stop at a match. If several rows name the same line, the last one with
        // a known state decides the symbol.
        for (const FeederRecord& f : feeders) {
            if (f.lineId != lineId) continue;
            // The word is compared without regard to case, so "messer" finds 16565. A word outside
            // the chosen table, such as Klemme-LV with SB, is reported and leaves the symbol
            // alone.
            auto it = std::find_if(table.begin(), table.end(), [&](const SwitchStateWord& w) {
                return SYSstrcasecmp(w.word, f.state.c_str()) == 0;
            });
            if (it == table.end())
                IOwprintf(io, "Unplausibler Zustand (StationsBelegung): %s\n", f.state.c_str());
            else
                setSymbolNumber(s, it->symbol);
        }
    }
}

} // namespace
} // namespace spezial::circuits

using namespace spezial::circuits;

// Checks everything that can be checked before the transaction starts, then hands over to one of
// three helpers: a text goes to switchText, a symbol with a vonschiene record to switchCoupling,
// any other symbol to switchFeeder.
TERVALO_EXPORT CommandResult SwitchState(int argc, char** argv, WorkFile* ctx) {
    Options o;
    o.trace = SYShasSwitch(argc, argv, "TRACE") != 0;
    SYShasValueSwitchDouble(argc, argv, "dy5", &o.dy5);
    SYShasValueSwitchInt(argc, argv, "STATE", &o.state);
    SYShasValueSwitchInt(argc, argv, "KEY", &o.key);
    SYShasValueSwitchLongfield(argc, argv, "SYSTEMSYM", o.systemSym, 201);
    o.sb = SYShasSwitch(argc, argv, "SB") != 0;
    if (const char* t = SYShasValueSwitchText(argc, argv, "ODBC")) o.odbc = t;
    if (const char* t = SYShasValueSwitchText(argc, argv, "USER")) {
        o.user = t;
        o.haveUser = true;
    }
    if (const char* t = SYShasValueSwitchText(argc, argv, "DATE")) {
        o.date = t;
        o.haveDate = true;
    }

    // 1. The picked element.
    DBItem* picked = nullptr;
    double x = 0, y = 0, tol = 0;
    // XLOC decides how the element is picked: with it, YLOC and TOL are required and the nearest
    // symbol is searched; without it, the open element is used. A text can therefore be picked
    // only as the open element.
    if (SYShasValueSwitchDouble(argc, argv, "XLOC", &x)) {
        if (!SYShasValueSwitchDouble(argc, argv, "YLOC", &y) ||
            !SYShasValueSwitchDouble(argc, argv, "TOL", &tol)) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        picked = circ_findSymbolAt(ctx, x, y, tol, o.trace);
    } else {
        picked = DBgetOpenElement(ctx);
    }
    if (!picked) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    uint16_t kind = DBreturnPointerTyp(picked);
    if (kind != PT_SYMBOL && kind != PT_TEXT) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // Both values are demanded for couplings too, although only switchFeeder writes them. A text
    // needs neither.
    if (kind == PT_SYMBOL && (!o.haveUser || !o.haveDate)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // 2. The diagram and the connection.
    DBObject* diagram = DBownerOfElement(static_cast<DBElement*>(picked));
    if (!circ_objectHasKey(diagram, o.key)) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    ExtdbConnection* c = circ_connection(ctx, o.odbc.c_str());
    if (!c) return 1;
    if (kind == PT_TEXT) return switchText(ctx, o, static_cast<DBText*>(picked), diagram);
    if (o.trace) IOwprintf(DBgetIOpipes(ctx), "Symbol ausgew\xC3\xA4hlt\n");
    char sid[19];
    if (constr_getAttributeText(ctx, diagram, true, sizeof sid, "SID", sid) != 0) return 1;
    DBSymbol* s = static_cast<DBSymbol*>(picked);
    // From here on there is no early return: both helpers come back to the single
    // DBtransactionEnd, whether they succeed or fail.
    DBtransactionStartNamed(ctx, "SwitchState");
    DBtransactionKeepObject(ctx, diagram);
    CommandResult r = DBfindInformationRecord(s, "vonschiene") ? switchCoupling(ctx, o, c, s, sid)
                                                               : switchFeeder(ctx, o, c, s, diagram, sid);
    DBtransactionEnd(ctx);
    return r;
}

TERVALO_EXPORT CommandResult RedrawState(int argc, char** argv, WorkFile* ctx) {
    std::string odbc = "STROM";
    if (const char* t = SYShasValueSwitchText(argc, argv, "ODBC")) odbc = t;
    int key = kCircuitKey;
    SYShasValueSwitchInt(argc, argv, "KEY", &key);
    ExtdbConnection* c = circ_connection(ctx, odbc.c_str());
    if (!c) return 1;
    std::vector<SwitchStateWord> table = feederTable(SYShasSwitch(argc, argv, "SB") != 0);
    // RESET replaces the symbol of each state by 1 while the words stay, so the feeders are still
    // matched with the tables and only those with a known state are reset.
    if (SYShasSwitch(argc, argv, "RESET"))
        for (SwitchStateWord& w : table)
            w.symbol = 1;
    DBtransactionStartNamed(ctx, "RedrawState");
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        // Other selected objects are passed over silently, so a mixed selection does no harm to
        // the result.
        if (!circ_objectHasKey(o, key)) continue;
        DBtransactionKeepObject(ctx, o);
        circ_redrawStation(ctx, c, o, table);
    }
    DBtransactionEnd(ctx);
    DBdoRedraw(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult DelCircuits(int argc, char** argv, WorkFile* ctx) {
    int key = kCircuitKey;
    SYShasValueSwitchInt(argc, argv, "KEY", &key);
    // The diagrams are gathered before anything is deleted, because the selection list cannot be
    // walked on from a deleted object.
    std::vector<DBObject*> diagrams;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (circ_objectHasKey(o, key)) diagrams.push_back(o);
    DBtransactionStartNamed(ctx, "DelCircuits");
    for (DBObject* d : diagrams) {
        ObjectSettings os{};
        // Without a usable box there is nothing to measure strings against, so only the diagram
        // itself is deleted.
        if (DBreturnObjectSettings(d, &os) != 0 || os.xmax < os.xmin) {
            DBdeleteObject(d);
            continue;
        }
        double cx = (os.xmin + os.xmax) / 2, cy = (os.ymin + os.ymax) / 2;
        // Twice the longer side reaches well past the corners. A box of 10 by 4 gives a radius of
        // 20, while its corners lie about 5.4 from the centre. The surplus hits are sorted out by
        // the box test below.
        double radius = 2 * std::max(os.xmax - os.xmin, os.ymax - os.ymin);
        std::vector<DBPoint*> hits(512);
        int count = 512;
        DBidentifyObjectUsingKnots(ctx, cx, cy, radius, &count, hits.data(), 1, nullptr);
        // The strings drawn for the diagram on the line objects: those that lie wholly inside its box.
        std::vector<DBElement*> doomed;
        // Lets a point that lies on the edge of the box count as inside in spite of rounding.
        const double eps = 1e-6;
        for (int i = 0; i < count; ++i) {
            DBElement* s = DBownerOfPoint(hits[i]);
            DBObject* owner = s ? DBownerOfElement(s) : nullptr;
            // The diagram's own strings are left out because they go with DBdeleteObject below. A
            // string is hit once per knot, so one already collected is skipped; deleting it twice
            // would use a dead pointer.
            if (!owner || owner == d || std::find(doomed.begin(), doomed.end(), s) != doomed.end()) continue;
            bool inside = true;
            // One point outside is enough to keep the string, and the walk stops there. A line
            // that starts in the box and leaves it is therefore kept.
            for (DBPoint* p = DBfirstPointOfString(s); p && inside; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                DBreturnPointSettings(p, &ps);
                inside = ps.x >= os.xmin - eps && ps.x <= os.xmax + eps && ps.y >= os.ymin - eps &&
                         ps.y <= os.ymax + eps;
            }
            if (inside) doomed.push_back(s);
        }
        // Deleting waits until all hits are evaluated, since later hits may be points of the same
        // string. The owner is asked for before its string is deleted, and the owning object
        // itself remains.
        for (DBElement* s : doomed) {
            DBtransactionKeepObject(ctx, DBownerOfElement(s));
            DBdeleteElement(s);
        }
        DBdeleteObject(d);
    }
    DBtransactionEnd(ctx);
    return 0;
}
