// XTCConvertStyle: an XTC style file of another GIS becomes rows of the style tables (one per drawing rule of
// an element of a class at scale 500 or 2000) and, unless NOSYMBOLS is given, real symbols of the plan
// "stylesym" in the symbol segment. The statements are read once for the tables and once per symbol stage.
#include <algorithm>
#include <cstdarg>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "xtc/xtc_scan.h"
#include "xtc/xtc_symbols.h"
#include "xtc/xtc_tables.h"

namespace spezial::xtc {

namespace {

// The first sub-codes (dky and dka) a style scan gives out.
constexpr int kMinSubCode = 30000;

} // namespace

int xtc_addStyleRow(WorkFile* ctx, const char* conn, const char* style, const char* klasse,
                    const char* element, int substyle, int elementType, int scale, int outline, int fill,
                    int colour, int fillColour, int width, int pattern, double textSize, double textAspect,
                    int priority, int shownew, int trace) {
    std::string where =
        "SELECT farbe FROM xtcstyles WHERE style = ? AND klasse = ? AND elname = ? AND elart = " +
        std::to_string(elementType) + " AND scale = " + std::to_string(scale) +
        " AND substyle = " + std::to_string(substyle);
    XtcAnswer a = xtc_sql(ctx, conn, where, {style, klasse, element}, true);
    if (trace) xtc_print(ctx, "%s\n", a.dispatched.c_str());
    if (!a.ran) {
        SYSerrorMessage(ctx, 121);
        return -1;
    }
    if (!a.text.empty()) return 0;
    auto insert = [&](const char* table) {
        std::string st = std::string("INSERT INTO ") + table +
                         " (Style, SubStyle, Klasse, ElName, ElArt, Scale, AreaOutline, AreaFill, Farbe, "
                         "AreaFarbe, Width, Pattern, TSize, TAspect, Prio) VALUES (?, " +
                         std::to_string(substyle) + ", ?, ?, " + std::to_string(elementType) + ", " +
                         std::to_string(scale) + ", " + std::to_string(outline) + ", " +
                         std::to_string(fill) + ", " + std::to_string(xtc_plusOne(colour)) + ", " +
                         std::to_string(xtc_plusOne(fillColour)) + ", " + std::to_string(width) + ", " +
                         std::to_string(xtc_plusOne(pattern)) + ", ?, ?, " + std::to_string(priority) + ")";
        return xtc_sql(ctx, conn, st,
                       {style, klasse, element, xtc_threeDecimals(textSize), xtc_threeDecimals(textAspect)},
                       false);
    };
    XtcAnswer r = insert("xtcstyles");
    if (trace) xtc_print(ctx, "%s\n", r.dispatched.c_str());
    if (!r.ran) {
        xtc_print(ctx, "Fehler beim Update\n");
        return -1;
    }
    if (shownew) {
        XtcAnswer n = insert("neu_xtcstyles");
        xtc_print(ctx, "Neu %s\n", n.dispatched.c_str());
        if (!n.ran) {
            xtc_print(ctx, "Fehler beim Update\n");
            return -1;
        }
    }
    return 1;
}

int xtc_addSubStyleRow(WorkFile* ctx, const char* conn, const char* style, const char* klasse,
                       const char* element, int elementType, int key, int dky, int dka, int substyle,
                       int subdky, int subdka, int trace) {
    std::string st =
        "INSERT INTO xtcsubstyles (style, klasse, elname, elart, key, dky, dka, substyle, subdky, "
        "subdka) VALUES (?, ?, ?, " +
        std::to_string(elementType) + ", " + std::to_string(key) + ", " + std::to_string(dky) + ", " +
        std::to_string(dka) + ", " + std::to_string(substyle) + ", " + std::to_string(subdky) + ", " +
        std::to_string(subdka) + ")";
    XtcAnswer a = xtc_sql(ctx, conn, st, {style, klasse, element}, false);
    if (trace) xtc_print(ctx, "%s\n", a.dispatched.c_str());
    if (!a.ran) {
        xtc_print(ctx, "Fehler beim Update xtcsubstyles\n");
        return 1;
    }
    return 0;
}

struct ScanStyleInput {
    WorkFile* ctx;
    const char* conn;
    const char* style;
    std::FILE* file;
    int trace;
    double pixelSize;
    int symbols;
    DBPlan* raw;
    DBPlan* scaled;
    DBPlan* check;
    DBPlan* real;
    double a, b;
    int symDky, subCodeSym, minSubDky, minSubDka;
    int shownew;
};

namespace {

struct StylePass {
    const ScanStyleInput& in;
    XtcVariableTables& t;
    char klasse[kFieldSize] = " ";
    int substyle = 0;
    int nextSubDky = 0, nextSubDka = 0;
    int newStyles = 0, newSubStyles = 0;
    bool abort = false;

    WorkFile* ctx() const { return in.ctx; }
    void tr(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!in.trace) return;
        char buf[2048];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        xtc_print(in.ctx, "%s", buf);
    }
    // A fault that ends the run at once (result 1).
    int stop(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        xtc_print(in.ctx, "%s", buf);
        return 1;
    }
    int colourRef(const char* ref) {
        return xtc_firstSameColour(t.col, get_col(in.ctx, in.trace, ref, t.col, &t.ncol));
    }
    // 0 go on, 1 stop at once.
    int statement(const char* line);
    int rule(const char* line, int pos);
};

int StylePass::statement(const char* line) {
    int pos = 0;
    WorkFile* c = in.ctx;
    char name[kFieldSize];
    if (xtc_findKeyword(1, "sh(", line, &pos)) {
        tr("call exec_sh\n");
        if (exec_sh(c, line, in.trace, t) != 0) {
            xtc_print(c, "Zeile %d: Fehler in exec_sh (Abbruch !!!)\n", xtc_lineNumber);
            xtc_print(c, "%s\n", line);
            abort = true;
        }
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<cbt.bundle_for", line, &pos))) {
        int before = t.ncol;
        int slot = xtc_newColourIndex(t.col, &t.ncol);
        if (slot < 0) return stop("Mehr als %d Farben (Abbruch !!!)\n", kMaxColours);
        int r = 0, g = 0, b = 0;
        if (scan_color(c, line, name, &r, &g, &b) != 0) {
            xtc_print(c, "Zeile %d: Fehler in scan_color (Abbruch !!!)\n", xtc_lineNumber);
            xtc_print(c, "%s\n", line);
            abort = true;
        }
        del_var(name, t);
        XtcColour& e = t.col[t.ncol];
        xtc_setName(e.name, sizeof e.name, name);
        e.id = -1;
        e.red = xtc_percentToByte(r);
        e.green = xtc_percentToByte(g);
        e.blue = xtc_percentToByte(b);
        e.isNew = 1;
        tr("line %s\n", line);
        tr("col %d: %s %d %d %d %d\n", t.ncol, e.name, e.id, e.red, e.green, e.blue);
        for (int i = t.ncol - 1; i >= 0; --i)
            if (t.col[i].id < 0 && t.col[i].red == e.red && t.col[i].green == e.green &&
                t.col[i].blue == e.blue) {
                xtc_setName(t.col[i].name, sizeof t.col[i].name, e.name);
                t.col[i].id = -1;
                tr("+++ col exist %d\n", i);
                // Placeholders made for the dropped entry are not needed yet.
                t.ncol = std::max(before, i + 1);
                return 0;
            }
        tr("+++ col neu\n");
        ++t.ncol;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<tbt.insert", line, &pos))) {
        char size[kFieldSize], aspect[kFieldSize];
        int rc = scan_tbt(c, line, name, size, aspect);
        if (rc != 0)
            return stop("Zeile %d: Fehler %d in scan_tbt (Abbruch !!!)\n%s\n", xtc_lineNumber, rc, line);
        if (t.ntbt >= kMaxTextBundles)
            return stop("Mehr als %d Textbundles (Abbruch !!!)\n", kMaxTextBundles);
        del_var(name, t);
        XtcTextBundle& e = t.tbt[t.ntbt];
        xtc_setName(e.name, sizeof e.name, name);
        e.id = -1;
        e.size = std::strtod(size, nullptr);
        e.aspect = std::strtod(aspect, nullptr);
        tr("line %s\n", line);
        tr("tbt %d: %s %d %f %f\n", t.ntbt, e.name, e.id, e.size, e.aspect);
        ++t.ntbt;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<lbt.insert", line, &pos))) {
        if (xtc_lbtHasPattern(c, line)) {
            if (t.npattern >= kMaxPatterns) return stop("Mehr als %d Pattern (Abbruch !!!)\n", kMaxPatterns);
            tr("neu pattern %s\n", line);
            char pname[kFieldSize], dashes[kFieldSize];
            if (scan_pattern(c, line, pname, dashes) != 0) {
                xtc_print(c, "Zeile %d: Fehler in scan_pattern (Abbruch !!!)\n", xtc_lineNumber);
                xtc_print(c, "%s\n", line);
            } else {
                XtcPattern& p = t.pattern[t.npattern];
                xtc_setName(p.name, sizeof p.name, pname);
                xtc_setName(p.format, sizeof p.format, dashes);
                p.isNew = 1;
                tr("pattern %d: %s %s\n", t.npattern, p.name, p.format);
                bool exists = false;
                for (int i = 0; i < t.npattern && !exists; ++i)
                    exists = std::strcmp(t.pattern[i].name, p.name) == 0;
                if (exists) {
                    tr("+++ pattern exist\n");
                } else {
                    ++t.npattern;
                }
            }
        }
        char pname[kFieldSize], width[kFieldSize];
        int rc = scan_lbt(c, line, name, pname, width);
        if (rc != 0)
            return stop("Zeile %d: Fehler %d in scan_lbt (Abbruch !!!)\n%s\n", xtc_lineNumber, rc, line);
        if (t.nlbt >= kMaxLineBundles)
            return stop("Mehr als %d Linebundles (Abbruch !!!)\n", kMaxLineBundles);
        del_var(name, t);
        XtcLineBundle& e = t.lbt[t.nlbt];
        xtc_setName(e.name, sizeof e.name, name);
        e.width = xtc_lineWidth(in.pixelSize, xtc_atoi(width));
        e.id = -1;
        e.pattern = -1;
        char cut[20];
        xtc_setName(cut, sizeof cut, pname);
        for (int i = 0; i < t.npattern; ++i)
            if (std::strcmp(t.pattern[i].name, cut) == 0) {
                e.pattern = i;
                break;
            }
        if (e.pattern < 0) {
            abort = true;
            return stop("Zeile %d: Pattern %s ist unbekannt (Abbruch!!!)\n%s\n", xtc_lineNumber, pname, line);
        }
        tr("line %s\n", line);
        tr("lbt %d: %s %d %d %d\n", t.nlbt, e.name, e.id, e.pattern, e.width);
        if (e.width > 0) tr("lbreite\n");
        ++t.nlbt;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<glt.insert", line, &pos))) {
        char bundle[kFieldSize], colour[kFieldSize];
        if (scan_glt(c, line, name, bundle, colour) != 0)
            return stop("Zeile %d: Fehler in scan_glt (Abbruch !!!)\n%s\n", xtc_lineNumber, line);
        if (t.nglt >= kMaxLineStyles) return stop("Mehr als %d Linestyles (Abbruch !!!)\n", kMaxLineStyles);
        XtcLineStyle& e = t.glt[t.nglt];
        xtc_setName(e.name, sizeof e.name, kNoName);
        e.id = e.bundle = e.colour = -1;
        int lb = get_lbt(c, bundle, t.lbt, t.nlbt);
        if (lb == -2)
            abort = true;
        else
            e.bundle = lb;
        e.colour = colourRef(colour);
        del_var(name, t);
        xtc_setName(e.name, sizeof e.name, name);
        e.id = -1;
        tr("line %s\n", line);
        tr("glt %d: %s %d %d %d\n", t.nglt, e.name, e.id, e.bundle, e.colour);
        ++t.nglt;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<gtt.insert", line, &pos))) {
        char colour[kFieldSize], bundle[kFieldSize];
        if (scan_gtt(c, line, name, colour, bundle) != 0)
            return stop("Zeile %d: Fehler in scan_gtt (Abbruch !!!)\n%s\n", xtc_lineNumber, line);
        del_var(name, t);
        if (t.ngtt >= kMaxTextStyles) return stop("Mehr als %d Textstyles (Abbruch !!!)\n", kMaxTextStyles);
        XtcTextStyle& e = t.gtt[t.ngtt];
        xtc_setName(e.name, sizeof e.name, name);
        e.id = -1;
        e.colour = colourRef(colour);
        e.bundle = get_txt(c, in.trace, bundle, t.tbt, t.ntbt);
        tr("line %s\n", line);
        tr("gtt %d: %s %d %d %d\n", t.ngtt, e.name, e.id, e.bundle, e.colour);
        ++t.ngtt;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<gat.insert", line, &pos))) {
        char outline[kFieldSize], fill[kFieldSize];
        int fillFlag = 1, outlineFlag = 1;
        if (scan_gat(c, line, name, outline, fill, &fillFlag, &outlineFlag) != 0)
            return stop("Zeile %d: Fehler in scan_gat (Abbruch !!!)\n%s\n", xtc_lineNumber, line);
        if (t.ngat >= kMaxAreaStyles) return stop("Mehr als %d Areastyles (Abbruch !!!)\n", kMaxAreaStyles);
        XtcAreaStyle& e = t.gat[t.ngat];
        xtc_setName(e.name, sizeof e.name, kNoName);
        e.id = e.fill = e.outline = -1;
        if (outlineFlag) {
            int g = get_glt(c, outline, t.glt, t.nglt);
            if (g == -2)
                abort = true;
            else
                e.outline = g;
        }
        if (fillFlag) e.fill = colourRef(fill);
        del_var(name, t);
        xtc_setName(e.name, sizeof e.name, name);
        tr("line %s\n", line);
        tr("gat %d: %s %d %d %d\n", t.ngat, e.name, e.id, e.outline, e.fill);
        ++t.ngat;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(0, "<<gpt.insert", line, &pos))) {
        xtc_copyUntil(name, line, '<');
        char symbol[kFieldSize], colour[kFieldSize];
        std::string first = line;
        int rc = scan_gpt(c, in.file, line, pos, symbol, colour);
        if (rc != 0)
            return stop("Zeile %d: Fehler %d in scan_gpt (Abbruch !!!)\n%s\n", xtc_lineNumber, rc, line);
        if (t.ngpt >= kMaxPointStyles)
            return stop("Mehr als %d Pointstyles (Abbruch !!!)\n", kMaxPointStyles);
        XtcPointStyle& e = t.gpt[t.ngpt];
        xtc_setName(e.symbol, sizeof e.symbol, symbol);
        e.factor = 1.0;
        e.colour = -1;
        tr("scan_gpt colid %s\n", colour);
        if (std::strcmp(colour, "0") != 0) e.colour = colourRef(colour);
        del_var(name, t);
        xtc_setName(e.name, sizeof e.name, name);
        e.id = -1;
        tr("line %s\n", first.c_str());
        tr("symname %s colid %s\n", symbol, colour);
        tr("gpt %d: %s %d %s %f %d\n", t.ngpt, e.name, e.id, e.symbol, e.factor, e.colour);
        ++t.ngpt;
        return 0;
    }
    if ((pos = 0, xtc_findKeyword(1, "crs(rst", line, &pos))) return rule(line, 3);
    return 0;
}

int StylePass::rule(const char* line, int pos) {
    WorkFile* c = in.ctx;
    char f2[kFieldSize] = "", f3[kFieldSize] = "", f4[kFieldSize] = "", f5[kFieldSize] = "",
         f6[kFieldSize] = "", f7[kFieldSize] = "", f11[kFieldSize] = "";
    if (scan_crsrst(c, in.file, line, pos, f2, f3, f4, f5, f6, f7, f11, &substyle) != 0) {
        xtc_print(c, "Zeile %d: Fehler in scan_crsrst (Abbruch !!!)\n", xtc_lineNumber);
        abort = true;
    }
    if (std::strcmp(f3, klasse) != 0) {
        xtc_print(c, "Klasse %s", f3);
        if (substyle) xtc_print(c, " (mit SubStylen)");
        xtc_print(c, "\n");
        xtc_setName(klasse, sizeof klasse, f3);
    }
    if (abort) return 0;
    int sub = 0;
    if (substyle)
        sub = xtc_atoi(f7);
    else if (std::strcmp(f7, "0") != 0)
        return 0;
    int scale = xtc_atoi(f6);
    if (!xtc_equalsIgnoreCase(f2, "default") || !xtc_equalsIgnoreCase(f5, "normal") ||
        (scale != 500 && scale != 2000))
        return 0;
    tr("crs(rst  %s %s %s %s %s %s %s\n", f2, f3, f4, f5, f6, f7, f11);
    int kind = 0, index = -1;
    if (get_styleentry(c, f11, in.trace, t, &kind, &index) != 0) {
        xtc_print(c, "Zeile %d: Fehler in get_styleentry, id %s ist unbekannt\n", xtc_lineNumber, f11);
        xtc_print(c, "%s\n", line);
        return 0;
    }
    tr("kenn %d\n", kind);
    int type = 0, outline = -1, fill = -1, colour = -1, fillColour = -1, width = -1, pattern = -1;
    double size = -1.0, aspect = -1.0;
    switch (kind) {
    case 1:
        type = 5;
        colour = t.gpt[index].colour;
        break;
    case 2: {
        type = 1;
        const XtcLineStyle& g = t.glt[index];
        colour = g.colour;
        if (g.bundle >= 0) {
            width = t.lbt[g.bundle].width;
            pattern = t.lbt[g.bundle].pattern;
        } else {
            width = 1;
            pattern = 0;
        }
        tr("Linestyle %d: farbe %d breite %d pattern %d\n", index, colour, width, pattern);
        break;
    }
    case 3: {
        type = 3;
        const XtcAreaStyle& g = t.gat[index];
        tr("isArea\n");
        if (g.outline >= 0) {
            outline = 1;
            colour = t.glt[g.outline].colour;
            int lb = t.glt[g.outline].bundle;
            if (lb >= 0) {
                width = t.lbt[lb].width;
                pattern = t.lbt[lb].pattern;
            }
        }
        if (g.fill >= 0) fill = 1;
        fillColour = g.fill;
        tr("Areastyle\n");
        break;
    }
    default: {
        type = 7;
        const XtcTextStyle& g = t.gtt[index];
        colour = g.colour;
        if (g.bundle >= 0) {
            size = t.tbt[g.bundle].size;
            aspect = t.tbt[g.bundle].aspect;
        }
        break;
    }
    }
    int r = xtc_addStyleRow(c, in.conn, in.style, f3, f4, sub, type, scale, outline, fill, colour, fillColour,
                            width, pattern, size, aspect, -100, in.shownew, in.trace);
    if (r != 1) return 0;
    ++newStyles;
    if (substyle && scale == 500 && kind != 1 && nextSubDky > 0) {
        int subdka = 0;
        if (kind == 3) subdka = nextSubDka++;
        // Only a row that was written counts as new.
        if (xtc_addSubStyleRow(c, in.conn, in.style, f3, f4, type, -1, -1, -1, sub, nextSubDky, subdka,
                               in.trace) == 0)
            ++newSubStyles;
        ++nextSubDky;
    }
    return 0;
}

} // namespace

// 0 done (see `abandoned`), 1 stopped at once.
int scan_style(const ScanStyleInput& in, bool* abandoned) {
    WorkFile* ctx = in.ctx;
    *abandoned = false;
    XtcVariableTables* tables = new (std::nothrow) XtcVariableTables();
    if (!tables) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
    XtcVariableTables& t = *tables;
    xtc_resetCrsrst();
    StylePass pass{in, t};
    pass.nextSubDky = std::max(xtc_selectMax(ctx, in.conn, "xtcsubstyles", "subdky") + 1, in.minSubDky);
    pass.nextSubDka = std::max(xtc_selectMax(ctx, in.conn, "xtcsubstyles", "subdka") + 1, in.minSubDka);
    xtc_print(ctx, "Start scan style, subcodedky, subcodedka %d %d\n", pass.nextSubDky, pass.nextSubDka);
    int result = 0;
    if (!xtc_allocateTables(t)) {
        SYSerrorMessage(ctx, 407);
        delete tables;
        return 1;
    }
    if (xtc_loadColoursAndPatterns(ctx, in.conn, t) != 0) {
        xtc_releaseTables(t);
        delete tables;
        return 1;
    }
    std::rewind(in.file);
    xtc_print(ctx, "Verarbeiten der Styleelemente ...\n");
    xtc_lineNumber = 0;
    char line[kLineSize];
    while (!pass.abort && std::fgets(line, sizeof line, in.file)) {
        if (in.trace) xtc_print(ctx, "line %s\n", line);
        ++xtc_lineNumber;
        if (pass.statement(line) != 0) {
            result = 1;
            break;
        }
    }
    if (result == 0) {
        if (!pass.abort) {
            xtc_storeNewColours(ctx, in.conn, t.col, t.ncol);
            xtc_storeNewPatterns(ctx, in.conn, t.pattern, t.npattern);
        }
        if (in.symbols && !pass.abort) {
            if (xtc_makeRawSymbols(ctx, in.file, in.raw, in.a, t, in.trace) != 0) {
                xtc_print(ctx, "Abbruch der Umsetzung (step1)\n");
                pass.abort = true;
            } else if (xtc_makeScaledSymbols(ctx, in.file, in.raw, in.scaled, in.a, in.b, in.trace) != 0) {
                xtc_print(ctx, "Abbruch der Umsetzung (step2)\n");
                pass.abort = true;
            } else if (xtc_makeRealSymbols(ctx, in.conn, in.style, in.file, in.scaled, in.check, in.real,
                                           in.symDky, in.subCodeSym, t, in.trace) != 0) {
                xtc_print(ctx, "Abbruch der Umsetzung (step3)\n");
                pass.abort = true;
            }
        }
        xtc_print(ctx, "ncol, npattern, ntbt, nlbt, ngtt, ngpt, nglt, ngat %d %d %d %d %d %d %d %d\n", t.ncol,
                  t.npattern, t.ntbt, t.nlbt, t.ngtt, t.ngpt, t.nglt, t.ngat);
        xtc_print(ctx, "Ende scan_style %s, subcodedky, subcodedka %d %d\n", in.style, pass.nextSubDky,
                  pass.nextSubDka);
        xtc_print(ctx, "Neueinträge in MDB-Tabelle xtcstyles:    %d\n", pass.newStyles);
        xtc_print(ctx, "Neueinträge in MDB-Tabelle xtcsubstyles: %d\n", pass.newSubStyles);
        if (!in.symbols) xtc_print(ctx, "Es wurden keine Symbole erzeugt !\n");
    }
    *abandoned = result != 0 || pass.abort;
    xtc_releaseTables(t);
    delete tables;
    return result;
}

namespace {

// The plan `name` of the segment made anew (or kept when `keep` and it exists); none when it cannot be made.
DBPlan* freshPlan(DBSegment* seg, const char* name, double scale, double resolution, bool keep) {
    DBPlan* p = DBplanOfSegmentByName(seg, name);
    if (p && keep) return p;
    if (p) DBdeletePlan(p);
    return DBaddPlan(seg, name, 1, 0, 0, scale, 1, 1, "..\\rahmen\\symbols", 0, 0, 0, 3, "RUZ", resolution);
}

DBSegment* segment(WorkFile* ctx, int id) {
    DBSegment* s = DBsegmentFromID(ctx, id);
    return s ? s : DBaddSegment(ctx, id);
}

} // namespace

} // namespace spezial::xtc

using namespace spezial::xtc;

TERVALO_EXPORT CommandResult XTCConvertStyle(int argc, char** argv, WorkFile* ctx) {
    char path[200] = "", conn[80] = "", style[200] = "";
    int32_t symDky = 0, symDka = 0, subCodeSym = 0;
    bool missing = false;
    auto need = [&](bool present, const char* name) {
        if (!present) {
            xtc_print(ctx, "Fehlender Parameter %s\n", name);
            missing = true;
        }
    };
    need(SYShasValueSwitchText(argc, argv, "STYLEFILE", path) != 0, "STYLEFILE");
    need(SYShasValueSwitchText(argc, argv, "ODBC", conn) != 0, "ODBC");
    need(SYShasValueSwitchText(argc, argv, "STYLENAME", style) != 0, "STYLENAME");
    need(SYShasValueSwitchLong(argc, argv, "SYMDKY", &symDky) != 0, "SYMDKY");
    need(SYShasValueSwitchLong(argc, argv, "SYMDKA", &symDka) != 0, "SYMDKA");
    need(SYShasValueSwitchLong(argc, argv, "SUBCODESYM", &subCodeSym) != 0, "SUBCODESYM");
    if (missing) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // Every row and every symbol of the conversion goes through the connection: without it nothing would
    // be stored, while the symbol plans would still be filled.
    if (!EXTDBgetConnection(conn)) {
        xtc_print(ctx, "Datenbankverbindung %s ist nicht vorhanden\n", conn);
        return 1;
    }
    bool delSymbols = SYShasSwitch(argc, argv, "DELSYMBOLS") != 0;
    bool delStyles = SYShasSwitch(argc, argv, "DELSTYLES") != 0;
    bool noSymbols = SYShasSwitch(argc, argv, "NOSYMBOLS") != 0;
    bool trace = SYShasSwitch(argc, argv, "TRACE") != 0;
    bool dump = SYShasSwitch(argc, argv, "DUMPSTYLE") != 0;
    bool shownew = SYShasSwitch(argc, argv, "SHOWNEW") != 0;
    double pixelSize = 0.3;
    if (!SYShasValueSwitchDouble(argc, argv, "PIXELSIZE", &pixelSize) || pixelSize <= 0) pixelSize = 0.3;

    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        xtc_print(ctx, "Fehler beim Oeffnen der Datei %s\n", path);
        return 1;
    }
    DBSegment* work = segment(ctx, 150);
    if (!work) {
        SYSerrorMessage(ctx, 101);
        std::fclose(file);
        return 1;
    }
    DBPlan* raw = freshPlan(work, "rohsym", 1, 0.00001, false);
    DBPlan* scaled = raw ? freshPlan(work, "scalesym", 1, 0.00001, false) : nullptr;
    DBPlan* check = scaled ? freshPlan(work, "checksym", 500, 0.00001, false) : nullptr;
    if (!check) {
        SYSerrorMessage(ctx, 102);
        std::fclose(file);
        return 1;
    }
    DBSegment* symbolSegment = segment(ctx, 65534);
    if (!symbolSegment) {
        SYSerrorMessage(ctx, 101);
        std::fclose(file);
        return 1;
    }
    DBPlan* real = freshPlan(symbolSegment, "stylesym", 1, 0.000001, !delSymbols);
    if (!real) {
        SYSerrorMessage(ctx, 102);
        std::fclose(file);
        return 1;
    }
    // The tables are emptied only once the plans stand, so that a failing command leaves them as they were.
    if (delStyles)
        for (const char* table : {"xtcsym", "xtcstyles", "xtcsubsym", "xtcsubstyles"})
            xtc_runSql(ctx, conn, (std::string("DELETE FROM ") + table).c_str());

    ScanStyleInput in{
        ctx,        conn,        style,       file,           trace ? 1 : 0, pixelSize, noSymbols ? 0 : 1,
        raw,        scaled,      check,       real,           1000.0,        500.0,     symDky,
        subCodeSym, kMinSubCode, kMinSubCode, shownew ? 1 : 0};
    bool abandoned = false;
    if (scan_style(in, &abandoned) != 0) xtc_print(ctx, "Abbruch der Umsetzung (scan_style)\n");
    std::fclose(file);
    if (!dump) {
        for (const char* name : {"rohsym", "scalesym", "checksym"})
            if (DBPlan* p = DBplanOfSegmentByName(work, name)) DBdeletePlan(p);
    }
    // An abandoned conversion is a failure even though its rows and symbols so far stay.
    return abandoned ? 1 : 0;
}
