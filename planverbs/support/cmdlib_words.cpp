// Command words and texts shared by the command libraries.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/cmdlib.h"

namespace {
char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
} // namespace

std::string cmdlib_attributeText(const DBItem* item, const char* path) {
    std::string value;
    if (char* v = DBreturnAttributeValue(item, path)) {
        value = v;
        Free(v);
    }
    return value;
}

int cmdlib_findArg(int argc, char** argv, const char* word) {
    if (!argv || !word) return 0;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrcasecmp(argv[i], word) == 0) return i + 1;
    return 0;
}

char* cmdlib_switchValue(int argc, char** argv, const char* name) {
    if (!argv || !name) return nullptr;
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        char* w = argv[i];
        if (!w || std::strlen(w) < n) continue;
        if (SYSstrncasecmp(w, name, n) == 0 && w[n] == '/') return w + n + 1;
    }
    return nullptr;
}

const char* cmdlib_findTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    std::size_t n = std::strlen(pattern);
    for (const char* p = text;; ++p) {
        std::size_t k = 0;
        while (k < n && p[k] && upperAscii(p[k]) == upperAscii(pattern[k]))
            ++k;
        if (k == n) return p;
        if (!*p) return nullptr;
    }
}

char* cmdlib_findTextNoCase(char* text, const char* pattern) {
    return const_cast<char*>(cmdlib_findTextNoCase(static_cast<const char*>(text), pattern));
}

int cmdlib_trailingNumber(const char* text) {
    if (!text) return 0;
    const char* start = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9' && (p == text || p[-1] < '0' || p[-1] > '9')) start = p;
    return start ? std::atoi(start) : 0;
}

double cmdlib_parseAngle(WorkFile* ctx, const char* text) {
    double v = text ? std::strtod(text, nullptr) : 0.0;
    const double pi = 3.141592653589793;
    switch (DBgetVariableLong(ctx, "WGR", 1, 8)) {
    case 2:
        return v * pi * 0.005;
    case 3:
        return v;
    default:
        return v * pi * (1.0 / 180.0);
    }
}

double cmdlib_parseAngle(WorkFile* ctx, const char* text, int reserved) {
    (void)reserved;
    return cmdlib_parseAngle(ctx, text);
}

bool cmdlib_escapeNewlines(char* text, std::size_t size) {
    if (!text) return false;
    std::size_t length = std::strlen(text);
    std::size_t n = 0;
    for (const char* p = text; *p; ++p)
        if (*p == '\n') ++n;
    if (n == 0) return true;
    if (length + n + 1 > size) return false;
    // Backwards from the terminating zero, each character moves n places to the right.
    for (std::size_t i = length + 1; i-- > 0 && n > 0;) {
        if (text[i] == '\n') {
            text[i + n] = 'r';
            text[i + n - 1] = '\\';
            --n;
        } else {
            text[i + n] = text[i];
        }
    }
    return true;
}

void cmdlib_unescapeNewlines(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r; ++r) {
        if (r[0] == '\\' && r[1] == 'r') {
            *w++ = '\n';
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
}

bool cmdlib_hasFourArgs(const int* count, const int* flag) {
    return count && flag && *count > 4 && *flag != 0;
}

double cmdlib_one() {
    return 1.0;
}

CommandResult session_resultFromLong(long value) {
    if (value >= -32768 && value <= 32767) return static_cast<CommandResult>(static_cast<uint16_t>(value));
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%ld", value);
    auto* text = static_cast<char*>(Malloc(static_cast<std::size_t>(n) + 1));
    if (!text) return 1;
    std::memcpy(text, buf, static_cast<std::size_t>(n) + 1);
    return CR_fromText(text);
}
