// io_DDEclient in a session against a small DDE server of the test's own: a spreadsheet-like service whose
// topic holds cells, that runs commands it knows and refuses the others, and one that never answers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

// A DDE server on a Unix stream socket: one conversation at a time, each message a head line and its bytes.
class DdeServer {
  public:
    DdeServer(const std::string& dir, const std::string& service, std::string topic, bool silent = false)
        : topic_(std::move(topic)), silent_(silent) {
        path_ = dir + "/" + service;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0)
            ADD_FAILURE() << "the test server cannot listen on " << path_;
        thread_ = std::thread([this] { serve(); });
    }
    ~DdeServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        ::unlink(path_.c_str());
    }
    std::map<std::string, std::string> cells;
    std::vector<std::string> log; // what reached the server, in order
    std::mutex lock;

  private:
    std::string path_, topic_;
    bool silent_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    static bool readExact(int fd, std::string& out, std::size_t n) {
        out.resize(n);
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool readHead(int fd, std::string& head) {
        head.clear();
        char c;
        while (::recv(fd, &c, 1, 0) == 1) {
            if (c == '\n') return true;
            head += c;
        }
        return false;
    }
    static void answer(int fd, bool ok, const std::string& data = "") {
        std::string a = ok ? "ACK " + std::to_string(data.size()) + "\n" + data : "NACK\n";
        ::send(fd, a.data(), a.size(), MSG_NOSIGNAL);
    }
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            converse(c);
            ::close(c);
        }
    }
    void converse(int c) {
        std::string head, a, b;
        while (readHead(c, head)) {
            char kind[16] = "";
            unsigned long n1 = 0, n2 = 0;
            int got = std::sscanf(head.c_str(), "%15s %lu %lu", kind, &n1, &n2);
            std::string k = kind;
            if (got < 2 || !readExact(c, a, n1) || (k == "POKE" && (got < 3 || !readExact(c, b, n2)))) return;
            {
                std::lock_guard hold(lock);
                log.push_back(k + " " + a + (k == "POKE" ? "=" + b : ""));
            }
            if (silent_) continue;
            std::lock_guard hold(lock);
            if (k == "CONNECT") {
                answer(c, SYSstrcasecmp(a.c_str(), topic_.c_str()) == 0);
            } else if (k == "EXECUTE") {
                // The server knows commands in brackets and refuses every other text.
                answer(c, a.size() > 2 && a.front() == '[' && a[a.size() - 2] == ']' && a.back() == '\0');
            } else if (k == "POKE") {
                bool terminated = !b.empty() && b.back() == '\0';
                if (terminated) cells[a] = b.substr(0, b.size() - 1);
                answer(c, terminated);
            } else if (k == "REQUEST") {
                auto it = cells.find(a);
                if (it == cells.end())
                    answer(c, false);
                else
                    answer(c, true, it->second + '\0');
            } else {
                answer(c, false);
            }
        }
    }
};

class DdeClient : public SessionTest {
  protected:
    std::string dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = (plans / "dde").string();
        std::filesystem::create_directories(dir);
        setenv("TERVALO_DDE", dir.c_str(), 1);
    }
};

TEST_F(DdeClient, AConversationRunsItsItemsInOrder) {
    DdeServer server(dir, "Tabelle", "Blatt1");
    struct Case {
        std::string items;
        std::string result;
        std::vector<std::string> reached;
    } cases[] = {
        {"\"POKE:A1 Flurstück 17/3\" REQUEST:A1",
         "Flurstück 17/3",
         {"CONNECT Blatt1", "POKE A1=Flurstück 17/3", "REQUEST A1"}},
        // No blank: the value is empty. Two requests follow each other without a separator.
        {"POKE:B1 \"poke:C1 x\" REQUEST:A1 request:C1 REQUEST:B1",
         "Flurstück 17/3x",
         {"CONNECT Blatt1", "POKE B1=", "POKE C1=x", "REQUEST A1", "REQUEST C1", "REQUEST B1"}},
        {"\"EXEC:[Speichern]\" REQUEST:C1", "x", {"CONNECT Blatt1", "EXECUTE [Speichern]", "REQUEST C1"}},
        // A refused command ends the conversation: the request is not sent.
        {"\"exec:Speichern\" REQUEST:C1", "", {"CONNECT Blatt1", "EXECUTE Speichern"}},
        // A request the server cannot answer ends it too; what came before stays the result.
        {"REQUEST:C1 REQUEST:Z9 REQUEST:A1", "x", {"CONNECT Blatt1", "REQUEST C1", "REQUEST Z9"}},
        // An item of no known kind is reported and passed over.
        {"LIST:A1 REQUEST:C1", "x", {"CONNECT Blatt1", "REQUEST C1"}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard hold(server.lock);
            server.log.clear();
        }
        Output::take();
        EXPECT_EQ(runText("io_DDEclient tabelle Blatt1 " + c.items + "\n"), c.result) << c.items;
        std::string shown = Output::take();
        std::lock_guard hold(server.lock);
        std::vector<std::string> reached;
        for (std::string s : server.log) {
            std::size_t nul;
            while ((nul = s.find('\0')) != std::string::npos)
                s.erase(nul, 1);
            reached.push_back(s);
        }
        EXPECT_EQ(reached, c.reached) << c.items;
        if (c.items.rfind("LIST:", 0) == 0) {
            EXPECT_NE(shown.find("Unbekannter Auftrag"), std::string::npos) << shown;
        }
    }
}

TEST_F(DdeClient, NoConversationWithoutItsServiceAndTopic) {
    DdeServer server(dir, "Tabelle", "Blatt1");
    struct Case {
        const char* line;
        const char* result;
    } cases[] = {
        {"io_DDEclient Tabelle Blatt2 REQUEST:A1\n", "#1"},    // the server refuses the topic
        {"io_DDEclient Anderes Blatt1 REQUEST:A1\n", "#1"},    // no such service runs
        {"io_DDEclient ../Tabelle Blatt1 REQUEST:A1\n", "#1"}, // a path is no service name
        {"io_DDEclient HELP\n", "#0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runText(c.line), c.result) << c.line;
}

TEST_F(DdeClient, MissingArgumentsAreAskedFor) {
    DdeServer server(dir, "Tabelle", "Blatt1");
    server.cells["A1"] = "42";
    EXPECT_EQ(runText("io_DDEclient\nTabelle\nBlatt1\nREQUEST:A1\n"), "42");
    EXPECT_EQ(runText("io_DDEclient Tabelle\n\n"), "#-1") << "an empty line leaves the command";
}

TEST_F(DdeClient, AServerThatDoesNotAnswerIsLeftAfterTheTimeOut) {
    DdeServer server(dir, "Stumm", "Blatt1", true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runText("io_DDEclient Stumm Blatt1 REQUEST:A1\n"), "#1");
    auto waited = std::chrono::steady_clock::now() - start;
    // The conversation was offered and then given up after the transaction's 10 seconds, not earlier.
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    std::lock_guard hold(server.lock);
    EXPECT_EQ(server.log, std::vector<std::string>{"CONNECT Blatt1"});
}

// A service whose queue of connections is full, as one that never accepts: the client's connect would wait
// there without limit.
class FullService {
  public:
    FullService(const std::string& dir, const std::string& service) {
        path_ = dir + "/" + service;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 0) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        // The queue holds one connection more than its backlog; then it is full.
        for (int i = 0; i < 2; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                queued_.push_back(fd);
            else
                ::close(fd);
        }
    }
    // Ends the service: a connect that still waits fails then.
    void close() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    ~FullService() {
        close();
        for (int fd : queued_)
            ::close(fd);
        ::unlink(path_.c_str());
    }

  private:
    std::string path_;
    int listener_ = -1;
    std::vector<int> queued_;
};

// The command on a thread of its own: its result, or "hung" when it did not end within `seconds` (the
// service is then ended, so that the command returns).
std::string runWithin(const std::string& line, int seconds, FullService& service) {
    auto result = std::async(std::launch::async, [line] { return runText(line); });
    if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return result.get();
    service.close();
    result.wait();
    return "hung";
}

// A service that never takes the connection is given up after the transaction's 10 seconds, as one that
// never answers; Ctrl-C ends the wait at once.
TEST_F(DdeClient, AServiceThatNeverAcceptsIsLeftAfterTheTimeOutOrAtCtrlC) {
    {
        FullService full(dir, "Voll");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runWithin("io_DDEclient Voll Blatt1 REQUEST:A1\n", 20, full), "#1");
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(9900));
        EXPECT_LT(waited, std::chrono::milliseconds(12000));
    }
    FullService full(dir, "Voll");
    std::thread ctrlC([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DBsetUserBreak(ctx);
    });
    auto start = std::chrono::steady_clock::now();
    std::string result = runWithin("io_DDEclient Voll Blatt1 REQUEST:A1\n", 5, full);
    auto waited = std::chrono::steady_clock::now() - start;
    ctrlC.join();
    DBclearBreak(ctx, BREAK_USER);
    EXPECT_EQ(result, "#1");
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

// The answers of one conversation together hold 64 MiB at most: a peer that sends more ends the
// conversation, and what came before stays the result.
TEST_F(DdeClient, TheAnswersOfAConversationAreBoundedTogether) {
    DdeServer server(dir, "Tabelle", "Blatt1");
    server.cells["Gross"] = std::string(40u << 20, 'x');
    server.cells["A1"] = "42";
    std::string result = runText("io_DDEclient Tabelle Blatt1 REQUEST:Gross REQUEST:Gross REQUEST:A1\n");
    EXPECT_EQ(result.size(), 40u << 20);
    std::lock_guard hold(server.lock);
    EXPECT_EQ(server.log.size(), 3u) << "the conversation ended with the answer that was too much";
}

// Without TERVALO_DDE and XDG_RUNTIME_DIR (cron, a service, su) the services lie in /tmp/tervalo-dde-<uid>,
// which anyone may make first. A folder of another user there, or one that others may write, holds no
// service of ours: nothing is sent to the program listening in it. Run as root, so that the test can give
// the folder to nobody.
TEST_F(DdeClient, AFolderInTmpThatIsNotTheUsersOwnIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    std::string shared = "/tmp/tervalo-dde-" + std::to_string(getuid());
    // Other runs of this test on the machine use the same folder: one at a time.
    int lock = ::open("/tmp/tervalo-dde-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct stat st {};
    if (lstat(shared.c_str(), &st) == 0) {
        flock(lock, LOCK_UN);
        ::close(lock);
        GTEST_SKIP() << shared << " is there already";
    }
    unsetenv("TERVALO_DDE");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string keptRuntime = runtime ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    struct Case {
        uid_t owner;
        mode_t mode;
        bool served;
    } cases[] = {
        {65534, 0755, false}, {65534, 0700, false}, {0, 0777, false}, {0, 0770, false}, {0, 0755, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        {
            DdeServer server(shared, "Tabelle", "Blatt1");
            server.cells["A1"] = "42";
            ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
            ASSERT_EQ(chown(shared.c_str(), c.owner, 0), 0);
            EXPECT_EQ(runText("io_DDEclient Tabelle Blatt1 EXEC:[Geheim] REQUEST:A1\n"),
                      c.served ? "42" : "#1")
                << c.owner << " " << std::oct << c.mode;
            std::lock_guard hold(server.lock);
            EXPECT_EQ(server.log.empty(), !c.served) << c.owner << " " << std::oct << c.mode;
        }
        std::filesystem::remove_all(shared);
    }
    setenv("TERVALO_DDE", dir.c_str(), 1);
    if (!keptRuntime.empty()) setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    flock(lock, LOCK_UN);
    ::close(lock);
}

} // namespace
