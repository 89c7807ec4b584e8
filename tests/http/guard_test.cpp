// The core's HTTP server against clients that try to take it: ambiguous request lengths, clients that trickle
// a request byte by byte, many connections from one address; and the checks of requests from other sites.
// The deadlines are set short for the test; what is checked is what the server does, not how fast.
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http_fixture.h"

using namespace httptest;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// A handler that holds its request until the test releases it (at most 10 s).
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
    void reset() {
        std::lock_guard l(lock);
        holding = 0;
        released = false;
    }
    bool waitFor(int n) {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), [&] { return holding >= n; });
    }
    void release() {
        std::lock_guard l(lock);
        released = true;
        changed.notify_all();
    }
} g_hold;

void holdHandler(HttpConnection* c, HttpRequest*) {
    {
        std::unique_lock l(g_hold.lock);
        ++g_hold.holding;
        g_hold.changed.notify_all();
        g_hold.changed.wait_for(l, std::chrono::seconds(10), [] { return g_hold.released; });
    }
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, "gehalten");
}

void okHandler(HttpConnection* c, HttpRequest*) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    a->setContentType(nullptr, c, "text/plain");
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, "bedient");
}

// Answers at once on the thread that read the request: the client's address as the handler learns it, and
// whether a flush was refused (a stream would hold that thread).
void atOnceHandler(HttpConnection* c, HttpRequest*) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    char address[64] = "";
    IOhttpClientAddress(address, sizeof address);
    a->setContentType(nullptr, c, "text/plain");
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, "sofort ");
    a->writeText(nullptr, c->socket, address);
    bool refused = a->flush(nullptr, c->socket) != 0;
    a->writeText(nullptr, c->socket, refused ? " ganz" : " gestreamt");
}

// Answers at once unless the query holds "warten": then it asks for a worker, which runs it again. It reads
// the body first and writes a text before it asks, which the hand-over drops; with "kopf" it sends its header
// first, after which it may not be handed over.
void handingHandler(HttpConnection* c, HttpRequest* r) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    std::string body;
    char buf[256];
    for (std::size_t n; r->body && r->body->file && (n = std::fread(buf, 1, sizeof buf, r->body->file)) > 0;)
        body.append(buf, n);
    bool wait = false, head = false;
    for (hpair_t* p = r->query; p; p = p->next) {
        wait = wait || std::strcmp(p->key, "warten") == 0;
        head = head || std::strcmp(p->key, "kopf") == 0;
    }
    if (head) a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, "einmal ");
    if (wait && IOhttpHandToWorker(c) == 0) return;
    if (!head) a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, ("[" + body + "]").c_str());
}

// Starts the server again with these settings (seconds; connections per client address).
void restart(long header, long body, long perAddress) {
    DBsetVariableLong(ctx(), "SYSTEM.Http.HeaderTimeout", header, 8);
    DBsetVariableLong(ctx(), "SYSTEM.Http.BodyTimeout", body, 8);
    DBsetVariableLong(ctx(), "SYSTEM.Http.ConnectionsPerAddress", perAddress, 8);
    takeOutput();
    auto* http = const_cast<ServiceProcedures*>(DBgetServiceProcedures("http"));
    ASSERT_EQ(http->start(ctx()), 0);
    std::smatch m;
    std::string out = takeOutput();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) << out;
    server().port = std::stoi(m[1]);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

class HttpGuard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/ok", okHandler, nullptr), 0);
        ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/hold", holdHandler, nullptr), 0);
        ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/sofort", atOnceHandler,
                                                                  IOhttpAnswersAtOnce()),
                  0);
        ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/weiter", handingHandler,
                                                                  IOhttpAnswersAtOnce()),
                  0);
    }
    void TearDown() override {
        DBsetVariableLong(ctx(), "SYSTEM.Http.Workers", 16, 8);
        DBsetVariableLong(ctx(), "SYSTEM.Http.HeaderBytes", 64 * 1024, 8);
        restart(20, 30, 64);
    }
};

// Each request is followed on the same connection by a second one: after the 400 nothing more is read, so
// a second request hidden in the body of the first (request smuggling) is never answered.
TEST_F(HttpGuard, AmbiguousLengthGets400AndTheConnectionCloses) {
    const char* heads[] = {
        "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 40\r\n\r\n",
        "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\nContent-Length: 40\r\n\r\n",
        "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /ok HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n",
    };
    for (const char* head : heads) {
        Raw raw;
        ASSERT_TRUE(raw.ok());
        raw.send(std::string(head) + "0\r\n\r\nGET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
        bool closed = false;
        std::string out = raw.receive(5000, &closed);
        EXPECT_EQ(out.rfind("HTTP/1.1 400 ", 0), 0u) << head << out;
        EXPECT_EQ(count(out, "HTTP/1.1 "), 1) << head << out;
        EXPECT_TRUE(closed) << head;
    }
    // One length, as it should be: both requests are answered on the kept connection.
    Raw raw;
    raw.send(
        "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcGET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(count(raw.receive(1500), "bedient"), 2);
}

// A client that sends a byte now and then is never idle, but its request must be whole by the deadline.
TEST_F(HttpGuard, DeadlinesCloseAClientThatTricklesItsHeaderOrBody) {
    restart(1, 1, 64);
    struct Case {
        const char* name;
        std::string start; // sent at once
        char trickle;      // then sent a byte at a time
    } cases[] = {{"header", "GET /ok HTTP/1.1\r\nHost: x\r\nX-Lang: ", 'a'},
                 {"body", "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", 'b'}};
    for (const Case& c : cases) {
        Raw raw;
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw.send(c.start));
        // At most 15 s of trickling: the server ends it after about a second, so the loop ends much earlier.
        bool closed = false;
        std::string out;
        for (int i = 0; i < 60 && !closed; ++i) {
            out += raw.receive(250, &closed);
            if (!closed && !raw.send(std::string(1, c.trickle))) closed = true;
        }
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(out.rfind("HTTP/1.1 408 ", 0), 0u) << c.name << ": " << out;
    }
    // A request that arrives whole in time is answered as ever.
    EXPECT_EQ(bodyOf(curl("", "/ok")), "bedient");
}

// One address holds at most the set number of connections that wait for their request: a further one ends the
// one that has waited longest (408) once that one has had a moment to bring its request, so a client of the
// same address whose request arrives whole is served.
// Connections whose request is being answered do not count: with all of the address's share being answered,
// a further one of the address is served, and other addresses are served throughout.
TEST_F(HttpGuard, ConnectionsPerAddressLeaveRoomForWholeRequests) {
    restart(20, 30, 2);
    // The server orders the connections by when a polling thread took them, not by when the client connected:
    // two connections made back to back may be taken by two threads in either order. So the second comes a
    // while after the first.
    Raw first;
    ASSERT_TRUE(first.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Raw second;
    ASSERT_TRUE(second.ok());
    // Both accepted, and past the time a connection gets to bring its request, before the third comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Raw third;
    ASSERT_TRUE(third.ok());
    third.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(third.receive().find("bedient"), std::string::npos);
    bool closed = false;
    std::string out = first.receive(5000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(out.rfind("HTTP/1.1 408 ", 0), 0u) << out;
    // The second waited less long and stays.
    second.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(second.receive().find("bedient"), std::string::npos);

    // Both connections of the address are being answered: they leave its share to the others, and a third
    // is served beside them.
    g_hold.reset();
    Raw busy1, busy2;
    busy1.send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    busy2.send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(g_hold.waitFor(2));
    Raw extra;
    ASSERT_TRUE(extra.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // as a client that types its request
    extra.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    out = extra.receive(5000, &closed);
    EXPECT_NE(out.find("bedient"), std::string::npos) << out;
    Raw other("127.0.0.2");
    ASSERT_TRUE(other.ok());
    other.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(other.receive().find("bedient"), std::string::npos);
    g_hold.release();
    EXPECT_NE(busy1.receive().find("gehalten"), std::string::npos);
    EXPECT_NE(busy2.receive().find("gehalten"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server sees the closes
    EXPECT_EQ(bodyOf(curl("", "/ok")), "bedient");
}

// A normal client of 127.0.0.1 asking for "/ok" `times` times, each request whole at once, `pause` apart: how
// many were answered; the start of each other answer, and whether its connection closed, go into `refused`.
int normalClientServed(int times, std::chrono::milliseconds pause, std::string& refused) {
    int served = 0;
    for (int i = 0; i < times; ++i) {
        Raw normal("127.0.0.1");
        bool closed = false;
        std::string answer;
        if (normal.ok() && normal.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
            answer = normal.receive(5000, &closed);
        if (answer.find("bedient") != std::string::npos)
            ++served;
        else
            refused += "[" + answer.substr(0, 40) + (closed ? "] closed\n" : "] open\n");
        std::this_thread::sleep_for(pause);
    }
    return served;
}

// Slow clients on the address of a normal client (on a workstation every local client shares 127.0.0.1): they
// trickle their headers and connect again when closed, many more than the address's share; the normal
// client's requests, each whole at once, are all answered.
TEST_F(HttpGuard, SlowClientsOfTheSameAddressLeaveANormalClientServed) {
    restart(20, 30, 16);
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    std::vector<std::thread> slow;
    for (int t = 0; t < 3; ++t)
        slow.emplace_back([&] {
            std::vector<std::unique_ptr<Raw>> held;
            while (!stop) {
                while (held.size() < 16 && !stop) {
                    auto r = std::make_unique<Raw>("127.0.0.1");
                    if (r->ok() && r->send("GET /ok HTTP/1.1\r\nHost: x\r\n")) held.push_back(std::move(r));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (auto& r : held)
                    if (r && !r->send("X")) {
                        r.reset();
                        ++ended;
                    }
                std::erase(held, nullptr);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the slow clients in full swing
    std::string refused;
    int served = normalClientServed(20, std::chrono::milliseconds(0), refused);
    stop = true;
    for (auto& t : slow)
        t.join();
    EXPECT_EQ(served, 20) << refused;
    // The slow clients were many more than the share: the server ended some of them to make room.
    EXPECT_GT(ended.load(), 0);
}

// A map request's handler: it works a few milliseconds on a worker.
void mapHandler(HttpConnection* c, HttpRequest*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    okHandler(c, nullptr);
}

// One local program with 64 requests under way at once (as QGIS loading tiles) takes all of its address's
// share, but its requests are whole: they wait for a worker, and a normal client of the same address (the
// page, a script) is served beside it, never refused or ended.
TEST_F(HttpGuard, ManyWholeRequestsOfOneAddressLeaveItsOtherClientsServed) {
    if (shell("command -v wrk").empty()) GTEST_SKIP() << "wrk is not installed";
    ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/karte", mapHandler, nullptr), 0);
    restart(20, 30, 64);
    std::string load;
    std::thread wrk([&] {
        load = shell("wrk -t2 -c64 -d3s http://127.0.0.1:" + std::to_string(server().port) + "/karte 2>&1");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // wrk's connections in full swing
    std::string refused;
    int served = normalClientServed(20, std::chrono::milliseconds(50), refused);
    wrk.join();
    EXPECT_EQ(served, 20) << refused;
    EXPECT_NE(load.find("requests in"), std::string::npos) << load;
    EXPECT_EQ(load.find("Non-2xx"), std::string::npos) << load;
}

// The length and a sum of the request's body, as the handler reads it.
void lengthHandler(HttpConnection* c, HttpRequest* r) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    unsigned long long length = 0, sum = 0;
    char buf[65536];
    for (std::size_t n;
         r->body && r->body->file && (n = std::fread(buf, 1, sizeof buf, r->body->file)) > 0;) {
        for (std::size_t i = 0; i < n; ++i)
            sum = sum * 31 + static_cast<unsigned char>(buf[i]);
        length += n;
    }
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket,
                 ("laenge " + std::to_string(length) + " summe " + std::to_string(sum)).c_str());
}

// The process's size in address space, in bytes.
std::size_t addressSpace() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Uploads of 64 MiB from many connections at once, the process's address space limited (ulimit -v) to less
// than their sum: the bodies go to temporary files as they arrive, each upload is answered with its whole
// body or refused with 503 and Retry-After when its address has no room left for bodies, and the server goes
// on.
TEST_F(HttpGuard, ManyLargeUploadsUnderAMemoryLimitAreAnsweredOrRefused) {
    ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/laenge", lengthHandler, nullptr), 0);
    restart(20, 60, 64);
    constexpr std::size_t kBody = 64u << 20;
    constexpr int kUploads = 12;
    std::string piece(1u << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>('a' + (i * 7) % 26);
    unsigned long long expected = 0;
    for (std::size_t k = 0; k < kBody / piece.size(); ++k)
        for (char ch : piece)
            expected = expected * 31 + static_cast<unsigned char>(ch);
    std::atomic<bool> go{false};
    std::vector<std::string> results(kUploads);
    std::vector<std::thread> clients;
    for (int i = 0; i < kUploads; ++i)
        clients.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            Raw raw(i % 2 ? "127.0.0.2" : "127.0.0.1");
            if (!raw.send("POST /laenge HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) +
                          "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n")) {
                results[i] = "not sent";
                return;
            }
            std::string first = raw.receive(2000);
            if (first.rfind("HTTP/1.1 100 ", 0) != 0) {
                results[i] = first;
                return;
            }
            for (std::size_t sent = 0; sent < kBody; sent += piece.size())
                if (!raw.send(piece)) break;
            results[i] = raw.receive(20000);
        });
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    struct rlimit limited = before;
    limited.rlim_cur = addressSpace() + (512u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    go = true;
    for (auto& t : clients)
        t.join();
    setrlimit(RLIMIT_AS, &before);
    int whole = 0, refused = 0;
    std::string other;
    for (const std::string& r : results) {
        if (r.rfind("HTTP/1.1 200 ", 0) == 0 && r.find("laenge " + std::to_string(kBody) + " summe " +
                                                       std::to_string(expected)) != std::string::npos)
            ++whole;
        else if (r.rfind("HTTP/1.1 503 ", 0) == 0 && r.find("Retry-After: ") != std::string::npos)
            ++refused;
        else
            other += "[" + r.substr(0, 80) + "]\n";
    }
    EXPECT_EQ(whole + refused, kUploads) << other;
    EXPECT_GE(whole, 4) << "refused " << refused;
    EXPECT_EQ(bodyOf(curl("", "/ok")), "bedient");
}

TEST(CrossSite, WhatTheBrowserSaysOfTheRequestsOrigin) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> headers;
        int crossSite;
    } cases[] = {
        {{}, 0}, // curl, a script: no browser page
        {{{"Host", "127.0.0.1:8080"}}, 0},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}}, 0},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "none"}}, 0}, // typed or bookmarked
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, 1},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-site"}}, 1}, // another port of the host
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.example"}},
         0},
        {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, 0},
        {{{"Host", "Karte.Example:8080"}, {"Origin", "https://karte.example:8080"}}, 0},
        {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:9090"}}, 1},
        {{{"Host", "127.0.0.1:8080"}, {"Origin", "null"}}, 1},
        {{{"Host", "intern:8080"},
          {"X-Forwarded-Host", "karte.example"},
          {"Origin", "https://karte.example"}},
         0},
        {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://127.0.0.1:8080/WWW/start.html?a=1"}}, 0},
        {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://evil.example/seite"}}, 1},
        {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://127.0.0.1:8080.evil.example/"}}, 1},
    };
    for (const Case& c : cases) {
        HttpRequest r{};
        hpair_t* list = nullptr;
        for (auto [k, v] : c.headers) {
            auto* p = static_cast<hpair_t*>(std::calloc(1, sizeof(hpair_t)));
            p->key = strdup(k);
            p->value = strdup(v);
            p->next = list;
            list = p;
        }
        r.header = list;
        std::string what;
        for (auto [k, v] : c.headers)
            what += std::string(k) + ": " + v + "; ";
        EXPECT_EQ(IOhttpCrossSite(&r), c.crossSite) << what;
        while (list) {
            hpair_t* next = list->next;
            std::free(list->key);
            std::free(list->value);
            std::free(list);
            list = next;
        }
    }
}

TEST(CrossSite, FormTokensBelongToTheirSession) {
    char a[65], b[65], again[65];
    ASSERT_EQ(IOhttpCsrfToken("sitzung-a", a), 0);
    ASSERT_EQ(IOhttpCsrfToken("sitzung-b", b), 0);
    ASSERT_EQ(IOhttpCsrfToken("sitzung-a", again), 0);
    EXPECT_EQ(std::strlen(a), 64u);
    EXPECT_STREQ(a, again);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(IOhttpCheckCsrfToken("sitzung-a", a), 1);
    EXPECT_EQ(IOhttpCheckCsrfToken("sitzung-b", a), 0);
    std::string changed = a;
    changed[10] = changed[10] == '0' ? '1' : '0';
    EXPECT_EQ(IOhttpCheckCsrfToken("sitzung-a", changed.c_str()), 0);
    EXPECT_EQ(IOhttpCheckCsrfToken("sitzung-a", ""), 0);
    EXPECT_EQ(IOhttpCheckCsrfToken("sitzung-a", nullptr), 0);
    EXPECT_EQ(IOhttpCsrfToken("", a), 1);
    EXPECT_STREQ(a, "");
}

} // namespace

namespace {

// The server started again with one worker, and a connection whose request holds it until g_hold is
// released; none when that fails.
std::unique_ptr<Raw> holdTheOnlyWorker() {
    DBsetVariableLong(ctx(), "SYSTEM.Http.Workers", 1, 8);
    restart(20, 30, 64);
    g_hold.reset();
    auto held = std::make_unique<Raw>();
    if (!held->send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") || !g_hold.waitFor(1))
        return nullptr;
    return held;
}

// A handler registered as answering at once runs on the thread that read its request: it is answered while
// every worker is held, when a request for any other handler waits for a worker. Its flush is refused and its
// answer goes out whole, with its length, on a connection that is kept.
TEST_F(HttpGuard, AHandlerThatAnswersAtOnceNeedsNoWorker) {
    std::unique_ptr<Raw> held = holdTheOnlyWorker();
    ASSERT_TRUE(held);
    Raw waiting;
    ASSERT_TRUE(waiting.send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(waiting.receive(300), "") << "the only worker is held";

    Raw quick;
    ASSERT_TRUE(quick.send("GET /sofort HTTP/1.1\r\nHost: x\r\n\r\nGET /sofort HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string out = quick.receive(1000);
    EXPECT_EQ(count(out, "HTTP/1.1 200 OK\r\n"), 2) << out;
    EXPECT_EQ(count(out, "sofort 127.0.0.1 ganz"), 2) << out;
    EXPECT_NE(out.find("Content-Length: 21\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("chunked"), std::string::npos) << out;
    EXPECT_EQ(out.find("Connection: close"), std::string::npos) << out;

    g_hold.release();
    EXPECT_NE(held->receive().find("gehalten"), std::string::npos);
    EXPECT_NE(waiting.receive().find("bedient"), std::string::npos);
}

// A handler that answers at once may pass its request on to a worker: while the only worker is held, the
// request waits and the one that needs no worker is answered on its kept connection; after the release the
// worker answers it, having run the handler from the start (its body read again, the text written before the
// hand-over dropped). Once its header is sent, or outside a request, the hand-over is refused.
TEST_F(HttpGuard, AHandlerThatAnswersAtOnceMayPassItsRequestOnToAWorker) {
    EXPECT_NE(IOhttpHandToWorker(nullptr), 0);
    std::unique_ptr<Raw> held = holdTheOnlyWorker();
    ASSERT_TRUE(held);

    Raw passed;
    ASSERT_TRUE(passed.send("POST /weiter?warten HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nkoerp"
                            "GET /weiter HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(passed.receive(300), "") << "the request waits for the only worker, and the next one behind it";
    Raw quick;
    ASSERT_TRUE(quick.send("POST /weiter HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                           "GET /weiter?warten&kopf HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string out = quick.receive(1000);
    EXPECT_EQ(count(out, "HTTP/1.1 200 OK\r\n"), 2) << out;
    EXPECT_NE(out.find("einmal [abc]"), std::string::npos) << out;
    EXPECT_NE(out.find("einmal []"), std::string::npos) << out;

    g_hold.release();
    EXPECT_NE(held->receive().find("gehalten"), std::string::npos);
    out = passed.receive(2000);
    EXPECT_EQ(count(out, "HTTP/1.1 200 OK\r\n"), 2) << out;
    EXPECT_NE(out.find("\r\n\r\neinmal [koerp]"), std::string::npos) << out;
    EXPECT_EQ(count(out, "einmal "), 2) << out;
    EXPECT_NE(out.find("einmal []"), std::string::npos) << out;
}

// The request line and header together are bounded by SYSTEM.Http.HeaderBytes (64 KiB unless set): beyond it
// 431 and nothing of the handler; a value outside 4 KiB to 1 MiB leaves the default.
TEST_F(HttpGuard, RequestHeadersAreBoundedByTheSetting) {
    auto status = [](std::size_t headerBytes, std::size_t queryBytes) {
        Raw raw;
        raw.send("GET /ok?q=" + std::string(queryBytes, 'q') + " HTTP/1.1\r\nHost: x\r\nX-Gross: " +
                 std::string(headerBytes, 'h') + "\r\nConnection: close\r\n\r\n");
        std::string out = raw.receive();
        if (out.find("bedient") != std::string::npos) return std::string("200");
        return out.size() > 12 ? out.substr(9, 3) : "[" + out + "]";
    };
    struct Case {
        long setting; // 0: as it stands (unset, or the default)
        std::size_t header, query;
        const char* expected;
    } cases[] = {{0, 20000, 0, "200"},     {0, 30000, 30000, "200"},     {0, 70000, 0, "431"},
                 {0, 35000, 35000, "431"}, {100, 20000, 0, "200"},       {100, 70000, 0, "431"},
                 {16384, 12000, 0, "200"}, {16384, 0, 12000, "200"},     {16384, 20000, 0, "431"},
                 {16384, 9000, 9000, "431"}};
    for (const Case& c : cases) {
        if (c.setting) DBsetVariableLong(ctx(), "SYSTEM.Http.HeaderBytes", c.setting, 8);
        restart(20, 30, 64);
        EXPECT_EQ(status(c.header, c.query), c.expected) << c.setting << " " << c.header << " " << c.query;
    }
}

} // namespace

namespace {

// A client that ends its side of the connection in the middle of its header will send no more: its
// connection is closed at once, not held for the header's deadline. One that half-closes right after whole
// requests gets their answers, and then the connection closes. The end and the bytes before it often arrive
// together, so each case is tried on many connections.
TEST_F(HttpGuard, AClientThatHalfClosesIsLetGoAtOnce) {
    struct Case {
        const char* sent;
        int answers;
    } cases[] = {{"G", 0},
                 {"GET /ok HT", 0},
                 {"GET /ok HTTP/1.1\r\nHost: x\r\n", 0},
                 {"POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 0},
                 {"GET /ok HTTP/1.1\r\nHost: x\r\n\r\n", 1},
                 {"GET /ok HTTP/1.1\r\nHost: x\r\n\r\nGET /ok HTTP/1.1\r\nHost: x\r\n\r\n", 2}};
    for (const Case& c : cases) {
        int held = 0, wrong = 0;
        std::string example;
        for (int i = 0; i < 16; ++i) {
            Raw raw;
            ASSERT_TRUE(raw.ok());
            ASSERT_TRUE(raw.send(c.sent));
            raw.shutdownWrite();
            bool closed = false;
            std::string out = raw.receive(1500, &closed);
            if (!closed) ++held;
            if (count(out, "bedient") != c.answers || (c.answers == 0 && !out.empty())) {
                ++wrong;
                example = out;
            }
        }
        EXPECT_EQ(held, 0) << "held past the time: " << c.sent;
        EXPECT_EQ(wrong, 0) << c.sent << " -> " << example;
    }
}

} // namespace
