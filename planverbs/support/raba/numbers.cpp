// raba numbers, angles and the module tolerance.
//
// The tolerance is per library (this static library is linked into each command library) and per thread:
// the thread that runs a command is the only one that reads and raises it, so parallel commands on pool
// threads never see each other's raises. It starts at 1e-05 and only rises; a ToleranceScope brings back the
// value from its opening when it closes.
#include <cmath>

#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInitialTolerance = 1e-05;
constexpr double kToleranceWithoutPlan = 0.001;

thread_local double t_tolerance = kInitialTolerance;
} // namespace

double raba_tolerance() noexcept {
    return t_tolerance;
}

void raba_raiseTolerance(double value) noexcept {
    if (value > t_tolerance) t_tolerance = value;
}

int raba_takeToleranceFromResolution(bool planOpen, double resolution) noexcept {
    raba_raiseTolerance(planOpen ? resolution : kToleranceWithoutPlan);
    return 1;
}

raba::ToleranceScope::ToleranceScope() noexcept : saved_(t_tolerance) {}
raba::ToleranceScope::~ToleranceScope() {
    t_tolerance = saved_;
}

bool raba_equalTol(double a, double b) noexcept {
    return std::fabs(a - b) < t_tolerance;
}

bool raba_pointsEqual(double x1, double y1, double x2, double y2) noexcept {
    return std::fabs(x1 - x2) < t_tolerance && std::fabs(y1 - y2) < t_tolerance;
}

double raba_square(double x) noexcept {
    return x * x;
}

double raba_pow10(int n) noexcept {
    double v = 1.0;
    // Repeated multiplication, not pow(): the rounding below depends on exactly this value.
    long count = n < 0 ? -static_cast<long>(n) : n;
    for (long i = 0; i < count; ++i)
        v *= 10.0;
    return n < 0 ? 1.0 / v : v;
}

double raba_roundDecimals(double x, int n) noexcept {
    if (n < 0) return 0.0;
    double v = n == 0 ? x : x * raba_pow10(n);
    double f = std::floor(v);
    if (v - f > 0.5) f += 1.0;
    return n == 0 ? f : f / raba_pow10(n);
}

double raba_sign(double x) noexcept {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

void raba_sortPair(double* a, double* b) noexcept {
    if (!a || !b) return;
    if (*a > *b) {
        double t = *a;
        *a = *b;
        *b = t;
    }
}

double raba_vectorLength(double dx, double dy) noexcept {
    return std::sqrt(dx * dx + dy * dy);
}

bool raba_normalizeVector(double* dx, double* dy) noexcept {
    if (!dx || !dy) return false;
    double len = raba_vectorLength(*dx, *dy);
    if (!(len >= t_tolerance)) return false;
    *dx /= len;
    *dy /= len;
    return true;
}

// Each conversion multiplies by its two constants in this order; the reciprocals are doubles of their own.
double raba_degToRad(double x) noexcept {
    return x * kPi * (1.0 / 180.0);
}
double raba_radToDeg(double x) noexcept {
    return x * 180.0 * (1.0 / kPi);
}
double raba_gonToRad(double x) noexcept {
    return x * kPi * 0.005;
}
double raba_radToGon(double x) noexcept {
    return x * 200.0 * (1.0 / kPi);
}
double raba_gonToDeg(double x) noexcept {
    return x * 0.9;
}
double raba_degToGon(double x) noexcept {
    return x * 10.0 * (1.0 / 9.0);
}
double raba_turnsToRadians(double x) noexcept {
    return x * kTwoPi;
}

double raba_bearing(double ax, double ay, double bx, double by) noexcept {
    double a = std::atan2(by - ay, bx - ax);
    if (a < 0.0) a += kTwoPi;
    // A tiny negative angle rounds up to 2π, which the bearing's range excludes.
    if (a >= kTwoPi) a = 0.0;
    return a;
}

double raba_angleBetween(double ax, double ay, double bx, double by, double ex, double ey, double fx,
                         double fy) noexcept {
    double b1 = raba_bearing(ax, ay, bx, by);
    double b2 = raba_bearing(ex, ey, fx, fy);
    return b2 > b1 ? b2 - b1 : b2 + kTwoPi - b1;
}

double raba_normalizeAngle(double angle) noexcept {
    // Non-finite angles would never leave the loops, and huge ones would not change under a subtraction.
    if (!std::isfinite(angle)) return angle;
    if (std::fabs(angle) > 1e9) angle = std::fmod(angle, kTwoPi);
    while (angle > kTwoPi)
        angle -= kTwoPi;
    while (angle < 0.0)
        angle += kTwoPi;
    return angle;
}
