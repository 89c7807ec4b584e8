/*
 * Parses a signature table into a flat list of drawing, area and symbol replacement entries,
 * stopping at the first error with the file and line it belongs to. The lexer hands over one token
 * at a time, entry() picks the handler by the leading keyword, and the handler reads on until a
 * token that is not its own. Attributes, key ranges and colour names live in the parser, not in
 * the entry or the file, so what one line sets still holds for later lines, included files among
 * them. The order of lines therefore matters. The environment's callbacks supply included tables
 * and may override colours.
 */
#include "signature_table.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tervalo::tables {
namespace {

enum Tok {
    T_END,
    T_WORD,
    T_DKY,
    T_TLN,
    T_BLN,
    T_SYM,
    T_DKA,
    T_SRA,
    T_KEY,
    T_RGB,
    T_FLAGS,
    T_QTX,
    T_INT,
    T_REAL,
    T_TEXT,
    T_REPLACE,
    T_COLVAL,
    T_DEF,
    T_INCLUDE,
    T_AOK,
    T_FOL,
    T_DLT,
    T_DAF,
    T_PRI,
};

// The words must stand here in upper case, because the comparison folds only the table's text. A
// listed word cannot serve as a colour or attribute name, since those places accept T_WORD alone.
constexpr struct {
    const char* word;
    Tok tok;
} kKeywords[] = {{"DKY", T_DKY},       {"TLN", T_TLN},         {"BLN", T_BLN},     {"SYM", T_SYM},
                 {"DKA", T_DKA},       {"SRA", T_SRA},         {"KEY", T_KEY},     {"RGB", T_RGB},
                 {"FLAGS", T_FLAGS},   {"QTX", T_QTX},         {"INT", T_INT},     {"REAL", T_REAL},
                 {"TEXT", T_TEXT},     {"REPLACE", T_REPLACE}, {"COLVAL", T_COLVAL}, {"DEF", T_DEF},
                 {"INCLUDE", T_INCLUDE}, {"AOK", T_AOK},       {"FOL", T_FOL},     {"DLT", T_DLT},
                 {"DAF", T_DAF},       {"PRI", T_PRI}};

// Counted in bytes of the undecoded text: a token of 255 bytes passes, the 256th byte fails.
constexpr std::size_t kTokenLimit = 255;

struct Token {
    Tok tok = T_END;
    std::string text;
    std::string file;
    int line = 0;
    // Filled while the keyword is being lexed. By the time the include is carried out, the token
    // after it has been read as well, and the input may already have left the file the keyword
    // stood in.
    std::vector<std::string> chain; // the files being read at an INCLUDE
};

bool caseEqualAscii(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (x != y) return false;
    }
    return true;
}

// Thrown inside the parser only; parseSignatureTable turns it into its result.
using Failure = TableFailure;

class Parser {
  public:
    Parser(const SignatureEnv& env, SignatureTable& out) : env_(env), out_(out) {}

    // The first advance() fills cur_, on which every handler relies. A table with nothing but
    // blanks and comments gives T_END at once and is reported as empty.
    void run(const std::string& path, const std::string& bytes) {
        TableError e;
        if (!in_.start(path, bytes, e)) throw Failure{e};
        advance();
        if (cur_.tok == T_END) fail(cur_, "leere Tabelle");
        while (cur_.tok != T_END) entry();
    }

  private:
    // ---- Lexer ----
    Token lex() {
        Token t;
        int c;
        for (;;) {
            c = in_.get();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            // An exclamation mark opens a comment only where a token could begin. Inside a word it
            // is an ordinary character, so 12!x is one word.
            if (c == '!') {
                while ((c = in_.get()) != -1 && c != '\n' && c != '\r') {
                }
                continue;
            }
            break;
        }
        t.file = in_.file();
        t.line = in_.line();
        if (c == -1) return t;
        // The depth of the file this token begins in: its end can take that file off before the token ends.
        std::size_t depth = in_.depth();
        bool quoted = false;
        for (;;) {
            // A quote may also open in the middle of a word: ab"c d" yields the single word abc d.
            // Blanks are kept up to the closing quote, and "" yields a word with empty text.
            if (c == '"') {
                quoted = true;
                while ((c = in_.get()) != -1 && c != '"') {
                    t.text += static_cast<char>(c);
                    // The limit also stops a quote that is not closed from swallowing the rest of
                    // the table. The error names the place where the token began.
                    if (t.text.size() > kTokenLimit) fail(t, "Wort zu lang");
                }
                break; // the closing quote ends the token
            }
            t.text += static_cast<char>(c);
            if (t.text.size() > kTokenLimit) fail(t, "Wort zu lang");
            // The blank that ends a word is consumed with it. When the word is the last thing in
            // an included file, this read can move the input on to another file, which is why the
            // depth was noted beforehand.
            c = in_.get();
            if (c == -1 || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
        }
        t.tok = T_WORD;
        for (const auto& k : kKeywords)
            if (caseEqualAscii(t.text, k.word)) t.tok = k.tok;
        (void)quoted;
        if (t.tok == T_INCLUDE) includeChain(t, depth);
        return t;
    }

    void advance() { cur_ = lex(); }

    // The files being read where the include's keyword stands: those below it, and its own.
    void includeChain(Token& t, std::size_t depth) const {
        t.chain = in_.chain();
        // With an outer and an inner file the depth is 2, so one name is kept and the token's own
        // file is added, giving outer, inner. The result is the same whether or not the inner file
        // has already been taken off.
        t.chain.resize(depth > 0 ? depth - 1 : 0);
        t.chain.push_back(t.file);
    }

    [[noreturn]] void fail(const Token& t, const std::string& message) {
        throw Failure{TableError{t.file, t.line, message}};
    }
    [[noreturn]] void syntax(const Token& t) {
        if (t.tok == T_END) fail(t, "Syntaxfehler: Tabelle endet vorzeitig");
        fail(t, "Syntaxfehler bei \"" + cp1252ToUtf8(t.text) + "\"");
    }

    // Returns a copy because advance() overwrites cur_. Callers check the value afterwards and can
    // still report the position of the token itself.
    Token expect(Tok tok) {
        if (cur_.tok != tok) syntax(cur_);
        Token t = cur_;
        advance();
        return t;
    }
    bool atWord() const { return cur_.tok == T_WORD; }

    // Takes the current word and moves on; both limits are inclusive. Optional numbers are tested
    // with atWord() first, since a missing word is a syntax error here.
    long long integer(long long low, long long high) {
        Token t = expect(T_WORD);
        long long v;
        if (!wordToInteger(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
        if (v < low || v > high)
            fail(t, "Zahl " + std::to_string(v) + " außerhalb von " + std::to_string(low) + " bis " +
                        std::to_string(high));
        return v;
    }
    double real() {
        Token t = expect(T_WORD);
        double v;
        if (!wordToReal(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
        return v;
    }
    // A packed colour: a decimal number or 0x and hexadecimal digits, 32 bits.
    uint32_t packedColour() {
        Token t = expect(T_WORD);
        uint32_t v;
        // parseColourText would also take several components from one quoted word, such as "255 0
        // 0". The test for a blank keeps this place to a single packed value.
        if (!parseColourText(t.text, v) || t.text.find(' ') != std::string::npos)
            fail(t, "Farbwert erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
        return v;
    }
    // The limit applies to the UTF-8 form, so a letter such as ä, one byte in the table, counts as
    // two.
    std::string name(std::size_t limit, const char* what) {
        Token t = expect(T_WORD);
        std::string s = cp1252ToUtf8(t.text);
        if (s.size() > limit) fail(t, std::string(what) + " länger als " + std::to_string(limit) + " Zeichen");
        return s;
    }

    // ---- Attribute state ----
    struct Given {
        bool lineType = false, colour = false, symbol = false, pattern = false, flags = false, hatch = false,
             conditions = false;
    };
    int lineType_ = 0;
    // Decides between colour and line type, which exclude each other: the later of the two items
    // wins. After TLN 3 RGB 255 0 0 the entry has the colour and line type 0; after RGB 255 0 0
    // TLN 3 it has line type 3.
    bool colourSet_ = false;
    uint32_t colour_ = 0;
    int secondary_ = 0;
    int symbol_[3] = {0, 0, 0};
    std::vector<int> pattern_;
    // Not touched by settle(): a hatching stays in force for later DKA entries until another SRA
    // replaces it, even when those entries give a new colour.
    int hatch_[3] = {0, 0, 0};
    int flags_ = 0;
    std::vector<SigCondition> conditions_;
    Given given_;

    // In force from a KEY line until the next one. Entries copy the range when they are stored, so
    // a later KEY does not change them.
    int keyFrom_ = 0, keyTo_ = 32767;
    std::vector<std::pair<int, int>> extraKeys_;
    std::map<std::string, uint32_t> colours_; // names folded to upper case

    // Folds ASCII letters only and works on the undecoded bytes, so two names that differ in the
    // case of an umlaut are different colours.
    static std::string fold(const std::string& s) {
        std::string f = s;
        for (char& c : f)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return f;
    }

    // The attributes an entry leaves for the next one: an entry that gives any of line type, colour, symbols,
    // pattern or flags starts those it did not give (and the conditions) afresh; one that gives only the
    // hatching keeps the colour; one that gives nothing repeats the entry before it.
    void settle() {
        // Must run after the items are read and before base() copies the state. Example: DKY 5 RGB
        // 255 0 0 followed by DKY 6 TLN 2 drops the red, while a bare DKY 6 keeps it. An entry
        // that gives only conditions enters neither branch: it keeps the other attributes and
        // swaps the conditions.
        const Given g = given_;
        if (g.lineType || g.colour || g.symbol || g.pattern || g.flags) {
            if (!g.lineType) lineType_ = 0;
            if (!g.colour) {
                colourSet_ = false;
                colour_ = 0;
                secondary_ = 0;
            }
            if (!g.symbol) symbol_[0] = symbol_[1] = symbol_[2] = 0;
            if (!g.pattern) pattern_.clear();
            if (!g.flags) flags_ = 0;
            if (!g.conditions) conditions_.clear();
        } else if (g.hatch) {
            lineType_ = 0;
            secondary_ = 0;
            if (!g.conditions) conditions_.clear();
            symbol_[0] = symbol_[1] = symbol_[2] = 0;
            pattern_.clear();
            flags_ = 0;
        }
    }

    // ---- Items ----
    void colourItem() {
        if (cur_.tok == T_RGB) {
            Token rgb = cur_;
            advance();
            // The words are gathered before any is interpreted, because their count decides what
            // they mean: one or two start with a packed value, three or four with red, green and
            // blue. An even count ends with the secondary number.
            std::vector<Token> words;
            while (atWord()) {
                words.push_back(cur_);
                advance();
            }
            auto component = [this](const Token& t) {
                long long v;
                if (!wordToInteger(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
                if (v < 0 || v > 255) fail(t, "Farbanteil " + std::to_string(v) + " außerhalb von 0 bis 255");
                return static_cast<uint32_t>(v);
            };
            auto number = [this](const Token& t, long long low, long long high) {
                long long v;
                if (!wordToInteger(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
                if (v < low || v > high)
                    fail(t, "Zahl " + std::to_string(v) + " außerhalb von " + std::to_string(low) + " bis " +
                                std::to_string(high));
                return static_cast<int>(v);
            };
            auto packed = [this](const Token& t) {
                uint32_t v;
                if (!parseColourText(t.text, v) || t.text.find(' ') != std::string::npos)
                    fail(t, "Farbwert erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
                return v;
            };
            switch (words.size()) {
            case 1:
            case 2:
                colour_ = packed(words[0]);
                secondary_ = words.size() == 2 ? number(words[1], -32768, 32767) : 0;
                break;
            case 3:
            case 4:
                // RGB 255 128 0 becomes 0xFF8000. A fourth number goes to secondary_ here, whereas
                // in DEF COLVAL it becomes the top byte of the colour.
                colour_ = component(words[0]) << 16 | component(words[1]) << 8 | component(words[2]);
                secondary_ = words.size() == 4 ? number(words[3], -32768, 32767) : 0;
                break;
            default:
                if (words.empty()) syntax(cur_);
                fail(words[4], "RGB mit mehr als vier Zahlen");
            }
            (void)rgb;
        } else {
            expect(T_COLVAL);
            Token t = expect(T_WORD);
            // The name must have been defined by an earlier DEF COLVAL, in this file or another
            // one already read.
            auto it = colours_.find(fold(t.text));
            if (it == colours_.end()) fail(t, "unbekannte Farbe \"" + cp1252ToUtf8(t.text) + "\"");
            colour_ = it->second;
            int n = atWord() ? static_cast<int>(integer(-32768, 32767)) : 0;
            secondary_ = n;
            std::string text;
            // The number written in the table, or 0 if there is none, selects the setting to look
            // up. A non-empty answer replaces that number and must itself fit in 16 signed bits;
            // otherwise the table's number stands.
            if (env_.secondaryText && env_.secondaryText(cp1252ToUtf8(t.text), n, text) && !text.empty()) {
                long long v;
                if (!wordToInteger(text, v) || v < -32768 || v > 32767)
                    fail(t, "SYSTEM.COLORS[" + cp1252ToUtf8(t.text) + "." + std::to_string(n) +
                                "] ist keine Zahl: " + text);
                secondary_ = static_cast<int>(v);
            }
        }
        colourSet_ = true;
        given_.colour = true;
    }

    // The kind records the form that was read: 1 for an integer pair, 2 for one integer, 3 for a
    // pair of reals, 4 for one real, 5 for a text. Pairs are stored as written, without the swap
    // that range() makes.
    void conditionItem() {
        Token qtx = expect(T_QTX);
        SigCondition c;
        c.name = name(kSigConditionName, "Attributname");
        if (cur_.tok == T_INT) {
            advance();
            c.intLow = static_cast<int32_t>(integer(INT32_MIN, INT32_MAX));
            c.kind = 2;
            if (atWord()) {
                c.intHigh = static_cast<int32_t>(integer(INT32_MIN, INT32_MAX));
                c.kind = 1;
            }
        } else if (cur_.tok == T_REAL) {
            advance();
            c.realLow = real();
            c.kind = 4;
            if (atWord()) {
                c.realHigh = real();
                c.kind = 3;
            }
        } else if (cur_.tok == T_TEXT) {
            advance();
            c.text = name(kSigConditionText, "Vergleichstext");
            c.kind = 5;
        } else {
            syntax(cur_);
        }
        // The first QTX of an entry discards the conditions inherited from the entry before;
        // further ones add to it. The limit therefore counts this entry's conditions alone.
        if (!given_.conditions) conditions_.clear();
        if (conditions_.size() >= static_cast<std::size_t>(kSigConditions))
            fail(qtx, "mehr als " + std::to_string(kSigConditions) + " Bedingungen in einem Eintrag");
        conditions_.push_back(std::move(c));
        given_.conditions = true;
    }

    void symbolItem() {
        expect(T_SYM);
        symbol_[0] = static_cast<int>(integer(-32768, 32767));
        symbol_[1] = static_cast<int>(integer(-32768, 32767));
        symbol_[2] = atWord() ? static_cast<int>(integer(-32768, 32767)) : 0;
        given_.symbol = true;
    }

    // Values come in pairs, and errors point to the BLN keyword rather than to a value. BLN
    // without values gives an empty pattern but still counts as given, so settle() resets the
    // other attributes.
    void patternItem() {
        Token bln = expect(T_BLN);
        pattern_.clear();
        while (atWord()) {
            int a = static_cast<int>(integer(0, 65535));
            if (!atWord()) fail(bln, "Strichmuster mit ungerader Zahl von Werten");
            int b = static_cast<int>(integer(0, 65535));
            if (pattern_.size() + 2 > static_cast<std::size_t>(kSigPattern))
                fail(bln, "Strichmuster mit mehr als " + std::to_string(kSigPattern) + " Werten");
            pattern_.push_back(a);
            pattern_.push_back(b);
        }
        given_.pattern = true;
    }

    // Reads one attribute shared by DKY and DKA and returns false, consuming nothing, when the
    // token is something else. A SYM directly after such an entry is thus read as its symbols, not
    // as the start of a replacement.
    bool commonItem() {
        switch (cur_.tok) {
        case T_TLN:
            advance();
            lineType_ = static_cast<int>(integer(-32768, 65535));
            // Makes this line type win over a colour given earlier or inherited; a colour item
            // further on turns it round again.
            colourSet_ = false;
            given_.lineType = true;
            return true;
        case T_BLN:
            patternItem();
            return true;
        case T_SYM:
            symbolItem();
            return true;
        case T_RGB:
        case T_COLVAL:
            colourItem();
            return true;
        case T_QTX:
            conditionItem();
            return true;
        case T_FLAGS:
            advance();
            flags_ = static_cast<int>(integer(0, 65535));
            given_.flags = true;
            return true;
        default:
            return false;
        }
    }

    // A single number stands for a range of one, and reversed limits are put in order: 20 10
    // becomes 10 to 20.
    void range(int& from, int& to, long long low, long long high) {
        from = static_cast<int>(integer(low, high));
        to = atWord() ? static_cast<int>(integer(low, high)) : from;
        if (to < from) std::swap(from, to);
    }

    // Copies the state as it is now, so settle() has to come first. Codes, colour and hatching are
    // left to the caller because drawings and areas fill them differently.
    SigEntry base(SigEntry::Kind kind) const {
        SigEntry e;
        e.kind = kind;
        e.keyFrom = keyFrom_;
        e.keyTo = keyTo_;
        e.extraKeys = extraKeys_;
        e.flags = flags_;
        std::copy(symbol_, symbol_ + 3, e.symbol);
        e.pattern = pattern_;
        e.conditions = conditions_;
        e.lineType = colourSet_ ? 0 : lineType_;
        return e;
    }

    void drawingEntry() {
        advance();
        SigEntry e;
        int from, to;
        range(from, to, 0, 65535);
        while (commonItem()) {
        }
        settle();
        e = base(SigEntry::Drawing);
        e.from = from;
        e.to = to;
        e.colour = colourSet_ ? colour_ : 0;
        e.secondary = secondary_;
        out_.entries.push_back(std::move(e));
        given_ = {};
    }

    void areaEntry() {
        advance();
        int from, to;
        range(from, to, 0, 65535);
        for (;;) {
            if (cur_.tok == T_SRA) {
                advance();
                hatch_[0] = static_cast<int>(integer(-32768, 65535));
                hatch_[1] = static_cast<int>(integer(-32768, 65535));
                hatch_[2] = atWord() ? static_cast<int>(integer(0, 3)) : 0;
                given_.hatch = true;
            } else if (!commonItem()) {
                break;
            }
        }
        settle();
        SigEntry e = base(SigEntry::Area);
        e.from = from;
        e.to = to;
        // Without hatching the secondary number is packed into the top byte, where only its low
        // eight bits survive: 128 with colour 0x00FF00 gives 0x8000FF00. With hatching the colour
        // stays as it is and the number goes into its own field.
        if (colourSet_)
            e.colour = hatch_[0] != 0 ? colour_ : (static_cast<uint32_t>(secondary_) << 24 | colour_);
        e.secondary = hatch_[0] != 0 ? secondary_ : 0;
        e.hatch1 = hatch_[0];
        e.hatch2 = hatch_[1];
        // Also applies when no SRA has been read, as the third number is then 0. Only the entry's
        // copy changes; flags_ keeps its value, so repeated entries do not add up.
        if (hatch_[2] == 0 || hatch_[2] == 2) e.flags += 0x80;
        out_.entries.push_back(std::move(e));
        given_ = {};
    }

    void colourDefinition() {
        Token def = expect(T_DEF);
        expect(T_COLVAL);
        Token nameTok = expect(T_WORD);
        std::vector<Token> words;
        while (atWord()) {
            words.push_back(cur_);
            advance();
        }
        auto component = [this](const Token& t) {
            long long v;
            if (!wordToInteger(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
            if (v < 0 || v > 255) fail(t, "Farbanteil " + std::to_string(v) + " außerhalb von 0 bis 255");
            return static_cast<uint32_t>(v);
        };
        uint32_t value = 0;
        if (words.size() == 1) {
            if (!parseColourText(words[0].text, value) || words[0].text.find(' ') != std::string::npos)
                fail(words[0], "Farbwert erwartet: \"" + cp1252ToUtf8(words[0].text) + "\"");
        } else if (words.size() == 3 || words.size() == 4) {
            value = component(words[0]) << 16 | component(words[1]) << 8 | component(words[2]);
            // 255 128 0 16 gives 0x10FF8000.
            if (words.size() == 4) value |= component(words[3]) << 24;
        } else {
            fail(words.empty() ? cur_ : words.back(), "DEF COLVAL braucht einen Wert, r g b oder r g b a");
        }
        std::string n = cp1252ToUtf8(nameTok.text);
        std::string text;
        // A non-empty setting takes precedence over the table, but the table's own value has
        // already been checked and must be valid regardless. The lookup uses the name as written,
        // while the map key is folded.
        if (env_.colourText && env_.colourText(n, text) && !text.empty()) {
            if (!parseColourText(text, value))
                fail(nameTok, "SYSTEM.COLORS[" + n + "] ist keine Farbe: " + text);
        }
        std::string key = fold(nameTok.text);
        // Redefining a known name replaces its value and needs no free place, so it works even
        // when the limit is reached.
        if (!colours_.count(key) && colours_.size() >= static_cast<std::size_t>(kSigColourNames))
            fail(def, "mehr als " + std::to_string(kSigColourNames) + " Farbnamen");
        colours_[key] = value;
    }

    // Exactly one condition is required, and FLAGS may stand only between it and REPLACE. The
    // entry takes the KEY range but not the AOK ranges, and does not inherit flags: without FLAGS
    // it stores 0.
    void replacementEntry() {
        advance();
        int from, to;
        range(from, to, -32768, 32767);
        if (cur_.tok != T_QTX) syntax(cur_);
        conditionItem();
        bool flagsGiven = false;
        int flags = 0;
        if (cur_.tok == T_FLAGS) {
            advance();
            flags = static_cast<int>(integer(0, 65535));
            flagsGiven = true;
        }
        expect(T_REPLACE);
        expect(T_SYM);
        int target = static_cast<int>(integer(-32768, 32767));
        SigEntry e;
        e.kind = SigEntry::Symbol;
        e.keyFrom = keyFrom_;
        e.keyTo = keyTo_;
        e.from = from;
        e.to = to;
        e.flags = flagsGiven ? flags : 0;
        e.target = target;
        e.conditions = conditions_;
        out_.entries.push_back(std::move(e));
        // The replacement also shapes what the next entry inherits. Its condition stays in force,
        // and given flags make settle() clear line type, colour, symbols and pattern; without
        // flags these remain.
        if (flagsGiven) {
            flags_ = flags;
            given_.flags = true;
        }
        settle();
        given_ = {};
    }

    void includeEntry() {
        Token inc = expect(T_INCLUDE);
        // The include's last token is not passed by: the token after it is read from the included file.
        bool next = cur_.tok == T_DEF;
        if (!next && cur_.tok != T_WORD) syntax(cur_);
        std::string name = next ? std::string() : cur_.text;
        std::string path, bytes;
        bool found = env_.include && env_.include(cp1252ToUtf8(name), next, in_.currentPath(), path, bytes);
        if (!found) {
            if (!next) fail(inc, "eingebundene Tabelle \"" + cp1252ToUtf8(name) + "\" nicht gefunden");
            advance(); // the last table of that name along the path
            return;
        }
        TableError e;
        if (!in_.include(path, bytes, e, inc.chain)) {
            // An error without a line that names the included path concerns that file as a whole,
            // so it is moved to the INCLUDE that asked for it. Errors with a line keep their own
            // position.
            if (e.line == 0 && e.file == path) e = {inc.file, inc.line, path + ": " + e.message};
            throw Failure{e};
        }
        advance();
    }

    void entry() {
        switch (cur_.tok) {
        case T_DKY:
            drawingEntry();
            return;
        case T_DKA:
            areaEntry();
            return;
        case T_DEF:
            colourDefinition();
            return;
        case T_KEY:
            advance();
            range(keyFrom_, keyTo_, -32768, 32767);
            return;
        // AOK with numbers adds a range to those already collected, and AOK alone empties the
        // list. Drawing and area entries stored before keep the ranges they copied.
        case T_AOK: {
            Token aok = cur_;
            advance();
            if (!atWord()) {
                extraKeys_.clear();
                return;
            }
            int from, to;
            range(from, to, -32768, 32767);
            if (extraKeys_.size() >= static_cast<std::size_t>(kSigExtraKeyRanges))
                fail(aok, "mehr als " + std::to_string(kSigExtraKeyRanges) + " weitere Schlüsselbereiche");
            extraKeys_.emplace_back(from, to);
            return;
        }
        case T_SYM:
            replacementEntry();
            return;
        case T_INCLUDE:
            includeEntry();
            return;
        default:
            syntax(cur_);
        }
    }

    const SignatureEnv& env_;
    SignatureTable& out_;
    TableInput in_;
    Token cur_;
};

bool colourWord(const std::string& w, uint32_t& v) {
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        uint64_t x = 0;
        for (std::size_t i = 2; i < w.size(); ++i) {
            char c = w[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            // Indexes 2 to 9 allow eight digits after 0x, as many as fit in 32 bits.
            if (d < 0 || i > 9) return false;
            x = x * 16 + static_cast<uint64_t>(d);
        }
        v = static_cast<uint32_t>(x);
        return true;
    }
    if (w.find('.') != std::string::npos) {
        double d;
        if (!wordToReal(w, d) || d < 0 || d > 1) return false;
        v = static_cast<uint32_t>(d * 255);
        return true;
    }
    long long n;
    if (!wordToInteger(w, n) || n < 0 || n > 0xFFFFFFFFLL) return false;
    v = static_cast<uint32_t>(n);
    return true;
}

} // namespace

bool parseColourText(const std::string& text, uint32_t& value) {
    std::vector<std::string> words;
    std::string cur;
    // The added blank flushes the last word, which would otherwise stay in cur.
    for (char c : text + " ") {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (words.empty() || words.size() > 4) return false;
    uint32_t v[4] = {};
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!colourWord(words[i], v[i])) return false;
    // Three or four words are components, each at most 255: "1.0 0.5 0" gives 0xFF7F00, and a
    // fourth word becomes the top byte. With one or two words the first is the packed value; a
    // second must be readable but is not used. On failure the caller's value is left unchanged.
    if (words.size() >= 3) {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (v[i] > 255) return false;
        value = v[0] << 16 | v[1] << 8 | v[2];
        if (words.size() == 4) value |= v[3] << 24;
    } else {
        value = v[0];
    }
    return true;
}

bool parseSignatureTable(const std::string& path, const std::string& bytes, const SignatureEnv& env,
                         SignatureTable& out, TableError& error) {
    return runTableParser(path, out, error, [&] {
        Parser p(env, out);
        p.run(path, bytes);
    });
}

} // namespace tervalo::tables
