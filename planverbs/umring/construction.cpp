// Outline construction: a list of outline pieces turned into the closed outline at the width of the options
// and written as one string. Each piece is offset on both sides; the sides of an open piece are joined by end
// caps into one ring, a closed piece gives an outer and an inner ring, and full circles also give their inner
// circle. With the filter on, the rings are cut at their crossings, the parts that lie within the width of
// any source are dropped, and the remaining boundary is traced into new rings.
//
// State of one build (a loop of passes; every pass starts again from the source pieces):
//   pass (every element of an edge tested) --trace fails--> the same pass at the near tolerance
//   near pass --trace fails--> umring_excludeFailedSources; fewer active pieces: a pass again
//   trace succeeds, or the exclusion changed nothing --> the result is written, the loop ends
// Only the states of excluded pieces (2) carry over between passes.
//
// Every element of an edge is tested against the sources (mode 9060) from the first pass on. Testing only
// the first and the last element (mode 9061) keeps edges that run through the inside of the outline: an edge
// between two crossings that begins and ends in short elements at its vertices, which lie on the outline and
// so within the 1 % that the tolerance leaves, while its middle runs deep inside (past the arc through the
// source vertex of a concave corner after a short piece, for one). The trace of such a graph succeeds, and
// the outline lost the area behind that edge.
//
// A point piece (a text or a symbol) gives one circle at the width: its two sides would be the same circle
// twice, joined by caps into a ring that covers itself.
#include <cmath>
#include <utility>
#include <vector>

#include "edit.h"
#include "umring/umring.h"

namespace {
constexpr double kShiftLimit = 10000.0;
// How far below the width the second marking tolerance lies, relative to the width: far above the rounding
// of offsets and distances, far below the depth at which parts of a ring lie inside the outline.
constexpr double kNearMargin = 1e-6;

struct PassLists {
    WorkFile* ctx;
    ListHeader* raw = nullptr;
    ListHeader* crossings = nullptr;
    ListHeader* clean = nullptr;
    ListHeader* crossingRings = nullptr;
    ListHeader* traced = nullptr;
    ListHeader* result = nullptr;
    explicit PassLists(WorkFile* c) : ctx(c) {}
    bool make() {
        return list_create(&raw) && list_create(&crossings) && list_create(&clean) &&
               list_create(&crossingRings) && list_create(&traced) && list_create(&result);
    }
    ~PassLists() {
        // Raw rings own their elements; clean, crossing and result lists share them, traced rings are their
        // own.
        umring_pieceListFree(ctx, &raw);
        umring_pieceListFree(ctx, &traced);
        umring_crossingListFree(ctx, &crossings);
        list_destroy(ctx, &clean);
        list_destroy(ctx, &crossingRings);
        list_destroy(ctx, &result);
    }
};

bool isPointPiece(const umring_Piece* piece) {
    umring_Element* e;
    return list_count(piece->elements) == 1 && umring_firstElement(&e, piece) && e->kind == UMRING_POINT;
}

void umring_inheritLineFlag(umring_Element* offset, const umring_Element* source,
                            const umring_Options& options) {
    if (offset->kind != UMRING_LINE || source->kind != UMRING_LINE) return;
    offset->body.line.flag = (source->body.line.flag == 0 && options.paintFlag == 4) ? 0 : 1;
}

bool appendTo(WorkFile* ctx, umring_Piece* piece, umring_Element* e) {
    if (list_append(piece->elements, e)) return true;
    umring_elementFree(ctx, &e);
    umring_message(ctx, 6);
    return false;
}

// An element turned round where it lies: what umring_elementReverse copies, without the copy.
bool reverseInPlace(umring_Element* e) {
    switch (e->kind) {
    case UMRING_ARC: {
        umring_ArcBody& a = e->body.arc;
        std::swap(a.sx, a.ex);
        std::swap(a.sy, a.ey);
        a.startAngle = GEOangle(a.cx, a.cy, a.sx, a.sy);
        a.endAngle = GEOangle(a.cx, a.cy, a.ex, a.ey);
        a.orientation = umring_reverseOrientation(a.orientation);
        return true;
    }
    case UMRING_LINE:
        std::swap(e->body.line.sx, e->body.line.ex);
        std::swap(e->body.line.sy, e->body.line.ey);
        return true;
    case UMRING_POINT:
        return true;
    default:
        return false;
    }
}

// The right side is turned round in place (its elements reversed, read from its last to its first) rather
// than copied: the ring is the same.
bool umring_joinSides(WorkFile* ctx, ListHeader* rings, umring_Piece* left, umring_Piece* right,
                      uint8_t endStyle) {
    bool round = endStyle == UMRING_END_ROUND;
    bool ok = true;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, right->elements); ok && more; more = list_next(&n, n))
        ok = reverseInPlace(umring_nodeElement(n));
    if (!ok) {
        umring_pieceFree(ctx, &right);
        umring_message(ctx, 6);
        umring_pieceFree(ctx, &left);
        return false;
    }
    umring_Element *a = nullptr, *b = nullptr, *cap = nullptr;
    umring_lastElement(&a, left);
    umring_lastElement(&b, right);
    if (a && b) {
        ok = umring_capEnds(ctx, &cap, a, b, round);
        if (ok && cap) ok = appendTo(ctx, left, cap);
    }
    // Each element handed over to the left side leaves the right side's list, which is freed below.
    for (bool more = list_last(&n, right->elements); ok && more; more = list_previous(&n, n)) {
        ok = list_append(left->elements, umring_nodeElement(n));
        if (ok) list_setPayload(n, nullptr);
    }
    umring_pieceFree(ctx, &right);
    if (ok) {
        umring_lastElement(&a, left);
        umring_firstElement(&b, left);
        cap = nullptr;
        ok = umring_capEnds(ctx, &cap, a, b, round);
        if (ok && cap) ok = appendTo(ctx, left, cap);
    }
    if (ok && !list_append(rings, left)) ok = false;
    if (!ok) {
        umring_pieceFree(ctx, &left);
        umring_message(ctx, 6);
    }
    return ok;
}

bool umring_innerCircleRings(WorkFile* ctx, ListHeader* rings, double width, const umring_Piece* piece) {
    ListNode* n = nullptr;
    for (bool more = list_first(&n, piece->elements); more; more = list_next(&n, n)) {
        const umring_Element* e = umring_nodeElement(n);
        if (!umring_isFullCircle(e)) continue;
        umring_Element *first = nullptr, *second = nullptr, *kept = nullptr;
        uint8_t inside = 0;
        for (double d : {width, -width}) {
            if (!umring_offsetElement(&first, &second, &inside, e, d)) return false;
            umring_elementFree(ctx, &second);
            if (inside) {
                kept = first;
                break;
            }
            umring_elementFree(ctx, &first);
        }
        if (!kept) continue;
        umring_Piece* ring = nullptr;
        if (!umring_pieceAlloc(ctx, &ring)) {
            umring_elementFree(ctx, &kept);
            return false;
        }
        ring->owner = piece->owner;
        ring->source = piece->source;
        if (!appendTo(ctx, ring, kept) || !list_append(rings, ring)) {
            umring_pieceFree(ctx, &ring);
            return false;
        }
    }
    return true;
}

// The circle of a point piece, as one closed ring of two half circles.
bool umring_pointRing(WorkFile* ctx, ListHeader* rings, const umring_Piece* piece, double width) {
    umring_Element* point;
    umring_firstElement(&point, piece);
    umring_Element *first = nullptr, *second = nullptr;
    if (!umring_offsetPoint(&first, &second, point, std::fabs(width))) {
        umring_elementFree(ctx, &first);
        umring_message(ctx, 6);
        return false;
    }
    umring_Piece* ring = nullptr;
    if (!umring_pieceAlloc(ctx, &ring)) {
        umring_elementFree(ctx, &first);
        umring_elementFree(ctx, &second);
        return false;
    }
    ring->owner = piece->owner;
    ring->source = piece->source;
    if (!appendTo(ctx, ring, first)) {
        umring_elementFree(ctx, &second);
        umring_pieceFree(ctx, &ring);
        return false;
    }
    if (!appendTo(ctx, ring, second) || !list_append(rings, ring)) {
        umring_pieceFree(ctx, &ring);
        return false;
    }
    return true;
}

bool umring_offsetPieces(WorkFile* ctx, ListHeader* rings, const umring_Options& options,
                         const ListHeader* pieces) {
    ListNode* n = nullptr;
    for (bool more = list_first(&n, pieces); more; more = list_next(&n, n)) {
        umring_Piece* piece = umring_nodePiece(ctx, n);
        if (!piece) return false;
        if (piece->state == UMRING_EXCLUDED) continue;
        if (isPointPiece(piece)) {
            if (!umring_pointRing(ctx, rings, piece, options.width)) return false;
            continue;
        }
        umring_Options leftOptions = options, rightOptions = options;
        leftOptions.width = -options.width;
        umring_Piece *left = nullptr, *right = nullptr;
        if (!umring_offsetPiece(ctx, &left, piece, leftOptions)) return false;
        if (!umring_offsetPiece(ctx, &right, piece, rightOptions)) {
            umring_pieceFree(ctx, &left);
            return false;
        }
        if (umring_pieceIsClosed(ctx, piece)) {
            umring_Piece* sides[2] = {left, right};
            const umring_Options* sideOptions[2] = {&leftOptions, &rightOptions};
            bool ok = true;
            for (int i = 0; i < 2; ++i) {
                if (!ok || list_isEmpty(sides[i]->elements)) {
                    umring_pieceFree(ctx, &sides[i]);
                    continue;
                }
                ok = umring_closeCorner(ctx, sides[i], *sideOptions[i]) && list_append(rings, sides[i]);
                if (!ok) umring_pieceFree(ctx, &sides[i]);
            }
            if (!ok) return false;
        } else if (!umring_joinSides(ctx, rings, left, right, options.endStyle)) {
            return false;
        }
        if (!umring_innerCircleRings(ctx, rings, options.width, piece)) return false;
    }
    return true;
}

bool umring_leftmostLowest(WorkFile* ctx, const ListHeader* pieces, double* lx, double* ly) {
    bool found = false;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, pieces); more; more = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        if (!p) continue;
        ListNode* m = nullptr;
        for (bool ok = list_first(&m, p->elements); ok; ok = list_next(&m, m)) {
            const umring_Element* e = umring_nodeElement(m);
            double v[4];
            if (!umring_startPoint(&v[0], &v[1], e) || !umring_endPoint(&v[2], &v[3], e)) continue;
            for (int k = 0; k < 4; k += 2) {
                if (!found || v[k] < *lx) *lx = v[k];
                if (!found || v[k + 1] < *ly) *ly = v[k + 1];
                found = true;
            }
        }
    }
    return found;
}

void umring_piecesTranslate(WorkFile* ctx, const ListHeader* pieces, double dx, double dy) {
    ListNode* n = nullptr;
    for (bool more = list_first(&n, pieces); more; more = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        if (!p) continue;
        ListNode* m = nullptr;
        for (bool ok = list_first(&m, p->elements); ok; ok = list_next(&m, m))
            umring_elementTranslate(umring_nodeElement(m), dx, dy);
    }
}

bool umring_traceCrossing(WorkFile* ctx, ListHeader* traced, const ListHeader* crossings,
                          const ListHeader* crossingRings, const ListHeader* sources, double tolerance,
                          int mode, bool partial) {
    umring_Graph* graph = nullptr;
    bool ok =
        umring_buildGraph(ctx, &graph, crossingRings, crossings) &&
        umring_markEdges(ctx, graph, tolerance, sources, mode) &&
        (partial ? umring_traceRingsPartial(ctx, traced, graph) : umring_traceRings(ctx, traced, graph));
    umring_graphFree(ctx, &graph, crossings);
    return ok;
}

bool umring_warnExcluded(WorkFile* ctx, const ListHeader* sources) {
    std::vector<DBElement*> warned;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, sources); more; more = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        if (!p) return false;
        if (p->state != UMRING_EXCLUDED) continue;
        bool seen = false;
        for (DBElement* e : warned)
            seen = seen || e == p->source;
        if (seen) continue;
        warned.push_back(p->source);
        umring_reportElementError(p->source, "Warnung", 16);
    }
    return true;
}
} // namespace

bool umring_offsetPiece(WorkFile* ctx, umring_Piece** out, const umring_Piece* source,
                        const umring_Options& options) noexcept {
    *out = nullptr;
    umring_Piece* piece = nullptr;
    if (!umring_pieceAlloc(ctx, &piece)) {
        umring_message(ctx, 6);
        return false;
    }
    piece->owner = source->owner;
    piece->source = source->source;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, source->elements); more; more = list_next(&n, n)) {
        const umring_Element* e = umring_nodeElement(n);
        umring_Element *first = nullptr, *second = nullptr;
        uint8_t inside = 0;
        if (!umring_offsetElement(&first, &second, &inside, e, options.width)) {
            umring_elementFree(ctx, &first);
            umring_elementFree(ctx, &second);
            umring_pieceFree(ctx, &piece);
            umring_message(ctx, 6);
            return false;
        }
        if (inside) umring_elementFree(ctx, &first);
        for (umring_Element* made : {first, second}) {
            if (!made) continue;
            umring_inheritLineFlag(made, e, options);
            if (!appendTo(ctx, piece, made)) {
                if (made == first) umring_elementFree(ctx, &second);
                umring_pieceFree(ctx, &piece);
                return false;
            }
        }
    }
    // Corners between each consecutive pair of the chain as it stands now.
    std::vector<ListNode*> nodes;
    for (bool more = list_first(&n, piece->elements); more; more = list_next(&n, n))
        nodes.push_back(n);
    bool round = options.cornerStyle == UMRING_CORNER_ROUND;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        umring_Element* connector = nullptr;
        if (!umring_joinElements(ctx, &connector, umring_nodeElement(nodes[i]),
                                 umring_nodeElement(nodes[i + 1]), options.width, round)) {
            umring_pieceFree(ctx, &piece);
            umring_message(ctx, 6);
            return false;
        }
        if (connector && !list_insertAfter(nodes[i], connector)) {
            umring_elementFree(ctx, &connector);
            umring_pieceFree(ctx, &piece);
            umring_message(ctx, 6);
            return false;
        }
    }
    *out = piece;
    return true;
}

bool umring_closeCorner(WorkFile* ctx, umring_Piece* piece, const umring_Options& options) noexcept {
    if (list_isEmpty(piece->elements)) return true;
    umring_Element *last = nullptr, *first = nullptr, *connector = nullptr;
    umring_lastElement(&last, piece);
    umring_firstElement(&first, piece);
    if (!umring_joinElements(ctx, &connector, last, first, options.width,
                             options.cornerStyle == UMRING_CORNER_ROUND))
        return false;
    return !connector || appendTo(ctx, piece, connector);
}

bool umring_keepDistantRings(WorkFile* ctx, ListHeader* result, const ListHeader* clean,
                             const ListHeader* sources, double tolerance, bool* failed) noexcept {
    *failed = false;
    umring_SourceIndex index;
    if (!umring_sourceIndex(ctx, &index, sources)) {
        *failed = true;
        return false;
    }
    ListNode* n = nullptr;
    for (bool more = list_first(&n, clean); more; more = list_next(&n, n)) {
        umring_Piece* ring = umring_nodePiece(ctx, n);
        if (!ring) {
            *failed = true;
            return false;
        }
        bool tooClose = false;
        ListNode* m = nullptr;
        for (bool ok = list_first(&m, ring->elements); ok && !tooClose; ok = list_next(&m, m)) {
            if (!umring_indexTooClose(&tooClose, tolerance, umring_nodeElement(m), index)) {
                *failed = true;
                return false;
            }
        }
        if (!tooClose && !list_append(result, ring)) {
            *failed = true;
            return false;
        }
    }
    return true;
}

bool umring_excludeFailedSources(WorkFile* ctx, const ListHeader* sources,
                                 const ListHeader* crossingRings) noexcept {
    bool excluded = false;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, crossingRings); more; more = list_next(&n, n)) {
        umring_Piece* ring = umring_nodePiece(ctx, n);
        if (!ring || ring->state != UMRING_FLAGGED) continue;
        ListNode* m = nullptr;
        for (bool ok = list_first(&m, sources); ok; ok = list_next(&m, m)) {
            umring_Piece* p = umring_nodePiece(ctx, m);
            if (p && p->source == ring->source && p->state != UMRING_EXCLUDED) {
                p->state = UMRING_EXCLUDED;
                excluded = true;
            }
        }
    }
    return excluded;
}

namespace {
void umring_excludeSourcesOf(WorkFile* ctx, const ListHeader* sources, const ListHeader* rings) {
    ListNode* n = nullptr;
    for (bool more = list_first(&n, rings); more; more = list_next(&n, n)) {
        umring_Piece* ring = umring_nodePiece(ctx, n);
        if (!ring) continue;
        ListNode* m = nullptr;
        for (bool ok = list_first(&m, sources); ok; ok = list_next(&m, m)) {
            umring_Piece* p = umring_nodePiece(ctx, m);
            if (p && p->source == ring->source) p->state = UMRING_EXCLUDED;
        }
    }
}

// One build with both sides (`partial` false) or the one-sided variant of UmringPartial, which offsets its
// pieces itself (`offset`) and traces open chains.
bool umring_runPasses(WorkFile* ctx, ListHeader* pieces, DBObject* target, umring_Options& options,
                      double tolerance, double shiftX, double shiftY, umring_OffsetStep offset,
                      bool partial) {
    const int mode = UMRING_MARK_ALL;
    int active = umring_countPiecesInState(ctx, pieces, UMRING_ACTIVE);
    // Where the outline runs back closely along itself, parts of the raw rings lie inside the outline by less
    // than the 1 % that the tolerance leaves: they are kept, a vertex is left without a free edge and the
    // trace fails in both modes. Such a graph is marked once more at a tolerance just below the width
    // itself, before any source is left out.
    const double nearTolerance = (1.0 - kNearMargin) * std::fabs(options.width);
    bool near = false;
    for (;;) {
        PassLists lists(ctx);
        if (!lists.make()) {
            umring_message(ctx, 6);
            return false;
        }
        if (!offset(ctx, lists.raw, options, pieces)) return false;
        if (list_isEmpty(lists.raw)) return true;
        bool repeat = false;
        if (options.filter) {
            if (!umring_splitByIntersections(ctx, lists.crossings, lists.clean, lists.crossingRings,
                                             lists.raw))
                return false;
            bool failed = false;
            if (!list_isEmpty(lists.clean) &&
                !umring_keepDistantRings(ctx, lists.result, lists.clean, pieces, tolerance, &failed))
                return false;
            if (!list_isEmpty(lists.crossingRings)) {
                if (umring_traceCrossing(ctx, lists.traced, lists.crossings, lists.crossingRings, pieces,
                                         near ? nearTolerance : tolerance, mode, partial)) {
                    if (!list_appendAll(lists.result, lists.traced)) return false;
                } else if (!near) {
                    near = true;
                    repeat = true;
                } else {
                    near = false;
                    umring_excludeFailedSources(ctx, pieces, lists.crossingRings);
                    int now = umring_countPiecesInState(ctx, pieces, UMRING_ACTIVE);
                    if (now != active) {
                        active = now;
                        repeat = true;
                    } else {
                        // Nothing could be left out: the sources of the untraced rings are still missing from
                        // the result, so they count as left out and are warned about.
                        umring_excludeSourcesOf(ctx, pieces, lists.crossingRings);
                    }
                }
            }
        } else if (!list_appendAll(lists.result, lists.raw)) {
            return false;
        }
        if (!repeat) {
            if (shiftX != 0 || shiftY != 0) umring_piecesTranslate(ctx, lists.result, -shiftX, -shiftY);
            if (list_isEmpty(lists.result)) return true;
            DBObject* object = nullptr;
            if (!umring_targetObject(ctx, options, target, &object)) return false;
            return umring_writeRings(ctx, lists.result, object, options.dky, options.dka);
        }
    }
}

bool bothSides(WorkFile* ctx, ListHeader* raw, umring_Options& options, const ListHeader* pieces) {
    return umring_offsetPieces(ctx, raw, options, pieces);
}
} // namespace

bool umring_targetObject(WorkFile* ctx, const umring_Options& options, DBObject* fallback,
                         DBObject** target) noexcept {
    *target = fallback;
    if (options.target) {
        *target = options.target;
        return true;
    }
    if (!options.keyGiven) return true;
    DBPlan* plan = DBgetOpenPlan(ctx);
    DBObject* object = plan ? DBaddObject(plan, &options.key, 1) : nullptr;
    if (!object) {
        umring_message(ctx, 11);
        return false;
    }
    DBselectObjectsByObjectlist(ctx, SEL_IOR, &object, 1);
    *target = object;
    return true;
}

bool umring_buildRing(WorkFile* ctx, ListHeader* pieces, DBObject* target, umring_Options options) noexcept {
    double tolerance = 0.99 * options.width;
    double lx = 0, ly = 0, dx = 0, dy = 0;
    if (umring_leftmostLowest(ctx, pieces, &lx, &ly) && (lx > kShiftLimit || ly > kShiftLimit)) {
        dx = -lx;
        dy = -ly;
        umring_piecesTranslate(ctx, pieces, dx, dy);
    }
    if (!umring_runPasses(ctx, pieces, target, options, tolerance, dx, dy, bothSides, false)) return false;
    return umring_warnExcluded(ctx, pieces);
}

bool umring_buildPartialPasses(WorkFile* ctx, ListHeader* pieces, DBObject* target, umring_Options& options,
                               double tolerance, umring_OffsetStep offset) noexcept {
    return umring_runPasses(ctx, pieces, target, options, tolerance, 0, 0, offset, true);
}
