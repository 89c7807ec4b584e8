/*
 * Lays a regular grid of tiles over a plan's extent and derives each tile's name from its
 * position. Coordinates are multiplied by the scale factor, matched to a fixed ladder of sizes,
 * and divided by the factor again for the grid. A name is built from the tile's origin and size
 * alone, its digits going from coarse to fine. Nothing is kept between calls; the grid and the
 * names agree only if both get the same factor.
 */
#include "pv_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pvconv {
namespace {

constexpr double kSizes[] = {125, 250, 500, 1000, 10000, 100000, 1000000, 10000000, 120000000};
constexpr double kTop = 10000000; // the tiles of the top level, named by their zone
constexpr double kLargest = 120000000;

bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// A block of scaled size `s` raised to the next tile size; 125 and 250 themselves stay.
double raise(double s) {
    if (s <= 125) return 125;
    if (s <= 250) return 250;
    // From here the limits lie above the sizes: 1050 still gives 1000, and tileGrid doubles the
    // block where it falls short.
    if (s < 600) return 500;
    if (s < 1100) return 1000;
    if (s < 11000) return 10000;
    if (s < 110000) return 100000;
    if (s < 1100000) return 1000000;
    if (s < 11000000) return 10000000;
    return kLargest;
}

long long whole(double v) {
    // The small addition keeps a quotient such as 2.9999999999 from dropping to 2.
    return static_cast<long long>(std::floor(v + 1e-9));
}

// The rest of `v` within steps of `step`, never negative.
double rest(double v, double step) {
    double r = std::fmod(v, step);
    // fmod keeps the sign of `v`: -300 in steps of 1000 gives -300, here 700.
    return r < 0 ? r + step : r;
}

} // namespace

bool tileSizeValid(double w, double h) {
    for (double s : kSizes)
        if (near(w, s)) return near(h, s >= 1000 ? s : s / 2);
    return false;
}

void tileDivisions(double size, int& columns, int& rows) {
    if (near(size, 10000000) || near(size, 1000000) || near(size, 100000) || near(size, 10000)) {
        columns = rows = 10;
    } else if (near(size, kLargest)) {
        columns = 12;
        rows = 2;
    } else if (near(size, 1000)) {
        columns = 2;
        rows = 4;
    } else {
        columns = rows = 2;
    }
}

TileGrid tileGrid(double xmin, double ymin, double xmax, double ymax, double f) {
    if (f < 1) f = 1;
    double w = xmax - xmin, h = ymax - ymin;
    double b = std::max(w, h);
    // Small blocks are half as high as wide, so height counts double: 100 by 100 gives 200, hence
    // a block of 250 by 125.
    if (b * f < 500 && h > b / 2) b = 2 * h;
    TileGrid g;
    g.blockSize = raise(b * f);
    if (near(g.blockSize, kLargest)) {
        g.blockWidth = kLargest / f;
        g.blockHeight = 20000000 / f;
        g.x0 = 0;
        g.y0 = -10000000 / f;
    } else {
        g.blockWidth = g.blockSize / f;
        g.blockHeight = (g.blockSize > 500 ? g.blockSize : g.blockSize / 2) / f;
        // Down to the next multiple, also below 0, so that the block starts at or before the plan's corner.
        g.x0 = std::floor(f * xmin / g.blockSize) * g.blockSize / f;
        double scaledHeight = g.blockHeight * f;
        g.y0 = std::floor(f * ymin / scaledHeight) * scaledHeight / f;
    }
    tileDivisions(g.blockSize, g.columns, g.rows);
    // Tile sizes are fixed before the doubling, which adds tiles and leaves their size alone. With
    // factor 1, x from 900 to 1100 and a block of 250, the block starts at 750 and ends at 1000,
    // so 2 columns of 125 become 4.
    g.tileWidth = g.blockWidth / g.columns;
    g.tileHeight = g.blockHeight / g.rows;
    if (g.x0 + g.blockWidth < xmax) g.columns *= 2;
    if (g.y0 + g.blockHeight < ymax) g.rows *= 2;
    return g;
}

std::string tileNamePrefix(const std::string& planName, const std::string& layerName) {
    std::size_t u = planName.find('_');
    if (u != std::string::npos) return planName.substr(0, u + 1);
    if (!layerName.empty()) return layerName.substr(0, 2) + "_";
    return "_";
}

std::string tileName(double x, double y, double width, double height, const std::string& prefix, double f) {
    if (f < 1) f = 1;
    double X = f * x, Y = f * y, sw = f * width, sh = f * height;
    char buf[64];
    std::string name = prefix;
    if (near(sw, kTop)) {
        std::snprintf(buf, sizeof buf, "%s%lld", whole(Y * 1e-7) < 0 ? "S" : "N", 10 * whole(X * 1e-7));
        return name + buf;
    }
    if (X > kTop || Y < 0) {
        double zoneY = Y < 0 ? Y - sh : Y;
        std::snprintf(buf, sizeof buf, "X%lldY%s%lldP", whole(X * 1e-6), Y < 0 ? "-" : "",
                      std::llabs(static_cast<long long>(zoneY * 1e-6)));
        name += buf;
        // Only after the zone prefix has used the full values.
        X = rest(X, kTop);
        Y = rest(Y, kTop);
    }
    char xs[16], ys[16];
    // The tile's corner in whole units, seven digits each.
    std::snprintf(xs, sizeof xs, "%07lld", whole(static_cast<double>(whole(X / sw)) * sw));
    std::snprintf(ys, sizeof ys, "%07lld", whole(static_cast<double>(whole(Y / sh)) * sh));
    if (near(sw, 1000000)) {
        name += xs[0];
        name += ys[0];
        return name;
    }
    // Corner 3456000, 5678000 gives "3456" at 100000, "345657" at 10000 and "34565678" at 1000.
    name.append(xs, 2);
    name.append(ys, 2);
    if (near(sw, 10000)) {
        name += xs[2];
        name += ys[2];
    } else if (sw <= 1000 + 1e-9) {
        name.append(xs + 2, 2);
        name.append(ys + 2, 2);
    }
    // Below 1000 the quadrant inside each next larger block, numbered column + 2 * row + 1.
    auto quadrant = [&](double blockW, double blockH, double qw, double qh) {
        // In a block of 1000 the row runs from 0 to 3, so numbers reach 8; in the smaller blocks
        // they reach 4.
        long long c = whole(rest(X, blockW) / qw), r = whole(rest(Y, blockH) / qh);
        name += std::to_string(c + 2 * r + 1);
    };
    // The tests accumulate: a tile of 125 gets all three digits, the largest block's first.
    if (sw <= 500 + 1e-9) quadrant(1000, 1000, 500, 250);
    if (sw <= 250 + 1e-9) quadrant(500, 250, 250, 125);
    if (sw <= 125 + 1e-9) quadrant(250, 125, 125, 62.5);
    return name;
}

} // namespace pvconv
