// The HTTP library's transport, MIME reader, response reader and client: streams on socket pairs, readers
// on files, and the client against Python's http.server on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "httplib.h"
#include "peer_process.h"

namespace {

// A socket pair: the library reads on `sock`, the test writes the peer's bytes on `peer`.
struct Pair {
    // The library's end of the pair; the destructor closes it, so a test must not close it itself.
    hsocket_t sock;
    int peer = -1;
    Pair() {
        hsocket_init(&sock);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        sock.fd = fds[0];
        peer = fds[1];
    }
    // A descriptor of -1 counts as closed already, which keeps closePeer() and the destructor from
    // closing the same number twice.
    ~Pair() {
        if (sock.fd >= 0) close(sock.fd);
        if (peer >= 0) close(peer);
    }
    // The bytes go into the socket's buffer before the library reads, which lets one thread play
    // both sides. Text larger than that buffer would block here, as nobody is reading yet.
    void write(const std::string& s) { ASSERT_EQ(::write(peer, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // Ends the stream for the library: it still gets the bytes written before, then end of file.
    void closePeer() {
        close(peer);
        peer = -1;
    }
    std::string readPeer() {
        std::string out;
        char buf[4096];
        ssize_t n;
        // Ends the library's sending direction so that the loop below meets end of file; without
        // it the last read would wait forever. Nothing can be written on `sock` afterwards.
        shutdown(sock.fd, SHUT_WR);
        while ((n = ::read(peer, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

// Owns a header list for the length of a test. Each new pair is put in front of the list so far,
// so the list runs in the reverse order of the initializer.
struct Header {
    hpair_t* list = nullptr;
    Header(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        for (auto [k, v] : pairs) list = hpairnode_new(k, v, list);
    }
    ~Header() { http_freePairList(list); }
};

// Makes a single read call, so it shows what one read delivers. `want` must not exceed the 256
// bytes of the buffer. End of data and an error both come back as an empty string; tests that need
// to tell them apart call the read themselves.
std::string readAll(HttpInputStream* s, long want = 100) {
    char buf[256];
    long n = http_input_stream_read(s, buf, want);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(Streams, ChunkedBodyOfOneChunk) {
    Pair p;
    Header h({{"transfer-encoding", "chunked"}});
    HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
    // Mode 1 is the chunked reader. The header's key is found here although it is written in small
    // letters.
    ASSERT_EQ(s->mode, 1);
    p.write("5\r\nHallo\r\n0\r\n\r\n");
    EXPECT_EQ(readAll(s), "Hallo");
    // The read above asked for 100 bytes, so it went past the five of the first chunk and met the
    // closing zero chunk in the same call. That is why the stream already knows its end.
    EXPECT_FALSE(http_input_stream_is_ready(s));
    http_input_stream_free(s);
}

TEST(Streams, ChunkExtensionsAndTheLineLimit) {
    {
        Pair p;
        Header h({{"Transfer-Encoding", "chunked"}});
        HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
        // The size is hexadecimal: 1a is 26, matching the 26 bytes that follow. The text from the
        // semicolon to the line end is skipped.
        p.write("1a;name=wert\r\n" + std::string(26, 'x') + "\r\n0\r\n\r\n");
        EXPECT_EQ(readAll(s).size(), 26u);
        http_input_stream_free(s);
    }
    {
        Pair p;
        Header h({{"Transfer-Encoding", "chunked"}});
        HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
        // Every character is a valid hex digit, so it is the length of the size line that is
        // refused, with 1203. The 12 characters of the extension line above still pass.
        p.write(std::string(25, '1') + "\r\n");
        char buf[8];
        EXPECT_EQ(http_input_stream_read(s, buf, 8), -1);
        EXPECT_EQ(herror_code(s->lastError), 1203);
        http_input_stream_free(s);
    }
    {
        Pair p;
        Header h({{"Transfer-Encoding", "chunked"}});
        HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
        // A short line that is no hex number has its own code, 1204, apart from the overlong one.
        p.write("zz\r\n");
        char buf[8];
        EXPECT_EQ(http_input_stream_read(s, buf, 8), -1);
        EXPECT_EQ(herror_code(s->lastError), 1204);
        http_input_stream_free(s);
    }
}

TEST(Streams, ContentLengthUntilCloseAndModes) {
    {
        Pair p;
        Header h({{"Content-Length", "10"}});
        HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
        // Fourteen bytes are waiting and readAll asks for 100, yet the read stops at the 10
        // announced. "rest" stays in the socket.
        p.write("0123456789rest");
        EXPECT_EQ(readAll(s), "0123456789");
        EXPECT_FALSE(http_input_stream_is_ready(s));
        http_input_stream_free(s);
    }
    {
        Pair p;
        Header h({{"Transfer-Encoding", "Chunked"}});
        HttpInputStream* s = http_input_stream_new(&p.sock, h.list);
        // The value is compared exactly, unlike the key: "Chunked" with a capital is not taken as
        // chunked. With no Content-Length either, the stream falls to mode 2, which reads until
        // the peer closes.
        EXPECT_EQ(s->mode, 2);
        p.write("bis zum Ende");
        p.closePeer();
        EXPECT_EQ(readAll(s), "bis zum Ende");
        char buf[8];
        // Once the end has been met, a further read is an error with code 1005 and not a count of
        // 0.
        EXPECT_EQ(http_input_stream_read(s, buf, 8), -1);
        EXPECT_EQ(herror_code(s->lastError), 1005);
        EXPECT_FALSE(http_input_stream_is_ready(s));
        http_input_stream_free(s);
    }
    // Built by hand without a socket: the unknown mode has to be refused before the socket is
    // used. As the stream lies on the stack, its error is released on its own and the stream is
    // not passed to http_input_stream_free.
    HttpInputStream bad{};
    bad.mode = 9;
    char buf[4];
    EXPECT_EQ(http_input_stream_read(&bad, buf, 4), -1);
    EXPECT_EQ(herror_code(bad.lastError), 1201);
    herror_free(bad.lastError);
    EXPECT_EQ(http_input_stream_read(nullptr, buf, 4), -1);
}

TEST(Streams, OutputChunkedAndPlain) {
    Pair p;
    Header chunked({{"Transfer-Encoding", "chunked"}});
    HttpOutputStream* o = http_output_stream_new(&p.sock, chunked.list);
    EXPECT_EQ(http_output_stream_write(o, "abc", 3), nullptr);
    EXPECT_EQ(http_output_stream_write(o, "", 0), nullptr);
    EXPECT_EQ(http_output_stream_flush(o), nullptr);
    http_output_stream_free(o);
    // The empty write comes out as a chunk of size zero, and the flush adds its own, so the end
    // mark stands twice. A reader takes the first one as the end of the body.
    EXPECT_EQ(p.readPeer(), "3\r\nabc\r\n0\r\n\r\n0\r\n\r\n");
    HttpError* e = http_output_stream_write(nullptr, "x", 1);
    EXPECT_EQ(herror_code(e), 1004);
    herror_free(e);
}

// One row of the table. With a nonzero `error` the fields after it are not compared, so their
// values in such rows have no meaning.
struct UrlCase {
    const char* name;
    const char* text;
    int error;
    int protocol;
    int port;
    const char* host;
    const char* path;
};

class Url : public testing::TestWithParam<UrlCase> {};

TEST_P(Url, Parses) {
    const UrlCase& k = GetParam();
    // hurl_free releases the struct itself, so it must come from the heap. It is zeroed because
    // hurl_free also runs after a failed parse, when members may not have been set.
    auto* u = static_cast<HttpUrl*>(std::calloc(1, sizeof(HttpUrl)));
    testing::internal::CaptureStdout();
    HttpError* e = hurl_parse(u, k.text);
    testing::internal::GetCapturedStdout();
    // A successful parse returns a null pointer, for which herror_code gives 0; the rows with
    // error 0 rely on that.
    EXPECT_EQ(herror_code(e), k.error) << herror_message(e);
    if (!e) {
        EXPECT_EQ(u->protocol, k.protocol);
        EXPECT_EQ(u->port, k.port);
        EXPECT_STREQ(u->host, k.host);
        EXPECT_STREQ(u->path, k.path);
    }
    herror_free(e);
    hurl_free(u);
}

// The host runs to the first slash, so in QueryWithoutSlash "h?x=1" is all host and the path is
// empty. OneSlash and Short differ in what follows the single slash: "http:/hx" gives 1102,
// "http:/" gives 1103. Without a port in the text, protocol 0 gets 80 and protocol 1 gets 443.
INSTANTIATE_TEST_SUITE_P(
    Cases, Url,
    testing::Values(UrlCase{"NoPath", "http://karte.example", 0, 0, 80, "karte.example", ""},
                    UrlCase{"CapitalScheme", "HTTPS://h/x", 0, 1, 443, "h", "/x"},
                    UrlCase{"PortAndQuery", "http://h:8080/wms?a=1&b=%20", 0, 0, 8080, "h", "/wms?a=1&b=%20"},
                    UrlCase{"QueryWithoutSlash", "http://h?x=1", 0, 0, 80, "h?x=1", ""},
                    UrlCase{"Ftp", "ftp://h/x", 1101, 0, 0, nullptr, nullptr},
                    UrlCase{"OneSlash", "http:/hx", 1102, 0, 0, nullptr, nullptr},
                    UrlCase{"LeadingColon", "://h", 1102, 0, 0, nullptr, nullptr},
                    UrlCase{"EmptyHost", "http:///x", 1103, 0, 0, nullptr, nullptr},
                    UrlCase{"NoColon", "karte", 1103, 0, 0, nullptr, nullptr},
                    UrlCase{"Short", "http:/", 1103, 0, 0, nullptr, nullptr}),
    [](const testing::TestParamInfo<UrlCase>& i) { return std::string(i.param.name); });

TEST(Url, OverlongSchemeIsNoKnownScheme) {
    auto* u = static_cast<HttpUrl*>(std::calloc(1, sizeof(HttpUrl)));
    // The part before the colon is 3000 characters long and must end in the same 1101 as "ftp",
    // without upsetting the parser.
    std::string text = std::string(3000, 'h') + "://h/";
    HttpError* e = hurl_parse(u, text.c_str());
    EXPECT_EQ(herror_code(e), 1101);
    herror_free(e);
    hurl_free(u);
}

// A temporary folder for the MIME reader's part files.
class Mime : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tervalo-mime.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Runs a message through the reader by way of a file and keeps the printed log in log_. The
    // body file is removed again, so what remains in dir_ are part files. The result is null when
    // the message is refused; otherwise the caller frees it.
    MimeAttachments* parse(const std::string& body, const char* boundary = "b1", const char* root = "<r>") {
        std::string file = dir_ + "/body";
        // The temporary stream is destroyed at the end of this statement, which writes the file
        // out before the reader opens it.
        std::ofstream(file, std::ios::binary) << body;
        HttpInputStream* s = http_input_stream_new_from_file(file.c_str());
        testing::internal::CaptureStdout();
        MimeAttachments* a = mime_message_parse(s, root, boundary, dir_.c_str());
        log_ = testing::internal::GetCapturedStdout();
        http_input_stream_free(s);
        std::filesystem::remove(file);
        return a;
    }
    // Works only while the attachments live, since attachments_free deletes the file this reads.
    static std::string content(const MimePart* p) {
        std::ifstream in(p->filename, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int files() const {
        int n = 0;
        // The comparison adds 1 or 0, so other files in the folder do not count.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.path().extension() == ".part";
        return n;
    }
    std::string dir_, log_;
};

TEST_F(Mime, OneRootPartHoldsExactlyItsContent) {
    // A delimiter includes the line break in front of it. Hence the message starts with one, and
    // the break before "--b1--" does not belong to the content, which is the six bytes of
    // "Inhalt".
    MimeAttachments* a = parse("\r\n--b1\r\nContent-Id: <r>\r\nContent-Location: http://h:80/x\r\n\r\nInhalt\r\n--b1--\r\n");
    ASSERT_NE(a, nullptr) << log_;
    ASSERT_NE(a->root_part, nullptr);
    EXPECT_EQ(content(a->root_part), "Inhalt");
    EXPECT_STREQ(a->root_part->location, "http://h:80/x");
    attachments_free(a);
    EXPECT_EQ(files(), 0) << "the part files go with the parts";
}

TEST_F(Mime, BytesBeforeTheFirstDelimiterAreDropped) {
    // The first "--b1" has no line break before it and so is no delimiter. Everything up to the
    // next one, "verloren" included, is dropped with a logged error, and the root part is the one
    // that holds "da".
    MimeAttachments* a = parse("--b1\r\nContent-Id: <r>\r\n\r\nverloren\r\n--b1\r\nContent-Id: <r>\r\n\r\nda\r\n--b1--");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(log_.find("MIME transport error"), std::string::npos);
    EXPECT_EQ(content(a->root_part), "da");
    attachments_free(a);
}

TEST_F(Mime, ALookalikeDelimiterStaysContent) {
    // Each lookalike follows a line break, as a real delimiter would. It fails on what comes next:
    // after "--b1" stands an "x" or a single dash instead of a line end or two dashes, and "--b2"
    // is another boundary.
    std::string inner = "a\r\n--b1x b\r\n--b1-c\r\n--b2\r\nend";
    MimeAttachments* a = parse("\r\n--b1\r\nContent-Id: <r>\r\n\r\n" + inner + "\r\n--b1--");
    ASSERT_NE(a, nullptr) << log_;
    EXPECT_EQ(content(a->root_part), inner);
    attachments_free(a);
}

TEST_F(Mime, ContentLengthsAroundTheBufferSize) {
    // Lengths that differ by one byte shift the delimiter across the place where the reader's
    // buffer ends, where a split delimiter could be missed or a byte lost. 0 and 1 cover the
    // smallest contents, 5000 a content of several buffers.
    for (int n : {0, 1, 903, 904, 905, 1053, 1054, 5000}) {
        std::string data(static_cast<std::size_t>(n), 'z');
        // Puts changing letters into the run of z: 'a' at 0, 'h' at 7, 'o' at 14. Pieces that were
        // swapped or repeated then show up in the comparison, which a uniform text would hide.
        for (int i = 0; i < n; i += 7) data[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
        MimeAttachments* a = parse("\r\n--b1\r\nContent-Id: <r>\r\n\r\n" + data + "\r\n--b1\r\nX: y\r\n\r\nz\r\n--b1--");
        ASSERT_NE(a, nullptr) << n << log_;
        ASSERT_NE(a->root_part, nullptr);
        EXPECT_EQ(content(a->root_part), data) << n;
        attachments_free(a);
    }
}

TEST_F(Mime, NoRootPartAndIncompleteMessage) {
    std::string file = dir_ + "/b";
    std::ofstream(file, std::ios::binary) << "\r\n--b1\r\nContent-Id: <x>\r\n\r\nx\r\n--b1--";
    // `start` names the root part as "<r>", but the message's one part is "<x>". The message
    // itself is well formed, so the missing root is what yields 1304.
    HttpContentType* ct = content_type_parse("multipart/related; boundary=b1; start=\"<r>\"");
    HttpInputStream* s = http_input_stream_new_from_file(file.c_str());
    MimeAttachments* a = nullptr;
    testing::internal::CaptureStdout();
    // The reader writes its part files into the current folder.
    std::filesystem::path here = std::filesystem::current_path();
    // mime_get_attachments takes no folder, unlike mime_message_parse. The current folder belongs
    // to the whole process, so it is set back right after the call, before a check can fail.
    std::filesystem::current_path(dir_);
    HttpError* e = mime_get_attachments(ct, s, &a);
    std::filesystem::current_path(here);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(herror_code(e), 1304);
    EXPECT_EQ(a, nullptr);
    herror_free(e);
    http_input_stream_free(s);
    std::filesystem::remove(file);
    EXPECT_EQ(files(), 0);

    // The text ends without the closing "--b1--". The part already begun must not be handed out,
    // and its file must go too.
    EXPECT_EQ(parse("\r\n--b1\r\nContent-Id: <r>\r\n\r\nohne Ende"), nullptr);
    EXPECT_NE(log_.find("MIME parser error 'Incomplete message'!"), std::string::npos) << log_;
    EXPECT_EQ(files(), 0);

    HttpContentType* plain = content_type_parse("text/xml");
    HttpContentType* noBoundary = content_type_parse("multipart/related; start=r");
    HttpContentType* noStart = content_type_parse("multipart/related; boundary=r");
    testing::internal::CaptureStdout();
    for (auto [type, code] : {std::pair{plain, 1305}, {noBoundary, 1301}, {noStart, 1302}}) {
        // The stream is null, so these refusals must come from the content type alone. Each type
        // lacks one thing: being multipart/related, a boundary, or a start.
        HttpError* err = mime_get_attachments(type, nullptr, &a);
        EXPECT_EQ(herror_code(err), code);
        herror_free(err);
    }
    testing::internal::GetCapturedStdout();
    for (HttpContentType* t : {ct, plain, noBoundary, noStart}) content_type_free(t);
}

TEST(Response, StatusLinesAndHeaders) {
    // The parser takes a plain char pointer, so the texts are arrays and not literals. Line feeds
    // alone serve as line ends here; the second text uses CR LF.
    char text[] = "HTTP/1.0 404 Nicht gefunden\nSet-Cookie: a=1\nSet-Cookie: b=2\ncontent-type: text/xml\n\nbody";
    HttpResponse* r = _hresponse_parse_header(text);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, 0);
    EXPECT_EQ(r->status, 404);
    EXPECT_STREQ(r->reason, "Nicht gefunden");
    // Of two headers with the same key, the lookup gives the later one.
    EXPECT_STREQ(hpairnode_get(r->header, "Set-Cookie"), "b=2");
    EXPECT_EQ(r->content_type, nullptr) << "the key is compared exactly";
    hresponse_free(r);
    char crlf[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    r = _hresponse_parse_header(crlf);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->content_type, nullptr);
    EXPECT_STREQ(r->content_type->type, "text/html");
    hresponse_free(r);
    char empty[] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(_hresponse_parse_header(empty), nullptr);
    // The status line stops after the version, so this fails one step later than the empty text.
    // Both give null, and the log tells them apart.
    char noCode[] = "HTTP/1.1";
    EXPECT_EQ(_hresponse_parse_header(noCode), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*ERROR*: [_hresponse_parse_header] Parse error reading HTTP spec\n"
              "*ERROR*: [_hresponse_parse_header] Parse error reading HTTP code\n");
}

TEST(Response, OverlongHeaderLeavesTheRestInTheBody) {
    Pair p;
    std::string head = "HTTP/1.1 200 OK\r\nX-Lang: " + std::string(5000, 'l') + "\r\n\r\n";
    p.write(head);
    p.closePeer();
    HttpResponse* r = nullptr;
    HttpError* e = hresponse_new_from_socket(&p.sock, &r);
    ASSERT_EQ(e, nullptr) << herror_message(e);
    // The reader takes 4256 bytes of header. The status line with its line end is 17 of them and
    // "X-Lang: " another 8, together 25, which leaves 4231 of the 5000 letters in the value.
    EXPECT_EQ(std::strlen(hpairnode_get(r->header, "X-Lang")), 4256u - 25u);
    EXPECT_EQ(r->body->mode, 2);
    hresponse_free(r);
}

// A peer that sends one part without end: the reader stops at 64 MiB with a read error, and the part's file
// goes with it.
TEST_F(Mime, AMessageWithoutEndIsCutOff) {
    Pair p;
    std::atomic<bool> stop{false};
    // A thread has to send, since 64 MiB do not fit in the socket's buffer and a single thread
    // would block before the reader starts.
    std::thread peer([&] {
        std::string head = "\r\n--b1\r\nContent-Id: <r>\r\n\r\n", piece(1u << 20, 'x');
        // After the shutdown below a send fails. MSG_NOSIGNAL turns that into a return value;
        // otherwise SIGPIPE would end the whole test program.
        if (::send(p.peer, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
        while (!stop && ::send(p.peer, piece.data(), piece.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    // Without headers there is no length that could end the reading, so the limit has to come from
    // the MIME reader.
    HttpInputStream* s = http_input_stream_new(&p.sock, nullptr);
    testing::internal::CaptureStdout();
    MimeAttachments* a = mime_message_parse(s, "<r>", "b1", dir_.c_str());
    std::string log = testing::internal::GetCapturedStdout();
    // The flag alone is not enough: a sender blocked on a full buffer does not look at it. The
    // shutdown wakes that send, and both must come before join, which would otherwise wait
    // forever.
    stop = true;
    shutdown(p.sock.fd, SHUT_RDWR); // the peer's send ends
    peer.join();
    http_input_stream_free(s);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(log.find("message over 64 MiB"), std::string::npos) << log;
    EXPECT_EQ(files(), 0);
}

// Interim answers (100 Continue) are skipped, but not without end.
TEST(Response, InterimAnswersWithoutEndAreRefused) {
    Pair p;
    std::string interim;
    // Twenty interim answers are more than the reader accepts, so the 200 behind them is not
    // reached and no response is handed out. The two further down are within the limit, and there
    // the 204 is the result.
    for (int i = 0; i < 20; ++i)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    p.write(interim + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    p.closePeer();
    HttpResponse* r = nullptr;
    HttpError* e = hresponse_new_from_socket(&p.sock, &r);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(r, nullptr);
    herror_free(e);
    hresponse_free(r);
    Pair few;
    few.write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n");
    few.closePeer();
    e = hresponse_new_from_socket(&few.sock, &r);
    ASSERT_EQ(e, nullptr) << herror_message(e);
    EXPECT_EQ(r->status, 204);
    hresponse_free(r);
}

// Python's http.server as the peer, started for this suite and stopped after it.
class Client : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(peer_.start(TERVALO_TEST_SOURCE "/peer_server.py")); }
    static void TearDownTestSuite() { peer_.stop(); }
    static std::string url(const char* path) { return peer_.url(path); }
    // Posts `body` with the given headers; answers the response (the caller frees it).
    static HttpResponse* post(const char* path, const std::string& body,
                              std::initializer_list<std::pair<const char*, const char*>> headers = {}) {
        httpc_conn_t* c = httpc_new();
        // The length is set after the caller's headers, which puts it in front of them in the list
        // and so in the request. It also replaces a Content-Length that the caller passed.
        std::string length = std::to_string(body.size());
        for (auto [k, v] : headers) httpc_set_header(c, k, v);
        httpc_set_header(c, "Content-Length", length.c_str());
        HttpResponse* r = nullptr;
        // The headers must be complete before this call. Each later step runs only if the one
        // before gave no error, so `e` holds the first failure and is freed once.
        HttpError* e = httpc_post_begin(c, url(path).c_str());
        if (!e) e = http_output_stream_write(c->out, body.data(), body.size());
        if (!e) e = httpc_post_end(c, &r);
        EXPECT_EQ(e, nullptr) << herror_message(e);
        herror_free(e);
        // The answer's body is read from the connection's socket: the connection lives until the test ends.
        open_.push_back(c);
        return r;
    }
    // The connections go after each test, so a test must have read and freed its responses by
    // then.
    void TearDown() override {
        for (httpc_conn_t* c : open_) httpc_free(c);
        open_.clear();
    }
    static std::string body(HttpResponse* r) {
        std::string s;
        char buf[512];
        while (http_input_stream_is_ready(r->body)) {
            long n = http_input_stream_read(r->body, buf, sizeof buf);
            // A stream that reads until close may still call itself ready when nothing more comes;
            // the read then gives 0 or less and ends the loop.
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    }
    static inline std::vector<httpc_conn_t*> open_;
    static inline peertest::PeerProcess peer_;
};

TEST_F(Client, PostsWithItsHeadersInListOrder) {
    // A header with a null value may be set but must not reach the request; the check for "Leer"
    // below covers it.
    HttpResponse* r = post("/echo?a=1&b=%20", "Nutzlast",
                           {{"Content-Type", "text/xml"}, {"Authorization", "Basic eDp5"}, {"Leer", nullptr}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 200);
    std::string b = body(r);
    // rfind with position 0 compares the start of the text only. Host and Date come before the
    // headers that were set, and Host carries no port although the peer's URL has one.
    EXPECT_EQ(b.rfind("POST /echo?a=1&b=%20 HTTP/1.1\nHost: 127.0.0.1\nDate: ", 0), 0u) << b;
    std::size_t date = b.find("Date: ");
    // The headers set first come last, as new ones go to the front of the list: Content-Type was
    // set first, Content-Length last. The 8 is the length of "Nutzlast".
    EXPECT_NE(b.find("\nContent-Length: 8\nAuthorization: Basic eDp5\nContent-Type: text/xml\n\nNutzlast", date),
              std::string::npos)
        << b;
    EXPECT_EQ(b.find("Leer"), std::string::npos);
    EXPECT_TRUE(std::regex_search(b, std::regex("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT\n")))
        << b;
    hresponse_free(r);
}

TEST_F(Client, ChunkedRequestAndAnswer) {
    httpc_conn_t* c = httpc_new();
    httpc_set_header(c, "Transfer-Encoding", "chunked");
    ASSERT_EQ(httpc_post_begin(c, url("/chunked").c_str()), nullptr);
    EXPECT_EQ(http_output_stream_write(c->out, "teil", 4), nullptr);
    HttpResponse* r = nullptr;
    ASSERT_EQ(httpc_post_end(c, &r), nullptr);
    // The answer is read from the connection's socket, so this must happen before httpc_free.
    EXPECT_EQ(body(r), "Hallo, Welt!");
    hresponse_free(r);
    httpc_free(c);
}

TEST_F(Client, ContinueLfOnlyCookiesAndMultipart) {
    HttpResponse* r = post("/continue", "");
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(body(r), "ok");
    hresponse_free(r);
    r = post("/lf", "");
    EXPECT_EQ(r->status, 202);
    EXPECT_EQ(r->version, 0);
    ASSERT_NE(r->content_type, nullptr);
    EXPECT_STREQ(r->content_type->type, "text/xml");
    EXPECT_EQ(body(r), "<a>");
    hresponse_free(r);
    r = post("/cookies", "");
    EXPECT_STREQ(hpairnode_get(r->header, "Set-Cookie"), "b=2");
    EXPECT_EQ(r->content_type, nullptr);
    EXPECT_EQ(body(r), "body");
    hresponse_free(r);
    char tmpl[] = "/tmp/tervalo-client.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path here = std::filesystem::current_path();
    // The response reader puts part files into the current folder, so the test moves to an empty
    // one of its own to be able to check what is left there.
    std::filesystem::current_path(tmpl);
    r = post("/multipart", "");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->attachments, nullptr);
    // For a multipart answer the body stream delivers the root part; the remaining part is found
    // in `parts`.
    EXPECT_EQ(body(r), "<wurzel/>");
    ASSERT_NE(r->attachments->parts, nullptr);
    EXPECT_STREQ(r->attachments->parts->id, "<anhang>");
    EXPECT_STREQ(r->attachments->parts->location, "http://h:1/a");
    // Freed while the folder is still the one the part files were written in, and before the check
    // that it is empty.
    hresponse_free(r);
    std::filesystem::current_path(here);
    EXPECT_TRUE(std::filesystem::is_empty(tmpl)) << "the part files are removed with the response";
    std::filesystem::remove_all(tmpl);
}

TEST_F(Client, FailuresAreErrorObjects) {
    testing::internal::CaptureStdout();
    httpc_conn_t* c = httpc_new();
    HttpError* e = httpc_post_begin(c, ("https://127.0.0.1:" + std::to_string(peer_.port) + "/").c_str());
    // This error has code 0, the same as no error at all. Whether a call failed must be told by
    // the pointer, not by the code.
    EXPECT_EQ(herror_code(e), 0);
    EXPECT_STREQ(herror_message(e), "SSL wasn't enabled at compile time");
    EXPECT_GE(c->sock->fd, 0) << "the connection was made first";
    herror_free(e);
    httpc_free(c);
    c = httpc_new();
    e = httpc_post_begin(c, "ftp://127.0.0.1/");
    EXPECT_EQ(herror_code(e), 1101);
    herror_free(e);
    httpc_free(c);
    c = httpc_new();
    // A port nobody listens on: the peer's own port plus one is taken by nobody in this suite.
    e = httpc_post_begin(c, "http://127.0.0.1:1/");
    EXPECT_EQ(herror_code(e), 1003);
    herror_free(e);
    httpc_free(c);
    // The result 0 for a null connection equals that for a newly added header; only the warning in
    // the log shows the difference.
    EXPECT_EQ(httpc_set_header(nullptr, "a", "b"), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("*WARN*: [httpc_set_header] Connection object is NULL\n"), std::string::npos) << log;
    c = httpc_new();
    // 0 means the header was added, 1 that an existing value was replaced. Keys are compared
    // exactly, so "x" is a new header and "X" keeps the "2".
    EXPECT_EQ(httpc_set_header(c, "X", "1"), 0);
    EXPECT_EQ(httpc_set_header(c, "X", "2"), 1);
    EXPECT_EQ(httpc_set_header(c, "x", "3"), 0);
    EXPECT_STREQ(hpairnode_get(c->header, "X"), "2");
    httpc_free(c);
}

} // namespace
