// Rubber bands: the temporary display of items that follow the pointer while a position is read. The band
// is the pair of display-log lines that start and stop it, and, for the screen, a figure of the items' look
// that the screen drags or turns with the pointer itself, with the labels whose lengths follow what it drags;
// the items themselves are not changed.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "basic.h"
#include "edit.h"
#include "internal/workbench.h"
#include "specific.h"

struct RubberBand {
    WorkFile* ctx;
    int count;
};

namespace {
// The positions of a band's look the screen is given; a band of more items drags the first ones.
constexpr std::size_t kBandPoints = 50000;

RubberBand* start(WorkFile* ctx, const char* kind, DBItem* const* items, int count, int mode, double x,
                  double y, double angle, double px = 0, double py = 0) {
    if (!ctx || count < 0) return nullptr;
    auto* band = new (std::nothrow) RubberBand{ctx, count};
    if (!band) return nullptr;
    char line[160];
    std::snprintf(line, sizeof line, "rubberband %s %d %d %.6f %.6f %.6f", kind, count, mode, x, y, angle);
    DBdisplayLogAdd(ctx, line);
    try {
        std::string lines = "[", markers = "[", stretch = "[", labels = "[";
        std::size_t points = 0;
        std::vector<const DBPoint*> dragged;
        for (int i = 0; i < count && points < kBandPoints; ++i) {
            tervalo::core::itemLook(items[i], lines, markers, points);
            if (DBreturnPointerTyp(items[i]) == PT_POINT) {
                tervalo::core::pointStretch(static_cast<DBPoint*>(items[i]), stretch, points);
                dragged.push_back(static_cast<DBPoint*>(items[i]));
            }
        }
        // A label that shows the length of a line the band lengthens (a measured distance) follows it.
        if (std::string_view(kind) == "move") tervalo::core::bandLabels(ctx, band, dragged, labels);
        tervalo::core::pointerFigureBand(DBgetIOpipes(ctx), band, kind, mode, x, y, px, py, angle,
                                         lines + "]", markers + "]", stretch + "]", labels + "]");
    } catch (...) {
        // The band works without its figure; only the screen does not show it.
    }
    return band;
}

int stop(WorkFile* ctx, RubberBand* band, const char* kind) {
    if (!band) return 0;
    WorkFile* owner = ctx ? ctx : band->ctx;
    tervalo::core::pointerFigureGone(DBgetIOpipes(band->ctx), band);
    tervalo::core::bandLabelsGone(band);
    DBdisplayLogAdd(owner, kind);
    delete band;
    return 0;
}
} // namespace

RubberBand* DBrubberbandMoveStart(WorkFile* ctx, DBItem* const* items, int count, int mode, double x,
                                  double y) noexcept {
    return items || count == 0 ? start(ctx, "move", items, count, mode, x, y, 0.0) : nullptr;
}

RubberBand* DBrubberbandMoveStartEx(WorkFile* ctx, DBItem* const* items, int count, int mode, double x, double y,
                                    double angle) noexcept {
    return items || count == 0 ? start(ctx, "move", items, count, mode, x, y, angle) : nullptr;
}

int DBrubberbandMoveStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept {
    (void)redraw;
    return stop(ctx, band, "rubberband stop");
}

RubberBand* DBrubberbandRotateStart(WorkFile* ctx, DBItem* const* items, int count, int mode,
                                    double referenceAngle, double cx, double cy, double px, double py,
                                    double radius) noexcept {
    (void)radius;
    return items || count == 0 ? start(ctx, "rotate", items, count, mode, cx, cy, referenceAngle, px, py)
                               : nullptr;
}

int DBrubberbandRotateStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept {
    (void)redraw;
    return stop(ctx, band, "rubberband stop");
}
