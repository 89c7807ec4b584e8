// The blocks of points, the chain numbers and the point handles (points.h).
#include "database/points.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

#include "database/model.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TERVALO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TERVALO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TERVALO_POISON(p, n) ((void)(p), (void)(n))
#define TERVALO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tervalo::core::db {

constinit std::atomic<std::size_t> g_pointsWithRecords{0};

// ---- The arena ----
PointArena::~PointArena() {
    for (std::size_t i = 0; i < slabCount_; ++i) {
        TERVALO_UNPOISON(slabs_[i].memory, slabs_[i].bytes);
        giveSlabMemory(slabs_[i].memory, slabs_[i].bytes);
    }
    std::free(slabs_);
}

void* PointArena::take(std::size_t bytes) {
    if (bytes > kSmall) {
        void* p = ::operator new(bytes);
        large_ += bytes;
        return p;
    }
    std::size_t k = bytes / 8;
    if (Free* f = free_[k]) {
        TERVALO_UNPOISON(f, bytes);
        free_[k] = f->next;
        return f;
    }
    if (static_cast<std::size_t>(end_ - cur_) < bytes) {
        // What is left of the slab goes to the free lists.
        std::size_t rest = static_cast<std::size_t>(end_ - cur_);
        if (rest >= 8) {
            TERVALO_UNPOISON(cur_, rest);
            give(cur_, rest);
        }
        std::size_t size = slabCount_ == 0 ? std::size_t(64) << 10
                                           : std::min(slabs_[slabCount_ - 1].bytes * 2, std::size_t(4) << 20);
        if (slabCount_ == slabRoom_) {
            std::size_t room = slabRoom_ ? 2 * slabRoom_ : 16;
            auto* s = static_cast<Slab*>(std::realloc(slabs_, room * sizeof(Slab)));
            if (!s) throw std::bad_alloc();
            slabs_ = s;
            slabRoom_ = room;
        }
        void* mem = takeSlabMemory(size, held_ >= kHugePagesFrom);
        slabs_[slabCount_++] = {mem, size};
        held_ += size;
        cur_ = static_cast<char*>(mem);
        end_ = cur_ + size;
        TERVALO_POISON(cur_, size);
    }
    void* p = cur_;
    cur_ += bytes;
    TERVALO_UNPOISON(p, bytes);
    return p;
}

void PointArena::give(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kSmall) {
        ::operator delete(p);
        large_ -= bytes;
        return;
    }
    auto* f = static_cast<Free*>(p);
    f->next = free_[bytes / 8];
    free_[bytes / 8] = f;
    TERVALO_POISON(p, bytes);
}

namespace {

// ---- The table of chain numbers ----
// Numbers from 2^25 on make handles from 2^57 on, above any address a process is given; below 2^31 they stay
// positive as signed 64-bit values, which the decimal form of a handle text is read as.
constexpr uint32_t kFirstNumber = 1u << 25;
constexpr uint32_t kNumberEnd = 1u << 31;
constexpr unsigned kChunkBits = 16;
constexpr std::size_t kChunks = (kNumberEnd - kFirstNumber) >> kChunkBits;
constinit std::atomic<uint32_t> g_nextNumber{kFirstNumber};
constinit std::atomic<uintptr_t*> g_chunks[kChunks] = {};

std::mutex& chunkLock() {
    static auto* m = new std::mutex(); // outlives every model
    return *m;
}

// The table's word for number `n`: the host element's address, bit 0 set for a raster's clip outline; 0 for
// a number that names nothing (any more).
uintptr_t* entry(uint32_t n, bool make) {
    if (n < kFirstNumber || n >= kNumberEnd) return nullptr;
    uint32_t k = n - kFirstNumber;
    std::atomic<uintptr_t*>& c = g_chunks[k >> kChunkBits];
    uintptr_t* chunk = c.load(std::memory_order_acquire);
    if (!chunk) {
        if (!make) return nullptr;
        std::lock_guard lock(chunkLock());
        chunk = c.load(std::memory_order_acquire);
        if (!chunk) {
            // Zero pages of their own: only what numbers are given out is ever touched.
            chunk = static_cast<uintptr_t*>(std::calloc(std::size_t{1} << kChunkBits, sizeof(uintptr_t)));
            if (!chunk) return nullptr;
            c.store(chunk, std::memory_order_release);
        }
    }
    return chunk + (k & ((1u << kChunkBits) - 1));
}

uintptr_t readEntry(uint32_t n) {
    uintptr_t* e = entry(n, false);
    return e ? std::atomic_ref<uintptr_t>(*e).load(std::memory_order_acquire) : 0;
}
void writeEntry(uint32_t n, uintptr_t host) {
    if (uintptr_t* e = entry(n, false)) std::atomic_ref<uintptr_t>(*e).store(host, std::memory_order_release);
}

uintptr_t hostOf(const ChainRef& c) {
    return reinterpret_cast<uintptr_t>(c.owner) | (c.clip ? 1u : 0u);
}

uint64_t encode(uint32_t number, uint32_t serial) {
    return (static_cast<uint64_t>(number) << 32) | serial;
}
uint32_t numberOfHandle(uint64_t h) {
    return static_cast<uint32_t>(h >> 32);
}

uint32_t loadNumber(const ChainRef& c) {
    return std::atomic_ref<uint32_t>(*c.number).load(std::memory_order_acquire);
}

// The chain's number, given it now when it has none (also by a reader beside other readers: the first to
// set it wins). 0 when the numbers are used up.
uint32_t numberFor(const ChainRef& c) {
    std::atomic_ref<uint32_t> no(*c.number);
    uint32_t n = no.load(std::memory_order_acquire);
    if (n || !c.owner) return n;
    n = g_nextNumber.load(std::memory_order_relaxed);
    do {
        if (n >= kNumberEnd) return 0;
    } while (!g_nextNumber.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    uintptr_t* e = entry(n, true);
    if (!e) return 0;
    std::atomic_ref<uintptr_t>(*e).store(hostOf(c), std::memory_order_release);
    uint32_t expected = 0;
    if (no.compare_exchange_strong(expected, n, std::memory_order_acq_rel, std::memory_order_acquire))
        return n;
    std::atomic_ref<uintptr_t>(*e).store(0, std::memory_order_release);
    return expected;
}

// Where the calling thread last found a point of a chain with a handles column: walks and edits ask about
// that point or its neighbours next.
struct Hint {
    const void* chain = nullptr;
    uint32_t index = 0;
};
constinit thread_local Hint t_hint;

constexpr uint32_t kNowhere = ~0u;

bool isZero(double v) {
    return std::bit_cast<uint64_t>(v) == 0;
}

uint32_t searchHandle(const void* chain, const PointBlock* b, uint64_t h) {
    const uint64_t* hs = b->handles();
    const uint32_t n = b->count;
    if (t_hint.chain == chain) {
        uint32_t i = t_hint.index;
        for (uint32_t k : {i, i - 1, i + 1})
            if (k < n && hs[k] == h) {
                t_hint.index = k;
                return k;
            }
    }
    const uint64_t* f = std::find(hs, hs + n, h);
    if (f == hs + n) return kNowhere;
    uint32_t i = static_cast<uint32_t>(f - hs);
    t_hint = {chain, i};
    return i;
}

// ---- Blocks ----
PointBlock* newBlock(Model& m, uint32_t capacity, uint32_t columns) {
    if (capacity > kMostPoints) throw std::length_error("too many points in one chain");
    void* mem = m.pointArena.take(PointBlock::bytesFor(capacity, columns));
    auto* b = static_cast<PointBlock*>(mem);
    b->count = 0;
    b->shape = capacity | (columns << kColumnShift);
    if (columns & PCOL_HANDLES) b->serialEnd() = 0;
    return b;
}

void freeBlock(Model& m, PointBlock* b) {
    if (b) m.pointArena.give(b, PointBlock::bytesFor(b->capacity(), b->columns()));
}

// Points [from, from + n) of `src` to [to, to + n) of `dst`, column by column; a column `src` lacks is filled
// with its default (handles: the plain ones of `srcNumber`, serial = index; link codes: those of one run, by
// the index in `src`). The ranges may not overlap.
void copyPoints(PointBlock* dst, uint32_t to, const PointBlock* src, uint32_t from, uint32_t n,
                uint32_t srcNumber) {
    if (!n) return;
    std::memcpy(dst->xy() + 2 * to, src->xy() + 2 * from, 16 * std::size_t{n});
    if (dst->has(PCOL_LINKS)) {
        if (src->has(PCOL_LINKS))
            std::memcpy(dst->links() + to, src->links() + from, n);
        else
            for (uint32_t k = 0; k < n; ++k)
                dst->links()[to + k] = PointBlock::plainLink(from + k);
    }
    if (dst->has(PCOL_Z)) {
        if (src->has(PCOL_Z))
            std::memcpy(dst->zs() + to, src->zs() + from, 8 * std::size_t{n});
        else
            std::fill_n(dst->zs() + to, n, 0.0);
    }
    if (dst->has(PCOL_HANDLES)) {
        if (src->has(PCOL_HANDLES))
            std::memcpy(dst->handles() + to, src->handles() + from, 8 * std::size_t{n});
        else
            for (uint32_t k = 0; k < n; ++k)
                dst->handles()[to + k] = encode(srcNumber, from + k);
    }
    if (dst->has(PCOL_IDS)) {
        if (src->has(PCOL_IDS))
            std::memcpy(dst->ids() + 2 * to, src->ids() + 2 * from, 8 * std::size_t{n});
        else
            std::fill_n(dst->ids() + 2 * to, 2 * n, 0u);
    }
    if (dst->has(PCOL_DIMENSION)) {
        if (src->has(PCOL_DIMENSION))
            std::memcpy(dst->dimensions() + to, src->dimensions() + from, 2 * std::size_t{n});
        else
            std::fill_n(dst->dimensions() + to, n, int16_t{0});
    }
    if (dst->has(PCOL_SYMBOL)) {
        if (src->has(PCOL_SYMBOL))
            std::memcpy(dst->symbols() + to, src->symbols() + from, 2 * std::size_t{n});
        else
            std::fill_n(dst->symbols() + to, n, int16_t{0});
    }
    if (dst->has(PCOL_CLASS)) {
        if (src->has(PCOL_CLASS))
            std::memcpy(dst->classes() + to, src->classes() + from, n);
        else
            std::fill_n(dst->classes() + to, n, uint8_t{0});
    }
}

// The chain's block made again with room for `capacity` points and `columns` (at least the columns it has).
void reshape(Model& m, const ChainRef& c, uint32_t capacity, uint32_t columns) {
    PointBlock* old = *c.block;
    uint32_t count = old ? old->count : 0;
    uint32_t number = *c.number;
    PointBlock* b = newBlock(m, std::max(capacity, count), columns);
    if (old) {
        copyPoints(b, 0, old, 0, count, number);
        if (b->has(PCOL_HANDLES)) b->serialEnd() = old->has(PCOL_HANDLES) ? old->serialEnd() : count;
    }
    b->count = count;
    freeBlock(m, old);
    *c.block = b;
}

void addColumn(Model& m, const ChainRef& c, uint32_t column) {
    PointBlock* b = *c.block;
    if (b && !b->has(column)) reshape(m, c, b->capacity(), b->columns() | column);
}

// Moves the points [from, count) of one column by `by` places (positive: towards the end; the block has
// room).
template <class T> void shiftColumn(T* col, uint32_t from, uint32_t count, long by, std::size_t width = 1) {
    if (from >= count) return;
    std::memmove(col + (static_cast<long>(from) + by) * static_cast<long>(width),
                 col + std::size_t{from} * width, (count - from) * width * sizeof(T));
}
void shiftPoints(PointBlock* b, uint32_t from, long by) {
    uint32_t n = b->count;
    shiftColumn(b->xy(), from, n, by, 2);
    if (b->has(PCOL_LINKS)) shiftColumn(b->links(), from, n, by);
    if (b->has(PCOL_Z)) shiftColumn(b->zs(), from, n, by);
    if (b->has(PCOL_HANDLES)) shiftColumn(b->handles(), from, n, by);
    if (b->has(PCOL_IDS)) shiftColumn(b->ids(), from, n, by, 2);
    if (b->has(PCOL_DIMENSION)) shiftColumn(b->dimensions(), from, n, by);
    if (b->has(PCOL_SYMBOL)) shiftColumn(b->symbols(), from, n, by);
    if (b->has(PCOL_CLASS)) shiftColumn(b->classes(), from, n, by);
}

// A chain that grows one point at a time keeps room behind its points while it is among the last few that
// grew so (two grow side by side when a command writes a line and its display beside it); the one that drops
// out of them gives the room back.
void noteGrowing(Model& m, const ChainRef& c) {
    const uintptr_t me = hostOf(c);
    auto& g = m.growing;
    std::size_t at = 0;
    while (at < g.size() - 1 && g[at] != me)
        ++at;
    uintptr_t out = g[at] == me ? 0 : g[at];
    std::move_backward(g.begin(), g.begin() + static_cast<long>(at), g.begin() + static_cast<long>(at) + 1);
    g[0] = me;
    if (out) {
        ChainRef o = chainOf(reinterpret_cast<DBElement*>(out & ~uintptr_t{1}), (out & 1) != 0);
        if (o) trimPoints(m, o);
    }
}

// The chain grows no more (it went or was emptied).
void forgetGrowing(Model& m, const ChainRef& c) {
    const uintptr_t me = hostOf(c);
    auto& g = m.growing;
    auto it = std::find(g.begin(), g.end(), me);
    if (it == g.end()) return;
    std::move(it + 1, g.end(), it);
    g.back() = 0;
}

// Frees the numbers of the chain and of the points it hosts (their handles name nothing from then on).
void releaseNumbers(const ChainRef& c) {
    PointBlock* b = *c.block;
    uint32_t own = *c.number;
    if (own) writeEntry(own, 0);
    if (b && b->has(PCOL_HANDLES)) {
        uint32_t last = own;
        for (uint32_t i = 0; i < b->count; ++i) {
            uint32_t n = numberOfHandle(b->handles()[i]);
            if (n != last && n != own && readEntry(n) == hostOf(c)) writeEntry(n, 0);
            last = n;
        }
    }
    *c.number = 0;
}

void destroyPointRecords(Model& m, const ChainRef& c, uint32_t from, uint32_t n) {
    if (m.infoRecords.empty() || !*c.number) return;
    for (uint32_t i = from; i < from + n; ++i)
        if (uint64_t h = knownHandle(c, i))
            destroyRecords(m, reinterpret_cast<const void*>(static_cast<uintptr_t>(h)));
}

uint32_t columnsFor(const PointData& d) {
    uint32_t columns = 0;
    if (!isZero(d.z)) columns |= PCOL_Z;
    if (d.idFirst || d.idSecond) columns |= PCOL_IDS;
    if (d.dimension) columns |= PCOL_DIMENSION;
    if (d.pointSymbol) columns |= PCOL_SYMBOL;
    if (d.pointClass) columns |= PCOL_CLASS;
    return columns;
}

// Room for `n` points at `at` in a block with (at least) `columns`, the points from there on behind them; the
// new points are new identities with every setting at its default (link code 1). Nothing changes when it
// throws.
void openPoints(Model& m, const ChainRef& c, uint32_t at, uint32_t n, uint32_t columns) {
    PointBlock* b = *c.block;
    const uint32_t count = b ? b->count : 0;
    if (n > kMostPoints - count) throw std::length_error("too many points in one chain");
    const uint32_t number = *c.number;
    columns |= b ? b->columns() : 0;
    // A chain whose handles are out keeps them: points put anywhere but behind the last of a plain chain
    // need the handles column.
    if (number && at != count) columns |= PCOL_HANDLES;
    bool grew = false;
    if (!b || count + n > b->capacity() || columns != b->columns()) {
        uint32_t cap = b ? b->capacity() : 0;
        if (count + n > cap) {
            uint32_t grown = cap < 4 ? 4 : cap + cap / 2;
            cap = std::min(kMostPoints, std::max(count + n, b && count ? grown : count + n));
            grew = cap > count + n;
        }
        if ((columns & PCOL_HANDLES) && (!b || !b->has(PCOL_HANDLES)) && n > ~uint32_t{0} - count)
            throw std::length_error("too many points made in one chain");
        reshape(m, c, cap, columns);
        b = *c.block;
    }
    if (b->has(PCOL_HANDLES) && n > ~uint32_t{0} - b->serialEnd())
        throw std::length_error("too many points made in one chain");
    shiftPoints(b, at, static_cast<long>(n));
    std::fill_n(b->xy() + 2 * at, 2 * n, 0.0);
    if (b->has(PCOL_LINKS)) std::fill_n(b->links() + at, n, uint8_t{1});
    if (b->has(PCOL_Z)) std::fill_n(b->zs() + at, n, 0.0);
    if (b->has(PCOL_IDS)) std::fill_n(b->ids() + 2 * at, 2 * n, 0u);
    if (b->has(PCOL_DIMENSION)) std::fill_n(b->dimensions() + at, n, int16_t{0});
    if (b->has(PCOL_SYMBOL)) std::fill_n(b->symbols() + at, n, int16_t{0});
    if (b->has(PCOL_CLASS)) std::fill_n(b->classes() + at, n, uint8_t{0});
    if (b->has(PCOL_HANDLES))
        for (uint32_t k = 0; k < n; ++k)
            b->handles()[at + k] = encode(number, b->serialEnd()++);
    b->count = count + n;
    if (grew) noteGrowing(m, c);
}

// Whether points with the link codes `links(k)`, k < n, put at `at` keep the block's link codes those of one
// run (when it has no column of them).
template <class L> bool plainLinks(const PointBlock* b, uint32_t at, uint32_t n, L links) {
    const uint32_t count = b ? b->count : 0;
    if (b && b->has(PCOL_LINKS)) return true;
    if (at != count) return false;
    for (uint32_t k = 0; k < n; ++k)
        if (links(k) != PointBlock::plainLink(count + k)) return false;
    return true;
}

} // namespace

// ---- Chains of elements ----
ChainRef clipChain(RasterRec* r) {
    if (!r) return {};
    return {r, true, &r->clipPoints, &r->clipNumber};
}
ChainRef chainOf(DBElement* e, bool clip) {
    if (!clip) return pointChain(e);
    return ec(e)->kind == PT_RASTER ? clipChain(static_cast<RasterRec*>(e)) : ChainRef{};
}

void reservePoints(Model& m, ChainRef c, uint32_t total) {
    PointBlock* b = *c.block;
    if (total > kMostPoints) throw std::length_error("too many points in one chain");
    if (!b || b->capacity() < total) reshape(m, c, total, b ? b->columns() : 0);
}

void insertPoints(Model& m, ChainRef c, uint32_t at, uint32_t n) {
    if (!n) return;
    at = std::min(at, c.size());
    openPoints(m, c, at, n,
               plainLinks(c.get(), at, n, [](uint32_t) { return uint8_t{1}; }) ? 0u : uint32_t{PCOL_LINKS});
}

void insertPoint(Model& m, ChainRef c, uint32_t at, const PointData& d) {
    // The columns the point needs first: once it is in, setting it takes nothing more.
    PointBlock* b = c.get();
    const uint32_t count = b ? b->count : 0;
    at = std::min(at, count);
    uint32_t columns = columnsFor(d);
    if (!plainLinks(b, at, 1, [&](uint32_t) { return d.linkCode; })) columns |= PCOL_LINKS;
    if (b && at == count && count < b->capacity() && (b->columns() | columns) == b->columns() &&
        (!b->has(PCOL_HANDLES) || b->serialEnd() != ~uint32_t{0})) {
        // Behind the last point, with room and every column it needs: most points come so.
        b->xy()[2 * at] = d.x;
        b->xy()[2 * at + 1] = d.y;
        if (b->has(PCOL_LINKS)) b->links()[at] = d.linkCode;
        if (b->has(PCOL_Z)) b->zs()[at] = d.z;
        if (b->has(PCOL_HANDLES)) b->handles()[at] = encode(*c.number, b->serialEnd()++);
        if (b->has(PCOL_IDS)) b->ids()[2 * at] = d.idFirst, b->ids()[2 * at + 1] = d.idSecond;
        if (b->has(PCOL_DIMENSION)) b->dimensions()[at] = d.dimension;
        if (b->has(PCOL_SYMBOL)) b->symbols()[at] = d.pointSymbol;
        if (b->has(PCOL_CLASS)) b->classes()[at] = d.pointClass;
        b->count = count + 1;
        return;
    }
    openPoints(m, c, at, 1, columns);
    setPoint(m, c, at, d);
}

uint32_t appendPoint(Model& m, ChainRef c, const PointData& d) {
    uint32_t i = c.size();
    insertPoint(m, c, i, d);
    return i;
}

namespace {
// Appends `n` points whose settings `at(k)` gives, a column at a time: one look at the columns they need, one
// block of exactly the room, one pass per column.
template <class At> void appendWith(Model& m, ChainRef c, uint32_t n, At at) {
    if (!n) return;
    uint32_t columns = 0;
    for (uint32_t k = 0; k < n; ++k)
        columns |= columnsFor(at(k));
    const uint32_t count = c.size();
    if (!plainLinks(c.get(), count, n, [&](uint32_t k) { return at(k).linkCode; })) columns |= PCOL_LINKS;
    // Exactly the room asked for, unless the chain has more already.
    PointBlock* b = c.get();
    if (n > kMostPoints - count) throw std::length_error("too many points in one chain");
    if (!b || b->capacity() < count + n || (b->columns() | columns) != b->columns())
        reshape(m, c, std::max(b ? b->capacity() : 0, count + n), (b ? b->columns() : 0) | columns);
    openPoints(m, c, count, n, columns);
    b = c.get();
    double* xy = b->xy() + 2 * std::size_t{count};
    for (uint32_t k = 0; k < n; ++k) {
        xy[2 * k] = at(k).x;
        xy[2 * k + 1] = at(k).y;
    }
    if (b->has(PCOL_LINKS))
        for (uint32_t k = 0; k < n; ++k)
            b->links()[count + k] = at(k).linkCode;
    if (b->has(PCOL_Z))
        for (uint32_t k = 0; k < n; ++k)
            b->zs()[count + k] = at(k).z;
    if (b->has(PCOL_IDS))
        for (uint32_t k = 0; k < n; ++k) {
            b->ids()[2 * (count + k)] = at(k).idFirst;
            b->ids()[2 * (count + k) + 1] = at(k).idSecond;
        }
    if (b->has(PCOL_DIMENSION))
        for (uint32_t k = 0; k < n; ++k)
            b->dimensions()[count + k] = at(k).dimension;
    if (b->has(PCOL_SYMBOL))
        for (uint32_t k = 0; k < n; ++k)
            b->symbols()[count + k] = at(k).pointSymbol;
    if (b->has(PCOL_CLASS))
        for (uint32_t k = 0; k < n; ++k)
            b->classes()[count + k] = at(k).pointClass;
}
} // namespace

void appendPoints(Model& m, ChainRef c, uint32_t n, const PointData* d) {
    appendWith(m, c, n, [d](uint32_t k) -> const PointData& { return d[k]; });
}

void appendPoints(Model& m, ChainRef c, uint32_t n, const PointColumnsIn& in) {
    appendWith(m, c, n, [&in](uint32_t k) {
        PointData d;
        d.x = in.xyz[3 * std::size_t{k}];
        d.y = in.xyz[3 * std::size_t{k} + 1];
        d.z = in.withZ ? in.xyz[3 * std::size_t{k} + 2] : 0.0;
        d.linkCode = in.links ? in.links[k] : uint8_t{1};
        d.pointSymbol = in.symbols ? in.symbols[k] : int16_t{0};
        d.pointClass = in.classes ? in.classes[k] : uint8_t{0};
        d.dimension = in.dimension;
        return d;
    });
}

void erasePoints(Model& m, ChainRef c, uint32_t at, uint32_t n) {
    PointBlock* b = c.get();
    if (!b || at >= b->count || !n) return;
    n = std::min(n, b->count - at);
    if (n == b->count) {
        clearPoints(m, c);
        return;
    }
    // The deleted points' serials are not given again: a chain with handles out keeps them from now on. The
    // point that becomes the first keeps its link code.
    uint32_t columns = b->columns();
    if (*c.number) columns |= PCOL_HANDLES;
    if (at == 0) columns |= PCOL_LINKS;
    if (columns != b->columns()) reshape(m, c, b->capacity(), columns);
    destroyPointRecords(m, c, at, n);
    b = c.get();
    shiftPoints(b, at + n, -static_cast<long>(n));
    b->count -= n;
}

void clearPoints(Model& m, ChainRef c) {
    if (!c) return;
    PointBlock* b = *c.block;
    if (b) destroyPointRecords(m, c, 0, b->count);
    releaseNumbers(c);
    freeBlock(m, b);
    *c.block = nullptr;
    forgetGrowing(m, c);
}

void setPoint(Model& m, ChainRef c, uint32_t i, const PointData& d) {
    setCoordinates(m, c, i, d.x, d.y, d.z);
    setLink(m, c, i, d.linkCode);
    setPointClass(m, c, i, d.pointClass);
    setPointSymbol(m, c, i, d.pointSymbol);
    setDimension(m, c, i, d.dimension);
    if (d.idFirst || d.idSecond) addColumn(m, c, PCOL_IDS);
    PointBlock* b = *c.block;
    if (b->has(PCOL_IDS)) {
        b->ids()[2 * i] = d.idFirst;
        b->ids()[2 * i + 1] = d.idSecond;
    }
}

void setCoordinates(Model& m, ChainRef c, uint32_t i, double x, double y, double z) {
    if (!isZero(z)) addColumn(m, c, PCOL_Z);
    PointBlock* b = *c.block;
    b->xy()[2 * i] = x;
    b->xy()[2 * i + 1] = y;
    if (b->has(PCOL_Z)) b->zs()[i] = z;
}

void setLink(Model& m, ChainRef c, uint32_t i, uint8_t link) {
    if (link != PointBlock::plainLink(i)) addColumn(m, c, PCOL_LINKS);
    PointBlock* b = *c.block;
    if (b->has(PCOL_LINKS)) b->links()[i] = link;
}

void setPointClass(Model& m, ChainRef c, uint32_t i, uint8_t value) {
    if (value) addColumn(m, c, PCOL_CLASS);
    PointBlock* b = *c.block;
    if (b->has(PCOL_CLASS)) b->classes()[i] = value;
}

void setPointSymbol(Model& m, ChainRef c, uint32_t i, int16_t value) {
    if (value) addColumn(m, c, PCOL_SYMBOL);
    PointBlock* b = *c.block;
    if (b->has(PCOL_SYMBOL)) b->symbols()[i] = value;
}

void setDimension(Model& m, ChainRef c, uint32_t i, int16_t value) {
    if (value) addColumn(m, c, PCOL_DIMENSION);
    PointBlock* b = *c.block;
    if (b->has(PCOL_DIMENSION)) b->dimensions()[i] = value;
}

void trimPoints(Model& m, ChainRef c) {
    PointBlock* b = *c.block;
    if (b && b->capacity() > b->count) reshape(m, c, b->count, b->columns());
}

void reversePoints(Model& m, ChainRef c) {
    PointBlock* b = c.get();
    if (!b || b->count < 2) return;
    uint32_t columns = b->columns() | PCOL_LINKS;
    if (*c.number) columns |= PCOL_HANDLES;
    if (columns != b->columns()) reshape(m, c, b->capacity(), columns);
    b = c.get();
    uint32_t n = b->count;
    auto* xy = reinterpret_cast<std::pair<double, double>*>(b->xy());
    std::reverse(xy, xy + n);
    std::reverse(b->links(), b->links() + n);
    if (b->has(PCOL_Z)) std::reverse(b->zs(), b->zs() + n);
    if (b->has(PCOL_HANDLES)) std::reverse(b->handles(), b->handles() + n);
    if (b->has(PCOL_IDS)) {
        auto* ids = reinterpret_cast<std::pair<uint32_t, uint32_t>*>(b->ids());
        std::reverse(ids, ids + n);
    }
    if (b->has(PCOL_DIMENSION)) std::reverse(b->dimensions(), b->dimensions() + n);
    if (b->has(PCOL_SYMBOL)) std::reverse(b->symbols(), b->symbols() + n);
    if (b->has(PCOL_CLASS)) std::reverse(b->classes(), b->classes() + n);
}

void movePoints(Model& m, ChainRef to, ChainRef from, uint32_t first) {
    PointBlock* fb = from.get();
    if (!fb) return;
    if (first >= fb->count) {
        clearPoints(m, from);
        return;
    }
    if (first) {
        erasePoints(m, from, 0, first);
        fb = from.get();
    }
    const uint32_t moved = fb->count;
    const uint32_t fromNumber = *from.number;
    const bool keepHandles = fromNumber || fb->has(PCOL_HANDLES);
    const uint32_t toCount = to.size();
    if (moved > kMostPoints - toCount) throw std::length_error("too many points in one chain");
    // Points that keep handles of another chain need the handles column, and with it the chain's own handles.
    uint32_t columns =
        (fb->columns() & ~uint32_t{PCOL_HANDLES | PCOL_LINKS}) | (to.get() ? to.get()->columns() : 0);
    if (!plainLinks(to.get(), toCount, moved, [&](uint32_t k) { return fb->link(k); })) columns |= PCOL_LINKS;
    if (keepHandles) {
        if (!numberFor(to)) throw std::length_error("no chain number left");
        columns |= PCOL_HANDLES;
    }
    PointBlock* tb = to.get();
    if (!tb || tb->capacity() < toCount + moved || tb->columns() != columns)
        reshape(m, to, toCount + moved, columns);
    tb = to.get();
    if (tb->has(PCOL_HANDLES) && !keepHandles && moved > ~uint32_t{0} - tb->serialEnd())
        throw std::length_error("too many points made in one chain");
    copyPoints(tb, toCount, fb, 0, moved, fromNumber);
    if (tb->has(PCOL_HANDLES) && !keepHandles)
        for (uint32_t k = 0; k < moved; ++k)
            tb->handles()[toCount + k] = encode(*to.number, tb->serialEnd()++);
    tb->count = toCount + moved;
    if (keepHandles) {
        // Every number among the moved handles names `to` from now on.
        uint32_t last = 0;
        for (uint32_t k = 0; k < moved; ++k) {
            uint32_t n = numberOfHandle(tb->handles()[toCount + k]);
            if (n != last && readEntry(n) == hostOf(from)) writeEntry(n, hostOf(to));
            last = n;
        }
    }
    // The block goes without its numbers: they belong to `to` now.
    *from.number = 0;
    freeBlock(m, fb);
    *from.block = nullptr;
    forgetGrowing(m, from);
}

// ---- Handles ----
bool pointsInPlace(const DBItem* e, PointsInPlace& out) {
    DBElement* el = asElement(e);
    if (!el) return false;
    const PointBlock* b = pointChain(el).get();
    out.xy = b ? b->xy() : nullptr;
    out.links = b && b->has(PCOL_LINKS) ? b->links() : nullptr;
    out.count = b ? b->count : 0;
    return true;
}

DBPoint* pointHandle(ChainRef c, uint32_t i) noexcept {
    PointBlock* b = c ? *c.block : nullptr;
    if (!b || i >= b->count) return nullptr;
    if (b->has(PCOL_HANDLES)) {
        t_hint = {c.block, i};
        return reinterpret_cast<DBPoint*>(static_cast<uintptr_t>(b->handles()[i]));
    }
    uint32_t n = 0;
    try {
        n = numberFor(c);
    } catch (...) {
        return nullptr;
    }
    if (!n) return nullptr;
    return reinterpret_cast<DBPoint*>(static_cast<uintptr_t>(encode(n, i)));
}

uint64_t knownHandle(ChainRef c, uint32_t i) {
    PointBlock* b = c ? *c.block : nullptr;
    if (!b || i >= b->count) return 0;
    if (b->has(PCOL_HANDLES)) return b->handles()[i];
    uint32_t n = loadNumber(c);
    return n ? encode(n, i) : 0;
}

namespace {
// Where a handle's point is: its element, whether in a raster's clip outline, the chain's block and number
// fields, the index. Kept in plain values, not a ChainRef, so that the walks keep them in registers.
struct Located {
    DBElement* owner;
    PointBlock** block;
    uint32_t* number;
    uint32_t index;
    bool clip;
};

// Whether the handle names a live point, and where. Inline in the walks.
inline bool locate(uint64_t h, Located& at) {
    if (h < (uint64_t{1} << 57) || h >= (uint64_t{1} << 63)) return false;
    uint32_t n = numberOfHandle(h);
    if (n < kFirstNumber) return false;
    // The table's word without a lock: a chunk once made stays.
    uint32_t k = n - kFirstNumber;
    uintptr_t* chunk = g_chunks[k >> kChunkBits].load(std::memory_order_acquire);
    if (!chunk) return false;
    uintptr_t host =
        std::atomic_ref<uintptr_t>(chunk[k & ((1u << kChunkBits) - 1)]).load(std::memory_order_acquire);
    if (!host) return false;
    at.owner = reinterpret_cast<DBElement*>(host & ~uintptr_t{1});
    at.clip = (host & 1) != 0;
    ElemCommon* e = ec(at.owner);
    if (at.clip) {
        if (e->kind != PT_RASTER) return false;
        auto* r = static_cast<RasterRec*>(at.owner);
        at.block = &r->clipPoints;
        at.number = &r->clipNumber;
    } else {
        if (!hasPoints(e->kind)) return false;
        at.block = reinterpret_cast<PointBlock**>(reinterpret_cast<char*>(at.owner) + kPointsAt);
        at.number = &e->chainNumber;
    }
    const PointBlock* b = *at.block;
    if (!b) return false;
    if (!b->has(PCOL_HANDLES)) {
        at.index = static_cast<uint32_t>(h);
        return at.index < b->count &&
               std::atomic_ref<uint32_t>(*at.number).load(std::memory_order_acquire) == n;
    }
    at.index = searchHandle(at.block, b, h);
    return at.index != kNowhere;
}
} // namespace

bool findPoint(const void* handle, PointPlace& at) {
    Located l;
    if (!locate(handleValue(static_cast<const DBPoint*>(handle)), l)) return false;
    at.owner = l.owner;
    at.clip = l.clip;
    at.index = l.index;
    at.ref.owner = l.owner;
    at.ref.clip = l.clip;
    at.ref.block = l.block;
    at.ref.number = l.number;
    return true;
}

DBPoint* stepPoint(const void* handle, int step) noexcept {
    Located l;
    const uint64_t h = handleValue(static_cast<const DBPoint*>(handle));
    if (!locate(h, l)) return nullptr;
    uint32_t i = l.index + static_cast<uint32_t>(step);
    const PointBlock* b = *l.block;
    if (i >= b->count) return nullptr;
    if (b->has(PCOL_HANDLES)) {
        t_hint = {l.block, i};
        return reinterpret_cast<DBPoint*>(static_cast<uintptr_t>(b->handles()[i]));
    }
    // A plain chain: the neighbour's serial is the neighbour's index.
    return reinterpret_cast<DBPoint*>(
        static_cast<uintptr_t>(h + static_cast<uint64_t>(static_cast<int64_t>(step))));
}

void releaseAllChains(Model& m) {
    auto release = [&](DBElement* e) {
        ChainRef c = pointChain(e);
        if (!c) return;
        releaseNumbers(c);
        freeBlock(m, *c.block);
        *c.block = nullptr;
        if (ec(e)->kind == PT_RASTER) {
            ChainRef k = clipChain(static_cast<RasterRec*>(e));
            releaseNumbers(k);
            freeBlock(m, *k.block);
            *k.block = nullptr;
        }
    };
    m.strings.forEachMade(release);
    m.texts.forEachMade(release);
    m.symbols.forEachMade(release);
    m.pointElements.forEachMade(release);
    m.rasters.forEachMade(release);
    m.growing.fill(0);
}

} // namespace tervalo::core::db
