// The core's change generation (DBchangeGeneration): one number for the whole process, counted up by every
// change that a document built from the work file could show. Readers that keep such a document compare it
// instead of building again; a change counted once too often only costs them a build.
#pragma once

#include <atomic>
#include <cstdint>

namespace tervalo::core {

inline std::atomic<uint64_t> g_changeGeneration{1};

// Counts one change: records made, changed or destroyed, a variable's value, a text flag, the message store.
inline void noteServedChange() noexcept {
    g_changeGeneration.fetch_add(1, std::memory_order_release);
}

} // namespace tervalo::core
