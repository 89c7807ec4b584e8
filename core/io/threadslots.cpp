// Thread slots and console input ring buffers: how a command run on a connection thread writes its console
// output to its web client and reads its console input from what later requests send.
//
// What it owns: the table of io threads (index -> slots) and the register of live ring buffers. What it
// promises:
//   - a thread's index is fixed at its first call (0 for the session's main thread, then 1, 2, ... never
//     reused); its slots live until the thread ends or calls IOthreadDied;
//   - a ring buffer handle is looked up in the register on every use, so a handle of a deleted buffer (a
//     click for a command that just ended) is refused, never followed; a reader holds its buffer while it
//     waits, so a delete meanwhile only ends its input;
//   - a reader waits with the core lock released: the writer (a web request) may hold it.
//
// Ring buffer states: open (IOringbufferCreate) -> closed (IOringbufferDelete: removed from the register,
// waiting readers see the end of input, bytes not yet read are dropped).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/lock.h"
#include "internal/session.h"
#include "internal/threadslots.h"
#include "io.h"
#include "system.h"

struct IORingBuffer {
    std::mutex lock;
    std::condition_variable changed;
    std::string bytes;
    std::size_t capacity = 64 * 1024;
    bool closed = false;
};

namespace {

constexpr int kSlots = 8;

struct ThreadSlots {
    std::atomic<intptr_t> value[kSlots]{};
};

std::mutex& tableLock() {
    static auto* m = new std::mutex();
    return *m;
}
// Nodes of a map stay where they are: a thread keeps a pointer to its own.
std::map<int, ThreadSlots>& table() {
    static auto* t = new std::map<int, ThreadSlots>();
    return *t;
}
std::atomic<int> g_nextIndex{1};

std::mutex& ringLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::map<IORingBuffer*, std::shared_ptr<IORingBuffer>>& rings() {
    static auto* r = new std::map<IORingBuffer*, std::shared_ptr<IORingBuffer>>();
    return *r;
}

std::shared_ptr<IORingBuffer> findRing(IORingBuffer* ring) {
    std::lock_guard lock(ringLock());
    auto it = rings().find(ring);
    return it == rings().end() ? nullptr : it->second;
}

// The calling thread's entry; removed when the thread ends.
struct OwnEntry {
    int index = -1;
    ThreadSlots* slots = nullptr;
    ~OwnEntry() { drop(); }
    void drop() {
        if (index < 0) return;
        std::lock_guard lock(tableLock());
        table().erase(index);
        index = -1;
        slots = nullptr;
    }
};
thread_local OwnEntry t_own;

ThreadSlots* ownSlots(IOPipes* pipes) {
    if (t_own.slots) return t_own.slots;
    int index = pipes && std::this_thread::get_id() == pipes->mainThread ? 0 : g_nextIndex.fetch_add(1);
    std::lock_guard lock(tableLock());
    t_own.index = index;
    t_own.slots = &table()[index];
    return t_own.slots;
}

// Takes one input line from the front of the buffer's bytes; false when no line is complete yet.
bool takeLine(std::string& bytes, std::string& line, bool atEnd) {
    std::size_t end = bytes.find_first_of(std::string_view("\n\0", 2));
    if (end == std::string::npos) {
        if (!atEnd || bytes.empty()) return false;
        line = bytes;
        bytes.clear();
        return true;
    }
    line = bytes.substr(0, end);
    std::size_t next = end + 1;
    // "\n" then the writer's terminating NUL: one line.
    if (bytes[end] == '\n' && next < bytes.size() && bytes[next] == '\0') ++next;
    bytes.erase(0, next);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

} // namespace

namespace tervalo::core {

bool threadOutput(const char* text, std::size_t length) {
    ThreadSlots* s = t_own.slots;
    if (!s) return false;
    auto callback = reinterpret_cast<IOThreadOutput>(s->value[2].load());
    if (!callback) return false;
    std::string copy(text, length);
    callback(copy.c_str(), reinterpret_cast<void*>(s->value[3].load()), reinterpret_cast<void*>(s->value[4].load()));
    return true;
}

int readThreadRing(IOPipes* pipes, std::string& line) {
    ThreadSlots* s = t_own.slots;
    if (!s) return -1;
    auto* handle = reinterpret_cast<IORingBuffer*>(s->value[5].load());
    if (!handle) return -1;
    std::shared_ptr<IORingBuffer> ring = findRing(handle);
    if (!ring) return 0;
    CoreLockReleased unlocked;
    std::unique_lock lock(ring->lock);
    for (;;) {
        if (takeLine(ring->bytes, line, ring->closed)) {
            ring->changed.notify_all();
            return 1;
        }
        if (ring->closed) return 0;
        if (pipes && (pipes->eoj || SYSexitRequested())) return -1;
        ring->changed.wait_for(lock, std::chrono::milliseconds(500));
    }
}

} // namespace tervalo::core

int IOgetCurrentThreadIndex(IOPipes* pipes) noexcept {
    try {
        ownSlots(pipes);
        return t_own.index;
    } catch (...) {
        return -1;
    }
}

intptr_t IOthreadParameter(IOPipes*, int thread, int slot, intptr_t value) noexcept {
    if (slot < 2 || slot >= kSlots) return 0;
    auto apply = [&](ThreadSlots& s) -> intptr_t {
        if (slot == 6) return s.value[5].load();
        return s.value[slot].exchange(value);
    };
    // A thread's own entry is removed only by that thread; another's only under the table's lock.
    if (t_own.slots && thread == t_own.index) return apply(*t_own.slots);
    std::lock_guard lock(tableLock());
    auto it = table().find(thread);
    return it == table().end() ? 0 : apply(it->second);
}

IORingBuffer* IOringbufferCreate(int kind) noexcept {
    if (kind != 1) return nullptr;
    try {
        auto ring = std::make_shared<IORingBuffer>();
        std::lock_guard lock(ringLock());
        rings()[ring.get()] = ring;
        return ring.get();
    } catch (...) {
        return nullptr;
    }
}

int IOringbufferWrite(IORingBuffer* handle, const void* bytes, int length, int* written) noexcept {
    if (written) *written = 0;
    std::shared_ptr<IORingBuffer> ring = findRing(handle);
    if (!ring || length < 0 || (length > 0 && !bytes)) return 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    std::unique_lock lock(ring->lock);
    while (done < length) {
        if (ring->closed) break;
        std::size_t room = ring->capacity - std::min(ring->capacity, ring->bytes.size());
        if (room == 0) {
            if (ring->changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
            continue;
        }
        std::size_t n = std::min<std::size_t>(room, static_cast<std::size_t>(length - done));
        ring->bytes.append(p + done, n);
        done += static_cast<int>(n);
        ring->changed.notify_all();
    }
    if (written) *written = done;
    return done == length ? 0 : 1;
}

int IOringbufferDelete(IORingBuffer* handle) noexcept {
    std::shared_ptr<IORingBuffer> ring;
    {
        std::lock_guard lock(ringLock());
        auto it = rings().find(handle);
        if (it == rings().end()) return 1;
        ring = it->second;
        rings().erase(it);
    }
    std::lock_guard lock(ring->lock);
    ring->closed = true;
    ring->bytes.clear();
    ring->changed.notify_all();
    return 0;
}

int IOthreadDied(IOPipes*) noexcept {
    t_own.drop();
    return 0;
}
