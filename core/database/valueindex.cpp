// DBobjectsByValue over the value indexes of valueindexes.h.
#include "database/valueindexes.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "valueindex.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

// Kept valuations per work file: each holds a place for every object, so only a few are kept.
constexpr std::size_t kKeptIndexes = 4;
// More distinct texts than one per this many objects make the index no faster than a walk.
constexpr std::size_t kObjectsPerText = 16;

std::shared_ptr<const ValueIndex> build(Model& m, DBValuation valueOf, const char* name, uint64_t generation,
                                        uint64_t layout) {
    auto index = std::make_shared<ValueIndex>();
    index->generation = generation;
    index->layout = layout;
    std::size_t most = std::max<std::size_t>(64, m.objects.live() / kObjectsPerText);
    constexpr uint32_t kNoText = UINT32_MAX;
    std::unordered_map<std::string, uint32_t> groupOf;
    std::vector<uint32_t> groupOfPlace;
    index->objects.reserve(m.objects.live());
    groupOfPlace.reserve(m.objects.live());
    std::string text;
    for (SegmentRec* s = m.first; s; s = s->next) {
        if (s->number > kValueIndexTopSegment) continue;
        for (PlanRec* p = s->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next) {
                if (o->flagWord & OBJ_DELETED) continue;
                index->objects.push_back(o);
                text.clear();
                if (!valueOf(o, name, text)) {
                    groupOfPlace.push_back(kNoText);
                    continue;
                }
                auto [it, fresh] = groupOf.try_emplace(text, static_cast<uint32_t>(index->texts.size()));
                if (fresh) {
                    if (index->texts.size() >= most) {
                        // No gain over a walk: kept as such, so that the next query walks at once.
                        auto useless = std::make_shared<ValueIndex>();
                        useless->generation = generation;
                        useless->layout = layout;
                        return useless;
                    }
                    index->texts.push_back(text);
                }
                groupOfPlace.push_back(it->second);
            }
    }
    // The places by group, in one array: counted, then filled in ascending order.
    std::size_t groups = index->texts.size() + 1;
    index->starts.assign(groups + 1, 0);
    for (uint32_t g : groupOfPlace)
        ++index->starts[(g == kNoText ? groups - 1 : g) + 1];
    for (std::size_t g = 0; g < groups; ++g)
        index->starts[g + 1] += index->starts[g];
    index->places.resize(groupOfPlace.size());
    std::vector<uint32_t> next(index->starts.begin(), index->starts.end() - 1);
    for (std::size_t place = 0; place < groupOfPlace.size(); ++place) {
        uint32_t g = groupOfPlace[place];
        index->places[next[g == kNoText ? groups - 1 : g]++] = static_cast<uint32_t>(place);
    }
    index->useful = true;
    return index;
}

} // namespace

bool DBobjectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                      const std::function<bool(const std::string* text)>& accept,
                      std::vector<DBObject*>& out) noexcept {
    out.clear();
    Model* m = modelOf(ctx);
    if (!m || !valueOf || !name) return false;
    try {
        std::pair<const void*, std::string> key{reinterpret_cast<const void*>(valueOf), name};
        uint64_t generation = m->contentGeneration.load(std::memory_order_relaxed);
        uint64_t layout = m->layout.load(std::memory_order_acquire);
        auto current = [&](const std::shared_ptr<const ValueIndex>& i) {
            return i && i->generation == generation && i->layout == layout;
        };
        // The index, when it is up to date; otherwise whether to build it: only when the valuation was asked
        // for before while nothing changed, so that queries between changes walk and build nothing.
        auto look = [&](bool& buildNow) -> std::shared_ptr<const ValueIndex> {
            buildNow = false;
            if (!m->values) return nullptr;
            std::lock_guard lock(m->values->lock);
            auto& kept = m->values->byKey;
            auto it = kept.find(key);
            if (it != kept.end() && current(it->second.index)) {
                it->second.used = ++m->values->uses;
                return it->second.index;
            }
            if (it != kept.end() && it->second.askedGeneration == generation && it->second.askedLayout == layout) {
                buildNow = true;
                return nullptr;
            }
            if (it == kept.end()) {
                if (kept.size() >= kKeptIndexes) {
                    auto oldest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                        return a.second.used < b.second.used;
                    });
                    kept.erase(oldest);
                }
                it = kept.emplace(key, ValueIndexes::Entry{}).first;
            }
            it->second.index.reset();
            it->second.askedGeneration = generation;
            it->second.askedLayout = layout;
            it->second.used = ++m->values->uses;
            return nullptr;
        };
        bool buildNow = false;
        std::shared_ptr<const ValueIndex> index;
        {
            // The first question of a work file makes the table of indexes, under the core lock.
            std::optional<ModelChange> change;
            if (!m->values) {
                change.emplace();
                if (!m->values) m->values = std::make_unique<ValueIndexes>();
            }
            index = look(buildNow);
        }
        if (!index && buildNow) {
            // Readers build the index: one that reads beside others takes the core lock for it.
            ModelChange change;
            generation = m->contentGeneration.load(std::memory_order_relaxed);
            layout = m->layout.load(std::memory_order_acquire);
            index = look(buildNow);
            if (!index && buildNow) {
                index = build(*m, valueOf, name, generation, layout);
                std::lock_guard lock(m->values->lock);
                auto it = m->values->byKey.find(key);
                if (it != m->values->byKey.end()) it->second.index = index;
            }
        }
        if (!index || !index->useful) return false;
        std::vector<uint32_t> places;
        std::size_t taken = 0, groups = index->texts.size() + 1;
        for (std::size_t g = 0; g < groups; ++g) {
            uint32_t from = index->starts[g], to = index->starts[g + 1];
            if (from == to || !accept(g + 1 < groups ? &index->texts[g] : nullptr)) continue;
            places.insert(places.end(), index->places.begin() + from, index->places.begin() + to);
            ++taken;
        }
        if (taken > 1) std::sort(places.begin(), places.end());
        out.reserve(places.size());
        for (uint32_t p : places)
            out.push_back(index->objects[p]);
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}
