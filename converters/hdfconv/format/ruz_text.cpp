/*
 * Converts bytes between Windows-1252 and UTF-8, and adds or undoes the backslash escapes of
 * quoted values. Text on its way out passes utf8ToCp1252 first and appendEscapedText second, since
 * the escapes are chosen on code page bytes. On the way in, decodeValue and decodeText share one
 * decoder, which undoes escapes but changes no code page; cp1252ToUtf8 is a separate step. Nothing
 * is kept between calls.
 */
#include "ruz_text.h"

#include <cstdint>

namespace ruz {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the unassigned bytes, which map to the C1 control of the same value.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Stops at three bytes, enough for the table entries and single bytes passed to it: 0x20AC becomes
// E2 82 AC.
void putUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A zero entry matches the C1 control of its own slot, so U+0081 gives 0x81. U+0080 gives -1,
// because slot 0x80 belongs to 0x20AC.
int toCp1252(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80u + static_cast<uint32_t>(i))) return 0x80 + i;
    return -1;
}

// Writes three digits even for small values, so that a digit following in the value is not read as
// part of the escape: byte 1 before a "7" gives \0017.
void octal(std::string& out, unsigned char b) {
    out += '\\';
    out += static_cast<char>('0' + ((b >> 6) & 7));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

} // namespace

std::string cp1252ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char b : in) {
        if (b < 0x80)
            out += static_cast<char>(b);
        else if (b < 0xA0)
            putUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : b);
        else
            putUtf8(out, b);
    }
    return out;
}

std::string utf8ToCp1252(std::string_view in, int* lost) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        int n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t c = n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        bool ok = n > 0 && i + static_cast<std::size_t>(n) <= in.size();
        for (int k = 1; ok && k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3Fu);
        }
        // The second test refuses two-byte forms of ASCII such as C0 80. After a refusal only one
        // byte is passed over, so the next one is examined afresh.
        if (!ok || (n == 2 && c < 0x80)) {
            out += static_cast<char>(b); // not UTF-8: the byte as it is
            ++i;
            continue;
        }
        int m = toCp1252(c);
        if (m < 0) {
            out += '?';
            if (lost) ++*lost;
        } else {
            out += static_cast<char>(m);
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// A quote leaves as \042, so no bare quote stands inside the quoted value. Bytes 0x80 to 0xFE go
// out unchanged.
void appendEscapedText(std::string& out, std::string_view value) {
    for (unsigned char b : value) {
        if (b == '\\')
            out += "\\\\";
        else if (b == '"')
            out += "\\042";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b < 0x20 || b == 0xFF)
            octal(out, b);
        else
            out += static_cast<char>(b);
    }
}

// Escaping printable bytes too is what makes decodeValue report `bytesOnly` for a non-empty value:
// "AB" gives \101\102.
void appendEscapedBytes(std::string& out, std::string_view value) {
    for (unsigned char b : value)
        octal(out, b);
}

namespace {
std::string decode(std::string_view raw, bool textBlock, bool* bytesOnly) {
    std::string out;
    out.reserve(raw.size());
    bool onlyOctal = !raw.empty();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            if (isOctal(n)) {
                int v = 0, k = 0;
                // Takes up to three digits and leaves i on the last one, because the loop's own
                // ++i moves past it.
                while (k < 3 && i + 1 < raw.size() && isOctal(raw[i + 1])) {
                    v = v * 8 + (raw[i + 1] - '0');
                    ++i;
                    ++k;
                }
                out += static_cast<char>(v & 0xFF);
                continue;
            }
            onlyOctal = false;
            if (n == '\\') {
                out += '\\';
                ++i;
            } else if (n == 'n') {
                out += '\n';
                ++i;
            } else if (n == 'r') {
                out += '\r';
                ++i;
            } else if (textBlock) {
                out += n; // the backslash is dropped
                ++i;
            } else {
                // Here i stays on the backslash, so the next round handles the following character
                // by itself.
                out += '\\';
            }
            continue;
        }
        // Skipped before onlyOctal is cleared, so line breaks between octal escapes do not turn a
        // byte value into text.
        if (!textBlock && static_cast<unsigned char>(c) < 0x20) continue; // continuation breaks and tabs
        onlyOctal = false;
        out += c;
    }
    if (bytesOnly) *bytesOnly = onlyOctal;
    return out;
}
} // namespace

std::string decodeValue(std::string_view raw, bool* bytesOnly) { return decode(raw, false, bytesOnly); }
std::string decodeText(std::string_view raw) { return decode(raw, true, nullptr); }

} // namespace ruz
