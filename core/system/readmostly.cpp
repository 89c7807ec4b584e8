// The read-mostly lock (internal/readmostly.h).
//
// Why it is sound: a reader adds itself to its slot and then reads the writer flag; a writer sets the flag
// and then reads the slots. All four are sequentially consistent, so at least one of the two sees the other:
// either the reader sees the flag and steps back, or the writer sees the reader and waits for it.
#include "internal/readmostly.h"

namespace tervalo::core {
namespace {
std::atomic<int> g_nextThread{0};
thread_local int t_thread = -1;
} // namespace

ReadMostlyLock::Slot& ReadMostlyLock::slot() noexcept {
    if (t_thread < 0) t_thread = g_nextThread.fetch_add(1, std::memory_order_relaxed);
    int i = t_thread % kSlots;
    int used = used_.load(std::memory_order_seq_cst);
    while (used <= i && !used_.compare_exchange_weak(used, i + 1, std::memory_order_seq_cst)) {
    }
    return slots_[i];
}

void ReadMostlyLock::lock_shared() noexcept {
    Slot& s = slot();
    for (;;) {
        s.readers.fetch_add(1, std::memory_order_seq_cst);
        if (writer_.load(std::memory_order_seq_cst) == 0) return;
        s.readers.fetch_sub(1, std::memory_order_seq_cst);
        s.readers.notify_all();
        writer_.wait(1, std::memory_order_seq_cst);
    }
}

void ReadMostlyLock::unlock_shared() noexcept {
    Slot& s = slots_[t_thread % kSlots];
    s.readers.fetch_sub(1, std::memory_order_seq_cst);
    // Only a waiting writer needs the wake-up; without one the release writes nothing shared.
    if (writer_.load(std::memory_order_seq_cst) != 0) s.readers.notify_all();
}

void ReadMostlyLock::lock() noexcept {
    writers_.lock();
    writer_.store(1, std::memory_order_seq_cst);
    int used = used_.load(std::memory_order_seq_cst);
    for (int i = 0; i < used; ++i) {
        for (int n = slots_[i].readers.load(std::memory_order_seq_cst); n != 0;
             n = slots_[i].readers.load(std::memory_order_seq_cst))
            slots_[i].readers.wait(n, std::memory_order_seq_cst);
    }
}

void ReadMostlyLock::unlock() noexcept {
    writer_.store(0, std::memory_order_seq_cst);
    writer_.notify_all();
    writers_.unlock();
}

} // namespace tervalo::core
