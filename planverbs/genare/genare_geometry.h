// The planar predicates of the area builder: angles between directions, a segment or an arc against a ray,
// a line against a circle, the point-in-polygon test, the centroid and the approximation of an arc by
// points. Fixed absolute tolerances of 1e-5 in plan units. The point-in-polygon test is also used by the
// text displacement of the annotation commands (crossing mode, a closed rectangle of five points).
#pragma once

#include "core.h"

struct GenarePoint {
    double x, y;
};

// Angles from the vector a->b to the vector c->d in [0, 2π), counter-clockwise / clockwise; -1 when either
// vector is shorter than 1e-5.
double genare_ccwAngle(GenarePoint a, GenarePoint b, GenarePoint c, GenarePoint d);
double genare_cwAngle(GenarePoint a, GenarePoint b, GenarePoint c, GenarePoint d);

// The segment start-end against the ray from rayStart through rayPoint (no far end). Results: -12 ray too
// short, -11 segment too short, 1 parallel, 0 no crossing, 21 a crossing, 22 the ray passes through an end
// of the segment or its start lies on the segment, 23 both. `codes[0]` gets 1 or 2 for the segment's start
// or end, `codes[1]` 3 or 4 for the ray's start or point (0 otherwise). Passing through an end shows message
// 33 or 34 of section "GENARE". `ctx` may be none (no message then).
int genare_intersectSegmentRay(WorkFile* ctx, GenarePoint start, GenarePoint end, GenarePoint rayStart,
                               GenarePoint rayPoint, GenarePoint* crossing, int codes[2]);
// The line through lineStart and linePoint (only its side of lineStart) against the arc that starts at
// `arcStart` on the circle about `centre` and runs `sweep` radians counter-clockwise. Results: -1 line too
// short, -2 radius too small, 0 no point, 1 or 2 crossings, 11 one point that touches, 12 two points of which
// one touches. Codes per point: 1 at the line start, 3 at the arc's start, 4 at its end, else 0.
int genare_intersectLineCircle(GenarePoint lineStart, GenarePoint linePoint, GenarePoint centre,
                               GenarePoint arcStart, double sweep, GenarePoint points[2], int codes[2]);
// The ray against the arc start - arcPoint - end: 21 with the first crossing, otherwise the line-circle
// result (0 or below).
int genare_intersectRayArc(GenarePoint rayStart, GenarePoint rayPoint, GenarePoint start,
                           GenarePoint arcPoint, GenarePoint end, GenarePoint* crossing);
// Mode 2 counts the crossings of the ray from `point` through `rayPoint` with the ring's segments, mode 1
// sums the angles. The ring repeats its first point at the end. 1 inside, 2 outside, 0 undecided (the ray
// meets a vertex, the point lies within 0.1 of a vertex) or an unknown mode.
int genare_pointInPolygon(WorkFile* ctx, int mode, const GenarePoint* ring, int count, GenarePoint point,
                          GenarePoint rayPoint);
// The centroid of a polygon (the first point need not be repeated); 0 done, 1 no area.
int genare_polygonCentroid(const double* x, const double* y, int count, GenarePoint* centroid);
// Points along the arc about `centre` from `start` counter-clockwise to `end` (direction 1; any other
// direction gives the full circle), chords within `tolerance` of the arc and at least `minPerCircle` points
// a full circle. Results: 0 done (*count points), 1 bad tolerance or capacity, 2 tolerance too large for the
// radius, 3 more points needed than `capacity`.
int genare_arcToPolyline(GenarePoint centre, GenarePoint start, GenarePoint end, int direction,
                         double tolerance, int minPerCircle, int capacity, GenarePoint* points, int* count);
