// Sub-area plots and detail views: SYSplot plots the whole work file into a rectangle of a device, and the
// draw option DrawDetail shows such a detail (an inset map at its own scale, position and rotation) on a
// private copy of the plot's device, so the plot around it keeps its window, scale and rotation.
//
// The detail flag is set from reading a detail's parameters until it is drawn: a detail inside a detail is
// not drawn (the nested plot meets the detail object again). After a detail the clipping is put back to the
// outer plot's window, which the driver shares with the copy.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "drawoptions.h"

namespace {

std::atomic<int> g_detail{0};

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

void clipToWindow(PlotDevice* d) {
    DrawStyle none{};
    if (d->beginArea) d->beginArea(d, none, 2, 0);
    if (d->endArea) d->endArea(d, none, 2, 0);
}

} // namespace

using namespace tervalo::plotextras;

TERVALO_EXPORT int SYSplot(double factor, double textScale, double thirdScale, double lineScale, double* offsetX,
                           double* offsetY, double rotation, double scaleMultiplier, double originX, double originY,
                           PlotDevice* d, double xmin, double ymin, double xmax, double ymax) {
    if (!d) return 0;
    d->windowLeft = factor * xmin;
    d->windowBottom = factor * ymin;
    d->windowRight = factor * xmax;
    d->windowTop = factor * ymax;
    d->scale = factor * scaleMultiplier;
    d->lineScale = lineScale;
    d->textScale = textScale;
    d->auxScale = thirdScale;
    d->plotFactor = factor;
    d->coordinateFactor = 1.0;
    d->pixelSize *= factor;
    d->rotation = rotation;
    d->originX = originX;
    d->originY = originY;
    d->subPlotMarker = 0;
    d->offsetX = offsetX ? *offsetX : 0;
    d->offsetY = offsetY ? *offsetY : 0;
    DrawStyle style{};
    if (d->beginArea) d->beginArea(d, style, 2, 0);
    if (d->drawPolyline) {
        d->drawPolyline(d, style, d->windowLeft, d->windowBottom, d->windowRight, d->windowBottom);
        d->drawPolyline(d, style, d->windowRight, d->windowTop, d->windowLeft, d->windowTop);
    }
    if (d->endArea) d->endArea(d, style, 2, 0);
    DBplot(d->ctx, d);
    clipToWindow(d);
    return 0;
}

TERVALO_EXPORT int DrawDetail(DBObject* object, int phase, void*, PlotDevice* d, std::intptr_t, std::intptr_t,
                              std::intptr_t, std::intptr_t, std::intptr_t, int* outputFlag) {
    if (phase != 1 || !outputFlag || !*outputFlag || !d) return 0;
    int expected = 0;
    if (!g_detail.compare_exchange_strong(expected, 1)) return 0;
    struct Clear {
        ~Clear() { g_detail = 0; }
    } clear;
    try {
        auto range = infoText(object, "Range");
        auto scale = infoText(object, "Scale");
        auto position = infoText(object, "Position");
        auto rotation = infoText(object, "Rotation");
        if (!range || !scale || !position || !rotation) return 0;
        std::vector<double> r = numbers(*range), s = numbers(*scale), p = numbers(*position), a = numbers(*rotation);
        if (r.size() < 4 || s.empty()) return 0;
        double factor = s[0], textScale = s.size() > 1 ? s[1] : 0, third = s.size() > 2 ? s[2] : 0;
        double lineScale = s.size() > 3 ? s[3] : 1.0;
        double px = p.size() > 0 ? p[0] : 3485551.0, py = p.size() > 1 ? p[1] : 5472637.0;
        double angle = (a.empty() ? 0.0 : a[0]) * (1.0 / 180.0) * M_PI;
        if (auto arrow = infoText(object, "Nordpfeil")) {
            long n = std::strtol(arrow->c_str(), nullptr, 10);
            for (DBSymbol* y = n ? DBfirstSymbolElementOfObject(object) : nullptr; y; y = DBnextSymbolElementOfObject(y)) {
                SymbolSettings ss{};
                if (DBreturnSymbolSettings(y, &ss) != 0 || ss.number != n) continue;
                if (ss.angle != static_cast<float>(angle)) {
                    ss.angle = static_cast<float>(angle);
                    DBmodifySymbolSettings(y, SM_ANGLE, &ss);
                }
            }
        }
        PlotDevice copy = *d;
        SYSplot(factor, textScale, third, lineScale, &px, &py, angle, 1.0, 0, 0, &copy, r[0], r[1], r[2], r[3]);
        clipToWindow(d);
    } catch (...) {
    }
    return 0;
}
