// A reader-writer lock for state that is read far more often than it changes: the core lock, the registry
// of live handles.
//
// Readers count themselves in slots of their own cache lines, one slot per thread (threads beyond the number
// of slots share them), so readers on different processors never write a line that another one reads. A
// writer raises its flag and waits until every slot is empty; a reader that meets the flag steps back and
// waits until it falls, so a waiting writer is never starved by new readers.
//
// Not recursive: the callers count their own levels. Meets SharedLockable, for std::shared_lock and
// std::unique_lock.
#pragma once

#include <atomic>
#include <mutex>

namespace tervalo::core {

class ReadMostlyLock {
  public:
    ReadMostlyLock() = default;
    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    void lock_shared() noexcept;
    void unlock_shared() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

  private:
    static constexpr int kSlots = 64;
    // Two cache lines each: processors fetch lines in pairs, and a neighbour's slot must not travel along.
    struct alignas(128) Slot {
        std::atomic<int> readers{0};
    };
    Slot& slot() noexcept;

    Slot slots_[kSlots];
    alignas(128) std::atomic<int> writer_{0};
    std::atomic<int> used_{0}; // slots below this may hold readers
    std::mutex writers_;       // one writer at a time
};

} // namespace tervalo::core
