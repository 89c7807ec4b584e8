// The navigation service "MAPTRIP": the session's road to the navigation program. On this platform the
// program is the stand-in shipped beside the executable (tervalo-maptrip), which speaks for the navigation
// device: the service's start operation starts it when it is not running, its operations send it control
// codes and requests, its stop operation ends it.
//
// The service and the stand-in talk over one socket pair, the stand-in's end being its descriptor 3, so no
// name on disk is needed and the stand-in ends with the session that started it (end of file). Each message
// is a head line and its bytes:
//   service  "CODE <n>\n" code               stand-in "OK 0\n" or "ERR <n>\n" message
//   service  "REQUEST <n>\n" name "\n" text  stand-in "OK <n>\n" answer or "ERR <n>\n" message
//   service  "STOP 0\n"                       stand-in "OK 0\n", then it ends
// The answer of a request replaces the request text (Navigation returns it). A position answered to
// "GETPOS" ("x y") is also kept as the core variable "GPS-Pos", where the waypoint list takes its default
// start; an empty answer (no position known) clears it. Every answer is awaited 10 seconds at most.
//
// States (the descriptor g_link.fd and the child g_link.pid, under g_link.lock):
//   none --start(navStart)--> running --stop(navStop)--> none
//   running --the stand-in is gone (a send or an answer fails, navDrop)--> none
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "io.h"
#include "platform/path.h"
#include "platform/process.h"
#include "services.h"
#include "system.h"

namespace {

constexpr int kStartFailed = 421;
constexpr int kAnswerMs = 10000;
constexpr std::size_t kMaxAnswer = 1u << 20;

struct Link {
    std::mutex lock;
    int fd = -1;
    pid_t pid = -1;
};
Link g_link;

// The stand-in: beside the executable, else in the build's program folder beside the data folder (test
// programs run from other folders).
std::string navProgram() {
    std::string beside = tervalo::platform::executableDirectory() + "/tervalo-maptrip";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    std::string installed = std::string(SYSdataDirectory()) + "/../../bin/tervalo-maptrip";
    if (access(installed.c_str(), X_OK) == 0) return installed;
    return beside;
}

// Ends the link to a stand-in that is gone or stopped; its process is waited for.
void navDrop(Link& l) {
    if (l.fd >= 0) ::close(l.fd);
    l.fd = -1;
    if (l.pid > 0) {
        int status = 0;
        // It ends at the end of file; one that does not within the answer time is ended.
        for (int i = 0; i < 100; ++i) {
            pid_t r = waitpid(l.pid, &status, WNOHANG);
            if (r == l.pid || (r < 0 && errno != EINTR)) {
                l.pid = -1;
                return;
            }
            usleep(20 * 1000);
        }
        kill(l.pid, SIGKILL);
        while (waitpid(l.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    l.pid = -1;
}

bool sendAll(int fd, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
        ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `want` bytes are there or the time is up.
bool readSome(int fd, std::string& into, std::size_t want, std::chrono::steady_clock::time_point until) {
    char buffer[4096];
    while (into.size() < want) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - into.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// One exchange: false when the stand-in is gone (the link is dropped); `ok` tells OK from ERR.
bool navExchange(Link& l, const char* verb, const std::string& body, bool& ok, std::string& answer) {
    if (l.fd < 0) return false;
    std::string message = std::string(verb) + " " + std::to_string(body.size()) + "\n" + body;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    std::string head;
    bool fine = sendAll(l.fd, message);
    // The head line, a byte at a time: the answer's bytes follow it at once.
    while (fine && (head.empty() || head.back() != '\n')) {
        if (head.size() > 64 || !readSome(l.fd, head, head.size() + 1, until)) fine = false;
    }
    std::size_t length = 0;
    if (fine) {
        char word[8] = "";
        unsigned long n = 0;
        fine = std::sscanf(head.c_str(), "%7s %lu", word, &n) == 2 && n <= kMaxAnswer &&
               (std::strcmp(word, "OK") == 0 || std::strcmp(word, "ERR") == 0);
        ok = fine && std::strcmp(word, "OK") == 0;
        length = n;
    }
    answer.clear();
    if (fine) fine = readSome(l.fd, answer, length, until);
    if (!fine) navDrop(l);
    return fine;
}

void navReport(WorkFile* ctx, const std::string& message) {
    SYSmessageShow(ctx, "MAPTRIP", 1, message.c_str());
}

int navStart(WorkFile* ctx) {
    std::lock_guard hold(g_link.lock);
    if (g_link.fd >= 0) {
        // Still there? A stand-in that ended on its own leaves the link readable at its end.
        pollfd p{g_link.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) return 0;
        navDrop(g_link);
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return kStartFailed;
    // Started as every program of the session is (no signal of the session's blocked or ignored), the link
    // as its descriptor 3.
    tervalo::platform::ProgramStart start;
    start.argv = {navProgram()};
    start.passed = {{pair[1], 3}};
    int pid = -1;
    int rc = tervalo::platform::startProgram(start, pid);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        return kStartFailed;
    }
    g_link.fd = pair[0];
    g_link.pid = pid;
    // The stand-in is up when it answers; one that cannot run ends at once.
    bool ok = false;
    std::string answer;
    if (!navExchange(g_link, "CODE", "0", ok, answer)) return kStartFailed;
    (void)ctx;
    return 0;
}

int navStop(WorkFile* ctx) {
    std::lock_guard hold(g_link.lock);
    if (g_link.fd < 0) return 0;
    bool ok = false;
    std::string answer;
    if (navExchange(g_link, "STOP", "", ok, answer) && !ok) navReport(ctx, answer);
    navDrop(g_link);
    return 0;
}

int navSendCode(WorkFile* ctx, int code, int) {
    std::lock_guard hold(g_link.lock);
    bool ok = false;
    std::string answer;
    if (!navExchange(g_link, "CODE", std::to_string(code), ok, answer)) return kStartFailed;
    if (ok) return 0;
    navReport(ctx, answer);
    return 1;
}

int navSendRequest(WorkFile* ctx, MemText* request, const char* name) {
    if (!request || !name) return 1;
    std::string body = std::string(name) + "\n" + (request->text ? request->text : "");
    bool ok = false;
    std::string answer;
    {
        std::lock_guard hold(g_link.lock);
        if (!navExchange(g_link, "REQUEST", body, ok, answer)) return kStartFailed;
    }
    if (!ok) {
        navReport(ctx, answer);
        return 1;
    }
    SYSmemstrcpy(request, answer.c_str());
    if (SYSstrcasecmp(name, "GETPOS") == 0) DBsetVariableText(ctx, "GPS-Pos", answer.c_str(), 8);
    return 0;
}

ServiceProcedures g_service{nullptr, "MAPTRIP", nullptr, navStart, navStop, nullptr, nullptr};
const ServiceOperations g_operations{nullptr, navSendCode, navSendRequest};

} // namespace

namespace tervalo::core {

void navigationAddService() {
    if (DBaddServiceProcedures(&g_service) == 0) DBsetServiceOperations("MAPTRIP", &g_operations);
}

void navigationStopService() {
    std::lock_guard hold(g_link.lock);
    navDrop(g_link);
}

} // namespace tervalo::core
