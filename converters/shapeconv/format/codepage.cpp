/*
 * Maps dBASE language driver numbers and ".cpg" texts to code page numbers, and converts text
 * between such a page and UTF-8 through iconv. The page number links the parts: the driver table
 * and the text parser yield one, iconvNameOfCodePage turns it into a name for iconv, and
 * TextCodec::create opens its descriptors under that name. Conversions that need iconv go through
 * convertAll, which resets the descriptor first, so no state passes from one text to the next. A
 * conversion changes its descriptor, so two threads must not use one codec at the same time.
 */
#include "codepage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <utility>

namespace tervalo::converters::shapeconv::format {

namespace {

// The scan in dbf_codePageOfLanguage stops at the zero, so a row holds at most eleven drivers; the
// row for 850 is already full. The first driver is the one dbf_languageOfCodePage hands out, so
// the order inside a row matters.
struct LanguageRow {
    int codePage;
    int drivers[12]; // 0-terminated
};

// The dBASE language driver table as ESRI publishes it for shapefiles.
const LanguageRow kLanguages[] = {
    {437, {1, 9, 11, 13, 15, 17, 21, 24, 25, 27, 0}},
    {737, {106, 134, 0}},
    {850, {2, 10, 14, 16, 18, 20, 22, 26, 29, 37, 55, 0}},
    {852, {31, 34, 35, 64, 100, 135, 0}},
    {857, {107, 136, 0}},
    {860, {36, 0}},
    {861, {103, 0}},
    {863, {28, 108, 0}},
    {865, {8, 23, 102, 0}},
    {866, {38, 101, 0}},
    {874, {80, 124, 0}},
    {932, {19, 123, 0}},
    {936, {77, 122, 0}},
    {949, {78, 121, 0}},
    {950, {79, 120, 0}},
    {1250, {200, 0}},
    {1251, {201, 0}},
    {1252, {3, 87, 88, 89, 0}},
    {1253, {203, 0}},
    {1254, {202, 0}},
    {1257, {204, 0}},
};

iconv_t asIconv(void* p) {
    return static_cast<iconv_t>(p);
}
// iconv_open reports failure with this value and not with null, so its result has to be compared
// with it before use.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Runs one iconv conversion of a whole text; false on an invalid or unconvertible sequence.
bool convertAll(void* cd, std::string_view in, std::string& out) {
    // A call without input or output puts the descriptor back into its initial state; a conversion
    // that failed earlier may have left it in the middle of something.
    iconv(asIconv(cd), nullptr, nullptr, nullptr, nullptr);
    // From here on `in` must not point into `out`, whose content is dropped and whose buffer may
    // move.
    out.clear();
    if (in.empty()) return true;
    // Only a first guess, 20 bytes for a 3-byte text; the E2BIG branch below doubles it when it
    // does not suffice.
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    for (;;) {
        // Computed anew in each round because the resize may have moved the buffer. `src` and
        // `srcLeft` are advanced by iconv itself, so the next round goes on where the last one
        // stopped.
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        std::size_t r = iconv(asIconv(cd), &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) {
            char* d2 = out.data() + done;
            std::size_t l2 = out.size() - done;
            // Without input but with an output buffer, iconv writes the closing shift sequence a
            // stateful encoding may need.
            iconv(asIconv(cd), nullptr, nullptr, &d2, &l2);
            done = out.size() - l2;
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // An invalid sequence, or a text that ends inside one. `out` still has its oversized
        // working length here, so callers may use it only after a true result.
        return false;
    }
    out.resize(done);
    return true;
}

bool isAscii(std::string_view t) {
    for (unsigned char c : t)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

int dbf_codePageOfLanguage(int languageDriver) {
    // Zero ends the rows and so can never be a driver number of its own.
    if (languageDriver <= 0) return 0;
    for (const auto& row : kLanguages)
        for (int i = 0; row.drivers[i]; ++i)
            if (row.drivers[i] == languageDriver) return row.codePage;
    return 0;
}

// The 1252 case must come before the loop, whose row would answer 3. Every driver given here leads
// back to its page through dbf_codePageOfLanguage: 850 gives 2, and 2 gives 850. UTF-8 has no row
// and gives 0.
int dbf_languageOfCodePage(int codePage) {
    if (codePage == 1252) return 87; // what GDAL and ArcGIS write for Windows ANSI
    for (const auto& row : kLanguages)
        if (row.codePage == codePage) return row.drivers[0];
    return 0;
}

// Whether iconv converts between UTF-8 and the named encoding.
bool iconvKnows(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == kNoIconv) return false;
    iconv_close(cd);
    return true;
}

// Pages of the driver table get their name without asking iconv, so a page iconv lacks shows only
// when TextCodec::create opens it. The ISO pages and the other numbered pages are probed here and
// give an empty name when iconv does not know them.
std::string iconvNameOfCodePage(int codePage) {
    switch (codePage) {
    case CODEPAGE_UTF8:
        return "UTF-8";
    case 20106:
        return "DIN_66003";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    default:
        break;
    }
    // ISO-8859-1 to -16 as 28591 to 28606, as Windows numbers them.
    if (codePage > 28590 && codePage <= 28606 && codePage != 28602) {
        // 28605 becomes "ISO-8859-15". The number 28602 is left out above because there is no
        // ISO-8859-12.
        std::string name = "ISO-8859-" + std::to_string(codePage - 28590);
        return iconvKnows(name) ? name : std::string();
    }
    for (const auto& row : kLanguages)
        if (row.codePage == codePage) return "CP" + std::to_string(codePage);
    // The other Windows and DOS pages GDAL takes by number.
    if ((codePage >= 437 && codePage <= 950) || (codePage >= 1250 && codePage <= 1258)) {
        std::string name = "CP" + std::to_string(codePage);
        return iconvKnows(name) ? name : std::string();
    }
    return {};
}

// Tries whole names first, then the ISO prefixes, then a page number with or without a prefix. A
// page other than 0 is returned only if iconvNameOfCodePage has a name for it.
int codePageFromCpgText(std::string_view text) {
    // Trim blanks, line ends and a UTF-8 byte order mark.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF) text.remove_prefix(3);
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and be trimmed
    // as blanks.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    std::string t;
    for (char c : text)
        t += static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
    if (t == "UTF-8" || t == "UTF8" || t == "65001" || t.rfind("UTF-8", 0) == 0) return CODEPAGE_UTF8;
    // Names of encodings as iconv knows them, which GDAL hands to iconv as they stand.
    static const std::pair<const char*, int> named[] = {
        {"LATIN1", 28591},    {"LATIN-1", 28591},     {"L1", 28591},     {"ISO_8859-1", 28591},
        {"ISO8859_1", 28591}, {"ISO88591", 28591},    {"IBM819", 28591}, {"CP819", 28591},
        {"LATIN2", 28592},    {"LATIN-2", 28592},     {"L2", 28592},     {"ISO_8859-2", 28592},
        {"LATIN5", 28599},    {"LATIN-5", 28599},     {"LATIN9", 28605}, {"LATIN-9", 28605},
        {"L9", 28605},        {"ISO_8859-15", 28605}, {"BIG5", 950},     {"BIG-5", 950},
        {"GBK", 936},         {"GB2312", 936},        {"EUC-CN", 936},   {"SJIS", 932},
        {"SHIFT_JIS", 932},   {"SHIFT-JIS", 932},     {"MS932", 932},    {"EUC-KR", 949},
        {"UHC", 949},         {"KOI8-R", 20866},      {"KOI8-U", 21866}, {"MS-ANSI", 1252},
    };
    for (const auto& [name, page] : named)
        if (t == name) return iconvNameOfCodePage(page).empty() ? 0 : page;
    // Reads the digits from `from` to the end; -1 when there are none or another character turns
    // up. The limit is tested before each multiplication, so `v` cannot overflow.
    auto number = [](const std::string& s, std::size_t from) -> int {
        if (from >= s.size()) return -1;
        int v = 0;
        for (std::size_t i = from; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9' || v > 100000) return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    int n = -1;
    // The prefix with the hyphen has to be tested before the bare "8859", or "8859-1" would fail
    // at its hyphen. "88591" takes the last branch and gives 1, hence page 28591.
    if (t.rfind("ISO-8859-", 0) == 0)
        n = number(t, 9);
    else if (t.rfind("ISO8859-", 0) == 0)
        n = number(t, 8);
    else if (t.rfind("8859-", 0) == 0)
        n = number(t, 5);
    else if (t.rfind("8859", 0) == 0)
        n = number(t, 4);
    if (n > 0) {
        int cp = 28590 + n;
        return iconvNameOfCodePage(cp).empty() ? 0 : cp;
    }
    if (t.rfind("ANSI ", 0) == 0)
        n = number(t, 5);
    else if (t.rfind("CP", 0) == 0)
        n = number(t, 2);
    else if (t.rfind("OEM ", 0) == 0)
        n = number(t, 4);
    else if (t.rfind("WINDOWS-", 0) == 0)
        n = number(t, 8);
    else
        n = number(t, 0);
    if (n == CODEPAGE_UTF8) return CODEPAGE_UTF8;
    if (n > 0 && !iconvNameOfCodePage(n).empty()) return n;
    return 0;
}

std::string cpgTextOfCodePage(int codePage) {
    if (codePage == CODEPAGE_UTF8) return "UTF-8";
    // 28605 becomes "8859-15", which codePageFromCpgText turns back by adding 28590. 28606 is
    // written as a plain number, which that function reads as well.
    if (codePage > 28590 && codePage < 28606) return "8859-" + std::to_string(codePage - 28590);
    return std::to_string(codePage);
}

bool isValidUtf8(std::string_view t) {
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    std::size_t n = t.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        // Smallest code point that needs this many bytes. It exposes overlong forms: C0 AF decodes
        // to 0x2F, which is below 0x80 and is refused.
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0)
            len = 2, min = 0x80, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, min = 0x800, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, min = 0x10000, cp = c & 0x07;
        else
            return false;
        // Tested before the continuation bytes are read, so a character cut off at the end of the
        // text is invalid and nothing is read past it.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool hasMultiByte(std::string_view t) {
    return !isAscii(t) && isValidUtf8(t);
}

std::size_t utf8CutLength(std::string_view t, std::size_t limit) {
    if (t.size() <= limit) return t.size();
    std::size_t cut = limit;
    // Steps back while the first byte left out is a continuation byte. For 61 C3 A9 and a limit of
    // 2, t[2] is A9, so the cut moves to 1 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// Each early return destroys the half-built codec, and the destructor closes what was opened until
// then. That is why failed descriptors are set to null: the destructor tests for null, not for
// iconv's -1.
std::unique_ptr<TextCodec> TextCodec::create(int codePage, std::string* error) {
    std::unique_ptr<TextCodec> codec(new TextCodec());
    codec->codePage_ = codePage;
    codec->fromLegacy_ = iconv_open("UTF-8", "CP1252");
    if (codec->fromLegacy_ == kNoIconv) {
        codec->fromLegacy_ = nullptr;
        if (error) *error = "iconv has no CP1252";
        return nullptr;
    }
    // toUtf8_ and fromUtf8_ stay null for these two pages, so the methods must deal with both
    // before they reach convertAll with one of them.
    if (codePage == 0 || codePage == CODEPAGE_UTF8) return codec;
    std::string name = iconvNameOfCodePage(codePage);
    if (name.empty()) {
        if (error) *error = "code page " + std::to_string(codePage) + " is not supported";
        return nullptr;
    }
    codec->toUtf8_ = iconv_open("UTF-8", name.c_str());
    codec->fromUtf8_ = iconv_open(name.c_str(), "UTF-8");
    if (codec->toUtf8_ == kNoIconv || codec->fromUtf8_ == kNoIconv) {
        if (codec->toUtf8_ == kNoIconv) codec->toUtf8_ = nullptr;
        if (codec->fromUtf8_ == kNoIconv) codec->fromUtf8_ = nullptr;
        if (error) *error = "iconv cannot convert " + name;
        return nullptr;
    }
    return codec;
}

TextCodec::~TextCodec() {
    if (toUtf8_) iconv_close(asIconv(toUtf8_));
    if (fromUtf8_) iconv_close(asIconv(fromUtf8_));
    if (fromLegacy_) iconv_close(asIconv(fromLegacy_));
}

bool TextCodec::toUtf8(std::string_view bytes, std::string& out) {
    if (isAscii(bytes)) {
        out.assign(bytes);
        return true;
    }
    if (codePage_ == CODEPAGE_UTF8 || codePage_ == 0) {
        if (isValidUtf8(bytes)) {
            out.assign(bytes);
            return true;
        }
        // A lone byte E9 fails in a table declared as UTF-8, but becomes "é" by way of
        // Windows-1252 in an undeclared one.
        if (codePage_ == CODEPAGE_UTF8) return false;
        return convertAll(fromLegacy_, bytes, out);
    }
    return convertAll(toUtf8_, bytes, out);
}

bool TextCodec::fromUtf8(std::string_view utf8, std::size_t maxBytes, std::string& out, bool* truncated) {
    if (truncated) *truncated = false;
    // Must outlive the block below, since `utf8` is made to view it.
    std::string legacy;
    if (!isValidUtf8(utf8)) {
        if (!convertAll(fromLegacy_, utf8, legacy)) return false;
        utf8 = legacy;
    }
    if (isAscii(utf8) || codePage_ == CODEPAGE_UTF8 || codePage_ == 0) {
        std::size_t keep = utf8CutLength(utf8, maxBytes);
        if (truncated) *truncated = keep < utf8.size();
        out.assign(utf8.substr(0, keep));
        return true;
    }
    // The whole text is converted before its length is looked at, so a character without a form in
    // the page fails the call even if it lies beyond the cut.
    if (!convertAll(fromUtf8_, utf8, out)) return false;
    if (out.size() <= maxBytes) return true;
    if (truncated) *truncated = true;
    // Too long: rebuild character by character so that a multi-byte page (932, 936, 949, 950)
    // is never cut inside a character. The pages are stateless, so pieces concatenate.
    std::string cut, piece;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = 1;
        while (i + len < utf8.size() && (static_cast<unsigned char>(utf8[i + len]) & 0xC0) == 0x80)
            ++len;
        if (!convertAll(fromUtf8_, utf8.substr(i, len), piece)) return false;
        // With three two-byte characters and maxBytes 5, the pieces add up to 4; the third would
        // make 6, so the result stays at 4 bytes.
        if (cut.size() + piece.size() > maxBytes) break;
        cut += piece;
        i += len;
    }
    out = std::move(cut);
    return true;
}

} // namespace tervalo::converters::shapeconv::format
