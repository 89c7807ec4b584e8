// Raster output on the printer. Pieces are reduced in memory to the page's resolution before they are put on
// the page, so a large raster printed small does not send its full resolution: the palette kinds never above
// their own resolution, RGB pieces at the page's resolution while that is at most twice their own, beyond it
// at their own. A progress dot per piece goes to the session's output, 22 to a line.
//
// The page is a PDF canvas: it takes the raster operation "copy" only, and has no alpha blending of pieces,
// so RGBA pieces are not drawn (as on a printer without blending).
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace printdrv {
namespace {

int g_progress = 0;

constexpr double kRound = 0.999999999999;

// Device pixels per plot unit of the page.
double pixelsPerUnit(const PlotDevice* d) {
    return 1.0 / (d->scale * d->pixelSize);
}

} // namespace

void plot_resetRasterProgress() {
    g_progress = 0;
}

uint32_t plot_fadeColour(uint32_t colour, int p, uint32_t base) {
    if (p == 100) return colour;
    // Each channel is computed in its place within the colour value and cut to its bits afterwards, so the
    // lower channels' halves fall away (black halfway to white is 127, 127, 128).
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int64_t mask = int64_t{0xFF} << shift;
        int64_t c = colour & mask, b = base & mask;
        int64_t v = b + (c - b) * p / 100;
        if (v > mask) v = mask;
        if (v < 0) v = 0;
        out |= static_cast<uint32_t>(v & mask);
    }
    return out;
}

int plot_drawRaster(const RasterTarget& target, PlotDevice* d, DrawStyle style, int kind, int width,
                    int height, const void* pixels, int flags, double x, double y, double x2, double y2,
                    const uint32_t* colourTable, int intensity, const double* clip) {
    if (!d || !target.draw || !(d->scale > 0) || !(d->pixelSize > 0)) return 0;
    if (target.progress) {
        target.progress(d, ".");
        if (g_progress++ > 20) {
            g_progress = 0;
            target.progress(d, "\n");
        }
    }
    if (!pixels || width <= 0 || height <= 0 || width > 100000 || height > 100000) return 0;
    const double ppu = pixelsPerUnit(d);
    if (!(flags & 1)) {
        // One device pixel a raster pixel.
        x2 = x + width / ppu;
        y2 = y - height / ppu;
    }
    bool mirror = false;
    double top = y, bottom = y2;
    if (bottom > top) {
        std::swap(top, bottom);
        mirror = true;
    }
    const double sx = (x2 - x) * ppu / width, sy = (top - bottom) * ppu / height;
    if (!(sx > 0) || !(sy > 0)) return 0;
    const uint32_t background = d->colours[0] & 0xFFFFFFu;
    const auto* src = static_cast<const unsigned char*>(pixels);
    // Palette kinds: 1 bit spread to indexes 0 and 1, or the indexes themselves; rows from the lowest.
    if (kind == 1 || kind == 2) {
        if (kind == 2 && !colourTable) return 0;
        uint32_t table[256];
        if (kind == 1) {
            std::fill(table, table + 256, background);
            table[1] = plot_fadeColour(colourTable ? colourTable[1] & 0xFFFFFFu : 0, intensity, background);
        } else {
            for (int i = 0; i < 256; ++i)
                table[i] = plot_fadeColour(colourTable[i] & 0xFFFFFFu, intensity, background);
        }
        const double dx = std::min(sx, 1.0), dy = std::min(sy, 1.0);
        const int wi = std::max(1, static_cast<int>(width * dx + kRound)),
                  hi = std::max(1, static_cast<int>(height * dy + kRound));
        std::vector<unsigned char> out;
        try {
            out.assign(static_cast<std::size_t>(wi) * hi, 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const std::size_t rowBytes =
            kind == 1 ? static_cast<std::size_t>(width + 7) / 8 : static_cast<std::size_t>(width);
        for (int yi = 0; yi < hi; ++yi) {
            int sr = static_cast<int>(yi / dy);
            if (sr >= height) continue;
            // The source's lowest row comes first; the output's top row does (mirrored again when the piece
            // stands upside down).
            int orow = mirror ? yi : hi - 1 - yi;
            for (int xi = 0; xi < wi; ++xi) {
                int sc = std::min(static_cast<int>(xi / dx), width - 1);
                const unsigned char* row = src + static_cast<std::size_t>(sr) * rowBytes;
                unsigned char v =
                    kind == 1 ? static_cast<unsigned char>((row[sc >> 3] >> (7 - (sc & 7))) & 1) : row[sc];
                out[static_cast<std::size_t>(orow) * wi + xi] = v;
            }
        }
        return target.draw(d, style, 2, wi, hi, out.data(), 1, 0, x, top, x2, bottom, table, 0, 100, 0, 0,
                           clip);
    }
    if (kind == 3) {
        const double dx = sx > 2 ? 1 : sx, dy = sy > 2 ? 1 : sy;
        const int wi = std::max(1, static_cast<int>(width * dx + kRound)),
                  hi = std::max(1, static_cast<int>(height * dy + kRound));
        std::vector<unsigned char> out;
        try {
            out.assign(static_cast<std::size_t>(wi) * hi * 3, 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const int base = colourTable && (colourTable[0] & 0xFF) != 0 ? 255 : 0;
        for (int yi = 0; yi < hi; ++yi) {
            int sr = static_cast<int>(yi / dy);
            if (sr >= height) continue;
            int orow = mirror ? hi - 1 - yi : yi;
            for (int xi = 0; xi < wi; ++xi) {
                int sc = std::min(static_cast<int>(xi / dx), width - 1);
                const unsigned char* p = src + (static_cast<std::size_t>(sr) * width + sc) * 3;
                unsigned char* o = &out[(static_cast<std::size_t>(orow) * wi + xi) * 3];
                for (int c = 0; c < 3; ++c)
                    o[c] = static_cast<unsigned char>(
                        intensity == 100 ? p[c] : std::clamp(base + (p[c] - base) * intensity / 100, 0, 255));
            }
        }
        // One pixel more each way, so that neighbouring pieces leave no gap.
        return target.draw(d, style, 1, wi, hi, out.data(), 1, 0, x, top, x2 + 1 / ppu, bottom - 1 / ppu,
                           nullptr, 0, 100, 0, 0, clip);
    }
    // Kind 4 needs blending, which the page does not offer; other kinds draw nothing.
    return 0;
}

} // namespace printdrv
