// The body of a request that the core's server hands to a web handler, read through its input stream.
// The body itself never goes to the transfer log, only that a request came.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "request_bodies.h"

#include "httplib.h"
#include "request_helpers.h"
#include "web_context.h"

// One read of the body stream supplies the whole answer. `received` is set to 0 before any check,
// so each early return leaves it at 0.
char* httpd_get_postdata(HttpConnection*, HttpRequest* request, long* received, long max) {
    if (received) *received = 0;
    if (!request || (request->method != HTTP_REQUEST_POST && request->method != HTTP_REQUEST_PUT)) {
        log_warn("httpd_get_postdata", "Not a POST method");
        webgate::svc_writeTransferLogAlways("\nNot a POST method\n");
        return nullptr;
    }
    const char* length = hpairnode_get_ignore_case(request->header, "Content-Length");
    long contentLength = length ? std::strtol(length, nullptr, 10) : 0;
    // The limit is inclusive: with `max` 10 a Content-Length of 10 passes and 11 gives none. A
    // negative length is refused even with -1 as `max`.
    if (contentLength < 0 || (max != -1 && contentLength > max)) return nullptr;
    // A missing header or a length of 0 gives an allocated empty text, not null, so the caller has
    // something to free although `received` is 0.
    if (contentLength == 0) return static_cast<char*>(std::calloc(1, 1));
    // The extra byte holds the terminator when the read fills the full Content-Length.
    auto* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(contentLength) + 1));
    if (!buffer) {
        log_error("httpd_get_postdata", "malloc failed (%s)", std::strerror(errno));
        char text[300];
        std::snprintf(text, sizeof text, "malloc failed (%s)", std::strerror(errno));
        webgate::svc_writeTransferLogAlways(text);
        return nullptr;
    }
    long n = http_input_stream_read(request->body, buffer, contentLength);
    if (n <= 0) {
        std::free(buffer);
        return nullptr;
    }
    // A stream may end before its Content-Length (a file stream of what the server received): the text holds
    // what came, never bytes that were not read.
    buffer[n] = '\0';
    // Callers need this count because a body may contain zero bytes, where strlen would stop
    // early.
    if (received) *received = n;
    webgate::svc_writeTransferLogAlways("\nEmpfangene Anfrage: \n");
    return buffer;
}

namespace webgate {

// The body comes from malloc, so it is copied into a text of the core's allocator and the first
// buffer is freed here. The caller gets no length.
char* svc_readRequestBody(HttpConnection* connection, HttpRequest* request) {
    if (!request) return nullptr;
    for (hpair_t* p = request->header; p; p = p->next) {
        if (!p->key || strcasecmp(p->key, "Content-Length") != 0 || !p->value) continue;
        long length = std::strtol(p->value, nullptr, 10);
        long received = 0;
        char* body = httpd_get_postdata(connection, request, &received, length);
        // An empty body arrives as a non-null text with a count of 0; it is freed here and
        // reported as none.
        if (!body || received <= 0) {
            std::free(body);
            return nullptr;
        }
        auto* copy = static_cast<char*>(Malloc(static_cast<std::size_t>(received) + 1));
        if (copy) {
            std::memcpy(copy, body, static_cast<std::size_t>(received));
            copy[received] = '\0';
        }
        std::free(body);
        return copy;
    }
    return nullptr;
}

// False means the 413 page has gone out, so the caller must not answer again. True with an empty
// `body` covers a missing header, another method and a failed read.
bool svc_readBodyBytes(HttpConnection* connection, HttpRequest* request, long max, std::string& body) {
    body.clear();
    const char* length = request ? hpairnode_get_ignore_case(request->header, "Content-Length") : nullptr;
    if (!length) return true;
    long expected = std::strtol(length, nullptr, 10);
    if (expected > max) {
        svc_writeMessagePage(connection, 413, "Payload Too Large", "Anfrage zu gro&szlig;<br>");
        return false;
    }
    long received = 0;
    char* raw = httpd_get_postdata(connection, request, &received, expected);
    if (raw && received > 0) body.assign(raw, static_cast<std::size_t>(received));
    std::free(raw);
    return true;
}

} // namespace webgate
