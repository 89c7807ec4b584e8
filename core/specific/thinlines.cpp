// Thin solid lines stroked into the image: each pixel near the line gets the share of it that the line
// covers, taken once for the whole line (the most any of its segments covers), and is then blended with the
// colour.
//
// A segment covers the pixels whose centre lies within half the width (plus the pixel's own reach) of it: the
// capsules of the segments are the line with round joins and caps, as cairo strokes it. The share is that of
// a straight band across the pixel: the band's profile convolved with the pixel's square projected onto the
// band's normal, a trapezoid, which gives the exact coverage of a straight line in any direction and the ink
// of a diagonal line the same as that of an upright one.
#include "internal/thinlines.h"

#include <algorithm>
#include <cmath>

namespace tervalo::core::plot {

namespace {

// The pixel's square seen across a line of direction (ux, uy): a trapezoid of area 1 with its top out to ±a
// and its feet at ±b.
struct Footprint {
    double a = 0.5, b = 0.5, h = 1, k = 0;
    bool box = true;
    // For a segment (ux, uy) of length `len`.
    Footprint(double ux, double uy, double len) {
        if (!(len > 0)) return; // a point: as an upright line
        double c = std::max(std::fabs(ux), std::fabs(uy)) / len,
               s = std::min(std::fabs(ux), std::fabs(uy)) / len;
        a = (c - s) / 2;
        b = (c + s) / 2;
        h = 1 / (a + b);
        box = b - a < 1e-9;
        k = box ? 0 : h / (2 * (b - a));
    }
    // The share of the trapezoid below u.
    double below(double u) const {
        if (u <= -b) return 0;
        if (u >= b) return 1;
        if (box) return (u + b) * h;
        if (u <= -a) return k * (u + b) * (u + b);
        if (u <= a) return k * (b - a) * (b - a) + h * (u + a);
        return 1 - k * (b - u) * (b - u);
    }
};

// floor and ceil without the library's call (the build targets processors without a rounding instruction).
inline int floorInt(double v) {
    int i = static_cast<int>(v);
    return i > v ? i - 1 : i;
}
inline int ceilInt(double v) {
    int i = static_cast<int>(v);
    return i < v ? i + 1 : i;
}

inline uint32_t blend(uint32_t dst, uint32_t rgb, unsigned v, bool alpha) {
    unsigned inv = 255 - v;
    // x / 255 rounded, exact for x up to 255 * 255.
    auto mix = [&](int shift, unsigned src) {
        unsigned x = src * v + ((dst >> shift) & 0xFF) * inv + 128;
        return ((x + (x >> 8)) >> 8) << shift;
    };
    uint32_t out = mix(16, (rgb >> 16) & 0xFF) | mix(8, (rgb >> 8) & 0xFF) | mix(0, rgb & 0xFF);
    // Premultiplied with alpha: the opaque colour's alpha is 255; without, the top byte is left as it was.
    return out | (alpha ? mix(24, 255) : (dst & 0xFF000000u));
}

} // namespace

void ThinLines::makeTable(double width) {
    const double hw = width / 2;
    // The farthest reach is that of the diagonal: half the width and half the pixel's diagonal.
    double far = hw + std::sqrt(0.5);
    tableRow_ = static_cast<int>(far * far * kSteps) + 2;
    table_.assign(static_cast<std::size_t>(tableRow_) * (kDirections + 1), 0);
    for (int q = 0; q <= kDirections; ++q) {
        double slope = static_cast<double>(q) / kDirections;
        Footprint f(1.0, slope, std::hypot(1.0, slope));
        uint8_t* row = table_.data() + static_cast<std::size_t>(q) * tableRow_;
        for (int k = 0; k < tableRow_; ++k) {
            double d = std::sqrt((k + 0.5) / kSteps);
            double cov = f.below(d + hw) - f.below(d - hw);
            row[k] = static_cast<uint8_t>(std::clamp(cov, 0.0, 1.0) * 255 + 0.5);
        }
    }
    tableWidth_ = width;
}

ThinLines::Box ThinLines::stroke(unsigned char* data, int stride, int imageWidth, int imageHeight, bool alpha,
                                 const double* xy, std::size_t count, double width, uint32_t rgb,
                                 const double (&clip)[4]) {
    Box box;
    if (!data || count == 0 || imageWidth <= 0 || imageHeight <= 0 || stride < 4 * imageWidth || !(width > 0))
        return box;
    // The cover has a slot per 32-bit word of the image, so that one index reaches both.
    int rowWords = stride / 4;
    if (rowWords != imageWidth_ || imageHeight != imageHeight_) {
        cover_.assign(static_cast<std::size_t>(rowWords) * imageHeight, 0);
        touched_.clear();
        imageWidth_ = rowWords;
        imageHeight_ = imageHeight;
    }
    double cx0 = std::max(0.0, clip[0]), cy0 = std::max(0.0, clip[1]);
    double cx1 = std::min(static_cast<double>(imageWidth), clip[2]);
    double cy1 = std::min(static_cast<double>(imageHeight), clip[3]);
    if (!(cx1 > cx0) || !(cy1 > cy0)) return box;
    int col0 = floorInt(cx0), col1 = ceilInt(cx1) - 1;
    int row0 = floorInt(cy0), row1 = ceilInt(cy1) - 1;
    // A clip edge inside a pixel lets through its share of that pixel.
    auto share = [](int i, double lo, double hi) {
        return std::min(i + 1.0, hi) - std::max(static_cast<double>(i), lo);
    };
    bool partial = cx0 != col0 || cy0 != row0 || cx1 != col1 + 1 || cy1 != row1 + 1;
    if (width != tableWidth_) makeTable(width);
    const double hw = width / 2;
    int minX = col1 + 1, maxX = col0 - 1, minY = row1 + 1, maxY = row0 - 1;

    auto segment = [&](double ax, double ay, double bx, double by) {
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
        double ex = bx - ax, ey = by - ay;
        double len2 = ex * ex + ey * ey;
        double inv = len2 > 0 ? 1 / len2 : 0;
        // The coverage of the segment's slope by squared distance, and its reach: half the width and the
        // pixel's half extent across the segment.
        double c = std::max(std::fabs(ex), std::fabs(ey)), s = std::min(std::fabs(ex), std::fabs(ey));
        int q = c > 0 ? static_cast<int>(s / c * kDirections + 0.5) : 0;
        const uint8_t* cover = table_.data() + static_cast<std::size_t>(q) * tableRow_;
        double slope = static_cast<double>(q) / kDirections;
        double reach = hw + (1 + slope) / 2 / std::sqrt(1 + slope * slope);
        double reach2 = std::min(reach * reach, (tableRow_ - 1.0) / kSteps);
        double top = std::min(ay, by) - reach, bottom = std::max(ay, by) + reach;
        if (bottom < row0 || top > row1 + 1.0) return;
        // Clamped before they become whole numbers: a vertex may lie far outside the image.
        int j0 = ceilInt(std::max(top - 0.5, row0 - 1.0)), j1 = floorInt(std::min(bottom - 0.5, row1 + 1.0));
        j0 = std::max(j0, row0), j1 = std::min(j1, row1);
        bool level = std::fabs(ey) < 1e-12;
        double invEy = level ? 0 : 1 / ey;
        for (int j = j0; j <= j1; ++j) {
            double yc = j + 0.5;
            // The part of the segment within reach of this row, widened by the reach.
            double lo, hi;
            if (level) {
                lo = std::min(ax, bx), hi = std::max(ax, bx);
            } else {
                double t1 = (yc - reach - ay) * invEy, t2 = (yc + reach - ay) * invEy;
                if (t1 > t2) std::swap(t1, t2);
                t1 = std::max(t1, 0.0), t2 = std::min(t2, 1.0);
                if (t1 > t2) continue;
                double x1 = ax + t1 * ex, x2 = ax + t2 * ex;
                lo = std::min(x1, x2), hi = std::max(x1, x2);
            }
            int i0 = std::max(col0, ceilInt(std::max(lo - reach - 0.5, col0 - 1.0))),
                i1 = std::min(col1, floorInt(std::min(hi + reach - 0.5, col1 + 1.0)));
            double dy = yc - ay;
            uint8_t* row = cover_.data() + static_cast<std::size_t>(j) * rowWords;
            for (int i = i0; i <= i1; ++i) {
                double dx = i + 0.5 - ax;
                double t = std::clamp((dx * ex + dy * ey) * inv, 0.0, 1.0);
                double qx = dx - t * ex, qy = dy - t * ey;
                double d2 = qx * qx + qy * qy;
                if (d2 >= reach2) continue;
                auto v = cover[static_cast<int>(d2 * kSteps)];
                if (partial)
                    v = static_cast<uint8_t>(v * std::clamp(share(i, cx0, cx1), 0.0, 1.0) *
                                                 std::clamp(share(j, cy0, cy1), 0.0, 1.0) +
                                             0.5);
                uint8_t& c = row[i];
                if (v <= c) continue;
                if (c == 0) {
                    touched_.push_back(static_cast<uint32_t>(j * rowWords + i));
                    minX = std::min(minX, i), maxX = std::max(maxX, i);
                    minY = std::min(minY, j), maxY = std::max(maxY, j);
                }
                c = v;
            }
        }
    };
    if (count == 1) segment(xy[0], xy[1], xy[0], xy[1]);
    for (std::size_t k = 1; k < count; ++k)
        segment(xy[2 * k - 2], xy[2 * k - 1], xy[2 * k], xy[2 * k + 1]);

    auto* pixels = reinterpret_cast<uint32_t*>(data);
    rgb &= 0xFFFFFFu;
    for (uint32_t idx : touched_) {
        unsigned v = cover_[idx];
        cover_[idx] = 0;
        pixels[idx] = v == 255 ? (alpha ? 0xFF000000u | rgb : (pixels[idx] & 0xFF000000u) | rgb)
                               : blend(pixels[idx], rgb, v, alpha);
    }
    touched_.clear();
    if (maxX >= minX) box = {minX, minY, maxX - minX + 1, maxY - minY + 1};
    return box;
}

} // namespace tervalo::core::plot
