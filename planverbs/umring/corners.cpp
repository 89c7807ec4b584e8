// Corners and end caps. After every element of a chain has been offset, consecutive elements no longer meet:
// a convex corner opens a gap, a concave one makes them overlap. The corner closes the gap or removes the
// overlap by moving prev's end and next's start in place and, where needed, makes one connector (an arc or a
// line) for the caller to insert between them. An end cap joins the end of one side of an open piece to the
// start of the other: a half circle or arc for ROUND, a straight line for CUT.
//
// A corner that cannot be computed never leaves a gap: it falls back to a straight connector (flag 1 for arcs
// and mixed pairs, flag 0 for two lines, which the writer turns into a jump). Where an arc connector cannot
// be made, the next way of joining is tried instead of reporting a corner that was not closed.
#include <cmath>

#include "edit.h"
#include "umring/umring.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kThreeHalfPi = 4.71238898038469;

struct P2d {
    double x = 0, y = 0;
};

P2d endOf(const umring_Element* e) {
    P2d p;
    umring_endPoint(&p.x, &p.y, e);
    return p;
}

P2d startOf(const umring_Element* e) {
    P2d p;
    umring_startPoint(&p.x, &p.y, e);
    return p;
}

// An arc connector about c from p to q bulging through t; false when no orientation follows from the points.
bool arcConnector(umring_Element** connector, P2d c, P2d p, P2d t, P2d q) {
    int o = umring_arcOrientation(p.x, p.y, t.x, t.y, q.x, q.y, c.x, c.y);
    if (o == 0) return false;
    return umring_makeArc(connector, c.x, c.y, GEOdistance(c.x, c.y, p.x, p.y), p.x, p.y, q.x, q.y, o);
}

// The crossing of the straight from prev's centre through its end with the one from next's centre through its
// start; the midpoint of the two ends when they are parallel.
P2d umring_arcJunctionVertex(const umring_ArcBody& prev, const umring_ArcBody& next) {
    P2d v;
    if (!GEOintersectStraightStraight(prev.cx, prev.cy, prev.ex, prev.ey, next.cx, next.cy, next.sx, next.sy,
                                      &v.x, &v.y, nullptr, nullptr))
        umring_midpoint(prev.ex, prev.ey, next.sx, next.sy, &v.x, &v.y);
    return v;
}

bool umring_roundArcArc(umring_Element** connector, const umring_Element* prev, const umring_Element* next) {
    const umring_ArcBody &a = prev->body.arc, &b = next->body.arc;
    double tax, tay, tbx, tby;
    if (!GEOnormedTangent(a.cx, a.cy, a.ex, a.ey, a.orientation == 1, &tax, &tay)) return false;
    if (!GEOnormedTangent(b.cx, b.cy, b.sx, b.sy, b.orientation != 1, &tbx, &tby)) return false;
    P2d x, v, t;
    if (umring_intersectRays(a.ex, a.ey, a.ex + tax, a.ey + tay, b.sx, b.sy, b.sx + tbx, b.sy + tby, &x.x,
                             &x.y)) {
        v = umring_arcJunctionVertex(a, b);
        t = x;
    } else if (GEOareParallels(0, 0, tax, tay, 0, 0, tbx, tby)) {
        umring_midpoint(a.ex, a.ey, b.sx, b.sy, &v.x, &v.y);
        t = {v.x + tax, v.y + tay};
    } else {
        return false;
    }
    return arcConnector(connector, v, {a.ex, a.ey}, t, {b.sx, b.sy});
}

bool umring_trimAtCrossing(umring_Element* prev, umring_Element* next) {
    double *xs, *ys;
    int n = umring_intersectElements(prev, next, &xs, &ys);
    bool done = false;
    if (n >= 1 && n <= 2 && xs && ys) {
        int k = 0;
        if (n == 2) {
            P2d v = umring_arcJunctionVertex(prev->body.arc, next->body.arc);
            k = GEOdistanceSquare(xs[0], ys[0], v.x, v.y) < GEOdistanceSquare(xs[1], ys[1], v.x, v.y) ? 0 : 1;
        }
        umring_setEndPoint(prev, xs[k], ys[k]);
        umring_setStartPoint(next, xs[k], ys[k]);
        done = true;
    }
    Free(xs);
    Free(ys);
    return done;
}

bool umring_joinArcArc(WorkFile* ctx, umring_Element** connector, umring_Element* prev,
                       umring_Element* next) {
    if (umring_joins(ctx, prev, next)) return true;
    if (umring_roundArcArc(connector, prev, next)) return true;
    if (umring_trimAtCrossing(prev, next)) return true;
    return umring_makeConnector(connector, prev, next);
}

bool umring_joinLineArcTangent(umring_Element** connector, umring_Element* line, const umring_Element* arc,
                               bool round) {
    const umring_LineBody& l = line->body.line;
    const umring_ArcBody& a = arc->body.arc;
    double ux, uy, tx, ty;
    if (!GEOnormedDirection(l.sx, l.sy, l.ex, l.ey, &ux, &uy)) return false;
    if (!GEOnormedTangent(a.cx, a.cy, a.sx, a.sy, a.orientation != 1, &tx, &ty)) return false;
    P2d x;
    if (!umring_intersectRays(l.ex, l.ey, l.ex + ux, l.ey + uy, a.sx, a.sy, a.sx + tx, a.sy + ty, &x.x, &x.y))
        return false;
    if (round) {
        P2d v;
        if (!umring_intersectNormalsAt(l.ex, l.ey, l.ex + ux, l.ey + uy, a.sx, a.sy, a.sx + tx, a.sy + ty,
                                       &v.x, &v.y))
            return false;
        return arcConnector(connector, v, {l.ex, l.ey}, x, {a.sx, a.sy});
    }
    if (!umring_makeLine(connector, x.x, x.y, a.sx, a.sy, UMRING_DRAWN)) return false;
    line->body.line.ex = x.x;
    line->body.line.ey = x.y;
    return true;
}

bool umring_trimLineArc(umring_Element* line, umring_Element* arc) {
    const umring_LineBody& l = line->body.line;
    const umring_ArcBody& a = arc->body.arc;
    double px[2], py[2];
    int n = GEOintersectLineArc(l.sx, l.sy, l.ex, l.ey, a.cx, a.cy, a.radius, umring_arcStartAngleCcw(a),
                                umring_arcEndAngleCcw(a), &px[0], &py[0], &px[1], &py[1]);
    if (n < 1) return false;
    int k = 0;
    if (n == 2 && GEOdistanceSquare(px[1], py[1], l.ex, l.ey) < GEOdistanceSquare(px[0], py[0], l.ex, l.ey))
        k = 1;
    umring_setEndPoint(line, px[k], py[k]);
    umring_setStartPoint(arc, px[k], py[k]);
    return true;
}

bool umring_joinLineArc(WorkFile* ctx, umring_Element** connector, umring_Element* line, umring_Element* arc,
                        bool round) {
    if (umring_joins(ctx, line, arc)) return true;
    if (umring_joinLineArcTangent(connector, line, arc, round)) return true;
    if (umring_trimLineArc(line, arc)) return true;
    return umring_makeConnector(connector, line, arc);
}

// The line-line decision: `p2` (prev's end) and `n1` (next's start) are moved for kinds 1 and 3.
// A concave corner whose offset lines do not reach each other (the pieces are shorter than the width): the
// round corner about the source vertex would run the long way round, over the outer corner's arc, and trimming
// or extending the lines would leave the outline. Instead the lines are joined by the arc through the source
// vertex: it lies inside the outline and, passing the source itself, is dropped with the rest of the overlap.
bool umring_concaveThroughVertex(P2d p1, P2d p2, P2d n1, P2d n2, int* kind, P2d* centre, P2d* start, P2d* end,
                                 int* orientation) {
    P2d c;
    if (!umring_intersectNormals(p2.x, p2.y, p1.x, p1.y, n1.x, n1.y, n2.x, n2.y, &c.x, &c.y)) return false;
    double ax, ay, bx, by, ux, uy;
    if (!GEOnormedDirection(p1.x, p1.y, p2.x, p2.y, &ax, &ay) ||
        !GEOnormedDirection(n2.x, n2.y, n1.x, n1.y, &bx, &by) || !GEOnormedDirection(0, 0, ax + bx, ay + by, &ux, &uy))
        return false;
    // The round corner bulges towards p2 - p1 + n1 - n2; it is concave when it would turn by more than pi.
    double r = GEOdistance(c.x, c.y, p2.x, p2.y);
    int round = umring_arcOrientation(p2.x, p2.y, c.x + r * ux, c.y + r * uy, n1.x, n1.y, c.x, c.y);
    if (round == 0) return false;
    double ccw = GEOangle(c.x, c.y, n1.x, n1.y) - GEOangle(c.x, c.y, p2.x, p2.y);
    while (ccw < 0)
        ccw += 2 * kPi;
    while (ccw >= 2 * kPi)
        ccw -= 2 * kPi;
    double sweep = round == 1 ? ccw : 2 * kPi - ccw;
    if (!(sweep > kPi)) return false;
    double radius, cx, cy;
    if (GEOarcFrom3Points(p2.x, p2.y, c.x, c.y, n1.x, n1.y, &radius, &cx, &cy) != 0) return false;
    int o = umring_arcOrientation(p2.x, p2.y, c.x, c.y, n1.x, n1.y, cx, cy);
    if (o == 0) return false;
    *centre = {cx, cy};
    *start = p2;
    *end = n1;
    *orientation = o;
    *kind = UMRING_CORNER_ARC;
    return true;
}

bool umring_cornerLines(P2d p1, P2d& p2, P2d& n1, P2d n2, double d, bool round, int* kind, P2d* centre,
                        P2d* start, P2d* end, int* orientation) {
    *kind = UMRING_CORNER_UNDECIDED;
    if (GEOcmpPoints(p2.x, p2.y, n1.x, n1.y)) {
        *kind = UMRING_CORNER_MET;
        return true;
    }
    P2d cross;
    double t1, t2;
    if (!GEOintersectStraightStraight(p1.x, p1.y, p2.x, p2.y, n1.x, n1.y, n2.x, n2.y, &cross.x, &cross.y, &t1,
                                      &t2)) {
        // Parallel sides (a source that turns back): a half circle bulging on in prev's direction.
        umring_midpoint(p2.x, p2.y, n1.x, n1.y, &centre->x, &centre->y);
        P2d c;
        if (!umring_semicircleByDirection(p1.x, p1.y, p2.x, p2.y, n1.x, n1.y, &c.x, &c.y, orientation))
            return false;
        *start = p2;
        *end = n1;
        *kind = UMRING_CORNER_ARC;
        return true;
    }
    bool s = GEOintersectLineLine(p1.x, p1.y, p2.x, p2.y, n1.x, n1.y, n2.x, n2.y, nullptr, nullptr, nullptr,
                                  nullptr) != 0;
    // A corner that turns clearly away from the offset side is convex: its round corner turns by less than
    // half a turn, and the concave test need not be made.
    double lu = GEOdistance(p1.x, p1.y, p2.x, p2.y), lv = GEOdistance(n1.x, n1.y, n2.x, n2.y);
    double turn = lu > 0 && lv > 0 ? ((p2.x - p1.x) * (n2.y - n1.y) - (p2.y - p1.y) * (n2.x - n1.x)) / (lu * lv) : 0.0;
    bool convex = (d > 0 && turn > 1e-6) || (d < 0 && turn < -1e-6);
    if (!s && !convex && umring_concaveThroughVertex(p1, p2, n1, n2, kind, centre, start, end, orientation))
        return true;
    if (t1 > 0 && t1 < 1) {
        if (!(t2 >= 0 && t2 <= 1)) return false;
    } else if (!(t2 <= 0 || t2 >= 1)) {
        return false;
    }
    auto roundCorner = [&](bool atDistance) {
        P2d c;
        if (!umring_intersectNormals(p2.x, p2.y, p1.x, p1.y, n1.x, n1.y, n2.x, n2.y, &c.x, &c.y))
            return false;
        double r = GEOdistance(c.x, c.y, p2.x, p2.y);
        if (!(r > 0)) return false;
        double ax, ay, bx, by;
        if (!GEOnormedDirection(p1.x, p1.y, p2.x, p2.y, &ax, &ay) ||
            !GEOnormedDirection(n2.x, n2.y, n1.x, n1.y, &bx, &by))
            return false;
        double ux, uy;
        if (!GEOnormedDirection(0, 0, ax + bx, ay + by, &ux, &uy)) return false;
        double reach = atDistance ? std::fabs(d) : r;
        P2d t{c.x + reach * ux, c.y + reach * uy};
        *orientation = umring_arcOrientation(p2.x, p2.y, t.x, t.y, n1.x, n1.y, c.x, c.y);
        *centre = c;
        *start = p2;
        *end = n1;
        *kind = UMRING_CORNER_ARC;
        return true;
    };
    if (round && !s) return roundCorner(false);
    if (!round && !s) {
        // The angle at p2 from the way back to p1 to the way on, turning clockwise: an acute convex corner
        // lies below pi/2 on the right side (d > 0) and above 3 pi/2 on the left side.
        double a = GEOenclosingAngle(p2.x, p2.y, p2.x + (n2.x - n1.x), p2.y + (n2.y - n1.y), p1.x, p1.y);
        if ((a < kHalfPi && d > 0) || (a > kThreeHalfPi && d < 0)) return roundCorner(true);
    }
    p2 = cross;
    n1 = cross;
    *kind = s ? UMRING_CORNER_TRIMMED : UMRING_CORNER_EXTENDED;
    return true;
}

bool umring_joinLines(WorkFile* ctx, umring_Element** connector, umring_Element* prev, umring_Element* next,
                      double d, bool round) {
    if (!prev->body.line.flag || !next->body.line.flag) return true;
    if (umring_joins(ctx, prev, next)) return true;
    umring_LineBody &p = prev->body.line, &n = next->body.line;
    P2d p1{p.sx, p.sy}, p2{p.ex, p.ey}, n1{n.sx, n.sy}, n2{n.ex, n.ey};
    int kind, orientation = 0;
    P2d c, s, e;
    if (!umring_cornerLines(p1, p2, n1, n2, d, round, &kind, &c, &s, &e, &orientation))
        return umring_makeLine(connector, p.ex, p.ey, n.sx, n.sy, UMRING_JUMP);
    switch (kind) {
    case UMRING_CORNER_ARC:
        if (orientation == 0) return umring_makeLine(connector, p.ex, p.ey, n.sx, n.sy, UMRING_JUMP);
        return umring_makeArc(connector, c.x, c.y, GEOdistance(c.x, c.y, s.x, s.y), s.x, s.y, e.x, e.y,
                              orientation);
    case UMRING_CORNER_TRIMMED:
    case UMRING_CORNER_EXTENDED:
        p.ex = p2.x;
        p.ey = p2.y;
        n.sx = n1.x;
        n.sy = n1.y;
        return true;
    case UMRING_CORNER_MET:
        return true;
    default:
        return false;
    }
}

bool umring_semicircleByTangent(double cx, double cy, int orientation, double px, double py, double qx,
                                double qy, double* mx, double* my, int* outOrientation) {
    umring_midpoint(px, py, qx, qy, mx, my);
    double r = GEOdistance(*mx, *my, px, py);
    double tx, ty;
    if (!GEOnormedTangent(cx, cy, px, py, orientation == 1, &tx, &ty)) return false;
    *outOrientation = umring_arcOrientation(px, py, *mx + r * tx, *my + r * ty, qx, qy, *mx, *my);
    return *outOrientation != 0;
}

bool umring_capLines(umring_Element** connector, const umring_Element* a, const umring_Element* b) {
    if (!a->body.line.flag || !b->body.line.flag) return true;
    P2d a2 = endOf(a), b1 = startOf(b), m;
    int o;
    if (!umring_semicircleByDirection(a->body.line.sx, a->body.line.sy, a2.x, a2.y, b1.x, b1.y, &m.x, &m.y,
                                      &o))
        return umring_makeConnector(connector, a, b);
    return umring_makeArc(connector, m.x, m.y, GEOdistance(m.x, m.y, a2.x, a2.y), a2.x, a2.y, b1.x, b1.y, o);
}

bool umring_capConcentricArcs(umring_Element** connector, const umring_Element* a, const umring_Element* b) {
    P2d e = endOf(a), s = startOf(b), m;
    int o;
    if (!umring_semicircleByTangent(a->body.arc.cx, a->body.arc.cy, a->body.arc.orientation, e.x, e.y, s.x,
                                    s.y, &m.x, &m.y, &o))
        return umring_makeConnector(connector, a, b);
    return umring_makeArc(connector, m.x, m.y, GEOdistance(m.x, m.y, e.x, e.y), e.x, e.y, s.x, s.y, o);
}

bool umring_capArcs(umring_Element** connector, const umring_Element* a, const umring_Element* b) {
    if (umring_isFullCircle(a) || umring_isFullCircle(b)) return umring_makeConnector(connector, a, b);
    const umring_ArcBody &p = a->body.arc, &q = b->body.arc;
    if (umring_pointsCoincide(p.cx, p.cy, q.cx, q.cy)) return umring_capConcentricArcs(connector, a, b);
    double tax, tay, tbx, tby;
    if (!GEOnormedTangent(p.cx, p.cy, p.ex, p.ey, p.orientation == 1, &tax, &tay) ||
        !GEOnormedTangent(q.cx, q.cy, q.sx, q.sy, q.orientation != 1, &tbx, &tby))
        return umring_makeConnector(connector, a, b);
    P2d v;
    if (!umring_intersectNormalsAt(p.ex, p.ey, p.ex + tax, p.ey + tay, q.sx, q.sy, q.sx + tbx, q.sy + tby,
                                   &v.x, &v.y))
        return umring_makeConnector(connector, a, b);
    if (arcConnector(connector, v, {p.ex, p.ey}, {v.x + tax + tbx, v.y + tay + tby}, {q.sx, q.sy}))
        return true;
    return umring_makeConnector(connector, a, b);
}
} // namespace

bool umring_makeConnector(umring_Element** connector, const umring_Element* a,
                          const umring_Element* b) noexcept {
    double ax, ay, bx, by;
    if (!umring_endPoint(&ax, &ay, a) || !umring_startPoint(&bx, &by, b)) return false;
    return umring_makeLine(connector, ax, ay, bx, by, UMRING_DRAWN);
}

bool umring_semicircleByDirection(double p1x, double p1y, double p2x, double p2y, double qx, double qy,
                                  double* mx, double* my, int* orientation) noexcept {
    umring_midpoint(p2x, p2y, qx, qy, mx, my);
    double r = GEOdistance(*mx, *my, p2x, p2y);
    double ux, uy;
    if (!GEOnormedDirection(p1x, p1y, p2x, p2y, &ux, &uy)) return false;
    *orientation = umring_arcOrientation(p2x, p2y, *mx + r * ux, *my + r * uy, qx, qy, *mx, *my);
    return *orientation != 0;
}

bool umring_joinElements(WorkFile* ctx, umring_Element** connector, umring_Element* prev,
                         umring_Element* next, double d, bool round) noexcept {
    *connector = nullptr;
    if (!prev || !next) return false;
    if (prev->kind == UMRING_ARC && next->kind == UMRING_ARC)
        return umring_joinArcArc(ctx, connector, prev, next);
    if (prev->kind == UMRING_LINE && next->kind == UMRING_LINE)
        return umring_joinLines(ctx, connector, prev, next, d, round);
    if (prev->kind == UMRING_LINE && next->kind == UMRING_ARC)
        return umring_joinLineArc(ctx, connector, prev, next, round);
    if (prev->kind != UMRING_ARC || next->kind != UMRING_LINE) return false;
    // Arc then line: the mirrored line-arc corner on reversed copies, then everything turned back.
    umring_Element *rn = nullptr, *rp = nullptr, *c = nullptr;
    bool ok = umring_elementReverse(&rn, next) && umring_elementReverse(&rp, prev);
    if (ok) ok = umring_joinLineArc(ctx, &c, rn, rp, round);
    if (ok && c) {
        ok = umring_elementReverse(connector, c);
        umring_elementFree(ctx, &c);
    }
    if (ok) {
        umring_Element* n2 = nullptr;
        umring_Element* p2 = nullptr;
        ok = umring_elementReverse(&n2, rn) && umring_elementReverse(&p2, rp);
        if (ok) {
            umring_elementAssign(next, n2);
            umring_elementAssign(prev, p2);
        }
        umring_elementFree(ctx, &n2);
        umring_elementFree(ctx, &p2);
    }
    umring_elementFree(ctx, &rn);
    umring_elementFree(ctx, &rp);
    if (!ok) umring_elementFree(ctx, connector);
    return ok;
}

bool umring_capEnds(WorkFile* ctx, umring_Element** connector, const umring_Element* a,
                    const umring_Element* b, bool round) noexcept {
    *connector = nullptr;
    if (!a || !b) return false;
    if (umring_joins(ctx, a, b)) return true;
    if (!round) return umring_makeConnector(connector, a, b);
    if (a->kind == UMRING_LINE && b->kind == UMRING_LINE) return umring_capLines(connector, a, b);
    if (a->kind == UMRING_ARC && b->kind == UMRING_ARC) return umring_capArcs(connector, a, b);
    if ((a->kind == UMRING_LINE && b->kind == UMRING_ARC) ||
        (a->kind == UMRING_ARC && b->kind == UMRING_LINE))
        return umring_makeConnector(connector, a, b);
    return false;
}
