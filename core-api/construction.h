// Core operations of the construction commands: alternate coordinate sets of points, and the parameter lists
// that the identification calls take as their last argument. Included by the files that use them (core.h
// does not), so that adding to it rebuilds only those.
#pragma once

#include "core.h"

// Alternate coordinate sets. On a point: operation 4 stores its current x, y, z as set `set`. On a plan:
// operation 2 keeps the current coordinates of all its points as set 0, operation 1 makes set `set` the
// coordinates in force of every point that has it (the others keep theirs). Answers 0; 1 when operation 1
// finds the set at no point of the plan, or for a bad item or operation.
TERVALO_CORE int DBmanageAlternateCoordinates(DBItem* item, int operation, int reserved, int set) noexcept;
