// Text functions: character tests, case, joins, lengths, substrings, comparisons, matches, number and
// character conversions, searches and trimming. Each answers a new text or a number.
//
// Texts are UTF-8: lengths and positions count characters. The character classes are those of the C locale
// (letters A-Z and a-z, digits 0-9), so an umlaut is neither; character codes are those of Windows-1252, the
// page the scripts were written for, so "ä" is 228 either way.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "support/cmdlib.h"

namespace {
// Every byte of a multi-byte UTF-8 character is 0x80 or above, so these byte tests do not match
// inside one.
bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// The exact switch word: joins take values that may look like abbreviated switches.
bool isIgnoreEmpty(const char* a) { return a && SYSstrcasecmp(a, "/IGNOREEMPTY") == 0; }
bool hasIgnoreEmpty(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (isIgnoreEmpty(argv[i])) return true;
    return false;
}

std::string join(int argc, char** argv, int from, const std::string& separator) {
    bool ignoreEmpty = hasIgnoreEmpty(argc, argv);
    std::string out;
    bool first = true;
    for (int i = from; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (ignoreEmpty && (!*a || isIgnoreEmpty(a))) continue;
        // The flag, not an empty out, tells whether a separator is due: "" and "b" have to give
        // ",b". With /IGNOREEMPTY, "a", "" and "b" give "a,b" instead of "a,,b".
        if (!first) out += separator;
        out += a;
        first = false;
    }
    return out;
}

CommandResult position(std::size_t value) { return session_resultFromLong(static_cast<long>(value)); }
} // namespace

TERVALO_EXPORT CommandResult s_isalpha(int argc, char** argv, WorkFile*) {
    // Only the first character decides: "a1" gives 1. An empty text offers its terminating zero
    // and gives 0.
    return argc >= 1 && asciiLetter(argv[0][0]) ? 1 : 0;
}

TERVALO_EXPORT CommandResult s_hasalpha(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    for (const char* p = argv[0]; *p; ++p)
        if (asciiLetter(*p)) return 1;
    return 0;
}

TERVALO_EXPORT CommandResult s_isdigit(int argc, char** argv, WorkFile*) {
    return argc >= 1 && asciiDigit(argv[0][0]) ? 1 : 0;
}

TERVALO_EXPORT CommandResult s_upcase(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    std::string s = argv[0];
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return lang::textResult(s);
}

TERVALO_EXPORT CommandResult s_locase(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    std::string s = argv[0];
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lang::textResult(s);
}

// All arguments joined without a separator; the empty text without arguments.
TERVALO_EXPORT CommandResult s_concat(int argc, char** argv, WorkFile*) {
    std::string joined;
    for (int i = 0; i < argc; ++i) joined += argv[i] ? argv[i] : "";
    return lang::textResult(joined);
}

TERVALO_EXPORT CommandResult s_concatComma(int argc, char** argv, WorkFile*) {
    return lang::textResult(join(argc, argv, 0, ","));
}

TERVALO_EXPORT CommandResult s_concatNewLine(int argc, char** argv, WorkFile*) {
    return lang::textResult(join(argc, argv, 0, "\n"));
}

TERVALO_EXPORT CommandResult s_concat2(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    // argv[0] is the separator, so the values start at 1: "-", "a" and "b" give "a-b", and a
    // separator alone gives the empty text.
    return lang::textResult(join(argc, argv, 1, argv[0]));
}

TERVALO_EXPORT CommandResult s_strlen(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    return position(lang::utf8::count(argv[0]));
}

TERVALO_EXPORT CommandResult s_copy(int argc, char** argv, WorkFile*) {
    if (argc < 1 || argc > 3) return 0;
    std::string_view s = argv[0];
    if (argc == 1) return lang::textResult(std::string(s));
    int from = std::max(0, std::atoi(argv[1]));
    std::size_t begin = lang::utf8::offsetOf(s, static_cast<std::size_t>(from));
    std::size_t end = s.size();
    if (argc == 3) {
        int length = std::max(0, std::atoi(argv[2]));
        // The length counts characters from begin, so its byte offset is taken in the rest of the
        // text and added to begin: "Tür" from 1 for 1 has begin 1 and end 3, the two bytes of "ü".
        // begin must not pass s.size(), or substr throws.
        end = begin + lang::utf8::offsetOf(s.substr(begin), static_cast<std::size_t>(length));
    }
    return lang::textResult(std::string(s.substr(begin, end - begin)));
}

namespace {
// Two texts give their signed order; three or more give only 0 when all equal the first, or 1 for
// a difference. Fewer than two also give 0, the same answer as equality.
CommandResult compare(int argc, char** argv, bool noCase) {
    if (argc < 2) return 0;
    auto cmp = [noCase](const char* a, const char* b) {
        int r = noCase ? SYSstrcasecmp(a, b) : std::strcmp(a, b);
        // Limited rather than cut: a status number has 16 bits, and a difference of 65536 cut to
        // them would be 0 and read as equal.
        return r < -32767 ? -32767 : r > 32767 ? 32767 : r;
    };
    if (argc == 2) return CR_fromNumber(cmp(argv[0], argv[1]));
    for (int i = 1; i < argc; ++i)
        if (cmp(argv[0], argv[i]) != 0) return 1;
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult s_compare(int argc, char** argv, WorkFile*) { return compare(argc, argv, false); }
TERVALO_EXPORT CommandResult s_icompare(int argc, char** argv, WorkFile*) { return compare(argc, argv, true); }

TERVALO_EXPORT CommandResult s_match(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        lang::showHelp(ctx, "match", 1);
        return 0;
    }
    // Wildcards are the default. The first two arguments are taken by position, so /REGEX has to
    // come after them.
    int wildcards = SYShasSwitch(argc, argv, "REGEX") ? 0 : 1;
    return SYSmatchEx(argv[0], argv[1], wildcards) ? 1 : 0;
}

// The decimal integer written "%lx"; "0" without argument.
TERVALO_EXPORT CommandResult s_dez2hex(int argc, char** argv, WorkFile*) {
    long value = argc >= 1 && argv[0] ? std::atol(argv[0]) : 0;
    char text[32];
    // A negative number is written as its unsigned bit pattern: where long has 64 bits, -1 gives
    // sixteen "f", which s_hex2dez reads back as -1.
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return lang::textResult(text);
}

// Hexadecimal to decimal. Up to eight digits are a 32-bit value, so "ffffffff" is -1 as the scripts expect.
TERVALO_EXPORT CommandResult s_hex2dez(int argc, char** argv, WorkFile*) {
    if (argc < 1) return lang::textResult("0");
    char* end = nullptr;
    errno = 0;
    // strtoull also takes a "0x" prefix and stops at the first character that does not fit: "1fz"
    // gives 31. If end is still at the start, no digit was read.
    unsigned long long v = std::strtoull(argv[0], &end, 16);
    if (end == argv[0]) return lang::textResult("0");
    // The value decides, not the count of digits: "80000000" gives -2147483648, "100000000" gives
    // 4294967296, and "00ffffffff" is -1 too.
    long long value = v <= 0xFFFFFFFFull ? static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                                         : static_cast<long long>(v);
    return lang::textResult(std::to_string(value));
}

TERVALO_EXPORT CommandResult s_dez2chr(int argc, char** argv, WorkFile*) {
    int code = 0;
    if (argc < 1 || std::sscanf(argv[0], "%d", &code) != 1) return lang::textResult("");
    unsigned char byte = static_cast<unsigned char>(code);
    std::string out;
    unsigned cp = SYScp1252ToUnicode(byte);
    if (cp) lang::utf8::append(out, cp);
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult s_chr2dez(int argc, char** argv, WorkFile*) {
    if (argc < 1) return lang::textResult("0");
    // Only the first character is converted: "€" is U+20AC but gives 128, its code in the page,
    // while "Ω" is not in the page and gives 937.
    unsigned cp = lang::utf8::firstCodePoint(argv[0]);
    int code = SYSunicodeToCp1252(cp);
    // A character outside the page keeps its code point.
    return lang::textResult(std::to_string(code >= 0 ? static_cast<unsigned>(code) : cp));
}

namespace {
// The first character of a text (empty for an empty text).
std::string_view firstChar(const char* s) {
    std::size_t n = std::strlen(s);
    return std::string_view(s, n ? lang::utf8::charLength(s, n) : 0);
}
} // namespace

TERVALO_EXPORT CommandResult s_chrcnt(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0xFFFF;
    std::string_view c = firstChar(argv[1]), s = argv[0];
    // Needed before the loop: an empty c matches everywhere and would move i by 0, so the loop
    // would not end.
    if (c.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t i = s.find(c); i != std::string_view::npos; i = s.find(c, i + c.size())) ++n;
    return position(n);
}

TERVALO_EXPORT CommandResult s_strchr(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0xFFFF;
    std::string_view c = firstChar(argv[1]), s = argv[0];
    // An empty second text gives the position after the last character, much as C's strchr finds
    // the terminating zero.
    if (c.empty()) return position(lang::utf8::count(s));
    std::size_t i = s.find(c);
    // find gives a byte offset, but the answer is a character index: "r" in "Tür" is at byte 3 and
    // index 2. 0xFFFF marks a miss because 0 is a valid position.
    return i == std::string_view::npos ? 0xFFFF : position(lang::utf8::indexOf(s, i));
}

TERVALO_EXPORT CommandResult s_strrchr(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0xFFFF;
    std::string_view c = firstChar(argv[1]), s = argv[0];
    if (c.empty()) return position(lang::utf8::count(s));
    std::size_t i = s.rfind(c);
    return i == std::string_view::npos ? 0xFFFF : position(lang::utf8::indexOf(s, i));
}

TERVALO_EXPORT CommandResult s_strstr(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0xFFFF;
    std::string_view s = argv[0];
    // The whole second text is searched for, not just its first character; an empty one is found
    // at 0.
    std::size_t i = s.find(argv[1]);
    return i == std::string_view::npos ? 0xFFFF : position(lang::utf8::indexOf(s, i));
}

TERVALO_EXPORT CommandResult s_stristr(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0xFFFF;
    const char* hit = SYSstristr(static_cast<const char*>(argv[0]), argv[1]);
    if (!hit) return 0xFFFF;
    return position(lang::utf8::indexOf(argv[0], static_cast<std::size_t>(hit - argv[0])));
}

TERVALO_EXPORT CommandResult s_isvalidnumber(int argc, char** argv, WorkFile*) {
    if (argc != 1 || !*argv[0]) return 0;
    char* end = nullptr;
    std::strtod(argv[0], &end);
    // The whole text has to be used up: "12x" and "12 " give 0, but strtod skips leading blanks,
    // so " 12" gives 1.
    return end != argv[0] && *end == 0 ? 1 : 0;
}

TERVALO_EXPORT CommandResult s_stripBlanks(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0xFFFF;
    bool left = true, right = true;
    const char* text = argv[0];
    // The mode word is optional, so a first argument of left, right or both is taken as the mode
    // in any case, and the text has to follow it.
    if (SYSstrcasecmp(argv[0], "left") == 0 || SYSstrcasecmp(argv[0], "right") == 0 ||
        SYSstrcasecmp(argv[0], "both") == 0) {
        if (argc < 2) return 0xFFFF;
        left = SYSstrcasecmp(argv[0], "right") != 0;
        right = SYSstrcasecmp(argv[0], "left") != 0;
        text = argv[1];
    }
    std::string s = text;
    // In a text of blanks only, b runs up to e, the right-hand loop finds nothing left, and the
    // result is empty.
    std::size_t b = 0, e = s.size();
    if (left)
        while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    if (right)
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return lang::textResult(s.substr(b, e - b));
}

TERVALO_EXPORT CommandResult s_trimName(int argc, char** argv, WorkFile*) {
    if (argc < 3) return 0;
    // SYStrim writes into result, so the buffer is sized from argv[0] plus 10 bytes; it is handed
    // to CR_fromText and not freed here.
    std::size_t room = std::strlen(argv[0]) + 10;
    char* result = static_cast<char*>(Malloc(room));
    if (!result) return 0;
    SYStrim(argv[0], result, argv[1], std::atol(argv[2]));
    return CR_fromText(result);
}

TERVALO_EXPORT CommandResult s_convertNoUnicodeIfPossible1(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    // The converter gets a heap copy instead of the caller's argv[0], and the pointer it returns
    // is what becomes the result.
    char* copy = SYSstrdup(argv[0]);
    if (!copy) return 0;
    return CR_fromText(SYSconvertNoUnicodeIfPossible(copy));
}

TERVALO_EXPORT CommandResult s_convertNoUnicodeIfPossible2(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    char* copy = SYSstrdup(argv[0]);
    if (!copy) return 0;
    return CR_fromText(SYSconvertNoUnicodeIfPossible2(copy));
}
