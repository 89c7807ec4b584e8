/*
 * Turns the text of a RUZ plan, plain or gzip-compressed, into a ruz::Plan. A lexer cuts the bytes
 * into tokens and a recursive-descent parser, with one token in hand, builds the header, the
 * information records and the objects from them. Objects are collected in the plan or, when the
 * options carry a sink, handed over one by one, so that a large plan need not fit in memory.
 * Faults travel as exceptions up to parse(), which turns them into a result and an error record.
 * The file reader at the end feeds the same parser from zlib and reads again when the file may
 * still have been changing. A token's text points into the lexer's buffer, so it has to be used or
 * copied before the next token is fetched.
 */
#include "ruz_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <strings.h>
#include <thread>
#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "ruz_text.h"

namespace ruz {
namespace {

// The kinds the parser tells apart. T_STRING covers quoted texts and also the bare word String;
// the token's kw field separates the two, being KW_String for the word and KW_NONE for a quoted
// text.
enum Tok { T_EOF, T_LP, T_RP, T_COMMA, T_EQ, T_STRING, T_NUMBER, T_IDENT, T_KEYWORD };

// Keywords of the grammar, matched case-sensitively.
enum Kw {
    KW_NONE = -1,
    KW_Begin,
    KW_End,
    KW_Plan,
    KW_InfoRecord,
    KW_Object,
    KW_String,
    KW_Text,
    KW_Symbol,
    KW_Raster,
    KW_Attribut,
    KW_PointElement,
    KW_Set,
    KW_Master,
    KW_Member,
    KW_Masters,
    KW_Members,
    KW_Position,
    KW_Origin,
    KW_Clip,
    KW_Name,
    KW_Wert,
    KW_Len,
    KW_Typ,
    KW_ID,
    KW_Keys,
    KW_Flags,
    KW_Segment,
    KW_Version,
    KW_Resolution,
    KW_Xlow,
    KW_Ylow,
    KW_Xhigh,
    KW_Yhigh,
    KW_Textscale,
    KW_DKY,
    KW_DKA,
    KW_SYM,
    KW_CLASS,
    KW_LINK,
    KW_Winkel,
    KW_Scale,
    KW_Hoehe,
    KW_Art,
    KW_Mode,
    KW_Passung,
    KW_StandlinienID,
    KW_ATTRIBUTTEXT,
    KW_Size,
    KW_MinScale,
    KW_MaxScale,
    KW_ColorTableLen,
    KW_ColorTable,
    KW_Datalen,
    KW_Data,
    KW_File,
    KW_Fileformat,
    KW_COUNT
};
// The index into this table is the Kw value, so the order here must follow the enumeration
// exactly; a new keyword goes to the same place in both.
constexpr std::string_view kKeywords[KW_COUNT] = {
    "Begin",      "End",           "Plan",       "InfoRecord",    "Object",       "String",    "Text",
    "Symbol",     "Raster",        "Attribut",   "PointElement",  "Set",          "Master",    "Member",
    "Masters",    "Members",       "Position",   "Origin",        "Clip",         "Name",      "Wert",
    "Len",        "Typ",           "ID",         "Keys",          "Flags",        "Segment",   "Version",
    "Resolution", "Xlow",          "Ylow",       "Xhigh",         "Yhigh",        "Textscale", "DKY",
    "DKA",        "SYM",           "CLASS",      "LINK",          "Winkel",       "Scale",     "Hoehe",
    "Art",        "Mode",          "Passung",    "StandlinienID", "ATTRIBUTTEXT", "Size",      "MinScale",
    "MaxScale",   "ColorTableLen", "ColorTable", "Datalen",       "Data",         "File",      "Fileformat"};

// Keywords by length and first letter: a word is compared with the few keywords of its shape only.
struct KeywordTable {
    // First index the length, second the low six bits of the first letter: "Begin" has 5 letters
    // and 'B' is 0x42, so it lies in slots[5][2]. Upper and lower case fall into different slots,
    // since 'b' gives 34.
    std::vector<int> slots[16][64];
    KeywordTable() {
        for (int i = 0; i < KW_COUNT; ++i)
            slots[kKeywords[i].size() & 15][static_cast<unsigned char>(kKeywords[i][0]) & 63].push_back(i);
    }
};
const KeywordTable kKeywordTable;
// Expects a word of at least one byte, because the first letter is read without a check; the
// lexer's words always have one.
int keywordOf(std::string_view w) {
    // 13 is the length of the longest keywords, StandlinienID and ColorTableLen. A keyword longer
    // than this needs the limit raised, and from 16 letters on a wider table as well.
    if (w.size() > 13) return KW_NONE;
    for (int i : kKeywordTable.slots[w.size() & 15][static_cast<unsigned char>(w[0]) & 63])
        if (w == kKeywords[i]) return i;
    return KW_NONE;
}

// Quoted strings are not cut. The limit also gives the size of the buffer in realOf, which relies
// on a number's text being no longer than this.
constexpr std::size_t kTokenLimit = 400;        // words keep at most this many bytes
// 256 MiB. Lengths declared in the file are compared with it before anything is allocated for
// them.
constexpr long kMaxBuffer = 256L * 1024 * 1024; // raster data and colour tables

// One token as the parser sees it. The text is a view without the quotes, and the line is the one
// on which the token starts, even for a string that runs over several lines.
struct Token {
    Tok kind = T_EOF;
    int kw = KW_NONE;
    std::string_view text;
    int line = 1;
};

// Thrown for a fault in the text and caught in parse(). It owns its strings, because the lexer's
// buffer is gone by the time the error is reported.
struct Fail {
    int line;
    std::string near;
    std::string message;
};

// The leading part of a number's text that reads as a number, as the C conversions take it; NAN and
// infinities read as 0.
double realOf(std::string_view v) {
    const char* b = v.data();
    const char* e = b + v.size();
    {
        // Most numbers are short decimals, "-12.345": the digits as a whole number and a power of ten, both
        // exact in a double, give by one division the nearest double, as the full conversion does.
        static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* q = b;
        // For "-12.345" this path collects the digits 12345 with 3 decimals, divides by 1000 and
        // puts the sign back at the end.
        bool negative = q < e && *q == '-';
        if (q < e && (*q == '-' || *q == '+')) ++q;
        uint64_t digits = 0;
        int count = 0, decimals = -1;
        // A twentieth digit may still be taken and can overflow the sum, but the count is then 20
        // and the test below sends the text to the full conversion.
        for (; q < e && count <= 19; ++q) {
            if (*q >= '0' && *q <= '9') {
                digits = digits * 10 + static_cast<unsigned>(*q - '0');
                ++count;
                if (decimals >= 0) ++decimals;
            } else if (*q == '.' && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        // The whole text must have been used, so exponents and trailing letters go the long way.
        // Whole numbers up to 2^53 and powers of ten up to 1e22 are exact in a double; beyond
        // either limit the division could round twice and differ from the full conversion in the
        // last bit.
        if (q == e && count > 0 && count <= 19 && digits <= (uint64_t{1} << 53) && decimals <= 22) {
            double d = static_cast<double>(digits) / kTens[decimals < 0 ? 0 : decimals];
            return negative ? -d : d;
        }
    }
    // std::from_chars does not accept a leading plus sign.
    if (b < e && *b == '+') ++b;
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc()) {
        // from_chars leaves the value untouched when it is out of range. strtod tells the two
        // cases apart: a tiny number becomes zero or nearly so, a huge one becomes infinity, which
        // the last line turns into 0. It needs a terminating 0, hence the copy.
        if (r.ec == std::errc::result_out_of_range) {
            char buf[kTokenLimit + 1];
            std::memcpy(buf, v.data(), v.size());
            buf[v.size()] = 0;
            d = std::strtod(buf, nullptr);
        } else {
            d = 0;
        }
    }
    return std::isfinite(d) ? d : 0.0;
}
// A whole number, held to 32 bits.
long integerOf(std::string_view v) {
    const char* b = v.data();
    const char* e = b + v.size();
    if (b < e && *b == '+') ++b;
    long long n = 0;
    auto r = std::from_chars(b, e, n);
    // Out of the 64-bit range n is not written, so the sign alone picks the limit. "3000000000"
    // fits 64 bits and is cut to 2147483647 by the next line; "12.7" gives 12, and a text without
    // digits gives 0.
    if (r.ec == std::errc::result_out_of_range) n = (b < e && *b == '-') ? -0x80000000LL : 0x7FFFFFFFLL;
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;
    if (n < -0x80000000LL) n = -0x80000000LL;
    return static_cast<long>(n);
}
// Whether a word is a number token.
bool isNumberWord(std::string_view w) {
    // The first byte decides, so "3abc" and a lone "-" are number tokens too, and the conversions
    // take what leading part they can. An identifier such as "12AB" is therefore a number token
    // while "AB12" is not, which is why atId() accepts both kinds.
    return w[0] == '+' || w[0] == '-' || (w[0] >= '0' && w[0] <= '9') ||
           (w.size() == 3 && (w[0] | 0x20) == 'n' && (w[1] | 0x20) == 'a' && (w[2] | 0x20) == 'n');
}

// The class of each byte for the lexer: part of a word, a separator (blanks and every other control
// character; a control byte is never a token of its own), a token of its own, a quote, a comment.
enum ByteClass : uint8_t { B_WORD, B_BLANK, B_PUNCT, B_QUOTE, B_COMMENT };
// A table built at compile time, so that the lexer classifies a byte with one lookup.
struct ByteClasses {
    uint8_t of[256];
    constexpr ByteClasses() : of() {
        // Bytes from 0x80 up stay part of words, so accented letters of the single-byte code page
        // do not split one. Callers index with an unsigned char, as a plain char may be negative
        // there.
        for (int c = 0; c < 256; ++c)
            of[c] = (c <= 0x20 || c == 0x7F) ? B_BLANK : B_WORD;
        of[static_cast<unsigned char>('(')] = of[static_cast<unsigned char>(')')] = B_PUNCT;
        of[static_cast<unsigned char>(',')] = of[static_cast<unsigned char>('=')] = B_PUNCT;
        of[static_cast<unsigned char>('"')] = of[static_cast<unsigned char>('$')] = B_QUOTE;
        of[static_cast<unsigned char>('!')] = B_COMMENT;
    }
};
constexpr ByteClasses kClasses;

// Splits the text between p_ and end_ into tokens. With a streamed source that range is a window
// which more() moves on, so a pointer or view taken before a call of more() has to be formed again
// from p_ afterwards.
class Lexer {
  public:
    explicit Lexer(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}
    // A streamed text is read in chunks that stay in the cache while they are split into tokens.
    explicit Lexer(TextSource source) : source_(source) { more(p_); }

    Token next() {
        Token t;
        for (;;) {
            // At the end of the text the loop is left with p_ equal to end_, and the token goes
            // out with its default kind T_EOF.
            if (p_ == end_ && !more(p_)) break;
            unsigned char b = static_cast<unsigned char>(*p_);
            uint8_t k = kClasses.of[b];
            if (k == B_BLANK) {
                // The single place where line breaks outside strings are counted.
                line_ += b == '\n';
                ++p_;
                continue;
            }
            if (k != B_COMMENT) break;
            for (;;) {
                const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
                if (nl) {
                    // Stops on the line break and not behind it, so that the blank branch counts
                    // the line.
                    p_ = static_cast<const char*>(nl);
                    break;
                }
                // The comment goes on past the text in hand. Setting p_ to the end first means
                // that none of it is carried over into the next chunk.
                p_ = end_;
                if (!more(p_)) break;
            }
        }
        t.line = line_;
        if (p_ == end_) return t;
        char c = *p_;
        switch (kClasses.of[static_cast<unsigned char>(c)]) {
        case B_PUNCT:
            t.kind = c == '(' ? T_LP : c == ')' ? T_RP : c == ',' ? T_COMMA : T_EQ;
            t.text = std::string_view(p_++, 1);
            return t;
        case B_QUOTE: {
            const void* close = nullptr;
            // Offset from p_ where the search goes on; it starts at 1 to pass the opening quote.
            // After a refill only the new bytes are searched, so a long string is not scanned from
            // its start again for each chunk.
            std::size_t scanned = 1;
            // A string ends at the character that opened it, so the other quote may stand inside:
            // $a"b$ gives a"b.
            while (!(close = std::memchr(p_ + scanned, c, static_cast<std::size_t>(end_ - p_) - scanned))) {
                // Taken before more(), which changes both p_ and end_.
                scanned = static_cast<std::size_t>(end_ - p_);
                if (!more(p_)) throw Fail{t.line, std::string(1, c), "parse error"}; // unterminated string
            }
            const char* start = p_ + 1;
            const char* stop = static_cast<const char*>(close);
            line_ += static_cast<int>(std::count(start, stop, '\n'));
            t.kind = T_STRING;
            t.text = std::string_view(start, static_cast<std::size_t>(stop - start));
            p_ = stop + 1;
            return t;
        }
        default:
            break;
        }
        // A word runs up to a separator or a token of its own; quotes and "!" inside it are part of it.
        std::size_t n = 0;
        // n is an offset and stays right when more() moves the word to another buffer. The word is
        // complete once a separator follows in the text in hand or the source has ended.
        for (;;) {
            while (p_ + n < end_) {
                uint8_t k = kClasses.of[static_cast<unsigned char>(p_[n])];
                if (k == B_BLANK || k == B_PUNCT) break;
                ++n;
            }
            if (p_ + n < end_ || !more(p_)) break;
        }
        std::string_view w(p_, std::min(n, kTokenLimit));
        // Moves on by the full length, even where the token's text was cut, so the rest of an
        // overlong word does not come back as a second token.
        p_ += n;
        t.text = w;
        // Tested before the keywords and identifiers, so NAN in any case counts as a number.
        if (isNumberWord(w)) {
            t.kind = T_NUMBER;
            return t;
        }
        t.kw = keywordOf(w);
        // The word String gets the kind of a string but keeps its kw. The places that expect it as
        // a block name test the kind and kw together, as object() and stringBlock() do.
        t.kind = t.kw == KW_String ? T_STRING : t.kw == KW_NONE ? T_IDENT : T_KEYWORD;
        return t;
    }

    // A position written tight behind its Position word, "=(x,y[,z][,LINK=c][,SYM=n][,CLASS=n])" with no
    // blank, comment or line break inside, as the writer writes it and as most points come: read straight
    // from the text in hand, with the values the tokens would give. Anything else (a blank, the end of the
    // text in hand, what the grammar refuses) answers false with nothing read, and the tokens read it.
    bool tightPosition(Point& p, int exactly) {
        // All reading goes through this copy, and p_ moves at the very end, so a refusal leaves
        // the lexer where it was. The point may be half filled by then, and pos() clears it.
        // "=(1.5,2,LINK=L,SYM=7)" gives x 1.5, y 2, link 1 and symbol 7.
        const char* q = p_;
        const char* const e = end_;
        auto take = [&](char c) {
            if (q == e || *q != c) return false;
            ++q;
            return true;
        };
        // A word as the lexer cuts it; false unless it ends within the text in hand.
        auto word = [&](std::string_view& w) {
            if (q == e || kClasses.of[static_cast<unsigned char>(*q)] != B_WORD) return false;
            const char* b = q;
            while (q < e) {
                uint8_t k = kClasses.of[static_cast<unsigned char>(*q)];
                if (k == B_BLANK || k == B_PUNCT) break;
                ++q;
            }
            // A word that touches the end of the text in hand may continue in the next chunk, so
            // its value is not known yet.
            if (q == e) return false;
            w = std::string_view(b, std::min(static_cast<std::size_t>(q - b), kTokenLimit));
            return true;
        };
        std::string_view w, v;
        if (!take('=') || !take('(') || !word(w) || !isNumberWord(w)) return false;
        p.x = realOf(w);
        if (!take(',') || !word(w) || !isNumberWord(w)) return false;
        p.y = realOf(w);
        int coords = 2;
        bool link = false;
        while (q < e && *q == ',') {
            ++q;
            if (!word(w)) return false;
            if (isNumberWord(w)) {
                // Two coordinates are already read, so one further number is z and a second one is
                // refused, as in pos().
                if (coords >= 3) return false;
                p.z = realOf(w);
                ++coords;
                continue;
            }
            int kw = keywordOf(w);
            if ((kw != KW_SYM && kw != KW_CLASS && kw != KW_LINK) || !take('=') || !word(v)) return false;
            if (kw == KW_LINK) {
                // The token path wants a plain identifier here; a number or keyword is left to it,
                // so that it raises the error with the right token.
                if (isNumberWord(v) || keywordOf(v) != KW_NONE) return false;
                p.link = v[0] == 'L' ? 1 : v[0] == 'R' ? 2 : v[0] == 'C' ? 4 : 3;
                link = true;
            } else {
                if (!isNumberWord(v)) return false;
                int n = static_cast<int>(integerOf(v));
                if (kw == KW_SYM)
                    p.symbol = n;
                else
                    p.pointClass = n;
            }
        }
        if ((exactly && coords != exactly) || !take(')')) return false;
        if (!link) p.link = 3;
        // No line break can lie in the text just passed, so the line count needs no change.
        p_ = q;
        return true;
    }

  private:
    // The least amount of free room offered to the source at each refill, 256 KiB.
    static constexpr std::size_t kChunk = 1 << 18;

    // Brings further text behind what is kept from `keep` on (which moves along, as does p_); false at the
    // end. Only the token being read is kept; tokens handed out before it are no longer read.
    bool more(const char*& keep) {
        // Without a fill function the text in hand is all there is. ended_ keeps a source that has
        // reported its end from being asked again.
        if (!source_.fill || ended_) return false;
        std::size_t kept = static_cast<std::size_t>(end_ - keep);
        // The distance of p_ from the kept start, so that it can be set again in the new buffer.
        // Callers pass p_ itself as `keep`; the distances are worked out before either pointer is
        // changed.
        std::size_t at = static_cast<std::size_t>(p_ - keep);
        std::size_t size = kept + kChunk;
        if (beforeSize_ < size) {
            // Room to spare, so that a long token growing chunk by chunk is not copied into new storage each
            // time.
            beforeSize_ = size + kChunk;
            before_.reset(new char[beforeSize_]);
        }
        // The kept bytes go into the spare buffer while the current one is still whole, so source
        // and target do not overlap.
        if (kept) std::memcpy(before_.get(), keep, kept);
        std::size_t got = source_.fill(source_.user, before_.get() + kept, beforeSize_ - kept);
        // Nothing has been swapped yet, so on this way out p_, end_ and the kept text stay valid.
        if (got == 0) {
            ended_ = true;
            return false;
        }
        // The filled buffer becomes the current one and the former one the spare, to be
        // overwritten at the next refill. With tokens of ordinary length the two serve the whole
        // file without new storage.
        std::swap(before_, current_);
        std::swap(beforeSize_, currentSize_);
        keep = current_.get();
        p_ = current_.get() + at;
        end_ = current_.get() + kept + got;
        return true;
    }

    // The next byte to read and the end of the text in hand.
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    int line_ = 1;
    TextSource source_;
    bool ended_ = false;
    // Used for a streamed source: the buffer p_ points into, and the spare one that the next
    // refill writes to.
    std::unique_ptr<char[]> current_, before_;
    std::size_t currentSize_ = 0, beforeSize_ = 0;
};

// One bit for each header line a plan must have; together they make 511. Resolution and ID have
// none, so they may be missing and then keep the defaults of Header.
enum HeaderBit {
    H_XLOW = 1,
    H_YLOW = 2,
    H_XHIGH = 4,
    H_YHIGH = 8,
    H_TEXTSCALE = 16,
    H_TYP = 32,
    H_VERSION = 64,
    H_NAME = 128,
    H_SEGMENT = 256,
    H_ALL = 511
};

// Ends the parse early without a fault: after the header when nothing more was asked for, or when
// the sink's begin() does not answer PARSE_OK.
struct StopParse {};

// Recursive descent over the tokens. A block method starts with t_ on the first token behind the
// block's opening words and returns with t_ behind its closing words. Plan and options are held by
// reference and must outlive the parser.
class Parser {
  public:
    Parser(std::string_view text, Plan& plan, const ParseOptions& o) : lx_(text), plan_(plan), opt_(o) {
        // Puts the first token in hand, which the other methods count on. This can already throw a
        // Fail, so the parser has to be built inside the try of parse().
        adv();
    }
    Parser(TextSource source, Plan& plan, const ParseOptions& o) : lx_(source), plan_(plan), opt_(o) {
        adv();
    }

    // Header lines, information records and objects may come in any order, except that the header
    // must be complete at the first object. Towards the sink the order is begin(), one object()
    // for each object, then end().
    void file() {
        expectKw(KW_Begin);
        expectKw(KW_Plan);
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                headerComplete();
                expectKw(KW_Plan);
                if (t_.kind != T_EOF) error();
                if (opt_.sink) {
                    // A plan without objects has not been announced yet; the sink still gets its
                    // begin(), with false for "objects follow", before end().
                    if (!begun_ && opt_.sink->begin(plan_, false) != PARSE_OK) throw StopParse{};
                    begun_ = true;
                    opt_.sink->end(plan_);
                }
                return;
            }
            if (isKw(KW_Begin)) {
                adv();
                if (isKw(KW_InfoRecord)) {
                    adv();
                    // A record may also stand behind objects. With a sink it then reaches the plan
                    // after begin(), so end() is the first call that sees the complete list.
                    plan_.infos.push_back(info(KW_InfoRecord));
                } else if (isKw(KW_Object)) {
                    headerComplete();
                    adv();
                    // The header and the records before the first object are in the plan by now. A
                    // plan without objects runs on to its end and gives PARSE_OK instead.
                    if (opt_.headerOnly) throw StopParse{};
                    if (opt_.sink && !begun_) {
                        begun_ = true;
                        if (opt_.sink->begin(plan_, true) != PARSE_OK) throw StopParse{};
                    }
                    object();
                } else {
                    error();
                }
                continue;
            }
            Header& h = plan_.header;
            // Tokens other than keywords become KW_NONE and end in the error branch. A header line
            // given twice is accepted, and the later value stands.
            switch (t_.kind == T_KEYWORD ? t_.kw : KW_NONE) {
            case KW_Resolution:
                adv();
                eq();
                h.resolution = real();
                break;
            case KW_Xlow:
                adv();
                eq();
                h.xlow = real();
                bits_ |= H_XLOW;
                break;
            case KW_Ylow:
                adv();
                eq();
                h.ylow = real();
                bits_ |= H_YLOW;
                break;
            case KW_Xhigh:
                adv();
                eq();
                h.xhigh = real();
                bits_ |= H_XHIGH;
                break;
            case KW_Yhigh:
                adv();
                eq();
                h.yhigh = real();
                bits_ |= H_YHIGH;
                break;
            case KW_Textscale:
                adv();
                eq();
                h.textscale = real();
                bits_ |= H_TEXTSCALE;
                break;
            case KW_ID:
                adv();
                eq();
                h.id = real();
                break;
            case KW_Typ:
                adv();
                eq();
                h.type = integer();
                bits_ |= H_TYP;
                break;
            case KW_Version:
                adv();
                eq();
                h.version = integer();
                bits_ |= H_VERSION;
                break;
            case KW_Segment:
                adv();
                eq();
                h.segment = integer();
                bits_ |= H_SEGMENT;
                break;
            case KW_Name:
                adv();
                eq();
                h.name = textValue(str());
                bits_ |= H_NAME;
                break;
            default:
                error();
            }
        }
    }

  private:
    // ---- token helpers ----
    void adv() { t_ = lx_.next(); }
    // Does not return, so the loops that call it in their last branch cannot hang on a token they
    // do not know.
    [[noreturn]] void error(const char* message = "parse error") {
        throw Fail{t_.line, std::string(t_.text), message};
    }
    // For a value that proves wrong after the parser has moved on: the caller remembers the line,
    // while the reported text is that of the token now in hand.
    [[noreturn]] void errorAt(int line, const char* message) {
        throw Fail{line, std::string(t_.text), message};
    }
    bool isKw(int k) const { return t_.kind == T_KEYWORD && t_.kw == k; }
    // Matches the one-letter short forms, such as K for Position or W for Wert.
    bool isIdent(char c) const { return t_.kind == T_IDENT && t_.text.size() == 1 && t_.text[0] == c; }
    void expectKw(int k) {
        if (!isKw(k)) error();
        adv();
    }
    void expect(Tok k) {
        if (t_.kind != k) error();
        adv();
    }
    void eq() { expect(T_EQ); }
    // The number's text outlives the token: the lexer may reuse the token's storage for the next one.
    std::string_view numberText() {
        if (t_.kind != T_NUMBER) error();
        number_.assign(t_.text);
        adv();
        // The view lasts until the next number is read, so callers convert it at once.
        return number_;
    }
    // The leading part of the token that reads as a number, as the C conversions take it; NAN and
    // infinities read as 0.
    double real() { return realOf(numberText()); }
    // A raster size: a number that fits an int (1e20 does not).
    int size(int line) {
        double d = real();
        // Checked before the cast, because casting a double outside the int range is undefined.
        // The open bounds let through what truncates into range: 2147483647.9 gives 2147483647.
        // Negative sizes pass.
        if (!(d > -2147483649.0 && d < 2147483648.0)) errorAt(line, "Size out of range");
        return static_cast<int>(d);
    }
    long integer() { return integerOf(numberText()); }
    uint32_t hex() {
        std::string_view v = numberText();
        uint64_t n = 0;
        for (char c : v) {
            int d = hexDigit(c);
            if (d < 0) break;
            n = (n << 4) | static_cast<unsigned>(d);
            // Keeps the low 32 bits, so of an overlong word the last eight digits count. It also
            // keeps the next shift within 64 bits.
            if (n > 0xFFFFFFFFull) n &= 0xFFFFFFFFull;
        }
        return static_cast<uint32_t>(n);
    }
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool atId() const { return t_.kind == T_NUMBER || t_.kind == T_IDENT; }
    // Reads up to 16 hexadecimal digits, the first eight into `first` and the next into `second`:
    // "0000001200000034" gives 0x12 and 0x34, while the short "12" gives 0x12 and 0. Reading stops
    // at the first other character, so a word without leading hexadecimal digits gives 0 0.
    Id id() {
        if (!atId()) error();
        Id r;
        std::size_t i = 0;
        for (int k = 0; k < 8 && i < t_.text.size() && hexDigit(t_.text[i]) >= 0; ++k, ++i)
            r.first = (r.first << 4) | static_cast<unsigned>(hexDigit(t_.text[i]));
        for (int k = 0; k < 8 && i < t_.text.size() && hexDigit(t_.text[i]) >= 0; ++k, ++i)
            r.second = (r.second << 4) | static_cast<unsigned>(hexDigit(t_.text[i]));
        adv();
        return r;
    }
    std::string str() {
        if (t_.kind != T_STRING) error();
        std::string v(t_.text);
        adv();
        return v;
    }
    // Strings that follow each other are one value: "ab" "cd" gives abcd.
    std::string strs() {
        std::string v = str();
        while (t_.kind == T_STRING && !isKw(KW_String)) {
            v.append(t_.text);
            adv();
        }
        return v;
    }
    // The escapes are resolved first, on the bytes as they stand in the file, and the code page is
    // converted last.
    static std::string textValue(const std::string& raw) { return cp1252ToUtf8(decodeValue(raw, nullptr)); }
    void endOf(int k) {
        expectKw(KW_End);
        expectKw(k);
    }
    void headerComplete() {
        // Called before the first object and at the end of the plan, so that neither a sink nor a
        // caller gets objects or a finished plan with a partial header.
        if ((bits_ & H_ALL) != H_ALL) error("Planheader unvollständig");
    }

    // ---- blocks ----
    InfoRecord info(int) {
        InfoRecord r;
        std::string raw;
        bool hasValue = false;
        // Name and Wert may come in either order and may be missing; of repeated ones the last
        // counts. Without a Wert the record is an empty text.
        for (;;) {
            if (isKw(KW_Name)) {
                adv();
                eq();
                r.name = textValue(str());
            } else if (isKw(KW_Wert)) {
                adv();
                eq();
                raw = strs();
                hasValue = true;
            } else {
                break;
            }
        }
        endOf(KW_InfoRecord);
        bool bytes = false;
        // The decoder reports whether the value is bytes. Those stay as they are, since a
        // conversion to UTF-8 would change them and their length.
        std::string v = hasValue ? decodeValue(raw, &bytes) : std::string();
        r.text = !bytes;
        r.value = bytes ? v : cp1252ToUtf8(v);
        return r;
    }
    // Info blocks of an element: colour records go to the element's display settings.
    void elementInfo(InfoList& list, Colours* line, Colours* area) {
        InfoRecord r = info(KW_InfoRecord);
        // The colour records are taken out of the list here, so they are found in `line` and
        // `area` alone. A second record of the same name replaces the first.
        if (line && r.name == ".ElementColors") {
            *line = parseColours(r.value);
        } else if (area && r.name == ".ElementAColors") {
            *area = parseColours(r.value);
        } else {
            list.push_back(std::move(r));
        }
    }
    static Colours parseColours(const std::string& v) {
        Colours c;
        c.present = true;
        auto field = [&](const char* key) {
            // Takes the first place where the key occurs, in upper or lower case, and the number
            // right behind it: "TOI/3 LT/12" gives toi 3 and lt 12, with 0 for the two keys not
            // found.
            std::size_t n = std::strlen(key);
            for (std::size_t i = 0; i + n <= v.size(); ++i)
                if (strncasecmp(v.c_str() + i, key, n) == 0) return std::atoi(v.c_str() + i + n);
            return 0;
        };
        c.toi = field("TOI/");
        c.lt = field("LT/");
        c.siz = field("SIZ/");
        c.pen = field("PEN/");
        return c;
    }
    bool atPos() const { return isKw(KW_Position) || isIdent('K'); }
    // `exactly` is the number of coordinates demanded; 0 accepts two or three. Must be called with
    // the Position word still in hand, because the fast path reads from the place directly behind
    // it.
    Point pos(int exactly = 0) {
        Point p;
        if (lx_.tightPosition(p, exactly)) {
            // The fast path works below the tokens, so t_ is still the Position word; this fetches
            // the token behind the closing bracket.
            adv();
            return p;
        }
        // Drops what the fast path stored before it gave up. Otherwise a value such as its z could
        // survive in a point read anew from the tokens.
        p = Point{};
        adv();
        eq();
        expect(T_LP);
        p.x = real();
        expect(T_COMMA);
        p.y = real();
        int coords = 2;
        bool link = false;
        while (t_.kind == T_COMMA) {
            adv();
            if (t_.kind == T_NUMBER) {
                if (coords >= 3) error();
                p.z = real();
                ++coords;
            } else if (isKw(KW_SYM)) {
                adv();
                eq();
                p.symbol = static_cast<int>(integer());
            } else if (isKw(KW_CLASS)) {
                adv();
                eq();
                p.pointClass = static_cast<int>(integer());
            } else if (isKw(KW_LINK)) {
                adv();
                eq();
                if (t_.kind != T_IDENT) error();
                char c = t_.text[0];
                // The first letter decides, and a letter other than L, R or C counts as 3, the
                // same value as a missing LINK.
                p.link = c == 'L' ? 1 : c == 'R' ? 2 : c == 'C' ? 4 : 3;
                link = true;
                adv();
            } else {
                error();
            }
        }
        if (exactly && coords != exactly) error();
        expect(T_RP);
        if (!link) p.link = 3;
        return p;
    }
    // A point of a string: a position line, or a Position block with the point's records.
    bool point(std::vector<Point>& pts) {
        if (atPos()) {
            pts.push_back(pos());
            return true;
        }
        return false;
    }

    void object() {
        // With a sink one object is in hand at a time, and its storage serves the next one.
        Object local;
        // Either way the fields are set back below, as current_ still holds the previous object.
        // Clearing the vectors keeps their storage.
        Object& ob = opt_.sink ? current_ : local;
        ob.id = Id{};
        ob.flags = -1;
        ob.keys.clear();
        ob.elements.clear();
        // limitKind and limit keep old values and mean something only when hasLimit is set.
        ob.hasLimit = false;
        int line = t_.line;
        // Set once an element has been read. ID, Keys and Flags behind it are still checked for
        // their form but no longer change the object.
        bool begun = false;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Object);
                break;
            }
            if (isKw(KW_ID)) {
                adv();
                eq();
                Id v = id();
                if (!begun) ob.id = v;
            } else if (isKw(KW_Keys)) {
                adv();
                eq();
                expect(T_LP);
                std::vector<int16_t> keys;
                while (t_.kind == T_NUMBER) {
                    long k = integer();
                    // Keys beyond the first 200 are read and dropped. Each is cut to 16 bits, so
                    // 70000 becomes 4464.
                    if (keys.size() < 200) keys.push_back(static_cast<int16_t>(k));
                }
                expect(T_RP);
                if (!begun) ob.keys = std::move(keys);
            } else if (isKw(KW_Flags)) {
                adv();
                eq();
                int f = static_cast<int>(integer());
                // The mask leaves 0 to 8191, so a Flags line can never look like the -1 that
                // stands for a missing one; even Flags=-1 gives 8191.
                if (!begun) ob.flags = f & 0x1FFF;
            } else if (isIdent('B')) {
                // The compact attribute form "B A N=".
                adv();
                if (!isIdent('A')) error();
                adv();
                if (!isIdent('N')) error();
                adv();
                eq();
                std::string name = str();
                attribute(ob, &name);
                begun = true;
            } else if (isKw(KW_Begin)) {
                adv();
                // String arrives with the kind T_STRING, so both kinds are let through. A quoted
                // text has KW_NONE and is refused by the next test.
                int k = t_.kind == T_KEYWORD || t_.kind == T_STRING ? t_.kw : KW_NONE;
                if (k != KW_String && k != KW_Text && k != KW_Symbol && k != KW_Raster && k != KW_Attribut &&
                    k != KW_PointElement && k != KW_Set && k != KW_Master && k != KW_Member)
                    error();
                // Only after the test, so that an error shows the unknown block word itself.
                adv();
                switch (k) {
                case KW_String:
                    stringBlock(ob);
                    break;
                case KW_Text:
                    textBlock(ob);
                    break;
                case KW_Symbol:
                    symbolBlock(ob);
                    break;
                case KW_Raster:
                    rasterBlock(ob);
                    break;
                case KW_Attribut:
                    attribute(ob, nullptr);
                    break;
                case KW_PointElement:
                    pointElement(ob);
                    break;
                case KW_Set:
                    setBlock(ob);
                    break;
                case KW_Master:
                case KW_Member:
                    entry(ob, k);
                    break;
                default:
                    error();
                }
                begun = true;
            } else {
                error();
            }
        }
        if (opt_.sink) {
            std::string why;
            // The sink has to take what it needs during the call, as the next object overwrites
            // this one. A refusal ends the parse with the sink's reason and the line where the
            // object began.
            if (!opt_.sink->object(ob, why)) errorAt(line, why.c_str());
        } else {
            plan_.objects.push_back(std::move(ob));
        }
    }

    // The block word is behind; ID and the DKY/DKA pair count only before the first point, while
    // Flags and records count anywhere.
    void stringBlock(Object& ob) {
        StringElement s;
        bool begun = false;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                // Not expectKw(), which wants the kind T_KEYWORD; the word String carries
                // T_STRING.
                if (!(t_.kind == T_STRING && t_.kw == KW_String)) error();
                adv();
                break;
            }
            if (isKw(KW_ID)) {
                adv();
                eq();
                Id v = id();
                if (!begun) s.id = v;
            } else if (isKw(KW_DKY)) {
                adv();
                eq();
                int dky = static_cast<int>(integer());
                // DKY and DKA form a pair here: DKA must follow at once, and on its own it is an
                // error. In a text block each stands alone.
                expectKw(KW_DKA);
                eq();
                int dka = static_cast<int>(integer());
                if (!begun) {
                    s.dky = dky;
                    s.dka = dka;
                }
            } else if (isKw(KW_Flags)) {
                adv();
                eq();
                // Several Flags lines add up: 1 and 4 give 5.
                s.flags |= static_cast<int>(integer()) & 0x1FFF;
            } else if (atPos()) {
                s.points.push_back(pos());
                begun = true;
            } else if (isKw(KW_Begin)) {
                adv();
                if (isKw(KW_InfoRecord)) {
                    adv();
                    elementInfo(s.infos, &s.line, &s.area);
                } else if (isKw(KW_Position)) {
                    // The long form of a point: behind "Begin Position" comes a position as usual,
                    // then any number of records that belong to this point.
                    adv();
                    if (!atPos()) error();
                    Point p = pos();
                    while (isKw(KW_Begin)) {
                        adv();
                        expectKw(KW_InfoRecord);
                        p.infos.push_back(info(KW_InfoRecord));
                    }
                    endOf(KW_Position);
                    s.points.push_back(std::move(p));
                    begun = true;
                } else {
                    error();
                }
            } else {
                error();
            }
        }
        ob.elements.push_back(Element{K_STRING, std::move(s)});
    }

    // Starts on the Winkel word itself, unlike the block methods. The second angle may be left
    // out, and b then keeps the caller's value.
    void angles(double& a, double& b) {
        adv();
        eq();
        expect(T_LP);
        a = real();
        if (t_.kind == T_COMMA) {
            adv();
            b = real();
        }
        expect(T_RP);
    }

    void textBlock(Object& ob) {
        TextElement t;
        std::string raw;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Text);
                break;
            }
            // Each case goes on with the next round by itself; what leaves the switch is a
            // position, a record block or an error.
            switch (t_.kind == T_KEYWORD ? t_.kw : KW_NONE) {
            case KW_Hoehe:
                adv();
                eq();
                t.height = static_cast<int>(integer());
                continue;
            case KW_DKY:
                adv();
                eq();
                t.dky = static_cast<int>(integer());
                continue;
            case KW_DKA:
                adv();
                eq();
                t.dka = static_cast<int>(integer());
                continue;
            case KW_Flags:
                adv();
                eq();
                t.flags |= static_cast<int>(integer()) & 0x1FFF;
                continue;
            // Inside the block the word with "=" gives the content; the closing "End Text" has
            // been dealt with above. A second Text line replaces the first.
            case KW_Text:
                adv();
                eq();
                raw = strs();
                continue;
            case KW_Art:
                adv();
                eq();
                t.font = static_cast<int>(integer());
                continue;
            // A bare word without "=" or a value.
            case KW_ATTRIBUTTEXT:
                adv();
                t.attributeText = true;
                continue;
            case KW_Mode:
                adv();
                eq();
                t.mode = static_cast<int>(integer());
                continue;
            case KW_Passung:
                adv();
                eq();
                t.fit = real();
                continue;
            case KW_StandlinienID:
                adv();
                eq();
                t.baseline = id();
                continue;
            case KW_Winkel:
                angles(t.angle, t.beta);
                continue;
            default:
                break;
            }
            if (atPos()) {
                t.points.push_back(pos());
            } else if (isKw(KW_Begin)) {
                adv();
                expectKw(KW_InfoRecord);
                elementInfo(t.infos, &t.line, &t.area);
            } else {
                error();
            }
        }
        // Decoded once the block is complete. Texts go through decodeText, not through the
        // decodeValue used for names and record values.
        t.text = cp1252ToUtf8(decodeText(raw));
        ob.elements.push_back(Element{K_TEXT, std::move(t)});
    }

    void symbolBlock(Object& ob) {
        SymbolElement s;
        bool angleSet = false;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Symbol);
                break;
            }
            if (isKw(KW_Symbol)) {
                adv();
                eq();
                s.number = static_cast<int>(integer());
            } else if (isKw(KW_Winkel)) {
                // A symbol keeps one angle; a second one is accepted and dropped.
                double a = 0, b = 0;
                angles(a, b);
                s.angle = a;
                angleSet = true;
            } else if (isKw(KW_Scale)) {
                adv();
                eq();
                s.scale = real();
            } else if (isKw(KW_Flags)) {
                adv();
                eq();
                s.flags |= static_cast<int>(integer()) & 0x1FFF;
            } else if (atPos()) {
                // A symbol has a single position, so a later one replaces it. hasPosition tells a
                // position at 0,0 from none at all.
                s.position = pos();
                s.hasPosition = true;
            } else if (isKw(KW_Begin)) {
                adv();
                expectKw(KW_InfoRecord);
                s.infos.push_back(info(KW_InfoRecord));
            } else {
                error();
            }
        }
        (void)angleSet;
        ob.elements.push_back(Element{K_SYMBOL, std::move(s)});
    }

    void pointElement(Object& ob) {
        PointElement p;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_PointElement);
                break;
            }
            if (isKw(KW_SYM)) {
                adv();
                eq();
                p.icon = static_cast<int>(integer());
            } else if (isKw(KW_CLASS)) {
                adv();
                eq();
                p.sizeAndReference = static_cast<int>(integer());
            } else if (atPos()) {
                // All three coordinates are required here. A link, symbol or class given with the
                // position is read and dropped.
                Point q = pos(3);
                p.x = q.x;
                p.y = q.y;
                p.z = q.z;
            } else {
                error();
            }
        }
        ob.elements.push_back(Element{K_POINTELEMENT, p});
    }

    // Long form "Begin Attribut" ... "End Attribut", or the compact form after "B A N=" (name given).
    void attribute(Object& ob, const std::string* compactName) {
        Attribute a;
        std::string rawName = compactName ? *compactName : std::string();
        std::string raw;
        // -1 stands for no Len line; a negative Len is treated the same way further down.
        long len = -1;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Attribut);
                break;
            }
            // Both endings are accepted for both forms, "E A" as well as "End Attribut".
            if (isIdent('E')) {
                adv();
                if (!isIdent('A')) error();
                adv();
                break;
            }
            if (isKw(KW_Name)) {
                adv();
                eq();
                rawName = str();
            } else if (isKw(KW_Wert) || isIdent('W')) {
                adv();
                eq();
                raw = strs();
            } else if (isKw(KW_Len)) {
                adv();
                eq();
                len = integer();
            } else if (isKw(KW_Typ) || isIdent('T')) {
                adv();
                eq();
                a.type = static_cast<int>(integer());
            } else {
                error();
            }
        }
        a.name = textValue(rawName);
        std::string v = decodeValue(raw, nullptr);
        // The mask clears bit 0x10 among others, so type 19 counts as 3 for the number test. The
        // text test below looks at the unmasked type, and a.type itself is stored unchanged.
        int masked = a.type & 0x2F;
        if (a.name == kLimit) {
            int kind = 0;
            double e[4] = {0, 0, 0, 0};
            // Read into local values first, so an incomplete extent leaves the object as it was.
            // Fewer than five numbers are no error: the attribute is dropped, and in neither case
            // does it become an element.
            if (std::sscanf(v.c_str(), "%d %lf %lf %lf %lf", &kind, &e[0], &e[1], &e[2], &e[3]) == 5) {
                ob.hasLimit = true;
                ob.limitKind = kind;
                std::memcpy(ob.limit, e, sizeof e);
            }
            return;
        }
        if (a.type == 1) {
            a.value = cp1252ToUtf8(v);
        } else if (masked >= 3 && masked <= 7) {
            // Brings the number into one form: "007" becomes "7", "12 m" becomes "12", and a text
            // without a number becomes "0".
            a.value = std::to_string(std::strtoll(v.c_str(), nullptr, 10)); // the number, whatever follows it
        } else {
            if (len < 0) {
                v.push_back('\0'); // the text length plus its terminating 0
            } else {
                if (len > kMaxBuffer) error("value too long");
                // The declared length wins over the text: "abc" with Len=5 gets two zero bytes,
                // with Len=2 it becomes "ab". Without Len it would have 4 bytes.
                v.resize(static_cast<std::size_t>(len), '\0');
            }
            a.value = std::move(v);
        }
        ob.elements.push_back(Element{K_ATTRIBUTE, std::move(a)});
    }

    void rasterBlock(Object& ob) {
        RasterElement r;
        // -1 means not declared yet. Both lengths must come before the data they describe.
        long ctLen = -1, dataLen = -1;
        int line = 0;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Raster);
                break;
            }
            switch (t_.kind == T_KEYWORD ? t_.kw : KW_NONE) {
            case KW_Typ:
                adv();
                eq();
                r.type = static_cast<int>(integer());
                continue;
            case KW_Flags:
                adv();
                eq();
                // Stored whole, and a later line replaces it, unlike the masked and combined flags
                // of strings, texts and symbols.
                r.flags = static_cast<int>(integer());
                continue;
            case KW_Size:
                adv();
                eq();
                expect(T_LP);
                // The line of the first number, kept because a range error shows only after the
                // parser has moved past it.
                line = t_.line;
                r.width = size(line);
                expect(T_COMMA);
                r.height = size(line);
                expect(T_RP);
                continue;
            case KW_MinScale:
                adv();
                eq();
                r.minScale = real();
                continue;
            case KW_MaxScale:
                adv();
                eq();
                r.maxScale = real();
                continue;
            case KW_ColorTableLen:
                adv();
                eq();
                line = t_.line;
                ctLen = integer();
                // A table entry takes four bytes, so the limit is a quarter of the byte limit,
                // 67108864 entries.
                if (ctLen < 0 || ctLen > kMaxBuffer / 4) errorAt(line, "ColorTableLen out of range");
                continue;
            case KW_Datalen:
                adv();
                eq();
                line = t_.line;
                dataLen = integer();
                if (dataLen < 0 || dataLen > kMaxBuffer) errorAt(line, "Datalen out of range");
                // Sets the final size at once, filled with zeros. Data that comes up short
                // therefore leaves zeros at the end, and a repeated Datalen discards what was
                // read.
                r.data.assign(static_cast<std::size_t>(dataLen), '\0');
                continue;
            case KW_DKY:
                adv();
                eq();
                r.dky = static_cast<int>(integer());
                continue;
            case KW_File:
                adv();
                eq();
                r.file = textValue(str());
                continue;
            case KW_Fileformat:
                adv();
                eq();
                r.fileFormat = textValue(str());
                continue;
            case KW_Data: {
                if (dataLen < 0) error(); // Datalen comes first
                adv();
                eq();
                expect(T_LP);
                std::size_t at = 0;
                while (t_.kind == T_NUMBER) {
                    uint32_t e = hex();
                    // The data is run-length coded: the low byte is the value, the bits above it
                    // the run length less one. "3FF" gives 3 + 1 = 4 bytes of 0xFF, "41" a single
                    // 0x41.
                    std::size_t n = (e >> 8) + 1;
                    char b = static_cast<char>(e & 0xFF);
                    // The second condition cuts a run at the declared size; one word can ask for
                    // up to 16777216 bytes.
                    for (std::size_t k = 0; k < n && at < r.data.size(); ++k)
                        r.data[at++] = b;
                }
                expect(T_RP);
                continue;
            }
            case KW_ColorTable: {
                if (ctLen < 0) error(); // ColorTableLen comes first
                adv();
                eq();
                expect(T_LP);
                // Up to 256 entries are kept even if fewer were declared, so with a declared 16
                // and 20 in the file the table has 20. A shorter list is filled up with zeros to
                // the declared length below.
                std::size_t room = static_cast<std::size_t>(std::max<long>(256, ctLen));
                std::vector<uint32_t> table;
                while (t_.kind == T_NUMBER) {
                    uint32_t e = hex();
                    if (table.size() < room) table.push_back(e);
                }
                expect(T_RP);
                if (table.size() < static_cast<std::size_t>(ctLen))
                    table.resize(static_cast<std::size_t>(ctLen), 0);
                r.colourTable = std::move(table);
                continue;
            }
            default:
                break;
            }
            if (isKw(KW_Begin)) {
                adv();
                if (isKw(KW_Origin)) {
                    adv();
                    while (atPos())
                        r.origin.push_back(pos());
                    endOf(KW_Origin);
                } else if (isKw(KW_Clip)) {
                    adv();
                    std::vector<Point> corners;
                    while (atPos())
                        corners.push_back(pos());
                    std::size_t n = corners.size();
                    // A clip has no corners, one, two or six; other counts are refused while the
                    // block is still open.
                    if (n != 0 && n != 1 && n != 2 && n != 6) error();
                    endOf(KW_Clip);
                    // A later Clip block replaces the corners, whereas positions of several Origin
                    // blocks add up.
                    r.clip = std::move(corners);
                } else if (isKw(KW_InfoRecord)) {
                    adv();
                    r.infos.push_back(info(KW_InfoRecord));
                } else {
                    error();
                }
            } else {
                error();
            }
        }
        ob.elements.push_back(Element{K_RASTER, std::move(r)});
    }

    void setBlock(Object& ob) {
        SetElement s;
        bool entries = false;
        for (;;) {
            if (isKw(KW_End)) {
                adv();
                expectKw(KW_Set);
                break;
            }
            if (isKw(KW_Name)) {
                // The name has to stand before the lists; unlike elsewhere no "=" follows the
                // word.
                if (entries) error();
                adv();
                std::string n = textValue(str());
                if (n.size() > 99) n.resize(99);
                s.name = n;
            } else if (isKw(KW_Members) || isKw(KW_Masters)) {
                // The list is chosen before adv(), while the keyword that names it is still in
                // hand. Several blocks of the same kind add to one list.
                std::vector<Id>& list = isKw(KW_Members) ? s.members : s.masters;
                adv();
                entries = true;
                // The identifiers follow each other without commas; the next keyword ends the
                // list.
                while (atId())
                    list.push_back(id());
            } else {
                error();
            }
        }
        ob.elements.push_back(Element{K_SET, std::move(s)});
    }

    void entry(Object& ob, int k) {
        SetEntry e;
        if (atId()) e.set = id();
        // The block must close with the word that opened it, Master or Member.
        endOf(k);
        ob.elements.push_back(Element{k == KW_Master ? K_MASTER : K_MEMBER, e});
    }

    Lexer lx_;
    Token t_;
    Plan& plan_;
    const ParseOptions& opt_;
    unsigned bits_ = 0;
    bool begun_ = false; // the sink has been told of the plan
    // The object in hand while a sink is used; it stays empty otherwise.
    Object current_;
    std::string number_;
};

} // namespace

namespace {

// Shared by the text in memory and the stream; Input is whatever a Parser constructor takes.
// Exceptions other than those caught here, such as one a sink throws itself, pass through to the
// caller.
template <class Input>
ParseResult parse(Input input, Plan& plan, const ParseOptions& options, ParseError& error) {
    try {
        Parser p(input, plan, options);
        p.file();
        return PARSE_OK;
    } catch (const StopParse&) {
        // A wanted stop: the error record stays untouched and the sink gets no abandon().
        return PARSE_STOPPED;
    } catch (const Fail& f) {
        error.line = f.line;
        error.near = f.near;
        error.message = f.message;
    } catch (const std::bad_alloc&) {
        // The line is not known here, so error.line keeps the value it came with.
        error.message = "out of memory";
    } catch (const std::length_error&) {
        error.message = "out of memory";
    }
    // Reached after a failure only. That can happen in the header too, so a sink may get abandon()
    // without a begin() before it.
    if (options.sink) options.sink->abandon();
    return PARSE_FAILED;
}

} // namespace

ParseResult parseStream(TextSource source, Plan& plan, const ParseOptions& options, ParseError& error) {
    // Starts from an empty plan, so that a repeated read does not add to the objects of the
    // attempt before. After a failure the plan holds what was read up to there.
    plan = Plan{};
    return parse(source, plan, options, error);
}

ParseResult parsePlan(std::string_view text, Plan& plan, const ParseOptions& options, ParseError& error) {
    plan = Plan{};
    if (!options.headerOnly && !options.sink) {
        // A guess at the number of objects, used just to reserve storage. Matches inside strings
        // or comments count too and other spacing is missed, which changes the storage but not the
        // result. With a sink or a header-only read the list stays empty, so the search is spared.
        std::size_t objects = 0;
        for (std::size_t at = text.find("Begin Object"); at != std::string_view::npos;
             at = text.find("Begin Object", at + 12))
            ++objects;
        plan.objects.reserve(objects);
    }
    return parse(text, plan, options, error);
}

namespace {
// Size and time of last change, to see whether a file changed while it was read. With `ok` unset
// the other values mean nothing.
struct FileState {
    bool ok = false;
    long long size = 0, mtime = 0;
};
// Looks at the open file itself, while the overload below goes by the path. If another file has
// taken the path in the meantime, the two can differ, and that shows as a change.
FileState examine(int fd) {
    struct stat st {};
    FileState s;
    if (fstat(fd, &st) == 0) {
        s.ok = true;
        s.size = st.st_size;
        s.mtime = st.st_mtime;
    }
    return s;
}
FileState examine(const std::string& path) {
    struct stat st {};
    FileState s;
    if (::stat(path.c_str(), &st) == 0) {
        s.ok = true;
        s.size = st.st_size;
        s.mtime = st.st_mtime;
    }
    return s;
}
} // namespace

// Reads the file, and reads it again from the start when a failure may come from a writer still at
// work. With a sink each further attempt begins after an abandon(), so the sink must be able to
// start over.
FileReadResult readPlanFile(const std::string& path, Plan& plan, const FileReadOptions& options) {
    FileReadResult r;
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            r.ioError = std::strerror(errno);
            r.result = PARSE_FAILED;
            return r;
        }
        r.opened = true;
        // Taken before the first byte is read, so a change during the read shows up in the
        // comparison afterwards.
        FileState pre = examine(fd);
        // From here on the stream owns the descriptor and gzclose() closes it; only when this call
        // fails is it closed by hand. zlib passes a file that is not compressed through unchanged,
        // so both kinds take this path.
        gzFile gz = gzdopen(fd, "rb");
        if (!gz) {
            ::close(fd);
            r.ioError = "gzip stream";
            return r;
        }
        // Has to come before the first read, as zlib allocates its buffers then.
        gzbuffer(gz, 1 << 17);
        struct Stream {
            gzFile gz;
            bool failed = false;
            static std::size_t fill(void* user, char* to, std::size_t room) {
                auto* s = static_cast<Stream*>(user);
                // gzread returns an int, so the request is held to 1 GiB.
                int n = gzread(s->gz, to, static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30)));
                // The lexer takes 0 for the end of the text and cannot see a failure, so it is
                // noted here for the check after the parse.
                if (n < 0) s->failed = true;
                return n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        } stream{gz};
        r.result = parseStream(TextSource{&Stream::fill, &stream}, plan, options.parse, r.error);
        int errnum = 0;
        gzerror(gz, &errnum);
        // Z_BUF_ERROR is what zlib reports when the file ends inside a compressed stream. It is
        // left to the grammar: a text cut before its "End Plan" has already failed in the parser.
        if (stream.failed || (errnum != Z_OK && errnum != Z_BUF_ERROR)) {
            // A failed parse has called abandon() itself, so this avoids a second call. If the
            // damage shows only behind the last token, the sink has had its end() already and
            // abandon() follows it.
            if (r.result != PARSE_FAILED && options.parse.sink) options.parse.sink->abandon();
            r.result = PARSE_FAILED;
            r.error = ParseError{0, "", "damaged gzip stream"};
        }
        // Must be asked before gzclose(), which frees the stream.
        r.compressed = gzdirect(gz) == 0;
        gzclose(gz);
        if (r.result != PARSE_FAILED) return r;
        FileState post = examine(path);
        long long now = static_cast<long long>(std::time(nullptr));
        // The file counts as rested when it is the same before and after the read and its last
        // change is at least restSeconds old; another read would then fail the same way. With
        // restSeconds 5, a file changed 3 seconds ago is tried again even if nothing differs.
        bool rested = post.ok && pre.ok && post.size == pre.size && post.mtime == pre.mtime &&
                      now - post.mtime >= options.restSeconds;
        // Attempts count from 0, so maxRestarts 3 allows four reads in all. A file that has
        // vanished is not waited for.
        if (!post.ok || rested || attempt >= options.maxRestarts) {
            // Gives the caller an empty plan instead of the part read before the failure.
            plan = Plan{};
            return r;
        }
        ++r.restarts;
        if (options.onRestart)
            options.onRestart(options.user, pre.size, post.size, pre.mtime, post.mtime, now);
        // Gives the writer time before the next attempt, which opens the path anew and so also
        // finds a file that has replaced this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.sleepMs));
    }
}

} // namespace ruz
