// ConnectPlanElements: two strings of neighbouring plans (map sheets whose boxes share an edge) made to meet
// exactly on the common border. The user picks the two strings and one of four ways to find the meeting
// point; both end points are moved there. Both plans must be writable; one undo step.
//
// Run by text, the picks are "#P x y" lines on points of the strings, the method a line with its number.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "editing/edit_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
struct Box {
    double xmin, ymin, xmax, ymax;
};
struct Border {
    double x1, y1, x2, y2;
};

// Touching in a single point is no overlap: 0 to 10 and 10 to 20 fail, while 0 to 10 and 5 to 20
// give 5 to 10. On false, lo and hi are not set.
bool joi_intervalOverlap(double a1, double a2, double b1, double b2, double& lo, double& hi) {
    if (!(a1 < b2 && b1 < a2)) return false;
    lo = std::fmax(a1, b1);
    hi = std::fmin(a2, b2);
    return true;
}

// Tries the left, right, lower and upper side of a against the opposite side of b. The sides may
// differ within the tolerance, and the border is laid on the side of a. Boxes from 0 to 100 and
// from 100 to 200 in x, with y 0 to 50 and 20 to 80, share the border (100, 20) to (100, 50).
// Boxes that meet only at a corner have none.
bool joi_commonBorder(const Box& a, const Box& b, Border& border) {
    double lo, hi;
    if (raba_equalTol(a.xmin, b.xmax) && joi_intervalOverlap(a.ymin, a.ymax, b.ymin, b.ymax, lo, hi)) {
        border = {a.xmin, lo, a.xmin, hi};
        return true;
    }
    if (raba_equalTol(a.xmax, b.xmin) && joi_intervalOverlap(a.ymin, a.ymax, b.ymin, b.ymax, lo, hi)) {
        border = {a.xmax, lo, a.xmax, hi};
        return true;
    }
    if (raba_equalTol(a.ymin, b.ymax) && joi_intervalOverlap(a.xmin, a.xmax, b.xmin, b.xmax, lo, hi)) {
        border = {lo, a.ymin, hi, a.ymin};
        return true;
    }
    if (raba_equalTol(a.ymax, b.ymin) && joi_intervalOverlap(a.xmin, a.xmax, b.xmin, b.xmax, lo, hi)) {
        border = {lo, a.ymax, hi, a.ymax};
        return true;
    }
    return false;
}

// On success plan is not null, and the box is in database coordinates, unlike the points of the
// string.
bool planBox(DBElement* string, Box& box, DBPlan** plan) {
    DBObject* o = DBownerOfElement(string);
    *plan = o ? DBplanOfObject(o) : nullptr;
    PlanSettings s{};
    if (!*plan || DBreturnPlanSettings(*plan, &s, 1) != 0) return false;
    box = {s.xmin, s.ymin, s.xmax, s.ymax};
    return true;
}

bool inBox(const Box& b, double x, double y) {
    return x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax;
}

// Both points of the segment, in database coordinates, inside the box (bounds included).
bool joi_segmentInBox(DBPoint* a, DBPoint* b, const Box& box, double dx, double dy) {
    double ax, ay, bx, by;
    // A missing neighbour, as in a string of one point, arrives as null and counts as outside.
    if (!a || !b || !edit_pointXY(a, ax, ay) || !edit_pointXY(b, bx, by)) return false;
    return inBox(box, ax + dx, ay + dy) && inBox(box, bx + dx, by + dy);
}

DBElement* pick(WorkFile* ctx, int number, bool& broken) {
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    // Starts at a value that counts as a break, so a call that finds nothing and sets no status
    // ends the command instead of asking forever.
    int status = 5;
    int found = SYSidentifyCoordinate(ctx, &x, &y, &point, 0x200u | 0x08000000u, edit_text("JOI", number), &status);
    // A position with nothing there is asked again; a break off (or the end of the input) ends the command.
    broken = !found && (status < 1 || status > 4);
    DBElement* s = found && point ? DBownerOfPoint(point) : nullptr;
    // Something other than a string gives null with broken still false, so the caller starts the
    // picking again.
    return s && DBreturnPointerTyp(s) == PT_STRING ? s : nullptr;
}

void describe(WorkFile* ctx, int number, DBElement* string) {
    DBObject* o = DBownerOfElement(string);
    PlanSettings ps{};
    DBreturnPlanSettings(DBplanOfObject(o), &ps, 1);
    // Up to 16 keys are read but 15 printed; the sixteenth only tells that the list goes on and
    // adds the dots.
    int16_t keys[16];
    int count = 16;
    if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
    std::string list;
    for (int i = 0; i < count && i < 15; ++i)
        list += (i ? ", " : "") + std::to_string(keys[i]);
    if (count >= 16) list += ", ...";
    StringSettings ss{};
    DBreturnStringSettings(static_cast<DBString*>(string), &ss, 1);
    SYSmessageShow(ctx, "JOI", 10, number, static_cast<const char*>(ps.name), list.c_str(), static_cast<int>(ss.dky),
                   static_cast<int>(ss.dka));
}

// The neighbour of an end point towards the middle of its string. The point must be the first or
// last one, since anything but the first is answered with its predecessor.
DBPoint* inner(DBPoint* end) {
    DBElement* s = DBownerOfPoint(end);
    return end == DBfirstPointOfString(s) ? DBnextPointOfString(end) : DBpreviousPointOfString(end);
}

// Also clears the class and symbol of the point, so the new border point does not keep those of
// the old end.
void joi_moveEndsTo(DBPoint* p, double x, double y) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    s.x = x;
    s.y = y;
    s.pointClass = 0;
    s.pointSymbol = 0;
    DBmodifyPointSettings(p, 0xf, &s, 1);
}
} // namespace

TERVALO_EXPORT CommandResult ConnectPlanElements(int argc, char** argv, WorkFile* ctx) {
    bool nearest = false;
    for (int i = 0; i < argc; ++i) {
        if ((argv[i][0] == '-' || argv[i][0] == '/') && std::tolower(static_cast<unsigned char>(argv[i][1])) == 'h') {
            SYSmessageShow(ctx, "JOI", 1);
            return 0;
        }
        if (strncasecmp(argv[i], "/NEAR", 5) == 0) nearest = true;
    }
    raba_takeToleranceFromPlan(ctx);
    double dx = 0, dy = 0, dz = 0;
    // Points are stored relative to this offset while plan boxes are not, so point tests add it
    // and the border has it taken off.
    DBreturnDatabaseOffset(ctx, &dx, &dy, &dz);
    DBElement *s1 = nullptr, *s2 = nullptr;
    Border border{};
    // Every unsuitable pair leads back to picking both strings; the loop is left only with a valid
    // border or by a break.
    for (;;) {
        bool broken = false;
        s1 = pick(ctx, 2, broken);
        if (broken) return 1;
        s2 = pick(ctx, 3, broken);
        if (broken) return 1;
        if (!s1 || !s2) continue;
        Box b1, b2;
        DBPlan *p1, *p2;
        if (!planBox(s1, b1, &p1) || !planBox(s2, b2, &p2)) continue;
        if (p1 == p2) {
            SYSmessageShow(ctx, "JOI", 105);
            continue;
        }
        // The last segment of the first string and the first segment of the second must lie in
        // their own plans, so the order of picking matters.
        DBPoint* l1 = DBlastPointOfString(s1);
        DBPoint* f2 = DBfirstPointOfString(s2);
        if (!joi_segmentInBox(DBpreviousPointOfString(l1), l1, b1, dx, dy) ||
            !joi_segmentInBox(f2, DBnextPointOfString(f2), b2, dx, dy)) {
            SYSmessageShow(ctx, "JOI", 106);
            continue;
        }
        if (!joi_commonBorder(b1, b2, border)) {
            SYSmessageShow(ctx, "JOI", 107);
            continue;
        }
        // From here on the border is in the coordinates of the points: with an offset of 900, a
        // border at x = 1000 becomes 100. The meeting point can then be stored directly.
        border.x1 -= dx, border.x2 -= dx, border.y1 -= dy, border.y2 -= dy;
        break;
    }
    describe(ctx, 1, s1);
    describe(ctx, 2, s2);
    int method = 0;
    for (;;) {
        if (!raba_askNumberInt(ctx, "JOI", 4, &method)) return 1;
        if (method >= 1 && method <= 4) break;
        raba_msgCancelled(ctx);
    }
    // Without /NEAR the end of the first string is joined to the start of the second, as picked.
    DBPoint *e1 = DBlastPointOfString(s1), *e2 = DBfirstPointOfString(s2);
    if (nearest) {
        DBPoint* ends1[2] = {DBfirstPointOfString(s1), DBlastPointOfString(s1)};
        DBPoint* ends2[2] = {DBfirstPointOfString(s2), DBlastPointOfString(s2)};
        double best = HUGE_VAL;
        for (DBPoint* a : ends1)
            for (DBPoint* b : ends2) {
                double ax, ay, bx, by;
                if (!edit_pointXY(a, ax, ay) || !edit_pointXY(b, bx, by)) return 1;
                double d = raba_distance(ax, ay, bx, by);
                // All four pairs of ends are compared; the strict test lets the earlier pair win
                // when distances are equal, beginning with the two first points.
                if (d < best) {
                    best = d;
                    e1 = a;
                    e2 = b;
                }
            }
    }
    double x1, y1, x2, y2;
    if (!e1 || !e2 || !edit_pointXY(e1, x1, y1) || !edit_pointXY(e2, x2, y2)) return 1;
    double mx = 0, my = 0;
    bool found = false;
    if (method == 1 || method == 2) {
        // Method 1 cuts the border with the line between the two ends: (90, 10) and (110, 30) meet
        // a border at x = 100 in (100, 20).
        double ax = x1, ay = y1, bx = x2, by = y2;
        if (method == 2) {
            if (edit_linkCode(e1) == 2 || edit_linkCode(e2) == 2) {
                SYSmessageShow(ctx, "JOI", 111);
                return 1;
            }
            // Method 2 takes the points next to the ends instead. As the meeting point lies on the
            // line between them, the two last segments form one straight line after the move.
            DBPoint *n1 = inner(e1), *n2 = inner(e2);
            if (!n1 || !n2 || !edit_pointXY(n1, ax, ay) || !edit_pointXY(n2, bx, by)) return 1;
        }
        double t, u;
        found = GEOintersectLineLine(ax, ay, bx, by, border.x1, border.y1, border.x2, border.y2, &mx, &my, &t, &u) == 1;
    } else {
        // Method 3 keeps to the end of the second string and method 4 to that of the first: the
        // nearest border point to it becomes the meeting point.
        double px = method == 3 ? x2 : x1, py = method == 3 ? y2 : y1;
        raba_distancePointSegment(px, py, border.x1, border.y1, border.x2, border.y2, &mx, &my);
        // The nearest point falls on an end of the border when the string end lies level with it
        // or beyond. For a border from (100, 0) to (100, 50), (110, 20) gives (100, 20), but (110,
        // 60) gives (100, 50) and is refused.
        found = !raba_pointsEqual(mx, my, border.x1, border.y1) && !raba_pointsEqual(mx, my, border.x2, border.y2);
    }
    if (!found) {
        SYSmessageShow(ctx, "JOI", 110);
        return 1;
    }
    // Moving the ends of two plans needs the right to write both.
    DBObject* o1 = DBownerOfElement(s1);
    DBObject* o2 = DBownerOfElement(s2);
    // Both rights are checked before either object is touched, so a refusal cannot leave one
    // string moved and the other not.
    if (!edit_planWritable(ctx, o1) || !edit_planWritable(ctx, o2)) return 1;
    // Both objects are kept before the first move, so that the undo step holds their old state.
    DBtransactionKeepObject(ctx, o1);
    DBtransactionKeepObject(ctx, o2);
    joi_moveEndsTo(e1, mx, my);
    joi_moveEndsTo(e2, mx, my);
    return 0;
}
