// cons_boundingBox: the axis-parallel extent of an item. An arc widens the extent by the square around its
// whole circle, not by the part that the arc covers; callers use the box as a cheap pre-test, where a box too
// large costs a test and a box too small loses objects.
#include "construction/bbox.h"

#include <cmath>

#include "support/raba/rabadb.h"

namespace {
struct Box {
    bool empty = true;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    void add(double x, double y) {
        if (empty) {
            empty = false;
            xmin = xmax = x;
            ymin = ymax = y;
            return;
        }
        if (!(x >= xmin)) xmin = x;
        if (x > xmax) xmax = x;
        if (!(y >= ymin)) ymin = y;
        if (y > ymax) ymax = y;
    }
    void addSquare(double cx, double cy, double r) {
        r = std::fabs(r);
        if (empty) {
            empty = false;
            xmin = cx - r, xmax = cx + r, ymin = cy - r, ymax = cy + r;
            return;
        }
        if (cx - r < xmin) xmin = cx - r;
        if (cx + r > xmax) xmax = cx + r;
        if (cy - r < ymin) ymin = cy - r;
        if (cy + r > ymax) ymax = cy + r;
    }
};

bool xyOf(DBPoint* p, double& x, double& y) {
    PointSettings r{};
    if (!p || DBreturnPointSettings(p, &r, 1) != 0) return false;
    x = r.x, y = r.y;
    return true;
}

void addPoint(Box& box, DBPoint* p) {
    double x, y;
    if (!xyOf(p, x, y)) return;
    DBElement* string = DBownerOfPoint(p);
    DBPoint* before = nullptr;
    if (!string || !raba_previousPointOfString(string, p, &before) || !before) {
        box.add(x, y);
        return;
    }
    double x0, y0;
    if (!xyOf(before, x0, y0)) {
        box.add(x, y);
        return;
    }
    DBPoint* after = DBnextPointOfString(p);
    double x2, y2;
    if (after && xyOf(after, x2, y2)) {
        double radius = 0, cx = 0, cy = 0;
        if (GEOarcFrom3Points(x0, y0, x, y, x2, y2, &radius, &cx, &cy) == 0) {
            box.addSquare(cx, cy, radius);
        } else {
            box.add(x0, y0);
            box.add(x, y);
            box.add(x2, y2);
        }
        return;
    }
    // The middle point ends the string: the circle is taken around the midpoint, with the whole distance as
    // radius, so that the box holds every arc through the two points that bends less than a half circle.
    box.addSquare((x0 + x) * 0.5, (y0 + y) * 0.5, GEOdistance(x0, y0, x, y));
}

void addString(Box& box, DBElement* string) {
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        addPoint(box, p);
}

// Answers false for a kind that has no rule here.
bool addElement(Box& box, DBItem* item) {
    switch (DBreturnPointerTyp(item)) {
    case PT_STRING:
        addString(box, static_cast<DBElement*>(item));
        return true;
    case PT_TEXT: {
        TextSettings t{};
        if (DBreturnTextSettings(static_cast<DBText*>(item), &t, 1) == 0) box.add(t.x, t.y);
        return true;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(item), &s, 1) == 0) box.add(s.x, s.y);
        return true;
    }
    case PT_POINTELEMENT: {
        PointelementSettings s{};
        if (DBreturnPointelementSettings(static_cast<DBPointElement*>(item), &s, 1) == 0) box.add(s.x, s.y);
        return true;
    }
    default:
        return false;
    }
}
} // namespace

int cons_boundingBox(WorkFile* ctx, DBItem* item, double* xmin, double* ymin, double* xmax, double* ymax) noexcept {
    if (!item) return 0;
    Box box;
    switch (DBreturnPointerTyp(item)) {
    case PT_OBJECT:
        for (DBElement* e = DBfirstGraphicalElementOfObject(static_cast<DBObject*>(item)); e;
             e = DBnextGraphicalElementOfObject(e))
            addElement(box, e);
        break;
    case PT_POINT:
        addPoint(box, static_cast<DBPoint*>(item));
        break;
    default:
        if (!addElement(box, item)) {
            char* name = DBreturnPointerName(item);
            SYSmessageEx(ctx, "bBox", 1, MSG_CONSOLE, nullptr, name ? name : "");
            Free(name);
            return 0;
        }
    }
    if (box.empty) return 0;
    if (xmin) *xmin = box.xmin;
    if (ymin) *ymin = box.ymin;
    if (xmax) *xmax = box.xmax;
    if (ymax) *ymax = box.ymax;
    return 1;
}
