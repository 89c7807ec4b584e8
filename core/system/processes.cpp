// The programs the session starts (SYSstartProcess, SYSwaitProcess, SYSreleaseProcess): every command and
// service that starts a program (ShellExec, f_SendTo, mail, reports, printing, the WMS's archiver, the
// database tool of the tree-cadastre service, systemctl) starts it here, so that each gets the same clean
// start: an argument vector and no shell, an empty signal mask and default signal actions (see
// platform/process), and no standard input from the session's command script unless the caller gives one.
//
// A program's states: started (SYSstartProcess) -> running -> collected, by a wait that saw its end
// (SYSwaitProcess answers 0) or in the background once the caller let it go (SYSreleaseProcess). A wait may
// end early (its time, Ctrl-C, the end of the session) and leave the program running; the caller then waits
// again or lets it go.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "database.h"
#include "platform/process.h"
#include "system.h"

namespace {

// How often a wait for the session's break looks: Ctrl-C and SIGTERM set it from the signal thread, which
// cannot wake a thread that waits for a child.
constexpr int kBreakLookMs = 100;

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A descriptor that becomes readable when the child ends (Linux 5.3), or -1 where there is none.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

int SYSstartProcess(const ProcessStart& start, int* pid) noexcept {
    if (pid) *pid = -1;
    if (!start.argv || !start.argv[0] || !pid) return EINVAL;
    try {
        tervalo::platform::ProgramStart p;
        for (const char* const* a = start.argv; *a; ++a)
            p.argv.emplace_back(*a);
        if (start.directory) p.directory = start.directory;
        p.input = start.input;
        p.output = start.output;
        p.error = start.error;
        return tervalo::platform::startProgram(p, *pid);
    } catch (...) {
        return ENOMEM;
    }
}

int SYSwaitProcess(int pid, int* exitCode, WorkFile* ctx, long milliseconds) noexcept {
    if (exitCode) *exitCode = -1;
    if (pid <= 0) return -1;
    using Clock = std::chrono::steady_clock;
    const bool limited = milliseconds >= 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limited ? milliseconds : 0);
    int fd = processDescriptor(pid);
    int answer = 1;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (exitCode) *exitCode = exitCodeOf(status);
            answer = 0;
            break;
        }
        if (r < 0 && errno != EINTR) {
            answer = -1;
            break;
        }
        if (ctx && (DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME))) break;
        long slice = ctx ? kBreakLookMs : 1000;
        if (limited) {
            long left = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) break;
            slice = std::min(slice, left);
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            (void)poll(&p, 1, static_cast<int>(slice));
        } else {
            // Without a process descriptor the wait looks again soon.
            SYSsleep(static_cast<int>(std::min<long>(slice, 20)));
        }
    }
    if (fd >= 0) close(fd);
    return answer;
}

void SYSreleaseProcess(int pid) noexcept {
    if (pid <= 0) return;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: collected now if it has ended, else it stays a zombie until the session ends.
        int status = 0;
        (void)waitpid(pid, &status, WNOHANG);
    }
}
