// io_DDEclient in a session against a small DDE server of the test's own: a spreadsheet-like service whose
// topic holds cells, that runs commands it knows and refuses the others, and one that never answers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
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

} // namespace
