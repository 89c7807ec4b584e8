// Raster elements in a plot, drawn through the raster library's interface.
//
// The element's frame stands for the database's box: the box's lower left, lower right, upper right and
// upper left corners are drawn on the frame's corners (see frameCorners). Only the part of the frame inside
// the device's window is retrieved, at the device's resolution: a frame that is axis-parallel on the plot is
// read by the plain window retrieval, a turned one by the transformed retrieval onto the four corners of
// the output rectangle. The piece is handed to drawRaster as an 8-bit palette raster clipped to the frame;
// with a clip outline, the rows of each trapezoid of the outline's part inside the frame, clipped to the
// trapezoid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "io.h"
#include "raster.h"
#include "records.h"
#include "internal/rasterdraw.h"

namespace tervalo::core::plot {
namespace {

// Output pieces stay below this many pixels a side: a larger request is read at a coarser resolution.
constexpr int kMaxSide = 8000;

struct Pt {
    double x, y;
};

int32_t tableInt(const void* table, int offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(table) + offset, 4);
    return v;
}

// Splits "dir/name.dbv" into the folder (with its separator) and the database name without extension.
void splitName(const std::string& file, std::string& dir, std::string& name) {
    std::size_t slash = file.find_last_of("/\\");
    dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".dbv") == 0)
        name.resize(name.size() - 4);
}

// The frame's corners on the database box's lower left, lower right, upper right and upper left corners: a
// frame of two points is the rectangle they span; after a transformation the four corners behind them
// (there in the order upper left, upper right, lower right, lower left); a frame of an older work file has
// the four corners first. Else the element's corners.
void frameCorners(DBRaster* raster, const RasterSettings& rs, Pt f[4]) {
    f[0] = {rs.x1, rs.y1}, f[1] = {rs.x2, rs.y1}, f[2] = {rs.x2, rs.y2}, f[3] = {rs.x1, rs.y2};
    double xyz[18];
    uint8_t links[6];
    int n = DBreturnStringPoints(raster, xyz, links, 6);
    auto at = [&](int i) { return Pt{xyz[3 * i], xyz[3 * i + 1]}; };
    if (n == 2) {
        Pt a = at(0), b = at(1);
        f[0] = a, f[1] = {b.x, a.y}, f[2] = b, f[3] = {a.x, b.y};
    } else if (n == 6) {
        f[0] = at(5), f[1] = at(4), f[2] = at(3), f[3] = at(2);
    } else if (n >= 4) {
        for (int k = 0; k < 4; ++k)
            f[k] = at(k);
    }
}

// What of the outline lies inside the frame, a convex quadrilateral (Sutherland-Hodgman).
std::vector<Pt> cutToFrame(const std::vector<Pt>& outline, const Pt q[4]) {
    double area = 0;
    for (int k = 0; k < 4; ++k)
        area += q[k].x * q[(k + 1) % 4].y - q[(k + 1) % 4].x * q[k].y;
    const double sign = area >= 0 ? 1 : -1;
    std::vector<Pt> poly = outline, next;
    for (int k = 0; k < 4 && !poly.empty(); ++k) {
        const Pt a = q[k], b = q[(k + 1) % 4];
        auto side = [&](const Pt& p) {
            return sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x));
        };
        next.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Pt& p = poly[i];
            const Pt& n = poly[(i + 1) % poly.size()];
            const double sp = side(p), sn = side(n);
            if (sp >= 0) next.push_back(p);
            if ((sp >= 0) != (sn >= 0)) {
                const double t = sp / (sp - sn);
                next.push_back({p.x + t * (n.x - p.x), p.y + t * (n.y - p.y)});
            }
        }
        poly.swap(next);
    }
    return poly;
}

// The trapezoids the polygon (even-odd rule) makes in the rows of a piece whose top row starts at `top`,
// `unit` plot units a row, H rows: band(first row, row past the last, corners upper left, upper right, lower
// right, lower left as x, y pairs) for each. The bands run between the polygon's corners, their borders put
// on the nearest row border, so that neighbouring bands meet on a pixel border and leave no seam.
template <class F> void trapezoids(const std::vector<Pt>& poly, double top, double unit, int H, F band) {
    std::vector<double> ys;
    for (const Pt& p : poly)
        ys.push_back(p.y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    struct Crossing {
        double middle, upper, lower;
    };
    std::vector<Crossing> crossings;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const double y0 = ys[i], y1 = ys[i + 1];
        const int first = std::clamp(static_cast<int>(std::lround((top - y1) / unit)), 0, H);
        const int past = std::clamp(static_cast<int>(std::lround((top - y0) / unit)), 0, H);
        if (past <= first) continue;
        const double yu = top - first * unit, yl = top - past * unit, ym = (y0 + y1) / 2;
        crossings.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const Pt& a = poly[k];
            const Pt& b = poly[(k + 1) % n];
            if (std::min(a.y, b.y) > y0 || std::max(a.y, b.y) < y1 || a.y == b.y) continue;
            auto at = [&](double y) { return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y); };
            crossings.push_back({at(ym), at(yu), at(yl)});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& l, const Crossing& r) { return l.middle < r.middle; });
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const Crossing &l = crossings[k], &r = crossings[k + 1];
            const double quad[8] = {l.upper, yu, r.upper, yu, r.lower, yl, l.lower, yl};
            band(first, past, quad);
        }
    }
}

} // namespace

int drawRasterElement(PlotDevice* d, DBRaster* raster, PlacePoint place, const void* placement) {
    if (!d || !d->drawRaster || !raster || !(d->scale > 0) || !(d->pixelSize > 0)) return 0;
    RasterSettings rs{};
    if (DBreturnRasterSettings(raster, &rs) != 0 || !rs.file || !*rs.file) return 0;
    const RasterDescriptor* lib = DBgetRasterProcedures(rs.fileFormat);
    if (!lib) return 0;
    Pt f[4];
    frameCorners(raster, rs, f);
    Pt q[4];
    for (int k = 0; k < 4; ++k)
        place(placement, f[k].x, f[k].y, &q[k].x, &q[k].y);
    // The clip outline on the plot; one of fewer than three points clips nothing.
    std::vector<Pt> outline;
    for (DBPoint* p = rs.firstClipPoint; p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        if (DBreturnPointSettings(p, &ps) != 0) continue;
        Pt o{};
        place(placement, ps.x, ps.y, &o.x, &o.y);
        outline.push_back(o);
    }
    if (outline.size() < 3) outline.clear();

    std::string dir, name;
    splitName(rs.file, dir, name);
    if (!dir.empty()) {
        lib->setLogical("RASTERDB_DIR", dir.c_str());
        // The blocks lie beside their table unless the installation names their folder.
        if (!std::getenv("RASTERDATEN_DIR")) lib->setLogical("RASTERDATEN_DIR", dir.c_str());
    }
    void* table = nullptr;
    int h = lib->open(name.c_str(), &table);
    if (h < 1 || !table) {
        IOpprintf("Rasterdatenbank %s kann nicht geöffnet werden (%d)\n", rs.file, h);
        return 0;
    }
    const double bxl = tableInt(table, 52), bxr = tableInt(table, 56), byl = tableInt(table, 60),
                 byu = tableInt(table, 64);
    int rc = 0;
    do {
        // The visible part of the frame on the plot, and its device pixels.
        double lx = std::min({q[0].x, q[1].x, q[2].x, q[3].x}),
               hx = std::max({q[0].x, q[1].x, q[2].x, q[3].x});
        double ly = std::min({q[0].y, q[1].y, q[2].y, q[3].y}),
               hy = std::max({q[0].y, q[1].y, q[2].y, q[3].y});
        lx = std::max(lx, d->windowLeft), hx = std::min(hx, d->windowRight);
        ly = std::max(ly, d->windowBottom), hy = std::min(hy, d->windowTop);
        if (!(hx > lx) || !(hy > ly) || !(bxr > bxl) || !(byu > byl)) break;
        double unit = d->scale * d->pixelSize; // plot units per device pixel
        unit = std::max({unit, (hx - lx) / kMaxSide, (hy - ly) / kMaxSide});
        // A side within a millionth of a pixel of a whole number of pixels is that number: a rounding error
        // of the window must not add a column or row that stretches the sheet by one pixel.
        auto sidePixels = [&](double side) {
            double n = side / unit;
            double whole = std::round(n);
            return std::max(1, static_cast<int>(std::fabs(n - whole) < 1e-6 ? whole : std::ceil(n)));
        };
        int W = sidePixels(hx - lx), H = sidePixels(hy - ly);
        hx = lx + W * unit, hy = ly + H * unit;
        // A plot point back on the database's map: its place in the frame's two sides.
        double ax = q[1].x - q[0].x, ay = q[1].y - q[0].y, cx = q[3].x - q[0].x, cy = q[3].y - q[0].y;
        double det = ax * cy - ay * cx;
        if (std::abs(det) < 1e-12) break;
        auto toMap = [&](double px, double py, double* mx, double* my) {
            double ux = px - q[0].x, uy = py - q[0].y;
            double s = (ux * cy - uy * cx) / det, t = (ax * uy - ay * ux) / det;
            *mx = bxl + s * (bxr - bxl);
            *my = byl + t * (byu - byl);
        };
        double llx, lly, ulx, uly, urx, ury, lrx, lry;
        toMap(lx, ly, &llx, &lly);
        toMap(lx, hy, &ulx, &uly);
        toMap(hx, hy, &urx, &ury);
        toMap(hx, ly, &lrx, &lry);
        std::vector<unsigned char> pixels;
        try {
            pixels.assign(static_cast<std::size_t>(W) * H, 0);
        } catch (...) {
            break;
        }
        bool axisParallel =
            std::abs(ay) < 1e-9 * std::abs(ax) && std::abs(cx) < 1e-9 * std::abs(cy) && ax > 0 && cy > 0;
        if (axisParallel) {
            lib->setWindow(h, llx, lly, ulx, uly, urx, ury, lrx, lry, 0);
            // One column and row past the output make the scale W pixels over the window's width.
            lib->setImage(h, W, H, 1, H + 1, 1, 1, W + 1, 1, W + 1, H + 1, 0);
            lib->getImage(h, pixels.data(), 0, nullptr);
        } else {
            lib->setWindow(h, llx, lly, ulx, uly, urx, ury, lrx, lry, 0);
            lib->setImage(h, W, H, 1, H, 1, 1, W, 1, W, H, 0);
            lib->getTransformedImage(h, pixels.data(), 0, nullptr);
        }
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        int count = lib->getColorTable(h, &red, &green, &blue);
        uint32_t colours[256];
        unsigned char top = *std::max_element(pixels.begin(), pixels.end());
        for (int i = 0; i < 256; ++i) {
            if (count > 2 && red && green && blue && i < count) {
                colours[i] = uint32_t{static_cast<uint32_t>(red[i] >> 8)} << 16 |
                             uint32_t(green[i] >> 8) << 8 | uint32_t(blue[i] >> 8);
            } else if (top <= 1) {
                // Bilevel blocks read one to one: 1 is black.
                colours[i] = i == 0 ? 0xFFFFFFu : 0x000000u;
            } else {
                // Group 4 blocks give grey levels 0 (white) to 15 (black).
                uint32_t g = static_cast<uint32_t>(255 - std::min(i, 15) * 17);
                colours[i] = g << 16 | g << 8 | g;
            }
        }
        double clip[8];
        for (int k = 0; k < 4; ++k)
            clip[2 * k] = q[k].x, clip[2 * k + 1] = q[k].y;
        DrawStyle st{};
        if (outline.empty()) {
            rc = d->drawRaster(d, st, 2, W, H, pixels.data(), 1, 0, lx, hy, hx, ly, colours, 0, 100, 0, 0,
                               clip);
            break;
        }
        // Clipped by the outline within the frame: the piece's rows of each trapezoid of the outline, clipped
        // to it.
        trapezoids(cutToFrame(outline, q), hy, unit, H, [&](int first, int past, const double* quad) {
            if (rc != 0) return;
            rc =
                d->drawRaster(d, st, 2, W, past - first, pixels.data() + static_cast<std::size_t>(first) * W,
                              1, 0, lx, hy - first * unit, hx, hy - past * unit, colours, 0, 100, 0, 0, quad);
        });
    } while (false);
    lib->close(h);
    return rc;
}

} // namespace tervalo::core::plot
