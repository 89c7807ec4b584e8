// The reading and writing of TAVEX lines. See tavex_file.h for the block layout.
#include "tavex_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tervalo::converters::tavexconv::format {

namespace {

// Splits TAVEX text into lines, finds the kind of each, takes values out of them, and writes such
// lines again. TavexLineReader fetches pieces from a file or from text in memory and stamps each
// with the kind that tavex_classify finds in the keyword table; the value functions then work on
// the line's text alone and keep no state. TavexWriter checks its arguments and hands finished
// text to put, which does the output. Several of its checks refuse what the reading side would cut
// or split. It does not track which block is open, so the order of calls is up to the caller.
struct Keyword {
    const char* name;
    TavexKind kind;
};
// The order decides: the first keyword that the line begins with wins.
constexpr Keyword kKeywords[] = {
    {"*", TavexKind::Comment},      {"FACDEF", TavexKind::Facdef}, {"ENDFAC", TavexKind::Endfac},
    {"ATTSEG", TavexKind::Attseg},  {"PICTURE", TavexKind::Picture}, {"LINE", TavexKind::Line},
    {"ARC", TavexKind::Arc},        {"CIR", TavexKind::Cir},       {"SPLINE", TavexKind::Spline},
    {"ARROW", TavexKind::Arrow},    {"SYMB", TavexKind::Symb},     {"FTEXT", TavexKind::Ftext},
    {"TEXT", TavexKind::Text},      {"REFPOS", TavexKind::Refpos}, {"JUST", TavexKind::Just},
    {"ANGLE", TavexKind::Angle},    {"SIZE", TavexKind::Size},     {"FLDID", TavexKind::Fldid},
    {"SHADE", TavexKind::Shade},    {"SYLINE", TavexKind::Syline},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isControl(unsigned char c) {
    return c < 32 || c == 127;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Only s is folded, so the prefix must be given in upper case. What follows it does not matter:
// "Linear" begins with "LINE".
bool startsCaseBlind(std::string_view s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (upper(s[i]) != prefix[i]) return false;
    return true;
}
std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}
// Cuts to at most `n` bytes without splitting a UTF-8 sequence.
std::string cutTo(std::string_view s, std::size_t n) {
    if (s.size() <= n) return std::string(s);
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to where one
    // begins. For the bytes 61 C3 A9 and n = 2, the byte at 2 is A9, the cut moves to 1 and only
    // "a" is left.
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return std::string(s.substr(0, end));
}
// A decimal number at the start of `s` (blanks before it skipped); answers the rest after it.
bool readDouble(std::string_view s, double* value, std::string_view* rest) {
    s = skipBlanks(s);
    std::string copy(s.substr(0, std::min<std::size_t>(s.size(), 128)));
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return false;
    // Also turns down a number too large for a double: 1e999 comes back from strtod as infinity.
    if (!std::isfinite(v)) return false;
    // strtod also takes hexadecimal forms and "inf"; a TAVEX number is decimal.
    for (const char* p = copy.c_str(); p < end; ++p)
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '+' || *p == 'e' ||
              *p == 'E'))
            return false;
    *value = v;
    if (rest) *rest = s.substr(static_cast<std::size_t>(end - copy.c_str()));
    return true;
}
// Lets a number end only at the end of the text, a blank or a control byte, so "12.5mm" and
// "10,20" fail in the callers.
bool endsWord(std::string_view rest) {
    return rest.empty() || static_cast<unsigned char>(rest[0]) <= ' ';
}

} // namespace

const char* tavex_keywordName(TavexKind kind) {
    // A kind that is not in the table, such as Data, gives an empty string, not null.
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return k.name;
    return "";
}

bool tavex_isLineElement(TavexKind k) {
    return k == TavexKind::Line || k == TavexKind::Arc || k == TavexKind::Cir || k == TavexKind::Spline ||
           k == TavexKind::Arrow || k == TavexKind::Syline;
}

TavexKind tavex_classify(std::string_view line) {
    line = skipBlanks(line);
    if (line.empty()) return TavexKind::Data;
    // No keyword begins with a digit, so most coordinates need no search. A line such as "-5 3"
    // goes through the table and ends as Data too.
    if (line[0] >= '0' && line[0] <= '9') return TavexKind::Data;
    for (const Keyword& k : kKeywords)
        if (startsCaseBlind(line, k.name)) return k.kind;
    return TavexKind::Data;
}

// ---- Line reader ----

TavexLineReader::TavexLineReader(std::FILE* file) : file_(file), buffer_(28672) {
    // setvbuf must come before the first read of the stream. From then on the stream works in
    // buffer_, so it has to be closed before the reader is destroyed.
    if (file_) std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}
TavexLineReader::TavexLineReader(std::string_view text) : text_(text) {}

// Takes bytes up to a line break, which is consumed but not stored, or up to TAVEX_LINE_MAX. The
// rest of a longer line comes with the following calls.
bool TavexLineReader::readPiece(std::string& out) {
    out.clear();
    if (file_) {
        int c = 0;
        bool any = false;
        while (static_cast<int>(out.size()) < TAVEX_LINE_MAX && (c = std::fgetc(file_)) != EOF) {
            any = true;
            if (c == '\n') break;
            out.push_back(static_cast<char>(c));
        }
        // A read error drops the piece begun and sets failed_, after which nextAny gives no more
        // lines.
        if (c == EOF && std::ferror(file_)) {
            failed_ = true;
            return false;
        }
        // True for an empty line, whose break was read, and for a last line without a break; false
        // when the file ended before any byte.
        return any;
    }
    if (pos_ >= text_.size()) return false;
    while (static_cast<int>(out.size()) < TAVEX_LINE_MAX && pos_ < text_.size()) {
        char c = text_[pos_++];
        if (c == '\n') break;
        out.push_back(c);
    }
    return true;
}

bool TavexLineReader::nextAny(TavexLine& line) {
    if (failed_ || !readPiece(line.text)) return false;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    line.number = ++number_;
    line.kind = tavex_classify(line.text);
    return true;
}

// Passes over lines made up of blanks and control bytes only; nextAny has counted them, so their
// numbers are used up.
bool TavexLineReader::next(TavexLine& line) {
    while (nextAny(line)) {
        for (char c : line.text)
            if (static_cast<unsigned char>(c) > ' ') return true;
    }
    return false;
}

// ---- Values of a line ----

std::string tavex_keywordValue(std::string_view line, int maxLength) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = line.substr(eq + 1);
    // A second "=" ends the value: "TEXT = ABC DEF=1" gives "ABC DEF".
    std::size_t next = v.find('=');
    if (next != std::string_view::npos) v = v.substr(0, next);
    v = skipBlanks(v);
    std::size_t end = 0;
    while (end < v.size() && (v[end] == '\t' || !isControl(static_cast<unsigned char>(v[end]))))
        ++end;
    return cutTo(v.substr(0, end), static_cast<std::size_t>(maxLength));
}

// Words count from 0. Asking past the last one gives an empty string, which no real word can be.
std::string tavex_word(std::string_view line, int index, int maxLength) {
    std::size_t i = 0;
    for (int w = 0;; ++w) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size()) return {};
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (w == index) return cutTo(line.substr(start, i - start), static_cast<std::size_t>(maxLength));
    }
}

bool tavex_readPoint(std::string_view line, double* x, double* y) {
    // Both numbers are read before a result is set, so x and y keep their values on failure. What
    // follows the second number is ignored: "10 20 30" gives 10 and 20.
    std::string_view rest;
    double a = 0, b = 0;
    if (!readDouble(line, &a, &rest) || !endsWord(rest)) return false;
    if (!readDouble(rest, &b, &rest) || !endsWord(rest)) return false;
    *x = a;
    *y = b;
    return true;
}

bool tavex_readNumber(std::string_view line, double* value) {
    std::string_view rest;
    double v = 0;
    if (!readDouble(line, &v, &rest) || !endsWord(rest)) return false;
    *value = v;
    return true;
}

std::string tavex_normalisePoint(std::string_view line) {
    line = skipBlanks(line);
    std::string out;
    // A space is only remembered and put out before the next character, so runs shrink to one and
    // spaces at the end vanish: "1.0   2.0 " gives "1.0 2.0". A tab inside the line is copied.
    bool blank = false;
    for (char c : line) {
        if (c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

TavexAttributeResult tavex_readAttribute(std::string_view line, TavexAttributeLine* out) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return TavexAttributeResult::NoColon;
    // The value is what follows the first colon, with further colons and leading blanks kept: "+7
    // COLOR:a:b" gives 7, COLOR and "a:b".
    std::string_view head = line.substr(0, colon);
    std::string first = tavex_word(head, 0);
    std::string name = tavex_word(head, 1);
    if (first.empty() || name.empty()) return TavexAttributeResult::TooFewWords;
    int number = 0;
    // from_chars takes no plus sign, so one is stepped over. The number must fill its word and fit
    // an int; "7a" answers TooFewWords as well.
    auto [p, ec] = std::from_chars(first.data() + (first[0] == '+' ? 1 : 0), first.data() + first.size(), number);
    if (ec != std::errc() || p != first.data() + first.size()) return TavexAttributeResult::TooFewWords;
    out->number = number;
    out->name = std::move(name);
    out->words = tavex_word(head, 2).empty() ? 2 : 3;
    out->value = cutTo(line.substr(colon + 1), TAVEX_NAME_MAX);
    return TavexAttributeResult::Ok;
}

std::string tavex_textContent(std::string_view line) {
    // The outer bytes are removed by position without a look at them, so quotes inside the text
    // come through unchanged. Two bytes leave nothing between them.
    if (line.size() < 3) return {};
    return cutTo(line.substr(1, line.size() - 2), TAVEX_TEXT_MAX);
}

std::string tavex_sizeText(std::string_view value) {
    std::string out;
    for (char c : value)
        if (c != ' ') out.push_back(c);
    return cutTo(out, TAVEX_SIZE_MAX);
}

int tavex_sizeHeight(std::string_view value) {
    std::string s = tavex_sizeText(value);
    if (s.size() < 2) return 0;
    double v = 0;
    std::string_view rest;
    if (!readDouble(std::string_view(s).substr(1), &v, &rest)) return 0;
    // Hundredths, with 0.5 added because the cast cuts off: "H 2.5" becomes "H2.5", then 250.5,
    // then 250. Text after the number is ignored.
    double h = v * 100.0 + 0.5;
    // Casting a double that does not fit an int is undefined, so such a height gives 0, as does a
    // text without a number.
    if (h >= 2147483647.0 || h <= -2147483648.0) return 0;
    return static_cast<int>(h);
}

int tavex_intValue(std::string_view value) {
    value = skipBlanks(value);
    long v = 0;
    const char* b = value.data();
    const char* e = value.data() + value.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    // Digits at the start are enough: "12abc" gives 12. Failure gives 0, which the caller cannot
    // tell from a written 0.
    if (ec != std::errc() || p == b) return 0;
    if (v > 2147483647L || v < -2147483647L) return 0;
    return static_cast<int>(v);
}

std::string tavex_caseSuffixed(std::string_view value) {
    if (value.size() != 16) return std::string(value);
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto code = [&](std::size_t from) {
        int sum = 0;
        // Each of the five characters has a bit, the first the highest, set for a lower-case
        // letter: "aBcDe" gives 16 + 4 + 1 = 21, the digit "L".
        for (std::size_t i = 0; i < 5; ++i)
            if (value[from + i] >= 'a' && value[from + i] <= 'z') sum |= 16 >> i;
        return kDigits[sum];
    };
    std::string out(value);
    // The digits cover positions 6 to 10 and 11 to 15, counted from 0. Values that differ only in
    // the case of letters there still differ when case is ignored.
    out.push_back(code(6));
    out.push_back(code(11));
    return out;
}

// ---- Writing ----

std::string tavex_numberText(double value) {
    char b[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale.
    auto [p, ec] = std::to_chars(b, b + sizeof b, value);
    if (ec != std::errc()) return "0";
    return std::string(b, p);
}

// Always answers false, so that a caller can store the reason and fail in one statement. A later
// reason replaces the earlier one.
bool TavexWriter::refuse(const std::string& why) {
    error_ = why;
    return false;
}

// Adds the last line break itself; a caller may pass several lines in one string but must leave
// that break off.
bool TavexWriter::put(const std::string& line) {
    if (file_) {
        if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
            failed_ = true;
            return refuse("write failed");
        }
    } else {
        text_ += line;
        text_ += '\n';
    }
    return true;
}

namespace {

bool hasControl(std::string_view s, bool tabAllowed) {
    for (char c : s)
        if (isControl(static_cast<unsigned char>(c)) && !(tabAllowed && c == '\t')) return true;
    return false;
}
// A name that reads back as one word: it begins with a letter and holds no blank, "=", ":" or control.
bool plainName(std::string_view s) {
    if (s.empty() || s.size() > static_cast<std::size_t>(TAVEX_NAME_MAX)) return false;
    unsigned char c0 = static_cast<unsigned char>(s[0]);
    if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || c0 >= 0x80)) return false;
    for (char c : s)
        if (isBlank(c) || c == '=' || c == ':' || isControl(static_cast<unsigned char>(c))) return false;
    return true;
}
std::string pointLine(double x, double y) {
    return tavex_numberText(x) + " " + tavex_numberText(y);
}

} // namespace

bool TavexWriter::comment(std::string_view text) {
    if (hasControl(text, true) || text.size() + 2 > static_cast<std::size_t>(TAVEX_LINE_MAX))
        return refuse("comment with a control character or too long");
    return put("* " + std::string(text));
}

bool TavexWriter::beginObject(const std::vector<std::pair<double, double>>& coordinates) {
    if (coordinates.size() > static_cast<std::size_t>(TAVEX_MAX_COORDINATES))
        return refuse("more than 99 object coordinates");
    // The points are checked before any output, so a refusal leaves no half-written block.
    for (auto& c : coordinates)
        if (!std::isfinite(c.first) || !std::isfinite(c.second)) return refuse("object coordinate is no number");
    std::string text = "FACDEF\n";
    for (auto& c : coordinates)
        text += pointLine(c.first, c.second) + "\n";
    // put supplies this break again. Without coordinates, just FACDEF is left.
    text.pop_back();
    return put(text);
}

bool TavexWriter::attributes(std::string_view className) {
    if (!plainName(className)) return refuse("class name is no single word beginning with a letter");
    return put("ATTSEG = " + std::string(className));
}

bool TavexWriter::attribute(int number, std::string_view name, std::string_view value) {
    if (!plainName(name)) return refuse("attribute name is no single word beginning with a letter");
    if (value.size() > static_cast<std::size_t>(TAVEX_NAME_MAX)) return refuse("attribute value over 255 bytes");
    if (hasControl(value, true)) return refuse("attribute value with a control character");
    std::string line = std::to_string(number) + " " + std::string(name) + ":" + std::string(value);
    // Name and value can each keep their limit and the line still be too long: 255 + 1 + 255 bytes
    // with "1 " in front make 513.
    if (line.size() > static_cast<std::size_t>(TAVEX_LINE_MAX)) return refuse("attribute line over 511 bytes");
    // A value ending in a CR would be cut by the reader as a line end.
    if (!value.empty() && value.back() == '\r') return refuse("attribute value ends in a CR");
    return put(line);
}

bool TavexWriter::picture(const std::vector<std::pair<double, double>>& basePoints) {
    if (basePoints.size() > static_cast<std::size_t>(TAVEX_MAX_COORDINATES))
        return refuse("more than 99 base points");
    // Unlike in beginObject, the first number of a point may not be negative; the second may.
    for (auto& c : basePoints)
        if (!std::isfinite(c.first) || !std::isfinite(c.second) || c.first < 0)
            return refuse("base point is no number or begins with a minus sign");
    std::string text = "PICTURE\n";
    for (auto& c : basePoints)
        text += pointLine(c.first, c.second) + "\n";
    text.pop_back();
    return put(text);
}

bool TavexWriter::element(TavexKind kind, std::string_view name) {
    if (!(tavex_isLineElement(kind) || kind == TavexKind::Symb || kind == TavexKind::Text ||
          kind == TavexKind::Ftext || kind == TavexKind::Shade))
        return refuse("no element keyword");
    if (!plainName(name)) return refuse("element name is no single word beginning with a letter");
    // The keyword comes from the table that tavex_classify searches, so the line is read back as
    // the same kind.
    return put(std::string(tavex_keywordName(kind)) + " = " + std::string(name));
}

bool TavexWriter::modifier(TavexKind kind, std::string_view value) {
    std::size_t room = kind == TavexKind::Refpos ? TAVEX_REFPOS_MAX
                       : kind == TavexKind::Size ? TAVEX_SIZE_MAX
                                                 : TAVEX_NAME_MAX;
    if (!(kind == TavexKind::Refpos || kind == TavexKind::Just || kind == TavexKind::Angle ||
          kind == TavexKind::Size || kind == TavexKind::Fldid))
        return refuse("no modifier keyword");
    // An "=" inside would end the value in tavex_keywordValue, and a leading blank would be
    // skipped there, so neither would read back as given.
    if (value.empty() || value.size() > room || hasControl(value, false) || value.find('=') != value.npos ||
        isBlank(value[0]))
        return refuse("modifier value empty, too long or with a control character or \"=\"");
    return put(std::string(tavex_keywordName(kind)) + " = " + std::string(value));
}

bool TavexWriter::point(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return refuse("point is no number");
    return put(pointLine(x, y));
}

bool TavexWriter::radius(double r) {
    if (!std::isfinite(r)) return refuse("radius is no number");
    return put(tavex_numberText(r));
}

bool TavexWriter::textContent(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(TAVEX_TEXT_MAX))
        return refuse("text empty or over 78 bytes");
    if (hasControl(text, false)) return refuse("text with a control character");
    // A quote inside the text is written as it is, since tavex_textContent goes by position.
    return put("\"" + std::string(text) + "\"");
}

bool TavexWriter::endObject() {
    return put("ENDFAC");
}

} // namespace tervalo::converters::tavexconv::format
