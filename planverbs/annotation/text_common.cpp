/*
 * Derives positions and directions from drawing elements, and checks or reshapes text content. The
 * two geometry functions read points and settings and take their angles from raba_bearing, one at
 * a string's open point, the other at a foot on a piece. The content check decodes UTF-8 one code
 * point at a time and looks each up in the character tables; it first probes whether the font has
 * a table at all, so that a font without one does not reject every text. Failure is returned as
 * false, or as direction 0, which a caller cannot tell from a real direction of 0.
 */
#include <cctype>
#include <cmath>
#include <cstring>

#include "annotation/anno_common.h"
#include "annotation/text_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kCharacterTables = 65532;

// The next code point; false for a broken or overlong sequence.
bool nextCodePoint(const char*& p, uint32_t& cp) {
    auto c = static_cast<unsigned char>(*p++);
    if (c < 0x80) {
        cp = c;
        return true;
    }
    // Continuation bytes to expect for this lead byte. A stray continuation byte, C0, C1 and
    // anything from F5 up cannot start a sequence and give -1.
    int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (more < 0) return false;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three more
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    cp = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        auto n = static_cast<unsigned char>(*p);
        // A terminator inside a sequence fails here before p passes it, so the string is not read
        // beyond its end.
        if ((n & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (n & 0x3F);
        ++p;
    }
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    return cp >= least[more] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Whether character table `font` is loaded: it has a glyph of some printable ASCII character.
bool fontLoaded(DBSegment* tables, int font) {
    for (uint32_t c = 33; c < 127; ++c)
        if (DBobjectFromID2(tables, static_cast<uint32_t>(font) * 256 + c, 0)) return true;
    return false;
}
} // namespace

bool text_referenceOf(WorkFile* ctx, DBElement* e, double& x, double& y, double& angle) {
    if (auto* t = DBcast<DBText>(e)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) return false;
        x = ts.x, y = ts.y, angle = ts.angle;
        return true;
    }
    if (auto* s = DBcast<DBSymbol>(e)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) != 0) return false;
        x = ss.x, y = ss.y, angle = ss.angle;
        return true;
    }
    if (auto* s = DBcast<DBString>(e)) {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p || DBownerOfPoint(p) != s) p = DBfirstPointOfString(s);
        if (!p || !anno_pointXY(p, x, y)) return false;
        double ox, oy;
        if (DBPoint* n = DBnextPointOfString(p); n && anno_pointXY(n, ox, oy)) {
            angle = raba_bearing(x, y, ox, oy);
            return true;
        }
        // At the last point the bearing runs from the previous point to this one, so the angle
        // still follows the string's order. A string with a single point returns false although x
        // and y are already set.
        if (DBPoint* b = DBpreviousPointOfString(p); b && anno_pointXY(b, ox, oy)) {
            angle = raba_bearing(ox, oy, x, y);
            return true;
        }
    }
    return false;
}

double text_pieceDirection(DBPoint* point, uint32_t flags, double fx, double fy) {
    DBPoint* a = point;
    DBPoint* b = nullptr;
    if (flags & PATH_BEFORE_POINT) {
        b = a;
        a = DBpreviousPointOfString(b);
    } else {
        b = DBnextPointOfString(a);
    }
    double ax, ay, bx, by;
    if (!a || !b || !anno_pointXY(a, ax, ay) || !anno_pointXY(b, bx, by)) return 0;
    if (anno_linkCode(b) != 2) return raba_bearing(ax, ay, bx, by);
    // An arc: start, middle and end. A piece that begins at the middle point shifts the three back by one.
    DBPoint *s = a, *m = b, *e = DBnextPointOfString(b);
    if (flags & (PATH_ARC_SECOND_HALF)) {
        s = DBpreviousPointOfString(a);
        m = a;
        e = b;
    }
    double sx, sy, mx, my, ex, ey, cx, cy, r;
    if (!s || !e || !anno_pointXY(s, sx, sy) || !anno_pointXY(m, mx, my) || !anno_pointXY(e, ex, ey) ||
        !raba_arcFrom3Points(sx, sy, mx, my, ex, ey, &cx, &cy, &r))
        return 0;
    double angle = raba_bearing(cx, cy, fx, fy) + kPi / 2;
    // A bearing of 1.75π becomes 2.25π with the quarter turn and is brought back to 0.25π.
    if (angle > 2 * kPi) angle -= 2 * kPi;
    return angle;
}

std::string text_attributeForm(const std::string& content) {
    if (content.find('%') != std::string::npos) return content;
    std::string out, word;
    auto flush = [&] {
        // Runs of separators leave the word empty and add nothing: "ab, c" becomes "%AB%%C%".
        if (word.empty()) return;
        out += '%';
        for (char c : word)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += '%';
        word.clear();
    };
    for (char c : content) {
        if (c == ' ' || c == ',' || c == '\t') flush();
        else word += c;
    }
    flush();
    return out;
}

bool text_acceptContent(WorkFile* ctx, const char* content, int maxChars, int font) {
    DBSegment* tables = DBsegmentFromID(ctx, kCharacterTables);
    bool checkGlyphs = font >= 0 && tables && fontLoaded(tables, font);
    int count = 0;
    for (const char* p = content; *p;) {
        uint32_t cp = 0;
        if (!nextCodePoint(p, cp)) {
            SYSmessageShow(ctx, "TEXT", 122, font);
            return false;
        }
        ++count;
        // A glyph's id is font * 256 + code, so 'A' in font 3 is 833. A code above 255 would land
        // among the ids of the next font and is refused before the lookup.
        if (checkGlyphs && cp > 32 &&
            (cp > 255 || !DBobjectFromID2(tables, static_cast<uint32_t>(font) * 256 + cp, 0))) {
            SYSmessageShow(ctx, "TEXT", 123, font);
            return false;
        }
    }
    // Counts code points, not bytes, and comes last, so a broken sequence or a missing glyph is
    // reported before excess length.
    if (count > maxChars) {
        SYSmessageShow(ctx, "TEXT", 121, maxChars);
        return false;
    }
    return true;
}
