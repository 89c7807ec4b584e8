// The polygon classification on a real work file: ray crossings at vertices, strings walked piece by piece
// with their crossing events, arcs, degenerate arcs and whole objects.
//
// One session for the whole executable; standard input is /dev/null. Every test builds its own objects in
// plan "Probe" of segment 100 and deletes the segment afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/polysel.h"

#include "../common/workfile_session.h"

namespace {
using workfile_session::g_out;
using workfile_session::g_root;

const auto* g_env = ::testing::AddGlobalTestEnvironment(new workfile_session::SessionEnvironment("polysel"));

struct Pt {
    double x, y;
    int code = 1;
};

struct Event {
    int kind, subkind, state;
    double x, y;
};

void record(WorkFile*, const PolySelEvent* e, void* context) {
    static_cast<std::vector<Event>*>(context)->push_back({e->kind, e->subkind, e->state, e->x, e->y});
}

class PolySel : public ::testing::Test {
  protected:
    void SetUp() override {
        DBSegment* s = DBaddSegment(g_root, 100);
        plan_ = DBaddPlan(s, "Probe", 0, -1000, -1000, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.0001);
        ASSERT_NE(plan_, nullptr);
    }
    void TearDown() override {
        if (DBSegment* s = DBsegmentFromID(g_root, 100)) DBdeleteSegment(s);
    }
    DBObject* object() { return DBaddObject(plan_, nullptr, 0); }
    DBString* string(DBObject* o, const std::vector<Pt>& pts) {
        DBString* s = DBaddString(o, 0, 0, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double xyz[3] = {pts[i].x, pts[i].y, 0.0};
            DBaddPointExisting(s, xyz, i == 0 ? 3 : pts[i].code, 0, 0, 0, 0, 0);
        }
        return s;
    }
    DBString* string(const std::vector<Pt>& pts) { return string(object(), pts); }
    DBText* text(DBObject* o, double x, double y) {
        return DBaddText(o, 0, x, y, 0, 0, 0, 0, 1, 250, 0, "Haus", nullptr, 0, 0);
    }
    DBPlan* plan_ = nullptr;
};

// The square 0..10, and a U open to the top: 0..30 wide, the notch 10..20 down to y = 2.
const std::vector<Pt> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const std::vector<Pt> kU = {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 2}, {10, 2}, {10, 10}, {0, 10}, {0, 0}};

TEST_F(PolySel, RayCrossingsAtVertices) {
    // A diamond: the ray from (2, 5) runs through the vertex (10, 5), which ends one segment and starts the
    // next; it counts once, for the segment that ends there.
    DBString* diamond = string({{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}});
    struct Case {
        double x, y;
        int crossings;
    } cases[] = {{2, 5, 1}, {-2, 5, 2}, {5, 5, 1}, {12, 5, 0}, {5, 2, 1}, {5, -1, 0}, {5, 12, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(polysel_countRayCrossings(diamond, c.x, c.y), c.crossings) << c.x << " " << c.y;
    // A polygon with an arc piece cannot be tested.
    DBString* arc = string({{0, 0}, {10, 0}, {15, 5, 2}, {10, 10}, {0, 0}});
    EXPECT_EQ(polysel_countRayCrossings(arc, 5, 5), -1);
    EXPECT_EQ(polysel_countRayCrossings(nullptr, 5, 5), -1);
}

TEST_F(PolySel, FirstPointOnTheBoundary) {
    DBString* square = string(kSquare);
    // Judged a hundred-thousandth of the way toward the second point.
    std::vector<Event> ev;
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{0, 5}, {5, 5}}), record, &ev), 2);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].kind, 1);
    EXPECT_EQ(ev[0].state, 2);
    EXPECT_NEAR(ev[0].x, 5.0 / 100001, 1e-12);
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{0, 5}, {-5, 5}}), nullptr, nullptr), 0);
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{10, 10}, {5, 5}}), nullptr, nullptr), 2);
    // A string that runs along the outside of an edge and one that leaves through it.
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{20, 0}, {20, 10}}), nullptr, nullptr), 0);
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{5, 5}, {5, 15}}), nullptr, nullptr), 1);
}

TEST_F(PolySel, ThreeCrossingsOfOnePiece) {
    DBString* u = string(kU);
    std::vector<Event> ev;
    EXPECT_EQ(polysel_classifyString(g_root, u, string({{5, 5}, {35, 5}}), record, &ev), 1);
    std::vector<Event> crossings;
    for (const Event& e : ev)
        if (e.kind == 2 && e.subkind == 3) crossings.push_back(e);
    ASSERT_EQ(crossings.size(), 3u);
    const double xs[] = {10, 20, 30};
    const int before[] = {2, 0, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(crossings[i].x, xs[i], 1e-9);
        EXPECT_NEAR(crossings[i].y, 5, 1e-9);
        EXPECT_EQ(crossings[i].state, before[i]);
    }
    // The piece ends outside, reported at its end point; the whole string last, partly inside.
    ASSERT_GE(ev.size(), 2u);
    const Event& end = ev[ev.size() - 2];
    EXPECT_EQ(end.kind, 2);
    EXPECT_EQ(end.subkind, 0);
    EXPECT_EQ(end.state, 0);
    EXPECT_EQ(end.x, 35);
    EXPECT_EQ(ev.back().kind, 3);
    EXPECT_EQ(ev.back().state, 1);
    // The reverse walk: outside, inside, outside, and ends inside.
    ev.clear();
    EXPECT_EQ(polysel_classifyString(g_root, u, string({{35, 5}, {5, 5}}), record, &ev), 1);
    std::vector<int> states;
    for (const Event& e : ev)
        if (e.kind == 2 && e.subkind == 3) states.push_back(e.state);
    EXPECT_EQ(states, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(ev[ev.size() - 2].state, 2);
    // Wholly in one arm, and over the notch without touching the polygon.
    EXPECT_EQ(polysel_classifyString(g_root, u, string({{2, 1}, {28, 1}, {28, 8}}), nullptr, nullptr), 2);
    EXPECT_EQ(polysel_classifyString(g_root, u, string({{12, 5}, {18, 8}}), nullptr, nullptr), 0);
}

TEST_F(PolySel, Arcs) {
    DBString* square = string({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    // The half circle about (15, 5) with radius 10 leaves the square at (20, 5 + sqrt 75) on its second half.
    std::vector<Event> ev;
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{5, 5}, {15, 15, 2}, {25, 5}}), record, &ev), 1);
    std::vector<Event> crossings;
    for (const Event& e : ev)
        if (e.kind == 2 && e.subkind == 4) crossings.push_back(e);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_NEAR(crossings[0].x, 20, 1e-9);
    EXPECT_NEAR(crossings[0].y, 5 + std::sqrt(75.0), 1e-9);
    EXPECT_EQ(crossings[0].state, 2);
    // The same arc counter-clockwise, wholly inside a bigger square.
    DBString* big = string({{-50, -50}, {50, -50}, {50, 50}, {-50, 50}, {-50, -50}});
    EXPECT_EQ(polysel_classifyString(g_root, big, string({{25, 5}, {15, 15, 2}, {5, 5}}), nullptr, nullptr), 2);
    // A middle point on the chord: neither inside nor outside, and the object test passes it over.
    ev.clear();
    DBObject* o = object();
    DBString* flat = string(o, {{1, 1}, {2, 2, 2}, {3, 3}});
    EXPECT_EQ(polysel_classifyString(g_root, square, flat, record, &ev), -3);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, 3);
    EXPECT_EQ(ev.back().state, -3);
    text(o, 5, 5);
    EXPECT_EQ(polysel_classifyObject(g_root, square, o, nullptr, nullptr), 2);
    // An arc cut short after its middle point fails.
    EXPECT_EQ(polysel_classifyString(g_root, square, string({{1, 1}, {5, 8, 2}}), nullptr, nullptr), -1);
}

TEST_F(PolySel, Objects) {
    DBString* square = string(kSquare);
    // One string inside and a text outside: partly inside; every element inside: inside.
    DBObject* mixed = object();
    string(mixed, {{2, 2}, {4, 4}});
    text(mixed, 50, 50);
    std::vector<Event> ev;
    EXPECT_EQ(polysel_classifyObject(g_root, square, mixed, record, &ev), 1);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, 4);
    EXPECT_EQ(ev.back().subkind, 2);
    EXPECT_EQ(ev.back().state, 1);
    bool textSeen = false;
    for (const Event& e : ev)
        if (e.kind == 6) textSeen = e.subkind == 6 && e.state == 0 && e.x == 50;
    EXPECT_TRUE(textSeen);

    DBObject* inside = object();
    string(inside, {{2, 2}, {4, 4}});
    text(inside, 3, 3);
    DBaddSymbol(inside, 1, 6, 6, 0, 0, 1);
    double xyz[3] = {7, 7, 0};
    DBaddPointElement(inside, xyz, 2, 1, 0, 0);
    DBString* empty = DBaddString(inside, 0, 0, 0);
    ev.clear();
    EXPECT_EQ(polysel_classifyObject(g_root, square, inside, record, &ev), 2);
    std::vector<int> kinds;
    for (const Event& e : ev)
        if (e.kind >= 5) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{6, 7, 5}));
    // The string without points went first.
    int strings = 0;
    for (DBString* s = DBfirstStringElementOfObject(inside); s; s = DBnextStringElementOfObject(s)) {
        ++strings;
        EXPECT_NE(s, empty);
    }
    EXPECT_EQ(strings, 1);

    // Wholly outside, and nothing at all.
    DBObject* outside = object();
    string(outside, {{20, 20}, {30, 30}});
    EXPECT_EQ(polysel_classifyObject(g_root, square, outside, nullptr, nullptr), 0);
    EXPECT_EQ(polysel_classifyObject(g_root, square, object(), nullptr, nullptr), 0);
    // A string without points on its own.
    DBObject* bare = object();
    ev.clear();
    EXPECT_EQ(polysel_classifyString(g_root, square, DBaddString(bare, 0, 0, 0), record, &ev), -2);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, 3);
    EXPECT_EQ(ev[0].state, -2);
    // A polygon with an arc: nothing can be judged.
    DBString* arc = string({{0, 0}, {10, 0}, {15, 5, 2}, {10, 10}, {0, 0}});
    EXPECT_EQ(polysel_classifyObject(g_root, arc, mixed, nullptr, nullptr), -1);
}
} // namespace
