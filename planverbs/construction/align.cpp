// TransformStringToString: turns a whole string so that one of its straight segments becomes parallel to a
// segment of a target string (or to the reference direction), then shifts it onto the target line.
#include <cmath>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

double undirected(double a) {
    return a >= kPi ? a - kPi : a;
}

void showEbl(WorkFile* ctx, int number) {
    Free(SYSmessage(ctx, "EBL", number, nullptr));
}

// A straight segment picked near it: S1 and S2 in string order, and the foot of the pick on it. False when
// nothing was picked (found = false) or when the pick is on no segment.
bool pickSegment(WorkFile* ctx, DBPoint*& s1, DBPoint*& s2, double& fx, double& fy, bool& found) {
    double x, y, px = 0, py = 0;
    found = false;
    if (!SYSidentifyCoordinate(ctx, &x, &y, nullptr, 0x10000000, &px, &py)) return false;
    int count = 1;
    DBPoint* point = nullptr;
    uint32_t flags = 0;
    DBidentifyObjectUsingPath(ctx, px, py, 0.0, &count, 1, &point, &flags, &fx, &fy, 0);
    if (count < 1 || !point) return false;
    found = true;
    // The work file's path search answers the start point of the piece it found.
    if (flags & PATH_BEFORE_POINT) {
        s2 = point;
        s1 = DBpreviousPointOfString(point);
    } else {
        s1 = point;
        s2 = DBnextPointOfString(point);
    }
    return s1 && s2;
}

bool straightEnd(DBPoint* p) {
    int code = cons_linkCode(p);
    return code == 1 || code == 3;
}
} // namespace

TERVALO_EXPORT CommandResult TransformStringToString(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        showEbl(ctx, 900);
        return 1;
    }
    bool horrot = SYShasSwitch(argc, argv, "HORROT") != 0;
    bool shift = !horrot && !SYShasSwitch(argc, argv, "ROT");
    bool idel = SYShasSwitch(argc, argv, "IDEL") != 0;
    double target = 0;
    if (horrot) {
        int ok = 0;
        target = DBgetHorizont(ctx, &ok);
        if (!ok) {
            showEbl(ctx, 4);
            return 1;
        }
    }
    DBPoint *s1 = nullptr, *s2 = nullptr;
    double footX = 0, footY = 0;
    bool found;
    if (idel) {
        DBElement* open = DBgetOpenElement(ctx);
        s1 = open && DBreturnPointerTyp(open) == PT_STRING ? DBfirstPointOfString(open) : nullptr;
        s2 = s1 ? DBnextPointOfString(s1) : nullptr;
        if (!s2) {
            showEbl(ctx, 5);
            return 1;
        }
        if (!straightEnd(s2)) {
            showEbl(ctx, 3);
            return 1;
        }
    } else {
        showEbl(ctx, 1);
        if (!pickSegment(ctx, s1, s2, footX, footY, found)) {
            if (found) SYSmessageEx(ctx, "EBL", 3, 2, nullptr);
            return 1;
        }
        DBsetOpenPoint(ctx, s1);
    }
    double t1x = 0, t1y = 0, t2x = 0, t2y = 0;
    if (!horrot) {
        showEbl(ctx, 2);
        DBPoint *t1 = nullptr, *t2 = nullptr;
        double fx, fy;
        if (!pickSegment(ctx, t1, t2, fx, fy, found)) {
            if (found) SYSmessageEx(ctx, "EBL", 3, 2, nullptr);
            return 1;
        }
        if (!straightEnd(t2) || !cons_pointXY(t1, t1x, t1y) || !cons_pointXY(t2, t2x, t2y)) {
            showEbl(ctx, 3);
            return 1;
        }
        target = GEOangle(t1x, t1y, t2x, t2y);
    }
    target = undirected(GEOnormAngle(target));
    if (!straightEnd(s2)) {
        showEbl(ctx, 3);
        return 1;
    }
    double ax, ay, bx, by;
    if (!cons_pointXY(s1, ax, ay) || !cons_pointXY(s2, bx, by)) return 1;
    DBPoint* pivot = s2;
    if (idel || GEOdistance(ax, ay, footX, footY) < GEOdistance(bx, by, footX, footY)) pivot = s1;
    double pvx = pivot == s1 ? ax : bx, pvy = pivot == s1 ? ay : by;
    double ox = pivot == s1 ? bx : ax, oy = pivot == s1 ? by : ay;
    double source = undirected(GEOangle(pvx, pvy, ox, oy));
    double delta = target - source;
    if (std::fabs(delta) > kPi / 2) delta += delta > 0 ? -kPi : kPi;
    if (delta < 0) delta += 2 * kPi;
    double dx = 0, dy = 0;
    if (shift) {
        double fx, fy;
        GEOperpendicularToLine(pvx, pvy, t1x, t1y, t2x, t2y, &fx, &fy, nullptr);
        dx = fx - pvx;
        dy = fy - pvy;
    }
    // Turned about the pivot (which stays), then shifted; a string that would leave the doubles is refused.
    const edit_PositionMap align = [&](double& x, double& y) {
        double rx, ry;
        GEOrotate(x - pvx, y - pvy, delta, &rx, &ry);
        x = pvx + rx + dx;
        y = pvy + ry + dy;
    };
    DBElement* string = DBownerOfPoint(s1);
    if (edit_refuseNotFinite(ctx, string, align)) return 1;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) continue;
        if (p == pivot) {
            s.x += dx;
            s.y += dy;
        } else {
            align(s.x, s.y);
        }
        DBmodifyPointSettings(p, PM_COORDS, &s, 1);
    }
    return 0;
}
