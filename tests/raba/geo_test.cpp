// The core's plane geometry: crossings of straights, segments and circles, with the parallel and tangent cases.
#include <gtest/gtest.h>

#include <cmath>

#include "core.h"

TEST(GeoStraights, CrossingsParallelsAndSegments) {
    double x, y, t1, t2;
    ASSERT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 1, -1, 1, 1, &x, &y, &t1, &t2), 1);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 0);
    EXPECT_DOUBLE_EQ(t1, 0.5);
    EXPECT_DOUBLE_EQ(t2, 0.5);
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 0, 1, 5, 1, &x, &y, nullptr, nullptr), 0) << "parallel";
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 2, 0, 3, 0, 5, 0, &x, &y, nullptr, nullptr), 0) << "one straight";
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 0, 0, 3, 0, 5, 1, &x, &y, nullptr, nullptr), 0) << "degenerate";
    // Straights cross beyond the segments' ends: the segment tests say no.
    EXPECT_EQ(GEOintersectStraightStraight(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, &t1, nullptr), 1);
    EXPECT_DOUBLE_EQ(t1, 3);
    EXPECT_EQ(GEOintersectLineLine(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, nullptr, nullptr), 0);
    EXPECT_EQ(GEOintersectStraightLine(0, 0, 1, 0, 3, -1, 3, 1, &x, &y, nullptr, nullptr), 1);
    EXPECT_EQ(GEOintersectStraightLine(0, 0, 1, 0, 3, 1, 3, 2, &x, &y, nullptr, nullptr), 0);
    EXPECT_EQ(GEOintersectLineLine(0, 0, 2, 0, 2, 0, 2, 5, &x, &y, nullptr, nullptr), 1) << "ends included";
}

TEST(GeoCircles, StraightAndCircleInOrderAlongTheStraight) {
    double x1, y1, x2, y2, t1, t2;
    ASSERT_EQ(GEOintersectStraightCircle(5, 0, -5, 0, 0, 0, -2, &x1, &y1, &x2, &y2, &t1, &t2), 2);
    EXPECT_DOUBLE_EQ(x1, 2);
    EXPECT_DOUBLE_EQ(x2, -2);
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
        int n;
    } cases[] = {
        {1, 1, 1, 2}, {2, 1, 1, 1}, {3, 1, 1, 0}, {0.5, 2, 1, 0}, {1, 2, 1, 1}, {0, 1, 1, 3}, {0, 1, 2, 0},
    };
    for (const auto& c : cases) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int n = GEOintersectCircleCircle(0, 0, c.r1, c.c2x, 0, c.r2, &x1, &y1, &x2, &y2);
        EXPECT_EQ(n, c.n) << c.c2x << " " << c.r1 << " " << c.r2;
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
    ASSERT_EQ(GEOintersectCircleCircle(0, 0, 1, 1, 0, 2, &x1, &y1, nullptr, nullptr), 1);
    EXPECT_NEAR(x1, -1, 1e-12);
}

TEST(GeoAngles, AngleDistanceAndExactComparison) {
    EXPECT_EQ(GEOangle(0, 0, 0, 0), 0.0);
    EXPECT_NEAR(GEOangle(0, 0, 0, -1), 3 * 3.141592653589793 / 2, 1e-15);
    EXPECT_EQ(GEOangle(0, 0, 1, -1e-300), 0.0);
    EXPECT_EQ(GEOdistance(1, 1, 4, 5), 5.0);
    EXPECT_TRUE(GEOcmpPoints(1, 2, 1, 2));
    EXPECT_FALSE(GEOcmpPoints(1, 2, std::nextafter(1.0, 2.0), 2));
}
