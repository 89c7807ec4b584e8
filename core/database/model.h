// The in-memory model of a work file: segments, plans, objects, elements, points and information records.
//
// Owns: every record of one work file, in per-kind pools (Pool<T>). A pool hands out slots from slabs; the
// slab ranges are entered in the process-wide registry (registry.cpp), which is how a handle is checked
// without dereferencing anything outside our own slabs. Points are no records: each element holds its chain
// of points as one block of columns (points.h), and a point handle is resolved through its chain.
//
// Invariants:
//   - Every record starts with its 16-bit kind. A live record has its PointerTyp; a destroyed record has kind
//     0 and its slot is retired (never handed out again) until the model is destroyed, so a stale handle
//     stays stale. The exception are the records of the command language's blocks, made and deleted by the
//     thousand: their slots are recycled under a new generation (slotGeneration), which holders of a handle
//     compare, unless a handle text of the slot was ever given out (publishHandle, internal/handles.h).
//   - Lists are doubly linked and ordered: segments by number (unless moved), plans, objects and elements in
//     creation order. Each record points at its owner. Points keep the order of their chain.
//   - Destroying a record destroys everything below it (plans -> objects -> elements -> points, and the
//     information records of each).
//   - An object deleted with undo (DBdeleteObject) stays live, carries OBJ_DELETED and is skipped by walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codes.h"
#include "database/points.h"
#include "database/signatures.h"
#include "records.h"
#include "types.h"
#include "valueindex.h"

namespace tervalo::core {
struct RootRecord;
}

namespace tervalo::core::db {

struct Model;
struct SpatialIndex;
struct ValueIndexes;
struct ObjectRec;
struct PlanRec;
struct SegmentRec;

// The part every element kind shares; it is the first member of each element record.
struct ElemCommon {
    uint16_t kind = 0;
    uint16_t sysFlags = 0;
    uint32_t idFirst = 0, idSecond = 0;
    // The number of the element's point chain, once a handle of one of its points was given out (points.h).
    uint32_t chainNumber = 0;
    ObjectRec* owner = nullptr;
    DBElement* prev = nullptr;
    DBElement* next = nullptr;
};
// The kinds with points hold them as `points` right behind `c` (pointChain): a string's points, a raster's
// frame, the reference point of a text, symbol or point element.
constexpr std::size_t kPointsAt = sizeof(ElemCommon);
constexpr bool hasPoints(uint16_t kind) {
    return kind == PT_STRING || kind == PT_TEXT || kind == PT_SYMBOL || kind == PT_POINTELEMENT ||
           kind == PT_RASTER;
}

struct StringRec : DBString {
    ElemCommon c;
    PointBlock* points = nullptr;
    int16_t dimension = 0;
    uint16_t dky = 0, dka = 0;
    uint16_t hatching = 0;
    std::unique_ptr<ColourSet[]> colours; // line, area; none while both are the default
};

struct TextRec : DBText {
    ElemCommon c;
    PointBlock* points = nullptr;
    uint16_t flags = 0, dky = 0, dka = 0, font = 0, mode = 0, size = 0;
    float angle = 0, beta = 0;
    double length = 0;
    int32_t baseWord1 = 0, baseWord2 = 0;
    DBString* baseString = nullptr;
    uint32_t baseIdFirst = 0, baseIdSecond = 0;
    DBText* previous = nullptr;
    std::string text;
    std::unique_ptr<ColourSet[]> colours;
};

struct SymbolRec : DBSymbol {
    ElemCommon c;
    PointBlock* points = nullptr;
    float angle = 0, scale = 0;
    int16_t number = 0;
    uint16_t dky = 0, flags = 0;
};

struct PointElemRec : DBPointElement {
    ElemCommon c;
    PointBlock* points = nullptr;
    uint8_t sizeAndReference = 0;
    int16_t icon = 0;
    uint16_t flags = 0;
};

// The chain `c` is the raster's frame: its two corners as placed, the four corners behind them after a
// transformation. The clip outline is a chain of its own, empty until one is asked for.
struct RasterRec : DBRaster {
    ElemCommon c;
    PointBlock* points = nullptr;
    uint32_t clipNumber = 0;
    PointBlock* clipPoints = nullptr;
    uint16_t flags = 0;
    int32_t type = 0, width = 0, height = 0;
    uint16_t dky = 0;
    std::string file;
    std::string fileFormat;
    std::vector<uint8_t> data;
    std::unique_ptr<ColourTable> colourTable;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// pointChain finds the points of every kind at one place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StringRec, points) == kPointsAt && offsetof(TextRec, points) == kPointsAt &&
              offsetof(SymbolRec, points) == kPointsAt && offsetof(PointElemRec, points) == kPointsAt &&
              offsetof(RasterRec, points) == kPointsAt);
#pragma GCC diagnostic pop

// The value bytes of an information element: up to 16 of them (numbers, dates, short texts: most attribute
// values) inside the record, longer ones on the heap. An import of a million attributes then makes no million
// small allocations, each a page of its own to fault in sooner or later. The size of a std::vector, and as
// much of its interface as the core uses.
class InfoBytes {
  public:
    static constexpr std::size_t kInside = 16;
    InfoBytes() noexcept {}
    InfoBytes(const InfoBytes& o) { assign(o.begin(), o.end()); }
    InfoBytes(InfoBytes&& o) noexcept { take(o); }
    InfoBytes& operator=(const InfoBytes& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    InfoBytes& operator=(InfoBytes&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    InfoBytes& operator=(const std::vector<uint8_t>& v) {
        assign(v.data(), v.data() + v.size());
        return *this;
    }
    ~InfoBytes() { release(); }

    uint8_t* data() noexcept { return room_ ? heap_ : inside_; }
    const uint8_t* data() const noexcept { return room_ ? heap_ : inside_; }
    uint8_t* begin() noexcept { return data(); }
    uint8_t* end() noexcept { return data() + size_; }
    const uint8_t* begin() const noexcept { return data(); }
    const uint8_t* end() const noexcept { return data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return room_ ? room_ : kInside; }
    uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
    const uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }
    uint8_t back() const noexcept { return data()[size_ - 1]; }
    void clear() noexcept { size_ = 0; }
    // Back to no bytes inside the record, the heap's room given back.
    void release() noexcept {
        if (room_) delete[] heap_;
        room_ = 0;
        size_ = 0;
    }
    // The bytes [first, last); they may lie in this value's own room.
    void assign(const uint8_t* first, const uint8_t* last) {
        std::size_t n = static_cast<std::size_t>(last - first);
        if (n <= capacity()) {
            if (n) std::memmove(data(), first, n);
        } else {
            if (n > UINT32_MAX) throw std::length_error("information value beyond 4 GB");
            auto* room = new uint8_t[n];
            std::memcpy(room, first, n);
            release();
            heap_ = room;
            room_ = static_cast<uint32_t>(n);
        }
        size_ = static_cast<uint32_t>(n);
    }
    void assign(std::size_t n, uint8_t byte) {
        resize(0);
        resize(n, byte);
    }
    void resize(std::size_t n, uint8_t byte = 0) {
        if (n > capacity()) {
            if (n > UINT32_MAX) throw std::length_error("information value beyond 4 GB");
            std::size_t room = std::max<std::size_t>(n, std::min<std::size_t>(2 * capacity(), UINT32_MAX));
            auto* p = new uint8_t[room];
            if (size_) std::memcpy(p, data(), size_);
            std::size_t kept = size_;
            release();
            heap_ = p;
            room_ = static_cast<uint32_t>(room);
            size_ = static_cast<uint32_t>(kept);
        }
        if (n > size_) std::memset(data() + size_, byte, n - size_);
        size_ = static_cast<uint32_t>(n);
    }
    void push_back(uint8_t byte) { resize(size_ + 1, byte); }
    bool operator==(const InfoBytes& o) const noexcept {
        return size_ == o.size_ && (size_ == 0 || std::memcmp(data(), o.data(), size_) == 0);
    }

  private:
    void take(InfoBytes& o) noexcept {
        if (o.room_) {
            heap_ = o.heap_;
        } else {
            std::memcpy(inside_, o.inside_, kInside);
        }
        room_ = o.room_;
        size_ = o.size_;
        o.room_ = 0;
        o.size_ = 0;
    }
    union {
        uint8_t inside_[kInside] = {};
        uint8_t* heap_;
    };
    uint32_t size_ = 0;
    uint32_t room_ = 0; // the heap's room; 0 while the bytes lie inside
};

// A new field needs its reset in Pool::reset below: recycled records are reset field by field.
struct InfoRec : DBInfo {
    ElemCommon c;
    uint16_t valueKind = INFO_TEXT;
    std::string name;
    InfoBytes value;
    // A text with its NUL as the value. A loop writes values of the same length again and again: those are
    // copied over the old one.
    void setText(const char* text, std::size_t length) {
        if (value.size() == length + 1)
            std::memcpy(value.data(), text, length + 1);
        else
            value.assign(reinterpret_cast<const uint8_t*>(text),
                         reinterpret_cast<const uint8_t*>(text) + length + 1);
        valueKind = INFO_TEXT;
    }
};

template <class H> struct SetEntryT;
// One relation of a set: the related object (none when not loaded), its identifier and its entry element.
struct Relation {
    ObjectRec* object = nullptr;
    DBElement* entry = nullptr;
    uint32_t idFirst = 0, idSecond = 0;
};

struct SetRec : DBSet {
    ElemCommon c;
    std::string name;
    int32_t flags = 0;
    std::vector<Relation> masters, members;
};

// A master entry (kind 20) or member entry (kind 22) on a related object; it names the set by the identifier
// of the set's object.
template <class H> struct SetEntryT : H {
    ElemCommon c;
    SetRec* set = nullptr;
    uint32_t setIdFirst = 0, setIdSecond = 0;
};
using SetEntryRec = SetEntryT<DBSetMaster>;
using SetMemberRec = SetEntryT<DBSetMember>;

struct InfoRecordRec : DBInfoRecord {
    uint16_t kind = PT_INFORECORD;
    uint16_t sysFlags = 0;
    DBItem* owner = nullptr;
    InfoRecordRec* prev = nullptr;
    InfoRecordRec* next = nullptr;
    std::string name;
    std::vector<uint8_t> value;
};

// The keys of an object: up to eight inside the record (nearly every object has one to three), more on the
// heap. A work file of a million objects then makes no million allocations of a few bytes, each of them the
// allocator's smallest chunk of 32 bytes. The size of a std::vector, and as much of its interface as the
// core uses.
class ObjectKeys {
  public:
    static constexpr std::size_t kInside = 8;
    ObjectKeys() noexcept {}
    ObjectKeys(const ObjectKeys& o) { assign(o.begin(), o.end()); }
    ObjectKeys(ObjectKeys&& o) noexcept { take(o); }
    ObjectKeys& operator=(const ObjectKeys& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    ObjectKeys& operator=(ObjectKeys&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~ObjectKeys() { release(); }

    int16_t* data() noexcept { return room_ ? heap_ : inside_; }
    const int16_t* data() const noexcept { return room_ ? heap_ : inside_; }
    int16_t* begin() noexcept { return data(); }
    int16_t* end() noexcept { return data() + size_; }
    const int16_t* begin() const noexcept { return data(); }
    const int16_t* end() const noexcept { return data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    int16_t& operator[](std::size_t i) noexcept { return data()[i]; }
    const int16_t& operator[](std::size_t i) const noexcept { return data()[i]; }
    void clear() noexcept { size_ = 0; }
    // The keys [first, last); they may lie in these keys' own room.
    void assign(const int16_t* first, const int16_t* last) {
        std::size_t n = static_cast<std::size_t>(last - first);
        if (n <= capacity()) {
            if (n) std::memmove(data(), first, n * sizeof(int16_t));
        } else {
            int16_t* room = newRoom(n);
            std::memcpy(room, first, n * sizeof(int16_t));
            release();
            heap_ = room;
            room_ = static_cast<uint32_t>(n);
        }
        size_ = static_cast<uint32_t>(n);
    }
    // The keys [first, last) put before `at`.
    void insert(const int16_t* at, const int16_t* first, const int16_t* last) {
        std::size_t pos = static_cast<std::size_t>(at - data()), n = static_cast<std::size_t>(last - first);
        if (!n) return;
        if (first < end() && last > begin()) {
            // Keys of these very keys: copied away first, the room may move.
            std::vector<int16_t> copy(first, last);
            insert(data() + pos, copy.data(), copy.data() + n);
            return;
        }
        std::size_t total = size_ + n;
        if (total > capacity()) {
            std::size_t made = std::max(total, 2 * capacity());
            int16_t* room = newRoom(made);
            std::memcpy(room, data(), size_ * sizeof(int16_t));
            std::size_t kept = size_;
            release();
            heap_ = room;
            room_ = static_cast<uint32_t>(made);
            size_ = static_cast<uint32_t>(kept);
        }
        int16_t* d = data();
        std::memmove(d + pos + n, d + pos, (size_ - pos) * sizeof(int16_t));
        std::memcpy(d + pos, first, n * sizeof(int16_t));
        size_ = static_cast<uint32_t>(total);
    }
    int16_t* erase(int16_t* at) noexcept {
        int16_t* d = data();
        std::size_t pos = static_cast<std::size_t>(at - d);
        std::memmove(d + pos, d + pos + 1, (size_ - pos - 1) * sizeof(int16_t));
        --size_;
        return d + pos;
    }

  private:
    std::size_t capacity() const noexcept { return room_ ? room_ : kInside; }
    static int16_t* newRoom(std::size_t n) {
        if (n > UINT32_MAX) throw std::length_error("object keys beyond 4 G");
        return new int16_t[n];
    }
    void release() noexcept {
        if (room_) delete[] heap_;
        room_ = 0;
        size_ = 0;
    }
    void take(ObjectKeys& o) noexcept {
        if (o.room_)
            heap_ = o.heap_;
        else
            std::memcpy(inside_, o.inside_, sizeof inside_);
        room_ = o.room_;
        size_ = o.size_;
        o.room_ = 0;
        o.size_ = 0;
    }
    union {
        int16_t inside_[kInside] = {};
        int16_t* heap_;
    };
    uint32_t size_ = 0;
    uint32_t room_ = 0; // the heap's room; 0 while the keys lie inside
};

struct ObjectRec : DBObject {
    uint16_t kind = PT_OBJECT;
    uint16_t sysFlags = 0;
    uint16_t flagWord = 0;
    int16_t extentKind = 0;
    uint32_t idFirst = 0, idSecond = 0;
    PlanRec* plan = nullptr;
    ObjectRec* prev = nullptr;
    ObjectRec* next = nullptr;
    DBElement* first = nullptr;
    DBElement* last = nullptr;
    ObjectKeys keys;
    double xmin = 1, ymin = 1, xmax = 0, ymax = 0; // empty
    bool extentStale = false;
    bool inBlockIds = false;  // indexed in Model::blockIds rather than Model::idIndex
    uint32_t classStates = 0; // of a class: one bit per selection flag number 0 to 31 (in the padding)
    std::unique_ptr<std::unordered_map<std::string, InfoRec*>> infoIndex;
};

struct PlanRec : DBPlan {
    uint16_t kind = PT_PLAN;
    uint16_t sysFlags = 0;
    SegmentRec* segment = nullptr;
    PlanRec* prev = nullptr;
    PlanRec* next = nullptr;
    ObjectRec* first = nullptr;
    ObjectRec* last = nullptr;
    std::string name, directory, format, description, crs;
    int16_t version = 0;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    double sxmin = 0, symin = 0, sxmax = 0, symax = 0;
    int16_t extentStale = 0;
    uint32_t planId = 0;
    uint8_t flags = 0;
    double scale = 0, resolution = 0;
    uint8_t changeMark = 0;
    uint8_t touched = 0;
    int32_t creationFlags = 0;
    int32_t objectCount = 0; // live objects
};

struct SegmentRec : DBSegment {
    uint16_t kind = PT_SEGMENT;
    uint16_t sysFlags = 0;
    uint16_t number = 0;
    uint16_t flagWord = 1;
    uint8_t askBeforeDelete = 0;
    uint8_t isVirtual = 0;
    uint16_t stateWord = 0;
    Model* model = nullptr;
    SegmentRec* prev = nullptr;
    SegmentRec* next = nullptr;
    PlanRec* first = nullptr;
    PlanRec* last = nullptr;
};

// ---- Pools ----
// Per slot of a recycling pool: the generation (bits 0-30), counted up each time the slot is recycled, and
// kSlotPublished once a handle text of it was given out.
constexpr uint32_t kSlotPublished = 0x80000000u;
constexpr uint32_t kSlotGenerationMask = 0x7FFFFFFFu;
// `used` counts the slots handed out; a slot is published (release) only after its record is made. `slots` is
// null for a pool that never recycles.
void registerSlab(const void* start, std::size_t stride, std::size_t capacity, Model* model,
                  uint16_t (*kindAt)(const void*), const std::atomic<std::size_t>* used,
                  std::atomic<uint32_t>* slots);
void unregisterSlab(const void* start);
// Slab memory: released slabs are kept (up to a bound) for the next work file, so that closing and opening a
// big work file does not fault in fresh pages each time. `hugePages`: the slab may come in whole 2 MB pages.
void* takeSlabMemory(std::size_t bytes, bool hugePages = false);
// A pool takes huge pages only once it holds this much: a huge page is faulted in whole at its first touch,
// and the last, part-filled one of a small pool would be a large share of what the pool holds.
constexpr std::size_t kHugePagesFrom = std::size_t(32) << 20;
void giveSlabMemory(void* p, std::size_t bytes);

template <class T> inline uint16_t& kindField(T* p) {
    if constexpr (requires { p->c.kind; })
        return p->c.kind;
    else
        return p->kind;
}

// Only the pools of the records blocks are made of recycle their slots; the others keep no slot words, which
// would cost four bytes for each of the millions of points of a big work file.
enum class SlotReuse : uint8_t { Never, Recycled };

template <class T> class Pool {
  public:
    explicit Pool(Model* m, SlotReuse reuse = SlotReuse::Never) : model_(m), reuse_(reuse) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        for (auto& s : slabs_) {
            unregisterSlab(s->storage);
            for (std::size_t i = 0; i < s->used; ++i)
                s->at(i)->~T();
            giveSlabMemory(s->storage, s->capacity * sizeof(T));
        }
    }
    T* make() {
        if (!free_.empty()) {
            T* p = free_.back();
            free_.pop_back();
            // Recycled in place: the record was reset when its slot was recycled and keeps its buffers.
            kindField(p) = freshKind();
            ++live_;
            return p;
        }
        if (slabs_.empty() || slabs_.back()->used == slabs_.back()->capacity) grow();
        Slab& s = *slabs_.back();
        std::size_t i = s.used.load(std::memory_order_relaxed);
        T* p = new (s.at(i)) T();
        s.used.store(i + 1, std::memory_order_release);
        ++live_;
        return p;
    }
    // The slot stays retired; the record's owned memory is released at once.
    void retire(T* p) {
        clear(p);
        --live_;
    }
    // As retire, but the slot is handed out again under the next generation; a published slot stays retired.
    void recycle(T* p) {
        std::atomic<uint32_t>* slot = slotOf(p);
        uint32_t v = slot ? slot->load(std::memory_order_relaxed) : kSlotPublished;
        if ((v & kSlotPublished) || (v & kSlotGenerationMask) == kSlotGenerationMask) {
            retire(p);
            return;
        }
        reset(p);
        slot->store(v + 1, std::memory_order_release);
        free_.push_back(p);
        --live_;
    }
    std::size_t live() const { return live_; }
    // Every record ever made in the pool, live or retired.
    template <class F> void forEachMade(F f) {
        for (auto& s : slabs_)
            for (std::size_t i = 0; i < s->used; ++i)
                f(s->at(i));
    }

  private:
    struct Slab {
        void* storage;
        std::size_t capacity;
        std::atomic<std::size_t> used{0};
        std::unique_ptr<std::atomic<uint32_t>[]> slots;
        T* at(std::size_t i) { return reinterpret_cast<T*>(static_cast<char*>(storage) + i * sizeof(T)); }
    };
    static void clear(T* p) {
        {
            T fresh;
            std::swap(*p, fresh); // the old content goes with `fresh`
        }
        kindField(p) = 0;
    }
    std::atomic<uint32_t>* slotOf(const T* p) {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        for (auto it = slabs_.rbegin(); it != slabs_.rend(); ++it) {
            auto s = reinterpret_cast<std::uintptr_t>((*it)->storage);
            if (a >= s && a < s + (*it)->capacity * sizeof(T))
                return (*it)->slots ? &(*it)->slots[(a - s) / sizeof(T)] : nullptr;
        }
        return nullptr;
    }
    // A recycled record goes back to its fresh state except for the buffers of its name and value, so that
    // the block made next in the slot allocates nothing for its variables; big buffers are released.
    static void reset(T* p) {
        if constexpr (std::is_same_v<T, InfoRec>) {
            // Field by field: the block variables of every call come through here.
            constexpr std::size_t keep = 256;
            p->c = ElemCommon{};
            p->valueKind = INFO_TEXT;
            p->name.clear();
            p->value.clear();
            if (p->name.capacity() > keep) std::string().swap(p->name);
            if (p->value.capacity() > keep) p->value.release();
        } else {
            *p = T();
        }
        kindField(p) = 0;
    }
    static uint16_t freshKind() {
        static const uint16_t k = [] {
            T t;
            return kindField(&t);
        }();
        return k;
    }
    static uint16_t kindAt(const void* p) { return kindField(const_cast<T*>(static_cast<const T*>(p))); }
    void grow() {
        // Doubling up to 4 MB a slab (and at least 16384 records): few slabs for a big work file.
        constexpr std::size_t most = std::max<std::size_t>(16384, (std::size_t(4) << 20) / sizeof(T));
        std::size_t cap = slabs_.empty() ? 64 : std::min<std::size_t>(slabs_.back()->capacity * 2, most);
        static_assert(alignof(T) <= 64);
        void* mem = takeSlabMemory(cap * sizeof(T), held_ >= kHugePagesFrom);
        held_ += cap * sizeof(T);
        auto slab = std::make_unique<Slab>();
        slab->storage = mem;
        slab->capacity = cap;
        if (reuse_ == SlotReuse::Recycled) slab->slots = std::make_unique<std::atomic<uint32_t>[]>(cap);
        slabs_.push_back(std::move(slab));
        registerSlab(mem, sizeof(T), cap, model_, &Pool::kindAt, &slabs_.back()->used,
                     slabs_.back()->slots.get());
    }
    Model* model_;
    SlotReuse reuse_;
    std::vector<std::unique_ptr<Slab>> slabs_;
    std::vector<T*> free_; // recycled slots, the last recycled handed out first
    std::size_t live_ = 0;
    std::size_t held_ = 0; // bytes of all slabs
};

// ---- Undo ----
// The undo log of one root (transactions.cpp), under the root's `undoLock`: objects made and deleted within
// transactions.
// Modified: `snapshot` is an unlinked object (no plan) holding the elements `object` had before the step;
// undo and redo exchange the two element chains.
struct UndoChange {
    enum Kind : uint8_t { Created, Deleted, Modified } kind;
    ObjectRec* object;
    ObjectRec* snapshot = nullptr;
    // Of a modification: the plan and the predecessor the object had on the other side of the exchange.
    PlanRec* plan = nullptr;
    ObjectRec* behind = nullptr;
};
// A change to an object's attributes only (information elements added, changed or deleted): instead of a
// snapshot, copies of the information elements the object had, each with the number of its other elements
// before it; undo and redo exchange them with the ones it has, and its other elements stay. None: it had
// none.
using KeptInfos = std::vector<std::pair<uint32_t, InfoRec*>>;
// The kind of a kept information element while it is out of its object: a handle of it kept meanwhile is no
// element's, so nothing changes or deletes what undo or redo puts back.
constexpr uint16_t kKeptInfoKind = 0x8000 | PT_INFO;
struct AttributeChange {
    ObjectRec* object;
    std::unique_ptr<KeptInfos> infos; // unlinked, owned by `object`
};
// The objects of the step being recorded that are kept (made within it, or with their snapshot), as an
// open table of their addresses, bit 0 set for a keeping of the attributes only: a few bytes an object,
// where a node set took some forty.
class KeptSet {
  public:
    bool contains(uintptr_t key) const noexcept {
        if (slots_.empty()) return false;
        for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key) return true;
            if (slots_[i] == kEmpty) return false;
        }
    }
    // Throws when memory is short; the set is as before then.
    void insert(uintptr_t key) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t i = home(key);
        std::size_t erased = SIZE_MAX;
        for (;; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key) return;
            if (slots_[i] == kErased && erased == SIZE_MAX) erased = i;
            if (slots_[i] == kEmpty) break;
        }
        if (erased != SIZE_MAX)
            slots_[erased] = key;
        else
            slots_[i] = key, ++used_;
    }
    void erase(uintptr_t key) noexcept {
        if (slots_.empty()) return;
        for (std::size_t i = home(key); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == key) {
                slots_[i] = kErased;
                return;
            }
    }
    void release() noexcept {
        std::vector<uintptr_t>().swap(slots_);
        used_ = 0;
    }
    std::size_t bytes() const noexcept { return slots_.capacity() * sizeof(uintptr_t); }

  private:
    // Addresses are never 0 or 1.
    static constexpr uintptr_t kEmpty = 0, kErased = 1;
    std::size_t home(uintptr_t key) const noexcept {
        return static_cast<std::size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) &
               (slots_.size() - 1);
    }
    void grow() {
        std::vector<uintptr_t> old(std::max<std::size_t>(64, slots_.size() * 2), kEmpty);
        old.swap(slots_);
        used_ = 0;
        for (uintptr_t k : old)
            if (k != kEmpty && k != kErased) {
                std::size_t i = home(k);
                while (slots_[i] != kEmpty)
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = k;
                ++used_;
            }
    }
    std::vector<uintptr_t> slots_;
    std::size_t used_ = 0; // slots not empty, erased ones included
};
struct UndoStep {
    std::string name;
    std::vector<UndoChange> changes;
    std::vector<AttributeChange> attributes; // undone after `changes`, redone before them
    KeptSet kept;                            // while the step is recorded
};
struct UndoLog {
    std::vector<std::string> open; // names of the open transactions, outermost first
    // Beside `open`: whether the transaction was opened by the user's own line (TransactionStart). Such a
    // transaction stays open when the command it ran in ends (Exec, a procedure), until its commit.
    std::vector<bool> openHeld;
    bool implicit = false; // the dispatcher's transaction around a command
    std::string implicitName;
    std::size_t implicitBase = 0;         // transactions open when the command began (TransactionStart's)
    std::vector<std::size_t> nestedBases; // the same for each command run inside it, innermost last
    // open.size(), kept beside it: a command run inside a command of the same thread reads it without the
    // log's lock (commandStep in transactions.cpp).
    std::atomic<std::size_t> openCount{0};
    UndoStep current;
    std::vector<UndoStep> undo, redo; // oldest first
    int limit = 50;
    int recordingOff = 0; // switched off (mode 2, 0) this many times
    bool replaying = false;
};

// ---- The model ----
struct InfoRecordList {
    InfoRecordRec* first = nullptr;
    InfoRecordRec* last = nullptr;
};

struct Model {
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Before the pools: their records' points go back to it when the model goes.
    PointArena pointArena;
    // The chains that grew a point at a time last, with room behind their last point, the latest first
    // (points.cpp): the owner's address, bit 0 set for a raster's clip outline.
    std::array<uintptr_t, 8> growing{};

    Pool<SegmentRec> segments{this};
    Pool<PlanRec> plans{this};
    Pool<ObjectRec> objects{this, SlotReuse::Recycled};
    Pool<StringRec> strings{this};
    Pool<TextRec> texts{this};
    Pool<SymbolRec> symbols{this};
    Pool<PointElemRec> pointElements{this};
    Pool<RasterRec> rasters{this};
    Pool<InfoRec> infos{this, SlotReuse::Recycled};
    Pool<SetRec> sets{this};
    Pool<SetEntryRec> masters{this};
    Pool<SetMemberRec> members{this};
    Pool<InfoRecordRec> records{this};

    SegmentRec* first = nullptr;
    SegmentRec* last = nullptr;
    std::unordered_map<uint16_t, SegmentRec*> byNumber;
    std::unordered_map<const void*, InfoRecordList> infoRecords; // the records of every item that has some
    std::unordered_map<const void*, int> lastError;

    RootRecord* session = nullptr;
    std::mutex rootsLock;                  // thread roots come and go on their own threads
    std::unordered_set<RootRecord*> roots; // the session root and its thread roots

    uint32_t nextObjectId = 0;
    uint32_t nextPlanId = 0;
    // Changes with every segment or plan made, renamed or destroyed; the values are unique in the process, so
    // (model, layout) names one state of the plan lists even when a later model takes this one's address.
    std::atomic<uint64_t> layout{nextLayout()};
    void layoutChanged() { layout.store(nextLayout(), std::memory_order_release); }
    static uint64_t nextLayout();
    double offsetX = 0, offsetY = 0, offsetZ = 0;
    int loading = 0; // DBsetLoadingStatus

    // Identifier index: built on first use, then kept up to date.
    bool idIndexBuilt = false;
    std::unordered_multimap<uint64_t, ObjectRec*> idIndex;
    // The blocks of the command language, made and closed by the thousand and few at a time, are searched in
    // a list of their own instead of taking a node of the hash index each.
    std::vector<ObjectRec*> blockIds;
    // Object extent index (spatial.cpp): built on first use, rebuilt when the geometry generation, counted up
    // by every change of an object's extent and by objects made or destroyed, moved on since.
    std::atomic<uint64_t> geometryGeneration{1};
    std::unique_ptr<SpatialIndex> spatial;
    // Value index (valueindex.cpp): built on first use per valuation, rebuilt when the content generation,
    // counted up by every change of the objects of the user segments (made, destroyed, deleted, restored,
    // moved, their elements, keys and attributes), or the layout moved on since.
    std::atomic<uint64_t> contentGeneration{1};
    // Counted up by every change of the objects of the variable segment other than a value written in place
    // (stores made, destroyed, deleted or restored, variables added, removed or renamed): with the layout it
    // tells a thread that the variable a name found last is still the one it finds.
    std::atomic<uint64_t> variableGeneration{1};
    std::unique_ptr<ValueIndexes> values;

    // Class key table of segment 65100: rebuilt when `classesDirty`.
    bool classesDirty = true;
    std::map<std::vector<int16_t>, ObjectRec*> classByKeys;
    std::unordered_set<const ObjectRec*> classesRemoved;

    // Work-file parameters (parameters.cpp): (table, index) -> value; a parameter never set (or set to 0) has
    // no entry. Read by display code on other threads, hence the lock.
    mutable std::mutex parameterLock;
    std::map<std::pair<int32_t, int32_t>, int32_t> parameters;
    // The work file's coordinate system ("$coordSys" of the root), under the same lock; saved with the file.
    std::string coordSys;
    // The automatic reloading (DBautoLoad): on or off, and the view range it last loaded, under the same
    // lock.
    bool autoLoad = false;
    bool autoLoadViewKnown = false;
    double autoLoadView[4] = {0, 0, 0, 0};
    // The text buffer (DBsetTextbufferContents): one per session, gone with it; under its own lock.
    std::mutex textBufferLock;
    std::string textBuffer;
    // The signature slots (signatures.cpp), under their own lock; saved with the work file.
    SignatureStore signatures;
    // Alternate coordinate sets (alternates.cpp): per point handle, set number -> x, y, z; saved with the
    // work file. Entries of points deleted since stay until the model goes; walks reach only live points.
    std::unordered_map<uint64_t, std::map<int32_t, std::array<double, 3>>> alternates;
};

// ---- Internal operations shared by the files of the database component ----
Model* modelOf(WorkFile* ctx);
Model* modelOfItem(const DBItem* item);
// The live kind of a handle (0 when not live) and the model it belongs to.
uint16_t liveKind(const DBItem* item, Model** model = nullptr);
// Whether the value is the handle of a live point; if so, where it is and (when asked) its model.
bool livePoint(const DBItem* item, PointPlace& at, Model** model = nullptr);
// The generation of the slot of a live record (0 for anything else, and for a slot never recycled).
uint32_t slotGeneration(const DBItem* item);
// Whether the address lies in a slab of ours; if so, the kind of the record there and its slot word.
bool slabKind(const DBItem* item, uint16_t& kind, Model** model, std::atomic<uint32_t>** slot);

inline ElemCommon* ec(DBItem* e) {
    // Every element record is standard layout with ElemCommon as its first member.
    return reinterpret_cast<ElemCommon*>(e);
}
inline const ElemCommon* ec(const DBItem* e) {
    return reinterpret_cast<const ElemCommon*>(e);
}
bool isElementKind(uint16_t k);

inline ChainRef pointChain(DBElement* e) {
    if (!e) return {};
    ElemCommon* c = ec(e);
    if (!hasPoints(c->kind)) return {};
    return {e, false, reinterpret_cast<PointBlock**>(reinterpret_cast<char*>(e) + kPointsAt),
            &c->chainNumber};
}

template <class T> T* as(DBItem* item, uint16_t kind) {
    return liveKind(item) == kind ? static_cast<T*>(item) : nullptr;
}
template <class T> T* as(const DBItem* item, uint16_t kind) {
    return as<T>(const_cast<DBItem*>(item), kind);
}
DBElement* asElement(const DBItem* item);

ObjectRec* objectOfOwner(DBItem* owner); // an object, or the object of an element
SegmentRec* addSegment(Model& m, uint16_t number);
PlanRec* addPlan(SegmentRec* s, const std::string& name);
ObjectRec* addObject(PlanRec* p, const int16_t* keys, int count, uint32_t first, uint32_t second);
void linkElement(ObjectRec* o, DBElement* e);
// Every point of an element, as its chain and index: its own chain, then a raster's clip outline.
template <class F> void forEachPoint(DBElement* e, F f) {
    ChainRef c = pointChain(e);
    for (uint32_t i = 0, n = c.size(); i < n; ++i)
        f(c, i);
    if (ec(e)->kind == PT_RASTER) {
        ChainRef k = clipChain(static_cast<RasterRec*>(e));
        for (uint32_t i = 0, n = k.size(); i < n; ++i)
            f(k, i);
    }
}
void growExtent(ObjectRec* o, double x, double y);
void markChanged(ObjectRec* o);
void markChanged(PlanRec* p);
void refreshExtent(ObjectRec* o);
// Notes that the object's extent changed (or the object came or went), for the extent index.
void noteGeometry(ObjectRec* o);
constexpr uint16_t kValueIndexTopSegment = DB_VALUE_INDEX_TOP_SEGMENT;
// Notes a change of the objects of the segment (none: of any segment), for the value index.
void noteContent(Model& m, const SegmentRec* s);
void noteContent(ObjectRec* o);
// Marks the object's extent stale and notes the change.
void staleExtent(ObjectRec* o);
// Refreshes a stale extent, under the core lock when the caller reads beside others.
void freshExtent(ObjectRec* o);
bool elementExtent(const DBElement* e, double& xmin, double& ymin, double& xmax, double& ymax);

// With `recycle` the slots of the object and its information elements are recycled (Pool::recycle).
void destroyElement(Model& m, DBElement* e, bool recycle = false);
void destroyObject(Model& m, ObjectRec* o, bool recycle = false);
void destroyPlan(Model& m, PlanRec* p);
void destroySegment(Model& m, SegmentRec* s);
void destroyAll(Model& m);
void destroyRecords(Model& m, const void* item);
// Clears stale open items and selections of every root; with `only`, after the deletion of that object alone;
// without `objectsGone` (elements or points were deleted, no object) the selections are left as they are.
void afterDeletion(Model& m, const ObjectRec* only = nullptr, bool objectsGone = true);

void indexObjectId(Model& m, ObjectRec* o);
void unindexObjectId(Model& m, ObjectRec* o);
ObjectRec* findObjectById(Model& m, uint32_t first, uint32_t second, const SegmentRec* within);

InfoRecordRec* addRecord(Model& m, DBItem* item, const std::string& name, const void* value,
                         std::size_t length);
// Copies of the information records of `from` onto `to`, in their order.
void copyRecords(Model& m, const void* from, DBItem* to);
InfoRec* addInfoElement(Model& m, ObjectRec* o, const char* name, const void* value, std::size_t length,
                        int kind);
// The information element of that name (any case) of a live object, or none.
InfoRec* findInfo(ObjectRec* o, const char* name);
DBElement* copyElementInto(Model& m, DBElement* e, ObjectRec* target, const double tr[7], bool records);
void relinkSets(Model& m);

// The thread root the calling thread made for itself (DBcreateRoot4thread), or none.
extern constinit thread_local RootRecord* t_threadRoot;

// Persistence (storage.cpp). `root` carries the session state saved with a whole work file (none for a plan
// file); `only` restricts a save to one plan. A read into `target` (a segment or plan) loads plan files.
// `lockFd`, for a session's work file, is the descriptor holding its exclusive lock (-1: none yet): the save
// takes the lock of the old file first and hands it over to the new one.
// `keepPlan`, when given, leaves out every plan it answers false for (a template keeps only some).
bool writeWorkFile(const std::string& path, Model& m, RootRecord* root, const PlanRec* only,
                   std::string& error, int* lockFd = nullptr, bool (*keepPlan)(const PlanRec*) = nullptr);
bool readWorkFile(const std::string& path, Model& m, RootRecord* root, DBItem* target, PlanRec** planRead,
                  std::string& error);

// Work-file parameters: whether (index, table) addresses a parameter at all, and whether it is session state
// that is not saved with the work file.
bool parameterAddressValid(int index, int table);
bool sessionParameter(int index, int table);

// Notes an object made or deleted (with undo) for the undo log of the root that is working
// (transactions.cpp).
void recordUndo(Model& m, UndoChange::Kind kind, ObjectRec* o);
// Keeps the object as it stands for the undo of the step being recorded, before a change to it (once per
// object and step; objects made within the step and objects of the session's own segments are not kept).
// Every change the core makes to an existing object calls it first.
void keepForUndo(ObjectRec* o) noexcept;
// The same before a change to the object's information elements only: just those are kept, unless the object
// is kept whole in the step already.
void keepAttributesForUndo(ObjectRec* o) noexcept;

// The value of an information element as text (attributes.cpp).
std::string infoValueText(const InfoRec* e);
// A string's length, arcs along the arc (attributes.cpp).
double stringLength(const PointBlock* b);
// Whether a string's coordinates are geographic degrees (its plan's system, else the work file's), with the
// ellipsoid; the length of its points in metres along geodesics on it; its length as measured: in metres on
// the ellipsoid when geographic, else stringLength (attributes.cpp).
bool geographicOf(const ElemCommon* c, double& a, double& f);
double geodesicLength(const PointBlock* b, double a, double f);
double measuredLength(const DBElement* e);

// The plan of segment 65523 that holds the stores of a variable scope (1 and 2 "Blocks", 4 "Hidden",
// 8 "Global"), made with `make` when missing (variables.cpp).
PlanRec* variablePlan(Model& m, int kind, bool make);

bool caseEqualFull(const std::string& a, const char* b);
// Names are compared far more often than they are equal: two ASCII first characters that differ even
// without their case bit tell unequal names apart without the call.
inline bool caseEqual(const std::string& a, const char* b) {
    if (!b) return false;
    unsigned x = static_cast<unsigned char>(a.c_str()[0]), y = static_cast<unsigned char>(b[0]);
    if (!((x | y) & 0x80) && (x | 0x20) != (y | 0x20)) return false;
    return caseEqualFull(a, b);
}
std::string foldCase(const std::string& s);

} // namespace tervalo::core::db
