// Plane geometry of the outline builder: distances between points, segments and arcs, the crossings of a
// segment with an arc, parallels and unit directions. Arcs are counter-clockwise sweeps from a start bearing
// to an end bearing; equal bearings are the full circle.
#include <cmath>

#include "edit.h"
#include "specific.h"

namespace {
void put(double* out, double v) {
    if (out) *out = v;
}

bool inSweep(double cx, double cy, double start, double end, double x, double y) {
    double s = GEOnormAngle(start), e = GEOnormAngle(end);
    if (s == e) return true;
    return GEOisAngleBetween(GEOangle(cx, cy, x, y), s, e) != 0;
}

// Fills p with x and y of the start, then x and y of the end. Callers pass a radius already made
// positive, since a negative one would put the ends on the opposite side.
void arcEnds(double cx, double cy, double r, double start, double end, double p[4]) {
    p[0] = cx + r * std::cos(start);
    p[1] = cy + r * std::sin(start);
    p[2] = cx + r * std::cos(end);
    p[3] = cy + r * std::sin(end);
}
} // namespace

// Saves the square root; compare the result with a squared limit.
double GEOdistanceSquare(double x1, double y1, double x2, double y2) noexcept {
    double dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy;
}

double GEOdistancePointArc(double px, double py, double cx, double cy, double r, double start,
                           double end) noexcept {
    r = std::fabs(r);
    double d = std::hypot(px - cx, py - cy);
    // The centre is r away from each point of the arc and has no bearing to test.
    if (d == 0.0) return r;
    // Within the sweep the nearest point lies on the ray from the centre through the point;
    // outside it, one of the ends is nearest. For the arc of radius 5 around (0,0) from 0 to π/2,
    // the point (-5,0) is outside, and the end (0,5) gives about 7.07.
    if (inSweep(cx, cy, start, end, px, py)) return std::fabs(d - r);
    double e[4];
    arcEnds(cx, cy, r, start, end, e);
    return std::fmin(std::hypot(px - e[0], py - e[1]), std::hypot(px - e[2], py - e[3]));
}

double GEOdistanceLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                          double start, double end) noexcept {
    r = std::fabs(r);
    // Only the number of crossings matters, so no outputs are asked for.
    if (GEOintersectLineArc(ax, ay, bx, by, cx, cy, r, start, end, nullptr, nullptr, nullptr, nullptr) > 0)
        return 0.0;
    double d = std::fmin(GEOdistancePointArc(ax, ay, cx, cy, r, start, end),
                         GEOdistancePointArc(bx, by, cx, cy, r, start, end));
    double e[4];
    arcEnds(cx, cy, r, start, end, e);
    d = std::fmin(d, GEOdistancePointLine(e[0], e[1], ax, ay, bx, by));
    d = std::fmin(d, GEOdistancePointLine(e[2], e[3], ax, ay, bx, by));
    // Inside the segment the nearest approach to the circle lies where the centre's perpendicular meets it.
    double fx, fy;
    if (GEOperpendicularToLine(cx, cy, ax, ay, bx, by, &fx, &fy, nullptr) == 0) {
        double f = std::hypot(fx - cx, fy - cy);
        // Only a foot outside the circle is a nearest approach. One inside is the segment's
        // deepest point, so the end distances taken above decide.
        if (f > r && inSweep(cx, cy, start, end, fx, fy)) d = std::fmin(d, f - r);
    }
    return d;
}

double GEOdistanceArcArc(double c1x, double c1y, double r1, double s1, double e1, double c2x, double c2y,
                         double r2, double s2, double e2) noexcept {
    r1 = std::fabs(r1);
    r2 = std::fabs(r2);
    if (GEOintersectArcArc(c1x, c1y, r1, s1, e1, c2x, c2y, r2, s2, e2, nullptr, nullptr, nullptr, nullptr) >
        0)
        return 0.0;
    double a[4], b[4];
    arcEnds(c1x, c1y, r1, s1, e1, a);
    arcEnds(c2x, c2y, r2, s2, e2, b);
    // The ends of each arc are measured against the whole other arc, which also covers
    // neighbouring arcs whose sweeps do not face each other.
    double d = GEOdistancePointArc(a[0], a[1], c2x, c2y, r2, s2, e2);
    d = std::fmin(d, GEOdistancePointArc(a[2], a[3], c2x, c2y, r2, s2, e2));
    d = std::fmin(d, GEOdistancePointArc(b[0], b[1], c1x, c1y, r1, s1, e1));
    d = std::fmin(d, GEOdistancePointArc(b[2], b[3], c1x, c1y, r1, s1, e1));
    // Between inner points the nearest pair lies on the line of the centres.
    double ux, uy;
    // Concentric arcs have no line of centres; for them the end distances stand.
    if (GEOnormedDirection(c1x, c1y, c2x, c2y, &ux, &uy)) {
        // Both points where the line meets each circle are tried, because the far side counts when
        // one circle encloses the other. For full circles of radius 1 at (0,0) and 5 at (1,0), k =
        // -1 gives (-1,0), which is 2 from the second centre and so 3 from its circle.
        for (int k = -1; k <= 1; k += 2) {
            double px = c1x + k * r1 * ux, py = c1y + k * r1 * uy;
            if (inSweep(c1x, c1y, s1, e1, px, py))
                d = std::fmin(d, GEOdistancePointArc(px, py, c2x, c2y, r2, s2, e2));
            double qx = c2x + k * r2 * ux, qy = c2y + k * r2 * uy;
            if (inSweep(c2x, c2y, s2, e2, qx, qy))
                d = std::fmin(d, GEOdistancePointArc(qx, qy, c1x, c1y, r1, s1, e1));
        }
    }
    return d;
}

int GEOintersectLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                        double start, double end, double* x1, double* y1, double* x2, double* y2) noexcept {
    double px[2], py[2], pt[2];
    // Dropping the sign of r makes the arc counter-clockwise here, whatever sense the caller's
    // radius had.
    int n = GEOintersectStraightArc(ax, ay, bx, by, cx, cy, std::fabs(r), start, end, &px[0], &py[0], &px[1],
                                    &py[1], &pt[0], &pt[1]);
    double* ox[2] = {x1, x2};
    double* oy[2] = {y1, y2};
    int kept = 0;
    constexpr double slack = 1e-12;
    for (int i = 0; i < n && i < 2; ++i) {
        // The arc test treats a-b as unbounded, so the parameter must still be held to the
        // segment.
        if (pt[i] < -slack || pt[i] > 1.0 + slack) continue;
        put(ox[kept], px[i]);
        put(oy[kept], py[i]);
        ++kept;
    }
    return kept;
}

int GEOareParallels(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                    double dy) noexcept {
    double ux = bx - ax, uy = by - ay, vx = dx - cx, vy = dy - cy;
    double cross = ux * vy - uy * vx;
    // |x| + |y| lies between the length and √2 times the length, so the limit on the sine of the
    // angle is between 1e-8 and 2e-8. A straight of length zero counts as parallel to anything, as
    // both sides are 0.
    return std::fabs(cross) <= 1e-8 * (std::fabs(ux) + std::fabs(uy)) * (std::fabs(vx) + std::fabs(vy));
}

int GEOparallelLine(double ax, double ay, double bx, double by, double distance, double* qax, double* qay,
                    double* qbx, double* qby) noexcept {
    double ux = bx - ax, uy = by - ay, len = std::hypot(ux, uy);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    // A positive distance moves the line to the right of the way from a to b, with y pointing up,
    // a negative one to the left: (0,0)-(10,0) with distance 2 moves to y = -2.
    double nx = uy / len * distance, ny = -ux / len * distance;
    put(qax, ax + nx);
    put(qay, ay + ny);
    put(qbx, bx + nx);
    put(qby, by + ny);
    return 1;
}

// Returns 0 for coinciding points and leaves the outputs untouched, so test the result before
// using them.
int GEOnormedDirection(double fx, double fy, double tx, double ty, double* ux, double* uy) noexcept {
    double dx = tx - fx, dy = ty - fy, len = std::hypot(dx, dy);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    put(ux, dx / len);
    put(uy, dy / len);
    return 1;
}

void GEOnormedDirection(double angle, double* ux, double* uy) noexcept {
    put(ux, std::cos(angle));
    put(uy, std::sin(angle));
}
