// Angle units of the session: degrees, gon and radians.
#include <cmath>

#include "database.h"
#include "system.h"
#include "edit.h"

namespace {
// Code 0 takes the session's setting; whatever is then neither 2 (gon) nor 3 (radians) counts as
// degrees.
int unitOf(WorkFile* ctx, int unit) {
    if (unit == 0) unit = DBgetVariableLong(ctx, "WGR", 1, 8);
    return unit == 2 || unit == 3 ? unit : 1;
}
double toRadians(double v, int unit) {
    const double pi = 3.14159265358979323846;
    return unit == 3 ? v : unit == 2 ? v * pi / 200.0 : v * pi / 180.0;
}
} // namespace

// Goes through radians, but equal units return the value untouched, so no rounding creeps in.
double SYSconvertAngle(WorkFile* ctx, double value, int from, int to) noexcept {
    const double pi = 3.14159265358979323846;
    int f = unitOf(ctx, from), t = unitOf(ctx, to);
    if (f == t) return value;
    double r = toRadians(value, f);
    return t == 3 ? r : t == 2 ? r * 200.0 / pi : r * 180.0 / pi;
}

// Answers 1 when found, not the word's position; 0 when absent, -1 for a bad or non-finite number,
// leaving the output unwritten.
int SYShasValueSwitchAngle(int argc, char** argv, const char* name, double* radians, WorkFile* ctx,
                           int mode) noexcept {
    double v = 0;
    int found = SYShasValueSwitchDouble(argc, argv, name, &v);
    if (found == 0) return 0;
    if (found < 0 || !std::isfinite(v)) return -1;
    // The typed value is in the session's unit: 100 gon becomes pi/2.
    double r = SYSconvertAngle(ctx, v, 0, 3);
    // A bearing runs clockwise from north.
    if (mode == 2) r = 3.14159265358979323846 / 2 - r;
    if (radians) *radians = r;
    return 1;
}
