// The records of HTTP requests and answers that the core's HTTP server shares with webgate's HTTP library.
// The core fills them per request; the library reads the body through the same input-stream record.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "records.h"

// One key/value node of a list of query pairs, header lines or media-type parameters; texts from malloc.
struct hpair_t {
    char* key;
    char* value;
    hpair_t* next;
};

// One TCP socket: the descriptor (-1 none), the peer and the byte counters.
struct hsocket_t {
    int fd;
    sockaddr_storage peer;
    uint32_t bytesIn;
    uint32_t bytesOut;
};

struct HttpError;

// The body of a request or an answer: 0 Content-Length, 1 chunked, 2 until close, 3 a file.
struct HttpInputStream {
    hsocket_t* socket;
    HttpError* lastError;
    uint8_t mode;
    int32_t received;
    int32_t contentLength;
    int32_t chunkSize;
    uint8_t closed;
    std::FILE* file;
    char fileName[255];
    uint8_t deleteFile;
};

// Request methods (hreq_method_t).
enum : uint8_t {
    HTTP_REQUEST_POST = 0,
    HTTP_REQUEST_GET = 1,
    HTTP_REQUEST_OPTIONS = 2,
    HTTP_REQUEST_HEAD = 3,
    HTTP_REQUEST_PUT = 4,
    HTTP_REQUEST_DELETE = 5,
    HTTP_REQUEST_TRACE = 6,
    HTTP_REQUEST_CONNECT = 7,
};
using hreq_method_t = uint8_t;

// One request as a handler gets it. Percent escapes stay in path, keys and values.
struct HttpRequest {
    hreq_method_t method;
    uint8_t version; // 0 HTTP/1.0, 1 HTTP/1.1
    char path[1024]; // without the query, beginning with "/"
    hpair_t* query;
    hpair_t* header;
    void* statistics;
    HttpInputStream* body;
    void* contentType;
    void* attachments;
    char rootPartId[150];
};

// The core's record of one connection; the socket is what writeText and writeData take.
struct HttpConnection {
    hsocket_t* socket;
};

// The answer operations of the "http" service record, in this order.
struct HttpResponseProcedures {
    int (*sendHeader)(WorkFile* ctx, HttpConnection* connection, int status, const char* reason,
                      const hpair_t* headers);
    int (*writeText)(WorkFile* ctx, hsocket_t* socket, const char* text);
    int (*setContentType)(WorkFile* ctx, HttpConnection* connection, const char* mediaType);
    int (*writeData)(WorkFile* ctx, hsocket_t* socket, const void* bytes, std::size_t length);
    // Sends what the answer holds at once and makes it a stream: the header (chunked for HTTP/1.1, the
    // connection closed at its end), then every later text as it is written. Needs a header sent first.
    int (*flush)(WorkFile* ctx, hsocket_t* socket);
    // Makes `length` bytes of the open regular file `fd` from `offset` the answer's body. The file is not
    // read into memory: the server keeps a duplicate of the descriptor and sends from it as the connection
    // takes the bytes, so the caller may close its own at once, and a file of any size costs no memory. Needs
    // the header first and no body written (a body written after it breaks the answer: 500); on a streamed
    // answer (flush) the bytes go out at once. Answers 0, or non-zero when the range does not lie within the
    // file or the descriptor is no regular file.
    int (*writeFile)(WorkFile* ctx, hsocket_t* socket, int fd, uint64_t offset, uint64_t length);
};

// The last argument of registerHandler for a handler that answers at once from what it holds: it never waits
// (no core lock, no lock a command may hold, no client, no slow file) and never flushes. The server runs it
// on the thread that read the request instead of handing the request to a worker, which saves two thread
// wake-ups a request; a flush it calls fails, and its answer goes out whole.
inline void* IOhttpAnswersAtOnce() noexcept {
    return reinterpret_cast<void*>(std::uintptr_t{1});
}

// Called by a handler that answers at once when this request needs what may wait after all (the core lock, a
// command, the session's console): the server hands the request to a worker when the handler returns, and
// the worker runs the same handler again from the start, on the request's records as the handler left them
// (a handler that asks should not have changed them) and its body from the beginning. The handler then
// returns without answering; what it answered before is dropped. Answers 0 when the request goes to a
// worker, non-zero where the handler answers itself: on a worker (so the same test in the handler is true
// there), outside a request, or once its header is sent.
TERVALO_CORE int IOhttpHandToWorker(HttpConnection* connection) noexcept;

// The number of the request the calling thread's handler answers, each request its own, counted from 1: the
// server's workers answer many requests on one thread, so what a handler keeps for its request on the thread
// is tied to this number. 0 on a thread that answers no request.
TERVALO_CORE unsigned long long IOhttpRequestSerial() noexcept;
