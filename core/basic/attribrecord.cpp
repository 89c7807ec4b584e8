// Typed attribute records: a head, 10-byte entries, and the data of blobs and sub-records placed behind them
// by offset. Growing an entry rebuilds the record in one piece, so a grown record never keeps holes and the
// bytes it marks as used are its size.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "basic.h"

namespace {

// Parses a packed attribute record into a tree of nodes, lets the tree be changed, and writes it
// out again as one new block without gaps. Both public functions take the same path: parse fills
// the tree through parseLevel, and rebuild lays it out through writeLevel, which computes each
// offset and length of blobs and sub-records afresh. Offsets count from the start of the whole
// record, also inside sub-records. The old block is freed only once the new one exists, so after a
// success every pointer into the old record is stale.
constexpr uint16_t kBlob = 2;
constexpr uint16_t kRecord = 8;
constexpr uint16_t kPointerArray = 41;
constexpr std::size_t kHead = 12;
constexpr std::size_t kEntry = 10;
constexpr int kMaxDepth = 16;

// One entry in parsed form. Blobs and pointer arrays keep their bytes in `data` and sub-records
// their entries in `sub`; for other types `length` and `value` are carried over unchanged. A
// default node has type 0, which is how added entries start.
struct Node {
    uint16_t type = 0;
    uint32_t length = 0;
    uint32_t value = 0;
    std::size_t position = 0; // of the entry's 10 bytes in the parsed record
    std::vector<unsigned char> data;
    std::vector<Node> sub;
};

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Writes the lowest byte first, as get32 reads it, so the layout does not depend on the machine's
// byte order or alignment.
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool isData(uint16_t type) {
    return type == kBlob || type == kPointerArray;
}

// Reads `count` entries at `at`; entries and data that lie outside the record are dropped.
void parseLevel(const unsigned char* r, std::size_t total, std::size_t at, uint32_t count, int depth,
                std::vector<Node>& out) {
    for (uint32_t i = 0; i < count; ++i) {
        std::size_t pos = at + kEntry * i;
        if (pos + kEntry > total) break;
        Node n;
        n.position = pos;
        n.type = static_cast<uint16_t>(r[pos] | r[pos + 1] << 8);
        n.length = get32(r + pos + 2);
        n.value = get32(r + pos + 6);
        if (isData(n.type)) {
            // Written as a subtraction because value plus length could overflow 32 bits. An entry
            // that fails the test stays in the level with empty data, and writeLevel then gives it
            // length 0 and offset 0.
            if (n.value && n.length && n.value <= total && n.length <= total - n.value)
                n.data.assign(r + n.value, r + n.value + n.length);
        } else if (n.type == kRecord) {
            // A sub-record starts with its 4-byte entry count, and its entries follow directly.
            // The depth limit ends the recursion for a record whose offsets lead back into itself.
            if (n.value && n.length && n.value + 4 <= total && depth < kMaxDepth)
                parseLevel(r, total, n.value + 4, get32(r + n.value), depth + 1, n.sub);
        }
        out.push_back(std::move(n));
    }
}

// Fills the entry slots at `at`, which the caller has already reserved, and appends the data they
// refer to at the end of `buf`. For example, a top level with one 5-byte blob reserves 12 + 10 =
// 22 bytes; the blob goes to offset 22 and the record ends at 27.
void writeLevel(std::vector<unsigned char>& buf, std::size_t at, const std::vector<Node>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Node& n = entries[i];
        uint32_t length = n.length, value = n.value;
        if (isData(n.type)) {
            length = static_cast<uint32_t>(n.data.size());
            value = 0;
            if (!n.data.empty()) {
                value = static_cast<uint32_t>(buf.size());
                buf.insert(buf.end(), n.data.begin(), n.data.end());
            }
        } else if (n.type == kRecord) {
            length = 0;
            value = 0;
            if (!n.sub.empty()) {
                std::size_t start = buf.size();
                // Reserves the count and all the slots before recursing, so that the sub-record's
                // own data lands behind them. With 2 entries this takes 4 + 20 = 24 bytes.
                buf.resize(start + 4 + kEntry * n.sub.size(), 0);
                put32(buf.data() + start, static_cast<uint32_t>(n.sub.size()));
                writeLevel(buf, start + 4, n.sub);
                value = static_cast<uint32_t>(start);
                // Covers the count, the slots and everything nested below, since the recursion has
                // appended all of it by now.
                length = static_cast<uint32_t>(buf.size() - start);
            }
        }
        // Taken only after the appends: growing `buf` may move its storage, and a pointer fetched
        // earlier would dangle.
        unsigned char* p = buf.data() + at + kEntry * i;
        p[0] = static_cast<unsigned char>(n.type);
        p[1] = static_cast<unsigned char>(n.type >> 8);
        put32(p + 2, length);
        put32(p + 6, value);
    }
}

// Searches depth first by the entry's offset in the parsed record. Added nodes have position 0, so
// a search must come before any resize, and offset 0 is not a usable key.
Node* findEntry(std::vector<Node>& level, std::size_t position) {
    for (Node& n : level) {
        if (n.position == position) return &n;
        if (Node* inner = findEntry(n.sub, position)) return inner;
    }
    return nullptr;
}

// The record as a new compact block; none when it cannot be allocated.
AttributeRecord* rebuild(const std::vector<Node>& top) {
    std::vector<unsigned char> buf(kHead + kEntry * top.size(), 0);
    put32(buf.data() + 8, static_cast<uint32_t>(top.size()));
    writeLevel(buf, kHead, top);
    // Bytes 0 to 3 and 4 to 7 of the head both receive the full size, as the rebuilt block has no
    // spare room; bytes 8 to 11 hold the number of top entries.
    put32(buf.data(), static_cast<uint32_t>(buf.size()));
    put32(buf.data() + 4, static_cast<uint32_t>(buf.size()));
    void* block = Malloc(buf.size());
    if (!block) return nullptr;
    std::memcpy(block, buf.data(), buf.size());
    return static_cast<AttributeRecord*>(block);
}

// Trusts the size in the first four bytes, so the block must really be that long. Fails only when
// that size is smaller than the head.
bool parse(const AttributeRecord* record, std::vector<Node>& top) {
    const auto* r = reinterpret_cast<const unsigned char*>(record);
    uint32_t total = get32(r);
    if (total < kHead) return false;
    parseLevel(r, total, kHead, get32(r + 8), 0, top);
    return true;
}

} // namespace

// Grows one entry to at least `size`, counted in entries for a record and in bytes for blobs and
// pointer arrays; it never shrinks one. On success the old record is freed and the caller must use
// the answer and look up its entry again. None means failure, with the old record still valid and
// still the caller's.
AttributeRecord* SYSattributRecordMinsize(AttributeRecord* record, void* entry, std::size_t size) noexcept {
    if (!record || !entry) return nullptr;
    try {
        std::vector<Node> top;
        if (!parse(record, top)) return nullptr;
        auto offset = static_cast<std::size_t>(static_cast<unsigned char*>(entry) -
                                               reinterpret_cast<unsigned char*>(record));
        // An `entry` equal to the record's own address means the top level itself; otherwise it
        // must point to the first byte of an entry.
        if (offset == 0) {
            if (top.size() < size) top.resize(size);
        } else {
            Node* n = findEntry(top, offset);
            if (!n) return nullptr;
            if (n->type == kRecord) {
                if (n->sub.size() < size) n->sub.resize(size);
            } else if (isData(n->type)) {
                if (n->data.size() < size) n->data.resize(size, 0);
            } else {
                return nullptr;
            }
        }
        AttributeRecord* grown = rebuild(top);
        if (!grown) return nullptr;
        Free(record);
        return grown;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Rewrites the record without unused space. When it cannot be parsed or memory runs out, the same
// record comes back, so the caller can always replace its pointer by the answer.
AttributeRecord* SYSattributRecordReorg(AttributeRecord* record) noexcept {
    if (!record) return nullptr;
    try {
        std::vector<Node> top;
        if (!parse(record, top)) return record;
        AttributeRecord* compact = rebuild(top);
        if (!compact) return record;
        Free(record);
        return compact;
    } catch (const std::bad_alloc&) {
        return record;
    }
}
