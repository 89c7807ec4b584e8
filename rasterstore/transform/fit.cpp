// The control-point fit: a least-squares similarity (four parameters) or affine (six parameters) mapping
// from the "soll" system to the "ist" system, with the reverse mapping fitted on its own.
//
// There is one transformation for the whole library; only a successful fit replaces it, forward and
// inverse parameters together. Before the first fit every point maps to (0, 0).
#include <cmath>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// Fits the mapping to matched control points by working out sums about both centroids, solving for
// the linear coefficients and then deriving the offsets. The fit builds its result in a local copy
// and stores it in g_t as its last step, so a refused fit leaves the previous mapping in force.
// The transform functions read nothing but g_t and therefore answer for the latest stored fit.
// Fitting and transforming share that object without a lock.
RdbTransformation g_t{};

bool trace() {
    return rdb_logicalValue("TRACE") != nullptr;
}

} // namespace

RdbTransformation& rdb_transformation() {
    return g_t;
}

int rdb_fitTransformation(int kind, int count, const double* istX, const double* istY, const double* sollX,
                          const double* sollY) {
    if (kind != 1 && kind != 2) return 0;
    // A similarity has four unknowns and an affine mapping six, and each point supplies two
    // equations, so two and three points are the minimum. The test also keeps count from being
    // zero in the centroid divisions.
    if ((kind == 1 && count < 2) || (kind == 2 && count < 3)) return -4001;
    if (trace()) {
        std::printf("\nAnzahl Transformationsparameter: %d", count);
        for (int i = 0; i < count; ++i)
            std::printf("\nist x: %f y: %f   soll x: %f y: %f", istX[i], istY[i], sollX[i], sollY[i]);
    }
    double mu = 0, mv = 0, mx = 0, my = 0;
    for (int i = 0; i < count; ++i)
        mu += istX[i], mv += istY[i], mx += sollX[i], my += sollY[i];
    mu /= count, mv /= count, mx /= count, my /= count;
    double Sux = 0, Suy = 0, Svx = 0, Svy = 0, Sxx = 0, Syy = 0, Sxy = 0, Suu = 0, Svv = 0, Suv = 0, Sss = 0,
           Sii = 0;
    for (int i = 0; i < count; ++i) {
        // Working with differences from the centroids removes the offsets from the equations,
        // leaving only the linear coefficients to solve for.
        double du = istX[i] - mu, dv = istY[i] - mv, dx = sollX[i] - mx, dy = sollY[i] - my;
        Sux += du * dx, Suy += du * dy, Svx += dv * dx, Svy += dv * dy;
        Sxx += dx * dx, Syy += dy * dy, Sxy += dx * dy, Suu += du * du, Svv += dv * dv, Suv += du * dv;
        Sss += dx * dx + dy * dy, Sii += du * du + dv * dv;
    }
    RdbTransformation t{};
    double m = 0;
    // It captures t by reference, so it must run after the forward coefficients are set. The
    // divisor is the number of points beyond the minimum; with no surplus point the callers skip
    // it and m stays 0.
    auto residual = [&](int dof) {
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            double ex = istX[i] - t.a00 - t.a10 * sollX[i] - t.a01 * sollY[i];
            double ey = istY[i] - t.b00 - t.b10 * sollX[i] - t.b01 * sollY[i];
            sum += ex * ex + ey * ey;
        }
        return std::sqrt(sum / dof);
    };
    if (kind == 2) {
        double D = Sxx * Syy - Sxy * Sxy, E = Suu * Svv - Suv * Suv;
        // D is zero when the soll points lie on one line and E when the ist points do; either
        // would be a division by zero below.
        if (D == 0.0 || E == 0.0) return -4002;
        t.a10 = (Syy * Sux - Sxy * Suy) / D;
        t.a01 = (Sxx * Suy - Sxy * Sux) / D;
        t.a00 = mu - t.a10 * mx - t.a01 * my;
        t.b10 = (Syy * Svx - Sxy * Svy) / D;
        t.b01 = (Sxx * Svy - Sxy * Svx) / D;
        t.b00 = mv - t.b10 * mx - t.b01 * my;
        if (trace()) {
            std::printf("\n\nTransformationsparameter:");
            std::printf("\n D: %f", D);
            std::printf("\n schwerpunkt x1: %f", mx);
            std::printf("\n a00 : %f  a01 : %f  a10 : %f", t.a00, t.a01, t.a10);
            std::printf("\n b00 : %f  b01 : %f  b10 : %f", t.b00, t.b01, t.b10);
        }
        // The same sums are solved with the two systems exchanged. With points that do not fit
        // exactly, this is not the algebraic inverse of the forward mapping, so a round trip can
        // miss its start slightly.
        t.ia10 = (Svv * Sux - Suv * Svx) / E;
        t.ia01 = (Suu * Svx - Suv * Sux) / E;
        t.ia00 = mx - t.ia10 * mu - t.ia01 * mv;
        t.ib10 = (Svv * Suy - Suv * Svy) / E;
        t.ib01 = (Suu * Svy - Suv * Suy) / E;
        t.ib00 = my - t.ib10 * mu - t.ib01 * mv;
        double tt = t.a10 * t.b01 == t.b10 * t.a01
                        ? 1.0
                        : (t.a01 * t.a10 + t.b01 * t.b10) / (t.a10 * t.b01 - t.b10 * t.a01);
        double deviation = std::acos(tt) * 360 / 6.283185308;
        double scaleX = std::sqrt(t.a10 * t.a10 + t.b10 * t.b10);
        double scaleY = t.a10 * tt == t.b10 ? scaleX : scaleX * t.a01 / (t.a10 * tt - t.b10);
        if (trace()) {
            std::printf("\n Orthogonalitaetsabweichung [GRAD]: %f", deviation);
            std::printf("\n Maszstab x: %f", scaleX);
            std::printf("\n Maszstab y: %f", scaleY);
        }
        if (count > 3) m = residual(count - 3);
    } else {
        // Either sum is zero when all points of that system coincide, which leaves scale and
        // rotation undefined.
        if (Sss == 0.0 || Sii == 0.0) return -4002;
        // Soll (0,0), (1,0) against ist (10,20), (10,22) gives Svx = 1 and Sss = 0.5, so a10 = 0,
        // a01 = -2, a00 = 10, b00 = 20 and b10 = 2; (1,0) then maps to (10,22).
        t.a10 = (Sux + Svy) / Sss;
        t.a01 = (Suy - Svx) / Sss;
        t.a00 = mu - t.a10 * mx - t.a01 * my;
        t.b00 = t.a01 * mx + mv - t.a10 * my;
        t.b10 = -t.a01;
        t.b01 = t.a10;
        if (trace()) {
            std::printf("\nTransformationsparameter:");
            std::printf("\n a00 : %f  a01 : %f  a10 : %f", t.a00, t.a01, t.a10);
            std::printf("\n b00 : %f  b01 : %f  b10 : %f", t.b00, t.b01, t.b10);
        }
        t.ia10 = (Sux + Svy) / Sii;
        t.ia01 = (Svx - Suy) / Sii;
        t.ia00 = mx - t.ia10 * mu - t.ia01 * mv;
        t.ib00 = t.ia01 * mu + my - t.ia10 * mv;
        t.ib10 = -t.ia01;
        t.ib01 = t.ia10;
        if (count > 2) m = residual(count - 2);
    }
    if (trace()) std::printf("\n mittlere Passpunktklaffung: %f", m);
    // References handed out by rdb_transformation see the new parameters from here on.
    g_t = t;
    return 0;
}

int rdb_transformPoint(double x, double y, double* u, double* v) {
    if (u) *u = g_t.a10 * x + g_t.a00 + g_t.a01 * y;
    if (v) *v = g_t.b10 * x + g_t.b00 + g_t.b01 * y;
    return 0;
}

int rdb_transformX(double x, double y) {
    // The cast cuts toward zero and does not round: 2.9 becomes 2 and -2.9 becomes -2.
    return static_cast<int>(g_t.a10 * x + g_t.a00 + g_t.a01 * y);
}
int rdb_transformY(double x, double y) {
    return static_cast<int>(g_t.b10 * x + g_t.b00 + g_t.b01 * y);
}

int rdb_transformPointInt(double x, double y, int* iu, int* iv) {
    if (iu) *iu = rdb_transformX(x, y);
    if (iv) *iv = rdb_transformY(x, y);
    return 0;
}

int rdb_inverseTransformPoint(double u, double v, double* x, double* y) {
    if (x) *x = g_t.ia10 * u + g_t.ia00 + g_t.ia01 * v;
    if (y) *y = g_t.ib10 * u + g_t.ib00 + g_t.ib01 * v;
    return 0;
}

} // namespace tervalo::rasterstore
