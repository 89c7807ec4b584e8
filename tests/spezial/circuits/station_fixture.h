// A station of a made-up electric network for the diagram commands: the station object with its symbols at
// (500, 500) and line objects (key 1000) whose strings end there, the station tables STATIONSBELEGUNG and
// STATIONINNEN on the test database (connection "STROM"), and readers of the drawn diagram.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "testdb.h"

namespace station_test {

using testdb::run;

inline std::string ref(const DBItem* h) {
    char b[40];
    SYSformatObjectRef(h, b);
    return b;
}

// The text is copied into a std::string before Free, because DBreturnAttributeValue hands over
// memory that the caller releases. An object without the attribute gives an empty string.
inline std::string idOf(DBObject* o) {
    char* v = DBreturnAttributeValue(o, "$id");
    std::string s = v ? v : "";
    Free(v);
    return s;
}

inline std::string textOf(DBText* t) {
    char* c = DBreturnTextString(t);
    std::string s = c ? c : "";
    Free(c);
    return s;
}

// Returns "-" when the item has no such record, so a test can tell a missing record from one that
// is there but empty. The buffer starts zeroed and vl is one less than its size, which keeps room
// for the closing zero.
inline std::string record(const DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return "-";
    char value[200] = {};
    int vl = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &vl);
    return value;
}

// One drawn element in a form tests can compare. Texts and symbols leave x2 and y2 at 0, while
// lines fill them with their second point.
struct Placed {
    std::string what; // text content, "S<number>" for a symbol, "L" for a line
    double x, y, x2 = 0, y2 = 0;
    int dky = 0, size = 0;
    std::string ltgptr;
};

// Each test gets fresh tables and a fresh segment 7 holding the station. The usual order is line,
// then feeder or coupling, then the command under test, then diagrams and drawn to read the
// result.
class Station : public ::testing::Test {
  public:
    WorkFile* ctx = nullptr;
    ExtdbConnection* c = nullptr;
    DBSegment* seg = nullptr;
    DBPlan* plan = nullptr;
    DBObject* station = nullptr;
    // Line objects by test name, used by feeder to find their ids. The pointers are borrowed: the
    // objects belong to the plan and go with segment 7 in TearDown.
    std::map<std::string, DBObject*> lines;

    void SetUp() override {
        ctx = testdb::ctx();
        // The leading blank is part of the string, so it can be appended to the command as it is,
        // or add nothing when the backend has no user.
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/STROM" + user), "#0") << testdb::takeOutput();
        c = EXTDBgetConnection("STROM");
        ASSERT_NE(c, nullptr);
        exec("DROP TABLE IF EXISTS STATIONSBELEGUNG");
        exec("DROP TABLE IF EXISTS STATIONINNEN");
        exec("CREATE TABLE STATIONSBELEGUNG (STATIONISA VARCHAR(40), LEITUNGISA VARCHAR(40), ZUSTAND "
             "VARCHAR(40), "
             "ABGANG INTEGER, SCHIENE VARCHAR(40), ABGANGNAME VARCHAR(80), SICHERUNGSWERT VARCHAR(40), "
             "AENDERUNGSDATUM VARCHAR(40), BEARBEITER VARCHAR(40))");
        exec("CREATE TABLE STATIONINNEN (STATIONISA VARCHAR(40), VONSCHIENE VARCHAR(40), NACHSCHIENE "
             "VARCHAR(40), "
             "ARTVERBINDUNG VARCHAR(40), ZUSTAND VARCHAR(40))");
        seg = DBaddSegment(ctx, 7);
        plan = DBaddPlan(seg, "Netz", 1, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        int16_t key = 500;
        station = DBaddObject(plan, &key, 1);
        DBaddInfo(station, "NAM", "Schulstrasse", 13, 1);
        DBaddSymbol(station, 300, 500, 500, 0, 0, 1);
        testdb::takeOutput();
    }
    // googletest calls this even when an ASSERT ended SetUp early, so the segment is looked up by
    // its number 7 instead of through seg.
    void TearDown() override {
        DBdeselectAll(ctx);
        DBdeleteSegment(DBsegmentFromID(ctx, 7));
        run("SQLdisconnect STROM");
        testdb::takeOutput();
    }
    // A statement that begins with DROP may fail without failing the test; for others the status
    // must be 0. The ASSERT leaves just this helper, so the calling test runs on after a failure.
    void exec(const std::string& sql, std::initializer_list<const char*> params = {}) {
        int status = 0;
        testdb::table(c, sql.c_str(), params, &status);
        if (sql.rfind("DROP", 0) != 0) {
            ASSERT_EQ(status, 0) << sql << "\n" << testdb::takeOutput();
        }
    }
    // A line object whose string runs from the station point (x0, y0) out by (dx, dy), or into it.
    DBObject* line(const std::string& name, double dx, double dy, bool endsAtStation = false,
                   int16_t key = 1000, double x0 = 500, double y0 = 500) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = DBaddString(o, 0, 1, 0);
        // a is the station end and b the far end: line("K1", 100, 0) runs from (500, 500) to (600,
        // 500). With endsAtStation the points are added in reverse, so the station end becomes the
        // last point instead of the first.
        double a[3] = {x0, y0, 0}, b[3] = {x0 + dx, y0 + dy, 0};
        DBaddPointExisting(s, endsAtStation ? b : a, 3, 0, 0, 0);
        DBaddPointExisting(s, endsAtStation ? a : b, 1, 0, 0, 0);
        // Using a name twice replaces the entry, while the earlier object stays in the plan.
        lines[name] = o;
        return o;
    }
    void feeder(const std::string& lineName, int number, const char* state, const char* busbar,
                const char* name = "", const char* fuse = "") {
        // A name that line() has not registered is written as the id itself, which allows rows for
        // lines that do not exist. Draw the line first if the row is to refer to it.
        std::string sid = idOf(station), lid = lines.count(lineName) ? idOf(lines[lineName]) : lineName;
        // The parameters are passed as bare character pointers, so the number needs a named string
        // that lives until exec returns.
        std::string n = std::to_string(number);
        exec("INSERT INTO STATIONSBELEGUNG (STATIONISA, LEITUNGISA, ZUSTAND, ABGANG, SCHIENE, ABGANGNAME, "
             "SICHERUNGSWERT) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {sid.c_str(), lid.c_str(), state, n.c_str(), busbar, name, fuse});
    }
    void coupling(const char* from, const char* to, const char* state) {
        std::string sid = idOf(station);
        exec("INSERT INTO STATIONINNEN (STATIONISA, VONSCHIENE, NACHSCHIENE, ARTVERBINDUNG, ZUSTAND) VALUES "
             "(?, ?, ?, "
             "'Kuppel', ?)",
             {sid.c_str(), from, to, state});
    }
    std::vector<DBObject*> diagrams() {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            int n = 1;
            int16_t k = 0;
            DBreturnObjectKeys(o, &n, &k);
            // Diagrams are recognised by their key: an object counts when exactly one key is
            // reported and it is 6565. The station (500) and the lines (1000) drop out.
            if (n == 1 && k == 6565) out.push_back(o);
        }
        return out;
    }
    // Everything drawn on an object, in element order.
    std::vector<Placed> drawn(DBObject* o) {
        std::vector<Placed> out;
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
            uint16_t kind = DBreturnPointerTyp(e);
            if (kind == PT_TEXT) {
                TextSettings ts{};
                DBreturnTextSettings(static_cast<DBText*>(e), &ts);
                out.push_back({textOf(static_cast<DBText*>(e)), ts.x, ts.y, 0, 0, ts.dky, ts.size,
                               record(e, "LTGPTR")});
            } else if (kind == PT_SYMBOL) {
                SymbolSettings ss{};
                DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &ss);
                out.push_back(
                    {"S" + std::to_string(ss.number), ss.x, ss.y, 0, 0, ss.dky, 0, record(e, "LTGPTR")});
            } else if (kind == PT_STRING) {
                // Just the first two points are read, so a string with more points shows up as its
                // first segment.
                PointSettings a{}, b{};
                DBPoint* p = DBfirstPointOfString(e);
                DBreturnPointSettings(p, &a);
                DBreturnPointSettings(DBnextPointOfString(p), &b);
                StringSettings st{};
                DBreturnStringSettings(static_cast<DBString*>(e), &st);
                // The members left out keep their defaults, so ltgptr is empty for a line, whereas
                // a text or symbol without the record has "-".
                out.push_back({"L", a.x, a.y, b.x, b.y, st.dky});
            }
        }
        return out;
    }
    // nth counts from 0 and goes down on matches alone, since the && skips it otherwise. The
    // result points into the vector passed in, so keep that vector in a variable; a pointer into a
    // temporary would dangle.
    const Placed* find(const std::vector<Placed>& all, const std::string& what, int nth = 0) {
        for (const Placed& p : all)
            if (p.what == what && nth-- == 0) return &p;
        return nullptr;
    }
    int strings(DBObject* o) {
        int n = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            ++n;
        return n;
    }
};

} // namespace station_test
