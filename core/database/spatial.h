// The extent index of a work file's objects: a packed R-tree over the objects' extents.
//
// Built from all live objects with an extent in one pass (sort-tile-recursive packing), then read only; the
// model's geometry generation says when it is out of date, and the next query builds it anew. Rebuilding
// costs one sort of the objects, about what a single linear walk with extent tests costs a few times; every
// query after it visits only the nodes whose boxes meet the query box.
#pragma once

#include <cstdint>
#include <vector>

namespace tervalo::core::db {

struct ObjectRec;

struct SpatialIndex {
    struct Box {
        double xmin, ymin, xmax, ymax;
    };
    struct Entry {
        Box box;
        ObjectRec* object;
        uint64_t order; // place in the work file's walk order
    };
    struct Node {
        Box box;
        uint32_t first, count; // children: entries (level 0) or nodes of the level below
    };
    uint64_t generation = 0;
    std::vector<Entry> entries;
    std::vector<std::vector<Node>> levels; // levels[0] over entries, the last one the root level
};

// The geometry generation of the work file that holds the item (0 for no live item): it moves on with every
// change of a point, an extent or the objects, so that a reader may keep what it derived from geometry while
// the generation stays.
uint64_t geometryGenerationOf(const void* item);

} // namespace tervalo::core::db
