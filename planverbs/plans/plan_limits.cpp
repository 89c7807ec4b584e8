// AdjustPlanLimits: the limits of the open plan, or of every selectable plan, recomputed from what the plan
// holds: widened to take in its contents, or with SHRINK replaced by the contents' box.
#include <cfloat>

#include "core.h"

namespace {

// Gathers a bounding box from a plan's contents and merges it into the stored extent. The command
// picks the open plan or, with ALL, the selectable plans of selectable segments, and hands each to
// adjust, which fills a Box from object extents or, with EXACT, from element positions. Box starts
// inverted, so its first point sets both ends; while it stays empty the plan is not written.
struct Box {
    double xmin = DBL_MAX, ymin = DBL_MAX, xmax = -DBL_MAX, ymax = -DBL_MAX;
    bool empty() const { return xmin > xmax; }
    void add(double x, double y) {
        if (x < xmin) xmin = x;
        if (y < ymin) ymin = y;
        if (x > xmax) xmax = x;
        if (y > ymax) ymax = y;
    }
    void addObject(DBObject* o) {
        ObjectSettings s{};
        // An object with unreadable settings or an inverted x range adds nothing, since its
        // corners would stretch the box without bounding any content.
        if (DBreturnObjectSettings(o, &s, 1) != 0 || s.xmax < s.xmin) return;
        add(s.xmin, s.ymin);
        add(s.xmax, s.ymax);
    }
};

void addPoints(Box& box, DBPoint* p) {
    for (; p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) == 0) box.add(s.x, s.y);
    }
}

// Strings and rasters count with each readable point, texts and symbols only with the one position
// in their settings, so the drawn size of a text does not widen the box.
void addElement(Box& box, DBElement* e) {
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING:
    case PT_RASTER:
        addPoints(box, DBfirstPointOfString(e));
        break;
    case PT_TEXT: {
        TextSettings s{};
        if (DBreturnTextSettings(static_cast<DBText*>(e), &s, 1) == 0) box.add(s.x, s.y);
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0) box.add(s.x, s.y);
        break;
    }
    default:
        break;
    }
}

void adjust(WorkFile* ctx, DBPlan* plan, bool shrink, bool exact, bool empty) {
    Box box;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        if (!exact) {
            box.addObject(o);
            continue;
        }
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
            addElement(box, e);
    }
    // EMPTY lends a plan without usable contents the extent of the selected objects; object boxes
    // are taken here even with EXACT.
    if (box.empty() && empty)
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            box.addObject(o);
    // Without this return SHRINK would store the inverted start values.
    if (box.empty()) return;
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return;
    if (shrink) {
        s.xmin = box.xmin, s.ymin = box.ymin, s.xmax = box.xmax, s.ymax = box.ymax;
    } else {
        // Limits only move outwards here: 0 to 10 with a box of 2 to 12 becomes 0 to 12, where
        // SHRINK gives 2 to 12.
        if (box.xmin < s.xmin) s.xmin = box.xmin;
        if (box.ymin < s.ymin) s.ymin = box.ymin;
        if (box.xmax > s.xmax) s.xmax = box.xmax;
        if (box.ymax > s.ymax) s.ymax = box.ymax;
    }
    DBmodifyPlanSettings(plan, PLM_EXTENT, &s, 1);
}

} // namespace

TERVALO_EXPORT CommandResult AdjustPlanLimits(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "AdjustPlanLimits", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    bool shrink = SYShasSwitch(argc, argv, "SHRINK"), exact = SYShasSwitch(argc, argv, "EXACT");
    bool empty = SYShasSwitch(argc, argv, "EMPTY");
    if (SYShasSwitch(argc, argv, "ALL")) {
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            if (!DBsegmentIsSelectable(s)) continue;
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                PlanSettings ps{};
                if (DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & PLAN_SELECTABLE))
                    adjust(ctx, p, shrink, exact, empty);
            }
        }
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 0;
    }
    adjust(ctx, plan, shrink, exact, empty);
    return 0;
}
