// Circuit: draws the switching diagram of one network station into the work file.
//
// The station is an object with one or more station symbols; the network's line strings end at them. The
// feeder rows of STATIONSBELEGUNG say which line is which feeder, on which busbar and in which state; the
// rows of STATIONINNEN couple busbars. The command joins the rows to the lines found at the symbols and
// draws, from y = 0 downwards: the title, per busbar its name, its feeders (number, name, switch symbol,
// fuse value) and the busbar line, the couplings (in the gap between neighbouring busbars, or left of the
// diagram for others), a line per unassigned line end, and a frame. The feeder line strings are added to the
// real line objects, which keeps diagram and network linked (the switch commands and DelCircuits rely on
// it).
//
// The diagram is drawn in one undo step. When anything of it cannot be made the command removes what it
// drew, diagram and feeder strings alike, and answers 1: a diagram with missing pieces would show a station
// that is not there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "circuits/circuit_common.h"
#include "edit.h"

namespace spezial::circuits {
namespace {

// Distances, symbol numbers and text settings of a diagram, preset with the values used when a
// switch is missing. The dy values are steps downwards, the dx values are places or steps along x;
// dx2 is the x of the busbar lines and dx3 the far end of the feeder lines.
struct Layout {
    std::string busbarPattern = "N*";
    std::string nameAttr1 = "NAM", nameAttr2 = "TPL";
    double drahmen = 1.0, xh = 0.0;
    double dy1 = 3.0, dy2 = 2.0, dy3 = 2.0, dy4 = 3.0, dy5 = 1.0;
    double dx1 = 1.5, dx2 = 2.5, dx3 = 15.0, dx4 = 16.0, dx5 = 1.0, dx6 = 11.0;
    int symS = 26565, symM = 16565, symO = 6565, symK = 26566, symRelais = 6568;
    int symSLV = 26567, symMLV = 16568, symOLV = 6566, symKLV = 26568;
    int symMSchiene = 16567, symOSchiene = 6567;
    int tdky1 = 11, txi1 = 250, txm1 = 0, tpos1 = 25;
    int tdky2 = 11, txi2 = 200, txm2 = 0, tpos2 = 26;
    int tdky3 = 11, txi3 = 150;
    int ltgdky = 13, sdky = 10;
    int32_t skipSym[202] = {0}, systemSym[202] = {0}, keys[202] = {0}; // long fields: count, then ranges
    std::string odbc = "STROM";
    bool reverse = false, complete = false, trace = false;
};

// Overwrites the presets with the switches that are given. The answers of the number calls are not
// looked at, so a preset survives only because a missing switch leaves its variable alone.
void readLayout(int argc, char** argv, Layout& l) {
    auto text = [&](const char* name, std::string& v) {
        if (const char* t = SYShasValueSwitchText(argc, argv, name)) v = t;
    };
    auto dbl = [&](const char* name, double& v) { SYShasValueSwitchDouble(argc, argv, name, &v); };
    auto num = [&](const char* name, int& v) { SYShasValueSwitchInt(argc, argv, name, &v); };
    text("SCHIENE", l.busbarPattern);
    text("NAMAttr1", l.nameAttr1);
    text("NAMAttr2", l.nameAttr2);
    text("ODBC", l.odbc);
    dbl("drahmen", l.drahmen);
    dbl("XH", l.xh);
    dbl("dy1", l.dy1);
    dbl("dy2", l.dy2);
    dbl("dy3", l.dy3);
    dbl("dy4", l.dy4);
    dbl("dy5", l.dy5);
    dbl("dx1", l.dx1);
    dbl("dx2", l.dx2);
    dbl("dx3", l.dx3);
    dbl("dx4", l.dx4);
    dbl("dx5", l.dx5);
    dbl("dx6", l.dx6);
    num("SYMS", l.symS);
    num("SYMM", l.symM);
    num("SYMO", l.symO);
    num("SYMK", l.symK);
    num("SYMRELAIS", l.symRelais);
    num("SYMSLV", l.symSLV);
    num("SYMMLV", l.symMLV);
    num("SYMOLV", l.symOLV);
    num("SYMKLV", l.symKLV);
    num("SYMMSCHIENE", l.symMSchiene);
    num("SYMOSCHIENE", l.symOSchiene);
    num("tdky1", l.tdky1);
    num("txi1", l.txi1);
    num("txm1", l.txm1);
    num("tpos1", l.tpos1);
    num("tdky2", l.tdky2);
    num("txi2", l.txi2);
    num("txm2", l.txm2);
    num("tpos2", l.tpos2);
    num("tdky3", l.tdky3);
    num("txi3", l.txi3);
    num("ltgdky", l.ltgdky);
    num("sdky", l.sdky);
    // At most 100 numbers a list: the field holds the count of entries and then up to 100 ranges.
    SYShasValueSwitchLongfield(argc, argv, "SKIPSYM", l.skipSym, 201);
    SYShasValueSwitchLongfield(argc, argv, "SYSTEMSYM", l.systemSym, 201);
    SYShasValueSwitchLongfield(argc, argv, "KEYS", l.keys, 201);
    l.reverse = SYShasSwitch(argc, argv, "REVERSE") != 0;
    l.complete = SYShasSwitch(argc, argv, "COMPLETE") != 0;
    l.trace = SYShasSwitch(argc, argv, "TRACE") != 0;
}

// An empty list names nothing, so without SKIPSYM no symbol is skipped and without SYSTEMSYM none
// is a system symbol. KEYS is read the other way round in circ_objectHasAnyKey.
bool listed(const int32_t* list, long value) {
    return list[0] != 0 && SYSvalueIsInLongfield(value, list);
}

// A row that couples two busbars. x and y count only once placed is set, which happens either
// while the busbars are drawn (neighbours) or afterwards (others); a coupling that is never placed
// gets no symbol.
struct Coupling {
    std::string from, to, kind, state;
    double x = 0, y = 0;
    bool placed = false;
};

// As the diagram grows downwards from y = 0, top is the larger number of the two. The coordinates
// are valid once drawn is set.
struct Busbar {
    std::string name;
    double x = 0, top = 0, bottom = 0;
    bool drawn = false;
};

// systemMark is 0 for an end at an ordinary station symbol, else the running number of the system
// symbol, starting at 1.
struct LineEnd {
    DBPoint* point;
    int systemMark;
};

constexpr std::size_t kMaxLineEnds = 512, kMaxBusbars = 128, kMaxCouplings = 128, kMaxFeedersPerBusbar = 512;

bool same(const std::string& a, const std::string& b) {
    return SYSstrcasecmp(a.c_str(), b.c_str()) == 0;
}

// The drawing of one diagram: the running extents and everything made, so that a failure can take it back.
struct Drawing {
    WorkFile* ctx;
    const Layout& l;
    DBObject* circuit = nullptr;
    std::vector<DBString*> feederStrings;
    // Starts as the x range of the feeder lines, so that the frame encloses them even when all
    // texts are narrower. The lower edge is not kept here; it is the running y of circuit_run.
    double minX, maxX, maxY = 0;
    double textScale = 1.0;
    bool failed = false;

    Drawing(WorkFile* c, const Layout& lay) : ctx(c), l(lay), minX(lay.dx2), maxX(lay.dx3) {}

    void print(const char* text) { IOwprintf(DBgetIOpipes(ctx), "%s", text); }

    // A text of the diagram; every text widens the extents by its four corners.
    bool addText(double x, double y, const std::string& text, int dky, int txi, int txm, int tpos,
                 const char* record = nullptr, const std::string& value = "") {
        DBText* t =
            DBaddText(circuit, dky, x, y, 0.0, 0.0f, 0.0f, 0, txm, txi, 0.0, text.c_str(), nullptr, 0, tpos);
        if (!t) {
            print("Fehler: Text konnte nicht angelegt werden !\n");
            failed = true;
            return false;
        }
        // The core gives the outline at text scale 1; the diagram shows its texts at the plan's scale.
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 2) == 0)
            for (const TextCorner& c : ts.corner) {
                // Each corner is moved away from the text's anchor by the scale: with the anchor
                // at x = 1, a corner at 3 and scale 2, the corner counts as 5.
                double cx = ts.x + (c.x - ts.x) * textScale, cy = ts.y + (c.y - ts.y) * textScale;
                minX = std::min(minX, cx);
                maxX = std::max(maxX, cx);
                maxY = std::max(maxY, cy);
            }
        if (record) circ_setInfoRecord(t, record, value);
        return true;
    }

    // A straight line of two points on the object.
    bool addLine(DBObject* object, int dky, double x1, double y1, double x2, double y2) {
        DBString* s = DBaddString(object, 0, dky, 0);
        const double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
        if (!s || !DBaddPointExisting(s, a, 3, 0, 0, 0) || !DBaddPointExisting(s, b, 1, 0, 0, 0)) {
            // A string that got only one of its points is deleted at once, because it is not in
            // feederStrings yet and remove() would not find it on a line object.
            if (s) DBdeleteElement(s);
            print("Fehler: String kann nicht angelegt werden !\n");
            failed = true;
            return false;
        }
        // Only strings on other objects need remembering; those of the diagram go when its object
        // is deleted.
        if (object != circuit) feederStrings.push_back(s);
        return true;
    }

    DBSymbol* addSymbol(int number, double x, double y) {
        return DBaddSymbol(circuit, number, x, y, 0.0, 0.0f, 1.0f);
    }

    // Takes back what this drawing made.
    void remove() {
        // The feeder strings belong to the network's line objects and would outlive the diagram,
        // so they are deleted one by one before the diagram object.
        for (DBString* s : feederStrings)
            DBdeleteElement(s);
        feederStrings.clear();
        if (circuit) DBdeleteObject(circuit);
        circuit = nullptr;
    }
};

// Looks the state word up without regard to case and answers -1 for an unknown one, which the
// caller reports and replaces by 0.
int feederSymbol(const Layout& l, const std::string& state) {
    const std::pair<const char*, int> table[] = {
        {"Sicherung", l.symS},   {"Messer", l.symM},      {"Offen", l.symO},
        {"Klemme", l.symK},      {"Relais", l.symRelais}, {"Sicherung-LV", l.symSLV},
        {"Messer-LV", l.symMLV}, {"Offen-LV", l.symOLV},  {"Klemme-LV", l.symKLV}};
    for (const auto& [word, number] : table)
        if (SYSstrcasecmp(state.c_str(), word) == 0) return number;
    return -1;
}

// The station named by argument 1: a handle text, an object id of up to 16 hex digits, or (shorter than five
// characters, or none) the open object.
DBItem* stationOfArgument(WorkFile* ctx, const char* arg) {
    if (!arg || std::strlen(arg) < 5) return DBgetOpenObject(ctx);
    if (SYSstrncasecmp(arg, "PTR_", 4) == 0) return SYSparseObjectRef(ctx, arg);
    std::string id = arg;
    if (id.size() > 16 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return nullptr;
    // The last eight digits form the second half of the id and whatever stands before them the
    // first, each fitting 32 bits: "12345678AB" splits into "12" and "345678AB". With eight digits
    // or fewer the first half is 0.
    std::string low = id.size() > 8 ? id.substr(id.size() - 8) : id;
    std::string high = id.size() > 8 ? id.substr(0, id.size() - 8) : "0";
    uint32_t second = static_cast<uint32_t>(std::strtoul(low.c_str(), nullptr, 16));
    uint32_t first = static_cast<uint32_t>(std::strtoul(high.c_str(), nullptr, 16));
    return DBobjectFromID2(ctx, second, first);
}

// 0.0001, or half the resolution of a plan of the selection when that is larger.
double circ_searchTolerance(WorkFile* ctx) {
    double tol = 0.0001;
    DBPlan* last = nullptr;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        DBPlan* p = DBplanOfObject(o);
        // Neighbours in the selection often share a plan, so its settings are read again only when
        // the plan changes. A repeated plan would not alter the maximum. A resolution of 0.01
        // gives the tolerance 0.005.
        if (!p || p == last) continue;
        last = p;
        PlanSettings ps{};
        if (DBreturnPlanSettings(p, &ps) == 0) tol = std::max(tol, ps.resolution / 2);
    }
    return tol;
}

bool circ_objectHasAnyKey(DBObject* o, const int32_t* keys) {
    // No KEYS means no restriction: every object passes.
    if (keys[0] == 0) return true;
    int n = 100;
    int16_t k[100];
    if (DBreturnObjectKeys(o, &n, k) != 0) return false;
    for (int i = 0; i < n; ++i)
        if (SYSvalueIsInLongfield(k[i], keys)) return true;
    return false;
}

// A coupling has no direction here: a row from N1 to N2 also joins N2 to N1.
bool joins(const Coupling& c, const std::string& a, const std::string& b) {
    return (same(c.from, a) && same(c.to, b)) || (same(c.from, b) && same(c.to, a));
}

// Counts all rows that name the busbar, also those whose other end is not part of the diagram.
// orderBusbars takes a count of 0 or 1 as the end of a chain.
int circ_countCouplings(const std::vector<Coupling>& cs, const std::string& name) {
    int n = 0;
    for (const Coupling& c : cs)
        if (same(c.from, name) || same(c.to, name)) ++n;
    return n;
}

// Answers the first matching row only, as a pointer into the vector, which must not grow while the
// pointer is in use.
Coupling* circ_findCoupling(std::vector<Coupling>& cs, const std::string& a, const std::string& b) {
    for (Coupling& c : cs)
        if (joins(c, a, b)) return &c;
    return nullptr;
}

// The drawing order of the busbars; false on the logic fault that no busbar is left to choose.
bool orderBusbars(const std::vector<Busbar>& collected, std::vector<Coupling>& couplings, bool reverse,
                  std::vector<Busbar>* order) {
    // Each place goes to a busbar coupled to the one before it, else to the first by name with at
    // most one coupling, else to the first by name of the rest. With the couplings N1-N3 and
    // N3-N2, N1 starts as a chain end, N3 follows as its partner, and N2 is last; reverse gives
    // N2, N3, N1.
    std::vector<bool> chosen(collected.size(), false);
    auto better = [&](const std::string& a, const std::string& b) {
        // Names compare byte by byte, so "N10" comes before "N2".
        int c = std::strcmp(a.c_str(), b.c_str());
        return reverse ? c > 0 : c < 0;
    };
    for (std::size_t v = 0; v < collected.size(); ++v) {
        int pick = -1;
        if (v > 0)
            for (std::size_t i = 0; i < collected.size() && pick < 0; ++i)
                if (!chosen[i] && circ_findCoupling(couplings, collected[i].name, order->back().name))
                    pick = int(i);
        if (pick < 0)
            for (std::size_t i = 0; i < collected.size(); ++i)
                if (!chosen[i] && circ_countCouplings(couplings, collected[i].name) <= 1 &&
                    (pick < 0 || better(collected[i].name, collected[pick].name)))
                    pick = int(i);
        if (pick < 0)
            for (std::size_t i = 0; i < collected.size(); ++i)
                if (!chosen[i] && (pick < 0 || better(collected[i].name, collected[pick].name)))
                    pick = int(i);
        if (pick < 0) return false;
        chosen[pick] = true;
        order->push_back(collected[pick]);
    }
    return true;
}

std::string titleOf(WorkFile* ctx, DBObject* station, const Layout& l) {
    char a[255], b[255];
    bool haveA = constr_getAttributeText(ctx, station, false, sizeof a, l.nameAttr1.c_str(), a) == 0;
    bool haveB = constr_getAttributeText(ctx, station, false, sizeof b, l.nameAttr2.c_str(), b) == 0;
    if (haveA && haveB) return std::string(a) + " " + b;
    if (haveA) return a;
    if (haveB) return b;
    // Without either attribute the title is the station's first object key, or 0 when it has none.
    int n = 1;
    int16_t key = 0;
    DBreturnObjectKeys(station, &n, &key);
    return std::to_string(n > 0 ? key : 0);
}

} // namespace

// Steps 1 to 10 only read and may simply return on an error. From step 11 on an undo step is open,
// so every way out has to end it, and after a fault in the drawing d.remove() has to come first.
// Later steps keep pointers into feeders, order and couplings, so these vectors must not grow once
// they are filled.
CommandResult circuit_run(int argc, char** argv, WorkFile* ctx) {
    IOPipes* io = DBgetIOpipes(ctx);
    Layout l;
    readLayout(argc, argv, l);

    // 1. The station.
    DBItem* item = stationOfArgument(ctx, SYSgetNormalArg(argc, argv, 1));
    // A handle text can name an item of another kind, so the type is checked before the cast.
    if (!item || DBreturnPointerTyp(item) != PT_OBJECT) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBObject* station = static_cast<DBObject*>(item);
    if (l.trace)
        IOwprintf(io, "Station:%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(station)));

    // 2. The connection.
    ExtdbConnection* c = circ_connection(ctx, l.odbc.c_str());
    if (!c) return 1;

    // 3., 4. Title and search tolerance.
    std::string title = titleOf(ctx, station, l);
    double tol = circ_searchTolerance(ctx);

    // 5. The feeder rows whose busbar matches the pattern.
    char idBuffer[20];
    constr_getObjectId(station, idBuffer, sizeof idBuffer);
    std::string stationId = idBuffer;
    std::vector<Row> rows;
    circ_readFeeders(ctx, c, stationId, l.trace, &rows);
    std::vector<FeederRecord> feeders;
    for (const Row& r : rows) {
        FeederRecord f = circ_feederFromRow(r);
        // Rows of other busbars are dropped before the matching; a line that has only such rows
        // turns up as unassigned in step 7.
        if (!SYSmatch(l.busbarPattern.c_str(), f.busbar.c_str())) continue;
        if (l.trace)
            IOwprintf(io, "Abgaenge MDB %d: %d %s %s %s\n", static_cast<int>(feeders.size()), f.number,
                      f.state.c_str(), f.lineId.c_str(), f.busbar.c_str());
        feeders.push_back(std::move(f));
    }
    // Also reached when the query brought no rows at all, as its outcome is not looked at above.
    if (feeders.empty()) {
        IOwprintf(io, "Fehler: Station ohne MDB-Eintrag\n");
        return 1;
    }

    // 6. The line ends at the station symbols.
    std::vector<LineEnd> ends;
    int systemCount = 0;
    bool ordinary = false;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(station); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss) != 0) continue;
        // Tested first, so a symbol number in both lists is skipped and not numbered as a system
        // symbol.
        if (listed(l.skipSym, ss.number)) continue;
        int mark = 0;
        if (listed(l.systemSym, ss.number))
            mark = ++systemCount;
        else
            ordinary = true;
        DBPoint* hits[kMaxLineEnds];
        // count goes in as the room of hits and comes back as the number of points found, so it
        // has to be set anew for each symbol.
        int count = static_cast<int>(kMaxLineEnds);
        DBidentifyObjectUsingKnots(ctx, ss.x, ss.y, tol, &count, hits, 1, nullptr);
        for (int i = 0; i < count && ends.size() < kMaxLineEnds; ++i)
            ends.push_back({hits[i], mark});
    }
    // System symbols alone do not make a station: at least one symbol outside both lists is
    // required.
    if (!ordinary) {
        IOwprintf(io, "Fehler: Station ohne Stationssymbol\n");
        return 1;
    }
    if (ends.empty()) {
        IOwprintf(io, "Fehler: Station ohne Leitungen\n");
        return 1;
    }

    // 7. Matching the ends to the feeder rows.
    std::vector<LineEnd> unassigned;
    for (const LineEnd& e : ends) {
        DBElement* string = DBownerOfPoint(e.point);
        DBObject* owner = string ? DBownerOfElement(string) : nullptr;
        // The station's own strings also have points at its symbols and are no network lines.
        if (!owner || owner == station) continue;
        char lineId[20];
        constr_getObjectId(owner, lineId, sizeof lineId);
        bool matched = false;
        // No break after a match: a line may have several rows, and each of them gets this line
        // end.
        for (FeederRecord& f : feeders) {
            if (f.lineId != lineId) continue;
            f.line = owner;
            f.point = e.point;
            f.found = true;
            matched = true;
            if (e.systemMark) {
                char b[128];
                // Feeders at a system symbol move to a busbar of their own. With two system
                // symbols, a feeder of N1 at the second one goes to "SYS2-N1"; with a single one
                // the number is left out and it is "SYS-N1". This needs the final systemCount,
                // hence the separate pass after all symbols are read.
                if (systemCount == 1)
                    std::snprintf(b, sizeof b, "SYS-%s", f.busbar.c_str());
                else
                    std::snprintf(b, sizeof b, "SYS%d-%s", e.systemMark, f.busbar.c_str());
                f.busbar = std::string(b).substr(0, 79);
            }
        }
        if (!matched) unassigned.push_back(e);
    }

    // 8. The busbars of the matched feeders.
    std::vector<Busbar> collected;
    for (std::size_t i = 0; i < feeders.size(); ++i) {
        const FeederRecord& f = feeders[i];
        // Only busbars with a line actually found are collected, so each one has at least one
        // feeder to draw in step 13.
        if (!f.found) continue;
        if (l.trace)
            IOwprintf(io, "Abgaenge Relevant %d: %d %s %s %s\n", static_cast<int>(i), f.number,
                      f.state.c_str(), f.lineId.c_str(), f.busbar.c_str());
        bool known = false;
        for (const Busbar& b : collected)
            known = known || same(b.name, f.busbar);
        if (!known && collected.size() < kMaxBusbars) collected.push_back({f.busbar});
    }
    if (l.trace) IOwprintf(io, "nschienen %d\n", static_cast<int>(collected.size()));
    if (collected.empty()) {
        IOwprintf(io, "Fehler: Station ohne relevante Abgaenge !\n");
        return 1;
    }

    // 9. The couplings.
    std::vector<Coupling> couplings;
    std::vector<Row> inner;
    circ_query(
        ctx, c,
        "SELECT VONSCHIENE, NACHSCHIENE, ARTVERBINDUNG, ZUSTAND FROM STATIONINNEN WHERE STATIONISA = ?",
        {stationId}, &inner);
    for (const Row& r : inner) {
        if (couplings.size() >= kMaxCouplings) break;
        // A row with too few columns yields empty texts instead of reading past its end.
        auto at = [&](std::size_t i) { return i < r.size() ? r[i].substr(0, 79) : std::string(); };
        couplings.push_back({at(0), at(1), at(2), at(3)});
        if (l.trace)
            IOwprintf(io, "Innen MDB %s %s %s %s\n", at(0).c_str(), at(1).c_str(), at(2).c_str(),
                      at(3).c_str());
    }

    // 10. The drawing order.
    std::vector<Busbar> order;
    if (!orderBusbars(collected, couplings, l.reverse, &order)) {
        IOwprintf(io, "Logikfehler\n");
        return 1;
    }

    // 11. The diagram object.
    DBPlan* plan = DBplanOfObject(station);
    // Everything that can fail by reading alone is done by now, so a refused command leaves no
    // undo step behind.
    DBtransactionStartNamed(ctx, "Circuit");
    Drawing d(ctx, l);
    d.circuit = plan ? DBaddObject(plan, &kCircuitKey, 1) : nullptr;
    if (!d.circuit) {
        PlanSettings ps{};
        if (plan) DBreturnPlanSettings(plan, &ps);
        IOwprintf(io, "Fehler: Objekt mit Key %d konnte nicht angelegt werden !\n", kCircuitKey);
        IOwprintf(io, "Plan: %s\n", ps.name);
        DBtransactionEnd(ctx);
        return 1;
    }
    // The scale has to be known before the first addText, whose extents depend on it. A scale that
    // is zero, negative or not a number counts as 1.
    d.textScale = DBgetTextScale(d.circuit);
    if (!(d.textScale > 0)) d.textScale = 1.0;
    std::string stationRef = circ_ref(station);
    // These two elements lead from the diagram back to its station, by id and by reference; the
    // length includes the closing zero byte.
    DBaddInfo(d.circuit, "SID", stationId.c_str(), static_cast<int>(stationId.size()) + 1, 1);
    DBaddInfo(d.circuit, "SPTR", stationRef.c_str(), static_cast<int>(stationRef.size()) + 1, 1);

    // 12. Title.
    d.addText(l.xh, 0, title, l.tdky1, l.txi1, l.txm1, l.tpos1);

    // 13. The busbars with their feeders.
    double y = 0;
    bool logicFault = false;
    for (std::size_t v = 0; v < order.size() && !logicFault; ++v) {
        Busbar& bar = order[v];
        std::vector<FeederRecord*> mine;
        for (FeederRecord& f : feeders)
            if (f.found && same(f.busbar, bar.name) && mine.size() < kMaxFeedersPerBusbar) mine.push_back(&f);
        if (l.trace) IOwprintf(io, "Schiene %s: %d\n", bar.name.c_str(), static_cast<int>(mine.size()));
        if (mine.empty()) {
            IOwprintf(io, "Logikfehler\n");
            logicFault = true;
            break;
        }
        // The stable sort keeps rows with the same feeder number in the order of the database.
        std::stable_sort(mine.begin(), mine.end(), [&](const FeederRecord* a, const FeederRecord* b) {
            return l.reverse ? a->number > b->number : a->number < b->number;
        });
        y -= l.dy1;
        d.addText(l.dx1, y, mine.front()->busbar, l.tdky2, l.txi2, l.txm2, l.tpos2);
        y -= l.dy2;
        bar.top = y;
        if (v > 0)
            if (Coupling* cp = circ_findCoupling(couplings, order[v - 1].name, bar.name)) {
                cp->x = l.dx2;
                // Halfway between the two busbar lines: a bottom at -12 and a top at -17 put the
                // coupling symbol at -14.5.
                cp->y = (bar.top + order[v - 1].bottom) / 2;
                cp->placed = true;
            }
        // The loop begins each feeder by going down dy4, so dy4 is added here to leave just dy3
        // between the top and the first feeder: -5 - 2 + 3 = -4, then -4 - 3 = -7.
        y = y - l.dy3 + l.dy4;
        const FeederRecord* previous = nullptr;
        for (FeederRecord* f : mine) {
            if (l.trace)
                IOwprintf(io, "Relevant %d: %d %s %s %s\n", static_cast<int>(f - feeders.data()), f->number,
                          f->state.c_str(), f->lineId.c_str(), f->busbar.c_str());
            y -= l.dy4;
            if (l.complete && previous) {
                // Fills the gaps in the numbering: between feeders 3 and 6 come rows for 4 and 5,
                // in reverse from 6 to 3 rows for 5 and 4. Each has a half-length line and a
                // smaller number (200 * 2 / 3 = 133) and takes one row, so the real feeder slides
                // down by as many. Equal numbers leave no gap.
                int step = l.reverse ? -1 : 1;
                for (int n = previous->number + step; l.reverse ? n > f->number : n < f->number; n += step) {
                    d.addLine(d.circuit, l.sdky, (l.dx2 + l.dx3) / 2, y, l.dx2, y);
                    // A free number has no line of its own, so its text refers to the line of the
                    // feeder drawn before the gap.
                    d.addText(l.dx1, y, std::to_string(n), l.tdky2, l.txi2 * 2 / 3, l.txm2, l.tpos2, "LTGPTR",
                              circ_ref(previous->line));
                    y -= l.dy4;
                }
            }
            std::string lineRef = circ_ref(f->line);
            d.addText(l.dx1, y, std::to_string(f->number), l.tdky2, l.txi2, l.txm2, l.tpos2, "LTGPTR",
                      lineRef);
            if (!f->name.empty()) d.addText(l.dx4, y, f->name, l.tdky2, l.txi2, l.txm2, l.tpos1);
            // The network line itself is about to get a string, so it joins the undo step first.
            DBtransactionKeepObject(ctx, f->line);
            DBElement* own = DBownerOfPoint(f->point);
            // The drawn string keeps the sense of the real one: a line whose last point lies at
            // the station also ends at the busbar (dx3 to dx2), any other starts there.
            if (own && DBlastPointOfString(own) == f->point)
                d.addLine(f->line, l.ltgdky, l.dx3, y, l.dx2, y);
            else
                d.addLine(f->line, l.ltgdky, l.dx2, y, l.dx3, y);
            int number = feederSymbol(l, f->state);
            if (number < 0) {
                // An unknown state is only reported; the diagram goes on with symbol number 0.
                IOwprintf(io, "Unplausibler Zustand (StationsBelegung): %s\n", f->state.c_str());
                number = 0;
            }
            if (DBSymbol* s = d.addSymbol(number, (l.dx2 + l.dx3) / 2, y + l.dy5))
                circ_setInfoRecord(s, "LTGPTR", lineRef);
            if ((same(f->state, "Sicherung") || same(f->state, "Sicherung-LV")) && !f->fuse.empty())
                d.addText(l.dx6, y + l.dy5, f->fuse, l.tdky3, l.txi3, l.txm2, l.tpos1);
            previous = f;
        }
        // dy3 is also the distance below the last feeder, so the busbar line reaches equally far
        // past its first and last feeder.
        y -= l.dy3;
        bar.bottom = y;
        bar.x = l.dx2;
        d.addLine(d.circuit, l.sdky, l.dx2, bar.top, l.dx2, bar.bottom);
        bar.drawn = true;
    }

    if (!logicFault) {
        // 14. Couplings between busbars that are not neighbours: left of the diagram, on one x.
        double x = d.minX - l.dx5;
        bool any = false;
        for (Coupling& cp : couplings) {
            // Besides busbars that are not neighbours, a second row for the same neighbouring pair
            // arrives here, since step 13 places just the first one it finds.
            if (cp.placed) continue;
            const Busbar *a = nullptr, *b = nullptr;
            for (const Busbar& bar : order) {
                if (!bar.drawn) continue;
                if (same(bar.name, cp.from)) a = &bar;
                if (same(bar.name, cp.to)) b = &bar;
            }
            // Left out, without a message, when an end is not in the diagram or both ends are the
            // same busbar.
            if (!a || !b || a == b) continue;
            // Makes a the upper busbar, as the larger y is higher. The bracket then runs from the
            // bottom of a to the top of b: -12 and -26 put the symbol at -19.
            if (a->top < b->top) std::swap(a, b);
            cp.x = x;
            cp.y = (a->bottom + b->top) / 2;
            cp.placed = true;
            any = true;
            d.addLine(d.circuit, l.sdky, a->x, a->bottom, x, a->bottom);
            d.addLine(d.circuit, l.sdky, b->x, b->top, x, b->top);
            d.addLine(d.circuit, l.sdky, x, a->bottom, x, b->top);
        }
        // Moves the left edge to the x of the brackets once for all of them, so that the frame
        // encloses them.
        if (any) d.minX -= l.dx5;
        for (const Coupling& cp : couplings) {
            if (!cp.placed) continue;
            // Stays 0 for a state other than these two; that is reported but does not stop the
            // drawing.
            int number = 0;
            if (same(cp.state, "Messer"))
                number = l.symMSchiene;
            else if (same(cp.state, "Offen"))
                number = l.symOSchiene;
            else
                IOwprintf(io, "Unplausibler Zustand (StationInnen): %s\n", cp.state.c_str());
            if (DBSymbol* s = d.addSymbol(number, cp.x, cp.y)) {
                circ_setInfoRecord(s, "vonschiene", cp.from);
                circ_setInfoRecord(s, "nachschiene", cp.to);
            }
        }

        // 15. A line for every unassigned line end of the chosen keys.
        for (const LineEnd& e : unassigned) {
            DBElement* string = DBownerOfPoint(e.point);
            DBObject* owner = string ? DBownerOfElement(string) : nullptr;
            // KEYS chooses which of these lines appear; without it all do. Such a row shows a line
            // only, with neither number nor symbol.
            if (!owner || owner == station || !circ_objectHasAnyKey(owner, l.keys)) continue;
            y -= l.dy4;
            DBtransactionKeepObject(ctx, owner);
            d.addLine(owner, l.ltgdky, l.dx3, y, l.dx2, y);
        }

        // 16. The frame.
        y -= l.drahmen;
        double left = d.minX - l.drahmen, right = d.maxX + l.drahmen, up = d.maxY + l.drahmen;
        d.addLine(d.circuit, l.sdky, left, up, right, up);
        d.addLine(d.circuit, l.sdky, right, y, right, up);
        d.addLine(d.circuit, l.sdky, right, y, left, y);
        d.addLine(d.circuit, l.sdky, left, up, left, y);
    }

    if (logicFault || d.failed) {
        // The removal happens while the undo step is still open, so drawing and taking back lie in
        // the same step.
        d.remove();
        DBtransactionEnd(ctx);
        return 1;
    }
    DBtransactionEnd(ctx);

    // 17. The diagram becomes the selection; the result is its framed box.
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &d.circuit, 1);
    // The casts cut towards zero, so taking away 0.5 rounds a negative lower bound to the nearest
    // whole number (-13.6 gives -14), as adding 0.5 does for a positive upper one (17.6 gives 18).
    int xmin = static_cast<int>(d.minX - l.drahmen - 0.5), ymin = static_cast<int>(y - 0.5);
    int xmax = static_cast<int>(d.maxX + l.drahmen + 0.5), ymax = static_cast<int>(d.maxY + l.drahmen + 0.5);
    char b[160];
    // The answer holds the lower left corner, the upper right corner, then width and height, the
    // last two taken from the rounded values.
    int n = std::snprintf(b, sizeof b, "%d %d %d %d %d %d", xmin, ymin, xmax, ymax, xmax - xmin, ymax - ymin);
    // One byte more than snprintf counts, for the closing zero. The buffer is not freed here but
    // leaves with the answer.
    char* text = static_cast<char*>(Malloc(static_cast<std::size_t>(n) + 1));
    if (!text) return 1;
    std::memcpy(text, b, static_cast<std::size_t>(n) + 1);
    return CR_fromText(text);
}

} // namespace spezial::circuits

TERVALO_EXPORT CommandResult Circuit(int argc, char** argv, WorkFile* ctx) {
    // Answered before any other argument is looked at, so help needs neither a station nor a
    // database.
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Circuit", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    return spezial::circuits::circuit_run(argc, argv, ctx);
}
