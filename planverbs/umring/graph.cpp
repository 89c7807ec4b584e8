// The outline graph: the crossing rings and their crossing records turned into a planar graph. Every distinct
// crossing point becomes a vertex, every element that a crossing lies on is cut there, and every run of
// elements between two consecutive crossing points along a ring becomes an edge.
//
// Build order (umring_buildGraph): file each crossing under both of its elements (cut lists, in order along
// the element), give each crossing its vertex, cut the elements, list the edges at their vertices, link the
// open ends of edges across the vertices, merge edges whose run passes uncut elements, list again. The graph
// owns its vertices and edges, not the rings or crossings; elements point to the edge they begin or end.
#include <unordered_map>
#include <vector>

#include "umring/umring.h"

namespace {
// The assignment of T{} gives pointer fields without an initialiser a null start, so a record
// whose construction stopped halfway can still be handed to its free function. Returns null when
// memory runs out.
template <class T> T* allocRecord(int32_t magic) {
    auto* r = static_cast<T*>(Malloc(sizeof(T)));
    if (!r) return nullptr;
    *r = T{};
    r->magic = magic;
    return r;
}
} // namespace

// The record and its edge list succeed or fail together: if the list cannot be created the record
// is released and the slot is null again, so a caller has nothing to undo after false.
bool umring_vertexAlloc(umring_Vertex** slot) noexcept {
    *slot = allocRecord<umring_Vertex>(UMRING_VERTEX_MAGIC);
    if (!*slot) return false;
    if (list_create(&(*slot)->edges)) return true;
    Free(*slot);
    *slot = nullptr;
    return false;
}

bool umring_edgeAlloc(umring_Edge** slot) noexcept {
    *slot = allocRecord<umring_Edge>(UMRING_EDGE_MAGIC);
    if (!*slot) return false;
    (*slot)->state = UMRING_EDGE_NEW;
    return true;
}

bool umring_cutListAlloc(umring_CutList** slot) noexcept {
    *slot = allocRecord<umring_CutList>(UMRING_CUTLIST_MAGIC);
    if (!*slot) return false;
    if (list_create(&(*slot)->crossings)) return true;
    Free(*slot);
    *slot = nullptr;
    return false;
}

// Releases the vertex and its incidence list but not the edges on that list, which belong to the
// graph's edge list and are freed from there. A null or empty slot is accepted, and a record with
// the wrong magic is left untouched.
void umring_vertexFree(WorkFile* ctx, umring_Vertex** slot) noexcept {
    if (!slot || !*slot || !umring_magicCheck(ctx, (*slot)->magic, UMRING_VERTEX_MAGIC)) return;
    list_destroy(ctx, &(*slot)->edges);
    (*slot)->magic = -UMRING_VERTEX_MAGIC;
    Free(*slot);
    *slot = nullptr;
}

void umring_edgeFree(WorkFile* ctx, umring_Edge** slot) noexcept {
    if (!slot || !*slot || !umring_magicCheck(ctx, (*slot)->magic, UMRING_EDGE_MAGIC)) return;
    (*slot)->magic = -UMRING_EDGE_MAGIC;
    Free(*slot);
    *slot = nullptr;
}

void umring_cutListFree(WorkFile* ctx, umring_CutList** slot) noexcept {
    if (!slot || !*slot || !umring_magicCheck(ctx, (*slot)->magic, UMRING_CUTLIST_MAGIC)) return;
    list_destroy(ctx, &(*slot)->crossings);
    (*slot)->magic = -UMRING_CUTLIST_MAGIC;
    Free(*slot);
    *slot = nullptr;
}

namespace {
// Working state of one build. The vector keeps the cut lists in filing order and is what they are
// freed from; the map finds the list of a ring node, so a node has one list however many crossings
// lie on it.
struct Build {
    WorkFile* ctx;
    umring_Graph* graph;
    std::vector<umring_CutList*> cuts;
    std::unordered_map<ListNode*, umring_CutList*> byNode;
};

umring_Edge* edgeOf(const ListNode* node) {
    umring_Element* e = umring_nodeElement(node);
    return e ? e->edge : nullptr;
}

// Creates an edge and enters it in the graph, at its vertices and on its boundary elements. A null
// vertex or node marks an end that is still open; later steps fill it in.
bool umring_edgeCreate(umring_Edge** out, umring_Graph* graph, umring_Vertex* start, umring_Vertex* end,
                       ListNode* first, ListNode* last) {
    if (out) *out = nullptr;
    umring_Edge* e = nullptr;
    if (!umring_edgeAlloc(&e)) return false;
    e->start = start;
    e->end = end;
    e->first = first;
    e->last = last;
    // From here the graph's list holds the edge, so the failures further down return without
    // freeing it; umring_graphFree releases it with the rest.
    if (!list_append(graph->edges, e)) {
        umring_edgeFree(nullptr, &e);
        return false;
    }
    if (start && !list_append(start->edges, e)) return false;
    if (end && !list_append(end->edges, e)) return false;
    if (first) umring_nodeElement(first)->edge = e;
    if (last) umring_nodeElement(last)->edge = e;
    if (out) *out = e;
    return true;
}

// Files a crossing under one element, keeping the list sorted along the direction of that element.
// With entries at distances 2 and 7 from the start, a crossing at 5 goes in before 7, and one at 9
// passes both and is appended.
bool umring_addCut(Build& b, umring_Crossing* crossing, ListNode* node) {
    auto it = b.byNode.find(node);
    if (it == b.byNode.end()) {
        umring_CutList* cut = nullptr;
        if (!umring_cutListAlloc(&cut)) return false;
        cut->node = node;
        // Stored in the vector before the append below can fail, so the cleanup at the end of the
        // build finds the list either way.
        b.cuts.push_back(cut);
        b.byNode[node] = cut;
        return list_append(cut->crossings, crossing);
    }
    umring_CutList* cut = it->second;
    const umring_Element* element = umring_nodeElement(node);
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, cut->crossings); ok; ok = list_next(&n, n)) {
        const umring_Crossing* r = umring_nodeCrossing(n);
        // A second crossing at the same point adds no cut, which would otherwise split off a piece
        // of no length. It still gets its vertex, because umring_assignVertices goes through the
        // crossings and not the cut lists.
        if (umring_pointsCoincide(crossing->x, crossing->y, r->x, r->y)) return true;
        if (umring_pointPrecedes(b.ctx, crossing->x, crossing->y, r->x, r->y, element))
            return list_insertBefore(n, crossing);
    }
    return list_append(cut->crossings, crossing);
}

// Linear search with the same coincidence test as umring_addCut, so a crossing dropped there as a
// duplicate is matched to a vertex by the same measure. The vertex keeps the coordinates of the
// crossing that created it.
umring_Vertex* umring_findVertex(double x, double y, const umring_Graph* graph) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, graph->vertices); ok; ok = list_next(&n, n)) {
        auto* v = static_cast<umring_Vertex*>(list_payload(n));
        if (umring_pointsCoincide(v->x, v->y, x, y)) return v;
    }
    return nullptr;
}

bool umring_vertexCreateAt(umring_Vertex** slot, umring_Graph* graph, const umring_Crossing* crossing) {
    if (!umring_vertexAlloc(slot)) return false;
    (*slot)->x = crossing->x;
    (*slot)->y = crossing->y;
    if (list_append(graph->vertices, *slot)) return true;
    umring_vertexFree(nullptr, slot);
    return false;
}

bool umring_assignVertices(umring_Graph* graph, const ListHeader* crossings) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, crossings); ok; ok = list_next(&n, n)) {
        umring_Crossing* c = umring_nodeCrossing(n);
        umring_Vertex* v = umring_findVertex(c->x, c->y, graph);
        if (!v && !umring_vertexCreateAt(&v, graph, c)) return false;
        c->vertex = v;
    }
    return true;
}

// Replaces one ring element by its parts. Two inner crossings P and Q give three parts and three
// edges: one open at its start and ending at P, one from P to Q, and one starting at Q and open at
// its end. The open ends continue into neighbouring elements and are closed by the linking and
// merging steps.
bool umring_cutElement(Build& b, umring_CutList* cut) {
    WorkFile* ctx = b.ctx;
    umring_Graph* graph = b.graph;
    int n = list_count(cut->crossings);
    ListNode* node = cut->node;
    umring_Element* orig = umring_nodeElement(node);
    umring_Element* cur = orig;
    umring_Vertex *firstVertex = nullptr, *previous = nullptr, *current = nullptr;
    umring_Edge* firstEdge = nullptr;
    bool atStart = false, atEnd = false;
    int k = 0;
    ListNode* cn = nullptr;
    for (bool ok = list_first(&cn, cut->crossings); ok; ok = list_next(&cn, cn), ++k) {
        const umring_Crossing* c = umring_nodeCrossing(cn);
        if (k == 0) firstVertex = c->vertex;
        current = c->vertex;
        umring_Element *a = nullptr, *rest = nullptr;
        int r = umring_splitElementAt(ctx, &a, &rest, cur, c->x, c->y);
        if (r < 0) return false;
        // Bit 1 reports a crossing on the start of the remaining element, bit 2 one on its end.
        // Neither needs a split, but they are accepted just for the first and the last crossing;
        // elsewhere they contradict the sorted order and the build stops.
        if (r & 1 || r & 2) {
            bool start = (r & 1) && k == 0, end = (r & 2) && k == n - 1;
            if (!start && !end) return false;
            atStart = atStart || start;
            atEnd = atEnd || end;
            continue;
        }
        // The previous remainder has now been split into a and rest, so it can go. The original
        // stays until the end, since its node is the anchor before which the parts are inserted.
        if (cur != orig) umring_elementFree(ctx, &cur);
        if (!list_insertBefore(node, a)) {
            umring_elementFree(ctx, &a);
            umring_elementFree(ctx, &rest);
            return false;
        }
        ListNode* an = node->previous;
        cur = rest;
        umring_Edge* e = nullptr;
        // The first part gets no first node, because its edge may have begun in an earlier
        // element. Later parts lie between two cuts and are complete edges of one element.
        if (!umring_edgeCreate(&e, graph, previous, current, firstEdge ? an : nullptr, an)) {
            if (cur != orig) umring_elementFree(ctx, &cur);
            return false;
        }
        if (!firstEdge) firstEdge = e;
        previous = current;
    }
    // In the next three cases the crossings lie just on the ends of the element, so it stays whole
    // in the ring and its own node bounds the new edge.
    if (atStart && n == 1) return umring_edgeCreate(nullptr, graph, firstVertex, nullptr, node, nullptr);
    if (atEnd && n == 1) return umring_edgeCreate(nullptr, graph, nullptr, firstVertex, nullptr, node);
    if (atStart && atEnd && n == 2)
        return umring_edgeCreate(nullptr, graph, firstVertex, current, node, node);
    // Without a split there is no remainder to insert, and going on would put the original back
    // into the ring and then free it.
    if (cur == orig) return false;
    // The element begins at a vertex, so the edge made open for the first part is in fact bounded
    // by that part on both sides. With crossings at the start and in the middle it becomes an edge
    // from the start vertex to the middle one.
    if (atStart && firstEdge) {
        firstEdge->start = firstVertex;
        firstEdge->first = firstEdge->last;
        if (!list_append(firstVertex->edges, firstEdge)) return false;
    }
    if (!list_insertBefore(node, cur)) {
        umring_elementFree(ctx, &cur);
        return false;
    }
    ListNode* rn = node->previous;
    // With a crossing on the element's end, previous is the last inner cut and current the end
    // vertex, so the remainder is a finished edge. Otherwise both are the last cut, and the edge
    // stays open at its end.
    bool made = atEnd ? umring_edgeCreate(nullptr, graph, previous, current, rn, rn)
                      : umring_edgeCreate(nullptr, graph, current, nullptr, rn, nullptr);
    if (!made) return false;
    // Done last, once all parts are linked in. The node disappears from the ring here, which is
    // why every crossing is filed before any element is cut.
    umring_elementFree(ctx, &orig);
    ListNode* gone = node;
    return list_removeNode(ctx, &gone);
}

// Makes sure that where an edge starts at a vertex, the ring element before it ends an edge there,
// and the reverse for an edge that ends. A neighbour with an edge open on that side is closed at
// the vertex; one without an edge gets a new half-open edge. This matters when a crossing falls on
// the joint of two elements and was filed under one of them.
bool umring_linkVertexEdges(Build& b) {
    umring_Graph* graph = b.graph;
    ListNode* vn = nullptr;
    for (bool ok = list_first(&vn, graph->vertices); ok; ok = list_next(&vn, vn)) {
        auto* v = static_cast<umring_Vertex*>(list_payload(vn));
        ListNode* en = nullptr;
        for (bool more = list_first(&en, v->edges); more; more = list_next(&en, en)) {
            auto* e = static_cast<umring_Edge*>(list_payload(en));
            if (e->start == v) {
                ListNode* before = nullptr;
                if (!e->first || !list_previousCyclic(&before, e->first)) return false;
                umring_Edge* f = edgeOf(before);
                if (f) {
                    // A neighbour already tied to a different vertex means the ring and the graph
                    // disagree, so the build fails rather than overwrite it.
                    if (f->end && f->end != v) return false;
                    if (!f->end) {
                        f->end = v;
                        f->last = before;
                    }
                } else if (!umring_edgeCreate(nullptr, graph, nullptr, v, nullptr, before)) {
                    return false;
                }
            } else {
                if (e->end != v || !e->last) return false;
                ListNode* after = nullptr;
                if (!list_nextCyclic(&after, e->last)) return false;
                umring_Edge* f = edgeOf(after);
                if (f) {
                    if (f->start && f->start != v) return false;
                    if (!f->start) {
                        f->start = v;
                        f->first = after;
                    }
                } else if (!umring_edgeCreate(nullptr, graph, v, nullptr, after, nullptr)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool umring_allEdgesComplete(const umring_Graph* graph) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, graph->edges); ok; ok = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        if (!e->first || !e->last) return false;
    }
    return true;
}

// Walks forward around the ring from the edge's first element to an edge that has an end but no
// beginning. Elements without an edge are the uncut ones passed over; coming back to the starting
// node means there is no such edge.
bool umring_findContinuation(umring_Edge** out, const umring_Edge* e) {
    *out = nullptr;
    if (!e->first) return false;
    ListNode* n = e->first;
    while (list_nextCyclic(&n, n) && n != e->first) {
        umring_Edge* f = edgeOf(n);
        if (f && !f->first && f->last) {
            *out = f;
            return true;
        }
    }
    return false;
}

// The first edge takes over the far end of the second, and the last element is pointed at the
// survivor before the second is freed. Vertex lists may still hold the freed edge, so
// umring_rebuildIncidence must run before they are read again.
bool umring_mergeEdges(WorkFile* ctx, umring_Graph* graph, umring_Edge* e, umring_Edge* f) {
    e->end = f->end;
    e->last = f->last;
    if (e->last) umring_nodeElement(e->last)->edge = e;
    ListNode* fn = nullptr;
    if (!list_findPayload(&fn, f, graph->edges)) return false;
    if (!list_removeNode(ctx, &fn)) return false;
    umring_edgeFree(ctx, &f);
    return true;
}

// Take a ring of elements 1 to 5 cut inside 1 and 4, giving 1a, 1b, 4a and 4b. The edge from 1b
// merges with the one ending at 4a, passing 2 and 3; the edge from 4b goes through 5 and merges
// with the one ending at 1a. Four half-open edges become two.
bool umring_mergeOpenEdges(WorkFile* ctx, umring_Graph* graph) {
    if (umring_allEdgesComplete(graph)) return true;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, graph->edges); ok; ok = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        if (e->end) continue;
        umring_Edge* f = nullptr;
        if (!umring_findContinuation(&f, e)) return false;
        // Merging removes f from the list being walked, so f must not be the edge at the current
        // node.
        if (f == e) return false;
        if (!umring_mergeEdges(ctx, graph, e, f)) return false;
    }
    return true;
}
} // namespace

// Derives the vertex lists afresh from the edges' end pointers. An edge that starts and ends at
// the same vertex is entered there twice, and open ends are skipped.
bool umring_rebuildIncidence(WorkFile* ctx, umring_Graph* graph) noexcept {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, graph->vertices); ok; ok = list_next(&n, n))
        list_clear(ctx, static_cast<umring_Vertex*>(list_payload(n))->edges);
    for (bool ok = list_first(&n, graph->edges); ok; ok = list_next(&n, n)) {
        auto* e = static_cast<umring_Edge*>(list_payload(n));
        if (e->start && !list_append(e->start->edges, e)) return false;
        if (e->end && !list_append(e->end->edges, e)) return false;
    }
    return true;
}

// The slot is set as soon as the graph record exists, so after a failure it can hold a partly
// built graph, which the caller has to release with umring_graphFree. The pieces are borrowed, and
// their rings are changed in place by the cutting.
bool umring_buildGraph(WorkFile* ctx, umring_Graph** slot, const ListHeader* pieces,
                       const ListHeader* crossings) noexcept {
    *slot = nullptr;
    if (!pieces) return false;
    umring_Graph* graph = allocRecord<umring_Graph>(UMRING_GRAPH_MAGIC);
    if (!graph) return false;
    *slot = graph;
    graph->pieces = pieces;
    if (!list_create(&graph->edges) || !list_create(&graph->vertices)) return false;
    Build b{ctx, graph, {}, {}};
    bool ok = true;
    ListNode* n = nullptr;
    for (bool more = list_first(&n, crossings); ok && more; more = list_next(&n, n)) {
        umring_Crossing* c = umring_nodeCrossing(n);
        ok = umring_addCut(b, c, c->nodeA) && umring_addCut(b, c, c->nodeB);
    }
    // Must come before the cutting, which reads the vertex from each crossing it handles.
    ok = ok && umring_assignVertices(graph, crossings);
    for (std::size_t i = 0; ok && i < b.cuts.size(); ++i)
        ok = umring_cutElement(b, b.cuts[i]);
    // Linking walks the vertex lists, so they are rebuilt first; linking and merging then change
    // edge ends without updating those lists, hence the second rebuild.
    ok = ok && umring_rebuildIncidence(ctx, graph) && umring_linkVertexEdges(b) &&
         umring_mergeOpenEdges(ctx, graph) && umring_rebuildIncidence(ctx, graph);
    for (umring_CutList* c : b.cuts)
        umring_cutListFree(ctx, &c);
    return ok;
}

// Takes the crossings the graph was built from, because they point to its vertices and those
// pointers have to be cleared before the vertices go. The checks for null lists let it release a
// graph whose construction stopped early.
void umring_graphFree(WorkFile* ctx, umring_Graph** slot, const ListHeader* crossings) noexcept {
    if (!slot || !*slot) return;
    umring_Graph* graph = *slot;
    if (!umring_magicCheck(ctx, graph->magic, UMRING_GRAPH_MAGIC)) return;
    umring_clearCrossingVertices(crossings);
    ListNode* n = nullptr;
    if (graph->vertices) {
        for (bool ok = list_first(&n, graph->vertices); ok; ok = list_next(&n, n)) {
            auto* v = static_cast<umring_Vertex*>(list_payload(n));
            umring_vertexFree(ctx, &v);
        }
        list_destroy(ctx, &graph->vertices);
    }
    if (graph->edges) {
        for (bool ok = list_first(&n, graph->edges); ok; ok = list_next(&n, n)) {
            auto* e = static_cast<umring_Edge*>(list_payload(n));
            umring_edgeFree(ctx, &e);
        }
        list_destroy(ctx, &graph->edges);
    }
    graph->magic = -UMRING_GRAPH_MAGIC;
    Free(graph);
    *slot = nullptr;
}
