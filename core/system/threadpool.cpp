// The core's thread pool.
//
// Owns: the worker threads (the number of processors, at least 2), the queue of tasks, and a tree of task
// nodes. Every task dispatched from a pool task is a child of that task; a node is complete when its own
// function has returned and all its children are complete, and only then does it count down its parent.
//
// Invariants:
//   - a waiting pool task waits only for its own descendants (never itself, its ancestors or its siblings),
//     and meanwhile runs queued tasks of its own subtree on its thread, so nested waits cannot occupy every
//     worker while the children they wait for sit in the queue;
//   - a waiter outside the pool waits until nothing is queued or running;
//   - a waiter gives up the core lock completely while it waits and retakes it to the same depth.
//
// Node states: queued (SYSthreadpoolDispatch) -> running (worker or helping waiter) -> returned (function
// done, children outstanding) -> complete (finish) -> freed.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "io.h"
#include "system.h"

namespace {
struct Node {
    PoolTask task;
    void* a;
    void* b;
    void* c;
    Node* parent;
    int outstanding = 1;  // itself until its function returns, plus each incomplete child
};

struct Pool {
    std::mutex lock;
    // Workers wait for work, waiters for completions, each on their own: a task queued wakes one worker,
    // and a task done wakes no worker. Waking every thread for every task cost the processors more than
    // short tasks do.
    std::condition_variable work;
    std::condition_variable done;
    int waitersInside = 0;  // waiting pool tasks: woken by every completion and every task queued (to help)
    int waitersOutside = 0; // waiting threads outside the pool: woken when nothing is left
    std::deque<Node*> queue;
    int total = 0;  // nodes not yet complete
    int size = 0;
    bool started = false;
};

Pool& pool() {
    // Never destroyed: workers may still wait on it while the process ends.
    static Pool* p = new Pool();
    return *p;
}

thread_local Node* t_current = nullptr;
thread_local bool t_worker = false;

// Counts a node down; at zero it is complete, counts its parent down and is freed. Pool lock held.
void finish(Pool& p, Node* n) {
    while (n && --n->outstanding == 0) {
        Node* parent = n->parent;
        delete n;
        --p.total;
        n = parent;
    }
    if (p.waitersInside > 0 || (p.waitersOutside > 0 && p.total == 0)) p.done.notify_all();
}

void run(Pool& p, Node* n) {
    Node* saved = t_current;
    t_current = n;
    try {
        n->task(n->a, n->b, n->c);
    } catch (...) {
        IOpprintf("Thread-Pool: Aufgabe mit Ausnahme beendet\n");
    }
    t_current = saved;
    std::lock_guard guard(p.lock);
    finish(p, n);
}

bool isDescendant(const Node* n, const Node* of) {
    for (const Node* q = n->parent; q; q = q->parent)
        if (q == of) return true;
    return false;
}

void worker() {
    t_worker = true;
    Pool& p = pool();
    for (;;) {
        Node* n;
        {
            std::unique_lock guard(p.lock);
            p.work.wait(guard, [&] { return !p.queue.empty(); });
            n = p.queue.front();
            p.queue.pop_front();
        }
        run(p, n);
    }
}

void start(Pool& p) {
    if (p.started) return;
    p.started = true;
    p.size = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    for (int i = 0; i < p.size; ++i) std::thread(worker).detach();
}
} // namespace

int SYSthreadpoolDispatch(PoolTask task, void* a, void* b, void* c, PoolGroup* group) noexcept {
    (void)group;
    if (!task) return 1;
    try {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        start(p);
        Node* n = new Node{task, a, b, c, t_current};
        if (n->parent) ++n->parent->outstanding;
        ++p.total;
        p.queue.push_back(n);
        p.work.notify_one();
        if (p.waitersInside > 0) p.done.notify_all();
        return 0;
    } catch (...) {
        return 1;
    }
}

int SYSthreadpoolWaitEmpty(PoolGroup* group) noexcept {
    (void)group;
    Pool& p = pool();
    Node* self = t_current;
    int depth = SYSsyncReleaseAll();
    try {
        std::unique_lock guard(p.lock);
        for (;;) {
            // Done: outside the pool when nothing is left; on a task when only the task itself is outstanding.
            if (self ? self->outstanding == 1 : p.total == 0) break;
            Node* mine = nullptr;
            if (t_worker && self) {
                auto it = std::find_if(p.queue.begin(), p.queue.end(), [&](Node* n) { return isDescendant(n, self); });
                if (it != p.queue.end()) {
                    mine = *it;
                    p.queue.erase(it);
                }
            }
            if (mine) {
                guard.unlock();
                run(p, mine);
                guard.lock();
                continue;
            }
            int& waiters = self ? p.waitersInside : p.waitersOutside;
            ++waiters;
            p.done.wait(guard);
            --waiters;
        }
    } catch (...) {
    }
    SYSsyncRetake(depth);
    return 0;
}

int SYSthreadpoolSize() noexcept {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    start(p);
    return p.size;
}
