// Plane geometry of the editing commands: bearings on arcs, tangents, sides of a straight, tolerant point
// comparison and the crossings of two arcs.
#include <cmath>

#include "specific.h"
#include "edit.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;

void put(double* out, double v) {
    if (out) *out = v;
}

// The bearing (seen from the centre) lies on the arc from `start` to `end` in the sense of the radius' sign.
bool onArc(double cx, double cy, double r, double start, double end, double x, double y) {
    double s = GEOnormAngle(start), e = GEOnormAngle(end);
    // Without this a full circle would have a sweep of 0 and keep only its start point.
    if (s == e) return true;
    double at = GEOangle(cx, cy, x, y);
    // A clockwise arc covers the same bearings as the counter-clockwise one with its ends
    // exchanged.
    return r >= 0 ? GEOisAngleBetween(at, s, e) != 0 : GEOisAngleBetween(at, e, s) != 0;
}
} // namespace

// Counter-clockwise from start to end, both included. From 3π/2 to π/2 the sweep is π, so angle 0,
// a quarter turn from the start, lies between. Equal start and end accept only that one bearing.
int GEOisAngleBetween(double angle, double start, double end) noexcept {
    double sweep = GEOdiffAngles(start, end);
    double from = GEOdiffAngles(start, angle);
    constexpr double slack = 1e-12;
    return from <= sweep + slack || from >= kTwoPi - slack;
}

double GEOangleFromStraightToXAxe(double ax, double ay, double bx, double by) noexcept {
    double a = std::atan2(by - ay, bx - ax);
    // Folds opposite directions onto one angle in [0, π): (0,1) and (0,-1) both give π/2. The next
    // test brings π itself, from a straight pointing left, to 0.
    if (a < 0) a += M_PI;
    if (a >= M_PI) a -= M_PI;
    return a;
}

double GEOaddAngles(double a, double b) noexcept {
    return GEOnormAngle(a + b);
}

int GEOnormedTangent(double cx, double cy, double px, double py, int counterClockwise, double* ux,
                     double* uy) noexcept {
    double dx = px - cx, dy = py - cy, len = std::hypot(dx, dy);
    if (!(len > 0)) return 0;
    // The radius turned a quarter counter-clockwise and scaled to length 1. A point on the centre
    // has no tangent and has already returned 0.
    double tx = -dy / len, ty = dx / len;
    if (!counterClockwise) tx = -tx, ty = -ty;
    put(ux, tx);
    put(uy, ty);
    return 1;
}

// Returns 0 when the point is on the segment and 1 when it is not.
int GEOtestPointOnLine(double px, double py, double ax, double ay, double bx, double by, double tolerance) noexcept {
    double fx, fy, t;
    int where = GEOperpendicularToLine(px, py, ax, ay, bx, by, &fx, &fy, &t);
    if (where == -2) return GEOdistance(px, py, ax, ay) <= tolerance ? 0 : 1;
    if (GEOdistance(px, py, fx, fy) > tolerance) return 1;
    double len = GEOdistance(ax, ay, bx, by);
    // Multiplying by len turns the parameter into a distance, so the ends get the same tolerance
    // as the sides. With length 10 and tolerance 0.5, t = 1.04 overshoots by 0.4 and still passes.
    return t * len >= -tolerance && (t - 1) * len <= tolerance ? 0 : 1;
}

// Each axis is compared on its own, so points may be up to √2 times the tolerance apart.
int GEOcmpPointsWithTolerance(double x1, double y1, double x2, double y2, double tolerance) noexcept {
    return std::fabs(x1 - x2) <= tolerance && std::fabs(y1 - y2) <= tolerance;
}

int GEOpointStraightOrientation(double px, double py, double ax, double ay, double bx, double by) noexcept {
    double c = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    double scale = std::hypot(bx - ax, by - ay) * std::hypot(px - ax, py - ay);
    if (std::fabs(c) <= 1e-12 * scale) return 0;
    // 1 is left of the way from a to b, 2 right of it, with y pointing up.
    return c > 0 ? 1 : 2;
}

int GEOintersectArcArc(double c1x, double c1y, double r1, double s1, double e1, double c2x, double c2y, double r2,
                       double s2, double e2, double* x1, double* y1, double* x2, double* y2) noexcept {
    double px[2], py[2];
    int n = GEOintersectCircleCircle(c1x, c1y, std::fabs(r1), c2x, c2y, std::fabs(r2), &px[0], &py[0], &px[1],
                                     &py[1]);
    // Coinciding circles come back as 3 with px and py unset, so they count as having no
    // crossings.
    if (n < 0 || n > 2) return 0;
    double* ox[2] = {x1, x2};
    double* oy[2] = {y1, y2};
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (!onArc(c1x, c1y, r1, s1, e1, px[i], py[i]) || !onArc(c2x, c2y, r2, s2, e2, px[i], py[i])) continue;
        put(ox[kept], px[i]);
        put(oy[kept], py[i]);
        ++kept;
    }
    return kept;
}
