// specific: views, display, rendering and geometry helpers.
#pragma once

#include "types.h"

// ---- Plane geometry (GEO…) — raba support ----
// Pure functions without work-file access. "Straight" is the unbounded line through two points, "line" the
// segment between them; a parameter t is 0 at a line's first point and 1 at its second.
TERVALO_CORE double GEOangle(double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE double GEOdistance(double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE int GEOcmpPoints(double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE int GEOintersectStraightStraight(double ax, double ay, double bx, double by, double cx, double cy,
                                              double dx, double dy, double* x, double* y, double* t1,
                                              double* t2) noexcept;
TERVALO_CORE int GEOintersectLineLine(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                      double dy, double* x, double* y, double* t1, double* t2) noexcept;
TERVALO_CORE int GEOintersectStraightLine(double ax, double ay, double bx, double by, double cx, double cy,
                                          double dx, double dy, double* x, double* y, double* t,
                                          double* t2) noexcept;
TERVALO_CORE int GEOintersectStraightCircle(double ax, double ay, double bx, double by, double cx, double cy,
                                            double r, double* x1, double* y1, double* x2, double* y2, double* t1,
                                            double* t2) noexcept;
TERVALO_CORE int GEOintersectCircleCircle(double c1x, double c1y, double r1, double c2x, double c2y, double r2,
                                          double* x1, double* y1, double* x2, double* y2) noexcept;
