// objref routines that read and change the work file.
#include <cstring>

#include "support/raba/objrefdb.h"

namespace {
constexpr int kOutOfMemory = 407;

// Walks the string elements alone, so an object without strings adds 0 to the total.
int stringsOf(DBObject* o) {
    int n = 0;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        ++n;
    return n;
}
} // namespace

int objref_countSelectedStrings(WorkFile* ctx) noexcept {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        n += stringsOf(o);
    return n;
}

// Counts first, then walks the selection again in the same order to fill the array. Only the array
// belongs to the caller; its entries point at the strings of the work file.
bool objref_selectedStringsArray(WorkFile* ctx, DBString*** strings, int* count) noexcept {
    if (strings) *strings = nullptr;
    if (count) *count = 0;
    int n = objref_countSelectedStrings(ctx);
    if (n == 0) return true;
    auto* array = static_cast<DBString**>(Calloc(static_cast<std::size_t>(n), sizeof(DBString*)));
    if (!array) {
        SYSerrorMessage(ctx, kOutOfMemory);
        return false;
    }
    int filled = 0;
    // Both loops also stop at n, so the second walk cannot write beyond what the first one
    // counted.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && filled < n; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && filled < n; s = DBnextStringElementOfObject(s))
            array[filled++] = s;
    // Without an output for the array it is freed here, and the caller still gets the count.
    if (!strings) {
        Free(array);
    } else {
        *strings = array;
    }
    if (count) *count = filled;
    return true;
}

bool objref_pointXY(DBPoint* point, double* x, double* y) noexcept {
    PointSettings r{};
    // The read call answers 0 for success. Both outputs are written only after it, and either may
    // be null.
    if (!point || DBreturnPointSettings(point, &r, 1) != 0) return false;
    if (x) *x = r.x;
    if (y) *y = r.y;
    return true;
}

bool objref_firstSymbolXY(DBObject* object, double* x, double* y) noexcept {
    DBSymbol* s = object ? DBfirstSymbolElementOfObject(object) : nullptr;
    SymbolSettings ss{};
    if (!s || DBreturnSymbolSettings(s, &ss, 1) != 0) return false;
    if (x) *x = ss.x;
    if (y) *y = ss.y;
    return true;
}

bool objref_setPointXY(DBPoint* point, double x, double y) noexcept {
    // The settings are read first so that the record handed to the modify call holds the point's
    // current values in every field except x and y.
    PointSettings r{};
    if (!point || DBreturnPointSettings(point, &r, 1) != 0) return false;
    r.x = x;
    r.y = y;
    return DBmodifyPointSettings(point, PM_COORDS, &r, 1) == 0;
}

// An unreadable point gives 0, which matches none of the four tests below, so each of them answers
// false for it.
int objref_pointLinkCode(DBPoint* point) noexcept {
    PointSettings r{};
    if (!point || DBreturnPointSettings(point, &r, 1) != 0) return 0;
    return r.linkCode;
}
bool objref_isLinkCode1(DBPoint* point) noexcept {
    return objref_pointLinkCode(point) == 1;
}
bool objref_isArcPoint(DBPoint* point) noexcept {
    return objref_pointLinkCode(point) == 2;
}
bool objref_isLinkCode3(DBPoint* point) noexcept {
    return objref_pointLinkCode(point) == 3;
}
bool objref_isLinkCode4(DBPoint* point) noexcept {
    return objref_pointLinkCode(point) == 4;
}

bool objref_isClosedString(DBElement* string) noexcept {
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    double x1, y1, x2, y2;
    if (!first || !last || !objref_pointXY(first, &x1, &y1) || !objref_pointXY(last, &x2, &y2)) return false;
    // GEOcmpPoints answers non-zero for equal points, the reverse of the read calls above, where 0
    // is the good result.
    return GEOcmpPoints(x1, y1, x2, y2) != 0;
}

bool objref_addSymbolObject(WorkFile* ctx, double x, double y, int32_t keys, int16_t number) noexcept {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) return false;
    int16_t pair[2];
    // Splits the 32-bit value into two 16-bit words in memory order; with the low word first,
    // 0x00050003 gives 3 and 5. The count of 1 below passes on only the first. memcpy avoids
    // reading the int32_t through a pointer of another type.
    std::memcpy(pair, &keys, sizeof pair);
    DBObject* object = DBaddObject(plan, pair, 1);
    if (!object) return false;
    return DBaddSymbol(object, number, x, y, 0.0, 0.0f, 1.0f) != nullptr;
}
