// Rubber bands: the temporary display of items that follow the pointer while a position is read. Headless
// the band is the pair of display-log lines that start and stop it; the items themselves are not changed.
#include <cstdio>
#include <new>

#include "specific.h"
#include "edit.h"

struct RubberBand {
    WorkFile* ctx;
    int count;
};

namespace {
RubberBand* start(WorkFile* ctx, const char* kind, int count, int mode, double x, double y, double angle) {
    if (!ctx || count < 0) return nullptr;
    auto* band = new (std::nothrow) RubberBand{ctx, count};
    if (!band) return nullptr;
    char line[160];
    std::snprintf(line, sizeof line, "rubberband %s %d %d %.6f %.6f %.6f", kind, count, mode, x, y, angle);
    DBdisplayLogAdd(ctx, line);
    return band;
}

int stop(WorkFile* ctx, RubberBand* band, const char* kind) {
    if (!band) return 0;
    DBdisplayLogAdd(ctx ? ctx : band->ctx, kind);
    delete band;
    return 0;
}
} // namespace

RubberBand* DBrubberbandMoveStart(WorkFile* ctx, DBItem* const* items, int count, int mode, double x,
                                  double y) noexcept {
    return items || count == 0 ? start(ctx, "move", count, mode, x, y, 0.0) : nullptr;
}

RubberBand* DBrubberbandMoveStartEx(WorkFile* ctx, DBItem* const* items, int count, int mode, double x, double y,
                                    double angle) noexcept {
    return items || count == 0 ? start(ctx, "move", count, mode, x, y, angle) : nullptr;
}

int DBrubberbandMoveStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept {
    (void)redraw;
    return stop(ctx, band, "rubberband stop");
}

RubberBand* DBrubberbandRotateStart(WorkFile* ctx, DBItem* const* items, int count, int mode, double referenceAngle,
                                    double cx, double cy, double px, double py, double radius) noexcept {
    (void)px;
    (void)py;
    (void)radius;
    return items || count == 0 ? start(ctx, "rotate", count, mode, cx, cy, referenceAngle) : nullptr;
}

int DBrubberbandRotateStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept {
    (void)redraw;
    return stop(ctx, band, "rubberband stop");
}
