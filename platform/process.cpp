#include "platform/process.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tervalo::platform {

namespace {
std::atomic<bool> g_signalsActive{false};

sigset_t consoleSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

struct ThreadStart {
    std::function<void()> body;
};

void* threadMain(void* arg) {
    auto* s = static_cast<ThreadStart*>(arg);
    try {
        s->body();
    } catch (...) {
    }
    delete s;
    return nullptr;
}
} // namespace

bool startThread(std::function<void()> body, std::size_t stackSize) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    std::size_t size = stackSize < static_cast<std::size_t>(PTHREAD_STACK_MIN) * 4
                           ? static_cast<std::size_t>(PTHREAD_STACK_MIN) * 4
                           : stackSize;
    pthread_attr_setstacksize(&attr, size);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* s = new ThreadStart{std::move(body)};
    pthread_t t;
    int rc = pthread_create(&t, &attr, threadMain, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return false;
    }
    return true;
}

void blockConsoleSignals() {
    sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void startConsoleSignalThread(std::function<void(ConsoleEvent)> handler) {
    sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_signalsActive = true;
    startThread(
        [handler, set]() {
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) continue;
                if (!g_signalsActive) continue;
                switch (sig) {
                case SIGINT:
                    handler(CONSOLE_CTRL_C);
                    break;
                case SIGQUIT:
                    handler(CONSOLE_BREAK);
                    break;
                case SIGTERM:
                case SIGHUP:
                    handler(CONSOLE_CLOSE);
                    break;
                default:
                    break;
                }
            }
        },
        64 * 1024);
}

void stopConsoleSignalThread() {
    g_signalsActive = false;
    sigset_t set = consoleSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int restartProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    stopConsoleSignalThread();
    execv(args[0], args.data());
    return errno;
}

void lowerPriority() {
    setpriority(PRIO_PROCESS, 0, 19);
    sched_param p{};
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
}

} // namespace tervalo::platform
