// raba membership, arcs, intersections and distances, at the initial tolerance.
#include <gtest/gtest.h>

#include <cmath>

#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfSqrt2 = 0.7071067811865476;
} // namespace

TEST(RabaMembership, SegmentsAndLines) {
    struct Case {
        double px, py;
        bool onSegment, onLine;
    } cases[] = {
        {0, 0, true, true},        // A itself
        {0.000005, 0, true, true}, // A within the tolerance
        {5, 0, true, true},        // between
        {10, 0, true, true},       // B
        {12, 0, false, true},      // beyond B: on the line only
        {-3, 0, false, true},      // before A
        {5, 1, false, false},      // beside
        {5, 0.00001, true, true},  // unit vectors still opposite within the tolerance
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raba_pointOnSegment(c.px, c.py, 0, 0, 10, 0), c.onSegment) << c.px << "," << c.py;
        EXPECT_EQ(raba_pointOnLine(c.px, c.py, 0, 0, 10, 0), c.onLine) << c.px << "," << c.py;
    }
}

TEST(RabaMembership, ZeroLengthSegments) {
    EXPECT_TRUE(raba_pointOnSegment(2, 2, 2, 2, 2, 2));
    EXPECT_FALSE(raba_pointOnSegment(3, 2, 2, 2, 2, 2));
    EXPECT_TRUE(raba_pointOnLine(2, 2, 2, 2, 2, 2));
    EXPECT_FALSE(raba_pointOnLine(3, 2, 2, 2, 2, 2)) << "two equal points fix no line";
    double x1, y1, x2, y2;
    EXPECT_EQ(raba_intersectSegmentCircle(1, 0, 1, 0, 0, 0, 1, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(raba_intersectSegmentArc(1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(raba_intersectLineArc(1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, &x1, &y1, &x2, &y2), 0);
}

TEST(RabaMembership, CirclesAndArcsAcrossZeroAndBothSenses) {
    struct Case {
        double r, sx, sy, ex, ey, px, py;
        bool on;
    } cases[] = {
        {1, 1, 0, 0, 1, kHalfSqrt2, kHalfSqrt2, true}, // quarter arc, counter-clockwise
        {1, 1, 0, 0, 1, -1, 0, false},
        {-1, 1, 0, 0, 1, -1, 0, true}, // the same ends clockwise: three quarters
        {-1, 1, 0, 0, 1, kHalfSqrt2, kHalfSqrt2, false},
        {1, 1, 0, 0, 1, 1, 0, false}, // the start itself is not inside
        {1, 1, 0, 0, 1, 0, 1, false}, // nor the end
        {1, 1, 0, 1, 0, -1, 0, true}, // S equal to E: the full circle
        {1, 1, 0, 1, 0, 1, 0, true},
        {1, 0, -1, 0, 1, 1, 0, true}, // across bearing 0
        {1, 0, -1, 0, 1, -1, 0, false},
        {-1, 0, 1, 0, -1, 1, 0, true},    // clockwise across bearing 0
        {1, 1, 0, 0, 1, 0.5, 0.5, false}, // inside the circle, not on it
        {2, 2, 0, 0, 2, std::sqrt(2.0), std::sqrt(2.0), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raba_pointOnArc(c.px, c.py, 0, 0, c.r, c.sx, c.sy, c.ex, c.ey), c.on)
            << "r " << c.r << " S " << c.sx << "," << c.sy << " E " << c.ex << "," << c.ey << " P " << c.px
            << "," << c.py;
    EXPECT_TRUE(raba_pointOnCircle(0, -2.000005, 0, 0, -2));
    EXPECT_FALSE(raba_pointOnCircle(0, -2.00002, 0, 0, 2));
}

TEST(RabaMembership, DirectionsAndTangents) {
    double ux, uy, vx, vy;
    raba_segmentDirections(3, 4, 0, 0, 5, 5, 5, 5, &ux, &uy, &vx, &vy);
    EXPECT_DOUBLE_EQ(ux, 0.6);
    EXPECT_DOUBLE_EQ(uy, 0.8);
    EXPECT_EQ(vx, 0.0) << "a vector of length 0 stays (0, 0)";
    EXPECT_EQ(vy, 0.0);
    EXPECT_TRUE(raba_unitVector(0, 0, 2, 0, 1, &ux, &uy));
    EXPECT_EQ(ux, -1.0);
    EXPECT_TRUE(raba_unitVector(0, 0, 2, 0, 0, &ux, &uy));
    EXPECT_EQ(ux, 1.0);
    EXPECT_FALSE(raba_unitVector(1, 1, 1, 1, 0, &ux, &uy));
    // Counter-clockwise quarter from (1,0) to (0,1): backwards at S is -y, onwards at E is -x.
    raba_arcTangent(0, 0, 1, 1, 0, 0, 1, 1, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 0.0);
    EXPECT_DOUBLE_EQ(uy, -1.0);
    raba_arcTangent(0, 0, 1, 1, 0, 0, 1, 0, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, -1.0);
    EXPECT_DOUBLE_EQ(uy, 0.0);
    raba_arcTangent(0, 0, -1, 1, 0, 0, 1, 1, &ux, &uy); // clockwise: backwards at S is +y
    EXPECT_DOUBLE_EQ(uy, 1.0);
}

TEST(RabaArcs, FromThreePoints) {
    struct Case {
        double p[6];
        bool ok;
        double cx, cy, r;
    } cases[] = {
        {{1, 0, 0, 1, -1, 0}, true, 0, 0, 1},
        {{0, 0, 1, 1, 2, 0}, true, 1, 0, 1},
        {{4, 1, 2, 3, 0, 1}, true, 2, 1, 2},
        {{0, 0, 2, 0, 0, 0}, true, 1, 0, 1},  // P1 = P3: the circle on the diameter
        {{0, 0, 0, 0, 1, 1}, false, 0, 0, 0}, // P1 = P2
        {{0, 0, 1, 1, 1, 1}, false, 0, 0, 0}, // P2 = P3
        {{0, 0, 1, 1, 2, 2}, false, 0, 0, 0}, // collinear: no centre
        {{0, 0, 5, 0, 10, 0}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        double cx = -99, cy = -99, r = -99;
        bool ok = raba_arcFrom3Points(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], &cx, &cy, &r);
        EXPECT_EQ(ok, c.ok) << c.p[0] << "," << c.p[1] << " " << c.p[2] << "," << c.p[3];
        if (!ok || !c.ok) continue;
        EXPECT_NEAR(cx, c.cx, 1e-12);
        EXPECT_NEAR(cy, c.cy, 1e-12);
        EXPECT_NEAR(r, c.r, 1e-12);
    }
}

TEST(RabaArcs, SenseSweepLengthAndMidpoint) {
    EXPECT_EQ(raba_arcDirection(1, 0, 0, 1, -1, 0, 0, 0), 1.0);
    EXPECT_EQ(raba_arcDirection(-1, 0, 0, 1, 1, 0, 0, 0), -1.0);
    EXPECT_EQ(raba_arcDirection(1, 0, 1, 0, -1, 0, 0, 0), 0.0);
    EXPECT_EQ(raba_arcDirection(1, 0, -1, 0, 1, 0, 0, 0), 1.0) << "full circle";
    EXPECT_EQ(raba_arcDirection(0, -1, 1, 0, 0, 1, 0, 0), 1.0) << "counter-clockwise across bearing 0";
    EXPECT_EQ(raba_arcDirection(0, 1, 1, 0, 0, -1, 0, 0), -1.0) << "clockwise across bearing 0";

    struct Case {
        double r, sx, sy, ex, ey, sweep, mx, my;
    } cases[] = {
        {1, 1, 0, 0, 1, kPi / 2, kHalfSqrt2, kHalfSqrt2},
        {-1, 1, 0, 0, 1, 3 * kPi / 2, -kHalfSqrt2, -kHalfSqrt2},
        {1, 0, -1, 0, 1, kPi, 1, 0}, // across bearing 0
        {-2, 0, 2, 0, -2, kPi, 2, 0},
        {1, 1, 0, 1, 0, 0, 1, 0}, // same bearing: no sweep
    };
    for (const auto& c : cases) {
        double sweep = raba_arcSweep(0, 0, c.r, c.sx, c.sy, c.ex, c.ey);
        EXPECT_NEAR(sweep, c.sweep, 1e-14) << c.r;
        EXPECT_NEAR(raba_arcLength(0, 0, c.r, c.sx, c.sy, c.ex, c.ey), c.sweep * std::fabs(c.r), 1e-13);
        double mx, my;
        raba_arcMidpoint(0, 0, c.r, c.sx, c.sy, c.ex, c.ey, &mx, &my);
        EXPECT_NEAR(mx, c.mx, 1e-14) << c.r;
        EXPECT_NEAR(my, c.my, 1e-14) << c.r;
    }
    // The signed radius of an arc through three points: direction times radius.
    double cx, cy, r;
    ASSERT_TRUE(raba_arcFrom3Points(0, 0, 1, 1, 2, 0, &cx, &cy, &r));
    double signedR = raba_arcDirection(0, 0, 1, 1, 2, 0, cx, cy) * r;
    EXPECT_EQ(signedR, -1.0);
    EXPECT_NEAR(raba_arcLength(cx, cy, signedR, 0, 0, 2, 0), kPi, 1e-14);
}

TEST(RabaIntersections, LineAndCircle) {
    struct Case {
        double ax, ay, bx, by, r;
        int n;
        double x1, y1, x2, y2;
    } cases[] = {
        {-5, 0, 5, 0, 2, 2, 2, 0, -2, 0},                     // through the centre
        {-5, 2, 5, 2, 2, 1, 0, 2, 0, 0},                      // tangent: the foot
        {-5, 2.000005, 5, 2.000005, 2, 1, 0, 2.000005, 0, 0}, // tangent within the tolerance
        {-5, 3, 5, 3, 2, 0, 0, 0, 0, 0},                      // beside
        {0, -5, 0, 5, -2, 2, 0, 2, 0, -2},                    // the absolute radius
        {1, 1, 1, 1, 2, 0, 0, 0, 0, 0},                       // a line through two equal points
    };
    for (const auto& c : cases) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0, t1 = 0, t2 = 0;
        int n = raba_intersectLineCircle(c.ax, c.ay, c.bx, c.by, 0, 0, c.r, &x1, &y1, &x2, &y2, &t1, &t2);
        ASSERT_EQ(n, c.n) << c.ay;
        if (n >= 1) {
            EXPECT_NEAR(x1, c.x1, 1e-12);
            EXPECT_NEAR(y1, c.y1, 1e-12);
            // The positions along the line give the points back.
            EXPECT_NEAR(c.ax + t1 * (c.bx - c.ax), x1, 1e-12);
            EXPECT_NEAR(c.ay + t1 * (c.by - c.ay), y1, 1e-12);
        }
        if (n == 2) {
            EXPECT_NEAR(x2, c.x2, 1e-12);
            EXPECT_NEAR(y2, c.y2, 1e-12);
            EXPECT_NEAR(c.ax + t2 * (c.bx - c.ax), x2, 1e-12);
            EXPECT_NEAR(c.ay + t2 * (c.by - c.ay), y2, 1e-12);
        }
    }
    EXPECT_EQ(raba_intersectLineCircle(-5, 0, 5, 0, 0, 0, 2), 2) << "every output may be absent";
}

TEST(RabaIntersections, RestrictedToThePiecesThatExist) {
    double x1, y1, x2, y2;
    // Quarter arc (1,0) -> (0,1): the horizontal segment crosses the circle twice, once inside the arc. The
    // inside point comes first whichever order the raw intersection had.
    for (double dir : {1.0, -1.0}) {
        x1 = y1 = x2 = y2 = 0;
        int n =
            raba_intersectSegmentArc(-2 * dir, 0.6, 2 * dir, 0.6, 0, 0, 1, 1, 0, 0, 1, &x1, &y1, &x2, &y2);
        ASSERT_EQ(n, 1) << dir;
        EXPECT_NEAR(x1, 0.8, 1e-12);
        EXPECT_NEAR(y1, 0.6, 1e-12);
    }
    // The segment ends before the circle: nothing.
    EXPECT_EQ(raba_intersectSegmentArc(-2, 0.6, 0.5, 0.6, 0, 0, 1, 1, 0, 0, 1, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(raba_intersectSegmentCircle(-2, 0.6, 0.5, 0.6, 0, 0, 1, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, -0.8, 1e-12);
    EXPECT_EQ(raba_intersectSegmentCircle(-2, 0.6, 2, 0.6, 0, 0, 1, &x1, &y1, &x2, &y2), 2);
    // A line meeting the arc only at its end point: the strict test leaves it out.
    EXPECT_EQ(raba_intersectLineArc(-2, 0, 2, 0, 0, 0, 1, 1, 0, 0, 1, &x1, &y1, &x2, &y2), 0);
    // The clockwise three-quarter arc with the same ends keeps (-1, 0).
    ASSERT_EQ(raba_intersectLineArc(-2, 0, 2, 0, 0, 0, -1, 1, 0, 0, 1, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, -1, 1e-12);

    // Two unit circles 1 apart cross at (0.5, ±0.866).
    double h = std::sqrt(0.75);
    EXPECT_EQ(raba_intersectArcArc(0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, &x1, &y1, &x2, &y2), 2)
        << "full circles";
    // Upper half of the first (counter-clockwise (1,0)->(-1,0)) against the full second circle.
    ASSERT_EQ(raba_intersectCircleArc(0, 0, 1, 1, 0, -1, 0, 1, 0, 1, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, 0.5, 1e-12);
    EXPECT_NEAR(y1, h, 1e-12);
    // Lower half of the first against the upper half of the second: no common point.
    EXPECT_EQ(raba_intersectArcArc(0, 0, 1, -1, 0, 1, 0, 1, 0, 1, 2, 0, 0, 0, &x1, &y1, &x2, &y2), 0);
    // Touching circles give one point.
    ASSERT_EQ(raba_intersectArcArc(0, 0, 1, 1, 0, 1, 0, 2, 0, 1, 3, 0, 3, 0, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, 1, 1e-12);
    // One circle twice: the core's answer 3 is passed on; apart: 0.
    EXPECT_EQ(raba_intersectArcArc(0, 0, 1, 1, 0, 0, 1, 0, 0, -1, 0, 1, -1, 0, &x1, &y1, &x2, &y2), 3);
    EXPECT_EQ(raba_intersectCircleArc(0, 0, 1, 1, 0, 0, 1, 5, 0, 1, &x1, &y1, &x2, &y2), 0);
}

TEST(RabaDistances, PointsLinesSegmentsCirclesArcs) {
    double fx, fy;
    EXPECT_EQ(raba_distance(0, 0, 3, 4), 5.0);
    EXPECT_NEAR(raba_distancePointLine(5, 3, 0, 0, 10, 0, &fx, &fy), 3.0, 1e-12);
    EXPECT_NEAR(fx, 5, 1e-12);
    EXPECT_NEAR(raba_distancePointLine(15, -3, 0, 0, 10, 0), 3.0, 1e-12) << "the line is unbounded";
    EXPECT_NEAR(raba_distancePointLine(3, 4, 1, 1, 1, 1, &fx, &fy), std::hypot(2, 3), 1e-12);

    struct Seg {
        double px, py, d, nx, ny;
    } segs[] = {
        {5, 3, 3, 5, 0},   // level with the middle: the foot
        {13, 4, 5, 10, 0}, // beyond B: B
        {-3, -4, 5, 0, 0}, // before A: A
        {10, 2, 2, 10, 0}, // level with B itself
    };
    for (const auto& s : segs) {
        double nx, ny;
        EXPECT_NEAR(raba_distancePointSegment(s.px, s.py, 0, 0, 10, 0, &nx, &ny), s.d, 1e-12) << s.px;
        EXPECT_NEAR(nx, s.nx, 1e-12) << s.px;
        EXPECT_NEAR(ny, s.ny, 1e-12) << s.px;
    }
    double nx, ny;
    // A segment of length 0: both ends equally far, B.
    EXPECT_NEAR(raba_distancePointSegment(0, 3, 0, 0, 0, 0, &nx, &ny), 3, 1e-12);

    EXPECT_NEAR(raba_distancePointCircle(0, 5, 0, 0, -2, &nx, &ny), 3, 1e-12);
    EXPECT_NEAR(ny, 2, 1e-12);
    EXPECT_NEAR(raba_distancePointCircle(0, 0, 0, 0, 2, &nx, &ny), 2, 1e-12) << "from the centre";

    struct ArcCase {
        double px, py, d, nx, ny;
    } arcs[] = {
        {2, 2, std::hypot(2, 2) - 1, kHalfSqrt2, kHalfSqrt2},         // outside, ray meets the arc
        {0.3, 0.3, 1 - std::hypot(0.3, 0.3), kHalfSqrt2, kHalfSqrt2}, // inside the circle
        {0, -3, std::hypot(1, 3), 1, 0},                              // ray misses: nearer end S
        {-3, 0.5, std::hypot(3, 0.5), 0, 1},                          // ray misses: nearer end E
        {-1, -1, std::sqrt(5.0), 0, 1},                               // both ends equally far: E
    };
    for (const auto& a : arcs) {
        EXPECT_NEAR(raba_distancePointArc(a.px, a.py, 0, 0, 1, 1, 0, 0, 1, &nx, &ny), a.d, 1e-12) << a.px;
        EXPECT_NEAR(nx, a.nx, 1e-12) << a.px << "," << a.py;
        EXPECT_NEAR(ny, a.ny, 1e-12) << a.px << "," << a.py;
    }
}
