// raba, objref, cmdlib and ThdSupp routines on a real work file, driven from the session input.
//
// One session for the whole executable; standard input is /dev/null. Every test builds its own segment of
// strings, texts and symbols and clears it afterwards, and reads the display items back from the display
// plan, which is the display's log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/planframes.h"
#include "support/raba/markers.h"
#include "support/raba/objrefdb.h"
#include "support/raba/raba.h"
#include "support/raba/coordinput.h"
#include "support/raba/rabadb.h"
#include "support/raba/thdsupp.h"
#include "support/textgeom.h"

#include "../common/workfile_session.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

using workfile_session::g_out;
using workfile_session::g_root;

const auto* g_env = ::testing::AddGlobalTestEnvironment(new workfile_session::SessionEnvironment("raba-workfile"));

// Starts a case afresh: leftover lines are dropped before the new ones are pushed. With an empty
// text nothing is pushed and the next read meets the end of input.
void answers(const char* text) {
    g_out.clear();
    IOpopAllInput(DBgetIOpipes(g_root));
    if (*text) IOpushInputToCMD(DBgetIOpipes(g_root), IOstringToCmd(text));
}

// Looks the message up by its number, so the tests do not depend on its wording. A number that is
// not in the store counts as not shown.
bool shown(int number) {
    char* text = SYSmessageString("RABA", number, 0);
    bool found = text && g_out.find(text) != std::string::npos;
    Free(text);
    return found;
}

// The code describes the piece that ends at this point, not the one that starts there: 1 is a
// straight, 2 belongs to an arc, 3 is a jump or the start of the string. An arc takes two points
// of code 2, its middle and its end.
struct Pt {
    double x, y;
    int code;
};

DBPlan* makePlan(int segmentNumber, const char* name, double x0 = 0, double y0 = 0, double x1 = 1000,
                 double y1 = 1000, double resolution = 0.001) {
    // An existing segment is reused, so two calls with the same number put two plans into one
    // segment.
    DBSegment* s = DBsegmentFromID(g_root, segmentNumber);
    if (!s) s = DBaddSegment(g_root, segmentNumber);
    DBPlan* p = DBaddPlan(s, name, 1, x0, y0, 1000.0, x1, y1, "", 1, 0, 0, 3, "", resolution);
    PlanSettings ps{};
    // The current settings are read before they are changed, and the mask in the modify call
    // limits the change to flags and extent. The selectable flag is needed because the searches
    // skip plans without it.
    DBreturnPlanSettings(p, &ps, 1);
    ps.flags |= PLAN_SELECTABLE;
    ps.xmin = x0, ps.ymin = y0, ps.xmax = x1, ps.ymax = y1;
    DBmodifyPlanSettings(p, PLM_FLAGS | PLM_EXTENT, &ps, 1);
    return p;
}

// Each call creates an object of its own for the string. Tests that want a symbol or text beside
// the string in the same object take that object through the last argument.
DBString* makeString(DBPlan* plan, const std::vector<Pt>& pts, DBObject** object = nullptr) {
    int16_t key = 1;
    DBObject* o = DBaddObject(plan, &key, 1);
    DBString* s = DBaddString(o, 0, 0, 0);
    for (const Pt& p : pts) {
        double xyz[3] = {p.x, p.y, 0.0};
        DBaddPointExisting(s, xyz, p.code, 0, 0, 0, 0, 0);
    }
    if (object) *object = o;
    return s;
}

// The index counts from 0. An index past the last point gives null, as does a string without
// points.
DBPoint* pointAt(DBString* s, int index) {
    DBPoint* p = DBfirstPointOfString(s);
    for (int i = 0; i < index && p; ++i)
        p = DBnextPointOfString(p);
    return p;
}

// The display log: every marker (icon, x, y) and every display string's points, in the order made.
struct Marker {
    int style;
    double x, y;
};
// A missing display segment or plan gives an empty list, so tests can ask for markers before
// anything was drawn.
std::vector<Marker> markers() {
    std::vector<Marker> out;
    DBSegment* s = DBsegmentFromID(g_root, SEG_REGISTER_AND_DISPLAY);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "$Display") : nullptr;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
        for (DBPointElement* e = DBfirstPointElementOfObject(o); e; e = DBnextPointElementOfObject(e)) {
            PointelementSettings r{};
            DBreturnPointelementSettings(e, &r, 1);
            out.push_back({r.icon, r.x, r.y});
        }
    return out;
}
// Walks the same display plan as markers() but collects strings; code holds the stored link code
// of each point.
std::vector<std::vector<Pt>> vectors() {
    std::vector<std::vector<Pt>> out;
    DBSegment* s = DBsegmentFromID(g_root, SEG_REGISTER_AND_DISPLAY);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "$Display") : nullptr;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
        for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str)) {
            std::vector<Pt> pts;
            for (DBPoint* q = DBfirstPointOfString(str); q; q = DBnextPointOfString(q)) {
                PointSettings r{};
                DBreturnPointSettings(q, &r, 1);
                pts.push_back({r.x, r.y, r.linkCode});
            }
            out.push_back(pts);
        }
    return out;
}

// Each test starts with an empty user area and display.
class WorkFileTest : public ::testing::Test {
  protected:
    // The open plan is released first, since it may lie in one of the segments deleted next. The
    // offset is reset because several tests move it, and the session outlives each test.
    void SetUp() override {
        DBsetOpenPlan(g_root, nullptr);
        // These are the segment numbers the tests pass to makePlan. A test that creates other
        // segments has to remove them itself.
        for (int n : {1, 2, 3, 65002}) {
            if (DBSegment* s = DBsegmentFromID(g_root, n)) DBdeleteSegment(s);
        }
        DBclearDisplayObjects(g_root);
        DBdeselectAll(g_root);
        DBsetDatabaseOffset(g_root, 0.0, 0.0, 0.0);
        g_out.clear();
    }
};
} // namespace

// ---- String walking ----

TEST_F(WorkFileTest, LengthAlongStringsWithJumpsAndArcs) {
    DBPlan* plan = makePlan(1, "walk");
    // Where message is 0 the call has to stay silent; otherwise the message of that number must
    // appear. The points a and b are indexes into pts and may come in either order.
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        int a, b;
        bool skip;
        double length;
        int message; // 0 none
    } cases[] = {
        {"two straights", {{0, 0, 3}, {10, 0, 1}, {10, 10, 1}}, 0, 2, false, 20.0, 0},
        {"found in either order", {{0, 0, 3}, {10, 0, 1}, {10, 10, 1}}, 2, 0, false, 20.0, 0},
        {"jump skipped", {{0, 0, 3}, {3, 4, 3}, {6, 4, 1}}, 0, 2, true, 3.0, 0},
        {"jump counted", {{0, 0, 3}, {3, 4, 3}, {6, 4, 1}}, 0, 2, false, 8.0, 0},
        {"half circle", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 0, 2, false, kPi, 0},
        {"to the middle point", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 0, 1, false, kPi / 2, 0},
        {"from the middle point", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 1, 2, false, kPi / 2, 0},
        {"arc across 0 degrees", {{0, -1, 3}, {1, 0, 2}, {0, 1, 2}}, 0, 2, false, kPi, 0},
        {"clockwise arc", {{0, 0, 3}, {1, -1, 2}, {2, 0, 2}, {3, 0, 1}}, 0, 3, false, kPi + 1, 0},
        {"zero-length piece", {{0, 0, 3}, {0, 0, 1}, {3, 4, 1}}, 0, 2, false, 5.0, 0},
        {"middle point without end", {{0, 0, 3}, {1, 1, 2}, {2, 0, 1}}, 0, 2, false, 0.0, 106},
        {"arc on a straight", {{0, 0, 3}, {1, 0, 2}, {2, 0, 2}}, 0, 2, false, 0.0, 106},
        {"fourth kind", {{0, 0, 3}, {3, 0, 4}, {3, 4, 4}}, 0, 2, false, 7.0, 221},
        {"unknown code", {{0, 0, 3}, {3, 0, 9}, {3, 4, 1}}, 0, 2, false, 4.0, 220},
    };
    for (const auto& c : cases) {
        DBString* s = makeString(plan, c.pts);
        g_out.clear();
        // The half circle from (0,0) over (1,1) to (2,0) has radius 1 and so length pi; asked from
        // its middle point, half of that remains. Three points on one line, or a middle point
        // without an end, give 0 and message 106.
        EXPECT_NEAR(raba_lengthBetweenPoints(g_root, pointAt(s, c.a), pointAt(s, c.b), c.skip), c.length, 1e-9)
            << c.what;
        if (c.message) EXPECT_TRUE(shown(c.message)) << c.what;
        else EXPECT_TRUE(g_out.empty()) << c.what << ": " << g_out;
        // The row for code 4 has two such pieces, 3 + 4 = 7 long. If the first and the last place
        // of the text are the same, it was printed once for the call, not once for each piece.
        if (c.message == 221) {
            char* text = SYSmessageString("RABA", 221, 0);
            EXPECT_EQ(g_out.find(text), g_out.rfind(text)) << "RABA 221 once per call";
            Free(text);
        }
    }
    DBString* s = makeString(plan, {{0, 0, 3}, {10, 0, 1}});
    EXPECT_EQ(raba_lengthBetweenPoints(g_root, pointAt(s, 0), pointAt(s, 0), false), 0.0);
    // Null points and points of different strings have no path between them; both give 0.
    EXPECT_EQ(raba_lengthBetweenPoints(g_root, nullptr, pointAt(s, 0), false), 0.0);
    DBString* other = makeString(plan, {{0, 0, 3}, {10, 0, 1}});
    EXPECT_EQ(raba_lengthBetweenPoints(g_root, pointAt(s, 0), pointAt(other, 1), false), 0.0);
}

// All arc points carry the same code 2, so a point alone does not tell whether it is a middle or
// an end. It follows from the point's place in the row, counted from the start of the string.
TEST_F(WorkFileTest, ArcPointsArePairedFromTheStart) {
    DBPlan* plan = makePlan(1, "pairs");
    // Two arcs in a row: points 1 and 3 are middle points, 2 and 4 end points.
    DBString* s = makeString(plan, {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}, {3, -1, 2}, {4, 0, 2}, {5, 0, 1}});
    struct Case {
        int index;
        bool middle;
        int previous;
    } cases[] = {{1, true, 0}, {2, false, 1}, {3, true, 2}, {4, false, 3}, {5, false, 4}};
    for (const auto& c : cases) {
        DBPoint* prev = nullptr;
        // The result says whether the point is the middle of an arc. The previous point is
        // delivered in either case.
        EXPECT_EQ(raba_previousPointOfString(s, pointAt(s, c.index), &prev), c.middle) << c.index;
        EXPECT_EQ(prev, pointAt(s, c.previous)) << c.index;
    }
    EXPECT_FALSE(raba_previousPointOfString(s, nullptr, nullptr));
    DBPoint* next = nullptr;
    PointSettings r{};
    // The outputs describe the following point, not the one passed in: r.x is 1, the x of point 1.
    // At the last point there is no next one, and next becomes null.
    EXPECT_TRUE(raba_nextIsArcPoint(pointAt(s, 0), &next, &r));
    EXPECT_EQ(next, pointAt(s, 1));
    EXPECT_EQ(r.x, 1.0);
    EXPECT_FALSE(raba_nextIsArcPoint(pointAt(s, 4), &next, &r));
    EXPECT_FALSE(raba_nextIsArcPoint(pointAt(s, 5), &next, &r));
    EXPECT_EQ(next, nullptr);
    // Two half circles of radius 1 and a straight of length 1 give 2 pi + 1. From point 3, the
    // middle of the second arc, a quarter circle and the straight remain.
    EXPECT_NEAR(raba_lengthBetweenPoints(g_root, pointAt(s, 0), pointAt(s, 5), false), 2 * kPi + 1, 1e-9);
    EXPECT_NEAR(raba_lengthBetweenPoints(g_root, pointAt(s, 3), pointAt(s, 5), false), kPi / 2 + 1, 1e-9);
}

TEST_F(WorkFileTest, PositionAtALength) {
    DBPlan* plan = makePlan(1, "pos");
    // The field at is the index of the point where the piece found begins, and remaining is the
    // length still to go from there. Walking 12 along two pieces of 10 ends in the piece after
    // point 1 with 2 remaining, at (10,2).
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        int start;
        double length;
        bool skip;
        bool found;
        double x, y;
        int at;
        double remaining;
        double bearing; // NAN: none written
    } cases[] = {
        {"on a straight", {{0, 0, 3}, {10, 0, 1}}, 0, 4, false, true, 4, 0, 0, 4, 0},
        {"piece used up exactly", {{0, 0, 3}, {10, 0, 1}}, 0, 10, false, false, 0, 0, 0, 0, NAN},
        {"second piece", {{0, 0, 3}, {10, 0, 1}, {10, 10, 1}}, 0, 12, false, true, 10, 2, 1, 2, kPi / 2},
        {"jump passed over", {{0, 0, 3}, {10, 0, 3}, {10, 10, 1}}, 0, 2, true, true, 10, 2, 1, 2, kPi / 2},
        {"jump walked", {{0, 0, 3}, {10, 0, 3}, {10, 10, 1}}, 0, 2, false, true, 2, 0, 0, 2, 0},
        {"zero-length piece", {{0, 0, 3}, {0, 0, 1}, {3, 4, 1}}, 0, 0, false, true, 0, 0, 1, 0, std::atan2(4, 3)},
        {"first arc half", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 0, kPi / 4, false, true, 1 - std::sqrt(0.5),
         std::sqrt(0.5), 0, kPi / 4, NAN},
        {"at the middle point", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 0, kPi / 2, false, true, 1, 1, 1, 0, NAN},
        {"from the middle point", {{0, 0, 3}, {1, 1, 2}, {2, 0, 2}}, 1, kPi / 4, false, true, 1 + std::sqrt(0.5),
         std::sqrt(0.5), 1, kPi / 4, NAN},
        {"clockwise arc", {{0, 0, 3}, {1, -1, 2}, {2, 0, 2}}, 0, kPi / 2, false, true, 1, -1, 1, 0, NAN},
        {"middle point before a straight", {{0, 0, 3}, {1, 1, 2}, {2, 0, 1}}, 0, 0.5, false, false, 0, 0, 0, 0,
         NAN},
        {"unknown code", {{0, 0, 3}, {3, 0, 7}}, 0, 1, false, false, 0, 0, 0, 0, NAN},
    };
    for (const auto& c : cases) {
        DBString* s = makeString(plan, c.pts);
        DBPoint* at = nullptr;
        double remaining = -1, x = -99, y = -99, bearing = -99;
        // A length that uses up the last piece exactly is not found, as with 10 on a straight of
        // 10. At an inner point the following piece is reported with remaining 0, as at the middle
        // point of the arc.
        bool found = raba_getStringElemPos(pointAt(s, c.start), c.length, c.skip, &at, &remaining, &x, &y, &bearing);
        EXPECT_EQ(found, c.found) << c.what;
        // For a position that is not found the table holds only fillers, so the outputs are not
        // compared.
        if (!c.found || !found) continue;
        EXPECT_NEAR(x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(y, c.y, 1e-9) << c.what;
        EXPECT_EQ(at, pointAt(s, c.at)) << c.what;
        EXPECT_NEAR(remaining, c.remaining, 1e-9) << c.what;
        // On arcs the bearing is not written. The starting value -99 shows that, and NAN in the
        // table stands for this case.
        if (std::isnan(c.bearing)) EXPECT_EQ(bearing, -99) << c.what;
        else EXPECT_NEAR(bearing, c.bearing, 1e-9) << c.what;
    }
    EXPECT_FALSE(raba_getStringElemPos(nullptr, 1, false, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(WorkFileTest, ToleranceFollowsTheOpenPlan) {
    raba::ToleranceScope scope;
    DBPlan* fine = makePlan(1, "fine", 0, 0, 10, 10, 0.0001);
    DBPlan* coarse = makePlan(1, "coarse", 0, 0, 10, 10, 0.01);
    // Without an open plan the call returns 1 and the tolerance is 0.001.
    EXPECT_EQ(raba_takeToleranceFromPlan(g_root), 1);
    EXPECT_EQ(raba_tolerance(), 0.001);
    DBsetOpenPlan(g_root, fine);
    raba_takeToleranceFromPlan(g_root);
    // The finer resolution 0.0001 does not lower the tolerance below 0.001; the coarser 0.01 of
    // the other plan raises it.
    EXPECT_EQ(raba_tolerance(), 0.001);
    DBsetOpenPlan(g_root, coarse);
    raba_takeToleranceFromPlan(g_root);
    EXPECT_EQ(raba_tolerance(), 0.01);
}

TEST_F(WorkFileTest, DatabaseExtentCountsOrdinarySegmentsOnly) {
    makePlan(65002, "system", 0, 0, 50, 50);
    double x0, y0, x1, y1;
    // With just a plan in the system segment 65002 there is nothing to measure, and the result is
    // false.
    EXPECT_FALSE(raba_databaseExtent(g_root, &x0, &y0, &x1, &y1));
    makePlan(1, "a", 10, 20, 30, 40);
    makePlan(2, "b", -5, 25, 15, 60);
    DBsetDatabaseOffset(g_root, 100.0, 200.0, 0.0);
    // The two plans together span (-5,20) to (30,60). The offset (100,200) is subtracted, which
    // gives (-105,-180) to (-70,-140).
    ASSERT_TRUE(raba_databaseExtent(g_root, &x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, -105);
    EXPECT_EQ(y0, -180);
    EXPECT_EQ(x1, -70);
    EXPECT_EQ(y1, -140);
}

// ---- Construction buffer, attributes, coordinate prompts ----

TEST_F(WorkFileTest, ConstructionBufferAndString) {
    DBString* buffer = nullptr;
    // A null buffer is filled in by the first call; the second call adds its point to the same
    // string.
    ASSERT_TRUE(raba_addConstructionPoint(g_root, &buffer, 3, 4, 7));
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(raba_addConstructionPoint(g_root, &buffer, 5, 6, 7));
    EXPECT_EQ(buffer, DBmakeConstructionBuffer(g_root)) << "the work file keeps one buffer";
    PointSettings r{};
    DBreturnPointSettings(DBlastPointOfString(buffer), &r, 1);
    EXPECT_EQ(r.x, 5);
    // Points enter the buffer with code 3, so they stand alone and no line joins them. Each one
    // also leaves a display marker whose style is the symbol number.
    EXPECT_EQ(r.linkCode, 3);
    EXPECT_EQ(r.pointSymbol, 7);
    auto log = markers();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].style, 7);
    EXPECT_EQ(log[1].x, 5);
    // The work file keeps this buffer, and SetUp does not delete it by name, so the test removes
    // it.
    DBdeleteElement(buffer);

    DBString* s = nullptr;
    ASSERT_TRUE(raba_constructionString(g_root, &s, 3, "Konstr", 15));
    ASSERT_NE(s, nullptr);
    DBString* first = s;
    // A string that is already there is kept. With a null pointer the call looks for the object
    // numbered 15 before it makes a new one, so both ways lead to the same string.
    EXPECT_TRUE(raba_constructionString(g_root, &s, 3, "Konstr", 15));
    EXPECT_EQ(s, first);
    DBString* again = nullptr;
    ASSERT_TRUE(raba_constructionString(g_root, &again, 3, "Konstr", 15));
    EXPECT_EQ(again, first) << "the object of that number is found again";
    DBObject* o = DBownerOfElement(first);
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os, 1);
    EXPECT_EQ(os.idSecond, 15u);
}

TEST_F(WorkFileTest, AttributeNumbersAskBeforeOverwriting) {
    DBPlan* plan = makePlan(1, "attr");
    int16_t key = 1;
    DBObject* o = DBaddObject(plan, &key, 1);
    // Reads the attribute back from the database. The two marker texts keep a missing or
    // unreadable attribute apart from an empty value.
    auto value = [&] {
        DBInfo* info = DBinfoElementOfObjectByName(o, "LAENGE");
        if (!info) return std::string("<none>");
        char name[64] = {}, val[64] = {};
        InfoSettings is{name, sizeof name, val, sizeof val, 0, 0, 0};
        if (DBreturnInfoSettings(info, &is, 1) != 0) return std::string("<unreadable>");
        return std::string(val);
    };
    char expect[32];
    // 2.345 has no exact binary form, so whether it prints as 2.34 or 2.35 is left to the same
    // formatting rule instead of being written out.
    std::snprintf(expect, sizeof expect, "%.*f", 2, 2.345);
    // The attribute does not exist yet, so nothing is asked. Once it has a value, "n" keeps the
    // old one and "j" replaces it.
    EXPECT_TRUE(raba_setAttributeNumber(o, "LAENGE", 2.345, 2, false));
    EXPECT_EQ(value(), expect);
    answers("n\n");
    EXPECT_FALSE(raba_setAttributeNumber(o, "LAENGE", 7.5, 1, false));
    EXPECT_EQ(value(), expect);
    answers("j\n");
    EXPECT_TRUE(raba_setAttributeNumber(o, "LAENGE", 7.5, 1, false));
    EXPECT_EQ(value(), "7.5");
    answers("");
    // No input is waiting here, so a question could not be answered with "j". With the flag set,
    // the value is replaced all the same.
    EXPECT_TRUE(raba_setAttributeNumber(o, "LAENGE", 1.0, 0, true)) << "no question with the overwrite flag";
    EXPECT_EQ(value(), "1");
}

TEST_F(WorkFileTest, TypedCoordinatesAndIdentification) {
    DBPlan* plan = makePlan(1, "coords");
    DBString* s = makeString(plan, {{10, 10, 3}, {20, 10, 1}});
    char buffer[128];
    double x = 0, y = 0;
    // With identify on, "#CLS" announces a search and the position after it has to hit a point:
    // (20,10) is the second point of the string, while (55,55) hits nothing and gives 5 like a
    // cancel.
    struct Case {
        const char* input;
        bool identify;
        int kind;
        double x, y;
    } cases[] = {
        {"#P 1 2\n", false, 3, 1, 2},
        {"#L 3 4\n", false, 1, 3, 4},
        {"#CON\n", false, 5, 0, 0},
        {"Haus\n", false, 0, 0, 0},
        {"#CLS\n#P 20 10\n", true, 3, 20, 10},
        {"#CLS\n#P 55 55\n", true, 5, 0, 0},
        {"#CLS\n#CON\n", true, 5, 0, 0},
        {"", false, 5, 0, 0},
    };
    for (const auto& c : cases) {
        answers(c.input);
        x = y = 0;
        EXPECT_EQ(raba_readCoordinate(g_root, buffer, c.identify, 0, &x, &y), c.kind) << c.input;
        // Only the kinds 1 to 4 carry a position; 0 is a text and 5 a cancel or the end of input.
        if (c.kind >= 1 && c.kind <= 4) {
            EXPECT_EQ(x, c.x) << c.input;
            EXPECT_EQ(y, c.y) << c.input;
        }
    }
    // A point named by its handle text gives its position.
    char ref[40] = "#";
    // The reference is written behind the "#", so the buffer holds a complete input line that
    // names the point.
    SYSformatObjectRef(pointAt(s, 1), ref + 1);
    std::string line = std::string(ref) + "\n";
    answers(line.c_str());
    EXPECT_EQ(raba_readCoordinate(g_root, buffer, false, 1, &x, &y), 3);
    EXPECT_EQ(x, 20);
    auto log = markers();
    ASSERT_EQ(log.size(), 1u) << "marker mode 1 marks the result";
    EXPECT_EQ(log[0].style, 1);

    DBPoint* item = nullptr;
    answers("#P 10 10\n");
    // The true flag demands an existing point. At (11,10), one unit beside the first point, the
    // call fails with it and succeeds without it, giving the typed position.
    EXPECT_TRUE(raba_askCoordinate(g_root, "RABA", 100, 2, true, &item, &x, &y));
    EXPECT_EQ(item, pointAt(s, 0));
    answers("#P 11 10\n");
    EXPECT_FALSE(raba_askCoordinate(g_root, "RABA", 100, 2, true, &item, &x, &y)) << "no knot there";
    answers("#P 11 10\n");
    EXPECT_TRUE(raba_askCoordinate(g_root, "RABA", 100, 2, false, &item, &x, &y));
    EXPECT_EQ(x, 11);
    answers("#CON\n");
    EXPECT_FALSE(raba_askCoordinate(g_root, "RABA", 100, 2, false, &item, &x, &y));
}

// ---- Knot identification ----

TEST_F(WorkFileTest, KnotsAreFoundByKindSelectabilityAndTolerance) {
    DBPlan* plan = makePlan(1, "knots");
    DBObject* o = nullptr;
    DBString* s = makeString(plan, {{0, 0, 3}, {5, 5, 1}}, &o);
    // The symbol sits on the second point of the string, so one position holds two elements of
    // different kinds and the kind mask decides how many are found.
    DBaddSymbol(o, 12, 5, 5, 0, 0.0f, 1.0f);
    DBPoint* hits[10] = {};
    struct Case {
        double x, y, tolerance;
        uint32_t kinds;
        int found;
    } cases[] = {
        {5, 5, 0.0, IDK_STRINGS, 1},          {5, 5, 0.0, IDK_SYMBOLS, 1},   {5, 5, 0.0, IDK_ALL, 2},
        {5.1, 5, 0.0, IDK_ALL, 0},            {5.1, 5, 0.2, IDK_ALL, 2},     {5, 5, 0.0, IDK_TEXTS, 0},
        {2.5, 2.5, 0.0, IDK_STRINGS, 0},
    };
    for (const auto& c : cases) {
        // n goes in as the capacity of the array and comes out as the number found, so it has to
        // be set again before each call.
        int n = 10;
        // Tolerance 0 demands the exact position: 5.1 misses the point at 5 until the tolerance is
        // 0.2. Only points count, so (2.5,2.5) in the middle of the line finds nothing.
        EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, c.x, c.y, c.tolerance, &n, hits, c.kinds, nullptr), c.found);
        EXPECT_EQ(n, c.found);
    }
    int n = 10;
    DBidentifyObjectUsingKnots(g_root, 5.05, 5, 1.0, &n, hits, IDK_STRINGS, nullptr);
    ASSERT_EQ(n, 1) << "one point per element";
    EXPECT_EQ(hits[0], pointAt(s, 1)) << "the nearest point of the string";
    // A plan that cannot be selected is searched only with the whole-file bit.
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    // Clears just the selectable bit; the other flags are written back as they were read.
    ps.flags &= static_cast<uint8_t>(~PLAN_SELECTABLE);
    DBmodifyPlanSettings(plan, PLM_FLAGS, &ps, 1);
    n = 10;
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 5, 5, 0.0, &n, hits, IDK_ALL, nullptr), 0);
    n = 10;
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 5, 5, 0.0, &n, hits, IDK_ALL | IDK_WHOLE_FILE, nullptr), 2);
    n = 1;
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 5, 5, 0.0, &n, hits, IDK_ALL | IDK_WHOLE_FILE, nullptr), 1)
        << "never beyond the capacity";
}

// ---- objref on the work file ----

TEST_F(WorkFileTest, SelectedStringsPointsAndClosedStrings) {
    DBPlan* plan = makePlan(1, "objref");
    DBObject *a = nullptr, *b = nullptr;
    DBString* s1 = makeString(plan, {{0, 0, 3}, {1, 0, 1}, {0, 0, 1}}, &a);
    // An object can hold several strings. This one has no points, yet it counts in the selection;
    // it is not closed.
    DBString* s2 = DBaddString(a, 0, 0, 0);
    DBString* s3 = makeString(plan, {{5, 5, 3}, {6, 6, 2}, {7, 5, 2}}, &b);
    int count = -1;
    DBString** strings = nullptr;
    // An empty selection is a success with count 0 and a null array, so callers must test the
    // count before they use the array.
    EXPECT_TRUE(objref_selectedStringsArray(g_root, &strings, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(strings, nullptr);
    DBObject* both[2] = {a, b};
    DBselectObjectsByObjectlist(g_root, SEL_NEW, both, 2);
    EXPECT_EQ(objref_countSelectedStrings(g_root), 3);
    // The strings come in the order of the selected objects, and within an object in the order
    // they were added. The array belongs to the caller.
    ASSERT_TRUE(objref_selectedStringsArray(g_root, &strings, &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(strings[0], s1);
    EXPECT_EQ(strings[1], s2);
    EXPECT_EQ(strings[2], s3);
    Free(strings);

    EXPECT_TRUE(objref_isClosedString(s1));
    EXPECT_FALSE(objref_isClosedString(s2)) << "a string without points";
    EXPECT_FALSE(objref_isClosedString(s3));
    struct Case {
        DBPoint* p;
        int code;
    } codes[] = {{pointAt(s3, 0), 3}, {pointAt(s3, 1), 2}, {pointAt(s1, 1), 1}, {nullptr, 0}};
    // Each code satisfies exactly the predicate that matches it. A null point has code 0 and
    // satisfies none.
    for (const auto& c : codes) {
        EXPECT_EQ(objref_pointLinkCode(c.p), c.code);
        EXPECT_EQ(objref_isArcPoint(c.p), c.code == 2);
        EXPECT_EQ(objref_isLinkCode1(c.p), c.code == 1);
        EXPECT_EQ(objref_isLinkCode3(c.p), c.code == 3);
        EXPECT_FALSE(objref_isLinkCode4(c.p));
    }
    EXPECT_TRUE(objref_setPointXY(pointAt(s3, 2), 8, 9));
    double x = 0, y = 0;
    EXPECT_TRUE(objref_pointXY(pointAt(s3, 2), &x, &y));
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 9);
    EXPECT_FALSE(objref_setPointXY(nullptr, 1, 1));

    // The symbol's object is created in the open plan, so the call fails until one is set.
    EXPECT_FALSE(objref_addSymbolObject(g_root, 1, 2, 0x00020001, 5)) << "no open plan";
    DBsetOpenPlan(g_root, plan);
    ASSERT_TRUE(objref_addSymbolObject(g_root, 1, 2, 0x00020001, 5));
    DBObject* last = nullptr;
    // The new object is appended to the plan, so the last one in the walk is the one just made.
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        last = o;
    SymbolSettings ss{};
    ASSERT_EQ(DBreturnSymbolSettings(DBfirstSymbolElementOfObject(last), &ss, 1), 0);
    EXPECT_EQ(ss.number, 5);
    EXPECT_EQ(ss.x, 1);
    EXPECT_EQ(ss.scale, 1.0f);
}

// ---- Markers and exact-position tests ----

TEST_F(WorkFileTest, MarkersOfPointsElementsAndObjects) {
    DBPlan* plan = makePlan(1, "mark");
    DBObject* o = nullptr;
    DBString* s = makeString(plan, {{0, 0, 3}, {1, 0, 1}, {1, 1, 1}}, &o);
    DBSymbol* sym = DBaddSymbol(o, 3, 4, 4, 0, 0.0f, 1.0f);
    double xyz[3] = {9, 9, 0};
    DBPointElement* pe = DBaddPointElement(o, xyz, 3, 0, 2, 0);

    cmdlib_markElementPoints(g_root, pe, 4);
    EXPECT_TRUE(markers().empty()) << "a point element gets no marker";
    cmdlib_markElementPoints(g_root, s, 4);
    EXPECT_EQ(markers().size(), 3u);
    // The display collects everything drawn, so it is emptied before each step to count that
    // step's markers alone.
    DBclearDisplayObjects(g_root);
    // The object holds a string, a symbol and a point element. The string gives three markers and
    // the symbol one; the point element is passed over here too.
    cmdlib_markObjectPoints(g_root, o, 6);
    auto log = markers();
    ASSERT_EQ(log.size(), 4u) << "three string points and the symbol";
    EXPECT_EQ(log[3].x, 4);
    EXPECT_EQ(log[3].style, 6);
    DBclearDisplayObjects(g_root);
    // The given point stands out with style 2 while the other points of its string get style 1. A
    // symbol has a single knot, so it ends up with one marker of style 2.
    cmdlib_markStringOfPoint(g_root, pointAt(s, 1));
    log = markers();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].style, 1);
    EXPECT_EQ(log[1].style, 2);
    EXPECT_EQ(log[2].style, 1);
    DBclearDisplayObjects(g_root);
    cmdlib_markStringOfPoint(g_root, DBfirstPointOfString(sym));
    log = markers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].style, 2);
    DBclearDisplayObjects(g_root);
    raba_markPoint(pointAt(s, 2), 9);
    log = markers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].y, 1);

    DBclearDisplayObjects(g_root);
    // The rectangle is drawn as four separate strings of two points each, starting at (0,0) and
    // running counter-clockwise.
    cmdlib_drawRectangle(g_root, 0, 0, 4, 2, 3);
    auto v = vectors();
    ASSERT_EQ(v.size(), 4u);
    const double expect[4][4] = {{0, 0, 4, 0}, {4, 0, 4, 2}, {4, 2, 0, 2}, {0, 2, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(v[static_cast<std::size_t>(i)].size(), 2u);
        EXPECT_EQ(v[static_cast<std::size_t>(i)][0].x, expect[i][0]);
        EXPECT_EQ(v[static_cast<std::size_t>(i)][0].y, expect[i][1]);
        EXPECT_EQ(v[static_cast<std::size_t>(i)][1].x, expect[i][2]);
        EXPECT_EQ(v[static_cast<std::size_t>(i)][1].y, expect[i][3]);
    }

    double x = 0, y = 0;
    answers("#P 1 1\n");
    // With a last argument of 0 the call returns 5, the value for a cancel, and prints no prompt.
    EXPECT_EQ(cmdlib_identifyAndMark(g_root, &x, &y, nullptr, 0), 5) << "without asking";
    EXPECT_EQ(g_out, "");
}

TEST_F(WorkFileTest, ExactPositionTests) {
    DBPlan* plan = makePlan(1, "exact");
    DBObject* o = nullptr;
    makeString(plan, {{0, 0, 3}, {10, 0, 1}, {11, 1, 2}, {12, 0, 2}}, &o);
    DBaddSymbol(o, 42, 20, 20, 0, 0.0f, 1.0f);
    DBText* t = DBaddText(o, 0, 30, 30, 0, 0.0f, 0.0f, 0, 0, 250, 0.0, "T", nullptr, 0, 1);
    ASSERT_NE(t, nullptr);
    // Two positions are joined only if they are neighbours on a string with a straight between
    // them, in either direction. The comparison is exact: an end that is off by 1e-7 does not
    // count.
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        bool joined;
    } links[] = {
        {"straight forwards", 0, 0, 10, 0, true},  {"straight backwards", 10, 0, 0, 0, true},
        {"arc link", 10, 0, 11, 1, false},         {"not neighbours", 0, 0, 12, 0, false},
        {"nearly there", 0, 0, 10.0000001, 0, false},
    };
    for (const auto& c : links)
        EXPECT_EQ(cmdlib_identifyStringPoint(c.x1, c.y1, c.x2, c.y2, g_root), c.joined) << c.what;
    // Symbol number 0 accepts any symbol; another number must match the symbol at that position.
    EXPECT_EQ(cmdlib_identifySymbol(g_root, 20, 20, 0), 1);
    EXPECT_EQ(cmdlib_identifySymbol(g_root, 20, 20, 42), 1);
    EXPECT_EQ(cmdlib_identifySymbol(g_root, 20, 20, 43), 0);
    EXPECT_EQ(cmdlib_identifySymbol(g_root, 20.001, 20, 0), 0);
    EXPECT_EQ(cmdlib_identifyAt(g_root, 30, 30), 1);
    // A symbol lies at (20,20), but this routine does not report it, while it does report the text
    // at (30,30).
    EXPECT_EQ(cmdlib_identifyAt(g_root, 20, 20), 0);

    DBObject* box = nullptr;
    makeString(plan, {{0, 0, 3}, {10, 10, 1}}, &box);
    // The box is the extent of the object, (0,0) to (10,10), with its edges included. A segment
    // can touch it with both ends outside, so testing the ends alone would not be enough.
    struct Seg {
        const char* what;
        double x1, y1, x2, y2;
        bool touches;
    } segs[] = {
        {"through, both ends outside", -5, 5, 15, 5, true}, {"beside", -5, 12, 15, 12, false},
        {"one end inside", 5, 5, 50, 50, true},             {"on the bound", 10, 5, 20, 5, true},
        {"diagonal past a corner", 11, 0, 20, 9, false},
    };
    for (const auto& c : segs)
        EXPECT_EQ(cmdlib_segmentTouchesBox(box, c.x1, c.y1, c.x2, c.y2), c.touches) << c.what;
}

// ---- ThdSupp ----

TEST_F(WorkFileTest, PlansByNameAndPosition) {
    DBPlan* p1 = makePlan(1, "Kataster", 0, 0, 100, 100);
    // The second plan has the same name in another segment, which makes a search by name ambiguous
    // unless a segment filter is given.
    DBPlan* p2 = makePlan(2, "Kataster", 200, 0, 300, 100);
    DBPlan* sys = makePlan(65002, "System", 500, 500, 600, 600);
    DBPlan* plan = nullptr;
    DBSegment* seg = nullptr;
    // Names match whatever their case. An empty answer or one outside the choice, such as 7, gives
    // no plan. Plans in the system segment are found by name only if the filter names that
    // segment.
    struct Case {
        const char* what;
        const char* name;
        int filter; // 0: none
        const char* answer;
        DBPlan* expect;
        bool asked;
    } cases[] = {
        {"ambiguous, answered 2", "Kataster", 0, "2\n", p2, true},
        {"ambiguous, answered 1", "kataster", 0, "1\n", p1, true},
        {"ambiguous, empty answer", "Kataster", 0, "\n", nullptr, true},
        {"ambiguous, answered 7", "Kataster", 0, "7\n", nullptr, true},
        {"filter given", "KATASTER", 2, "", p2, false},
        {"system segment without filter", "System", 0, "", nullptr, false},
        {"system segment by filter", "System", 65002, "", sys, false},
        {"unknown name", "Nichts", 0, "", nullptr, false},
    };
    char* question = SYSmessageString("IdentifyPlan", 5, 0);
    ASSERT_NE(question, nullptr);
    for (const auto& c : cases) {
        answers(c.answer);
        // Both outputs start with pointers that are wrong for most rows. A failed search has to
        // reset them to null, so a caller cannot go on with an old plan.
        plan = p1;
        seg = reinterpret_cast<DBSegment*>(p1);
        int r = thdsupp_identifyPlanByName(g_root, c.name, c.filter ? &c.filter : nullptr, &plan, &seg, false);
        EXPECT_EQ(r, c.expect ? 1 : 0) << c.what;
        EXPECT_EQ(plan, c.expect) << c.what;
        EXPECT_EQ(seg, c.expect ? DBownerOfPlan(c.expect) : nullptr) << c.what;
        EXPECT_EQ(g_out.find(question) != std::string::npos, c.asked) << c.what;
    }
    Free(question);
    // The edge belongs to the plan, so (100,100) finds the first one. In a search by position the
    // system segment stays hidden even when the filter names it, unlike in the search by name.
    struct At {
        double x, y;
        int filter;
        DBPlan* expect;
    } at[] = {{100, 100, 0, p1}, {250, 50, 0, p2}, {150, 50, 0, nullptr}, {550, 550, 65002, nullptr},
              {550, 550, 0, nullptr}};
    for (const auto& c : at) {
        answers("");
        EXPECT_EQ(thdsupp_identifyPlanAt(g_root, c.x, c.y, c.filter ? &c.filter : nullptr, &plan, &seg, false),
                  c.expect ? 1 : 0);
        EXPECT_EQ(plan, c.expect);
    }
    // With an offset of 200 the position 50 becomes 250, which lies in the second plan.
    DBsetDatabaseOffset(g_root, 200.0, 0.0, 0.0);
    EXPECT_EQ(thdsupp_identifyPlanAt(g_root, 50, 50, nullptr, &plan, &seg, false), 1);
    EXPECT_EQ(plan, p2) << "the offset is added to the position";
}

TEST_F(WorkFileTest, SnappedPointInputAndPointItems) {
    DBPlan* plan = makePlan(1, "thd");
    DBObject* o = nullptr;
    DBString* s = makeString(plan, {{1, 1, 3}, {2, 2, 1}}, &o);
    DBSymbol* sym = DBaddSymbol(o, 3, 4, 4, 0, 0.0f, 1.0f);
    // Each way of input has its own mask of element kinds. A mask of -1 turns the way off: "#L 2
    // 2" gives 5 although a string point lies exactly there.
    const int masks[4] = {IDK_STRINGS, -1, IDK_SYMBOLS, IDK_ALL};
    char buffer[100];
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    struct Case {
        const char* input;
        int result;
        DBPoint* point;
    } cases[] = {
        {"#P 2 2\n", 3, pointAt(s, 1)},
        {"#L 2 2\n", 5, nullptr},                       // mask -1
        {"#C 4 4\n", 4, DBfirstPointOfString(sym)},    // the symbol's knot
        {"#P 3 3\n", 5, nullptr},                       // nothing there
        {"#CON\n", 5, nullptr},
        {"", 5, nullptr},
    };
    for (const auto& c : cases) {
        answers(c.input);
        point = reinterpret_cast<DBPoint*>(&x); // a sentinel that must stay on failure
        DBPoint* before = point;
        EXPECT_EQ(thdsupp_readPointInput(g_root, buffer, sizeof buffer, &x, &y, &point, true, masks), c.result)
            << c.input;
        // On failure the point output is left as it was, so callers have to check the result
        // before they use it.
        EXPECT_EQ(point, c.point ? c.point : before) << c.input;
    }
    double z = 0;
    // A symbol has one position and gives 1. A whole string has no single position, so it gives 0;
    // thdsupp_planOfItem below likewise gives null for it.
    EXPECT_EQ(thdsupp_coordinatesOf(sym, &x, &y, &z), 1);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(thdsupp_coordinatesOf(s, &x, &y, &z), 0);
    EXPECT_EQ(thdsupp_planOfItem(pointAt(s, 0)), plan);
    EXPECT_EQ(thdsupp_planOfItem(sym), plan);
    EXPECT_EQ(thdsupp_planOfItem(s), nullptr);

    g_out.clear();
    // Symbols are refused with a message and keep their place; points of strings are moved.
    thdsupp_modifyPoint(g_root, sym, 9, 9, 0);
    SymbolSettings ss{};
    DBreturnSymbolSettings(sym, &ss, 1);
    EXPECT_EQ(ss.x, 4) << "a symbol stays in place";
    char* refused = SYSmessageString("ThdSupp", 4, 0);
    EXPECT_NE(g_out.find(refused), std::string::npos);
    Free(refused);
    g_out.clear();
    thdsupp_modifyPoint(g_root, pointAt(s, 0), 7, 8, 0);
    EXPECT_EQ(g_out, "") << "the trace is off";
    objref_pointXY(pointAt(s, 0), &x, &y);
    EXPECT_EQ(x, 7);
    // The trace setting outlasts the call, so it is switched off again at once. Left on, it would
    // add output to later tests that expect none.
    thdsupp_setTrace(true);
    thdsupp_modifyPoint(g_root, pointAt(s, 0), 1, 1, 0);
    thdsupp_setTrace(false);
    EXPECT_NE(g_out.find("modify point form"), std::string::npos);
}

TEST(ThdSupp, LineAndArcIntersectionsHonourTheSense) {
    // a to b is the line segment; s and e are the start and end of the arc around the origin. The
    // sign of r gives the sense from start to end: positive runs counter-clockwise, negative
    // clockwise.
    struct Case {
        const char* what;
        double ax, ay, bx, by, sx, sy, ex, ey, r;
        int count;
        double x1, y1;
    } cases[] = {
        // Unit circle at the origin; the segment runs along the x axis or the y axis.
        {"upper half, counter-clockwise", -2, 0.5, 2, 0.5, 1, 0, -1, 0, 1, 2, 0, 0},
        {"clockwise from 0 degrees is the lower half", -2, 0.5, 2, 0.5, 1, 0, -1, 0, -1, 0, 0, 0},
        {"clockwise from 180 degrees is the upper half", -2, 0.5, 2, 0.5, -1, 0, 1, 0, -1, 2, 0, 0},
        {"arc across 0 degrees", 2, 0, 0, 0, 0, -1, 0, 1, 1, 1, 1, 0},
        {"across 0 degrees, the other side", -2, 0, 0, 0, 0, -1, 0, 1, 1, 0, 0, 0},
        {"end point included", 0, 2, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1},
        {"segment too short", 0, 2, 0, 1.5, 1, 0, -1, 0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        double x1 = -9, y1 = -9, x2 = -9, y2 = -9;
        int n = thdsupp_intersectCircleLineArc(c.ax, c.ay, c.bx, c.by, c.sx, c.sy, c.ex, c.ey, 0, 0, c.r, &x1, &y1,
                                               &x2, &y2);
        EXPECT_EQ(n, c.count) << c.what;
        // The point is compared only when there is a single hit. With two, as for the line y = 0.5
        // across the upper half at x of about -0.87 and 0.87, just the count is checked.
        if (n == 1) {
            EXPECT_NEAR(x1, c.x1, 1e-12) << c.what;
            EXPECT_NEAR(y1, c.y1, 1e-12) << c.what;
        }
    }
    EXPECT_EQ(thdsupp_markerKindOfInput(3), 5);
    EXPECT_EQ(thdsupp_markerKindOfInput(4), 1);
    EXPECT_EQ(thdsupp_markerKindOfInput(7), 63);
}

// ---- Extents and plan frames ----

TEST_F(WorkFileTest, ExtentsAndFrames) {
    DBPlan* a = makePlan(1, "a", 0, 0, 10, 10);
    DBPlan* b = makePlan(2, "b", 20, 20, 30, 40);
    double x0 = 1, y0 = 2, x1 = 3, y1 = 4;
    // With no selectable segment left there is nothing to measure. The call reports that no plan
    // was found and does not touch the four outputs.
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 0);
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 2), 0);
    EXPECT_EQ(cmdlib_extentOfPlans(g_root, &x0, &y0, &x1, &y1, true, nullptr), CMDLIB_NO_PLAN);
    EXPECT_EQ(x0, 1) << "untouched";
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 1);
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 2), 1);
    EXPECT_EQ(cmdlib_extentOfPlans(g_root, &x0, &y0, &x1, &y1, true, nullptr), 0);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y1, 40);
    // Only segment 2 is left out by this list: the extent shrinks from x = 30 to x = 10, so
    // segment 1 still counts although the list starts with a 1.
    const int32_t onlyTwo[2] = {1, 2};
    EXPECT_EQ(cmdlib_extentOfPlans(g_root, &x0, &y0, &x1, &y1, true, onlyTwo), 0);
    EXPECT_EQ(x1, 10) << "segment 2 excluded";
    EXPECT_EQ(cmdlib_extentOfOpenPlan(g_root, &x0, &y0, &x1, &y1), CMDLIB_NO_PLAN);
    DBsetOpenPlan(g_root, b);
    EXPECT_EQ(cmdlib_extentOfOpenPlan(g_root, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, 20);
    EXPECT_EQ(cmdlib_segmentFlag(DBsegmentFromID(g_root, 1)), 1);

    DBsetDatabaseOffset(g_root, 5.0, 0.0, 0.0);
    // The frames are drawn with the offset subtracted: the first starts at 0 - 5 = -5, and the far
    // corner of the second lies at 30 - 5 = 25. The result is the last object drawn.
    DBObject* last = cmdlib_drawPlanFrames(g_root, nullptr, true, true);
    ASSERT_NE(last, nullptr);
    auto v = vectors();
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[0].size(), 5u) << "a closed rectangle";
    EXPECT_EQ(v[0][0].x, -5);
    EXPECT_EQ(v[0][4].x, -5);
    EXPECT_EQ(v[1][2].x, 25);
    // Each frame has five points because the first is repeated to close it, but the repeated
    // corner gets no second marker.
    EXPECT_EQ(markers().size(), 8u) << "four corners of each frame";
    EXPECT_NE(DBfirstTextElementOfObject(last), nullptr);
    StringSettings ss{};
    DBreturnStringSettings(DBfirstStringElementOfObject(last), &ss, 1);
    EXPECT_EQ(ss.lineColour.value, 5) << "selected segment, selectable open plan";
    (void)a;
}

TEST_F(WorkFileTest, PlanBackupRunsTheScriptBesideThePlanOnlyWhenItExists) {
    DBPlan* p = makePlan(1, "sicher");
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps, 1);
    std::string dir = ::testing::TempDir();
    // Trailing separators are removed so that the paths built from this one contain a single
    // slash.
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    // The process number keeps test runs that go on at the same time out of each other's folders.
    dir += "/raba-backup-" + std::to_string(getpid());
    std::snprintf(ps.directory, sizeof ps.directory, "%s", dir.c_str());
    ASSERT_EQ(DBmodifyPlanSettings(p, PLM_DIRECTORY, &ps, 1), 0);

    g_out.clear();
    cmdlib_runPlanBackup(p);
    // The default -1 comes back, so no variable named plan exists. The same check after the second
    // run shows that the variable disappears with the script's block.
    EXPECT_EQ(DBgetVariableLong(g_root, "plan", -1, 8), -1) << "no block ran";
    EXPECT_EQ(g_out, "") << "without a script nothing runs and nothing is said";

    std::filesystem::create_directories(dir + "/Backup");
    {
        // The script is looked for in the Backup folder below the plan's directory, under the
        // plan's name with the ending cmd. Its %plan% is replaced by the plan's reference text.
        std::ofstream script(dir + "/Backup/sicher.cmd");
        script << "NoOperationOutput gesichert %plan%\n";
    }
    g_out.clear();
    cmdlib_runPlanBackup(p);
    char ref[32];
    SYSformatObjectRef(p, ref);
    EXPECT_NE(g_out.find(std::string("\"gesichert\", \"") + ref + "\""), std::string::npos)
        << "the script runs with the plan's reference: " << g_out;
    EXPECT_EQ(DBgetVariableLong(g_root, "plan", -1, 8), -1) << "the block ends with the script";
    std::filesystem::remove_all(dir);
}

TEST_F(WorkFileTest, RegisterLayerOfAPlanFolder) {
    std::string base = ::testing::TempDir();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    base += "/raba-layers-" + std::to_string(getpid());
    std::string reg = base + "/plans";
    std::filesystem::create_directories(base);
    // The register is called plans and lies directly in the base folder. The last part of the test
    // relies on this when it passes just the base folder.
    ASSERT_EQ(DBgdvNewDatabase(reg.c_str()), 0);
    ASSERT_EQ(DBgdvOpen(g_root, reg.c_str(), 1), 0);
    ASSERT_EQ(DBgdvInsertLayer(g_root, 42, 1000, 0.01, "strassen", 1, 'D', 0, 0, 'W', 0, "DBB", nullptr), 0);
    ASSERT_EQ(DBgdvInsertLayer(g_root, 0, 1000, 0.01, "null", 1, 'D', 0, 0, 'W', 0, "DBB", nullptr), 0);
    DBSegment* recorded = DBaddSegment(g_root, 7);
    // The length 6 covers the five letters of "kanal" and the terminator.
    DBaddInformationRecord(recorded, "DIR", "kanal", 6);
    // A number is taken as the layer and, if the register does not know it, written with three
    // digits: 43 gives "043". Layer 150 is the fallback for an unknown folder and for 0.
    struct Case {
        const char* what;
        const char* path;
        int layer;
        const char* name; // nullptr: the buffer stays as it was
    } open[] = {
        {"a bare name that a segment records", "kanal", 7, "kanal"},
        {"a number, known to the register: its folder text", "42", 42, "42"},
        {"a number the register does not know", "43", 43, "043"},
        {"zero", "0", 150, "150"},
        {"the last folder of a path", "/daten/plaene/015", 15, "015"},
        {"a trailing separator", "C:\\daten\\015\\", 15, "015"},
        {"a folder the register knows", "strassen", 42, "strassen"},
        {"a folder the register does not know", "/daten/wege", 150, "wege"},
        {"a layer numbered 0", "null", 0, nullptr},
    };
    for (const auto& c : open) {
        // The buffer starts with a known text because a register layer numbered 0 leaves it alone;
        // this shows as "unchanged".
        char name[CMDLIB_LAYER_NAME_SIZE] = "unchanged";
        EXPECT_EQ(cmdlib_openGdvLayer(c.path, name, g_root, nullptr), c.layer) << c.what;
        EXPECT_STREQ(name, c.name ? c.name : "unchanged") << c.what;
    }
    EXPECT_EQ(cmdlib_openGdvLayer("42", nullptr, g_root, nullptr), 42) << "no buffer";
    // The lookups used the register that was already open. Reading its name afterwards shows that
    // they did not close it or change to another one.
    char regName[500];
    DBgdvReturnGdvName(g_root, regName);
    EXPECT_EQ(std::string(regName), reg) << "the open register stays open";
    ASSERT_EQ(DBgdvClose(g_root), 0);

    // Without an open register: the folder's own register below the register folder, opened for this call.
    DBSegment* layerSegment = DBaddSegment(g_root, 42);
    char name[CMDLIB_LAYER_NAME_SIZE] = "";
    // The call opens the register below the given folder, finds layer 42 and closes the register
    // again. It also records the folder on segment 42, so the next call succeeds even with a
    // register folder that does not exist.
    EXPECT_EQ(cmdlib_openGdvLayer("strassen", name, g_root, base.c_str()), 42);
    EXPECT_STREQ(name, "strassen");
    DBgdvReturnGdvName(g_root, regName);
    EXPECT_STREQ(regName, "") << "closed again";
    EXPECT_NE(DBfindInformationRecord(layerSegment, "DIR"), nullptr) << "the folder is recorded";
    EXPECT_EQ(cmdlib_openGdvLayer("strassen", name, g_root, "/nowhere"), 42)
        << "now known without a register";
    EXPECT_EQ(cmdlib_openGdvLayer("/nowhere/wege", name, g_root, nullptr), 150);
    EXPECT_STREQ(name, "/nowhere/wege") << "no register: the path as given";
    // The numbers 7 and 42 are not among those SetUp clears, so later tests would still find these
    // segments.
    DBdeleteSegment(recorded);
    DBdeleteSegment(layerSegment);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
}

// ---- Text and symbol geometry ----

TEST(TextGeometry, FirstBaselineByAlignment) {
    struct Case {
        int mode;
        double x, y;
    } cases[] = {
        {1, 10, 0},        // left: at the position
        {2, 6, 0},         // right: the whole length before
        {3, 8, 0},         // centred: half the length
    };
    // The settings are filled in by hand, so this test needs no plan or text in the work file.
    TextSettings t{};
    PlanSettings p{};
    p.scale = 1000.0;
    t.x = 10;
    t.y = 0;
    t.angle = 0;
    t.size = 100; // t = 100 * 1000 * 1e-5 = 1
    // The corners run from bottom left to bottom right to top right, giving a length of 4 and a
    // height of 2. Right alignment therefore starts at 10 - 4 = 6, centring at 10 - 2 = 8.
    t.corner[0] = {10, 0};
    t.corner[1] = {14, 0};
    t.corner[2] = {14, 2};
    for (const auto& c : cases) {
        t.mode = static_cast<uint16_t>(c.mode);
        double x = 0, y = 0;
        cmdlib_transformPoint(&t, &p, &x, &y);
        EXPECT_NEAR(x, c.x, 1e-12) << c.mode;
        EXPECT_NEAR(y, c.y, 1e-12) << c.mode;
    }
    // Vertically centred: half the height up, then one character height down.
    t.mode = 0x18 | 1;
    double x = 0, y = 0;
    cmdlib_transformPoint(&t, &p, &x, &y);
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 1.0 - 1.0, 1e-12);
    // Rotated by 90°: the offsets turn with the text.
    t.angle = static_cast<float>(kPi / 2);
    // Right alignment moves the start back by the length 4, now along the turned baseline, from
    // (10,0) to (10,-4). The wider tolerance allows for the angle being stored as a float.
    t.mode = 2;
    t.corner[1] = {10, 4};
    cmdlib_transformPoint(&t, &p, &x, &y);
    EXPECT_NEAR(x, 10, 1e-6);
    EXPECT_NEAR(y, -4, 1e-6);
    double rx = 1, ry = 1;
    // With angle 0 the first offset is added and the second is subtracted: (1,1) with 2 and 3
    // gives (3,-2).
    cmdlib_rotateAdd(&rx, &ry, 2, 3, 0);
    EXPECT_EQ(rx, 3);
    EXPECT_EQ(ry, -2);
}

TEST_F(WorkFileTest, TextsBecomeGlyphLines) {
    DBPlan* plan = makePlan(1, "text");
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    ps.scale = 1000.0;
    DBmodifyPlanSettings(plan, PLM_SCALE, &ps, 1);
    // Glyphs: 'A' in font 0 only, 0xE9 in font 2, nothing for 'Z'. Each glyph is a unit stroke.
    DBPlan* tables = makePlan(SEG_CHARACTER_TABLES, "Zeichen");
    // A glyph is an object whose number is the font times 256 plus the character code. It holds
    // the strokes and, under "Breite", the width as an unsigned 16-bit number.
    auto glyph = [&](uint32_t id, uint16_t width) {
        DBObject* g = DBaddTempObject(tables, nullptr, 0, id, 0);
        DBString* s = DBaddString(g, 0, 0, 0);
        double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0, 0, 0);
        DBaddInfo(g, "Breite", &width, sizeof width, INFO_USHORT);
    };
    glyph('A', 256);
    glyph(2 * 256 + 0xE9, 512);
    int16_t key = 1;
    DBObject* o = DBaddObject(plan, &key, 1);
    // Size 100 on scale 1000: character height 1, a width of 256 advances 1.
    DBText* t = DBaddText(o, 7, 0, 0, 0, 0.0f, 0.0f, 0, 2, 100, 0.0, "AZ\xE9\nA", nullptr, 0, 1);
    ASSERT_NE(t, nullptr);
    // 150 percent of the character height 1 makes a line step of 1.5, which is the -1.5 expected
    // for the second line.
    ASSERT_EQ(DBsetParameterValueLong(g_root, 538, 150, 2), 0); // line spacing in percent of the height
    // Each glyph stroke becomes a string in the text's own object, with the text's dky value 7 and
    // the record "ART" attached.
    EXPECT_EQ(cmdlib_copyWithWidth(t, "ART", "Text"), 0);
    std::vector<std::pair<double, double>> starts;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        PointSettings r{};
        DBreturnPointSettings(DBfirstPointOfString(s), &r, 1);
        starts.push_back({r.x, r.y});
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        EXPECT_EQ(ss.dky, 7);
        EXPECT_NE(DBfindInformationRecord(s, "ART"), nullptr);
    }
    // The text has four visible characters but gives three strings. Z, which neither font has,
    // leaves no stroke and no gap, so 0xE9 starts at 1, right after the width of A.
    ASSERT_EQ(starts.size(), 3u) << "A from font 0, 0xE9 from font 2, Z has no glyph";
    EXPECT_NEAR(starts[0].first, 0, 1e-9);
    EXPECT_NEAR(starts[1].first, 1, 1e-9) << "Z did not move the pen";
    EXPECT_NEAR(starts[2].first, 0, 1e-9);
    EXPECT_NEAR(starts[2].second, -1.5, 1e-9) << "second line one line step down";
    EXPECT_EQ(cmdlib_copyWithWidth(nullptr, nullptr, nullptr), 1);

    DBPlan* symbols = makePlan(SEG_SYMBOL_DEFINITIONS, "Symbole");
    DBObject* def = DBaddTempObject(symbols, nullptr, 0, 9, 0x40000000);
    DBString* line = DBaddString(def, 0, 0, 0);
    double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    DBaddPointExisting(line, a, 3, 0, 0, 0, 0, 0);
    DBaddPointExisting(line, b, 1, 0, 0, 0, 0, 0);
    DBObject* target = DBaddObject(plan, &key, 1);
    // This routine returns 0 for success and 1 for a missing definition. raba_copySymbolGeometry
    // below reports the same two outcomes the other way round, as true and false.
    EXPECT_EQ(cmdlib_copyElementsWithInfo(8, 0, 0, 0, 1, 1, target, nullptr, nullptr), 1) << "no definition";
    // The factor 0.001 times the plan's scale of 1000 is 1, so the stroke of length 1 placed at x
    // = 5 ends at 6.
    EXPECT_EQ(cmdlib_copyElementsWithInfo(9, 5, 5, 0, 0.001, 0.001, target, "ART", "Sym"), 0);
    DBString* copy = DBfirstStringElementOfObject(target);
    ASSERT_NE(copy, nullptr);
    PointSettings r{};
    DBreturnPointSettings(DBlastPointOfString(copy), &r, 1);
    EXPECT_NEAR(r.x, 6, 1e-9) << "scaled by the plan's scale";
    EXPECT_NE(DBfindInformationRecord(copy, "ART"), nullptr);
    EXPECT_TRUE(raba_copySymbolGeometry(9, 0, 0, 0, 2, 2, target));
    EXPECT_FALSE(raba_copySymbolGeometry(8, 0, 0, 0, 2, 2, target));
    // The glyph and symbol tables would stay in the session and change what later tests find, so
    // they are removed here.
    DBdeleteSegment(DBsegmentFromID(g_root, SEG_CHARACTER_TABLES));
    DBdeleteSegment(DBsegmentFromID(g_root, SEG_SYMBOL_DEFINITIONS));
}

// ---- Identification input ----

TEST_F(WorkFileTest, IdentificationInputReadsItsTailByTheModeBits) {
    DBPlan* plan = makePlan(1, "ident");
    DBObject* o = nullptr;
    DBString* s = makeString(plan, {{1, 1, 3}, {2, 2, 1}}, &o);
    DBSymbol* sym = DBaddSymbol(o, 3, 4, 4, 0, 0.0f, 1.0f);
    double x = 0, y = 0, px = 0, py = 0;
    int status = -1;
    DBPoint* point = nullptr;
    // Masks for the ways 1 and 3, prompt, marker, pick outputs, status.
    const uint32_t mode = 0x20 | 0x80 | 0x200 | 0x8000 | 0x10000000 | 0x08000000;
    struct Case {
        const char* input;
        int result;
        int status;
        DBPoint* point;
    } cases[] = {
        {"#P 2 2\n", 1, 3, pointAt(s, 1)},           // way 3: strings
        {"#P 4 4\n", 0, 3, nullptr},                 // way 3 does not look for symbols
        {"#L 4 4\n", 1, 1, DBfirstPointOfString(sym)}, // way 1: symbols
        {"#R 2 2\n", 0, 2, nullptr},                 // way 2 has no mask
        {"#CLS\n", 0, 7, nullptr},
        {"\n", 0, 5, nullptr},
    };
    for (const auto& c : cases) {
        answers(c.input);
        DBclearDisplayObjects(g_root);
        // The pointer starts with a wrong value. A search without a hit has to set it to null,
        // unlike thdsupp_readPointInput, which leaves it alone.
        point = reinterpret_cast<DBPoint*>(&x);
        EXPECT_EQ(SYSidentifyCoordinate(g_root, &x, &y, &point, mode, IDK_SYMBOLS, IDK_STRINGS, "Knoten? ", 14, &px,
                                        &py, &status),
                  c.result)
            << c.input;
        EXPECT_EQ(status, c.status) << c.input;
        EXPECT_EQ(point, c.point) << c.input;
        // Position 0 means that the prompt is the very first output.
        EXPECT_EQ(g_out.find("Knoten? "), 0u) << c.input;
        // A marker is drawn only for a hit; position and status are delivered for a miss as well.
        auto log = markers();
        EXPECT_EQ(log.size(), c.result ? 1u : 0u) << c.input;
        if (!log.empty()) {
            EXPECT_EQ(log[0].style, 14);
        }
    }
    // A named point, checked against the live handles.
    char ref[40] = "#";
    SYSformatObjectRef(pointAt(s, 0), ref + 1);
    std::string line = std::string(ref) + "\n";
    answers(line.c_str());
    EXPECT_EQ(SYSidentifyCoordinate(g_root, &x, &y, &point, 0x08000000, &status), 1);
    EXPECT_EQ(point, pointAt(s, 0));
    EXPECT_EQ(status, 3);
    // The text has the form of a reference but names no live point. It is passed over and the next
    // line is read, so the status 5 comes from "#CON".
    answers("#PTR_1\n#CON\n");
    EXPECT_EQ(SYSidentifyCoordinate(g_root, &x, &y, &point, 0x08000000, &status), 0) << "not a live point";
    EXPECT_EQ(status, 5);

    // cmdlib_identifyAndMark asks without masks: every kind.
    DBclearDisplayObjects(g_root);
    answers("#P 4 4\n");
    // On a hit the result is the way of input, here 3. A position without a knot gives 5, the same
    // as a cancel.
    EXPECT_EQ(cmdlib_identifyAndMark(g_root, &x, &y, &point, 1), 3);
    EXPECT_EQ(point, DBfirstPointOfString(sym));
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0].style, 1);
    answers("#P 9 9\n");
    EXPECT_EQ(cmdlib_identifyAndMark(g_root, &x, &y, &point, 1), 5);
}

TEST_F(WorkFileTest, SeedFilterAndDisplayModesOfTheKnotSearch) {
    DBPlan* plan = makePlan(1, "modes");
    DBString* a = makeString(plan, {{0, 0, 3}, {5, 5, 1}});
    DBString* b = makeString(plan, {{5, 5, 3}, {9, 9, 1}});
    // The first entry serves as input here: it is the seed, the second point of a at (5,5).
    DBPoint* hits[10] = {pointAt(a, 1)};
    int n = 10;
    // The position passed is (0,0), where a itself has a point. The hit at (5,5) shows that the
    // search goes by the seed's position instead.
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 0, 0, 0.0, &n, hits, IDK_STRINGS | IDK_SEED, nullptr), 1);
    EXPECT_EQ(hits[0], pointAt(b, 0)) << "the seed itself is not reported";
    DBPoint* candidates[3] = {pointAt(a, 0), pointAt(b, 0), pointAt(b, 1)};
    n = 3;
    // In filter mode the array already holds the candidates and n their number. Those at the
    // position are kept and moved to the front: of the three points only the first of b lies at
    // (5,5).
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 5, 5, 0.0, &n, candidates, IDK_FILTER, nullptr), 1);
    EXPECT_EQ(candidates[0], pointAt(b, 0));
    // A display marker is no part of the drawing, so the search reports it only when the display
    // bit is added.
    DBnewDisplayMarker(g_root, 7, 7, 1);
    n = 10;
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 7, 7, 0.0, &n, hits, IDK_POINTELEMENTS, nullptr), 0);
    n = 10;
    EXPECT_EQ(DBidentifyObjectUsingKnots(g_root, 7, 7, 0.0, &n, hits, IDK_POINTELEMENTS | IDK_DISPLAY, nullptr), 1);
}

TEST_F(WorkFileTest, PiecesOfStringsAreFoundAlongTheirPath) {
    DBPlan* plan = makePlan(1, "path");
    // A straight piece, a jump, a straight piece; and an arc over the top from (100,0) to (102,0).
    DBString* lines = makeString(plan, {{0, 0, 3}, {10, 0, 1}, {10, 10, 3}, {20, 10, 1}});
    DBString* arc = makeString(plan, {{100, 0, 3}, {101, 1, 2}, {102, 0, 2}});
    const double h = std::sqrt(3.0);
    // The start is the point where the piece begins, and the flags tell whether the foot lies
    // inside the piece and in which half of an arc. hidden = 1 makes jumps count as pieces.
    struct Case {
        const char* what;
        double x, y, tolerance;
        int hidden;
        int count;
        DBPoint* start;
        uint32_t flags;
        double fx, fy;
    } cases[] = {
        {"beside the first piece", 5, 3, 0, 0, 1, pointAt(lines, 0), PATH_FOOT_INSIDE, 5, 0},
        {"a jump is no piece", 11, 5, 0, 0, 1, pointAt(lines, 2), PATH_FOOT_INSIDE, 11, 10},
        {"unless hidden pieces count", 11, 5, 0, 1, 1, pointAt(lines, 1), PATH_FOOT_INSIDE, 10, 5},
        {"beyond the end: the end point", -3, -4, 0, 0, 1, pointAt(lines, 0), 0, 0, 0},
        {"at the start point", 0, 0, 0, 0, 1, pointAt(lines, 0), PATH_AT_REFERENCE, 0, 0},
        {"outside the second half of the arc", 102, h, 0, 0, 1, pointAt(arc, 1),
         PATH_FOOT_INSIDE | PATH_ARC_SECOND_HALF, 101.5, h / 2},
        {"inside the first half", 100.5, 0.2, 0, 0, 1, pointAt(arc, 0),
         PATH_FOOT_INSIDE | PATH_ARC_FIRST_HALF, 101 - 0.5 / std::hypot(0.5, 0.2),
         0.2 / std::hypot(0.5, 0.2)},
        {"below the arc: its nearer end", 101.9, -1, 0, 0, 1, pointAt(arc, 1), PATH_ARC_SECOND_HALF, 102, 0},
        {"farther than the tolerance", 5, 3, 2.5, 0, 0, nullptr, 0, 0, 0},
        {"within the tolerance", 5, 3, 3.5, 0, 1, pointAt(lines, 0), PATH_FOOT_INSIDE, 5, 0},
    };
    for (const auto& c : cases) {
        // In this search count is the capacity going in and the number found coming out.
        int count = 1;
        DBPoint* start = nullptr;
        uint32_t flags = 0xFFFF;
        double fx = -1, fy = -1;
        // Tolerance 0 means no limit here, while in the knot search it demands the exact position.
        // A piece 3 away is found with 0 and 3.5 but not with 2.5. From (11,5) the nearest visible
        // piece lies 5 away, closer than the first piece's end at about 5.1.
        EXPECT_EQ(DBidentifyObjectUsingPath(g_root, c.x, c.y, c.tolerance, &count, IDK_STRINGS, &start,
                                            &flags, &fx, &fy, c.hidden),
                  c.count)
            << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        // Without a hit there is no piece to describe, so the remaining outputs are not compared.
        if (c.count == 0) continue;
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_NEAR(fx, c.fx, 1e-9) << c.what;
        EXPECT_NEAR(fy, c.fy, 1e-9) << c.what;
    }
    // Several pieces, nearest first; outputs may be left out.
    DBPoint* starts[3] = {};
    int count = 3;
    EXPECT_EQ(
        DBidentifyObjectUsingPath(g_root, 5, 3, 0, &count, IDK_ALL, starts, nullptr, nullptr, nullptr, 0), 3);
    EXPECT_EQ(starts[0], pointAt(lines, 0));
    EXPECT_EQ(starts[1], pointAt(lines, 2));
    EXPECT_EQ(starts[2], pointAt(arc, 0));
    count = 1;
    EXPECT_EQ(
        DBidentifyObjectUsingPath(g_root, 5, 3, 0, &count, IDK_SYMBOLS, starts, nullptr, nullptr, nullptr, 0),
        0)
        << "strings are not asked for";
    // Pieces in an unselectable segment are hidden from the search until the whole-file bit is
    // added.
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 0);
    count = 1;
    EXPECT_EQ(
        DBidentifyObjectUsingPath(g_root, 5, 3, 0, &count, IDK_STRINGS, starts, nullptr, nullptr, nullptr, 0),
        0);
    count = 1;
    EXPECT_EQ(DBidentifyObjectUsingPath(g_root, 5, 3, 0, &count, IDK_STRINGS | IDK_WHOLE_FILE, starts,
                                        nullptr, nullptr, nullptr, 0),
              1);
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 1);
    // The text height is the text's size.
    int16_t key = 1;
    DBText* text =
        DBaddText(DBaddObject(plan, &key, 1), 0, 0, 0, 0, 0.0f, 0.0f, 0, 0, 250, 0.0, "Haus", nullptr, 0, 1);
    // The height is the stored size 250 itself, not converted by the plan's scale. A null text
    // gives 0.
    EXPECT_EQ(thdsupp_textHeight(text), 250.0);
    EXPECT_EQ(thdsupp_textHeight(nullptr), 0.0);
}

TEST_F(WorkFileTest, ConstructionPointPrompt) {
    DBPlan* plan = makePlan(1, "cpt");
    makeString(plan, {{1, 1, 3}, {2, 2, 1}});
    ThdConstructionPoint record{0, 0, 5, 6};
    // The result is 0 for a point, 1 for a cancel and 2 for other input such as a text. A kind of
    // 0 in the table means that it is not compared.
    struct Case {
        const char* input;
        int result;
        int kind;
        double x, y;
    } cases[] = {
        {"#P 3 4\n", 0, 3, 3, 4},
        {"#CONTINUE\n", 1, 5, 0, 0},
        {"#n\n", 1, 5, 0, 0},
        {"#RPT\n", 2, 6, 0, 0},
        {"Haus\n", 2, 0, 0, 0},
        // The knot at the second point; where there is none the point stays as typed.
        {"#CLS\n#P 2.0000000001 2\n", 0, 7, 2, 2},
        {"#S\n#P 7 7\n", 0, 7, 7, 7},
        // Along the path: the foot of the perpendicular on the nearest piece.
        {"#EBD\n#P 2 1\n", 0, 8, 1.5, 1.5},
        {"#d\n#P -3 -1\n", 0, 8, 1, 1},
        {"#EBD\n#CON\n", 1, 8, 0, 0},
        {"#EBD\n#EBD\n", 2, 8, 0, 0},
    };
    for (const auto& c : cases) {
        answers(c.input);
        record = {0, 0, 5, 6};
        int kind = 0;
        // After "#EBD" the point (2,1) moves to the foot (1.5,1.5) on the line through (1,1) and
        // (2,2). For (-3,-1) the foot would lie before the start, so the start point (1,1) is
        // taken. The kind stays that of the keyword.
        EXPECT_EQ(thdsupp_inputConstructionPoint(g_root, &record, &kind, 0), c.result) << c.input;
        if (c.kind) {
            EXPECT_EQ(kind, c.kind) << c.input;
        }
        if (c.result == 0) {
            // The narrow tolerance of 1e-12 matters for the knot row: the typed 2.0000000001 is
            // off by 1e-10 and would fail if it had not been replaced by the knot.
            EXPECT_NEAR(record.x, c.x, 1e-12) << c.input;
            EXPECT_NEAR(record.y, c.y, 1e-12) << c.input;
        }
    }
    // A target found is shown as a point element of a display object.
    answers("#EBD\n#P 2 1\n");
    DBclearDisplayObjects(g_root);
    int kind = 0;
    ASSERT_EQ(thdsupp_inputConstructionPoint(g_root, &record, &kind, 0), 0);
    auto shownTargets = markers();
    ASSERT_EQ(shownTargets.size(), 1u);
    EXPECT_NEAR(shownTargets[0].x, 1.5, 1e-12);
    answers("#EBD\n#P 2 1\n");
    DBclearDisplayObjects(g_root);
    // With the only segment unselectable there is nothing to snap to. The input still succeeds,
    // but the typed position is kept and no target marker is drawn.
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 0);
    ASSERT_EQ(thdsupp_inputConstructionPoint(g_root, &record, &kind, 0), 0);
    EXPECT_EQ(record.x, 2) << "nothing to identify in an unselectable segment";
    EXPECT_TRUE(markers().empty());
    DBmodifySegmentSelectability(DBsegmentFromID(g_root, 1), 1);
    answers("#P 8 9\n");
    int result = -1;
    record = {0, 0, 5, 6};
    // The return value reports success, while the kind of input goes into the last argument; "#P"
    // gives 3. The two reserved fields stay 0.
    EXPECT_EQ(thdsupp_askPoint(g_root, &record, &result), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(record.x, 8);
    EXPECT_EQ(record.reserved1, 0);
    EXPECT_EQ(record.reserved2, 0);
}

TEST_F(WorkFileTest, NoticesWaitForOneLine) {
    answers("egal\n#P 1 1\n");
    // The three texts are joined with blanks into one notice, and one input line is read, whatever
    // it says. Here that is "egal".
    EXPECT_EQ(thdsupp_askText6(g_root, "Punkt", "12", "fehlt"), 0);
    EXPECT_NE(g_out.find("Punkt 12 fehlt"), std::string::npos) << g_out;
    int kind = 0;
    double x = 0, y = 0;
    // The position was pushed as the second line. Had the notice taken more than one line, this
    // read would meet the end of input and return 0.
    EXPECT_EQ(SYSgetCoordinate(g_root, &kind, &x, &y, 0), 1) << "exactly one line was taken";
    EXPECT_EQ(x, 1);
}
