// Finishing offset chains: closing the offset of a closed figure at its closing point, turning a closed
// offset so that it begins at a point that really lies at the offset distance, and cutting the loops an
// offset forms where it crosses itself.
//
// The closing distance is the negated offset distance: the rounding arc at the closing point has that
// radius. A mitre point found on an arc's tangent line lies off the arc's circle; the arc keeps its own end
// there and a straight piece runs on to the mitre point, so that no arc is written through a point that is
// not on it.
#include <cmath>
#include <cstdlib>

#include "construction/cons_common.h"
#include "construction/parallel_engine.h"
#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// The kind decides how g is read. A straight piece holds start x, y and end x, y in g[0] to g[3];
// an arc holds its signed radius in g[0], the centre in g[1] and g[2], the start in g[3] and g[4]
// and the end in g[5] and g[6]. The radius sign is the turning sense.
bool isArc(const GeometryPiece* p) {
    return p->kind == PIECE_ARC;
}

bool appendNew(WorkFile* ctx, GeometryList* chain, bool arc, double cx, double cy, double r, double sx,
               double sy, double ex, double ey) {
    GeometryPiece* p = nullptr;
    bool ok = arc ? cons_newArcPiece(ctx, &p, cx, cy, r, sx, sy, ex, ey)
                  : cons_newLinePiece(ctx, &p, sx, sy, ex, ey);
    // The chain takes the piece over only when it was made, so a failure leaves the chain as it
    // was.
    if (ok) cons_appendPiece(p, chain);
    return ok;
}

void lineEnds(const GeometryPiece* p, double& ax, double& ay, double& bx, double& by) {
    cons_pieceStartPoint(p, &ax, &ay);
    cons_pieceEndPoint(p, &bx, &by);
}

// The arc with the other turning sense is taken when its midpoint lies nearer to where the arc was.
void keepArcSide(GeometryPiece* arc, double sx, double sy, double ex, double ey, double oldSx, double oldSy,
                 double oldEx, double oldEy) {
    double r = arc->g[0], cx = arc->g[1], cy = arc->g[2];
    double m1x, m1y, m2x, m2y;
    raba_arcMidpoint(cx, cy, r, sx, sy, ex, ey, &m1x, &m1y);
    raba_arcMidpoint(cx, cy, -r, sx, sy, ex, ey, &m2x, &m2y);
    // Moving an end past the other one would make the arc run the long way round. Take an arc
    // running counter-clockwise from 0 to 20 degrees whose start moves to 30: it would sweep 350
    // degrees with its midpoint at 205. The other sign gives a midpoint at 25, nearer to both old
    // ends, so the sign is changed.
    double keep = raba_distance(oldSx, oldSy, m1x, m1y) + raba_distance(oldEx, oldEy, m1x, m1y);
    double flip = raba_distance(oldSx, oldSy, m2x, m2y) + raba_distance(oldEx, oldEy, m2x, m2y);
    if (flip < keep) arc->g[0] = -r;
}

bool tangentCrossing(double ax, double ay, double ux, double uy, double bx, double by, double vx, double vy,
                     double& x, double& y) {
    // Both tangents count as endless straights, so the crossing may lie beyond either piece.
    // Parallel tangents give false.
    return GEOintersectStraightStraight(ax, ay, ax + ux, ay + uy, bx, by, bx + vx, by + vy, &x, &y, nullptr,
                                        nullptr) == 1;
}

bool closeCorner(WorkFile* ctx, double D, bool round, double qx, double qy, GeometryList* chain) {
    // Joins the end of the last piece to the start of the first by moving ends, by appending one
    // piece, or both. The four pairings of straight and arc are handled in turn; two crossings
    // leave the choice open and are refused with a message.
    GeometryPiece* L = chain->last;
    GeometryPiece* F = chain->first;
    double lsx, lsy, lex, ley, fsx, fsy, fex, fey, x, y, x2, y2;
    lineEnds(L, lsx, lsy, lex, ley);
    lineEnds(F, fsx, fsy, fex, fey);
    if (!isArc(L) && !isArc(F)) {
        if (GEOintersectStraightStraight(lsx, lsy, lex, ley, fsx, fsy, fex, fey, &x, &y, nullptr, nullptr) !=
            1) {
            cons_parallelMessage(ctx, 111);
            return false;
        }
        // The straights cross somewhere, but only if the pieces themselves cross is this an inner
        // corner. It is then trimmed to the crossing even when rounding is asked for.
        bool cross = GEOintersectLineLine(lsx, lsy, lex, ley, fsx, fsy, fex, fey, nullptr, nullptr, nullptr,
                                          nullptr) == 1;
        if (!round || cross) {
            if (!cross) {
                // The angle at L's end from L's start counter-clockwise to F's direction: an acute corner
                // whose outer side carries the offset is rounded like every other acute corner.
                double theta = GEOenclosingAngle(lex, ley, lsx, lsy, lex + (fex - fsx), ley + (fey - fsy));
                // A mitre at a sharp corner would run far out. With D > 0, theta = 300 degrees
                // leaves a corner of 60 on the other side and takes the arc, while 250 leaves 110
                // and is extended to the mitre point.
                if ((theta > 3 * kPi / 2 && D > 0) || (theta < kPi / 2 && D < 0))
                    return appendNew(ctx, chain, true, qx, qy, D, lex, ley, fsx, fsy);
            }
            cons_setPieceEnd(L, x, y);
            cons_setPieceStart(F, x, y);
            return true;
        }
        // Both open ends lie at the offset distance from the closing point (qx, qy), so the arc is
        // drawn about that point with D as its signed radius.
        return appendNew(ctx, chain, true, qx, qy, D, lex, ley, fsx, fsy);
    }
    if (!isArc(L)) {
        int n = raba_intersectSegmentArc(lsx, lsy, lex, ley, F->g[1], F->g[2], F->g[0], fsx, fsy, fex, fey,
                                         &x, &y, &x2, &y2);
        if (n >= 2) {
            cons_parallelMessage(ctx, 111);
            return false;
        }
        if (n == 0) {
            double tx, ty;
            if (!cons_pieceStartBackDirection(F, &tx, &ty) ||
                !tangentCrossing(lsx, lsy, lex - lsx, ley - lsy, fsx, fsy, tx, ty, x, y)) {
                cons_parallelMessage(ctx, 111);
                return false;
            }
            if (round) {
                double cx, cy, r;
                return cons_filletArc(lex, ley, fsx, fsy, x, y, &cx, &cy, &r, ctx) &&
                       appendNew(ctx, chain, true, cx, cy, r, lex, ley, fsx, fsy);
            }
            // The straight piece is extended to the mitre point, and a new straight piece leads
            // from there to the arc's unchanged start.
            cons_setPieceEnd(L, x, y);
            return appendNew(ctx, chain, false, 0, 0, 0, x, y, fsx, fsy);
        }
        keepArcSide(F, x, y, fex, fey, fsx, fsy, fex, fey);
        cons_setPieceStart(F, x, y);
        cons_setPieceEnd(L, x, y);
        return true;
    }
    // Between two arcs that don't meet, the gap is filled with a fillet whether or not rounding
    // was asked for; round isn't looked at in this branch.
    if (isArc(F)) {
        int n = raba_intersectArcArc(L->g[1], L->g[2], L->g[0], lsx, lsy, lex, ley, F->g[1], F->g[2], F->g[0],
                                     fsx, fsy, fex, fey, &x, &y, &x2, &y2);
        if (n == 1) {
            cons_setPieceEnd(L, x, y);
            cons_setPieceStart(F, x, y);
            return true;
        }
        if (n == 2) {
            cons_parallelMessage(ctx, 111);
            return false;
        }
        double ux, uy, vx, vy, cx, cy, r;
        if (!cons_pieceEndDirection(L, &ux, &uy) || !cons_pieceStartBackDirection(F, &vx, &vy) ||
            !tangentCrossing(lex, ley, ux, uy, fsx, fsy, vx, vy, x, y)) {
            cons_parallelMessage(ctx, 111);
            return false;
        }
        return cons_filletArc(lex, ley, fsx, fsy, x, y, &cx, &cy, &r, ctx) &&
               appendNew(ctx, chain, true, cx, cy, r, lex, ley, fsx, fsy);
    }
    int n = raba_intersectSegmentArc(fsx, fsy, fex, fey, L->g[1], L->g[2], L->g[0], lsx, lsy, lex, ley, &x,
                                     &y, &x2, &y2);
    if (n >= 2) {
        cons_parallelMessage(ctx, 111);
        return false;
    }
    if (n == 0) {
        double ux, uy;
        if (!cons_pieceEndDirection(L, &ux, &uy) ||
            !tangentCrossing(fsx, fsy, fex - fsx, fey - fsy, lex, ley, ux, uy, x, y)) {
            cons_parallelMessage(ctx, 111);
            return false;
        }
        if (round) {
            double cx, cy, r;
            // cons_filletArc makes the arc tangent at its second point, which has to be the arc's
            // end, so the points are passed from F to L. The new piece runs from L to F, hence the
            // negated radius.
            return cons_filletArc(fsx, fsy, lex, ley, x, y, &cx, &cy, &r, ctx) &&
                   appendNew(ctx, chain, true, cx, cy, -r, lex, ley, fsx, fsy);
        }
        cons_setPieceStart(F, x, y);
        return appendNew(ctx, chain, false, 0, 0, 0, lex, ley, x, y);
    }
    // The arc is cut at its end here, so its start serves as both old and new start when the
    // turning sense is checked.
    keepArcSide(L, lsx, lsy, x, y, lsx, lsy, lex, ley);
    cons_setPieceEnd(L, x, y);
    cons_setPieceStart(F, x, y);
    return true;
}

// The distance from a position to the nearest point of the base string along its path; false when the
// core finds none.
bool nearestDistance(DBElement* base, double x, double y, int hidden, double& distance) {
    int count = 1;
    DBPoint* point = nullptr;
    uint32_t flags = 0;
    double fx = 0, fy = 0;
    // One point is asked for, and both the return value and the count must confirm it. On failure
    // distance isn't set, so callers have to test the result first.
    if (DBidentifyPointsInElementUsingPath(base, x, y, 0.0, &count, &point, &flags, &fx, &fy, hidden,
                                           nullptr) <= 0 ||
        count < 1)
        return false;
    distance = GEOdistance(x, y, fx, fy);
    return true;
}

bool inBand(double distance, double d) {
    // Allows a thousandth either way: for d = 5, distances from 4.995 to 5.005 are accepted. d has
    // to be positive; the callers return early when it is 0.
    return distance >= 0.999 * d && distance <= 1.001 * d;
}

int hiddenValue(DBElement* base) {
    auto* ctx = base ? static_cast<WorkFile*>(DBgetAnyOwner(base, PT_ROOT)) : nullptr;
    return ctx ? DBgetVariableLong(ctx, "pIsHiddenL", 0, 8) : 0;
}

// Where along a piece a point lies: the parameter of a straight piece, the swept angle of an arc.
double along(const GeometryPiece* p, double x, double y) {
    if (isArc(p)) return raba_arcSweep(p->g[1], p->g[2], p->g[0], p->g[3], p->g[4], x, y);
    double dx = p->g[2] - p->g[0], dy = p->g[3] - p->g[1];
    double l2 = dx * dx + dy * dy;
    // Gives 0 at the start and 1 at the end: for a piece from (0, 0) to (10, 0) the point (4, 3)
    // gives 40 / 100 = 0.4. A piece without length gives 0. Arcs are measured by angle instead, so
    // values may be compared only within one piece.
    return l2 > 0 ? ((x - p->g[0]) * dx + (y - p->g[1]) * dy) / l2 : 0.0;
}

struct Box {
    double x0, y0, x1, y1;
};

Box boxOf(const GeometryPiece* p) {
    if (isArc(p)) {
        // Takes the box of the full circle. It can be too large for the arc but not too small, so
        // no crossing is lost, only a few more pairs are tested.
        double r = std::fabs(p->g[0]);
        return {p->g[1] - r, p->g[2] - r, p->g[1] + r, p->g[2] + r};
    }
    return {std::fmin(p->g[0], p->g[2]), std::fmin(p->g[1], p->g[3]), std::fmax(p->g[0], p->g[2]),
            std::fmax(p->g[1], p->g[3])};
}

bool boxesMeet(const Box& a, const Box& b) {
    double e = raba_tolerance();
    return a.x0 <= b.x1 + e && b.x0 <= a.x1 + e && a.y0 <= b.y1 + e && b.y0 <= a.y1 + e;
}

// The crossing at which the loop between p and q is cut; false when there is none to take.
bool loopCrossing(const GeometryPiece* p, const GeometryPiece* q, bool firstLast, double& x, double& y) {
    double qex, qey, x2, y2;
    cons_pieceEndPoint(q, &qex, &qey);
    // In a closed offset the last piece ends where the first one starts. That shared point is the
    // joint of the figure, not a loop, and must not be cut.
    auto notQEnd = [&](double px, double py) { return !(firstLast && raba_pointsEqual(px, py, qex, qey)); };
    const double* a = p->g;
    const double* b = q->g;
    if (!isArc(p) && !isArc(q))
        return GEOintersectLineLine(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], &x, &y, nullptr,
                                    nullptr) == 1 &&
               notQEnd(x, y);
    int n;
    if (!isArc(p)) {
        n = raba_intersectSegmentArc(a[0], a[1], a[2], a[3], b[1], b[2], b[0], b[3], b[4], b[5], b[6], &x, &y,
                                     &x2, &y2);
        if (n == 2) {
            // After the cut q begins at the crossing, so of two crossings the one further along q
            // is taken, which also drops the part of q between them.
            if (along(q, x2, y2) > along(q, x, y)) {
                x = x2;
                y = y2;
            }
            return true;
        }
        return n == 1 && notQEnd(x, y);
    }
    if (isArc(q))
        n = raba_intersectArcArc(b[1], b[2], b[0], b[3], b[4], b[5], b[6], a[1], a[2], a[0], a[3], a[4], a[5],
                                 a[6], &x, &y, &x2, &y2);
    else
        n = raba_intersectSegmentArc(b[0], b[1], b[2], b[3], a[1], a[2], a[0], a[3], a[4], a[5], a[6], &x, &y,
                                     &x2, &y2);
    if (n == 2) {
        // The mirror case: p will end at the crossing, so the one met first along p is taken.
        if (along(p, x2, y2) < along(p, x, y)) {
            x = x2;
            y = y2;
        }
        return true;
    }
    return n == 1 && notQEnd(x, y);
}

void freeBetween(GeometryPiece* p, GeometryPiece* q) {
    // q has to follow p in the chain. Both stay in it, so the list's first and last pointers
    // remain valid.
    for (GeometryPiece* k = p->next; k && k != q;) {
        GeometryPiece* n = k->next;
        std::free(k);
        k = n;
    }
    p->next = q;
    q->previous = p;
}
} // namespace

bool cons_filletArc(double ax, double ay, double bx, double by, double cx, double cy, double* mx, double* my,
                    double* r, WorkFile* ctx) noexcept {
    double hx = 0.5 * (ax + bx), hy = 0.5 * (ay + by);
    double x, y;
    // The centre is where the straight from the corner c through the middle of a and b meets the
    // normal at b, which makes the arc tangent to the leg c-b. For c = (0, 0), a = (1, 0) and b =
    // (0, 1) the middle is (0.5, 0.5), the normal is y = 1, and the centre is (1, 1) with radius
    // 1.
    if (GEOintersectStraightStraight(cx, cy, hx, hy, bx, by, bx - (cy - by), by + (cx - bx), &x, &y, nullptr,
                                     nullptr) != 1) {
        cons_parallelMessage(ctx, 111);
        return false;
    }
    double radius = GEOdistance(bx, by, x, y);
    double ux = cx - x, uy = cy - y;
    double len = raba_vectorLength(ux, uy);
    // The point of the circle nearest the corner. Passing it as the point between a and b picks
    // the side of the circle facing the corner, and so the turning sense.
    double px = len > 0 ? x + radius * ux / len : cx, py = len > 0 ? y + radius * uy / len : cy;
    double s = raba_arcDirection(ax, ay, px, py, bx, by, x, y);
    if (!(radius > 0.0) || s == 0.0) {
        cons_parallelMessage(ctx, 111);
        return false;
    }
    *mx = x;
    *my = y;
    *r = s * radius;
    return true;
}

bool cons_closeOffsetFigure(WorkFile* ctx, double closingDistance, bool roundEdges, int joinKind,
                            GeometryList* source, GeometryList* offset) noexcept {
    if (!source || !offset || !source->first || !offset->first) {
        cons_parallelMessage(ctx, 109);
        return false;
    }
    for (const GeometryPiece* p : {offset->first, offset->last})
        if (p->kind > PIECE_ARC) {
            cons_parallelMessage(ctx, 109);
            return false;
        }
    double qx, qy;
    cons_pieceStartPoint(source->first, &qx, &qy);
    if (joinKind == JOIN_REVERSAL) {
        double lex, ley, fsx, fsy, tx, ty;
        cons_pieceEndPoint(offset->last, &lex, &ley);
        cons_pieceStartPoint(offset->first, &fsx, &fsy);
        // A reversal is closed by a half circle about the middle of the gap.
        double cx = 0.5 * (lex + fsx), cy = 0.5 * (ley + fsy);
        double r0 = GEOdistance(cx, cy, lex, ley);
        if (raba_pointsEqual(lex, ley, fsx, fsy)) return true; // nothing left open
        cons_pieceEndDirection(offset->last, &tx, &ty);
        // The arc's middle point lies ahead in the direction of travel. If the last piece ends at
        // (0, 0) going towards +x and the first starts at (0, 2), the centre is (0, 1) and the arc
        // passes through (1, 1).
        double s = raba_arcDirection(lex, ley, cx + r0 * tx, cy + r0 * ty, fsx, fsy, cx, cy);
        if (s == 0.0) s = 1.0;
        return appendNew(ctx, offset, true, cx, cy, s * r0, lex, ley, fsx, fsy);
    }
    if (joinKind == JOIN_CORNER) return closeCorner(ctx, closingDistance, roundEdges, qx, qy, offset);
    cons_parallelMessage(ctx, 109);
    return false;
}

bool cons_isAtOffsetDistance(double x, double y, DBElement* base, double distance, int hidden) noexcept {
    double d = std::fabs(distance), found;
    if (d == 0.0 || !nearestDistance(base, x, y, hidden, found)) return false;
    return inBand(found, d);
}

void cons_rotateToVisibleStart(WorkFile* ctx, DBElement* base, double distance,
                               GeometryList* offset) noexcept {
    double d = std::fabs(distance);
    if (d == 0.0 || !offset || !offset->first) return;
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    double sx, sy, found;
    cons_pieceStartPoint(offset->first, &sx, &sy);
    // Nothing is turned when the present start already lies at the offset distance or can't be
    // measured.
    if (!nearestDistance(base, sx, sy, hidden, found) || inBand(found, d)) return;
    GeometryPiece* chosen = nullptr;
    GeometryPiece* remembered = nullptr;
    double best = 0;
    for (GeometryPiece* p = offset->first; p; p = p->next) {
        cons_pieceStartPoint(p, &sx, &sy);
        if (!nearestDistance(base, sx, sy, hidden, found)) return;
        if (inBand(found, d)) {
            chosen = p;
            break;
        }
        // Second choice if no start lies in the band: the one closest beyond it. For d = 5 and
        // starts at 4.2, 5.8 and 5.3 that is 5.3; starts that are too near the base string are not
        // considered.
        if (found >= 1.001 * d && (!remembered || found < best)) {
            remembered = p;
            best = found;
        }
    }
    if (!chosen) chosen = remembered;
    if (!chosen) return;
    // Moving pieces from front to back keeps their order round the figure, which only makes sense
    // for a closed chain. The loop ends because chosen is one of the pieces.
    while (offset->first != chosen)
        cons_appendPiece(cons_popFirstPiece(offset), offset);
}

bool cons_cutOverlaps(WorkFile* ctx, DBElement* base, double distance, GeometryList* offset) noexcept {
    if (!offset) return true;
    // All kinds are checked before the first cut, so a refused chain is returned unchanged.
    for (GeometryPiece* p = offset->first; p; p = p->next)
        if (p->kind > PIECE_ARC) {
            cons_parallelMessage(ctx, 109);
            return false;
        }
    int hidden = hiddenValue(base);
    for (GeometryPiece* p = offset->first; p && p->next && p->next->next; p = p->next) {
        Box pb = boxOf(p);
        // Starts two pieces on, because neighbours share a joint that would be found as a
        // crossing. After a cut q directly follows p and is still in the chain, so the search goes
        // on from it and p may be cut again by a later piece.
        for (GeometryPiece* q = p->next->next; q; q = q->next) {
            if (!boxesMeet(pb, boxOf(q))) continue;
            bool firstLast = p == offset->first && q == offset->last;
            double x, y;
            if (!loopCrossing(p, q, firstLast, x, y)) continue;
            if (!isArc(p) && !isArc(q)) {
                double ps[4], qs[4];
                lineEnds(p, ps[0], ps[1], ps[2], ps[3]);
                lineEnds(q, qs[0], qs[1], qs[2], qs[3]);
                bool allAt = cons_isAtOffsetDistance(ps[0], ps[1], base, distance, hidden) &&
                             cons_isAtOffsetDistance(ps[2], ps[3], base, distance, hidden) &&
                             cons_isAtOffsetDistance(qs[0], qs[1], base, distance, hidden) &&
                             cons_isAtOffsetDistance(qs[2], qs[3], base, distance, hidden);
                // Here the part from p to q is what is kept: p's start and q's end move to the
                // crossing, the reverse of the cut below, and no piece is freed.
                if (allAt) {
                    // Both pieces lie where the parallel belongs: the crossing is the figure's own.
                    cons_setPieceStart(p, x, y);
                    cons_setPieceEnd(q, x, y);
                    pb = boxOf(p);
                    continue;
                }
            }
            cons_setPieceStart(q, x, y);
            cons_setPieceEnd(p, x, y);
            // The pieces between p and q form the loop. With p ending and q starting at the
            // crossing, the chain is joined again once they are gone.
            freeBetween(p, q);
            // p has become shorter, so its box is taken anew before the remaining pieces are
            // tested against it.
            pb = boxOf(p);
        }
    }
    return true;
}
