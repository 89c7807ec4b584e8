// Event objects: numbered signals of the process that one thread sets and another waits for.
//
// Owns: the table of events by number. Numbers are handed out by SYSeventCreate and never reused, so a
// number that was closed stays unknown. An event is auto-reset: a wait that sees it set takes the signal, so
// each SIGNAL releases one WAIT. A waiter gives up the core lock while it waits.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "codes.h"
#include "database.h"
#include "internal/lock.h"
#include "system.h"

namespace {
struct Event {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
};

struct Table {
    std::mutex lock;
    std::map<long, std::shared_ptr<Event>> events;
    long next = 1;
};

Table& table() {
    static auto* t = new Table(); // waiters on other threads may outlive static destruction
    return *t;
}

std::shared_ptr<Event> find(long number) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.events.find(number);
    return it == t.events.end() ? nullptr : it->second;
}
} // namespace

long SYSeventCreate() noexcept {
    try {
        Table& t = table();
        std::lock_guard guard(t.lock);
        long n = t.next++;
        t.events.emplace(n, std::make_shared<Event>());
        return n;
    } catch (...) {
        return 0;
    }
}

int SYSeventClose(long number) noexcept {
    Table& t = table();
    std::shared_ptr<Event> e;
    {
        std::lock_guard guard(t.lock);
        auto it = t.events.find(number);
        if (it == t.events.end()) return ERR_ARGUMENTS;
        e = it->second;
        t.events.erase(it);
    }
    // Waiters wake and find their event gone.
    std::lock_guard guard(e->lock);
    e->changed.notify_all();
    return 0;
}

int SYSeventSignal(long number) noexcept {
    std::shared_ptr<Event> e = find(number);
    if (!e) return ERR_ARGUMENTS;
    std::lock_guard guard(e->lock);
    e->set = true;
    e->changed.notify_one();
    return 0;
}

int SYSeventWait(WorkFile* ctx, long number, long milliseconds) noexcept {
    std::shared_ptr<Event> e = find(number);
    if (!e) return -1;
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds < 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    tervalo::core::CoreLockReleased unlocked;
    std::unique_lock guard(e->lock);
    for (;;) {
        if (e->set) {
            e->set = false;
            return 0;
        }
        if (!find(number)) return -1;
        // A user break ends the wait like its time running out.
        if (ctx && (DBgetBreak(ctx) & 0xE)) return 1;
        Clock::time_point now = Clock::now();
        if (!forever && now >= end) return 1;
        Clock::time_point until = now + std::chrono::milliseconds(50);
        if (!forever && end < until) until = end;
        e->changed.wait_until(guard, until);
    }
}
