#include "icons.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "database.h"
#include "specific.h"

namespace printdrv {
namespace {

// The icon factor: process-wide, read from the session at the first scaled icon and kept.
std::atomic<double> g_iconFactor{0};

// Paper metres of one screen pixel, which normal icons keep on paper.
double screenPixel(PlotDevice* d) {
    double size = 0;
    if (d->ctx && DBgetViewParameter(d->ctx, -2, 8, &size, nullptr, nullptr, 0) == 0 && size > 0) return size;
    return 0.00025;
}

// Hands `pixels` (w x h colours, top row first) to the page with its upper left corner at device offset
// (dx, dy) from the plot point (x, y).
int toPage(PlotRasterProc page, PlotDevice* d, double x, double y, double dx, double dy, int w, int h,
           const std::vector<uint32_t>& pixels) {
    double unit = d->pixelSize * d->scale;  // plot units per device pixel
    double left = x + dx * unit, top = y - dy * unit;
    return page(d, DrawStyle{}, 4, w, h, pixels.data(), 1, 0, left, top, left + w * unit, top - h * unit, nullptr,
                0, 100, 0, 0, nullptr);
}

// The icon drawn into a white bitmap of w x h pixels, then every pixel that stayed pure white left out.
int plot_iconToDevice(PlotRasterProc page, PlotDevice* d, int resource, double x, double y, double dx, double dy,
                      int w, int h) {
    if (w <= 0) w = h = 32;
    if (h <= 0) return 0;
    const Icon* icon = SYSloadIcon(resource, w);
    if (!icon) return 0;  // a white bitmap: nothing is printed
    std::vector<uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    bool any = false;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            int sr = std::min(icon->height - 1, row * icon->height / h), sc = std::min(icon->width - 1, col);
            uint32_t p = icon->pixels[static_cast<std::size_t>(sr) * icon->width + sc];
            uint32_t a = p >> 24, rgb = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                uint32_t c = (p >> shift) & 0xFF;
                rgb |= ((c * a + 255 * (255 - a)) / 255) << shift;
            }
            if (rgb == 0xFFFFFFu) continue;  // white is transparent
            out[static_cast<std::size_t>(row) * w + col] = 0xFF000000u | rgb;
            any = true;
        }
    return any ? toPage(page, d, x, y, dx, dy, w, h, out) : 0;
}

} // namespace

bool plot_decodeIcon(int icon, IconCode* code) {
    if (icon < 1000 || !code) return false;
    int m = icon - 1000;
    static const int lists[3] = {2, 0, 1};
    *code = IconCode{m / 27, (m % 27) / 9, ((m % 27) / 3) % 3, lists[m % 3]};
    return true;
}

void plot_resetIconFactor() { g_iconFactor = 0; }

int plot_drawIcon(PlotRasterProc page, PlotDevice* d, double x, double y, int icon, int size) {
    IconCode code{};
    if (!page || !d || !plot_decodeIcon(icon, &code) || !(d->pixelSize > 0) || !(d->scale > 0)) return 0;
    if (g_iconFactor.load() == 0) {
        double f = d->ctx ? DBgetVariableDouble(d->ctx, "System.PlotterIconsize", 1.0, 8) : 1.0;
        g_iconFactor = std::isfinite(f) && f > 0 ? f : 1.0;
    }
    const ImageList* list = SYSimageListGetList(code.list);
    if (!list) return 0;
    int cx = list->iconWidth, cy = list->iconHeight;
    if (size <= 4) {
        if (!SYSimageListLoadIcon(code.list, code.index)) return 0;
        double factor = screenPixel(d) / d->pixelSize;  // device pixels per icon pixel
        int w = static_cast<int>(cx * factor), h = static_cast<int>(cy * factor);
        return plot_iconToDevice(page, d, code.index + 10000, x, y, std::trunc(-cx * factor * code.horizontal * 0.5),
                                 std::trunc(-cy * factor * code.vertical * 0.5), w, h);
    }
    int w = static_cast<int>(std::min(1024.0, size * 0.0625 * cx));
    if (w < 0) return 0;
    double f = g_iconFactor.load();
    int side = static_cast<int>(w * f), h = static_cast<int>(cy * f);
    // A scaled icon draws directly, with its own transparency.
    const Icon* scaled = side > 0 && h > 0 ? SYSloadIcon(code.index + 10000, side) : nullptr;
    if (!scaled) return 0;
    std::vector<uint32_t> out(static_cast<std::size_t>(side) * h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < side; ++col)
            out[static_cast<std::size_t>(row) * side + col] =
                scaled->pixels[static_cast<std::size_t>(std::min(scaled->height - 1, row * scaled->height / h)) *
                                   scaled->width +
                               col];
    return toPage(page, d, x, y, std::trunc(-w * f * code.horizontal * 0.5), std::trunc(-cy * f * code.vertical * 0.5),
                  side, h, out);
}

} // namespace printdrv
