// Symbol definitions: setSymbolBoxes stores each definition's bounding box ("boxXul", "boxYul", "boxXor",
// "boxYor") and names unnamed definitions "SY-n"; DisintegrateSymbols replaces the symbols of the selected
// objects by copies of their definitions' elements.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "annotation/anno_common.h"
#include "edit.h"
#include "support/raba/objrefdb.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Measures symbol definitions and dissolves placed symbols into copied geometry. For the
// measuring, the texts and strings of a definition are reduced to extreme points that gather in
// one box, and the box is written to the definition as information elements only if it received a
// point. Dissolving does not use the boxes: it first prepares all selected objects, then lists the
// symbols of each object, copies their geometry and deletes a symbol only after its copy
// succeeded.
struct Box {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y) {
        // The first point sets both corners, so the initial zeros never stretch the box to the
        // origin. Adding (5, 7) and then (3, 9) gives 3, 7 to 5, 9.
        if (!any) {
            x0 = x1 = x, y0 = y1 = y, any = true;
            return;
        }
        x0 = std::fmin(x0, x), y0 = std::fmin(y0, y), x1 = std::fmax(x1, x), y1 = std::fmax(y1, y);
    }
};

void addTextBox(DBSegment* charset, DBText* text, Box& box) {
    TextSettings s{};
    if (DBreturnTextSettings(text, &s, 1) != 0) return;
    char buffer[1000] = "";
    int length = sizeof buffer;
    if (DBreturnExpandedText(text, &length, buffer) != 0) buffer[0] = '\0';
    buffer[sizeof buffer - 1] = '\0';
    // The size counts in steps of 0.00001, so 250000 gives a height of 2.5. The factor in the
    // width is 1/256: a calculated length of 512 at that height gives 5.
    double h = s.size * 0.00001;
    double w = DBcalculateTextLen(charset, buffer, s.font) * h * 0.00390625;
    double left;
    // The low three bits choose where the text lies relative to its insertion point. For a width
    // of 6 it runs from 0 to 6, from -6 to 0 or from -3 to 3; with other values the text adds
    // nothing to the box.
    switch (s.mode & 7) {
    case 1: left = 0; break;
    case 2: left = -w; break;
    case 3: left = -w * 0.5; break;
    default: return;
    }
    // All four corners are turned about the insertion point, since after a rotation any of them
    // can be the outermost.
    double corners[4][2] = {{left, 0}, {left + w, 0}, {left + w, h}, {left, h}};
    for (auto& c : corners) {
        double rx, ry;
        GEOrotate(c[0], c[1], static_cast<double>(s.angle), &rx, &ry);
        box.add(s.x + rx, s.y + ry);
    }
}

void addArcExtent(double sx, double sy, double mx, double my, double ex, double ey, Box& box) {
    double r, cx, cy;
    if (GEOarcFrom3Points(sx, sy, mx, my, ex, ey, &r, &cx, &cy) != 0) {
        // When no circle can be found through the three points, only the two ends count.
        box.add(sx, sy);
        box.add(ex, ey);
        return;
    }
    // The sweep is taken counter-clockwise: a clockwise arc is the same arc from its end to its start.
    if (r < 0) {
        std::swap(sx, ex);
        std::swap(sy, ey);
        r = -r;
    }
    double a0 = GEOangle(cx, cy, sx, sy), a1 = GEOangle(cx, cy, ex, ey);
    auto on = [&](double px, double py) { return std::fabs(GEOdistancePointArc(px, py, cx, cy, r, a0, a1)) < 1e-12; };
    // An outermost point of the circle counts only if it lies on the arc; otherwise the farther
    // end does. Counter-clockwise from (2, 0) to (-2, 0) about the origin, the top (0, 2) is on
    // the arc and the bottom is not, so the box is -2, 0 to 2, 2.
    double x0 = on(cx - r, cy) ? cx - r : std::fmin(sx, ex);
    double y0 = on(cx, cy - r) ? cy - r : std::fmin(sy, ey);
    double x1 = on(cx + r, cy) ? cx + r : std::fmax(sx, ex);
    double y1 = on(cx, cy + r) ? cy + r : std::fmax(sy, ey);
    box.add(x0, y0);
    box.add(x1, y1);
}

void addStringBox(DBString* string, Box& box) {
    DBPoint* first = DBfirstPointOfString(string);
    double px, py;
    if (!first || !objref_pointXY(first, &px, &py)) return;
    box.add(px, py);
    // True while the next point with code 2 is the middle of an arc, false while it is the arc's
    // end.
    bool flag = true;
    double ax = 0, ay = 0, mx = 0, my = 0;
    for (DBPoint* q = DBnextPointOfString(first); q; q = DBnextPointOfString(q)) {
        double x, y;
        if (!objref_pointXY(q, &x, &y)) continue;
        int code = objref_pointLinkCode(q);
        if (code == 1 || code == 3 || code == 4) {
            box.add(x, y);
        } else if (code == 2 && flag) {
            // The arc starts at the last accepted point. From (0, 0), code 2 points at (1, 1) and
            // (2, 0) give centre (1, 0) and radius 1, so the box grows to 0, 0 to 2, 1.
            ax = px, ay = py, mx = x, my = y;
            flag = false;
        } else if (code == 2) {
            flag = true;
            addArcExtent(ax, ay, mx, my, x, y, box);
        } else {
            // A point with any other code is skipped without becoming the start of the next piece.
            continue;
        }
        px = x, py = y;
    }
}

bool writeInfo(DBObject* object, const char* name, const char* value) {
    // The stored length includes the terminating zero.
    int length = static_cast<int>(std::strlen(value)) + 1;
    // An existing element is changed in place, so running the command again does not add a second
    // one of the same name.
    if (DBInfo* info = DBinfoElementOfObjectByName(object, name)) return DBchangeInfoElement(info, value, length, 1) == 0;
    return DBaddInfo(object, name, value, length, 1) != nullptr;
}

uint32_t symbolNumberOf(DBObject* object) {
    ObjectSettings s{};
    return DBreturnObjectSettings(object, &s, 1) == 0 ? s.idSecond : 0;
}
} // namespace

TERVALO_EXPORT CommandResult setSymbolBoxes(int argc, char** argv, WorkFile* ctx) {
    const char* section = "calcSymbolBoxes";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, 2, nullptr);
        return 0;
    }
    DBSegment* definitions = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    if (!definitions) {
        SYSmessageEx(ctx, section, 2, 2, nullptr);
        return 1;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSmessageEx(ctx, section, 4, 2, nullptr);
        return 1;
    }
    DBSegment* charset = DBsegmentFromID(ctx, SEG_CHARACTER_TABLES);
    // Missing character tables only cause a message; the boxes are then built from the strings
    // alone.
    if (!charset) SYSmessageEx(ctx, section, 5, 2, nullptr);
    bool boxes = !SYShasSwitch(argc, argv, "NOBOXES"), names = !SYShasSwitch(argc, argv, "NOSYMNAMES");
    int result = 0;
    for (DBObject* d = DBfirstObjectOfSegment(definitions); d; d = DBnextObjectOfSegment(d)) {
        // The definitions' information elements change: kept so that the command's undo step brings them back.
        DBtransactionKeepObject(ctx, d);
        if (boxes) {
            Box box;
            if (charset)
                for (DBText* t = DBfirstTextElementOfObject(d); t; t = DBnextTextElementOfObject(t))
                    addTextBox(charset, t, box);
            for (DBString* s = DBfirstStringElementOfObject(d); s; s = DBnextStringElementOfObject(s))
                addStringBox(s, box);
            if (box.any) {
                // Keys and values run in parallel: smallest x, smallest y, largest x, largest y.
                const char* keys[4] = {"boxXul", "boxYul", "boxXor", "boxYor"};
                double values[4] = {box.x0, box.y0, box.x1, box.y1};
                for (int i = 0; i < 4; ++i) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%lf", values[i]);
                    // A failed write makes the command return 1, but the remaining values and
                    // definitions are still handled.
                    if (!writeInfo(d, keys[i], text)) result = 1;
                }
            }
        }
        // A name already present is kept; an unnamed definition with number 12 becomes "SY-12",
        // and one whose settings cannot be read "SY-0".
        if (names && !DBinfoElementOfObjectByName(d, "NAM")) {
            char text[32];
            std::snprintf(text, sizeof text, "SY-%u", symbolNumberOf(d));
            if (!DBaddInfo(d, "NAM", text, static_cast<int>(std::strlen(text)) + 1, 1)) result = 1;
        }
    }
    return result;
}

TERVALO_EXPORT CommandResult DisintegrateSymbols(int argc, char** argv, WorkFile* ctx) {
    int number = 0;
    bool given = false, keep = false;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (strncasecmp(w, "-h", 2) == 0 || strncasecmp(w, "/h", 2) == 0) {
            SYSmessageShow(ctx, "SAS", 1);
            return 0;
        }
        // With /ORG the placed symbols stay beside their copies. The word does not count as a
        // number, so the number is still asked for if no other word gives it.
        if (strncasecmp(w, "/ORG", 4) == 0) {
            keep = true;
            continue;
        }
        given = true;
        // A word that is no number is the number 0: every symbol, as the typed answer 0.
        if (std::sscanf(w, "%d", &number) != 1) number = 0;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    if (!DBfirstObjectOfSelectionList(ctx)) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!given && !raba_askNumberInt(ctx, "SAS", 2, &number)) return 1;
    // The sign is ignored: -12 selects the symbols with number 12.
    number = std::abs(number);
    // Every selected object must be writable before the first symbol is dissolved.
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (!anno_prepareObject(ctx, o)) return 1;
        objects.push_back(o);
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (DBObject* o : objects) {
        PlanSettings ps{};
        DBPlan* plan = DBplanOfObject(o);
        // Without a plan or its settings the geometry is copied at scale 1.
        double scale = plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.scale : 1.0;
        // The symbols are taken before the first copy, so that symbols inside a copied definition are not
        // dissolved in turn.
        std::vector<DBSymbol*> symbols;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s))
            symbols.push_back(s);
        for (DBSymbol* s : symbols) {
            SymbolSettings ss{};
            if (DBreturnSymbolSettings(s, &ss, 1) == 0 && (number == 0 || ss.number == number)) {
                if (raba_copySymbolGeometry(static_cast<int16_t>(ss.number), ss.x, ss.y, static_cast<double>(ss.angle),
                                            scale, scale, o)) {
                    DBnewDisplayMarker(ctx, ss.x, ss.y, 3);
                    // Deleting comes last, so a symbol whose definition could not be copied stays
                    // in the object and is reported instead.
                    if (!keep) DBdeleteElement(s);
                } else if (pipes) {
                    MessageArg arg{};
                    arg.kind = MessageArg::Signed;
                    arg.i = ss.number;
                    char* text = SYSformatMessage(anno_text("SAS", 105), &arg, 1);
                    // The message goes through "%s" so that percent signs in it are not read as
                    // formats.
                    IOwprintf(pipes, "%s", text ? text : "");
                    Free(text);
                }
            }
        }
    }
    return 0;
}
