// specific: views, display, rendering and geometry helpers.
#pragma once

#include "types.h"

// ---- Command support ----
// 1 stops redrawing, 0 resumes it; answers the previous state.
TERVALO_CORE int DBstopRedraw(WorkFile* ctx, int stop) noexcept;
