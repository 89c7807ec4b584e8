// The areas of the work file as the OGC services hand them out: an area object keeps all its rings in area
// strings (DKA not 0), each ring begun by a point that does not connect (link code 3), and a jump back to the
// first ring between them. The rings are taken apart here and nested into polygons (outer rings, their holes,
// islands in holes as polygons of their own), so that a feature service writes every outer ring and hole and
// a feature-info click finds the area that contains the point.
#pragma once

#include <vector>

#include "core.h"

namespace webgate::ogc {

struct AreaPoint {
    double x, y, z;
};
using AreaRing = std::vector<AreaPoint>;
struct AreaPolygon {
    AreaRing outer;
    std::vector<AreaRing> holes;
};

// The closed rings of an object's area strings, in their order; none for an object without area strings.
std::vector<AreaRing> ogc_areaRings(DBObject* object);

// The rings nested by containment: a ring inside an even number of others is an outer ring, one inside an
// odd number a hole of the smallest ring around it.
std::vector<AreaPolygon> ogc_areaPolygons(const std::vector<AreaRing>& rings);

// The area the polygons cover (their holes taken off).
double ogc_areaSize(const std::vector<AreaPolygon>& polygons);

// Whether the point lies inside the polygons (on an outer ring and not in a hole; a boundary point counts).
bool ogc_areaContains(const std::vector<AreaPolygon>& polygons, double x, double y);

} // namespace webgate::ogc
