// DBobjectsInBox over the extent index of spatial.h.
#include "database/spatial.h"

#include <algorithm>
#include <cmath>

#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "selection.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// Answers box queries on a work file's objects from a tree kept in the model, and hands out the
// generation number that dates it. A query compares that number with the one stamped on the tree;
// where they differ, build collects the extents, tile sorts them and pack stacks the node levels.
// The query then walks down from the root level and puts its hits back into walk order. Nodes name
// their children by index range, so a level must not be reordered once the level above it is
// packed.
constexpr uint32_t kFanout = 16;

// Borders count as inside: two boxes that share just an edge or a corner meet.
bool meets(const SpatialIndex::Box& a, const SpatialIndex::Box& b) {
    return a.xmin <= b.xmax && a.xmax >= b.xmin && a.ymin <= b.ymax && a.ymax >= b.ymin;
}

SpatialIndex::Box unite(SpatialIndex::Box a, const SpatialIndex::Box& b) {
    a.xmin = std::min(a.xmin, b.xmin), a.ymin = std::min(a.ymin, b.ymin);
    a.xmax = std::max(a.xmax, b.xmax), a.ymax = std::max(a.ymax, b.ymax);
    return a;
}

// Orders items into tiles: vertical slices by centre x, each slice by centre y.
template <class T, class BoxOf> void tile(std::vector<T>& items, BoxOf boxOf) {
    // The sum of the two edges is twice the centre, which sorts the same without the halving.
    auto cx = [&](const T& t) { return boxOf(t).xmin + boxOf(t).xmax; };
    auto cy = [&](const T& t) { return boxOf(t).ymin + boxOf(t).ymax; };
    std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return cx(a) < cx(b); });
    // 1000 items make 63 pages, hence 8 slices of 128 items, the last one holding the remaining
    // 104. A slice is a whole number of pages, so pack, which cuts after every 16 items, puts no
    // two slices into one node.
    std::size_t pages = (items.size() + kFanout - 1) / kFanout;
    std::size_t slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(pages))));
    std::size_t perSlice = std::max<std::size_t>(1, slices) * kFanout;
    for (std::size_t at = 0; at < items.size(); at += perSlice) {
        auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + perSlice));
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(at), end,
                  [&](const T& a, const T& b) { return cy(a) < cy(b); });
    }
}

// Siblings are simply neighbours in the given order, so the tree is only as good as the sort
// before it; 40 items give nodes of 16, 16 and 8 children.
template <class T, class BoxOf> std::vector<SpatialIndex::Node> pack(const std::vector<T>& items, BoxOf boxOf) {
    std::vector<SpatialIndex::Node> nodes;
    nodes.reserve(items.size() / kFanout + 1);
    for (std::size_t at = 0; at < items.size(); at += kFanout) {
        uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(kFanout, items.size() - at));
        SpatialIndex::Box b = boxOf(items[at]);
        for (uint32_t k = 1; k < n; ++k)
            b = unite(b, boxOf(items[at + k]));
        nodes.push_back({b, static_cast<uint32_t>(at), n});
    }
    return nodes;
}

void build(Model& m, SpatialIndex& index, uint64_t generation) {
    index.entries.clear();
    index.levels.clear();
    // Objects skipped below are counted too, since the step sits in the loop header; the numbers
    // may have gaps but follow the walk.
    uint64_t order = 0;
    for (SegmentRec* s = m.first; s; s = s->next)
        for (PlanRec* p = s->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next, ++order) {
                if (o->extentStale) refreshExtent(o);
                if (o->xmax < o->xmin) continue;
                index.entries.push_back({{o->xmin, o->ymin, o->xmax, o->ymax}, o, order});
            }
    tile(index.entries, [](const SpatialIndex::Entry& e) -> const SpatialIndex::Box& { return e.box; });
    auto nodeBox = [](const SpatialIndex::Node& n) -> const SpatialIndex::Box& { return n.box; };
    index.levels.push_back(
        pack(index.entries, [](const SpatialIndex::Entry& e) -> const SpatialIndex::Box& { return e.box; }));
    // 1000 entries give levels of 63, 4 and 1 nodes. An empty first level ends the loop at once.
    while (index.levels.back().size() > 1)
        index.levels.push_back(pack(index.levels.back(), nodeBox));
    // Stamped last: if an allocation throws before this, the old number stays and the next query
    // builds again.
    index.generation = generation;
}
} // namespace

namespace tervalo::core::db {
uint64_t geometryGenerationOf(const void* item) {
    Model* m = nullptr;
    if (!liveKind(static_cast<const DBItem*>(item), &m) || !m) return 0;
    return m->geometryGeneration.load(std::memory_order_relaxed);
}
} // namespace tervalo::core::db

int DBobjectsInBox(WorkFile* ctx, double x1, double y1, double x2, double y2, DBObject** out, int room) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return 0;
    try {
        uint64_t generation = m->geometryGeneration.load(std::memory_order_relaxed);
        if (!m->spatial || m->spatial->generation != generation) {
            // Readers build the index: one that reads beside others takes the core lock for it.
            ModelChange change;
            generation = m->geometryGeneration.load(std::memory_order_relaxed);
            if (!m->spatial) m->spatial = std::make_unique<SpatialIndex>();
            // Tested a second time because another reader may have built the index while this one
            // waited for the lock.
            if (m->spatial->generation != generation) build(*m, *m->spatial, generation);
        }
        const SpatialIndex& index = *m->spatial;
        SpatialIndex::Box q{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        std::vector<const SpatialIndex::Entry*> hits;
        if (!index.levels.empty()) {
            // Depth-first from the root level; (level, node) pairs on a stack.
            std::vector<std::pair<std::size_t, uint32_t>> stack;
            std::size_t top = index.levels.size() - 1;
            for (uint32_t i = 0; i < index.levels[top].size(); ++i)
                stack.push_back({top, i});
            while (!stack.empty()) {
                auto [level, at] = stack.back();
                stack.pop_back();
                const SpatialIndex::Node& n = index.levels[level][at];
                if (!meets(n.box, q)) continue;
                for (uint32_t k = 0; k < n.count; ++k) {
                    uint32_t child = n.first + k;
                    if (level == 0) {
                        const SpatialIndex::Entry& e = index.entries[child];
                        // The deleted flag is tested here because build takes deleted objects in
                        // as well.
                        if (meets(e.box, q) && !(e.object->flagWord & OBJ_DELETED)) hits.push_back(&e);
                    } else {
                        stack.push_back({level - 1, child});
                    }
                }
            }
        }
        // Only what is written is put in order: a caller that asks how many first sorts nothing.
        std::size_t written = out ? std::min(hits.size(), static_cast<std::size_t>(std::max(room, 0))) : 0;
        auto earlier = [](auto* a, auto* b) { return a->order < b->order; };
        // With 5000 hits and room for 100, the first 100 in walk order are picked out and the rest
        // stays unsorted.
        if (written > 0 && written < hits.size())
            std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(written), hits.end(),
                              earlier);
        else if (written > 0)
            std::sort(hits.begin(), hits.end(), earlier);
        for (std::size_t i = 0; i < written; ++i)
            out[i] = hits[i]->object;
        // This is the number of hits, not of pointers written; it can exceed room, which tells the
        // caller how much space a full answer needs.
        return static_cast<int>(hits.size());
    } catch (...) {
        return 0;
    }
}
