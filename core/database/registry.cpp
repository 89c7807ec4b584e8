// The live-handle registry: which addresses are records of which kind, of which work file.
//
// Owns: the map of slab ranges of every pool of every open work file. A handle is live when its address lies
// on a slot boundary inside a slab, the slot was handed out, and the record there has a kind other than 0.
// Only our own slab memory is read, so any pointer-sized value can be asked about safely. Each slot's word
// (generation, published mark) is reached through the same map.
#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/handles.h"
#include "internal/lock.h"
#include "internal/readmostly.h"
#include "internal/session.h"

namespace tervalo::core::db {
namespace {
struct SlabEntry {
    std::uintptr_t end;
    std::size_t stride;
    Model* model;
    uint16_t (*kindAt)(const void*);
    const std::atomic<std::size_t>* used;
    std::atomic<uint32_t>* slots;
    // The stride as 2^shift times an odd factor, with that factor's inverse modulo 2^64: an offset is on a
    // record boundary when its low bits are clear and the product of the rest and the inverse is at most
    // `limit`, and the product is then the record's index. This spares a division on each handle check.
    unsigned shift;
    uint64_t inverse;
    uint64_t limit;
};

SlabEntry slabEntry(std::uintptr_t start, std::size_t stride, std::size_t capacity, Model* model,
                    uint16_t (*kindAt)(const void*), const std::atomic<std::size_t>* used,
                    std::atomic<uint32_t>* slots) {
    unsigned shift = static_cast<unsigned>(std::countr_zero(stride));
    uint64_t odd = stride >> shift;
    uint64_t inverse = odd; // right in 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    return SlabEntry{start + stride * capacity, stride, model, kindAt, used, slots, shift, inverse,
                     ~uint64_t{0} / odd};
}
// Slabs come and go only as pools grow and work files close; threads without the core lock read the map
// under this lock.
ReadMostlyLock& registryLock() {
    static auto* l = new ReadMostlyLock(); // outlives every pool
    return *l;
}
std::map<std::uintptr_t, SlabEntry>& slabs() {
    static auto* m = new std::map<std::uintptr_t, SlabEntry>(); // outlives every pool
    return *m;
}
// Counted up with every slab entered or removed, under the registry's exclusive lock: a reader that holds
// the core lock or the registry's shared lock sees it unchanged for as long as it reads the map.
std::atomic<uint64_t> g_slabsChanged{0};

// The last slabs a thread found a handle in. A walk over a work file asks about records of a few pools over
// and over (objects, then their elements): those are answered without the search of the map. The entries
// are good while the map is unchanged since they were taken.
struct RecentSlabs {
    static constexpr int kSize = 4;
    uint64_t changed = ~uint64_t{0};
    int count = 0, next = 0;
    std::uintptr_t start[kSize] = {};
    SlabEntry entry[kSize] = {};
};
constinit thread_local RecentSlabs t_recent;
} // namespace

void registerSlab(const void* start, std::size_t stride, std::size_t capacity, Model* model,
                  uint16_t (*kindAt)(const void*), const std::atomic<std::size_t>* used,
                  std::atomic<uint32_t>* slots) {
    auto s = reinterpret_cast<std::uintptr_t>(start);
    ModelChange change;
    std::unique_lock lock(registryLock());
    slabs()[s] = slabEntry(s, stride, capacity, model, kindAt, used, slots);
    g_slabsChanged.fetch_add(1, std::memory_order_release);
}

void unregisterSlab(const void* start) {
    ModelChange change;
    std::unique_lock lock(registryLock());
    slabs().erase(reinterpret_cast<std::uintptr_t>(start));
    g_slabsChanged.fetch_add(1, std::memory_order_release);
}

namespace {
// Whether the address lies in one of our slabs; if so, the kind of the record there (none for a slot not
// handed out or off a record boundary) and its slot word.
// The slab of the address, if any, and its start.
const SlabEntry* slabOf(std::uintptr_t a, std::uintptr_t& start) {
    RecentSlabs& r = t_recent;
    uint64_t changed = g_slabsChanged.load(std::memory_order_acquire);
    if (r.changed != changed) {
        r.changed = changed;
        r.count = r.next = 0;
    }
    for (int i = 0; i < r.count; ++i)
        if (a >= r.start[i] && a < r.entry[i].end) {
            start = r.start[i];
            return &r.entry[i];
        }
    auto& m = slabs();
    auto it = m.upper_bound(a);
    if (it == m.begin()) return nullptr;
    --it;
    if (a >= it->second.end) return nullptr;
    int i = r.next;
    r.next = (r.next + 1) % RecentSlabs::kSize;
    r.count = std::max(r.count, i + 1);
    r.start[i] = it->first;
    r.entry[i] = it->second;
    start = it->first;
    return &r.entry[i];
}

bool lookUp(std::uintptr_t a, const DBItem* item, uint16_t& kind, Model** model, std::atomic<uint32_t>** slot) {
    std::uintptr_t start = 0;
    const SlabEntry* found = slabOf(a, start);
    if (!found) return false;
    const SlabEntry& e = *found;
    std::size_t offset = a - start;
    kind = PT_NONE;
    if (offset & ((std::size_t{1} << e.shift) - 1)) return true;
    uint64_t index = (offset >> e.shift) * e.inverse;
    if (index > e.limit || index >= e.used->load(std::memory_order_acquire)) return true;
    kind = e.kindAt(item);
    if (kind && model) *model = e.model;
    if (kind && slot) *slot = e.slots ? &e.slots[index] : nullptr;
    return true;
}
} // namespace

bool slabKind(const DBItem* item, uint16_t& kind, Model** model, std::atomic<uint32_t>** slot) {
    auto a = reinterpret_cast<std::uintptr_t>(item);
    // Slabs come and go only under the exclusive core lock (see registerSlab): a thread that holds the
    // core lock reads the map without the registry's own lock, which every handle check would otherwise
    // take.
    if (holdsCoreLock()) return lookUp(a, item, kind, model, slot);
    std::shared_lock lock(registryLock());
    return lookUp(a, item, kind, model, slot);
}

uint32_t slotGeneration(const DBItem* item) {
    if (!item) return 0;
    std::atomic<uint32_t>* slot = nullptr;
    uint16_t kind = PT_NONE;
    if (!slabKind(item, kind, nullptr, &slot) || !kind || !slot) return 0;
    return slot->load(std::memory_order_acquire) & kSlotGenerationMask;
}

bool livePoint(const DBItem* item, PointPlace& at, Model** model) {
    // The table of chain numbers names only chains of live elements: an element's chain gives its numbers
    // back when the element goes, and the model's when the model goes.
    if (!findPoint(item, at)) return false;
    if (!model) return true;
    // The model through the element's plan; an element of an undo snapshot (an object without a plan)
    // through the registry.
    ObjectRec* o = ec(at.owner)->owner;
    if (o && o->plan) {
        *model = o->plan->segment->model;
        return true;
    }
    uint16_t kind = PT_NONE;
    return slabKind(at.owner, kind, model, nullptr) && kind && *model;
}

uint16_t liveKind(const DBItem* item, Model** model) {
    if (model) *model = nullptr;
    if (!item) return PT_NONE;
    if (isPointHandle(item)) {
        PointPlace at;
        return livePoint(item, at, model) ? PT_POINT : PT_NONE;
    }
    // Records first: they are asked about far more often than roots, and no root lies in a slab.
    uint16_t kind = PT_NONE;
    if (slabKind(item, kind, model, nullptr)) return kind;
    if (RootRecord* r = rootOf(const_cast<WorkFile*>(static_cast<const WorkFile*>(item)))) {
        if (model) *model = sessionOf(r) ? sessionOf(r)->model : nullptr;
        return PT_ROOT;
    }
    return PT_NONE;
}

namespace {
std::mutex g_cacheLock;
std::multimap<std::size_t, void*>& slabCache() {
    static auto* c = new std::multimap<std::size_t, void*>();
    return *c;
}
std::size_t g_cachedBytes = 0;
constexpr std::size_t kCacheLimit = std::size_t(512) << 20;

// Slabs of 2 MB and more of a big pool come in whole huge pages where the system offers them: a big work
// file then faults in a page per 2 MB instead of one per 4 KB. They are aligned to 2 MB in any case, so
// that a slab kept and taken again by a big pool can still be advised.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
bool hugeSlab(std::size_t bytes) {
    return bytes >= kHugePage;
}
std::size_t hugeRounded(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
void* newSlab(std::size_t bytes, bool hugePages) {
    if (!hugeSlab(bytes)) return ::operator new(bytes, std::align_val_t(64));
    void* p = std::aligned_alloc(kHugePage, hugeRounded(bytes));
    if (!p) throw std::bad_alloc();
    // Advice only: without huge pages the slab works the same.
    if (hugePages) madvise(p, hugeRounded(bytes), MADV_HUGEPAGE);
    return p;
}
void deleteSlab(void* p, std::size_t bytes) {
    if (hugeSlab(bytes))
        std::free(p);
    else
        ::operator delete(p, std::align_val_t(64));
}
} // namespace

void* takeSlabMemory(std::size_t bytes, bool hugePages) {
    {
        std::lock_guard lock(g_cacheLock);
        auto& c = slabCache();
        auto it = c.find(bytes);
        if (it != c.end()) {
            void* p = it->second;
            c.erase(it);
            g_cachedBytes -= bytes;
            // Its pages are resident already, as they came; the advice counts for pages it gets later.
            if (hugeSlab(bytes)) madvise(p, hugeRounded(bytes), hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
            return p;
        }
    }
    return newSlab(bytes, hugePages);
}

void giveSlabMemory(void* p, std::size_t bytes) {
    std::lock_guard lock(g_cacheLock);
    if (g_cachedBytes + bytes > kCacheLimit) {
        deleteSlab(p, bytes);
        return;
    }
    slabCache().emplace(bytes, p);
    g_cachedBytes += bytes;
}

Model* modelOfItem(const DBItem* item) {
    Model* m = nullptr;
    liveKind(item, &m);
    return m;
}

Model* modelOf(WorkFile* ctx) {
    RootRecord* r = sessionOf(ctx);
    return r ? r->model : nullptr;
}

bool isElementKind(uint16_t k) {
    switch (k) {
    case PT_STRING:
    case PT_TEXT:
    case PT_SYMBOL:
    case PT_INFO:
    case PT_POINTELEMENT:
    case PT_RASTER:
    case PT_SET:
    case PT_SETMASTER:
    case PT_SETMEMBER:
        return true;
    default:
        return false;
    }
}

DBElement* asElement(const DBItem* item) {
    return isElementKind(liveKind(item)) ? static_cast<DBElement*>(const_cast<DBItem*>(item)) : nullptr;
}

bool caseEqualFull(const std::string& a, const char* b) {
    if (!b) return false;
    // Plain ASCII names (nearly all of them) are compared without decoding.
    std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!y) return false;
        if ((x | y) & 0x80) return SYSstrcasecmp(a.c_str() + i, b + i) == 0;
        if (x != y) {
            if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
            if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
            if (x != y) return false;
        }
    }
    return b[n] == 0;
}

std::string foldCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

} // namespace tervalo::core::db

void tervalo::core::publishHandle(const DBItem* item) noexcept {
    if (!item) return;
    try {
        std::atomic<uint32_t>* slot = nullptr;
        uint16_t kind = PT_NONE;
        if (db::slabKind(item, kind, nullptr, &slot) && kind && slot)
            slot->fetch_or(db::kSlotPublished, std::memory_order_acq_rel);
    } catch (...) {
    }
}

using namespace tervalo::core;
using namespace tervalo::core::db;

uint16_t DBreturnPointerTyp(const DBItem* item) noexcept {
    try {
        return liveKind(item);
    } catch (...) {
        return PT_NONE;
    }
}

uint32_t DBhandleGeneration(const DBItem* item) noexcept {
    try {
        return slotGeneration(item);
    } catch (...) {
        return 0;
    }
}

uint16_t DBreturnPointerTypOf(WorkFile* ctx, const DBItem* item) noexcept {
    try {
        Model* m = nullptr;
        uint16_t k = liveKind(item, &m);
        if (!k || !ctx) return k;
        Model* own = modelOf(ctx);
        return (own && own == m) ? k : static_cast<uint16_t>(PT_NONE);
    } catch (...) {
        return PT_NONE;
    }
}

char* DBreturnPointerName(const DBItem* item) noexcept {
    const char* n = nullptr;
    switch (DBreturnPointerTyp(item)) {
    case PT_SEGMENT:
        n = "Segment";
        break;
    case PT_PLAN:
        n = "Plan";
        break;
    case PT_OBJECT:
        n = "Object";
        break;
    case PT_STRING:
        n = "String";
        break;
    case PT_TEXT:
        n = "Text";
        break;
    case PT_SYMBOL:
        n = "Symbol";
        break;
    case PT_INFO:
        n = "Info";
        break;
    case PT_POINTELEMENT:
        n = "PointElement";
        break;
    case PT_RASTER:
        n = "Raster";
        break;
    case PT_SET:
        n = "Set";
        break;
    case PT_SETMASTER:
        n = "Master";
        break;
    case PT_SETMEMBER:
        n = "Member";
        break;
    case PT_POINT:
        n = "Point";
        break;
    case PT_ROOT:
        n = "Root";
        break;
    case PT_INFORECORD:
        n = "Record";
        break;
    default:
        return nullptr;
    }
    return SYSstrdup(n);
}
