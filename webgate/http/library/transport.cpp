// The transport layer of the HTTP library: TCP sockets with a receive time-out, input streams in the four
// modes of an HTTP body (Content-Length, chunked, until close, a file), the output stream of a request body,
// and the URL parser.
//
// Input stream states in the chunked mode (mode 1), each transition by _http_input_stream_chunked_read:
//   before the first chunk (chunkSize -1) -> inside a chunk (received < chunkSize)   [size line read]
//   inside a chunk -> at the chunk's end (received == chunkSize)                    [data received]
//   at the chunk's end -> inside the next chunk                                      [line end skipped, size read]
//   any -> after the last chunk (chunkSize 0)                                        [a size line of 0]
// A stream until close (mode 2) ends only through the peer's closing, which arrives as receive error 1005.
// Streams borrow their socket and never close it.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httplib.h"

// Descriptor 0 is a valid one, so zeroing alone would not mark the socket as closed; the other
// functions test for a negative fd.
void hsocket_init(hsocket_t* sock) {
    if (!sock) return;
    std::memset(sock, 0, sizeof *sock);
    sock->fd = -1;
}

// Resolves the host to an IPv4 address and connects. A failure after the descriptor was created
// leaves it in sock->fd, so the caller still has to call hsocket_close. With secure set, the error
// comes only after the connection is made.
HttpError* hsocket_open(hsocket_t* sock, const char* host, int port, int secure) {
    sock->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock->fd < 0) return herror_new("hsocket_open", HSOCKET_ERROR_CREATE, "Socket error (%s)", std::strerror(errno));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host ? host : "", nullptr, &hints, &found);
    if (rc != 0 || !found)
        return herror_new("hsocket_open", HSOCKET_ERROR_GET_HOSTNAME, "Socket error (%s)", gai_strerror(rc));
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    // The lookup was given no service, so the port has to be filled in here, in network byte
    // order.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(sock->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return herror_new("hsocket_open", HSOCKET_ERROR_CONNECT, "Socket error (%s)", std::strerror(errno));
    std::memcpy(&sock->peer, &addr, sizeof addr);
    if (secure) return herror_new("hssl_client_ssl", HSSL_ERROR_SSL_NOT_ENABLED, "SSL wasn't enabled at compile time");
    return nullptr;
}

void hsocket_close(hsocket_t* sock) {
    if (!sock || sock->fd < 0) return;
    // Tells the peer that nothing more will be sent, then reads away what it still sends until it
    // closes, fails or stays silent for the time-out. Closing a TCP socket with unread data can
    // reset the connection and cost the peer the end of what was sent.
    shutdown(sock->fd, SHUT_WR);
    char scratch[10];
    while (hsocket_select_recv(sock->fd, scratch, sizeof scratch) > 0) {
    }
    close(sock->fd);
    // Makes a second hsocket_close do nothing.
    sock->fd = -1;
    sock->bytesIn = sock->bytesOut = 0;
}

// Repeats until all bytes are handed over, as send may take only a part: of 1000 bytes with 600
// taken, the next round sends the remaining 400. A count of 0 succeeds without touching the
// socket.
HttpError* hsocket_send(hsocket_t* sock, const void* bytes, std::size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process; this way it is an ordinary error.
        ssize_t n = sock && sock->fd >= 0 ? ::send(sock->fd, p, count, MSG_NOSIGNAL) : -1;
        if (n < 0) {
            if (errno == EINTR) continue;
            return herror_new("hsocket_send", HSOCKET_ERROR_SEND, "send failed (%s)", std::strerror(errno));
        }
        p += n;
        count -= static_cast<std::size_t>(n);
        sock->bytesOut += static_cast<uint32_t>(n);
    }
    return nullptr;
}

HttpError* hsocket_send_string(hsocket_t* sock, const char* text) {
    return hsocket_send(sock, text, text ? std::strlen(text) : 0);
}

// Waits for data, then receives once. The result is the number of bytes, 0 when the peer has
// closed, or -1 with errno set, a time-out appearing as ETIMEDOUT. An interrupted poll starts
// again with the full time.
long hsocket_select_recv(int fd, char* buffer, std::size_t count) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, kHttpReceiveSeconds * 1000);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (rc < 0) return -1;
    ssize_t n;
    do {
        n = recv(fd, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// With force set, receives until count bytes are there; otherwise the first successful receive
// ends it. Closing by the peer is an error too, and received then tells how much came before it.
// The time-out applies to each receive, not to the sum. Callers must ask for at least one byte,
// because a receive of 0 bytes counts as a closed connection.
HttpError* hsocket_recv(hsocket_t* sock, char* buffer, std::size_t count, int force, std::size_t* received) {
    std::size_t got = 0;
    do {
        long n = sock && sock->fd >= 0 ? hsocket_select_recv(sock->fd, buffer + got, count - got) : -1;
        if (n <= 0) {
            if (received) *received = got;
            return herror_new("hsocket_recv", HSOCKET_ERROR_RECEIVE, "recv failed (%s)",
                              n == 0 ? "connection closed" : std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
        sock->bytesIn += static_cast<uint32_t>(n);
    } while (force && got < count);
    if (received) *received = got;
    return nullptr;
}

namespace {

// Picks the mode number that the stream functions switch on. The output stream needs only the mode
// and passes null for contentLength.
uint8_t modeOf(hpair_t* header, int32_t* contentLength) {
    if (const char* length = hpairnode_get_ignore_case(header, "Content-Length")) {
        if (contentLength) *contentLength = static_cast<int32_t>(std::strtol(length, nullptr, 10));
        return 0;
    }
    const char* te = hpairnode_get_ignore_case(header, "Transfer-Encoding");
    if (te && std::strcmp(te, "chunked") == 0) return 1;
    return 2;
}

// The stream owns its last error. Each new read or readiness check clears it through here, so a
// pointer taken from lastError is valid only until the next such call.
void setError(HttpInputStream* s, HttpError* e) {
    herror_free(s->lastError);
    s->lastError = e;
}

// Reads one chunk-size line: hexadecimal digits up to CR or ';' (an extension is ignored), ended by LF, at
// most 24 characters before the LF.
long readChunkSize(HttpInputStream* s) {
    char line[32];
    int n = 0;
    bool sizeEnded = false;
    for (int i = 0;; ++i) {
        char c;
        if (HttpError* e = hsocket_recv(s->socket, &c, 1, 1, nullptr)) {
            log_error("_http_input_stream_chunked_read_chunk_size", "[%d] %s(): %s ", herror_code(e), herror_func(e),
                      herror_message(e));
            setError(s, e);
            return -1;
        }
        if (c == '\n') break;
        // i counts every character, n only those kept as digits. Index 24 is the 25th character:
        // an LF there was accepted just above, anything else is too long. So line never holds more
        // than 24 digits and its terminator.
        if (i == 24) {
            setError(s, herror_new("_http_input_stream_chunked_read_chunk_size", STREAM_ERROR_CHUNK_LINE,
                                   "reached max line == %d", 24));
            return -1;
        }
        if (c == '\r' || c == ';') sizeEnded = true;
        if (!sizeEnded) line[n++] = c;
    }
    line[n] = '\0';
    char* end = nullptr;
    long size = std::strtol(line, &end, 16);
    // "1a;x" leaves "1a" in line and gives 26. An empty line, a character that is no hexadecimal
    // digit, as in "1g", and a negative number are refused; the upper limit lets the size fit the
    // int32_t chunkSize.
    if (n == 0 || *end != '\0' || size < 0 || size > 0x7FFFFFFF) {
        setError(s, herror_new("_http_input_stream_chunked_read", STREAM_ERROR_WRONG_CHUNK_SIZE, "Wrong chunk-size"));
        return -1;
    }
    return size;
}

// Fills the buffer across chunk borders. With chunks of 5 and 3 bytes and a count of 6, it takes
// 5, skips the line end, reads the next size and takes 1, leaving received at 1. Fewer than count
// bytes come back only at the last chunk. An error gives -1 even if earlier rounds already put
// bytes into the buffer.
long chunkedRead(HttpInputStream* s, char* buffer, long count) {
    long delivered = 0;
    while (delivered < count) {
        // chunkSize stays 0 after the last chunk, so later calls return 0 without waiting on the
        // socket.
        if (s->chunkSize == 0) break;
        // The line end is left until more data is wanted, so a read that stops exactly at a
        // chunk's end does not wait for further bytes. Before the first chunk there is none to
        // skip, hence the test for a positive size.
        if (s->chunkSize > 0 && s->received == s->chunkSize) {
            // The line end behind the chunk's data: at most 100 stray bytes before its LF.
            int stray = 0;
            for (;;) {
                char c;
                if (HttpError* e = hsocket_recv(s->socket, &c, 1, 1, nullptr)) {
                    setError(s, e);
                    return -1;
                }
                if (c == '\n') break;
                if (++stray > 100) {
                    setError(s, herror_new("_http_input_stream_chunked_read", STREAM_ERROR_WRONG_CHUNK_SIZE,
                                           "Wrong chunk-size"));
                    return -1;
                }
            }
        }
        if (s->chunkSize < 0 || s->received == s->chunkSize) {
            long size = readChunkSize(s);
            if (size < 0) return -1;
            s->chunkSize = static_cast<int32_t>(size);
            s->received = 0;
            if (size == 0) break;
        }
        // At least 1 here, since both the chunk and the caller's buffer have room left; the forced
        // receive then delivers exactly this many.
        long want = std::min<long>(s->chunkSize - s->received, count - delivered);
        if (HttpError* e = hsocket_recv(s->socket, buffer + delivered, static_cast<std::size_t>(want), 1, nullptr)) {
            setError(s, e);
            return -1;
        }
        s->received += static_cast<int32_t>(want);
        delivered += want;
    }
    return delivered;
}

} // namespace

HttpInputStream* http_input_stream_new(hsocket_t* sock, hpair_t* header) {
    auto* s = static_cast<HttpInputStream*>(std::calloc(1, sizeof(HttpInputStream)));
    if (!s) {
        log_error("http_input_stream_new", "malloc failed (%s)", std::strerror(errno));
        return nullptr;
    }
    s->socket = sock;
    s->mode = modeOf(header, &s->contentLength);
    // The 0 from calloc would mean that the last chunk was already read, so the state before the
    // first chunk needs its own value.
    if (s->mode == 1) s->chunkSize = s->received = -1;
    return s;
}

// The stream owns the opened file, and http_input_stream_free closes it. Null means that the file
// could not be opened or memory ran out.
HttpInputStream* http_input_stream_new_from_file(const char* fileName) {
    std::FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
    if (!f) {
        log_error("http_input_stream_new_from_file", "fopen failed (%s)", std::strerror(errno));
        return nullptr;
    }
    auto* s = static_cast<HttpInputStream*>(std::calloc(1, sizeof(HttpInputStream)));
    if (!s) {
        log_error("http_input_stream_new_from_file", "malloc failed (%s)", std::strerror(errno));
        std::fclose(f);
        return nullptr;
    }
    s->mode = 3;
    s->file = f;
    std::snprintf(s->fileName, sizeof s->fileName, "%s", fileName);
    return s;
}

// Returns the number of bytes read. The end of the body is 0 in modes 0, 1 and 3, but -1 in mode
// 2, where the peer's closing is seen as a receive error. Errors from the socket are kept in
// lastError.
long http_input_stream_read(HttpInputStream* s, char* buffer, long count) {
    if (!s) return -1;
    setError(s, nullptr);
    if (count < 0) count = 0;
    switch (s->mode) {
        case 0: {
            // With a length of 10, 8 bytes received and a count of 5, only 2 are requested; more
            // would wait for bytes that do not belong to this body. A negative length counts as 0.
            long left = std::max<long>(0, static_cast<long>(s->contentLength) - s->received);
            long want = std::min(count, left);
            if (want == 0) return 0;
            if (HttpError* e = hsocket_recv(s->socket, buffer, static_cast<std::size_t>(want), 1, nullptr)) {
                setError(s, e);
                return -1;
            }
            s->received += static_cast<int32_t>(want);
            return want;
        }
        case 1:
            return chunkedRead(s, buffer, count);
        case 2: {
            if (count == 0) return 0;
            std::size_t got = 0;
            // Not forced: the length is unknown, so whatever has arrived is returned, up to count.
            // Any receive error, a time-out included, marks the stream as closed.
            if (HttpError* e = hsocket_recv(s->socket, buffer, static_cast<std::size_t>(count), 0, &got)) {
                s->closed = 1;
                setError(s, e);
                return -1;
            }
            s->received += static_cast<int32_t>(got);
            return static_cast<long>(got);
        }
        case 3:
            return s->file ? static_cast<long>(std::fread(buffer, 1, static_cast<std::size_t>(count), s->file)) : -1;
        default:
            setError(s, herror_new("http_input_stream_read", STREAM_ERROR_INVALID_TYPE, "%d is invalid stream type",
                                   s->mode));
            return -1;
    }
}

// Judges by the stream's state and does not look at the socket. In modes 1 and 2 a yes is only
// provisional: the next read may be the one that finds the end. It also clears lastError, so look
// at the error of a read before calling this.
int http_input_stream_is_ready(HttpInputStream* s) {
    if (!s) return 0;
    setError(s, nullptr);
    switch (s->mode) {
        case 0: return s->contentLength > s->received;
        case 1: return s->chunkSize != 0;
        case 2: return !s->closed;
        case 3: {
            if (!s->file) return 0;
            // A file reports its end only after a read has failed, so one character is tried and
            // put back.
            int c = std::fgetc(s->file);
            if (c == EOF) return 0;
            std::ungetc(c, s->file);
            return 1;
        }
        default: return 0;
    }
}

void http_input_stream_free(HttpInputStream* s) {
    if (!s) return;
    if (s->mode == 3 && s->file) std::fclose(s->file);
    herror_free(s->lastError);
    std::free(s);
}

// The header decides how the body is framed, so it must agree with the one the peer receives.
HttpOutputStream* http_output_stream_new(hsocket_t* sock, hpair_t* header) {
    auto* s = static_cast<HttpOutputStream*>(std::calloc(1, sizeof(HttpOutputStream)));
    if (!s) {
        log_error("http_output_stream_new", "malloc failed (%s)", std::strerror(errno));
        return nullptr;
    }
    s->socket = sock;
    s->mode = modeOf(header, nullptr);
    return s;
}

// In chunked mode each call sends one chunk: 26 bytes go out as "1a", CRLF, the data, CRLF. A
// count of 0 sends the same bytes as http_output_stream_flush and so ends the body.
HttpError* http_output_stream_write(HttpOutputStream* s, const void* bytes, std::size_t count) {
    if (!s) return herror_new("http_output_stream_write", HSOCKET_ERROR_SEND, "send failed (%s)", "no stream");
    if (s->mode == 1) {
        char head[32];
        std::snprintf(head, sizeof head, "%zx\r\n", count);
        if (HttpError* e = hsocket_send_string(s->socket, head)) return e;
        if (count > 0)
            if (HttpError* e = hsocket_send(s->socket, bytes, count)) return e;
        return hsocket_send_string(s->socket, "\r\n");
    }
    return count > 0 ? hsocket_send(s->socket, bytes, count) : nullptr;
}

// Sends the closing chunk of size 0; to be called once, after the last write. The other modes have
// nothing to finish.
HttpError* http_output_stream_flush(HttpOutputStream* s) {
    if (s && s->mode == 1) return hsocket_send_string(s->socket, "0\r\n\r\n");
    return nullptr;
}

void http_output_stream_free(HttpOutputStream* s) {
    std::free(s);
}

// Behind the scheme, "h:8443/a?b=1" gives host "h", port 8443 and path "/a?b=1"; the path is empty
// if the text ends with the host. The fields of url change only on success. Its host and path must
// be null or come from malloc, as they are freed then.
HttpError* hurl_parse(HttpUrl* url, const char* text) {
    if (!url || !text) return herror_new("hurl_parse", URL_ERROR_NO_PROTOCOL, "No protocol");
    const char* colon = std::strchr(text, ':');
    if (colon == text) {
        log_error("hurl_parse", "no protocol");
        return herror_new("hurl_parse", URL_ERROR_NO_PROTOCOL, "No protocol");
    }
    if (!colon || std::strlen(colon + 1) <= 2) {
        log_error("hurl_parse", "no host");
        return herror_new("hurl_parse", URL_ERROR_NO_HOST, "No host");
    }
    if (std::strncmp(colon + 1, "//", 2) != 0) {
        log_error("hurl_parse", "no protocol");
        return herror_new("hurl_parse", URL_ERROR_NO_PROTOCOL, "No protocol");
    }
    // The scheme is compared in a field of 1024 bytes: a longer one is no known scheme.
    std::string scheme(text, static_cast<std::size_t>(colon - text));
    if (scheme.size() > 1023) scheme.resize(1023);
    const char* host = colon + 3;
    const char* hostEnd = host + std::strcspn(host, ":/");
    if (hostEnd == host) {
        log_error("hurl_parse", "no host");
        return herror_new("hurl_parse", URL_ERROR_NO_HOST, "No host");
    }
    const char* portText = nullptr;
    const char* rest = hostEnd;
    if (*hostEnd == ':' && hostEnd[1]) {
        portText = hostEnd + 1;
        rest = portText + std::strcspn(portText, "/");
    }
    int protocol;
    if (strcasecmp(scheme.c_str(), "http") == 0) protocol = 0;
    else if (strcasecmp(scheme.c_str(), "https") == 0) protocol = 1;
    else return herror_new("hurl_parse", URL_ERROR_UNKNOWN_PROTOCOL, "Unknown protocol \"%s\"", scheme.c_str());
    std::string lower = protocol == 0 ? "http" : "https";
    int port;
    if (servent* s = getservbyname(lower.c_str(), "tcp")) {
        // The services database gives the port in network byte order. It is only the default: a
        // port in the text replaces it below.
        port = ntohs(static_cast<uint16_t>(s->s_port));
    } else {
        log_warn("hurl_parse", "getservbyname(\"%s\", \"tcp\") returned NULL, please edit services database",
                 lower.c_str());
        port = protocol == 0 ? 80 : 443;
    }
    // Both copies are made before the old strings are freed, so running out of memory leaves url
    // as it was.
    char* hostCopy = strndup(host, static_cast<std::size_t>(hostEnd - host));
    char* pathCopy = strdup(rest);
    if (!hostCopy || !pathCopy) {
        std::free(hostCopy);
        std::free(pathCopy);
        log_error("hurl_parse", "malloc failed (%s)", std::strerror(errno));
        return herror_new("hurl_parse", URL_ERROR_MALLOC, "malloc failed (%s)", std::strerror(errno));
    }
    if (portText) port = static_cast<int>(std::strtol(portText, nullptr, 10));
    std::free(url->host);
    std::free(url->path);
    url->protocol = static_cast<uint8_t>(protocol);
    url->port = static_cast<uint16_t>(port);
    url->host = hostCopy;
    url->path = pathCopy;
    return nullptr;
}

// Frees the structure as well, so it must come from malloc and not from the stack.
void hurl_free(HttpUrl* url) {
    if (!url) return;
    std::free(url->host);
    std::free(url->path);
    std::free(url);
}
