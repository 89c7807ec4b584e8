// The core's HTTP server: the service record "http" of the service list, on libmicrohttpd.
//
// What it owns: the listening daemon, the table of registered handlers, and per request the HttpRequest and
// HttpConnection records that a handler gets. What it promises:
//   - a handler is found by exact path, or by a registered "<prefix>/*" for every path below the prefix; the
//     longest registered path wins; nothing matches: 404 with the server's page;
//   - threads are a fixed number, however many clients come or however slowly they send: polling threads
//     (libmicrohttpd's thread pool on epoll, one per processor the process may use) read every
//     connection's request. A handler registered as answering at once (IOhttpAnswersAtOnce) runs on the
//     polling thread that read its request, and goes to a worker after all when it asks (IOhttpHandToWorker:
//     its answer is dropped, the worker runs it again); every other request, once whole, goes to one of the
//     workers, which runs its handler while the connection is suspended; the handler takes the core lock
//     itself around work-file use. A handler that streams its answer (flush) may run for the life of a page:
//     its worker is replaced, up to kMaxStreams streams, so that streams never use up the workers;
//   - requests are bounded: a request line and header over SYSTEM.Http.HeaderBytes (64 KiB) get 431, a body
//     over kMaxBody 413 (a body beyond the room for bodies below, 503 with Retry-After), a path over 1023
//     bytes 414, an unknown method 501, a path with a "." or ".." segment (also when percent-encoded) 400; a
//     request whose length is ambiguous (two Content-Length headers, or one beside Transfer-Encoding) gets
//     400 and the connection is closed, so nothing after it is read as a request of its own;
//   - time is bounded: a connection idle for kIdleSeconds is closed; a request's header must be whole within
//     the header deadline and its body within the body deadline (the watchdog below), however slowly a
//     client trickles bytes; one client address holds at most the per-address number of connections
//     whose request is not whole, and a reserve beyond it: a new connection that comes into the reserve
//     ends the address's connection that has waited longest for its request, so a client of the same
//     address whose requests arrive whole is still served while slow clients fill its share. A connection
//     whose request is whole (waiting for a worker, or being answered) is not counted and never ended: its
//     request waits in the workers' queue;
//   - the body is collected before the handler runs (chunked bodies decoded) and handed over as an input
//     stream (mode 3), so the library's readers work on it unchanged: up to kBodyInMemory bytes in memory,
//     a larger body in a private temporary file that it is written to as it arrives. The files of the bodies
//     under way hold at most kBodiesPerAddress for one client address and kBodiesOverall for all; a body
//     beyond them gets 503 with Retry-After. So the memory that bodies take is bounded by the connections
//     (kMaxConnections of kBodyInMemory each), however many clients upload at once;
//   - memory that runs out in the server's callbacks or in a handler gives 503 (the request is refused, the
//     session goes on), never an exception out of a callback;
//   - the answer is collected too: sendHeader gives status and headers, writeText and writeData the body; a
//     handler that sends no header gets 500 with an empty body, and one whose header holds a line break in a
//     key or value gets 500 as well, never a partial answer. Keep-alive follows HTTP/1.1. A file's body
//     (writeFile) is not collected: the answer holds a duplicate of its descriptor, and the file is sent
//     from it (sendfile) as the connection takes it, in constant memory whatever its size;
//   - a handler whose output must reach the client while it runs (a command's console) calls flush: from then
//     on the answer goes straight to the connection's socket, chunked for HTTP/1.1, and the connection is
//     closed when the handler returns.
//
// States of the service: stopped -> running (httpStart) -> stopped (httpStop, also at the end of the
// session). Registrations are kept across these: a path registered again replaces its handler.
//
// The watchdog: every connection has a deadline while the server waits for it. Its states, each entered by
// the function named:
//   header   (connectionNotified, started; requestDone for the next request on a kept connection): the
//            header must be whole by the header deadline (after a kept connection's idle time);
//   body     (access, first call): the body must be whole by the body deadline, which grows with the bytes
//            the request announces or sends;
//   handling (access, last call): no deadline; the handler takes its time, writes are bounded by the idle
//            time;
//   expired  (watchdogLoop, or a newer connection of the address in its reserve): a 408 answer is written
//            and the socket shut down, so that the polling thread sees its end and closes it;
//   gone     (connectionNotified, closed).
// A client that ends its side of the connection (a half-close) sends nothing more: the hang-up thread
// (hangupLoop) marks its watch, and from then on a wait for its request lasts kHalfClosedGrace at most (time
// for the polling thread to read what came before the end), after which the socket is shut down without a
// 408. libmicrohttpd reads a connection's end only when it comes apart from its last bytes, so a header cut
// short, or a whole request with the end right behind it, would otherwise hold the connection until its
// deadline or its idle time.
// The watchdog holds a duplicate of the connection's descriptor until the connection is gone, so it never
// shuts down a descriptor number that the system gave to a newer connection.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "database.h"
#include "http.h"
#include "internal/httpserver.h"
#include "internal/workbench.h"
#include "io.h"
#include "system.h"

namespace {

// Default of SYSTEM.Http.HeaderBytes, the bytes of a request's line and header, as the core has always taken
// them. libmicrohttpd keeps them in the connection's memory pool, which is that size and which it clears whole
// after every request: at 64 KiB the clearing is a third of the server's time under load, at 16 KiB (nginx
// reads request lines up to 8 KiB by default) a tenth, so a busy deployment may lower it.
constexpr long kHeaderBytes = 64 * 1024;
constexpr long kMinHeaderBytes = 4 * 1024;
constexpr long kMaxHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// A request's body up to this size stays in memory (nginx's client_body_buffer_size); a larger one goes to a
// private temporary file as it arrives.
constexpr std::size_t kBodyInMemory = 16 * 1024;
// What the temporary files of the bodies under way may hold, for one client address and for all (a /tmp in
// memory holds them there).
constexpr std::size_t kBodiesPerAddress = 256u << 20;
constexpr std::size_t kBodiesOverall = 1024u << 20;
// A body whose length is not announced (chunked) takes its room in steps of this size.
constexpr std::size_t kBodyRoomStep = 1u << 20;
// Seconds a client refused for want of room is asked to wait (503).
constexpr const char* kRetryAfter = "5";
constexpr unsigned kIdleSeconds = 30;
constexpr unsigned kMaxConnections = 1024;
// Defaults of the settings SYSTEM.Http.HeaderTimeout, .BodyTimeout (seconds) and .ConnectionsPerAddress.
constexpr long kHeaderSeconds = 20;
constexpr long kBodySeconds = 30;
constexpr long kPerAddress = 64;
// Connections of an address beyond its share, for requests that arrive whole (see the head of the file).
constexpr unsigned kReserve = 16;
// The time a connection of an address beyond its share has to bring its request before a newer one may end
// it.
constexpr std::chrono::milliseconds kGrace{250};
// Default of SYSTEM.Http.Workers: the handlers that run at once.
constexpr long kWorkers = 16;
// Polling threads: one for each processor the process may run on, within these bounds. They read every
// request and run the handlers that answer at once themselves.
constexpr unsigned kMinPollThreads = 4;
constexpr unsigned kMaxPollThreads = 16;
// Streaming handlers beyond the workers (each holds a thread while it streams).
constexpr int kMaxStreams = 64;
// What a connection whose client has half-closed still gets for its request (see the head of the file).
constexpr std::chrono::milliseconds kHalfClosedGrace{20};
// A body may take one second more per this many bytes beyond the body deadline.
constexpr std::size_t kBodyBytesPerSecond = 16 * 1024;

using Clock = std::chrono::steady_clock;

// Times of the watchdog in nanoseconds of Clock, so that a connection's thread sets them without a lock.
using Nanos = std::int64_t;
constexpr Nanos kNever = INT64_MAX;
constexpr Nanos kExpired = INT64_MIN; // the deadline of a connection that the watchdog has ended

Nanos nanosOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
Nanos nanosOf(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// The deadlines of the connections (see the watchdog at the head of the file). The connection's own thread
// sets start and deadline for every request; the watchdog ends a connection only by changing the deadline it
// saw to kExpired, so a request that became whole at that moment is either answered or ended, never both.
struct Watch {
    int fd = -1; // a duplicate of the connection's descriptor
    sockaddr_storage peer{};
    std::atomic<Nanos> start{0};
    std::atomic<Nanos> deadline{kNever};
    std::atomic<bool> halfClosed{false}; // the client sends no more
    bool expired() const { return deadline.load(std::memory_order_acquire) == kExpired; }
};

struct Watchdog {
    std::mutex lock;
    std::condition_variable wake;
    // When the watchdog looks next: only a deadline before it needs a wake-up. Waking it for every request
    // had it scan all connections under this lock thousands of times a second in a flood.
    // Written under the lock, read without it by the connections' threads.
    std::atomic<Nanos> nextLook{INT64_MIN};
    // Only a connection's start and end take the lock to change this map; its node (the Watch) stays where
    // it is, and the connection's thread finds it through the connection's socket context.
    std::unordered_map<MHD_Connection*, Watch> watches;
    std::thread thread;
    bool stop = false;
    std::chrono::seconds header{kHeaderSeconds};
    std::chrono::seconds body{kBodySeconds};
    unsigned perAddress = kPerAddress;
};
// Never destroyed: a process that ends with the server running must not meet a joinable thread at exit.
Watchdog& g_watchdog = *new Watchdog();

struct Route {
    std::string path; // as registered
    bool prefix;      // registered as "<prefix>/*"
    HttpHandler handler;
    bool atOnce; // registered with IOhttpAnswersAtOnce(): run on the polling thread
};

std::shared_mutex g_routesLock;
std::vector<Route> g_routes;

std::mutex g_daemonLock;
MHD_Daemon* g_daemon = nullptr;
std::string g_address;
int g_port = 0;

// The answer a handler builds.
struct Answer {
    int status = 0; // 0: no header sent
    bool broken = false;
    bool outOfMemory = false; // the handler ran out of memory: 503
    // A body from a file (writeFile): a duplicate of the descriptor, owned by the answer, and the bytes.
    int file = -1;
    uint64_t fileOffset = 0, fileLength = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::string body;
};

// One request from its first line to its answer; the socket record comes first so that writeText and
// writeData find the request from the socket they are given.
struct Exchange {
    hsocket_t socket{};
    HttpConnection connection{};
    HttpRequest request{};
    HttpInputStream stream{};
    std::string uri; // raw, as the client sent it
    std::string body;
    bool tooLarge = false;
    bool refused = false; // no room for its body: 503, the bytes dropped
    int bodyFile = -1;    // the body's temporary file once it outgrew memory
    std::size_t bodyBytes = 0;
    std::size_t bodyRoom = 0; // of the room for body files, taken by this body
    bool streaming = false; // the header went out: later texts go straight to the socket
    bool streamFailed = false;
    bool atOnce = false;           // its handler runs on the polling thread: it may not stream
    bool handOver = false;         // its handler on the polling thread asked for a worker
    int phase = 0;                 // 0 the request comes in, 1 with a worker, 2 the handler is done
    unsigned long long serial = 0; // IOhttpRequestSerial
    Answer answer;
};
static_assert(offsetof(Exchange, socket) == 0);

Exchange* exchangeOf(hsocket_t* socket) {
    return reinterpret_cast<Exchange*>(socket);
}

void freePairs(hpair_t* p) {
    while (p) {
        hpair_t* next = p->next;
        std::free(p->key);
        std::free(p->value);
        std::free(p);
        p = next;
    }
}

hpair_t** appendPair(hpair_t** tail, const char* key, std::size_t keyLength, const char* value,
                     std::size_t valueLength) {
    auto* p = static_cast<hpair_t*>(std::calloc(1, sizeof(hpair_t)));
    if (!p) return tail;
    p->key = strndup(key, keyLength);
    p->value = value ? strndup(value, valueLength) : nullptr;
    *tail = p;
    return &p->next;
}

// The room the temporary files of the bodies under way take, per client address and in all.
struct BodyRoom {
    std::mutex lock;
    std::size_t overall = 0;
    std::unordered_map<std::string, std::size_t> perAddress;
};
BodyRoom& g_bodyRoom = *new BodyRoom();

std::string addressKey(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return std::string(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr),
                           4);
    if (a.ss_family == AF_INET6)
        return std::string(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr),
                           16);
    return {};
}

// Takes room for `n` more bytes of the body's file; false when the address or the server has none left.
bool takeBodyRoom(Exchange* x, std::size_t n) {
    std::string key = addressKey(x->socket.peer);
    std::lock_guard lock(g_bodyRoom.lock);
    std::size_t& mine = g_bodyRoom.perAddress[key];
    if (n > kBodiesOverall - g_bodyRoom.overall || n > kBodiesPerAddress - mine) {
        if (mine == 0) g_bodyRoom.perAddress.erase(key);
        return false;
    }
    mine += n;
    g_bodyRoom.overall += n;
    x->bodyRoom += n;
    return true;
}

void giveBackBodyRoom(Exchange* x) {
    if (!x->bodyRoom) return;
    std::string key = addressKey(x->socket.peer);
    std::lock_guard lock(g_bodyRoom.lock);
    auto it = g_bodyRoom.perAddress.find(key);
    if (it != g_bodyRoom.perAddress.end()) {
        it->second -= std::min(it->second, x->bodyRoom);
        if (it->second == 0) g_bodyRoom.perAddress.erase(it);
    }
    g_bodyRoom.overall -= std::min(g_bodyRoom.overall, x->bodyRoom);
    x->bodyRoom = 0;
}

// The folder of the bodies' temporary files, read when the server starts.
std::string g_bodyFolder = "/tmp";

// A temporary file no other user can open: without a name in any folder (O_TMPFILE), or with one removed
// at once where the file system has no such files.
int bodyTemporaryFile() {
    int fd = open(g_bodyFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = g_bodyFolder + "/tervalo-body.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

bool writeAllTo(int fd, const char* data, std::size_t n) {
    while (n) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Keeps the next bytes of a body: in memory while the body is small, else in its temporary file, which
// takes the bytes kept so far when it is made. False when there is no room or the file cannot take them.
bool keepBody(Exchange* x, const char* data, std::size_t n) {
    std::size_t after = x->bodyBytes + n;
    if (x->bodyFile < 0 && after <= kBodyInMemory) {
        x->body.append(data, n);
        return true;
    }
    if (after > x->bodyRoom && !takeBodyRoom(x, std::max(after - x->bodyRoom, kBodyRoomStep))) return false;
    if (x->bodyFile < 0) {
        x->bodyFile = bodyTemporaryFile();
        if (x->bodyFile < 0 || !writeAllTo(x->bodyFile, x->body.data(), x->body.size())) return false;
        std::string().swap(x->body);
    }
    return writeAllTo(x->bodyFile, data, n);
}

// Drops what was kept of a body that will not be answered (too large, or no room).
void dropBody(Exchange* x) {
    std::string().swap(x->body);
    if (x->bodyFile >= 0) close(x->bodyFile);
    x->bodyFile = -1;
    giveBackBodyRoom(x);
}

void dropAnswerFile(Answer& a) {
    if (a.file >= 0) close(a.file);
    a.file = -1;
}

void releaseExchange(Exchange* x) {
    if (!x) return;
    freePairs(x->request.query);
    freePairs(x->request.header);
    if (x->stream.file) std::fclose(x->stream.file);
    dropBody(x);
    dropAnswerFile(x->answer);
    delete x;
}

ssize_t readNothing(void*, char*, size_t) {
    return 0;
}

// The body of a request without one: a stream that ends at once, with no file opened for it.
std::FILE* emptyStream() {
    cookie_io_functions_t io{readNothing, nullptr, nullptr, nullptr};
    return fopencookie(nullptr, "rb", io);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a segment of the path, decoded once, is "." or "..": such paths are refused before any handler
// sees them, so a handler that maps paths to files cannot be led out of its folder by them.
bool hasDotSegment(const std::string& path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string seg;
        for (std::size_t i = pos; i < end; ++i) {
            if (path[i] == '%' && i + 2 < end && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
                seg += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
                i += 2;
            } else {
                seg += path[i];
            }
        }
        // A decoded slash or backslash would start a new segment for a handler that decodes.
        for (char& c : seg)
            if (c == '\\') c = '/';
        std::size_t s = 0;
        while (s <= seg.size()) {
            std::size_t e = seg.find('/', s);
            if (e == std::string::npos) e = seg.size();
            std::string part = seg.substr(s, e - s);
            if (part == "." || part == "..") return true;
            s = e + 1;
        }
        pos = end + 1;
    }
    return false;
}

int methodCode(const char* method) {
    static const char* const names[] = {"POST", "GET",    "OPTIONS", "HEAD",
                                        "PUT",  "DELETE", "TRACE",   "CONNECT"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(method, names[i]) == 0) return i;
    return -1;
}

struct Found {
    HttpHandler handler = nullptr;
    bool atOnce = false;
};

Found findHandler(const char* path) {
    std::shared_lock lock(g_routesLock);
    Found best;
    std::size_t bestLength = 0;
    std::size_t n = std::strlen(path);
    for (const Route& r : g_routes) {
        if (!r.prefix) {
            if (r.path == path && r.path.size() + 1 > bestLength) {
                best = {r.handler, r.atOnce};
                bestLength = r.path.size() + 1; // an exact path beats a prefix of the same length
            }
            continue;
        }
        // "<prefix>/*" takes "<prefix>/" and every path below it.
        std::size_t stem = r.path.size() - 1;
        if (n >= stem && std::strncmp(path, r.path.c_str(), stem) == 0 && stem > bestLength) {
            best = {r.handler, r.atOnce};
            bestLength = stem;
        }
    }
    return best;
}

MHD_Result queueText(MHD_Connection* c, unsigned status, const std::string& text, const char* type,
                     bool close = false) {
    MHD_Response* r =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    if (type) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == 503) MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfter);
    MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

std::string page(const char* message) {
    return std::string("<html><body><h3>TervaloGIS Http Server</h3>") + message + "<br></body></html>";
}

// The refusal of a request for want of memory or of room for its body; the connection closes after it.
MHD_Result refuse(MHD_Connection* c) {
    static const std::string text = page("Service Unavailable");
    return queueText(c, 503, text, "text/html", true);
}

// Called under the watchdog's lock with a deadline just set.
void wakeWatchdogFor(Nanos deadline) {
    if (deadline < g_watchdog.nextLook.load(std::memory_order_relaxed)) g_watchdog.wake.notify_one();
}

Watch* watchOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Watch*>(info->socket_context) : nullptr;
}

// Sets the connection's deadline; `start` also begins a new phase at the present moment. False when the
// watchdog has ended the connection: its 408 is out, nothing else may follow.
bool setDeadline(MHD_Connection* c, Clock::duration after, bool start) {
    Watch* w = watchOf(c);
    if (!w) return true;
    if (start) w->start.store(nanosOf(Clock::now()), std::memory_order_relaxed);
    Nanos deadline =
        after == Clock::duration::max() ? kNever : w->start.load(std::memory_order_relaxed) + nanosOf(after);
    // A client that has half-closed brings nothing more than what has come.
    if (deadline != kNever && w->halfClosed.load(std::memory_order_acquire))
        deadline = std::min(deadline, nanosOf(Clock::now()) + nanosOf(kHalfClosedGrace));
    Nanos seen = w->deadline.load(std::memory_order_acquire);
    do {
        if (seen == kExpired) return false;
    } while (!w->deadline.compare_exchange_weak(seen, deadline, std::memory_order_acq_rel));
    // The watchdog looks again before this deadline anyway, unless it is sooner than its next look.
    if (deadline < g_watchdog.nextLook.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_watchdog.lock);
        wakeWatchdogFor(deadline);
    }
    return true;
}

// The body deadline of a request of which `bytes` are announced or in.
Clock::duration bodyTime(std::size_t bytes) {
    return g_watchdog.body + std::chrono::seconds(bytes / kBodyBytesPerSecond);
}

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

const char kTimeoutAnswer[] =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// Ends a connection that waits for its request with the deadline `seen`: 408 (not to a client that has
// half-closed: it asks for nothing more), and the socket shut down under the polling thread. Nothing happens
// when the connection's thread has moved the deadline meanwhile (its request became whole, or a new phase
// began).
void expire(Watch& w, Nanos seen) {
    if (seen == kNever || seen == kExpired ||
        !w.deadline.compare_exchange_strong(seen, kExpired, std::memory_order_acq_rel))
        return;
    if (!w.halfClosed.load(std::memory_order_acquire))
        (void)::send(w.fd, kTimeoutAnswer, sizeof kTimeoutAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(w.fd, SHUT_RDWR);
}

// Bytes of the connection that the polling thread has not read yet.
int unreadBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// The hang-up thread: an epoll set of the connections' duplicates that wakes only when a client ends its
// side (EPOLLRDHUP, edge-triggered: once per connection), never for data.
struct Hangups {
    int epoll = -1;
    int wake = -1; // an eventfd that ends the thread
    std::thread thread;
};
Hangups& g_hangups = *new Hangups();

void watchHangup(MHD_Connection* c, int fd) {
    if (g_hangups.epoll < 0) return;
    epoll_event e{};
    e.events = EPOLLRDHUP | EPOLLET;
    e.data.ptr = c;
    (void)epoll_ctl(g_hangups.epoll, EPOLL_CTL_ADD, fd, &e);
}

void hangupLoop() {
    epoll_event events[64];
    for (;;) {
        int n = epoll_wait(g_hangups.epoll, events, 64, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        Nanos soon = nanosOf(Clock::now()) + nanosOf(kHalfClosedGrace);
        std::lock_guard lock(g_watchdog.lock);
        for (int i = 0; i < n; ++i) {
            if (!events[i].data.ptr) return; // the wake-up to end
            auto it = g_watchdog.watches.find(static_cast<MHD_Connection*>(events[i].data.ptr));
            if (it == g_watchdog.watches.end()) continue;
            Watch& w = it->second;
            // The record may be a newer connection's by now: its own socket must say it has ended.
            pollfd p{w.fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
            w.halfClosed.store(true, std::memory_order_release);
            Nanos seen = w.deadline.load(std::memory_order_acquire);
            while (seen != kNever && seen != kExpired && seen > soon &&
                   !w.deadline.compare_exchange_weak(seen, soon, std::memory_order_acq_rel)) {
            }
            wakeWatchdogFor(soon);
        }
    }
}

void startHangups() {
    if (g_hangups.thread.joinable()) return;
    g_hangups.epoll = epoll_create1(EPOLL_CLOEXEC);
    g_hangups.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_hangups.epoll < 0 || g_hangups.wake < 0) return;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    epoll_ctl(g_hangups.epoll, EPOLL_CTL_ADD, g_hangups.wake, &e);
    g_hangups.thread = std::thread(hangupLoop);
}

void stopHangups() {
    if (!g_hangups.thread.joinable()) return;
    uint64_t one = 1;
    (void)!::write(g_hangups.wake, &one, sizeof one);
    g_hangups.thread.join();
    close(g_hangups.wake);
    close(g_hangups.epoll);
    g_hangups.wake = g_hangups.epoll = -1;
}

// Called under the watchdog's lock for a new connection `fresh`: when its address has more connections
// waiting for their request than its share, the one of them that has waited longest ends, once it has had
// kGrace to show that its request comes whole (at once when the reserve is full too). Connections whose
// request is whole (a deadline of kNever: queued for a worker, or being answered) do not count and are never
// ended: one program with many requests under way must not shut out the other clients of its address (on a
// workstation the browser, QGIS and scripts all come from 127.0.0.1).
void makeRoom(Watch& fresh) {
    if (g_watchdog.perAddress == 0) return;
    unsigned waiting = 1;
    Watch* oldest = nullptr;
    Nanos oldestStart = 0, oldestDeadline = kNever;
    for (auto& [connection, w] : g_watchdog.watches) {
        if (&w == &fresh || !sameAddress(w.peer, fresh.peer)) continue;
        Nanos deadline = w.deadline.load(std::memory_order_acquire);
        if (deadline == kExpired || deadline == kNever) continue;
        ++waiting;
        Nanos start = w.start.load(std::memory_order_relaxed);
        if (!oldest || start < oldestStart) {
            oldest = &w;
            oldestStart = start;
            oldestDeadline = deadline;
        }
    }
    if (waiting <= g_watchdog.perAddress || !oldest) return;
    if (fresh.start.load(std::memory_order_relaxed) - oldestStart >= nanosOf(kGrace) ||
        waiting >= g_watchdog.perAddress + kReserve)
        expire(*oldest, oldestDeadline);
}

void connectionNotified(void*, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        *context = nullptr;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        int fd = info ? fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) return;
        const MHD_ConnectionInfo* from = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        std::lock_guard lock(g_watchdog.lock);
        Watch* made = nullptr;
        try {
            made = &g_watchdog.watches.try_emplace(c).first->second;
        } catch (...) {
            // No memory for its watch: the connection goes unwatched (its idle time still ends it).
            close(fd);
            return;
        }
        Watch& w = *made;
        w.fd = fd;
        if (from && from->client_addr)
            std::memcpy(&w.peer, from->client_addr,
                        from->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                 : sizeof(sockaddr_in));
        Nanos now = nanosOf(Clock::now());
        w.start.store(now, std::memory_order_relaxed);
        w.deadline.store(now + nanosOf(g_watchdog.header), std::memory_order_release);
        *context = &w;
        watchHangup(c, fd);
        makeRoom(w);
        wakeWatchdogFor(w.deadline.load(std::memory_order_relaxed));
        return;
    }
    int fd = -1;
    {
        std::lock_guard lock(g_watchdog.lock);
        auto it = g_watchdog.watches.find(c);
        if (it == g_watchdog.watches.end()) return;
        fd = it->second.fd;
        g_watchdog.watches.erase(it);
        if (fd >= 0 && g_hangups.epoll >= 0) epoll_ctl(g_hangups.epoll, EPOLL_CTL_DEL, fd, nullptr);
    }
    *context = nullptr;
    if (fd >= 0) close(fd);
}

// Ends every connection past its deadline: the client gets 408 (nothing of an answer has gone out in the
// header and body phases) and the socket is shut down under the connection's thread.
void watchdogLoop() {
    std::unique_lock lock(g_watchdog.lock);
    while (!g_watchdog.stop) {
        Clock::time_point now = Clock::now();
        Nanos at = nanosOf(now), next = at + nanosOf(std::chrono::seconds(1));
        for (auto& [connection, w] : g_watchdog.watches) {
            Nanos deadline = w.deadline.load(std::memory_order_acquire);
            if (deadline == kExpired) continue;
            if (deadline <= at && w.halfClosed.load(std::memory_order_acquire) && unreadBytes(w.fd) > 0) {
                // What came before the end is not read yet: the polling thread is given the time to.
                Nanos later = at + nanosOf(kHalfClosedGrace);
                if (w.deadline.compare_exchange_strong(deadline, later, std::memory_order_acq_rel))
                    next = std::min(next, later);
                continue;
            }
            if (deadline <= at) {
                expire(w, deadline);
            } else {
                next = std::min(next, deadline);
            }
        }
        g_watchdog.nextLook.store(next, std::memory_order_relaxed);
        g_watchdog.wake.wait_until(lock, now + std::chrono::nanoseconds(next - at));
        g_watchdog.nextLook.store(INT64_MIN, std::memory_order_relaxed);
    }
}

void startWatchdog(long headerSeconds, long bodySeconds, long perAddress) {
    std::lock_guard lock(g_watchdog.lock);
    g_watchdog.perAddress = static_cast<unsigned>(perAddress);
    g_watchdog.header = std::chrono::seconds(headerSeconds > 0 ? headerSeconds : kHeaderSeconds);
    g_watchdog.body = std::chrono::seconds(bodySeconds > 0 ? bodySeconds : kBodySeconds);
    g_watchdog.stop = false;
    if (!g_watchdog.thread.joinable()) g_watchdog.thread = std::thread(watchdogLoop);
    startHangups();
}

// After the daemon stopped: its connections are gone, and so are their watches.
void stopWatchdog() {
    {
        std::lock_guard lock(g_watchdog.lock);
        g_watchdog.stop = true;
        g_watchdog.wake.notify_one();
    }
    if (g_watchdog.thread.joinable()) g_watchdog.thread.join();
    stopHangups();
}

std::atomic<unsigned long long> g_requestSerial{0};

// No memory for the request's record: none, and access refuses the request.
void* uriLog(void*, const char* uri, MHD_Connection*) {
    auto* x = new (std::nothrow) Exchange();
    if (x) {
        x->serial = ++g_requestSerial;
        x->socket.fd = -1;
        try {
            x->uri = uri ? uri : "";
        } catch (...) {
            delete x;
            return nullptr;
        }
    }
    return x;
}

void completed(void*, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    releaseExchange(static_cast<Exchange*>(*state));
    *state = nullptr;
    // requestDone: a kept connection may wait the idle time for its next request, then its header deadline.
    setDeadline(c, std::chrono::seconds(kIdleSeconds) + g_watchdog.header, true);
}

// Percent escapes stay in place: the handlers decode path, keys and values themselves.
size_t keepEscapes(void*, MHD_Connection*, char* s) {
    return std::strlen(s);
}

struct LengthHeaders {
    int lengths = 0;
    bool transferEncoding = false;
    bool badNumber = false;
};

MHD_Result countLengthHeaders(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* n = static_cast<LengthHeaders*>(cls);
    if (strcasecmp(key, "Content-Length") == 0) {
        ++n->lengths;
        const char* v = value ? value : "";
        n->badNumber = n->badNumber || !*v || std::strspn(v, "0123456789") != std::strlen(v);
    } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
        n->transferEncoding = true;
    }
    return MHD_YES;
}

// A length that two readers could take differently (RFC 9112 6.3): more than one Content-Length, one that is
// no plain number, or one beside Transfer-Encoding. A server in front might see another request boundary.
bool ambiguousLength(MHD_Connection* c) {
    LengthHeaders n;
    MHD_get_connection_values(c, MHD_HEADER_KIND, countLengthHeaders, &n);
    return n.lengths > 1 || n.badNumber || (n.lengths && n.transferEncoding);
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto** tail = static_cast<hpair_t***>(cls);
    *tail = appendPair(*tail, key, std::strlen(key), value ? value : "", value ? std::strlen(value) : 0);
    return MHD_YES;
}

void parseQuery(Exchange* x, const std::string& q) {
    hpair_t** tail = &x->request.query;
    std::size_t pos = 0;
    while (pos < q.size()) {
        std::size_t end = q.find('&', pos);
        if (end == std::string::npos) end = q.size();
        if (end > pos) {
            std::size_t eq = q.find('=', pos);
            if (eq != std::string::npos && eq < end)
                tail = appendPair(tail, q.data() + pos, eq - pos, q.data() + eq + 1, end - eq - 1);
            else
                tail = appendPair(tail, q.data() + pos, end - pos, nullptr, 0);
        }
        pos = end + 1;
    }
}

// Writes all bytes to the connection's socket (which may be non-blocking), waiting for room at most the idle
// time; false when the client is gone.
bool sendAll(int fd, const char* data, std::size_t n) {
    while (n) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(kIdleSeconds) * 1000) > 0) continue;
        }
        return false;
    }
    return true;
}

bool chunked(const Exchange* x) {
    return x->request.version == 1;
}

// Sends one piece of a streamed answer; a client that is gone makes the rest of the stream a no-op.
void streamPiece(Exchange* x, const char* data, std::size_t n) {
    if (x->streamFailed || n == 0) return;
    bool ok = true;
    if (chunked(x)) {
        char size[32];
        int k = std::snprintf(size, sizeof size, "%zx\r\n", n);
        ok = sendAll(x->socket.fd, size, static_cast<std::size_t>(k)) && sendAll(x->socket.fd, data, n) &&
             sendAll(x->socket.fd, "\r\n", 2);
    } else {
        ok = sendAll(x->socket.fd, data, n);
    }
    if (!ok) x->streamFailed = true;
}

void endStream(Exchange* x) {
    if (!x->streamFailed && chunked(x)) sendAll(x->socket.fd, "0\r\n\r\n", 5);
}

MHD_Result respond(MHD_Connection* c, Exchange* x) {
    Answer& a = x->answer;
    if (a.outOfMemory) return refuse(c);
    if (a.status == 0 || a.broken) return queueText(c, 500, "", nullptr);
    MHD_Response* r = nullptr;
    if (a.file >= 0) {
        // The response owns the descriptor from here on and closes it when the file is sent.
        r = MHD_create_response_from_fd_at_offset64(a.fileLength, a.file, a.fileOffset);
        if (r) a.file = -1;
    } else {
        r = MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (!r) return refuse(c);
    if (!a.contentType.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
    for (const auto& [k, v] : a.headers) {
        // The length is the server's: it sends the collected body whole.
        if (strcasecmp(k.c_str(), "Content-Length") == 0 || strcasecmp(k.c_str(), "Transfer-Encoding") == 0)
            continue;
        if (strcasecmp(k.c_str(), "Content-Type") == 0) {
            MHD_del_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
        }
        MHD_add_response_header(r, k.c_str(), v.c_str());
    }
    MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(a.status), r);
    MHD_destroy_response(r);
    return ok;
}

// The request the calling thread's handler answers (IOhttpClientAddress).
thread_local const Exchange* t_answering = nullptr;

void runHandler(HttpHandler handler, Exchange* x) {
    t_answering = x;
    try {
        handler(&x->connection, &x->request);
    } catch (const std::bad_alloc&) {
        x->answer.outOfMemory = true;
    } catch (...) {
        x->answer.broken = true;
    }
    t_answering = nullptr;
}

// The workers: a fixed number of threads that run the handlers of whole requests, each while its connection
// is suspended (the polling threads leave it alone until the worker resumes it).
struct Job {
    MHD_Connection* connection;
    Exchange* exchange;
    HttpHandler handler;
};

struct Workers {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable gone;
    std::deque<Job> jobs;
    int wanted = 0;  // threads for handlers, streaming ones aside
    int threads = 0; // running threads
    int streams = 0; // threads whose handler streams
    bool stop = false;
};
// Never destroyed, like the watchdog: its threads may outlive a process's static objects.
Workers& g_workers = *new Workers();
thread_local bool t_worker = false;
thread_local bool t_streaming = false;

void workerLoop();

// Under the workers' lock.
void spawnWorker() {
    ++g_workers.threads;
    std::thread(workerLoop).detach();
}

void workerLoop() {
    t_worker = true;
    std::unique_lock lock(g_workers.lock);
    for (;;) {
        g_workers.wake.wait(lock, [] { return g_workers.stop || !g_workers.jobs.empty(); });
        // Jobs queued before the stop are run: their connections wait for them.
        if (g_workers.jobs.empty()) break;
        Job job = g_workers.jobs.front();
        g_workers.jobs.pop_front();
        lock.unlock();
        runHandler(job.handler, job.exchange);
        if (job.exchange->streaming) endStream(job.exchange);
        job.exchange->phase = 2;
        MHD_resume_connection(job.connection);
        lock.lock();
        if (t_streaming) {
            t_streaming = false;
            --g_workers.streams;
        }
        // A thread that stood in for a stream that has ended goes.
        if (g_workers.threads > g_workers.wanted + std::min(g_workers.streams, kMaxStreams)) break;
    }
    --g_workers.threads;
    g_workers.gone.notify_all();
}

// The handler on this worker streams its answer and may run for long: another thread takes its place
// among the workers, up to kMaxStreams such streams.
void workerStreams() {
    if (!t_worker || t_streaming) return;
    std::lock_guard lock(g_workers.lock);
    t_streaming = true;
    ++g_workers.streams;
    if (g_workers.streams <= kMaxStreams && !g_workers.stop) spawnWorker();
}

void startWorkers(long count) {
    std::lock_guard lock(g_workers.lock);
    g_workers.stop = false;
    g_workers.wanted = static_cast<int>(count);
    while (g_workers.threads < g_workers.wanted)
        spawnWorker();
}

// Runs what is queued, waits for the handlers that run, and ends the threads.
void stopWorkers() {
    std::unique_lock lock(g_workers.lock);
    g_workers.stop = true;
    g_workers.wake.notify_all();
    g_workers.gone.wait(lock, [] { return g_workers.threads == 0; });
}

// Hands a whole request to the workers; false when the server is stopping.
bool submit(MHD_Connection* c, Exchange* x, HttpHandler handler) {
    std::lock_guard lock(g_workers.lock);
    if (g_workers.stop || g_workers.threads == 0) return false;
    // Queued first: a queue that finds no memory leaves the connection as it was, to be refused. No worker
    // takes the job before the lock is released, and then the connection is suspended.
    g_workers.jobs.push_back(Job{c, x, handler});
    x->phase = 1;
    MHD_suspend_connection(c);
    g_workers.wake.notify_one();
    return true;
}

MHD_Result answerRequest(MHD_Connection* c, Exchange* x, const char* url, const char* method,
                         const char* version, const char* uploadData, size_t* uploadSize) {
    if (x->connection.socket == nullptr) {
        // The first call: the header is complete, no body read yet.
        x->connection.socket = &x->socket;
        int code = methodCode(method);
        if (code < 0) return queueText(c, 501, page("Not Implemented"), "text/html");
        std::string path = x->uri.substr(0, x->uri.find('?'));
        (void)url;
        if (path.empty() || path[0] != '/') return queueText(c, 400, page("Bad Request"), "text/html");
        if (path.size() >= sizeof x->request.path)
            return queueText(c, 414, page("URI Too Long"), "text/html");
        if (hasDotSegment(path)) return queueText(c, 400, page("Bad Request"), "text/html");
        x->request.method = static_cast<uint8_t>(code);
        x->request.version = std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0 ? 0 : 1;
        std::memcpy(x->request.path, path.c_str(), path.size() + 1);
        std::size_t q = x->uri.find('?');
        if (q != std::string::npos) parseQuery(x, x->uri.substr(q + 1));
        hpair_t** tail = &x->request.header;
        MHD_get_connection_values(c, MHD_HEADER_KIND, collectHeader, &tail);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
            x->socket.fd = info->connect_fd;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            if (info->client_addr) {
                socklen_t n =
                    info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
                std::memcpy(&x->socket.peer, info->client_addr, n);
            }
        if (ambiguousLength(c)) return queueText(c, 400, page("Bad Request"), "text/html", true);
        std::size_t announced = 0;
        if (const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length")) {
            char* end = nullptr;
            unsigned long long n = std::strtoull(length, &end, 10);
            if (n > kMaxBody) return queueText(c, 413, page("Payload Too Large"), "text/html");
            announced = static_cast<std::size_t>(n);
        }
        // A body that will go to a file takes its room before a byte of it is read.
        if (announced > kBodyInMemory && !takeBodyRoom(x, announced)) return refuse(c);
        return setDeadline(c, bodyTime(announced), true) ? MHD_YES : MHD_NO;
    }
    if (*uploadSize) {
        setDeadline(c, bodyTime(x->socket.bytesIn + *uploadSize), false);
        if (!x->tooLarge && !x->refused) {
            if (x->bodyBytes + *uploadSize > kMaxBody) {
                x->tooLarge = true;
                dropBody(x);
            } else if (!keepBody(x, uploadData, *uploadSize)) {
                x->refused = true;
                dropBody(x);
            }
        }
        x->bodyBytes += *uploadSize;
        x->socket.bytesIn += static_cast<uint32_t>(*uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (x->phase == 2) {
        // Back from the worker. An answer that went out on the socket itself is over: the server closes the
        // connection.
        if (x->streaming) return MHD_NO;
        return respond(c, x);
    }
    if (x->phase == 1) return MHD_YES;
    // The whole request is in; a connection that the watchdog ended at this moment has its 408.
    if (!setDeadline(c, Clock::duration::max(), false)) return MHD_NO;
    if (x->tooLarge) return queueText(c, 413, page("Payload Too Large"), "text/html");
    if (x->refused) return refuse(c);
    x->stream.socket = &x->socket;
    x->stream.mode = 3;
    x->stream.received = 0;
    x->stream.contentLength = static_cast<int32_t>(x->bodyBytes);
    x->stream.chunkSize = -1;
    if (x->bodyFile >= 0) {
        // The file goes to the stream, which closes it; its room is given back with the request.
        if (lseek(x->bodyFile, 0, SEEK_SET) != 0 || !(x->stream.file = fdopen(x->bodyFile, "rb")))
            return refuse(c);
        x->bodyFile = -1;
    } else {
        x->stream.file = x->body.empty() ? emptyStream() : fmemopen(x->body.data(), x->body.size(), "rb");
    }
    // Without its body the request cannot be answered as it came.
    if (!x->stream.file) return refuse(c);
    x->request.body = &x->stream;
    Found found = findHandler(x->request.path);
    if (!found.handler) {
        return queueText(
            c, 404,
            "<html><head><title>404 Not Found</title></head><body><h3>TervaloGIS Http Server</h3>"
            "Not Found<br></body></html>",
            "text/html");
    }
    if (found.atOnce) {
        // No hand-over, unless the handler asks for one: the thread that read the request answers it.
        x->atOnce = true;
        x->phase = 2;
        runHandler(found.handler, x);
        if (!x->handOver) return respond(c, x);
        // The handler needs what may wait: a worker runs it again, its body read from the start.
        x->handOver = false;
        x->atOnce = false;
        x->phase = 0;
        dropAnswerFile(x->answer);
        x->answer = Answer{};
        x->socket.bytesOut = 0;
        if (x->stream.file) std::rewind(x->stream.file);
        x->stream.received = 0;
    }
    if (!submit(c, x, found.handler)) return refuse(c);
    return MHD_YES;
}

// libmicrohttpd's request callback. Nothing may leave it as an exception: memory that runs out refuses the
// request with 503, and the session goes on.
MHD_Result access(void*, MHD_Connection* c, const char* url, const char* method, const char* version,
                  const char* uploadData, size_t* uploadSize, void** state) {
    auto* x = static_cast<Exchange*>(*state);
    if (!x) return refuse(c);
    try {
        return answerRequest(c, x, url, method, version, uploadData, uploadSize);
    } catch (const std::bad_alloc&) {
        x->refused = true;
        dropBody(x);
        // Within the body the rest of it is dropped, and the refusal goes out once it is in.
        if (uploadSize && *uploadSize) {
            *uploadSize = 0;
            return MHD_YES;
        }
        return refuse(c);
    } catch (...) {
        return MHD_NO;
    }
}

bool safeHeaderText(const char* s) {
    for (; s && *s; ++s)
        if (*s == '\r' || *s == '\n' || *s == '\0') return false;
    return true;
}

int sendHeader(WorkFile*, HttpConnection* connection, int status, const char* reason,
               const hpair_t* headers) {
    if (!connection || !connection->socket) return 1;
    if (exchangeOf(connection->socket)->streaming) return 1;
    Answer& a = exchangeOf(connection->socket)->answer;
    if (status < 100 || status > 999) {
        a.broken = true;
        return 1;
    }
    a.status = status;
    a.reason = reason ? reason : "";
    for (const hpair_t* p = headers; p; p = p->next) {
        if (!p->key || !p->value) continue;
        if (!*p->key || !safeHeaderText(p->key) || !safeHeaderText(p->value)) {
            a.broken = true;
            return 1;
        }
        a.headers.emplace_back(p->key, p->value);
    }
    return 0;
}

int writeData(WorkFile*, hsocket_t* socket, const void* bytes, std::size_t length) {
    if (!socket) return 1;
    Exchange* x = exchangeOf(socket);
    if (x->streaming) {
        streamPiece(x, static_cast<const char*>(bytes), length);
        socket->bytesOut += static_cast<uint32_t>(length);
        return x->streamFailed ? 1 : 0;
    }
    // A body from a file has no other bytes beside it.
    if (x->answer.file >= 0) {
        x->answer.broken = true;
        return 1;
    }
    if (x->answer.body.size() + length > kMaxBody * 4) {
        x->answer.broken = true;
        return 1;
    }
    if (length) x->answer.body.append(static_cast<const char*>(bytes), length);
    socket->bytesOut += static_cast<uint32_t>(length);
    return 0;
}

int writeText(WorkFile* ctx, hsocket_t* socket, const char* text) {
    return writeData(ctx, socket, text, text ? std::strlen(text) : 0);
}

// Streams `length` bytes of the file from `offset` to a connection that already streams (flush).
bool streamFile(Exchange* x, int fd, uint64_t offset, uint64_t length) {
    std::vector<char> buffer(std::min<uint64_t>(length, 256 * 1024));
    while (length && !x->streamFailed) {
        ssize_t n =
            pread(fd, buffer.data(), std::min<uint64_t>(length, buffer.size()), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        streamPiece(x, buffer.data(), static_cast<std::size_t>(n));
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return !x->streamFailed;
}

int writeFile(WorkFile*, hsocket_t* socket, int fd, uint64_t offset, uint64_t length) {
    if (!socket || fd < 0) return 1;
    Exchange* x = exchangeOf(socket);
    Answer& a = x->answer;
    if (x->streaming) {
        if (!streamFile(x, fd, offset, length)) return 1;
        socket->bytesOut += static_cast<uint32_t>(length);
        return 0;
    }
    if (a.status == 0 || a.broken || !a.body.empty() || a.file >= 0) return 1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > static_cast<uint64_t>(st.st_size) ||
        length > static_cast<uint64_t>(st.st_size) - offset)
        return 1;
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 1;
    a.file = copy;
    a.fileOffset = offset;
    a.fileLength = length;
    socket->bytesOut += static_cast<uint32_t>(length);
    return 0;
}

int setContentType(WorkFile*, HttpConnection* connection, const char* mediaType) {
    if (!connection || !connection->socket || !safeHeaderText(mediaType)) return 1;
    exchangeOf(connection->socket)->answer.contentType = mediaType ? mediaType : "";
    return 0;
}

int flush(WorkFile*, hsocket_t* socket) {
    if (!socket || socket->fd < 0) return 1;
    Exchange* x = exchangeOf(socket);
    Answer& a = x->answer;
    // A stream would hold the polling thread, and every connection it reads, for as long as it runs.
    if (a.status == 0 || a.broken || x->atOnce) return 1;
    if (!x->streaming) {
        const char* reason = !a.reason.empty() ? a.reason.c_str() : MHD_get_reason_phrase_for(a.status);
        std::string head = std::string(chunked(x) ? "HTTP/1.1 " : "HTTP/1.0 ") + std::to_string(a.status) +
                           " " + (reason ? reason : "") + "\r\n";
        if (!a.contentType.empty()) head += "Content-Type: " + a.contentType + "\r\n";
        for (const auto& [k, v] : a.headers) {
            if (strcasecmp(k.c_str(), "Content-Length") == 0 ||
                strcasecmp(k.c_str(), "Transfer-Encoding") == 0 || strcasecmp(k.c_str(), "Connection") == 0 ||
                (strcasecmp(k.c_str(), "Content-Type") == 0 && !a.contentType.empty()))
                continue;
            head += k + ": " + v + "\r\n";
        }
        if (chunked(x)) head += "Transfer-Encoding: chunked\r\n";
        head += "Connection: close\r\n\r\n";
        x->streaming = true;
        workerStreams();
        if (!sendAll(x->socket.fd, head.data(), head.size())) x->streamFailed = true;
        if (a.file >= 0) {
            if (!streamFile(x, a.file, a.fileOffset, a.fileLength)) x->streamFailed = true;
            dropAnswerFile(a);
        }
    }
    streamPiece(x, a.body.data(), a.body.size());
    a.body.clear();
    return x->streamFailed ? 1 : 0;
}

const HttpResponseProcedures g_responses = {sendHeader, writeText, setContentType,
                                            writeData,  flush,     writeFile};

int registerHandler(WorkFile*, const char* path, HttpHandler handler, void* how) {
    if (!path || path[0] != '/' || !handler || std::strlen(path) >= sizeof(HttpRequest::path)) return 1;
    std::string p = path;
    bool prefix = p.size() >= 2 && p.compare(p.size() - 2, 2, "/*") == 0;
    bool atOnce = how == IOhttpAnswersAtOnce();
    std::unique_lock lock(g_routesLock);
    for (Route& r : g_routes)
        if (r.path == p) {
            r.handler = handler;
            r.atOnce = atOnce;
            return 0;
        }
    g_routes.push_back(Route{p, prefix, handler, atOnce});
    return 0;
}

// "address:port", "port" or "address"; the rest from the variables "SYSTEM.Http.Address" and ".Port".
bool listenAddress(WorkFile* ctx, const char* parameter, sockaddr_in& addr) {
    char address[256];
    DBgetVariableText(ctx, "SYSTEM.Http.Address", address, "127.0.0.1", 8);
    long port = DBgetVariableLong(ctx, "SYSTEM.Http.Port", 8080, 8);
    std::string p = parameter ? parameter : "";
    if (!p.empty()) {
        std::size_t colon = p.rfind(':');
        std::string portText = colon == std::string::npos ? p : p.substr(colon + 1);
        std::string host = colon == std::string::npos ? "" : p.substr(0, colon);
        bool numeric = !portText.empty() && std::all_of(portText.begin(), portText.end(), ::isdigit);
        if (colon == std::string::npos && !numeric) {
            host = p;
            portText.clear();
        } else if (!numeric) {
            return false;
        }
        if (!host.empty()) std::snprintf(address, sizeof address, "%s", host.c_str());
        if (!portText.empty()) port = std::strtol(portText.c_str(), nullptr, 10);
    }
    if (port < 0 || port > 65535) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (std::strcmp(address, "localhost") == 0) std::strcpy(address, "127.0.0.1");
    return inet_pton(AF_INET, address, &addr.sin_addr) == 1;
}

unsigned pollThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned n = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
    return std::clamp(n, kMinPollThreads, kMaxPollThreads);
}

int httpStart(WorkFile* ctx);
int httpStop(WorkFile* ctx);

ServiceProcedures g_service = {nullptr, "http", nullptr, httpStart, httpStop, registerHandler, &g_responses};

int httpStart(WorkFile* ctx) {
    sockaddr_in addr{};
    if (!listenAddress(ctx, g_service.parameter, addr)) {
        SYSmessageShow(ctx, "HTTP", 1, g_service.parameter ? g_service.parameter : "");
        return 1;
    }
    tervalo::core::workbenchStop();
    long headerSeconds = DBgetVariableLong(ctx, "SYSTEM.Http.HeaderTimeout", kHeaderSeconds, 8);
    long bodySeconds = DBgetVariableLong(ctx, "SYSTEM.Http.BodyTimeout", kBodySeconds, 8);
    long perAddress = DBgetVariableLong(ctx, "SYSTEM.Http.ConnectionsPerAddress", kPerAddress, 8);
    if (perAddress < 0 || perAddress > static_cast<long>(kMaxConnections)) perAddress = kPerAddress;
    long workers = DBgetVariableLong(ctx, "SYSTEM.Http.Workers", kWorkers, 8);
    if (workers < 1 || workers > 256) workers = kWorkers;
    long headerBytes = DBgetVariableLong(ctx, "SYSTEM.Http.HeaderBytes", kHeaderBytes, 8);
    if (headerBytes < kMinHeaderBytes || headerBytes > kMaxHeaderBytes) headerBytes = kHeaderBytes;
    std::lock_guard lock(g_daemonLock);
    if (g_daemon) {
        stopWorkers();
        MHD_stop_daemon(g_daemon);
        g_daemon = nullptr;
    }
    // The bodies' temporary files go where the user's temporary files go.
    const char* temporary = std::getenv("TMPDIR");
    g_bodyFolder = temporary && *temporary == '/' ? temporary : "/tmp";
    startWatchdog(headerSeconds, bodySeconds, perAddress);
    startWorkers(workers);
    // The address's share and the reserve beyond it (see makeRoom); 0 leaves addresses unlimited.
    // Well above share and reserve: makeRoom decides which connection of an address ends, and the connections
    // it ended take a moment to be closed. The library's own limit only bounds what one address may hold
    // when that lags behind.
    unsigned perIp =
        perAddress ? std::min(4 * (static_cast<unsigned>(perAddress) + kReserve), kMaxConnections) : 0;
    MHD_Daemon* d = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        access, nullptr, MHD_OPTION_THREAD_POOL_SIZE, pollThreads(), MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_URI_LOG_CALLBACK, uriLog, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION, connectionNotified,
        nullptr, MHD_OPTION_UNESCAPE_CALLBACK, keepEscapes, nullptr, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(headerBytes), MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, perIp,
        MHD_OPTION_END);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    if (!d) {
        stopWorkers();
        stopWatchdog();
        SYSmessageShow(ctx, "HTTP", 2, text, static_cast<int>(ntohs(addr.sin_port)));
        return 1;
    }
    g_daemon = d;
    g_address = text;
    g_port = ntohs(addr.sin_port);
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT)) g_port = info->port;
    SYSmessageShow(ctx, "HTTP", 3, g_address.c_str(), g_port);
    tervalo::core::workbenchStart(ctx, g_address, g_port);
    return 0;
}

int httpStop(WorkFile*) {
    // The page's event streams end first: the server waits for their connections.
    tervalo::core::workbenchStop();
    std::lock_guard lock(g_daemonLock);
    if (!g_daemon) return 1;
    // The handlers end first: their connections are suspended until they do.
    stopWorkers();
    MHD_stop_daemon(g_daemon);
    stopWatchdog();
    g_daemon = nullptr;
    g_port = 0;
    return 0;
}

} // namespace

int IOhttpHandToWorker(HttpConnection* connection) noexcept {
    if (!connection || !connection->socket || !t_answering) return 1;
    Exchange* x = exchangeOf(connection->socket);
    if (x != t_answering || !x->atOnce || x->answer.status != 0) return 1;
    x->handOver = true;
    return 0;
}

unsigned long long IOhttpRequestSerial() noexcept {
    return t_answering ? t_answering->serial : 0;
}

int IOhttpServerPort() noexcept {
    std::lock_guard lock(g_daemonLock);
    return g_daemon ? g_port : 0;
}

int IOhttpClientAddress(char* out, std::size_t size) noexcept {
    if (!out || !size) return 1;
    out[0] = '\0';
    if (!t_answering) return 1;
    const sockaddr_storage& peer = t_answering->socket.peer;
    const void* address = nullptr;
    if (peer.ss_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
    else if (peer.ss_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    if (!address || !inet_ntop(peer.ss_family, address, out, static_cast<socklen_t>(size))) {
        out[0] = '\0';
        return 1;
    }
    return 0;
}

namespace tervalo::core {

void httpAddService() {
    DBaddServiceProcedures(&g_service);
}

void httpStopServer() {
    // Handlers live in the plug-ins: the server stops before they are unloaded.
    httpStop(nullptr);
    tervalo::core::workbenchEnd();
    std::unique_lock lock(g_routesLock);
    g_routes.clear();
}

} // namespace tervalo::core
