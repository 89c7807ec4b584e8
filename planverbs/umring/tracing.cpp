// Edge marking and ring tracing. Marking gives every edge of the outline graph a state against the source
// pieces: edges that come closer to a source than the tolerance lie inside the outline and are dropped (1),
// the others are kept (0). Tracing walks the kept edges from vertex to vertex and copies their elements into
// new rings: closed rings for Umring, open chains for UmringPartial.
//
// Edge states: 3 made -> 0 keep or 1 too close (marking; marking again overwrites 0, 1 and 2) -> 2 traced.
// A ring that cannot be closed marks the crossing ring of its start edge with state 1, from which the builder
// leaves sources out. A ring whose elements cannot all be copied is not written.
#include <cmath>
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
// The elements of one active source piece with their boxes: an element whose box lies at least the tolerance
// away from a source element's box along x or y cannot come closer to it than the tolerance, so the distance
// is not computed (the marking is the same, only faster).
struct SourceBoxes {
    std::vector<const umring_Element*> elements;
    std::vector<double> boxes; // four values per element
    double all[4] = {1e300, 1e300, -1e300, -1e300};
};

void umring_sourceBoxes(const umring_Piece* source, SourceBoxes& out) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, source->elements); ok; ok = list_next(&n, n)) {
        const umring_Element* e = umring_nodeElement(n);
        double b[4];
        if (!umring_elementBox(e, b)) {
            b[0] = b[1] = -1e300;
            b[2] = b[3] = 1e300;
        }
        out.elements.push_back(e);
        out.boxes.insert(out.boxes.end(), b, b + 4);
        out.all[0] = std::fmin(out.all[0], b[0]);
        out.all[1] = std::fmin(out.all[1], b[1]);
        out.all[2] = std::fmax(out.all[2], b[2]);
        out.all[3] = std::fmax(out.all[3], b[3]);
    }
}

bool boxesApart(const double* a, const double* b, double gap) {
    return b[0] - a[2] >= gap || a[0] - b[2] >= gap || b[1] - a[3] >= gap || a[1] - b[3] >= gap;
}

// umring_ringTooClose over the boxed elements of one source.
bool umring_tooCloseBoxed(bool* tooClose, double tolerance, const umring_Element* element,
                          const SourceBoxes& source) {
    double b[4];
    bool boxed = umring_elementBox(element, b);
    if (boxed && boxesApart(b, source.all, tolerance)) return true;
    for (std::size_t k = 0; k < source.elements.size(); ++k) {
        if (boxed && boxesApart(b, &source.boxes[4 * k], tolerance)) continue;
        double d;
        if (!umring_elementDistance(&d, element, source.elements[k])) return false;
        if (d < tolerance) {
            *tooClose = true;
            return true;
        }
    }
    return true;
}

bool umring_markEdge(umring_Edge* edge, double tolerance, const SourceBoxes& source, int mode) {
    if (!edge->first || !edge->last) return false;
    bool tooClose = false;
    if (mode == UMRING_MARK_ALL) {
        ListNode* n = edge->first;
        for (;;) {
            if (!umring_tooCloseBoxed(&tooClose, tolerance, umring_nodeElement(n), source)) return false;
            if (tooClose || n == edge->last) break;
            if (!list_nextCyclic(&n, n)) return false;
        }
    } else if (mode == UMRING_MARK_ENDS) {
        if (!umring_tooCloseBoxed(&tooClose, tolerance, umring_nodeElement(edge->first), source)) return false;
        if (!tooClose && edge->last != edge->first &&
            !umring_tooCloseBoxed(&tooClose, tolerance, umring_nodeElement(edge->last), source))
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

bool umring_markEdges(WorkFile* ctx, umring_Graph* graph, double tolerance, const ListHeader* sources,
                      int mode) noexcept {
    if (mode != UMRING_MARK_ALL && mode != UMRING_MARK_ENDS) return false;
    std::vector<SourceBoxes> active;
    ListNode* sn = nullptr;
    for (bool more = list_first(&sn, sources); more; more = list_next(&sn, sn)) {
        umring_Piece* p = umring_nodePiece(ctx, sn);
        if (!p) return false;
        if (p->state == UMRING_EXCLUDED) continue;
        active.emplace_back();
        umring_sourceBoxes(p, active.back());
    }
    ListNode* en = nullptr;
    for (bool ok = list_first(&en, graph->edges); ok; ok = list_next(&en, en)) {
        auto* e = static_cast<umring_Edge*>(list_payload(en));
        for (const SourceBoxes& source : active) {
            if (!umring_markEdge(e, tolerance, source, mode)) return false;
            if (e->state == UMRING_EDGE_CLOSE) break;
        }
    }
    return true;
}

bool umring_traceRings(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept {
    return umring_traceAll(ctx, rings, graph, true);
}

bool umring_traceRingsPartial(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept {
    return umring_traceAll(ctx, rings, graph, false);
}
