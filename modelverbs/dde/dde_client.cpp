// io_DDEclient: one conversation with another program by service and topic, running a list of items (execute
// a command, poke a value, request a value) and answering the requested data as text.
//
// On this platform a DDE service is a Unix stream socket named after the service in the DDE directory: the
// value of TERVALO_DDE, else "tervalo/dde" in the user's runtime directory (XDG_RUNTIME_DIR), else
// "/tmp/tervalo-dde-<uid>". The directory must be the user's own, which no one else may write: one that
// another user made first (in /tmp anyone may) holds no service, so that no other user's program receives
// the conversation or answers it. Service names are found without regard to case, as DDE finds them; a
// service name is one plain name, never a path. Each message is a head line and its bytes:
//   client  "CONNECT <n>\n" topic         server "ACK 0\n" or "NACK\n"
//   client  "EXECUTE <n>\n" command        server "ACK 0\n" or "NACK\n"
//   client  "POKE <i> <n>\n" item value    server "ACK 0\n" or "NACK\n"
//   client  "REQUEST <i>\n" item           server "ACK <n>\n" data or "NACK\n"
// Texts go as DDE's text format carries them: the command and the value with their terminating NUL; data
// that comes back ends at its first NUL. The connection and every answer are awaited 10 seconds at most, and
// Ctrl-C or the end of the session (SIGTERM, SIGHUP) ends the wait at once; the answers of one conversation
// together hold at most 64 MiB.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

constexpr int kTransactionMs = 10000;
// The answers of one conversation together; a peer that sends more ends the conversation.
constexpr std::size_t kMaxAnswers = 64u << 20;
// How long a wait looks before it asks again whether the session wants it to end: the signal thread that
// takes Ctrl-C and SIGTERM cannot wake this one.
constexpr int kBreakLookMs = 100;

// The DDE directory, or "" when it is not the user's own.
std::string ddeDirectory() {
    std::string dir;
    if (const char* d = std::getenv("TERVALO_DDE"); d && *d)
        dir = d;
    else if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        dir = std::string(r) + "/tervalo/dde";
    else
        dir = "/tmp/tervalo-dde-" + std::to_string(static_cast<unsigned long>(getuid()));
    return SYSuserFolder(dir.c_str()) == 0 ? dir : "";
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos;
}

bool startsWithCaseBlind(const std::string& text, const char* head) {
    return SYSstrncasecmp(text.c_str(), head, std::strlen(head)) == 0;
}

// The socket of a service, its name found without regard to case; "" when no such service runs.
std::string servicePath(const std::string& service) {
    if (!isPlainName(service)) return "";
    std::string dir = ddeDirectory();
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (SYSstrcasecmp(e->d_name, service.c_str()) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

class Conversation {
  public:
    explicit Conversation(WorkFile* ctx) : ctx_(ctx) {}
    ~Conversation() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(const std::string& service, const std::string& topic) {
        std::string path = servicePath(service);
        sockaddr_un addr{};
        if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransactionMs);
        if (!connectWithin(addr)) return false;
        std::string data;
        return transact("CONNECT " + std::to_string(topic.size()) + "\n" + topic, data);
    }
    bool execute(const std::string& command) {
        std::string text = command + '\0', data;
        return transact("EXECUTE " + std::to_string(text.size()) + "\n" + text, data);
    }
    bool poke(const std::string& item, const std::string& value) {
        std::string text = value + '\0', data;
        return transact("POKE " + std::to_string(item.size()) + " " + std::to_string(text.size()) + "\n" +
                            item + text,
                        data);
    }
    bool request(const std::string& item, std::string& data) {
        if (!transact("REQUEST " + std::to_string(item.size()) + "\n" + item, data)) return false;
        std::size_t nul = data.find('\0');
        if (nul != std::string::npos) data.resize(nul);
        return true;
    }

  private:
    WorkFile* ctx_;
    int fd_ = -1;
    std::size_t received_ = 0; // the bytes of all answers so far
    std::chrono::steady_clock::time_point deadline_;

    bool broken() const { return (DBgetBreak(ctx_) & (BREAK_USER | BREAK_EXTREME)) != 0; }
    int msLeft() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                          std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    // Waits for the socket to be ready for `events` until the deadline, looking at the session's break in
    // between; false when the time is up or the session wants the wait to end.
    bool ready(short events) {
        for (;;) {
            int left = msLeft();
            if (left <= 0 || broken()) return false;
            pollfd p{fd_, events, 0};
            int n = ::poll(&p, 1, std::min(left, kBreakLookMs));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    }
    // A service whose queue of connections is full would hold a plain connect without limit: each try waits
    // a slice at most (the send time-out bounds a Unix socket's connect), until the deadline or the break.
    bool connectWithin(const sockaddr_un& addr) {
        timeval slice{0, kBreakLookMs * 1000};
        if (setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice) != 0) return false;
        for (;;) {
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
            if (errno != EAGAIN && errno != EINTR && errno != EINPROGRESS) return false;
            if (msLeft() <= 0 || broken()) return false;
        }
        timeval none{0, 0};
        return setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) == 0;
    }
    bool sendAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (!ready(POLLOUT)) return false;
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads one byte at a time up to the line end of the head, then exactly the announced bytes.
    bool receive(char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (!ready(POLLIN)) return false;
            ssize_t n = ::recv(fd_, buffer + done, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool transact(const std::string& message, std::string& data) {
        data.clear();
        if (fd_ < 0) return false;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransactionMs);
        if (!sendAll(message)) return false;
        std::string head;
        for (char c = 0; head.size() < 64;) {
            if (!receive(&c, 1)) return false;
            if (c == '\n') break;
            head += c;
        }
        if (head.compare(0, 4, "ACK ") != 0) return false;
        const char* digits = head.c_str() + 4;
        char* end = nullptr;
        unsigned long long n = std::strtoull(digits, &end, 10);
        if (end == digits || *end || n > kMaxAnswers - received_) return false;
        received_ += static_cast<std::size_t>(n);
        data.resize(static_cast<std::size_t>(n));
        return n == 0 || receive(data.data(), data.size());
    }
};

// Runs the items of one conversation; the result is the data requested, or 1 when the conversation cannot
// be opened. A failed item ends the conversation; what was collected before it stays the result.
CommandResult spec_ddeTransact(WorkFile* ctx, const std::string& service, const std::string& topic,
                               const std::vector<std::string>& items) {
    Conversation c(ctx);
    if (!c.connect(service, topic)) return 1;
    std::string collected;
    for (const std::string& item : items) {
        bool ok = true;
        if (startsWithCaseBlind(item, "EXEC:")) {
            ok = c.execute(item.substr(5));
        } else if (startsWithCaseBlind(item, "POKE:")) {
            std::string rest = item.substr(5);
            std::size_t blank = rest.find(' ');
            ok = blank == std::string::npos ? c.poke(rest, "")
                                            : c.poke(rest.substr(0, blank), rest.substr(blank + 1));
        } else if (startsWithCaseBlind(item, "REQUEST:")) {
            std::string data;
            ok = c.request(item.substr(8), data);
            if (ok) collected += data;
        } else {
            SYSmessageEx(ctx, "Extdb", 6, MSG_WARNING, nullptr, item.c_str());
            continue;
        }
        if (!ok) break;
    }
    char* text = SYSstrdup(collected.c_str());
    return text ? CR_fromText(text) : CR_fromNumber(-1);
}

// A line read after a prompt; false when it is left empty.
bool promptedLine(WorkFile* ctx, int message, std::string& line) {
    SYSmessageEx(ctx, "io_DDEclient", message, MSG_CONSOLE);
    char buffer[201] = "";
    if (IOgetText(ctx, buffer, sizeof buffer) < 0) buffer[0] = '\0';
    line = buffer;
    return !line.empty();
}

} // namespace

TERVALO_EXPORT CommandResult io_DDEclient(int argc, char** argv, WorkFile* ctx) {
    if (argc > 0 && argv[0] && SYSstrcasecmp(argv[0], "HELP") == 0) {
        SYSmessageEx(ctx, "io_DDEclient", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    std::string service, topic;
    std::vector<std::string> items;
    if (argc > 0 && argv[0]) service = argv[0];
    if (service.empty() && !promptedLine(ctx, 2, service)) return CR_fromNumber(-1);
    if (argc > 1 && argv[1]) topic = argv[1];
    if (topic.empty() && !promptedLine(ctx, 4, topic)) return CR_fromNumber(-1);
    for (int i = 2; i < argc; ++i)
        if (argv[i]) items.emplace_back(argv[i]);
    if (argc < 3) {
        std::string item;
        if (!promptedLine(ctx, 3, item)) return CR_fromNumber(-1);
        items.push_back(item);
    }
    return spec_ddeTransact(ctx, service, topic, items);
}
