/*
 * Decides whether the text value of an object meets a search condition. find_valueMatches splits a
 * leading comparison operator from the condition and compares as number, text or date as the bits
 * ask; with no kind given it tries dates first and falls back to a text match. Dates become
 * numbers of the form year.MMDD, so that comparing two doubles gives calendar order. The functions
 * that build strings catch their exceptions and answer with no match or no date, which their
 * noexcept requires.
 */
#include "plans/objects/attribute_tests.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace tervalo::objects {

namespace {

enum class Op { Less, Greater, Equal, LessEqual, GreaterEqual };

// The two-character operators are tested first; otherwise ">=5" would be read as ">" with the
// operand "=5". Without an operator the whole text is the operand and equality is meant.
const char* splitOperator(const char* v, Op& op) {
    if (std::strncmp(v, ">=", 2) == 0) return op = Op::GreaterEqual, v + 2;
    if (std::strncmp(v, "<=", 2) == 0) return op = Op::LessEqual, v + 2;
    if (*v == '>') return op = Op::Greater, v + 1;
    if (*v == '<') return op = Op::Less, v + 1;
    op = Op::Equal;
    return v;
}

bool compare(double a, double b, Op op) {
    switch (op) {
    case Op::Less:
        return a < b;
    case Op::Greater:
        return a > b;
    case Op::LessEqual:
        return a <= b;
    case Op::GreaterEqual:
        return a >= b;
    default:
        return a == b;
    }
}

// The leading number of a text, 0 when it has none.
double leadingNumber(const char* t) {
    return std::strtod(t, nullptr);
}

// A UTF-8 text as ISO-8859-15 bytes; other texts as they are.
std::string latin9(const char* t) {
    if (!SYSisMultiByte(t)) return t;
    std::vector<char16_t> wide(1001);
    int n = SYSmultiByteToWideChar(65001, 0, t, -1, wide.data(), 1000);
    // A character takes at least as many bytes in UTF-8 as in the single-byte set, so the input's
    // length plus the closing zero is enough room.
    std::string out(std::strlen(t) + 1, '\0');
    int m = SYSwideCharToMultiByte(28605, 0, wide.data(), n, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(m));
    return out;
}

bool digitsOnly(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

// A year after the century rule: below 50 in this century, 50 to 99 in the last.
std::string centuryYear(const std::string& y) {
    // 20 becomes 2020 and 99 becomes 1999. Values from 100 to 999 stay as they are, and from 1000
    // on the text is returned as typed.
    long v = std::strtol(y.c_str(), nullptr, 10);
    if (v >= 1000) return y;
    if (v < 50)
        v += 2000;
    else if (v < 100)
        v += 1900;
    return std::to_string(v);
}

int monthOfName(const std::string& part) {
    // Three letters decide, so "Dezember" and "dez" are the same month. The conversion comes
    // before the cut because an umlaut takes two bytes in UTF-8, and cutting first would lose the
    // last letter of "mär".
    std::string m = latin9(part.c_str()).substr(0, 3);
    for (char& c : m)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        int month;
    } names[] = {{"jan", 1}, {"feb", 2}, {"mae", 3}, {"m\xe4r", 3}, {"apr", 4},  {"mai", 5},  {"jun", 6},
                 {"jul", 7}, {"aug", 8}, {"sep", 9}, {"okt", 10},   {"nov", 11}, {"dez", 12}, {"dec", 12}};
    // The ä of "mär" in ISO-8859-15 is 0xE4 whatever case it came in.
    if (m.size() == 3 && static_cast<unsigned char>(m[1]) == 0xC4) m[1] = static_cast<char>(0xE4);
    for (const auto& n : names)
        if (m == n.name) return n.month;
    return 0;
}

} // namespace

std::optional<double> find_readDate(const char* text) noexcept {
    try {
        if (!text) return std::nullopt;
        std::string t(text, strnlen(text, 199));
        // Wildcard signs rule out a date, so such a pattern reaches the text match instead.
        if (t.find_first_of("*[]") != std::string::npos) return std::nullopt;
        std::vector<std::string> parts;
        // The splitting works on a changeable copy that ends in a zero, so the caller's text is
        // not touched.
        std::vector<char> buffer(t.begin(), t.end());
        buffer.push_back(0);
        char* cursor = buffer.data();
        while (char* p = SYSstrtok(&cursor, "-./", "-./")) {
            if (*p) parts.emplace_back(p);
            if (!cursor) break;
        }
        if (parts.size() == 1) {
            // One part alone is a bare year: "99" gives 1999.
            if (!digitsOnly(parts[0])) return std::nullopt;
            return std::strtod(centuryYear(parts[0].substr(0, 9)).c_str(), nullptr);
        }
        if (parts.size() != 3) return std::nullopt;
        std::string day = parts[0].substr(0, 9);
        // The day needs two digits, because it becomes the third and fourth decimal of the result.
        if (day.size() == 1) day = "0" + day;
        std::string month = parts[1].substr(0, 9);
        long mv =
            std::isdigit(static_cast<unsigned char>(month[0])) ? std::strtol(month.c_str(), nullptr, 10) : 0;
        // Months 1 to 9 are rebuilt with one leading zero, and 10 to 12 stay as typed. Anything
        // else, 0 and 13 included, is tried as a month name and is no date if that fails.
        if (mv >= 1 && mv <= 9) {
            month = "0" + std::to_string(mv);
        } else if (mv < 10 || mv > 12) {
            int named = monthOfName(month);
            if (!named) return std::nullopt;
            month = (named < 10 ? "0" : "") + std::to_string(named);
        }
        std::string year = parts[2].substr(0, 9);
        if (!digitsOnly(year)) return std::nullopt;
        // "1.Dez.99" is put together as "1999.1201", which sorts after each earlier day of that
        // year.
        return std::strtod((centuryYear(year) + "." + month + day).c_str(), nullptr);
    } catch (...) {
        return std::nullopt;
    }
}

bool find_textMatches(const char* text, const char* pattern, bool caseSensitive) noexcept {
    try {
        if (!text || !pattern) return false;
        std::string t = latin9(text), p = latin9(pattern);
        // `caseSensitive` has no influence on a wildcard match.
        if (p.find_first_of("*?[") != std::string::npos) return SYSmatch(p.c_str(), t.c_str()) != 0;
        return caseSensitive ? t == p : SYSstrcasecmp(t.c_str(), p.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

bool find_valueMatches(const char* text, const char* condition, int bits) noexcept {
    if (!text || !condition) return false;
    Op op;
    const char* operand = splitOperator(condition, op);
    // The kinds are tested in the order number, text, date, so FIND_NUMBER wins when several bits
    // are set.
    if (bits & FIND_NUMBER) return compare(leadingNumber(text), leadingNumber(operand), op);
    // The text test gets the whole condition, so an operator sign is matched as an ordinary
    // character.
    if (bits & FIND_TEXT) return find_textMatches(text, condition, true);
    auto textDate = find_readDate(text), operandDate = find_readDate(operand);
    if (bits & FIND_DATE) return textDate && operandDate && compare(*textDate, *operandDate, op);
    if (textDate && operandDate) return compare(*textDate, *operandDate, op);
    // One side is a date and the other a plain number: "15.04.2020" meets ">2020.03", because the
    // operand has two parts and is no date, and 2020.0415 is greater than 2020.03. A leading
    // number of 0 counts as no number.
    if (textDate) {
        double n = leadingNumber(operand);
        if (n != 0 && !std::strchr(operand, '*')) return compare(*textDate, n, op);
    } else if (operandDate) {
        double n = leadingNumber(text);
        if (n != 0 && !std::strchr(text, '*')) return compare(n, *operandDate, op);
    }
    return find_textMatches(text, condition, true);
}

} // namespace tervalo::objects
