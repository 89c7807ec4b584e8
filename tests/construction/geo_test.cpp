// The core's plane geometry that the construction commands use: perpendicular feet, distances between
// segments, angle differences and the crossings of a straight with an arc.
#include <gtest/gtest.h>

#include <cmath>

#include "core.h"

namespace {
// Checks each geometry function against results worked out by hand, with no session or work file
// needed. The feet and the straight-arc crossings run from tables, one test per row, where the
// expected return code or count stands beside the inputs; the other functions are called directly
// with literal values. No test shares changing state with another, so they run in any order.
constexpr double kPi = 3.14159265358979323846;

struct FootCase {
    const char* name;
    double px, py, ax, ay, bx, by;
    // The expected return value: 0 for a foot between a and b, -1 before a, 1 beyond b, and -2
    // when a and b coincide; the foot is then a itself. It is not clamped to the segment: "before"
    // expects (-3, 0), not (0, 0).
    int where;
    double fx, fy;
};
class Foot : public ::testing::TestWithParam<FootCase> {};
TEST_P(Foot, LiesWhereItShould) {
    const FootCase& c = GetParam();
    // No row expects 99, so an output left unwritten fails the checks of the foot.
    double fx = 99, fy = 99, t = 99;
    EXPECT_EQ(GEOperpendicularToLine(c.px, c.py, c.ax, c.ay, c.bx, c.by, &fx, &fy, &t), c.where);
    EXPECT_NEAR(fx, c.fx, 1e-12);
    EXPECT_NEAR(fy, c.fy, 1e-12);
}
INSTANTIATE_TEST_SUITE_P(Cases, Foot,
                         ::testing::Values(FootCase{"inside", 5, 5, 0, 0, 10, 0, 0, 5, 0},
                                           FootCase{"before", -3, 2, 0, 0, 10, 0, -1, -3, 0},
                                           FootCase{"beyond", 12, -1, 0, 0, 10, 0, 1, 12, 0},
                                           FootCase{"slanted", 0, 10, 0, 0, 10, 10, 0, 5, 5},
                                           FootCase{"zero_length_line", 3, 4, 1, 1, 1, 1, -2, 1, 1}),
                         [](const ::testing::TestParamInfo<FootCase>& i) {
                             // gtest makes this part of the test's name, so a row's name must be
                             // unique in its table and hold only letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST(Geo, DistanceBetweenSegments) {
    EXPECT_DOUBLE_EQ(GEOdistanceLineLine(0, 0, 10, 0, 5, -5, 5, 5), 0.0) << "crossing";
    EXPECT_DOUBLE_EQ(GEOdistanceLineLine(0, 0, 10, 0, 0, 3, 10, 3), 3.0) << "parallel";
    // The nearest points are the ends (10, 0) and (13, 4): sides 3 and 4 give 5, where the endless
    // line would give 4.
    EXPECT_DOUBLE_EQ(GEOdistanceLineLine(0, 0, 10, 0, 13, 4, 20, 4), 5.0) << "end to end";
    EXPECT_DOUBLE_EQ(GEOdistancePointLine(13, 4, 0, 0, 10, 0), 5.0);
}

TEST(Geo, AnglesStayInOneTurn) {
    EXPECT_DOUBLE_EQ(GEOnormAngle(-kPi / 2), 1.5 * kPi);
    EXPECT_DOUBLE_EQ(GEOnormAngle(2 * kPi), 0.0);
    // The turn runs counterclockwise from the first angle to the second, so swapping 0.1 and 0.2
    // below gives 2 * kPi - 0.1 instead of 0.1.
    EXPECT_DOUBLE_EQ(GEOdiffAngles(1.5 * kPi, 0.5 * kPi), kPi);
    EXPECT_NEAR(GEOdiffAngles(0.1, 0.2), 0.1, 1e-15);
    EXPECT_NEAR(GEOdiffAngles(0.2, 0.1), 2 * kPi - 0.1, 1e-15);
    EXPECT_NEAR(GEOenclosingAngle(0, 0, 1, 0, 0, 1), kPi / 2, 1e-15);
    EXPECT_NEAR(GEOenclosingAngle(0, 0, 0, 1, 1, 0), 1.5 * kPi, 1e-15);
}

struct ArcCase {
    const char* name;
    // The sign of r gives the direction from start to end: positive counterclockwise, negative
    // clockwise. Both ends belong to the arc, as "upper_half_ccw" counts angles 0 and kPi, and
    // equal angles mean the whole circle.
    double r, start, end;
    int count;
};
class StraightArc : public ::testing::TestWithParam<ArcCase> {};
// The straight y = 0 through the circle of radius 2 about the origin meets it at (2, 0) and (-2, 0).
TEST_P(StraightArc, KeepsOnlyCrossingsOnTheArc) {
    const ArcCase& c = GetParam();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, t1 = 0, t2 = 0;
    EXPECT_EQ(GEOintersectStraightArc(-5, 0, 5, 0, 0, 0, c.r, c.start, c.end, &x1, &y1, &x2, &y2, &t1, &t2),
              c.count);
    if (c.count == 1) {
        // The one crossing left may be (2, 0) or (-2, 0), depending on the row, and is expected in
        // the first output pair.
        EXPECT_NEAR(std::fabs(x1), 2.0, 1e-12);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, StraightArc,
                         ::testing::Values(ArcCase{"upper_half_ccw", 2, 0, kPi, 2},
                                           ArcCase{"first_quadrant_ccw", 2, 0.1, kPi / 2, 0},
                                           ArcCase{"second_quadrant_ccw", 2, kPi / 2, 1.5 * kPi, 1},
                                           ArcCase{"first_quadrant_cw", -2, kPi / 2, 0.1, 0},
                                           ArcCase{"cw_through_the_bottom", -2, kPi / 2, 0.1 + kPi, 1},
                                           ArcCase{"full_circle", 2, 1.0, 1.0, 2}),
                         [](const ::testing::TestParamInfo<ArcCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(Geo, ParallelStraightsDoNotMeet) {
    double x, y;
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 10, 0, 0, 1, 10, 1, &x, &y, nullptr, nullptr), 0);
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 10, 0, 5, 5, 5, 5, &x, &y, nullptr, nullptr), 0)
        << "a point is no line";
    // Nearly parallel but not parallel: they meet far away, exactly where the algebra says.
    ASSERT_EQ(GEOintersectStraightStraight(0, 0, 1000, 0, 0, 1, 1000, 0.999, &x, &y, nullptr, nullptr), 1);
    // The second line falls 0.001 over 1000, so y = 1 - x / 1e6 reaches 0 at x = 1e6.
    EXPECT_NEAR(x, 1e6, 1e-3);
    EXPECT_NEAR(y, 0, 1e-9);
}
} // namespace
