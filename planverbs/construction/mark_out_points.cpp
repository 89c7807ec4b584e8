// MarkOutPoints: points set out along a straight base line into the construction buffer, at typed stations,
// stations stepped on from the last one, or the feet of perpendiculars from picked points.
//
// The line runs from the first identified point through the second one, its origin O; stations count from
// O, positive onwards beyond it, negative back towards the first point.
#include <cctype>
#include <cmath>

#include "construction/cons_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

TERVALO_EXPORT CommandResult MarkOutPoints(int argc, char** argv, WorkFile* ctx) {
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (cons_hasDashHelp(argc, argv)) {
        cons_show(ctx, "PAB", 1);
        return 0;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    double ax, ay, ox, oy;
    if (!SYSidentifyCoordinate(ctx, &ax, &ay, nullptr, 0x9201, cons_prompt("PAB", 2), 6) ||
        !SYSidentifyCoordinate(ctx, &ox, &oy, nullptr, 0x9201, cons_prompt("PAB", 3), 6))
        return 1;
    double length = raba_distance(ax, ay, ox, oy);
    if (!(length > 0.0)) {
        raba_msgCancelled(ctx);
        return 1;
    }
    double ux = (ox - ax) / length, uy = (oy - ay) / length;
    double s = 0, t = length;
    for (;;) {
        char text[256];
        int status = 0;
        double x = 0, y = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x210, text, 255, cons_prompt("PAB", 4));
        if (status == 5) return 0;
        if (r & 1) {
            double fx, fy;
            raba_distancePointLine(x, y, ox, oy, ox + ux, oy + uy, &fx, &fy);
            double d = raba_distance(ox, oy, fx, fy);
            bool onwards = raba_pointOnSegment(fx, fy, ox, oy, ox + ux, oy + uy) ||
                           raba_pointOnSegment(ox + ux, oy + uy, ox, oy, fx, fy);
            s = onwards ? d : -d;
            t = s;
        } else {
            const char* p = text;
            while (*p == ' ' || *p == '\t')
                ++p;
            double v = 0;
            if (*p == '*' || *p == 's' || *p == 'S') {
                if (!raba_parseReal(p + 1, &v)) {
                    raba_msgCancelled(ctx);
                    continue;
                }
                t = v;
                s += t;
            } else if (*p == '&') {
                s += t;
            } else if (r != 0 && raba_parseReal(p, &v)) {
                t = v;
                s = t;
            } else {
                raba_msgCancelled(ctx);
                continue;
            }
        }
        cons_addConstructionPoint(ctx, &buffer, ox + s * ux, oy + s * uy, 1);
    }
}
