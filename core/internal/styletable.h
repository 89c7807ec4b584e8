// The line-style table inside the core: the renderer takes one snapshot per plot and looks styles up in it
// without the table's lock.
#pragma once

#include <memory>
#include <vector>

#include "linestyles.h"

namespace tervalo::core::linestyles {

struct Range {
    bool any = true;
    int from = 0, to = 0;
    bool holds(int v) const { return any || (v >= from && v <= to); }
};

struct Entry {
    Range dky, keys;
    DkyStyle style{};
};

struct Table {
    std::vector<Entry> entries;
    // The style of the first entry that holds for the drawing key and keys, or none.
    const DkyStyle* find(int dky, const int16_t* keys, int count) const;
};

bool keysHold(const Range& r, const int16_t* keys, int count);
// The line pattern of a signature entry (drawn and left out in turn, 1/100 mm on paper) as a style of dashes;
// false when it is no pattern (fewer than two lengths, nothing drawn or nothing left out).
bool patternStyle(const double* pattern, int count, DkyStyle* style);
// Reads the session's table file when it changed; answers as DBloadLineStyles.
int load(WorkFile* ctx);
// The table after a load, shared: it stays valid while held, also when a later load replaces it.
std::shared_ptr<const Table> current(WorkFile* ctx);

} // namespace tervalo::core::linestyles
