// The parallel engine: building a chain of pieces from a string, classifying its joins, offsetting it and
// writing a chain back (conventions and ownership in parallel_engine.h).
//
// The offset walks the source chain once and carries S', the point where the next offset piece begins. At
// every join the piece before it is closed off: a smooth join continues, a reversal ends in a half-circle
// cap ahead of the joint, a corner is trimmed at the crossing of the two offset pieces on its inner side and
// mitred or rounded on its outer side; the outer side of an acute corner is always rounded, since its mitre
// would reach far beyond the offset distance.
#include "construction/parallel_engine.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

bool isArc(const GeometryPiece* p) {
    return p->kind == PIECE_ARC;
}

GeometryPiece* newPiece(uint8_t kind) {
    auto* p = static_cast<GeometryPiece*>(std::calloc(1, sizeof(GeometryPiece)));
    if (!p) return nullptr;
    p->kind = kind;
    p->join = JOIN_UNCLASSIFIED;
    return p;
}

bool appendLine(WorkFile* ctx, GeometryList* out, double sx, double sy, double ex, double ey) {
    GeometryPiece* p = nullptr;
    if (!cons_newLinePiece(ctx, &p, sx, sy, ex, ey)) return false;
    cons_appendPiece(p, out);
    return true;
}

bool appendArc(WorkFile* ctx, GeometryList* out, double cx, double cy, double r, double sx, double sy,
               double ex, double ey) {
    GeometryPiece* p = nullptr;
    if (!cons_newArcPiece(ctx, &p, cx, cy, r, sx, sy, ex, ey)) return false;
    cons_appendPiece(p, out);
    return true;
}

// The signed radius of the arc through three points; false when no arc is formed.
bool arcThrough(double ax, double ay, double mx, double my, double ex, double ey, double& cx, double& cy,
                double& r) {
    if (!raba_arcFrom3Points(ax, ay, mx, my, ex, ey, &cx, &cy, &r)) return false;
    r *= raba_arcDirection(ax, ay, mx, my, ex, ey, cx, cy);
    return r != 0.0 && std::isfinite(r);
}

// Where the point Q of piece P goes at distance d: `atEnd` picks which end of a straight piece gives the
// direction (both give the same one).
void offsetPoint(const GeometryPiece* p, double d, double qx, double qy, double& x, double& y) {
    if (isArc(p)) {
        double r = p->g[0], cx = p->g[1], cy = p->g[2];
        double f = (r - d) / r;
        x = cx + f * (qx - cx);
        y = cy + f * (qy - cy);
        return;
    }
    double x1 = p->g[0], y1 = p->g[1], x2 = p->g[2], y2 = p->g[3];
    double len = raba_vectorLength(x2 - x1, y2 - y1);
    double k = len > 0.0 ? d / len : 0.0;
    x = qx + k * (y1 - y2);
    y = qy + k * -(x1 - x2);
}

void offsetStart(const GeometryPiece* p, double d, double& x, double& y) {
    double sx, sy;
    cons_pieceStartPoint(p, &sx, &sy);
    offsetPoint(p, d, sx, sy, x, y);
}

void offsetEnd(const GeometryPiece* p, double d, double& x, double& y) {
    double ex, ey;
    cons_pieceEndPoint(p, &ex, &ey);
    offsetPoint(p, d, ex, ey, x, y);
}

// The complete offset of a piece as a value (not linked anywhere).
GeometryPiece offsetPiece(const GeometryPiece* p, double d) {
    GeometryPiece o = *p;
    o.previous = o.next = nullptr;
    double sx, sy, ex, ey;
    offsetStart(p, d, sx, sy);
    offsetEnd(p, d, ex, ey);
    if (isArc(p)) o.g[0] = p->g[0] - d;
    cons_setPieceStart(&o, sx, sy);
    cons_setPieceEnd(&o, ex, ey);
    return o;
}

// P's offset from S' to `e`: a straight piece or the arc with radius r - d about P's centre.
bool appendOffsetOf(WorkFile* ctx, GeometryList* out, const GeometryPiece* p, double d, double sx, double sy,
                    double ex, double ey) {
    if (isArc(p)) return appendArc(ctx, out, p->g[1], p->g[2], p->g[0] - d, sx, sy, ex, ey);
    return appendLine(ctx, out, sx, sy, ex, ey);
}

// Crossings of two pieces (the first one from S' on): 0, 1, 2 (3 for two arcs of one circle).
int crossings(const GeometryPiece& a, const GeometryPiece& b, double& x, double& y, double& x2, double& y2) {
    if (!isArc(&a) && !isArc(&b))
        return GEOintersectLineLine(a.g[0], a.g[1], a.g[2], a.g[3], b.g[0], b.g[1], b.g[2], b.g[3], &x, &y,
                                    nullptr, nullptr);
    if (!isArc(&a))
        return raba_intersectSegmentArc(a.g[0], a.g[1], a.g[2], a.g[3], b.g[1], b.g[2], b.g[0], b.g[3],
                                        b.g[4], b.g[5], b.g[6], &x, &y, &x2, &y2);
    if (!isArc(&b))
        return raba_intersectSegmentArc(b.g[0], b.g[1], b.g[2], b.g[3], a.g[1], a.g[2], a.g[0], a.g[3],
                                        a.g[4], a.g[5], a.g[6], &x, &y, &x2, &y2);
    return raba_intersectArcArc(a.g[1], a.g[2], a.g[0], a.g[3], a.g[4], a.g[5], a.g[6], b.g[1], b.g[2],
                                b.g[0], b.g[3], b.g[4], b.g[5], b.g[6], &x, &y, &x2, &y2);
}

// Where along a piece a point lies: the parameter of a straight piece, the swept angle of an arc.
double along(const GeometryPiece& p, double x, double y) {
    if (isArc(&p)) return raba_arcSweep(p.g[1], p.g[2], p.g[0], p.g[3], p.g[4], x, y);
    double dx = p.g[2] - p.g[0], dy = p.g[3] - p.g[1];
    double l2 = dx * dx + dy * dy;
    return l2 > 0 ? ((x - p.g[0]) * dx + (y - p.g[1]) * dy) / l2 : 0.0;
}

// P' from S' to E' as a value, for the crossing tests.
GeometryPiece runningOffset(const GeometryPiece* p, double d, double sx, double sy, double ex, double ey) {
    GeometryPiece o = *p;
    o.previous = o.next = nullptr;
    if (isArc(p)) o.g[0] = p->g[0] - d;
    cons_setPieceStart(&o, sx, sy);
    cons_setPieceEnd(&o, ex, ey);
    return o;
}

struct Walk {
    WorkFile* ctx;
    GeometryList* out;
    double d;
    bool round;
    double sx, sy; // S'
};

enum class Trim { None, Done, Failed };

// P' from S' ends where it crosses N' (one crossing); two crossings are an error.
Trim trimAtCrossing(Walk& w, const GeometryPiece* p, const GeometryPiece& np, double ex, double ey,
                    bool corner) {
    GeometryPiece pp = runningOffset(p, w.d, w.sx, w.sy, ex, ey);
    double x, y, x2, y2;
    int k = crossings(pp, np, x, y, x2, y2);
    if (k == 2 && corner) {
        // At a corner the offset piece that crosses the next one twice ends at the crossing nearer to the
        // joint: the other one lies back along the piece, where a later trim or the closing meets it.
        if (along(pp, x2, y2) > along(pp, x, y)) {
            x = x2;
            y = y2;
        }
        k = 1;
    }
    if (k == 1) {
        if (!appendOffsetOf(w.ctx, w.out, p, w.d, w.sx, w.sy, x, y)) return Trim::Failed;
        w.sx = x;
        w.sy = y;
        return Trim::Done;
    }
    if (k == 2) {
        cons_parallelMessage(w.ctx, 111);
        return Trim::Failed;
    }
    return Trim::None;
}

bool reversal(Walk& w, const GeometryPiece* p, const GeometryPiece* n) {
    double ex, ey;
    offsetEnd(p, w.d, ex, ey);
    if (isArc(p) || isArc(n)) {
        Trim t = trimAtCrossing(w, p, offsetPiece(n, w.d), ex, ey, false);
        if (t != Trim::None) return t == Trim::Done;
    }
    if (!appendOffsetOf(w.ctx, w.out, p, w.d, w.sx, w.sy, ex, ey)) return false;
    double jx, jy, tx, ty;
    cons_pieceEndPoint(p, &jx, &jy);
    cons_pieceEndDirection(p, &tx, &ty);
    double ad = std::fabs(w.d);
    // The cap bulges ahead of the joint, around the end of the line that doubles back.
    double mx = jx + ad * tx, my = jy + ad * ty;
    double e2x = 2 * jx - ex, e2y = 2 * jy - ey;
    double s = raba_arcDirection(ex, ey, mx, my, e2x, e2y, jx, jy);
    if (s == 0.0) s = 1.0;
    if (!appendArc(w.ctx, w.out, jx, jy, s * ad, ex, ey, e2x, e2y)) return false;
    w.sx = e2x;
    w.sy = e2y;
    return true;
}

// The rounding arc about J from E' to N's offset start through the point B in the direction of `bx`, `by`;
// false when the three points give no turning sense (the caller then mitres).
bool roundingSign(double ex, double ey, double jx, double jy, double vx, double vy, double ad, double nx,
                  double ny, double& s) {
    double len = raba_vectorLength(vx, vy);
    if (!(len > 0.0)) return false;
    double bx = jx + ad * vx / len, by = jy + ad * vy / len;
    s = std::trunc(raba_arcDirection(ex, ey, bx, by, nx, ny, jx, jy));
    return s != 0.0;
}

bool corner(Walk& w, const GeometryPiece* p, const GeometryPiece* n) {
    double ex, ey, nsx, nsy, jx, jy;
    offsetEnd(p, w.d, ex, ey);
    GeometryPiece np = offsetPiece(n, w.d);
    cons_pieceStartPoint(&np, &nsx, &nsy);
    cons_pieceEndPoint(p, &jx, &jy);
    double ad = std::fabs(w.d);
    Trim t = trimAtCrossing(w, p, np, ex, ey, true);
    if (t != Trim::None) return t == Trim::Done;
    double x, y;
    auto toNext = [&]() {
        w.sx = nsx;
        w.sy = nsy;
        return true;
    };
    if (!isArc(p) && !isArc(n)) {
        // The angle at J from P's start counter-clockwise to N's end: below π/2 the string turns sharply to
        // the right, above 3π/2 sharply to the left; the outer side of such a corner is rounded.
        double theta = GEOenclosingAngle(jx, jy, p->g[0], p->g[1], n->g[2], n->g[3]);
        if ((theta < kPi / 2 && w.d > 0) || (theta > 3 * kPi / 2 && w.d < 0)) {
            if (!appendLine(w.ctx, w.out, w.sx, w.sy, ex, ey) ||
                !appendArc(w.ctx, w.out, jx, jy, -w.d, ex, ey, nsx, nsy))
                return false;
            return toNext();
        }
        if (GEOintersectStraightStraight(w.sx, w.sy, ex, ey, np.g[0], np.g[1], np.g[2], np.g[3], &x, &y,
                                         nullptr, nullptr) != 1) {
            cons_parallelMessage(w.ctx, 111);
            return false;
        }
        double s = 0;
        if (w.round && roundingSign(ex, ey, jx, jy, x - jx, y - jy, ad, nsx, nsy, s)) {
            if (!appendLine(w.ctx, w.out, w.sx, w.sy, ex, ey) ||
                !appendArc(w.ctx, w.out, jx, jy, s * ad, ex, ey, nsx, nsy))
                return false;
            return toNext();
        }
        if (!appendLine(w.ctx, w.out, w.sx, w.sy, x, y)) return false;
        w.sx = x;
        w.sy = y;
        return true;
    }
    if (!isArc(p) || !isArc(n)) {
        // One straight piece and one arc: the mitre point X lies where the straight line meets the arc's
        // tangent at the joint.
        if (!appendOffsetOf(w.ctx, w.out, p, w.d, w.sx, w.sy, ex, ey)) return false;
        double tx, ty, ok;
        if (!isArc(p)) {
            ok = raba_arcTangent(np.g[1], np.g[2], np.g[0], np.g[3], np.g[4], np.g[5], np.g[6], 1, &tx, &ty);
            ok = ok && GEOintersectStraightStraight(w.sx, w.sy, ex, ey, nsx, nsy, nsx + tx, nsy + ty, &x, &y,
                                                    nullptr, nullptr) == 1;
        } else {
            GeometryPiece pe = runningOffset(p, w.d, w.sx, w.sy, ex, ey);
            ok = raba_arcTangent(pe.g[1], pe.g[2], pe.g[0], pe.g[3], pe.g[4], pe.g[5], pe.g[6], 0, &tx, &ty);
            ok = ok && GEOintersectStraightStraight(ex, ey, ex + tx, ey + ty, np.g[0], np.g[1], np.g[2],
                                                    np.g[3], &x, &y, nullptr, nullptr) == 1;
        }
        if (!ok) {
            cons_parallelMessage(w.ctx, 111);
            return false;
        }
        double s = 0;
        if (w.round && roundingSign(ex, ey, jx, jy, x - jx, y - jy, ad, nsx, nsy, s)) {
            if (!appendArc(w.ctx, w.out, jx, jy, s * ad, ex, ey, nsx, nsy)) return false;
            return toNext();
        }
        if (!appendLine(w.ctx, w.out, ex, ey, x, y)) return false;
        if (!isArc(p)) {
            // The arc that follows starts on its own circle: the mitre comes back to it in a straight piece.
            if (!appendLine(w.ctx, w.out, x, y, nsx, nsy)) return false;
            return toNext();
        }
        w.sx = x;
        w.sy = y;
        return true;
    }
    // Two arcs without a crossing: an arc about J through the bisector of the source tangents, or a
    // straight piece when those give no turning sense.
    if (!appendOffsetOf(w.ctx, w.out, p, w.d, w.sx, w.sy, ex, ey)) return false;
    double t1x, t1y, t2x, t2y, s = 0;
    cons_pieceEndDirection(p, &t1x, &t1y);
    cons_pieceStartBackDirection(n, &t2x, &t2y);
    double bx = 0.5 * (t1x + t2x), by = 0.5 * (t1y + t2y);
    double blen = raba_vectorLength(bx, by);
    if (blen > 0.0) {
        double px = jx + ad * bx / blen, py = jy + ad * by / blen;
        s = raba_arcDirection(ex, ey, px, py, nsx, nsy, jx, jy);
    }
    bool ok = std::fabs(s) > 0.5 ? appendArc(w.ctx, w.out, jx, jy, s * ad, ex, ey, nsx, nsy)
                                 : appendLine(w.ctx, w.out, ex, ey, nsx, nsy);
    return ok && toNext();
}
} // namespace

void cons_parallelMessage(WorkFile* ctx, int number) noexcept {
    cons_show(ctx, "PARALLEL", number);
}

bool cons_newLinePiece(WorkFile* ctx, GeometryPiece** out, double sx, double sy, double ex,
                       double ey) noexcept {
    GeometryPiece* p = newPiece(PIECE_LINE);
    if (!p) {
        cons_parallelMessage(ctx, 109);
        return false;
    }
    p->g[0] = sx;
    p->g[1] = sy;
    p->g[2] = ex;
    p->g[3] = ey;
    *out = p;
    return true;
}

bool cons_newArcPiece(WorkFile* ctx, GeometryPiece** out, double cx, double cy, double r, double sx,
                      double sy, double ex, double ey) noexcept {
    GeometryPiece* p = newPiece(PIECE_ARC);
    if (!p) {
        cons_parallelMessage(ctx, 109);
        return false;
    }
    p->g[0] = r;
    p->g[1] = cx;
    p->g[2] = cy;
    p->g[3] = sx;
    p->g[4] = sy;
    p->g[5] = ex;
    p->g[6] = ey;
    *out = p;
    return true;
}

void cons_appendPiece(GeometryPiece* node, GeometryList* chain) noexcept {
    if (!node || !chain) return;
    node->next = nullptr;
    node->previous = chain->last;
    if (chain->last)
        chain->last->next = node;
    else
        chain->first = node;
    chain->last = node;
}

GeometryPiece* cons_popFirstPiece(GeometryList* chain) noexcept {
    if (!chain || !chain->first) return nullptr;
    GeometryPiece* p = chain->first;
    chain->first = p->next;
    if (chain->first)
        chain->first->previous = nullptr;
    else
        chain->last = nullptr;
    p->next = p->previous = nullptr;
    return p;
}

void cons_freeGeometryList(GeometryList* chain) noexcept {
    if (!chain) return;
    for (GeometryPiece* p = chain->first; p;) {
        GeometryPiece* n = p->next;
        std::free(p);
        p = n;
    }
    chain->first = chain->last = nullptr;
}

void cons_pieceStartPoint(const GeometryPiece* node, double* x, double* y) noexcept {
    double px = -1, py = -1;
    if (node) {
        px = isArc(node) ? node->g[3] : node->g[0];
        py = isArc(node) ? node->g[4] : node->g[1];
    }
    if (x) *x = px;
    if (y) *y = py;
}

void cons_pieceEndPoint(const GeometryPiece* node, double* x, double* y) noexcept {
    double px = -1, py = -1;
    if (node) {
        px = isArc(node) ? node->g[5] : node->g[2];
        py = isArc(node) ? node->g[6] : node->g[3];
    }
    if (x) *x = px;
    if (y) *y = py;
}

void cons_setPieceStart(GeometryPiece* node, double x, double y) noexcept {
    if (!node) return;
    node->g[isArc(node) ? 3 : 0] = x;
    node->g[isArc(node) ? 4 : 1] = y;
}

void cons_setPieceEnd(GeometryPiece* node, double x, double y) noexcept {
    if (!node) return;
    node->g[isArc(node) ? 5 : 2] = x;
    node->g[isArc(node) ? 6 : 3] = y;
}

bool cons_pieceEndDirection(const GeometryPiece* node, double* x, double* y) noexcept {
    if (!node) return false;
    const double* g = node->g;
    if (isArc(node)) return raba_arcTangent(g[1], g[2], g[0], g[3], g[4], g[5], g[6], 0, x, y);
    return raba_unitVector(g[0], g[1], g[2], g[3], 0, x, y);
}

bool cons_pieceStartBackDirection(const GeometryPiece* node, double* x, double* y) noexcept {
    if (!node) return false;
    const double* g = node->g;
    if (isArc(node)) return raba_arcTangent(g[1], g[2], g[0], g[3], g[4], g[5], g[6], 1, x, y);
    return raba_unitVector(g[0], g[1], g[2], g[3], 1, x, y);
}

bool cons_buildGeometryList(WorkFile* ctx, DBElement* string, DBPoint* start, DBPoint* stop,
                            GeometryList* out) noexcept {
    if (!out) return false;
    DBPoint* next = start ? DBnextPointOfString(start) : nullptr;
    if (!next) {
        cons_parallelMessage(ctx, 107);
        return false;
    }
    out->first = out->last = nullptr;
    PointSettings cur{};
    if (DBreturnPointSettings(start, &cur, 1) != 0) {
        cons_parallelMessage(ctx, 107);
        return false;
    }
    DBPoint* at = start;
    DBPoint* before = nullptr;
    if (raba_previousPointOfString(string, start, &before)) {
        // The chain begins on an arc's middle point: the second half of that arc comes first.
        PointSettings b{}, e{};
        DBPoint* end = nullptr;
        double cx, cy, r;
        if (DBreturnPointSettings(before, &b, 1) != 0 || !raba_nextIsArcPoint(start, &end, &e) ||
            !arcThrough(b.x, b.y, cur.x, cur.y, e.x, e.y, cx, cy, r))
            return false;
        if (!appendArc(ctx, out, cx, cy, r, cur.x, cur.y, e.x, e.y)) return false;
        at = end;
        cur = e;
    }
    while (at != stop) {
        DBPoint* following = DBnextPointOfString(at);
        if (!following) break;
        PointSettings f{};
        if (DBreturnPointSettings(following, &f, 1) != 0) {
            cons_parallelMessage(ctx, 107);
            return false;
        }
        if (f.linkCode == 1) {
            if (!appendLine(ctx, out, cur.x, cur.y, f.x, f.y)) return false;
            at = following;
            cur = f;
            continue;
        }
        if (f.linkCode != 2) {
            cons_parallelMessage(ctx, 107);
            return false;
        }
        DBPoint* end = nullptr;
        PointSettings e{};
        if (!raba_nextIsArcPoint(following, &end, &e)) {
            cons_parallelMessage(ctx, 107);
            return false;
        }
        double cx, cy, r;
        if (!arcThrough(cur.x, cur.y, f.x, f.y, e.x, e.y, cx, cy, r)) return false;
        if (following == stop) {
            if (!appendArc(ctx, out, cx, cy, r, cur.x, cur.y, f.x, f.y)) return false;
            break;
        }
        if (!appendArc(ctx, out, cx, cy, r, cur.x, cur.y, e.x, e.y)) return false;
        at = end;
        cur = e;
    }
    return true;
}

uint8_t cons_joinKind(WorkFile* ctx, GeometryPiece a, GeometryPiece b) noexcept {
    if (a.kind > PIECE_ARC || b.kind > PIECE_ARC) {
        cons_parallelMessage(ctx, 109);
        return JOIN_UNCLASSIFIED;
    }
    double ax, ay, bx, by;
    cons_pieceEndDirection(&a, &ax, &ay);
    cons_pieceStartBackDirection(&b, &bx, &by);
    if (raba_pointsEqual(ax, ay, bx, by)) return JOIN_REVERSAL;
    if (raba_pointsEqual(ax, ay, -bx, -by)) return JOIN_SMOOTH;
    return JOIN_CORNER;
}

bool cons_classifyJoins(WorkFile* ctx, GeometryList chain) noexcept {
    for (GeometryPiece* p = chain.first; p; p = p->next)
        p->join = p->next ? cons_joinKind(ctx, *p, *p->next) : static_cast<uint8_t>(JOIN_UNCLASSIFIED);
    return true;
}

bool cons_offsetGeometryList(WorkFile* ctx, GeometryList source, const OffsetParameters& parameters,
                             GeometryList* out) noexcept {
    if (!source.first || !out) {
        cons_parallelMessage(ctx, 109);
        return false;
    }
    Walk w{ctx, out, parameters.distance, parameters.roundEdges, 0, 0};
    if (parameters.keepStart)
        cons_pieceStartPoint(source.first, &w.sx, &w.sy);
    else
        offsetStart(source.first, w.d, w.sx, w.sy);
    for (const GeometryPiece* p = source.first; p; p = p->next) {
        if (p->kind > PIECE_ARC) {
            cons_parallelMessage(ctx, 109);
            return false;
        }
        if (!p->next) {
            double ex, ey;
            if (parameters.keepEnd)
                cons_pieceEndPoint(p, &ex, &ey);
            else
                offsetEnd(p, w.d, ex, ey);
            return appendOffsetOf(ctx, out, p, w.d, w.sx, w.sy, ex, ey);
        }
        switch (p->join) {
        case JOIN_SMOOTH: {
            double ex, ey;
            offsetEnd(p, w.d, ex, ey);
            if (!appendOffsetOf(ctx, out, p, w.d, w.sx, w.sy, ex, ey)) return false;
            w.sx = ex;
            w.sy = ey;
            break;
        }
        case JOIN_REVERSAL:
            if (!reversal(w, p, p->next)) return false;
            break;
        case JOIN_CORNER:
            if (!corner(w, p, p->next)) return false;
            break;
        default:
            cons_parallelMessage(ctx, 109);
            return false;
        }
    }
    return true;
}

namespace {
// The points of a chain in writing order: x and y into `xy`, the link code of each into `codes`. False
// (with its message) for a piece of no known kind.
bool chainPoints(WorkFile* ctx, const GeometryList& chain, std::vector<double>& xy, std::vector<int>& codes) {
    auto point = [&](double x, double y, int code) {
        xy.insert(xy.end(), {x, y});
        codes.push_back(code);
    };
    double sx, sy;
    cons_pieceStartPoint(chain.first, &sx, &sy);
    point(sx, sy, 3);
    for (const GeometryPiece* p = chain.first; p; p = p->next) {
        if (p->kind == PIECE_LINE) {
            point(p->g[2], p->g[3], 1);
        } else if (p->kind == PIECE_ARC) {
            double mx, my;
            raba_arcMidpoint(p->g[1], p->g[2], p->g[0], p->g[3], p->g[4], p->g[5], p->g[6], &mx, &my);
            point(mx, my, 2);
            point(p->g[5], p->g[6], 2);
        } else {
            cons_parallelMessage(ctx, 109);
            return false;
        }
    }
    return true;
}
} // namespace

bool cons_writeGeometryList(WorkFile* ctx, GeometryList chain, DBString* buffer, DBObject* object, int dky,
                            int dka, int16_t symbol, bool* refused) noexcept {
    // The whole chain is worked out first: a parallel that leaves the doubles is refused before its string
    // is made or any of its points written.
    std::vector<double> xy;
    std::vector<int> codes;
    try {
        if (chain.first && !chainPoints(ctx, chain, xy, codes)) return false;
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return false;
    }
    if (edit_refuseNotFinite(ctx, xy)) {
        if (refused) *refused = true;
        return false;
    }
    DBString* target = buffer ? buffer : (object ? DBaddString(object, 0, dky, dka) : nullptr);
    if (!target) {
        cons_parallelMessage(ctx, 107);
        return false;
    }
    DBString* display = nullptr;
    if (buffer) {
        display = DBnewDisplayString(ctx, 0, 0);
        if (display) {
            StringSettings r{};
            DBreturnStringSettings(display, &r, 1);
            r.lineColour = ColourSet{};
            r.areaColour = ColourSet{};
            r.lineColour.active = -1;
            r.lineColour.kind = 5;
            r.lineColour.value = 14;
            r.lineColour.size = 0;
            DBmodifyStringSettings(display, STM_DISPLAY, &r, 1);
        }
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        double x = xy[2 * i], y = xy[2 * i + 1];
        double xyz[3] = {x, y, 0.0};
        if (!DBaddPointExisting(target, xyz, codes[i], 0, 0, 0)) {
            cons_parallelMessage(ctx, 107);
            return false;
        }
        if (display) DBaddPointExisting(display, xyz, codes[i], 0, 0, 0);
        if (buffer) DBnewDisplayMarker(ctx, x, y, 7);
        if (symbol != 0 && object) DBaddSymbol(object, symbol, x, y, 0.0, 0.0f, 1.0f);
    }
    return true;
}
