// webgate's HTTP library: key/value pairs, content types, error objects and the library log (pairs.cpp,
// errors.cpp), sockets, streams and URLs (transport.cpp), the MIME multipart reader (mime.cpp), response
// reading (response.cpp), the client (client.cpp) and request bodies (postdata.cpp).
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
hpair_t* hpairnode_parse(char* line, const char* delimiters, hpair_t* next);
char* http_next_token(char* text, const char* delimiters, char** rest);
char* hpairnode_get(hpair_t* list, const char* key);
char* hpairnode_get_ignore_case(hpair_t* list, const char* key);
void hpairnode_free(hpair_t* pair);
void http_freePairList(hpair_t* list);
void hpairnode_dump(const hpair_t* pair);
void hpairnode_dump_deep(const hpair_t* list);

// ---- Content types ----
struct HttpContentType {
    char type[128];
    hpair_t* params;
};
HttpContentType* content_type_parse(const char* text);
void content_type_free(HttpContentType* ct);

// ---- Errors ----
struct HttpError {
    int32_t code;
    char message[250];
    char* func;
};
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
void herror_free(HttpError* err);
int herror_code(const HttpError* err);
const char* herror_func(const HttpError* err);
const char* herror_message(const HttpError* err);

// ---- Library log ----
enum HttpLogLevel { HLOG_VERBOSE = 0, HLOG_DEBUG, HLOG_INFO, HLOG_WARN, HLOG_ERROR };
void log_write(HttpLogLevel level, const char* levelName, const char* func, const char* format, va_list args);
void log_verbose(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_info(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_warn(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(const char* func, const char* format, ...) __attribute__((format(printf, 2, 3)));
