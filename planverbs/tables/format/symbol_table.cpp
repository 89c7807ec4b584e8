/*
 * Turns table text into plain figures with a lexer and a recursive-descent parser that looks one
 * token ahead. definition() takes an include or a whole figure, and element() picks a branch by
 * the keyword inside the figure. Words such as DKY, DKA or TXM make nothing themselves: they set
 * parser state that the elements after them copy, so the order in the table matters. An error
 * leaves as a thrown Failure with the file and line of a token, while an arc or text that cannot
 * be made becomes a note and reading goes on. The two geometry functions near the end serve the
 * arcs.
 */
#include "symbol_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tervalo::tables {
namespace {

constexpr double kPi = 3.141592653589793;
// Coordinates stand in the table as whole numbers; 150000 becomes 1.5.
constexpr double kUnit = 0.00001;
constexpr std::size_t kTokenLimit = 207;

enum Tok {
    T_END,
    T_NUMBER,
    T_STRING,
    T_WORD,
    T_FIG,
    T_FIE,
    T_SYD,
    T_REF,
    T_DKY,
    T_DKA,
    T_TXM,
    T_TXI,
    T_TEX,
    T_LIN,
    T_PLG,
    T_CIT,
    T_CSP,
    T_IPO,
    T_SYM,
    T_KEY,
    T_RASTER,
    T_TXN,
    T_ICO,
    T_QTX,
    T_INCLUDE,
    T_DEF,
    T_FRM,
};

// The two flags say in which dialect the word is a keyword. In the other dialect lex() treats it
// like any unlisted word: FRM in a symbol table becomes a T_WORD, which element() rejects where an
// element should begin.
struct Keyword {
    const char* word;
    Tok tok;
    bool symbols, sheets;
};
constexpr Keyword kKeywords[] = {
    {"FIG", T_FIG, true, true},       {"FIE", T_FIE, true, true},  {"SYD", T_SYD, true, true},
    {"REF", T_REF, true, true},       {"DKY", T_DKY, true, true},  {"DKA", T_DKA, true, true},
    {"TXM", T_TXM, true, true},       {"TXI", T_TXI, true, true},  {"TEX", T_TEX, true, true},
    {"LIN", T_LIN, true, true},       {"PLG", T_PLG, true, true},  {"CIT", T_CIT, true, true},
    {"CSP", T_CSP, true, true},       {"IPO", T_IPO, true, true},  {"SYM", T_SYM, true, true},
    {"KEY", T_KEY, true, true},       {"RASTER", T_RASTER, true, false}, {"TXN", T_TXN, true, false},
    {"ICO", T_ICO, true, false},      {"QTX", T_QTX, true, false}, {"INCLUDE", T_INCLUDE, true, false},
    {"DEF", T_DEF, true, false},      {"FRM", T_FRM, false, true},
};

// text keeps the bytes in code page 1252; they are converted when they go into a figure or a
// message. number counts only for T_NUMBER, and file and line tell where the token begins.
struct Token {
    Tok tok = T_END;
    std::string text;
    long long number = 0;
    std::string file;
    int line = 0;
    std::vector<std::string> chain; // the files being read at an INCLUDE
};

using Failure = TableFailure;

std::string bytesOf(const void* p, std::size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Holds the state for reading one table. Between calls cur_ is the first token not yet consumed,
// so a parsing method must leave it on the token after its own last one. include_ and out_ are
// references and must outlive the parser.
class Parser {
  public:
    Parser(FigureDialect dialect, const IncludeOpener& include, FigureTable& out)
        : sheets_(dialect == FigureDialect::SheetHeaders), include_(include), out_(out) {}

    void run(const std::string& path, const std::string& bytes) {
        TableError e;
        if (!in_.start(path, bytes, e)) throw Failure{e};
        // The loop condition below already looks at cur_, so the first token is loaded here.
        advance();
        while (cur_.tok != T_END) definition();
    }

  private:
    // ---- Lexer ----
    Token lex() {
        Token t;
        int c;
        for (;;) {
            c = in_.get();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            if (c == '!') {
                // The end of an included file also ends a comment, because get() delivers a
                // newline there.
                while ((c = in_.get()) != -1 && c != '\n' && c != '\r') {
                }
                continue;
            }
            break;
        }
        // The place is taken before the rest of the token is read, since the character that ends a
        // word can already have returned the input to the including file.
        t.file = in_.file();
        t.line = in_.line();
        if (c == -1) return t;
        // The depth of the file this token begins in: its end can take that file off before the token ends.
        std::size_t depth = in_.depth();
        // These characters open a string only at the start of a token; within a word they are
        // ordinary. The string must close with the character that opened it, so a $ may stand
        // between double quotes. Strings return before the keyword search, which makes a quoted
        // FIG plain text.
        if (c == '"' || c == '$') {
            int close = c;
            for (;;) {
                c = in_.get();
                if (c == -1) fail(t, "Zeichenkette ohne Ende");
                if (c == close) break;
                t.text += static_cast<char>(c);
                if (t.text.size() > kTokenLimit) fail(t, "Zeichenkette länger als 207 Zeichen");
            }
            t.tok = T_STRING;
            return t;
        }
        // The blank that ends the word is consumed. An included file ends with a newline from
        // get(), so its last word cannot join the next word of the including file.
        while (c != -1 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            t.text += static_cast<char>(c);
            if (t.text.size() > kTokenLimit) fail(t, "Wort länger als 207 Zeichen");
            c = in_.get();
        }
        for (const Keyword& k : kKeywords)
            if ((sheets_ ? k.sheets : k.symbols) && t.text == k.word) {
                t.tok = k.tok;
                if (t.tok == T_INCLUDE) includeChain(t, depth);
                return t;
            }
        // A leading digit or sign commits the token to a number: 3D or -A is an error, not a word,
        // while .5 is a word.
        char first = t.text[0];
        if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
            double v;
            if (!wordToReal(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
            // Checked on the double, so that the cast below stays in range. Both 2,9 and 2.9 give
            // 2, and -2.9 gives -2.
            if (std::fabs(v) > 2147483647.0) fail(t, "Zahl außerhalb des Bereichs: " + cp1252ToUtf8(t.text));
            t.number = static_cast<long long>(v); // a fraction is cut toward zero
            t.tok = T_NUMBER;
        } else {
            t.tok = T_WORD;
        }
        return t;
    }

    void advance() { cur_ = lex(); }

    // The files being read where the include's keyword stands: those below it, and its own.
    void includeChain(Token& t, std::size_t depth) const {
        // If the file ended right after INCLUDE, it is already off the stack and chain() has depth
        // - 1 paths, otherwise depth. Cutting to depth - 1 and adding the token's own file gives
        // the same list in both cases.
        t.chain = in_.chain();
        t.chain.resize(depth > 0 ? depth - 1 : 0);
        t.chain.push_back(t.file);
    }

    [[noreturn]] void fail(const Token& t, const std::string& message) {
        throw Failure{TableError{t.file, t.line, message}};
    }
    [[noreturn]] void syntax(const Token& t) {
        if (t.tok == T_END) fail(t, "Syntaxfehler: Tabelle endet in einer Figur");
        fail(t, "Syntaxfehler bei \"" + cp1252ToUtf8(t.text) + "\"");
    }
    void note(const Token& t, const std::string& message) { out_.notes.push_back({t.file, t.line, message}); }

    // The token is copied because advance() overwrites cur_. The copy lets a caller report the
    // place of a consumed token although the parser already stands on the next.
    Token expect(Tok tok) {
        if (cur_.tok != tok) syntax(cur_);
        Token t = cur_;
        advance();
        return t;
    }
    // The default range is that of a signed 32-bit integer. Callers that store into a narrower
    // type pass its limits, so their casts lose nothing.
    long long number(long long low = -2147483647LL - 1, long long high = 2147483647LL) {
        Token t = expect(T_NUMBER);
        if (t.number < low || t.number > high)
            fail(t, "Zahl " + std::to_string(t.number) + " außerhalb von " + std::to_string(low) + " bis " +
                        std::to_string(high));
        return t.number;
    }
    FigPoint point() {
        FigPoint p;
        // Two statements fix the order, x before y; as arguments of one call the order of
        // evaluation would be open.
        p.x = static_cast<double>(number()) * kUnit;
        p.y = static_cast<double>(number()) * kUnit;
        return p;
    }
    static double radians(long long degrees) { return static_cast<double>(degrees) * (1.0 / 180.0) * kPi; }

    // ---- Figures ----
    void definition() {
        // Includes stand between figures. Inside a figure INCLUDE ends in the default branch of
        // element() as a syntax error.
        if (cur_.tok == T_INCLUDE) {
            Token inc = cur_;
            std::vector<std::string> chain = inc.chain;
            advance();
            if (cur_.tok != T_DEF) syntax(cur_);
            // DEF is not passed by before the include: the token after it is the included file's first.
            std::string path, bytes;
            // Without an opener, or when it returns false, the include is passed over without an
            // error and reading goes on after DEF.
            if (include_ && include_(std::string(), true, in_.currentPath(), path, bytes)) {
                TableError e;
                if (!in_.include(path, bytes, e, chain)) {
                    if (e.line == 0) e = {inc.file, inc.line, path + ": " + e.message};
                    throw Failure{e};
                }
            }
            advance();
            return;
        }
        expect(T_FIG);
        Figure f;
        f.number = number(0, 4294967295LL);
        if (cur_.tok == T_KEY) {
            advance();
            f.key = static_cast<int>(number(-32768, 32767));
        }
        // State does not carry over from figure to figure. detail_ is left out here, so its
        // numbers run on through the whole table.
        dky_ = dka_ = txm_ = txi_ = 0;
        txn_ = 1;
        refMode_ = 0;
        // f is local, so add() may be used only until figure_ is cleared below.
        figure_ = &f;
        while (cur_.tok != T_FIE) element();
        advance();
        out_.figures.push_back(std::move(f));
        figure_ = nullptr;
    }

    // The element takes the dky_ and dka_ of this moment; a later DKY does not change it. The
    // reference holds only until the next element is added, since the vector may move its
    // contents.
    FigElement& add(FigElement::Kind kind) {
        figure_->elements.emplace_back();
        FigElement& e = figure_->elements.back();
        e.kind = kind;
        e.dky = dky_;
        e.dka = dka_;
        return e;
    }

    // value can be raw integer bytes with zeros among them, so its size counts and it must not be
    // read as a C string.
    void info(const std::string& name, std::string value, int kind) {
        FigElement& e = add(FigElement::Info);
        e.text = name;
        e.value = std::move(value);
        e.valueKind = kind;
    }
    // The closing NUL belongs to the value: a text of three bytes gives a value of four.
    void textInfo(const std::string& name, const std::string& text) {
        info(name, text + std::string(1, '\0'), 1);
    }

    // Takes pairs until something other than a number comes. No element begins with a number, so
    // nothing of the next one is swallowed; an odd count fails in point().
    void pointList(int link) {
        FigElement& s = add(FigElement::String);
        FigPoint first = point();
        first.link = 3;
        s.points.push_back(first);
        while (cur_.tok == T_NUMBER) {
            FigPoint p = point();
            p.link = link;
            s.points.push_back(p);
        }
    }

    // Chooses among the arcs of radius |r| from a to b. A positive r runs counter-clockwise and a
    // negative one clockwise; choice 1 takes the longer arc, any other value the shorter.
    void arc(const Token& at, FigPoint a, FigPoint b, long long r, long long choice) {
        // In symbol tables the radius grows by a tenth of a table unit, so that a radius of
        // exactly half the chord still reaches both points after rounding.
        double R = static_cast<double>(r < 0 ? -r : r) * kUnit + (sheets_ ? 0.0 : 0.000001);
        double c[4];
        int n = circleCentres(a.x, a.y, b.x, b.y, R, c);
        if (n == 0) {
            note(at, "kein Bogen mit dem Radius " + std::to_string(r) + " durch die beiden Punkte");
            return;
        }
        if (n == 1) {
            c[2] = c[0];
            c[3] = c[1];
        }
        double s = choice == 1 ? -1 : 1, t = r > 0 ? 1 : -1;
        // The first centre lies left of the way from a to b, where the counter-clockwise sweep is
        // the short one; about the second centre it is the long one.
        double wa = sweptAngle(std::atan2(a.y - c[1], a.x - c[0]), std::atan2(b.y - c[1], b.x - c[0]));
        double wb = sweptAngle(std::atan2(a.y - c[3], a.x - c[2]), std::atan2(b.y - c[3], b.x - c[2]));
        // For a = (0, 0), b = (1, 0) and radius 1 the sweeps are 60 and 300 degrees. With choice 0
        // a positive r takes the 60. A negative r takes the 300, because the clockwise arc is the
        // remaining 60 degrees of that circle.
        bool takeA = s * t == -1 ? wa >= wb : wa <= wb;
        double cx = takeA ? c[0] : c[2], cy = takeA ? c[1] : c[3], w = takeA ? wa : wb;
        // m is the bearing of the middle of the sweep. For a negative r the factor t moves the
        // point to the opposite side of the circle, the middle of the remaining arc. The example
        // gives (0.5, -0.134) for positive and (0.5, 0.134) for negative r.
        double m = std::atan2(a.y - cy, a.x - cx) + w / 2;
        FigElement& e = add(FigElement::String);
        a.link = 3;
        e.points.push_back(a);
        e.points.push_back({cx + t * R * std::cos(m), cy + t * R * std::sin(m), 2});
        b.link = 2;
        e.points.push_back(b);
    }

    void text(const Token& at) {
        FigPoint p = point();
        long long a = number();
        // Built outside the figure and added at the end, because a text that is not made must
        // still have its tokens read, the trailing flags included.
        FigElement e;
        e.kind = FigElement::Text;
        e.dky = dky_;
        e.points.push_back(p);
        e.angle = radians(a);
        e.mode = sheets_ ? 1 : txn_;
        bool make = true;
        if (cur_.tok == T_STRING) {
            e.text = cp1252ToUtf8(cur_.text);
            advance();
            e.dka = sheets_ ? 0 : dka_;
            e.font = txm_;
            e.size = txi_;
        } else if (cur_.tok == T_WORD) {
            Token w = cur_;
            advance();
            e.dka = sheets_ ? 0 : dka_;
            e.font = txm_;
            e.size = txi_;
            // #NAME becomes %NAME%. An unquoted keyword cannot serve as text, as it does not
            // arrive as a T_WORD.
            if (w.text[0] == '#')
                e.text = "%" + cp1252ToUtf8(w.text.substr(1)) + "%";
            else if (sheets_)
                e.text = cp1252ToUtf8(w.text);
            else {
                note(w, "Text \"" + cp1252ToUtf8(w.text) + "\" ohne # wird nicht angelegt");
                make = false;
            }
        } else if (cur_.tok == T_NUMBER) {
            advance(); // the second number is read and not used
            if (cur_.tok != T_STRING) syntax(cur_);
            e.text = cp1252ToUtf8(cur_.text);
            advance();
            // This form takes the font from TXI instead of TXM and keeps dka_ in both dialects.
            e.angle2 = e.angle;
            e.dka = dka_;
            e.font = txi_;
            e.size = 0;
        } else {
            syntax(cur_);
        }
        // In sheet headers a number here stays unread, and element() then rejects it.
        if (!sheets_ && cur_.tok == T_NUMBER) e.flags = static_cast<int>(number(0, 0xFFFF));
        (void)at;
        refMode_ = 0;
        if (make) figure_->elements.push_back(std::move(e));
    }

    // What a frame makes depends on the REF before it: a drawn rectangle for mode 0, an
    // information element with the corners for 1 and 2.
    void frame() {
        FigPoint a = point(), b = point();
        if (refMode_ == 0) {
            FigElement& s = add(FigElement::String);
            s.points = {{a.x, a.y, 3}, {b.x, a.y, 1}, {b.x, b.y, 1}, {a.x, b.y, 1}, {a.x, a.y, 1}};
            return;
        }
        // Returning before the reset leaves the mode in force for the following elements.
        if (refMode_ != 1 && refMode_ != 2) return; // the mode stays
        char box[160];
        std::snprintf(box, sizeof box, "%f %f %f %f", a.x, a.y, b.x, b.y);
        // Each detail frame needs its own REF 2, since the mode is cleared below; the names run
        // Detail1, Detail2 and so on.
        if (refMode_ == 1)
            textInfo("Range", box);
        else
            textInfo("Detail" + std::to_string(detail_++), box);
        refMode_ = 0;
    }

    void element() {
        // Kept because the branches advance past the keyword but still need its kind and its
        // place.
        Token at = cur_;
        switch (cur_.tok) {
        case T_REF:
            advance();
            if (sheets_) {
                // The mode waits for a FRM or SYM. Of the other sheet-header elements only TXM
                // leaves it standing; the rest set it back to 0.
                refMode_ = static_cast<int>(number());
            } else {
                auto x = static_cast<int16_t>(number(-32768, 32767));
                auto y = static_cast<int16_t>(number(-32768, 32767));
                info("RefX", bytesOf(&x, 2), 4);
                info("RefY", bytesOf(&y, 2), 4);
            }
            return;
        case T_DKY:
            advance();
            dky_ = static_cast<int>(number(0, 65535));
            refMode_ = 0;
            return;
        case T_DKA:
            advance();
            dka_ = static_cast<int>(number(0, 65535));
            refMode_ = 0;
            return;
        case T_TXM:
            advance();
            txm_ = static_cast<int>(number(0, 65535));
            return;
        case T_TXN:
            advance();
            txn_ = static_cast<int>(number(0, 65535));
            return;
        case T_TXI:
            advance();
            txi_ = static_cast<int>(number(0, 65535));
            refMode_ = 0;
            return;
        case T_SYD: {
            advance();
            auto v = static_cast<int32_t>(number());
            info("SYD", bytesOf(&v, 4), sheets_ ? 4 : 6);
            refMode_ = 0;
            return;
        }
        case T_QTX: {
            advance();
            Token n = expect(T_STRING);
            Token v = expect(T_STRING);
            if (n.text.empty()) fail(n, "leerer Attributname");
            textInfo(cp1252ToUtf8(n.text), cp1252ToUtf8(v.text));
            return;
        }
        case T_TEX:
            advance();
            text(at);
            return;
        case T_LIN:
        case T_PLG:
        case T_IPO: {
            advance();
            pointList(at.tok == T_IPO ? 4 : 1);
            if (at.tok == T_PLG) {
                FigElement& s = figure_->elements.back();
                // Closes the polygon with a copy of the first point, linked as a line because link
                // 3 would start a new one. Three points in the table give four here.
                FigPoint first = s.points.front();
                first.link = 1;
                s.points.push_back(first);
            }
            refMode_ = 0;
            return;
        }
        case T_CIT: {
            advance();
            FigPoint c = point();
            double r = static_cast<double>(number()) * kUnit;
            FigElement& s = add(FigElement::String);
            // Two half circles, each given by start, middle and end: from the right over the
            // bottom to the left, then over the top back to the right.
            s.points = {{c.x + r, c.y, 3}, {c.x, c.y - r, 2}, {c.x - r, c.y, 2}, {c.x, c.y + r, 2}, {c.x + r, c.y, 2}};
            refMode_ = 0;
            return;
        }
        case T_CSP: {
            advance();
            FigPoint a = point(), b = point();
            long long r = number();
            long long choice = cur_.tok == T_NUMBER ? number() : 0;
            arc(at, a, b, r, choice);
            refMode_ = 0;
            return;
        }
        case T_RASTER: {
            advance();
            Token s1 = expect(T_STRING);
            Token s2 = expect(T_STRING);
            FigPoint a = point(), b = point();
            FigElement& e = add(FigElement::Raster);
            e.points.push_back(a);
            e.x2 = b.x;
            e.y2 = b.y;
            e.text = cp1252ToUtf8(s1.text);
            e.format = cp1252ToUtf8(s2.text);
            return;
        }
        case T_SYM: {
            advance();
            int n = static_cast<int>(number(-32768, 32767));
            FigPoint p = point();
            long long a = number();
            FigElement& e = add(FigElement::Symbol);
            e.number = n;
            e.points.push_back(p);
            e.angle = radians(a);
            // e must not be used after this call, which adds another element.
            if (sheets_ && refMode_ == 20 && n != 0) textInfo("Nordpfeil", std::to_string(n));
            refMode_ = 0;
            return;
        }
        case T_ICO: {
            advance();
            long long n = number(0, 2147483647LL);
            // ICO n x y or ICO n m x y: the count of the numbers that follow decides.
            std::vector<long long> v;
            while (cur_.tok == T_NUMBER) v.push_back(number());
            // All numbers were collected first because only their count tells whether a size is
            // present; x and y are the last two either way.
            if (v.size() != 2 && v.size() != 3) fail(at, "ICO braucht Nummer, [Größe,] x und y");
            long long m = v.size() == 3 ? v[0] : 5;
            int k = n > 30000 ? 2 : n > 20000 ? 1 : 0;
            FigElement& e = add(FigElement::PointElement);
            // ICO 20003 0 0 has n % 10000 = 3, the default m = 5 and k = 1, so the code is 1000 +
            // 81 + 15 + 1 = 1097.
            e.code = static_cast<int>(1000 + 27 * (n % 10000) + 3 * m + k);
            e.points.push_back({static_cast<double>(v[v.size() - 2]) * kUnit, static_cast<double>(v.back()) * kUnit, 1});
            return;
        }
        case T_FRM:
            advance();
            frame();
            return;
        default:
            syntax(cur_);
        }
    }

    bool sheets_;
    const IncludeOpener& include_;
    FigureTable& out_;
    TableInput in_;
    Token cur_;
    Figure* figure_ = nullptr;
    int dky_ = 0, dka_ = 0, txm_ = 0, txi_ = 0, txn_ = 1, refMode_ = 0, detail_ = 1;
};

} // namespace

// Both centres lie on the perpendicular through the middle of the chord, at distance h from it.
// The one left of the way from a to b comes first, and arc() relies on that order. When 0 is
// returned, c is not written.
int circleCentres(double ax, double ay, double bx, double by, double r, double c[4]) {
    double dx = bx - ax, dy = by - ay;
    double d2 = dx * dx + dy * dy;
    if (d2 <= 0 || r <= 0) return 0;
    double h2 = r * r - d2 / 4;
    // A slightly negative h2 is taken as rounding and h becomes 0: points (0, 0) and (2, 0) with r
    // = 1 give the single centre (1, 0).
    if (h2 < -1e-12 * r * r) return 0;
    double h = h2 > 0 ? std::sqrt(h2) : 0;
    double d = std::sqrt(d2);
    double mx = (ax + bx) / 2, my = (ay + by) / 2;
    double ux = -dy / d, uy = dx / d;
    c[0] = mx + h * ux;
    c[1] = my + h * uy;
    c[2] = mx - h * ux;
    c[3] = my - h * uy;
    return h > 0 ? 2 : 1;
}

// Equal bearings give a full turn, not 0. From 170 to -170 degrees the difference is -340, and one
// added turn makes it 20.
double sweptAngle(double b1, double b2) {
    double w = b2 - b1;
    while (w <= 0) w += 2 * kPi;
    while (w > 2 * kPi) w -= 2 * kPi;
    return w;
}

bool parseFigureTable(const std::string& path, const std::string& bytes, FigureDialect dialect,
                      const IncludeOpener& include, FigureTable& out, TableError& error) {
    // The parser lives for this one call, so state such as the detail count starts afresh with
    // each table. It signals errors by throwing, not by a return value.
    return runTableParser(path, out, error, [&] {
        Parser p(dialect, include, out);
        p.run(path, bytes);
    });
}

} // namespace tervalo::tables
