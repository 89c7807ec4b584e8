/*
 * Turns symbol definitions from a text file into objects of a drawing database, in three passes
 * over that file. The first collects point ropes and their styles into raw objects, the second
 * copies these at the scale an insertion asks for and labels them with an id, and the third finds
 * the ids through style rules, compares symbols the tables already hold and generates the rest
 * under new keys. Each pass reads the plan the one before has filled, so their order is fixed.
 * Between passes a style travels as table index plus one, with 0 for no style.
 */
#include "xtc/xtc_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "circuits/circuit_common.h"
#include "xtc/xtc_scan.h"

namespace spezial::xtc {

using spezial::xtc_setInfo;
using spezial::circuits::constr_getAttributeText;
using spezial::xtc_setInfo;

namespace {

// The code says how a point joins the one before it. An arc takes three points in a row: a start,
// then a point on the curve and the end, both with LINK_ARC.
enum : int { LINK_LINE = 1, LINK_ARC = 2, LINK_START = 3 };

void addPoint(DBString* s, double x, double y, int link) {
    double p[3] = {x, y, 0};
    DBaddPointExisting(s, p, link, 0, 0, 0, 0, 0);
}

// Local frame of direction a: p along it, q to its right (mode 1 local to global).
void localToGlobal(double x0, double y0, double a, double p, double q, double* x, double* y) {
    // sin(pi/2 - a) is cos a and cos(pi/2 - a) is sin a, so for a = 0 a positive p moves along +x
    // and a positive q along -y. A negative q therefore lands to the left of the direction.
    double s = std::sin(M_PI / 2 - a), c = std::cos(M_PI / 2 - a);
    *x = x0 + p * s + q * c;
    *y = y0 + p * c - q * s;
}

} // namespace

// The tens digit picks a base of 40, 32, 24 or 8 and the units digit adds 1, 2 or 3 to it: 12
// gives 40 + 1 = 41, and 45 gives 8 + 2 = 10. The value -1, which a segment holds until a
// justification is read, gives 3.
int xtc_textMode(int justification) {
    if (justification == -1) return 3;
    int v = justification / 10, h = justification % 10;
    int mode = 3;
    switch (v) {
    case 1:
        mode = 40;
        break;
    case 2:
        mode = 32;
        break;
    case 3:
        mode = 24;
        break;
    case 4:
    case 5:
        mode = 8;
        break;
    default:
        break;
    }
    switch (h) {
    case 1:
    case 2:
        mode += 1;
        break;
    case 3:
    case 4:
        mode += 3;
        break;
    case 5:
        mode += 2;
        break;
    default:
        break;
    }
    return mode;
}

// Adds one string to the object, with coordinates multiplied by f. sectorKind decides how the
// points are read: 2 is an arc given as end, centre, end; 3 is a circle given as centre and a
// point on it; other values are a polyline. Fewer than two points add nothing.
void genSymLine(WorkFile* ctx, double f, DBObject* object, int dky, int dka, int, int sectorKind,
                int clockwise, const double* x, const double* y, int count) {
    if (count < 2) return;
    DBString* s = DBaddString(object, 0, dky, dka);
    if (!s) {
        xtc_print(ctx, "Fehler: String kann nicht angelegt werden !\n");
        return;
    }
    if (sectorKind == 2) {
        // A chord of no length gives the arc no direction.
        if (count != 3 || (x[0] == x[2] && y[0] == y[2])) {
            xtc_print(ctx, "Fehler in genSymLine (arc)\n");
            return;
        }
        // The construction below assumes a clockwise run from a to e. An arc that is not clockwise
        // has its two ends swapped, which describes the same curve in the other direction.
        int a = clockwise == 1 ? 0 : 2, e = clockwise == 1 ? 2 : 0;
        double ax = x[a] * f, ay = y[a] * f, ex = x[e] * f, ey = y[e] * f, cx = x[1] * f, cy = y[1] * f;
        double r = GEOdistance(ax, ay, cx, cy);
        double angle = GEOangle(ax, ay, ex, ey);
        double d = GEOdistance(ax, ay, ex, ey);
        double p1x, p1y, p2x, p2y, mx, my;
        // Finds the point halfway along the arc. p1 is the middle of the chord and p2 lies to the
        // left of it, the side on which a clockwise arc bulges, so going r from the centre in the
        // direction p1 to p2 hits the curve. For ends (0,0) and (2,0) with centre (1,0), p1 is
        // (1,0), p2 is (1,2) and the result is (1,1). This also holds for arcs longer than a half
        // circle.
        localToGlobal(ax, ay, angle, d / 2, 0, &p1x, &p1y);
        localToGlobal(ax, ay, angle, d / 2, -d, &p2x, &p2y);
        double a2 = GEOangle(p1x, p1y, p2x, p2y);
        localToGlobal(cx, cy, a2, r, 0, &mx, &my);
        addPoint(s, ax, ay, LINK_START);
        addPoint(s, mx, my, LINK_ARC);
        addPoint(s, ex, ey, LINK_ARC);
        return;
    }
    if (sectorKind == 3) {
        if (count != 2) {
            xtc_print(ctx, "Fehler in genSymLine (circle)\n");
            return;
        }
        double cx = x[0] * f, cy = y[0] * f, ax = x[1] * f, ay = y[1] * f;
        // Mirrors the given point through the centre to get the opposite end of the diameter:
        // centre x 5 and point x 8 give 8 + 2 * (5 - 8) = 2. The string then runs from the point
        // over its opposite and back, which closes the circle.
        double bx = ax + 2 * (cx - ax), by = ay + 2 * (cy - ay);
        addPoint(s, ax, ay, LINK_START);
        addPoint(s, bx, by, LINK_ARC);
        addPoint(s, ax, ay, LINK_ARC);
        return;
    }
    for (int i = 0; i < count; ++i)
        addPoint(s, x[i] * f, y[i] * f, i == 0 ? LINK_START : LINK_LINE);
}

// Places the text at the first point and ignores further ones. With no point there is no position,
// so nothing is added.
void genSymText(WorkFile*, double f, DBObject* object, int dky, int, const double* x, const double* y,
                int count, const char* text, double size, int justification) {
    if (count < 1) return;
    int mode = xtc_textMode(justification);
    // The size is stored as a whole number, a third of the input times 100 with the fraction cut
    // off: 2.5 becomes 83.
    auto sizeValue = static_cast<uint16_t>(static_cast<int>(size * (1.0 / 3.0) * 100));
    DBaddText(object, static_cast<uint16_t>(dky), x[0] * f, y[0] * f, 0.0, 0.0f, 0.0f, 0, 1, sizeValue, 0.0,
              text, nullptr, 1, static_cast<uint16_t>(mode));
}

// Builds one object from the collected segments and returns how many symbols were made, 0 or 1, so
// that the caller can add the result to its counter.
int addXTCSymbol(WorkFile* ctx, DBPlan* plan, double factor, const char* name,
                 const XtcGeometrySegment* segments, int count) {
    // A first look over all segments is needed because both answers affect how every segment is
    // treated. Without a segment of at least two points no object is created, so a symbol made of
    // a lone text point is dropped.
    bool lines = false, furtherParts = false;
    for (int i = 0; i < count; ++i) {
        if (segments[i].count > 1) lines = true;
        if (segments[i].partKind > 1) furtherParts = true;
    }
    if (!lines) return 0;
    int16_t key = 1;
    DBObject* o = DBaddObject(plan, &key, 1);
    if (!o) return 0;
    for (int i = 0; i < count; ++i) {
        const XtcGeometrySegment& g = segments[i];
        if (g.partKind == 4) {
            // Styles are table indices with -1 for unset, while keys reserve 0 for no style, hence
            // the plus one. Index 3 becomes key 4, and xtc_makeRealSymbols takes the one off again
            // when it looks up the tables.
            int dky = g.textStyle >= 0 ? g.textStyle + 1 : 0;
            genSymText(ctx, factor, o, dky, 0, g.x, g.y, g.count, g.text, g.textSize, g.justification);
            continue;
        }
        // The boundary (kind 1) is a fallback: it is drawn when the symbol has nothing but
        // boundaries and left out as soon as a line, area or text part exists.
        if (g.partKind == 1 && furtherParts) continue;
        int dky = g.lineStyle >= 0 ? g.lineStyle + 1 : 0;
        int dka = g.areaStyle >= 0 ? g.areaStyle + 1 : 0;
        genSymLine(ctx, factor, o, dky, dka, g.partKind, g.sectorKind, g.clockwise, g.x, g.y, g.count);
    }
    // The second pass finds the raw object again by this attribute, so its key must stay the same
    // in both places.
    xtc_setInfo(o, "sname", name);
    SYSconcatSections(ctx, o);
    return 1;
}

// ---- Stage 1: raw symbols ----

namespace {

// One scanned sector, held until a symbol definition line turns it into a segment. Its arrays are
// copied with the size of the segment's arrays, so they must not become shorter than those.
struct Rope {
    int kind = 1, clockwise = 0, count = 0;
    double x[kSectorPoints];
    double y[kSectorPoints];
};

// State of the first pass. The leading members up to trace are filled by position in
// xtc_makeRawSymbols, so their order matters; the rest start from the defaults given here and, for
// the most part, are reset at a create_sym line.
struct RawPass {
    WorkFile* ctx;
    std::FILE* file;
    DBPlan* plan;
    double factor;
    const XtcVariableTables& t;
    int trace;

    // The four placeholders all differ in length, so a name that was not read yet cannot match the
    // name it is compared with.
    char symName[kFieldSize] = "?";
    char varName[kFieldSize] = "??";
    char symcheck[kFieldSize] = "???";
    char varcheck[kFieldSize] = "????";
    int varId = -1;
    // Set by a create_world line and handed to the sector scanner; it is not reset by a new
    // symbol.
    double units = -1.0;
    int announced = 0;
    bool ropeFlag = false;
    std::vector<Rope> ropes = std::vector<Rope>(kMaxSegments + 1); // ropes 1 to 50
    // Number of the last rope stored, which is also how many slots from 1 upwards the next
    // definition line copies. Slot 0 stays unused because the input counts from 1.
    int ropesRead = 0;
    std::vector<XtcGeometrySegment> segs = std::vector<XtcGeometrySegment>(kMaxSegments);
    int nseg = 0;
    // Index of the first segment made by the latest definition line. Styles for lines and areas go
    // to the segments from here to nseg, so parts defined earlier keep theirs.
    int firstSeg = -1;
    // Drops the current symbol but lets the pass go on, whereas abort ends the reading loop.
    bool skip = false;
    bool abort = false;
    int made = 0;

    // Prints when tracing is on. The format attribute says 2 and 3 because the hidden this pointer
    // counts as argument 1. Output longer than the buffer is cut off, not overrun.
    void tr(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!trace) return;
        char buf[2048];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        // The finished text goes through "%s" because it may contain percent signs from the input,
        // which would otherwise be read as format directives.
        xtc_print(ctx, "%s", buf);
    }
    void fail(const char* what) {
        xtc_print(ctx, "Zeile %d: Fehler in %s (Abbruch !!!)\n", xtc_lineNumber, what);
        abort = true;
    }
    // Writes out the symbol collected so far. A symbol has no end marker, so this runs when the
    // next create_sym line arrives and once more after the last line.
    void finishSymbol() {
        if (!skip && nseg > 0) made += addXTCSymbol(ctx, plan, factor, symName, segs.data(), nseg);
    }
    void tooMany() {
        xtc_print(ctx, "Zeile %d: Zuviele Geometriesegmente (Abbruch !!!)\n", xtc_lineNumber);
        abort = true;
    }
    bool readRope(const char* line, int pos, Rope& r) {
        return scan_sector(ctx, units, file, line, pos, r.x, r.y, &r.count, &r.kind, &r.clockwise) == 0;
    }
    void line(const char* line);
};

// Handles one input line by trying the keywords in turn; the first hit consumes the line. pos is
// reset before each try because a hit leaves it just behind the keyword, where the scanners take
// over.
void RawPass::line(const char* line) {
    int pos = 0;
    // Remembers the variable name and id. A later syt.insert line is matched against this name and
    // looks up its style by this id.
    if (xtc_findKeyword(1, "sh(", line, &pos)) {
        tr("sh(\n");
        if (xtc_scanShAssign(line, varName, &varId) != 0) return fail("scan_sh");
        tr("var %s, id %d\n", varName, varId);
        return;
    }
    pos = 0;
    if (xtc_findKeyword(0, "create_sym?", line, &pos)) {
        // Must run before symName is overwritten and nseg is cleared, since it still needs the
        // name and segments of the previous symbol.
        finishSymbol();
        tr("create_sym\n");
        if (scan_name(ctx, line, pos, symName) != 0) return fail("scan_name");
        xtc_print(ctx, "\nCreate_Sym %s\n", symName);
        std::strcpy(varName, "??");
        std::strcpy(symcheck, "???");
        std::strcpy(varcheck, "????");
        varId = -1;
        firstSeg = -1;
        ropesRead = 0;
        nseg = 0;
        ropeFlag = false;
        skip = false;
        return;
    }
    pos = 0;
    if (xtc_findKeyword(0, "create_world", line, &pos)) {
        tr("create_world\n");
        ropesRead = 0;
        ropeFlag = false;
        if (scan_units(ctx, line, pos, &units) != 0) return fail("scan_units");
        tr("Kof %20.10f\n", units);
        return;
    }
    pos = 0;
    // Tested before "sector_rope.new", which is the beginning of this keyword and would match here
    // too. This form carries its single rope on the same line, so it goes straight into slot 1.
    if (xtc_findKeyword(0, "sector_rope.new_with", line, &pos)) {
        tr("sector_rope.new.with\n");
        if (!readRope(line, pos, ropes[1])) return fail("scan_sector");
        ropesRead = 1;
        tr("srn (1) %d\n", ropesRead);
        // Checked ahead of the definition line that will append these ropes. Since equality
        // already aborts, segments and waiting ropes together stay below kMaxSegments.
        if (nseg + ropesRead >= kMaxSegments) tooMany();
        return;
    }
    pos = 0;
    if (xtc_findKeyword(0, "sector_rope.new", line, &pos)) {
        tr("sector_rope.new\n");
        ropesRead = 0;
        // The extra 1 steps over the character after the keyword. If the keyword ends the line the
        // count becomes 0, which the range check below rejects.
        announced = pos < static_cast<int>(std::strlen(line)) ? xtc_atoi(line + pos + 1) : 0;
        ropeFlag = true;
        if (announced < 1 || announced > kMaxSegments) {
            xtc_dumpBuffer(ctx, "sector_rope.new()\n", line, 0, pos + 3);
            xtc_print(ctx, "Zeile %d: Fehler in sr !!!)\n", xtc_lineNumber);
            abort = true;
        }
        return;
    }
    pos = 0;
    if (xtc_findKeyword(1, "sr[", line, &pos)) {
        int i = xtc_atoi(line + pos);
        tr("sr[%d\n", i);
        // Moves past the index, the closing bracket and two more characters, so that pos stands
        // behind "<<". In "sr[7]<<" that is 4 characters, in "sr[12]<<" 5, and line[pos - 1] must
        // then be '<'.
        pos += i > 9 ? 5 : 4;
        int n = static_cast<int>(std::strlen(line));
        // Ropes have to arrive as 1, 2, 3 and so on after a sector_rope.new line. The length test
        // comes before the access to line[pos - 1] so that a short line is not read past its end.
        // A violation is reported, yet a rope with a usable index is still read.
        bool wrong =
            !ropeFlag || pos > n || line[pos - 1] != '<' || i != ropesRead + 1 || ropesRead > announced;
        if (wrong) {
            xtc_dumpBuffer(ctx, "sr[?]\n", line, 0, xtc_trimmedLength(line) - 1);
            char c1 = pos - 2 < n ? line[pos - 2] : ' ', c2 = pos - 1 < n ? line[pos - 1] : ' ';
            xtc_print(ctx, "%d %d %c %c\n", pos - 2, pos - 1, c1, c2);
            xtc_print(ctx, "Zeile %d: Fehler in sr !!!)\n", xtc_lineNumber);
        }
        // A rope the table cannot hold is passed over; its numbering error is reported above.
        if (i < 1 || i > kMaxSegments || pos > n) return;
        // Scanned into a local first, so that a failed scan leaves the table as it was. Unlike in
        // the new_with form, a failure here costs just this symbol.
        Rope r;
        if (!readRope(line, pos, r)) {
            xtc_print(ctx, "Zeile %d: Fehler in scan_sector (Skip !!!)\n", xtc_lineNumber);
            skip = true;
            return;
        }
        ropes[i] = r;
        ropesRead = i;
        tr("srn (2) %d\n", ropesRead);
        if (nseg + ropesRead >= kMaxSegments) tooMany();
        return;
    }
    pos = 0;
    if (xtc_findKeyword(0, ":symbol_definition,", line, &pos)) {
        static const char* const kinds[] = {":symbol_definition,:boundary", ":symbol_definition,:symbol_line",
                                            ":symbol_definition,:symbol_area",
                                            ":symbol_definition,:symbol_text"};
        static const char* const names[] = {"boundary", "symbol_line", "symbol_area", "symbol_text"};
        int kind = 0;
        int p = 0;
        // The position in the list plus one becomes partKind: 1 boundary, 2 line, 3 area, 4 text.
        // The later steps test these numbers, so the order of both arrays is fixed. Other
        // definitions leave kind at 0 and are ignored.
        for (int k = 0; k < 4; ++k)
            if (xtc_findKeyword(0, kinds[k], line, &p)) kind = k + 1;
        tr("line %s\n", line);
        tr("artgeo %d\n", kind);
        if (kind == 0) return;
        tr("%s npol %d\n", names[kind - 1], ropes[ropesRead > 0 ? ropesRead : 1].count);
        firstSeg = nseg;
        // ropesRead is not cleared here, so a second definition line without new ropes appends the
        // same ropes again as another part. That is why the limit is tested for each segment as
        // well as when ropes are read.
        for (int r = 1; r <= ropesRead; ++r) {
            if (nseg >= kMaxSegments) return tooMany();
            XtcGeometrySegment& g = segs[nseg++];
            // -1 means no style yet; a matching syt.insert line fills it in. A segment that stays
            // at -1 ends up with key 0.
            g.areaStyle = g.textStyle = g.lineStyle = -1;
            g.partKind = kind;
            g.sectorKind = ropes[r].kind;
            g.clockwise = ropes[r].clockwise;
            g.count = ropes[r].count;
            std::memcpy(g.x, ropes[r].x, sizeof g.x);
            std::memcpy(g.y, ropes[r].y, sizeof g.y);
            std::strcpy(g.text, "?");
            g.textSize = -1.0;
            g.justification = -1;
            tr("geosr %d, npol %d\n", nseg - 1, g.count);
            for (int k = 0; k < g.count; ++k)
                tr("geosr Pol %d %f %f \n", k, g.x[k], g.y[k]);
        }
        tr("akt geosrn %d\n", nseg);
        return;
    }
    pos = 0;
    if (xtc_findKeyword(1, "syt.insert", line, &pos)) {
        if (xtc_scanSytInsert(line, symcheck, varcheck) != 0) return fail("scan_sytinsert");
        tr("symname  %s, varnam   %s\n", symName, varName);
        tr("symcheck %s, varcheck %s\n", symcheck, varcheck);
        // Assigns a style only if the line names the current symbol, where case does not matter,
        // and the variable last set by an sh( line, where it does.
        if (!xtc_equalsIgnoreCase(symName, symcheck) || std::strcmp(varName, varcheck) != 0 || nseg == 0)
            return;
        tr("passt anfgeosrn, geosrn %d %d\n", firstSeg, nseg);
        bool assigned = false;
        // A text style goes to the last segment alone, while line and area styles go to all
        // segments from firstSeg on.
        XtcGeometrySegment& last = segs[nseg - 1];
        if (last.partKind == 4) {
            for (int i = 0; i < t.ngtt; ++i)
                if (t.gtt[i].id == varId) {
                    last.textStyle = i;
                    // The bundle is an index into the text bundle table, and -1 stands for none;
                    // then the size stays at its earlier value.
                    if (t.gtt[i].bundle != -1) {
                        last.textSize = t.tbt[t.gtt[i].bundle].size;
                        tr("TSize %f\n", last.textSize);
                    }
                    tr("found gtt\n");
                    assigned = true;
                    break;
                }
        } else if (firstSeg != -1) {
            // The area table is searched before the line table. An area hit also sets the line
            // style from its outline entry, so id 70 at index 2 with outline 5 gives areaStyle 2
            // and lineStyle 5.
            for (int i = 0; i < t.ngat; ++i)
                if (t.gat[i].id == varId) {
                    for (int s = firstSeg; s < nseg; ++s) {
                        segs[s].areaStyle = i;
                        segs[s].lineStyle = t.gat[i].outline;
                    }
                    tr("found gat\n");
                    assigned = true;
                    break;
                }
            if (!assigned)
                for (int i = 0; i < t.nglt; ++i)
                    if (t.glt[i].id == varId) {
                        for (int s = firstSeg; s < nseg; ++s)
                            segs[s].lineStyle = i;
                        tr("found glt\n");
                        assigned = true;
                        break;
                    }
        }
        if (!assigned) tr("+++ no match\n");
        return;
    }
    pos = 0;
    // The two text lines count only while the latest segment is a text part. nseg is tested first,
    // as there is no segment nseg - 1 when the list is empty.
    if (nseg > 0 && segs[nseg - 1].partKind == 4 &&
        xtc_findKeyword(0, "<<text.new_with_sectors", line, &pos)) {
        tr("text.new_with_sectors\n");
        char text[kFieldSize];
        if (scan_symtxt(ctx, line, pos, text) != 0) return fail("scan_symtxt");
        tr("symtxt %s\n", text);
        // A text needs exactly one point, its position. More or fewer mean the definition was
        // misread, which ends the pass.
        if (segs[nseg - 1].count != 1) {
            xtc_print(ctx, "Zeile %d: Symtext, aber ngeo != 1 !!!\n", xtc_lineNumber);
            abort = true;
            return;
        }
        std::strcpy(segs[nseg - 1].text, text);
        return;
    }
    pos = 0;
    if (nseg > 0 && segs[nseg - 1].partKind == 4 && xtc_findKeyword(0, "g.just<<", line, &pos)) {
        tr("g.just<<\n");
        segs[nseg - 1].justification = xtc_atoi(line + pos);
        tr("txtjust %d\n", segs[nseg - 1].justification);
    }
}

} // namespace

// Runs the first pass and returns 1 if it was aborted, otherwise 0. A symbol that was skipped or
// had nothing to draw does not count as a failure.
int xtc_makeRawSymbols(WorkFile* ctx, std::FILE* file, DBPlan* plan, double factor,
                       const XtcVariableTables& t, int trace) {
    xtc_print(ctx, "Erzeugen der temporären Rohsymbole ...\n");
    xtc_lineNumber = 0;
    // The passes share one open file, so each has to go back to the start itself.
    std::rewind(file);
    RawPass pass{ctx, file, plan, factor, t, trace};
    char line[kLineSize];
    while (!pass.abort && std::fgets(line, sizeof line, file)) {
        ++xtc_lineNumber;
        pass.line(line);
    }
    // The last symbol has no create_sym line after it that would write it out.
    pass.finishSymbol();
    xtc_print(ctx, "Rohsymbole erzeugt: %d\n", pass.made);
    return pass.abort ? 1 : 0;
}

// ---- Stage 2: scaled symbols ----

int xtc_makeScaledSymbols(WorkFile* ctx, std::FILE* file, DBPlan* raw, DBPlan* scaled, double a, double b,
                          int trace) {
    xtc_print(ctx, "Erzeugen der temporären skalierten Symbole ...\n");
    xtc_lineNumber = 0;
    std::rewind(file);
    // pending links two lines: an "sid<<gpt.insert" line supplies name and scale, and the next
    // "sh" line supplies the id. It is cleared by any other "sid<<" line and once an id has been
    // read, so a scale is used for one id at most.
    bool pending = false, abort = false;
    char name[kFieldSize] = "";
    double s = 0;
    std::string remembered;
    int rememberedLine = 0;
    int made = 0;
    char line[kLineSize];
    while (!abort && std::fgets(line, sizeof line, file)) {
        ++xtc_lineNumber;
        int pos = 0;
        if (xtc_findKeyword(0, "sid<<", line, &pos)) {
            pending = false;
            pos = 0;
            if (xtc_findKeyword(0, "sid<<gpt.insert", line, &pos)) {
                if (scan_scale(ctx, file, line, pos, name, &s) != 0) {
                    xtc_print(ctx, "Zeile %d: Fehler in scan_scale (Abbruch !!!)\n", xtc_lineNumber);
                    xtc_print(ctx, "%s\n", line);
                    abort = true;
                    break;
                }
                if (trace) xtc_print(ctx, "Name %s, Scale  %f\n", name, s);
                pending = true;
                // Kept because the buffer holds a later line by the time a missing raw symbol is
                // noticed.
                remembered = line;
                rememberedLine = xtc_lineNumber;
            }
            continue;
        }
        pos = 0;
        if (!pending || !xtc_findKeyword(1, "sh", line, &pos)) continue;
        char sid[kFieldSize];
        if (scan_sid(ctx, line, pos, sid) != 0) {
            xtc_print(ctx, "Zeile %d: Fehler in scan_sid (Abbruch !!!)\n", xtc_lineNumber);
            xtc_print(ctx, "%s\n", line);
            abort = true;
            break;
        }
        if (trace) xtc_print(ctx, "sid %s\n", sid);
        pending = false;
        DBObject* found = nullptr;
        char sname[kFieldSize] = "";
        // Takes the first raw object whose name matches without regard to case. After the break
        // sname holds the raw object's own spelling, and that is what the copy gets below.
        for (DBObject* o = DBfirstObjectOfPlan(raw); o; o = DBnextObjectOfPlan(o)) {
            if (constr_getAttributeText(ctx, o, true, kFieldSize, "sname", sname) != 0) continue;
            if (xtc_equalsIgnoreCase(sname, name)) {
                found = o;
                break;
            }
        }
        // A missing raw symbol is mentioned only in the trace, and the pass goes on with the next
        // insertion.
        if (!found) {
            if (trace) {
                xtc_print(ctx, "Zeile %d: Fehler: Rohsymbol %s nicht gefunden\n", rememberedLine, name);
                xtc_print(ctx, "%s\n", remembered.c_str());
            }
            continue;
        }
        // The geometry is scaled by g, the text sizes further down by s alone. With s = 2, a = 10
        // and b = 5, g is 2 * 500 / 10 / 5 = 20. Both a and b must be non-zero.
        double g = s * 500 / a / b;
        DBObject* copy = DBcopyObject(found, scaled, g, g, 1.0, 0, 0, 0, 0, 0);
        if (!copy) continue;
        // The third pass looks its symbols up by this id.
        xtc_setInfo(copy, "sid", sid);
        xtc_setInfo(copy, "sname", sname);
        for (DBText* tx = DBfirstTextElementOfObject(copy); tx; tx = DBnextTextElementOfObject(tx)) {
            TextSettings ts{};
            if (DBreturnTextSettings(tx, &ts, 1) != 0) continue;
            // The fraction is cut off, so size 83 at scale 1.5 becomes 124.
            ts.size = static_cast<uint16_t>(static_cast<int>(ts.size * s));
            DBmodifyTextSettings(tx, TM_SIZE, &ts, 1);
        }
        ++made;
        if (trace) xtc_print(ctx, "scale %f %f %f\n", s, a, g);
    }
    xtc_print(ctx, "Skalierte Symbole erzeugt: %d\n", made);
    return abort ? 1 : 0;
}

// ---- Key accessors and comparison ----

void xtc_getStringKeys(DBString* string, int* dky, int* dka) {
    StringSettings ss{};
    DBreturnStringSettings(string, &ss, 1);
    *dky = ss.dky;
    *dka = ss.dka;
}

void xtc_getTextKey(DBText* text, int* dky) {
    TextSettings ts{};
    DBreturnTextSettings(text, &ts, 1);
    *dky = ts.dky;
}

// Reads the current settings, changes one value and writes them back under the matching mask; the
// other setters work alike. Keys are narrowed to 16 bits, so they must stay below 65536.
void xtc_setStringDka(DBString* string, int dka) {
    StringSettings ss{};
    DBreturnStringSettings(string, &ss, 1);
    ss.dka = static_cast<uint16_t>(dka);
    DBmodifyStringSettings(string, STM_DKA, &ss, 1);
}

void xtc_setTextDky(DBText* text, int dky) {
    TextSettings ts{};
    DBreturnTextSettings(text, &ts, 1);
    ts.dky = static_cast<uint16_t>(dky);
    DBmodifyTextSettings(text, TM_DKY, &ts, 1);
}

namespace {

void setStringDky(DBString* string, int dky) {
    StringSettings ss{};
    DBreturnStringSettings(string, &ss, 1);
    ss.dky = static_cast<uint16_t>(dky);
    DBmodifyStringSettings(string, STM_DKY, &ss, 1);
}

} // namespace

// Compares point by point from the first on, so the same outline started elsewhere or run
// backwards counts as different. The loop follows b: a must have at least as many points, and each
// must lie within the tolerance and have the same link code.
int xtc_sameString(DBString* a, DBString* b, double tolerance) {
    DBPoint* pa = DBfirstPointOfString(a);
    for (DBPoint* pb = DBfirstPointOfString(b); pb; pb = DBnextPointOfString(pb)) {
        if (!pa) return 0;
        PointSettings sa{}, sb{};
        DBreturnPointSettings(pa, &sa, 1);
        DBreturnPointSettings(pb, &sb, 1);
        if (GEOdistance(sa.x, sa.y, sb.x, sb.y) > tolerance || sa.linkCode != sb.linkCode) return 0;
        pa = DBnextPointOfString(pa);
    }
    return 1;
}

void xtc_dumpObjectStrings(WorkFile* ctx, DBObject* object) {
    for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s)) {
        xtc_print(ctx, "str\n");
        int i = 0;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p), ++i) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            xtc_print(ctx, "%d %lx %f %f %d\n", i,
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)), ps.x, ps.y,
                      ps.linkCode);
        }
    }
}

namespace {

// Whether every string of `from` is covered by some string of `to`.
bool covered(DBObject* from, DBObject* to) {
    // A source without strings counts as covered, since the loop finds nothing to reject. The
    // caller therefore has to ask in both directions.
    for (DBString* a = DBfirstStringElementOfObject(from); a; a = DBnextStringElementOfObject(a)) {
        bool any = false;
        for (DBString* b = DBfirstStringElementOfObject(to); b && !any; b = DBnextStringElementOfObject(b))
            any = xtc_sameString(a, b, 0.0001) != 0;
        if (!any) return false;
    }
    return true;
}

} // namespace

// Returns 0 if the stored symbol and the new one have matching strings, and 1 if they differ or
// the stored one is not found. Text elements take no part in the comparison. A number of 0 or less
// skips the search and counts as not found.
int xtc_compareSymbol(WorkFile* ctx, DBPlan* symbols, int number, DBObject* fresh, const char* description) {
    DBObject* old = nullptr;
    if (number > 0)
        for (DBObject* o = DBfirstObjectOfPlan(symbols); o && !old; o = DBnextObjectOfPlan(o)) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os, 1) == 0 && os.idSecond == static_cast<uint32_t>(number))
                old = o;
        }
    if (!old) {
        xtc_print(ctx, "Achtung: Symbol mit SNR %d nicht im Symbolplan gefunden !\n", number);
        return 1;
    }
    // One direction would miss strings that exist in just one of the two: old strings gone from
    // the new symbol fail the first test, added ones the second.
    if (covered(old, fresh) && covered(fresh, old)) return 0;
    xtc_print(ctx, "\nModifiziertes Symbol: %s\n", description);
    xtc_print(ctx, "SNR %d\n", number);
    xtc_print(ctx, "Alt:\n");
    xtc_dumpObjectStrings(ctx, old);
    xtc_print(ctx, "Neu:\n");
    xtc_dumpObjectStrings(ctx, fresh);
    return 1;
}

// ---- Stage 3: real symbols ----

namespace {

constexpr int kMaxKeys = 8192;
constexpr int kMaxCombinations = 500;

// Records one key handed to AddSym. A later rule with the same rawId repeats these values for its
// own class and element instead of building the symbol again.
struct GeneratedKey {
    int rawId, symbol, scale, dky, dka, colour, areaColour, width, pattern;
};

// A set of drawing attributes and the keys assigned to it. Key 0 means that no area or no line is
// drawn, so nextDky has to start above 0.
struct Combination {
    int colour, width, pattern, areaColour, areaKey, lineKey;
};

int countObjects(DBPlan* plan) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++n;
    return n;
}

// State of the third pass. The members up to trace are filled by position, so their order must
// match the initialiser in xtc_makeRealSymbols.
struct RealPass {
    WorkFile* ctx;
    const char* conn;
    const char* style;
    std::FILE* file;
    DBPlan* scaled;
    DBPlan* check;
    DBPlan* symbols;
    const XtcVariableTables& t;
    int trace;

    std::vector<GeneratedKey> keys;
    int nextDky = 0, nextSym = 0, compared = 0, modified = 0;
    double checkX = 0;
    char lastId[kFieldSize] = "";
    int substyle = 0;
    // skipError lets the pass continue but still makes it return 1; abort stops it.
    bool abort = false, skipError = false;

    bool addKey(const GeneratedKey& k) {
        if (static_cast<int>(keys.size()) >= kMaxKeys) {
            xtc_print(ctx, "+++ Mehr als %d Symbole\n", kMaxKeys);
            abort = true;
            return false;
        }
        keys.push_back(k);
        return true;
    }
    void line(const char* line);
    void make(DBObject* s, int n, int rawId, const char* klasse, const char* element, int scale,
              const char* f7, const char* identifier);
};

// Lines that do not begin with "crs(rst" matter only as carriers of an id. The last one read stays
// in lastId until another replaces it, because the rule that refers to it follows on a later line.
void RealPass::line(const char* line) {
    if (std::strncmp(line, "crs(rst", 7) != 0) {
        int pos = 0;
        if (!xtc_findKeyword(1, "sh", line, &pos)) return;
        if (trace) xtc_print(ctx, "line: %s\n", line);
        if (scan_sid(ctx, line, pos, lastId) != 0) {
            xtc_print(ctx, "Zeile %d: Fehler in scan_sid (Abbruch !!!)\n", xtc_lineNumber);
            xtc_print(ctx, "%s\n", line);
            abort = true;
            return;
        }
        if (trace) xtc_print(ctx, "sid %s\n", lastId);
        return;
    }
    char f2[kFieldSize], f3[kFieldSize], f4[kFieldSize], f5[kFieldSize], f6[kFieldSize], f7[kFieldSize],
        f11[kFieldSize];
    if (scan_crsrst(ctx, file, line, 3, f2, f3, f4, f5, f6, f7, f11, &substyle) != 0) {
        xtc_print(ctx, "Zeile %d: Fehler in scan_crsrst (Abbruch !!!)\n", xtc_lineNumber);
        abort = true;
        return;
    }
    int scale = xtc_atoi(f6);
    // Of all rules, those with "default", "normal" and a scale of 500 or 2000 are used; the rest
    // are passed over without an error.
    if (!xtc_equalsIgnoreCase(f2, "default") || !xtc_equalsIgnoreCase(f5, "normal") ||
        (scale != 500 && scale != 2000))
        return;
    if (trace) xtc_print(ctx, "line: %s\n", line);
    char identifier[kFieldSize];
    // The rule either refers to the id read before, with "sid", or carries its own in brackets, as
    // in "gh(123)". Other forms have no symbol to look up.
    if (std::strcmp(f11, "sid") == 0) {
        std::strcpy(identifier, lastId);
        if (trace) xtc_print(ctx, "rst sid %s\n", identifier);
    } else if (std::strncmp(f11, "gh", 2) == 0) {
        xtc_copyBetween(identifier, f11, '(', ')');
        if (trace) {
            xtc_print(ctx, "rst gh %s\n", f11);
            xtc_print(ctx, "such %s\n", identifier);
        }
    } else {
        return;
    }
    int subcode = 0;
    // With substyles the seventh field is the subcode. Without them just the entry with field "0"
    // is taken and the subcode stays 0.
    if (substyle) {
        subcode = xtc_atoi(f7);
        if (trace) xtc_print(ctx, "subcode %d\n", subcode);
    } else if (std::strcmp(f7, "0") != 0) {
        return;
    }
    DBObject* s = nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(scaled); o && !s; o = DBnextObjectOfPlan(o)) {
        char sid[kFieldSize];
        if (constr_getAttributeText(ctx, o, true, kFieldSize, "sid", sid) == 0 &&
            std::strcmp(sid, identifier) == 0)
            s = o;
    }
    if (!s) return;
    if (trace) xtc_print(ctx, "Found symid %s\n", identifier);
    // A symbol already registered for this class, element, scale and subcode is compared and, if
    // different, recorded as modified. It is not generated again.
    if (xtc_subSymExists(ctx, conn, style, f3, f4, scale, subcode)) {
        int subsym = xtc_getSubSym(ctx, conn, style, f3, f4, scale, subcode);
        char description[512];
        std::snprintf(description, sizeof description,
                      "Style %s, Klasse %s, ElName %s, Scale %d, SubCode %d, SubSym %d", style, f3, f4, scale,
                      subcode, subsym);
        ++compared;
        if (xtc_compareSymbol(ctx, symbols, subsym, s, description)) {
            xtc_insertModifiedSymbol(ctx, conn, style, f3, f4, scale, subcode, subsym);
            ++modified;
        }
        return;
    }
    xtc_print(ctx, "\nGenSym %s %s, Scale %d", f3, f4, scale);
    if (substyle) xtc_print(ctx, ", SubStyle %d", subcode);
    xtc_print(ctx, "\n");
    int rawId = xtc_atoi(identifier);
    int n = -1;
    // Symbols with the same raw id share one number. The search goes through the recorded keys, so
    // a symbol that received no key is not found here.
    for (const GeneratedKey& k : keys)
        if (k.rawId == rawId) {
            n = k.symbol;
            break;
        }
    bool reused = n >= 0;
    if (!reused) n = nextSym++;
    // The link from class and element to the symbol number is needed in both cases, for a reused
    // symbol as well as for a new one.
    xtc_insertSubSym(ctx, conn, style, f3, f4, scale, -2, -1, subcode, n, trace);
    if (reused) {
        std::vector<GeneratedKey> same;
        for (const GeneratedKey& k : keys)
            if (k.symbol == n) same.push_back(k);
        for (const GeneratedKey& k : same) {
            xtc_print(ctx, "Symbol vorhanden: Kl %s, El %s, Id %d:  Symnr %d, Dky %d\n", f3, f4, rawId, n,
                      k.dky);
            AddSym(ctx, conn, style, f3, f4, n, scale, k.dky, k.dka, k.colour, k.width, k.pattern,
                   k.areaColour, 5, -1.0, -1.0, trace);
        }
        return;
    }
    // New numbers are counted on from xtcsubsym, so one may still be taken in the other table. In
    // that case the symbol is left out and the pass goes on, but ends with an error.
    if (xtc_symNrInUse(ctx, conn, n)) {
        xtc_print(ctx, "+++ Symbol %s, %s:   Symnr %d\n", f3, f4, n);
        xtc_print(ctx, "wird geskippt, da schon in Symnr in Tabelle xtcsym vorhanden !\n");
        skipError = true;
        return;
    }
    make(s, n, rawId, f3, f4, scale, f7, identifier);
}

// Copies the scaled object into the symbol plan with fresh keys and registers these through
// AddSym. Strings come first and texts after them, all drawing on the same nextDky counter.
void RealPass::make(DBObject* s, int n, int rawId, const char* klasse, const char* element, int scale,
                    const char* f7, const char* identifier) {
    char sname[kFieldSize] = "";
    bool hasName = constr_getAttributeText(ctx, s, true, kFieldSize, "sname", sname) == 0;
    xtc_print(ctx, "Symbol generiert: Kl %s, El %s, Id %d:  Symname %s Symnr %d\n", klasse, element, rawId,
              sname, n);
    if (substyle) xtc_print(ctx, "    Subcode %d\n", xtc_atoi(f7));
    // A colour set for the point style replaces the colours of lines and fills further down; -1
    // leaves those as the tables give them.
    int pointColour = -1;
    for (int i = 0; i < t.ngpt; ++i)
        if (t.gpt[i].id == rawId && t.gpt[i].colour >= 0) {
            pointColour = t.gpt[i].colour;
            xtc_print(ctx, "+++ GPT Id %d: Punktfarbe global_col_id %d gesetzt !\n", rawId, pointColour);
            break;
        }
    int16_t key = static_cast<int16_t>(n);
    DBObject* real = DBaddTempObject(symbols, &key, 1, static_cast<uint32_t>(n), 0x40000000u);
    if (!real) return;
    // Takes off the one that was added when the key was made and returns the fill colour, or -1 if
    // there is no area style or the key lies outside the table.
    auto fillOf = [&](int dka) { return dka > 0 && dka <= t.ngat ? t.gat[dka - 1].fill : -1; };
    // Has to be known before the first string is handled: if one string is filled, no string
    // shares keys with another, and each gets its own.
    bool filled = false;
    for (DBString* str = DBfirstStringElementOfObject(s); str; str = DBnextStringElementOfObject(str)) {
        int dky = 0, dka = 0;
        xtc_getStringKeys(str, &dky, &dka);
        if (fillOf(dka) >= 0) filled = true;
    }
    std::vector<Combination> combos;
    bool anyKey = false;
    for (DBString* str = DBfirstStringElementOfObject(s); str && !abort;
         str = DBnextStringElementOfObject(str)) {
        int dky = 0, dka = 0;
        xtc_getStringKeys(str, &dky, &dka);
        if (trace) xtc_print(ctx, "dky, dka (alt) %d %d\n", dky, dka);
        int igl = dky > 0 && dky <= t.nglt ? dky - 1 : -1;
        int areaColour = fillOf(dka);
        int ilb = igl >= 0 ? t.glt[igl].bundle : -1;
        if (trace) xtc_print(ctx, "igl, ilb %d %d\n", igl, ilb);
        // These defaults hold for a string without a valid line style or bundle.
        int colour = 0, width = 1, pattern = 0;
        if (ilb >= 0 && ilb < t.nlbt) {
            colour = t.glt[igl].colour;
            width = t.lbt[ilb].width;
            pattern = t.lbt[ilb].pattern;
        }
        if (pointColour >= 0) {
            if (dky > 0) colour = pointColour;
            if (areaColour >= 0) areaColour = pointColour;
        }
        if (trace)
            xtc_print(ctx, "nt %d,  Attr %d %d %d %d\n", static_cast<int>(combos.size()), colour, width,
                      pattern, areaColour);
        const Combination* found = nullptr;
        if (!filled)
            for (const Combination& c : combos)
                if (c.colour == colour && c.width == width && c.pattern == pattern &&
                    c.areaColour == areaColour)
                    found = &c;
        Combination use{};
        if (found) {
            use = *found;
        } else {
            use = {colour, width, pattern, areaColour, 0, 0};
            // Area and outline get separate keys. Starting at nextDky = 100, a filled string with
            // a line style takes 100 for the area and 101 for the line. A string with neither
            // takes none and is not copied.
            if (areaColour >= 0) use.areaKey = nextDky++;
            if (dky > 0) use.lineKey = nextDky++;
            if (trace) xtc_print(ctx, "dkyneu, dkaneu %d %d\n", use.lineKey, use.areaKey);
            if (use.areaKey) {
                // The area row uses one number for both dky and dka, with line colour -1; the line
                // row below has dka 0 and area colour -1. The string copies further down get the
                // same pairs and must stay in step with them.
                AddSym(ctx, conn, style, klasse, element, n, scale, use.areaKey, use.areaKey, -1, 0, -1,
                       areaColour, 5, -1.0, -1.0, trace);
                if (!addKey({rawId, n, scale, use.areaKey, use.areaKey, -1, areaColour, 0, -1})) break;
            }
            if (use.lineKey) {
                AddSym(ctx, conn, style, klasse, element, n, scale, use.lineKey, 0, colour, width, pattern,
                       -1, 5, -1.0, -1.0, trace);
                if (!addKey({rawId, n, scale, use.lineKey, 0, colour, -1, width, pattern})) break;
            }
            if (use.areaKey || use.lineKey) anyKey = true;
            // Beyond the list's room a combination is not shared any more; its keys stay its own.
            if (static_cast<int>(combos.size()) < kMaxCombinations) combos.push_back(use);
        }
        // A string with both keys is copied twice, once as the filled outline and once as the
        // line, as one copy can hold only one dky.
        if (use.areaKey) {
            auto* c = reinterpret_cast<DBString*>(DBcopyElement(str, real, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0));
            if (c) {
                setStringDky(c, use.areaKey);
                xtc_setStringDka(c, use.areaKey);
            }
            xtc_print(ctx, "dky, dka (Umring) %d %d\n", use.areaKey, use.areaKey);
        }
        if (use.lineKey) {
            auto* c = reinterpret_cast<DBString*>(DBcopyElement(str, real, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0));
            if (c) {
                setStringDky(c, use.lineKey);
                xtc_setStringDka(c, 0);
            }
            xtc_print(ctx, "dky, dka (Linie) %d %d\n", use.lineKey, 0);
        }
    }
    if (!anyKey) xtc_print(ctx, "!!! Fehler: Symbol ist leer !!!\n");
    for (DBText* tx = DBfirstTextElementOfObject(s); tx && !abort; tx = DBnextTextElementOfObject(tx)) {
        int d = 0;
        xtc_getTextKey(tx, &d);
        xtc_print(ctx, "Text dky (alt) %d\n", d);
        // The key is an index plus one, so values outside 1 to ngtt have no text style, and such a
        // text is not taken over.
        if (d <= 0 || d > t.ngtt) continue;
        const XtcTextStyle& ts = t.gtt[d - 1];
        // Each text gets a key of its own; unlike strings, equal texts do not share one.
        int key2 = nextDky++;
        auto* c = reinterpret_cast<DBText*>(DBcopyElement(tx, real, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0));
        if (c) xtc_setTextDky(c, key2);
        xtc_print(ctx, "Text dky (neu) %d\n", key2);
        double size = -1.0, aspect = -1.0;
        if (ts.bundle >= 0 && ts.bundle < t.ntbt) {
            size = t.tbt[ts.bundle].size;
            aspect = t.tbt[ts.bundle].aspect;
        }
        AddSym(ctx, conn, style, klasse, element, n, scale, key2, 0, ts.colour, 0, 0, -1, 7, size, aspect,
               trace);
        // The result is not needed here, because a full list sets abort and that ends the loop.
        addKey({rawId, n, scale, key2, 0, ts.colour, -1, 0, 0});
    }
    // If a check plan is given, the new symbol is also placed there, 10 units to the right of the
    // one before, with its origin attached as attributes.
    if (check) {
        checkX += 10.0;
        int16_t k = static_cast<int16_t>(n);
        DBObject* o = DBaddObject(check, &k, 1);
        if (o) {
            DBaddSymbol(o, n, checkX, 0.0, 0.0, 0.0f, 1.0f);
            xtc_setInfo(o, "Style", style);
            xtc_setInfo(o, "Klasse", klasse);
            xtc_setInfo(o, "ElName", element);
            if (hasName) xtc_setInfo(o, "SymName", sname);
            xtc_setInfo(o, "SubCode", substyle ? f7 : "-1");
            xtc_setInfo(o, "sid", identifier);
            xtc_setInfo(o, "SymNr", std::to_string(n).c_str());
            xtc_setInfo(o, "Scale", std::to_string(scale).c_str());
        }
    }
}

} // namespace

// Runs the third pass. Returns 1 if it was aborted or a number was already taken; symbols that
// merely differ from the stored ones are counted and do not change the result.
int xtc_makeRealSymbols(WorkFile* ctx, const char* connection, const char* style, std::FILE* file,
                        DBPlan* scaled, DBPlan* check, DBPlan* symbols, int firstDky, int firstSymbol,
                        const XtcVariableTables& t, int trace) {
    RealPass pass{ctx, connection, style, file, scaled, check, symbols, t, trace};
    // Starts to the right of everything already in the check plan, so a largest xmax of 37.5 puts
    // the first symbol at 47.5. Objects whose xmax is below xmin have no usable extent and are
    // ignored.
    if (check)
        for (DBObject* o = DBfirstObjectOfPlan(check); o; o = DBnextObjectOfPlan(o)) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os, 1) == 0 && os.xmax >= os.xmin && os.xmax > pass.checkX)
                pass.checkX = os.xmax;
        }
    pass.keys.reserve(1024);
    xtc_lineNumber = 0;
    int before = countObjects(symbols);
    // New keys must lie above both columns, since an area uses the same number as dky and dka.
    // With maxima 120 and 130 and firstDky 100, the first step gives 121 and the second 131.
    pass.nextDky = std::max(xtc_selectMax(ctx, connection, "xtcsym", "dky") + 1, firstDky);
    pass.nextDky = std::max(pass.nextDky, xtc_selectMax(ctx, connection, "xtcsym", "dka") + 1);
    pass.nextSym = std::max(xtc_selectMax(ctx, connection, "xtcsubsym", "subsym") + 1, firstSymbol);
    xtc_print(ctx, "newsymdky, newsnr %d %d\n", pass.nextDky, pass.nextSym);
    xtc_print(ctx, "Erzeugen der realen Symbole ...\n");
    std::rewind(file);
    char line[kLineSize];
    while (!pass.abort && std::fgets(line, sizeof line, file)) {
        ++xtc_lineNumber;
        pass.line(line);
    }
    PlanSettings ps{};
    DBreturnPlanSettings(symbols, &ps, 1);
    xtc_print(ctx, "Symbole im Symbolplan akt: %d, vorher: %d\n", countObjects(symbols), before);
    xtc_print(ctx, "Name: %s\n", ps.name);
    xtc_print(ctx, "Pfad: %s\n", ps.directory);
    xtc_print(ctx, "Symbole verglichen:    %d\n", pass.compared);
    xtc_print(ctx, "davon unterschiedlich: %d\n", pass.modified);
    return pass.abort || pass.skipError ? 1 : 0;
}

} // namespace spezial::xtc
