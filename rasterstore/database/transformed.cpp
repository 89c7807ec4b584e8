// Transformed image retrieval: the window's four corners are control points between the map and the output
// image, so the output may be turned and scaled against the map grid.
//
// The output is cut into tiles (4096 x 1024 pixels, or DPX x DPY). For each tile the map box it covers is
// read axis-parallel by the plain retrieval into an intermediate image of about the tile's resolution,
// which is then resampled into the tile through a second fit. Afterwards the window and image settings are
// those of the last tile's read.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

int tileSize(const char* name, int fallback) {
    const char* v = rdb_logicalValue(name);
    if (!v) return fallback;
    int n = std::atoi(v);
    // A tile of no pixels would never advance: such a value leaves the default.
    return n > 0 ? n : fallback;
}

} // namespace

int GetRDBTImage(int handle, unsigned char* image, int, const int* stop) {
    RdbState& st = rdb_state();
    int TW = tileSize("DPX", 4096), TH = tileSize("DPY", 1024);
    const RdbWindow w = st.window;
    double X[4] = {w.lu.x, w.lo.x, w.ro.x, w.ru.x}, Y[4] = {w.lu.y, w.lo.y, w.ro.y, w.ru.y};
    double P[4] = {double(w.lu.column), double(w.lo.column), double(w.ro.column), double(w.ru.column)};
    double Q[4] = {double(w.lo.row), double(w.lu.row), double(w.ru.row), double(w.ro.row)};
    const int W = w.width, H = w.height;
    if (handle != st.handle || st.handle == 0) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    if (!image || W <= 0 || H <= 0) {
        rdb_reportError(-3005, "DBIMAGE");
        return -3005;
    }
    if (st.dbTrace)
        for (int k = 0; k < 4; ++k)
            std::printf("\n Pixel: %lf %lf  A-K ist: %lf, %lf", P[k], Q[k], X[k], Y[k]);
    const int cL = w.lu.column, cR = w.ru.column, rT = w.lo.row, rB = w.lu.row;
    if (st.timeTrace) rdb_timeResetLevel3();
    const double f = rdb_unitFactor(st.table.unit);
    const double scale = st.table.scaleNumber > 0 ? st.table.scaleNumber : 1;
    int result = 0;
    bool stopped = false;
    auto g = [&](int row) { return rB - (row - rT); };
    for (int r = rT; r < rB && !stopped; r += TH) {
        int r2 = std::min(r + TH - 1, rB);
        for (int c = cL; c < cR && !stopped; c += TW) {
            int c2 = std::min(c + TW - 1, cR);
            if (st.dbTrace) std::printf("\nPixelbereich: %d %d   %d %d", c, r, c2, r2);
            result = rdb_fitTransformation(1, 4, X, Y, P, Q);
            if (result) {
                rdb_reportError(result, "DBIMAGE");
                rdb_flushError();
            }
            double Cx[4], Cy[4];
            rdb_transformPoint(c, r, &Cx[0], &Cy[0]);
            rdb_transformPoint(c, r2, &Cx[1], &Cy[1]);
            rdb_transformPoint(c2, r2, &Cx[2], &Cy[2]);
            rdb_transformPoint(c2, r, &Cx[3], &Cy[3]);
            if (st.dbTrace)
                for (int k = 0; k < 4; ++k)
                    std::printf("\n  A-Koordinaten: %lf %lf", Cx[k], Cy[k]);
            double dist = std::hypot(Cx[2] - Cx[1], Cy[2] - Cy[1]);
            // The tile's own corners bound the map box (not the table's corner or the origin), so a tile
            // reads only the map area it shows.
            double xmin = *std::min_element(Cx, Cx + 4), xmax = *std::max_element(Cx, Cx + 4);
            double ymin = *std::min_element(Cy, Cy + 4), ymax = *std::max_element(Cy, Cy + 4);
            if (st.dbTrace) std::printf("\n\nUmring: %lf %lf  %lf %lf", xmin, ymin, xmax, ymax);
            if (!(dist > 0) || !(xmax > xmin) || !(ymax > ymin)) continue;
            double d = std::abs(c2 - c) / (dist * f / scale);
            double iwd = std::trunc((xmax - xmin) * f * d / scale),
                   ihd = std::trunc((ymax - ymin) * f * d / scale);
            if (st.dbTrace) std::printf("\nimage width: %d  image length %d", int(iwd), int(ihd));
            if (!(iwd >= 1) || !(ihd >= 1) || iwd > kMaxImageSide || ihd > kMaxImageSide ||
                iwd * ihd > double(kMaxImagePixels)) {
                result = -1002;
                rdb_reportError(result, "DBIMAGE");
                rdb_flushError();
                continue;
            }
            int iw = int(iwd), ih = int(ihd);
            std::vector<unsigned char> inter;
            try {
                inter.assign(static_cast<std::size_t>(iw) * ih, 0);
            } catch (const std::bad_alloc&) {
                // The host goes on: the tile is left as it was.
                std::printf("\ncimage nicht allokiert\n");
                result = -1002;
                continue;
            }
            SetRDBWindow(handle, xmin, ymin, xmin, ymax, xmax, ymax, xmax, ymin);
            SetRDBImage(handle, iw, ih, 1, ih, 1, 1, iw, 1, iw, ih);
            result = GetRDBImage(handle, inter.data(), 0, nullptr);
            if (st.timeTrace) {
                char text[200];
                std::snprintf(text, sizeof text, " AK-Bereich %7.2f %7.2f / %7.2f %7.2f eingelesen!", xmin,
                              ymin, xmax, ymax);
                rdb_timeTrace(text, 3);
            }
            double U[4], V[4], S[4] = {double(c), double(c), double(c2), double(c2)};
            double R[4] = {double(g(r)), double(g(r2)), double(g(r2)), double(g(r))};
            for (int k = 0; k < 4; ++k) {
                U[k] = iw * (Cx[k] - xmin) / (xmax - xmin);
                V[k] = ih - ih * (Cy[k] - ymin) / (ymax - ymin);
                if (st.dbTrace) std::printf("\nSoll: %f %f  Ist: %f %f", S[k], R[k], U[k], V[k]);
            }
            if (int fit = rdb_fitTransformation(1, 4, U, V, S, R)) {
                rdb_reportError(fit, "DBIMAGE");
                rdb_flushError();
            }
            int qFrom = std::min(g(r2), g(r)), qTo = std::max(g(r2), g(r));
            for (int q = qFrom; q <= qTo; ++q) {
                for (int p = c; p <= c2; ++p) {
                    double u, v;
                    rdb_transformPoint(p, q, &u, &v);
                    // Both coordinates are checked, so a column past the intermediate image's edge never
                    // wraps into the neighbouring row.
                    if (!(u >= 0) || !(v >= 0) || u >= iw || v >= ih) continue;
                    int64_t dst = int64_t(q - 1) * W + p - 1;
                    if (dst < 0 || dst >= int64_t(W) * H) continue;
                    image[dst] = inter[static_cast<std::size_t>(int64_t(v) * iw + int64_t(u))];
                }
            }
            if (st.timeTrace) {
                char text[200];
                std::snprintf(text, sizeof text, " Imagebereich %d %d / %d %d geladen (transformiert)!", c, r,
                              c2, r2);
                rdb_timeTrace(text, 3);
            }
            if (stop && *stop) stopped = true;
        }
    }
    rdb_reportError(result, "DBIMAGE");
    return result;
}

} // namespace tervalo::rasterstore
