// Per-thread quit messages and the process exit request.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "bodies.h"
#include "codes.h"
#include "database.h"
#include "internal/session.h"
#include "internal/threads.h"
#include "io.h"
#include "system.h"

namespace tervalo::core {
namespace {
// Never destroyed: detached threads (end of job, splash) may still wait here while the process exits.
struct QuitState {
    std::mutex lock;
    std::condition_variable cv;
    // An id in posted stays there until that thread's wait takes it, so a quit posted before the
    // wait begins is not lost.
    std::set<unsigned long> waiting, posted;
};
QuitState& quitState() {
    static QuitState* s = new QuitState();
    return *s;
}

std::atomic<bool> g_exitRequested{false};
std::atomic<bool> g_exitWithoutSave{false};
// -1 until an exit is requested; exitNotSaved may overwrite -1 and 0, but not a positive code.
std::atomic<int> g_exitCode{-1};
} // namespace

// Registering ahead of SYSwaitForQuit lets postQuitToEndOfJobThreads reach a thread that is not
// waiting yet.
void registerEndOfJobThread() {
    std::lock_guard lock(quitState().lock);
    quitState().waiting.insert(SYSgetCurrentThreadId());
}

void postQuitToEndOfJobThreads() {
    std::lock_guard lock(quitState().lock);
    for (auto id : quitState().waiting) quitState().posted.insert(id);
    // One condition variable serves all waiters, so all are woken and each looks for its own id.
    quitState().cv.notify_all();
}

bool exitWithoutSave() { return g_exitWithoutSave; }

void resetExitState() {
    g_exitWithoutSave = false;
    g_exitRequested = false;
    g_exitCode = -1;
}

void exitNotSaved() {
    int code = g_exitCode.load();
    // A failed exchange reloads code, so a positive code set meanwhile ends the loop: -1 and 0
    // become 1, 3 stays 3.
    while (code <= 0 && !g_exitCode.compare_exchange_weak(code, 1)) {
    }
}

void requestExit(int exitCode) {
    g_exitCode = exitCode;
    // The code is stored before the flag, so whoever sees the flag also finds the code; the
    // console is woken last.
    g_exitRequested = true;
    wakeConsole();
}

} // namespace tervalo::core

using namespace tervalo::core;

int SYSexitRequested() noexcept { return g_exitRequested ? 1 : 0; }

// The break word is the root's own, echo and error level the session's (as DBgetBreak, getEcho and
// getErrorLevel find them).
bool SYSwatchPasses(WorkFile* ctx, PassWatch& w) noexcept {
    RootRecord* root = rootOf(ctx);
    RootRecord* session = sessionOf(ctx);
    // On false, w has not been touched.
    if (!root || !session || !root->pipes) return false;
    // These are addresses of live fields, so w must not be used after the records have gone.
    w.breakWord = &root->breakWord;
    w.endOfJob = &root->pipes->eoj;
    w.exit = &g_exitRequested;
    w.echo = &session->echo;
    w.errorLevel = &session->errorLevel;
    return true;
}

int SYSwaitForQuit(int timeoutMilliseconds) noexcept {
    std::unique_lock lock(quitState().lock);
    unsigned long id = SYSgetCurrentThreadId();
    quitState().waiting.insert(id);
    auto done = [&] { return quitState().posted.count(id) != 0; };
    bool got = true;
    // A negative timeout waits without limit; 0 just tests whether a quit is already posted.
    if (timeoutMilliseconds < 0)
        quitState().cv.wait(lock, done);
    else
        got = quitState().cv.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), done);
    // A timeout also ends the registration, so a later broadcast misses this thread until it
    // registers or waits again.
    quitState().waiting.erase(id);
    quitState().posted.erase(id);
    return got ? 0 : 1;
}

int SYSpostQuit(unsigned long threadId) noexcept {
    std::lock_guard lock(quitState().lock);
    quitState().posted.insert(threadId);
    quitState().cv.notify_all();
    return 0;
}

int SYSrequestProcessEnd(WorkFile* ctx, int exitCode, int save) noexcept {
    (void)ctx;
    // Set before the exit flag, so that whoever sees the request also sees this; a non-zero save
    // does not clear an earlier "without save".
    if (!save) g_exitWithoutSave = true;
    requestExit(exitCode);
    return 0;
}

int SYSprocessExitCode() noexcept { return g_exitCode.load(); }

unsigned long SYSgetCurrentThreadId() noexcept { return static_cast<unsigned long>(pthread_self()); }

void SYSsleep(int milliseconds) noexcept {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
