// Edge marking and ring tracing. Marking gives every edge of the outline graph a state against the source
// pieces: edges that come closer to a source than the tolerance lie inside the outline and are dropped (1),
// the others are kept (0). Tracing walks the kept edges from vertex to vertex and copies their elements into
// new rings: closed rings for Umring, open chains for UmringPartial.
//
// Edge states: 3 made -> 0 keep or 1 too close (marking; marking again overwrites 0, 1 and 2) -> 2 traced.
// A ring that cannot be closed marks the crossing ring of its start edge with state 1, from which the builder
// leaves sources out. A ring whose elements cannot all be copied is not written.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "umring/umring.h"

bool umring_ringTooClose(WorkFile* ctx, bool* tooClose, double tolerance, const umring_Element* element,
                         const umring_Piece* source) noexcept {
    (void)ctx;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, source->elements); ok; ok = list_next(&n, n)) {
        double d;
        if (!umring_elementDistance(&d, element, umring_nodeElement(n))) return false;
        if (d < tolerance) {
            *tooClose = true;
            return true;
        }
    }
    return true;
}

namespace {
bool boxesApart(const double* a, const double* b, double gap) {
    return b[0] - a[2] >= gap || a[0] - b[2] >= gap || b[1] - a[3] >= gap || a[1] - b[3] >= gap;
}

// Lower bounds of the distance between two elements, cheap beside the distance itself: where a bound lies
// clearly above the tolerance the distance need not be computed, and the decision is the same.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// A length for the bounds, where the last digit does not matter.
double length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

// The squared distance of p from the segment a-b.
double pointSegment2(double px, double py, double ax, double ay, double bx, double by) {
    double ux = bx - ax, uy = by - ay, wx = px - ax, wy = py - ay;
    double len2 = ux * ux + uy * uy;
    double t = len2 > 0 ? (wx * ux + wy * uy) / len2 : 0.0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    double dx = wx - t * ux, dy = wy - t * uy;
    return dx * dx + dy * dy;
}

// The distance of two segments that do not touch; 0 where they may touch or cross.
double segmentSegment(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    double o1 = cross(bx - ax, by - ay, cx - ax, cy - ay), o2 = cross(bx - ax, by - ay, dx - ax, dy - ay);
    double o3 = cross(dx - cx, dy - cy, ax - cx, ay - cy), o4 = cross(dx - cx, dy - cy, bx - cx, by - cy);
    if (!(o1 * o2 > 0) && !(o3 * o4 > 0)) return 0.0;
    double d2 = std::fmin(std::fmin(pointSegment2(ax, ay, cx, cy, dx, dy), pointSegment2(bx, by, cx, cy, dx, dy)),
                          std::fmin(pointSegment2(cx, cy, ax, ay, bx, by), pointSegment2(dx, dy, ax, ay, bx, by)));
    return std::sqrt(d2);
}

bool inTriangle(double px, double py, const double* t) {
    double a = cross(t[2] - t[0], t[3] - t[1], px - t[0], py - t[1]);
    double b = cross(t[4] - t[2], t[5] - t[3], px - t[2], py - t[3]);
    double c = cross(t[0] - t[4], t[1] - t[5], px - t[4], py - t[5]);
    return !((a < 0 || b < 0 || c < 0) && (a > 0 || b > 0 || c > 0));
}

// The largest value of d . v over the unit directions d from an arc's centre to its points, with s and e the
// unit directions of its ends and `o` its orientation; on the boundary of the sweep v counts as inside, which
// only makes the value larger.
double maxDot(double sx, double sy, double ex, double ey, int o, bool lessThanHalf, double vx, double vy) {
    double sign = o == 1 ? 1.0 : -1.0;
    bool inside = lessThanHalf ? cross(sx, sy, vx, vy) * sign >= 0 && cross(vx, vy, ex, ey) * sign >= 0
                               : !(cross(ex, ey, vx, vy) * sign > 0 && cross(vx, vy, sx, sy) * sign > 0);
    if (inside) return length(vx, vy);
    return std::fmax(sx * vx + sy * vy, ex * vx + ey * vy);
}

// A lower bound of the distance between the segment a-b and an arc.
double segmentArcBound(double ax, double ay, double bx, double by, const umring_Element* arcElement,
                       double enough) {
    const umring_ArcBody& arc = arcElement->body.arc;
    double r = std::fabs(arc.radius), cx = arc.cx, cy = arc.cy;
    // The arc lies on its circle: outside the circle by the segment's distance from the centre less the
    // radius, inside it by the radius less the segment's farthest point from the centre.
    double near = std::sqrt(pointSegment2(cx, cy, ax, ay, bx, by));
    double ra = length(ax - cx, ay - cy), rb = length(bx - cx, by - cy);
    double bound = std::fmax(0.0, std::fmax(near - r, r - std::fmax(ra, rb)));
    if (bound >= enough || umring_isFullCircle(arcElement) || !(r > 0)) return bound;
    double sx = arc.sx - cx, sy = arc.sy - cy, ex = arc.ex - cx, ey = arc.ey - cy;
    double ls = length(sx, sy), le = length(ex, ey);
    if (!(ls > 0) || !(le > 0)) return bound;
    sx /= ls, sy /= ls, ex /= le, ey /= le;
    bool lessThanHalf = cross(sx, sy, ex, ey) * (arc.orientation == 1 ? 1.0 : -1.0) > 0;
    // Where every point of the arc lies behind the segment's start (or beyond its end), its nearest point of
    // the segment is that end: the arc lies as far from it as the circle does (the corner arc about a string
    // vertex from the pieces that meet there, at the radius).
    double ux = bx - ax, uy = by - ay, lu = length(ux, uy);
    double slack = 1e-12 * (std::fabs(cx) + std::fabs(cy) + r + std::fabs(ax) + std::fabs(ay) + std::fabs(bx) +
                            std::fabs(by));
    if (lu > 0) {
        int o = arc.orientation;
        if ((cx - ax) * ux + (cy - ay) * uy + r * maxDot(sx, sy, ex, ey, o, lessThanHalf, ux, uy) <= slack * lu)
            bound = std::fmax(bound, std::fabs(ra - r) - slack);
        if ((cx - bx) * ux + (cy - by) * uy - r * maxDot(sx, sy, ex, ey, o, lessThanHalf, -ux, -uy) >= -slack * lu)
            bound = std::fmax(bound, std::fabs(rb - r) - slack);
    }
    if (bound >= enough || !lessThanHalf) return bound;
    // An arc of less than half a turn lies in the triangle of its ends and the crossing of its tangents there.
    double cosHalf = std::sqrt(std::fmax(0.0, (1.0 + sx * ex + sy * ey) * 0.5));
    double mx = sx + ex, my = sy + ey, lm = length(mx, my);
    if (!(cosHalf > 0.2) || !(lm > 0)) return bound;
    double reach = r / cosHalf / lm;
    double t[6] = {cx + r * sx, cy + r * sy, cx + reach * mx, cy + reach * my, cx + r * ex, cy + r * ey};
    double d = 1e300;
    for (int k = 0; k < 3; ++k) {
        const double* p = &t[2 * k];
        const double* q = &t[2 * ((k + 1) % 3)];
        double dk = segmentSegment(ax, ay, bx, by, p[0], p[1], q[0], q[1]);
        if (!(dk > 0)) return bound;
        d = std::fmin(d, dk);
    }
    if (inTriangle(ax, ay, t)) return bound;
    return std::fmax(bound, d);
}

double arcArcBound(const umring_ArcBody& a, const umring_ArcBody& b) {
    double ra = std::fabs(a.radius), rb = std::fabs(b.radius), c = length(a.cx - b.cx, a.cy - b.cy);
    return std::fmax(0.0, std::fmax(c - ra - rb, std::fmax(ra - c - rb, rb - c - ra)));
}

// True when both ends of a segment lie on one side of the straight through another segment, at least `enough`
// from it: the segments lie at least that far apart.
bool sideApart(const umring_LineBody& l, const umring_LineBody& m, double enough) {
    double ux = m.ex - m.sx, uy = m.ey - m.sy, lu2 = ux * ux + uy * uy;
    if (!(lu2 > 0)) return false;
    double c1 = cross(ux, uy, l.sx - m.sx, l.sy - m.sy), c2 = cross(ux, uy, l.ex - m.sx, l.ey - m.sy);
    if (!(c1 * c2 > 0)) return false;
    double c = std::fabs(c1) < std::fabs(c2) ? c1 : c2;
    return c * c >= enough * enough * lu2;
}

// True when a lower bound of the distance of two elements reaches `enough`.
bool farApart(const umring_Element* a, const umring_Element* b, double enough) {
    if (a->kind == UMRING_ARC && b->kind == UMRING_LINE) std::swap(a, b);
    if (a->kind == UMRING_LINE && b->kind == UMRING_LINE) {
        const umring_LineBody &l = a->body.line, &m = b->body.line;
        if (sideApart(l, m, enough) || sideApart(m, l, enough)) return true;
        return segmentSegment(l.sx, l.sy, l.ex, l.ey, m.sx, m.sy, m.ex, m.ey) >= enough;
    }
    if (a->kind == UMRING_LINE && b->kind == UMRING_ARC) {
        const umring_LineBody& l = a->body.line;
        return segmentArcBound(l.sx, l.sy, l.ex, l.ey, b, enough) >= enough;
    }
    if (a->kind == UMRING_ARC && b->kind == UMRING_ARC) return arcArcBound(a->body.arc, b->body.arc) >= enough;
    return false;
}

// `eb` and `sb` are the boxes of the element and of the source element (none when the element has none).
bool closerThan(bool* tooClose, double tolerance, const umring_Element* element, const double* eb,
                const umring_Element* source, const double* sb) {
    if (eb && sb) {
        // Far above the rounding of the bounds and of the distance itself.
        double enough = tolerance * (1.0 + 1e-7) +
                        1e-12 * (std::fabs(eb[0]) + std::fabs(eb[1]) + std::fabs(eb[2]) + std::fabs(eb[3]) +
                                 std::fabs(sb[0]) + std::fabs(sb[1]) + std::fabs(sb[2]) + std::fabs(sb[3]));
        double gx = std::fmax(0.0, std::fmax(sb[0] - eb[2], eb[0] - sb[2]));
        double gy = std::fmax(0.0, std::fmax(sb[1] - eb[3], eb[1] - sb[3]));
        if (gx * gx + gy * gy >= enough * enough) return true;
        if (farApart(element, source, enough)) return true;
    }
    double d;
    if (!umring_elementDistance(&d, element, source)) return false;
    if (d < tolerance) *tooClose = true;
    return true;
}

bool umring_markEdge(umring_Edge* edge, double tolerance, const umring_SourceIndex& sources, int mode) {
    if (!edge->first || !edge->last) return false;
    bool tooClose = false;
    if (mode == UMRING_MARK_ALL) {
        ListNode* n = edge->first;
        for (;;) {
            if (!umring_indexTooClose(&tooClose, tolerance, umring_nodeElement(n), sources)) return false;
            if (tooClose || n == edge->last) break;
            if (!list_nextCyclic(&n, n)) return false;
        }
    } else if (mode == UMRING_MARK_ENDS) {
        if (!umring_indexTooClose(&tooClose, tolerance, umring_nodeElement(edge->first), sources)) return false;
        if (!tooClose && edge->last != edge->first &&
            !umring_indexTooClose(&tooClose, tolerance, umring_nodeElement(edge->last), sources))
            return false;
    } else {
        return false;
    }
    edge->state = tooClose ? UMRING_EDGE_CLOSE : UMRING_EDGE_FREE;
    return true;
}

bool umring_freeEdgeAt(umring_Edge** out, const umring_Vertex* v) {
    *out = nullptr;
    if (!v) return false;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, v->edges); ok; ok = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        if (e->state == UMRING_EDGE_FREE) {
            *out = e;
            return true;
        }
    }
    return false;
}

bool umring_appendEdgeElements(WorkFile* ctx, umring_Piece* ring, bool forward, const umring_Edge* edge) {
    ListNode* n = forward ? edge->first : edge->last;
    ListNode* stop = forward ? edge->last : edge->first;
    for (;;) {
        umring_Element* copy = nullptr;
        bool made = forward ? umring_elementCopy(ctx, &copy, umring_nodeElement(n))
                            : umring_elementReverse(&copy, umring_nodeElement(n));
        if (!made) return false;
        if (!list_append(ring->elements, copy)) {
            umring_elementFree(ctx, &copy);
            return false;
        }
        if (n == stop) return true;
        bool ok = forward ? list_nextCyclic(&n, n) : list_previousCyclic(&n, n);
        if (!ok) return false;
    }
}

// One ring or chain from the start edge; `closed` asks for a ring that ends where it began.
bool umring_traceFrom(WorkFile* ctx, umring_Piece* ring, umring_Edge* s, umring_Graph* graph, bool closed) {
    int limit = list_count(graph->edges) + 1, steps = 0;
    umring_Edge* e = s;
    bool forward = true;
    bool ok = true;
    for (;;) {
        if (!umring_appendEdgeElements(ctx, ring, forward, e)) {
            ok = false;
            break;
        }
        e->state = UMRING_EDGE_TRACED;
        if (closed && ((forward && e->end == s->start) || (!forward && e->start == s->start))) return true;
        if (++steps > limit) {
            ok = false;
            break;
        }
        umring_Vertex* v = forward ? e->end : e->start;
        umring_Edge* next = nullptr;
        if (!umring_freeEdgeAt(&next, v)) {
            if (!closed) return true;
            ok = false;
            break;
        }
        forward = next->start == v;
        e = next;
    }
    if (!ok && !umring_markPieceHolding(ctx, graph->pieces, s->first, UMRING_FLAGGED))
        umring_markPieceHolding(ctx, graph->pieces, s->last, UMRING_FLAGGED);
    return false;
}

bool umring_traceAll(WorkFile* ctx, ListHeader* rings, umring_Graph* graph, bool closed) {
    if (!umring_rebuildIncidence(ctx, graph)) return false;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, graph->edges); more; more = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        if (e->state != UMRING_EDGE_FREE) continue;
        umring_Piece* ring = nullptr;
        if (!umring_pieceAlloc(ctx, &ring)) return false;
        if (!umring_traceFrom(ctx, ring, e, graph, closed) || !list_append(rings, ring)) {
            umring_pieceFree(ctx, &ring);
            return false;
        }
    }
    return true;
}
} // namespace

bool umring_sourceIndex(WorkFile* ctx, umring_SourceIndex* index, const ListHeader* sources) noexcept {
    *index = umring_SourceIndex{};
    struct Boxed {
        const umring_Element* element;
        double box[4];
    };
    std::vector<Boxed> boxed;
    ListNode* sn = nullptr;
    for (bool more = list_first(&sn, sources); more; more = list_next(&sn, sn)) {
        umring_Piece* p = umring_nodePiece(ctx, sn);
        if (!p) return false;
        if (p->state == UMRING_EXCLUDED) continue;
        index->active = true;
        ListNode* n = nullptr;
        for (bool ok = list_first(&n, p->elements); ok; ok = list_next(&n, n)) {
            Boxed b{umring_nodeElement(n), {0, 0, 0, 0}};
            if (!umring_elementBox(b.element, b.box)) {
                index->unboxed.push_back(b.element);
                continue;
            }
            index->widest = std::fmax(index->widest, b.box[2] - b.box[0]);
            boxed.push_back(b);
        }
    }
    std::stable_sort(boxed.begin(), boxed.end(), [](const Boxed& l, const Boxed& r) { return l.box[0] < r.box[0]; });
    for (const Boxed& b : boxed) {
        index->elements.push_back(b.element);
        index->boxes.insert(index->boxes.end(), b.box, b.box + 4);
    }
    return true;
}

bool umring_indexTooClose(bool* tooClose, double tolerance, const umring_Element* element,
                          const umring_SourceIndex& index) noexcept {
    for (const umring_Element* s : index.unboxed) {
        if (!closerThan(tooClose, tolerance, element, nullptr, s, nullptr)) return false;
        if (*tooClose) return true;
    }
    double b[4];
    std::size_t k = 0, n = index.elements.size();
    bool boxed = umring_elementBox(element, b);
    if (boxed) {
        // Sources whose boxes begin further left than this lie apart along x; a little room for rounding.
        double from = b[0] - tolerance - index.widest;
        from -= 1e-9 * (std::fabs(from) + tolerance + index.widest);
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (index.boxes[4 * mid] < from)
                lo = mid + 1;
            else
                hi = mid;
        }
        k = lo;
    }
    for (; k < n; ++k) {
        const double* sb = &index.boxes[4 * k];
        if (boxed) {
            if (sb[0] - b[2] >= tolerance) break; // so do all sources after it
            if (boxesApart(b, sb, tolerance)) continue;
        }
        if (!closerThan(tooClose, tolerance, element, boxed ? b : nullptr, index.elements[k], sb)) return false;
        if (*tooClose) return true;
    }
    return true;
}

bool umring_markEdges(WorkFile* ctx, umring_Graph* graph, double tolerance, const ListHeader* sources,
                      int mode) noexcept {
    if (mode != UMRING_MARK_ALL && mode != UMRING_MARK_ENDS) return false;
    umring_SourceIndex index;
    if (!umring_sourceIndex(ctx, &index, sources)) return false;
    // An edge for which no source is tested keeps its state.
    if (!index.active) return true;
    ListNode* en = nullptr;
    for (bool ok = list_first(&en, graph->edges); ok; ok = list_next(&en, en))
        if (!umring_markEdge(static_cast<umring_Edge*>(list_payload(en)), tolerance, index, mode)) return false;
    return true;
}

bool umring_traceRings(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept {
    return umring_traceAll(ctx, rings, graph, true);
}

bool umring_traceRingsPartial(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept {
    return umring_traceAll(ctx, rings, graph, false);
}
