// Request bodies as the handlers read them, and the HTTP client posting to the core's own server.
#include <cstring>
#include <mutex>

#include "http_fixture.h"
#include "httplib.h"
#include "request_bodies.h"

using namespace httptest;

namespace {

// What the body handler saw of its request: the first read, a second read and the reads' results.
std::mutex g_lock;
std::string g_seen;

std::string describe(char* body, long received) {
    if (!body) return "none";
    std::string s = "[" + std::string(body, static_cast<std::size_t>(received)) + "]";
    std::free(body);
    return s;
}

void bodyHandler(HttpConnection* c, HttpRequest* r) {
    long max = -1;
    if (hpair_t* p = r->query; p && p->key && std::strcmp(p->key, "max") == 0 && p->value) max = std::atol(p->value);
    long received = 0;
    // The read comes first, then its count: in one call's arguments their order would be unspecified.
    char* body = httpd_get_postdata(c, r, &received, max);
    std::string first = describe(body, received);
    body = httpd_get_postdata(c, r, &received, max);
    std::string second = describe(body, received);
    {
        std::lock_guard lock(g_lock);
        g_seen = first + " " + second;
    }
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    a->setContentType(nullptr, c, "text/plain");
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, (first + " " + second).c_str());
}

class Bodies : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DBgetServiceProcedures("http")->registerHandler(ctx(), "/body", bodyHandler, nullptr), 0);
    }
};

TEST_F(Bodies, ReadOnceByContentLengthAndOnlyForPostAndPut) {
    EXPECT_EQ(bodyOf(curl("--data-binary 'a=1&b=2'", "/body")), "[a=1&b=2] none");
    EXPECT_EQ(bodyOf(curl("-X PUT --data-binary 'x'", "/body")), "[x] none");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bodyOf(curl("", "/body")), "none none");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*WARN*: [httpd_get_postdata] Not a POST method"),
              std::string::npos);
    EXPECT_EQ(bodyOf(curl("-X POST", "/body")), "[] []") << "no Content-Length: an empty text";
    EXPECT_EQ(bodyOf(curl("--data-binary 'zu lang'", "/body?max=3")), "none none");
    EXPECT_EQ(bodyOf(curl("-H 'Transfer-Encoding: chunked' --data-binary 'Stuecke'", "/body")), "[] []");
}

TEST_F(Bodies, TheClientPostsToOurServer) {
    httpc_conn_t* c = httpc_new();
    httpc_set_header(c, "Content-Type", "text/plain");
    httpc_set_header(c, "Content-Length", "9");
    ASSERT_EQ(httpc_post_begin(c, (base() + "/body").c_str()), nullptr);
    ASSERT_EQ(http_output_stream_write(c->out, "vom Kunde", 9), nullptr);
    HttpResponse* r = nullptr;
    ASSERT_EQ(httpc_post_end(c, &r), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 200);
    ASSERT_NE(r->content_type, nullptr);
    EXPECT_STREQ(r->content_type->type, "text/plain");
    char buf[64];
    long n = http_input_stream_read(r->body, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), "[vom Kunde] none");
    hresponse_free(r);
    httpc_free(c);
    // Chunked: the server decodes the body; without a Content-Length the handler reads none of it.
    c = httpc_new();
    httpc_set_header(c, "Transfer-Encoding", "chunked");
    ASSERT_EQ(httpc_post_begin(c, (base() + "/body").c_str()), nullptr);
    http_output_stream_write(c->out, "ab", 2);
    ASSERT_EQ(httpc_post_end(c, &r), nullptr);
    EXPECT_EQ(r->status, 200);
    hresponse_free(r);
    httpc_free(c);
}

} // namespace
