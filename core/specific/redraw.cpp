// The redraw stop of the view ("Echo /GRAPHICOFF"): while it is set, the display is not redrawn. Headless,
// a redraw done or requested is one line of the display log.
#include <atomic>

#include "specific.h"

namespace {
std::atomic<int> g_redrawStopped{0};
}

int DBstopRedraw(WorkFile* ctx, int stop) noexcept {
    (void)ctx;
    return g_redrawStopped.exchange(stop ? 1 : 0);
}

int DBdoRedraw(WorkFile* ctx) noexcept {
    if (!ctx || g_redrawStopped.load()) return 0;
    DBdisplayLogAdd(ctx, "redraw all");
    return 0;
}
