// The checked doubly linked list.
//
// Invariants: an empty list has head.next == tail and tail.previous == head; element nodes lie strictly
// between the sentinels; count is the number of element nodes. Node life: list_createNode (magic 1501) ->
// inserted (owner set) -> list_removeNode (owner cleared) -> list_freeNode (magic -1501, memory returned).
// Header life: list_create (1500) -> list_destroy (-1500, memory returned, caller's pointer cleared).
// Walking and inserting trust their arguments except for null pointers; only the freeing operations check
// magic numbers, because they are where a double free would corrupt the allocator.
#include "support/list.h"

namespace {
// Reports a bad magic number; true when the stored value is the expected one.
bool magicCheck(WorkFile* ctx, int32_t stored, int32_t expected) {
    if (stored == expected) return true;
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The sign separates the cases. With 1501 expected, -1501 is a node already released, -1500 is
    // a released header passed as a node, and 1500 is a live header passed as a node.
    if (stored == -expected)
        IOwprintf(pipes, "Magic check: Typ %d, bereits freigegeben!\n", stored);
    else if (stored < 0)
        IOwprintf(pipes, "Magic check: Typ %d statt %d, bereits freigegeben!\n", stored, expected);
    else
        IOwprintf(pipes, "Magic check: Typ %d statt %d!\n", stored, expected);
    return false;
}

// Links a new node carrying `payload` between `after` and its next node.
bool linkAfter(ListNode* after, void* payload) {
    // The tail has no next node, so inserting after it is refused. The owner test turns away nodes
    // that were created but never linked into a list.
    if (!after || !after->next || !after->owner) return false;
    ListNode* node = nullptr;
    if (!list_createNode(&node)) return false;
    node->owner = after->owner;
    node->payload = payload;
    node->previous = after;
    node->next = after->next;
    // The old successor is reached through after->next, so its back link must be set before
    // after->next is overwritten. In the other order the new node would point back to itself.
    after->next->previous = node;
    after->next = node;
    ++after->owner->count;
    return true;
}

// Each sentinel lacks one neighbour and a node fresh from list_createNode lacks both, so two
// non-null links mark a node that sits inside a list.
bool isElement(const ListNode* n) {
    return n && n->previous && n->next;
}
} // namespace

bool list_createNode(ListNode** node) {
    if (!node) return false;
    // Zeroed memory matters here: the null links left in the two sentinels are what the walking
    // functions recognise as the ends of the list.
    auto* n = static_cast<ListNode*>(Calloc(1, sizeof(ListNode)));
    *node = n;
    if (!n) return false;
    n->magic = LIST_NODE_MAGIC;
    return true;
}

bool list_freeNode(WorkFile* ctx, ListNode** node) {
    if (!node || !*node) return true;
    if (!magicCheck(ctx, (*node)->magic, LIST_NODE_MAGIC)) return false;
    (*node)->magic = -LIST_NODE_MAGIC;
    Free(*node);
    *node = nullptr;
    return true;
}

bool list_create(ListHeader** list) {
    if (!list) return false;
    *list = nullptr;
    auto* h = static_cast<ListHeader*>(Calloc(1, sizeof(ListHeader)));
    if (!h) return false;
    ListNode* head = nullptr;
    ListNode* tail = nullptr;
    // If the head cannot be created, the tail is not attempted and stays null. Whatever was
    // obtained by then is released, and the caller's pointer remains null.
    if (!list_createNode(&head) || !list_createNode(&tail)) {
        Free(head);
        Free(tail);
        Free(h);
        return false;
    }
    h->magic = LIST_MAGIC;
    h->head = head;
    h->tail = tail;
    head->owner = tail->owner = h;
    head->next = tail;
    tail->previous = head;
    *list = h;
    return true;
}

bool list_destroy(WorkFile* ctx, ListHeader** list) {
    if (!list || !*list) return true;
    ListHeader* h = *list;
    if (!magicCheck(ctx, h->magic, LIST_MAGIC)) return false;
    // The elements go first, because unlinking a node writes to its neighbours, and for the
    // outermost elements those are the sentinels.
    list_clear(ctx, h);
    list_freeNode(ctx, &h->head);
    list_freeNode(ctx, &h->tail);
    h->magic = -LIST_MAGIC;
    Free(h);
    *list = nullptr;
    return true;
}

bool list_createCopy(ListHeader** list, const ListHeader* source) {
    if (!list_create(list)) return false;
    // On a false answer *list may still hold a list, empty for a null source or partly filled when
    // memory ran out. The caller has to destroy it in that case too.
    return list_appendAll(*list, source);
}

bool list_createReversedCopy(ListHeader** list, const ListHeader* source) {
    if (!list_create(list)) return false;
    if (!source) return false;
    ListNode* n = nullptr;
    // Putting each element in front of the previous ones turns the order round: 1, 2, 3 grows as
    // 1, then 2 1, then 3 2 1.
    for (bool ok = list_first(&n, source); ok; ok = list_next(&n, n))
        if (!list_prepend(*list, n->payload)) return false;
    return true;
}

void list_forEach(void* argument, const ListHeader* list, ListFunction function) {
    if (!function) return;
    ListNode* n = nullptr;
    // The successor is read from the node after the callback returns, so the callback must not
    // remove the node being visited. Elements it appends are visited as well.
    for (bool ok = list_first(&n, list); ok; ok = list_next(&n, n))
        function(argument, n->payload);
}

void list_forEachItem(void* argument, const ListHeader* list, ListFunction function) {
    list_forEach(argument, list, function);
}

bool list_appendAll(ListHeader* destination, const ListHeader* source) {
    if (!destination || !source) return false;
    // The source may be the destination itself: copy only the elements that were there at the start.
    int32_t remaining = source->count;
    ListNode* n = nullptr;
    // Appending a, b to itself starts with remaining at 2. After the second copy, list_next does
    // find the new a, but remaining has reached 0 and the loop ends.
    for (bool ok = list_first(&n, source); ok && remaining > 0; ok = list_next(&n, n), --remaining)
        if (!list_append(destination, n->payload)) return false;
    return true;
}

void list_clear(WorkFile* ctx, ListHeader* list) {
    if (!list) return;
    while (list->count > 0)
        if (!list_removeFirst(ctx, list)) break;
}

bool list_prepend(ListHeader* list, void* payload) {
    return list && linkAfter(list->head, payload);
}

bool list_append(ListHeader* list, void* payload) {
    // The tail's predecessor is the last element, or the head sentinel when the list is empty, so
    // both cases need no special handling.
    return list && list->tail && linkAfter(list->tail->previous, payload);
}

bool list_insertBefore(ListNode* node, void* payload) {
    // For the head sentinel the previous node is null, and linkAfter refuses it. Nothing can
    // therefore be placed in front of the head.
    return node && linkAfter(node->previous, payload);
}

bool list_insertAfter(ListNode* node, void* payload) {
    return linkAfter(node, payload);
}

bool list_removeFirst(WorkFile* ctx, ListHeader* list) {
    ListNode* n = nullptr;
    if (!list_first(&n, list)) return false;
    return list_removeNode(ctx, &n);
}

bool list_removeLast(WorkFile* ctx, ListHeader* list) {
    ListNode* n = nullptr;
    if (!list_last(&n, list)) return false;
    return list_removeNode(ctx, &n);
}

bool list_removeFirst(ListHeader* list) {
    return list_removeFirst(nullptr, list);
}

bool list_removeLast(ListHeader* list) {
    return list_removeLast(nullptr, list);
}

bool list_removeNode(WorkFile* ctx, ListNode** node) {
    if (!node || !*node) return false;
    ListNode* n = *node;
    if (!isElement(n)) return false;
    // The check comes before the links are changed, so a node with a bad magic number leaves the
    // chain and the count as they were.
    if (!magicCheck(ctx, n->magic, LIST_NODE_MAGIC)) return false;
    n->previous->next = n->next;
    n->next->previous = n->previous;
    if (n->owner) --n->owner->count;
    n->owner = nullptr;
    // This also clears the caller's pointer. Other copies of the node's address are invalid from
    // here on.
    return list_freeNode(ctx, node);
}

bool list_first(ListNode** out, const ListHeader* list) {
    // With a count of 0 head->next would be the tail sentinel, so the count is tested to keep it
    // from being handed out as an element.
    ListNode* r = (list && list->count > 0 && list->head) ? list->head->next : nullptr;
    if (out) *out = r;
    return r != nullptr;
}

bool list_last(ListNode** out, const ListHeader* list) {
    ListNode* r = (list && list->count > 0 && list->tail) ? list->tail->previous : nullptr;
    if (out) *out = r;
    return r != nullptr;
}

bool list_next(ListNode** out, const ListNode* node) {
    // A next node that has no successor itself is the tail, so the walk ends there. The result is
    // computed before *out is written, which allows calls such as list_next(&n, n).
    ListNode* r = (node && node->next && node->next->next) ? node->next : nullptr;
    if (out) *out = r;
    return r != nullptr;
}

bool list_previous(ListNode** out, const ListNode* node) {
    ListNode* r = (node && node->previous && node->previous->previous) ? node->previous : nullptr;
    if (out) *out = r;
    return r != nullptr;
}

bool list_nextCyclic(ListNode** out, const ListNode* node) {
    if (list_next(out, node)) return true;
    // Past the last element the walk resumes at the first. In a list with one element the node is
    // therefore its own successor.
    return node && list_first(out, node->owner);
}

bool list_previousCyclic(ListNode** out, const ListNode* node) {
    if (list_previous(out, node)) return true;
    return node && list_last(out, node->owner);
}

bool list_isEmpty(const ListHeader* list) {
    return !list || list->count <= 0;
}

bool list_isFirst(const ListNode* node) {
    return node && node->previous && !node->previous->previous;
}

bool list_isLast(const ListNode* node) {
    return node && node->next && !node->next->next;
}

bool list_follows(const ListNode* a, const ListNode* b) {
    // The argument order reads as "a follows b": true only when a stands directly behind b, not
    // merely somewhere later.
    return a && b && b->next == a;
}

bool list_precedes(const ListNode* a, const ListNode* b) {
    return a && b && b->previous == a;
}

bool list_isCyclicNext(const ListNode* a, const ListNode* b) {
    if (!a || !b || a->owner != b->owner) return false;
    // At the wrap-around the direct link leads to the tail sentinel, so the positions are compared
    // instead. A single element counts as its own cyclic successor.
    if (list_isLast(b)) return list_isFirst(a);
    return b->next == a;
}

bool list_isCyclicPrevious(const ListNode* a, const ListNode* b) {
    if (!a || !b || a->owner != b->owner) return false;
    if (list_isFirst(b)) return list_isLast(a);
    return b->previous == a;
}

void* list_payload(const ListNode* node) {
    return node ? node->payload : nullptr;
}

void list_setPayload(ListNode* node, void* payload) {
    // The former payload is simply overwritten. A caller that must release it has to fetch it with
    // list_payload first.
    if (node) node->payload = payload;
}

bool list_findPayload(ListNode** out, const void* payload, const ListHeader* list) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, list); ok; ok = list_next(&n, n))
        if (n->payload == payload) {
            if (out) *out = n;
            return true;
        }
    if (out) *out = nullptr;
    return false;
}

int32_t list_count(const ListHeader* list) {
    return list ? list->count : 0;
}

int32_t list_indexOf(const ListNode* node) {
    if (!node) return -1;
    int32_t index = -1;
    // Counts the nodes in front, less one for the head sentinel: the first element gives 0, the
    // third 2. The cost grows with the position.
    for (const ListNode* p = node->previous; p; p = p->previous)
        ++index;
    return index;
}
