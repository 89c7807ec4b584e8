// Detailzeichnung: on the outline of a station or cable distributor, draws a connection line from each
// schematic connector inside it to the station symbol and writes the station's type and one feeder row per
// connector into the station tables that the tracer reads.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "selection.h"
#include "support/raba/objrefdb.h"
#include "verfolg/trace.h"

namespace verfolg {

namespace {

constexpr int16_t kMediumVoltageKey = 5420, kLowVoltageKey = 5720;
constexpr int kSqlInteger = 4, kSqlVarchar = 12;

// A null connection turns insert() into a no-op, so the drawing works without a database. Both key
// lists start with their entry count, as keyList() builds them.
struct Detail {
    WorkFile* wf;
    ExtdbConnection* connection = nullptr;
    std::vector<int16_t> stationKeys, kvKeys; // range lists, empty when not given
};

int16_t firstKey(DBObject* o) {
    int16_t keys[10];
    int n = 10;
    if (DBreturnObjectKeys(o, &n, keys) != 0 || n < 1) return -1;
    return keys[0];
}
// The list is handed over without a length, since the count sits in its first entry; an empty
// vector has no such entry and must not get that far.
bool inKeys(const std::vector<int16_t>& list, int16_t key) {
    return !list.empty() && SYSvalueIsInShortfield(key, list.data());
}

// The outline enlarged by a tenth about its box centre, as a display area.
DBString* enlargedOutline(WorkFile* wf, DBString* outline) {
    std::vector<double> xyz(3 * 4096);
    int n = DBreturnStringPoints(outline, xyz.data(), nullptr, 4096);
    if (n < 3) return nullptr;
    // The returned count can exceed the room offered; then the buffer grows to fit and the points
    // are read again in full.
    if (n > 4096) {
        xyz.resize(3 * static_cast<std::size_t>(n));
        DBreturnStringPoints(outline, xyz.data(), nullptr, n);
    }
    double minx = xyz[0], maxx = xyz[0], miny = xyz[1], maxy = xyz[1];
    for (int i = 0; i < n; ++i) {
        minx = std::fmin(minx, xyz[3 * i]);
        maxx = std::fmax(maxx, xyz[3 * i]);
        miny = std::fmin(miny, xyz[3 * i + 1]);
        maxy = std::fmax(maxy, xyz[3 * i + 1]);
    }
    double cx = (minx + maxx) * 0.5, cy = (miny + maxy) * 0.5;
    DBString* area = DBnewDisplayString(wf, 1, 1);
    if (!area) return nullptr;
    for (int i = 0; i < n; ++i) {
        // Each point moves away from the centre of the box, not from the centroid: with x from 0
        // to 100 the centre is 50, so 100 becomes 105 and 0 becomes -5.
        double p[3] = {cx + (xyz[3 * i] - cx) * 1.1, cy + (xyz[3 * i + 1] - cy) * 1.1, 0};
        DBaddPointExisting(area, p, i == 0 ? 3 : 1, 0, 0, 0);
    }
    return area;
}

// The objects of the selectable plans of user segments that lie inside the area.
std::vector<DBObject*> objectsInside(WorkFile* wf, DBString* area) {
    std::vector<DBObject*> out;
    for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= 65001) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            if (!DBplanIsSelectable(p)) continue;
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                int flags = 0;
                bool any = false;
                auto test = [&](DBElement* e) {
                    int loc = DBippLocationOfElement(wf, e, area);
                    if (loc == 0) DBhighlight(e, 2);
                    flags |= loc;
                    any = true;
                    // Ends the walk once bits 2 and 4 are both set, as no further element can
                    // alter the outcome; done then also keeps the string loop from starting.
                    return (flags & 2) && (flags & 4);
                };
                bool done = false;
                for (DBSymbol* e = DBfirstSymbolElementOfObject(o); e && !done;
                     e = DBnextSymbolElementOfObject(e))
                    done = test(e);
                for (DBString* e = DBfirstStringElementOfObject(o); e && !done;
                     e = DBnextStringElementOfObject(e))
                    done = test(e);
                // One element with bit 2 or 4 rules out the whole object: a symbol giving 1 and a
                // string giving 2 combine to 3, and 3 & 6 is not 0.
                if (any && (flags & 1) && !(flags & 6)) out.push_back(o);
            }
        }
    }
    return out;
}

void insert(Detail& d, const char* sql, const std::vector<ExtdbParam>& params) {
    if (!d.connection) return;
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    // A failed insert (a row that is there already) is no reason to stop the drawing.
    if (EXTDBexternQueryString(nullptr, d.connection, sql, params.data(), static_cast<int>(params.size()),
                               &rows, &nr, &nc) == 0)
        EXTDBfreeResults(rows, nr, nc);
}

// Draws the line first, then follows each cable with a point at the connector to the cable's other
// end, where the switch state and the feeder number are read, and writes the rows last. Without a
// symbol position for both connector and station nothing is drawn or written.
void writeConnector(Detail& d, DBObject* connector, bool medium, int position, DBObject* station,
                    const std::string& kind, int& counter) {
    double cx, cy, sx, sy;
    if (!objref_firstSymbolXY(connector, &cx, &cy) || !objref_firstSymbolXY(station, &sx, &sy)) return;
    int16_t key = medium ? kMediumVoltageKey : kLowVoltageKey;
    DBObject* line = DBaddObject(DBplanOfObject(connector), &key, 1);
    if (!line) return;
    DBselectObjectsByObjectlist(d.wf, SEL_IOR, &line, 1);
    DBString* s = DBaddString(line, 1, 10, 0);
    double a[3] = {cx, cy, 0}, b[3] = {sx, sy, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0);
    // These values stand when the far ends tell nothing: closed, busbar 1, and the connector's
    // index plus 100, so index 4 gives feeder 104.
    bool closed = true;
    int busbar = 1, feeder = position + 100;
    DBPoint* hits[10];
    int n = 10;
    DBidentifyObjectUsingKnots(d.wf, cx, cy, 0.01, &n, hits, 1, nullptr);
    for (int i = 0; i < n; ++i) {
        DBPoint* p = hits[i];
        if (trace_attr(p, "$up.$up.ACLASS_ID") != "1000060") continue;
        DBElement* cable = DBownerOfPoint(p);
        DBPoint* first = DBfirstPointOfString(cable);
        DBPoint* last = DBlastPointOfString(cable);
        // A string that starts and ends in this very point has no other end to follow. For a point
        // in the middle of a cable the next line takes the first point as the far one.
        if (first == p && last == p) continue;
        DBPoint* far = p == first ? last : first;
        PointSettings fp{};
        if (DBreturnPointSettings(far, &fp, 1) != 0) continue;
        DBPoint* farHits[10];
        int m = 10;
        DBidentifyObjectUsingKnots(d.wf, fp.x, fp.y, 0.01, &m, farHits, 16, nullptr);
        for (int j = 0; j < m; ++j) {
            std::string state = trace_attr(farHits[j], "$up.$up.SWITCHSTAT");
            // 0 means closed, other numbers open. Hits without the attribute leave the value
            // alone; among several that have it the last one counts.
            if (!state.empty()) closed = std::atoi(state.c_str()) == 0;
            std::string number = trace_attr(farHits[j], "$up.$up.FNUMBER");
            if (!number.empty()) {
                int bb = 1, ff = feeder;
                // "2 7" gives busbar 2 and feeder 7; "3" sets just the busbar and the feeder keeps
                // its value; a text that starts with no number changes neither.
                int got = std::sscanf(number.c_str(), "%d %d", &bb, &ff);
                if (got >= 1) busbar = bb;
                if (got >= 2) feeder = ff;
            }
        }
    }
    std::string stationIsa = trace_attr(DBfirstSymbolElementOfObject(station), "$up.$id");
    std::string lineIsa = trace_attr(line, "$id");
    std::string typ = kind;
    insert(d, "INSERT INTO StationsTyp (StationISA, StationTyp) VALUES (?, ?)",
           {{stationIsa.c_str(), kSqlVarchar}, {typ.c_str(), kSqlVarchar}});
    std::string state = closed ? "Sicherung" : "Offen";
    std::string bar = std::string(medium ? "MS" : "NS") + std::to_string(busbar);
    std::string feederText = std::to_string(feeder);
    if (kind == "Station" && closed) {
        // COF runs from 1 to 15, then 0, then 1 again. Only closed connectors of a "Station" take
        // a number, so open ones leave no gap.
        std::string cof = std::to_string(counter % 16);
        insert(d,
               "INSERT INTO Stationsbelegung (StationISA, Zustand, LeitungISA, Schiene, Abgang, COF) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {{stationIsa.c_str(), kSqlVarchar},
                {state.c_str(), kSqlVarchar},
                {lineIsa.c_str(), kSqlVarchar},
                {bar.c_str(), kSqlVarchar},
                {feederText.c_str(), kSqlInteger},
                {cof.c_str(), kSqlInteger}});
        ++counter;
    } else {
        insert(d,
               "INSERT INTO Stationsbelegung (StationISA, Zustand, LeitungISA, Schiene, Abgang) "
               "VALUES (?, ?, ?, ?, ?)",
               {{stationIsa.c_str(), kSqlVarchar},
                {state.c_str(), kSqlVarchar},
                {lineIsa.c_str(), kSqlVarchar},
                {bar.c_str(), kSqlVarchar},
                {feederText.c_str(), kSqlInteger}});
    }
}

void processOutline(Detail& d, DBString* outline) {
    DBString* area = enlargedOutline(d.wf, outline);
    if (!area) return;
    // The list is complete before writeConnector() adds lines to the connectors' plans, so those
    // new objects are not walked as contents of this outline.
    std::vector<DBObject*> inside = objectsInside(d.wf, area);
    for (DBObject* o : inside)
        DBhighlight(o, 2);
    DBObject* station = nullptr;
    std::string kind;
    // The first object with a fitting key and a symbol wins; the symbol is required because the
    // connection lines end at it.
    auto find = [&](const std::vector<int16_t>& keys, const char* heading, const char* found, const char* k) {
        SYSprintf(d.wf, 0, 1, nullptr, "%s", heading);
        for (DBObject* o : inside)
            if (inKeys(keys, firstKey(o)) && DBfirstSymbolElementOfObject(o)) {
                SYSprintf(d.wf, 0, 1, nullptr, "%s", found);
                station = o;
                kind = k;
                return;
            }
    };
    // A KV is looked for only when no station turned up, so an outline holding both counts as
    // "Station".
    if (!d.stationKeys.empty())
        find(d.stationKeys, "Station ermitteln\n", "es ist eine Station\n", "Station");
    if (!station && !d.kvKeys.empty()) find(d.kvKeys, "KV ermitteln\n", "es ist ein KV\n", "KV");
    if (!station) return;
    int counter = 1;
    // Objects are marked rather than erased, because the index goes into the default feeder number
    // and must not shift.
    std::vector<bool> removed(inside.size(), false);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (removed[i]) continue;
        DBObject* o = inside[i];
        if (trace_attr(o, "ACLASS_ID") != "1000010") continue;
        std::string g = trace_attr(o, "GTYPE_ID");
        bool medium = g == "911";
        if (!medium && g != "912") continue;
        SYSprintf(d.wf, 0, 1, nullptr, "%s", medium ? "Schemaverbinder MSP\n" : "Schemaverbinder NSP\n");
        writeConnector(d, o, medium, static_cast<int>(i), station, kind, counter);
        double x, y;
        if (!objref_firstSymbolXY(o, &x, &y)) continue;
        for (std::size_t j = i + 1; j < inside.size(); ++j) {
            // Coordinates are compared exactly, and a later object with its symbol on the same
            // spot is passed over, so connectors lying on top of each other give one line.
            double ox, oy;
            if (!removed[j] && objref_firstSymbolXY(inside[j], &ox, &oy) && ox == x && oy == y)
                removed[j] = true;
        }
    }
}

std::vector<int16_t> keyList(int argc, char** argv, const char* name) {
    int16_t buf[101];
    if (!SYShasValueSwitchShortfield(argc, argv, name, buf, 101) || buf[0] <= 0) return {};
    // The count in buf[0] is copied along with the values: {2, 10, 20} becomes a vector of three
    // entries.
    return std::vector<int16_t>(buf, buf + 1 + buf[0]);
}

CommandResult detailzeichnung(int argc, char** argv, WorkFile* wf) {
    Detail d{wf};
    if (const char* name = SYShasValueSwitchText(argc, argv, "DATABASE"))
        d.connection = EXTDBgetConnection(name);
    d.stationKeys = keyList(argc, argv, "Station");
    d.kvKeys = keyList(argc, argv, "KV");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        // Copied first, because writeConnector() selects its new lines while the passes run and a
        // walk of the live list could meet them.
        std::vector<DBObject*> list;
        for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o))
            list.push_back(o);
        for (DBObject* o : list) {
            // One pass per outline, whichever key list it meets.
            int16_t key = firstKey(o);
            DBString* s = DBfirstStringElementOfObject(o);
            if (s && (inKeys(d.stationKeys, key) || inKeys(d.kvKeys, key))) processOutline(d, s);
        }
        return 0;
    }
    DBElement* e = DBgetOpenElement(wf);
    // The type has to be known before the cast to DBString below. Unlike the selected objects, the
    // open element is not matched against the key lists.
    if (!e || DBreturnPointerTyp(e) != PT_STRING) {
        SYSerrorMessage(wf, ERR_NO_ELEMENT);
        return 1;
    }
    processOutline(d, static_cast<DBString*>(e));
    return 0;
}

} // namespace

} // namespace verfolg

// Exceptions, such as a failed allocation in the vectors, end here as result 1 instead of leaving
// the command. Lines drawn and rows written up to then are not taken back here.
TERVALO_EXPORT CommandResult Detailzeichnung(int argc, char** argv, WorkFile* wf) {
    try {
        return verfolg::detailzeichnung(argc, argv, wf);
    } catch (...) {
        return 1;
    }
}
