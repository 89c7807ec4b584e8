// Geographic systems and geodesics against PROJ's own geod program on the same positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "system.h"

namespace {

// geod's inverse (latitude first, as geod reads them) on an ellipsoid: the distance in metres.
bool geod(const std::string& ellipsoid, double lon1, double lat1, double lon2, double lat2, double& metres) {
    char line[256];
    std::snprintf(line, sizeof line, "echo '%.10f %.10f %.10f %.10f' | geod %s -I -f %%.6f 2>/dev/null", lat1,
                  lon1, lat2, lon2, ellipsoid.c_str());
    FILE* p = popen(line, "r");
    if (!p) return false;
    double az1 = 0, az2 = 0;
    int n = std::fscanf(p, "%lf %lf %lf", &az1, &az2, &metres);
    pclose(p);
    return n == 3;
}

TEST(GeographicSystem, KnowsGeographicSystemsAndTheirEllipsoids) {
    double a = 0, f = 0;
    ASSERT_EQ(SYSgeographicSystem("EPSG:4326", &a, &f), 1);
    EXPECT_DOUBLE_EQ(a, 6378137.0);
    EXPECT_NEAR(1 / f, 298.257223563, 1e-9);
    ASSERT_EQ(SYSgeographicSystem("GEO", &a, &f), 1);
    EXPECT_DOUBLE_EQ(a, 6378137.0);
    // NAD27 on Clarke 1866.
    ASSERT_EQ(SYSgeographicSystem("EPSG::4267", &a, &f), 1);
    EXPECT_DOUBLE_EQ(a, 6378206.4);
    EXPECT_NEAR(1 / f, 294.978698213898, 1e-6);
    // Projected systems, unknown codes and nothing are not geographic.
    EXPECT_EQ(SYSgeographicSystem("EPSG:25832", &a, &f), 0);
    EXPECT_EQ(SYSgeographicSystem("GK3-S", &a, &f), 0);
    EXPECT_EQ(SYSgeographicSystem("EPSG:999999", &a, &f), 0);
    EXPECT_EQ(SYSgeographicSystem("", &a, &f), 0);
    EXPECT_EQ(SYSgeographicSystem(nullptr, &a, &f), 0);
}

TEST(GeodesicDistance, MatchesGeod) {
    struct Case {
        double lon1, lat1, lon2, lat2;
    } cases[] = {{8.6800, 50.1100, 8.6812, 50.1105}, // some 100 m
                 {8.68, 50.11, 9.0, 50.2},           // some 25 km
                 {-79.0, 35.5, 9.0, 50.0},           // across the ocean
                 {0.0, -89.9, 179.0, 89.9}};         // nearly from pole to pole
    for (const Case& c : cases) {
        double expected = 0;
        ASSERT_TRUE(geod("+ellps=WGS84", c.lon1, c.lat1, c.lon2, c.lat2, expected));
        double a = 0, f = 0;
        ASSERT_EQ(SYSgeographicSystem("EPSG:4326", &a, &f), 1);
        // geod prints millimetres.
        EXPECT_NEAR(SYSgeodesicDistance(a, f, c.lon1, c.lat1, c.lon2, c.lat2), expected, 6e-4) << c.lon1;
    }
    double expected = 0;
    ASSERT_TRUE(geod("+ellps=clrk66", -79.0, 35.5, -78.99, 35.51, expected));
    EXPECT_NEAR(SYSgeodesicDistance(6378206.4, 1 / 294.978698213898, -79.0, 35.5, -78.99, 35.51), expected,
                6e-4);
    // A latitude beyond the pole is no position.
    EXPECT_TRUE(std::isnan(SYSgeodesicDistance(6378137.0, 1 / 298.257223563, 0, 91, 0, 0)));
}

TEST(GeodesicArea, HasTheRingsSenseAndCountsAClosingPointOnce) {
    const double a = 6378137.0, f = 1 / 298.257223563;
    // A quadrilateral of 0.0004 by 0.0003 degrees at 50 degrees north: about 28.6 m by 33.4 m.
    double xs[] = {8.68, 8.6804, 8.6804, 8.68, 8.68};
    double ys[] = {50.11, 50.11, 50.1103, 50.1103, 50.11};
    double open = SYSgeodesicArea(a, f, xs, ys, 4);
    double closed = SYSgeodesicArea(a, f, xs, ys, 5);
    EXPECT_DOUBLE_EQ(open, closed);
    // Its sides by geod, multiplied: the area of so small a quadrilateral within a square decimetre.
    double south = 0, west = 0;
    ASSERT_TRUE(geod("+ellps=WGS84", 8.68, 50.11, 8.6804, 50.11, south));
    ASSERT_TRUE(geod("+ellps=WGS84", 8.68, 50.11, 8.68, 50.1103, west));
    double north = 0;
    ASSERT_TRUE(geod("+ellps=WGS84", 8.68, 50.1103, 8.6804, 50.1103, north));
    EXPECT_NEAR(open, (south + north) / 2 * west, 0.01);
    EXPECT_GT(open, 0); // counter-clockwise
    double backX[] = {8.68, 8.68, 8.6804, 8.6804};
    double backY[] = {50.11, 50.1103, 50.1103, 50.11};
    EXPECT_NEAR(SYSgeodesicArea(a, f, backX, backY, 4), -open, 1e-6);
    EXPECT_EQ(SYSgeodesicArea(a, f, xs, ys, 2), 0.0);
    double bad[] = {0, 1, 91};
    EXPECT_TRUE(std::isnan(SYSgeodesicArea(a, f, xs, bad, 3)));
}

} // namespace
