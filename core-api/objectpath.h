// objectpath: the path search restricted to the strings of one object. Not part of core.h: only the code
// that uses it includes it.
#pragma once

#include "core.h"

// The foot of the perpendicular on the nearest piece of the object's strings (arcs followed on their circle),
// or the nearer end of that piece when the foot lies beyond it, within `tolerance` of (x, y) (0: no limit).
// Answers 1 with the foot in *footX, *footY, 0 when the object has no piece within reach.
TERVALO_CORE int DBidentifyPointsInObjectUsingPath(DBObject* object, double x, double y, double tolerance,
                                                   double* footX, double* footY) noexcept;
