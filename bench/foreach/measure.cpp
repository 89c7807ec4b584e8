// The command the benchmark runs for every object: the total length of the open object's texts.
//
// Each thread adds into a counter of its own cache line, so that the tasks of ForeachParallel do not meet
// on one shared counter; the total adds them up.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core.h"

namespace {
struct alignas(64) Counter {
    std::atomic<long long> value{0};
};
std::mutex g_lock;
std::vector<std::unique_ptr<Counter>> g_counters;

Counter& threadCounter() {
    thread_local Counter* mine = [] {
        std::lock_guard lock(g_lock);
        g_counters.push_back(std::make_unique<Counter>());
        return g_counters.back().get();
    }();
    return *mine;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) CommandResult BenchTextLength(int, char**, WorkFile* ctx) {
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return 1;
    long long n = 0;
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
        char buffer[256];
        if (DBreturnTextString(t, buffer, static_cast<int>(sizeof buffer)) == 0)
            n += static_cast<long long>(std::strlen(buffer));
    }
    // Only this thread writes its counter: a plain add, no locked instruction.
    Counter& c = threadCounter();
    c.value.store(c.value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    return 0;
}

// The total so far as a text, and a reset; called when no batch runs.
__attribute__((visibility("default"))) CommandResult BenchTextLengthTotal(int, char**, WorkFile*) {
    long long total = 0;
    {
        std::lock_guard lock(g_lock);
        for (auto& c : g_counters)
            total += c->value.exchange(0);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld", total);
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}

} // extern "C"
