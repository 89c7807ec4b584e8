// The extent of one work-file item of any drawn kind, arcs by the full circle they lie on.
#pragma once

#include "core.h"

// Writes the extent of an object (its strings, texts, symbols and point elements), a string, a text (its
// reference point), a symbol (its placement point), a point element or a point into the non-null outputs.
// Answers 1 when some coordinate contributed, 0 when none did (the outputs then mean nothing); an unknown kind
// shows "bBox" 1 with the kind's name.
int cons_boundingBox(WorkFile* ctx, DBItem* item, double* xmin, double* ymin, double* xmax, double* ymax) noexcept;
