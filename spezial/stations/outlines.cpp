// Outlines of texts and symbols as they are displayed, the text scale that applies at a point, and the
// geometric tests the placement stands on.
//
// Units: the core gives a text's four corners at text scale 1 (its size in 1/100 mm as metres on paper)
// and keeps symbol definitions in the units of a plan of scale 1. On the ground both are the plan's scale
// times larger; the displayed text scale (variable "DisplayTextscale", or the plan found at the point when
// core parameter 544 names a segment range) changes that again through the outline factors.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "edit.h"
#include "stations/stx_engine.h"
#include "support/boxes.h"
#include "support/planscale.h"

namespace spezial::stations {

namespace {
constexpr double kPi = 3.14159265358979323846;
// One state per thread: factors, cached scale and counters set by a run are seen only by calls on
// the same thread.
thread_local stx_RunState g_state;

// Gives 0 when there is no plan or its settings can't be read; callers take 0 as "scale unknown".
double planScaleOf(DBPlan* plan) {
    PlanSettings ps{};
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.scale : 0.0;
}

DBPlan* planOfElement(DBElement* element) {
    DBItem* object = element ? DBowner(element) : nullptr;
    return object ? static_cast<DBPlan*>(DBgetAnyOwner(object, PT_PLAN)) : nullptr;
}

// The displayed scale without the cache.
double actualTextScale(WorkFile* ctx, DBElement* element, double x, double y) {
    double planScale = planScaleOf(planOfElement(element));
    double s = DBgetVariableDouble(ctx, "DisplayTextscale", planScale, 8);
    // The order of precedence starts here: a variable of 0 gives way to the scale of the element's
    // own plan. With parameter 544 set, a plan found at the point replaces both, so the result can
    // then change from point to point.
    if (s == 0) s = planScale;
    if (int32_t first = DBgetParameterValueLong(ctx, 544, 2); first != 0) {
        int32_t last = DBgetParameterValueLong(ctx, 545, 2);
        if (DBPlan* p = cons_findPlanAtPoint(first, last, ctx, x, y))
            s = planScaleOf(p);
        else if (s == 0)
            s = planScale;
    }
    return s;
}
} // namespace

stx_RunState& stx_state() {
    return g_state;
}

// Replaces the whole state, including the cached scale, so stx_checkScaleUniform has to run after
// this call for its result to be used.
void stx_beginRun(double factorW, double factorH, bool verbose) {
    g_state = stx_RunState{};
    g_state.factorW = factorW;
    g_state.factorH = factorH;
    g_state.verbose = verbose;
}

IOPipes* stx_console(WorkFile* ctx) {
    return DBgetIOpipes(ctx);
}

void stx_keepForUndo(WorkFile* ctx, DBObject* object) {
    if (object) DBtransactionKeepObject(ctx, object);
}

bool stx_readKeyList(int argc, char** argv, const char* name, KeyList& list) {
    // Emptied first, so that no keys of an earlier call stay in the list.
    list = KeyList{};
    return SYShasValueSwitchLongfield(argc, argv, name, list.v, 201) != 0;
}

double stx_displayedTextScale(WorkFile* ctx, DBElement* element, double x, double y) {
    // While the scale counts as uniform, the element and the point are ignored and the value kept
    // by stx_checkScaleUniform is returned. That holds only for points within the radius checked
    // there.
    if (!g_state.scaleVaries) return g_state.cachedScale;
    return actualTextScale(ctx, element, x, y);
}

void stx_checkScaleUniform(WorkFile* ctx, double x, double y, DBElement* element, double radius) {
    // Asks for the scale past the cache, so an earlier check can't influence this one. With the 36
    // probes around it the centre makes 37 points, and a single different value is enough to turn
    // the cache off.
    double s0 = actualTextScale(ctx, element, x, y);
    bool uniform = true;
    // 18 directions of 20 degrees, each probed at half the radius and at the radius.
    for (int k = 1; k * 20 <= 360; ++k) {
        double a = k * 20.0 * kPi / 180.0;
        for (double r : {radius * 0.5, radius})
            if (actualTextScale(ctx, element, x + r * std::cos(a), y + r * std::sin(a)) != s0)
                uniform = false;
    }
    g_state.scaleVaries = true;
    // The cached value is replaced only when every probe agreed; otherwise stx_displayedTextScale
    // works the scale out anew for each point.
    if (uniform) {
        g_state.scaleVaries = false;
        g_state.cachedScale = s0;
    }
}

bool stx_textOutline(WorkFile* ctx, DBText* text, double dx, double dy, TextOutline* out) {
    *out = TextOutline{};
    TextSettings ts{};
    // On failure the outline stays all zero, so a caller that ignores the result goes on with a
    // point at the origin.
    if (!text || DBreturnTextSettings(text, &ts, 2) != 0) return false;
    double planScale = planScaleOf(planOfElement(text));
    // The core's corners run c0 base start, c1 base end, c2 top end, c3 top start, at text scale 1; here
    // they are numbered upper left, upper right, lower right, lower left and taken at the plan's scale.
    double f = planScale > 0 ? planScale : 1.0;
    const TextCorner& base = ts.corner[0];
    double cxs[4], cys[4];
    for (int k = 0; k < 4; ++k) {
        // Index 3 - k turns the core's order around: k = 0 takes c3, the top start, and k = 3
        // takes c0, the base start. Stretching from c0 keeps that corner in place; a width of 0.02
        // in a plan of scale 500 becomes 10.
        const TextCorner& c = ts.corner[3 - k];
        cxs[k] = base.x + (c.x - base.x) * f;
        cys[k] = base.y + (c.y - base.y) * f;
    }
    double s = stx_displayedTextScale(ctx, text, ts.x, ts.y);
    // A text displayed at 1000 in a plan of scale 500 gets the factor 2 for width and height. The
    // factors are written to the run state and replace the ones given to stx_beginRun.
    if (planScale > 0 && s != planScale) g_state.factorW = g_state.factorH = s / planScale;
    bool horizontal = std::fabs(ts.angle) < 0.001;
    if (!(g_state.factorW == 1.0 && g_state.factorH == 1.0)) {
        // Width and height are measured from the lower left corner, which stays fixed while the
        // others move. With factors of 2, a text 10 wide and 2 high becomes 20 wide and 4 high.
        double w = (cxs[2] - cxs[3]) * g_state.factorW;
        double h = (cys[0] - cys[3]) * g_state.factorH;
        cxs[1] = cxs[2] = cxs[3] + w;
        cys[0] = cys[3] + h;
        cys[1] = cys[2] + h;
    }
    for (int k = 0; k < 4; ++k) {
        // The displacement is added after the scaling, so it is in ground units. It lets a caller
        // examine a text at another place without moving the element.
        out->X[k] = cxs[k] + dx;
        out->Y[k] = cys[k] + dy;
        // No part of a horizontal text lies below its reference line.
        if (horizontal && ts.y + dy > out->Y[k]) out->Y[k] = ts.y + dy;
    }
    // The fifth point repeats the first, so that side k runs from point k to k + 1 for all four
    // sides without wrapping the index.
    out->X[4] = out->X[0];
    out->Y[4] = out->Y[0];
    out->cx = (out->X[0] + out->X[1] + out->X[2] + out->X[3]) * 0.25;
    out->cy = (out->Y[0] + out->Y[1] + out->Y[2] + out->Y[3]) * 0.25;
    // The half sizes reach the farthest corner in x and in y. The centre plus and minus these
    // values is therefore an axis-parallel box that holds all four corners, for slanted texts too.
    for (int k = 0; k < 4; ++k) {
        out->halfWidth = std::max(out->halfWidth, std::fabs(out->cx - out->X[k]));
        out->halfHeight = std::max(out->halfHeight, std::fabs(out->cy - out->Y[k]));
    }
    return true;
}

void stx_rotatePoints(double ox, double oy, double angle, double* X, double* Y, int n) {
    // The points must come relative to (ox, oy): they are turned about the origin first and
    // shifted afterwards. The other order would swing them around the origin of the plan.
    for (int i = 0; i < n; ++i) {
        GEOrotate(angle, &X[i], &Y[i]);
        X[i] += ox;
        Y[i] += oy;
    }
}

int stx_symbolOutline(WorkFile* ctx, DBSymbol* symbol, DBSegment* definitions, SymbolOutline* out) {
    *out = SymbolOutline{};
    SymbolSettings ss{};
    if (!symbol || !definitions || DBreturnSymbolSettings(symbol, &ss, 1) != 0) return 0;
    double f = planScaleOf(planOfElement(symbol));
    double shown = stx_displayedTextScale(ctx, symbol, ss.x, ss.y);
    if (shown != f) f = shown;
    // The sign of the number plays no part in the lookup: -17 and 17 lead to the same definition.
    DBObject* def = DBobjectFromID2(
        definitions, static_cast<uint32_t>(ss.number < 0 ? -ss.number : ss.number), 0x40000000u);
    ObjectSettings os{};
    if (!def || DBreturnObjectSettings(def, &os, 1) != 0) return 0;
    // Corners run lower left, upper left, upper right, lower right, as seen before the rotation.
    // They are relative to the insertion point, as stx_rotatePoints needs them.
    double X[4] = {f * os.xmin, f * os.xmin, f * os.xmax, f * os.xmax};
    double Y[4] = {f * os.ymin, f * os.ymax, f * os.ymax, f * os.ymin};
    stx_rotatePoints(ss.x, ss.y, ss.angle, X, Y, 4);
    for (int k = 0; k < 4; ++k) {
        out->X[k] = X[k];
        out->Y[k] = Y[k];
    }
    // Point 4 closes the ring and point 5 is the insertion point. Points 1 to 5 thus hold every
    // corner once plus the insertion point, which is the range stx_evaluateConflicts tests.
    out->X[4] = out->X[0];
    out->Y[4] = out->Y[0];
    out->X[5] = ss.x;
    out->Y[5] = ss.y;
    return 1;
}

bool stx_objectHasKey(WorkFile*, DBObject* object, const KeyList& keys) {
    // Room for ten keys, so only the first ten of an object are compared. An object whose keys
    // can't be read counts as having none.
    int16_t k[10] = {};
    int n = 10;
    if (!object || DBreturnObjectKeys(object, &n, k) != 0) return false;
    for (int i = 0; i < n && i < 10; ++i)
        if (SYSvalueIsInLongfield(k[i], keys.v)) return true;
    return false;
}

bool stx_pointInBox(double x, double y, const Box& b) {
    // Borders count as inside, so a point exactly at the clearance distance is still a conflict.
    return b.xmin <= x && x <= b.xmax && b.ymin <= y && y <= b.ymax;
}

bool stx_segmentsCross(WorkFile* ctx, double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y) {
    double x = 0, y = 0, t1 = 0, t2 = 0;
    // The core intersects the endless straights; t1 and t2 tell where the point lies on each
    // segment, 0 at its start and 1 at its end. With t1 = 1 and t2 = 0.3 the segments touch, with
    // t1 = 1.2 the point lies beyond the first one.
    if (!GEOintersectStraightStraight(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, &x, &y, &t1, &t2)) return false;
    // Borders included: segments that touch at an end cross.
    constexpr double eps = 1e-12;
    bool cross = t1 >= -eps && t1 <= 1 + eps && t2 >= -eps && t2 <= 1 + eps;
    if (cross && g_state.explain) {
        stx_showSegment(ctx, 10, 10, a1x, a1y, a2x, a2y, 0);
        stx_showSegment(ctx, 10, 10, b1x, b1y, b2x, b2y, 0);
        stx_showCross(ctx, x, y, 6);
    }
    return cross;
}

// Counts the knots in the box plus the crossings of its four sides. A line running straight
// through without a knot inside gives 2, and one that ends inside gives 2 as well, one knot and
// one side. A crossing exactly at a corner counts for both sides.
int stx_stringHitsInBox(WorkFile* ctx, const Box& b, DBString* string) {
    int count = 0;
    bool first = true;
    double px = 0, py = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        // An unreadable point is passed over and px, py stay as they were, so the next segment
        // joins its two neighbours.
        if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
        if (sel_boxesOverlap(ps.x, ps.y, ps.x, ps.y, b.xmin, b.ymin, b.xmax, b.ymax)) {
            ++count;
            if (g_state.explain) DBnewDisplayMarker(ctx, ps.x, ps.y, 2);
        }
        if (!first) {
            // Bottom, right, top and left side.
            if (stx_segmentsCross(ctx, px, py, ps.x, ps.y, b.xmin, b.ymin, b.xmax, b.ymin)) ++count;
            if (stx_segmentsCross(ctx, px, py, ps.x, ps.y, b.xmax, b.ymin, b.xmax, b.ymax)) ++count;
            if (stx_segmentsCross(ctx, px, py, ps.x, ps.y, b.xmin, b.ymax, b.xmax, b.ymax)) ++count;
            if (stx_segmentsCross(ctx, px, py, ps.x, ps.y, b.xmin, b.ymin, b.xmin, b.ymax)) ++count;
        }
        first = false;
        px = ps.x;
        py = ps.y;
    }
    return count;
}

bool stx_outlinesCross(WorkFile* ctx, const TextOutline& t, const SymbolOutline& s) {
    // Only the four sides of each ring are paired; the symbol's insertion point, index 5, is not
    // part of it. An outline lying wholly inside the other crosses no side and gives false, so
    // stx_evaluateConflicts tests the symbol's points first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (stx_segmentsCross(ctx, t.X[i], t.Y[i], t.X[i + 1], t.Y[i + 1], s.X[j], s.Y[j], s.X[j + 1],
                                  s.Y[j + 1]))
                return true;
    return false;
}

int stx_lowestText(WorkFile*, DBText* const* texts, int count) {
    int best = -1;
    double lowest = 0;
    for (int i = 0; i < count; ++i) {
        TextSettings ts{};
        // Null entries are passed over, which lets stx_restackTexts strike out the texts it has
        // already taken. Of texts at equal height the first one wins; -1 means that none is left.
        if (!texts[i] || DBreturnTextSettings(texts[i], &ts, 1) != 0) continue;
        if (best < 0 || ts.y < lowest) {
            best = i;
            lowest = ts.y;
        }
    }
    return best;
}

namespace {
std::vector<DBText*> textsOf(DBObject* object) {
    std::vector<DBText*> out;
    for (DBText* t = object ? DBfirstTextElementOfObject(object) : nullptr; t;
         t = DBnextTextElementOfObject(t))
        out.push_back(t);
    return out;
}

// The first local axis along the direction, as the construction commands convert.
void localGlobal(int mode, double x0, double y0, double angle, double* u, double* v, double* X, double* Y) {
    // s equals the cosine of the angle and c its sine. For an angle of 90 degrees this makes u the
    // difference in y and v the difference in x, which is how stx_scaleTextSpacing uses it.
    double s = std::sin(kPi / 2 - angle), c = std::cos(kPi / 2 - angle);
    if (mode == 1) {
        *X = x0 + *u * s + *v * c;
        *Y = y0 + *u * c - *v * s;
    } else if (mode == 2) {
        double dx = *X - x0, dy = *Y - y0;
        *u = dx * s + dy * c;
        *v = dx * c - dy * s;
    }
}

void setReference(DBText* text, double x, double y) {
    TextSettings ts{};
    // The settings are read first so that the structure handed back holds the text's own values;
    // only the position is flagged as changed.
    if (DBreturnTextSettings(text, &ts, 1) != 0) return;
    ts.x = x;
    ts.y = y;
    DBmodifyTextSettings(text, TM_POSITION, &ts, 1);
}
} // namespace

void stx_scaleTextSpacing(WorkFile* ctx, DBObject* object, double factor) {
    std::vector<DBText*> texts = textsOf(object);
    if (texts.empty()) return;
    // The mean height is the fixed point of the stretching and is complete before any text moves.
    // With heights 10, 12, 14 and a factor of 1.5 the texts end at 9, 12 and 15.
    double mean = 0, lastX = 0;
    for (DBText* t : texts) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        mean += ts.y;
        lastX = ts.x;
    }
    mean /= static_cast<double>(texts.size());
    stx_keepForUndo(ctx, object);
    for (DBText* t : texts) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        double u = 0, v = 0, X = ts.x, Y = ts.y;
        localGlobal(2, lastX, mean, kPi / 2, &u, &v, &X, &Y);
        // Only u, the height above the mean, is scaled. v passes through unchanged, so each text
        // keeps its x, and lastX is no more than the origin of the axes.
        u *= factor;
        localGlobal(1, lastX, mean, kPi / 2, &u, &v, &X, &Y);
        setReference(t, X, Y);
    }
}

void stx_restackTexts(WorkFile* ctx, DBObject* object, double spacing) {
    std::vector<DBText*> texts = textsOf(object);
    if (texts.size() < 2) return;
    if (texts.size() > 100) {
        IOwprintf(stx_console(ctx), "Zuviele Texte !\n");
        return;
    }
    int low = stx_lowestText(ctx, texts.data(), static_cast<int>(texts.size()));
    TextSettings ts{};
    DBreturnTextSettings(texts[static_cast<std::size_t>(low)], &ts, 1);
    double y0 = ts.y;
    // Taken out of the list, the lowest text keeps its place and serves as the base of the stack.
    texts[static_cast<std::size_t>(low)] = nullptr;
    stx_keepForUndo(ctx, object);
    // Each round takes the lowest of the remaining texts, which still have their old heights, so
    // the order from bottom to top is kept. Heights 5, 5.5 and 9 with a spacing of 2 become 5, 7
    // and 9; x doesn't change.
    for (int k = 1;; ++k) {
        int i = stx_lowestText(ctx, texts.data(), static_cast<int>(texts.size()));
        if (i < 0) break;
        DBText* t = texts[static_cast<std::size_t>(i)];
        texts[static_cast<std::size_t>(i)] = nullptr;
        TextSettings r{};
        DBreturnTextSettings(t, &r, 1);
        setReference(t, r.x, y0 + k * spacing);
    }
}

void stx_scaleTextHeight(WorkFile* ctx, DBObject* object, double factor) {
    std::vector<DBText*> texts = textsOf(object);
    if (texts.empty()) return;
    stx_keepForUndo(ctx, object);
    for (DBText* t : texts) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
        // The size is a 16-bit number: a large factor stops at its largest value instead of wrapping.
        double h = std::clamp(std::trunc(std::max(ts.size * factor, 1.0)), 1.0, 65535.0);
        // Fractions are cut off, not rounded: size 250 with factor 1.25 gives 312. A factor of 0
        // or below ends at size 1.
        ts.size = static_cast<uint16_t>(h);
        DBmodifyTextSettings(t, TM_SIZE, &ts, 1);
    }
}

// ---- Display aids ----

void stx_showSegment(WorkFile* ctx, int startMarker, int endMarker, double x1, double y1, double x2,
                     double y2, int colour) {
    DBString* s = DBnewDisplayString(ctx, colour, 0);
    // Without a display string the markers are left out too.
    if (!s) return;
    double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0);
    if (startMarker) DBnewDisplayMarker(ctx, x1, y1, startMarker);
    if (endMarker) DBnewDisplayMarker(ctx, x2, y2, endMarker);
}

void stx_showCross(WorkFile* ctx, double x, double y, int style) {
    if (style != 0) {
        DBnewDisplayMarker(ctx, x, y, style);
        return;
    }
    // Style 0 draws two lines of length 20 that meet at the point; their size is in ground units
    // and doesn't follow the scale.
    stx_showSegment(ctx, 0, 0, x - 10, y, x + 10, y, 0);
    stx_showSegment(ctx, 0, 0, x, y - 10, x, y + 10, 0);
}

void stx_showPolyline(WorkFile* ctx, int colour, int n, const double* X, const double* Y) {
    // Draws n - 1 segments and doesn't close the line by itself, so outlines are passed with five
    // points, the last equal to the first.
    for (int i = 1; i < n; ++i)
        stx_showSegment(ctx, 0, 0, X[i - 1], Y[i - 1], X[i], Y[i], colour);
}

void stx_showBox(WorkFile* ctx, int marker, const Box& b, int colour) {
    // Goes once around the box, so each corner ends one side and starts the next and receives its
    // marker twice.
    stx_showSegment(ctx, marker, marker, b.xmin, b.ymin, b.xmax, b.ymin, colour);
    stx_showSegment(ctx, marker, marker, b.xmax, b.ymin, b.xmax, b.ymax, colour);
    stx_showSegment(ctx, marker, marker, b.xmax, b.ymax, b.xmin, b.ymax, colour);
    stx_showSegment(ctx, marker, marker, b.xmin, b.ymax, b.xmin, b.ymin, colour);
}

void stx_showCircle(WorkFile* ctx, double x, double y, double radius, int colour) {
    double px = x + radius, py = y;
    // 72 chords of 5 degrees each; the last one, at 360 degrees, returns to the starting point.
    for (int k = 1; k * 5 <= 360; ++k) {
        double a = k * 5.0 * kPi / 180.0;
        double nx = x + radius * std::cos(a), ny = y + radius * std::sin(a);
        stx_showSegment(ctx, 0, 0, px, py, nx, ny, colour);
        px = nx;
        py = ny;
    }
}

void stx_showTextOutline(WorkFile* ctx, DBText* text) {
    TextOutline o;
    if (stx_textOutline(ctx, text, 0, 0, &o)) stx_showPolyline(ctx, 0, 5, o.X, o.Y);
}

void trace_sym(WorkFile* ctx, DBSymbol* symbol, int style) {
    SymbolOutline o;
    if (stx_symbolOutline(ctx, symbol, DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS), &o)) {
        stx_showPolyline(ctx, 0, 5, o.X, o.Y);
        // All six points are marked, so the first corner is marked twice and the insertion point
        // once.
        if (style >= 1)
            for (int k = 0; k < 6; ++k)
                DBnewDisplayMarker(ctx, o.X[k], o.Y[k], style);
        return;
    }
    // Without an outline the insertion point is still marked, so the symbol can be found in the
    // display.
    SymbolSettings ss{};
    if (DBreturnSymbolSettings(symbol, &ss, 1) == 0) DBnewDisplayMarker(ctx, ss.x, ss.y, style);
    IOwprintf(stx_console(ctx), "Fehler in trace_sym, Umring fehlt !\n");
}

void stx_showObjectTextOutlines(WorkFile* ctx, DBObject* object) {
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t))
        stx_showTextOutline(ctx, t);
}

void stx_showObjectSymbolOutlines(WorkFile* ctx, DBObject* object) {
    for (DBSymbol* s = DBfirstSymbolElementOfObject(object); s; s = DBnextSymbolElementOfObject(s))
        trace_sym(ctx, s, 2);
}

void stx_showStationScene(WorkFile* ctx, const stx_StationScene& scene) {
    DBnewDisplayMarker(ctx, scene.x, scene.y, 2);
    // Drawn with displacement 0: the picture shows the texts where they stand, not at the position
    // held in the scene's dx and dy.
    auto outlineAndCentre = [&](DBText* t) {
        TextOutline o;
        if (!stx_textOutline(ctx, t, 0, 0, &o)) return;
        stx_showPolyline(ctx, 0, 5, o.X, o.Y);
        DBnewDisplayMarker(ctx, o.cx, o.cy, 2);
    };
    for (DBText* t : scene.texts)
        outlineAndCentre(t);
    for (DBString* s : scene.strings)
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) == 0) DBnewDisplayMarker(ctx, ps.x, ps.y, 2);
        }
    for (DBText* t : scene.others)
        outlineAndCentre(t);
    for (DBSymbol* s : scene.symbols) {
        // Symbols whose object has one of the close keys are told apart by marker 6. A null or
        // empty list makes no symbol a close one.
        bool close = scene.closeKeys && !scene.closeKeys->empty() &&
                     stx_objectHasKey(ctx, DBownerOfElement(s), *scene.closeKeys);
        trace_sym(ctx, s, close ? 6 : 2);
    }
}

} // namespace spezial::stations
