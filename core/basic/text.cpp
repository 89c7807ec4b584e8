// Text helpers: case-blind comparison over UTF-8 (ASCII, Latin-1, Latin Extended-A), safe copies, tokens.
#include <cstring>

#include "basic.h"

namespace {
// Decodes one UTF-8 character of a NUL-terminated text; an invalid byte reads as itself so that comparison
// stays total (the NUL never passes for a continuation byte, so nothing past the end is read).
unsigned decode(const unsigned char*& s) noexcept {
    unsigned c = *s;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) {
        // ASCII, or a stray continuation byte: itself, not its low six bits.
        ++s;
        return c;
    }
    unsigned cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            ++s;
            return c;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    s += extra + 1;
    return cp;
}

unsigned fold(unsigned c) noexcept {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    return c;
}
} // namespace

int SYSstrncasecmp(const char* a, const char* b, std::size_t n) noexcept {
    if (!a) a = "";
    if (!b) b = "";
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    auto sa = pa;
    // n counts bytes of the first text, as strncasecmp does.
    while (static_cast<std::size_t>(pa - sa) < n) {
        unsigned x = *pa, y = *pb;
        if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
        if ((x | y) < 0x80) {
            // Plain ASCII, nearly every name: no decoding.
            if (x != y) {
                x = fold(x);
                y = fold(y);
                if (x != y) return x < y ? -1 : 1;
            }
            ++pa;
            ++pb;
            continue;
        }
        unsigned ca = fold(decode(pa));
        unsigned cb = fold(decode(pb));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

int SYSstrcasecmp(const char* a, const char* b) noexcept { return SYSstrncasecmp(a, b, static_cast<std::size_t>(-1)); }

const char* SYSstristr(const char* text, const char* part) noexcept {
    if (!text || !part) return nullptr;
    if (!*part) return text;
    std::size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) continue;
        if (SYSstrncasecmp(p, part, n) == 0) {
            // Only a match of the whole part counts (the byte count may differ by case in Latin Extended-A).
            return p;
        }
    }
    return nullptr;
}

char* SYSstristr(char* text, const char* part) noexcept {
    return const_cast<char*>(SYSstristr(static_cast<const char*>(text), part));
}

std::size_t SYSutf8Truncate(char* text, std::size_t size) noexcept {
    if (!text || size == 0) return 0;
    std::size_t len = std::strlen(text);
    if (len < size) return len;
    std::size_t cut = size - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text[cut] = '\0';
    return cut;
}

std::size_t SYSstrlcpy(char* dst, const char* src, std::size_t size) noexcept {
    if (!dst || size == 0) return 0;
    if (!src) src = "";
    std::size_t len = std::strlen(src);
    if (len < size) {
        std::memcpy(dst, src, len + 1);
        return len;
    }
    std::size_t cut = size - 1;
    while (cut > 0 && (static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80) --cut;
    std::memcpy(dst, src, cut);
    dst[cut] = '\0';
    return cut;
}

char* SYSstrtok(char** cursor, const char* delimiters, const char* skip) noexcept {
    if (!cursor || !*cursor) return nullptr;
    char* p = *cursor;
    if (skip && *skip)
        while (*p && std::strchr(skip, *p)) ++p;
    if (!*p) {
        *cursor = nullptr;
        return nullptr;
    }
    if (!delimiters || !*delimiters) {
        *cursor = nullptr;
        return p;
    }
    char* end = std::strpbrk(p, delimiters);
    if (end) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return p;
}

char* SYSstripLeftBlanks(char* text) noexcept {
    if (!text) return text;
    char* p = text;
    while (*p == ' ') ++p;
    if (p != text) std::memmove(text, p, std::strlen(p) + 1);
    return text;
}

char* SYSstripRightBlanks(char* text) noexcept {
    if (!text) return text;
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    return text;
}

char* SYSstripLeftBlanksOrTabs(char* text) noexcept {
    if (!text) return text;
    char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (p != text) std::memmove(text, p, std::strlen(p) + 1);
    return text;
}

char* SYSstripRightBlanksOrTabs(char* text) noexcept {
    if (!text) return text;
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
    return text;
}
