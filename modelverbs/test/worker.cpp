// Commands that run command texts away from the session's main loop, to try out and drive the core's thread
// pool: a worker thread of its own, pool tasks, a private command queue, a pool measurement, and the detached
// console. The commands run on the session's own work file; the dispatcher takes the core lock for each.
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core.h"

namespace {

// The private command queue: texts taken from the head, put at the head or appended at the tail. It is
// shared by every session of the process and by pool threads, so it has a lock of its own.
struct QueueNode {
    QueueNode* next;
    char text[1];
};
std::mutex g_queueLock;
QueueNode* g_queue = nullptr;

QueueNode* newNode(const char* text) {
    std::size_t n = std::strlen(text);
    auto* node = static_cast<QueueNode*>(Malloc(sizeof(QueueNode) + n));
    if (!node) return nullptr;
    node->next = nullptr;
    std::memcpy(node->text, text, n + 1);
    return node;
}

QueueNode* takeHead() {
    std::lock_guard lock(g_queueLock);
    QueueNode* head = g_queue;
    if (head) g_queue = head->next;
    return head;
}

bool queueEmpty() {
    std::lock_guard lock(g_queueLock);
    return g_queue == nullptr;
}

// A pool task that runs a command text (a copy it frees) on the work file.
int commandTask(void* a, void* b, void*) {
    auto* ctx = static_cast<WorkFile*>(a);
    auto* text = static_cast<char*>(b);
    CR_free(SYSdispatchBefehl(ctx, text));
    Free(text);
    return 0;
}

bool dispatchCommand(WorkFile* ctx, const char* text) {
    char* copy = SYSstrdup(text);
    if (!copy) return false;
    if (SYSthreadpoolDispatch(commandTask, ctx, copy, nullptr) != 0) {
        Free(copy);
        return false;
    }
    return true;
}

// The measuring task of ParTest: sleeps a while by its number, then keeps a processor busy.
int measuringTask(void* a, void* b, void*) {
    auto* ctx = static_cast<WorkFile*>(a);
    int n = static_cast<int>(reinterpret_cast<std::intptr_t>(b));
    SYSsleep(n * 200);
    volatile unsigned sink = 0;
    for (int loop = 0; loop < 8; ++loop)
        for (unsigned i = 0; i < 200000000u; ++i) sink = sink + i * 7u;
    IOwprintf(DBgetIOpipes(ctx), "%d\n", n);
    return 0;
}

void ignoreOutput(const char*, void*, void*) {}

unsigned shortId(const std::thread& t) {
    return static_cast<unsigned>(std::hash<std::thread::id>{}(t.get_id()) & 0xFFFF);
}

// The worker block: the work file and the command text, owned by the worker thread.
struct WorkerBlock {
    WorkFile* ctx;
    char text[1];
};

void _workerThread(WorkerBlock* block) {
    CR_free(SYSdispatchBefehlEx(block->ctx, block->text, 0));
    IOwprintf(DBgetIOpipes(block->ctx), "Worker finished\n");
    Free(block);
}

} // namespace

TERVALO_EXPORT CommandResult NewTervalo(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc < 1) {
        IOwprintf(pipes, "NewTervalo <commands>\n");
        return 1;
    }
    std::size_t n = std::strlen(argv[0]);
    auto* block = static_cast<WorkerBlock*>(Malloc(sizeof(WorkerBlock) + n));
    if (!block) return 1;
    block->ctx = ctx;
    std::memcpy(block->text, argv[0], n + 1);
    unsigned id = 0;
    try {
        std::thread worker(_workerThread, block);
        id = shortId(worker);
        worker.detach();
    } catch (...) {
        Free(block);
    }
    IOwprintf(pipes, "Worker started\n");
    IOpprintf("ThreadID: Modelverbs, test, NewTervalo(_workerThread): 0x%04x\n", id);
    return 0;
}

TERVALO_EXPORT CommandResult Threadpool(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "START") && argc > 1) dispatchCommand(ctx, argv[1]);
    if (SYShasSwitch(argc, argv, "WAIT")) {
        SYSthreadpoolWaitEmpty(nullptr);
        while (!queueEmpty()) SYSsleep(1);
    }
    if (SYShasSwitch(argc, argv, "EXEC")) {
        while (QueueNode* node = takeHead()) {
            int status = 0;
            CR_free(SYSdispatchBefehlDirect(ctx, node->text, &status));
            Free(node);
        }
    }
    return SYSthreadpoolSize();
}

TERVALO_EXPORT CommandResult Dispatch(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    if (argc == 1) {
        if (QueueNode* node = newNode(argv[0])) {
            std::lock_guard lock(g_queueLock);
            node->next = g_queue;
            g_queue = node;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "/END") == 0) {
        if (QueueNode* node = newNode(argv[0])) {
            std::lock_guard lock(g_queueLock);
            QueueNode** tail = &g_queue;
            while (*tail) tail = &(*tail)->next;
            *tail = node;
        }
    } else if (std::strcmp(argv[1], "/TP") == 0) {
        dispatchCommand(ctx, argv[0]);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ParTest(int, char**, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "Seriell:\n");
    for (int i = 0; i < 2; ++i) {
        SYSsleep(2000);
        IOwprintf(pipes, "%d\n", i);
    }
    IOwprintf(pipes, "Parallel:\n");
    for (int n = 0; n < 10; ++n)
        SYSthreadpoolDispatch(measuringTask, ctx, reinterpret_cast<void*>(static_cast<std::intptr_t>(n)), nullptr);
    IOwprintf(pipes, "Dispatch fertig\n");
    SYSthreadpoolWaitEmpty(nullptr);
    IOwprintf(pipes, "Funktion fertig\n");
    return 0;
}

TERVALO_EXPORT CommandResult TervaloDetach(int, char**, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The main thread's slots exist only once it has asked for its index; without them the settings below
    // would go nowhere.
    IOgetCurrentThreadIndex(pipes);
    IORingBuffer* ring = IOringbufferCreate(1);
    IOthreadParameter(pipes, 0, 5, reinterpret_cast<intptr_t>(ring));
    IOthreadParameter(pipes, 0, 2, reinterpret_cast<intptr_t>(&ignoreOutput));
    IOthreadParameter(pipes, 0, 7, 0);
    return 0;
}
