// Maths functions: comparisons, logic and bit operations, random numbers and texts, free numbers, date numbers.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core.h"
#include "functions/numbers.h"
#include "lang/common.h"

using namespace lang::math;

namespace {
// Implements small functions over text arguments, most of which first let a common guard show help
// when arguments are too few or help is requested. They then read the arguments as integers,
// numbers or plain text, compute one value and often pass it with the show switch to a shared
// result builder. The random functions share one generator behind a mutex, while the others keep
// no state between calls. The date function turns a date into a decimal number whose size follows
// the calendar.
bool helpWanted(WorkFile* ctx, int argc, char** argv, int minimum, const char* section, int number) {
    // A false answer assures the caller of at least minimum arguments, so it may read that many
    // without a further check.
    if (argc >= minimum && !wantsHelp(argc, argv)) return false;
    showHelp(ctx, section, number);
    return true;
}

std::vector<long> integerArguments(int argc, char** argv) {
    std::vector<long> values;
    for (int i = 0; i < argc; ++i) {
        long v;
        // Switches and other text that is no integer drop out silently, so callers see numbers
        // only and the result can be empty.
        if (math_isIntegerText(argv[i]) && readInteger(argv[i], v)) values.push_back(v);
    }
    return values;
}

// Any word beginning with a slash counts as a switch, known or not, and the comparisons pass over
// it.
bool isSwitchWord(const char* a) { return a && a[0] == '/'; }
} // namespace

TERVALO_EXPORT CommandResult m_or(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 40)) return kNothing;
    // Without a single integer argument the answer stays false.
    bool any = false;
    for (long v : integerArguments(argc, argv)) any = any || v != 0;
    return math_boolResult(readSwitches(argc, argv).show, any, ctx);
}

TERVALO_EXPORT CommandResult m_and(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 45)) return kNothing;
    // Without a single integer argument the answer stays true, the opposite of m_or.
    bool all = true;
    for (long v : integerArguments(argc, argv)) all = all && v != 0;
    return math_boolResult(readSwitches(argc, argv).show, all, ctx);
}

TERVALO_EXPORT CommandResult m_not(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 50)) return kNothing;
    // Text that does not begin with a number reads as 0, so its negation is true.
    return math_boolResult(readSwitches(argc, argv).show, std::atoi(argv[0]) == 0, ctx);
}

TERVALO_EXPORT CommandResult m_xor(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 2, "CLL_XOR", 40)) return kNothing;
    // An argument that holds no integer counts as 0.
    long a = 0, b = 0;
    readInteger(argv[0], a);
    readInteger(argv[1], b);
    // Both values are reduced to zero or nonzero first: 5 and 3 are both true and give 0, although
    // their bits differ.
    return (a != 0) != (b != 0) ? 1 : 0;
}

namespace {
CommandResult bitFold(WorkFile* ctx, int argc, char** argv, const char* section, int number, char op) {
    if (helpWanted(ctx, argc, argv, 1, section, number)) return kNothing;
    long v = 0;
    int from = 0;
    // For OR and AND the first argument is the start value, since an AND starting from 0 could
    // only give 0. XOR can start from 0, which changes nothing, and so folds in all arguments
    // alike: 6 and 3 give 7 with OR, 2 with AND and 5 with XOR.
    if (op != '^') {
        // Argument 1 that holds no integer starts from 0.
        readInteger(argv[0], v);
        from = 1;
    }
    for (int i = from; i < argc; ++i) {
        long x;
        if (!readInteger(argv[i], x)) continue;
        v = op == '|' ? v | x : op == '&' ? v & x : v ^ x;
    }
    return math_intResult(readSwitches(argc, argv).show, v, ctx);
}
} // namespace

TERVALO_EXPORT CommandResult m_bitor(int argc, char** argv, WorkFile* ctx) {
    return bitFold(ctx, argc, argv, "CLL", 60, '|');
}
TERVALO_EXPORT CommandResult m_bitand(int argc, char** argv, WorkFile* ctx) {
    return bitFold(ctx, argc, argv, "CLL", 65, '&');
}
TERVALO_EXPORT CommandResult m_bitxor(int argc, char** argv, WorkFile* ctx) {
    return bitFold(ctx, argc, argv, "CLL", 40, '^');
}

namespace {
// m_eq and m_ne: the first plain argument (with NUM one that reads as a number) against every later one.
// Answers whether any later argument equals (`equal`) or differs from the first.
bool compareWithFirst(int argc, char** argv, bool numeric, bool lookForEqual, bool requireNumberText) {
    int first = -1;
    double firstValue = 0;
    for (int i = 0; i < argc; ++i) {
        if (isSwitchWord(argv[i])) continue;
        if (numeric) {
            // The stricter text check is requested by m_ne alone; m_eq accepts whatever readNumber
            // can read.
            bool ok = requireNumberText ? math_isNumberText(argv[i]) : true;
            if (!ok || !readNumber(argv[i], firstValue)) continue;
        }
        first = i;
        break;
    }
    // With nothing to compare, the answer is false, which both callers negate into true.
    if (first < 0) return false;
    for (int i = first + 1; i < argc; ++i) {
        if (isSwitchWord(argv[i])) continue;
        bool same;
        if (numeric) {
            double v;
            // In numeric mode a later argument that is no number is skipped; it counts neither as
            // equal nor as different.
            if ((requireNumberText && !math_isNumberText(argv[i])) || !readNumber(argv[i], v)) continue;
            same = v == firstValue;
        } else {
            same = std::strcmp(argv[i], argv[first]) == 0;
        }
        if (same == lookForEqual) return true;
    }
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult m_eq(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 70)) return kNothing;
    bool numeric = SYShasSwitch(argc, argv, "NUM") != 0;
    // Equality is shown by finding no later argument that differs: 5 5 7 stops at 7 and gives
    // false. With NUM, 1 and 1.0 are equal; without it their texts differ.
    bool differs = compareWithFirst(argc, argv, numeric, false, false);
    return math_boolResult(readSwitches(argc, argv).show, !differs, ctx);
}

TERVALO_EXPORT CommandResult m_ne(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 71)) return kNothing;
    bool numeric = SYShasSwitch(argc, argv, "NUM") != 0;
    // The later arguments are compared with the first but not with each other, so 1 2 2 gives
    // true.
    bool equals = compareWithFirst(argc, argv, numeric, true, true);
    return math_boolResult(readSwitches(argc, argv).show, !equals, ctx);
}

namespace {
CommandResult order(WorkFile* ctx, int argc, char** argv, int number, bool (*test)(double, double)) {
    if (helpWanted(ctx, argc, argv, 2, "CLL", number)) return kNothing;
    double a, b;
    // Unlike the equality functions, the ordering tests need a number in each of the first two
    // arguments. Otherwise a message is shown and kNothing is returned, not false.
    if (!math_isNumberText(argv[0]) || !math_isNumberText(argv[1]) || !readNumber(argv[0], a) ||
        !readNumber(argv[1], b)) {
        SYSmessageEx(ctx, "CLL", 100, MSG_CONSOLE);
        return kNothing;
    }
    return math_boolResult(readSwitches(argc, argv).show, test(a, b), ctx);
}
bool lt(double a, double b) { return a < b; }
bool le(double a, double b) { return a <= b; }
bool gt(double a, double b) { return a > b; }
bool ge(double a, double b) { return a >= b; }
} // namespace

TERVALO_EXPORT CommandResult m_lt(int argc, char** argv, WorkFile* ctx) { return order(ctx, argc, argv, 72, lt); }
TERVALO_EXPORT CommandResult m_le(int argc, char** argv, WorkFile* ctx) { return order(ctx, argc, argv, 73, le); }
TERVALO_EXPORT CommandResult m_gt(int argc, char** argv, WorkFile* ctx) { return order(ctx, argc, argv, 74, gt); }
TERVALO_EXPORT CommandResult m_ge(int argc, char** argv, WorkFile* ctx) { return order(ctx, argc, argv, 75, ge); }

namespace {
// One generator for the library, seeded once from the system's entropy; "seedtime" seeds it from the clock.
std::mutex g_randomLock;
// The generator is created on first use. Callers must hold g_randomLock, because each draw changes
// its state.
std::mt19937& generator() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

const char* alphabet(int mode) {
    switch (mode) {
    case 1:
        return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case 2:
        return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    default:
        // Every mode other than 1 and 2 ends here, including the default 3. All characters are
        // single bytes, so picking one by index never splits a character.
        return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()*+,-./:;<=>?@[\\]^_|~";
    }
}
} // namespace

TERVALO_EXPORT CommandResult m_rand(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        showHelp(ctx, "m_rand", 1);
        return kNothing;
    }
    // The lock is held until the function returns and covers both the reseeding and the draws.
    std::lock_guard<std::mutex> hold(g_randomLock);
    // Reseeding acts on the shared generator, so later calls without the switch continue from this
    // seed as well.
    if (SYShasSwitch(argc, argv, "seedtime"))
        generator().seed(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    if (SYShasSwitch(argc, argv, "string")) {
        int length = 10, mode = 3;
        SYShasValueSwitchInt(argc, argv, "length", &length);
        SYShasValueSwitchInt(argc, argv, "mode", &mode);
        // The length is forced into 0 to 100000, and 0 yields an empty text.
        if (length < 0) length = 0;
        if (length > 100000) length = 100000;
        const char* chars = alphabet(mode);
        // Every character of the alphabet equally likely.
        std::uniform_int_distribution<std::size_t> pick(0, std::strlen(chars) - 1);
        std::string text;
        for (int i = 0; i < length; ++i) text += chars[pick(generator())];
        return lang::textResult(text);
    }
    long low, high;
    // Both bounds can be drawn, but they must differ, so 5 and 5 is refused. The limit of 100000
    // also bounds the list of candidates built below.
    if (argc < 2 || argc > 4 || !math_isIntegerText(argv[0]) || !math_isIntegerText(argv[1]) ||
        !readInteger(argv[0], low) || !readInteger(argv[1], high) || low < 0 || low >= high || high > 100000) {
        SYSmessageEx(ctx, "CLL", 100, MSG_CONSOLE);
        return kNothing;
    }
    std::vector<int32_t> excluded(64001, 0);
    bool hasList = SYShasValueSwitchLongfield(argc, argv, "NOT", excluded.data(), 64000) != 0 && excluded[0] > 0;
    // Drawn among the values not excluded, so the draw ends even when the list leaves few of them.
    std::vector<long> allowed;
    // For 1 to 5 with 2 and 4 excluded the candidates are 1, 3 and 5, and one draw of an index
    // gives each the same chance.
    for (long v = low; v <= high; ++v)
        if (!hasList || !SYSvalueIsInLongfield(v, excluded.data())) allowed.push_back(v);
    if (allowed.empty()) return kNothing;
    std::uniform_int_distribution<std::size_t> pick(0, allowed.size() - 1);
    return math_intResult(readSwitches(argc, argv).show, allowed[pick(generator())], ctx);
}

TERVALO_EXPORT CommandResult m_nextfreenumber(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 81)) return kNothing;
    std::vector<long> used = integerArguments(argc, argv);
    // Among n used numbers at least one of 1 to n + 1 is free, so these slots suffice and the
    // search always ends inside the vector. For 1, 2, 4 it stops at 3; larger, zero and negative
    // values cannot affect the answer and are ignored.
    std::vector<bool> taken(used.size() + 2, false);
    for (long v : used)
        if (v > 0 && static_cast<std::size_t>(v) < taken.size()) taken[static_cast<std::size_t>(v)] = true;
    long n = 1;
    while (taken[static_cast<std::size_t>(n)]) ++n;
    return math_intResult(readSwitches(argc, argv).show, n, ctx);
}

TERVALO_EXPORT CommandResult m_unused(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 1) return kNothing;
    // All numbers are reduced to 16 bits, so 65537 counts as 1 and -1 as 65535. That also keeps
    // every index inside the table of 65536 entries.
    int start = static_cast<uint16_t>(std::atol(argv[0]));
    std::vector<bool> used(65536, false);
    for (int i = 1; i < argc; ++i) used[static_cast<uint16_t>(std::atol(argv[i]))] = true;
    // The search goes upward from the start and ends at 65534. If nothing is free the answer is 0,
    // which is also the answer when the start is 0 and unused.
    for (int v = start; v <= 65534; ++v)
        if (!used[static_cast<std::size_t>(v)]) return static_cast<CommandResult>(v);
    return 0;
}

namespace {
int monthByName(const char* text) {
    static const struct {
        const char* name;
        int month;
    } names[] = {{"jan", 1}, {"feb", 2}, {"mae", 3}, {"m\xC3\xA4r", 3}, {"apr", 4},  {"mai", 5},  {"jun", 6},
                 {"jul", 7}, {"aug", 8}, {"sep", 9}, {"okt", 10},       {"nov", 11}, {"dez", 12}, {"dec", 12}};
    for (const auto& n : names)
        if (SYSstrncasecmp(text, n.name, std::strlen(n.name)) == 0) return n.month;
    return 0;
}

int fullYear(int y) {
    // Two-digit years fall between 1950 and 2049: 49 becomes 2049, 50 becomes 1950. From 100 on
    // the year is kept.
    if (y < 50) return y + 2000;
    if (y < 100) return y + 1900;
    return y;
}

bool allDigits(const std::string& s) {
    // Empty text is refused, so a true answer means at least one digit and no sign or blank.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult Datum2Float(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 1 || std::strpbrk(argv[0], "*[]")) return kAbsent;
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = argv[0];; ++p) {
        // The closing zero is handled like a separator so that the last part is stored before the
        // loop ends. Empty parts are dropped, so doubled separators count as one.
        if (*p == 0 || *p == '-' || *p == '.' || *p == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    if (parts.empty() || parts.size() > 3) return kAbsent;
    double value;
    if (parts.size() == 1 || parts.size() == 2) {
        // One part is a year; two parts (month and year) are read as the year alone of the last part.
        value = fullYear(std::atoi(parts.back().c_str()));
    } else {
        std::string day = parts[0], month = parts[1], year = parts[2];
        // A four-digit first part is a year: ISO dates ("2024-03-15") read year first.
        if (day.size() == 4 && allDigits(day) && year.size() <= 2 && allDigits(year)) std::swap(day, year);
        // The day forms the third and fourth decimal places and needs its zero: the 5th of March
        // must give 2024.0305, because 2024.035 would sort after the 15th, 2024.0315.
        if (day.size() == 1) day = "0" + day;
        int m = allDigits(month) ? std::atoi(month.c_str()) : 0;
        // A month that is no number from 1 to 12 is tried as a name; a number such as 13 matches
        // no name and the date is refused.
        if (m < 1 || m > 12) {
            m = monthByName(month.c_str());
            if (!m) return kAbsent;
        }
        char monthText[8];
        std::snprintf(monthText, sizeof monthText, "%02d", m);
        // Year, month and day line up by weight, so later dates give larger numbers: 15.3.24 and
        // 2024-03-15 both become 2024.0315, written out as 2024.031500.
        std::string number = std::to_string(fullYear(std::atoi(year.c_str()))) + "." + monthText + day;
        value = std::atof(number.c_str());
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return lang::textResult(buffer);
}
