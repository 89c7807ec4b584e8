// Chains of outline elements in the order of travel (umring_Piece). A string gives one chain per run of
// drawn links (an arc is its middle and end point, both of link code 2, after the point where it starts), a
// text or a symbol a chain of one point. Offset rings, traced rings and the result are chains too.
//
// Lifecycle: a chain is made by umring_pieceAlloc (magic 17144, state 0 active), may be flagged by tracing
// (1) and excluded by the builder (2), and is freed with its elements by umring_pieceFree, which negates the
// magic. Lists of chains never own their chains.
#include <cmath>
#include <vector>

#include "selection.h"
#include "support/raba/objrefdb.h"
#include "umring/umring.h"

namespace {
constexpr const char* kModuleName = "..\\umring\\umring";
constexpr int kModuleLine = 403;

// One point of a string with its settings read once. The code belongs to the link that ends at
// this point, so the code of a string's first point describes no link and is not looked at.
struct StringPoint {
    DBPoint* point;
    double x, y;
    int code;
};
} // namespace

// SYSmessage hands back a text that nobody needs here, so it is freed at once.
void umring_message(WorkFile* ctx, int number) noexcept {
    Free(SYSmessage(ctx, kUmringSection, number));
}

// The text may be null; an empty one then takes its place, so the error is still printed with its
// kind. The module name and line passed on are fixed and do not tell which caller reported.
void umring_reportElementError(DBElement* element, const char* kind, int number) noexcept {
    char* text = SYSmessageString(kUmringSection, number, 1);
    SYSprintError(element, 2, kModuleName, kModuleLine, text ? text : "", kind);
    Free(text);
}

// On success the caller owns the chain and fills in owner and source, which start as null. On
// failure `*out` is null and error 407 has been reported.
bool umring_pieceAlloc(WorkFile* ctx, umring_Piece** out) noexcept {
    *out = nullptr;
    auto* p = static_cast<umring_Piece*>(Malloc(sizeof(umring_Piece)));
    ListHeader* list = nullptr;
    // The list is only tried once the block exists. Freeing `p` then covers both failures: it is
    // null if the block failed, and the block itself if only the list did.
    if (!p || !list_create(&list)) {
        Free(p);
        SYSerrorMessage(ctx, 407);
        return false;
    }
    p->magic = UMRING_PIECE_MAGIC;
    p->owner = nullptr;
    p->source = nullptr;
    p->state = UMRING_ACTIVE;
    p->elements = list;
    *out = p;
    return true;
}

// Frees the elements first, since the list is needed to reach them, then the list, then the chain,
// and clears the caller's pointer. Null is accepted; a chain whose magic does not match is left
// untouched, and so is the pointer.
void umring_pieceFree(WorkFile* ctx, umring_Piece** piece) noexcept {
    if (!piece || !*piece) return;
    if (!umring_magicCheck(ctx, (*piece)->magic, UMRING_PIECE_MAGIC)) return;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, (*piece)->elements); ok; ok = list_next(&n, n)) {
        // umring_joinSides sets the payload of each element it hands to another chain to null, so
        // this loop does not free such an element a second time.
        auto* e = umring_nodeElement(n);
        umring_elementFree(ctx, &e);
    }
    list_destroy(ctx, &(*piece)->elements);
    (*piece)->magic = -UMRING_PIECE_MAGIC;
    Free(*piece);
    *piece = nullptr;
}

// Gives null for a null node, an empty payload or a wrong magic, and reports only the last of
// these. Callers have to test the result, since some skip such a node and others give up.
umring_Piece* umring_nodePiece(WorkFile* ctx, const ListNode* node) noexcept {
    auto* p = node ? static_cast<umring_Piece*>(list_payload(node)) : nullptr;
    if (!p) return nullptr;
    if (p->magic != UMRING_PIECE_MAGIC) {
        SYSmessageEx(ctx, kUmringSection, 80, 1, nullptr, UMRING_PIECE_MAGIC, p->magic);
        return nullptr;
    }
    return p;
}

// For lists that are the only holders of their chains: frees the chains and then the list. A list
// that shares its chains with another must go through list_destroy alone, or the chains would be
// freed twice.
void umring_pieceListFree(WorkFile* ctx, ListHeader** list) noexcept {
    if (!list || !*list) return;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, *list); ok; ok = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        // Only the local pointer is cleared. The node keeps the old address until the list is
        // destroyed below, so no chain may be reached through this list in between.
        umring_pieceFree(ctx, &p);
    }
    list_destroy(ctx, list);
}

bool umring_firstElement(umring_Element** out, const umring_Piece* piece) noexcept {
    *out = nullptr;
    ListNode* n = nullptr;
    if (!piece || !list_first(&n, piece->elements)) return false;
    *out = umring_nodeElement(n);
    return true;
}

bool umring_lastElement(umring_Element** out, const umring_Piece* piece) noexcept {
    *out = nullptr;
    ListNode* n = nullptr;
    if (!piece || !list_last(&n, piece->elements)) return false;
    *out = umring_nodeElement(n);
    return true;
}

// Builds a new chain by walking the old one backwards and turning a copy of each element: A-B, B-C
// becomes C-B, B-A. The source stays as it is. Its state is not copied, so the new chain starts
// active.
bool umring_pieceReverse(WorkFile* ctx, umring_Piece** out, const umring_Piece* piece) noexcept {
    *out = nullptr;
    umring_Piece* r = nullptr;
    if (!piece || !umring_pieceAlloc(ctx, &r)) return false;
    r->owner = piece->owner;
    r->source = piece->source;
    ListNode* n = nullptr;
    for (bool ok = list_last(&n, piece->elements); ok; ok = list_previous(&n, n)) {
        umring_Element* e = nullptr;
        if (!umring_elementReverse(&e, umring_nodeElement(n)) || !list_append(r->elements, e)) {
            // An element that could not be appended is in no chain yet, so freeing `r` would not
            // reach it.
            umring_elementFree(ctx, &e);
            umring_pieceFree(ctx, &r);
            return false;
        }
    }
    *out = r;
    return true;
}

// An empty chain counts as open. Otherwise the end of the last element must meet the start of the
// first one.
bool umring_pieceIsClosed(WorkFile* ctx, const umring_Piece* piece) noexcept {
    if (!piece || list_isEmpty(piece->elements)) return false;
    umring_Element *first, *last;
    umring_firstElement(&first, piece);
    umring_lastElement(&last, piece);
    // With one element, first and last are the same, so the question is whether that element
    // closes on itself.
    if (list_count(piece->elements) == 1) return umring_isFullCircle(first);
    return umring_joins(ctx, last, first);
}

// A node without a valid chain makes the whole count 0 instead of being skipped. The builder
// compares two of these counts to see whether an exclusion changed anything.
int umring_countPiecesInState(WorkFile* ctx, const ListHeader* list, uint8_t state) noexcept {
    if (!list) return 0;
    int count = 0;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, list); ok; ok = list_next(&n, n)) {
        umring_Piece* p = umring_nodePiece(ctx, n);
        if (!p) return 0;
        if (p->state == state) ++count;
    }
    return count;
}

// A node knows the list it hangs in, so comparing that with the chain's own list settles
// membership without walking the elements.
bool umring_pieceMarkIfHolds(umring_Piece* piece, const ListNode* node, uint8_t state) noexcept {
    if (!piece || !node || node->owner != piece->elements) return false;
    piece->state = state;
    return true;
}

// Stops at the first match, which is enough because a node hangs in one list only.
bool umring_markPieceHolding(WorkFile* ctx, const ListHeader* pieces, const ListNode* node,
                             uint8_t state) noexcept {
    if (!pieces || !node) return false;
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, pieces); ok; ok = list_next(&n, n))
        if (umring_pieceMarkIfHolds(umring_nodePiece(ctx, n), node, state)) return true;
    return false;
}

namespace {
// Takes over `e` in either case: it ends up in the chain or is freed. After a false answer the
// caller must not touch it again.
bool appendElement(WorkFile* ctx, umring_Piece* piece, umring_Element* e) {
    if (list_append(piece->elements, e)) return true;
    umring_elementFree(ctx, &e);
    umring_message(ctx, 6);
    return false;
}

bool umring_lineFromPoints(WorkFile* ctx, umring_Piece* piece, const StringPoint& a, const StringPoint& b) {
    umring_Element* e = nullptr;
    if (!umring_makeLine(&e, a.x, a.y, b.x, b.y, UMRING_DRAWN)) {
        umring_message(ctx, 6);
        return false;
    }
    return appendElement(ctx, piece, e);
}

// The sign of the radius carries the direction: r = -5 gives a clockwise arc of radius 5, r = 5 a
// counter-clockwise one. The radius is tested for being finite before an arc is made from it.
bool umring_arcFromPoints(WorkFile* ctx, umring_Piece* piece, const StringPoint& a, const StringPoint& m,
                          const StringPoint& b) {
    double r, cx, cy;
    umring_Element* e = nullptr;
    // Three points on one line make no arc: an impossible element.
    if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, b.x, b.y, &r, &cx, &cy) != 0 || !std::isfinite(r) ||
        !umring_makeArc(&e, cx, cy, std::fabs(r), a.x, a.y, b.x, b.y, r < 0 ? UMRING_CW : UMRING_CCW)) {
        umring_message(ctx, 6);
        return false;
    }
    return appendElement(ctx, piece, e);
}

// Compares direct neighbours only, and exactly. A closed string such as (0,0), (4,0), (4,3), (0,0)
// passes, although its first and last points are equal.
bool umring_hasRepeatedPoint(const std::vector<StringPoint>& points) {
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].x == points[i - 1].x && points[i].y == points[i - 1].y) return true;
    return false;
}
} // namespace

// Reads the points from `first` up to and including `last`, or to the end of the string if `last`
// is not met. Chains appended before a failure stay in `pieces`, so the caller has to free that
// list whatever the answer is.
bool umring_piecesFromStringRange(WorkFile* ctx, DBElement* string, DBPoint* first, DBPoint* last,
                                  ListHeader* pieces, const umring_Options& options) noexcept {
    umring_Piece* current = nullptr;
    if (!umring_pieceAlloc(ctx, &current)) {
        umring_message(ctx, 6);
        return false;
    }
    current->source = string;
    current->owner = DBownerOfElement(string);
    std::vector<StringPoint> points;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) == 0) points.push_back({p, r.x, r.y, r.linkCode});
        if (p == last) break;
    }
    // Shared way out for failures while `current` is still owned here. Number 0 means that the
    // cause has already been reported.
    auto fail = [&](const char* kind, int number) {
        if (number) umring_reportElementError(string, kind, number);
        umring_pieceFree(ctx, &current);
        return false;
    };
    if (points.empty()) return fail("Fehler", 7);
    if (points.size() < 2) return fail("Fehler", 8);
    // Tested before any element is made, since two equal neighbours would give a line without
    // length.
    if (umring_hasRepeatedPoint(points)) return fail("Fehler", 3);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const StringPoint& previous = points[i - 1];
        const StringPoint& cur = points[i];
        int code = cur.code;
        // With paint flag 3 a jump is drawn like a line, so it no longer splits the string into
        // several chains.
        if (code == UMRING_LINK_JUMP && options.paintFlag == 3) code = UMRING_LINK_LINE;
        switch (code) {
        case UMRING_LINK_LINE:
            if (!umring_lineFromPoints(ctx, current, previous, cur)) return fail(nullptr, 0);
            break;
        case UMRING_LINK_ARC:
            if (i + 1 >= points.size() || points[i + 1].code != UMRING_LINK_ARC) return fail("Fehler", 9);
            if (!umring_arcFromPoints(ctx, current, previous, cur, points[i + 1])) return fail(nullptr, 0);
            // Skips the end point, which the arc has used up. With codes 2, 2, 1 at points 1 to 3,
            // the arc runs from point 0 through 1 to 2, and the loop goes on at 3 with a line that
            // starts at 2.
            ++i;
            break;
        case UMRING_LINK_JUMP:
            // A jump closes the chain built so far, and the next element starts at the jump's end
            // point. If nothing has been drawn yet, the empty chain is kept for what follows, so
            // jumps in a row leave no empty chains in the list.
            if (!list_isEmpty(current->elements)) {
                umring_Piece* next = nullptr;
                if (!list_append(pieces, current)) {
                    umring_message(ctx, 6);
                    return fail(nullptr, 0);
                }
                DBElement* source = current->source;
                DBObject* owner = current->owner;
                // The chain now belongs to `pieces`. The pointer is cleared so that no later exit
                // frees it, which is also why a failed allocation returns directly.
                current = nullptr;
                if (!umring_pieceAlloc(ctx, &next)) {
                    umring_message(ctx, 6);
                    return false;
                }
                next->source = source;
                next->owner = owner;
                current = next;
            }
            break;
        case UMRING_LINK_4:
            // Reported as a warning only, yet the string still fails as a whole.
            return fail("Warnung", 19);
        default:
            return fail("Fehler", 10);
        }
    }
    // Reached when the string ends in a jump or consists of jumps only. That is no error, so
    // callers must be ready for a list without any new chain.
    if (list_isEmpty(current->elements)) {
        umring_pieceFree(ctx, &current);
        return true;
    }
    if (!list_append(pieces, current)) {
        umring_message(ctx, 6);
        umring_pieceFree(ctx, &current);
        return false;
    }
    return true;
}

bool umring_piecesFromString(WorkFile* ctx, DBElement* string, ListHeader* pieces,
                             const umring_Options& options) noexcept {
    return umring_piecesFromStringRange(ctx, string, DBfirstPointOfString(string),
                                        DBlastPointOfString(string), pieces, options);
}

namespace {
// Makes a chain of a single point element. Whatever has not yet been handed on is freed on each
// way out: the element until it is in the chain, the chain until it is in the list.
bool pointPiece(WorkFile* ctx, double x, double y, ListHeader* pieces) {
    umring_Piece* piece = nullptr;
    if (!umring_pieceAlloc(ctx, &piece)) {
        umring_message(ctx, 6);
        return false;
    }
    umring_Element* e = nullptr;
    if (!umring_makePoint(&e, x, y) || !list_append(piece->elements, e)) {
        umring_elementFree(ctx, &e);
        umring_pieceFree(ctx, &piece);
        umring_message(ctx, 6);
        return false;
    }
    if (!list_append(pieces, piece)) {
        umring_pieceFree(ctx, &piece);
        umring_message(ctx, 6);
        return false;
    }
    return true;
}
} // namespace

// Only the position of the text counts; its height and length do not enter the outline. Settings
// that cannot be read give false without a message.
bool umring_pieceFromText(WorkFile* ctx, DBElement* text, ListHeader* pieces) noexcept {
    TextSettings t{};
    if (DBreturnTextSettings(static_cast<DBText*>(text), &t, 1) != 0) return false;
    return pointPiece(ctx, t.x, t.y, pieces);
}

bool umring_pieceFromSymbol(WorkFile* ctx, DBElement* symbol, ListHeader* pieces) noexcept {
    SymbolSettings s{};
    if (DBreturnSymbolSettings(static_cast<DBSymbol*>(symbol), &s, 1) != 0) return false;
    return pointPiece(ctx, s.x, s.y, pieces);
}

bool umring_collectElement(WorkFile* ctx, DBElement* element, ListHeader* pieces,
                           const umring_Options& options) noexcept {
    switch (DBreturnPointerTyp(element)) {
    case PT_STRING:
        return umring_piecesFromString(ctx, element, pieces, options);
    case PT_TEXT:
        return umring_pieceFromText(ctx, element, pieces);
    case PT_SYMBOL:
        return umring_pieceFromSymbol(ctx, element, pieces);
    // Other kinds of element add nothing and are no failure, so an object with mixed contents can
    // still be outlined.
    default:
        return true;
    }
}
