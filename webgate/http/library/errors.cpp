// Error objects and the library log. The log's threshold is DEBUG for the whole process: VERBOSE lines are
// dropped, every other line goes to standard output as "*LEVEL*: [function] message".
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "httplib.h"

HttpError* herror_new(const char* func, int code, const char* format, ...) {
    auto* e = static_cast<HttpError*>(std::calloc(1, sizeof(HttpError)));
    if (!e) {
        log_error("herror_new", "malloc failed (%s)", std::strerror(errno));
        return nullptr;
    }
    e->code = code;
    e->func = func ? strdup(func) : nullptr;
    va_list args;
    va_start(args, format);
    std::vsnprintf(e->message, sizeof e->message, format, args);
    va_end(args);
    return e;
}

void herror_free(HttpError* err) {
    if (!err) return;
    std::free(err->func);
    std::free(err);
}

int herror_code(const HttpError* err) {
    return err ? err->code : 0;
}

const char* herror_func(const HttpError* err) {
    return err && err->func ? err->func : "";
}

const char* herror_message(const HttpError* err) {
    return err ? err->message : "";
}

void log_write(HttpLogLevel level, const char* levelName, const char* func, const char* format, va_list args) {
    if (level < HLOG_DEBUG) return;
    // The line is assembled in one buffer of 1056 bytes; a longer message is cut, its line feed kept.
    char line[1056];
    int n = std::snprintf(line, sizeof line - 1, "*%s*: [%s] ", levelName, func ? func : "");
    if (n < 0) return;
    std::size_t used = std::min(static_cast<std::size_t>(n), sizeof line - 2);
    int m = std::vsnprintf(line + used, sizeof line - 1 - used, format, args);
    if (m > 0) used = std::min(used + static_cast<std::size_t>(m), sizeof line - 2);
    line[used] = '\n';
    line[used + 1] = '\0';
    std::fputs(line, stdout);
    std::fflush(stdout);
}

#define TERVALO_LOG_AT(name, level, text)                        \
    void name(const char* func, const char* format, ...) {       \
        va_list args;                                            \
        va_start(args, format);                                  \
        log_write(level, text, func, format, args);              \
        va_end(args);                                            \
    }
TERVALO_LOG_AT(log_verbose, HLOG_VERBOSE, "VERBOSE")
TERVALO_LOG_AT(log_info, HLOG_INFO, "INFO")
TERVALO_LOG_AT(log_warn, HLOG_WARN, "WARN")
TERVALO_LOG_AT(log_error, HLOG_ERROR, "ERROR")
#undef TERVALO_LOG_AT
