// The checked linked list: walking, cyclic steps, copies, and the magic checks on freeing.
#include <cstdlib>

#include "fixture.h"
#include "support/list.h"

using namespace testing_support;

namespace {
// Exercises the linked list on a fixture whose three payloads are its own members, so the nodes
// hold addresses into the object and it must not be copied or moved. The list has a head and a
// tail node without payload, and walking, inserting and wrapping around are checked against these
// two ends. Headers and nodes carry different magic numbers, which the freeing functions test
// before they release anything. Functions that free clear the caller's pointer on success and
// leave it alone when they refuse.
struct Abc {
    int a = 1, b = 2, c = 3;
    ListHeader* list = nullptr;
    Abc() {
        list_create(&list);
        list_append(list, &a);
        list_append(list, &b);
        list_append(list, &c);
    }
    ~Abc() { list_destroy(nullptr, &list); }
    // Takes the list as an argument because it also reads copies and reversed lists, not just the
    // fixture's own.
    std::vector<int> values(const ListHeader* l) const {
        std::vector<int> out;
        ListNode* n = nullptr;
        // The same variable is passed as result and start, so list_next must read the node before
        // it overwrites it.
        for (bool ok = list_first(&n, l); ok; ok = list_next(&n, n))
            out.push_back(*static_cast<int*>(list_payload(n)));
        return out;
    }
};
} // namespace

TEST(List, EmptyListAndEnds) {
    ListHeader* l = nullptr;
    ASSERT_TRUE(list_create(&l));
    EXPECT_EQ(l->magic, 1500);
    EXPECT_EQ(l->head->next, l->tail);
    EXPECT_EQ(l->tail->previous, l->head);
    EXPECT_EQ(l->head->owner, l);
    // A deliberately wrong non-null start value: only a real write by list_first can turn it into
    // null.
    ListNode* n = reinterpret_cast<ListNode*>(0x1);
    EXPECT_FALSE(list_first(&n, l));
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(list_isEmpty(l));
    EXPECT_FALSE(list_removeFirst(nullptr, l));
    EXPECT_FALSE(list_removeLast(nullptr, l));
    // The head is a boundary and not an element, so it has no index.
    EXPECT_EQ(list_indexOf(l->head), -1);
    EXPECT_TRUE(list_destroy(nullptr, &l));
    EXPECT_EQ(l, nullptr);
    // The variable was cleared: a second destroy does nothing and prints nothing.
    Capture cap;
    EXPECT_TRUE(list_destroy(nullptr, &l));
    EXPECT_EQ(cap.take(), "");
}

TEST(List, WalkIndexAndCyclicSteps) {
    Abc x;
    EXPECT_EQ(x.values(x.list), (std::vector<int>{1, 2, 3}));
    ListNode *first, *second, *last, *n;
    ASSERT_TRUE(list_first(&first, x.list));
    ASSERT_TRUE(list_next(&second, first));
    ASSERT_TRUE(list_last(&last, x.list));
    EXPECT_EQ(list_indexOf(first), 0);
    EXPECT_EQ(list_indexOf(last), 2);
    // Plain steps stop at the ends and set the result to null, while the cyclic ones below skip
    // the two boundary nodes and wrap around.
    EXPECT_FALSE(list_next(&n, last));
    EXPECT_EQ(n, nullptr);
    EXPECT_FALSE(list_previous(&n, first));
    ASSERT_TRUE(list_nextCyclic(&n, last));
    EXPECT_EQ(n, first);
    ASSERT_TRUE(list_previousCyclic(&n, first));
    EXPECT_EQ(n, last);
    // The first argument is the candidate and the second the reference: first follows last in the
    // cycle, but last does not follow first.
    EXPECT_TRUE(list_isCyclicNext(first, last));
    EXPECT_TRUE(list_isCyclicPrevious(last, first));
    EXPECT_TRUE(list_isCyclicNext(second, first));
    EXPECT_FALSE(list_isCyclicNext(last, first));
    EXPECT_TRUE(list_follows(second, first));
    EXPECT_TRUE(list_precedes(first, second));
    EXPECT_TRUE(list_isFirst(first));
    EXPECT_TRUE(list_isLast(last));
    // The loop variable may be the out-parameter and the argument at once.
    n = first;
    int steps = 0;
    while (list_next(&n, n))
        ++steps;
    // Starting on the first of three nodes leaves two successful steps; the third call fails and
    // ends the loop.
    EXPECT_EQ(steps, 2);

    Abc other;
    ListNode* foreign;
    list_first(&foreign, other.list);
    // The foreign node is first in its own list, so its position alone would fit. The lists must
    // match as well.
    EXPECT_FALSE(list_isCyclicNext(foreign, last));
    EXPECT_FALSE(list_isCyclicPrevious(foreign, first));
}

TEST(List, OneElementCyclesToItself) {
    ListHeader* l = nullptr;
    int v = 7;
    list_create(&l);
    list_prepend(l, &v);
    ListNode *only, *n;
    list_first(&only, l);
    // The next node is the tail, and wrapping from there has to land on the element again, not on
    // the head.
    ASSERT_TRUE(list_nextCyclic(&n, only));
    EXPECT_EQ(n, only);
    list_destroy(nullptr, &l);
}

TEST(List, InsertRemoveFindAndCounts) {
    Abc x;
    int d = 4;
    ListNode *second, *n;
    list_first(&second, x.list);
    list_next(&second, second);
    ASSERT_TRUE(list_insertBefore(second, &d));
    EXPECT_EQ(x.values(x.list), (std::vector<int>{1, 4, 2, 3}));
    // Inserting after the head equals prepending and gives 4, 1, 4, 2, 3. The same address may be
    // in the list twice.
    ASSERT_TRUE(list_insertAfter(x.list->head, &d));
    EXPECT_EQ(list_count(x.list), 5);
    // The search compares addresses, not values, and finds b at index 3.
    ASSERT_TRUE(list_findPayload(&n, &x.b, x.list));
    EXPECT_EQ(list_indexOf(n), 3);
    EXPECT_TRUE(list_removeNode(nullptr, &n));
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(list_count(x.list), 4);
    EXPECT_FALSE(list_findPayload(&n, &x.b, x.list));
    EXPECT_TRUE(list_removeLast(x.list));
    EXPECT_EQ(x.values(x.list), (std::vector<int>{4, 1, 4}));
    // The replaced payload leaves with its node in the next step, so the 3 in the final check
    // comes from the prepend.
    list_setPayload(x.list->head->next, &x.c);
    EXPECT_TRUE(list_removeFirst(x.list));
    list_prepend(x.list, &x.c);
    EXPECT_EQ(x.values(x.list), (std::vector<int>{3, 1, 4}));
    // The header stays usable after clearing; only the elements go, and both ends are linked to
    // each other again.
    list_clear(nullptr, x.list);
    EXPECT_TRUE(list_isEmpty(x.list));
    EXPECT_EQ(x.list->head->next, x.list->tail);
}

TEST(List, CopiesAndForEach) {
    Abc x;
    ListHeader *copy = nullptr, *reversed = nullptr;
    ASSERT_TRUE(list_createCopy(&copy, x.list));
    ASSERT_TRUE(list_createReversedCopy(&reversed, x.list));
    EXPECT_EQ(x.values(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(x.values(reversed), (std::vector<int>{3, 2, 1}));
    // Source and target are the same list, so copying must stop at the original last element.
    // Otherwise it would keep following the nodes it adds.
    ASSERT_TRUE(list_appendAll(copy, copy));
    EXPECT_EQ(x.values(copy), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_FALSE(list_appendAll(copy, nullptr));
    int sum = 0;
    list_forEach(&sum, x.list, [](void* a, void* p) { *static_cast<int*>(a) += *static_cast<int*>(p); });
    list_forEachItem(&sum, x.list, [](void* a, void* p) { *static_cast<int*>(a) += *static_cast<int*>(p); });
    // Both walks add 1 + 2 + 3, so 6 twice.
    EXPECT_EQ(sum, 12);
    list_destroy(nullptr, &copy);
    list_destroy(nullptr, &reversed);
    ListHeader* none = nullptr;
    // The copy fails without a source, and the destroy after it must cope with whatever is left in
    // the variable.
    EXPECT_FALSE(list_createReversedCopy(&none, nullptr));
    list_destroy(nullptr, &none);
}

TEST(List, DestroyLeavesPayloadsToTheCaller) {
    ListHeader* l = nullptr;
    list_create(&l);
    auto* block = static_cast<int*>(Malloc(sizeof(int)));
    *block = 42;
    // The list stores only the address. If destroying freed it, the Free at the end would release
    // the block twice.
    list_append(l, block);
    list_destroy(nullptr, &l);
    EXPECT_EQ(*block, 42); // still ours: ASan would report a use after free here
    Free(block);
}

TEST(List, MagicChecksOnFreeing) {
    Capture cap;
    struct Case {
        int32_t stored;
        const char* message;
    } cases[] = {
        {-1501, "Magic check: Typ -1501, bereits freigegeben!\n"},
        {-7, "Magic check: Typ -7 statt 1501, bereits freigegeben!\n"},
        {1500, "Magic check: Typ 1500 statt 1501!\n"},
    };
    for (const auto& c : cases) {
        // The node lives on the stack, which works only because a refused node is never released.
        ListNode fake{};
        fake.magic = c.stored;
        ListNode* p = &fake;
        EXPECT_FALSE(list_freeNode(nullptr, &p));
        EXPECT_EQ(p, &fake);
        EXPECT_EQ(cap.take(), c.message);
    }
    // A list header handed to list_freeNode is refused with the values 1500 and 1501.
    ListHeader* l = nullptr;
    list_create(&l);
    ListNode* asNode = reinterpret_cast<ListNode*>(l);
    EXPECT_FALSE(list_freeNode(nullptr, &asNode));
    EXPECT_EQ(cap.take(), "Magic check: Typ 1500 statt 1501!\n");
    // The refusal must leave the header untouched, because the regular destroy at the end still
    // needs its valid magic.
    EXPECT_EQ(l->magic, 1500);
    // A destroyed header (kept by a copy of the pointer) is recognised while its memory is still ours.
    ListHeader fakeHeader{};
    fakeHeader.magic = -1500;
    ListHeader* f = &fakeHeader;
    EXPECT_FALSE(list_destroy(nullptr, &f));
    EXPECT_EQ(cap.take(), "Magic check: Typ -1500, bereits freigegeben!\n");
    EXPECT_EQ(f, &fakeHeader);
    list_destroy(nullptr, &l);
    EXPECT_EQ(cap.take(), "");
}
