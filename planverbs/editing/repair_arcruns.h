// String repair: runs of arc points (link code 2) of odd length, which no arc pairing can read. The repair
// walks such a run short by its last point until every run is even.
#pragma once

#include "core.h"

// The number of maximal runs of consecutive link-2 points whose length is odd; 0 for a string without points.
int repair_countOddArcRuns(DBElement* string) noexcept;
// The last point of the first odd run, or none when every run is even.
DBPoint* repair_findOddArcRunEnd(DBElement* string) noexcept;
// The point's link code becomes 1 (straight).
void repair_setLinkL(DBPoint* point) noexcept;
