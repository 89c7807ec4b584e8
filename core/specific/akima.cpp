// The Akima curve of a window of points: each coordinate is interpolated over the chord length by Akima's
// local cubic, whose slope at a point weighs the slopes of the chords on either side by how much the
// slopes beyond them change, so a curve does not swing out between points the way a global spline does.
#include <algorithm>
#include <cmath>
#include <vector>

#include "akima.h"

namespace {
// The slopes at the window points of the values v over the knots s (n >= 2).
void akimaSlopes(const std::vector<double>& s, const std::vector<double>& v, std::vector<double>& slope) {
    const std::size_t n = s.size();
    // m[k + 2] is the slope of chord k; two made-up chords continue each end linearly.
    std::vector<double> m(n + 3);
    for (std::size_t k = 0; k + 1 < n; ++k)
        m[k + 2] = (v[k + 1] - v[k]) / (s[k + 1] - s[k]);
    if (n == 2) {
        m[0] = m[1] = m[3] = m[4] = m[2];
    } else {
        m[1] = 2 * m[2] - m[3];
        m[0] = 2 * m[1] - m[2];
        m[n + 1] = 2 * m[n] - m[n - 1];
        m[n + 2] = 2 * m[n + 1] - m[n];
    }
    std::vector<double> dm(n + 2);
    double largest = 0;
    for (std::size_t k = 0; k + 1 < m.size(); ++k)
        dm[k] = std::fabs(m[k + 1] - m[k]);
    for (std::size_t i = 0; i < n; ++i)
        largest = std::max(largest, dm[i + 2] + dm[i]);
    slope.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        double f1 = dm[i + 2], f2 = dm[i];
        // Where the slopes on both sides stay the same the weights vanish: the mean of the two chords.
        if (f1 + f2 > 1e-9 * largest)
            slope[i] = (f1 * m[i + 1] + f2 * m[i + 2]) / (f1 + f2);
        else
            slope[i] = 0.5 * (m[i + 1] + m[i + 2]);
    }
}

// The cubic over t in [0, 1] of one piece from (v0, slope t0) to (v1, slope t1) over the knot length h.
void hermite(double v0, double v1, double t0, double t1, double h, double c[4]) {
    double d = v1 - v0;
    c[0] = v0;
    c[1] = h * t0;
    c[2] = 3 * d - h * (2 * t0 + t1);
    c[3] = h * (t0 + t1) - 2 * d;
}
} // namespace

int GEOakimaParameter(const double* x, const double* y, int n, int position, AkimaState* state) noexcept {
    if (!x || !y || !state || n < 2 || position < 1 || position >= n) return 1;
    try {
        const std::size_t count = static_cast<std::size_t>(n);
        // Knots relative to the first point keep the precision at survey coordinates.
        std::vector<double> s(count, 0), vx(count), vy(count);
        for (std::size_t i = 0; i < count; ++i) {
            vx[i] = x[i] - x[0];
            vy[i] = y[i] - y[0];
            if (!std::isfinite(vx[i]) || !std::isfinite(vy[i])) return 1;
            if (i > 0) {
                double h = std::hypot(vx[i] - vx[i - 1], vy[i] - vy[i - 1]);
                if (!(h > 0)) return 1;
                s[i] = s[i - 1] + h;
            }
        }
        std::vector<double> sx, sy;
        akimaSlopes(s, vx, sx);
        akimaSlopes(s, vy, sy);
        const std::size_t a = static_cast<std::size_t>(position - 1), b = a + 1;
        double h = s[b] - s[a];
        hermite(vx[a], vx[b], sx[a], sx[b], h, state->x);
        hermite(vy[a], vy[b], sy[a], sy[b], h, state->y);
        // Only the constant term is absolute: the others are differences, the same relative to any origin.
        state->x[0] = x[a];
        state->y[0] = y[a];
        return 0;
    } catch (...) {
        return 1;
    }
}

int GEOakimaInterpolation(const AkimaState* state, double t, double* x, double* y) noexcept {
    if (!state) return 1;
    auto eval = [t](const double c[4]) { return c[0] + t * (c[1] + t * (c[2] + t * c[3])); };
    if (x) *x = eval(state->x);
    if (y) *y = eval(state->y);
    return 0;
}
