// raba plane geometry: membership in segments, lines, circles and arcs; arcs from three points; intersections
// restricted to the pieces that exist; nearest points and distances.
//
// Tests against coordinates use the module tolerance and its strict comparisons; tests between angles are
// exact. The raw intersections come from the core's plane geometry.
#include <cmath>

#include "support/raba/raba.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Results go out through optional pointers: a null pointer means the caller does not want that
// value.
void put(double* p, double v) {
    if (p) *p = v;
}

// (dx, dy) divided by its length; (0, 0) for a vector of length exactly 0.
void unitOrZero(double dx, double dy, double& ux, double& uy) {
    double len = raba_vectorLength(dx, dy);
    if (len == 0.0) {
        ux = uy = 0.0;
        return;
    }
    ux = dx / len;
    uy = dy / len;
}

// Unit vectors of P - A and P - B.
void directionsFrom(double px, double py, double ax, double ay, double bx, double by, double& u1x,
                    double& u1y, double& u2x, double& u2y) {
    unitOrZero(px - ax, py - ay, u1x, u1y);
    unitOrZero(px - bx, py - by, u2x, u2y);
}

// Keeps the raw points that pass `keep`: a single survivor always ends in the first pair.
template <class Keep>
int keepPoints(int raw, double qx1, double qy1, double qx2, double qy2, double* x1, double* y1, double* x2,
               double* y2, Keep keep) {
    // Both points are tested before anything is written, and pairs that receive no point keep what
    // the caller had in them. With two raw points of which only the second passes, it goes to x1,
    // y1, while x2, y2 stay as they were. A raw count other than 1 or 2 gives 0.
    if (raw == 2) {
        bool first = keep(qx1, qy1), second = keep(qx2, qy2);
        if (first) {
            put(x1, qx1);
            put(y1, qy1);
            if (!second) return 1;
            put(x2, qx2);
            put(y2, qy2);
            return 2;
        }
        if (second) {
            put(x1, qx2);
            put(y1, qy2);
            return 1;
        }
        return 0;
    }
    if (raw == 1 && keep(qx1, qy1)) {
        put(x1, qx1);
        put(y1, qy1);
        return 1;
    }
    return 0;
}
} // namespace

// ---- Membership and directions ----

void raba_segmentDirections(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                            double p4x, double p4y, double* u1x, double* u1y, double* u2x,
                            double* u2y) noexcept {
    double ax, ay, bx, by;
    // Each vector points from the second point of its pair towards the first, so the pair (0,0),
    // (4,0) gives (-1, 0).
    unitOrZero(p1x - p2x, p1y - p2y, ax, ay);
    unitOrZero(p3x - p4x, p3y - p4y, bx, by);
    put(u1x, ax);
    put(u1y, ay);
    put(u2x, bx);
    put(u2y, by);
}

// Between the ends the unit vectors from A and from B to P are opposite and add up to zero. With A
// (0,0) and B (10,0), P (4,0) gives (1,0) + (-1,0) = (0,0), while P (12,0) gives (2,0) and fails.
// The tolerance here bounds a sum of unit vectors, not a distance in drawing units, so the offset
// allowed from the segment depends on how far P is from the ends.
bool raba_pointOnSegment(double px, double py, double ax, double ay, double bx, double by) noexcept {
    // The ends need their own test: with P exactly on A the first vector is (0,0), the sum has
    // length 1 and the test below would reject the point.
    if (raba_pointsEqual(px, py, ax, ay) || raba_pointsEqual(px, py, bx, by)) return true;
    double u1x, u1y, u2x, u2y;
    directionsFrom(px, py, ax, ay, bx, by, u1x, u1y, u2x, u2y);
    return raba_pointsEqual(u1x + u2x, u1y + u2y, 0.0, 0.0);
}

// Adds to the segment test the two stretches beyond the ends, where the unit vectors from A and B
// agree: with A (0,0) and B (10,0), P (12,0) gives (1,0) twice.
bool raba_pointOnLine(double px, double py, double ax, double ay, double bx, double by) noexcept {
    if (raba_pointOnSegment(px, py, ax, ay, bx, by)) return true;
    // Two equal points fix no line; every other point would pass the test of equal directions.
    if (raba_pointsEqual(ax, ay, bx, by)) return false;
    double u1x, u1y, u2x, u2y;
    directionsFrom(px, py, ax, ay, bx, by, u1x, u1y, u2x, u2y);
    return raba_pointsEqual(u1x, u1y, u2x, u2y);
}

// The sign of r carries only the sense of an arc, so the absolute value is compared. A deviation
// equal to the tolerance already counts as off the circle.
bool raba_pointOnCircle(double px, double py, double cx, double cy, double r) noexcept {
    return std::fabs(std::fabs(r) - raba_distance(px, py, cx, cy)) < raba_tolerance();
}

// A positive r runs from start to end with rising bearing, a negative one with falling bearing.
// Swapping the ends for a negative r turns both cases into one test on rising bearings.
bool raba_pointOnArc(double px, double py, double cx, double cy, double r, double sx, double sy, double ex,
                     double ey) noexcept {
    if (!raba_pointOnCircle(px, py, cx, cy, r)) return false;
    // Start and end at the same place stand for the full circle here, so the circle test alone
    // decides.
    if (raba_pointsEqual(sx, sy, ex, ey)) return true;
    double aS = raba_bearing(cx, cy, sx, sy);
    double aE = raba_bearing(cx, cy, ex, ey);
    double aP = raba_bearing(cx, cy, px, py);
    if (r < 0.0) {
        double t = aS;
        aS = aE;
        aE = t;
    }
    // The arc passes bearing 0. From 350 to 10 degrees the end becomes 370; a point at 5 becomes
    // 365 and lies inside, one at 355 stays and lies inside, one at 180 becomes 540 and lies
    // outside.
    if (aE < aS) {
        aE += kTwoPi;
        if (aP < aS) aP += kTwoPi;
    }
    // A point at exactly the bearing of an end does not pass, unlike in raba_pointOnSegment, which
    // accepts its ends.
    return aS < aP && aP < aE;
}

// A nonzero flag gives the direction from B to A, 0 the one from A to B. Points that coincide
// exactly write (0, 0) and return false.
bool raba_unitVector(double ax, double ay, double bx, double by, int flag, double* x, double* y) noexcept {
    double ux, uy;
    if (flag)
        unitOrZero(ax - bx, ay - by, ux, uy);
    else
        unitOrZero(bx - ax, by - ay, ux, uy);
    put(x, ux);
    put(y, uy);
    return ux != 0.0 || uy != 0.0;
}

// Turns the radius at one end by a quarter, with the sign of r giving the sense. Both choices
// point out of the arc: the flag takes the start and looks against the travel, no flag takes the
// end and looks along it. With centre (0,0), r 5, start (5,0) and end (0,5) the results are (0,-1)
// and (-1,0).
bool raba_arcTangent(double cx, double cy, double r, double sx, double sy, double ex, double ey, int flag,
                     double* x, double* y) noexcept {
    double s = raba_sign(r);
    double tx, ty;
    if (flag) {
        tx = (sy - cy) * s;
        ty = (cx - sx) * s;
    } else {
        tx = -(ey - cy) * s;
        ty = (ex - cx) * s;
    }
    double ux, uy;
    unitOrZero(tx, ty, ux, uy);
    put(x, ux);
    put(y, uy);
    return ux != 0.0 || uy != 0.0;
}

// ---- Arcs ----

bool raba_arcFrom3Points(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double* cx,
                         double* cy, double* r) noexcept {
    if (raba_pointsEqual(p1x, p1y, p2x, p2y) || raba_pointsEqual(p2x, p2y, p3x, p3y)) return false;
    double mx, my;
    // First and last point together close a full circle with P1P2 as its diameter: P1 = P3 = (0,0)
    // and P2 = (10,0) give centre (5,0) and radius 5.
    if (raba_pointsEqual(p1x, p1y, p3x, p3y)) {
        mx = (p1x + p2x) * 0.5;
        my = (p1y + p2y) * 0.5;
    } else {
        // Perpendicular bisectors of P1P2 and P2P3: each through its chord's middle, turned by a quarter.
        double m1x = (p1x + p2x) * 0.5, m1y = (p1y + p2y) * 0.5;
        double m2x = (p2x + p3x) * 0.5, m2y = (p2y + p3y) * 0.5;
        double d1x = p2x - p1x, d1y = p2y - p1y;
        double d2x = p3x - p2x, d2y = p3y - p2y;
        // Collinear points have parallel bisectors and no centre: no arc, rather than an arbitrary one.
        if (!GEOintersectStraightStraight(m1x, m1y, m1x - d1y, m1y + d1x, m2x, m2y, m2x - d2y, m2y + d2x, &mx,
                                          &my, nullptr, nullptr))
            return false;
        // A centre that is not finite would carry over into the radius, so it counts as no arc and
        // the outputs stay untouched.
        if (!std::isfinite(mx) || !std::isfinite(my)) return false;
    }
    put(cx, mx);
    put(cy, my);
    // The radius is never negative here; the sense of travel has to be taken from
    // raba_arcDirection and put into its sign by the caller.
    put(r, raba_distance(p1x, p1y, mx, my));
    return true;
}

// Gives 1 when the bearings rise from P1 over P2 to P3 and -1 otherwise. 0 means that neighbouring
// points coincide and no sense can be told; a closed circle, P1 equal to P3, fits either sense and
// gets 1.
double raba_arcDirection(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double cx,
                         double cy) noexcept {
    if (raba_pointsEqual(p1x, p1y, p2x, p2y) || raba_pointsEqual(p2x, p2y, p3x, p3y)) return 0.0;
    if (raba_pointsEqual(p1x, p1y, p3x, p3y)) return 1.0;
    double a1 = raba_bearing(cx, cy, p1x, p1y);
    double a2 = raba_bearing(cx, cy, p2x, p2y);
    double a3 = raba_bearing(cx, cy, p3x, p3y);
    // The last bearing is lifted by a turn when it lies below the first: 300, 350, 40 degrees
    // become 300, 350, 400 and give 1. The middle one must be compared before a3 is raised: 300,
    // 10, 40 become 300, 370, 400.
    if (a3 < a1) {
        if (a2 < a3) a2 += kTwoPi;
        a3 += kTwoPi;
    }
    return (a1 < a2 && a2 < a3) ? 1.0 : -1.0;
}

// The angle covered, in radians and not negative for either sign of r; the sign only decides which
// way round is measured. From 350 to 10 degrees a positive r gives 20 degrees, a negative one 340.
// Equal bearings give 0.
double raba_arcSweep(double cx, double cy, double r, double sx, double sy, double ex, double ey) noexcept {
    double bS = raba_bearing(cx, cy, sx, sy);
    double bE = raba_bearing(cx, cy, ex, ey);
    if (r < 0.0) {
        double t = bS;
        bS = bE;
        bE = t;
    }
    if (bE < bS) bE += kTwoPi;
    return bE - bS;
}

double raba_arcLength(double cx, double cy, double r, double sx, double sy, double ex, double ey) noexcept {
    return raba_arcSweep(cx, cy, r, sx, sy, ex, ey) * std::fabs(r);
}

void raba_arcMidpoint(double cx, double cy, double r, double sx, double sy, double ex, double ey, double* x,
                      double* y) noexcept {
    // Half the sweep is added in the sense of travel. From 0 to 90 degrees a positive r gives 45
    // degrees; a negative r has a sweep of 270 and gives -135, the middle of the other way round.
    double a = raba_bearing(cx, cy, sx, sy) + 0.5 * raba_sign(r) * raba_arcSweep(cx, cy, r, sx, sy, ex, ey);
    put(x, cx + std::fabs(r) * std::cos(a));
    put(y, cy + std::fabs(r) * std::sin(a));
}

// ---- Intersections ----

int raba_intersectSegmentCircle(double ax, double ay, double bx, double by, double cx, double cy, double r,
                                double* x1, double* y1, double* x2, double* y2) noexcept {
    double qx1 = 0, qy1 = 0, qx2 = 0, qy2 = 0;
    int raw = GEOintersectStraightCircle(ax, ay, bx, by, cx, cy, r, &qx1, &qy1, &qx2, &qy2, nullptr, nullptr);
    // Points of the circle beyond the ends are dropped. For the segment (0,0) to (3,0) and a
    // circle of radius 2 about (0,0), the raw points are (2,0) and (-2,0); only (2,0) stays and
    // goes to x1, y1, in whichever order the core gave them.
    return keepPoints(raw, qx1, qy1, qx2, qy2, x1, y1, x2, y2,
                      [&](double x, double y) { return raba_pointOnSegment(x, y, ax, ay, bx, by); });
}

int raba_intersectSegmentArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                             double sx, double sy, double ex, double ey, double* x1, double* y1, double* x2,
                             double* y2) noexcept {
    double qx1 = 0, qy1 = 0, qx2 = 0, qy2 = 0;
    int raw = GEOintersectStraightCircle(ax, ay, bx, by, cx, cy, r, &qx1, &qy1, &qx2, &qy2, nullptr, nullptr);
    return keepPoints(raw, qx1, qy1, qx2, qy2, x1, y1, x2, y2, [&](double x, double y) {
        return raba_pointOnArc(x, y, cx, cy, r, sx, sy, ex, ey) && raba_pointOnSegment(x, y, ax, ay, bx, by);
    });
}

int raba_intersectLineCircle(double ax, double ay, double bx, double by, double cx, double cy, double r,
                             double* x1, double* y1, double* x2, double* y2, double* t1,
                             double* t2) noexcept {
    double dx = bx - ax, dy = by - ay;
    double len = raba_vectorLength(dx, dy);
    // A line through two equal points has no direction and no foot.
    if (len == 0.0) return 0;
    double fx = 0, fy = 0, ft = 0;
    // The foot of the perpendicular from the centre: (dy, -dx) is the line's direction turned by a
    // quarter. The two intersections lie at equal distances on either side of it.
    GEOintersectStraightStraight(ax, ay, bx, by, cx, cy, cx + dy, cy - dx, &fx, &fy, &ft, nullptr);
    double w = raba_distance(cx, cy, fx, fy);
    double rad = std::fabs(r);
    // Within the tolerance the line counts as touching, whether it just cuts or just misses the
    // circle, and the foot is the single answer. Without this band a near touch would flip between
    // no point and two almost equal ones.
    if (std::fabs(w - rad) < raba_tolerance()) {
        put(x1, fx);
        put(y1, fy);
        put(t1, ft);
        return 1;
    }
    // Written as a negation so that a NaN distance or radius also ends here with 0.
    if (!(rad > w)) return 0;
    // Half the chord by Pythagoras, then laid along the line from the foot. With A (0,0), B
    // (10,0), centre (5,3) and r 5, w is 3, h is 4, and the points are (9,0) and (1,0); the first
    // is always the one further in the direction from A to B.
    double h = std::sqrt(r * r - w * w);
    double L = dx * h / len, K = dy * h / len;
    double px1 = fx + L, py1 = fy + K, px2 = fx - L, py2 = fy - K;
    put(x1, px1);
    put(y1, py1);
    put(x2, px2);
    put(y2, py2);
    // The positions on the line, 0 at A and 1 at B, are taken from the larger component, because
    // the other may be 0 on a level or upright line. The points (9,0) and (1,0) between A (0,0)
    // and B (10,0) give 0.9 and 0.1.
    if (std::fabs(K) >= std::fabs(L)) {
        put(t1, (py1 - ay) / (by - ay));
        put(t2, (py2 - ay) / (by - ay));
    } else {
        put(t1, (px1 - ax) / (bx - ax));
        put(t2, (px2 - ax) / (bx - ax));
    }
    return 2;
}

int raba_intersectLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                          double sx, double sy, double ex, double ey, double* x1, double* y1, double* x2,
                          double* y2) noexcept {
    double qx1 = 0, qy1 = 0, qx2 = 0, qy2 = 0;
    int raw = raba_intersectLineCircle(ax, ay, bx, by, cx, cy, r, &qx1, &qy1, &qx2, &qy2);
    // Only the arc limits the result; points beyond A or B are kept, unlike in
    // raba_intersectSegmentArc.
    return keepPoints(raw, qx1, qy1, qx2, qy2, x1, y1, x2, y2,
                      [&](double x, double y) { return raba_pointOnArc(x, y, cx, cy, r, sx, sy, ex, ey); });
}

int raba_intersectArcArc(double c1x, double c1y, double r1, double s1x, double s1y, double e1x, double e1y,
                         double c2x, double c2y, double r2, double s2x, double s2y, double e2x, double e2y,
                         double* x1, double* y1, double* x2, double* y2) noexcept {
    double qx1 = 0, qy1 = 0, qx2 = 0, qy2 = 0;
    int raw = GEOintersectCircleCircle(c1x, c1y, r1, c2x, c2y, r2, &qx1, &qy1, &qx2, &qy2);
    // Any other answer of the core goes back to the caller as it is, with the outputs untouched.
    if (raw != 1 && raw != 2) return raw;
    return keepPoints(raw, qx1, qy1, qx2, qy2, x1, y1, x2, y2, [&](double x, double y) {
        return raba_pointOnArc(x, y, c1x, c1y, r1, s1x, s1y, e1x, e1y) &&
               raba_pointOnArc(x, y, c2x, c2y, r2, s2x, s2y, e2x, e2y);
    });
}

int raba_intersectCircleArc(double cx, double cy, double r, double sx, double sy, double ex, double ey,
                            double c2x, double c2y, double r2, double* x1, double* y1, double* x2,
                            double* y2) noexcept {
    double qx1 = 0, qy1 = 0, qx2 = 0, qy2 = 0;
    int raw = GEOintersectCircleCircle(cx, cy, r, c2x, c2y, r2, &qx1, &qy1, &qx2, &qy2);
    if (raw != 1 && raw != 2) return raw;
    // Only the first circle is limited to an arc, so one membership test is enough.
    return keepPoints(raw, qx1, qy1, qx2, qy2, x1, y1, x2, y2,
                      [&](double x, double y) { return raba_pointOnArc(x, y, cx, cy, r, sx, sy, ex, ey); });
}

// ---- Distances and nearest points ----

double raba_distance(double x1, double y1, double x2, double y2) noexcept {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double raba_distancePointLine(double px, double py, double ax, double ay, double bx, double by, double* fx,
                              double* fy) noexcept {
    // The foot starts out as A and is replaced only when A and B differ. It may lie beyond either
    // end, since the straight is not limited to A and B.
    double dx = bx - ax, dy = by - ay;
    double footX = ax, footY = ay;
    // Two equal points give no straight: the foot is that point.
    if (dx != 0.0 || dy != 0.0)
        GEOintersectStraightStraight(ax, ay, bx, by, px, py, px + dy, py - dx, &footX, &footY, nullptr,
                                     nullptr);
    put(fx, footX);
    put(fy, footY);
    return raba_distance(px, py, footX, footY);
}

double raba_distancePointSegment(double px, double py, double ax, double ay, double bx, double by, double* nx,
                                 double* ny) noexcept {
    double dx = bx - ax, dy = by - ay;
    double footX = 0, footY = 0;
    // The perpendicular through P is cut with the piece from A to B. With A (0,0) and B (10,0), P
    // (4,3) gives the foot (4,0) and distance 3; P (13,4) has no foot on the piece and falls
    // through to the ends, giving B and 5.
    if ((dx != 0.0 || dy != 0.0) && GEOintersectStraightLine(px, py, px + dy, py - dx, ax, ay, bx, by, &footX,
                                                             &footY, nullptr, nullptr)) {
        put(nx, footX);
        put(ny, footY);
        return raba_distance(px, py, footX, footY);
    }
    double da = raba_distance(px, py, ax, ay), db = raba_distance(px, py, bx, by);
    // At equal distances B is the answer.
    if (da < db) {
        put(nx, ax);
        put(ny, ay);
        return da;
    }
    put(nx, bx);
    put(ny, by);
    return db;
}

double raba_distancePointCircle(double px, double py, double cx, double cy, double r, double* nx,
                                double* ny) noexcept {
    double rad = std::fabs(r);
    double d = raba_distance(px, py, cx, cy);
    double qx, qy;
    if (d == 0.0) {
        // Every point of the circle is nearest to its centre; take the one at bearing 0.
        qx = cx + rad;
        qy = cy;
    } else {
        // The vector from the centre to P is scaled to the radius: with centre (0,0), r 5 and P
        // (6,8), d is 10 and the nearest point is (3,4). Dividing by d is why the centre itself is
        // handled apart.
        qx = cx + (px - cx) * rad / d;
        qy = cy + (py - cy) * rad / d;
    }
    put(nx, qx);
    put(ny, qy);
    return raba_distance(px, py, qx, qy);
}

double raba_distancePointArc(double px, double py, double cx, double cy, double r, double sx, double sy,
                             double ex, double ey, double* nx, double* ny) noexcept {
    double qx[2] = {0, 0}, qy[2] = {0, 0};
    // The line from the centre through P meets the circle on P's side and on the far side. With P
    // at the centre there is no line, n is 0 and one of the ends is taken.
    int n = raba_intersectLineArc(cx, cy, px, py, cx, cy, r, sx, sy, ex, ey, &qx[0], &qy[0], &qx[1], &qy[1]);
    for (int i = 0; i < n; ++i) {
        // Keeps only the point on P's side of the centre: the first test holds when P lies inside
        // the circle, the second when it lies outside. The far point fails both.
        if (raba_pointOnSegment(px, py, cx, cy, qx[i], qy[i]) ||
            raba_pointOnSegment(qx[i], qy[i], cx, cy, px, py)) {
            put(nx, qx[i]);
            put(ny, qy[i]);
            return raba_distance(px, py, qx[i], qy[i]);
        }
    }
    // No point of the arc lies in P's direction, so the nearer end is the answer; at equal
    // distances it is the end point.
    double dS = raba_distance(px, py, sx, sy), dE = raba_distance(px, py, ex, ey);
    if (dS < dE) {
        put(nx, sx);
        put(ny, sy);
        return dS;
    }
    put(nx, ex);
    put(ny, ey);
    return dE;
}
