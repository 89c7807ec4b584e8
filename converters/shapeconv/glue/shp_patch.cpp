// The source index of a plan read from shapefiles (see shp_patch.h): kept as one binary information record
// of the plan, 16 bytes an object and, where records and objects do not run one to one, 4 bytes a record.
#include "shp_patch.h"

#include <cstring>

#include "dbf_table.h"
#include "import_rules.h"

namespace tervalo::converters::shapeconv {

using namespace format;

namespace {

// The loader checks this before anything else, and it is the only mark of the layout: a changed
// layout needs another value here, or old records would be read as new ones.
constexpr uint32_t kMagic = 0x31435253; // "SRC1"

// The result depends on the order of the values, not just on their set. Plans store fingerprints
// built with it, so a changed constant or shift makes every stored geometry look edited.
inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}
// Hashes the exact bits with no tolerance: a coordinate that differs only in its last bit counts
// as changed.
inline uint64_t mixDouble(uint64_t h, double d) {
    uint64_t v;
    if (d == 0) d = 0; // -0 and 0 are the same position
    std::memcpy(&v, &d, sizeof v);
    return mix(h, v);
}

// A missing record mixes in a marker of its own, while an empty one mixes in only its length 0, so
// adding an empty record still changes the fingerprint.
uint64_t mixRecord(uint64_t h, const DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return mix(h, 0x4E4F4E45);
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    std::string value(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) DBreturnInformationRecord(r, nullptr, nullptr, value.data(), &length);
    for (unsigned char c : value)
        h = mix(h, c);
    return mix(h, value.size());
}

// Appends values field by field in the machine's byte order and without padding; a file
// fingerprint takes 1 + 8 + 8 = 17 bytes. Reader has to take the same types in the same order.
struct Writer {
    std::string b;
    template <class T> void put(T v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void fingerprint(const FileFingerprint& f) {
        put<uint8_t>(f.present ? 1 : 0);
        put<uint64_t>(f.size);
        put<uint64_t>(f.hash);
    }
};

// A read past the end returns zero, leaves the position where it was and clears ok, which is never
// set again. Callers may therefore read several fields and test ok once, but must do so before
// using a count. The bytes are held by reference and must outlive the reader.
struct Reader {
    const std::string& b;
    std::size_t at = 0;
    bool ok = true;
    template <class T> T get() {
        T v{};
        if (at + sizeof v > b.size()) {
            ok = false;
            return v;
        }
        std::memcpy(&v, b.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    FileFingerprint fingerprint() {
        FileFingerprint f;
        f.present = get<uint8_t>() != 0;
        f.size = get<uint64_t>();
        f.hash = get<uint64_t>();
        return f;
    }
};

std::string siblingOf(const std::string& path, const char* ext) {
    return dbf_stripExtension(path) + ext;
}

// The file of the set as it lies: lower-case extension, else upper-case.
std::string existing(const std::string& path, const char* lower, const char* upper) {
    std::string a = siblingOf(path, lower);
    if (fileFingerprint(a).present) return a;
    std::string b = siblingOf(path, upper);
    return fileFingerprint(b).present ? b : a;
}

} // namespace

// The first match wins. The pointer leads into files and is good only as long as that vector is
// neither changed nor destroyed.
const SourceFile* SourceIndex::file(const std::string& name) const {
    // By the name without its extension: a set read as "FLUR.SHP" is written back as its ".shp".
    std::string stem = dbf_stripExtension(name);
    for (const SourceFile& f : files)
        if (dbf_stripExtension(f.name) == stem) return &f;
    return nullptr;
}

// Each element starts with a number for its kind, so a symbol and a text at the same place hash
// differently. Elements count in the order the object lists them, and an object without elements
// yields the bare start value.
uint64_t shp_geometryFingerprint(DBObject* o) {
    uint64_t h = 0x5348502E47454F4Dull;
    std::vector<double> xyz;
    std::vector<uint8_t> links;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        h = mix(h, 16);
        h = mixDouble(mixDouble(mixDouble(h, ss.x), ss.y), ss.z);
        h = mix(h, static_cast<uint64_t>(ss.dimension));
        h = mixRecord(h, s, SHP_MEASURES);
    }
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        DBreturnStringSettings(s, &ss);
        h = mix(h, 8);
        h = mix(h, static_cast<uint64_t>(ss.dimension));
        // Both keys share one value with dky above the low 16 bits: dky 2 and dka 3 give 0x20003,
        // while the reverse gives 0x30002.
        h = mix(h, (static_cast<uint64_t>(ss.dky) << 16) | ss.dka);
        // Without buffers the call only tells the number of points, which sizes the arrays for the
        // second call.
        int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
        if (n > 0) {
            xyz.resize(3 * static_cast<std::size_t>(n));
            links.resize(static_cast<std::size_t>(n));
            // The buffers are reused from string to string, so points beyond those delivered could
            // be left over from an earlier one; the smaller count keeps them out of the hash.
            n = std::min(n, DBreturnStringPoints(s, xyz.data(), links.data(), n));
        }
        h = mix(h, static_cast<uint64_t>(std::max(n, 0)));
        for (int i = 0; i < n; ++i) {
            h = mixDouble(mixDouble(mixDouble(h, xyz[3 * i]), xyz[3 * i + 1]), xyz[3 * i + 2]);
            h = mix(h, links[i]);
        }
        h = mixRecord(h, s, SHP_MEASURES);
    }
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts);
        h = mix(h, 14);
        h = mixDouble(mixDouble(h, ts.x), ts.y);
    }
    return h;
}

// Writes magic, objects, then files, with each count ahead of its items. Objects come first
// because the loader checks the record entries of the files against their number.
bool shp_storeSourceIndex(DBPlan* plan, const SourceIndex& index) {
    Writer w;
    w.put<uint32_t>(kMagic);
    w.put<uint32_t>(static_cast<uint32_t>(index.objects.size()));
    for (const SourceObject& o : index.objects) {
        w.put<uint32_t>(o.idFirst);
        w.put<uint32_t>(o.idSecond);
        w.put<uint64_t>(o.geometry);
    }
    w.put<uint32_t>(static_cast<uint32_t>(index.files.size()));
    for (const SourceFile& f : index.files) {
        w.put<uint32_t>(static_cast<uint32_t>(f.name.size()));
        w.b += f.name;
        w.put<uint8_t>(f.tableOnly ? 1 : 0);
        w.fingerprint(f.shp);
        w.fingerprint(f.shx);
        w.fingerprint(f.dbf);
        uint32_t n = static_cast<uint32_t>(f.recordObject.size());
        w.put<uint32_t>(n);
        // Records that went one by one into consecutive objects (the common case) are kept as their first.
        bool run = n > 0 && f.recordObject[0] >= 0;
        for (uint32_t i = 1; i < n && run; ++i)
            run = f.recordObject[i] == f.recordObject[0] + static_cast<int32_t>(i);
        w.put<uint8_t>(run ? 1 : 0);
        // Objects 5, 6, 7 are kept as the count 3, the flag 1 and the single number 5. With 5, -1,
        // 6 the flag is 0 and all three numbers follow; with no records nothing follows the flag.
        if (run) {
            w.put<int32_t>(f.recordObject[0]);
        } else {
            for (int32_t v : f.recordObject)
                w.put<int32_t>(v);
        }
    }
    // The record calls take the length as an int, so a larger buffer is refused before the cast.
    if (w.b.size() > 0x7FFFFFF0u) return false;
    int length = static_cast<int>(w.b.size());
    // Changing the record in place keeps a single index on the plan. The two calls report success
    // differently: 0 here, a non-null pointer below.
    if (DBInfoRecord* r = DBfindInformationRecord(plan, SHP_SOURCE_INDEX))
        return DBchangeInformationRecord(nullptr, r, w.b.data(), length) == 0;
    return DBaddInformationRecord(plan, SHP_SOURCE_INDEX, w.b.data(), length) != nullptr;
}

// The index is emptied first and filled while reading, so after false it may hold a part of the
// data and must not be used.
bool shp_loadSourceIndex(DBPlan* plan, SourceIndex& index) {
    index = SourceIndex();
    DBInfoRecord* r = plan ? DBfindInformationRecord(plan, SHP_SOURCE_INDEX) : nullptr;
    if (!r) return false;
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    if (length < 8) return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (DBreturnInformationRecord(r, nullptr, nullptr, bytes.data(), &length) != 0 ||
        length != static_cast<int>(bytes.size()))
        return false;
    Reader in{bytes};
    if (in.get<uint32_t>() != kMagic) return false;
    uint32_t objects = in.get<uint32_t>();
    // An object takes 16 bytes, so a record of 100 bytes cannot hold more than 6. Checking this
    // before the resize keeps a damaged count from claiming huge memory.
    if (!in.ok || objects > bytes.size() / 16) return false;
    index.objects.resize(objects);
    for (SourceObject& o : index.objects) {
        o.idFirst = in.get<uint32_t>();
        o.idSecond = in.get<uint32_t>();
        o.geometry = in.get<uint64_t>();
    }
    uint32_t files = in.get<uint32_t>();
    if (!in.ok || files > 64) return false;
    for (uint32_t k = 0; k < files && in.ok; ++k) {
        SourceFile f;
        uint32_t n = in.get<uint32_t>();
        // The name is copied without get(), so its length needs its own check against the
        // remaining bytes.
        if (!in.ok || n > 4096 || in.at + n > bytes.size()) return false;
        f.name.assign(bytes.data() + in.at, n);
        in.at += n;
        f.tableOnly = in.get<uint8_t>() != 0;
        f.shp = in.fingerprint();
        f.shx = in.fingerprint();
        f.dbf = in.fingerprint();
        uint32_t records = in.get<uint32_t>();
        bool run = in.get<uint8_t>() != 0;
        if (!in.ok || records > 0x7FFFFFFFu) return false;
        if (run) {
            int32_t first = in.get<int32_t>();
            // A run takes 4 bytes however many records it claims, so the number of objects is its
            // bound. With 10 objects and first 7, 3 records pass (7, 8, 9) and 4 fail. The sum is
            // made in 64 bits so that it cannot wrap.
            if (first < 0 || static_cast<uint64_t>(first) + records > objects) return false;
            f.recordObject.resize(records);
            for (uint32_t i = 0; i < records; ++i)
                f.recordObject[i] = first + static_cast<int32_t>(i);
        } else {
            if (records > (bytes.size() - in.at) / 4) return false;
            f.recordObject.resize(records);
            for (int32_t& v : f.recordObject) {
                v = in.get<int32_t>();
                // An entry beyond the last object costs only that record its link; the rest of the
                // index stays usable.
                if (v >= static_cast<int32_t>(objects)) v = -1;
            }
        }
        index.files.push_back(std::move(f));
    }
    return in.ok;
}

// Fills everything but the name and recordObject, which stay as the caller left them. For a table
// the path is the ".dbf" itself, and the other two fingerprints are reset to their defaults.
void shp_fingerprintSet(const std::string& path, bool tableOnly, SourceFile& out) {
    out.tableOnly = tableOnly;
    if (tableOnly) {
        out.shp = FileFingerprint();
        out.shx = FileFingerprint();
        out.dbf = fileFingerprint(path);
        return;
    }
    out.shp = fileFingerprint(path);
    // A sibling found under neither spelling is fingerprinted under its lower-case name and so
    // recorded as not present; one that appears or vanishes later shows up as a difference.
    out.shx = fileFingerprint(existing(path, ".shx", ".SHX"));
    out.dbf = fileFingerprint(existing(path, ".dbf", ".DBF"));
}

// Hashes the files anew on each call, under the name recorded at reading. The reason names the
// first difference in the order shp, shx, dbf, and is left untouched when all agree.
bool shp_sourceFileUnchanged(const SourceFile& recorded, const std::string& directory, std::string& why) {
    std::string path = (directory.empty() ? std::string(".") : directory) + "/" + recorded.name;
    SourceFile now;
    shp_fingerprintSet(path, recorded.tableOnly, now);
    const char* differs = nullptr;
    if (!(now.shp == recorded.shp))
        differs = ".shp";
    else if (!(now.shx == recorded.shx))
        differs = ".shx";
    else if (!(now.dbf == recorded.dbf))
        differs = ".dbf";
    if (!differs) return true;
    why = std::string("die Datei ") + differs + " ist nicht mehr die, aus der der Plan gelesen wurde";
    return false;
}

bool shp_sourceUnchanged(DBPlan* plan, const std::string& shapePath, std::string& why) {
    SourceIndex index;
    if (!shp_loadSourceIndex(plan, index)) {
        why = "der Plan weiß nicht, aus welchen Dateien er gelesen wurde";
        return false;
    }
    std::size_t slash = shapePath.find_last_of('/');
    // "data/a.shp" gives "data" and "a.shp" gives "."; for "/a.shp" the slash is at 0, and taking
    // one character keeps "/" instead of an empty folder.
    std::string dir = slash == std::string::npos ? std::string(".") : shapePath.substr(0, slash ? slash : 1);
    std::string name = slash == std::string::npos ? shapePath : shapePath.substr(slash + 1);
    const SourceFile* f = index.file(name);
    if (!f) {
        why = "der Plan wurde nicht aus " + name + " gelesen";
        return false;
    }
    return shp_sourceFileUnchanged(*f, dir, why);
}

} // namespace tervalo::converters::shapeconv
