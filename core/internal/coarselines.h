// Long strings simplified for pictures of a coarse resolution, kept from one picture to the next while the
// work file does not change: a map of a whole region then reads a few points per pixel of each boundary, not
// the thousands its survey holds.
#pragma once

#include <cstdint>
#include <memory>

#include "types.h"

namespace tervalo::core::plot {

// A string's points as x, y pairs with their link codes.
struct CoarsePoints {
    const double* xy = nullptr;
    const uint8_t* links = nullptr;
    int count = 0;
    std::shared_ptr<const void> hold; // keeps the points while they are read
};

// Called by every picture before it asks: a picture after a change of the work file finds nothing kept, and
// only the second picture of an unchanged work file keeps what it simplifies (while the file is being
// edited, no picture pays for simplifying).
void coarseLinesBegin(WorkFile* ctx);

// The points of `element` simplified to within `tolerance` work-file units of its line (at least half that
// close), when such a version has at most a quarter of its points: answers false when the element is to be
// drawn from its own points. Jumps, arcs and the ends of every run are kept as they are. The caller holds the
// core lock.
bool coarsePoints(WorkFile* ctx, const DBItem* element, double tolerance, CoarsePoints& out);

} // namespace tervalo::core::plot
