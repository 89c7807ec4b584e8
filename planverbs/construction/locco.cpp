// locco: reading, preparing and drawing the local coordinate system (see locco.h).
#include "construction/locco.h"

#include <algorithm>
#include <cstdio>

#include "construction/cons_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Segment 65533, the number given in locco.h; the storing and the reading function must agree on
// it and on the object number.
constexpr uint16_t kAidSegment = 0xfffd;
constexpr uint32_t kSystemObject = 15;

// Appends one point at height 0. Link code 3 starts a new line, 1 joins by a straight line, and
// two points of code 2 in a row form an arc. A null element gives false, so the && chains of the
// callers stop at the first failure.
bool append(DBString* element, double x, double y, int code) {
    double xyz[3] = {x, y, 0.0};
    return element && DBaddPointExisting(element, xyz, code, 0, 0, 0) != nullptr;
}
} // namespace

bool locco_coordSysObject(WorkFile* ctx, DBString** string) noexcept {
    if (!string) return false;
    return raba_constructionString(ctx, string, kAidSegment, "KoordSys", kSystemObject);
}

// Walks from segment to third point, where each null skips the remaining steps. A false result may
// still leave some of the coordinates written, so callers must go by the result alone; sense is
// set only on success.
bool locco_readCoordSys(WorkFile* ctx, double* ox, double* oy, double* px, double* py, double* qx, double* qy,
                        bool* sense) noexcept {
    // Only reads: a missing storage means no system, and nothing is made for it.
    DBSegment* s = DBsegmentFromID(ctx, kAidSegment);
    DBObject* o = s ? DBobjectFromID2(s, kSystemObject, 0) : nullptr;
    DBString* str = o ? DBfirstStringElementOfObject(o) : nullptr;
    DBPoint* p0 = str ? DBfirstPointOfString(str) : nullptr;
    DBPoint* p1 = p0 ? DBnextPointOfString(p0) : nullptr;
    DBPoint* p2 = p1 ? DBnextPointOfString(p1) : nullptr;
    if (!p2) return false;
    if (!cons_pointXY(p0, *ox, *oy) || !cons_pointXY(p1, *px, *py) || !cons_pointXY(p2, *qx, *qy))
        return false;
    *sense = DBnextPointOfString(p2) == nullptr;
    return true;
}

// Repeats until the answer is 1 or 2; a cancel leaves the flag as it was.
bool locco_askChoice(WorkFile* ctx, const char* section, int number, bool* flag) noexcept {
    for (;;) {
        int v = 0;
        if (!raba_askNumberInt(ctx, section, number, &v)) return false;
        if (v == 1 || v == 2) {
            *flag = v == 2;
            return true;
        }
        raba_msgCancelled(ctx);
    }
}

// Help is answered before anything is read or asked. A failed tolerance, a cancelled choice and a
// declined question all return 2.
int locco_prepare(int argc, char** argv, int caller, WorkFile* ctx, LocalSystemSetup* setup) noexcept {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, caller == 1 ? "MEASPNT" : "CNSTRPNT", 1);
        return 1;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 2;
    setup->org = SYShasSwitch(argc, argv, "ORG") != 0;
    setup->angleUnit = DBgetVariableLong(ctx, "WGR", 1, 8);
    int v = 0;
    if (SYShasValueSwitchInt(argc, argv, "ANG", &v)) setup->angleUnit = v;
    // The switch has overridden the plan's variable by now, so ANG 4 ends as 1 (degrees) even
    // where the variable says 2.
    if (setup->angleUnit < 1 || setup->angleUnit > 3) setup->angleUnit = 1;
    int measure = 0;
    // Any value but 1 or 2, such as 3, is treated like a missing switch and leads to the question.
    if (SYShasValueSwitchInt(argc, argv, "MEASURE", &measure) && (measure == 1 || measure == 2)) {
        setup->polar = measure == 2;
    } else if (!locco_askChoice(ctx, "LOCCO", 4, &setup->polar)) {
        return 2;
    }
    bool sense = true;
    setup->have = locco_readCoordSys(ctx, &setup->ox, &setup->oy, &setup->px, &setup->py, &setup->qx,
                                     &setup->qy, &sense);
    if (setup->have) setup->sense = sense;
    // The stored system is read even when ORG is given, so have and org can both be true. The
    // question comes only when neither is.
    if (!setup->have && !setup->org) {
        char* text = SYSmessageString("LOCCO", 2, 1);
        int answer = IOyesNo3(ctx, text ? text : "", 0, 0, "locco", 7, 0);
        Free(text);
        if (answer != 1) return 2;
        setup->org = true;
    }
    return 0;
}

// Collects two distinct crossings with the rectangle's edges; with fewer, the result is L1 and L2
// unchanged. The order of A and B follows the order of the edges, not the direction from L1 to L2.
void locco_clipLine(double l1x, double l1y, double l2x, double l2y, double xmin, double ymin, double xmax,
                    double ymax, double* ax, double* ay, double* bx, double* by) noexcept {
    const double edges[4][4] = {{xmin, ymin, xmax, ymin},
                                {xmax, ymin, xmax, ymax},
                                {xmax, ymax, xmin, ymax},
                                {xmin, ymax, xmin, ymin}};
    bool haveA = false;
    for (const auto& e : edges) {
        double nx, ny;
        if (!GEOintersectStraightLine(l1x, l1y, l2x, l2y, e[0], e[1], e[2], e[3], &nx, &ny, nullptr, nullptr))
            continue;
        if (!haveA) {
            *ax = nx;
            *ay = ny;
            haveA = true;
            continue;
        }
        // A crossing at a corner is found on both its edges; the same point twice is no second crossing.
        if (raba_pointsEqual(nx, ny, *ax, *ay)) continue;
        // When both crossings lie on the same side of L1, the nearer one is replaced by L1, so an
        // axis still starts at an origin outside the rectangle. For the rectangle 0 to 10 and a
        // level line from L1 (-5,5), A is (10,5) on the right edge, the left edge gives (0,5), and
        // B becomes (-5,5).
        if (raba_pointOnSegment(nx, ny, l1x, l1y, *ax, *ay)) {
            nx = l1x;
            ny = l1y;
        } else if (raba_pointOnSegment(*ax, *ay, l1x, l1y, nx, ny)) {
            *ax = l1x;
            *ay = l1y;
        }
        *bx = nx;
        *by = ny;
        return;
    }
    *ax = l1x;
    *ay = l1y;
    *bx = l2x;
    *by = l2y;
}

// Draws both axes and a turning arrow into one element; code 3 at each start keeps the three parts
// apart.
int locco_drawAxes(WorkFile* ctx, DBString* element, double ox, double oy, double px, double py, double qx,
                   double qy, bool sense) noexcept {
    double xmin, ymin, xmax, ymax;
    if (!raba_databaseExtent(ctx, &xmin, &ymin, &xmax, &ymax)) return 3;
    if (!element) {
        cons_show(ctx, "LOCCO", 105);
        return 3;
    }
    double ax, ay, bx, by;
    locco_clipLine(ox, oy, px, py, xmin, ymin, xmax, ymax, &ax, &ay, &bx, &by);
    bool ok = append(element, ax, ay, 3) && append(element, bx, by, 1);
    locco_clipLine(ox, oy, qx, qy, xmin, ymin, xmax, ymax, &ax, &ay, &bx, &by);
    ok = ok && append(element, ax, ay, 3) && append(element, bx, by, 1);
    // The arrow is a half circle near the upper right corner with a small triangle as its head. An
    // extent of 100 by 60 from (0,0) gives r 10 and centre (80,40): with positive sense the arc
    // runs from (90,40) over (80,50) to (70,40), its tip at (70,37.5). Negative sense mirrors it
    // vertically, over (80,30) to a tip at (70,42.5).
    double r = 0.1 * std::max(xmax - xmin, ymax - ymin);
    double cx = xmax - 2 * r, cy = ymax - 2 * r, s = sense ? 1.0 : -1.0;
    ok = ok && append(element, cx + r, cy, 3) && append(element, cx, cy + s * r, 2) &&
         append(element, cx - r, cy, 2) && append(element, cx - r, cy - s * 0.25 * r, 1) &&
         append(element, cx - 0.9 * r, cy, 1) && append(element, cx - 1.1 * r, cy, 1) &&
         append(element, cx - r, cy - s * 0.25 * r, 1);
    if (!ok) {
        cons_show(ctx, "LOCCO", 105);
        return 3;
    }
    DBhighlight(element, 2);
    return 0;
}

// Code 3 on the first point separates the segment from whatever the element already holds.
bool locco_showSegment(WorkFile* ctx, DBString* element, double ax, double ay, double bx,
                       double by) noexcept {
    if (!append(element, ax, ay, 3)) {
        cons_show(ctx, "LOCCO", 105);
        return false;
    }
    if (!append(element, bx, by, 1)) return false;
    DBhighlight(element, 2);
    return true;
}

// Writes "P" and the number, such as P7. The result is true even when no text was made, so it
// tells callers nothing about the label.
bool locco_addPointLabel(DBObject* displayObject, int n, double x, double y) noexcept {
    char text[24];
    std::snprintf(text, sizeof text, "P%d", n);
    DBText* t = DBaddText(displayObject, 2, x, y, 0, 0, 0, 0, 0, 800, 0, text, nullptr, 0, 1);
    if (t) DBhighlight(t, 2);
    return true;
}
