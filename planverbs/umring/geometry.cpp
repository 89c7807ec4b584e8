// Element geometry of the outline builder: arc orientation from three points, normals and rays, sweep and
// range tests, the order of two points along an element, splitting at a point, distances and crossings. The
// arithmetic is the core's plane geometry; this module decides what is passed and how results are read.
// Arcs always reach the core as counter-clockwise sweeps.
#include <cmath>
#include <utility>

#include "edit.h"
#include "umring/umring.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
// A 1e-12 part of a full turn, in radians.
constexpr double kSweepTolerance = 6.283185307179586e-12;

// Lets a caller pass null for results it does not need.
void put(double* out, double v) {
    if (out) *out = v;
}
} // namespace

// Returns 1 if the way from p1 over p2 to p3 runs counter-clockwise around the centre, -1 if
// clockwise, and 0 if the comparison of neighbouring points rules out an answer. Identical first
// and last points count as counter-clockwise.
int umring_arcOrientation(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double cx,
                          double cy) noexcept {
    if (GEOcmpPoints(p1x, p1y, p2x, p2y) || GEOcmpPoints(p2x, p2y, p3x, p3y)) return 0;
    if (p1x == p3x && p1y == p3y) return 1;
    double a1 = GEOangle(cx, cy, p1x, p1y), a2 = GEOangle(cx, cy, p2x, p2y), a3 = GEOangle(cx, cy, p3x, p3y);
    // The sweep passes the zero direction, so the angles behind it are raised by a turn. Example:
    // 270, 0 and 90 degrees become 270, 360 and 450, which rise, so the result is 1. With 180 in
    // the middle the order is broken and the result is -1.
    if (a3 < a1) {
        if (a2 < a3) a2 += kTwoPi;
        a3 += kTwoPi;
    }
    return a1 < a2 && a2 < a3 ? 1 : -1;
}

// Writes two points of the normal: a1 itself, and a1 plus the direction turned clockwise by a
// right angle. Example: (0,0) to (1,0) gives (0,0) and (0,-1). The normal is as long as the given
// stretch, not of unit length.
bool umring_normalAtStart(double a1x, double a1y, double a2x, double a2y, double out[4]) noexcept {
    if (a1x == a2x && a1y == a2y) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return false;
    }
    out[0] = a1x;
    out[1] = a1y;
    out[2] = a1x + (a2y - a1y);
    out[3] = a1y - (a2x - a1x);
    return true;
}

void umring_midpoint(double ax, double ay, double bx, double by, double* x, double* y) noexcept {
    *x = (ax + bx) * 0.5;
    *y = (ay + by) * 0.5;
}

void umring_midpointOf(double ax, double ay, double bx, double by, double* x, double* y) noexcept {
    umring_midpoint(ax, ay, bx, by, x, y);
}

// Does not look at the results of umring_normalAtStart, so equal points send a normal of zeros to
// the core. umring_intersectNormals rules that case out before calling.
int umring_intersectNormalsAt(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                              double b2x, double b2y, double* x, double* y) noexcept {
    double na[4], nb[4];
    umring_normalAtStart(a1x, a1y, a2x, a2y, na);
    umring_normalAtStart(b1x, b1y, b2x, b2y, nb);
    return GEOintersectStraightStraight(na[0], na[1], na[2], na[3], nb[0], nb[1], nb[2], nb[3], x, y, nullptr,
                                        nullptr);
}

bool umring_intersectNormals(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                             double b2x, double b2y, double* x, double* y) noexcept {
    if ((a1x == a2x && a1y == a2y) || (b1x == b2x && b1y == b2y)) return false;
    // Parallel normals have no crossing to give: the caller falls back as for a failed corner.
    return umring_intersectNormalsAt(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, x, y) != 0;
}

// Takes the crossing of the two straights and rejects it if it lies behind either starting point;
// a crossing exactly at a start is accepted. The outputs are written only on success, and each may
// be null.
int umring_intersectRays(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y, double b2x,
                         double b2y, double* x, double* y, double* t1, double* t2) noexcept {
    double px, py, s, u;
    if (!GEOintersectStraightStraight(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, &px, &py, &s, &u)) return 0;
    if (s < 0.0 || u < 0.0) return 0;
    put(x, px);
    put(y, py);
    put(t1, s);
    put(t2, u);
    return 1;
}

// Raises end by full turns until it is no longer below start, shifts test into the same turn, and
// compares. Example: from 270 to 90 degrees, end becomes 450; a test of 0 becomes 360 and lies
// inside, while 180 becomes 540 and lies outside. The angles must be finite for the loops to end.
bool umring_angleInSweep(double start, double end, double test) noexcept {
    const double e = kSweepTolerance;
    while (end + e < start)
        end += kTwoPi;
    while (end + e < test)
        test -= kTwoPi;
    while (test < start - e)
        test += kTwoPi;
    return test <= end + e;
}

// Differs from umring_angleInSweep in its tolerance, which grows with the angles and is fixed
// before b is raised. Example: a = 1 and b = 2 give 3e-8, so 2.00000001 still lies inside. The
// angles should not be negative, as a negative sum would turn the tolerance round.
bool umring_angleInRange(double a, double b, double c) noexcept {
    double t = (a + b) * 1e-8;
    while (a > b)
        b += kTwoPi;
    while (c - b > t)
        c -= kTwoPi;
    while (a - c > t)
        c += kTwoPi;
    return c - b < t;
}

// The shorter way round between two directions. Example: 350 and 10 degrees differ by 340 directly
// and by 20 across zero, so the result is 20 degrees, in radians.
double umring_angleDistance(double a, double b) noexcept {
    double d = std::fabs(a - b), e = std::fabs(kTwoPi - d);
    return d < e ? d : e;
}

// Tells whether a comes before b in the direction of travel. Both points are expected to lie on
// the element. For equal points an arc answers true, but a line answers false because its
// comparison is strict.
bool umring_pointPrecedes(WorkFile* ctx, double ax, double ay, double bx, double by,
                          const umring_Element* e) noexcept {
    if (e && e->kind == UMRING_ARC) {
        const umring_ArcBody& arc = e->body.arc;
        double aA = GEOangle(arc.cx, arc.cy, ax, ay), aB = GEOangle(arc.cx, arc.cy, bx, by);
        if (arc.orientation == 1) return umring_angleInSweep(arc.startAngle, aB, aA);
        // On a clockwise arc the counter-clockwise sweep begins at the end angle, so a is earlier
        // if b lies between that and a. Example: from 90 down to 0, with a at 60 and b at 30, the
        // sweep from 0 to 60 holds 30.
        return umring_angleInSweep(arc.endAngle, aA, aB);
    }
    if (e && e->kind == UMRING_LINE) {
        const umring_LineBody& l = e->body.line;
        // Squared distances keep the order and need no roots, but they do not tell the two sides
        // of the start apart.
        return GEOdistanceSquare(l.sx, l.sy, ax, ay) < GEOdistanceSquare(l.sx, l.sy, bx, by);
    }
    SYSmessageEx(ctx, kUmringSection, 34, 1);
    return false;
}

// Returns 0 after a split, with two new elements the caller has to free. Results 1, 2 and 3 mean
// that the point coincides with the start, the end or both; then nothing is made and both slots
// are null, as they are after the failure -1.
int umring_splitElementAt(WorkFile* ctx, umring_Element** first, umring_Element** second,
                          const umring_Element* element, double px, double py) noexcept {
    *first = nullptr;
    *second = nullptr;
    int flags = 0;
    if (umring_startsAt(px, py, element)) flags |= 1;
    if (umring_endsAt(px, py, element)) flags |= 2;
    if (flags) return flags;
    if (!umring_elementCopy(ctx, first, element)) return -1;
    if (!umring_elementCopy(ctx, second, element)) {
        umring_elementFree(ctx, first);
        return -1;
    }
    // Both halves begin as full copies, so centre, radius, orientation or line flag carry over;
    // the setters cut them at the point and renew the arc angles.
    umring_setEndPoint(*first, px, py);
    umring_setStartPoint(*second, px, py);
    return 0;
}

// Orders the pair as point, line, arc, so that six combinations cover all nine. Straights and
// undefined elements return false and leave the distance unwritten.
bool umring_elementDistance(double* distance, const umring_Element* a, const umring_Element* b) noexcept {
    if (!a || !b) return false;
    auto arcArgs = [](const umring_ArcBody& arc, double& s, double& e) {
        s = umring_arcStartAngleCcw(arc);
        e = umring_arcEndAngleCcw(arc);
    };
    // Only the local pointers are exchanged. The second swap cannot undo the first, because it
    // needs an arc in a, and after the first a is a point.
    if (b->kind == UMRING_POINT && a->kind != UMRING_POINT) std::swap(a, b);
    if (b->kind == UMRING_LINE && a->kind == UMRING_ARC) std::swap(a, b);
    double s, e;
    switch (a->kind) {
    case UMRING_POINT: {
        double px = a->body.point.x, py = a->body.point.y;
        switch (b->kind) {
        case UMRING_POINT:
            *distance = GEOdistance(px, py, b->body.point.x, b->body.point.y);
            return true;
        case UMRING_LINE:
            *distance = GEOdistancePointLine(px, py, b->body.line.sx, b->body.line.sy, b->body.line.ex,
                                             b->body.line.ey);
            return true;
        case UMRING_ARC:
            arcArgs(b->body.arc, s, e);
            *distance = GEOdistancePointArc(px, py, b->body.arc.cx, b->body.arc.cy, b->body.arc.radius, s, e);
            return true;
        default:
            return false;
        }
    }
    case UMRING_LINE: {
        const umring_LineBody& l = a->body.line;
        if (b->kind == UMRING_LINE) {
            *distance = GEOdistanceLineLine(l.sx, l.sy, l.ex, l.ey, b->body.line.sx, b->body.line.sy,
                                            b->body.line.ex, b->body.line.ey);
            return true;
        }
        if (b->kind == UMRING_ARC) {
            arcArgs(b->body.arc, s, e);
            *distance = GEOdistanceLineArc(l.sx, l.sy, l.ex, l.ey, b->body.arc.cx, b->body.arc.cy,
                                           b->body.arc.radius, s, e);
            return true;
        }
        return false;
    }
    case UMRING_ARC: {
        if (b->kind != UMRING_ARC) return false;
        double s2, e2;
        arcArgs(a->body.arc, s, e);
        arcArgs(b->body.arc, s2, e2);
        *distance = GEOdistanceArcArc(a->body.arc.cx, a->body.arc.cy, a->body.arc.radius, s, e,
                                      b->body.arc.cx, b->body.arc.cy, b->body.arc.radius, s2, e2);
        return true;
    }
    default:
        return false;
    }
}

namespace {
// Copies the points into two arrays that the caller has to free. A count below 1 is returned
// unchanged with no arrays. If the memory runs out, n is still returned but both pointers are
// null, so a caller has to test them too.
int keepPoints(int n, const double* px, const double* py, double** xs, double** ys) {
    if (n < 1) return n;
    *xs = static_cast<double*>(Malloc(sizeof(double) * n));
    *ys = static_cast<double*>(Malloc(sizeof(double) * n));
    if (!*xs || !*ys) {
        // One of the two allocations may have succeeded, so both pointers are handed to Free.
        Free(*xs);
        Free(*ys);
        *xs = *ys = nullptr;
        return n;
    }
    for (int i = 0; i < n; ++i) {
        (*xs)[i] = px[i];
        (*ys)[i] = py[i];
    }
    return n;
}

// Puts the line first whichever way round the pair came, so both mixed cases share one call. px
// and py need room for two points.
int lineArc(const umring_LineBody& l, const umring_ArcBody& arc, double* px, double* py) {
    return GEOintersectLineArc(l.sx, l.sy, l.ex, l.ey, arc.cx, arc.cy, arc.radius,
                               umring_arcStartAngleCcw(arc), umring_arcEndAngleCcw(arc), &px[0], &py[0],
                               &px[1], &py[1]);
}
} // namespace

// Returns the number of points found by the core, -1 for parallel lines, and -3 for null or kinds
// other than lines and arcs. Unlike umring_crossElements it ignores line flags and the neighbour
// rule.
int umring_intersectElements(const umring_Element* a, const umring_Element* b, double** xs,
                             double** ys) noexcept {
    *xs = nullptr;
    *ys = nullptr;
    if (!a || !b) return -3;
    double px[2], py[2];
    int n;
    if (a->kind == UMRING_LINE && b->kind == UMRING_LINE) {
        const umring_LineBody &p = a->body.line, &q = b->body.line;
        // Tested first, so overlapping collinear lines yield no points here, whereas the crossing
        // records keep the ends of their overlap.
        if (GEOareParallels(p.sx, p.sy, p.ex, p.ey, q.sx, q.sy, q.ex, q.ey)) return -1;
        n = GEOintersectLineLine(p.sx, p.sy, p.ex, p.ey, q.sx, q.sy, q.ex, q.ey, &px[0], &py[0], nullptr,
                                 nullptr);
    } else if (a->kind == UMRING_LINE && b->kind == UMRING_ARC) {
        n = lineArc(a->body.line, b->body.arc, px, py);
    } else if (a->kind == UMRING_ARC && b->kind == UMRING_LINE) {
        n = lineArc(b->body.line, a->body.arc, px, py);
    } else if (a->kind == UMRING_ARC && b->kind == UMRING_ARC) {
        const umring_ArcBody &p = a->body.arc, &q = b->body.arc;
        n = GEOintersectArcArc(p.cx, p.cy, p.radius, umring_arcStartAngleCcw(p), umring_arcEndAngleCcw(p),
                               q.cx, q.cy, q.radius, umring_arcStartAngleCcw(q), umring_arcEndAngleCcw(q),
                               &px[0], &py[0], &px[1], &py[1]);
    } else {
        return -3;
    }
    return keepPoints(n, px, py, xs, ys);
}

int umring_pointSideOfStraight(double x, double y, double ax, double ay, double bx, double by) noexcept {
    return GEOpointStraightOrientation(x, y, ax, ay, bx, by);
}

// The side test answers 0 for a point on the straight, so any tolerance is the one the core
// applies.
bool umring_pointOnStraight(double x, double y, double ax, double ay, double bx, double by) noexcept {
    return umring_pointSideOfStraight(x, y, ax, ay, bx, by) == 0;
}

// Fills smallest x, smallest y, largest x and largest y. Straights and undefined elements get no
// box, and the array then stays as it was.
bool umring_elementBox(const umring_Element* e, double box[4]) noexcept {
    if (!e) return false;
    switch (e->kind) {
    case UMRING_LINE:
        box[0] = std::fmin(e->body.line.sx, e->body.line.ex);
        box[1] = std::fmin(e->body.line.sy, e->body.line.ey);
        box[2] = std::fmax(e->body.line.sx, e->body.line.ex);
        box[3] = std::fmax(e->body.line.sy, e->body.line.ey);
        return true;
    case UMRING_POINT:
        box[0] = box[2] = e->body.point.x;
        box[1] = box[3] = e->body.point.y;
        return true;
    case UMRING_ARC: {
        const umring_ArcBody& a = e->body.arc;
        double r = std::fabs(a.radius);
        // The two ends alone are not enough for an arc, since it may bulge beyond them; the loop
        // below adds the outermost points it really passes.
        box[0] = std::fmin(a.sx, a.ex);
        box[1] = std::fmin(a.sy, a.ey);
        box[2] = std::fmax(a.sx, a.ex);
        box[3] = std::fmax(a.sy, a.ey);
        bool full = umring_isFullCircle(e);
        double s = umring_arcStartAngleCcw(a), en = umring_arcEndAngleCcw(a);
        const double ax[4] = {1, 0, -1, 0}, ay[4] = {0, 1, 0, -1};
        for (int k = 0; k < 4; ++k) {
            // Checks the directions 0, 90, 180 and 270 degrees. Example: radius 1 around (0,0)
            // from 45 to 135 degrees has ends at height 0.707, but 90 lies in the sweep and lifts
            // the top to 1. A full circle takes all four, since its equal angles would hold just
            // one direction.
            if (!full && !umring_angleInSweep(s, en, k * (kTwoPi / 4))) continue;
            box[0] = std::fmin(box[0], a.cx + r * ax[k]);
            box[1] = std::fmin(box[1], a.cy + r * ay[k]);
            box[2] = std::fmax(box[2], a.cx + r * ax[k]);
            box[3] = std::fmax(box[3], a.cy + r * ay[k]);
        }
        return true;
    }
    default:
        return false;
    }
}
