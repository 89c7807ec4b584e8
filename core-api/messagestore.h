// The entries of the message store, for the translators' tools. Not part of core.h.
#pragma once

#include "core.h"

// One text of the message store. The section is in its key form (upper case); the language is the store's
// code ("DE", "EN", ...).
struct MessageStoreEntry {
    int32_t number;
    const char* language;
    const char* section;
    const char* text;
};

// Calls `visit` for every text of the store, ordered by section, number and language. The store is copied
// first, so `visit` may read and change it. Stops when `visit` answers non-zero and answers that value; 0 when
// every entry was visited.
TERVALO_CORE int SYSwalkMessageStore(int (*visit)(const MessageStoreEntry* entry, void* data), void* data) noexcept;
