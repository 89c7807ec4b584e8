// raba: the geometry and interaction module that the construction, measuring, editing, annotation and
// area-building commands share. Every command library links its own copy, so each library has its own state.
//
// Numbers and angles: radians, counter-clockwise from +x; bearings lie in [0, 2π).
// Tolerance: one value per library and per thread that runs commands, initial 1e-05 drawing units, only ever
// raised; every comparison with it is strict (equal means |a - b| < tolerance). A command that must not leave
// a raised tolerance behind for later commands opens a `raba::ToleranceScope` around its work. Arcs: centre
// C, signed radius r (positive counter-clockwise from S to E), start S and end E; S equal to E means the full
// circle for the membership test. Results with several points go to caller-supplied pairs; the count is
// returned and a single valid point is always in the first pair.
#pragma once

#include "core.h"

// ---- Tolerance and comparisons ----
double raba_tolerance() noexcept;
// Raises the tolerance to `value` when that is larger.
void raba_raiseTolerance(double value) noexcept;
// The rule of the tolerance taken from a plan: with an open plan the plan's resolution, without one 0.001,
// each only when it is larger than the current tolerance. Always 1.
int raba_takeToleranceFromResolution(bool planOpen, double resolution) noexcept;
bool raba_equalTol(double a, double b) noexcept;
// Both differences below the tolerance: a square window, not a circle.
bool raba_pointsEqual(double x1, double y1, double x2, double y2) noexcept;

namespace raba {
// Keeps the tolerance of the calling thread as it was when the scope opened: raises made inside the scope
// (by raba_raiseTolerance or the plan rule) hold until the scope closes, then the earlier value returns.
class ToleranceScope {
  public:
    ToleranceScope() noexcept;
    ~ToleranceScope();
    ToleranceScope(const ToleranceScope&) = delete;
    ToleranceScope& operator=(const ToleranceScope&) = delete;

  private:
    double saved_;
};
} // namespace raba

// ---- Numbers ----
double raba_square(double x) noexcept;
double raba_pow10(int n) noexcept;
// Rounds to n decimals with a remainder of exactly 0.5 rounding down (2.5 -> 2, -2.5 -> -3); 0.0 for n < 0.
double raba_roundDecimals(double x, int n) noexcept;
double raba_sign(double x) noexcept;
void raba_sortPair(double* a, double* b) noexcept;
double raba_vectorLength(double dx, double dy) noexcept;
// False, and both unchanged, when the length is below the tolerance.
bool raba_normalizeVector(double* dx, double* dy) noexcept;

// ---- Angles ----
double raba_degToRad(double x) noexcept;
double raba_radToDeg(double x) noexcept;
double raba_gonToRad(double x) noexcept;
double raba_radToGon(double x) noexcept;
double raba_gonToDeg(double x) noexcept;
double raba_degToGon(double x) noexcept;
double raba_turnsToRadians(double x) noexcept;
// The bearing from A to B in [0, 2π).
double raba_bearing(double ax, double ay, double bx, double by) noexcept;
// From the bearing A->B to the bearing E->F counter-clockwise, in (0, 2π]: equal bearings give 2π.
double raba_angleBetween(double ax, double ay, double bx, double by, double ex, double ey, double fx,
                         double fy) noexcept;
// Into [0, 2π]; exactly 2π stays 2π.
double raba_normalizeAngle(double angle) noexcept;

// ---- Membership and directions ----
void raba_segmentDirections(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                            double p4x, double p4y, double* u1x, double* u1y, double* u2x,
                            double* u2y) noexcept;
bool raba_pointOnSegment(double px, double py, double ax, double ay, double bx, double by) noexcept;
bool raba_pointOnLine(double px, double py, double ax, double ay, double bx, double by) noexcept;
bool raba_pointOnCircle(double px, double py, double cx, double cy, double r) noexcept;
// Strict: a point at the bearing of S or E is not inside, unless S equals E (the full circle).
bool raba_pointOnArc(double px, double py, double cx, double cy, double r, double sx, double sy, double ex,
                     double ey) noexcept;
// flag set: (A - B) normalised, pointing away at A; clear: (B - A), pointing away at B. False and (0, 0) for
// equal points.
bool raba_unitVector(double ax, double ay, double bx, double by, int flag, double* x, double* y) noexcept;
// flag set: the tangent at S pointing backwards out of the arc; clear: at E pointing onwards. False and
// (0, 0) when the end point is the centre.
bool raba_arcTangent(double cx, double cy, double r, double sx, double sy, double ex, double ey, int flag,
                     double* x, double* y) noexcept;

// ---- Arcs ----
// The circle through three points with a positive radius; false when P1 equals P2 or P2 equals P3, or when
// the three points lie on one straight (no centre exists). P1 equal to P3 gives the circle on the diameter
// P1P2.
bool raba_arcFrom3Points(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double* cx,
                         double* cy, double* r) noexcept;
// 1.0 counter-clockwise (and for P1 equal to P3, the full circle), -1.0 clockwise, 0.0 for a doubled point.
double raba_arcDirection(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double cx,
                         double cy) noexcept;
double raba_arcSweep(double cx, double cy, double r, double sx, double sy, double ex, double ey) noexcept;
double raba_arcLength(double cx, double cy, double r, double sx, double sy, double ex, double ey) noexcept;
void raba_arcMidpoint(double cx, double cy, double r, double sx, double sy, double ex, double ey, double* x,
                      double* y) noexcept;

// ---- Intersections (answer 0, 1 or 2 and the points) ----
int raba_intersectSegmentCircle(double ax, double ay, double bx, double by, double cx, double cy, double r,
                                double* x1, double* y1, double* x2, double* y2) noexcept;
int raba_intersectSegmentArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                             double sx, double sy, double ex, double ey, double* x1, double* y1, double* x2,
                             double* y2) noexcept;
// Every output may be none; t1, t2 are the positions along A-B.
int raba_intersectLineCircle(double ax, double ay, double bx, double by, double cx, double cy, double r,
                             double* x1 = nullptr, double* y1 = nullptr, double* x2 = nullptr,
                             double* y2 = nullptr, double* t1 = nullptr, double* t2 = nullptr) noexcept;
int raba_intersectLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                          double sx, double sy, double ex, double ey, double* x1, double* y1, double* x2,
                          double* y2) noexcept;
// 3 (no points) for two arcs on one circle, as the core's circle intersection answers it.
int raba_intersectArcArc(double c1x, double c1y, double r1, double s1x, double s1y, double e1x, double e1y,
                         double c2x, double c2y, double r2, double s2x, double s2y, double e2x, double e2y,
                         double* x1, double* y1, double* x2, double* y2) noexcept;
int raba_intersectCircleArc(double cx, double cy, double r, double sx, double sy, double ex, double ey,
                            double c2x, double c2y, double r2, double* x1, double* y1, double* x2,
                            double* y2) noexcept;

// ---- Distances and nearest points ----
double raba_distance(double x1, double y1, double x2, double y2) noexcept;
double raba_distancePointLine(double px, double py, double ax, double ay, double bx, double by,
                              double* fx = nullptr, double* fy = nullptr) noexcept;
double raba_distancePointSegment(double px, double py, double ax, double ay, double bx, double by, double* nx,
                                 double* ny) noexcept;
double raba_distancePointCircle(double px, double py, double cx, double cy, double r, double* nx,
                                double* ny) noexcept;
double raba_distancePointArc(double px, double py, double cx, double cy, double r, double sx, double sy,
                             double ex, double ey, double* nx, double* ny) noexcept;

// ---- Messages of section "RABA" ----
void raba_msgCancelled(WorkFile* ctx) noexcept;
void raba_msgArcFailed(WorkFile* ctx) noexcept;
void raba_msgConstructionFailed(WorkFile* ctx) noexcept;
void raba_printMessage100(WorkFile* ctx) noexcept;
void raba_printMessage105(WorkFile* ctx) noexcept;

// ---- Typed numbers and prompts ----
// An empty line, or one that begins with "#CON" or "#N" (case-blind).
bool raba_isCancelInput(const char* text) noexcept;
// Strict syntax: blanks, an optional sign, digits (and for reals at most one '.'), blanks. No exponent.
bool raba_parseInt(const char* text, int* value) noexcept;
bool raba_parseReal(const char* text, double* value) noexcept;
// Prompt with the message and read until the answer parses; false on a cancel input or at the end of input.
bool raba_askNumberInt(WorkFile* ctx, const char* section, int number, int* value) noexcept;
bool raba_askNumberReal(WorkFile* ctx, const char* section, int number, double* value) noexcept;

// One coordinate input (a click, or a line of the session input headless), silently; nothing is returned.
void raba_waitForClick(WorkFile* ctx) noexcept;
