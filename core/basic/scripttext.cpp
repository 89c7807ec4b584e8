// Texts of the script functions: date texts, name shortening, typographic characters and the Windows-1252 page.
//
// Every text is UTF-8. Lengths of SYStrim are characters; the 1252 table maps the page's bytes 0x80-0x9F, the
// only ones that are not their own Unicode code point.
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic.h"

namespace {
constexpr unsigned kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code point at `p` and its byte length; an invalid byte counts as one character of its own value.
unsigned decodeAt(const unsigned char* p, int& length) {
    unsigned c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    length = 1;
    if (!extra) return c;
    unsigned cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    length = extra + 1;
    return cp;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// A run of 1 to `most` digits at `p`; false when there is none.
bool digits(const char*& p, int least, int most, int& value) {
    int n = 0;
    value = 0;
    while (n < most && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        ++n;
    }
    return n >= least && !(*p >= '0' && *p <= '9');
}
} // namespace

unsigned SYScp1252ToUnicode(unsigned char byte) noexcept {
    return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : byte;
}

int SYSunicodeToCp1252(unsigned codePoint) noexcept {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] && kCp1252High[i] == codePoint) return 0x80 + i;
    return -1;
}

int SYSscandate(const char* text, double* number) noexcept {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ') ++p;
    int a = 0, b = 0, c = 0, year = 0, month = 0, day = 0;
    const char* start = p;
    if (digits(p, 8, 8, a) && (*p == 0 || *p == ' ')) {
        year = a / 10000;
        month = a / 100 % 100;
        day = a % 100;
    } else {
        p = start;
        if (digits(p, 4, 4, a) && *p == '-') {
            ++p;
            if (!digits(p, 1, 2, b) || *p++ != '-' || !digits(p, 1, 2, c)) return 0;
            year = a;
            month = b;
            day = c;
        } else {
            p = start;
            if (!digits(p, 1, 2, a) || *p++ != '.' || !digits(p, 1, 2, b) || *p++ != '.') return 0;
            const char* y = p;
            if (!digits(p, 2, 4, c) || p - y == 3) return 0;
            day = a;
            month = b;
            year = p - y == 2 ? (c < 50 ? 2000 + c : 1900 + c) : c;
        }
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
    if (number) *number = year + month / 100.0 + day / 10000.0;
    return 1;
}

int SYStrim(const char* text, char* result, const char* mode, long length) noexcept {
    if (!result) return 0;
    result[0] = 0;
    if (!text) return 0;
    // Byte offsets of every character, so that cuts fall on character boundaries.
    std::string t = text;
    std::size_t count = 0;
    std::size_t* starts = static_cast<std::size_t*>(Malloc((t.size() + 1) * sizeof(std::size_t)));
    if (!starts) return 0;
    for (std::size_t i = 0; i < t.size();) {
        int n;
        decodeAt(reinterpret_cast<const unsigned char*>(t.c_str()) + i, n);
        starts[count++] = i;
        i += static_cast<std::size_t>(n);
    }
    starts[count] = t.size();
    std::string out;
    std::size_t limit = length < 0 ? 0 : static_cast<std::size_t>(length);
    char kind = mode && *mode ? static_cast<char>(*mode & ~0x20) : 'R';
    if (count <= limit) {
        out = t;
    } else if (limit < 4) {
        out = kind == 'R' ? t.substr(starts[count - limit]) : t.substr(0, starts[limit]);
    } else if (kind == 'M') {
        std::size_t left = limit / 2, right = limit - 1 - left;
        out = t.substr(0, starts[left]) + "\xE2\x80\xA6" + t.substr(starts[count - right]);
    } else if (kind == 'L') {
        out = t.substr(0, starts[limit - 1]) + "\xE2\x80\xA6";
    } else {
        out = "\xE2\x80\xA6" + t.substr(starts[count - (limit - 1)]);
    }
    Free(starts);
    // The caller's room is the text's length plus 10 bytes; an ellipsis adds at most 3.
    std::memcpy(result, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

namespace {
// The plain form of a typographic character, or none.
const char* plainForm(unsigned cp) {
    switch (cp) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x00A0: case 0x2007: case 0x202F: return " ";
    default: return nullptr;
    }
}

char* convertTypographic(char* text, bool only1252) {
    if (!text) return text;
    auto* in = reinterpret_cast<unsigned char*>(text);
    char* out = text;
    // Every replacement is no longer than what it replaces, so the text is rewritten in place.
    while (*in) {
        int n;
        unsigned cp = decodeAt(in, n);
        const char* plain = plainForm(cp);
        if (plain) {
            std::size_t k = std::strlen(plain);
            std::memcpy(out, plain, k);
            out += k;
        } else if (only1252 && n > 1 && SYSunicodeToCp1252(cp) < 0) {
            *out++ = '?';
        } else {
            std::memmove(out, in, static_cast<std::size_t>(n));
            out += n;
        }
        in += n;
    }
    *out = 0;
    return text;
}
} // namespace

char* SYSconvertNoUnicodeIfPossible(char* text) noexcept { return convertTypographic(text, false); }
char* SYSconvertNoUnicodeIfPossible2(char* text) noexcept { return convertTypographic(text, true); }
