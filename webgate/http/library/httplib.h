// webgate's HTTP library: key/value pairs, content types, error objects and the library log (pairs.cpp,
// errors.cpp), sockets, streams and URLs (transport.cpp), the MIME multipart reader (mime.cpp), response
// reading (response.cpp) and the client (client.cpp).
//
// Everything here allocates with the C library's allocator and reports failure as an HttpError object (none
// means success) and a line of the library log on standard output. The records the core's HTTP server shares
// with it (hpair_t, hsocket_t, HttpInputStream, HttpRequest) are in core-api/http.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "http.h"

// ---- Pairs ----
hpair_t* hpairnode_new(const char* key, const char* value, hpair_t* next);
// Writes a NUL into the given line, which must be writable; the pair keeps its own copies.
hpair_t* hpairnode_parse(char* line, const char* delimiters, hpair_t* next);
char* http_next_token(char* text, const char* delimiters, char** rest);
// The result points into the list and lives only as long as its pair; callers must not free it.
// Null means either no such key or a pair without a value.
char* hpairnode_get(hpair_t* list, const char* key);
char* hpairnode_get_ignore_case(hpair_t* list, const char* key);
void hpairnode_free(hpair_t* pair);
void http_freePairList(hpair_t* list);
void hpairnode_dump(const hpair_t* pair);
void hpairnode_dump_deep(const hpair_t* list);

// ---- Content types ----
struct HttpContentType {
    // Blanks are dropped while parsing, and at most 127 characters are kept.
    char type[128];
    // In the order of the text, owned by this object and freed with it.
    hpair_t* params;
};
HttpContentType* content_type_parse(const char* text);
void content_type_free(HttpContentType* ct);

// ---- Errors ----
struct HttpError {
    // Success is a null HttpError pointer, not code 0: herror_code also answers 0 for null, and
    // one of the codes below is 0.
    int32_t code;
    // Formatted by herror_new, which cuts the text at 249 characters.
    char message[250];
    char* func;
};
// The hundreds group the codes: 10xx sockets, 11xx URLs, 12xx streams, 13xx MIME, 14xx general.
enum HttpErrorCode : int32_t {
    HSSL_ERROR_SSL_NOT_ENABLED = 0,
    HSOCKET_ERROR_CREATE = 1001,
    HSOCKET_ERROR_GET_HOSTNAME = 1002,
    HSOCKET_ERROR_CONNECT = 1003,
    HSOCKET_ERROR_SEND = 1004,
    HSOCKET_ERROR_RECEIVE = 1005,
    URL_ERROR_UNKNOWN_PROTOCOL = 1101,
    URL_ERROR_NO_PROTOCOL = 1102,
    URL_ERROR_NO_HOST = 1103,
    URL_ERROR_MALLOC = 1100,
    STREAM_ERROR_INVALID_TYPE = 1201,
    STREAM_ERROR_WRONG_CHUNK_SIZE = 1204,
    STREAM_ERROR_CHUNK_LINE = 1203,
    MIME_ERROR_NO_BOUNDARY_PARAM = 1301,
    MIME_ERROR_NO_START_PARAM = 1302,
    MIME_ERROR_PARSE_ERROR = 1303,
    MIME_ERROR_NO_ROOT_PART = 1304,
    MIME_ERROR_NOT_MIME_MESSAGE = 1305,
    GENERAL_INVALID_PARAM = 1401,
    GENERAL_HEADER_PARSE_ERROR = 1402,
};
HttpError* herror_new(const char* func, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Whoever receives an error owns it and frees it here; the text from herror_message lies inside
// the object and ends with it.
void herror_free(HttpError* err);
int herror_code(const HttpError* err);
const char* herror_func(const HttpError* err);
const char* herror_message(const HttpError* err);

// ---- Library log ----
enum HttpLogLevel { HLOG_VERBOSE = 0, HLOG_DEBUG, HLOG_INFO, HLOG_WARN, HLOG_ERROR };
// The order of the levels matters, since log_write compares them as numbers. It consumes args,
// while va_start and va_end stay with the caller.
void log_write(HttpLogLevel level, const char* levelName, const char* func, const char* format, va_list args);
void log_verbose(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_info(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_warn(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Sockets, streams and URLs (transport.cpp) ----
// Every wait for data lasts at most kHttpReceiveSeconds; a time-out is a receive failure (1005).
constexpr int kHttpReceiveSeconds = 10;
void hsocket_init(hsocket_t* sock);
HttpError* hsocket_open(hsocket_t* sock, const char* host, int port, int secure);
void hsocket_close(hsocket_t* sock);
HttpError* hsocket_send(hsocket_t* sock, const void* bytes, std::size_t count);
HttpError* hsocket_send_string(hsocket_t* sock, const char* text);
long hsocket_select_recv(int fd, char* buffer, std::size_t count);
HttpError* hsocket_recv(hsocket_t* sock, char* buffer, std::size_t count, int force, std::size_t* received);

HttpInputStream* http_input_stream_new(hsocket_t* sock, hpair_t* header);
HttpInputStream* http_input_stream_new_from_file(const char* fileName);
// The MIME reader takes a negative result as a failure and then reads the details from the
// stream's lastError.
long http_input_stream_read(HttpInputStream* stream, char* buffer, long count);
int http_input_stream_is_ready(HttpInputStream* stream);
void http_input_stream_free(HttpInputStream* stream);

struct HttpOutputStream {
    // Borrowed: httpc_free closes and frees the socket itself.
    hsocket_t* socket;
    uint8_t mode;
};
HttpOutputStream* http_output_stream_new(hsocket_t* sock, hpair_t* header);
HttpError* http_output_stream_write(HttpOutputStream* stream, const void* bytes, std::size_t count);
HttpError* http_output_stream_flush(HttpOutputStream* stream);
void http_output_stream_free(HttpOutputStream* stream);

struct HttpUrl {
    uint8_t protocol;  // 0 http, 1 https
    uint16_t port;
    char* host;
    char* path;  // from the first '/' after host and port, query included; empty when there is none
};
HttpError* hurl_parse(HttpUrl* url, const char* text);
void hurl_free(HttpUrl* url);


// ---- MIME multipart reader (mime.cpp) ----
struct MimePart {
    char id[250];
    char location[250];
    hpair_t* header;
    char content_type[128];
    char transfer_encoding[128];
    char filename[250];
    // Null in the root part once mime_get_attachments has taken it out of the list.
    MimePart* next;
    // part_free removes the file when this is nonzero; partBegin sets it to 1 for every part.
    int32_t deleteOnExit;
};
struct MimeAttachments {
    MimePart* parts;
    // During parsing the root is also a member of parts; mime_get_attachments unlinks it.
    // attachments_free copes with both states by skipping it in the list and freeing it once at
    // the end.
    MimePart* root_part;
};
// Success is 0 here but 2 in MimeParseStatus, so the two results must not be mixed up.
enum MimeReadStatus { MIME_READ_OK = 0, MIME_READ_EOF = 1, MIME_READ_ERROR = 2 };
enum MimeParseStatus { MIME_PARSER_INCOMPLETE_MESSAGE = 0, MIME_PARSER_READ_ERROR = 1, MIME_PARSER_OK = 2 };
using MimeReadFunction = int (*)(void* userData, unsigned char* destination, int* size);
// mime_parse calls these without a null check, so all must be set. Each boundary gives part_end
// and then part_begin, even the first, so part_end must cope with no part being open. parse_end
// comes only after the closing delimiter.
struct MimeCallbacks {
    void (*part_begin)(void* data);
    void (*part_end)(void* data);
    void (*parse_begin)(void* data);
    void (*parse_end)(void* data);
    // The bytes lie in a buffer that is reused after the call, so the callback must copy or write
    // what it keeps.
    void (*received_bytes)(void* data, const unsigned char* bytes, int size);
};
struct MimeReader {
    // A refill moves the bytes from the marker on to the front. With 1053 bytes held and the
    // marker at 1000, 53 are kept, up to 1000 are read behind them and current becomes 53.
    unsigned char buffer[1054];
    int size;
    int current;
    // Is -1 when nothing is marked. A marker at 0 in a full buffer leaves no room to refill and is
    // a read error.
    int marker;
    MimeReadFunction read;
    void* userData;
};
void mime_reader_init(MimeReader* reader, MimeReadFunction read, void* userData);
// Delivers exactly count bytes or a status other than MIME_READ_OK, after which destination may be
// partly filled.
int mime_reader_read(MimeReader* reader, unsigned char* destination, int count);
int mime_parse(MimeReadFunction read, void* userData, const char* boundary, const MimeCallbacks* callbacks,
               void* callbackData);
// On entry size holds the room in the buffer, on success the number of bytes read.
int mime_streamreader_function(void* stream, unsigned char* buffer, int* size);
MimeAttachments* mime_message_parse(HttpInputStream* stream, const char* rootId, const char* boundary,
                                    const char* directory);
// Needs the type "multipart/related" and both parameters, "boundary" and "start". Part files go to
// the current directory. With a null out the result is freed at once.
HttpError* mime_get_attachments(HttpContentType* contentType, HttpInputStream* stream, MimeAttachments** out);
void part_free(MimePart* part);
void attachments_free(MimeAttachments* attachments);

// ---- Response reading (response.cpp) ----
struct HttpResponse {
    uint8_t version;
    int32_t status;
    char reason[1024];
    hpair_t* header;
    HttpInputStream* body;
    HttpContentType* content_type;
    MimeAttachments* attachments;
};
HttpError* hresponse_new_from_socket(hsocket_t* sock, HttpResponse** out);
HttpResponse* _hresponse_parse_header(char* text);
HttpResponse* _hresponse_new();
void hresponse_free(HttpResponse* response);

// ---- The client (client.cpp) ----
struct httpc_conn_t {
    hsocket_t* sock;
    hpair_t* header;
    HttpUrl* url;
    // 0 sends HTTP/1.0, any other value HTTP/1.1; httpc_new sets 1.
    uint8_t version;
    HttpOutputStream* out;
};
httpc_conn_t* httpc_new();
int httpc_set_header(httpc_conn_t* conn, const char* key, const char* value);
// After a failure the connection object still exists and must be freed with httpc_free.
HttpError* httpc_post_begin(httpc_conn_t* conn, const char* url);
HttpError* httpc_post_end(httpc_conn_t* conn, HttpResponse** out);
void httpc_free(httpc_conn_t* conn);
