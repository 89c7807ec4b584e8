// Characters of UTF-8 texts: the text functions count and place characters, not bytes. A byte that starts no
// well-formed sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace lang::utf8 {

// The byte length of the character that starts at `p` (1 for a stray byte).
inline std::size_t charLength(const char* p, std::size_t left) {
    unsigned char c = static_cast<unsigned char>(*p);
    std::size_t n = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    if (c >= 0xF8 || n > left) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
    return n;
}

inline std::size_t count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += charLength(s.data() + i, s.size() - i)) ++n;
    return n;
}

// The byte offset of character `index`; the text's length when it has fewer characters.
inline std::size_t offsetOf(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) {
        i += charLength(s.data() + i, s.size() - i);
        --index;
    }
    return i;
}

// The character index at byte offset `offset`.
inline std::size_t indexOf(std::string_view s, std::size_t offset) { return count(s.substr(0, offset)); }

// The code point of the first character (a stray byte is its own value); 0 for an empty text.
inline unsigned firstCodePoint(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t n = charLength(s.data(), s.size());
    unsigned c = static_cast<unsigned char>(s[0]);
    if (n == 1) return c;
    unsigned cp = c & (0x3F >> (n - 1));
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

inline void append(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace lang::utf8
