// Coordinate transformations against PROJ's own cs2cs on the same points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "codes.h"
#include "system.h"

namespace {

// cs2cs with easting/longitude first on both sides ("-d 6" for six decimals); answers x and y of one point.
bool cs2cs(const std::string& from, const std::string& to, double x, double y, double& ox, double& oy) {
    std::string cmd = "echo '" + std::to_string(x) + " " + std::to_string(y) +
                      "' | cs2cs -d 6 " + from + " +to " + to + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    int n = std::fscanf(p, "%lf %lf", &ox, &oy);
    pclose(p);
    return n == 2;
}

// PROJ definitions with easting first for cs2cs, which otherwise keeps the EPSG axis order.
const char* kGeo = "+proj=longlat +datum=WGS84";
const char* kGk3 = "EPSG:31467";

struct Case {
    const char* name;
    const char* source;
    const char* target;
    const char* cs2csSource;
    const char* cs2csTarget;
    double x, y;
};

class TransformTable : public ::testing::TestWithParam<Case> {};

TEST_P(TransformTable, MatchesCs2cs) {
    const Case& c = GetParam();
    double x = c.x, y = c.y;
    ASSERT_EQ(0, SYStransformCoordinateExtern(c.source, c.target, nullptr, &x, &y, 1, 0, 0));
    double ex = 0, ey = 0;
    // cs2cs takes and shows the northing first for EPSG:31467 ("northing, easting" axes).
    bool gkIn = std::string(c.cs2csSource) == kGk3;
    ASSERT_TRUE(cs2cs(c.cs2csSource, c.cs2csTarget, gkIn ? c.y : c.x, gkIn ? c.x : c.y, ex, ey));
    if (std::string(c.cs2csTarget) == kGk3) std::swap(ex, ey);
    EXPECT_NEAR(ex, x, 1e-5);
    EXPECT_NEAR(ey, y, 1e-5);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Points, TransformTable,
    ::testing::Values(Case{"GeoToGk3Kassel", "GEO", "GK3-S", kGeo, kGk3, 9.4797, 51.3127},
                      Case{"Epsg4326DoubleColonToEpsg31467", "EPSG::4326", "EPSG:31467", kGeo, kGk3, 9.0, 50.0},
                      Case{"LowerCaseEpsg", "epsg:4326", "epsg::31467", kGeo, kGk3, 8.6821, 50.1109},
                      Case{"Gk3ToGeo", "GK3-S", "GEO", kGk3, kGeo, 3500074.92, 5540407.24}),
    caseName);

TEST(Transform, Gk3BackAndForthKeepsThePoint) {
    double xs[2] = {3500000.0, 3567890.5};
    double ys[2] = {5500000.0, 5712345.25};
    ASSERT_EQ(0, SYStransformCoordinateExtern("GK3-S", "EPSG::4326", nullptr, xs, ys, 2, 0, 0));
    EXPECT_NEAR(8.99, xs[0], 0.1); // the zone's meridian is 9 degrees east
    ASSERT_EQ(0, SYStransformCoordinateExtern("EPSG::4326", "GK3-S", nullptr, xs, ys, 2, 0, 0));
    EXPECT_NEAR(3500000.0, xs[0], 1e-4);
    EXPECT_NEAR(5712345.25, ys[1], 1e-4);
}

TEST(Transform, ZoneParametersChangeTheMeridianStrip) {
    // Zone 3 to zone 2 of DHDN: a point is given in both strips as EPSG:31467 and EPSG:31466 place it.
    TransformValue v[4];
    v[0].i = 3;
    v[1].i = 1;
    v[2].i = 2;
    v[3].i = 1;
    double x = 3420000.0, y = 5560000.0;
    ASSERT_EQ(0, SYStransformCoordinateExtern("GK3-S", "GK3-S", v, &x, &y, 1, 2, 2));
    double ex = 0, ey = 0;
    ASSERT_TRUE(cs2cs("EPSG:31467", "EPSG:31466", 5560000.0, 3420000.0, ey, ex)); // northing first in and out
    EXPECT_NEAR(ex, x, 1e-4);
    EXPECT_NEAR(ey, y, 1e-4);
    EXPECT_LT(x, 3000000.0); // zone 2 eastings begin with 2
}

TEST(Transform, UnknownSystemsAndBadValuesAreRefused) {
    double x = 9, y = 50;
    EXPECT_EQ(ERR_UNKNOWN_COORDSYS, SYStransformCoordinateExtern("NOSUCH", "GEO", nullptr, &x, &y, 1, 0, 0));
    EXPECT_EQ(ERR_UNKNOWN_COORDSYS, SYStransformCoordinateExtern("GEO", "EPSG:99999999", nullptr, &x, &y, 1, 0, 0));
    EXPECT_EQ(ERR_UNKNOWN_COORDSYS, SYStransformCoordinateExtern("EPSG:", "GEO", nullptr, &x, &y, 1, 0, 0));
    EXPECT_EQ(ERR_UNKNOWN_COORDSYS, SYStransformCoordinateExtern(nullptr, "GEO", nullptr, &x, &y, 1, 0, 0));
    TransformValue v[2];
    v[0].i = 9; // no such zone
    v[1].i = 1;
    EXPECT_EQ(ERR_ARGUMENTS, SYStransformCoordinateExtern("GK3-S", "GEO", v, &x, &y, 1, 2, 0));
    EXPECT_EQ(ERR_ARGUMENTS, SYStransformCoordinateExtern("GEO", "GK3-S", v, &x, &y, 1, 1, 0));
    double nx = std::nan(""), ny = 50;
    EXPECT_EQ(ERR_ARGUMENTS, SYStransformCoordinateExtern("GEO", "GK3-S", nullptr, &nx, &ny, 1, 0, 0));
    EXPECT_EQ(9.0, x); // a refused call leaves the points alone
    EXPECT_EQ(0, SYStransformCoordinateExtern("GEO", "GK3-S", nullptr, nullptr, nullptr, 0, 0, 0));
}

} // namespace
