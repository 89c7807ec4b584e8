/*
 * Supplies the table parsers with characters and number conversion. Each file is brought to code
 * page 1252 as it is opened, so one byte is one character from then on. TableInput keeps the open
 * files on a stack: start() lays down the outermost one, include() puts another on top, and get()
 * reads from the top and returns to the file below when it ends. The place used in error messages
 * follows the character last read.
 */
#include "table_input.h"

#include <cstdint>
#include <charconv>

namespace tervalo::tables {
namespace {

// Code page 1252 at 0x80-0x9F (0 where the page has no character); the rest is Latin-1.
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, enough for code points up to 0xFFFF, which covers everything the
// callers pass. 0xE4 becomes C3 A4.
void appendUtf8(std::string& out, uint32_t c) {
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

// -1 means the page has no such character. U+2013 is found at index 22 and gives 0x96.
int toCp1252(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == c) return 0x80 + i;
    return -1;
}

// UTF-8 without the mark: some byte above 127, and every such byte part of a well-formed sequence. Text in
// code page 1252 almost never is (its umlauts stand alone), so such a table was written as UTF-8.
bool looksLikeUtf8(const std::string& bytes) {
    bool multi = false;
    for (std::size_t i = 0; i < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence. C0 and C1 could only begin overlong
        // forms and are refused.
        std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || b == 0xC0 || b == 0xC1 || i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        multi = true;
        i += n;
    }
    // Pure ASCII gives false, which does no harm as its bytes are the same in code page 1252.
    return multi;
}

} // namespace

std::string cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text) {
        // Only 0x80 to 0x9F need the table; elsewhere the byte is already the code point.
        // Unassigned bytes become U+FFFD.
        if (b >= 0x80 && b < 0xA0)
            appendUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD);
        else
            appendUtf8(out, b);
    }
    return out;
}

// On failure message holds just the name of the encoding, which include() sets into its own text.
// out may then be partly filled.
bool tableBytesToCp1252(const std::string& bytes, std::string& out, std::string& message) {
    auto u = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        message = "UTF-16";
        return false;
    }
    // UTF-16 without a mark: a NUL byte among the first characters of a text that goes on after it.
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        if (bytes[i] == 0 && i + 1 < bytes.size() && bytes[i + 1] != 0) {
            message = "UTF-16";
            return false;
        }
    bool mark = bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF;
    // Without a mark, bytes that do not pass as UTF-8 are taken as code page 1252 unchanged. With
    // a mark there is no such fallback, and a malformed sequence fails below.
    if (!mark && !looksLikeUtf8(bytes)) {
        out = bytes;
        return true;
    }
    out.clear();
    for (std::size_t i = mark ? 3 : 0; i < bytes.size();) {
        unsigned char b = u(i);
        uint32_t c;
        std::size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            message = "UTF-8";
            return false;
        }
        if (i + n > bytes.size()) {
            message = "UTF-8";
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((u(i + k) & 0xC0) != 0x80) {
                message = "UTF-8";
                return false;
            }
            c = (c << 6) | (u(i + k) & 0x3F);
        }
        int b1252 = toCp1252(c);
        // Well-formed text can still fail here, when a character has no place in code page 1252.
        if (b1252 < 0) {
            message = "UTF-8";
            return false;
        }
        out += static_cast<char>(b1252);
        i += n;
    }
    return true;
}

// Takes an optional sign and then digits only; a lone sign fails. value is written only on
// success.
bool wordToInteger(const std::string& word, long long& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i >= word.size()) return false;
    long long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        // Tested before the multiplication, so v stays near 10^12 at most and cannot overflow.
        if (v > 100000000000LL) return false; // far beyond every field of the tables
        v = v * 10 + (word[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

bool wordToReal(const std::string& word, double& value) {
    if (word.empty() || word.size() > 60) return false;
    bool digit = false, point = false;
    std::size_t i = 0;
    if (word[i] == '+' || word[i] == '-') ++i;
    for (; i < word.size(); ++i) {
        if (word[i] >= '0' && word[i] <= '9')
            digit = true;
        else if ((word[i] == '.' || word[i] == ',') && !point)
            point = true;
        else
            return false;
    }
    if (!digit) return false;
    std::string w = word;
    for (char& c : w)
        if (c == ',') c = '.';
    const char* b = w.c_str();
    // from_chars does not accept a leading plus.
    if (*b == '+') ++b;
    // from_chars reads the C form whatever the process's locale says.
    return std::from_chars(b, w.c_str() + w.size(), value).ec == std::errc();
}

bool TableInput::start(const std::string& path, const std::string& bytes, TableError& error) {
    files_.clear();
    // -2 means that nothing is pushed back; -1 is taken, as it stands for the end of input.
    pushed_ = -2;
    line_ = 0;
    file_ = path;
    return include(path, bytes, error, {});
}

// Outermost file first, the file being read last.
std::vector<std::string> TableInput::chain() const {
    std::vector<std::string> c;
    for (const File& f : files_) c.push_back(f.path);
    return c;
}

// The caller passes the chain, because the including file may already be off the stack when its
// include is carried out. Paths are compared as plain strings, so the same file must come with the
// same spelling.
bool TableInput::include(const std::string& path, const std::string& bytes, TableError& error,
                         const std::vector<std::string>& chain) {
    for (const std::string& p : chain)
        if (p == path) {
            error = {file_, line_, "Zyklus: " + path + " bindet sich selbst ein"};
            return false;
        }
    if (chain.size() >= static_cast<std::size_t>(kIncludeDepth)) {
        error = {file_, line_, "zu tief geschachtelt: " + path};
        return false;
    }
    File f;
    f.path = path;
    std::string message;
    if (!tableBytesToCp1252(bytes, f.text, message)) {
        error = {path, 0, "nicht in Codeseite 1252 lesbar (" + message + ")"};
        return false;
    }
    files_.push_back(std::move(f));
    return true;
}

int TableInput::get() {
    if (pushed_ != -2) {
        int c = pushed_;
        pushed_ = -2;
        line_ = pushedLine_;
        return c;
    }
    while (!files_.empty()) {
        File& f = files_.back();
        // A NUL byte ends a file just as its last byte does.
        if (f.at < f.text.size() && f.text[f.at] != 0) {
            int c = static_cast<unsigned char>(f.text[f.at++]);
            // Set before the count goes up, so a newline belongs to the line it ends.
            line_ = f.line;
            file_ = f.path;
            if (c == '\n') ++f.line;
            return c;
        }
        if (files_.size() == 1) {
            // Keeps the outermost file at its end, so further calls return -1 again.
            f.at = f.text.size();
            return -1;
        }
        files_.pop_back();
        file_ = files_.back().path;
        line_ = files_.back().line;
        // Stands for the end of the included file and separates its last word from what follows
        // the include.
        return '\n';
    }
    return -1;
}

// There is room for one character; a second call before get() replaces the first.
void TableInput::unget(int c) {
    pushed_ = c;
    pushedLine_ = line_;
}

} // namespace tervalo::tables
