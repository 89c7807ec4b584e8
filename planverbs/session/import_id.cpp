// WriteImportID: gives objects an identifier derived from their content, so that objects imported twice from
// the same source data receive the same identifier and later comparisons and updates find them again.
//
// The identifier is the first 8 bytes of the MD5 digest of a 104-byte block: up to 10 object keys as 32-bit
// integers, then four positions of the object's first string (its first two and last two points), or the
// position of its first symbol or text. Bytes are laid out little-endian whatever the machine, so the
// identifiers agree across platforms. Bit 30 of the first word marks the identifier as assigned.
#include <cstdint>
#include <cstring>

#include "core.h"

namespace {

constexpr std::size_t kBlockSize = 104;
constexpr int kKeys = 10;

void putWord(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putDouble(unsigned char* at, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void putPosition(unsigned char* block, int index, double x, double y) {
    putDouble(block + 40 + 16 * index, x);
    putDouble(block + 48 + 16 * index, y);
}

bool putPoint(unsigned char* block, int index, DBPoint* point) {
    PointSettings p{};
    if (!point || DBreturnPointSettings(point, &p, 1) != 0) return false;
    putPosition(block, index, p.x, p.y);
    return true;
}

// The positions of the object's geometry; false when it has none to give (no string, symbol or text, or a
// string of fewer than two points).
bool putGeometry(DBObject* object, unsigned char* block) {
    if (DBString* s = DBfirstStringElementOfObject(object)) {
        DBPoint* first = DBfirstPointOfString(s);
        DBPoint* second = first ? DBnextPointOfString(first) : nullptr;
        DBPoint* last = DBlastPointOfString(s);
        DBPoint* beforeLast = last ? DBpreviousPointOfString(last) : nullptr;
        if (!first || !second || !last || !beforeLast) return false;
        return putPoint(block, 0, first) && putPoint(block, 1, second) && putPoint(block, 2, beforeLast) &&
               putPoint(block, 3, last);
    }
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (DBreturnPointerTyp(e) == PT_SYMBOL) {
            SymbolSettings s{};
            if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) != 0) return false;
            putPosition(block, 0, s.x, s.y);
            return true;
        }
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (DBreturnPointerTyp(e) == PT_TEXT) {
            TextSettings t{};
            if (DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) != 0) return false;
            putPosition(block, 0, t.x, t.y);
            return true;
        }
    return false;
}

void importid_write(DBObject* object) {
    unsigned char block[kBlockSize] = {};
    int16_t keys[kKeys] = {};
    int count = kKeys;
    if (DBreturnObjectKeys(object, &count, keys) != 0) count = 0;
    for (int i = 0; i < count && i < kKeys; ++i)
        putWord(block + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(keys[i])));
    if (!putGeometry(object, block)) return;
    unsigned char digest[16];
    if (SYShashMD5(digest, block, kBlockSize) != 0) return;
    uint32_t d0 = 0, d1 = 0;
    for (int i = 0; i < 4; ++i) {
        d0 |= static_cast<uint32_t>(digest[i]) << (8 * i);
        d1 |= static_cast<uint32_t>(digest[4 + i]) << (8 * i);
    }
    ObjectSettings s{};
    if (DBreturnObjectSettings(object, &s, 1) != 0) return;
    s.idFirst = (d1 | 0x40000000u) & 0x7FFFFFFFu;
    s.idSecond = d0;
    DBmodifyObjectSettings(object, OM_ID, &s, 1);
}

} // namespace

TERVALO_EXPORT CommandResult WriteImportID(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            importid_write(o);
        return 0;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return ERR_NO_OBJECT;
    importid_write(object);
    return 0;
}
