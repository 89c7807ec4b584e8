// Text functions that do more than one library call: date normalisation, abbreviation of long names,
// replacement of chosen occurrences, and a small formatter.
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core.h"
#include "functions/utf8.h"
#include "lang/common.h"

namespace {
void help(WorkFile* ctx, int number) { SYSmessageEx(ctx, "Scriptverbs", number, 1, nullptr); }

// Month names of "%h" and "%b" are those of the C locale whatever the process's locale is.
locale_t cLocale() {
    // The static is initialised by the first call alone, so every later call shares that one
    // locale object and none of them has to release it.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
} // namespace

// Reads each normal argument as a date and keeps one number in year.MMDD form. With "newest" or
// "oldest" the later or earlier date wins; without either, exactly one argument may scan as a
// date. Arguments that do not scan are skipped.
TERVALO_EXPORT CommandResult s_uniformDate(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    const char* format = SYShasValueSwitchText(argc, argv, "FORMAT");
    if (!format) format = "%d-%h-%Y";
    bool newest = SYShasSwitch(argc, argv, "newest") != 0, oldest = SYShasSwitch(argc, argv, "oldest") != 0;
    if (newest && oldest) return 0;
    bool have = false;
    double kept = 0;
    for (int n = 1; n <= argc; ++n) {
        const char* a = SYSgetNormalArg(argc, argv, n);
        double d;
        if (!a || !SYSscandate(a, &d)) continue;
        if (!have) {
            kept = d;
            have = true;
        } else if (newest) {
            if (d > kept) kept = d;
        } else if (oldest) {
            if (d < kept) kept = d;
        } else {
            // A second readable date with no switch to choose between them ends the call with 0,
            // even if both dates are equal.
            return 0;
        }
    }
    if (!have) return 0;
    char buffer[200];
    if (SYShasSwitch(argc, argv, "DATE")) {
        // year.MMDD taken apart from the whole number yyyymmdd, free of the fraction's rounding.
        long whole = std::lround(kept * 10000);
        // For 2024.0315 the whole number is 20240315, which gives tm_year 124, tm_mon 2 (months
        // count from 0) and tm_mday 15.
        std::tm t{};
        t.tm_year = static_cast<int>(whole / 10000) - 1900;
        t.tm_mon = static_cast<int>(whole / 100 % 100) - 1;
        t.tm_mday = static_cast<int>(whole % 100);
        // strftime_l returns 0 when the text does not fit and leaves the buffer's content
        // undefined, so the buffer is made an empty string.
        if (strftime_l(buffer, sizeof buffer, format, &t, cLocale()) == 0) buffer[0] = 0;
    } else {
        std::snprintf(buffer, sizeof buffer, "%9.4f", kept);
    }
    return lang::textResult(buffer);
}

namespace {
bool isVowel(char c) {
    // Clearing bit 0x20 folds ASCII lower case to upper. Bytes of multi-byte characters keep their
    // high bit and so never match a vowel.
    c = static_cast<char>(c & ~0x20);
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}
} // namespace

// Shortens the text one word at a time until it has at most LEN characters. With LEN 10,
// "main_building" loses "ing" from its longest word and becomes "main_build".
TERVALO_EXPORT CommandResult s_trim(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    char separator = '_';
    const char* sep = SYShasValueSwitchText(argc, argv, "SEP");
    if (sep && *sep) separator = *sep;
    int limit = 30;
    SYShasValueSwitchInt(argc, argv, "LEN", &limit);
    std::string s = argv[0];
    // A negative LEN acts as 0. Each round erases at least the vowel itself, so the loop ends.
    while (lang::utf8::count(s) > static_cast<std::size_t>(std::max(0, limit))) {
        // The longest word whose last vowel stands after the text's first character: cut from that vowel on.
        std::size_t bestStart = 0, bestLength = 0, bestVowel = std::string::npos;
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] == separator) {
                ++i;
                continue;
            }
            std::size_t start = i, vowel = std::string::npos;
            while (i < s.size() && s[i] != separator) {
                if (isVowel(s[i])) vowel = i;
                ++i;
            }
            std::size_t length = lang::utf8::count(std::string_view(s).substr(start, i - start));
            // The strict comparison makes the first of equally long words win. Only a vowel at
            // offset 0 of the whole text is barred; a later word may be cut away entirely, its
            // separator staying.
            if (vowel != std::string::npos && vowel > 0 && length > bestLength) {
                bestStart = start;
                bestLength = length;
                bestVowel = vowel;
            }
        }
        // No word can be cut any more, so the result may stay longer than LEN.
        if (bestVowel == std::string::npos) break;
        std::size_t end = bestStart;
        while (end < s.size() && s[end] != separator) ++end;
        s.erase(bestVowel, end - bestVowel);
    }
    return lang::textResult(s);
}

// Collects the positions of all matches first, marks the chosen ones, then builds the result from
// the untouched original, so inserted text is never searched again.
TERVALO_EXPORT CommandResult s_replace(int argc, char** argv, WorkFile* ctx) {
    bool helpAsked = false;
    for (int i = 0; i < argc; ++i) helpAsked = helpAsked || lang::isHelp(argv[i]);
    if (argc < 3 || argc > 4 || helpAsked) {
        help(ctx, 35);
        return 0xFFFF;
    }
    const std::string text = argv[0], old = argv[1], replacement = argv[2];
    // An empty search text would be found at the same position forever, and the search loop below
    // would not end.
    if (old.empty()) {
        SYSerrorMessage(ctx, 412);
        return 0xFFFF;
    }
    if (text.empty()) return lang::textResult("");
    enum { ALL, LAST, NTH } which = ALL;
    long nth = 0;
    if (argc == 4) {
        const char* w = argv[3];
        if (SYSstrncasecmp(w, "all", 3) == 0) {
            which = ALL;
        } else if (SYSstrncasecmp(w, "last", 4) == 0) {
            which = LAST;
        } else {
            char* end = nullptr;
            errno = 0;
            nth = std::strtol(w, &end, 10);
            // Trailing characters are accepted, so "2nd" counts as 2; no digits, overflow or a
            // number below 1 show the help.
            if (end == w || errno == ERANGE || nth < 1) {
                help(ctx, 35);
                return 0xFFFF;
            }
            which = NTH;
        }
    }
    // Matches do not overlap, because the search resumes behind each one: "aa" in "aaaa" gives 0
    // and 2.
    std::vector<std::size_t> hits;
    for (std::size_t i = text.find(old); i != std::string::npos; i = text.find(old, i + old.size()))
        hits.push_back(i);
    std::vector<bool> chosen(hits.size(), which == ALL);
    if (which == LAST && !hits.empty()) chosen.back() = true;
    // A number beyond the last match chooses nothing, and the text comes back unchanged.
    if (which == NTH && static_cast<std::size_t>(nth) <= hits.size()) chosen[static_cast<std::size_t>(nth) - 1] = true;
    std::string out;
    std::size_t at = 0;
    // Replacing the 2nd "-" of "a-b-c" by "+": the matches are 1 and 3, "a-b" and "+" are
    // appended, `at` becomes 4, and the tail "c" follows after the loop.
    for (std::size_t k = 0; k < hits.size(); ++k) {
        if (!chosen[k]) continue;
        out.append(text, at, hits[k] - at);
        out += replacement;
        at = hits[k] + old.size();
    }
    out.append(text, at, std::string::npos);
    return lang::textResult(out);
}

namespace {
// A "%...f" conversion reduced to what is safe to hand to the formatter: flags, a width and a precision of
// at most three digits each, and an optional "l". Anything else ("*", "n", other length letters) is refused.
bool safeFloatSpec(const std::string& spec, std::string& clean) {
    std::size_t i = 1, n = spec.size() - 1; // between "%" and "f"
    clean = "%";
    while (i < n && std::strchr("-+ #0", spec[i])) clean += spec[i++];
    // A fourth digit is left unread, so `i` stops short of `n` and a spec such as "%1234f" is
    // refused.
    int digits = 0;
    while (i < n && spec[i] >= '0' && spec[i] <= '9' && digits < 3) clean += spec[i++], ++digits;
    if (i < n && spec[i] == '.') {
        clean += spec[i++];
        digits = 0;
        while (i < n && spec[i] >= '0' && spec[i] <= '9' && digits < 3) clean += spec[i++], ++digits;
    }
    // The "l" is dropped from the result, since "%lf" and "%f" print a double alike.
    if (i < n && spec[i] == 'l') ++i;
    clean += 'f';
    return i == n;
}
} // namespace

TERVALO_EXPORT CommandResult s_printf(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            help(ctx, 24);
            return 0;
        }
    if (argc < 1) return 0;
    const std::string format = argv[0];
    // A format without values is returned as it stands, so even "%%" stays doubled.
    if (argc == 1) return lang::textResult(format);
    std::string out;
    int next = 1;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // The conversion extends to the first of these letters, however far off, and whatever lies
        // between belongs to it and is not copied to the output.
        std::size_t end = format.find_first_of("sduxf", i + 1);
        std::size_t stop = end == std::string::npos ? format.size() : end + 1;
        std::string spec = format.substr(i, stop - i);
        i = stop;
        // Without such a letter `i` already stands at the end, so the rest of the format is
        // dropped.
        if (spec.size() > 99 || end == std::string::npos) continue;
        char kind = spec.back();
        // Conversions ending in "d", "u" or "x" print nothing and use up no value.
        if (kind != 's' && kind != 'f') continue;
        if (next >= argc) continue;
        const char* value = argv[next++];
        if (kind == 's') {
            // The value goes in whole; a width or precision in the spec has no effect on "s".
            out += value;
            continue;
        }
        std::string clean;
        // A refused spec prints nothing, but its value is already used up, so the next conversion
        // takes the following one.
        if (!safeFloatSpec(spec, clean)) continue;
        char number[200];
        // Text that is not a number converts to 0, and output beyond 199 characters is cut off.
        std::snprintf(number, sizeof number, clean.c_str(), std::strtod(value, nullptr));
        out += number;
    }
    return lang::textResult(out);
}
