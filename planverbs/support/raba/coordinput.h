// cmdlib coordinate input: reading a coordinate or typed text from the user and asking for a text's
// direction. The core's coordinate input answers from the session input headless, so these run from scripts.
#pragma once

#include "core.h"

// One coordinate or typed text (mode 17, or 19 under the silent echo bit); `buffer` holds at least 100
// characters. 0 when the core answers 0, else the input kind.
int cmdlib_inputCoordinate(WorkFile* ctx, double* x, double* y, int unused, char* buffer) noexcept;
// As cmdlib_inputCoordinate with a buffer of its own whose text is dropped.
int cmdlib_askCoordinate(WorkFile* ctx, double* x, double* y, int unused) noexcept;
// The direction of a text placed along (x0, y0)-(x1, y1): without a picked point the bearing of that line;
// with one the bearing from (x1, y1) to it, plus π/2 for kind 2 or plus an angle asked in degrees for kind 4.
// False only when that angle is cancelled.
bool cmdlib_askTextDirection(WorkFile* ctx, double x0, double y0, double x1, double y1,
                             double* direction) noexcept;
