// The HTTP client: one POST request with a body on a new TCP connection, HTTP/1.1, no redirects, no proxy,
// no TLS (an "https" URL is refused after the connection is made). A connection serves one request:
// httpc_new -> httpc_set_header ... -> httpc_post_begin -> body on `out` -> httpc_post_end -> httpc_free.
// Header lines go out in list order, the most recently added first.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "httplib.h"

namespace {

// Goes through httpc_set_header, so a "Date" the caller has already set is overwritten where it
// stands in the list.
void setDateHeader(httpc_conn_t* conn) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // English names whatever the locale.
    char text[32];
    // tm_year counts from 1900, so 124 prints as 2024, and tm_wday counts from Sunday as 0, the
    // order of the days table. A result such as "Mon, 01 Jan 2024 00:00:00 GMT" has 29 characters
    // and fits the buffer with its NUL.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    httpc_set_header(conn, "Date", text);
}

// Sends one line per pair, then the empty line that ends the header. The first failure stops the
// loop when earlier lines may already be out, so the caller has to close the connection.
HttpError* sendHeaderLines(httpc_conn_t* conn) {
    for (hpair_t* p = conn->header; p; p = p->next) {
        // A pair set with a null value stays in the list but sends nothing.
        if (!p->key || !p->value) continue;
        char line[1024];
        // snprintf returns the length the whole line needs: 1023 characters, CR LF included, still
        // pass and 1024 are refused.
        int n = std::snprintf(line, sizeof line, "%s: %s\r\n", p->key, p->value);
        // A line that does not fit is refused whole, never sent cut.
        if (n < 0 || n >= static_cast<int>(sizeof line))
            return herror_new("httpc_send_header", HSOCKET_ERROR_SEND, "send failed (%s)", "header line too long");
        if (HttpError* e = hsocket_send(conn->sock, line, static_cast<std::size_t>(n))) return e;
    }
    return hsocket_send_string(conn->sock, "\r\n");
}

// The URL is parsed first because Host and the socket need its parts; a bad URL therefore fails
// before any connection is opened. The error returned belongs to the caller.
HttpError* talkToServer(httpc_conn_t* conn, const char* urlText) {
    if (!conn) return herror_new("httpc_talk_to_server", GENERAL_INVALID_PARAM, "httpc_conn_t param is NULL");
    setDateHeader(conn);
    if (HttpError* e = hurl_parse(conn->url, urlText)) {
        log_error("_httpc_talk_to_server", "Cannot parse URL \"%s\"", urlText ? urlText : "(null)");
        return e;
    }
    // A new pair goes to the front of the list, so Host is normally the first header line. A
    // "Host" set earlier keeps its place but gets this value.
    httpc_set_header(conn, "Host", conn->url->host);
    if (HttpError* e = hsocket_open(conn->sock, conn->url->host, conn->url->port, conn->url->protocol == 1)) {
        log_error("_httpc_talk_to_server", "hsocket_open failed (%s)", herror_message(e));
        return e;
    }
    // A URL without a path still needs a request target, so the line becomes "POST / HTTP/1.1".
    const char* path = conn->url->path && *conn->url->path ? conn->url->path : "/";
    std::string line = std::string("POST ") + path + " HTTP/" + (conn->version == 0 ? "1.0" : "1.1") + "\r\n";
    if (HttpError* e = hsocket_send_string(conn->sock, line.c_str())) {
        log_error("_httpc_talk_to_server", "Cannot send request (%s)", herror_message(e));
        // Only the socket is closed here; the connection object still has to go through
        // httpc_free.
        hsocket_close(conn->sock);
        return e;
    }
    if (HttpError* e = sendHeaderLines(conn)) {
        log_error("_httpc_talk_to_server", "Cannot send header (%s)", herror_message(e));
        hsocket_close(conn->sock);
        return e;
    }
    return nullptr;
}

} // namespace

// calloc leaves the header list and the output stream null, which is the empty state
// httpc_set_header starts from.
httpc_conn_t* httpc_new() {
    auto* c = static_cast<httpc_conn_t*>(std::calloc(1, sizeof(httpc_conn_t)));
    if (c) c->sock = static_cast<hsocket_t*>(std::calloc(1, sizeof(hsocket_t)));
    if (c && c->sock) c->url = static_cast<HttpUrl*>(std::calloc(1, sizeof(HttpUrl)));
    // The URL is allocated last and only if the other two succeeded, so on failure there is never
    // a URL to free.
    if (!c || !c->sock || !c->url) {
        log_error("httpc_new", "malloc failed (%s)", std::strerror(errno));
        if (c) {
            std::free(c->sock);
            std::free(c);
        }
        return nullptr;
    }
    hsocket_init(c->sock);
    c->version = 1;
    return c;
}

// Returns 1 only when an existing value was replaced. A newly added pair, a null connection and a
// failed allocation all give 0, so 0 does not signal failure. Names are compared with their case:
// "host" and "Host" are two entries.
int httpc_set_header(httpc_conn_t* conn, const char* key, const char* value) {
    if (!conn) {
        log_warn("httpc_set_header", "Connection object is NULL");
        return 0;
    }
    for (hpair_t* p = conn->header; p; p = p->next)
        if (p->key && key && std::strcmp(p->key, key) == 0) {
            // The old value is freed before the new one is copied, so the argument must not point
            // into it.
            std::free(p->value);
            p->value = value ? strdup(value) : nullptr;
            return 1;
        }
    if (hpair_t* p = hpairnode_new(key, value, conn->header)) conn->header = p;
    return 0;
}

HttpError* httpc_post_begin(httpc_conn_t* conn, const char* url) {
    if (HttpError* e = talkToServer(conn, url)) {
        log_error("httpc_post_begin", "_httpc_talk_to_server failed (%s)", herror_message(e));
        return e;
    }
    // The stream is created only once the header is out, so no body byte can precede it. Headers
    // set after this point no longer reach the server.
    conn->out = http_output_stream_new(conn->sock, conn->header);
    return nullptr;
}

HttpError* httpc_post_end(httpc_conn_t* conn, HttpResponse** out) {
    // Cleared first, so that the caller finds null after every early return.
    if (out) *out = nullptr;
    if (!conn) return herror_new("httpc_post_end", GENERAL_INVALID_PARAM, "httpc_conn_t param is NULL");
    if (HttpError* e = http_output_stream_flush(conn->out)) return e;
    return hresponse_new_from_socket(conn->sock, out);
}

void httpc_free(httpc_conn_t* conn) {
    if (!conn) return;
    http_freePairList(conn->header);
    // The stream only points to the socket, so it is freed while the socket still exists.
    http_output_stream_free(conn->out);
    if (conn->sock) hsocket_close(conn->sock);
    std::free(conn->sock);
    hurl_free(conn->url);
    std::free(conn);
}
