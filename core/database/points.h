// The points of the work file: each chain of points (a string's points, a raster's frame or clip outline, the
// reference point of a text, symbol or point element) is one block of columns, not a record per point.
//
// Owns: the blocks (PointArena, one per model) and the process-wide table of chain numbers through which a
// point handle finds its chain.
//
// A block holds its count, its capacity and which optional columns it has, then x and y of every point side
// by side, then the columns in a fixed order: z, handles, identifiers, dimension words, point symbols, link
// codes, point classes. A column that would hold only its default value (z 0, no identifier, dimension 0,
// symbol 0, class 0, and the link codes of one run: 3 for the first point, 1 for the others) is left out
// until a point needs it.
//
// Point handles: a DBPoint* is the value (chain number << 32) | serial, never an address, so no point needs a
// record of its own. A chain takes a number the first time a handle of one of its points is given out (also
// by a reader beside others: the number is set atomically). While the serial of every point equals its index
// ("plain"), which holds for points appended one after another, the handle is resolved with no search. Once
// points are inserted or deleted in a chain with a number, or points of another numbered chain join it, the
// block carries the handle of each point (the handles column) and a handle is found by a search from where
// the thread found the last one. Serials are never handed out twice in a chain and numbers never twice in the
// process: the handle of a deleted point stays stale, as the address of a retired record did.
// The table maps a number to the element whose chain holds its points (with bit 0 set for a raster's clip
// outline); joining moves the points of one chain to another with their handles, and the numbers of the
// joined chain then name the chain they went to.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "types.h"

namespace tervalo::core::db {

struct Model;
struct RasterRec;

// One point's settings, as they are read and written whole.
struct PointData {
    double x = 0, y = 0, z = 0;
    int16_t dimension = 0;
    uint8_t pointClass = 0;
    uint8_t linkCode = 1;
    int16_t pointSymbol = 0;
    uint32_t idFirst = 0, idSecond = 0;
};

// The optional columns of a block.
enum PointColumn : uint32_t {
    PCOL_Z = 1,
    PCOL_HANDLES = 2,
    PCOL_IDS = 4,
    PCOL_DIMENSION = 8,
    PCOL_SYMBOL = 16,
    PCOL_CLASS = 32,
    PCOL_LINKS = 64,
};
constexpr uint32_t kColumnShift = 25;
// The most points of one chain.
constexpr uint32_t kMostPoints = (1u << kColumnShift) - 1;

class PointBlock {
  public:
    uint32_t count;
    uint32_t shape; // the capacity (bits 0-24) and the optional columns (bits 25-31)

    uint32_t capacity() const { return shape & kMostPoints; }
    uint32_t columns() const { return shape >> kColumnShift; }
    bool has(uint32_t column) const { return (columns() & column) != 0; }

    // The bytes of a block of `capacity` points with `columns`, a multiple of 8.
    static std::size_t bytesFor(uint32_t capacity, uint32_t columns) {
        std::size_t n = header(columns) + std::size_t{16} * capacity;
        std::size_t per = 0;
        if (columns & PCOL_LINKS) per += 1;
        if (columns & PCOL_Z) per += 8;
        if (columns & PCOL_HANDLES) per += 8;
        if (columns & PCOL_IDS) per += 8;
        if (columns & PCOL_DIMENSION) per += 2;
        if (columns & PCOL_SYMBOL) per += 2;
        if (columns & PCOL_CLASS) per += 1;
        n += per * capacity;
        return (n + 7) & ~std::size_t{7};
    }

    const double* xy() const { return reinterpret_cast<const double*>(base() + header(columns())); }
    double* xy() { return reinterpret_cast<double*>(base() + header(columns())); }
    double x(uint32_t i) const { return xy()[2 * i]; }
    double y(uint32_t i) const { return xy()[2 * i + 1]; }
    double z(uint32_t i) const { return has(PCOL_Z) ? zs()[i] : 0.0; }
    uint8_t link(uint32_t i) const { return has(PCOL_LINKS) ? links()[i] : plainLink(i); }
    // The link code of point `i` of one run.
    static uint8_t plainLink(uint32_t i) { return i ? 1 : 3; }
    uint8_t pointClass(uint32_t i) const { return has(PCOL_CLASS) ? classes()[i] : 0; }
    int16_t dimension(uint32_t i) const { return has(PCOL_DIMENSION) ? dimensions()[i] : 0; }
    int16_t symbol(uint32_t i) const { return has(PCOL_SYMBOL) ? symbols()[i] : 0; }
    uint32_t idFirst(uint32_t i) const { return has(PCOL_IDS) ? ids()[2 * i] : 0; }
    uint32_t idSecond(uint32_t i) const { return has(PCOL_IDS) ? ids()[2 * i + 1] : 0; }
    // Every setting of point `i`, the columns found in one pass.
    PointData get(uint32_t i) const {
        PointData d;
        const uint32_t cols = columns();
        const std::size_t cap = capacity();
        const uint8_t* p = base() + header(cols);
        d.x = reinterpret_cast<const double*>(p)[2 * i];
        d.y = reinterpret_cast<const double*>(p)[2 * i + 1];
        d.linkCode = plainLink(i);
        if (!(cols & ~uint32_t{PCOL_HANDLES})) return d;
        p += 16 * cap;
        if (cols & PCOL_Z) std::memcpy(&d.z, p + 8 * i, 8), p += 8 * cap;
        if (cols & PCOL_HANDLES) p += 8 * cap;
        if (cols & PCOL_IDS) {
            std::memcpy(&d.idFirst, p + 8 * i, 4), std::memcpy(&d.idSecond, p + 8 * i + 4, 4);
            p += 8 * cap;
        }
        if (cols & PCOL_DIMENSION) std::memcpy(&d.dimension, p + 2 * i, 2), p += 2 * cap;
        if (cols & PCOL_SYMBOL) std::memcpy(&d.pointSymbol, p + 2 * i, 2), p += 2 * cap;
        if (cols & PCOL_LINKS) d.linkCode = p[i], p += cap;
        if (cols & PCOL_CLASS) d.pointClass = p[i];
        return d;
    }

    // The columns themselves; an optional one only when the block has it.
    const double* zs() const { return reinterpret_cast<const double*>(at(PCOL_Z)); }
    double* zs() { return reinterpret_cast<double*>(at(PCOL_Z)); }
    const uint64_t* handles() const { return reinterpret_cast<const uint64_t*>(at(PCOL_HANDLES)); }
    uint64_t* handles() { return reinterpret_cast<uint64_t*>(at(PCOL_HANDLES)); }
    const uint32_t* ids() const { return reinterpret_cast<const uint32_t*>(at(PCOL_IDS)); }
    uint32_t* ids() { return reinterpret_cast<uint32_t*>(at(PCOL_IDS)); }
    const int16_t* dimensions() const { return reinterpret_cast<const int16_t*>(at(PCOL_DIMENSION)); }
    int16_t* dimensions() { return reinterpret_cast<int16_t*>(at(PCOL_DIMENSION)); }
    const int16_t* symbols() const { return reinterpret_cast<const int16_t*>(at(PCOL_SYMBOL)); }
    int16_t* symbols() { return reinterpret_cast<int16_t*>(at(PCOL_SYMBOL)); }
    const uint8_t* links() const { return at(PCOL_LINKS); }
    uint8_t* links() { return at(PCOL_LINKS); }
    const uint8_t* classes() const { return at(PCOL_CLASS); }
    uint8_t* classes() { return at(PCOL_CLASS); }
    // With the handles column: the next serial of the chain's own points.
    uint32_t& serialEnd() { return *reinterpret_cast<uint32_t*>(base() + 8); }
    uint32_t serialEnd() const { return *reinterpret_cast<const uint32_t*>(base() + 8); }

  private:
    static std::size_t header(uint32_t columns) { return (columns & PCOL_HANDLES) ? 16 : 8; }
    const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t* base() { return reinterpret_cast<uint8_t*>(this); }
    uint8_t* at(uint32_t column) {
        return const_cast<uint8_t*>(static_cast<const PointBlock*>(this)->at(column));
    }
    // The columns in their order, each of its width; the address of `column`.
    const uint8_t* at(uint32_t column) const {
        const uint32_t cols = columns();
        const std::size_t cap = capacity();
        std::size_t off = header(cols) + 16 * cap;
        static constexpr struct {
            uint32_t column;
            uint8_t width;
        } order[] = {{PCOL_Z, 8},      {PCOL_HANDLES, 8}, {PCOL_IDS, 8},  {PCOL_DIMENSION, 2},
                     {PCOL_SYMBOL, 2}, {PCOL_LINKS, 1},   {PCOL_CLASS, 1}};
        for (const auto& c : order) {
            if (c.column == column) return base() + off;
            if (cols & c.column) off += c.width * cap;
        }
        return base() + off;
    }
};

// Where the blocks of one model come from: blocks up to kSmall bytes from slabs of the model, in classes of
// 8 bytes with a list of free blocks per class (a ring of five points takes 88 bytes, no allocator header
// beside it); larger ones from the allocator. The slabs go with the model.
class PointArena {
  public:
    PointArena() = default;
    PointArena(const PointArena&) = delete;
    PointArena& operator=(const PointArena&) = delete;
    ~PointArena();
    void* take(std::size_t bytes);
    void give(void* p, std::size_t bytes) noexcept;
    // Bytes of the slabs and of the large blocks now taken (for the measurements of the benchmarks).
    std::size_t held() const { return held_ + large_; }

  private:
    static constexpr std::size_t kSmall = 1024;
    struct Free {
        Free* next;
    };
    Free* free_[kSmall / 8 + 1] = {};
    char* cur_ = nullptr;
    char* end_ = nullptr;
    struct Slab {
        void* memory;
        std::size_t bytes;
    };
    Slab* slabs_ = nullptr;
    std::size_t slabCount_ = 0, slabRoom_ = 0;
    std::size_t held_ = 0, large_ = 0;
};

// A chain of points, as its element holds it: the block and the chain's number (0 until a handle of one of
// its points was given out).
struct ChainRef {
    DBElement* owner = nullptr;
    bool clip = false;
    PointBlock** block = nullptr;
    uint32_t* number = nullptr;

    explicit operator bool() const { return block != nullptr; }
    PointBlock* get() const { return block ? *block : nullptr; }
    uint32_t size() const { return block && *block ? (*block)->count : 0; }
};

// The element's own chain (none for kinds without points; model.h), a raster's clip outline, or either.
inline ChainRef pointChain(DBElement* e);
// The element's own points, if it has any.
inline const PointBlock* pointsOf(const DBItem* e) {
    return pointChain(static_cast<DBElement*>(const_cast<DBItem*>(e))).get();
}
ChainRef clipChain(RasterRec* r);
ChainRef chainOf(DBElement* e, bool clip);

// ---- Changing a chain (under the exclusive core lock) ----
// Room for `total` points without growing.
void reservePoints(Model& m, ChainRef c, uint32_t total);
// `n` new points (link code 1, everything else 0) at index `at`, the points from there on behind them. The
// new points are new identities. Throws std::bad_alloc, or std::length_error beyond kMostPoints.
void insertPoints(Model& m, ChainRef c, uint32_t at, uint32_t n);
// One new point at `at` with the settings `d`; all or nothing.
void insertPoint(Model& m, ChainRef c, uint32_t at, const PointData& d);
uint32_t appendPoint(Model& m, ChainRef c, const PointData& d);
// `n` points behind the last, in one step.
void appendPoints(Model& m, ChainRef c, uint32_t n, const PointData* d);
// The same from arrays: x, y, z of point k at xyz[3 * k] (z read only `withZ`, else 0), its link code, symbol
// and class at k of their arrays, or 1, 0 and 0 for every point where an array is none.
struct PointColumnsIn {
    const double* xyz = nullptr;
    bool withZ = false;
    const uint8_t* links = nullptr;
    const int16_t* symbols = nullptr;
    const uint8_t* classes = nullptr;
    int16_t dimension = 0;
};
void appendPoints(Model& m, ChainRef c, uint32_t n, const PointColumnsIn& in);
// Deletes `n` points from `at` on, with their information records.
void erasePoints(Model& m, ChainRef c, uint32_t at, uint32_t n);
// Every point goes, with its information records; the chain's handles are stale from then on.
void clearPoints(Model& m, ChainRef c);
void setPoint(Model& m, ChainRef c, uint32_t i, const PointData& d);
void setCoordinates(Model& m, ChainRef c, uint32_t i, double x, double y, double z);
void setLink(Model& m, ChainRef c, uint32_t i, uint8_t link);
void setPointClass(Model& m, ChainRef c, uint32_t i, uint8_t value);
void setPointSymbol(Model& m, ChainRef c, uint32_t i, int16_t value);
void setDimension(Model& m, ChainRef c, uint32_t i, int16_t value);
// Points appended one by one may leave room behind the last; the chain gives it back when points go to
// another chain (Model::growing).
void trimPoints(Model& m, ChainRef c);
// Turns the order of the points round; each keeps its handle.
void reversePoints(Model& m, ChainRef c);
// Moves the points of `from` from index `first` on behind the points of `to`, with their handles, their
// information records and alternate coordinates; the points before `first` are deleted. `from` is empty
// after.
void movePoints(Model& m, ChainRef to, ChainRef from, uint32_t first);

// ---- Handles ----
// A point handle is a value of this range (above every address of the process).
inline bool isPointHandle(const void* p) {
    auto v = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    return v >= (uint64_t{1} << 57) && v < (uint64_t{1} << 63);
}
// The handle of point `i` of the chain; none when the process ran out of chain numbers. Safe beside other
// readers.
DBPoint* pointHandle(ChainRef c, uint32_t i) noexcept;
// The handle of point `i` when the chain has given out handles already, else none: what information records
// and alternate coordinates are kept under.
uint64_t knownHandle(ChainRef c, uint32_t i);

// A point found by its handle: its chain and its index there.
struct PointPlace {
    DBElement* owner = nullptr;
    bool clip = false;
    uint32_t index = 0;
    ChainRef ref;
    ChainRef chain() const { return ref; }
    PointBlock* block() const { return ref.get(); }
};
// Whether the value is the handle of a live point; if so, where it is.
bool findPoint(const void* handle, PointPlace& at);
// The handle of the point `step` (1 or -1) places on in the same chain; none past either end.
DBPoint* stepPoint(const void* handle, int step) noexcept;
// The handle under which the point's records are kept.
inline uint64_t handleValue(const DBPoint* p) {
    return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// An element's own points where they lie: x and y side by side, the link codes (none: those of one run).
// Valid while the chain stays as it is, that is, for a reader under the core lock.
struct PointsInPlace {
    const double* xy = nullptr;
    const uint8_t* links = nullptr;
    uint32_t count = 0;
    uint8_t link(uint32_t i) const { return links ? links[i] : PointBlock::plainLink(i); }
};
// False when the item is no live element.
bool pointsInPlace(const DBItem* e, PointsInPlace& out);

// How many points of the process carry information records: a reader of a point's settings looks for its
// records only when some point has any.
extern std::atomic<std::size_t> g_pointsWithRecords;

// Called when the model goes: every chain number of its chains names nothing from then on, and the blocks
// go back to the arena.
void releaseAllChains(Model& m);

} // namespace tervalo::core::db
