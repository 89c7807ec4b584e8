// Persistence of the model: a work file (or a single-plan file of the "DBB"/"CLS" formats) is a SQLite
// database with the schema below.
//
// Writing: everything goes into "<path>.saving" in one transaction, is synced, and then renamed over the old
// file, so that a crash at any point leaves the previous file as it was. Reading: the file is opened
// read-only and checked (our format marker and version) before anything is taken from it; on any failure the
// records made so far are destroyed again, so the model is left as before.
//
// Rows are numbered in save order (plans, objects, elements from 1), so a reader keeps plain vectors from row
// number to record. Points of an element are one BLOB; the fields of each element kind are a BLOB of our own
// layout (host byte order, x86-64 little endian).
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/session.h"

namespace tervalo::core::db {
namespace {

// Turns the linked records of a model into table rows and back. Saver walks segments, plans,
// objects and elements depth first and numbers the rows as it goes; Loader reads the tables in the
// same order of ownership, so that an owner is in its vector before a row names it. Writer and
// Reader pack the fields that differ by element kind, without tags or names, so both sides must
// agree on order and width. writeWorkFile and readWorkFile are the ways in: they handle the file,
// its lock and the format check, and leave the rows to the two structs. Parameters and signature
// slots travel beside the records and are copied under their own locks.
constexpr const char* kFormat = "tervalo-workfile";
// readWorkFile refuses a higher number and takes just the identity and the variables from a lower
// one. A table added without raising it must be looked up with tableExists before it is read.
constexpr int kVersion = 2;

// The insert statements in Saver name no columns, so a column added or moved here must be added or
// moved in the binds there too.
constexpr const char* kSchema =
    "CREATE TABLE tervalo_meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE tervalo_variables(name TEXT PRIMARY KEY COLLATE NOCASE, value TEXT);"
    "CREATE TABLE tervalo_segments(number INTEGER PRIMARY KEY, seq INTEGER, flag_word INTEGER,"
    " ask_before_delete INTEGER, is_virtual INTEGER, state_word INTEGER, sys_flags INTEGER);"
    "CREATE TABLE tervalo_plans(id INTEGER PRIMARY KEY, segment INTEGER, name TEXT, version INTEGER,"
    " xmin REAL, ymin REAL, xmax REAL, ymax REAL, sxmin REAL, symin REAL, sxmax REAL, symax REAL,"
    " extent_stale INTEGER, plan_id INTEGER, flags INTEGER, scale REAL, resolution REAL, change_mark INTEGER,"
    " touched INTEGER, directory TEXT, format TEXT, description TEXT, crs TEXT, creation_flags INTEGER,"
    " sys_flags INTEGER);"
    "CREATE TABLE tervalo_objects(id INTEGER PRIMARY KEY, plan INTEGER, id_first INTEGER, id_second INTEGER,"
    " flag_word INTEGER, extent_kind INTEGER, xmin REAL, ymin REAL, xmax REAL, ymax REAL, sys_flags INTEGER,"
    " keys BLOB);"
    "CREATE TABLE tervalo_elements(id INTEGER PRIMARY KEY, object INTEGER, kind INTEGER, sys_flags INTEGER,"
    " id_first INTEGER, id_second INTEGER, fields BLOB, points BLOB);"
    // owner_kind: 2 segment (owner = number), 28 plan, 4 object, 1 element, 26 point (point = index), 30
    // root.
    "CREATE TABLE tervalo_records(owner_kind INTEGER, owner INTEGER, point INTEGER, seq INTEGER, name TEXT,"
    " value BLOB, sys_flags INTEGER);"
    // Added within format 2: files without it read as having no parameters set.
    "CREATE TABLE tervalo_parameters(tab INTEGER, idx INTEGER, value INTEGER, PRIMARY KEY(tab, idx));"
    // Added within format 2: the signature slots, each one row (signatures.cpp encodes the entries).
    "CREATE TABLE tervalo_signatures(slot INTEGER PRIMARY KEY, entries BLOB);"
    // Added within format 2: the alternate coordinate sets of points (element row, point index, set number);
    // files without it read as having none.
    "CREATE TABLE tervalo_alternates(element INTEGER, point INTEGER, alt_set INTEGER, x REAL, y REAL,"
    " z REAL);";

// One owner kind for elements of every sort; the other owner kinds in tervalo_records are the PT_
// values of the items themselves.
constexpr int OWN_ELEMENT = 1;

// Earlier shapefile imports stored a number's digits as text under the short and double kinds, which read
// them as binary (790 read as 14647). Such a value is recognised where its bytes cannot be a binary one: a
// short of another length than two bytes, a double whose last byte is the text's NUL (a double that small is
// no attribute). It becomes the number in the binary kind it fits: a whole number in a long (a double beyond
// that), any other number in a double. A one-digit short ("7" and its NUL) cannot be told from a binary one
// and is left as it is.
void mendNumberText(InfoRec* e) {
    // The low byte holds the kind; the high byte carries flags, which put() keeps.
    const int kind = e->valueKind & 0xFF;
    auto& v = e->value;
    if (kind != INFO_SHORT && kind != INFO_DOUBLE) return;
    if (v.size() < 2 || v.back() != 0 || (kind == INFO_SHORT && v.size() == 2)) return;
    std::string text(v.begin(), v.end() - 1);
    // A binary 0.0 gets this far, since its last byte is 0, but the other seven are 0 as well, so
    // it is recognised here and left alone.
    if (text.find('\0') != std::string::npos || text.size() > 40) return;
    const char* p = text.c_str();
    char* end = nullptr;
    // strtoll and strtod set errno on overflow but do not clear it, so it is reset before both
    // calls.
    errno = 0;
    long long whole = std::strtoll(p, &end, 10);
    bool isWhole = end != p && !*end && errno == 0;
    double number = 0;
    // "12.50" stops strtoll at the point and is read again as 12.5; a whole number too long for 64
    // bits comes this way as well.
    if (!isWhole) {
        errno = 0;
        number = std::strtod(p, &end);
        if (end == p || *end || errno || !std::isfinite(number)) return;
    }
    // strtoll and strtod also take leading blanks, and strtod takes hexadecimal; a value with such
    // characters is not treated as digits written by an import.
    if (text.find_first_not_of("+-0123456789.eE") != std::string::npos) return;
    auto put = [&](int newKind, auto x) {
        v.assign(reinterpret_cast<const unsigned char*>(&x), reinterpret_cast<const unsigned char*>(&x) + sizeof x);
        e->valueKind = static_cast<uint16_t>((e->valueKind & 0xFF00) | newKind);
    };
    // "790" with its NUL, four bytes under the short kind, becomes a four-byte long. 3000000000
    // does not fit 32 bits and becomes a double.
    if (isWhole && whole >= INT32_MIN && whole <= INT32_MAX)
        put(INFO_LONG, static_cast<int32_t>(whole));
    else
        put(INFO_DOUBLE, isWhole ? static_cast<double>(whole) : number);
}

// ---- Field blobs ----
struct Writer {
    // Fields lie back to back without padding. put() writes as many bytes as its argument's type
    // has, so changing the type of a record field changes the layout and must be matched by the
    // get() that reads it.
    std::vector<uint8_t> b;
    template <class T> void put(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    }
    void bytes(const void* p, std::size_t n) {
        // The 32-bit length comes first, and Reader::length takes it off again; an empty value is
        // the four length bytes alone.
        put<uint32_t>(static_cast<uint32_t>(n));
        if (n) b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    void colours(const std::unique_ptr<ColourSet[]>& c) {
        // One byte says whether colours follow. If they do, exactly two sets are written, so the
        // array behind the pointer must have two entries.
        put<uint8_t>(c ? 1 : 0);
        if (!c) return;
        for (int i = 0; i < 2; ++i) {
            put(c[i].active);
            put(c[i].kind);
            put(c[i].lineType);
            put(c[i].value);
            put(c[i].size);
        }
    }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    // Cleared by the first read that runs past the end and not set again, so a caller can read a
    // whole element and test it once.
    bool ok = true;
    // Relies on p being declared before end, since members are initialised in the order of
    // declaration. A blob without bytes gives an empty range.
    Reader(const void* d, int n) : p(static_cast<const uint8_t*>(d)), end(p + (n > 0 ? n : 0)) {}
    template <class T> T get() {
        T v{};
        // On too few bytes the result is zero and the position stays where it is.
        if (end - p < static_cast<std::ptrdiff_t>(sizeof v)) {
            ok = false;
            return v;
        }
        // Copied byte by byte because fields in the blob are not aligned for their type.
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    std::size_t length() {
        auto n = get<uint32_t>();
        // Checked against the bytes left before text() or bytes() allocates, so a damaged length
        // of some gigabytes costs no memory; both then return an empty value.
        if (static_cast<std::size_t>(end - p) < n) {
            ok = false;
            return 0;
        }
        return n;
    }
    std::string text() {
        std::size_t n = length();
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
    std::vector<uint8_t> bytes() {
        std::size_t n = length();
        std::vector<uint8_t> v(p, p + n);
        p += n;
        return v;
    }
    void colours(std::unique_ptr<ColourSet[]>& c) {
        // Without colours the pointer is left untouched, which for a new element means none.
        if (!get<uint8_t>()) return;
        c = std::make_unique<ColourSet[]>(2);
        for (int i = 0; i < 2; ++i) {
            // The widths here, 12 bytes a set, must equal those of the ColourSet fields that
            // Writer::colours puts.
            c[i].active = get<int32_t>();
            c[i].kind = get<uint8_t>();
            c[i].lineType = get<uint8_t>();
            c[i].value = get<int32_t>();
            c[i].size = get<int16_t>();
        }
    }
};

// Three doubles (24), dimension (2), class and link code (1 each), symbol (2) and two id halves (4
// each) make 38. Saver::element and Loader::elementRows use the same offsets by hand.
constexpr std::size_t kPointBytes = 38;

bool tableExists(sqlite3* db, const char* name);

// ---- SQLite helpers ----
struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close(db); }
    bool exec(const char* sql, std::string& error) {
        char* err = nullptr;
        // The message is allocated by SQLite and has to be released with sqlite3_free; where there
        // is none, the connection's last error is used.
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            error = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            return false;
        }
        return true;
    }
};
// Owns one prepared statement. It has to go out of scope before the connection is closed, because
// sqlite3_close refuses while a statement is still open.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
    bool prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
    }
    void i(int n, long long v) { sqlite3_bind_int64(s, n, v); }
    void d(int n, double v) { sqlite3_bind_double(s, n, v); }
    void t(int n, const std::string& v) {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the string must stay
        // alive and unchanged until step() has run. The same holds for blobs.
        sqlite3_bind_text(s, n, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void b(int n, const void* p, std::size_t len) {
        // A null pointer would be bound as NULL; the zero-length blob keeps an empty value a blob.
        if (len)
            sqlite3_bind_blob(s, n, p, static_cast<int>(len), SQLITE_STATIC);
        else
            sqlite3_bind_zeroblob(s, n, 0);
    }
    // For statements that return no rows. The reset makes the statement ready for the next row's
    // values; the loading code calls sqlite3_step itself, as it needs SQLITE_ROW.
    bool step() {
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return ok;
    }
    long long ci(int c) { return sqlite3_column_int64(s, c); }
    double cd(int c) { return sqlite3_column_double(s, c); }
    std::string ct(int c) {
        // The text is fetched before its length, since fetching may convert the value and the
        // length must be that of the converted text. NULL reads as an empty string.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, c))) : std::string();
    }
    // The pointer belongs to SQLite and holds until the statement steps on, so readers copy what
    // they need within the same row.
    const void* cb(int c) { return sqlite3_column_blob(s, c); }
    int cn(int c) { return sqlite3_column_bytes(s, c); }
};

bool volatileElement(const DBElement* e) {
    const ElemCommon* c = ec(e);
    if (c->sysFlags & SYSF_VOLATILE) return true;
    // The kind is tested first because valueKind exists only in an InfoRec; the cast would be
    // wrong for other elements.
    return c->kind == PT_INFO && (static_cast<const InfoRec*>(e)->valueKind & INFO_VOLATILE_KIND);
}
// Tested by writeWorkFile, which gives such a plan no row even when it is the one plan asked for.
bool displayPlan(const PlanRec* p) {
    return p->segment->number == SEG_REGISTER_AND_DISPLAY && p->name == "$Display";
}

// ---- Save ----
struct Saver {
    Model& m;
    sqlite3* db;
    std::string& error;
    // One statement for each table, prepared once and filled anew for each row.
    Stmt seg, plan, obj, elem, rec, alt;
    // The number of the row written last in each table. As the walk is depth first, planRow and
    // objRow are also the owners of whatever is being written beneath them.
    long long planRow = 0, objRow = 0, elemRow = 0;
    // From a text element's address to its row, so that a later text can store its predecessor as
    // a number.
    std::unordered_map<const void*, long long> textRows;
    // Reused from element to element to save allocations. Both this and pts are bound without a
    // copy, so neither may change between the binds in element() and its step.
    Writer w;
    std::vector<uint8_t> pts;

    Saver(Model& mm, sqlite3* d, std::string& e) : m(mm), db(d), error(e) {}

    bool prepare() {
        bool ok =
            seg.prepare(db, "INSERT INTO tervalo_segments VALUES(?,?,?,?,?,?,?)") &&
            plan.prepare(
                db, "INSERT INTO tervalo_plans VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)") &&
            obj.prepare(db, "INSERT INTO tervalo_objects VALUES(?,?,?,?,?,?,?,?,?,?,?,?)") &&
            elem.prepare(db, "INSERT INTO tervalo_elements VALUES(?,?,?,?,?,?,?,?)") &&
            rec.prepare(db, "INSERT INTO tervalo_records VALUES(?,?,?,?,?,?,?)") &&
            alt.prepare(db, "INSERT INTO tervalo_alternates VALUES(?,?,?,?,?,?)");
        // The && chain stops at the first statement that fails, so the message read here is that
        // statement's.
        if (!ok) error = sqlite3_errmsg(db);
        return ok;
    }
    bool fail() {
        error = sqlite3_errmsg(db);
        return false;
    }
    // Writes the records hanging on one item. The owner is a row number for plans, objects and
    // elements, but the segment's own number for segments; pointIndex counts for points and is 0
    // otherwise.
    bool records(const void* item, int ownerKind, long long owner, long long pointIndex) {
        auto it = m.infoRecords.find(item);
        if (it == m.infoRecords.end()) return true;
        long long seq = 0;
        for (InfoRecordRec* r = it->second.first; r; r = r->next) {
            if (r->sysFlags & SYSF_VOLATILE) continue;
            rec.i(1, ownerKind);
            rec.i(2, owner);
            rec.i(3, pointIndex);
            // recordRows sorts by this number, which is how the records come back in the order of
            // the list.
            rec.i(4, ++seq);
            rec.t(5, r->name);
            rec.b(6, r->value.data(), r->value.size());
            rec.i(7, r->sysFlags);
            if (!rec.step()) return fail();
        }
        return true;
    }
    bool segment(SegmentRec* s, long long seq) {
        seg.i(1, s->number);
        seg.i(2, seq);
        seg.i(3, s->flagWord);
        seg.i(4, s->askBeforeDelete);
        seg.i(5, s->isVirtual);
        seg.i(6, s->stateWord);
        seg.i(7, s->sysFlags);
        // The segment's row goes in first, then its records; if the insert fails, fail() takes the
        // message and no records are tried.
        return (seg.step() || fail()) && records(s, PT_SEGMENT, s->number, 0);
    }
    bool planRowOf(PlanRec* p) {
        // Counted before the row is written, so that the first row is 1 and object() finds its
        // plan's number in planRow.
        ++planRow;
        plan.i(1, planRow);
        plan.i(2, p->segment->number);
        plan.t(3, p->name);
        plan.i(4, p->version);
        // Bound in this order to parameters 5 to 12, which follow the column order of the schema.
        const double d[8] = {p->xmin, p->ymin, p->xmax, p->ymax, p->sxmin, p->symin, p->sxmax, p->symax};
        for (int i = 0; i < 8; ++i)
            plan.d(5 + i, d[i]);
        plan.i(13, p->extentStale);
        plan.i(14, p->planId);
        plan.i(15, p->flags);
        plan.d(16, p->scale);
        plan.d(17, p->resolution);
        plan.i(18, p->changeMark);
        plan.i(19, p->touched);
        plan.t(20, p->directory);
        plan.t(21, p->format);
        plan.t(22, p->description);
        plan.t(23, p->crs);
        plan.i(24, p->creationFlags);
        plan.i(25, p->sysFlags);
        if (!plan.step()) return fail();
        if (!records(p, PT_PLAN, planRow, 0)) return false;
        for (ObjectRec* o = p->first; o; o = o->next)
            if (!object(o)) return false;
        return true;
    }
    bool object(ObjectRec* o) {
        // Has to come before the extent is bound below, or the row would get the values from
        // before the call.
        freshExtent(o);
        ++objRow;
        obj.i(1, objRow);
        obj.i(2, planRow);
        obj.i(3, o->idFirst);
        obj.i(4, o->idSecond);
        obj.i(5, o->flagWord);
        obj.i(6, o->extentKind);
        obj.d(7, o->xmin);
        obj.d(8, o->ymin);
        obj.d(9, o->xmax);
        obj.d(10, o->ymax);
        obj.i(11, o->sysFlags);
        // The keys are stored as raw 16-bit numbers: three keys make six bytes, and objectRows
        // divides by two to get the count back.
        obj.b(12, o->keys.data(), o->keys.size() * sizeof(int16_t));
        if (!obj.step()) return fail();
        if (!records(o, PT_OBJECT, objRow, 0)) return false;
        // A volatile element is passed over before it takes a row number, so the rows stay without
        // gaps, as elementRows demands.
        for (DBElement* e = o->first; e; e = ec(e)->next)
            if (!volatileElement(e) && !element(e)) return false;
        return true;
    }
    // Fills w with the part of an element that depends on its kind. makeElement reads the same
    // fields in the same order and widths, so the two switches have to be changed together, and a
    // new kind needs a case in both.
    void fields(DBElement* e) {
        w.b.clear();
        switch (ec(e)->kind) {
        case PT_STRING: {
            auto* s = static_cast<StringRec*>(e);
            w.put(s->dimension), w.put(s->dky), w.put(s->dka), w.put(s->hatching);
            w.colours(s->colours);
            break;
        }
        case PT_TEXT: {
            auto* t = static_cast<TextRec*>(e);
            w.put(t->flags), w.put(t->dky), w.put(t->dka), w.put(t->font), w.put(t->mode), w.put(t->size);
            w.put(t->angle), w.put(t->beta), w.put(t->length), w.put(t->baseWord1), w.put(t->baseWord2);
            w.put(t->baseIdFirst), w.put(t->baseIdSecond);
            auto prev = textRows.find(t->previous);
            // Rows start at 1, so 0 is free to mean no predecessor. A predecessor without a row so
            // far, such as a volatile text, is stored as 0 too.
            w.put<int64_t>(t->previous && prev != textRows.end() ? prev->second : 0);
            w.colours(t->colours);
            w.text(t->text);
            break;
        }
        case PT_SYMBOL: {
            auto* s = static_cast<SymbolRec*>(e);
            w.put(s->angle), w.put(s->scale), w.put(s->number), w.put(s->dky), w.put(s->flags);
            break;
        }
        case PT_POINTELEMENT: {
            auto* p = static_cast<PointElemRec*>(e);
            w.put(p->sizeAndReference), w.put(p->icon), w.put(p->flags);
            break;
        }
        case PT_RASTER: {
            auto* r = static_cast<RasterRec*>(e);
            w.put(r->flags), w.put(r->type), w.put(r->width), w.put(r->height), w.put(r->dky);
            w.text(r->file), w.text(r->fileFormat), w.bytes(r->data.data(), r->data.size());
            // A presence byte, then the whole table as it lies in memory; its size is thus part of
            // the format.
            w.put<uint8_t>(r->colourTable ? 1 : 0);
            if (r->colourTable) w.put(*r->colourTable);
            w.put(r->x1), w.put(r->y1), w.put(r->x2), w.put(r->y2);
            // The clip outline's points follow the frame's in the element's points (none before: a work
            // file of an older version holds the frame only).
            w.put(clipChain(r).size());
            break;
        }
        case PT_INFO: {
            auto* i = static_cast<InfoRec*>(e);
            w.put(i->valueKind), w.text(i->name), w.bytes(i->value.data(), i->value.size());
            break;
        }
        case PT_SET: {
            auto* s = static_cast<SetRec*>(e);
            w.text(s->name), w.put(s->flags);
            for (auto* list : {&s->masters, &s->members}) {
                // Each list is a count followed by eight bytes for each relation: first the
                // masters, then the members.
                w.put<uint32_t>(static_cast<uint32_t>(list->size()));
                for (const Relation& r : *list)
                    w.put(r.idFirst), w.put(r.idSecond);
            }
            break;
        }
        case PT_SETMASTER: {
            auto* s = static_cast<SetEntryRec*>(e);
            w.put(s->setIdFirst), w.put(s->setIdSecond);
            break;
        }
        case PT_SETMEMBER: {
            auto* s = static_cast<SetMemberRec*>(e);
            w.put(s->setIdFirst), w.put(s->setIdSecond);
            break;
        }
        default:
            break;
        }
    }
    bool element(DBElement* e) {
        ++elemRow;
        ElemCommon* c = ec(e);
        // Entered as soon as the row number is known, so texts written after this one can refer to
        // it.
        if (c->kind == PT_TEXT) textRows[e] = elemRow;
        fields(e);
        std::size_t total = pointChain(e).size();
        // The buffer is sized for frame and clip outline together; the loop below goes through
        // both and advances q by one point each time, so the total must match its number of
        // points.
        if (c->kind == PT_RASTER) total += clipChain(static_cast<RasterRec*>(e)).size();
        pts.resize(total * kPointBytes);
        uint8_t* q = pts.data();
        forEachPoint(e, [&](ChainRef ch, uint32_t i) {
            // A copy of the point, so its fields can be taken by address whatever way the chain
            // stores them.
            const PointData p = ch.get()->get(i);
            std::memcpy(q, &p.x, 8), std::memcpy(q + 8, &p.y, 8), std::memcpy(q + 16, &p.z, 8);
            std::memcpy(q + 24, &p.dimension, 2);
            q[26] = p.pointClass;
            q[27] = p.linkCode;
            std::memcpy(q + 28, &p.pointSymbol, 2);
            std::memcpy(q + 30, &p.idFirst, 4), std::memcpy(q + 34, &p.idSecond, 4);
            q += kPointBytes;
        });
        elem.i(1, elemRow);
        elem.i(2, objRow);
        elem.i(3, c->kind);
        elem.i(4, c->sysFlags);
        elem.i(5, c->idFirst);
        elem.i(6, c->idSecond);
        elem.b(7, w.b.data(), w.b.size());
        elem.b(8, pts.data(), pts.size());
        if (!elem.step()) return fail();
        if (!records(e, OWN_ELEMENT, elemRow, 0)) return false;
        bool ok = true;
        // Skips a second walk over the points when the model has no records at all.
        if (!m.infoRecords.empty()) {
            long long index = 0;
            forEachPoint(e, [&](ChainRef ch, uint32_t i) {
                // Records hang only on points whose handle was given out.
                uint64_t h = knownHandle(ch, i);
                ok = ok && (!h || records(reinterpret_cast<const void*>(static_cast<uintptr_t>(h)), PT_POINT,
                                          elemRow, index));
                // Counts points without records too, as the stored index is the point's place in
                // the element, clip outline included; pointOf counts the same way.
                ++index;
            });
            if (!ok) return false;
        }
        // Alternate sets are keyed by the handle of the point. A handle means nothing in another
        // session, so the rows give element row and point index instead.
        if (!m.alternates.empty()) {
            long long index = 0;
            forEachPoint(e, [&](ChainRef ch, uint32_t i) {
                uint64_t h = knownHandle(ch, i);
                auto it = h ? m.alternates.find(h) : m.alternates.end();
                // forEachPoint cannot be left early; after a failed row the remaining points are
                // merely counted.
                if (ok && it != m.alternates.end())
                    for (const auto& [set, xyz] : it->second) {
                        alt.i(1, elemRow);
                        alt.i(2, index);
                        alt.i(3, set);
                        alt.d(4, xyz[0]);
                        alt.d(5, xyz[1]);
                        alt.d(6, xyz[2]);
                        if (!alt.step()) {
                            ok = fail();
                            break;
                        }
                    }
                ++index;
            });
        }
        return ok;
    }
};

bool writeParameters(sqlite3* db, Model& m, std::string& error) {
    Stmt st;
    if (!st.prepare(db, "INSERT INTO tervalo_parameters(tab, idx, value) VALUES(?, ?, ?)")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::lock_guard lock(m.parameterLock);
    for (auto& [key, value] : m.parameters) {
        // The key holds the table first and the index second, while sessionParameter takes the
        // index first. Values of the session alone are not saved, and readParameters drops them as
        // well.
        if (sessionParameter(key.second, key.first)) continue;
        st.i(1, key.first);
        st.i(2, key.second);
        st.i(3, value);
        if (!st.step()) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

// Rows out of range (a damaged or foreign file) and session state are passed over.
bool readParameters(sqlite3* db, Model& m, std::string& error) {
    // A file without the table leaves the model's parameters as they are.
    if (!tableExists(db, "tervalo_parameters")) return true;
    Stmt st;
    if (!st.prepare(db, "SELECT tab, idx, value FROM tervalo_parameters")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // Collected apart and swapped in at the end, so that an error half way through the rows does
    // not leave a mixture.
    std::map<std::pair<int32_t, int32_t>, int32_t> read;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        long long tab = st.ci(0), idx = st.ci(1), value = st.ci(2);
        auto fits = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX; };
        // The range is checked on the 64-bit values, before the casts below could turn a large
        // number into a valid one. A row with value 0 is dropped.
        if (!fits(tab) || !fits(idx) || !fits(value) || value == 0) continue;
        if (!parameterAddressValid(static_cast<int>(idx), static_cast<int>(tab)) ||
            sessionParameter(static_cast<int>(idx), static_cast<int>(tab)))
            continue;
        read[{static_cast<int32_t>(tab), static_cast<int32_t>(idx)}] = static_cast<int32_t>(value);
    }
    // The loop also ends on an error; only SQLITE_DONE means that the rows were read to the end.
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::lock_guard lock(m.parameterLock);
    // Replaces the parameters rather than adding to them: one that is set in the model but not in
    // the file is gone afterwards.
    m.parameters.swap(read);
    return true;
}

bool writeSignatures(sqlite3* db, Model& m, std::string& error) {
    Stmt st;
    if (!st.prepare(db, "INSERT INTO tervalo_signatures(slot, entries) VALUES(?, ?)")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::lock_guard lock(m.signatures.lock);
    for (auto& [number, slot] : m.signatures.slots) {
        // Slots without content get no row.
        if (slot.empty()) continue;
        // Bound without a copy, so the string has to live until the step below; it is declared
        // inside the loop for a fresh one at each slot.
        std::string bytes = encodeSignatureSlot(slot);
        st.i(1, number);
        st.b(2, bytes.data(), bytes.size());
        if (!st.step()) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

// A slot that does not decode (a damaged or foreign file) is passed over, as are slot numbers out of range.
bool readSignatures(sqlite3* db, Model& m, std::string& error) {
    if (!tableExists(db, "tervalo_signatures")) return true;
    Stmt st;
    if (!st.prepare(db, "SELECT slot, entries FROM tervalo_signatures")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::map<int, SignatureSlot> read;
    // Ends up one above the highest group in the slots taken over, so a new entry cannot join a
    // group from the file: with groups 1, 2 and 5 it becomes 6.
    int group = 1;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        long long number = st.ci(0);
        if (number < 0 || number >= kSignatureSlots) continue;
        // A blob of length 0 comes back as a null pointer, which std::string must not be given,
        // hence the empty text in its place.
        std::string bytes(static_cast<const char*>(st.cb(1)) ? static_cast<const char*>(st.cb(1)) : "",
                          static_cast<std::size_t>(st.cn(1)));
        SignatureSlot slot;
        if (!decodeSignatureSlot(bytes, slot)) continue;
        auto top = [&group](const auto& list) {
            for (const auto& e : list) group = std::max(group, e.group + 1);
        };
        top(slot.drawing);
        top(slot.areas);
        top(slot.symbols);
        read[static_cast<int>(number)] = std::move(slot);
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // Slots and the next group number change under one lock, so a thread that takes it sees both
    // old or both new.
    std::lock_guard lock(m.signatures.lock);
    m.signatures.slots.swap(read);
    m.signatures.nextGroup = group;
    return true;
}

bool writeMeta(sqlite3* db, Model& m, RootRecord* root, std::string& error) {
    Stmt st;
    if (!st.prepare(db, "INSERT INTO tervalo_meta(key, value) VALUES(?, ?)")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    char off[128];
    // Seventeen significant digits bring a double back bit for bit when it is read again.
    std::snprintf(off, sizeof off, "%.17g %.17g %.17g", m.offsetX, m.offsetY, m.offsetZ);
    std::vector<std::pair<std::string, std::string>> rows = {
        {"format", kFormat},
        {"format_version", std::to_string(kVersion)},
        {"content", root ? "workfile" : "plan"},
        {"next_object_id", std::to_string(m.nextObjectId)},
        {"next_plan_id", std::to_string(m.nextPlanId)},
        {"offset", off},
    };
    // The identity belongs to a whole work file. A plan file has no root and goes without it, so
    // reading one does not change who the session is.
    if (root) rows.emplace_back("system_id", std::to_string(root->systemId.load()));
    if (root) {
        // The coordinate system's name is guarded by the same lock as the parameters. The block
        // ends the lock here, because writeParameters takes it again further down.
        std::lock_guard lock(m.parameterLock);
        if (!m.coordSys.empty()) rows.emplace_back("coord_sys", m.coordSys);
    }
    for (auto& [k, v] : rows) {
        st.t(1, k);
        st.t(2, v);
        if (!st.step()) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    // The variables are information elements of the variable objects of segment 65523, saved with them; the
    // table of the first format stays, empty, so that older readers find it.
    return !root || (writeParameters(db, m, error) && writeSignatures(db, m, error));
}

// Asks the system to put a file, or a directory with its names, on the disk. It matters because
// SQLite itself is told not to sync while saving.
void syncPath(const std::string& path, bool directory) {
    int fd = ::open(path.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// "plan.dbb" gives ".", "/plan.dbb" gives "/" and "/work/a/plan.dbb" gives "/work/a".
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- Load ----
struct Loader {
    Model& m;
    sqlite3* db;
    std::string& error;
    // Row n of a table sits at index n - 1 of its vector; that is why the readers below refuse
    // gaps in the numbering.
    std::vector<PlanRec*> plans;
    std::vector<ObjectRec*> objects;
    std::vector<DBElement*> elements;
    // Segments that did not exist before the load. undo() destroys these and leaves the others in
    // place.
    std::vector<SegmentRec*> madeSegments;
    std::vector<ObjectRec*> madeObjects; // objects added to an existing target plan
    uint32_t clipPoints = 0; // of the raster element read last
    std::vector<PointData> read; // the points of the element read last
    Loader(Model& mm, sqlite3* d, std::string& e) : m(mm), db(d), error(e) {}

    // With a null pointer the text is SQLite's own message; otherwise it is the one given.
    bool fail(const char* what) {
        error = what ? what : sqlite3_errmsg(db);
        return false;
    }
    bool segments(SegmentRec* targetSeg, bool planFile) {
        Stmt st;
        if (!st.prepare(db,
                        "SELECT number, flag_word, ask_before_delete, is_virtual, state_word, sys_flags FROM "
                        "tervalo_segments ORDER BY seq"))
            return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            long long n = st.ci(0);
            // Checked before the number is narrowed to 16 bits, where 65536 would become segment
            // 0.
            if (n < 0 || n > 65535) return fail("Segmentnummer außerhalb des Bereichs");
            if (planFile) continue; // a plan file's segment settings stay those of the receiving segment
            (void)targetSeg;
            // Has to be asked before addSegment, after which the number is present either way.
            bool existed = m.byNumber.count(static_cast<uint16_t>(n)) != 0;
            SegmentRec* s = addSegment(m, static_cast<uint16_t>(n));
            if (!existed) madeSegments.push_back(s);
            s->flagWord = static_cast<uint16_t>(st.ci(1));
            s->askBeforeDelete = static_cast<uint8_t>(st.ci(2));
            s->isVirtual = static_cast<uint8_t>(st.ci(3));
            s->stateWord = static_cast<uint16_t>(st.ci(4));
            s->sysFlags = static_cast<uint16_t>(st.ci(5));
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    bool planRows(SegmentRec* targetSeg, PlanRec* targetPlan) {
        Stmt st;
        if (!st.prepare(
                db, "SELECT id, segment, name, version, xmin, ymin, xmax, ymax, sxmin, symin, sxmax, symax,"
                    " extent_stale, plan_id, flags, scale, resolution, change_mark, touched, directory,"
                    " format, description, crs, creation_flags, sys_flags FROM tervalo_plans ORDER BY id"))
            return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            // Objects name their plan by row number, so a missing or repeated number would hang
            // them on the wrong plan.
            if (st.ci(0) != static_cast<long long>(plans.size()) + 1)
                return fail("Planzeilen nicht fortlaufend");
            // When loading into an existing plan, that plan takes the place of row 1 and keeps its
            // own settings; the row's values are not applied. A second row has nowhere to go and
            // refuses the file.
            if (targetPlan) {
                if (!plans.empty()) return fail("Plandatei mit mehr als einem Plan");
                plans.push_back(targetPlan);
                continue;
            }
            // A target segment overrides the number in the row; without one, the segment must have
            // come from segments() or been in the model already.
            SegmentRec* s = targetSeg;
            if (!s) {
                auto it = m.byNumber.find(static_cast<uint16_t>(st.ci(1)));
                if (it == m.byNumber.end()) return fail("Plan ohne Segment");
                s = it->second;
            }
            std::string name = st.ct(2);
            // The test comes before addPlan, so a name already in the segment refuses the file
            // without touching the plan that bears it.
            for (PlanRec* q = s->first; q; q = q->next)
                if (caseEqual(q->name, name.c_str())) return fail("Plan mit diesem Namen ist schon geladen");
            PlanRec* p = addPlan(s, name);
            plans.push_back(p);
            p->version = static_cast<int16_t>(st.ci(3));
            p->xmin = st.cd(4), p->ymin = st.cd(5), p->xmax = st.cd(6), p->ymax = st.cd(7);
            p->sxmin = st.cd(8), p->symin = st.cd(9), p->sxmax = st.cd(10), p->symax = st.cd(11);
            p->extentStale = static_cast<int16_t>(st.ci(12));
            p->planId = static_cast<uint32_t>(st.ci(13));
            p->flags = static_cast<uint8_t>(st.ci(14));
            p->scale = st.cd(15);
            p->resolution = st.cd(16);
            p->changeMark = static_cast<uint8_t>(st.ci(17));
            p->touched = static_cast<uint8_t>(st.ci(18));
            p->directory = st.ct(19);
            p->format = st.ct(20);
            p->description = st.ct(21);
            p->crs = st.ct(22);
            p->creationFlags = static_cast<int32_t>(st.ci(23));
            p->sysFlags = static_cast<uint16_t>(st.ci(24));
            if (p->planId > m.nextPlanId) m.nextPlanId = p->planId;
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    bool objectRows(bool intoExisting) {
        Stmt st;
        if (!st.prepare(
                db, "SELECT id, plan, id_first, id_second, flag_word, extent_kind, xmin, ymin, xmax, ymax,"
                    " sys_flags, keys FROM tervalo_objects ORDER BY id"))
            return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            long long pr = st.ci(1);
            if (st.ci(0) != static_cast<long long>(objects.size()) + 1)
                return fail("Objektzeilen nicht fortlaufend");
            if (pr < 1 || pr > static_cast<long long>(plans.size())) return fail("Objekt ohne Plan");
            int kb = st.cn(11);
            // Keys are two bytes each and at most 200 are accepted, so a blob of up to 400 bytes
            // with an even length passes.
            if (kb % 2 != 0 || kb / 2 > 200) return fail("Objektschlüssel beschädigt");
            std::vector<int16_t> keys(static_cast<std::size_t>(kb / 2));
            if (kb) std::memcpy(keys.data(), st.cb(11), static_cast<std::size_t>(kb));
            ObjectRec* o =
                addObject(plans[static_cast<std::size_t>(pr - 1)], keys.data(), static_cast<int>(keys.size()),
                          static_cast<uint32_t>(st.ci(2)), static_cast<uint32_t>(st.ci(3)));
            // Recorded only for an existing plan. Objects of a plan made by this load need no
            // list, as undo() destroys the plan as a whole.
            if (intoExisting) madeObjects.push_back(o);
            o->flagWord = static_cast<uint16_t>(st.ci(4));
            // A deleted object is loaded and stays in the list, but is taken out of its plan's
            // count.
            if (o->flagWord & OBJ_DELETED) --o->plan->objectCount;
            o->extentKind = static_cast<int16_t>(st.ci(5));
            o->xmin = st.cd(6), o->ymin = st.cd(7), o->xmax = st.cd(8), o->ymax = st.cd(9);
            o->sysFlags = static_cast<uint16_t>(st.ci(10));
            // The counter follows only ids whose first half is this session's system id without
            // the bit 0x40000000. Objects that carry another first half leave it alone, however
            // high their second half is.
            if (o->idFirst ==
                    (m.session ? static_cast<uint32_t>(m.session->systemId.load()) & ~0x40000000u : 0) &&
                o->idSecond > m.nextObjectId)
                m.nextObjectId = o->idSecond;
            objects.push_back(o);
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    // Counterpart of Saver::fields. It makes the record and reads its fields; on short data these
    // are zero or empty and r.ok is false, which the caller tests. Linking the element to its
    // object is left to elementRows.
    DBElement* makeElement(int kind, Reader& r, ObjectRec* o) {
        switch (kind) {
        case PT_STRING: {
            StringRec* s = m.strings.make();
            s->c.kind = PT_STRING;
            // The comma operator runs from left to right, so the reads happen in the order of the
            // layout. As arguments of one call they would have no fixed order.
            s->dimension = r.get<int16_t>(), s->dky = r.get<uint16_t>(), s->dka = r.get<uint16_t>();
            s->hatching = r.get<uint16_t>();
            r.colours(s->colours);
            return s;
        }
        case PT_TEXT: {
            TextRec* t = m.texts.make();
            t->c.kind = PT_TEXT;
            t->flags = r.get<uint16_t>(), t->dky = r.get<uint16_t>(), t->dka = r.get<uint16_t>();
            t->font = r.get<uint16_t>(), t->mode = r.get<uint16_t>(), t->size = r.get<uint16_t>();
            t->angle = r.get<float>(), t->beta = r.get<float>(), t->length = r.get<double>();
            t->baseWord1 = r.get<int32_t>(), t->baseWord2 = r.get<int32_t>();
            t->baseIdFirst = r.get<uint32_t>(), t->baseIdSecond = r.get<uint32_t>();
            auto prev = r.get<int64_t>();
            // elements holds the rows before this one, so just an earlier text is accepted. With 5
            // stored, the predecessor is elements[4], and its kind is checked before the cast.
            if (prev > 0 && prev <= static_cast<int64_t>(elements.size())) {
                DBElement* pe = elements[static_cast<std::size_t>(prev - 1)];
                if (pe && ec(pe)->kind == PT_TEXT) t->previous = static_cast<DBText*>(pe);
            }
            r.colours(t->colours);
            t->text = r.text();
            return t;
        }
        case PT_SYMBOL: {
            SymbolRec* s = m.symbols.make();
            s->c.kind = PT_SYMBOL;
            s->angle = r.get<float>(), s->scale = r.get<float>(), s->number = r.get<int16_t>();
            s->dky = r.get<uint16_t>(), s->flags = r.get<uint16_t>();
            return s;
        }
        case PT_POINTELEMENT: {
            PointElemRec* p = m.pointElements.make();
            p->c.kind = PT_POINTELEMENT;
            p->sizeAndReference = r.get<uint8_t>(), p->icon = r.get<int16_t>(), p->flags = r.get<uint16_t>();
            return p;
        }
        case PT_RASTER: {
            RasterRec* x = m.rasters.make();
            x->c.kind = PT_RASTER;
            x->flags = r.get<uint16_t>(), x->type = r.get<int32_t>(), x->width = r.get<int32_t>();
            x->height = r.get<int32_t>(), x->dky = r.get<uint16_t>();
            x->file = r.text(), x->fileFormat = r.text(), x->data = r.bytes();
            // Reads as many bytes as ColourTable has; a change to that type makes rasters with a
            // table in existing files unreadable.
            if (r.get<uint8_t>()) x->colourTable = std::make_unique<ColourTable>(r.get<ColourTable>());
            x->x1 = r.get<double>(), x->y1 = r.get<double>(), x->x2 = r.get<double>(),
            x->y2 = r.get<double>();
            // The count is the last field of the blob. Where the blob ends before it, 0 is set, so
            // that the number from an earlier raster does not carry over.
            clipPoints = r.p < r.end ? r.get<uint32_t>() : 0;
            return x;
        }
        case PT_INFO: {
            InfoRec* i = m.infos.make();
            i->c.kind = PT_INFO;
            i->valueKind = r.get<uint16_t>(), i->name = r.text(), i->value = r.bytes();
            // Done while loading, so the mended value is the one written when the file is saved
            // next.
            mendNumberText(i);
            return i;
        }
        case PT_SET: {
            SetRec* s = m.sets.make();
            s->c.kind = PT_SET;
            s->name = r.text(), s->flags = r.get<int32_t>();
            for (auto* list : {&s->masters, &s->members}) {
                auto n = r.get<uint32_t>();
                // A relation takes eight bytes, so with 40 bytes left a count above 5 cannot be
                // true. Without this test a damaged count would have the loop below add billions
                // of empty relations.
                if (!r.ok || n > static_cast<uint32_t>(r.end - r.p) / 8) {
                    r.ok = false;
                    break;
                }
                for (uint32_t k = 0; k < n; ++k) {
                    Relation rel;
                    rel.idFirst = r.get<uint32_t>();
                    rel.idSecond = r.get<uint32_t>();
                    list->push_back(rel);
                }
            }
            return s;
        }
        case PT_SETMASTER: {
            SetEntryRec* e = m.masters.make();
            e->c.kind = PT_SETMASTER;
            e->setIdFirst = r.get<uint32_t>(), e->setIdSecond = r.get<uint32_t>();
            return e;
        }
        case PT_SETMEMBER: {
            SetMemberRec* e = m.members.make();
            e->c.kind = PT_SETMEMBER;
            e->setIdFirst = r.get<uint32_t>(), e->setIdSecond = r.get<uint32_t>();
            return e;
        }
        default:
            (void)o;
            // The caller refuses the file for a kind it does not know, since leaving the row out
            // would shift the numbers of the rows that follow.
            return nullptr;
        }
    }
    bool elementRows() {
        Stmt st;
        if (!st.prepare(db, "SELECT id, object, kind, sys_flags, id_first, id_second, fields, points FROM "
                            "tervalo_elements ORDER BY id"))
            return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            long long orow = st.ci(1);
            if (st.ci(0) != static_cast<long long>(elements.size()) + 1)
                return fail("Elementzeilen nicht fortlaufend");
            if (orow < 1 || orow > static_cast<long long>(objects.size())) return fail("Element ohne Objekt");
            ObjectRec* o = objects[static_cast<std::size_t>(orow - 1)];
            // Works directly on SQLite's blob, which stays valid until the next step at the head
            // of the loop.
            Reader r(st.cb(6), st.cn(6));
            DBElement* e = makeElement(static_cast<int>(st.ci(2)), r, o);
            if (!e) return fail("Unbekannte Elementart");
            ElemCommon* c = ec(e);
            c->sysFlags = static_cast<uint16_t>(st.ci(3));
            c->idFirst = static_cast<uint32_t>(st.ci(4));
            c->idSecond = static_cast<uint32_t>(st.ci(5));
            // Linked before its data is checked: from here on the element belongs to its object
            // and goes with it when undo() takes the load back.
            linkElement(o, e);
            elements.push_back(e);
            if (!r.ok) return fail("Elementdaten beschädigt");
            int nb = st.cn(7);
            // The points have no count of their own; it follows from the length, 76 bytes being
            // two points.
            if (nb % static_cast<int>(kPointBytes) != 0) return fail("Punktdaten beschädigt");
            const auto* q = static_cast<const uint8_t*>(st.cb(7));
            int count = nb / static_cast<int>(kPointBytes);
            if (static_cast<uint32_t>(count) > kMostPoints) return fail("Zu viele Punkte in einem Element");
            // A raster's last points are its clip outline.
            int frame = count;
            if (c->kind == PT_RASTER) {
                // The clip count comes from the fields and the total from the points, so a damaged
                // file can make them disagree; a negative frame would be the result.
                if (clipPoints > static_cast<uint32_t>(count)) return fail("Punktdaten beschädigt");
                // With 7 points and a clip count of 3, the first 4 are the frame and the clip
                // outline starts at read[4].
                frame = count - static_cast<int>(clipPoints);
            }
            read.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i, q += kPointBytes) {
                PointData& p = read[static_cast<std::size_t>(i)];
                // The same offsets as in Saver::element.
                std::memcpy(&p.x, q, 8), std::memcpy(&p.y, q + 8, 8), std::memcpy(&p.z, q + 16, 8);
                std::memcpy(&p.dimension, q + 24, 2);
                p.pointClass = q[26];
                p.linkCode = q[27];
                std::memcpy(&p.pointSymbol, q + 28, 2);
                std::memcpy(&p.idFirst, q + 30, 4), std::memcpy(&p.idSecond, q + 34, 4);
            }
            appendPoints(m, pointChain(e), static_cast<uint32_t>(frame), read.data());
            if (frame < count)
                appendPoints(m, clipChain(static_cast<RasterRec*>(e)), static_cast<uint32_t>(count - frame),
                             read.data() + frame);
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    bool recordRows(RootRecord* root, bool planFile) {
        Stmt st;
        if (!st.prepare(db, "SELECT owner_kind, owner, point, name, value, sys_flags FROM tervalo_records"
                            " ORDER BY owner_kind, owner, point, seq"))
            return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            long long kind = st.ci(0), owner = st.ci(1), point = st.ci(2);
            DBItem* item = nullptr;
            // Row numbers start at 1, so 0 and anything beyond the vector's size name no owner.
            auto in = [](long long v, std::size_t n) { return v >= 1 && v <= static_cast<long long>(n); };
            switch (kind) {
            case PT_SEGMENT:
                // count() is asked first because the map's [] would insert an empty entry for an
                // unknown number.
                if (!planFile && m.byNumber.count(static_cast<uint16_t>(owner)))
                    item = m.byNumber[static_cast<uint16_t>(owner)];
                break;
            case PT_PLAN:
                if (in(owner, plans.size())) item = plans[static_cast<std::size_t>(owner - 1)];
                break;
            case PT_OBJECT:
                if (in(owner, objects.size())) item = objects[static_cast<std::size_t>(owner - 1)];
                break;
            case OWN_ELEMENT:
                if (in(owner, elements.size())) item = elements[static_cast<std::size_t>(owner - 1)];
                break;
            case PT_POINT:
                if (in(owner, elements.size()))
                    item = pointOf(elements[static_cast<std::size_t>(owner - 1)], point);
                break;
            case PT_ROOT:
                if (root) item = root;
                break;
            default:
                break;
            }
            if (!item) {
                // A plan file may bring records of the segment it was saved from. They have no
                // owner here and are left out; a record of a plan, object, element or point
                // without its owner refuses the file.
                if (planFile && (kind == PT_SEGMENT || kind == PT_ROOT)) continue;
                return fail("Informationssatz ohne Eigentümer");
            }
            std::string name = st.ct(3);
            InfoRecordRec* r = addRecord(m, item, name, st.cb(4), static_cast<std::size_t>(st.cn(4)));
            r->sysFlags = static_cast<uint16_t>(st.ci(5));
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    // Rows of points that are not in the file (a damaged or foreign file) are passed over; the sets are taken
    // only when the whole file was read.
    // The handle of point `index` of an element as the file counts them (a raster's frame, then its clip
    // outline); none for an index beyond its points.
    DBItem* pointOf(DBElement* e, long long index) {
        ChainRef frame = pointChain(e);
        // Tested before the comparison with the size, as a negative index would pass that.
        if (index < 0) return nullptr;
        if (index < frame.size()) return pointHandle(frame, static_cast<uint32_t>(index));
        if (ec(e)->kind != PT_RASTER) return nullptr;
        ChainRef clip = clipChain(static_cast<RasterRec*>(e));
        // With a frame of 4 points, index 5 is point 1 of the clip outline.
        long long k = index - frame.size();
        return k < clip.size() ? pointHandle(clip, static_cast<uint32_t>(k)) : nullptr;
    }
    // Fills the caller's list instead of the model, so that a failure later in the table leaves
    // m.alternates without entries for points that undo() is about to destroy.
    bool alternateRows(std::vector<std::pair<uint64_t, std::pair<int32_t, std::array<double, 3>>>>& read) {
        if (!tableExists(db, "tervalo_alternates")) return true;
        Stmt st;
        if (!st.prepare(db, "SELECT element, point, alt_set, x, y, z FROM tervalo_alternates")) return fail(nullptr);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            long long owner = st.ci(0), point = st.ci(1), set = st.ci(2);
            if (owner < 1 || owner > static_cast<long long>(elements.size()) || set < INT32_MIN ||
                set > INT32_MAX)
                continue;
            DBItem* p = pointOf(elements[static_cast<std::size_t>(owner - 1)], point);
            if (!p) continue;
            std::array<double, 3> xyz = {sqlite3_column_double(st.s, 3), sqlite3_column_double(st.s, 4),
                                         sqlite3_column_double(st.s, 5)};
            // Keyed by handle, as the save looks the sets up by the same value.
            read.push_back({handleValue(static_cast<DBPoint*>(p)), {static_cast<int32_t>(set), xyz}});
        }
        return rc == SQLITE_DONE || fail(nullptr);
    }
    // Takes back what this load made.
    void undo(PlanRec* targetPlan) {
        // Works from the inside out: objects, then plans, then segments. The liveKind tests pass
        // over an item that is no longer there, so nothing is destroyed twice.
        for (ObjectRec* o : madeObjects)
            if (liveKind(o) == PT_OBJECT) destroyObject(m, o);
        // With a target plan the vector holds that plan itself, which was there before the load
        // and must stay.
        if (!targetPlan)
            for (PlanRec* p : plans)
                if (liveKind(p) == PT_PLAN) destroyPlan(m, p);
        for (SegmentRec* s : madeSegments)
            if (liveKind(s) == PT_SEGMENT) destroySegment(m, s);
    }
};

// A statement that cannot be prepared counts as no table. readWorkFile then reports a file that is
// not a work file.
bool tableExists(sqlite3* db, const char* name) {
    Stmt st;
    if (!st.prepare(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?")) return false;
    sqlite3_bind_text(st.s, 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(st.s) == SQLITE_ROW;
}

} // namespace

// Saves the whole model, or with only a single plan and its segment's row; keepPlan can leave out
// further plans. lockFd carries the session's lock: a negative number means none is held yet, and
// after success it holds the lock on the new file. Without a lockFd no lock is taken or tested.
bool writeWorkFile(const std::string& path, Model& m, RootRecord* root, const PlanRec* only,
                   std::string& error, int* lockFd, bool (*keepPlan)(const PlanRec*)) {
    struct stat old {};
    // Remembers the old file's owner and mode, which the new file takes over further down.
    bool replacing = stat(path.c_str(), &old) == 0;
    if (lockFd && *lockFd < 0 && replacing) {
        // Made by this session, or opened before another session made it: replace it only when no one holds
        // it.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes this fail at once instead of waiting until the other session closes the
        // file.
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = "von einer anderen Sitzung geöffnet";
            if (fd >= 0) ::close(fd);
            return false;
        }
        *lockFd = fd;
    }
    std::string tmp = path + ".saving";
    // A save that was cut off may have left this file behind; creating the tables in it would fail
    // because they exist.
    unlink(tmp.c_str());
    bool ok = false;
    {
        Db d;
        if (sqlite3_open_v2(tmp.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            // The handle is null only when SQLite could not even allocate it; then there is no
            // message to ask for.
            error = d.db ? sqlite3_errmsg(d.db) : "sqlite3_open";
        } else if (d.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", error) &&
                   d.exec(kSchema, error) && writeMeta(d.db, m, root, error)) {
            {
                // The inner block ends Saver, and with it its statements, before the connection is
                // closed below.
                Saver s(m, d.db, error);
                ok = s.prepare();
                long long seq = 0;
                for (SegmentRec* sg = m.first; ok && sg; sg = sg->next) {
                    // For a single plan the other segments get no row; the plan's own segment
                    // does, as the plan row names it.
                    if (only && only->segment != sg) continue;
                    ok = s.segment(sg, ++seq);
                    for (PlanRec* p = sg->first; ok && p; p = p->next) {
                        if (only && p != only) continue;
                        if (displayPlan(p) || (p->sysFlags & SYSF_VOLATILE)) continue;
                        if (keepPlan && !keepPlan(p)) continue;
                        // Writes the plan with its objects and elements; ok ends both loops at the
                        // first failure.
                        ok = s.planRowOf(p);
                    }
                }
                // The session's own records have no row to refer to, so owner and point are 0;
                // recordRows hands them to the root it is given.
                if (ok && root && m.session) ok = s.records(static_cast<DBItem*>(m.session), PT_ROOT, 0, 0);
            }
            ok = ok && d.exec("COMMIT;", error);
        }
        // Closed by hand rather than by ~Db, so that an error on closing still stops the rename.
        // After success the pointer is cleared, or the destructor would close it a second time.
        if (sqlite3_close(d.db) != SQLITE_OK) {
            if (ok) error = sqlite3_errmsg(d.db);
            ok = false;
        } else {
            d.db = nullptr;
        }
    }
    // The new file keeps the old one's permissions (and owner, where we may give it).
    if (ok && replacing) {
        int owned =
            chown(tmp.c_str(), old.st_uid, old.st_gid); // fails where another owner is not ours to give
        (void)owned;
        // Comes after chown, which may clear the set-user and set-group bits. The mask drops the
        // file type from the mode.
        if (chmod(tmp.c_str(), old.st_mode & 07777) != 0) {
            error = std::strerror(errno);
            ok = false;
        }
    }
    // Must be done before the rename: otherwise a crash could leave the name on a file whose
    // content has not reached the disk.
    if (ok) syncPath(tmp, false);
    // The lock goes over to the new file before it takes the name, so no other session finds it free.
    int newLock = -1;
    if (ok && lockFd) {
        // The lock belongs to the file and not to its name, so it stays in force through the
        // rename.
        newLock = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (newLock < 0 || flock(newLock, LOCK_EX | LOCK_NB) != 0) {
            error = std::strerror(errno);
            ok = false;
        }
    }
    // The rename replaces the old file in one step. If it or anything before it failed, the
    // temporary file is removed, the old file is unchanged and the lock on it, if one is held,
    // stays with the session.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok) error = std::strerror(errno);
        if (newLock >= 0) ::close(newLock);
        unlink(tmp.c_str());
        return false;
    }
    if (lockFd) {
        // The lock on the old file is let go only now that its name leads to the new one.
        if (*lockFd >= 0) ::close(*lockFd);
        *lockFd = newLock;
    }
    // Puts the new directory entry on the disk, as syncing the file does not cover its name.
    syncPath(directoryOf(path), true);
    return true;
}

// Without a target the file is read as a whole work file; with a segment its plans are added
// there, and with a plan its objects go into that plan. The result is false with a text in error,
// or true with the first plan in planRead.
bool readWorkFile(const std::string& path, Model& m, RootRecord* root, DBItem* target, PlanRec** planRead,
                  std::string& error) {
    Db d;
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = d.db ? sqlite3_errmsg(d.db) : "sqlite3_open";
        return false;
    }
    // Every table is read once, in the order of its rows: a page is not asked for again, so SQLite's cache
    // of 2 MB would only hold pages read already.
    sqlite3_exec(d.db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
    // No separate check pass: every row is read below, and any SQLite error on the way (a damaged page)
    // refuses the file. A file shorter than its header says is refused here, before anything is read.
    auto invalid = [&]() {
        error = "keine gültige Datenbank (" + std::string(sqlite3_errmsg(d.db)) + ")";
        return false;
    };
    {
        Stmt pc, ps;
        if (!pc.prepare(d.db, "PRAGMA page_count") || sqlite3_step(pc.s) != SQLITE_ROW ||
            !ps.prepare(d.db, "PRAGMA page_size") || sqlite3_step(ps.s) != SQLITE_ROW)
            return invalid();
        struct stat st {};
        // Ten pages of 4096 bytes need a file of at least 40960 bytes.
        if (stat(path.c_str(), &st) != 0 || st.st_size < pc.ci(0) * ps.ci(0)) {
            error = "keine gültige Datenbank (Datei gekürzt)";
            return false;
        }
    }
    // Held back until the rows are loaded; the model gets it only after parameters and signatures
    // were read.
    std::string format, content, coordSys;
    int version = 0;
    {
        Stmt st;
        if (!tableExists(d.db, "tervalo_meta") || !st.prepare(d.db, "SELECT key, value FROM tervalo_meta")) {
            error = "keine Arbeitsdatei";
            return false;
        }
        int rc;
        // Keys that are not known here are skipped, so a further key does not keep a file from
        // being read. The id counters are raised and not lowered, as the model may already hold
        // objects and plans.
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            std::string k = st.ct(0), v = st.ct(1);
            if (k == "format")
                format = v;
            else if (k == "format_version")
                version = std::atoi(v.c_str());
            else if (k == "content")
                content = v;
            else if (k == "system_id" && root)
                root->systemId = std::atoi(v.c_str());
            else if (k == "next_object_id")
                m.nextObjectId = std::max<uint32_t>(
                    m.nextObjectId, static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)));
            else if (k == "next_plan_id")
                m.nextPlanId = std::max<uint32_t>(
                    m.nextPlanId, static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)));
            else if (k == "coord_sys")
                coordSys = v;
            else if (k == "offset" && root)
                std::sscanf(v.c_str(), "%lf %lf %lf", &m.offsetX, &m.offsetY, &m.offsetZ);
        }
        if (rc != SQLITE_DONE) return invalid();
    }
    if (format != kFormat) {
        error = "keine Arbeitsdatei";
        return false;
    }
    // A file without a version counts as 0 and is treated like the first format.
    if (version > kVersion) {
        error = "Arbeitsdatei einer neueren Version " + std::to_string(version);
        return false;
    }
    auto readVariables = [&]() {
        // Variables need a root, so a load without one succeeds without reading them.
        if (!root || !tableExists(d.db, "tervalo_variables")) return true;
        Stmt st;
        if (!st.prepare(d.db, "SELECT name, value FROM tervalo_variables")) return invalid();
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
            DBsetVariableText(root, st.ct(0).c_str(), st.ct(1).c_str(), 8);
        return rc == SQLITE_DONE || invalid();
    };
    if (version < 2) return readVariables(); // the first format held only the identity and the variables

    SegmentRec* targetSeg = nullptr;
    PlanRec* targetPlan = nullptr;
    if (target) {
        uint16_t k = liveKind(target);
        if (k == PT_SEGMENT)
            targetSeg = static_cast<SegmentRec*>(target);
        else if (k == PT_PLAN)
            targetPlan = static_cast<PlanRec*>(target);
    }
    bool planFile = target != nullptr || content == "plan";
    // A plan file does not say where it belongs, so it cannot be read without a live segment or
    // plan to receive it.
    if (planFile && !targetSeg && !targetPlan) {
        error = "kein Ziel für den Plan";
        return false;
    }
    Loader L(m, d.db, error);
    std::vector<std::pair<uint64_t, std::pair<int32_t, std::array<double, 3>>>> alternates;
    bool ok = false;
    try {
        // The order is forced by the references: plans look up segments, objects index plans,
        // elements index objects, and records and alternate sets need the points of the elements.
        ok = L.segments(targetSeg, planFile) && L.planRows(targetSeg, targetPlan) &&
             L.objectRows(targetPlan != nullptr) && L.elementRows() && L.recordRows(root, planFile) &&
             L.alternateRows(alternates);
        // Entered only after the whole chain succeeded.
        for (auto& [p, entry] : alternates)
            if (ok) m.alternates[p][entry.first] = entry.second;
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into an ordinary failure, so the undo below still runs.
        error = "Speicher erschöpft";
        ok = false;
    }
    // Read only for a whole work file: a plan brought in must not replace the settings of the
    // session that receives it.
    if (ok && root && !planFile) ok = readParameters(d.db, m, error) && readSignatures(d.db, m, error);
    if (ok && root && !planFile) {
        std::lock_guard lock(m.parameterLock);
        m.coordSys = coordSys;
    }
    if (ok) ok = readVariables();
    if (!ok) {
        L.undo(targetPlan);
        return false;
    }
    // Set relations are stored as ids and may name elements in later rows, so this waits until the
    // load is complete.
    relinkSets(m);
    if (planRead) *planRead = L.plans.empty() ? nullptr : L.plans.front();
    return true;
}

} // namespace tervalo::core::db
