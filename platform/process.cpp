/*
 * Handles console signals, detached threads, restarts and child programs. The console signals are
 * blocked and taken by one thread in sigwait, which turns them into console events for the
 * handler. Blocking has to come before other threads are started, or a thread with an open mask
 * may take a signal at its default action. A signal mask survives both exec and spawn, so
 * restartProcess unblocks first and startProgram gives the child an empty mask.
 */
#include "platform/process.h"

#include <pthread.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace tervalo::platform {

namespace {
// Clearing this does not end the signal thread: it goes on waiting and drops what it receives.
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

// Owns the ThreadStart and frees it once the body is over. An exception leaving a thread's start
// function would terminate the process, so it ends here.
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
    // With a PTHREAD_STACK_MIN of 16384, smaller requests rise to 65536, which is just what the
    // signal thread asks for.
    std::size_t size = stackSize < static_cast<std::size_t>(PTHREAD_STACK_MIN) * 4
                           ? static_cast<std::size_t>(PTHREAD_STACK_MIN) * 4
                           : stackSize;
    pthread_attr_setstacksize(&attr, size);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* s = new ThreadStart{std::move(body)};
    pthread_t t;
    int rc = pthread_create(&t, &attr, threadMain, s);
    pthread_attr_destroy(&attr);
    // No thread took over s, so it is freed here.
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
    // sigwait needs the signals blocked in the thread that waits, and the new thread inherits this
    // mask.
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
    // This reaches only the calling thread; the others keep their masks.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int restartProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // If execv fails, delivery stays off and the signals stay unblocked in this thread.
    stopConsoleSignalThread();
    execv(args[0], args.data());
    return errno;
}

namespace {
// Gives the program `fd` as its descriptor `target`.
void addDescriptor(posix_spawn_file_actions_t& actions, int fd, int target) {
    if (fd == kInherit) return;
    if (fd == kNullDevice)
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, fd, target);
}
} // namespace

int startProgram(const ProgramStart& start, int& pid) {
    pid = -1;
    if (start.argv.empty() || start.argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    for (const auto& a : start.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    // The child runs these actions in the order they are added: standard streams, further
    // descriptors, then the change of folder.
    addDescriptor(actions, start.input, 0);
    addDescriptor(actions, start.output, 1);
    addDescriptor(actions, start.error, 2);
    for (const auto& [fd, as] : start.passed)
        posix_spawn_file_actions_adddup2(&actions, fd, as);
    if (!start.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.directory.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int rc = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) pid = child;
    return rc;
}

void lowerPriority() {
    setpriority(PRIO_PROCESS, 0, 19);
    // SCHED_IDLE accepts only priority 0.
    sched_param p{};
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
}

} // namespace tervalo::platform
