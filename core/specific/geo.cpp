// Plane geometry of the core: pure functions on doubles, no work-file access.
//
// Parallel and tangent cases are decided with a tolerance relative to the sizes involved (1e-12), so that the
// answers do not depend on the drawing unit. Every output pointer may be none.
#include <cmath>

#include "specific.h"

namespace {
// Angles here are in radians, and this value is the excluded upper end of what GEOangle and
// GEOnormAngle return.
constexpr double kTwoPi = 6.283185307179586;
// Multiplied by lengths in the parallel tests and by a radius-based size in the circle tests;
// withinUnit uses it bare, as slack on a parameter.
constexpr double kRelEps = 1e-12;

void put(double* p, double v) {
    if (p) *p = v;
}
// Equals |a||b| times the sine of the angle from a to b, so it is positive when b points
// counter-clockwise of a and zero when they are parallel.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// The crossing of two straights as parameters along each; false when parallel or degenerate.
bool crossing(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy,
              double& t1, double& t2) {
    double ux = bx - ax, uy = by - ay, vx = dx - cx, vy = dy - cy;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu == 0.0 || lv == 0.0) return false;
    double den = cross(ux, uy, vx, vy);
    // Dividing den by both lengths would give the sine of the angle between the straights, so this
    // bounds that sine whatever the lengths are. The negated comparison also turns away NaN.
    if (!(std::fabs(den) > kRelEps * lu * lv)) return false;
    double wx = cx - ax, wy = cy - ay;
    // From a + t1·u = c + t2·v: the cross product with v removes t2, the one with u removes t1.
    // For a=(0,0), b=(2,0), c=(1,-1), d=(1,3), den is 8, t1 is 4/8 = 0.5 and t2 is 2/8 = 0.25,
    // both giving the point (1,0).
    t1 = cross(wx, wy, vx, vy) / den;
    t2 = cross(wx, wy, ux, uy) / den;
    return std::isfinite(t1) && std::isfinite(t2);
}

// The slack keeps a crossing at an end point that rounding pushed just outside. It is measured in
// the parameter, so as a distance it grows with the segment.
bool withinUnit(double t) {
    return t >= -kRelEps && t <= 1.0 + kRelEps;
}
} // namespace

double GEOangle(double x1, double y1, double x2, double y2) noexcept {
    double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0 && dy == 0.0) return 0.0;
    double a = std::atan2(dy, dx);
    // atan2 answers in [-π, π], so the lower half is moved up: direction (0,-1) gives -π/2 and
    // becomes 3π/2.
    if (a < 0.0) a += kTwoPi;
    // A tiny negative angle would round up to 2π, which lies outside [0, 2π).
    if (a >= kTwoPi) a = 0.0;
    return a;
}

double GEOdistance(double x1, double y1, double x2, double y2) noexcept {
    return std::hypot(x1 - x2, y1 - y2);
}

void GEOrotate(double dx, double dy, double angle, double* rx, double* ry) noexcept {
    double c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns the x axis towards the y axis: (1,0) by π/2 becomes (0,1). The inputs
    // are copies, so rx and ry may point at the caller's own coordinates, which the in-place
    // overload relies on.
    double x = dx * c - dy * s, y = dx * s + dy * c;
    put(rx, x);
    put(ry, y);
}

void GEOrotate(double angle, double* x, double* y) noexcept {
    // Both coordinates are read as well as written, so with either pointer none nothing is
    // changed.
    if (!x || !y) return;
    GEOrotate(*x, *y, angle, x, y);
}

// Returns 0 with the circle, or -1 with the outputs untouched when the points coincide or lie on
// one straight. The radius is positive when the points run counter-clockwise: (1,0), (0,1), (-1,0)
// give d = 4, centre (0,0) and radius 1; in reverse order the radius is -1.
int GEOarcFrom3Points(double x1, double y1, double x2, double y2, double x3, double y3, double* radius, double* cx,
                      double* cy) noexcept {
    // The centre from the perpendicular bisectors, relative to the first point for precision.
    double bx = x2 - x1, by = y2 - y1, qx = x3 - x1, qy = y3 - y1;
    double d = 2.0 * cross(bx, by, qx, qy);
    double lb = std::hypot(bx, by), lq = std::hypot(qx, qy);
    // If the second and third points coincide, the two vectors are equal and d is 0, so that case
    // needs no length test of its own.
    if (lb == 0.0 || lq == 0.0 || !(std::fabs(d) > kRelEps * lb * lq)) return -1;
    double b2 = bx * bx + by * by, q2 = qx * qx + qy * qy;
    double ux = (qy * b2 - by * q2) / d, uy = (bx * q2 - qx * b2) / d;
    double r = std::hypot(ux, uy);
    if (!std::isfinite(r)) return -1;
    put(cx, x1 + ux);
    put(cy, y1 + uy);
    put(radius, d < 0 ? -r : r);
    return 0;
}

// Exact comparison, and 1 means equal, unlike the strcmp convention. GEOcmpPointsWithTolerance is
// the variant that allows a deviation.
int GEOcmpPoints(double x1, double y1, double x2, double y2) noexcept {
    return x1 == x2 && y1 == y2 ? 1 : 0;
}

// Both straights are unbounded, so t1 and t2 may be any finite value. When 0 is returned the
// outputs keep their old contents.
int GEOintersectStraightStraight(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                 double dy, double* x, double* y, double* t1, double* t2) noexcept {
    double s, u;
    if (!crossing(ax, ay, bx, by, cx, cy, dx, dy, s, u)) return 0;
    put(x, ax + s * (bx - ax));
    put(y, ay + s * (by - ay));
    put(t1, s);
    put(t2, u);
    return 1;
}

// Both parameters must lie on their segments. Parallel segments give 0 even where they overlap,
// because crossing() has no single point to offer.
int GEOintersectLineLine(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                         double dy, double* x, double* y, double* t1, double* t2) noexcept {
    double s, u;
    if (!crossing(ax, ay, bx, by, cx, cy, dx, dy, s, u)) return 0;
    if (!withinUnit(s) || !withinUnit(u)) return 0;
    put(x, ax + s * (bx - ax));
    put(y, ay + s * (by - ay));
    put(t1, s);
    put(t2, u);
    return 1;
}

int GEOintersectStraightLine(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                             double dy, double* x, double* y, double* t, double* t2) noexcept {
    double s, u;
    if (!crossing(ax, ay, bx, by, cx, cy, dx, dy, s, u)) return 0;
    // Only c-d is bounded; s may lie anywhere along the straight a-b.
    if (!withinUnit(u)) return 0;
    put(x, ax + s * (bx - ax));
    put(y, ay + s * (by - ay));
    put(t, s);
    put(t2, u);
    return 1;
}

// Returns the number of crossings, ordered in the direction from a to b. With one crossing only
// the first set of outputs is written, with none nothing is. The sign of r is ignored.
int GEOintersectStraightCircle(double ax, double ay, double bx, double by, double cx, double cy, double r,
                               double* x1, double* y1, double* x2, double* y2, double* t1,
                               double* t2) noexcept {
    double ux = bx - ax, uy = by - ay;
    double len2 = ux * ux + uy * uy;
    double rad = std::fabs(r);
    if (!(len2 > 0.0) || !std::isfinite(len2) || !std::isfinite(rad)) return 0;
    // Foot of the perpendicular from the centre, as a parameter along a-b.
    double t0 = ((cx - ax) * ux + (cy - ay) * uy) / len2;
    double fx = ax + t0 * ux, fy = ay + t0 * uy;
    double w = std::hypot(cx - fx, cy - fy);
    double eps = kRelEps * std::fmax(1.0, rad);
    if (w > rad + eps) return 0;
    // Within the tolerance the straight counts as touching, and the foot is the single point.
    // Beyond this branch w is smaller than rad, so the square root below has a positive argument.
    if (std::fabs(w - rad) <= eps) {
        put(x1, fx);
        put(y1, fy);
        put(t1, t0);
        return 1;
    }
    // Half the chord, turned into a parameter by the length of a-b. With a=(0,0), b=(10,0), centre
    // (5,3) and r=5, w is 3, half the chord 4 and dt 0.4, so the crossings lie at 0.1 and 0.9.
    double dt = std::sqrt(rad * rad - w * w) / std::sqrt(len2);
    double s1 = t0 - dt, s2 = t0 + dt;
    put(x1, ax + s1 * ux);
    put(y1, ay + s1 * uy);
    put(x2, ax + s2 * ux);
    put(y2, ay + s2 * uy);
    put(t1, s1);
    put(t2, s2);
    return 2;
}

// Returns 0, 1 or 2 crossings, or 3 for coinciding circles; with 3 no output is written, so
// callers must not take it for a number of points.
int GEOintersectCircleCircle(double c1x, double c1y, double r1, double c2x, double c2y, double r2, double* x1,
                             double* y1, double* x2, double* y2) noexcept {
    double R1 = std::fabs(r1), R2 = std::fabs(r2);
    double d = std::hypot(c2x - c1x, c2y - c1y);
    if (!std::isfinite(d) || !std::isfinite(R1) || !std::isfinite(R2)) return 0;
    double eps = kRelEps * std::fmax(1.0, R1 + R2);
    // Handled before the division by d, as concentric circles have no direction between their
    // centres.
    if (d <= eps) return std::fabs(R1 - R2) <= eps ? 3 : 0;
    if (d > R1 + R2 + eps || d < std::fabs(R1 - R2) - eps) return 0;
    double ux = (c2x - c1x) / d, uy = (c2y - c1y) / d;
    // Distance from centre 1 along the centre line to the chord of the crossings.
    double a = (d * d + R1 * R1 - R2 * R2) / (2.0 * d);
    if (std::fabs(d - (R1 + R2)) <= eps || std::fabs(d - std::fabs(R1 - R2)) <= eps) {
        // a is negative when circle 2 encloses circle 1 and they touch on the side away from
        // centre 2. With R1=1, R2=3 and d=2, a is -1, so the point lies behind centre 1.
        double s = (a < 0.0) ? -R1 : R1;
        put(x1, c1x + s * ux);
        put(y1, c1y + s * uy);
        return 1;
    }
    // Half the chord by Pythagoras; the clamp stops rounding from giving the root a negative
    // argument. With both radii 5 and d=6, a is 3 and h is 4.
    double h = std::sqrt(std::fmax(0.0, R1 * R1 - a * a));
    double mx = c1x + a * ux, my = c1y + a * uy;
    // First the crossing to the left of the way from centre 1 to centre 2, then the one to its right.
    put(x1, mx - h * uy);
    put(y1, my + h * ux);
    put(x2, mx + h * uy);
    put(y2, my - h * ux);
    return 2;
}

int GEOintersectCircleLine(double cx, double cy, double r, double ax, double ay, double bx, double by,
                           double* x1, double* y1, double* x2, double* y2) noexcept {
    double px[2], py[2], t[2];
    int n =
        GEOintersectStraightCircle(ax, ay, bx, by, cx, cy, r, &px[0], &py[0], &px[1], &py[1], &t[0], &t[1]);
    double* outX[2] = {x1, x2};
    double* outY[2] = {y1, y2};
    int kept = 0;
    for (int i = 0; i < n && i < 2; ++i) {
        // Kept points move up: if only the second crossing lies on the segment, it is delivered in
        // x1 and y1.
        if (!withinUnit(t[i])) continue;
        put(outX[kept], px[i]);
        put(outY[kept], py[i]);
        ++kept;
    }
    return kept;
}

double GEOnormAngle(double angle) noexcept {
    if (!std::isfinite(angle)) return 0.0;
    double a = std::fmod(angle, kTwoPi);
    // fmod keeps the sign of its argument, so a negative angle needs one more turn: -π/2 becomes
    // 3π/2.
    if (a < 0.0) a += kTwoPi;
    if (a >= kTwoPi) a = 0.0;
    return a;
}

// The counter-clockwise turn from a1 to a2: from 3π/2 to π/2 it is π. Equal angles give 0, not a
// whole turn, so callers treat the full circle separately.
double GEOdiffAngles(double a1, double a2) noexcept {
    return GEOnormAngle(a2 - a1);
}

double GEOenclosingAngle(double vx, double vy, double ax, double ay, double bx, double by) noexcept {
    return GEOdiffAngles(GEOangle(vx, vy, ax, ay), GEOangle(vx, vy, bx, by));
}

// Returns 0 when the foot lies on the segment, -1 when before a, 1 when beyond b, and -2 when a
// and b coincide. For -1 and 1 the foot is still the one on the unbounded straight, not the
// nearest end.
int GEOperpendicularToLine(double px, double py, double ax, double ay, double bx, double by, double* fx, double* fy,
                           double* t) noexcept {
    double ux = bx - ax, uy = by - ay;
    double len2 = ux * ux + uy * uy;
    if (!(len2 > 0.0) || !std::isfinite(len2)) {
        put(fx, ax);
        put(fy, ay);
        put(t, 0.0);
        return -2;
    }
    double s = ((px - ax) * ux + (py - ay) * uy) / len2;
    put(fx, ax + s * ux);
    put(fy, ay + s * uy);
    put(t, s);
    if (s < 0.0) return -1;
    if (s > 1.0) return 1;
    return 0;
}

double GEOdistancePointLine(double px, double py, double ax, double ay, double bx, double by) noexcept {
    double fx, fy, t;
    int where = GEOperpendicularToLine(px, py, ax, ay, bx, by, &fx, &fy, &t);
    if (where == -2 || where == -1) return std::hypot(px - ax, py - ay);
    if (where == 1) return std::hypot(px - bx, py - by);
    return std::hypot(px - fx, py - fy);
}

double GEOdistanceLineLine(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                           double dy) noexcept {
    if (GEOintersectLineLine(ax, ay, bx, by, cx, cy, dx, dy, nullptr, nullptr, nullptr, nullptr)) return 0.0;
    // Two segments that do not cross are closest at an end point of one of them, so four distances
    // suffice. Overlapping parallel segments, which the crossing test passes over, also get their
    // 0 here.
    double d = GEOdistancePointLine(ax, ay, cx, cy, dx, dy);
    d = std::fmin(d, GEOdistancePointLine(bx, by, cx, cy, dx, dy));
    d = std::fmin(d, GEOdistancePointLine(cx, cy, ax, ay, bx, by));
    return std::fmin(d, GEOdistancePointLine(dx, dy, ax, ay, bx, by));
}

int GEOintersectStraightArc(double ax, double ay, double bx, double by, double cx, double cy, double r, double start,
                            double end, double* x1, double* y1, double* x2, double* y2, double* t1,
                            double* t2) noexcept {
    double px[2], py[2], pt[2];
    int n = GEOintersectStraightCircle(ax, ay, bx, by, cx, cy, r, &px[0], &py[0], &px[1], &py[1], &pt[0], &pt[1]);
    double s = GEOnormAngle(start), e = GEOnormAngle(end);
    // The sweep of the arc in its own turning sense; the crossings whose sweep from the start lies within it.
    double full = r >= 0.0 ? GEOdiffAngles(s, e) : GEOdiffAngles(e, s);
    double slack = 1e-12 * kTwoPi;
    double* ox[2] = {x1, x2};
    double* oy[2] = {y1, y2};
    double* ot[2] = {t1, t2};
    int kept = 0;
    for (int i = 0; i < n && i < 2; ++i) {
        // Equal bearings after normalising mean the full circle, so 0 and 2π together do as well.
        if (s != e) {
            double at = GEOangle(cx, cy, px[i], py[i]);
            double from = r >= 0.0 ? GEOdiffAngles(s, at) : GEOdiffAngles(at, s);
            // A crossing that rounding put just before the start has a sweep close to 2π, hence
            // the second test. For r=-5 from π/2 to 0, full is π/2 and a crossing at π/4 has from
            // = π/4, so it is kept.
            bool inside = from <= full + slack || from >= kTwoPi - slack;
            if (!inside) continue;
        }
        put(ox[kept], px[i]);
        put(oy[kept], py[i]);
        put(ot[kept], pt[i]);
        ++kept;
    }
    return kept;
}
