// Conversion to UTF-16 at the boundaries that need it (ODBC's wide API).
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic.h"

namespace {
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD: a byte that starts no sequence, a sequence cut short,
// and one that names a surrogate, a value beyond U+10FFFF or a value in more bytes than it needs.
int fromUtf8(const unsigned char* p, const unsigned char* end, char16_t* wide, int capacity) {
    // Indexed by the number of continuation bytes: the smallest value that needs that many. C0 AF
    // decodes to 0x2F with `extra` 1, which is below 0x80, so the test after the loop turns it
    // into U+FFFD.
    static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    int n = 0;
    auto put = [&](char16_t u) {
        if (n >= capacity) return false;
        wide[n++] = u;
        return true;
    };
    // A zero byte ends the text even when `end` lies further on; fromCodePage has no such stop and
    // converts zero bytes within its length.
    while (p < end && *p) {
        uint32_t c = *p;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0 && c < 0xF0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0 && c < 0xE0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD; // a stray continuation byte, or a byte no sequence starts with
        }
        ++p;
        bool whole = true;
        for (int i = 0; i < extra; ++i) {
            // The byte that breaks a sequence is not consumed, so the outer loop reads it as a
            // start of its own: E2 41 gives U+FFFD and then "A".
            if (p >= end || (*p & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (!whole || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            // A surrogate pair is written whole or not at all. For U+1F600 the remainder is
            // 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
            if (n + 2 > capacity) break;
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else if (!put(static_cast<char16_t>(c))) {
            break;
        }
    }
    return n;
}

// Returns the number of 16-bit units written, which is 0 when iconv does not know the page.
int fromCodePage(int codePage, const char* text, std::size_t length, char16_t* wide, int capacity) {
    char name[32];
    if (codePage == 0)
        std::snprintf(name, sizeof name, "WINDOWS-1252");
    else
        std::snprintf(name, sizeof name, "CP%d", codePage);
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* in = const_cast<char*>(text);
    char* out = reinterpret_cast<char*>(wide);
    std::size_t inLeft = length, outLeft = static_cast<std::size_t>(capacity) * 2;
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        // iconv leaves `in` at the sequence it could not convert, so the loop can replace one byte
        // and go on behind it. A full output or a sequence cut off by the end of the input stops
        // the loop, and what was written so far is kept.
        if (errno != EILSEQ || outLeft < 2) break;
        // An unmappable byte becomes U+FFFD.
        char16_t r = 0xFFFD;
        std::memcpy(out, &r, 2);
        out += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return static_cast<int>((reinterpret_cast<char16_t*>(out) - wide));
}
} // namespace

int SYSmultiByteToWideChar(int codePage, int flags, const char* text, int length, char16_t* wide,
                           int capacity) noexcept {
    (void)flags;
    if (!text || !wide || capacity <= 0) return 0;
    std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    int written = codePage == 65001
                      ? fromUtf8(reinterpret_cast<const unsigned char*>(text),
                                 reinterpret_cast<const unsigned char*>(text) + n, wide, capacity)
                      : fromCodePage(codePage, text, n, wide, capacity);
    // The terminator is not counted and needs room of its own: a result equal to `capacity` leaves
    // `wide` unterminated, so callers must go by the count.
    if (written < capacity) wide[written] = 0;
    return written;
}

namespace {
bool validUtf8(const unsigned char* p) {
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
        if (extra < 0) return false;
        ++p;
        // The terminator fails the continuation test too, so a sequence cut short by the end of
        // the text is refused before the walk passes it.
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}
} // namespace

// Converts in place: direction 0 from Windows-1252 to UTF-8, other values the opposite way.
// Returns 1 when the converter cannot be opened or the result had to be cut to `size`.
int SYSconvertCharacter(char* buffer, std::size_t size, int direction) noexcept {
    if (!buffer) return 0;
    std::size_t length = std::strlen(buffer);
    // With size 0 the caller vouches for a buffer of four times the text plus the terminator.
    if (size == 0) size = 4 * length + 1;
    // Text that already reads as UTF-8 stays as it is, so a second call does not encode it twice.
    if (direction == 0 && validUtf8(reinterpret_cast<const unsigned char*>(buffer))) return 0;
    iconv_t cd = direction == 0 ? iconv_open("UTF-8", "WINDOWS-1252") : iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 1;
    // Built apart from the buffer, because the result can outgrow the input and would overwrite
    // bytes not yet read.
    std::string out(4 * length + 8, '\0');
    char* in = buffer;
    char* o = out.data();
    std::size_t inLeft = length, outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ || outLeft < 1) break;
        // A byte the source page does not define (0x81, 0x8D, ... of 1252) or a malformed sequence: "?".
        *o++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    std::size_t fit = out.size() < size ? out.size() : size - 1;
    std::memcpy(buffer, out.data(), fit);
    buffer[fit] = 0;
    if (fit < out.size()) {
        SYSutf8Truncate(buffer, fit + 1);
        return 1;
    }
    return 0;
}

// Gives 1 for text that passes validUtf8 and holds a byte above 0x7F; null, plain ASCII and
// malformed text give 0.
int SYSisMultiByte(const char* text) noexcept {
    if (!text || !validUtf8(reinterpret_cast<const unsigned char*>(text))) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80) return 1;
    return 0;
}

int SYSwideCharToMultiByte(int codePage, int flags, const char16_t* wide, int length, char* text, int size,
                           const char* defaultChar, int* usedDefault) noexcept {
    (void)flags;
    // Cleared before the argument checks, so the caller can read it after a refused call too.
    if (usedDefault) *usedDefault = 0;
    if (!wide || !text || size <= 0) return 0;
    std::size_t n = 0;
    if (length < 0)
        while (wide[n])
            ++n;
    else
        n = static_cast<std::size_t>(length);
    // The ISO pages are numbered from 28591, so 28605 becomes "ISO-8859-15".
    char name[32];
    if (codePage == 65001)
        std::snprintf(name, sizeof name, "UTF-8");
    else if (codePage == 0)
        std::snprintf(name, sizeof name, "WINDOWS-1252");
    else if (codePage >= 28591 && codePage <= 28606)
        std::snprintf(name, sizeof name, "ISO-8859-%d", codePage - 28590);
    else
        std::snprintf(name, sizeof name, "CP%d", codePage);
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide));
    char* out = text;
    std::size_t inLeft = n * 2, outLeft = static_cast<std::size_t>(size);
    const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ || outLeft < 1 || inLeft < 2) break;
        // A character the page lacks becomes the default character.
        *out++ = fallback;
        --outLeft;
        in += 2;
        inLeft -= 2;
        if (usedDefault) *usedDefault = 1;
    }
    iconv_close(cd);
    int written = static_cast<int>(out - text);
    if (written < size) text[written] = 0;
    return written;
}
