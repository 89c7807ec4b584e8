// A reader-writer lock for state that is read far more often than it changes: the core lock, the registry
// of live handles.
//
// Readers count themselves in slots of their own cache line, one slot per thread (threads beyond the number
// of slots share them), so readers on different processors never write a line that another one reads. A
// writer raises its flag and waits until every slot is empty; a reader that meets the flag steps back and
// waits until it falls, so a waiting writer is never starved by new readers.
//
// Not recursive: the callers count their own levels.
#pragma once

#include <atomic>
#include <mutex>

namespace tervalo::core {

class ReadMostlyLock {
  public:
    ReadMostlyLock() = default;
    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    void lockShared() noexcept;
    void unlockShared() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

  private:
    static constexpr int kSlots = 64;
    struct alignas(64) Slot {
        std::atomic<int> readers{0};
    };
    Slot& slot() noexcept;

    Slot slots_[kSlots];
    alignas(64) std::atomic<int> writer_{0};
    std::atomic<int> used_{0}; // slots below this may hold readers
    std::mutex writers_;       // one writer at a time
};

class SharedHold {
  public:
    explicit SharedHold(ReadMostlyLock& l) noexcept : l_(l) { l_.lockShared(); }
    ~SharedHold() { l_.unlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

  private:
    ReadMostlyLock& l_;
};

class ExclusiveHold {
  public:
    explicit ExclusiveHold(ReadMostlyLock& l) noexcept : l_(l) { l_.lock(); }
    ~ExclusiveHold() { l_.unlock(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

  private:
    ReadMostlyLock& l_;
};

} // namespace tervalo::core
