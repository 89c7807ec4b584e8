// The core's HTTP server on loopback: path matching, the request record a handler gets, the answer
// operations, and the bad requests it refuses with a clear status (curl and raw sockets as clients).
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "http_fixture.h"

using namespace httptest;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Looks the service up by name at the time of the call and dereferences the result unchecked, so
// it relies on SetUpTestSuite having asserted that "http" is known.
const HttpResponseProcedures* answer() {
    return DBgetServiceProcedures("http")->response;
}

// The order matters: the content type is set before sendHeader so that it can go out with the
// head, and the body text follows the head. The reason phrase stays "OK" whatever status is
// passed.
void reply(HttpConnection* c, const std::string& body, int status = 200) {
    answer()->setContentType(nullptr, c, "text/plain");
    answer()->sendHeader(nullptr, c, status, "OK", nullptr);
    answer()->writeText(nullptr, c->socket, body.c_str());
}

void staticHandler(HttpConnection* c, HttpRequest*) {
    reply(c, "statisch");
}

// Answers with the path as the server passes it, so a test sees both which handler was chosen and
// that the whole path arrives, not just the part behind the prefix: "/files/a/b.txt" gives "prefix
// /files/a/b.txt".
void prefixHandler(HttpConnection* c, HttpRequest* r) {
    reply(c, std::string("prefix ") + r->path);
}

// Differs from prefixHandler by its first word alone, which is how a test can tell that the longer
// of two matching prefixes won.
void deeperHandler(HttpConnection* c, HttpRequest* r) {
    reply(c, std::string("deeper ") + r->path);
}

// Everything the handler sees of the request, one item a line.
void echoHandler(HttpConnection* c, HttpRequest* r) {
    // Method and version are printed as the numbers the request record holds; the tests expect 1
    // for GET, 4 for PUT and 5 for DELETE, and version 1 for HTTP/1.1 and 0 for HTTP/1.0.
    std::string s = "method " + std::to_string(r->method) + "\nversion " + std::to_string(r->version) + "\npath " +
                    r->path + "\n";
    // A null key or value is printed as "(none)" to keep it apart from an empty one: "y" gives
    // "y=(none)", while "z=" gives "z=".
    for (hpair_t* p = r->query; p; p = p->next)
        s += std::string("query ") + (p->key ? p->key : "(none)") + "=" + (p->value ? p->value : "(none)") + "\n";
    // Headers outside "X-" are left out, since curl adds its own, such as Host and User-Agent, and
    // the tests compare the whole text. The comparison is case-sensitive.
    for (hpair_t* p = r->header; p; p = p->next)
        if (p->key && std::strncmp(p->key, "X-", 2) == 0) s += std::string("header ") + p->key + ": " + p->value + "\n";
    // The body comes as an open stream, and a single read of up to 256 bytes is enough for the
    // short test bodies. A request without a body still yields the line "body " in the expected
    // text, so the stream is there for it too.
    if (r->body && r->body->file) {
        char buf[256];
        std::size_t n = std::fread(buf, 1, sizeof buf, r->body->file);
        s += "body " + std::string(buf, n) + "\n";
    }
    reply(c, s);
}

// The lock guards the read of the session variable and is held until the function returns, so it
// covers the reply as well.
void lockHandler(HttpConnection* c, HttpRequest*) {
    CoreLock lock;
    char value[64] = "";
    DBgetVariableText(ctx(), "HttpTest.Wert", value, "keiner", 8);
    reply(c, value);
}

// Returns without calling sendHeader, the case in which the server itself has to produce the
// answer, a 500.
void silentHandler(HttpConnection*, HttpRequest*) {}

void headerInjectionHandler(HttpConnection* c, HttpRequest*) {
    // The line break inside the value would start a second header line, Set-Cookie, if it were
    // sent as it stands. The casts are there because hpair_t holds non-const pointers.
    hpair_t h{const_cast<char*>("Location"), const_cast<char*>("/a\r\nSet-Cookie: x=1"), nullptr};
    answer()->sendHeader(nullptr, c, 302, "Found", &h);
    // Written although the header before it is unacceptable; the test looks for this word to make
    // sure that it does not reach the client.
    answer()->writeText(nullptr, c->socket, "teilweise");
}

void headersHandler(HttpConnection* c, HttpRequest*) {
    // The list is built from its tail, because the first pair needs the address of the second.
    // Both live on the stack and must outlast the sendHeader call.
    hpair_t second{const_cast<char*>("X-Zwei"), const_cast<char*>("2"), nullptr};
    hpair_t first{const_cast<char*>("X-Eins"), const_cast<char*>("1"), &second};
    answer()->setContentType(nullptr, c, "application/json");
    answer()->sendHeader(nullptr, c, 201, "Created", &first);
    // The zero byte is there on purpose: writeData is given a length and must send all four bytes,
    // where a C string would end after "{}".
    const unsigned char bytes[] = {'{', '}', 0, 1};
    answer()->writeData(nullptr, c->socket, bytes, sizeof bytes);
}

void throwingHandler(HttpConnection*, HttpRequest*) {
    throw std::runtime_error("kaputt");
}

// Two texts, each sent at once, with a pause between them that the client must see the first one in.
std::atomic<bool> g_firstSeen{false};
// Works hand in hand with the streaming test: it sends the first text, waits for the test to set
// g_firstSeen, then sends the second.
void streamHandler(HttpConnection* c, HttpRequest*) {
    hpair_t h{const_cast<char*>("X-Strom"), const_cast<char*>("ja"), nullptr};
    answer()->setContentType(nullptr, c, "text/plain");
    answer()->sendHeader(nullptr, c, 200, "OK", &h);
    answer()->writeText(nullptr, c->socket, "erster ");
    // Without the flush nothing would oblige the server to send the first text before the handler
    // returns, and the client could not see it during the pause.
    answer()->flush(nullptr, c->socket);
    // Waits at most 500 times 10 ms, about 5 seconds, so a client that fails before setting the
    // flag does not hold the handler for good.
    for (int i = 0; i < 500 && !g_firstSeen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer()->writeText(nullptr, c->socket, "zweiter");
}

// The tests share one running server, started by the Environment, and one set of routes; a route
// registered by a test stays in place for those that follow.
class HttpServer : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. The three routes below "/files/" overlap by
    // design, so that the choice between prefix, longer prefix and exact path can be tested.
    static void SetUpTestSuite() {
        const ServiceProcedures* s = DBgetServiceProcedures("http");
        ASSERT_NE(s, nullptr);
        struct {
            const char* path;
            HttpHandler h;
        } routes[] = {{"/static", staticHandler},   {"/files/*", prefixHandler}, {"/files/deep/*", deeperHandler},
                      {"/files/exact", staticHandler}, {"/echo/*", echoHandler},  {"/lock", lockHandler},
                      {"/silent", silentHandler},   {"/inject", headerInjectionHandler},
                      {"/headers", headersHandler}, {"/throws", throwingHandler}, {"/stream", streamHandler}};
        for (const auto& r : routes) ASSERT_EQ(s->registerHandler(ctx(), r.path, r.h, nullptr), 0) << r.path;
    }
};

TEST_F(HttpServer, ExactAndPrefixPathsLongestWins) {
    struct Case {
        const char* path;
        const char* status;
        const char* body;
    } cases[] = {
        {"/static", "200", "statisch"},
        {"/static/more", "404", nullptr},
        {"/files/a/b.txt", "200", "prefix /files/a/b.txt"},
        {"/files/", "200", "prefix /files/"},
        {"/files", "404", nullptr},
        {"/files/deep/x", "200", "deeper /files/deep/x"},
        {"/files/exact", "200", "statisch"},
        {"/nothing", "404", nullptr},
    };
    for (const Case& k : cases) {
        std::string out = curl("", k.path);
        EXPECT_EQ(statusOf(out), k.status) << k.path;
        // A null body means that the status alone is compared.
        if (k.body) {
            EXPECT_EQ(bodyOf(out), k.body) << k.path;
        }
    }
    EXPECT_NE(bodyOf(curl("", "/nothing")).find("<title>404 Not Found</title>"), std::string::npos);
}

TEST_F(HttpServer, PathQueryAndHeadersKeepTheirEscapes) {
    // The semicolon in 'X-Leer;' is curl's way to send a header with an empty value; with a colon
    // and nothing behind it curl would drop the header.
    std::string out = curl("-H 'X-Test: a:b' -H 'X-Leer;'", "/echo/a%20b?x=a%20b+c&y&z=&=v");
    EXPECT_EQ(statusOf(out), "200");
    // Neither "%20" nor "+" is decoded on the way to the handler, and the pairs keep their order
    // in the URL. "=v" arrives with an empty key, not a null one.
    EXPECT_EQ(bodyOf(out),
              "method 1\nversion 1\npath /echo/a%20b\nquery x=a%20b+c\nquery y=(none)\nquery z=\nquery =v\n"
              "header X-Test: a:b\nheader X-Leer: \nbody \n");
}

TEST_F(HttpServer, MethodsAndVersions) {
    EXPECT_NE(bodyOf(curl("-X PUT --data-binary abc", "/echo/x")).find("method 4\n"), std::string::npos);
    EXPECT_NE(bodyOf(curl("-X DELETE", "/echo/x")).find("method 5\n"), std::string::npos);
    EXPECT_NE(bodyOf(curl("--http1.0", "/echo/x")).find("version 0\n"), std::string::npos);
    // PATCH is refused by its method, although the path has a handler.
    EXPECT_EQ(statusOf(curl("-X PATCH", "/echo/x")), "501");
    // With -I curl sends HEAD, so the head must report 200 and the handler's text must not appear.
    std::string head = shell("curl -s -I '" + base() + "/static'");
    EXPECT_NE(head.find("200"), std::string::npos);
    EXPECT_EQ(head.find("statisch"), std::string::npos);
}

TEST_F(HttpServer, BodiesPlainAndChunked) {
    EXPECT_NE(bodyOf(curl("--data-binary 'a=1&b=2'", "/echo/p")).find("body a=1&b=2\n"), std::string::npos);
    // The header makes curl send the body in chunks; the handler must get the joined text without
    // the chunk sizes.
    std::string chunked = curl("-H 'Transfer-Encoding: chunked' --data-binary 'in Stuecken'", "/echo/p");
    EXPECT_NE(bodyOf(chunked).find("body in Stuecken\n"), std::string::npos) << chunked;
}

TEST_F(HttpServer, AnswerOperations) {
    // With -i curl prints the head in front of the body, so one string serves for the checks of
    // both.
    std::string out = shell("curl -s -i '" + base() + "/headers'");
    EXPECT_NE(out.find("HTTP/1.1 201"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Type: application/json"), std::string::npos) << out;
    EXPECT_NE(out.find("X-Eins: 1"), std::string::npos);
    EXPECT_NE(out.find("X-Zwei: 2"), std::string::npos);
    EXPECT_NE(out.find("Date: "), std::string::npos);
    // The length is given explicitly, because the string would otherwise end at the zero byte and
    // the last two bytes would go unchecked.
    EXPECT_NE(out.find(std::string("{}\0\1", 4)), std::string::npos);
}

// Three ways to fail: no header sent, a header with a line break in it, and an exception leaving
// the handler. The client must see the same 500 for them, with nothing of what the handler tried
// to send.
TEST_F(HttpServer, HandlerWithoutHeaderOrWithBrokenHeaderGets500AndNoBody) {
    for (const char* path : {"/silent", "/inject", "/throws"}) {
        std::string out = shell("curl -s -i '" + base() + path + "'");
        EXPECT_NE(out.find("HTTP/1.1 500"), std::string::npos) << path << out;
        EXPECT_EQ(out.find("Set-Cookie"), std::string::npos) << path;
        EXPECT_EQ(out.find("teilweise"), std::string::npos) << path;
    }
}

TEST_F(HttpServer, HandlerUnderTheCoreLockSeesTheSessionsVariables) {
    {
        // The block releases the lock before the clients start. Held any longer, it would keep
        // lockHandler waiting while this thread waits in join for the clients.
        CoreLock lock;
        DBsetVariableText(ctx(), "HttpTest.Wert", "vom Kern", 8);
    }
    std::vector<std::thread> clients;
    // Atomic because the 16 client threads count up at the same time.
    std::atomic<int> right{0};
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&] {
            if (bodyOf(curl("", "/lock")) == "vom Kern") ++right;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(right.load(), 16);
}

TEST_F(HttpServer, DotSegmentsAreRefusedAlsoWhenEncoded) {
    // "%2e" stands for a dot, "%2f" for a slash and "%5c" for a backslash, so the list covers
    // mixed spellings and a backslash as separator as well.
    for (const char* path : {"/files/../etc/passwd", "/files/%2e%2e/etc", "/files/%2E%2e%2fetc", "/files/.%2E/x",
                             "/files/a/./b", "/files/%2e", "/files/..%5cx"}) {
        // Without --path-as-is curl resolves plain dot segments itself and would ask for
        // "/etc/passwd" in the first case, so the server would not get to see them.
        EXPECT_EQ(statusOf(curl("--path-as-is", path)), "400") << path;
    }
    // Dots inside a name are no segment of their own.
    EXPECT_EQ(statusOf(curl("--path-as-is", "/files/a..b/.x")), "200");
}

TEST_F(HttpServer, OversizedHeaderAndBodyAndPath) {
    std::string big(70000, 'a');
    Raw r;
    ASSERT_TRUE(r.ok());
    r.send("GET /static HTTP/1.1\r\nHost: x\r\nX-Gross: " + big + "\r\nConnection: close\r\n\r\n");
    std::string a = r.receive();
    EXPECT_NE(a.find(" 431 "), std::string::npos) << a.substr(0, 200);

    Raw b;
    // The length does not fit into 32 bits and just three bytes follow, so the refusal has to come
    // from the announced length, without waiting for the body.
    b.send("POST /echo/x HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\nConnection: close\r\n\r\nabc");
    std::string ba = b.receive();
    EXPECT_NE(ba.find(" 413 "), std::string::npos) << ba.substr(0, 200);
    // "method" is the first word echoHandler writes; its absence shows that the handler's answer
    // was not sent.
    EXPECT_EQ(ba.find("method"), std::string::npos);

    // The path is 1106 characters long, 6 for "/echo/" and 1100 for the rest.
    std::string longPath = "/echo/" + std::string(1100, 'p');
    EXPECT_EQ(statusOf(curl("", longPath)), "414");
}

TEST_F(HttpServer, ContentLengthShorterThanTheBodyReadsOnlyThatMuch) {
    Raw r;
    r.send("POST /echo/x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nabGARBAGE / HTTP/1.1\r\n\r\n");
    // Collects until the server closes or is quiet for 2 seconds, so the answers to both requests
    // end up in one string.
    std::string a = r.receive(2000);
    EXPECT_NE(a.find("body ab\n"), std::string::npos) << a;
    // What follows the two bytes is read as the next request, whose method is unknown.
    EXPECT_NE(a.find(" 501 "), std::string::npos) << a;
}

TEST_F(HttpServer, SlowAndStalledClientsDoNotHoldUpOthers) {
    // One client sends a byte at a time, another promises more body than it sends: others are served meanwhile.
    Raw slow, liar;
    ASSERT_TRUE(slow.ok());
    ASSERT_TRUE(liar.ok());
    // Sends 9 of the 100 bytes promised, so this request stays incomplete until the connection
    // closes at the end of the test.
    liar.send("POST /echo/x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nnur wenig");
    // "Connection: close" lets the final receive end when the server closes, not after its 5
    // seconds of silence.
    std::string request = "GET /static HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (std::size_t i = 0; i < request.size(); ++i) {
        slow.send(request.substr(i, 1));
        // The request has 52 bytes, so this checks seven times, at 0, 8 and so on up to 48, each
        // time with the slow request still unfinished.
        if (i % 8 == 0) {
            EXPECT_EQ(bodyOf(curl("", "/static")), "statisch") << i;
        }
    }
    EXPECT_NE(slow.receive().find("statisch"), std::string::npos);
}

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    // Two URLs in one call let curl keep the connection. Its note about reuse comes from -v on
    // standard error, hence the redirection.
    std::string out = shell("curl -s -v '" + base() + "/static' '" + base() + "/files/x' 2>&1");
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
    EXPECT_NE(out.find("statisch"), std::string::npos);
    EXPECT_NE(out.find("prefix /files/x"), std::string::npos);
}

TEST_F(HttpServer, RegistrationRefusesBadPathsAndReplacesAPathRegisteredAgain) {
    const ServiceProcedures* s = DBgetServiceProcedures("http");
    // A path must begin with a slash, and neither path nor handler may be null; registerHandler
    // reports this by a result other than 0.
    EXPECT_NE(s->registerHandler(ctx(), "ohne-schraegstrich", staticHandler, nullptr), 0);
    EXPECT_NE(s->registerHandler(ctx(), nullptr, staticHandler, nullptr), 0);
    EXPECT_NE(s->registerHandler(ctx(), "/x", nullptr, nullptr), 0);
    ASSERT_EQ(s->registerHandler(ctx(), "/wechsel", staticHandler, nullptr), 0);
    EXPECT_EQ(bodyOf(curl("", "/wechsel")), "statisch");
    // The second registration succeeds as well, and the answer changes from staticHandler's text
    // to prefixHandler's.
    ASSERT_EQ(s->registerHandler(ctx(), "/wechsel", prefixHandler, nullptr), 0);
    EXPECT_EQ(bodyOf(curl("", "/wechsel")), "prefix /wechsel");
}

TEST_F(HttpServer, StartWithABadAddressFailsAndTheRunningServerGoesOn) {
    // Empties the collected output first, so that the address found below comes from this command
    // and not from an earlier one.
    takeOutput();
    // The command does not look at the start's result; the server says why it cannot start.
    run("io_startService http 999.1.1.1:80");
    EXPECT_NE(takeOutput().find("999.1.1.1:80"), std::string::npos);
    run("io_startService http 127.0.0.1:abc");
    EXPECT_NE(takeOutput().find("127.0.0.1:abc"), std::string::npos);
    EXPECT_EQ(bodyOf(curl("", "/static")), "statisch");
}

} // namespace

namespace {

TEST_F(HttpServer, AFlushedAnswerStreamsChunkedAndEndsWithTheHandler) {
    for (const char* version : {"1.1", "1.0"}) {
        // Must be reset in each round: the first round leaves it true, and the handler would then
        // send the second text without a pause.
        g_firstSeen = false;
        Raw raw;
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw.send(std::string("GET /stream HTTP/") + version + "\r\nHost: x\r\n\r\n"));
        // Returns after 1 second without data, well within the roughly 5 seconds the handler
        // waits, so the connection is still open and the handler still in its loop.
        std::string first = raw.receive(1000);
        // The first text is there before the handler goes on.
        EXPECT_NE(first.find("erster "), std::string::npos) << first;
        EXPECT_EQ(first.find("zweiter"), std::string::npos) << first;
        g_firstSeen = true;
        // Now that the handler is released, this reads on until the server closes the connection.
        std::string all = first + raw.receive();
        // rfind from position 0 tests whether the answer begins with this text; the status line
        // must repeat the client's version.
        EXPECT_EQ(all.rfind(std::string("HTTP/") + version + " 200 OK\r\n", 0), 0u) << all;
        EXPECT_NE(all.find("Content-Type: text/plain\r\n"), std::string::npos);
        EXPECT_NE(all.find("X-Strom: ja\r\n"), std::string::npos);
        EXPECT_NE(all.find("Connection: close\r\n"), std::string::npos);
        // In HTTP/1.1 both texts are 7 bytes, hence two chunks of size 7 and the closing chunk of
        // size 0. HTTP/1.0 has no chunks, so the body ends with the connection: the last 18
        // characters are 4 for the blank line and 14 for the text.
        if (std::string(version) == "1.1")
            EXPECT_NE(all.find("Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n7\r\nerster \r\n7\r\nzweiter\r\n0\r\n\r\n"),
                      std::string::npos)
                << all;
        else
            EXPECT_EQ(all.substr(all.size() - 18), "\r\n\r\nerster zweiter") << all;
    }
    // curl reads the stream as one body.
    g_firstSeen = true;
    EXPECT_EQ(bodyOf(curl("", "/stream")), "erster zweiter");
}

TEST(RingBuffer, LinesEndAtLineFeedsAndZeroBytes) {
    // A thread whose console input is a ring buffer reads what is written into it, line by line.
    IORingBuffer* ring = IOringbufferCreate(1);
    ASSERT_NE(ring, nullptr);
    // Create answers null for an argument it does not accept, here 2.
    EXPECT_EQ(IOringbufferCreate(2), nullptr);
    int written = 0;
    const char text[] = "eins\r\nzwei\n\0drei\0";
    // The size leaves out the literal's own terminator but keeps the written zeros, 17 bytes in
    // all. The zero right after "zwei\n" must not produce an empty line, and the "\r" must not
    // show up in "eins".
    EXPECT_EQ(IOringbufferWrite(ring, text, sizeof text - 1, &written), 0);
    EXPECT_EQ(written, static_cast<int>(sizeof text - 1));
    std::vector<std::string> lines;
    // The reader has a thread of its own because the input is set per thread; the main thread
    // keeps reading the session's input.
    std::thread reader([&] {
        IOPipes* pipes = DBgetIOpipes(ctx());
        int me = IOgetCurrentThreadIndex(pipes);
        EXPECT_GT(me, 0);
        // Slot 5 takes the ring and answers 0 here, as none was set before; the call with 6 reads
        // the ring back.
        EXPECT_EQ(IOthreadParameter(pipes, me, 5, reinterpret_cast<intptr_t>(ring)), 0);
        EXPECT_EQ(IOthreadParameter(pipes, me, 6, 0), reinterpret_cast<intptr_t>(ring));
        char line[100];
        while (IOgetText(ctx(), line, sizeof line) >= 0) lines.push_back(line);
        // Gives up the thread's slots, so the same query with 6 now answers 0.
        IOthreadDied(pipes);
        EXPECT_EQ(IOthreadParameter(pipes, me, 6, 0), 0) << "the slots are gone";
    });
    // The reader waits for the fourth line until the buffer is deleted.
    const char more[] = "vier\0";
    EXPECT_EQ(IOringbufferWrite(ring, more, sizeof more - 1, &written), 0);
    for (int i = 0; i < 500 && lines.size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Must come before join: the deletion makes IOgetText answer a negative value, which ends the
    // reader's loop. The other way round, join would wait for a reader that still waits for input.
    EXPECT_EQ(IOringbufferDelete(ring), 0);
    reader.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"eins", "zwei", "drei", "vier"}));
    // A deleted buffer is refused, never followed.
    EXPECT_EQ(IOringbufferWrite(ring, "x", 1, &written), 1);
    // The refused write still sets the count, so a caller does not go on with the number from an
    // earlier write.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(IOringbufferDelete(ring), 1);
}

TEST(RingBuffer, AnswerExpressionsFromOutsideStayLiteral) {
    // What a web request writes is an answer as written: "%%input" evaluates only the session's own lines.
    IORingBuffer* ring = IOringbufferCreate(1);
    ASSERT_NE(ring, nullptr);
    int written = 0;
    const char text[] = "%%input x\0";
    EXPECT_EQ(IOringbufferWrite(ring, text, sizeof text - 1, &written), 0);
    // Starts as "-" so that a read that fails can be told from an empty line.
    std::string got = "-";
    std::thread reader([&] {
        IOPipes* pipes = DBgetIOpipes(ctx());
        IOthreadParameter(pipes, IOgetCurrentThreadIndex(pipes), 5, reinterpret_cast<intptr_t>(ring));
        char line[100];
        if (IOgetText(ctx(), line, sizeof line) >= 0) got = line;
        IOthreadDied(pipes);
    });
    // The reader takes a single line that was in the buffer before it started, so it ends by
    // itself and the buffer can be deleted afterwards.
    reader.join();
    EXPECT_EQ(got, "%%input x");
    EXPECT_EQ(IOringbufferDelete(ring), 0);
    // The session's own input gives the value.
    ASSERT_EQ(IOpushInputToCMD(DBgetIOpipes(ctx()), IOstringToCmd("%%input x\n")), 0);
    char line[100];
    // The same text as above, read in the main thread from the session's input, is evaluated and
    // comes back as "x".
    EXPECT_EQ(IOgetText(ctx(), line, sizeof line), 1);
    EXPECT_STREQ(line, "x");
}

TEST(RingBuffer, OutputCallbackTakesTheThreadsConsoleTexts) {
    // Static because the callback is passed as a plain function pointer and so cannot capture
    // local variables.
    static std::string seen;
    static void* slot3 = nullptr;
    std::thread worker([] {
        IOPipes* pipes = DBgetIOpipes(ctx());
        int me = IOgetCurrentThreadIndex(pipes);
        int marker = 0;
        // Whatever is stored in slot 3 reaches the callback as its second argument; the address of
        // a local serves as a value that can be recognised.
        IOthreadParameter(pipes, me, 3, reinterpret_cast<intptr_t>(&marker));
        IOthreadParameter(pipes, me, 2, reinterpret_cast<intptr_t>(+[](const char* t, void* s3, void*) {
                              seen += t;
                              slot3 = s3;
                          }));
        IOwprintf(pipes, "an den Kunden %d\n", 7);
        // Setting slot 2 to 0 removes the callback, so the next text goes to the ordinary output,
        // where the fixture's hook collects it.
        IOthreadParameter(pipes, me, 2, 0);
        IOwprintf(pipes, "an die Konsole\n");
        EXPECT_EQ(slot3, &marker);
    });
    worker.join();
    // Compared as a whole, so the second text must not have reached the callback.
    EXPECT_EQ(seen, "an den Kunden 7\n");
    EXPECT_NE(takeOutput().find("an die Konsole"), std::string::npos);
}

} // namespace
