// Plane transformations fitted to pass points: similarity (Helmert), affine, polar, rigid, and the residual
// spreading that makes a fit pass exactly through its pass points.
#include <cmath>
#include <vector>

#include "planetransform.h"

namespace {

// x' = a0 + a1 x + a2 y, y' = b0 + b1 x + b2 y
struct Linear {
    double a0 = 0, a1 = 1, a2 = 0, b0 = 0, b1 = 0, b2 = 1;
    bool similarity = false;
    void apply(double& x, double& y) const {
        double nx = a0 + a1 * x + a2 * y;
        double ny = b0 + b1 * x + b2 * y;
        x = nx;
        y = ny;
    }
};

struct Points {
    int n;
    const double *px, *py, *qx, *qy;
};

bool finiteAll(const Points& p) {
    for (int i = 0; i < p.n; ++i)
        if (!std::isfinite(p.px[i]) || !std::isfinite(p.py[i]) || !std::isfinite(p.qx[i]) ||
            !std::isfinite(p.qy[i]))
            return false;
    return true;
}

// The spread of the points about a centre must be more than rounding noise of their coordinates.
bool spreads(double sum, double magnitude, int n) {
    return sum > 1e-24 * (1.0 + magnitude * magnitude) * n;
}

double magnitude(const Points& p) {
    double m = 0;
    for (int i = 0; i < p.n; ++i)
        m = std::fmax(m, std::fmax(std::fabs(p.px[i]), std::fabs(p.py[i])));
    return m;
}

// The centroids of the source and the target points: the fits work on sums about them.
void centroids(const Points& p, double& cpx, double& cpy, double& cqx, double& cqy) {
    cpx = cpy = cqx = cqy = 0;
    for (int i = 0; i < p.n; ++i) {
        cpx += p.px[i];
        cpy += p.py[i];
        cqx += p.qx[i];
        cqy += p.qy[i];
    }
    cpx /= p.n;
    cpy /= p.n;
    cqx /= p.n;
    cqy /= p.n;
}

// Similarity from centred sums; rigid keeps the scale at 1. The centre is the centroid, or pass point
// `fixed` when it is not -1 (the polar kind), which then maps exactly.
bool fitSimilarity(const Points& p, bool rigid, int fixed, Linear& f) {
    double cpx = 0, cpy = 0, cqx = 0, cqy = 0;
    if (fixed >= 0) {
        cpx = p.px[fixed];
        cpy = p.py[fixed];
        cqx = p.qx[fixed];
        cqy = p.qy[fixed];
    } else {
        centroids(p, cpx, cpy, cqx, cqy);
    }
    double spp = 0, sdot = 0, scross = 0, sqq = 0;
    for (int i = 0; i < p.n; ++i) {
        double ux = p.px[i] - cpx, uy = p.py[i] - cpy;
        double vx = p.qx[i] - cqx, vy = p.qy[i] - cqy;
        spp += ux * ux + uy * uy;
        sqq += vx * vx + vy * vy;
        sdot += ux * vx + uy * vy;
        scross += ux * vy - uy * vx;
    }
    if (!spreads(spp, magnitude(p), p.n)) return false;
    double a, b;
    if (rigid) {
        if (!(sqq > 0) || (sdot == 0 && scross == 0)) return false;
        double t = std::atan2(scross, sdot);
        a = std::cos(t);
        b = std::sin(t);
    } else {
        a = sdot / spp;
        b = scross / spp;
        if (a == 0 && b == 0) return false; // every point onto one: no scale
    }
    f.a1 = a;
    f.a2 = -b;
    f.b1 = b;
    f.b2 = a;
    f.a0 = cqx - a * cpx + b * cpy;
    f.b0 = cqy - b * cpx - a * cpy;
    f.similarity = true;
    return true;
}

bool fitAffine(const Points& p, Linear& f) {
    if (p.n < 3) return false;
    double cpx, cpy, cqx, cqy;
    centroids(p, cpx, cpy, cqx, cqy);
    double sxx = 0, sxy = 0, syy = 0, sxu = 0, syu = 0, sxv = 0, syv = 0;
    for (int i = 0; i < p.n; ++i) {
        double x = p.px[i] - cpx, y = p.py[i] - cpy;
        double u = p.qx[i] - cqx, v = p.qy[i] - cqy;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sxu += x * u;
        syu += y * u;
        sxv += x * v;
        syv += y * v;
    }
    double det = sxx * syy - sxy * sxy;
    // Points on one line leave the normal equations singular (up to rounding).
    if (!spreads(sxx + syy, magnitude(p), p.n) || !(det > 1e-12 * sxx * syy)) return false;
    f.a1 = (sxu * syy - syu * sxy) / det;
    f.a2 = (syu * sxx - sxu * sxy) / det;
    f.b1 = (sxv * syy - syv * sxy) / det;
    f.b2 = (syv * sxx - sxv * sxy) / det;
    f.a0 = cqx - f.a1 * cpx - f.a2 * cpy;
    f.b0 = cqy - f.b1 * cpx - f.b2 * cpy;
    return true;
}

bool fit(int kind, const Points& p, Linear& f) {
    switch (kind) {
    case PLANE_IDENTITY:
        return true;
    case PLANE_HELMERT:
    case PLANE_HELMERT_RK:
        return p.n >= 2 && fitSimilarity(p, false, -1, f);
    case PLANE_AFFINE:
    case PLANE_AFFINE_RK:
        return fitAffine(p, f);
    case PLANE_POLAR:
        return p.n >= 2 && fitSimilarity(p, false, 0, f);
    case PLANE_HELMERT_3P:
        return p.n >= 2 && fitSimilarity(p, true, -1, f);
    default:
        return false;
    }
}

// The residuals of the pass points after the fit, spread onto (x, y) with weights 1 / d^2 (d the distance
// of (x, y) from the pass point in the first system); at a pass point its own residual.
void spreadResiduals(const Points& p, const Linear& f, double x0, double y0, double& x, double& y) {
    double sw = 0, sx = 0, sy = 0;
    for (int i = 0; i < p.n; ++i) {
        double fx = p.px[i], fy = p.py[i];
        f.apply(fx, fy);
        double rx = p.qx[i] - fx, ry = p.qy[i] - fy;
        double dx = x0 - p.px[i], dy = y0 - p.py[i];
        double d2 = dx * dx + dy * dy;
        if (d2 == 0) {
            x += rx;
            y += ry;
            return;
        }
        double w = 1.0 / d2;
        sw += w;
        sx += w * rx;
        sy += w * ry;
    }
    if (sw > 0 && std::isfinite(sw)) {
        x += sx / sw;
        y += sy / sw;
    }
}

} // namespace

int SYStransformCoordinate(double* x, double* y, int kind, int count, const double* firstX,
                           const double* firstY, const double* secondX, const double* secondY) noexcept {
    if (!x || !y) return 1;
    bool parameters = (kind & PLANE_PARAMETERS) != 0;
    kind &= ~PLANE_PARAMETERS;
    if (kind != PLANE_IDENTITY && (count < 1 || !firstX || !firstY || !secondX || !secondY)) return 1;
    Points p{kind == PLANE_IDENTITY ? 0 : count, firstX, firstY, secondX, secondY};
    if (!finiteAll(p)) return 1;
    Linear f;
    if (!fit(kind, p, f)) return 1;
    if (parameters) {
        double capacity = *x;
        if (!(capacity >= 0)) return 1;
        double values[8] = {f.a0, f.a1, f.a2, f.b0, f.b1, f.b2, 0, 0};
        int n = 6;
        if (f.similarity) {
            values[6] = std::hypot(f.a1, f.b1);
            values[7] = std::atan2(f.b1, f.a1);
            n = 8;
        }
        int written = 0;
        for (; written < n && written < capacity; ++written)
            y[written] = values[written];
        *x = written;
        return 0;
    }
    double px = *x, py = *y;
    if (!std::isfinite(px) || !std::isfinite(py)) return 1;
    double rx = px, ry = py;
    f.apply(rx, ry);
    if (kind == PLANE_HELMERT_RK || kind == PLANE_AFFINE_RK) spreadResiduals(p, f, px, py, rx, ry);
    *x = rx;
    *y = ry;
    return 0;
}
