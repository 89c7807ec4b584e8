// The rows of a register table that a listing with an area can report: the extents of every row are read
// once per version of the table file and kept in a grid, so that a listing for a small area reads only the
// rows near it, however many rows the register holds.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "pv_plugin.h"

namespace pvconv {

// The rows (in table order) whose extent, as a listing with `flags` takes it, meets the area, and every row
// with a coordinate system; a superset of the rows such a listing reports. False when the table cannot be
// indexed (the caller then reads every row).
bool candidateRows(const std::string& tableFile, ExtdbTable* table, int flags, const PvArea& area,
                   std::vector<long>& rows);

} // namespace pvconv
