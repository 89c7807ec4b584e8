// Elements and points: creation, their settings records with field masks, texts, information elements and
// information records.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/utf8.h"
#include "internal/workbench.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// Null here stands for a null, dead or differently typed handle as far as callers are concerned:
// the public functions below test the result of these narrowing helpers before they touch a field.
StringRec* str(const DBItem* p) {
    return as<StringRec>(p, PT_STRING);
}
TextRec* text(const DBItem* p) {
    return as<TextRec>(p, PT_TEXT);
}
SymbolRec* sym(const DBItem* p) {
    return as<SymbolRec>(p, PT_SYMBOL);
}
PointElemRec* pel(const DBItem* p) {
    return as<PointElemRec>(p, PT_POINTELEMENT);
}
RasterRec* ras(const DBItem* p) {
    return as<RasterRec>(p, PT_RASTER);
}
InfoRec* info(const DBItem* p) {
    return as<InfoRec>(p, PT_INFO);
}

// Follows plan and segment without a test, so it is for an object that lies on a plan. Elements in
// undo snapshots go through modelOfElement instead.
Model& modelOfObject(ObjectRec* o) {
    return *o->plan->segment->model;
}

// Sets the reference point of a single-point element.
void referencePoint(Model& m, DBElement* e, double x, double y, double z, int16_t dimension) {
    // Appends rather than overwrites, so it may run once per element, right after creation. A
    // second call would add a second point, while readers such as DBreturnTextSettings look at
    // index 0.
    PointData d;
    d.x = x;
    d.y = y;
    d.z = z;
    d.dimension = dimension;
    d.linkCode = 3;
    appendPoints(m, pointChain(e), 1, &d);
}

// The model of a live element, also of one in an undo snapshot (whose object has no plan).
Model& modelOfElement(const DBElement* e) {
    const ObjectRec* o = ec(e)->owner;
    // An owner without a plan has no path to its segment, so the model is then looked up from the
    // element itself. Dereferencing the plan here would fail for snapshot elements.
    return o && o->plan ? *o->plan->segment->model : *modelOfItem(e);
}

// Growing the extent is enough when a point is added, as the box can then only get larger. Moves
// and deletions call staleExtent instead, because they may have to shrink it.
void afterGeometry(ObjectRec* o, double x, double y) {
    growExtent(o, x, y);
    markChanged(o);
}

// The pair is allocated at the first write, so an element without own colours carries just a null
// pointer. Index 0 is the line colour, index 1 the area colour. The allocation can throw, which is
// why callers stay inside their try block.
ColourSet* coloursOf(std::unique_ptr<ColourSet[]>& c) {
    if (!c) {
        c = std::make_unique<ColourSet[]>(2);
        std::memset(c.get(), 0, 2 * sizeof(ColourSet));
    }
    return c.get();
}

void fillPoint(const PointBlock* b, uint32_t i, PointSettings* r) {
    // Field by field from the columns: a whole PointData in between would be written in pieces and read in
    // wider words, which the processor cannot forward from its store buffer.
    std::memset(r, 0, sizeof *r);
    // Coordinates and link code are read for each point; what follows the early return depends on
    // optional columns.
    r->x = b->x(i);
    r->y = b->y(i);
    r->linkCode = b->link(i);
    // A block whose optional columns are at most handles and links has nothing more to give, so
    // the other fields keep the zeros just written. The record count is not filled here either:
    // DBreturnPointSettings counts it up from that zero.
    if (!(b->columns() & ~uint32_t{PCOL_HANDLES | PCOL_LINKS})) return;
    r->z = b->z(i);
    r->dimension = b->dimension(i);
    r->pointClass = b->pointClass(i);
    r->pointSymbol = b->symbol(i);
    r->idFirst = b->idFirst(i);
    r->idSecond = b->idSecond(i);
}

void copyText(char* dst, std::size_t room, const std::string& s) {
    SYSstrlcpy(dst, s.c_str(), room);
}
} // namespace

// ---- Strings and points ----
DBString* DBaddString(DBItem* owner, int dimension, int dky, int dka) noexcept {
    // Lives until the function returns and so spans the lookup, the undo copy and the change.
    // These guards nest: DBaddStringExisting holds one while it calls this function.
    ModelChange change;
    ObjectRec* o = objectOfOwner(owner);
    if (!o) return nullptr;
    // Must come before the first change to the object. Called after linkElement, it would keep a
    // state that already contains the new string.
    keepForUndo(o);
    try {
        StringRec* s = modelOfObject(o).strings.make();
        s->c.kind = PT_STRING;
        s->dimension = static_cast<int16_t>(dimension);
        s->dky = static_cast<uint16_t>(dky);
        s->dka = static_cast<uint16_t>(dka);
        linkElement(o, s);
        markChanged(o);
        return s;
    } catch (...) {
        return nullptr;
    }
}
// The ids arrive as second, then first, the reverse of the order in the settings records. Both are
// uint32_t, so swapped arguments compile without complaint.
DBString* DBaddStringExisting(DBObject* object, int dimension, int dky, int dka, uint32_t second,
                              uint32_t first) noexcept {
    ModelChange change;
    DBString* s = DBaddString(object, dimension, dky, dka);
    // The ids go in after DBaddString has linked the string; a null result is passed on with
    // nothing to set.
    if (s) {
        ec(s)->idFirst = first;
        ec(s)->idSecond = second;
    }
    return s;
}

// The kind is checked before pointChain is asked, so a dead handle or an item that is no element
// ends here with null.
DBPoint* DBfirstPointOfString(DBElement* e) noexcept {
    uint16_t k = liveKind(e);
    if (!isElementKind(k)) return nullptr;
    return pointHandle(pointChain(e), 0);
}
DBPoint* DBnextPointOfString(DBPoint* p) noexcept {
    return stepPoint(p, 1);
}
DBPoint* DBpreviousPointOfString(DBPoint* p) noexcept {
    return stepPoint(p, -1);
}
DBPoint* DBlastPointOfString(DBElement* e) noexcept {
    if (!isElementKind(liveKind(e))) return nullptr;
    ChainRef c = pointChain(e);
    uint32_t n = c.size();
    // The test for an empty chain keeps n - 1 from wrapping round to 4294967295.
    return n ? pointHandle(c, n - 1) : nullptr;
}

namespace {
// Strings and rasters may grow. Texts, symbols and point elements get one reference point at
// creation, and the functions that add, insert or copy points refuse them.
bool takesPoints(uint16_t k) {
    return k == PT_STRING || k == PT_RASTER;
}

// A new point at index `at` of the chain; the point, or none with the chain as it was.
DBPoint* placePoint(ChainRef c, uint32_t at, const PointData& d) {
    ObjectRec* o = ec(c.owner)->owner;
    if (!o) return nullptr;
    // Kept before the insertion, so that undo returns to the chain without the new point.
    keepForUndo(o);
    Model& m = modelOfElement(c.owner);
    insertPoint(m, c, at, d);
    // The handle can be asked for only now, since before the insertion index `at` named another
    // point or none. If no handle can be had, the point is taken out again and neither extent nor
    // change mark is touched.
    DBPoint* p = pointHandle(c, at);
    if (!p) {
        erasePoints(m, c, at, 1);
        return nullptr;
    }
    afterGeometry(o, d.x, d.y);
    return p;
}
// Packs loose arguments into a point record. Link code and class are narrowed to eight bits and
// symbol and dimension to sixteen without a range check, so a link code of 259 is stored as 3.
PointData pointData(const double xyz[3], int linkCode, int pointSymbol, int pointClass, int dimension) {
    PointData d;
    d.x = xyz[0];
    d.y = xyz[1];
    // With dimension 0 the third value is not even read: two doubles suffice then, and a height of
    // 12.5 passed along with dimension 0 is stored as 0.
    d.z = dimension ? xyz[2] : 0.0;
    d.linkCode = static_cast<uint8_t>(linkCode);
    d.pointSymbol = static_cast<int16_t>(pointSymbol);
    d.pointClass = static_cast<uint8_t>(pointClass);
    d.dimension = static_cast<int16_t>(dimension);
    return d;
}
} // namespace

// Appends by inserting at index size(). The last two arguments are accepted and ignored.
DBPoint* DBaddPointExisting(DBItem* string, const double xyz[3], int linkCode, int pointSymbol,
                            int pointClass, int dimension, int, int) noexcept {
    ModelChange change;
    DBElement* e = asElement(string);
    if (!e || !xyz || !takesPoints(ec(e)->kind)) return nullptr;
    try {
        ChainRef c = pointChain(e);
        return placePoint(c, c.size(), pointData(xyz, linkCode, pointSymbol, pointClass, dimension));
    } catch (...) {
        return nullptr;
    }
}
// Takes just the coordinates from the settings record. Its own link code, symbol, class and
// dimension are passed over in favour of the arguments.
DBPoint* DBaddPointExisting(DBItem* string, const PointSettings* pt, int linkCode, int pointSymbol,
                            int pointClass, int dimension, int r1, int r2) noexcept {
    ModelChange change;
    if (!pt) return nullptr;
    double xyz[3] = {pt->x, pt->y, pt->z};
    return DBaddPointExisting(string, xyz, linkCode, pointSymbol, pointClass, dimension, r1, r2);
}
// Adds all points or none and returns the last of them, not the first. The xyz array holds three
// doubles per point; with dimension 0 the third is skipped but still takes its place.
DBPoint* DBaddPointsExisting(DBItem* string, int count, const double* xyz, const uint8_t* linkCodes,
                             int dimension) noexcept {
    ModelChange change;
    DBElement* e = asElement(string);
    if (!e || !xyz || count <= 0 || !takesPoints(ec(e)->kind)) return nullptr;
    ObjectRec* o = ec(e)->owner;
    if (!o) return nullptr;
    // One undo copy for the whole batch, where single calls would ask for one with each point.
    keepForUndo(o);
    try {
        Model& m = modelOfElement(e);
        ChainRef c = pointChain(e);
        // One check of the handle, then the points go in at once.
        std::vector<PointData> d(static_cast<std::size_t>(count));
        const int16_t dim = static_cast<int16_t>(dimension);
        for (int i = 0; i < count; ++i) {
            PointData& q = d[static_cast<std::size_t>(i)];
            q.x = xyz[3 * i];
            q.y = xyz[3 * i + 1];
            q.z = dimension ? xyz[3 * i + 2] : 0.0;
            // Without link codes each new point gets 1, the first one too, so none of them is
            // marked as a new start, for which makeFrame uses 3.
            q.linkCode = linkCodes ? linkCodes[i] : 1;
            q.dimension = dim;
        }
        appendPoints(m, c, static_cast<uint32_t>(count), d.data());
        // Asking for the last handle stands for the whole batch. If it fails, the tail is cut off
        // again: 4 points appended to 10 make 14, and the 4 from index 10 go.
        DBPoint* last = pointHandle(c, c.size() - 1);
        if (!last) {
            erasePoints(m, c, c.size() - static_cast<uint32_t>(count), static_cast<uint32_t>(count));
            return nullptr;
        }
        // Runs after the handle is secured, so a batch that was taken back leaves the extent as it
        // was. The change mark is set once, behind the loop.
        for (const PointData& q : d)
            growExtent(o, q.x, q.y);
        markChanged(o);
        return last;
    } catch (...) {
        return nullptr;
    }
}
// Returns the full number of points whatever the room, so a call with room 0 tells how large the
// arrays must be. With 10 points and room 4 it fills 4 and returns 10. No element gives -1, an
// element without a point block 0.
int DBreturnStringPoints(const DBItem* element, double* xyz, uint8_t* linkCodes, int room) noexcept {
    DBElement* e = asElement(element);
    if (!e) return -1;
    const PointBlock* b = pointsOf(e);
    if (!b) return 0;
    // Room counts points, not doubles: xyz needs three doubles for each. A negative room is turned
    // into 0 before the cast, which would otherwise make it huge.
    uint32_t n = room > 0 ? std::min<uint32_t>(b->count, static_cast<uint32_t>(room)) : 0;
    if (xyz && n) {
        const double* xy = b->xy();
        // A block without the height column holds flat points; their third value is written as
        // 0.0, so the caller's array is complete either way.
        const double* zs = b->has(PCOL_Z) ? b->zs() : nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            xyz[3 * i] = xy[2 * i];
            xyz[3 * i + 1] = xy[2 * i + 1];
            xyz[3 * i + 2] = zs ? zs[i] : 0.0;
        }
    }
    if (linkCodes && n) {
        // Link codes are stored as a column only where needed. Without it they follow from the
        // index through plainLink, so the caller sees no difference. The copy can use n as its
        // size because a code is one byte.
        if (b->has(PCOL_LINKS))
            std::memcpy(linkCodes, b->links(), n);
        else
            for (uint32_t i = 0; i < n; ++i)
                linkCodes[i] = PointBlock::plainLink(i);
    }
    return static_cast<int>(b->count);
}
// The new point takes index + 1, so inserting behind the last point appends. The chain comes from
// the point itself, which is why no element is passed.
DBPoint* DBinsertPoint(DBPoint* after, const double xyz[3], int linkCode, int pointSymbol, int pointClass,
                       int dimension) noexcept {
    ModelChange change;
    PointPlace at;
    if (!livePoint(after, at) || !xyz || !takesPoints(ec(at.owner)->kind)) return nullptr;
    try {
        return placePoint(at.chain(), at.index + 1,
                          pointData(xyz, linkCode, pointSymbol, pointClass, dimension));
    } catch (...) {
        return nullptr;
    }
}
// Inserts before the first point, at index 0, which also works for an empty string. Unlike the
// overload that takes a point, it accepts strings but no rasters.
DBPoint* DBinsertPoint(DBString* string, const double xyz[3], int linkCode, int pointSymbol, int pointClass,
                       int dimension) noexcept {
    ModelChange change;
    StringRec* s = str(string);
    if (!s || !xyz) return nullptr;
    try {
        return placePoint(pointChain(s), 0, pointData(xyz, linkCode, pointSymbol, pointClass, dimension));
    } catch (...) {
        return nullptr;
    }
}
DBPoint* DBinsertPoint(DBPoint* after, const PointSettings* pt, int linkCode, int pointSymbol, int pointClass,
                       int dimension) noexcept {
    ModelChange change;
    if (!pt) return nullptr;
    double xyz[3] = {pt->x, pt->y, pt->z};
    return DBinsertPoint(after, xyz, linkCode, pointSymbol, pointClass, dimension);
}
// As with the other overloads that take a settings record, only x, y and z are read from it.
DBPoint* DBinsertPoint(DBString* string, const PointSettings* pt, int linkCode, int pointSymbol,
                       int pointClass, int dimension) noexcept {
    ModelChange change;
    if (!pt) return nullptr;
    double xyz[3] = {pt->x, pt->y, pt->z};
    return DBinsertPoint(string, xyz, linkCode, pointSymbol, pointClass, dimension);
}
// Appends a copy to the end of the target, which may belong to another object, and then copies the
// information records of the source to the new handle.
DBPoint* DBcopyPoint(DBPoint* p, DBItem* string) noexcept {
    ModelChange change;
    PointPlace at;
    DBElement* e = asElement(string);
    if (!livePoint(p, at) || !e || !takesPoints(ec(e)->kind)) return nullptr;
    try {
        // Read before the target grows: it may be the point's own chain.
        PointData d = at.block()->get(at.index);
        ChainRef c = pointChain(e);
        DBPoint* q = placePoint(c, c.size(), d);
        if (!q) return nullptr;
        copyRecords(modelOfElement(e), p, q);
        return q;
    } catch (...) {
        return nullptr;
    }
}
// Deletes `count` points from `first` onwards. A count of 0 passes the check and reports success;
// a negative one gets the same error code as a dead point.
int DBdeletePoint(DBPoint* first, int count) noexcept {
    ModelChange change;
    PointPlace at;
    Model* m = nullptr;
    if (!livePoint(first, at, &m) || count < 0) return ERR_NO_POINT;
    ObjectRec* o = ec(at.owner)->owner;
    keepForUndo(o);
    erasePoints(*m, at.chain(), at.index, static_cast<uint32_t>(count));
    // A deleted point may have been the one that set the edge of the extent, and growExtent cannot
    // take an edge back.
    staleExtent(o);
    markChanged(o);
    afterDeletion(*m, nullptr, false);
    return 0;
}

// Returns 0 on success and 1 on a bad handle or null record, as the other settings functions here
// do; on failure the record is left untouched.
int DBreturnStringSettings(const DBString* string, StringSettings* r, int) noexcept {
    StringRec* s = str(string);
    if (!s || !r) return 1;
    // Zeroed first, so a string without own colours reports zero colour sets and not what the
    // caller's memory held before.
    std::memset(r, 0, sizeof *r);
    r->dimension = s->dimension;
    r->idFirst = s->c.idFirst;
    r->idSecond = s->c.idSecond;
    r->dky = s->dky;
    r->dka = s->dka;
    if (s->colours) {
        r->lineColour = s->colours[0];
        r->areaColour = s->colours[1];
    }
    r->hatching = s->hatching;
    r->sysFlags = s->c.sysFlags;
    r->pointCount = static_cast<int32_t>(pointChain(s).size());
    return 0;
}
// Only the groups named in the mask are written, so a caller may leave the rest of the record
// unset. Dimension and point count have no branch here, and values given for them are ignored.
int DBmodifyStringSettings(DBString* string, uint32_t mask, const StringSettings* r, int) noexcept {
    ModelChange change;
    StringRec* s = str(string);
    if (!s || !r) return 1;
    keepForUndo(s->c.owner);
    try {
        if (mask & STM_DKY) s->dky = r->dky;
        if (mask & STM_DKA) s->dka = r->dka;
        // Line colour, area colour and hatching change as one group, so a caller who wants a new
        // hatching must fill in the current colours as well. The allocation comes first: if it
        // throws, none of the three has changed.
        if (mask & STM_DISPLAY) {
            ColourSet* c = coloursOf(s->colours);
            c[0] = r->lineColour;
            c[1] = r->areaColour;
            s->hatching = r->hatching;
        }
        if (mask & STM_ID) {
            s->c.idFirst = r->idFirst;
            s->c.idSecond = r->idSecond;
        }
        if (mask & STM_SYSFLAGS) s->c.sysFlags = r->sysFlags;
    } catch (...) {
        return 1;
    }
    markChanged(s->c.owner);
    return 0;
}

int DBreturnPointSettings(const DBPoint* p, PointSettings* r, int) noexcept {
    PointPlace at;
    if (!r || !findPoint(p, at)) return 1;
    fillPoint(at.block(), at.index, r);
    // The model only when some point of the process has records: a walk asks for every point.
    Model* m = nullptr;
    // The counter is just a cheap filter in front of the map lookup: while it is 0, no record can
    // be found and the model need not be resolved. The lookup decides, so a count that stems from
    // other points costs time but gives no wrong number.
    if (g_pointsWithRecords.load(std::memory_order_relaxed) && livePoint(p, at, &m)) {
        auto it = m->infoRecords.find(p);
        if (it != m->infoRecords.end())
            for (InfoRecordRec* x = it->second.first; x; x = x->next)
                ++r->infoRecordCount;
    }
    return 0;
}
// The usual way is to fill the record with DBreturnPointSettings, change some fields and name
// those in the mask. Ids and record count have no branch here.
int DBmodifyPointSettings(DBPoint* p, uint32_t mask, const PointSettings* r, int) noexcept {
    ModelChange change;
    PointPlace at;
    Model* m = nullptr;
    if (!r || !livePoint(p, at, &m)) return 1;
    keepForUndo(ec(at.owner)->owner);
    ChainRef c = at.chain();
    try {
        // Coordinates bring the dimension with them, so r->dimension must be filled in even when
        // the point is just moved.
        if (mask & PM_COORDS) {
            setCoordinates(*m, c, at.index, r->x, r->y, r->z);
            setDimension(*m, c, at.index, r->dimension);
        }
        if (mask & PM_LINK) setLink(*m, c, at.index, r->linkCode);
        if (mask & PM_CLASS) setPointClass(*m, c, at.index, r->pointClass);
        if (mask & PM_SYMBOL) setPointSymbol(*m, c, at.index, r->pointSymbol);
    } catch (...) {
        return 1;
    }
    ObjectRec* o = ec(at.owner)->owner;
    // Link code, class and symbol do not move the point, so the extent needs a new calculation
    // only after a change of coordinates.
    if (mask & PM_COORDS) staleExtent(o);
    markChanged(o);
    return 0;
}

// ---- Texts ----
DBText* DBaddText(DBItem* owner, int dky, double x, double y, double z, float angle, float beta, int dka,
                  int font, int size, double length, const char* content, DBText* previous, int attributeText,
                  int mode) noexcept {
    ModelChange change;
    ObjectRec* o = objectOfOwner(owner);
    if (!o) return nullptr;
    keepForUndo(o);
    try {
        Model& m = modelOfObject(o);
        TextRec* t = m.texts.make();
        t->c.kind = PT_TEXT;
        t->dky = static_cast<uint16_t>(dky);
        t->dka = static_cast<uint16_t>(dka);
        t->font = static_cast<uint16_t>(font);
        t->size = static_cast<uint16_t>(size);
        t->mode = static_cast<uint16_t>(mode);
        t->angle = angle;
        t->beta = beta;
        t->length = length;
        // Any nonzero argument becomes bit 0, which expand and liveTextParts test before they look
        // for placeholders. Other flag bits start as 0 and can be set through
        // DBmodifyTextSettings.
        t->flags = attributeText ? 1 : 0;
        t->text = content ? content : "";
        // A handle that is not a live text is dropped silently; the new text is then created
        // without a predecessor.
        t->previous = text(previous) ? previous : nullptr;
        linkElement(o, t);
        // The height is stored although the dimension is 0, unlike in pointData, where dimension 0
        // discards it.
        referencePoint(m, t, x, y, z, 0);
        afterGeometry(o, x, y);
        return t;
    } catch (...) {
        return nullptr;
    }
}

namespace {
// Counts characters by leaving out the UTF-8 continuation bytes, which have the bit pattern
// 10xxxxxx. "Grüße" has 7 bytes, two of them continuations, and counts as 5.
uint32_t utf8Count(const std::string& s) {
    uint32_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
// Cuts at a character boundary so that `room` bytes with the NUL hold it.
std::size_t cutLength(const std::string& s, std::size_t room) {
    // Room 0 has no space even for the NUL. Callers write that NUL at the returned index, so they
    // check for a positive room first.
    if (room == 0) return 0;
    std::size_t n = std::min(s.size(), room - 1);
    // Steps back while the first byte left out is a continuation byte. "aü" has 3 bytes; with room
    // 3 the cut starts at 2, finds the second half of the ü there and moves to 1, leaving "a". A
    // string that fits whole skips the loop.
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}
} // namespace

// Level decides how much is computed: from 2 on the outline corners, from 3 on the anchor as well.
// Below that the record holds the stored values and the character count.
int DBreturnTextSettings(const DBText* tx, TextSettings* r, int level) noexcept {
    TextRec* t = text(tx);
    if (!t || !r) return 1;
    std::memset(r, 0, sizeof *r);
    r->flags = t->flags;
    r->idFirst = t->c.idFirst;
    r->idSecond = t->c.idSecond;
    r->dky = t->dky;
    r->dka = t->dka;
    r->font = t->font;
    r->mode = t->mode;
    r->size = t->size;
    if (const PointBlock* b = t->points; b && b->count) {
        r->x = b->x(0);
        r->y = b->y(0);
        r->z = b->z(0);
    }
    r->angle = t->angle;
    r->beta = t->beta;
    r->length = t->length;
    r->baseWord1 = t->baseWord1;
    r->baseWord2 = t->baseWord2;
    // A base string that has been deleted is reported as null. Its ids are still returned below,
    // as they are kept in the text itself.
    r->baseString = liveKind(t->baseString) == PT_STRING ? t->baseString : nullptr;
    r->baseIdFirst = t->baseIdFirst;
    r->baseIdSecond = t->baseIdSecond;
    r->previous = liveKind(t->previous) == PT_TEXT ? t->previous : nullptr;
    // Counts the stored text, so in an attribute text the characters of "%name%" count and not
    // those of the value shown. The estimated width below rests on this number.
    r->characterCount = utf8Count(t->text);
    if (t->colours) {
        r->lineColour = t->colours[0];
        r->areaColour = t->colours[1];
    }
    r->sysFlags = t->c.sysFlags;
    if (level >= 2) {
        // Outline from size (1/100 mm at text scale 1) and the fixed or estimated length.
        double h = t->size * 0.00001;
        double w = t->length > 0 ? t->length : h * 0.6 * r->characterCount;
        double ca = std::cos(t->angle), sa = std::sin(t->angle);
        double bx = r->x, by = r->y;
        // The corners start at the reference point and go along the baseline, up and back. With
        // angle 0 at the origin and the sizes above they are (0, 0), (0.009, 0), (0.009, 0.003)
        // and (0, 0.003). The angle is in radians, and beta plays no part.
        r->corner[0] = {bx, by};
        r->corner[1] = {bx + w * ca, by + w * sa};
        r->corner[2] = {bx + w * ca - h * sa, by + w * sa + h * ca};
        r->corner[3] = {bx - h * sa, by + h * ca};
    }
    if (level >= 3) {
        r->anchorX = r->x;
        r->anchorY = r->y;
    }
    return 0;
}
// The text itself, its predecessor and the computed fields such as corners and character count
// cannot be changed here; the content goes through DBmodifyTextString.
int DBmodifyTextSettings(DBText* tx, uint32_t mask, const TextSettings* r, int) noexcept {
    ModelChange change;
    TextRec* t = text(tx);
    if (!t || !r) return 1;
    keepForUndo(t->c.owner);
    try {
        if (mask & TM_FLAGS) t->flags = r->flags;
        if (mask & TM_DKY) t->dky = r->dky;
        if (mask & TM_DKA) t->dka = r->dka;
        if (mask & TM_FONT) t->font = r->font;
        // Size and fixed length belong together under one bit. A caller who changes just the size
        // must pass the present length too, or the outline width changes with it.
        if (mask & TM_SIZE) {
            t->size = r->size;
            t->length = r->length;
        }
        // A text without a reference point skips this silently and the call still succeeds. The
        // point's dimension stays as it is.
        if ((mask & TM_POSITION) && pointChain(t).size()) {
            setCoordinates(modelOfElement(t), pointChain(t), 0, r->x, r->y, r->z);
            staleExtent(t->c.owner);
        }
        if (mask & TM_ANGLES) {
            t->angle = r->angle;
            t->beta = r->beta;
        }
        if (mask & TM_BASEWORDS) {
            t->baseWord1 = r->baseWord1;
            t->baseWord2 = r->baseWord2;
        }
        if (mask & TM_BASESTRING) {
            // A live string also hands over its ids. Null or a dead handle clears the pointer but
            // leaves the ids kept so far.
            StringRec* s = str(r->baseString);
            t->baseString = s;
            if (s) {
                t->baseIdFirst = s->c.idFirst;
                t->baseIdSecond = s->c.idSecond;
            }
        }
        if (mask & TM_MODE) t->mode = r->mode;
        if (mask & TM_ID) {
            t->c.idFirst = r->idFirst;
            t->c.idSecond = r->idSecond;
        }
        if (mask & TM_COLOURS) {
            ColourSet* c = coloursOf(t->colours);
            c[0] = r->lineColour;
            c[1] = r->areaColour;
        }
        // Comes after the base string on purpose of order: with both bits set, the ids given in
        // the record replace those just taken from the string.
        if (mask & TM_BASEID) {
            t->baseIdFirst = r->baseIdFirst;
            t->baseIdSecond = r->baseIdSecond;
        }
        if (mask & TM_SYSFLAGS) t->c.sysFlags = r->sysFlags;
    } catch (...) {
        return 1;
    }
    markChanged(t->c.owner);
    return 0;
}
// `length` is the buffer size with the NUL on entry and the number of bytes without it on return.
// Called without a buffer it yields the full length: for a text of 7 bytes that is 7, so the
// buffer needs 8.
int DBreturnTextString(const DBText* tx, int* length, char* buffer) noexcept {
    TextRec* t = text(tx);
    if (!t || !length) return 1;
    int n = static_cast<int>(t->text.size());
    if (!buffer || *length <= 0) {
        *length = n;
        return 0;
    }
    std::size_t cut = cutLength(t->text, static_cast<std::size_t>(*length));
    std::memcpy(buffer, t->text.data(), cut);
    buffer[cut] = 0;
    *length = static_cast<int>(cut);
    return 0;
}
// The length written is not handed back, so a cut cannot be noticed through this overload. With a
// null buffer or a size of 0 nothing is written and the result is still 0.
int DBreturnTextString(const DBText* tx, char* buffer, int size) noexcept {
    int room = size;
    return DBreturnTextString(tx, &room, buffer);
}
// The copy belongs to the caller. DBreturnInfoSettings releases a string made the same way with
// Free.
char* DBreturnTextString(const DBText* tx) noexcept {
    TextRec* t = text(tx);
    return t ? SYSstrdup(t->text.c_str()) : nullptr;
}
// Null content empties the text rather than failing. For an attribute text the new content is
// expanded at the next request, since no expanded form is stored.
int DBmodifyTextString(DBText* tx, const char* content) noexcept {
    ModelChange change;
    TextRec* t = text(tx);
    if (!t) return 1;
    keepForUndo(t->c.owner);
    try {
        t->text = content ? content : "";
    } catch (...) {
        return 1;
    }
    markChanged(t->c.owner);
    return 0;
}

// ---- Symbols ----
DBSymbol* DBaddSymbol(DBItem* owner, int number, double x, double y, double z, float angle,
                      float scale) noexcept {
    ModelChange change;
    ObjectRec* o = objectOfOwner(owner);
    if (!o) return nullptr;
    keepForUndo(o);
    try {
        Model& m = modelOfObject(o);
        SymbolRec* s = m.symbols.make();
        s->c.kind = PT_SYMBOL;
        s->number = static_cast<int16_t>(number);
        s->angle = angle;
        s->scale = scale;
        linkElement(o, s);
        referencePoint(m, s, x, y, z, 0);
        afterGeometry(o, x, y);
        return s;
    } catch (...) {
        return nullptr;
    }
}
int DBreturnSymbolSettings(const DBSymbol* symbol, SymbolSettings* r, int) noexcept {
    SymbolRec* s = sym(symbol);
    if (!s || !r) return 1;
    std::memset(r, 0, sizeof *r);
    r->idFirst = s->c.idFirst;
    r->idSecond = s->c.idSecond;
    // A symbol without a point block still succeeds, with position and point fields left at 0.
    if (const PointBlock* b = s->points; b && b->count) {
        PointData d = b->get(0);
        r->x = d.x;
        r->y = d.y;
        r->z = d.z;
        r->dimension = d.dimension;
        r->pointClass = d.pointClass;
        r->linkCode = d.linkCode;
        r->pointSymbol = d.pointSymbol;
    }
    r->angle = s->angle;
    r->scale = s->scale;
    r->number = s->number;
    r->dky = s->dky;
    r->flags = s->flags;
    return 0;
}
int DBmodifySymbolSettings(DBSymbol* symbol, uint32_t mask, const SymbolSettings* r, int) noexcept {
    ModelChange change;
    SymbolRec* s = sym(symbol);
    if (!s || !r) return 1;
    keepForUndo(s->c.owner);
    // The position bit replaces seven point fields at once: coordinates, dimension, class, link
    // code and symbol. The caller must fill in all of them. It is handled first because it can
    // throw; a failure then leaves the symbol's own fields unchanged.
    if ((mask & SM_POSITION) && pointChain(s).size()) {
        ChainRef c = pointChain(s);
        // Starts from the stored point, so whatever it holds beyond the fields set below is
        // written back as it was.
        PointData d = c.get()->get(0);
        d.x = r->x;
        d.y = r->y;
        d.z = r->z;
        d.dimension = r->dimension;
        d.pointClass = r->pointClass;
        d.linkCode = r->linkCode;
        d.pointSymbol = r->pointSymbol;
        try {
            setPoint(modelOfElement(s), c, 0, d);
        } catch (...) {
            return 1;
        }
        staleExtent(s->c.owner);
    }
    if (mask & SM_ANGLE) s->angle = r->angle;
    if (mask & SM_NUMBER) s->number = r->number;
    if (mask & SM_FLAGS) s->flags = r->flags;
    if (mask & SM_SCALE) s->scale = r->scale;
    if (mask & SM_ID) {
        s->c.idFirst = r->idFirst;
        s->c.idSecond = r->idSecond;
    }
    if (mask & SM_DKY) s->dky = r->dky;
    markChanged(s->c.owner);
    return 0;
}

// ---- Point elements ----
DBPointElement* DBaddPointElement(DBItem* owner, const double xyz[3], int coordinateCount, int icon,
                                  int sizeAndReference, int flags) noexcept {
    ModelChange change;
    ObjectRec* o = objectOfOwner(owner);
    if (!o || !xyz) return nullptr;
    keepForUndo(o);
    try {
        Model& m = modelOfObject(o);
        PointElemRec* e = m.pointElements.make();
        e->c.kind = PT_POINTELEMENT;
        e->icon = static_cast<int16_t>(icon);
        e->sizeAndReference = static_cast<uint8_t>(sizeAndReference);
        e->flags = static_cast<uint16_t>(flags);
        linkElement(o, e);
        // The third double is read only if the caller says there are three, so an array of two is
        // enough for a coordinate count of 2.
        double z = coordinateCount >= 3 ? xyz[2] : 0.0;
        // Bit 0 of the flags decides the dimension, independently of the coordinate count: a
        // height can be stored in a point of dimension 0.
        referencePoint(m, e, xyz[0], xyz[1], z, (flags & 1) ? 1 : 0);
        afterGeometry(o, xyz[0], xyz[1]);
        return e;
    } catch (...) {
        return nullptr;
    }
}
DBPointElement* DBaddPointElement(DBItem* owner, const PointSettings* pt, int coordinateCount, int icon,
                                  int sizeAndReference, int flags) noexcept {
    ModelChange change;
    if (!pt) return nullptr;
    double xyz[3] = {pt->x, pt->y, pt->z};
    return DBaddPointElement(owner, xyz, coordinateCount, icon, sizeAndReference, flags);
}
int DBreturnPointelementSettings(const DBPointElement* element, PointelementSettings* r, int) noexcept {
    PointElemRec* e = pel(element);
    if (!e || !r) return 1;
    std::memset(r, 0, sizeof *r);
    r->idFirst = e->c.idFirst;
    r->idSecond = e->c.idSecond;
    if (const PointBlock* b = e->points; b && b->count) {
        r->x = b->x(0);
        r->y = b->y(0);
        r->z = b->z(0);
    }
    r->sizeAndReference = e->sizeAndReference;
    r->icon = e->icon;
    r->flags = e->flags;
    return 0;
}
// Ids and flags are readable but have no branch here. As with symbols, the position goes first
// since it can throw, before icon and size are touched.
int DBmodifyPointElementSettings(DBPointElement* element, uint32_t mask, const PointelementSettings* r,
                                 int) noexcept {
    ModelChange change;
    PointElemRec* e = pel(element);
    if (!e || !r) return 1;
    keepForUndo(e->c.owner);
    if ((mask & PEM_POSITION) && pointChain(e).size()) {
        try {
            setCoordinates(modelOfElement(e), pointChain(e), 0, r->x, r->y, r->z);
        } catch (...) {
            return 1;
        }
        staleExtent(e->c.owner);
    }
    if (mask & PEM_ICON) e->icon = r->icon;
    if (mask & PEM_SIZEREF) e->sizeAndReference = r->sizeAndReference;
    markChanged(e->c.owner);
    return 0;
}

// ---- Rasters ----
namespace {
// The clip outline from the clip corners: the closed rectangle, from the lower left corner round.
void makeOutline(Model& m, RasterRec* r) {
    // Cleared first, so a repeated call replaces the outline. The clip chain is separate from the
    // point chain that holds the frame.
    clearPoints(m, clipChain(r));
    // The fifth point repeats the first and closes the ring. Corners (0, 0) and (4, 3) give (0,
    // 0), (4, 0), (4, 3), (0, 3), (0, 0).
    const double xs[5] = {r->x1, r->x2, r->x2, r->x1, r->x1};
    const double ys[5] = {r->y1, r->y1, r->y2, r->y2, r->y1};
    PointData d[5];
    for (int i = 0; i < 5; ++i) {
        d[i].x = xs[i];
        d[i].y = ys[i];
        d[i].linkCode = i == 0 ? 3 : 1;
    }
    appendPoints(m, clipChain(r), 5, d);
}

// The frame as placed: the two corners, the first as a new start.
void makeFrame(Model& m, RasterRec* r) {
    const double xs[2] = {r->x1, r->x2}, ys[2] = {r->y1, r->y2};
    PointData d[2];
    for (int i = 0; i < 2; ++i) {
        d[i].x = xs[i];
        d[i].y = ys[i];
        d[i].linkCode = i == 0 ? 3 : 1;
    }
    // Appends without clearing, which is right for its single call at creation; called again, it
    // would add two more points.
    appendPoints(m, pointChain(r), 2, d);
}
} // namespace

DBRaster* DBaddRasterElement(DBItem* owner, int type, int width, int height, const void* data, uint32_t flags,
                             double x1, double y1, double x2, double y2, const void* colourTable,
                             int dataLength, const char* file, const char* format, int dky,
                             int colourTableLength) noexcept {
    ModelChange change;
    ObjectRec* o = objectOfOwner(owner);
    // Null data with length 0 is allowed, so a raster can be made from a file name alone. Negative
    // lengths are refused here because they are cast to unsigned sizes later.
    if (!o || dataLength < 0 || colourTableLength < 0 || (dataLength > 0 && !data)) return nullptr;
    keepForUndo(o);
    try {
        Model& m = modelOfObject(o);
        RasterRec* r = m.rasters.make();
        r->c.kind = PT_RASTER;
        r->type = type;
        r->width = width;
        r->height = height;
        r->flags = static_cast<uint16_t>(flags);
        r->x1 = x1;
        r->y1 = y1;
        r->x2 = x2;
        r->y2 = y2;
        if (dataLength > 0)
            r->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataLength);
        // The length counts entries of four bytes, not bytes, and stops at 256: of 300 entries the
        // first 256 are copied. Unused entries stay zero.
        if (colourTable && colourTableLength > 0) {
            r->colourTable = std::make_unique<ColourTable>();
            std::memset(r->colourTable.get(), 0, sizeof(ColourTable));
            int n = std::min(colourTableLength, 256);
            std::memcpy(r->colourTable->entries, colourTable, static_cast<std::size_t>(n) * sizeof(uint32_t));
            r->colourTable->count = n;
            r->colourTable->entrySize = 4;
        }
        r->file = file ? file : "";
        r->fileFormat = format ? format : "";
        // A longer format name is shortened to 19 bytes, not refused.
        if (r->fileFormat.size() > 19) r->fileFormat.resize(19);
        r->dky = static_cast<uint16_t>(dky);
        linkElement(o, r);
        makeFrame(m, r);
        // Two opposite corners are enough for the extent to cover the whole rectangle. The first
        // call also marks the object as changed.
        afterGeometry(o, x1, y1);
        growExtent(o, x2, y2);
        return r;
    } catch (...) {
        return nullptr;
    }
}
int DBreturnRasterSettings(const DBRaster* raster, RasterSettings* s, int) noexcept {
    RasterRec* r = ras(raster);
    if (!r || !s) return 1;
    std::memset(s, 0, sizeof *s);
    s->flags = r->flags;
    s->firstClipPoint = pointHandle(clipChain(r), 0);
    s->firstOriginPoint = pointHandle(pointChain(r), 0);
    s->type = r->type;
    s->width = r->width;
    s->height = r->height;
    s->dky = r->dky;
    // File name and pixel data are lent, not copied: the pointers lead into the raster record, so
    // the caller must not free them and should not keep them beyond a change or deletion of the
    // raster. The format name and colour table are copies.
    s->file = r->file.c_str();
    copyText(s->fileFormat, sizeof s->fileFormat, r->fileFormat);
    if (r->colourTable) s->colourTable = *r->colourTable;
    s->dataLength = static_cast<int32_t>(r->data.size());
    s->data = r->data.empty() ? nullptr : r->data.data();
    s->x1 = r->x1;
    s->y1 = r->y1;
    s->x2 = r->x2;
    s->y2 = r->y2;
    return 0;
}
// Pixel data, type, width, height and dky have no branch here, so values given for them are
// ignored.
int DBmodifyRasterSettings(DBRaster* raster, uint32_t mask, const RasterSettings* s, int) noexcept {
    ModelChange change;
    RasterRec* r = ras(raster);
    if (!r || !s) return 1;
    keepForUndo(r->c.owner);
    try {
        Model& m = modelOfElement(r);
        if (mask & RM_COLOURS) {
            // The table is allocated at first use and then overwritten as a whole, so the caller
            // must supply a complete one.
            if (!r->colourTable) r->colourTable = std::make_unique<ColourTable>();
            *r->colourTable = s->colourTable;
        }
        if (mask & RM_FLAGS) r->flags = s->flags;
        if (mask & RM_FILE) {
            r->file = s->file ? s->file : "";
            // The array in the record need not end with a NUL, so the length is bounded by its
            // size.
            r->fileFormat = std::string(s->fileFormat, strnlen(s->fileFormat, sizeof s->fileFormat));
        }
        // Moves the corners but not the two frame points in the point chain. The outline follows
        // only on request; without makeOutline an outline made earlier stays as it was.
        if (mask & RM_CLIP) {
            r->x1 = s->x1;
            r->y1 = s->y1;
            r->x2 = s->x2;
            r->y2 = s->y2;
            if (s->makeOutline) makeOutline(m, r);
            staleExtent(r->c.owner);
        }
    } catch (...) {
        return 1;
    }
    markChanged(r->c.owner);
    return 0;
}

// ---- Information elements ----
namespace tervalo::core::db {
// Finds an object's information element by name without regard to case, through the index if the
// object has one and otherwise by walking its elements. Folding the name allocates and can throw.
InfoRec* findInfo(ObjectRec* o, const char* name) {
    if (!name) return nullptr;
    if (o->infoIndex) {
        auto it = o->infoIndex->find(foldCase(name));
        // A miss in the index is final and no walk follows. An index therefore has to contain each
        // information element of its object, and code that links, renames or removes one must keep
        // it in step.
        return it == o->infoIndex->end() ? nullptr : it->second;
    }
    // Names whose first letters are ASCII and differ in any case differ: most are told apart without the
    // whole comparison, which counts when an object takes its attributes one after the other.
    auto lowerAscii = [](unsigned c) { return c - 'A' < 26u ? c + 32 : c; };
    // The lambda above relies on unsigned wraparound: 'B' gives 66 - 65 = 1 and becomes 'b', while
    // '0' gives 48 - 65, wraps to a huge number and stays unchanged.
    const unsigned char first = static_cast<unsigned char>(*name);
    for (DBElement* e = o->first; e; e = ec(e)->next) {
        if (ec(e)->kind != PT_INFO) continue;
        const std::string& n = static_cast<InfoRec*>(e)->name;
        const unsigned char c = n.empty() ? 0 : static_cast<unsigned char>(n[0]);
        // The shortcut needs both first bytes to be ASCII. Otherwise the full comparison decides,
        // as an upper and a lower case letter may differ in their first UTF-8 byte or not at all.
        // An empty stored name counts as 0 and differs from any nonempty name that starts in
        // ASCII.
        if (c < 0x80 && first < 0x80 && lowerAscii(c) != lowerAscii(first)) continue;
        if (caseEqual(n, name)) return static_cast<InfoRec*>(e);
    }
    return nullptr;
}
} // namespace tervalo::core::db

namespace {
// A negative length asks for the value to be measured, which works for texts alone and includes
// the NUL: "abc" with -1 gives 4. Other kinds then get 0 bytes, so they need an explicit length.
// Only the low byte of `kind` names the type.
std::size_t valueLength(const void* value, int length, int kind) {
    if (!value) return 0;
    if (length >= 0) return static_cast<std::size_t>(length);
    return (kind & 0xFF) == INFO_TEXT ? std::strlen(static_cast<const char*>(value)) + 1 : 0;
}
} // namespace

DBInfo* DBaddInfo(DBObject* object, const char* name, const void* value, int length, int kind) noexcept {
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    // An existing name, in whatever case, makes the call fail instead of replacing the value.
    // DBfindChangeInfoElement is the way to set a value regardless.
    if (!o || !name || !*name || findInfo(o, name)) return nullptr;
    keepAttributesForUndo(o);
    try {
        InfoRec* e = addInfoElement(modelOfObject(o), o, name, value, valueLength(value, length, kind), kind);
        markChanged(o);
        return e;
    } catch (...) {
        return nullptr;
    }
}
// Returns how many were added, or -1 if the handle is no object. Names that are empty or already
// present are skipped without an error, so the result may be smaller than `count`.
int DBaddInfos(DBObject* object, int count, const char* const* names, const void* const* values,
               const int* lengths, const int* kinds) noexcept {
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o) return -1;
    if (count <= 0 || !names || !values || !lengths) return 0;
    keepAttributesForUndo(o);
    int added = 0;
    try {
        Model& m = modelOfObject(o);
        for (int i = 0; i < count; ++i) {
            const char* name = names[i];
            // Elements added earlier in the same batch are found too: of "a" and "A" just the
            // first goes in.
            if (!name || !*name || findInfo(o, name)) continue;
            int kind = kinds ? kinds[i] : 1;
            addInfoElement(m, o, name, values[i], valueLength(values[i], lengths[i], kind), kind);
            ++added;
        }
    } catch (...) {
        // Out of memory: what was added stays, as after as many single calls.
    }
    // Also reached after an exception, so a partly added batch is still marked as changed. A batch
    // that added nothing leaves no mark.
    if (added) markChanged(o);
    return added;
}
int DBchangeInfoElement(DBInfo* element, const void* value, int length, int kind) noexcept {
    ModelChange change;
    InfoRec* e = info(element);
    if (!e) return 1;
    keepAttributesForUndo(e->c.owner);
    try {
        // Measured with the kind as passed in, before 0 and 8 are turned into INFO_BLOB below.
        std::size_t n = valueLength(value, length, kind);
        // A null or zero-length value empties the element but does not delete it; the kind is
        // still updated.
        if (value && n)
            e->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + n);
        else
            e->value.clear();
        if (kind == 0 || kind == 8) kind = INFO_BLOB;
        e->valueKind = static_cast<uint16_t>(kind);
    } catch (...) {
        return 1;
    }
    markChanged(e->c.owner);
    return 0;
}
// Sets a value whether or not the element exists: it changes the one found and adds one otherwise,
// so the duplicate check in DBaddInfo is no obstacle.
DBInfo* DBfindChangeInfoElement(DBObject* object, const char* name, const void* value, int length, int kind,
                                int changeFlags) noexcept {
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o || !name || !*name) return nullptr;
    static const char empty[1] = {0};
    // Null becomes an empty text of one byte, the NUL, whatever kind and length were passed. The
    // element thus ends up as a readable text, not as one without a value.
    if (!value) {
        value = empty;
        length = 1;
        kind = INFO_TEXT;
    }
    InfoRec* e = findInfo(o, name);
    if (e) {
        if (DBchangeInfoElement(e, value, length, kind) != 0) return nullptr;
    } else {
        e = static_cast<InfoRec*>(DBaddInfo(o, name, value, length, kind));
        if (!e) return nullptr;
    }
    // The bit can be set here but not cleared: a later call without 0x100 leaves a volatile
    // element volatile.
    if (changeFlags & 0x100) e->c.sysFlags |= SYSF_VOLATILE;
    return e;
}
DBInfo* DBinfoElementOfObjectByName(DBObject* object, const char* name) noexcept {
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o) return nullptr;
    // The lookup may allocate for the folded name, and an exception must not leave a noexcept
    // function.
    try {
        return findInfo(o, name);
    } catch (...) {
        return nullptr;
    }
}
namespace {
// Reads a stored value as a 32-bit number. False means that the kind is not numeric or that too
// few bytes are stored; extra bytes are ignored. The bytes are copied out because a byte vector
// gives no promise of alignment for the wider types.
bool numericValue(const InfoRec* e, uint32_t& out) {
    const auto& v = e->value;
    switch (e->valueKind & 0xFF) {
    case INFO_SHORT:
        if (v.size() >= 2) {
            int16_t x;
            std::memcpy(&x, v.data(), 2);
            // The sign is extended to 32 bits, so -1 comes out as 4294967295. A caller gets the
            // signed value back by casting.
            out = static_cast<uint32_t>(x);
            return true;
        }
        break;
    case INFO_USHORT:
        if (v.size() >= 2) {
            uint16_t x;
            std::memcpy(&x, v.data(), 2);
            out = x;
            return true;
        }
        break;
    case INFO_LONG:
        if (v.size() >= 4) {
            int32_t x;
            std::memcpy(&x, v.data(), 4);
            out = static_cast<uint32_t>(x);
            return true;
        }
        break;
    case INFO_ULONG:
        if (v.size() >= 4) {
            std::memcpy(&out, v.data(), 4);
            return true;
        }
        break;
    case INFO_BYTE:
        if (!v.empty()) {
            out = v[0];
            return true;
        }
        break;
    case INFO_TEXT: {
        // The copy supplies the terminating NUL, as a stored text may have been given without one.
        std::string s(v.begin(), v.end());
        // A text counts as numeric whatever it says: "12 m" gives 12 and "abc" gives 0. So the
        // fallback of the callers does not apply to texts without digits.
        out = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
        return true;
    }
    default:
        break;
    }
    return false;
}
} // namespace
uint32_t DBinfoElementOfObjectByNameAsULONG(DBObject* object, const char* name, uint32_t fallback) noexcept {
    auto* e = static_cast<InfoRec*>(DBinfoElementOfObjectByName(object, name));
    uint32_t v = 0;
    // The fallback covers a missing element, a kind without a number and a value with too few
    // bytes alike; the caller cannot tell them apart.
    return (e && numericValue(e, v)) ? v : fallback;
}
uint16_t DBinfoElementOfObjectByNameAsUSHORT(DBObject* object, const char* name, uint16_t fallback) noexcept {
    auto* e = static_cast<InfoRec*>(DBinfoElementOfObjectByName(object, name));
    uint32_t v = 0;
    // Keeps the low 16 bits: a stored 70000 is returned as 4464. The fallback is used for a
    // missing number, not for one that is too large.
    return (e && numericValue(e, v)) ? static_cast<uint16_t>(v) : fallback;
}
int DBreturnInfoSettings(const DBInfo* element, InfoSettings* r, int level) noexcept {
    InfoRec* e = info(element);
    if (!e || !r) return 1;
    r->valueLength = static_cast<uint32_t>(e->value.size());
    r->kind = e->valueKind;
    r->sysFlags = e->c.sysFlags;
    // The record is read as well as written, so name and value must be set before the call. If
    // both are null, or from level 2 on, new memory is allocated and handed to the caller.
    // Otherwise the caller's buffers are filled, and either may be left out.
    bool allocate = level >= 2 || (!r->name && !r->value);
    if (allocate) {
        r->name = SYSstrdup(e->name.c_str());
        // One byte more than the value, so that even a value stored without a NUL can be read as a
        // string. valueLength does not count this byte.
        auto* v = static_cast<char*>(Malloc(e->value.size() + 1));
        // Both copies or neither: if one allocation fails, the other is released and both pointers
        // are reset, so the caller has nothing to free.
        if (!r->name || !v) {
            Free(r->name);
            Free(v);
            r->name = nullptr;
            r->value = nullptr;
            return 1;
        }
        if (!e->value.empty()) std::memcpy(v, e->value.data(), e->value.size());
        v[e->value.size()] = 0;
        r->value = v;
        r->nameCapacity = static_cast<uint16_t>(std::min<std::size_t>(e->name.size() + 1, 65535));
        r->valueCapacity = static_cast<uint32_t>(e->value.size() + 1);
        return 0;
    }
    if (r->name && r->nameCapacity > 0) {
        std::size_t cut = cutLength(e->name, r->nameCapacity);
        std::memcpy(r->name, e->name.data(), cut);
        r->name[cut] = 0;
    }
    if (r->value && r->valueCapacity > 0) {
        // valueLength keeps the full size, so a caller sees from valueLength > valueCapacity that
        // the value was cut.
        std::size_t n = std::min<std::size_t>(e->value.size(), r->valueCapacity);
        // An exact fit takes this path too and comes out unchanged. "abc" with its NUL is 4 bytes:
        // capacity 4 gives "abc", capacity 3 gives "ab", each with a NUL. Other kinds are cut at
        // the byte.
        if ((e->valueKind & 0xFF) == INFO_TEXT && n == r->valueCapacity && n > 0) {
            // A cut text keeps its NUL and ends on a character boundary.
            std::string s(e->value.begin(), e->value.end());
            if (!s.empty() && s.back() == 0) s.pop_back();
            n = cutLength(s, r->valueCapacity);
            std::memcpy(r->value, s.data(), n);
            static_cast<char*>(r->value)[n] = 0;
        } else if (n > 0) {
            std::memcpy(r->value, e->value.data(), n);
        }
    }
    return 0;
}

int DBobjectCreateInfoIndex(DBObject* object) noexcept {
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o) return 1;
    try {
        // Built apart and moved in at the end, so a failure leaves the former index in place.
        // Where two names fold to the same key, emplace keeps the first, which is the one the walk
        // in findInfo would return.
        auto idx = std::make_unique<std::unordered_map<std::string, InfoRec*>>();
        for (DBElement* e = o->first; e; e = ec(e)->next)
            if (ec(e)->kind == PT_INFO)
                idx->emplace(foldCase(static_cast<InfoRec*>(e)->name), static_cast<InfoRec*>(e));
        o->infoIndex = std::move(idx);
    } catch (...) {
        return 1;
    }
    return 0;
}

// ---- Information records ----
namespace {
InfoRecordRec* rec(const DBItem* r) {
    return as<InfoRecordRec>(r, PT_INFORECORD);
}
// The records of an item, or null if it has none. A record cannot carry records itself. `mOut` is
// set as soon as the model is known, even when no list is found.
const InfoRecordList* listOf(const DBItem* item, Model** mOut) {
    Model* m = nullptr;
    uint16_t k = liveKind(item, &m);
    if (!k || !m || k == PT_INFORECORD) return nullptr;
    if (mOut) *mOut = m;
    // Records of any root handle are filed under the session's root, so all handles of a session
    // see the same list. The cast to DBItem* comes before the one to void* because the key is the
    // address of that base, which need not equal that of the whole session.
    const void* key = k == PT_ROOT ? static_cast<const void*>(static_cast<DBItem*>(m->session)) : item;
    auto it = m->infoRecords.find(key);
    return it == m->infoRecords.end() ? nullptr : &it->second;
}
} // namespace

DBInfoRecord* DBaddInformationRecord(DBItem* item, const char* name, const void* value, int length) noexcept {
    ModelChange change;
    Model* m = nullptr;
    uint16_t k = liveKind(item, &m);
    // A null value is allowed with length 0, and the name may be empty but not null. Unlike
    // DBaddInfo, this accepts points and other items besides objects.
    if (!k || !m || k == PT_INFORECORD || !name || length < 0 || (length > 0 && !value)) return nullptr;
    try {
        DBItem* key = item;
        if (k == PT_ROOT) key = m->session; // records on a root live on the session's root
        return addRecord(*m, key, name, value, static_cast<std::size_t>(length));
    } catch (...) {
        return nullptr;
    }
}
// Compares without regard to case and returns the first match in list order; a later record of the
// same name is reached by walking on with DBnextInformationRecord.
DBInfoRecord* DBfindInformationRecord(const DBItem* item, const char* name) noexcept {
    const InfoRecordList* l = listOf(item, nullptr);
    if (!l || !name) return nullptr;
    for (InfoRecordRec* r = l->first; r; r = r->next)
        if (caseEqual(r->name, name)) return r;
    return nullptr;
}
DBInfoRecord* DBfirstInformationRecord(const DBItem* item) noexcept {
    const InfoRecordList* l = listOf(item, nullptr);
    return l ? l->first : nullptr;
}
// The handle must still be live, so a loop that deletes records has to fetch the next one before
// it deletes the current one.
DBInfoRecord* DBnextInformationRecord(const DBInfoRecord* record) noexcept {
    InfoRecordRec* r = rec(record);
    return r ? r->next : nullptr;
}
DBInfoRecord* DBlastInformationRecord(const DBItem* item) noexcept {
    const InfoRecordList* l = listOf(item, nullptr);
    return l ? l->last : nullptr;
}
DBInfoRecord* DBprevInformationRecord(const DBInfoRecord* record) noexcept {
    InfoRecordRec* r = rec(record);
    return r ? r->prev : nullptr;
}
// Name and value are independent: a null length pointer leaves that part out. On entry each length
// is the room, on return the bytes delivered, or the full size if no buffer was given. A cut is
// not reported, so ask for the sizes first.
int DBreturnInformationRecord(const DBInfoRecord* record, char* name, int* nameLength, void* value,
                              int* valueLength) noexcept {
    InfoRecordRec* r = rec(record);
    if (!r) return 1;
    if (nameLength) {
        if (name && *nameLength > 0) {
            std::size_t cut = cutLength(r->name, static_cast<std::size_t>(*nameLength));
            std::memcpy(name, r->name.data(), cut);
            name[cut] = 0;
            *nameLength = static_cast<int>(cut);
        } else {
            *nameLength = static_cast<int>(r->name.size());
        }
    }
    if (valueLength) {
        if (value && *valueLength > 0) {
            // Values are cut at the byte, with one exception for texts. "abc" with its NUL and
            // room 3 is first copied as "abc", then the last byte is overwritten: the result is
            // "ab" with a NUL and length 3.
            std::size_t n = std::min<std::size_t>(r->value.size(), static_cast<std::size_t>(*valueLength));
            if (n) std::memcpy(value, r->value.data(), n);
            // A cut text keeps its NUL.
            if (n < r->value.size() && !r->value.empty() && r->value.back() == 0 && n > 0)
                static_cast<char*>(value)[n - 1] = 0;
            *valueLength = static_cast<int>(n);
        } else {
            *valueLength = static_cast<int>(r->value.size());
        }
    }
    return 0;
}
// The root is optional. If one is given, the record must belong to the same model. Length 0
// empties the value and keeps the record.
int DBchangeInformationRecord(WorkFile* root, DBInfoRecord* record, const void* value, int length) noexcept {
    ModelChange change;
    InfoRecordRec* r = rec(record);
    if (!r || length < 0 || (length > 0 && !value)) return 1;
    if (root && modelOf(root) != modelOfItem(r)) return 1;
    try {
        if (length)
            r->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
        else
            r->value.clear();
    } catch (...) {
        return 1;
    }
    return 0;
}
int DBdeleteInformationRecord(DBItem* item, DBInfoRecord* record) noexcept {
    ModelChange change;
    InfoRecordRec* r = rec(record);
    Model* m = modelOfItem(r);
    if (!r || !m) return 1;
    DBItem* key = item;
    // The same mapping as on adding, without which a record of a root would seem to belong to
    // someone else in the next test.
    if (liveKind(item) == PT_ROOT) key = m->session;
    if (r->owner != key) return 1;
    auto it = m->infoRecords.find(key);
    if (it == m->infoRecords.end()) return 1;
    // Takes the record out of the doubly linked list. Where a neighbour is missing, the list's own
    // first or last pointer is moved instead, so removing a sole record leaves both null.
    if (r->prev)
        r->prev->next = r->next;
    else
        it->second.first = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        it->second.last = r->prev;
    // An empty list is erased, so that an entry in the map means at least one record. The counter
    // counts points with records and not records, so it goes down only with the last one of a
    // point.
    if (!it->second.first) {
        if (isPointHandle(key)) g_pointsWithRecords.fetch_sub(1, std::memory_order_relaxed);
        m->infoRecords.erase(it);
    }
    // Comes last, since the unlinking above still reads the record's neighbours.
    m->records.retire(r);
    return 0;
}

// ---- Displayed texts and text lengths ----
//
// An attribute text (flags bit 0) shows "%name%" placeholders as their values on the text's object: a plain
// name is the object's information element of that name, a "$" path is what DBreturnAttributeValue computes
// ("$str.2.$len", "$len", "$x" ...). A ":resN" behind the path gives a number with N decimals, as a measured
// length is labelled ("%$str.1.$len:res3%"). "%%" is one "%"; a placeholder that does not resolve shows
// nothing.
namespace {
struct Placeholder {
    std::string path;
    int decimals = -1; // -1: the value as it is
};

Placeholder placeholder(const std::string& inner) {
    Placeholder p{inner};
    // The last colon is taken, so a path may contain others. "$str.1.$len:res3" splits into
    // "$str.1.$len" and 3. At least one character has to follow "res", or the whole stays a path.
    std::size_t colon = inner.rfind(':');
    if (colon != std::string::npos && inner.size() > colon + 4 &&
        SYSstrncasecmp(inner.c_str() + colon + 1, "res", 3) == 0) {
        const std::string digits = inner.substr(colon + 4);
        // One or two digits are accepted, so the number lies between 0 and 99. With ":res100" or
        // ":resx" the suffix is no format and stays part of the path.
        if (digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos) {
            p.path = inner.substr(0, colon);
            p.decimals = std::atoi(digits.c_str());
        }
    }
    return p;
}

std::string fixed(double v, int decimals) {
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string value(const TextRec* t, const Placeholder& p) {
    std::string out;
    if (!p.path.empty() && p.path[0] == '$') {
        // The returned string is owned here and must be released after copying. Null leaves the
        // output empty, so the placeholder shows nothing.
        if (char* v = DBreturnAttributeValue(t->c.owner, p.path.c_str())) {
            out = v;
            Free(v);
        }
    } else if (InfoRec* e = findInfo(t->c.owner, p.path.c_str())) {
        std::string v(e->value.begin(), e->value.end());
        if ((e->valueKind & 0xFF) == INFO_TEXT) {
            // Texts are usually stored with their NUL, which a std::string would carry along into
            // the middle of the expanded text.
            while (!v.empty() && v.back() == 0)
                v.pop_back();
            out = v;
        } else {
            uint32_t n = 0;
            if (numericValue(e, n)) out = std::to_string(n);
        }
    }
    // Rounds only if the whole value reads as a finite number: "12.3456" with 2 decimals gives
    // "12.35", while "12 m" stays as it is because characters are left over.
    if (p.decimals >= 0 && !out.empty()) {
        char* end = nullptr;
        double d = std::strtod(out.c_str(), &end);
        if (end && !*end && std::isfinite(d)) out = fixed(d, p.decimals);
    }
    return out;
}

// Walks the text: literal pieces go to `literal`, each placeholder to `hole`.
template <class Literal, class Hole> void walk(const std::string& s, Literal literal, Hole hole) {
    // Collects literal characters until a placeholder or the end. "L = %$len:res2% m, 100%%" calls
    // literal with "L = ", hole with $len and 2, then literal with " m, 100%". The run handed over
    // may be empty.
    std::string run;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            run += s[i];
            continue;
        }
        // Checked before the search for a closing sign, so a doubled sign is not taken for an
        // empty placeholder.
        if (i + 1 < s.size() && s[i + 1] == '%') {
            run += '%';
            ++i;
            continue;
        }
        std::size_t end = s.find('%', i + 1);
        // A sign without a partner is ordinary text: "50% off" comes out unchanged.
        if (end == std::string::npos) {
            run += s.substr(i);
            break;
        }
        // Handed over before the placeholder so that the pieces arrive in text order.
        literal(run);
        run.clear();
        hole(placeholder(s.substr(i + 1, end - i - 1)));
        i = end;
    }
    literal(run);
}

std::string expand(const TextRec* t) {
    // A plain text is returned untouched, so even "%%" stays doubled there.
    if (!(t->flags & 1)) return t->text;
    std::string out;
    walk(
        t->text, [&](const std::string& run) { out += run; },
        [&](const Placeholder& p) { out += value(t, p); });
    return out;
}

std::string jsonNumber(double v) {
    char b[48];
    // JSON has no notation for infinity or NaN, so both are written as 0.
    std::snprintf(b, sizeof b, "%.12g", std::isfinite(v) ? v : 0.0);
    return b;
}

} // namespace

namespace tervalo::core {

// The parts of an attribute text whose lengths follow points that a rubber band drags: literal texts, and
// for each length placeholder ("$len" of the object, "$str.N.$len") the part that stays and the straight
// pieces from a point that stays to a dragged one, which the screen lengthens as the pointer moves. Empty
// when nothing of the text follows the dragged points.
std::string liveTextParts(const DBText* text, const std::vector<const DBPoint*>& dragged) {
    const TextRec* t = liveKind(text) == PT_TEXT ? static_cast<const TextRec*>(text) : nullptr;
    if (!t || !(t->flags & 1) || !t->c.owner || dragged.empty()) return {};
    auto moves = [&](ChainRef c, uint32_t i) {
        // A point without a known handle cannot be among the dragged ones, as those are given as
        // handles. Without this test a value of 0 could match by accident.
        uint64_t h = knownHandle(c, i);
        if (!h) return false;
        for (const DBPoint* d : dragged)
            if (handleValue(d) == h) return true;
        return false;
    };
    bool live = false;
    std::string parts = "[";
    // A length above 1 means that something already follows the opening bracket, so a comma is
    // due.
    auto add = [&](const std::string& piece) { parts += (parts.size() > 1 ? "," : "") + piece; };
    walk(
        t->text,
        [&](const std::string& run) {
            if (!run.empty()) add(jsonText(run));
        },
        [&](const Placeholder& p) {
            std::vector<DBElement*> strings;
            // "$geolen" is the length as measured: in metres on the ellipsoid where the coordinates are
            // geographic degrees.
            auto endsWith = [&](const char* tail) {
                // Demands more than the tail itself, so that something stands in front of it.
                std::size_t n = std::strlen(tail);
                return p.path.size() > n && SYSstrcasecmp(p.path.c_str() + p.path.size() - n, tail) == 0;
            };
            const bool measured = SYSstrcasecmp(p.path.c_str(), "$geolen") == 0 ||
                                  (SYSstrncasecmp(p.path.c_str(), "$str.", 5) == 0 && endsWith(".$geolen"));
            // The lengths of ".$geolen" and ".$len", needed below to cut the number out of the
            // path.
            const std::size_t tail = measured ? 8 : 5;
            if (SYSstrcasecmp(p.path.c_str(), "$len") == 0 || SYSstrcasecmp(p.path.c_str(), "$geolen") == 0) {
                for (DBElement* e = t->c.owner->first; e; e = ec(e)->next)
                    if (ec(e)->kind == PT_STRING) strings.push_back(e);
            } else if (p.path.size() > 5 + tail && SYSstrncasecmp(p.path.c_str(), "$str.", 5) == 0 &&
                       (endsWith(".$len") || measured)) {
                // "$str.2.$len" has 11 characters; without the 5 in front and the 5 behind, "2"
                // remains. Strings are counted from 1 in element order, skipping other kinds. A
                // number of 0 or one beyond the last string selects nothing, and the placeholder
                // is then added as plain text.
                int n = std::atoi(p.path.substr(5, p.path.size() - 5 - tail).c_str());
                int k = 0;
                for (DBElement* e = t->c.owner->first; e && n > 0; e = ec(e)->next)
                    if (ec(e)->kind == PT_STRING && ++k == n) strings.push_back(e);
            }
            double stays = 0, ea = 0, ef = 0;
            // The first string settles the ellipsoid for all strings of the term. If its
            // coordinates are not geographic, "$geolen" is measured in the plane like "$len".
            const bool geodesic = measured && !strings.empty() && geographicOf(ec(strings.front()), ea, ef);
            auto length = [&](const PointBlock* b, uint32_t u, uint32_t v) {
                return geodesic ? SYSgeodesicDistance(ea, ef, b->x(u), b->y(u), b->x(v), b->y(v))
                                : std::hypot(b->x(v) - b->x(u), b->y(v) - b->y(u));
            };
            std::string pieces = "[";
            for (DBElement* e : strings) {
                // What does not lengthen: the whole string less its straight pieces between a point that
                // stays and a dragged one. An arc keeps the length it has now while it is dragged.
                double moving = 0;
                ChainRef c = pointChain(e);
                const PointBlock* pts = c.get();
                // Written as a + 1 < size because size - 1 would wrap round for an empty chain.
                for (uint32_t a = 0; a + 1 < c.size(); ++a) {
                    uint32_t b = a + 1;
                    bool ma = moves(c, a), mb = moves(c, b);
                    // A 3 at the later point starts anew, so nothing joins it to the one before; a
                    // 2 at either end belongs to an arc. If both ends are dragged or both stay,
                    // the piece is not one that stretches, and it remains in the fixed part.
                    if (pts->link(b) == 3 || pts->link(b) == 2 || pts->link(a) == 2 || ma == mb) continue;
                    moving += length(pts, a, b);
                    // The point that stays is written first and the dragged one second, whichever
                    // comes first in the string, so the reader knows which pair to replace.
                    uint32_t still = ma ? b : a, drag = ma ? a : b;
                    pieces += (pieces.size() > 1 ? ",[" : "[") + jsonNumber(pts->x(still)) + "," +
                              jsonNumber(pts->y(still)) + "," + jsonNumber(pts->x(drag)) + "," +
                              jsonNumber(pts->y(drag)) + "]";
                }
                // Three straight pieces of 3, 4 and 5 with the last point dragged: the string is
                // 12 long, 5 of it moves and 7 stays. The present length is always the fixed part
                // plus the pieces.
                stays += (geodesic ? geodesicLength(pts, ea, ef) : stringLength(pts)) - moving;
            }
            // Nothing that stretches means the value cannot follow the pointer, so it goes in as
            // finished text and does not make the result live.
            if (pieces.size() > 1) {
                live = true;
                // A geodesic term names its ellipsoid: the screen lengthens its pieces on it.
                add("{\"stays\":" + jsonNumber(stays) + ",\"pieces\":" + pieces +
                    "],\"decimals\":" + std::to_string(p.decimals) +
                    (geodesic ? ",\"geodesic\":[" + jsonNumber(ea) + "," + jsonNumber(ef) + "]"
                              : std::string()) +
                    "}");
            } else {
                add(jsonText(value(t, p)));
            }
        });
    // Literals and fixed values alone give an empty result, although they were collected on the
    // way.
    return live ? parts + "]" : std::string();
}

} // namespace tervalo::core

// Uses the length protocol of DBreturnTextString on the expanded text. The text is expanded anew
// with each call, so a value that changes between asking for the size and fetching can leave the
// buffer too small; the result is then cut at a character.
int DBreturnExpandedText(const DBText* tx, int* length, char* buffer) noexcept {
    TextRec* t = text(tx);
    if (!t || !length) return 1;
    try {
        std::string e = expand(t);
        if (!buffer || *length <= 0) {
            *length = static_cast<int>(e.size());
            return 0;
        }
        std::size_t cut = cutLength(e, static_cast<std::size_t>(*length));
        std::memcpy(buffer, e.data(), cut);
        buffer[cut] = 0;
        *length = static_cast<int>(cut);
        return 0;
    } catch (...) {
        return 1;
    }
}
int DBreturnExpandedText(const DBText* tx, char* buffer, int size) noexcept {
    int room = size;
    return DBreturnExpandedText(tx, &room, buffer);
}

double DBcalculateTextLen(DBSegment* characterTables, const char* content, int font, double* units,
                          double* second) noexcept {
    // Set before the first return, so both outputs are defined even without content.
    if (units) *units = 0;
    if (second) *second = 0;
    if (!content) return 0;
    // The character tables are optional: a null or wrong handle leads to the default width for
    // each character.
    DBSegment* seg = as<SegmentRec>(characterTables, PT_SEGMENT) ? characterTables : nullptr;
    double total = 0, widest = 0;
    // No step in the loop head, because utf8Next moves the pointer past the character it reads.
    for (const char* p = content; *p;) {
        uint32_t code = tervalo::core::utf8Next(p);
        double w = 256 * 0.6;
        // Codes from 256 on would run into the id range of the next font, so they keep the default
        // width of 153.6.
        if (seg && code < 256) {
            // Each font has 256 ids in a row: font 2 and code 65 give 577.
            uint32_t id = static_cast<uint32_t>(font) * 256 + code;
            if (DBObject* g = DBobjectFromID2(seg, id, 0)) {
                // The fallback 0xFFFFFFFF marks a missing width, so a stored width of 0 is still
                // respected.
                uint32_t v = DBinfoElementOfObjectByNameAsULONG(g, "Breite", 0xFFFFFFFFu);
                if (v != 0xFFFFFFFFu) w = v;
            }
        }
        // A character of width 100 followed by one without an entry gives a total of 253.6 and a
        // widest of 153.6. The total goes to `units` and is also the return value; `second` gets
        // the widest.
        total += w;
        widest = std::max(widest, w);
    }
    if (units) *units = total;
    if (second) *second = widest;
    return total;
}
