// Reading the answer to a client request: status line and header lines (one byte per receive, at most 4256
// bytes), a status 100 skipped (8 of them at most: a peer that sends them without end is refused), then the
// body's input stream; a multipart/related answer is read at once by
// the MIME reader and its root part's file becomes the body.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "httplib.h"

namespace {
// The buffer built on this is one byte larger, so that a terminator fits behind the last byte
// received.
constexpr int kHeaderRoom = 4256;
constexpr int kMaxInterimAnswers = 8;
}

// calloc leaves header, body, content type and attachments null, so hresponse_free can take a
// response that is only partly filled. Status stays -1 until a status line is parsed.
HttpResponse* _hresponse_new() {
    auto* r = static_cast<HttpResponse*>(std::calloc(1, sizeof(HttpResponse)));
    if (!r) {
        log_error("_hresponse_new", "malloc failed (%s)", std::strerror(errno));
        return nullptr;
    }
    r->version = 1;
    r->status = -1;
    return r;
}

// Cuts the text up in place, with rest carrying the position from one token to the next, so the
// caller's buffer is changed. A failure frees the partial response and returns null.
HttpResponse* _hresponse_parse_header(char* text) {
    HttpResponse* r = _hresponse_new();
    if (!r || !text) {
        hresponse_free(r);
        return nullptr;
    }
    char* rest = nullptr;
    char* version = http_next_token(text, " ", &rest);
    if (!version) {
        log_error("_hresponse_parse_header", "Parse error reading HTTP spec");
        hresponse_free(r);
        return nullptr;
    }
    r->version = std::strcmp(version, "HTTP/1.0") == 0 ? 0 : 1;
    char* code = http_next_token(nullptr, " ", &rest);
    if (!code) {
        log_error("_hresponse_parse_header", "Parse error reading HTTP code");
        hresponse_free(r);
        return nullptr;
    }
    // A code without leading digits becomes 0 here and is not refused.
    r->status = static_cast<int32_t>(std::strtol(code, nullptr, 10));
    char* reason = http_next_token(nullptr, "\r\n", &rest);
    if (!reason) {
        log_error("_hresponse_parse_header", "Parse error reading HTTP description");
        hresponse_free(r);
        return nullptr;
    }
    std::snprintf(r->reason, sizeof r->reason, "%s", reason);
    // The reason's token ended at CR or LF; the rest begins after it. Header lines follow, LF-delimited.
    while (char* line = http_next_token(nullptr, "\n", &rest)) {
        std::size_t n = std::strlen(line);
        // A CRLF line still carries its CR, which is cut off first; the blank line "\r" thereby
        // becomes empty and ends the header.
        if (n && line[n - 1] == '\r') line[--n] = '\0';
        if (n == 0) break;
        if (hpair_t* p = hpairnode_parse(line, ":", r->header)) r->header = p;
    }
    if (const char* type = hpairnode_get(r->header, "Content-Type")) r->content_type = content_type_parse(type);
    return r;
}

HttpError* hresponse_new_from_socket(hsocket_t* sock, HttpResponse** out) {
    if (out) *out = nullptr;
    for (int interim = 0;; ++interim) {
        // Passes 0 to 8 can each skip one status 100; a ninth leads to pass 9, which fails before
        // anything more is received.
        if (interim > kMaxInterimAnswers)
            return herror_new("hresponse_new_from_socket", GENERAL_HEADER_PARSE_ERROR,
                              "Too many interim answers");
        char buffer[kHeaderRoom + 1];
        int n = 0;
        while (n < kHeaderRoom) {
            // One byte at a time keeps the first body bytes in the socket, where the body's stream
            // expects them.
            if (HttpError* e = hsocket_recv(sock, buffer + n, 1, 1, nullptr)) {
                log_error("hresponse_new_from_socket", "Socket read error");
                return e;
            }
            ++n;
            buffer[n] = '\0';
            // "HTTP/1.1 200 OK" with two CRLFs stops at n = 19, on "\n\r\n". The lower bound on n
            // also keeps the look back inside the buffer.
            if (n >= 5 && (std::strcmp(buffer + n - 2, "\n\n") == 0 || std::strcmp(buffer + n - 3, "\n\r\n") == 0)) break;
        }
        buffer[n] = '\0';
        HttpResponse* r = _hresponse_parse_header(buffer);
        if (!r) {
            log_error("hresponse_new_from_socket", "Header parse error");
            return herror_new("hresponse_new_from_socket", GENERAL_HEADER_PARSE_ERROR, "Can not parse response header");
        }
        if (r->status == 100) {
            hresponse_free(r);
            continue;
        }
        r->body = http_input_stream_new(sock, r->header);
        if (r->content_type && std::strcmp(r->content_type->type, "multipart/related") == 0) {
            MimeAttachments* a = nullptr;
            if (HttpError* e = mime_get_attachments(r->content_type, r->body, &a)) {
                hresponse_free(r);
                return e;
            }
            r->attachments = a;
            // The socket stream is replaced, not closed with its socket. Without a root file the
            // body is null, so callers must test it.
            http_input_stream_free(r->body);
            r->body = a->root_part && a->root_part->filename[0]
                          ? http_input_stream_new_from_file(a->root_part->filename)
                          : nullptr;
        }
        if (out) *out = r;
        else hresponse_free(r);
        return nullptr;
    }
}

// The body goes before the attachments, so a root file it reads is closed first. The socket stays
// open.
void hresponse_free(HttpResponse* r) {
    if (!r) return;
    http_freePairList(r->header);
    http_input_stream_free(r->body);
    content_type_free(r->content_type);
    attachments_free(r->attachments);
    std::free(r);
}
