// Angle units of the session: degrees, gon and radians.
#include "database.h"
#include "system.h"

namespace {
int unitOf(WorkFile* ctx, int unit) {
    if (unit == 0) unit = DBgetVariableLong(ctx, "WGR", 1, 8);
    return unit == 2 || unit == 3 ? unit : 1;
}
double toRadians(double v, int unit) {
    const double pi = 3.14159265358979323846;
    return unit == 3 ? v : unit == 2 ? v * pi / 200.0 : v * pi / 180.0;
}
} // namespace

double SYSconvertAngle(WorkFile* ctx, double value, int from, int to) noexcept {
    const double pi = 3.14159265358979323846;
    int f = unitOf(ctx, from), t = unitOf(ctx, to);
    if (f == t) return value;
    double r = toRadians(value, f);
    return t == 3 ? r : t == 2 ? r * 200.0 / pi : r * 180.0 / pi;
}
