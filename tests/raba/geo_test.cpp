// The core's plane geometry: crossings of straights, segments and circles, with the parallel and tangent
// cases.
#include <gtest/gtest.h>

#include <cmath>

#include "core.h"

// Checks plane geometry functions, and a parser of coordinate texts, against small figures whose
// answers can be worked out by hand. The crossing functions return how many points they found and
// write the points, and often their positions along the straights, through pointers. The cases
// concentrate on the borders where the count changes: parallel, touching, ending on the figure,
// zero length.
TEST(GeoStraights, CrossingsParallelsAndSegments) {
    double x, y, t1, t2;
    ASSERT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 1, -1, 1, 1, &x, &y, &t1, &t2), 1);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 0);
    // A position is the fraction of the way from a straight's first point to its second: x = 1 on
    // the way from 0 to 2 gives 0.5.
    EXPECT_DOUBLE_EQ(t1, 0.5);
    EXPECT_DOUBLE_EQ(t2, 0.5);
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 0, 1, 5, 1, &x, &y, nullptr, nullptr), 0)
        << "parallel";
    // Two coinciding straights answer 0 just as parallel ones do, so 0 does not prove that they
    // share no point.
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 3, 0, 5, 0, &x, &y, nullptr, nullptr), 0)
        << "one straight";
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 0, 0, 3, 0, 5, 1, &x, &y, nullptr, nullptr), 0)
        << "degenerate";
    // Straights cross beyond the segments' ends: the segment tests say no.
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, &t1, nullptr), 1);
    // The crossing at x = 3 lies three lengths of the first piece from its start. A position
    // outside 0 to 1 is what the segment variants reject.
    EXPECT_DOUBLE_EQ(t1, 3);
    EXPECT_EQ(GEOintersectLineLine(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, nullptr, nullptr), 0);
    // Only the second pair of points is bounded here. The crossing has t1 = 3 but t2 = 0.5, so it
    // counts; in the next call the second piece starts at y = 1 and never comes down to y = 0.
    EXPECT_EQ(GEOintersectStraightLine(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, nullptr, nullptr), 1);
    EXPECT_EQ(GEOintersectStraightLine(0, 0, 1, 0, 3, 1, 3, 2, &x, &y, nullptr, nullptr), 0);
    EXPECT_EQ(GEOintersectLineLine(0, 0, 2, 0, 2, 0, 2, 5, &x, &y, nullptr, nullptr), 1) << "ends included";
}

TEST(GeoCircles, StraightAndCircleInOrderAlongTheStraight) {
    double x1, y1, x2, y2, t1, t2;
    ASSERT_EQ(GEOintersectStraightCircle(5, 0, -5, 0, 0, 0, -2, &x1, &y1, &x2, &y2, &t1, &t2), 2);
    EXPECT_DOUBLE_EQ(x1, 2);
    EXPECT_DOUBLE_EQ(x2, -2);
    // The order follows the direction of travel, not x: from 5 towards -5 the straight meets x = 2
    // at 0.3 and x = -2 at 0.7.
    EXPECT_LT(t1, t2);
    ASSERT_EQ(GEOintersectStraightCircle(-5, 2, 5, 2, 0, 0, 2, &x1, &y1, &x2, &y2, &t1, &t2), 1);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(y1, 2);
    EXPECT_EQ(GEOintersectStraightCircle(-5, 2.1, 5, 2.1, 0, 0, 2, &x1, &y1, &x2, &y2, &t1, &t2), 0);
    EXPECT_EQ(GEOintersectStraightCircle(1, 1, 1, 1, 0, 0, 2, &x1, &y1, &x2, &y2, &t1, &t2), 0);
}

TEST(GeoCircles, CircleAndCircle) {
    struct Case {
        double c2x, r1, r2;
        // The answer is a count except for 3, which means that both circles are the same. With
        // radii 2 and 1, centres 0.5 apart give 0 because one circle lies inside the other; 1
        // apart, they touch from inside.
        int n;
    } cases[] = {
        {1, 1, 1, 2}, {2, 1, 1, 1}, {3, 1, 1, 0}, {0.5, 2, 1, 0}, {1, 2, 1, 1}, {0, 1, 1, 3}, {0, 1, 2, 0},
    };
    for (const auto& c : cases) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int n = GEOintersectCircleCircle(0, 0, c.r1, c.c2x, 0, c.r2, &x1, &y1, &x2, &y2);
        EXPECT_EQ(n, c.n) << c.c2x << " " << c.r1 << " " << c.r2;
        // The answer 3 must be kept out, as it comes with no single points to measure.
        if (n == 1 || n == 2) {
            EXPECT_NEAR(std::hypot(x1, y1), c.r1, 1e-12);
            EXPECT_NEAR(std::hypot(x1 - c.c2x, y1), c.r2, 1e-12);
        }
        if (n == 2) {
            EXPECT_NEAR(std::hypot(x2, y2), c.r1, 1e-12);
            EXPECT_GT(y1, 0) << "the crossing left of centre 1 -> centre 2 first";
            EXPECT_LT(y2, 0);
        }
    }
    double x1, y1;
    ASSERT_EQ(GEOintersectCircleCircle(0, 0, 2, 1, 0, 1, &x1, &y1, nullptr, nullptr), 1) << "inner tangent";
    EXPECT_NEAR(x1, 2, 1e-12);
    // With the small circle first, the touching point lies on the side away from the second
    // centre: -1 is 1 from the origin and 2 from (1, 0).
    ASSERT_EQ(GEOintersectCircleCircle(0, 0, 1, 1, 0, 2, &x1, &y1, nullptr, nullptr), 1);
    EXPECT_NEAR(x1, -1, 1e-12);
}

TEST(GeoAngles, AngleDistanceAndExactComparison) {
    EXPECT_EQ(GEOangle(0, 0, 0, 0), 0.0);
    EXPECT_NEAR(GEOangle(0, 0, 0, -1), 3 * 3.141592653589793 / 2, 1e-15);
    // Adding a full turn to an angle this close below 0 would round to the full turn itself, so
    // the answer has to be 0.
    EXPECT_EQ(GEOangle(0, 0, 1, -1e-300), 0.0);
    EXPECT_EQ(GEOdistance(1, 1, 4, 5), 5.0);
    EXPECT_TRUE(GEOcmpPoints(1, 2, 1, 2));
    // The neighbouring double already counts as different; no tolerance applies.
    EXPECT_FALSE(GEOcmpPoints(1, 2, std::nextafter(1.0, 2.0), 2));
}

TEST(CoordinateText, TypedWaysKeywordsAndNonCoordinates) {
    struct Case {
        const char* text;
        // 0 means the text was understood, 1 that it is no coordinate.
        int answer;
        // The letter sets the kind, but a number after a #P position replaces it: "#P 1 2 2" gives
        // 2. Kind 5 chosen that way reports 0, 0 like the bare keyword, while 0 and 12 are
        // refused, as is such a number after #L.
        int kind;
        double x, y;
    } cases[] = {
        {"#P 1 2", 0, 3, 1, 2},
        {"1.5 -2", 0, 3, 1.5, -2},
        {"3,4", 0, 3, 3, 4},
        {" 3 , 4 ", 0, 3, 3, 4},
        {"#L 1 2", 0, 1, 1, 2},
        {"#r 1e2 2", 0, 2, 100, 2},
        {"#C -1 -2", 0, 4, -1, -2},
        {"#P 7 8 WNR 2", 0, 3, 7, 8},
        {"#CON", 0, 5, 0, 0},
        {"#Continue", 0, 5, 0, 0},
        {"#RPT", 0, 6, 0, 0},
        {"#CLS", 0, 7, 0, 0},
        {"#S", 0, 7, 0, 0},
        {"#ebd", 0, 8, 0, 0},
        {"#PTR_1f", 1, 0, 0, 0},
        {"Haus", 1, 0, 0, 0},
        {"1", 1, 0, 0, 0},
        {"1 2 3", 1, 0, 0, 0},
        {"#P 1", 1, 0, 0, 0},
        {"#X 1 2", 1, 0, 0, 0},
        {"#P1 2", 1, 0, 0, 0},
        {"inf 2", 1, 0, 0, 0},
        {"0x10 2", 1, 0, 0, 0},
        {"", 1, 0, 0, 0},
        {"#P 1 2 WNR", 1, 0, 0, 0},
        {"#P 1 2 2", 0, 2, 1, 2},
        {"#P 12 15 9", 0, 9, 12, 15},
        {"#P 1 2 5 WNR 1", 0, 5, 0, 0},
        {"#P 1 2 0", 1, 0, 0, 0},
        {"#L 1 2 2", 1, 0, 0, 0},
        {"#P 1 2 12", 1, 0, 0, 0},
        {"#SX", 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int kind = 0;
        double x = 0, y = 0;
        EXPECT_EQ(SYSconvertToCoordinate(c.text, &kind, &x, &y), c.answer) << '"' << c.text << '"';
        // After a refusal nothing is promised here about the outputs.
        if (c.answer != 0) continue;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
    EXPECT_EQ(SYSconvertToCoordinate("#P 1 2", nullptr, nullptr, nullptr), 0) << "the outputs may be none";
    EXPECT_EQ(SYSconvertToCoordinate(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(GeoCircles, CircleAndSegmentKeepOnlyCrossingsOnTheSegment) {
    struct Case {
        const char* what;
        double ax, ay, bx, by;
        int count;
        // One expected point is enough: the only row with two crossings is symmetric about the
        // origin, so the second has x = -x1.
        double x1, y1;
    } cases[] = {
        // Circle about the origin with radius 2 (given negative: the sign does not matter).
        {"through the circle", -5, 0, 5, 0, 2, -2, 0},
        {"from inside outwards", 0, 0, 5, 0, 1, 2, 0},
        {"from outside inwards, the other way", 0, 5, 0, 0, 1, 0, 2},
        {"touching", -5, 2, 5, 2, 1, 0, 2},
        {"inside without reaching the circle", -1, 0, 1, 0, 0, 0, 0},
        {"short of the circle", 3, 0, 5, 0, 0, 0, 0},
        {"ending on the circle", 2, 0, 5, 0, 1, 2, 0},
        {"a point", 2, 0, 2, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No row expects a 9, so an output left unwritten shows up as a failure.
        double x1 = 9, y1 = 9, x2 = 9, y2 = 9;
        int n = GEOintersectCircleLine(0, 0, -2, c.ax, c.ay, c.bx, c.by, &x1, &y1, &x2, &y2);
        EXPECT_EQ(n, c.count) << c.what;
        if (n >= 1) {
            // A surviving crossing must move to the first place. From (0, 0) to (5, 0) the circle
            // is met at -0.4 and 0.4; the first is dropped and (2, 0) is reported as point 1.
            EXPECT_NEAR(x1, c.x1, 1e-12) << c.what;
            EXPECT_NEAR(y1, c.y1, 1e-12) << c.what;
        }
        if (n == 2) {
            EXPECT_NEAR(x2, -c.x1, 1e-12) << c.what;
        }
    }
    EXPECT_EQ(GEOintersectCircleLine(0, 0, 2, -5, 0, 5, 0, nullptr, nullptr, nullptr, nullptr), 2);
}

TEST(GeoCircles, ArcThroughThreePointsAndRotation) {
    double r = 0, cx = 9, cy = 9;
    // Success is 0 and failure -1, so the result must not be read as a truth value. The radius
    // comes before the centre in the outputs.
    ASSERT_EQ(GEOarcFrom3Points(1, 0, 0, 1, -1, 0, &r, &cx, &cy), 0);
    EXPECT_NEAR(r, 1, 1e-12) << "counter-clockwise: positive";
    EXPECT_NEAR(cx, 0, 1e-12);
    EXPECT_NEAR(cy, 0, 1e-12);
    ASSERT_EQ(GEOarcFrom3Points(-1, 0, 0, 1, 1, 0, &r, &cx, &cy), 0);
    EXPECT_NEAR(r, -1, 1e-12) << "clockwise: negative";
    EXPECT_EQ(GEOarcFrom3Points(0, 0, 1, 1, 2, 2, &r, &cx, &cy), -1) << "collinear";
    EXPECT_EQ(GEOarcFrom3Points(3, 3, 3, 3, 3, 3, &r, &cx, &cy), -1) << "coinciding";
    double x = 0, y = 0;
    GEOrotate(1, 0, std::acos(-1.0) / 2, &x, &y);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);
    // This form turns the point in place, so it depends on the call before it: (0, 1) turned by
    // half a circle gives (0, -1).
    GEOrotate(std::acos(-1.0), &x, &y);
    EXPECT_NEAR(y, -1, 1e-12);
}
