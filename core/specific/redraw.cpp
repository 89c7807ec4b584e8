// The redraw stop of the view ("Echo /GRAPHICOFF"). Weak: the view model's own definition replaces it.
#include <atomic>

#include "specific.h"

namespace {
std::atomic<int> g_redrawStopped{0};
}

__attribute__((weak)) int DBstopRedraw(WorkFile* ctx, int stop) noexcept {
    (void)ctx;
    return g_redrawStopped.exchange(stop ? 1 : 0);
}
