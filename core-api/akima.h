// akima: the Akima curve through a window of points, used where a string's curve points (link code 4) are
// turned into points. Only the code that densifies curves includes it.
#pragma once

#include "export.h"

// One piece of the curve, from a window point to the next: the cubic of each coordinate over t in [0, 1].
struct AkimaState {
    double x[4];
    double y[4];
};

// Sets up the piece of the Akima curve through the n window points (x, y) that ends at the point `position`
// (0-based, 1 <= position < n) and starts at the point before it. The curve is parametrised by the chord
// length along the window; the slope at each point follows Akima's rule on each coordinate, with the two
// extra slopes beyond each end of the window extrapolated linearly (so two points give a straight piece).
// Answers 0 on success, 1 when the window is too short, the position outside it or two neighbouring window
// points coincide.
TERVALO_CORE int GEOakimaParameter(const double* x, const double* y, int n, int position, AkimaState* state) noexcept;
// The point of that piece at t in [0, 1] (0 the point before `position`, 1 the point at it). Answers 0.
TERVALO_CORE int GEOakimaInterpolation(const AkimaState* state, double t, double* x, double* y) noexcept;
