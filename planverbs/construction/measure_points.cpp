// MeasurePoints: the measures of picked points in the local coordinate system (or the world system): local x
// and local y, or the angle from the first axis and the distance from the origin.
//
// An angle of a full turn is shown as 0: a point on the first axis lies at no angle from it.
#include <cmath>
#include <cstdio>

#include "construction/cons_common.h"
#include "construction/locco.h"
#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Chooses the label's offset by the quarter in which bearing b lies, so the text stands on the
// side away from the origin. To the left the whole text must fit before the point, at half of h
// per character: "P12" with h = 2 and b = pi gives dx = -3.5 and dy = -0.5.
void labelOffset(double b, int n, double h, double& dx, double& dy) {
    char text[24];
    int k = std::snprintf(text, sizeof text, "P%d", n);
    if (b <= kPi / 4 || b > 7 * kPi / 4) {
        dx = 0.25 * h;
        dy = -0.25 * h;
    } else if (b <= 3 * kPi / 4) {
        dx = -0.5 * h;
        dy = 0.25 * h;
    } else if (b <= 5 * kPi / 4) {
        dx = -(0.5 * k + 0.25) * h;
        dy = -0.25 * h;
    } else {
        dx = -0.25 * h;
        dy = -0.75 * h;
    }
}

// False means there is no label object or the text could not be added; both measuring functions
// then stop with 3.
bool label(DBObject* labels, int n, double sx, double sy, double x, double y, double h) {
    double dx, dy;
    labelOffset(raba_bearing(sx, sy, x, y), n, h, dx, dy);
    return labels && locco_addPointLabel(labels, n, x + dx, y + dy);
}

// The distance to the second axis (o to q) is local x, and the distance to the first axis (o to p)
// is local y. Both come without a sign, which the feet of the perpendiculars then supply.
int measureOrthogonal(WorkFile* ctx, const LocalSystemSetup& s, DBString* lines, DBObject* labels, bool show,
                      int n, double x, double y, double h) {
    double f1x, f1y, f2x, f2y;
    double d1 = raba_distancePointLine(x, y, s.ox, s.oy, s.qx, s.qy, &f1x, &f1y);
    if (!locco_showSegment(ctx, lines, x, y, f1x, f1y)) return 3;
    double d2 = raba_distancePointLine(x, y, s.ox, s.oy, s.px, s.py, &f2x, &f2y);
    if (!locco_showSegment(ctx, lines, x, y, f2x, f2y)) return 3;
    // A foot outside the segment o to p and nearer to o than to p lies behind the origin, so local
    // x is negative. With o (0,0), p (1,0), q (0,1) and the point (-2,3), the foot (-2,0) is 2
    // from o and 3 from p, giving x = -2, while y stays 3.
    if (!raba_pointOnSegment(f2x, f2y, s.ox, s.oy, s.px, s.py) &&
        raba_distance(f2x, f2y, s.px, s.py) > raba_distance(f2x, f2y, s.ox, s.oy))
        d1 = -d1;
    if (!raba_pointOnSegment(f1x, f1y, s.ox, s.oy, s.qx, s.qy) &&
        raba_distance(f1x, f1y, s.qx, s.qy) > raba_distance(f1x, f1y, s.ox, s.oy))
        d2 = -d2;
    if (show && !label(labels, n, s.ox, s.oy, x, y, h)) return 3;
    SYSmessageEx(ctx, "MEASPNT", 10, MSG_CONSOLE, nullptr, d1, d2);
    return 0;
}

int measurePolar(WorkFile* ctx, const LocalSystemSetup& s, DBString* lines, DBObject* labels, bool show,
                 int n, double x, double y, double h) {
    if (!locco_showSegment(ctx, lines, s.ox, s.oy, x, y)) return 3;
    if (show && !label(labels, n, s.ox, s.oy, x, y, h)) return 3;
    double alpha = raba_angleBetween(s.ox, s.oy, s.px, s.py, s.ox, s.oy, x, y);
    // The other sense takes the rest of the full turn: 30 degrees becomes 330. An angle of 0
    // becomes a full turn here, which the next line brings back to 0.
    if (!s.sense) alpha = 2 * kPi - alpha;
    if (alpha >= 2 * kPi) alpha = 0.0;
    int unitText = 12;
    if (s.angleUnit == 2) {
        alpha = raba_radToGon(alpha);
        unitText = 13;
    } else if (s.angleUnit == 3) {
        unitText = 14;
    } else {
        alpha = raba_radToDeg(alpha);
    }
    const char* unit = cons_prompt("MEASPNT", unitText);
    SYSmessageEx(ctx, "MEASPNT", 11, MSG_CONSOLE, nullptr, alpha, unit, raba_distance(s.ox, s.oy, x, y));
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult MeasurePoints(int argc, char** argv, WorkFile* ctx) {
    DBString* lines = DBnewDisplayString(ctx, 2, 0);
    DBObject* labels = DBnewDisplayObject(ctx);
    LocalSystemSetup setup;
    int prepared = locco_prepare(argc, argv, 1, ctx, &setup);
    if (prepared != 0) {
        if (lines) DBdeleteElement(lines);
        return prepared;
    }
    bool show = SYShasSwitch(argc, argv, "SHOW") != 0;
    // For the world system these values replace the prepared ones: origin (0,0) and axis points
    // one unit along x and y.
    if (setup.org) {
        setup.ox = setup.oy = 0;
        setup.px = 1;
        setup.py = 0;
        setup.qx = 0;
        setup.qy = 1;
        setup.sense = true;
    }
    int result =
        locco_drawAxes(ctx, lines, setup.ox, setup.oy, setup.px, setup.py, setup.qx, setup.qy, setup.sense);
    if (result != 0) {
        if (lines) DBdeleteElement(lines);
        return result;
    }
    double h = DBgetTextScale(ctx) * 0.008;
    const char* prompt = cons_prompt("MEASPNT", 5);
    double x, y;
    // n numbers the labels from P1. A measuring error ends the loop and becomes the result; giving
    // up the pick leaves the result at 0.
    for (int n = 1; SYSidentifyCoordinate(ctx, &x, &y, nullptr, 0x8201, prompt, 8) == 1; ++n) {
        result = setup.polar ? measurePolar(ctx, setup, lines, labels, show, n, x, y, h)
                             : measureOrthogonal(ctx, setup, lines, labels, show, n, x, y, h);
        if (result != 0) break;
    }
    if (lines) DBdeleteElement(lines);
    return result;
}
