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
// What an asking costs: a walk values and tests every object, the index tests every distinct text once and
// hands over the objects of the texts taken. Testing a text costs no more than valuing and testing an
// object, so an index of at most one distinct text per two objects answers in half a walk or less, and pays
// for its building (about one walk) from the second asking after it on. With more texts than that it holds
// about a text per object for little gain, and a walk is kept instead.
constexpr std::size_t kObjectsPerText = 2;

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
                if (index->plans.empty() || index->plans.back().second != p)
                    index->plans.emplace_back(static_cast<uint32_t>(index->objects.size()), p);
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

namespace {
bool objectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                    const std::function<bool(const std::string* text)>& accept, std::vector<DBObject*>& out,
                    std::vector<DBPlanRun>* runs) noexcept {
    out.clear();
    if (runs) runs->clear();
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
        std::size_t groups = index->texts.size() + 1;
        std::vector<std::size_t> taken;
        std::size_t found = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            uint32_t from = index->starts[g], to = index->starts[g + 1];
            if (from == to || !accept(g + 1 < groups ? &index->texts[g] : nullptr)) continue;
            taken.push_back(g);
            found += to - from;
        }
        if (taken.empty()) return true;
        out.reserve(found);
        // The places come in ascending order: the plan of each is found walking the plans along.
        std::size_t plan = 0;
        auto put = [&](uint32_t place) {
            if (runs) {
                while (plan < index->plans.size() && index->plans[plan].first <= place)
                    ++plan;
                DBPlan* p = index->plans[plan - 1].second;
                if (runs->empty() || runs->back().plan != p) runs->push_back({out.size(), p});
            }
            out.push_back(index->objects[place]);
        };
        if (taken.size() == 1) {
            for (uint32_t k = index->starts[taken[0]]; k < index->starts[taken[0] + 1]; ++k)
                put(index->places[k]);
            return true;
        }
        // The places of several texts back into the work file's order: marked in a bit per object and read
        // in order, which costs less than sorting them once they are more than a few.
        std::vector<uint64_t> marks((index->objects.size() + 63) / 64, 0);
        for (std::size_t g : taken)
            for (uint32_t k = index->starts[g]; k < index->starts[g + 1]; ++k) {
                uint32_t p = index->places[k];
                marks[p >> 6] |= uint64_t{1} << (p & 63);
            }
        for (std::size_t w = 0; w < marks.size(); ++w)
            for (uint64_t bits = marks[w]; bits; bits &= bits - 1)
                put(static_cast<uint32_t>((w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits))));
        return true;
    } catch (...) {
        out.clear();
        if (runs) runs->clear();
        return false;
    }
}
} // namespace

bool DBobjectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                      const std::function<bool(const std::string* text)>& accept,
                      std::vector<DBObject*>& out) noexcept {
    return objectsByValue(ctx, valueOf, name, accept, out, nullptr);
}

bool DBobjectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                      const std::function<bool(const std::string* text)>& accept, std::vector<DBObject*>& out,
                      std::vector<DBPlanRun>& runs) noexcept {
    return objectsByValue(ctx, valueOf, name, accept, out, &runs);
}
