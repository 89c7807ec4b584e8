// Where a coordinate system may be used, for the shapefiles transformed into the work file's system on load.
// PROJ knows each system's area of use (a box in degrees of longitude and latitude); data transformed into a
// system far from its area lands distorted, thousands of kilometres from where the user's other plans lie.
#pragma once

#include <string>

namespace tervalo::converters::shapeconv {

struct AreaOfUse {
    double west = 0, south = 0, east = 0, north = 0; // degrees; west > east crosses the antimeridian
    std::string name;
};

struct AreaCheck {
    bool known = false;    // both systems and the data's position in degrees are known
    bool disjoint = false; // the areas of use of the two systems have no ground in common
    bool outside = false;  // the data lie wholly outside the area of use of the target system
    double distanceKm = 0; // from the data to the target system's area of use
    AreaOfUse from, to;
};

// The area of use of a system given as "EPSG:n" or "EPSG::n"; false when PROJ gives none.
bool shp_areaOfUse(const std::string& system, AreaOfUse& area);
// The check for data whose box (in the coordinates of `from`) is xmin..xmax, ymin..ymax, transformed into
// `to`. Nothing known (a system PROJ has no area for, a box it cannot take to degrees): known stays false.
AreaCheck shp_checkAreaOfUse(const std::string& from, const std::string& to, double xmin, double ymin,
                             double xmax, double ymax);

} // namespace tervalo::converters::shapeconv
