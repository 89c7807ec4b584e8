// One typed coordinate with an optional snap to an existing knot, for the commands that read polygon corners
// as text (the area computation among them).
#pragma once

#include "core.h"

// Reads one coordinate line from the session input: the input kind (5 cancelled), or 0 when the line is no
// coordinate. A line of kind 7 ("#S" or "#CLS") asks for a position (prompt SYS 400) and answers the knot
// found there. Marker mode 1 marks the result, 2 a snapped knot, 0 sets no markers. `hint` is shown before
// the read at a terminal (how to end a looping input).
int cons_parseCoordinateText(WorkFile* ctx, double* x, double* y, int markerMode,
                             const char* hint = nullptr) noexcept;
