// A doubly linked list of untyped payloads with head and tail sentinels and magic numbers.
//
// The list never owns its payloads. Magic numbers are checked when a header or a node is freed: a double
// free or a wrong pointer is reported on the session console and nothing is freed.
#pragma once

#include <cstdint>

#include "core.h"

constexpr int32_t LIST_MAGIC = 1500;
constexpr int32_t LIST_NODE_MAGIC = 1501;

struct ListHeader;

struct ListNode {
    int32_t magic;
    ListHeader* owner;
    void* payload;
    ListNode* previous;
    ListNode* next;
};

struct ListHeader {
    int32_t magic;
    int32_t count;
    ListNode* head;
    ListNode* tail;
};

using ListFunction = void (*)(void* argument, void* payload);

bool list_createNode(ListNode** node);
bool list_freeNode(WorkFile* ctx, ListNode** node);
bool list_create(ListHeader** list);
bool list_destroy(WorkFile* ctx, ListHeader** list);
bool list_createCopy(ListHeader** list, const ListHeader* source);
bool list_createReversedCopy(ListHeader** list, const ListHeader* source);
void list_forEach(void* argument, const ListHeader* list, ListFunction function);
void list_forEachItem(void* argument, const ListHeader* list, ListFunction function);
bool list_appendAll(ListHeader* destination, const ListHeader* source);
void list_clear(WorkFile* ctx, ListHeader* list);
bool list_prepend(ListHeader* list, void* payload);
bool list_append(ListHeader* list, void* payload);
bool list_insertBefore(ListNode* node, void* payload);
bool list_insertAfter(ListNode* node, void* payload);
bool list_removeFirst(WorkFile* ctx, ListHeader* list);
bool list_removeLast(WorkFile* ctx, ListHeader* list);
// The forms without a work-file handle report a magic check on the process console.
bool list_removeFirst(ListHeader* list);
bool list_removeLast(ListHeader* list);
bool list_removeNode(WorkFile* ctx, ListNode** node);
bool list_first(ListNode** out, const ListHeader* list);
bool list_last(ListNode** out, const ListHeader* list);
bool list_next(ListNode** out, const ListNode* node);
bool list_previous(ListNode** out, const ListNode* node);
bool list_nextCyclic(ListNode** out, const ListNode* node);
bool list_previousCyclic(ListNode** out, const ListNode* node);
bool list_isEmpty(const ListHeader* list);
bool list_isFirst(const ListNode* node);
bool list_isLast(const ListNode* node);
bool list_follows(const ListNode* a, const ListNode* b);
bool list_precedes(const ListNode* a, const ListNode* b);
bool list_isCyclicNext(const ListNode* a, const ListNode* b);
bool list_isCyclicPrevious(const ListNode* a, const ListNode* b);
void* list_payload(const ListNode* node);
void list_setPayload(ListNode* node, void* payload);
bool list_findPayload(ListNode** out, const void* payload, const ListHeader* list);
int32_t list_count(const ListHeader* list);
int32_t list_indexOf(const ListNode* node);
