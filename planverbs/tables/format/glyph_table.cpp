/*
 * Reads two text formats into a GlyphTable: width tables, where characters share numbered drawing
 * items, and geometry tables, where each glyph owns its records. WidthParser first collects the
 * characters with their widths and item numbers, then runs through the drawing items and adds each
 * one's points to the characters that listed it. GeometryParser gathers the glyph names in one
 * pass and builds the elements in a second, so references can point forward. Both throw a Failure
 * at the first error, inside runTableParser.
 */
#include "glyph_table.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

namespace tervalo::tables {
namespace {

constexpr double kPi = 3.141592653589793;
// The longest word accepted: the tests use "greater than", so 231 characters pass and the 232nd
// fails.
constexpr std::size_t kTokenLimit = 231;
// Compared with coordinates already scaled by kGlyphGrid, not with the table's own grid numbers.
constexpr double kSame = 0.00000005;

using Failure = TableFailure;

// ---- Width tables ----
enum Tok { T_END, T_CHAR, T_BLANK, T_VALUE, T_COMMA, T_DKY, T_DKA, T_LIN, T_PLG, T_CIT, T_CSP, T_IPO, T_KEY };

constexpr struct {
    const char* word;
    Tok tok;
} kKeywords[] = {{"DKY", T_DKY}, {"DKA", T_DKA}, {"LIN", T_LIN}, {"PLG", T_PLG},
                 {"CIT", T_CIT}, {"CSP", T_CSP}, {"IPO", T_IPO}, {"KEY", T_KEY}};

struct Token {
    Tok tok = T_END;
    std::string text;
    std::string file;
    int line = 0;
};

// A parser with one token of lookahead in cur_. The lexer and the grammar share characters_: while
// it is set, the first word of a line names a character; afterwards every word that is not a
// keyword is a value.
class WidthParser {
  public:
    WidthParser(GlyphTable& out) : out_(out) {}

    // The character section has to be complete before the first drawing item, because points go
    // only to characters already entered in items_.
    void run(const std::string& path, const std::string& bytes) {
        TableError e;
        if (!in_.start(path, bytes, e)) throw Failure{e};
        advance();
        while (cur_.tok == T_CHAR || cur_.tok == T_BLANK || cur_.tok == T_COMMA) characterLine();
        while (cur_.tok != T_END) drawingItem();
    }

  private:
    static bool separator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

    // Classifies a word by its place as well as its text. In the character section "A 10 3" gives
    // T_CHAR, T_VALUE, T_VALUE, while a line that opens with the longer word "10" gives T_BLANK. A
    // single digit opening a line is therefore a character, not a number.
    Token lex() {
        Token t;
        int c;
        bool comma = false;
        for (;;) {
            c = in_.get();
            if (c == ',' && characters_ && in_.line() != previousLine_) {
                comma = true; // a comma that opens a line in the character section defines the comma
                break;
            }
            if (c == -1 || !separator(c)) break;
        }
        t.file = in_.file();
        t.line = in_.line();
        bool first = t.line != previousLine_;
        previousLine_ = t.line;
        if (c == -1) return t;
        if (comma) {
            t.tok = T_COMMA;
            t.text = ",";
            return t;
        }
        for (;;) {
            // A quote takes everything up to the closing quote, separators included, and ends the
            // word there. Text before the quote stays part of the same word.
            if (c == '"') {
                while ((c = in_.get()) != -1 && c != '"') {
                    t.text += static_cast<char>(c);
                    if (t.text.size() > kTokenLimit) fail(t, "Wort länger als 231 Zeichen");
                }
                break;
            }
            t.text += static_cast<char>(c);
            if (t.text.size() > kTokenLimit) fail(t, "Wort länger als 231 Zeichen");
            c = in_.get();
            // The last token counts also when the file ends right behind it.
            if (c == -1 || separator(c)) break;
        }
        for (const auto& k : kKeywords)
            if (t.text == k.word) {
                // Switched off here rather than in the parser, because the lookahead may fetch the
                // next word before the parser acts on the keyword. Coordinates continued on a new
                // line would otherwise be taken for characters.
                characters_ = false;
                t.tok = k.tok;
                return t;
            }
        if (characters_ && first)
            t.tok = t.text.size() == 1 ? T_CHAR : T_BLANK;
        else
            t.tok = T_VALUE;
        return t;
    }

    void advance() { cur_ = lex(); }

    // Uses the file and line kept in the token, since the input may already have moved on by one
    // token.
    [[noreturn]] void fail(const Token& t, const std::string& message) {
        throw Failure{TableError{t.file, t.line, message}};
    }
    [[noreturn]] void syntax(const Token& t) {
        if (t.tok == T_END) fail(t, "Syntaxfehler: Tabelle endet vorzeitig");
        fail(t, "Syntaxfehler bei \"" + cp1252ToUtf8(t.text) + "\"");
    }

    long long numberOf(const Token& t, long long low, long long high) {
        long long v;
        if (!wordToInteger(t.text, v)) fail(t, "Zahl erwartet: \"" + cp1252ToUtf8(t.text) + "\"");
        if (v < low || v > high)
            fail(t, "Zahl " + std::to_string(v) + " außerhalb von " + std::to_string(low) + " bis " +
                        std::to_string(high));
        return v;
    }
    long long value(long long low, long long high) {
        if (cur_.tok != T_VALUE) syntax(cur_);
        // Copied because advance() overwrites cur_, while the range check still needs the text and
        // position.
        Token t = cur_;
        advance();
        return numberOf(t, low, high);
    }

    // A width as the work file keeps it: the table's width times 1.6, cut toward zero.
    int width(const Token& t) {
        // The upper limit keeps the result within a signed 16-bit number: 20479 * 1.6 is 32766.4,
        // cut to 32766. A width of 7 becomes 11.
        long long w = numberOf(t, 0, 20479);
        return static_cast<int>(static_cast<double>(w) * 1.6);
    }

    // Gives the glyph its one String element at once, which addPoint() relies on when it takes
    // elements.front(). The reference returned does not outlive the next glyph added, so callers
    // that need the glyph later keep its index.
    Glyph& newGlyph(int code, int w) {
        out_.glyphs.emplace_back();
        Glyph& g = out_.glyphs.back();
        g.code = code;
        g.width = w;
        g.elements.emplace_back();
        g.elements.back().kind = FigElement::String;
        ++out_.characterLines;
        return g;
    }

    // Reads one character with its width and the items that draw it. The list ends with the line,
    // as the first word of the next line is no longer a T_VALUE.
    void characterLine() {
        Token t = cur_;
        advance();
        if (t.tok == T_BLANK) {
            std::size_t g = out_.glyphs.size();
            // The opening word is itself the width of the blank: a line "10" gives code 32 and
            // width 16. It is filed under item 0, which no drawing item reaches because item_
            // starts at 1.
            newGlyph(32, width(t));
            items_[0].insert(items_[0].begin(), g);
            return;
        }
        int code = static_cast<unsigned char>(t.text[0]);
        // The second definition of a capital stands for its small letter: the first "A" gets code
        // 65, the second 97. A third would get 65 again, as only a count of exactly 2 shifts the
        // code.
        if (code >= 'A' && code <= 'Z' && ++letters_[code - 'A'] == 2) code += 'a' - 'A';
        if (cur_.tok != T_VALUE) syntax(cur_);
        Token w = cur_;
        advance();
        std::size_t g = out_.glyphs.size();
        newGlyph(code, width(w));
        while (cur_.tok == T_VALUE) {
            int item = static_cast<int>(value(0, 65535));
            auto& list = items_[item];
            list.insert(list.begin(), g);
        }
    }

    std::vector<double> values() {
        std::vector<double> v;
        while (cur_.tok == T_VALUE) v.push_back(static_cast<double>(value(-1000000, 1000000)));
        return v;
    }

    // Adds a point to every character listed under the current item; a point on the last point of a
    // character's outline continues it.
    void addPoint(double gx, double gy, int link) {
        // Grid height 48 becomes y = 0, and lower grid values become negative.
        double x = gx * kGlyphGrid, y = (gy - 48) * kGlyphGrid;
        for (std::size_t g : *listed_) {
            auto& pts = out_.glyphs[g].elements.front().points;
            // The skipped point's link is dropped too. After "LIN 0 48 10 48", an item "LIN 10 48
            // 10 60" adds only its second point, so no new start interrupts the outline. It also
            // keeps a character that lists one item twice from getting each point twice.
            if (!pts.empty() && std::fabs(pts.back().x - x) < kSame && std::fabs(pts.back().y - y) < kSame)
                continue;
            pts.push_back({x, y, link});
        }
    }

    // Draws a circular arc from the first point to the second as short steps. Up to two centres
    // fit the radius; the sign of r and the choice value together select the one with the larger
    // or the smaller sweep, and the sign of r alone sets the direction of the steps.
    void arc(const Token& at, double x1, double y1, double x2, double y2, double r, double choice) {
        double R = std::fabs(r) * kGlyphGrid;
        double ax = x1 * kGlyphGrid, ay = (y1 - 48) * kGlyphGrid, bx = x2 * kGlyphGrid, by = (y2 - 48) * kGlyphGrid;
        double s1 = choice == 1 ? -1 : 1, s2 = r > 0 ? 1 : -1;
        double c[4];
        int n = circleCentres(ax, ay, bx, by, R, c);
        if (n == 0) {
            // Only a note, not an error: the item adds no points but still uses up its number, so
            // later items keep theirs.
            out_.notes.push_back({at.file, at.line,
                                  "Element " + std::to_string(item_) + ": kein Bogen mit dem Radius durch die Punkte"});
            return;
        }
        if (n == 1) {
            // With a single centre both candidates are made equal, so the comparison below needs
            // no special case.
            c[2] = c[0];
            c[3] = c[1];
        }
        double a = sweptAngle(std::atan2(ay - c[1], ax - c[0]), std::atan2(by - c[1], bx - c[0]));
        double b = sweptAngle(std::atan2(ay - c[3], ax - c[2]), std::atan2(by - c[3], bx - c[2]));
        bool takeA = s1 * s2 == -1 ? std::fabs(a) >= std::fabs(b) : std::fabs(a) <= std::fabs(b);
        double cx = takeA ? c[0] : c[2], cy = takeA ? c[1] : c[3];
        double w = s1 == -1 ? std::max(a, b) : std::min(a, b);
        // More steps for a longer sweep: 100 degrees takes 4 steps of 25 degrees, 300 degrees
        // takes 12 of 25.
        int segments = std::fabs(w) > 1.5 * kPi ? 12 : std::fabs(w) > kPi ? 8 : std::fabs(w) > kPi / 2 ? 4 : 2;
        double beta = std::atan2(ay - cy, ax - cx);
        // Undoes the scaling and the shift by 48 that addPoint() applies again, as the arc is
        // computed in scaled units.
        auto grid = [&](double x, double y, int link) { addPoint(x / kGlyphGrid, y / kGlyphGrid + 48, link); };
        grid(cx + R * std::cos(beta), cy + R * std::sin(beta), 3);
        for (int i = 1; i < segments; ++i) {
            double t = beta + s2 * std::fabs(w) * i / segments;
            grid(cx + R * std::cos(t), cy + R * std::sin(t), 2);
        }
        // The end is the point given in the table, not a computed one, so an item that starts
        // there is recognised as a continuation.
        grid(bx, by, 2);
    }

    // Handles one item and adds its points to the characters that listed its number. An item
    // nobody listed is still parsed and counted, since the numbering rests on position alone.
    void drawingItem() {
        Token at = cur_;
        static const std::vector<std::size_t> none;
        auto it = items_.find(item_);
        listed_ = it == items_.end() ? &none : &it->second;
        switch (at.tok) {
        case T_DKY:
        case T_DKA:
            advance();
            // The number is checked and dropped, yet the item counts like the others in the
            // numbering.
            value(-1000000, 1000000);
            break;
        case T_LIN:
        case T_PLG:
        case T_IPO: {
            advance();
            std::vector<double> v = values();
            if (v.empty()) syntax(cur_);
            int link = at.tok == T_IPO ? 4 : 1;
            // An odd count reuses the last x as its y: "LIN 10 20 30" gives the points (10, 20)
            // and (30, 30).
            double fx = v[0], fy = v.size() > 1 ? v[1] : v[0];
            for (std::size_t i = 0; i < v.size(); i += 2) {
                double x = v[i], y = i + 1 < v.size() ? v[i + 1] : v[i];
                addPoint(x, y, i == 0 ? 3 : link);
            }
            // Closes the polygon at its first point; if the table already repeated that point,
            // addPoint() drops this one.
            if (at.tok == T_PLG) addPoint(fx, fy, 1);
            break;
        }
        case T_CIT: {
            advance();
            std::vector<double> v = values();
            if (v.size() != 3) fail(at, "CIT braucht Mittelpunkt x y und Radius");
            double r = v[2];
            // Sixteen steps of 22.5 degrees, starting at the right and ending on the start point.
            // For "CIT 10 48 5" the start is (15, 48) and step 4 is (10, 53).
            addPoint(v[0] + r, v[1], 3);
            for (int i = 1; i < 16; ++i)
                addPoint(v[0] + r * std::cos(2 * kPi * i / 16), v[1] + r * std::sin(2 * kPi * i / 16), 2);
            addPoint(v[0] + r, v[1], 2);
            break;
        }
        case T_CSP: {
            advance();
            std::vector<double> v = values();
            if (v.size() != 5 && v.size() != 6) fail(at, "CSP braucht zwei Punkte, den Radius und die Wahl");
            arc(at, v[0], v[1], v[2], v[3], v[4], v.size() == 6 ? v[5] : 0);
            break;
        }
        default:
            syntax(at);
        }
        ++item_;
    }

    GlyphTable& out_;
    TableInput in_;
    Token cur_;
    bool characters_ = true;
    int previousLine_ = 0;
    int item_ = 1;
    int letters_[26] = {};
    std::map<int, std::vector<std::size_t>> items_; // item number -> the characters drawn with it, newest first
    // Points into items_ or at an empty list. It stays valid because items_ no longer changes once
    // drawing items are read.
    const std::vector<std::size_t>* listed_ = nullptr;
};

// ---- Geometry tables ----
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream s(line);
    std::string x;
    while (s >> x) w.push_back(x);
    return w;
}

// Builds glyphs from lines: "**" opens a glyph, and the records after it belong to that glyph
// until the next "**".
class GeometryParser {
  public:
    GeometryParser(int set, GlyphTable& out) : set_(set), out_(out) {}

    void run(const std::string& path, const std::string& raw) {
        std::string bytes, message;
        if (!tableBytesToCp1252(raw, bytes, message))
            throw Failure{TableError{path, 0, "nicht in Codeseite 1252 lesbar (" + message + ")"}};
        path_ = path;
        std::vector<std::string> lines;
        std::string cur;
        for (char c : bytes) {
            // A zero byte ends the table; whatever follows it is ignored.
            if (c == 0) break;
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else if (c != '\r') {
                cur += c;
            }
        }
        if (!cur.empty()) lines.push_back(cur);
        // First pass: the glyph names, so that a reference may name a later glyph.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].size() > 499) fail(i, "Zeile länger als 499 Zeichen");
            // The same test opens a glyph in record(), so entry k of names_ belongs to glyph k,
            // whose code is k + 1.
            if (lines[i].compare(0, 2, "**") != 0) continue;
            std::vector<std::string> w = wordsOf(lines[i].substr(2));
            if (w.empty()) fail(i, "Zeichen ohne Namen");
            if (w[0].size() > 9) fail(i, "Zeichenname länger als 9 Zeichen");
            if (names_.size() >= static_cast<std::size_t>(kGeometryGlyphs)) fail(i, "mehr als 512 Zeichen");
            names_.push_back(w[0]);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) record(i, lines[i]);
    }

  private:
    [[noreturn]] void fail(std::size_t line, const std::string& message) {
        throw Failure{TableError{path_, static_cast<int>(line) + 1, message}};
    }

    // Scales by 0.00001 in single precision: "250000" becomes about 2.5, with float rounding.
    double coord(std::size_t line, const std::string& w) {
        double v;
        if (!wordToReal(w, v)) fail(line, "Zahl erwartet: \"" + cp1252ToUtf8(w) + "\"");
        return static_cast<double>(static_cast<float>(v) * 0.00001f);
    }
    double plain(std::size_t line, const std::string& w) {
        double v;
        if (!wordToReal(w, v)) fail(line, "Zahl erwartet: \"" + cp1252ToUtf8(w) + "\"");
        return static_cast<float>(v);
    }
    void integer(std::size_t line, const std::string& w) {
        long long v;
        if (!wordToInteger(w, v)) fail(line, "Zahl erwartet: \"" + cp1252ToUtf8(w) + "\"");
    }
    // Has to run before a record's fields are indexed, as it guarantees at least n words. Fields 1
    // and 2 must be integers, but their values are not used; extra fields are accepted.
    void need(std::size_t line, const std::vector<std::string>& w, std::size_t n, const char* what) {
        if (w.size() < n) fail(line, std::string(what) + " mit zu wenigen Feldern");
        integer(line, w[1]);
        integer(line, w[2]);
    }

    FigElement& element(FigElement::Kind kind) {
        Glyph& g = out_.glyphs.back();
        g.elements.emplace_back();
        g.elements.back().kind = kind;
        return g.elements.back();
    }

    void record(std::size_t line, const std::string& text) {
        if (text.compare(0, 2, "**") == 0) {
            out_.glyphs.emplace_back();
            // Taken after the glyph was added, so codes start at 1.
            out_.glyphs.back().code = static_cast<int>(out_.glyphs.size());
            out_.glyphs.back().width = 200;
            return;
        }
        std::vector<std::string> w = wordsOf(text);
        if (w.empty() || out_.glyphs.empty()) return; // records before the first glyph do not count
        // A kind not handled below is passed over without an error.
        const std::string& kind = w[0];
        if (kind == "LI") {
            need(line, w, 7, "LI");
            FigElement& s = element(FigElement::String);
            s.points = {{coord(line, w[3]), coord(line, w[4]), 3}, {coord(line, w[5]), coord(line, w[6]), 1}};
        } else if (kind == "KR") {
            need(line, w, 6, "KR");
            double cx = coord(line, w[3]), cy = coord(line, w[4]), r = coord(line, w[5]);
            FigElement& s = element(FigElement::String);
            // A circle through its four quarter points: left, top, right, bottom and left again.
            s.points = {{cx - r, cy, 3}, {cx, cy + r, 2}, {cx + r, cy, 2}, {cx, cy - r, 2}, {cx - r, cy, 2}};
        } else if (kind == "BO") {
            need(line, w, 9, "BO");
            FigElement& s = element(FigElement::String);
            s.points = {{coord(line, w[3]), coord(line, w[4]), 3},
                        {coord(line, w[5]), coord(line, w[6]), 2},
                        {coord(line, w[7]), coord(line, w[8]), 2}};
        } else if (kind == "TX") {
            need(line, w, 13, "TX");
            FigElement& t = element(FigElement::Text);
            t.points.push_back({coord(line, w[3]), coord(line, w[4]), 1});
            double height = plain(line, w[5]);
            // The work file keeps a text's size in hundredths as a 16-bit number.
            double size = std::trunc(height * 100);
            // The negated form refuses a NaN as well, which two plain "less than" or "greater
            // than" tests would let through.
            if (!(size >= INT16_MIN && size <= INT16_MAX))
                fail(line, "Texthöhe " + cp1252ToUtf8(w[5]) + " außerhalb von -327.68 bis 327.67");
            t.angle = plain(line, w[6]);
            t.mode = w[7] == "Z" ? 3 : 1;
            t.font = 1;
            t.size = static_cast<int16_t>(size);
            t.text = cp1252ToUtf8(w[12]);
        } else if (kind == "SY") {
            // Turns a reference to another glyph into a one-character text in font set_, whose
            // character code is that glyph's number. Where a name occurs twice, the first glyph
            // wins.
            need(line, w, 9, "SY");
            std::size_t j = 0;
            for (std::size_t k = 0; k < names_.size(); ++k)
                if (names_[k] == w[5]) {
                    j = k + 1;
                    break;
                }
            if (!j) fail(line, "Verweis auf unbekanntes Zeichen \"" + cp1252ToUtf8(w[5]) + "\"");
            // The number has to fit the single byte that the text is made from.
            if (j > 255) fail(line, "Verweis auf Zeichen " + std::to_string(j) + " jenseits von 255");
            FigElement& t = element(FigElement::Text);
            t.points.push_back({coord(line, w[3]), coord(line, w[4]), 1});
            // Converts degrees to radians, so 90 becomes about 1.5708; the angle of a TX record is
            // taken as it stands.
            t.angle = plain(line, w[7]) * (1.0 / 180.0) * kPi;
            t.font = set_;
            t.size = 100;
            t.mode = 1;
            // The byte is read as code page 1252, so a number above 127 takes more than one byte
            // in the stored text.
            t.text = cp1252ToUtf8(std::string(1, static_cast<char>(j)));
        }
    }

    int set_;
    GlyphTable& out_;
    std::string path_;
    std::vector<std::string> names_;
};

} // namespace

bool parseWidthTable(const std::string& path, const std::string& bytes, GlyphTable& out, TableError& error) {
    return runTableParser(path, out, error, [&] {
        WidthParser p(out);
        p.run(path, bytes);
    });
}

// The set number serves only as the font of SY references; it does not affect the glyph codes.
bool parseGeometryTable(const std::string& path, const std::string& bytes, int set, GlyphTable& out,
                        TableError& error) {
    return runTableParser(path, out, error, [&] {
        GeometryParser p(set, out);
        p.run(path, bytes);
    });
}

} // namespace tervalo::tables
