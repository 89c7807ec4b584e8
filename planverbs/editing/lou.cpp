// The LOU reader: the lexer over a file's bytes (words, whole numbers, value and percent texts, each attempt
// putting the position back where it fails) and the readers of the head section, the objects and their
// elements. Words that mean nothing where they stand are read over; a word that is no number ends the list
// it would belong to; an element the core cannot make ends only that element.
#include "editing/lou.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tables/format/table_input.h"

namespace {
constexpr std::size_t kWordLimit = 254;

// A whole number of a word part (C rules, a leading sign and digits), held within the range of int.
int wordNumber(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
}

bool isSeparator(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int peek(const LouFile& f) {
    return f.pos < f.bytes.size() ? static_cast<unsigned char>(f.bytes[f.pos]) : -1;
}

int next(LouFile& f) {
    int c = peek(f);
    if (c >= 0) ++f.pos;
    return c;
}

void skipSeparators(LouFile& f) {
    while (isSeparator(peek(f)))
        ++f.pos;
}

// A word up to the next separator, which is consumed; empty at the end of the file.
std::string lou_readWord(LouFile& f) {
    skipSeparators(f);
    std::string w;
    while (peek(f) >= 0 && !isSeparator(peek(f)))
        w += static_cast<char>(next(f));
    if (peek(f) >= 0) ++f.pos;
    return w;
}

// A whole number: an optional sign, digits, then a separator (consumed). Anything else is no number and
// leaves the position where it was.
bool lou_readNumber(LouFile& f, double& value) {
    std::size_t start = f.pos;
    skipSeparators(f);
    bool negative = false;
    if (peek(f) == '+' || peek(f) == '-') negative = next(f) == '-';
    double v = 0;
    int digits = 0;
    while (peek(f) >= '0' && peek(f) <= '9') {
        v = v * 10 + (next(f) - '0');
        ++digits;
    }
    // More digits than a double holds exactly are no number of this format. The end of the file ends a
    // number as a separator would, so that a file without a last line end keeps its last value.
    if (digits == 0 || digits > 15 || (peek(f) >= 0 && !isSeparator(peek(f)))) {
        f.pos = start;
        return false;
    }
    if (peek(f) >= 0) ++f.pos;
    value = negative ? -v : v;
    return true;
}

// "%" and the characters up to the next "%" (consumed) or the end of the file; false when no "%" follows.
bool lou_readPercentText(LouFile& f, std::string& text) {
    std::size_t start = f.pos;
    skipSeparators(f);
    if (peek(f) != '%') {
        f.pos = start;
        return false;
    }
    ++f.pos;
    text.clear();
    for (int c = next(f); c >= 0 && c != '%'; c = next(f))
        text += static_cast<char>(c);
    return true;
}

std::string utf8(const std::string& cp1252) {
    return tervalo::tables::cp1252ToUtf8(cp1252);
}

std::string lou_trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\n\r");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t\n\r");
    return s.substr(a, b - a + 1);
}

double coordinate(double n, const LouValue& head, double offset) {
    return head.r ? offset + n / head.scale : n / head.scale;
}

// The optional drawing key word "K<dky>[/<dka>]"; both 0 without it.
void lou_readDrawingKey(LouFile& f, int& dky, int& dka) {
    dky = dka = 0;
    std::size_t start = f.pos;
    skipSeparators(f);
    if (peek(f) != 'K') {
        f.pos = start;
        return;
    }
    std::string w = lou_readWord(f);
    std::size_t slash = w.find('/');
    dky = wordNumber(w.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    if (slash != std::string::npos) dka = wordNumber(w.substr(slash + 1));
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = std::toupper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}

struct PointCode {
    int link = 1, pointClass = 0, symbol = 0;
};

// An optional point code: L, R, P or C, then optionally "/" and one or two hex digits (class, symbol); the
// "/" part may stand alone. The code stays in force until the next one.
void lou_readPointCode(LouFile& f, PointCode& code) {
    std::size_t start = f.pos;
    skipSeparators(f);
    int c = peek(f);
    static const char kLetters[] = "LRPC";
    const char* letter = c > 0 ? std::strchr(kLetters, c) : nullptr;
    if (!letter && c != '/') {
        f.pos = start;
        return;
    }
    if (letter) {
        code.link = static_cast<int>(letter - kLetters) + 1;
        ++f.pos;
    }
    if (peek(f) == '/') {
        ++f.pos;
        if (std::isalnum(peek(f))) {
            code.pointClass = hexDigit(next(f));
            if (std::isalnum(peek(f))) code.symbol = hexDigit(next(f));
        }
    }
    if (isSeparator(peek(f))) ++f.pos;
}

bool lou_readCoordinate(LouFile& f, PointCode& code, double& n) {
    lou_readPointCode(f, code);
    return lou_readNumber(f, n);
}

void lou_readLine(LouFile& f, DBObject* object, const LouValue& head, bool threeD) {
    int dky, dka;
    lou_readDrawingKey(f, dky, dka);
    DBString* s = DBaddString(object, 1, dky, dka);
    if (!s) return;
    PointCode code;
    for (;;) {
        double nx, ny, nz = 0;
        if (!lou_readCoordinate(f, code, nx) || !lou_readCoordinate(f, code, ny)) return;
        if (threeD && !lou_readCoordinate(f, code, nz)) return;
        double xyz[3];
        if (threeD && !head.r) {
            xyz[0] = nx, xyz[1] = ny, xyz[2] = nz;
        } else {
            xyz[0] = coordinate(nx, head, head.xOffset);
            xyz[1] = coordinate(ny, head, head.yOffset);
            xyz[2] = threeD ? nz / head.scale : 0.0;
        }
        if (!DBaddPointExisting(s, xyz, code.link, code.symbol, code.pointClass, 1, 0, 0)) return;
    }
}

void lou_readSymbol(LouFile& f, DBObject* object, const LouValue& head) {
    double number, x, y, angle;
    if (!lou_readNumber(f, number) || !lou_readNumber(f, x) || !lou_readNumber(f, y) ||
        !lou_readNumber(f, angle))
        return;
    if (number < -32768 || number > 32767) return;
    DBaddSymbol(object, static_cast<int16_t>(number), coordinate(x, head, head.xOffset),
                coordinate(y, head, head.yOffset), 0, static_cast<float>(angle * 0.00001), 1.0f);
}

void lou_readAttributes(LouFile& f, DBObject* object) {
    for (;;) {
        skipSeparators(f);
        std::size_t start = f.pos;
        std::string name = lou_readWord(f);
        if (name.empty()) return;
        if (std::size_t amp = name.find('&'); amp != std::string::npos) {
            f.pos = start + amp;
            return;
        }
        std::string value;
        lou_readPercentText(f, value);
        if (name.size() > kWordLimit) name.resize(kWordLimit);
        if (SYSstrncasecmp(name.c_str(), ".ID", 3) == 0) continue;
        std::string n = utf8(name), v = utf8(value);
        DBaddInfo(object, n.c_str(), v.c_str(), static_cast<int>(v.size() + 1), 1);
    }
}

// "TXI/TXM[letter]": the letter, only with the head section's $OK, is the justification (L 1, R 2, M 3, any
// other its character code); otherwise 1.
void lou_readTextParameters(LouFile& f, int& size, int& font, int& justification) {
    std::string w = lou_readWord(f);
    std::size_t slash = w.find('/');
    size = wordNumber(w.substr(0, slash));
    font = 0;
    justification = 1;
    if (slash == std::string::npos) return;
    std::string second = w.substr(slash + 1);
    if (!second.empty() && std::isalpha(static_cast<unsigned char>(second.back()))) {
        char letter = second.back();
        second.pop_back();
        if (f.okFlag) justification = letter == 'L' ? 1 : letter == 'R' ? 2 : letter == 'M' ? 3 : letter;
    }
    font = wordNumber(second);
}

enum class TextKind { Plain, Fitted, Alternative };

void lou_readText(WorkFile* ctx, LouFile& f, DBObject* object, const LouValue& head, TextKind kind) {
    int dky, dka, size, font, justification;
    lou_readDrawingKey(f, dky, dka);
    lou_readTextParameters(f, size, font, justification);
    double x, y, angle;
    if (!lou_readNumber(f, x) || !lou_readNumber(f, y) || !lou_readNumber(f, angle)) return;
    std::string content;
    lou_readPercentText(f, content);
    if (kind == TextKind::Alternative)
        if (std::size_t comma = content.rfind(','); comma != std::string::npos) content.erase(0, comma);
    double length = 0;
    if (kind == TextKind::Fitted) {
        if (!lou_readNumber(f, length)) return;
        SYSmessageEx(ctx, "Records", 1, 1, nullptr, static_cast<long>(length));
    }
    std::string text = utf8(content);
    DBaddText(object, dky, coordinate(x, head, head.xOffset), coordinate(y, head, head.yOffset), 0,
              static_cast<float>(angle * 0.00001), 0.0f, dka, font, size, length, text.c_str(), nullptr,
              kind == TextKind::Plain ? 0 : 1, justification);
}

int lou_numberBefore(const std::string& text, std::size_t end, std::size_t& start) {
    start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) ||
                         text[start - 1] == '+' || text[start - 1] == '-'))
        --start;
    return wordNumber(text.substr(start, end - start));
}
} // namespace

bool lou_open(const char* path, LouFile& file, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = "cannot be read";
        return false;
    }
    file = LouFile{};
    return tervalo::tables::tableBytesToCp1252(bytes, file.bytes, why);
}

int lou_readKeyword(LouFile& file) {
    static const char* const kWords[] = {"&H", "&H1", "&H3", "&O",  "&L",  "&L3", "&S",
                                         "&A", "&T",  "&T2", "&TA", "$OK", "$ST", "&E"};
    skipSeparators(file);
    if (peek(file) < 0) return LOU_EOF;
    file.lastWord = lou_readWord(file);
    // A word too long for the reader ends the file for good.
    if (file.lastWord.size() > kWordLimit) {
        file.pos = file.bytes.size();
        return LOU_EOF;
    }
    for (int i = 0; i < 14; ++i)
        if (file.lastWord == kWords[i]) return i + 1;
    return LOU_OTHER;
}

bool lou_readValueText(LouFile& file, LouValue& value) {
    std::string text;
    while (peek(file) >= 0 && peek(file) != '&')
        text += static_cast<char>(next(file));
    // From the end: "R", the scale, three numbers not used, the Y and the X offset, then "T<n>".
    std::size_t end = text.size();
    int counter = 1;
    for (std::size_t i = text.size(); i > 0;) {
        char c = text[i - 1];
        if (isSeparator(static_cast<unsigned char>(c))) {
            --i;
            continue;
        }
        if (c == 'R' && counter == 1 && !value.r) {
            value.r = true;
            end = i - 1;
            --i;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (counter < 7) {
            std::size_t start;
            int n = lou_numberBefore(text, i, start);
            switch (counter) {
            case 1:
                value.scale = n * 0.1;
                break;
            case 5:
                value.yOffset = n;
                break;
            case 6:
                value.xOffset = n;
                break;
            default:
                value.unused[counter - 2] = n;
                break;
            }
            end = start;
            i = start;
            ++counter;
            continue;
        }
        std::size_t start = i;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            --start;
        if (start >= 2 && text[start - 1] == 'T' && text[start - 2] == ' ') {
            value.t = wordNumber(text.substr(start, i - start));
            end = start - 2;
        }
        break;
    }
    // A scale of 0 would divide every coordinate by nothing.
    if (value.scale == 0) value.scale = 1;
    value.name = utf8(lou_trim(text.substr(0, end)));
    return true;
}

int lou_readHeader(LouFile& file) {
    for (;;) {
        std::size_t before = file.pos;
        int k = lou_readKeyword(file);
        if (k == LOU_EOF) return 1;
        if ((k >= LOU_H && k <= LOU_TA) || k == LOU_E) {
            file.pos = before;
            return 2;
        }
        if (k == LOU_OK) {
            file.okFlag = true;
            continue;
        }
        if (k == LOU_ST && file.okFlag) {
            for (;;) {
                std::size_t at = file.pos;
                skipSeparators(file);
                std::string pair;
                for (int i = 0; i < 2 && peek(file) >= 0; ++i)
                    pair += static_cast<char>(next(file));
                double n;
                if (pair == "MK" || pair == "ND") {
                    lou_readNumber(file, n);
                } else if (pair == "AR") {
                    next(file);
                    while (peek(file) >= 0 && !isSeparator(peek(file)))
                        ++file.pos;
                } else {
                    file.pos = at;
                    break;
                }
            }
            continue;
        }
        if (file.lastWord.compare(0, 2, ".D") == 0) {
            double n;
            while (lou_readNumber(file, n)) {
            }
            continue;
        }
        std::string skipped;
        lou_readPercentText(file, skipped);
    }
}

int lou_readObject(WorkFile* ctx, LouFile& file, DBPlan* plan, DBObject** object, const LouValue& head) {
    if (object) *object = nullptr;
    std::size_t start = file.pos;
    skipSeparators(file);
    double n;
    if (peek(file) == 'N') {
        ++file.pos;
        if (!lou_readNumber(file, n)) file.pos = start;
    } else {
        file.pos = start;
    }
    DBObject* o = DBaddObject(plan, nullptr, 0);
    if (object) *object = o;
    while (lou_readNumber(file, n))
        if (o && n >= -32768 && n <= 32767) DBaddObjectKeys(o, static_cast<int16_t>(n));
    for (;;) {
        std::size_t before = file.pos;
        int k = lou_readKeyword(file);
        if (k == LOU_EOF) return 1;
        if (!o && k >= LOU_L && k <= LOU_TA) continue;
        switch (k) {
        case LOU_L:
            lou_readLine(file, o, head, false);
            break;
        case LOU_L3:
            lou_readLine(file, o, head, true);
            break;
        case LOU_S:
            lou_readSymbol(file, o, head);
            break;
        case LOU_A:
            lou_readAttributes(file, o);
            break;
        case LOU_T:
            lou_readText(ctx, file, o, head, TextKind::Plain);
            break;
        case LOU_T2:
            lou_readText(ctx, file, o, head, TextKind::Fitted);
            break;
        case LOU_TA:
            lou_readText(ctx, file, o, head, TextKind::Alternative);
            break;
        default:
            file.pos = before;
            return 2;
        }
    }
}
