// The planar predicates of the area builder (see genare_geometry.h).
#include "genare_geometry.h"

#include <cmath>

namespace {
// Answers plane questions from cross products and angles and keeps no state between calls. A ray
// against a three-point arc is turned into a counter-clockwise sweep and handed to the line-circle
// routine, and the crossing mode of the polygon test runs its ring through the segment-ray
// routine. Lengths are compared with kTol directly; for bearings on a circle it is divided by the
// radius. The length checks are written as !(v >= kTol) so that a NaN fails them too.
constexpr double kTol = 1e-5;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Gives the unsigned angle, 0 to π; the sign of *crossOut tells the side, positive when the second
// vector lies counter-clockwise of the first. On -1 *crossOut is not written.
double angleBetween(GenarePoint a, GenarePoint b, GenarePoint c, GenarePoint d, double* crossOut) {
    double ux = b.x - a.x, uy = b.y - a.y, wx = d.x - c.x, wy = d.y - c.y;
    double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
    if (!(lu >= kTol) || !(lw >= kTol)) return -1.0;
    double cs = (ux * wx + uy * wy) / (lu * lw);
    *crossOut = cross(ux, uy, wx, wy);
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN.
    if (cs <= -1.0) return kPi;
    if (cs >= 1.0) return 0.0;
    return std::acos(cs);
}

double ccwFrom(GenarePoint centre, GenarePoint from, GenarePoint to) {
    double a = std::atan2(from.y - centre.y, from.x - centre.x),
           b = std::atan2(to.y - centre.y, to.x - centre.x);
    double d = b - a;
    while (d < 0)
        d += kTwoPi;
    // A tiny negative difference plus a full turn can round to exactly 2π; this brings it back to
    // 0.
    while (d >= kTwoPi)
        d -= kTwoPi;
    return d;
}
} // namespace

double genare_ccwAngle(GenarePoint a, GenarePoint b, GenarePoint c, GenarePoint d) {
    double cr = 0;
    double w = angleBetween(a, b, c, d, &cr);
    if (w < 0) return -1.0;
    // With a->b = (1, 0) and c->d = (0, -1) the cross product is -1 and w is π/2, so the result is
    // 3π/2; the clockwise twin leaves it at π/2.
    if (cr < 0) w = kTwoPi - w;
    return w >= kTwoPi ? 0.0 : w;
}

double genare_cwAngle(GenarePoint a, GenarePoint b, GenarePoint c, GenarePoint d) {
    double cr = 0;
    double w = angleBetween(a, b, c, d, &cr);
    if (w < 0) return -1.0;
    if (cr > 0) w = kTwoPi - w;
    return w >= kTwoPi ? 0.0 : w;
}

int genare_intersectSegmentRay(WorkFile* ctx, GenarePoint start, GenarePoint end, GenarePoint rayStart,
                               GenarePoint rayPoint, GenarePoint* crossing, int codes[2]) {
    if (codes) codes[0] = codes[1] = 0;
    double dx = end.x - start.x, dy = end.y - start.y, ex = rayPoint.x - rayStart.x,
           ey = rayPoint.y - rayStart.y;
    double L = std::hypot(dx, dy), M = std::hypot(ex, ey);
    if (!(M >= kTol)) return -12;
    if (!(L >= kTol)) return -11;
    double den = cross(dx, dy, ex, ey);
    // The quotient is the sine of the angle between the two, so this limit does not depend on
    // their lengths.
    if (!(std::fabs(den) / L / M > kTol)) return 1;
    double wx = rayStart.x - start.x, wy = rayStart.y - start.y;
    // Solves start + t*d = rayStart + s*e. Segment (0,0)-(4,0) and the ray from (1,-2) through
    // (1,-1) give den 4, t = 0.25 and s = 2, so the crossing is (1,0).
    double t = cross(wx, wy, ex, ey) / den, s = cross(wx, wy, dx, dy) / den;
    int result = 0;
    if (std::fabs(t * L) <= kTol) {
        if (ctx) SYSmessageEx(ctx, "GENARE", 33, MSG_REPORT, nullptr, start.x, start.y);
        if (codes) codes[0] = 1;
        result = 22;
    } else if (std::fabs((1 - t) * L) <= kTol) {
        if (ctx) SYSmessageEx(ctx, "GENARE", 34, MSG_REPORT, nullptr, end.x, end.y);
        if (codes) codes[0] = 2;
        result = 22;
    } else if (t * L < -kTol || (t - 1) * L > kTol) {
        return 0;
    }
    // The ray's second point lying on the segment counts just like its start: 22 alone, 23
    // together with a segment end.
    if (std::fabs(s * M) <= kTol || std::fabs((1 - s) * M) <= kTol) {
        if (codes) codes[1] = std::fabs(s * M) <= kTol ? 3 : 4;
        result = result == 22 ? 23 : 22;
    }
    if (s * M < -kTol) return 0;
    if (crossing) *crossing = {start.x + t * dx, start.y + t * dy};
    return result ? result : 21;
}

int genare_intersectLineCircle(GenarePoint lineStart, GenarePoint linePoint, GenarePoint centre,
                               GenarePoint arcStart, double sweep, GenarePoint points[2], int codes[2]) {
    codes[0] = codes[1] = 0;
    double ux = linePoint.x - lineStart.x, uy = linePoint.y - lineStart.y;
    double L = std::hypot(ux, uy);
    if (!(L >= kTol)) return -1;
    double r = std::hypot(arcStart.x - centre.x, arcStart.y - centre.y);
    if (!(r >= kTol)) return -2;
    ux /= L;
    uy /= L;
    // The foot of the perpendicular from the centre, as a distance along the line from its start.
    double along = (centre.x - lineStart.x) * ux + (centre.y - lineStart.y) * uy;
    GenarePoint foot{lineStart.x + along * ux, lineStart.y + along * uy};
    double h = std::hypot(centre.x - foot.x, centre.y - foot.y);
    double cand[2];
    int n = 0;
    if (std::fabs(r - h) <= kTol) {
        cand[n++] = along;
    } else if (r - h <= kTol) {
        return 0;
    } else {
        // A line along the x axis from (0,0) and a circle of radius 5 about (5,4) have along = 5
        // and h = 4, so half is 3 and the candidates are 2 and 8.
        double q = r * r - h * h;
        double half = q < kTol ? 0.0 : std::sqrt(q);
        cand[n++] = along - half;
        cand[n++] = along + half;
    }
    int kept = 0;
    bool touch = false;
    // The angle that an arc length of kTol covers on this circle.
    double slack = kTol / r;
    for (int i = 0; i < n; ++i) {
        int code = 0;
        if (cand[i] < -kTol) continue;
        if (std::fabs(cand[i]) <= kTol) code = 1;
        GenarePoint p{lineStart.x + cand[i] * ux, lineStart.y + cand[i] * uy};
        double a = ccwFrom(centre, arcStart, p);
        if (a <= slack || a >= kTwoPi - slack) {
            code = 3;
        } else if (std::fabs(a - sweep) <= slack) {
            code = 4;
        } else if (!(a > slack && a < sweep - slack)) {
            continue;
        }
        if (code) touch = true;
        // Candidates run in ascending order, so points[0] is the kept point nearest the line's
        // start; genare_intersectRayArc relies on that.
        points[kept] = p;
        codes[kept] = code;
        ++kept;
    }
    if (kept == 0) return 0;
    return touch ? 10 + kept : kept;
}

int genare_intersectRayArc(GenarePoint rayStart, GenarePoint rayPoint, GenarePoint start,
                           GenarePoint arcPoint, GenarePoint end, GenarePoint* crossing) {
    double r, cx, cy;
    if (GEOarcFrom3Points(start.x, start.y, arcPoint.x, arcPoint.y, end.x, end.y, &r, &cx, &cy) != 0)
        return -2;
    GenarePoint centre{cx, cy};
    // The arc's counter-clockwise range: from its start when it turns counter-clockwise, else from its end.
    GenarePoint from = r >= 0 ? start : end, to = r >= 0 ? end : start;
    // A negative r marks a clockwise arc, whose ends were swapped above so that the sweep is
    // counter-clockwise either way.
    double sweep = ccwFrom(centre, from, to);
    GenarePoint pts[2];
    int codes[2];
    int res = genare_intersectLineCircle(rayStart, rayPoint, centre, from, sweep, pts, codes);
    if (res > 0) {
        if (crossing) *crossing = pts[0];
        return 21;
    }
    return res;
}

int genare_pointInPolygon(WorkFile* ctx, int mode, const GenarePoint* ring, int count, GenarePoint point,
                          GenarePoint rayPoint) {
    if (!ring || count < 1) return mode == 1 || mode == 2 ? 2 : 0;
    if (mode == 2) {
        int crossings = 0;
        for (int i = 0; i + 1 < count; ++i) {
            int codes[2];
            int r = genare_intersectSegmentRay(ctx, ring[i], ring[i + 1], point, rayPoint, nullptr, codes);
            // A crossing at a vertex belongs to two segments and would spoil the parity, so the
            // answer is left undecided. Parallel and too short segments simply do not count.
            if (r == 22 || r == 23) return 0;
            if (r == 21) ++crossings;
        }
        return crossings % 2 ? 1 : 2;
    }
    if (mode == 1) {
        double total = 0;
        double px = ring[count - 1].x - point.x, py = ring[count - 1].y - point.y;
        for (int i = 0; i < count; ++i) {
            double qx = ring[i].x - point.x, qy = ring[i].y - point.y;
            double lp = px * px + py * py, lq = qx * qx + qy * qy;
            if (lp < 0.01 || lq < 0.01) return 0;
            double cs = (px * qx + py * qy) / std::sqrt(lp * lq);
            cs = cs < -1 ? -1 : (cs > 1 ? 1 : cs);
            double a = std::acos(cs);
            // The signed angles add up to about ±2π around an inside point and about 0 around an
            // outside one; the limit of 3.14 lies between. Starting from the last point closes the
            // ring, and a repeated first point adds 0.
            total += cross(px, py, qx, qy) < 0 ? -a : a;
            px = qx;
            py = qy;
        }
        return std::fabs(total) <= 3.14 ? 2 : 1;
    }
    return 0;
}

int genare_polygonCentroid(const double* x, const double* y, int count, GenarePoint* centroid) {
    if (!x || !y || count < 1) return 1;
    double A = 0, Mx = 0, My = 0;
    for (int i = 0; i < count; ++i) {
        int j = i + 1 < count ? i + 1 : 0;
        // Coordinates are taken relative to the first point to keep the products small for
        // polygons far from the origin. The area's sign follows the ring's direction, but the
        // moments carry the same sign, so it cancels.
        double x1 = x[i] - x[0], y1 = y[i] - y[0], x2 = x[j] - x[0], y2 = y[j] - y[0];
        A += 0.5 * (x2 - x1) * (y1 + y2);
        Mx += (2 * x2 + x1) * (y2 - y1) * (x2 - x1) * 0.5 / 3 + (x1 + x2) * (x2 - x1) * y1 * 0.5;
        My += (2 * y1 + y2) * (y2 - y1) * (x2 - x1) * 0.5 / 3 + (x2 - x1) * y1 * y1 * 0.5;
    }
    if (!(std::fabs(A) >= 1e-20)) return 1;
    *centroid = {Mx / A + x[0], My / A + y[0]};
    return 0;
}

int genare_arcToPolyline(GenarePoint centre, GenarePoint start, GenarePoint end, int direction,
                         double tolerance, int minPerCircle, int capacity, GenarePoint* points, int* count) {
    *count = 0;
    if (capacity < minPerCircle || !(tolerance >= 2e-5)) return 1;
    double r = std::hypot(start.x - centre.x, start.y - centre.y);
    if (2 * tolerance > r) return 2;
    // A chord over angle w leaves the arc by r * (1 - cos(w / 2)). With r = 1 and tolerance 0.01
    // this is about 0.283, so a full circle takes floor(22.2 + 1) = 23 chords and 24 points.
    double largest = 2 * std::acos((r - tolerance) / r);
    double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    double sweep = kTwoPi;
    if (direction == 1) {
        double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
        if (a1 < a0) a1 += kTwoPi;
        sweep = a1 - a0;
    }
    double byTolerance = std::floor(sweep / largest + 1), byCount = std::floor(minPerCircle * sweep / kTwoPi);
    double chords = byTolerance > byCount ? byTolerance : byCount;
    // Checked before the cast, since a double too large for an int must not be converted. The
    // tolerance count is at least 1, so n can divide below.
    if (!(chords <= capacity - 1)) return 3;
    int n = static_cast<int>(chords);
    for (int i = 0; i <= n; ++i) {
        double a = a0 + i * sweep / n;
        points[i] = {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
    }
    *count = n + 1;
    return 0;
}
