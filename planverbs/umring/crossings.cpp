// Element intersections of outline rings: every point where the raw rings cross themselves or each other,
// recorded as crossing records that name the two element nodes, and the split of the rings into clean rings
// (no crossing at all) and crossing rings. All tests use tolerances relative to the size of the coordinates,
// so that results do not depend on where the geometry lies.
//
// Elements that follow each other in a ring always meet at their shared end point; that is no crossing (the
// neighbour rule). Connector lines of flag 0 never cross anything. Every pair is tested in the order of the
// rings and their elements; pairs whose boxes lie apart (with room for the tolerances) are passed over, which
// changes no record.
#include <algorithm>
#include <cmath>
#include <vector>

#include "umring/umring.h"

namespace {
// Factor behind the tolerances in this file. Each test multiplies it by the magnitude of the
// values it compares.
constexpr double kRelative = 1e-8;
// Window for a position along a line, where 0 is the start and 1 the end. It reaches 1e-8 of the
// line's length past both ends, so that a crossing exactly at an end is not lost to rounding.
constexpr double kWindowLow = -1e-8;
constexpr double kWindowHigh = 1.0 + 1e-8;

struct Pt {
    double x, y;
};

// The few crossing points of two elements (at most four: two overlaps of two arcs), kept on the stack.
struct Pts {
    Pt v[4];
    std::size_t n = 0;
    // A fifth point would be dropped without notice, so the capacity has to cover every case that
    // fills the buffer.
    void push_back(Pt p) {
        if (n < 4) v[n++] = p;
    }
    bool empty() const { return n == 0; }
    std::size_t size() const { return n; }
    // Like pop_back, this needs at least one point: n is unsigned and would wrap around from zero.
    void eraseFirst() {
        for (std::size_t i = 1; i < n; ++i)
            v[i - 1] = v[i];
        --n;
    }
    void pop_back() { --n; }
    const Pt& operator[](std::size_t i) const { return v[i]; }
    const Pt* begin() const { return v; }
    const Pt* end() const { return v + n; }
};

bool umring_inArc(const umring_Element* e, double angle) {
    // A full circle holds every direction; its equal start and end angles would hold only one.
    if (umring_isFullCircle(e)) return true;
    // The accessors swap the ends of an arc that is not counter-clockwise, because the range test
    // only runs upwards from its first angle to its second.
    return umring_angleInRange(umring_arcStartAngleCcw(e->body.arc), umring_arcEndAngleCcw(e->body.arc),
                               angle);
}

// The neighbour rule and the recording of what is left.
bool umring_addCrossings(ListHeader* crossings, int* count, ListNode* a, ListNode* b, Pts pts) {
    // The shared point is the end of the element that comes first. If the first entry is not that
    // point, the last entry goes without a comparison of its own. Example: a line followed by an
    // arc meets it at positions 0.3 and 1.0 along the line; 0.3 is not the line's end, so 1.0 is
    // removed and 0.3 stays.
    auto drop = [&](ListNode* first) {
        if (pts.empty()) return;
        double ex, ey;
        if (umring_endPoint(&ex, &ey, umring_nodeElement(first)) &&
            umring_pointsCoincide(pts[0].x, pts[0].y, ex, ey))
            pts.eraseFirst();
        else
            pts.pop_back();
    };
    if (list_isCyclicPrevious(a, b)) drop(a);
    if (list_isCyclicPrevious(b, a)) drop(b);
    if (pts.size() > 2) return false;
    for (const Pt& p : pts) {
        if (!umring_addCrossing(crossings, a, b, p.x, p.y)) return false;
        // Counted only after the append succeeded, so the count matches the records added even
        // when a later one fails.
        ++*count;
    }
    return true;
}

// Solves for the common point from cross products, or, for parallel lines, looks for a shared
// stretch and records its two ends. False means that a record could not be stored; lines that do
// not meet return true.
bool umring_crossLineLine(ListHeader* crossings, int* count, ListNode* na, ListNode* nb) {
    // Straight neighbours are passed over as a whole, so a line that runs back over its
    // predecessor gives no record either.
    if (list_isCyclicPrevious(na, nb) || list_isCyclicPrevious(nb, na)) return true;
    const umring_LineBody &a = umring_nodeElement(na)->body.line, &b = umring_nodeElement(nb)->body.line;
    double ux = a.ex - a.sx, uy = a.ey - a.sy, vx = b.ex - b.sx, vy = b.ey - b.sy;
    double cross = ux * vy - uy * vx;
    // The sum of all absolute coordinates sets the scale against which the cross product counts as
    // zero, that is, the lines as parallel.
    double all = std::fabs(a.sx) + std::fabs(a.sy) + std::fabs(a.ex) + std::fabs(a.ey) + std::fabs(b.sx) +
                 std::fabs(b.sy) + std::fabs(b.ex) + std::fabs(b.ey);
    if (std::fabs(cross) > kRelative * all) {
        double firstOnly = std::fabs(a.sx) + std::fabs(a.sy) + std::fabs(a.ex) + std::fabs(a.ey);
        if (std::fabs(cross) < kRelative * firstOnly) return true;
        double wx = b.sx - a.sx, wy = b.sy - a.sy;
        // Positions of the common point along a and b. Example: a from (0,0) to (4,0) and b from
        // (2,-1) to (2,3) give cross = 16, t = 8/16 = 0.5 and u = 4/16 = 0.25, so the point is
        // (2,0).
        double t = (wx * vy - wy * vx) / cross, u = (wx * uy - wy * ux) / cross;
        if (t < kWindowLow || t > kWindowHigh || u < kWindowLow || u > kWindowHigh) return true;
        if (!umring_addCrossing(crossings, na, nb, a.sx + t * ux, a.sy + t * uy)) return false;
        ++*count;
        return true;
    }
    // Parallel: only collinear lines overlap.
    double wx = b.sx - a.sx, wy = b.sy - a.sy;
    double side = ux * wy - uy * wx;
    // The negated comparison also sends NaN to the exit. It is strict, so if both differences are
    // zero the pair leaves here without a record.
    if (!(std::fabs(side) < kRelative * (std::fabs(ux) + std::fabs(uy) + std::fabs(wx) + std::fabs(wy))))
        return true;
    // The boxes are compared exactly and may merely touch; together with the collinearity test
    // above this means that the lines share at least one point.
    bool xOverlap = std::max(std::min(a.sx, a.ex), std::min(b.sx, b.ex)) <=
                    std::min(std::max(a.sx, a.ex), std::max(b.sx, b.ex));
    bool yOverlap = std::max(std::min(a.sy, a.ey), std::min(b.sy, b.ey)) <=
                    std::min(std::max(a.sy, a.ey), std::max(b.sy, b.ey));
    if (xOverlap && yOverlap) {
        Pt p[4] = {{a.sx, a.sy}, {a.ex, a.ey}, {b.sx, b.sy}, {b.ex, b.ey}};
        // Sorted along the common straight, the two middle ends bound the shared stretch. Example:
        // x from 0 to 4 and from 2 to 6 sorts to 0, 2, 4, 6, so the records lie at 2 and 4. Lines
        // that only touch have equal middle points and get one record.
        std::sort(p, p + 4, [](const Pt& l, const Pt& r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
        if (!umring_addCrossing(crossings, na, nb, p[1].x, p[1].y)) return false;
        ++*count;
        if (!umring_pointsCoincide(p[1].x, p[1].y, p[2].x, p[2].y)) {
            if (!umring_addCrossing(crossings, na, nb, p[2].x, p[2].y)) return false;
            ++*count;
        }
        return true;
    }
    // Collinear lines whose boxes miss each other by a rounding error still touch if two of their
    // ends coincide within the tolerance; that gives one record, placed at the end of a.
    Pt ends[2] = {{a.sx, a.sy}, {a.ex, a.ey}};
    for (const Pt& e : ends) {
        if (umring_pointsCoincide(e.x, e.y, b.sx, b.sy) || umring_pointsCoincide(e.x, e.y, b.ex, b.ey)) {
            if (!umring_addCrossing(crossings, na, nb, e.x, e.y)) return false;
            ++*count;
            return true;
        }
    }
    return true;
}

// Line node `nl`, arc node `nc`; the records name the nodes in the order the pair was given (a, b).
bool umring_crossLineArc(ListHeader* crossings, int* count, ListNode* a, ListNode* b, ListNode* nl,
                         ListNode* nc) {
    const umring_LineBody& l = umring_nodeElement(nl)->body.line;
    const umring_Element* arc = umring_nodeElement(nc);
    const umring_ArcBody& c = arc->body.arc;
    double ux = l.ex - l.sx, uy = l.ey - l.sy, len2 = ux * ux + uy * uy;
    // A line without length has no direction to project on; leaving here also avoids the division
    // by zero below.
    if (!(len2 > 0)) return true;
    // Position of the foot along the line. It may lie outside 0 to 1, since only the finished
    // points are held against the window.
    double t0 = ((c.cx - l.sx) * ux + (c.cy - l.sy) * uy) / len2;
    double fx = l.sx + t0 * ux, fy = l.sy + t0 * uy;
    double dist = std::hypot(fx - c.cx, fy - c.cy), r = std::fabs(c.radius);
    double tol = kRelative * (dist + r);
    Pts found;
    double params[2] = {0, 0};
    if (dist - r > tol) return true;
    // At a touching distance the two points would fall together, so the foot stands for both.
    if (std::fabs(dist - r) < tol) {
        found.push_back({fx, fy});
        params[0] = t0;
    } else {
        // Half the chord as a fraction of the line's length. Example: line (0,0) to (10,0), centre
        // (5,3), radius 5: t0 = 0.5, dist = 3, h = 4/10 = 0.4, giving positions 0.1 and 0.9 and
        // the points (1,0) and (9,0).
        double h = std::sqrt(r * r - dist * dist) / std::sqrt(len2);
        found.push_back({fx - h * ux, fy - h * uy});
        params[0] = t0 - h;
        found.push_back({fx + h * ux, fy + h * uy});
        params[1] = t0 + h;
    }
    Pts kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (params[i] < kWindowLow || params[i] > kWindowHigh) continue;
        if (!umring_inArc(arc, GEOangle(c.cx, c.cy, found[i].x, found[i].y))) continue;
        kept.push_back(found[i]);
    }
    return umring_addCrossings(crossings, count, a, b, kept);
}

// Finds the ends of the stretches that two arcs on the same circle share. The caller has to make
// sure that centres and radii agree, because only angles are compared here.
bool umring_arcOverlapEnds(const umring_Element* e1, const umring_Element* e2, Pts& pts) {
    const umring_ArcBody &a = e1->body.arc, &b = e2->body.arc;
    double s1 = umring_arcStartAngleCcw(a), f1 = umring_arcEndAngleCcw(a);
    double s2 = umring_arcStartAngleCcw(b), f2 = umring_arcEndAngleCcw(b);
    // One bit for each arc end that lies within the other arc: 8 and 4 for start and end of the
    // first, 2 and 1 for those of the second. Example: 0 to 90 degrees against 45 to 180 sets 4
    // and 2, code 6, and the shared stretch runs from 45 to 90.
    int code = (umring_inArc(e2, s1) ? 8 : 0) | (umring_inArc(e2, f1) ? 4 : 0) |
               (umring_inArc(e1, s2) ? 2 : 0) | (umring_inArc(e1, f2) ? 1 : 0);
    Pt st1, en1, st2, en2;
    umring_arcStartCcw(&st1.x, &st1.y, a);
    umring_arcEndCcw(&en1.x, &en1.y, a);
    umring_arcStartCcw(&st2.x, &st2.y, b);
    umring_arcEndCcw(&en2.x, &en2.y, b);
    // A stretch that shrinks to a single point is entered once.
    auto overlap = [&](Pt from, Pt to) {
        pts.push_back(from);
        if (!umring_pointsCoincide(from.x, from.y, to.x, to.y)) pts.push_back(to);
    };
    switch (code) {
    case 0:
        return true;
    // Both ends of the second arc lie in the first, so the second arc is the shared stretch. Codes
    // 12 to 14 are the same with the arcs exchanged.
    case 3:
    case 7:
    case 11:
        overlap(st2, en2);
        return true;
    case 6:
        overlap(st2, en1);
        return true;
    case 9:
        overlap(st1, en2);
        return true;
    case 12:
    case 13:
    case 14:
        overlap(st1, en1);
        return true;
    case 15:
        // With all four ends covered, differing starts or ends mean two separate stretches.
        // Example: 0 to 200 degrees and 180 to 20 share 0 to 20 and 180 to 200, which makes four
        // points.
        if (umring_angleDistance(s1, s2) >= kRelative * (s1 + s2) ||
            umring_angleDistance(f1, f2) >= kRelative * (f1 + f2)) {
            overlap(st1, en2);
            overlap(st2, en1);
        } else {
            overlap(st1, en1);
        }
        return true;
    // The remaining codes fit no overlap of two arcs, and the failure is passed up to the caller.
    default:
        return false;
    }
}

// Crosses the full circles and leaves the sweeps to umring_crossArcArc. Sorting by radius first
// means that only the smaller circle can lie inside the other.
bool umring_circleCircle(const umring_ArcBody& a, const umring_ArcBody& b, Pts& pts) {
    const umring_ArcBody* big = std::fabs(a.radius) >= std::fabs(b.radius) ? &a : &b;
    const umring_ArcBody* small = big == &a ? &b : &a;
    double R = std::fabs(big->radius), r = std::fabs(small->radius);
    double dx = small->cx - big->cx, dy = small->cy - big->cy, d = std::hypot(dx, dy);
    double tol = kRelative * (std::fabs(a.cx) + std::fabs(a.cy) + std::fabs(b.cx) + std::fabs(b.cy) + R + r);
    // Nothing to find if the circles lie apart, or if the smaller lies inside the larger without
    // touching it.
    if (d - (R + r) > tol || (d < R && R - (d + r) > tol)) return true;
    if (!(d > 0)) return true;
    double ux = dx / d, uy = dy / d;
    // Touching from outside (d = R + r) or from inside (d = R - r): in both cases the point lies
    // on the larger circle in the direction of the smaller centre.
    if (std::fabs(R + r - d) < tol || (d < R && std::fabs(R - (d + r)) < tol)) {
        pts.push_back({big->cx + R * ux, big->cy + R * uy});
        return true;
    }
    // Distance from the larger centre to the common chord. Example: R = 4, r = 3, d = 5 give along
    // = 32/10 = 3.2 and h = 2.4, so with centres (0,0) and (5,0) the points are (3.2, 2.4) and
    // (3.2, -2.4).
    double along = (d * d + R * R - r * r) / (2 * d);
    // Rounding near a touch can push the difference slightly below zero; the clamp keeps the root
    // from becoming NaN.
    double h = std::sqrt(std::fmax(0.0, R * R - along * along));
    double mx = big->cx + along * ux, my = big->cy + along * uy;
    pts.push_back({mx - h * uy, my + h * ux});
    pts.push_back({mx + h * uy, my - h * ux});
    return true;
}

bool umring_crossArcArc(ListHeader* crossings, int* count, ListNode* na, ListNode* nb) {
    const umring_Element *e1 = umring_nodeElement(na), *e2 = umring_nodeElement(nb);
    const umring_ArcBody &a = e1->body.arc, &b = e2->body.arc;
    Pts pts;
    // A common centre gives no direction between the circles, so such arcs are compared by angle.
    // Different radii then rule out any contact.
    if (umring_pointsCoincide(a.cx, a.cy, b.cx, b.cy)) {
        double r1 = std::fabs(a.radius), r2 = std::fabs(b.radius);
        if (std::fabs(r1 - r2) >= kRelative * (r1 + r2)) return true;
        if (!umring_arcOverlapEnds(e1, e2, pts)) return false;
        return umring_addCrossings(crossings, count, na, nb, pts);
    }
    Pts candidates;
    umring_circleCircle(a, b, candidates);
    for (const Pt& p : candidates)
        if (umring_inArc(e1, GEOangle(a.cx, a.cy, p.x, p.y)) &&
            umring_inArc(e2, GEOangle(b.cx, b.cy, p.x, p.y)))
            pts.push_back(p);
    return umring_addCrossings(crossings, count, na, nb, pts);
}

// For an element that is neither arc nor line, umring_lineFlag reports a message and answers
// false, so the pair is passed over rather than failed.
bool counts(WorkFile* ctx, const umring_Element* e) {
    if (e->kind == UMRING_ARC) return true;
    return umring_lineFlag(ctx, e);
}

// The boxes of a ring's elements, widened by the tolerances, for the pair test below.
struct Boxes {
    std::vector<ListNode*> nodes;
    std::vector<double> box; // four values per node
    double all[4] = {1e300, 1e300, -1e300, -1e300};
};

void umring_ringBoxes(const umring_Piece* ring, Boxes& out) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, ring->elements); ok; ok = list_next(&n, n)) {
        double b[4] = {0, 0, 0, 0};
        // An element without a box gets one that covers practically the whole plane, so no pair
        // with it is filtered out.
        if (!umring_elementBox(umring_nodeElement(n), b)) {
            b[0] = b[1] = -1e300;
            b[2] = b[3] = 1e300;
        }
        // The factor is ten times kRelative, and the added 1.0 keeps some room near the origin.
        // Example: a line from (0,0) to (10,0) is widened by 1e-7 * 11 = 1.1e-6 on each side.
        double slack = 1e-7 * (std::fabs(b[0]) + std::fabs(b[1]) + std::fabs(b[2]) + std::fabs(b[3]) + 1.0);
        b[0] -= slack;
        b[1] -= slack;
        b[2] += slack;
        b[3] += slack;
        out.nodes.push_back(n);
        out.box.insert(out.box.end(), b, b + 4);
        out.all[0] = std::fmin(out.all[0], b[0]);
        out.all[1] = std::fmin(out.all[1], b[1]);
        out.all[2] = std::fmax(out.all[2], b[2]);
        out.all[3] = std::fmax(out.all[3], b[3]);
    }
}

// Boxes that touch are not apart, and neither are boxes with NaN, since every comparison with NaN
// is false; such pairs go on to the full test.
bool apart(const double* a, const double* b) {
    return a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1];
}
} // namespace

bool umring_crossingAlloc(umring_Crossing** slot) noexcept {
    *slot = static_cast<umring_Crossing*>(Malloc(sizeof(umring_Crossing)));
    if (!*slot) return false;
    **slot = {UMRING_CROSSING_MAGIC, nullptr, nullptr, nullptr, 0.0, 0.0};
    return true;
}

// A record with a wrong magic is reported and left as it is, slot included. Otherwise the magic is
// negated before the release, which umring_magicCheck reads as already freed.
void umring_crossingFree(WorkFile* ctx, umring_Crossing** slot) noexcept {
    if (!slot || !*slot) return;
    if (!umring_magicCheck(ctx, (*slot)->magic, UMRING_CROSSING_MAGIC)) return;
    (*slot)->magic = -UMRING_CROSSING_MAGIC;
    Free(*slot);
    *slot = nullptr;
}

// Frees the records before the list. Only the local pointer is emptied, so the nodes hold stale
// payloads until list_destroy has run and must not be read in between.
void umring_crossingListFree(WorkFile* ctx, ListHeader** list) noexcept {
    if (!list || !*list) return;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, *list); ok; ok = list_next(&n, n)) {
        umring_Crossing* c = umring_nodeCrossing(n);
        umring_crossingFree(ctx, &c);
    }
    list_destroy(ctx, list);
}

umring_Crossing* umring_nodeCrossing(const ListNode* node) noexcept {
    return node ? static_cast<umring_Crossing*>(list_payload(node)) : nullptr;
}

// Drops the vertex links only; positions and element nodes of the records stay usable.
void umring_clearCrossingVertices(const ListHeader* list) noexcept {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, list); ok; ok = list_next(&n, n))
        if (umring_Crossing* c = umring_nodeCrossing(n)) c->vertex = nullptr;
}

// The record points to the element nodes and does not copy them, so it must not be followed once
// those nodes are gone. A record that cannot be appended is freed here.
bool umring_addCrossing(ListHeader* crossings, ListNode* a, ListNode* b, double x, double y) noexcept {
    umring_Crossing* c = nullptr;
    if (!umring_crossingAlloc(&c)) return false;
    c->nodeA = a;
    c->nodeB = b;
    c->x = x;
    c->y = y;
    if (list_append(crossings, c)) return true;
    Free(c);
    return false;
}

// Picks the test by the kinds of the two elements. The line-arc test gets the nodes twice: in the
// order of the pair for the records, and as line and arc for the arithmetic.
bool umring_crossElements(WorkFile* ctx, ListHeader* crossings, int* count, ListNode* na,
                          ListNode* nb) noexcept {
    const umring_Element *a = umring_nodeElement(na), *b = umring_nodeElement(nb);
    if (!a || !b) return false;
    if (!counts(ctx, a) || !counts(ctx, b)) return true;
    if (a->kind == UMRING_LINE && b->kind == UMRING_LINE)
        return umring_crossLineLine(crossings, count, na, nb);
    if (a->kind == UMRING_LINE && b->kind == UMRING_ARC)
        return umring_crossLineArc(crossings, count, na, nb, na, nb);
    if (a->kind == UMRING_ARC && b->kind == UMRING_LINE)
        return umring_crossLineArc(crossings, count, na, nb, nb, na);
    if (a->kind == UMRING_ARC && b->kind == UMRING_ARC) return umring_crossArcArc(crossings, count, na, nb);
    return false;
}

namespace {
bool selfCrossings(WorkFile* ctx, ListHeader* crossings, int* count, const Boxes& boxes) {
    *count = 0;
    std::size_t n = boxes.nodes.size();
    // The pairs whose boxes overlap, found by a sweep along x over the boxes sorted by their left side, are
    // tested in the order of the ring (first element, then second), as a test of every pair would find them.
    bool ordered = true;
    // NaN would break the ordering that the sort relies on, so a single NaN switches to the plain
    // double loop.
    for (double v : boxes.box)
        ordered = ordered && !std::isnan(v);
    if (!ordered) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (!apart(&boxes.box[4 * i], &boxes.box[4 * j]) &&
                    !umring_crossElements(ctx, crossings, count, boxes.nodes[i], boxes.nodes[j]))
                    return false;
        return true;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t l, std::size_t r) { return boxes.box[4 * l] < boxes.box[4 * r]; });
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < n; ++a) {
        const double* ba = &boxes.box[4 * order[a]];
        for (std::size_t b = a + 1; b < n; ++b) {
            const double* bb = &boxes.box[4 * order[b]];
            // Later boxes start at least as far right, so none of them can reach back to this one.
            if (ba[2] < bb[0]) break;
            if (apart(ba, bb)) continue;
            // Stored with the smaller ring index first, so that the sort below restores the order
            // of the double loop.
            pairs.emplace_back(std::min(order[a], order[b]), std::max(order[a], order[b]));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [i, j] : pairs)
        if (!umring_crossElements(ctx, crossings, count, boxes.nodes[i], boxes.nodes[j])) return false;
    return true;
}
} // namespace

bool umring_selfCrossings(WorkFile* ctx, ListHeader* crossings, int* count,
                          const umring_Piece* ring) noexcept {
    Boxes boxes;
    umring_ringBoxes(ring, boxes);
    return selfCrossings(ctx, crossings, count, boxes);
}

namespace {
// Resets the count like selfCrossings, so it covers this pair of rings alone. The plain loops
// already visit the pairs in ring order; the boxes of whole rings only save work.
bool mutualCrossings(WorkFile* ctx, ListHeader* crossings, int* count, const Boxes& a, const Boxes& b) {
    *count = 0;
    if (apart(a.all, b.all)) return true;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        if (apart(&a.box[4 * i], b.all)) continue;
        for (std::size_t j = 0; j < b.nodes.size(); ++j) {
            if (apart(&a.box[4 * i], &b.box[4 * j])) continue;
            if (!umring_crossElements(ctx, crossings, count, a.nodes[i], b.nodes[j])) return false;
        }
    }
    return true;
}
} // namespace

bool umring_mutualCrossings(WorkFile* ctx, ListHeader* crossings, int* count, const umring_Piece* a,
                            const umring_Piece* b) noexcept {
    Boxes ba, bb;
    umring_ringBoxes(a, ba);
    umring_ringBoxes(b, bb);
    return mutualCrossings(ctx, crossings, count, ba, bb);
}

// Tests each ring against itself and against the later ones, and sorts the rings only after all
// tests, since a late ring can still flag an early one. Example: if ring 0 crosses ring 2, both go
// to crossing and ring 1 to clean. The pieces are passed on by pointer in their old order. On
// failure the output lists may be partly filled.
bool umring_splitByIntersections(WorkFile* ctx, ListHeader* crossings, ListHeader* clean,
                                 ListHeader* crossing, const ListHeader* rings) noexcept {
    std::vector<umring_Piece*> list;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, rings); ok; ok = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        if (!p) return false;
        list.push_back(p);
    }
    std::vector<Boxes> boxes(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        umring_ringBoxes(list[i], boxes[i]);
    std::vector<char> flagged(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        int count = 0;
        if (!selfCrossings(ctx, crossings, &count, boxes[i])) return false;
        if (count > 0) flagged[i] = 1;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (!mutualCrossings(ctx, crossings, &count, boxes[i], boxes[j])) return false;
            if (count > 0) flagged[i] = flagged[j] = 1;
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list_append(flagged[i] ? crossing : clean, list[i])) return false;
    return true;
}
