// The outline builder's element layer: elements, their geometry, offsets, corners, end caps and the crossings
// of rings, each checked on small cases whose results follow from plane geometry by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "umring/umring.h"

namespace {
constexpr double kPi = 3.141592653589793;

struct Slot {
    umring_Element* e = nullptr;
    ~Slot() { umring_elementFree(nullptr, &e); }
};

umring_Element* arc(Slot& s, double cx, double cy, double r, double a0, double a1, int o) {
    EXPECT_TRUE(umring_makeArcByAngles(&s.e, cx, cy, r, a0, a1, o));
    return s.e;
}

umring_Element* line(Slot& s, double ax, double ay, double bx, double by, uint8_t flag = 1) {
    EXPECT_TRUE(umring_makeLine(&s.e, ax, ay, bx, by, flag));
    return s.e;
}

void expectNear(double x, double y, double wx, double wy) {
    EXPECT_NEAR(x, wx, 1e-9);
    EXPECT_NEAR(y, wy, 1e-9);
}
} // namespace

TEST(UmringElements, MakingCopyingReversingFreeing) {
    Slot fresh;
    ASSERT_TRUE(umring_elementAlloc(&fresh.e));
    EXPECT_EQ(fresh.e->kind, UMRING_UNDEFINED);
    EXPECT_EQ(fresh.e->magic, UMRING_ELEMENT_MAGIC);

    Slot p, copy;
    ASSERT_TRUE(umring_makePoint(&p.e, 3, 4));
    ASSERT_TRUE(umring_elementCopy(nullptr, &copy.e, p.e));
    EXPECT_EQ(copy.e->kind, UMRING_POINT);
    expectNear(copy.e->body.point.x, copy.e->body.point.y, 3, 4);
    double x, y;
    EXPECT_FALSE(umring_startPoint(&x, &y, p.e));

    Slot straight, none;
    ASSERT_TRUE(umring_elementAlloc(&straight.e));
    straight.e->kind = UMRING_STRAIGHT;
    EXPECT_FALSE(umring_elementCopy(nullptr, &none.e, straight.e));
    EXPECT_EQ(none.e, nullptr);

    // A counter-clockwise quarter from A (1, 0) to B (0, 1) reversed: clockwise from B to A.
    Slot a, r;
    arc(a, 0, 0, 1, 0, kPi / 2, UMRING_CCW);
    ASSERT_TRUE(umring_elementReverse(&r.e, a.e));
    EXPECT_EQ(r.e->body.arc.orientation, UMRING_CW);
    expectNear(r.e->body.arc.sx, r.e->body.arc.sy, 0, 1);
    EXPECT_NEAR(r.e->body.arc.startAngle, a.e->body.arc.endAngle, 1e-12);

    // Freeing empties the slot; a second free finds it empty.
    umring_elementFree(nullptr, &r.e);
    EXPECT_EQ(r.e, nullptr);
    umring_elementFree(nullptr, &r.e);
}

TEST(UmringGeometry, SweepsOrientationSplitsAndCrossings) {
    auto deg = [](double d) { return d * kPi / 180; };
    EXPECT_TRUE(umring_angleInSweep(deg(350), deg(10), 0));
    EXPECT_FALSE(umring_angleInSweep(deg(350), deg(10), deg(20)));
    EXPECT_NEAR(umring_angleDistance(0.1, 2 * kPi - 0.1), 0.2, 1e-12);
    // A full circle (P1 equals P3) is counter-clockwise whatever P2 is.
    EXPECT_EQ(umring_arcOrientation(1, 0, 0, -1, 1, 0, 0, 0), 1);
    EXPECT_EQ(umring_arcOrientation(1, 0, 1, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(umring_arcOrientation(1, 0, 0, -1, -1, 0, 0, 0), -1);

    Slot l, first, second;
    line(l, 0, 0, 10, 0);
    EXPECT_EQ(umring_splitElementAt(nullptr, &first.e, &second.e, l.e, 0, 0), 1);
    EXPECT_EQ(first.e, nullptr);
    EXPECT_EQ(umring_splitElementAt(nullptr, &first.e, &second.e, l.e, 4, 0), 0);
    expectNear(first.e->body.line.ex, first.e->body.line.ey, 4, 0);
    expectNear(second.e->body.line.sx, second.e->body.line.sy, 4, 0);

    Slot m, pt;
    line(m, 0, 1, 10, 1);
    double *xs, *ys;
    EXPECT_EQ(umring_intersectElements(l.e, m.e, &xs, &ys), -1);
    ASSERT_TRUE(umring_makePoint(&pt.e, 1, 1));
    EXPECT_EQ(umring_intersectElements(l.e, pt.e, &xs, &ys), -3);

    // Along a clockwise arc from (0, 1) over (1, 0) to (0, -1): (1, 0) comes before (0, -1).
    Slot cw;
    arc(cw, 0, 0, 1, kPi / 2, 3 * kPi / 2, UMRING_CW);
    EXPECT_TRUE(umring_pointPrecedes(nullptr, 1, 0, 0, -1, cw.e));
    EXPECT_FALSE(umring_pointPrecedes(nullptr, 0, -1, 1, 0, cw.e));
}

TEST(UmringOffsets, ArcsCirclesPastTheCentreAndPoints) {
    struct Case {
        int orientation;
        double d, radius;
    } cases[] = {{UMRING_CCW, 3, 13}, {UMRING_CCW, -3, 7}, {UMRING_CW, 3, 7}};
    for (const Case& c : cases) {
        Slot a, f, s;
        arc(a, 0, 0, 10, 0, 1, c.orientation);
        uint8_t inside = 0;
        ASSERT_TRUE(umring_offsetElement(&f.e, &s.e, &inside, a.e, c.d));
        EXPECT_NEAR(f.e->body.arc.radius, c.radius, 1e-12);
        EXPECT_EQ(s.e, nullptr);
    }
    // A full counter-clockwise circle of radius 2: by -2 it vanishes, by -1 it keeps radius 1; both inside.
    for (double d : {-2.0, -1.0}) {
        Slot c, f, s;
        arc(c, 0, 0, 2, 0, 0, UMRING_CCW);
        uint8_t inside = 0;
        ASSERT_TRUE(umring_offsetElement(&f.e, &s.e, &inside, c.e, d));
        EXPECT_EQ(inside, 1);
        if (d == -2.0)
            EXPECT_EQ(f.e, nullptr);
        else
            EXPECT_NEAR(f.e->body.arc.radius, 1, 1e-12);
    }
    // A counter-clockwise quarter of radius 1 by -3: two clockwise arcs of radius 3 about its ends, meeting
    // on the bisector of the chord.
    Slot q, f, s;
    arc(q, 0, 0, 1, 0, kPi / 2, UMRING_CCW);
    uint8_t inside = 0;
    ASSERT_TRUE(umring_offsetElement(&f.e, &s.e, &inside, q.e, -3));
    ASSERT_NE(s.e, nullptr);
    EXPECT_EQ(f.e->body.arc.orientation, UMRING_CW);
    EXPECT_EQ(s.e->body.arc.orientation, UMRING_CW);
    EXPECT_NEAR(f.e->body.arc.radius, 3, 1e-12);
    expectNear(f.e->body.arc.cx, f.e->body.arc.cy, 1, 0);
    expectNear(s.e->body.arc.cx, s.e->body.arc.cy, 0, 1);
    EXPECT_NEAR(f.e->body.arc.ex, f.e->body.arc.ey, 1e-9);
    expectNear(f.e->body.arc.ex, f.e->body.arc.ey, s.e->body.arc.sx, s.e->body.arc.sy);
    // A point by 5: two counter-clockwise half circles starting at (x + 5, y).
    Slot p, h1, h2;
    ASSERT_TRUE(umring_makePoint(&p.e, 1, 2));
    ASSERT_TRUE(umring_offsetElement(&h1.e, &h2.e, &inside, p.e, 5));
    expectNear(h1.e->body.arc.sx, h1.e->body.arc.sy, 6, 2);
    expectNear(h2.e->body.arc.ex, h2.e->body.arc.ey, 6, 2);
    EXPECT_EQ(h1.e->body.arc.orientation, UMRING_CCW);
    // A positive distance lies on the right of a line's direction.
    Slot l, o, unused;
    line(l, 0, 0, 10, 0);
    ASSERT_TRUE(umring_offsetElement(&o.e, &unused.e, &inside, l.e, 2));
    EXPECT_NEAR(o.e->body.line.sy, -2, 1e-12);
}

TEST(UmringCorners, LinesArcsAndCaps) {
    // Offsets at d = 2 (right side) of a source (0,0) -> (10,0) -> (10,-10) that turns right: concave, both
    // lines trimmed back to their crossing in both styles.
    for (bool round : {false, true}) {
        Slot a, b, c;
        line(a, 0, -2, 10, -2);
        line(b, 8, 0, 8, -10);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, round));
        EXPECT_EQ(c.e, nullptr);
        expectNear(a.e->body.line.ex, a.e->body.line.ey, 8, -2);
        expectNear(b.e->body.line.sx, b.e->body.line.sy, 8, -2);
    }
    // The same concave corner with pieces shorter than the width, (0,0) -> (1,0) -> (1,-1): the offsets do not
    // reach each other, and in both styles they are joined by the arc through the source vertex (its middle),
    // not by the round corner the long way about it.
    for (bool round : {false, true}) {
        Slot a, b, c;
        line(a, 0, -2, 1, -2);
        line(b, -1, 0, -1, -1);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, round));
        ASSERT_NE(c.e, nullptr);
        ASSERT_EQ(c.e->kind, UMRING_ARC);
        expectNear(c.e->body.arc.cx, c.e->body.arc.cy, 0, -1);
        double mx, my;
        umring_arcMidpoint(c.e->body.arc, &mx, &my);
        expectNear(mx, my, 1, 0);
        expectNear(a.e->body.line.ex, a.e->body.line.ey, 1, -2);
        expectNear(b.e->body.line.sx, b.e->body.line.sy, -1, 0);
    }
    // A right-angle convex corner (source turns left, offsets at d = 2 on the right): ANGULAR extends both to
    // the mitre point, ROUND makes an arc about the source vertex.
    {
        Slot a, b, c;
        line(a, 0, -2, 10, -2);
        line(b, 12, 0, 12, 10);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, false));
        EXPECT_EQ(c.e, nullptr);
        expectNear(a.e->body.line.ex, a.e->body.line.ey, 12, -2);
    }
    {
        Slot a, b, c;
        line(a, 0, -2, 10, -2);
        line(b, 12, 0, 12, 10);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, true));
        ASSERT_NE(c.e, nullptr);
        EXPECT_EQ(c.e->kind, UMRING_ARC);
        expectNear(c.e->body.arc.cx, c.e->body.arc.cy, 10, 0);
        EXPECT_EQ(c.e->body.arc.orientation, UMRING_CCW);
    }
    // An acute convex ANGULAR corner: an arc about the source vertex instead of the far mitre point.
    {
        Slot a, b, c;
        line(a, 0, -2, 10, -2);                         // east, right side at d = 2
        double ux = -std::cos(0.3), uy = std::sin(0.3); // back towards west-north-west
        line(b, 10 + 2 * uy, 0 - 2 * ux, 10 + 2 * uy + 10 * ux, -2 * ux + 10 * uy);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, false));
        ASSERT_NE(c.e, nullptr);
        EXPECT_EQ(c.e->kind, UMRING_ARC);
        expectNear(c.e->body.arc.cx, c.e->body.arc.cy, 10, 0);
    }
    // A U-turn: parallel offsets, a half circle about the midpoint bulging on in prev's direction.
    {
        Slot a, b, c;
        line(a, 0, -2, 10, -2);
        line(b, 10, 2, 0, 2);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, -2, false));
        ASSERT_NE(c.e, nullptr);
        double mx, my;
        umring_arcMidpoint(c.e->body.arc, &mx, &my);
        expectNear(mx, my, 12, 0);
    }
    // A line of flag 0 is never joined.
    {
        Slot a, b, c;
        line(a, 0, -2, 10, -2, 0);
        line(b, 12, 0, 12, 10);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, true));
        EXPECT_EQ(c.e, nullptr);
        expectNear(a.e->body.line.ex, a.e->body.line.ey, 10, -2);
    }
    // Two arcs always meet round, also ANGULAR: the offsets at d = 2 (radius 3) of two clockwise arcs of
    // radius 5 that meet at (5, 0), where the source turns left: an arc about the source vertex.
    {
        Slot a, b, c;
        arc(a, 0, 0, 3, kPi / 2, 0, UMRING_CW);
        arc(b, 5, -5, 3, kPi / 2, 0, UMRING_CW);
        ASSERT_TRUE(umring_joinElements(nullptr, &c.e, a.e, b.e, 2, false));
        ASSERT_NE(c.e, nullptr);
        EXPECT_EQ(c.e->kind, UMRING_ARC);
        expectNear(c.e->body.arc.cx, c.e->body.arc.cy, 5, 0);
    }
    // Caps: meeting sides need none; CUT is one line; ROUND between the sides of a straight source is a half
    // circle about its end of radius the width; ROUND between a line and an arc is a straight line.
    {
        Slot a, b, c;
        line(a, 0, 2, 10, 2);
        line(b, 10, 2, 0, -2);
        ASSERT_TRUE(umring_capEnds(nullptr, &c.e, a.e, b.e, true));
        EXPECT_EQ(c.e, nullptr);
    }
    {
        Slot a, b, c, d;
        line(a, 0, 2, 10, 2);
        line(b, 10, -2, 0, -2);
        ASSERT_TRUE(umring_capEnds(nullptr, &c.e, a.e, b.e, false));
        ASSERT_NE(c.e, nullptr);
        EXPECT_EQ(c.e->kind, UMRING_LINE);
        ASSERT_TRUE(umring_capEnds(nullptr, &d.e, a.e, b.e, true));
        ASSERT_NE(d.e, nullptr);
        EXPECT_EQ(d.e->kind, UMRING_ARC);
        expectNear(d.e->body.arc.cx, d.e->body.arc.cy, 10, 0);
        EXPECT_NEAR(d.e->body.arc.radius, 2, 1e-12);
        double mx, my;
        umring_arcMidpoint(d.e->body.arc, &mx, &my);
        expectNear(mx, my, 12, 0);
    }
    {
        Slot a, b, c;
        line(a, 0, 2, 10, 2);
        arc(b, 10, 0, 2, 0, -kPi / 2, UMRING_CW);
        ASSERT_TRUE(umring_capEnds(nullptr, &c.e, a.e, b.e, true));
        ASSERT_NE(c.e, nullptr);
        EXPECT_EQ(c.e->kind, UMRING_LINE);
    }
}

namespace {
umring_Piece* ring(std::initializer_list<std::array<double, 4>> lines) {
    umring_Piece* p = nullptr;
    EXPECT_TRUE(umring_pieceAlloc(nullptr, &p));
    for (const auto& l : lines) {
        umring_Element* e = nullptr;
        EXPECT_TRUE(umring_makeLine(&e, l[0], l[1], l[2], l[3], 1));
        list_append(p->elements, e);
    }
    return p;
}

int crossingsOf(umring_Piece* a, umring_Piece* b, ListHeader** list) {
    EXPECT_TRUE(list_create(list));
    int count = 0;
    if (b)
        EXPECT_TRUE(umring_mutualCrossings(nullptr, *list, &count, a, b));
    else
        EXPECT_TRUE(umring_selfCrossings(nullptr, *list, &count, a));
    return count;
}
} // namespace

TEST(UmringCrossings, NeighboursCollinearAndGraph) {
    ListHeader* list = nullptr;
    // A square: neighbours meet at their common points, which are no crossings.
    umring_Piece* square = ring({{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}});
    EXPECT_EQ(crossingsOf(square, nullptr, &list), 0);
    umring_crossingListFree(nullptr, &list);
    // Collinear lines overlapping along a stretch: two records; touching end to end: one.
    umring_Piece* a = ring({{0, 0, 10, 0}});
    umring_Piece* b = ring({{5, 0, 15, 0}});
    umring_Piece* c = ring({{10, 0, 20, 0}});
    EXPECT_EQ(crossingsOf(a, b, &list), 2);
    umring_crossingListFree(nullptr, &list);
    EXPECT_EQ(crossingsOf(a, c, &list), 1);
    umring_crossingListFree(nullptr, &list);
    // Lines of flag 0 cross nothing.
    umring_Piece* jump = ring({{5, -5, 5, 5}});
    umring_nodeElement(jump->elements->head->next)->body.line.flag = 0;
    EXPECT_EQ(crossingsOf(a, jump, &list), 0);
    umring_crossingListFree(nullptr, &list);

    // Two rings crossing at two points, each on another element of the first ring: the graph has two
    // vertices, and the first ring's two edges cover it between them.
    umring_Piece* r1 = ring({{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}});
    umring_Piece* r2 = ring({{5, 5, 15, 5}, {15, 5, 15, 15}, {15, 15, 5, 15}, {5, 15, 5, 5}});
    ListHeader* rings = nullptr;
    ASSERT_TRUE(list_create(&rings));
    list_append(rings, r1);
    list_append(rings, r2);
    ListHeader *crossings = nullptr, *clean = nullptr, *crossing = nullptr;
    ASSERT_TRUE(list_create(&crossings) && list_create(&clean) && list_create(&crossing));
    ASSERT_TRUE(umring_splitByIntersections(nullptr, crossings, clean, crossing, rings));
    EXPECT_EQ(list_count(crossings), 2);
    EXPECT_EQ(list_count(crossing), 2);
    umring_Graph* graph = nullptr;
    ASSERT_TRUE(umring_buildGraph(nullptr, &graph, crossing, crossings));
    EXPECT_EQ(list_count(graph->vertices), 2);
    EXPECT_EQ(list_count(graph->edges), 4);
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, graph->edges); ok; ok = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        EXPECT_NE(e->start, nullptr);
        EXPECT_NE(e->end, nullptr);
        EXPECT_NE(e->start, e->end);
    }
    umring_graphFree(nullptr, &graph, crossings);
    for (bool ok = list_first(&n, crossings); ok; ok = list_next(&n, n))
        EXPECT_EQ(umring_nodeCrossing(n)->vertex, nullptr);
    umring_crossingListFree(nullptr, &crossings);
    list_destroy(nullptr, &clean);
    list_destroy(nullptr, &crossing);
    umring_pieceListFree(nullptr, &rings);
    for (umring_Piece* p : {square, a, b, c, jump})
        umring_pieceFree(nullptr, &p);
}
