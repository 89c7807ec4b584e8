// The SHP export: a plan, or a list of objects, into one shapefile per kind of geometry.
//
// The objects are surveyed first (kinds, attributes, widths), then the new files are written under staged
// names through the format code's writer, whose close reports any write that failed on the way. Only when
// every file is complete does the new set replace the old one, as a whole (support/file_sets.h): the old
// set becomes the newest backup generation, a folder holding all its files, and a kill at any moment
// leaves the old set or the new one under the user's names.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "control_file.h"
#include "epsg_table.h"
#include "export_rules.h"
#include "httpclient.h"
#include "import_rules.h"
#include "shape_file.h"
#include "shapefile_reader.h"
#include "shapefile_writer.h"
#include "shp_glue.h"
#include "shp_patch.h"
#include "shp_sync.h"
#include "support/conv/conv.h"
#include "support/file_sets.h"
#include "support/files.h"

namespace tervalo::converters::shapeconv {

using namespace format;

namespace {

constexpr int MAX_ATTRIBUTES = 100;
constexpr int TEXT_LIMIT = 1000;

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Info {
    std::string name, value;
    int kind = 1;
    // A number held in one of the binary kinds, as it is (the text has the language's 15 digits).
    bool numeric = false;
    double number = 0;
};

// The decimal text of a number held in one of the binary kinds, as the language reads it.
std::string numberText(DBInfo* element, const std::string& stored) {
    char* v = DBreturnAttributeValue(element, "$value");
    std::string text = v ? v : stored;
    Free(v);
    return text;
}

// The same text from the value's bytes as read with the element (the language's forms: integers in full,
// doubles "%.15g"), without the evaluator; false when the bytes are not a whole number of the kind.
bool storedNumberText(int kind, const char* bytes, std::size_t length, std::string& out, double* number) {
    char text[64];
    std::to_chars_result r{};
    auto load = [&](auto x) {
        if (length < sizeof x) return false;
        std::memcpy(&x, bytes, sizeof x);
        *number = static_cast<double>(x);
        if constexpr (std::is_floating_point_v<decltype(x)>) {
            shp_decimalText(x, out);
            return true;
        } else {
            r = std::to_chars(text, text + sizeof text, static_cast<long long>(x));
        }
        if (r.ec != std::errc()) return false;
        out.assign(text, r.ptr);
        return true;
    };
    switch (kind & 0xFF) {
    case INFO_SHORT:
        return load(int16_t{});
    case INFO_USHORT:
        return load(uint16_t{});
    case INFO_LONG:
        return load(int32_t{});
    case INFO_ULONG:
        return load(uint32_t{});
    case INFO_BYTE:
        return load(uint8_t{});
    case INFO_DOUBLE:
        return load(double{});
    default:
        return false;
    }
}

// The object's information elements, read into the caller's buffers: the core copies nothing for itself.
void infosOf(DBObject* o, std::vector<Info>& out, std::vector<char>& buffer) {
    std::size_t n = 0; // the entries of `out` are reused, with their texts' room
    char name[512];
    if (buffer.size() < 4096) buffer.resize(4096);
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings s{};
        s.name = name;
        s.nameCapacity = sizeof name;
        s.value = buffer.data();
        s.valueCapacity = static_cast<uint32_t>(buffer.size());
        if (DBreturnInfoSettings(i, &s) != 0) continue;
        if (n == out.size()) out.emplace_back();
        Info& info = out[n];
        info.kind = s.kind;
        info.numeric = false;
        const bool number =
            ((s.kind & 0xFF) >= INFO_SHORT && (s.kind & 0xFF) <= INFO_BYTE) || (s.kind & 0xFF) == INFO_DOUBLE;
        if (s.valueLength < s.valueCapacity && std::strlen(name) + 1 < sizeof name) {
            info.name.assign(name);
            if (number && storedNumberText(s.kind, buffer.data(), s.valueLength, info.value, &info.number)) {
                info.numeric = true;
                ++n;
                continue;
            }
            info.value.assign(buffer.data(), strnlen(buffer.data(), s.valueLength));
        } else {
            // Longer than the buffers: the core's own copies.
            InfoSettings a{};
            if (DBreturnInfoSettings(i, &a) != 0) continue;
            info.name.assign(a.name ? a.name : "");
            info.value.assign(a.value ? static_cast<const char*>(a.value) : "",
                              a.value ? strnlen(static_cast<const char*>(a.value), a.valueLength) : 0);
            Free(a.name);
            Free(a.value);
        }
        if (number) info.value = numberText(i, info.value);
        ++n;
    }
    out.resize(n);
}

std::string keysText(DBObject* o, int* firstKey) {
    int16_t keys[200];
    int count = 200;
    *firstKey = 0;
    if (DBreturnObjectKeys(o, &count, keys) != 0) return {};
    std::string s;
    for (int i = 0; i < count && i < 200; ++i) {
        if (i == 0) *firstKey = keys[i];
        if (i) s += "/";
        s += std::to_string(keys[i]);
    }
    return s;
}

// The places a double's value takes in fixed notation: the digits before the point (with the sign) and the
// decimals. A value kept in exponent form ("1e+15") counts in the fixed form the table field will hold.
struct DoubleShape {
    int whole = 0, decimals = 0;
};
DoubleShape doubleShape(const std::string& text) {
    DoubleShape s;
    bool exponent = text.find_first_of("eE") != std::string::npos;
    std::size_t dot = text.find('.');
    if (!exponent) {
        s.decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
        s.whole = static_cast<int>(dot == std::string::npos ? text.size() : dot);
    }
    double d = 0;
    const char* last = text.data() + text.size();
    if (std::from_chars(text.data(), last, d).ptr != last || !std::isfinite(d)) return s;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (r.ec != std::errc()) return s;
    std::string_view fixed(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t p = fixed.find('.');
    s.whole = std::max(s.whole, static_cast<int>(p == std::string_view::npos ? fixed.size() : p));
    s.decimals =
        std::max(s.decimals, p == std::string_view::npos ? 0 : static_cast<int>(fixed.size() - p - 1));
    return s;
}

bool isTrailingField(int kind, const std::string& name) {
    static const char* symbols[] = {"SymbolNr", "ANGLE", "winkel360"};
    static const char* strings[] = {"ZSchluesse", "Fschluesse"};
    static const char* texts[] = {"ZSchluesse", "alpha",     "beta",       "FSchluesse",
                                  "textart",    "texthoehe", "stdlinlang", "textString",
                                  "standlinie", "textmode",  "expanded",   "winkel360"};
    auto in = [&](const char* const* list, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (SYSstrcasecmp(list[i], name.c_str()) == 0) return true;
        return false;
    };
    if (SYSstrcasecmp(name.c_str(), "OBJ_ID") == 0 || SYSstrcasecmp(name.c_str(), "ObjName") == 0 ||
        SYSstrcasecmp(name.c_str(), "ObjKeys") == 0)
        return true;
    if (kind == 1 || kind == 8 || kind == 11 || kind == 18) return in(symbols, 3);
    if (kind == 2) return in(texts, 12);
    return in(strings, 2);
}

// The points of a string as parts: an invisible connection starts a part; arc points become points on
// their circle. In an area a lone connection point (the way back to the first ring) is no ring.
std::vector<Part> walkString(DBString* s, bool area, std::vector<double>& xyz, std::vector<uint8_t>& links) {
    // All points at once, then the walk over the copies.
    int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
    if (n <= 0) return {};
    xyz.resize(3 * static_cast<std::size_t>(n));
    links.resize(static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(s, xyz.data(), links.data(), n));
    // The measures the string was read with: found again for the points it has now (shp_alignMeasures); a
    // point without one has none (NaN), and is written with the standard's "no data".
    std::vector<double> measures;
    if (DBInfoRecord* r = DBfindInformationRecord(s, SHP_MEASURES)) {
        int length = 0;
        DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
        std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
        if (length > 0 && DBreturnInformationRecord(r, nullptr, nullptr, text.data(), &length) == 0) {
            text.resize(strnlen(text.data(), text.size()));
            std::vector<PointMeasure> positions;
            if (!shp_parsePointMeasures(text, measures, positions)) {
                measures.clear();
            } else if (!positions.empty()) {
                std::vector<double> xy(2 * static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    xy[2 * i] = xyz[3 * i];
                    xy[2 * i + 1] = xyz[3 * i + 1];
                }
                measures = shp_alignMeasures(positions, xy);
            } else if (static_cast<int>(measures.size()) != n) {
                measures.clear();
            }
        }
    }
    const double none = std::nan("");
    if (!measures.empty()) measures.resize(static_cast<std::size_t>(n), none);
    auto vertex = [&](int i) {
        return Vertex{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], measures.empty() ? none : measures[i]};
    };
    std::vector<Part> parts;
    Part current;
    current.vertices.reserve(static_cast<std::size_t>(n));
    auto flush = [&] {
        std::size_t least = area ? 3 : 2;
        if (current.vertices.size() >= least) parts.push_back(std::move(current));
        current = Part();
    };
    if (area && n == 2 && (xyz[0] != xyz[3] || xyz[1] != xyz[4])) {
        // An area of two points (a design file's chain comes back as such pieces) is the ring there and back,
        // as GDAL writes and reads it; a record without a shape would lose the points.
        current.vertices = {vertex(0), vertex(1)};
        current.role = RingRole::Outer;
        parts.push_back(std::move(current));
        return parts;
    }
    for (int i = 0; i < n; ++i) {
        int link = links[i];
        if (link == 3 && !current.vertices.empty()) flush();
        if (link == 2 && !current.vertices.empty() && i + 1 < n && links[i + 1] == 2) {
            Vertex prev = current.vertices.back();
            Vertex arc = vertex(i);
            for (const Vertex& v : shp_arcPoints(prev, arc, vertex(i + 1))) {
                Vertex w = v;
                w.z = arc.z;
                current.vertices.push_back(w);
            }
            ++i;
            continue;
        }
        current.vertices.push_back(vertex(i));
    }
    flush();
    if (area) {
        // A ring inside an odd number of others is a hole.
        auto inside = [](const Vertex& q, const std::vector<Vertex>& ring) {
            bool in = false;
            for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
                const Vertex& u = ring[a];
                const Vertex& w = ring[b];
                if ((u.y > q.y) != (w.y > q.y) && q.x < (w.x - u.x) * (q.y - u.y) / (w.y - u.y) + u.x)
                    in = !in;
            }
            return in;
        };
        for (std::size_t k = 0; k < parts.size(); ++k) {
            int depth = 0;
            for (std::size_t j = 0; j < parts.size(); ++j)
                if (j != k && inside(parts[k].vertices[0], parts[j].vertices)) ++depth;
            parts[k].role = depth % 2 ? RingRole::Inner : RingRole::Outer;
        }
    }
    return parts;
}

// What the attribute names of an object stand for, by their position: one object after the other carries the
// same names in the same order, so a comparison mostly stands in for the lookup.
struct NameCache {
    std::vector<std::string> names;
    std::vector<int> values;
    template <class F> int get(std::size_t at, const std::string& name, F&& resolve) {
        if (at < names.size() && names[at] == name) return values[at];
        int v = resolve();
        if (at >= names.size()) {
            names.resize(at + 1);
            values.resize(at + 1, -1);
        }
        names[at] = name;
        values[at] = v;
        return v;
    }
};

struct KindFile {
    std::vector<ExportField> attributes;
    std::vector<bool> fixed;                  // width and decimals fixed by the control file
    std::map<std::string, std::size_t> index; // lower-case name -> attribute
    std::vector<FieldDef> fields;
    std::map<std::string, int> fieldIndex; // lower-case name -> field
    // The same names come with every object: what a name stands for is looked up once.
    std::unordered_map<std::string, int> attributeOf; // name as met -> attribute, -1 none
    std::unordered_map<std::string, int> fieldOf;     // name as met -> field, -1 none
    NameCache surveyed, written;                      // attribute by position; field by position
    Feature feature;                                  // the record being written, reused
    std::unique_ptr<ShapefileWriter> writer;
    std::string path;
    bool used = false;
    bool created = false;
    bool fullSet = true;
    int fileType = 0; // the shape type of its file
    int leftOut = 0;  // attribute names beyond the most a table takes
    // Written in place of a file the plan was read from: that file (open), which of its records are whose
    // (per object of the source index its first record, per record the object's next one), and what the
    // object at hand gives this file, held until the object is done.
    std::unique_ptr<ShapefileReader> source;
    std::vector<int> sourceFields;
    std::vector<int32_t> firstRecord, nextRecord;
    bool collecting = false;
    std::vector<Feature> pending;
    std::vector<int32_t> recordOwner; // per record written: the object (index of the renewed source index)
    bool tableOnly = false;
};

// The shapefile a plan was loaded from, as it lies before the plan is written back into it: its shape type,
// table fields, code page and coordinate-system text are kept.
struct Source {
    bool present = false;   // the file written back into
    bool schema = false;    // the file the plan was read from, elsewhere: its fields and code page are kept
    bool tableOnly = false; // a table without shapes (its ".dbf" alone)
    int shapeType = 0;
    std::vector<FieldDef> fields;
    int codePage = 0;       // the page its texts were read in
    int languageDriver = 0; // its language-driver byte as found
    bool hasCpg = false;
    std::string cpg; // its ".cpg" text as found
    std::string prj;
};

// The kind of a table without shapes written back as one (its ".dbf" alone).
constexpr int kTableKind = 1000;

// The kind whose objects a file of the shape type holds (a text file holds Point shapes but is always named
// as texts); 0 for none.
int kindOfShapeType(int shapeType) {
    // Files with measures hold the kind of their geometry (the measures go with the elements); a multipatch's
    // rings and triangles are areas with heights.
    switch (shapeType) {
    case SHPT_POINTM:
        return SHPT_POINT;
    case SHPT_ARCM:
        return SHPT_ARC;
    case SHPT_POLYGONM:
        return SHPT_POLYGON;
    case SHPT_MULTIPOINTM:
        return SHPT_MULTIPOINT;
    case SHPT_MULTIPATCH:
        return SHPT_POLYGONZ;
    default:
        break;
    }
    for (int kind : {SHPT_POINT, SHPT_ARC, SHPT_POLYGON, SHPT_MULTIPOINT, SHPT_POINTZ, SHPT_ARCZ,
                     SHPT_POLYGONZ, SHPT_MULTIPOINTZ})
        if (kind == shapeType) return kind;
    return 0;
}

class Export {
  public:
    Export(WorkFile* ctx, int argc, char** argv) : ctx_(ctx) {
        messages_ = !(getEcho(ctx) & 0x200) && !SYShasSwitch(argc, argv, "SILENT");
        threeD_ = !SYShasSwitch(argc, argv, "2D");
        int cp = 0;
        if (SYShasValueSwitchInt(argc, argv, "CODEPAGE", &cp) == 1) codePage_ = cp;
    }
    // 0, or 461 when a file cannot be created or written. With the plan of a write-back (`plan`, its records
    // read from the files written back into), the files are patched: see shp_patch.h.
    int write(const std::vector<DBObject*>& objects, const std::string& directory, const std::string& base,
              const std::string& planName, const std::string& crs, const Source& source = {},
              DBPlan* plan = nullptr);

    // Written back into files whose system is not the plan's: positions and angles go back into theirs.
    bool transformBack(const std::string& planSystem, const std::string& fileSystem) {
        back_ = std::make_unique<CrsTransform>();
        if (back_->open(planSystem, fileSystem)) return true;
        back_.reset();
        return false;
    }

  private:
    void survey(const std::vector<DBObject*>& objects, const std::string& planName);
    void collect(int kind, const std::vector<Info>& infos, int firstKey, const std::string& planName);
    int attributeFor(KindFile& k, int kind, const Info& i, FieldKind fk, int firstKey,
                     const std::string& planName);
    int writeObject(DBObject* o, const std::vector<Info>& infos, const std::string& keys);
    int emit(int kind, Geometry g, const std::vector<Info>& infos, const std::string& id,
             const std::string& keys, const std::string& name,
             std::vector<std::pair<const char*, FieldValue>> extra);
    int put(KindFile& k, const Feature& f, int sourceRecord, bool keepShape);
    int processObject(DBObject* o, int32_t ordinal);
    void noGeometry(const std::string& id, const char* what, int kind);
    bool openPatch(KindFile& k, std::string& refused);

    WorkFile* ctx_;
    bool messages_ = true, threeD_ = true;
    int codePage_ = 0;
    std::map<int, KindFile> kinds_;
    std::vector<ControlLine> control_;
    FieldSetWidths widths_;
    // The attributes of the object at hand: read in the survey and again when it is written, into the same
    // buffers, since keeping those of every object costs more memory than reading them twice costs time.
    std::vector<Info> infos_;
    std::vector<char> valueBuffer_;
    std::vector<double> xyz_;
    std::vector<uint8_t> links_;
    std::vector<DBObject*> bare_; // objects without elements
    bool singleAsMulti_ = false;  // one symbol is a multipoint too
    int bareKind_ = 0;            // the file their null records go into
    // The write-back's patch: the plan's source index, the object at hand and whether its geometry is what
    // was read; the renewed index of the files written.
    SourceIndex index_;
    bool patching_ = false;
    std::string directory_;
    int32_t ordinal_ = -1;
    bool geometryKept_ = false;
    int32_t currentRenewed_ = -1; // the object at hand in the renewed index, -1 before its first record
    std::vector<SourceObject> renewedObjects_;
    DBObject* current_ = nullptr;
    uint64_t currentGeometry_ = 0;
    // A plan transformed into the work file's system on the way in goes back into its files' system.
    std::unique_ptr<CrsTransform> back_;
    int nullRecords_ = 0; // objects written without geometry that had some, or had elements
};

// The measure a symbol was read with; NaN for none (written as "no data" where the file has measures).
double symbolMeasure(DBSymbol* s) {
    const double none = std::nan("");
    DBInfoRecord* r = DBfindInformationRecord(s, SHP_MEASURES);
    if (!r) return none;
    char text[64] = "";
    int length = sizeof text - 1;
    if (DBreturnInformationRecord(r, nullptr, nullptr, text, &length) != 0) return none;
    text[std::clamp(length, 0, static_cast<int>(sizeof text) - 1)] = 0;
    std::vector<double> m;
    return shp_parseMeasures(text, m) && m.size() == 1 ? m[0] : none;
}

bool isMeasureType(int t) {
    return t == SHPT_POINTM || t == SHPT_ARCM || t == SHPT_POLYGONM || t == SHPT_MULTIPOINTM;
}

int kindOfString(DBString* s, bool threeD) {
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    bool z = threeD && (ss.dimension & 1);
    bool area = ss.dka != 0;
    return area ? (z ? SHPT_POLYGONZ : SHPT_POLYGON) : (z ? SHPT_ARCZ : SHPT_ARC);
}

// The attribute that an information element's name stands for in the kind's table: found case-blind, or
// added with what the control file says of it; -1 when the name is none to export.
int Export::attributeFor(KindFile& k, int kind, const Info& i, FieldKind fk, int firstKey,
                         const std::string& planName) {
    auto known = k.attributeOf.find(i.name);
    if (known != k.attributeOf.end()) return known->second;
    int at = -1;
    if (!isTrailingField(kind, i.name)) {
        std::string key = lower(i.name);
        auto it = k.index.find(key);
        if (it != k.index.end()) {
            at = static_cast<int>(it->second);
        } else if (static_cast<int>(k.attributes.size()) < MAX_ATTRIBUTES) {
            ExportField f;
            f.name = i.name;
            f.kind = fk;
            f.width = 1;
            ExportAttribute a;
            a.name = i.name;
            if (shp_lookupExportAttribute(control_, firstKey, planName, a)) {
                k.fullSet = false;
                f.skip = a.skip;
                switch (a.kind) {
                case AttributeTypeKind::Text:
                    f.kind = FieldKind::Text;
                    break;
                case AttributeTypeKind::Integer:
                    f.kind = FieldKind::Integer;
                    break;
                case AttributeTypeKind::Double:
                    f.kind = FieldKind::Double;
                    break;
                case AttributeTypeKind::Date:
                    f.kind = FieldKind::Date;
                    break;
                case AttributeTypeKind::Skip:
                    f.skip = true;
                    break;
                default:
                    break;
                }
                if (a.fixedWidth) {
                    f.width = std::max(1, a.width);
                    f.decimals = a.decimals;
                }
            }
            at = static_cast<int>(k.attributes.size());
            k.index.emplace(key, k.attributes.size());
            k.attributes.push_back(f);
            k.fixed.push_back(a.fixedWidth);
        } else {
            ++k.leftOut;
        }
    }
    k.attributeOf.emplace(i.name, at);
    return at;
}

void Export::collect(int kind, const std::vector<Info>& infos, int firstKey, const std::string& planName) {
    KindFile& k = kinds_[kind];
    k.used = true;
    for (std::size_t position = 0; position < infos.size(); ++position) {
        const Info& i = infos[position];
        FieldKind fk;
        if (i.name.empty() || !shp_fieldKindOfInfoCode(i.kind, &fk)) continue;
        int at = k.surveyed.get(position, i.name,
                                [&] { return attributeFor(k, kind, i, fk, firstKey, planName); });
        if (at < 0) continue;
        ExportField& f = k.attributes[at];
        int len = static_cast<int>(i.value.size());
        // The longest text, whatever width the control file gives: a file written back widens its field.
        if (f.kind == FieldKind::Text && len > f.bytes) f.bytes = len;
        if (f.kind == FieldKind::Text && len > f.characters)
            f.characters = std::max(f.characters, shp_utf8Characters(i.value));
        if (k.fixed[at]) continue;
        if (f.kind == FieldKind::Text) {
            f.width = std::clamp(std::max(f.width, codePage_ == 65001 ? 2 * len : len), 1, 254);
        } else if (f.kind == FieldKind::Integer) {
            f.width = std::clamp(std::max(f.width, len), 1, 18);
        } else if (f.kind == FieldKind::Double) {
            DoubleShape shape = doubleShape(i.value);
            f.decimals = std::clamp(std::max(f.decimals, shape.decimals), 0, 15);
            f.whole = std::max(f.whole, shape.whole);
            // Every value is written with the field's decimals: the widest integer part of one value and the
            // most decimals of another must both fit, or the writer leaves the wider value blank.
            f.width =
                std::clamp(std::max({f.width, len + 1, f.decimals + 3, f.whole + 1 + f.decimals}), 1, 30);
            if (f.whole + 1 + f.decimals > f.width) f.decimals = std::max(0, f.width - f.whole - 1);
        } else if (f.kind == FieldKind::Date) {
            f.width = 8;
        }
    }
}

void Export::survey(const std::vector<DBObject*>& objects, const std::string& planName) {
    for (DBObject* o : objects) {
        infosOf(o, infos_, valueBuffer_);
        const std::vector<Info>& infos = infos_;
        int firstKey = 0;
        const std::string keys = keysText(o, &firstKey);
        widths_.keys = std::max(widths_.keys, static_cast<int>(keys.size()));
        for (const Info& i : infos)
            if (i.name == "$name") {
                widths_.name = std::max(widths_.name, static_cast<int>(i.value.size()));
                widths_.nameBytes = std::max(widths_.nameBytes, static_cast<int>(i.value.size()));
                widths_.nameCharacters = std::max(widths_.nameCharacters, shp_utf8Characters(i.value));
            }
        if (!DBfirstSymbolElementOfObject(o) && !DBfirstStringElementOfObject(o) &&
            !DBfirstTextElementOfObject(o)) {
            bare_.push_back(o);
            continue;
        }
        int flat = 0, raised = 0;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            (threeD_ && ss.dimension == 1 ? raised : flat)++;
        }
        if (flat)
            collect(flat == 1 && !singleAsMulti_ ? SHPT_POINT : SHPT_MULTIPOINT, infos, firstKey, planName);
        if (raised)
            collect(raised == 1 && !singleAsMulti_ ? SHPT_POINTZ : SHPT_MULTIPOINTZ, infos, firstKey,
                    planName);
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            collect(kindOfString(s, threeD_), infos, firstKey, planName);
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            collect(SHP_KIND_TEXT, infos, firstKey, planName);
            char buffer[TEXT_LIMIT + 1];
            for (int expanded = 0; expanded < 2; ++expanded) {
                if (expanded)
                    DBreturnExpandedText(t, buffer, sizeof buffer);
                else
                    DBreturnTextString(t, buffer, sizeof buffer);
                int len = static_cast<int>(std::strlen(buffer));
                widths_.text = std::max(widths_.text, len);
                if (len > widths_.textBytes) widths_.textBytes = len;
                if (len > widths_.textCharacters)
                    widths_.textCharacters = std::max(widths_.textCharacters, shp_utf8Characters(buffer));
            }
        }
    }
    if (codePage_ == 65001) widths_.text *= 2;
    widths_.text = std::clamp(widths_.text, 1, 254);
}

FieldValue valueFor(FieldKind kind, const std::string& text);

// An attribute's value for a field of the kind: a number held in a binary kind as it is, not through its
// text of 15 digits (a value read with 17 digits goes back with them).
FieldValue valueFor(FieldKind kind, const Info& info) {
    if (info.numeric && std::isfinite(info.number)) {
        if (kind == FieldKind::Double) return FieldValue::ofDouble(info.number);
        if (kind == FieldKind::Integer && info.number == std::trunc(info.number) &&
            std::fabs(info.number) < 9.2e18)
            return FieldValue::ofInteger(static_cast<long long>(info.number));
    }
    return valueFor(kind, info.value);
}

FieldValue valueFor(FieldKind kind, const std::string& text) {
    if (text.empty()) return FieldValue::null();
    switch (kind) {
    case FieldKind::Integer: {
        long long v = 0;
        const char* last = text.data() + text.size();
        if (std::from_chars(text.data(), last, v).ptr == last) return FieldValue::ofInteger(v);
        char* end = nullptr;
        v = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str()) {
            double d = std::strtod(text.c_str(), &end);
            if (end == text.c_str()) return FieldValue::null();
            v = static_cast<long long>(d);
        }
        return FieldValue::ofInteger(v);
    }
    case FieldKind::Double: {
        double d = 0;
        const char* last = text.data() + text.size();
        if (std::from_chars(text.data(), last, d).ptr == last) return FieldValue::ofDouble(d);
        char* end = nullptr;
        d = std::strtod(text.c_str(), &end);
        return end == text.c_str() ? FieldValue::null() : FieldValue::ofDouble(d);
    }
    case FieldKind::Date: {
        // Eight digits, the form dates are kept in, or a date written with dashes.
        int y = 0, m = 0, day = 0;
        std::string d = dbf_dateDigits(text.c_str(), &y, &m, &day) ? text : shp_exportDateText(text);
        if (dbf_dateDigits(d.c_str(), &y, &m, &day) && y && m && day) return FieldValue::ofDate(y, m, day);
        return FieldValue::ofText(d);
    }
    default:
        return FieldValue::ofText(text);
    }
}

// The fields whose values went through a float of the work file (angles): a value within float precision of
// the one a record holds is that one, so a record written anew keeps the angle's digits as they stood.
bool isFloatField(const char* name) {
    return SYSstrcasecmp(name, "ANGLE") == 0 || SYSstrcasecmp(name, "winkel360") == 0 ||
           SYSstrcasecmp(name, "alpha") == 0 || SYSstrcasecmp(name, "beta") == 0;
}

int Export::emit(int kind, Geometry g, const std::vector<Info>& infos, const std::string& id,
                 const std::string& keys, const std::string& name,
                 std::vector<std::pair<const char*, FieldValue>> extra) {
    KindFile& k = kinds_[kind];
    if (!k.writer) return 0;
    Feature& f = k.feature;
    f.geometry = std::move(g);
    if (back_ && !f.geometry.isNull()) {
        // Back into the files' own system: the positions, and the angles by the turn of directions there.
        const Vertex& first = f.geometry.parts.front().vertices.front();
        double turn = 0;
        if (!back_->rotationAt(first.x, first.y, &turn)) turn = 0;
        for (auto& [field, v] : extra) {
            if (v.type != FieldValue::Type::Double) continue;
            if (SYSstrcasecmp(field, "ANGLE") == 0 || SYSstrcasecmp(field, "alpha") == 0)
                v.number += turn;
            else if (SYSstrcasecmp(field, "winkel360") == 0)
                v.number += turn * 180.0 / M_PI;
        }
        xyz_.clear();
        for (const Part& p : f.geometry.parts)
            for (const Vertex& v : p.vertices) {
                xyz_.push_back(v.x);
                xyz_.push_back(v.y);
            }
        std::vector<double> xs(xyz_.size() / 2), ys(xyz_.size() / 2);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            xs[i] = xyz_[2 * i];
            ys[i] = xyz_[2 * i + 1];
        }
        if (!back_->apply(xs.data(), ys.data(), static_cast<int>(xs.size()))) {
            SYSmessageEx(ctx_, "SHP", 43, MSG_ERROR, nullptr, id.c_str(), k.path.c_str());
            return ERR_WRITE;
        }
        std::size_t i = 0;
        for (Part& p : f.geometry.parts)
            for (Vertex& v : p.vertices) {
                v.x = xs[i];
                v.y = ys[i++];
            }
    }
    if (!f.geometry.isNull())
        f.geometry.shapeType = k.fileType == SHPT_MULTIPATCH ? SHPT_POLYGONZ : k.fileType;
    f.values.assign(k.fields.size(), FieldValue::null());
    auto fieldOf = [&](const std::string& field) {
        auto known = k.fieldOf.find(field);
        if (known != k.fieldOf.end()) return known->second;
        auto it = k.fieldIndex.find(lower(field));
        int at = it == k.fieldIndex.end() ? -1 : it->second;
        k.fieldOf.emplace(field, at);
        return at;
    };
    auto set = [&](int at, FieldValue v) {
        const FieldDef& d = k.fields[at];
        if (v.type == FieldValue::Type::Text && d.kind != FieldKind::Text && d.kind != FieldKind::Date)
            v = valueFor(d.kind, v.text);
        f.values[at] = std::move(v);
    };
    auto setByName = [&](const std::string& field, FieldValue v) {
        int at = fieldOf(field);
        if (at >= 0) set(at, std::move(v));
    };
    setByName("OBJ_ID", FieldValue::ofText(id));
    if (k.fullSet) {
        if (!name.empty()) setByName("ObjName", FieldValue::ofText(name));
        if (!keys.empty()) setByName("ObjKeys", FieldValue::ofText(keys));
    }
    for (std::size_t position = 0; position < infos.size(); ++position) {
        const Info& i = infos[position];
        int at = k.written.get(position, i.name, [&] {
            auto a = k.attributeOf.find(i.name);
            if (a == k.attributeOf.end() || a->second < 0 || k.attributes[a->second].skip) return -1;
            // An attribute that the table has no field for (a list line left it out) is not written.
            return fieldOf(i.name);
        });
        if (at >= 0) set(at, valueFor(k.fields[at].kind, i));
    }
    for (auto& [field, v] : extra) {
        if (isFloatField(field)) v.tolerance = 1e-6;
        setByName(field, std::move(v));
    }
    if (k.collecting) {
        // Held until the object is done: which of the file's records it goes into is decided then.
        k.pending.push_back(f);
        return 0;
    }
    return put(k, f, -1, false);
}

// Writes a feature into the kind's file, in place of a record of the file written back (or a new one).
int Export::put(KindFile& k, const Feature& f, int sourceRecord, bool keepShape) {
    FormatError e = k.source ? k.writer->write(f, sourceRecord, keepShape) : k.writer->write(f);
    if (e && (k.source || e.code != ErrorCode::ValueTooWide)) {
        shp_showFormatError(ctx_, e);
        if (e.code == ErrorCode::ValueTooWide)
            SYSmessageEx(ctx_, "SHP", 44, MSG_ERROR, nullptr, k.path.c_str());
        return ERR_WRITE;
    }
    if (patching_ && current_) {
        // Every object is written once: its entry of the renewed index is made with its first record.
        if (currentRenewed_ < 0) {
            ObjectSettings os{};
            DBreturnObjectSettings(current_, &os);
            currentRenewed_ = static_cast<int32_t>(renewedObjects_.size());
            renewedObjects_.push_back(SourceObject{os.idFirst, os.idSecond, currentGeometry_});
        }
        k.recordOwner.push_back(currentRenewed_);
    }
    return 0;
}

// Says that an object is written as a record without geometry, and why: its elements make none (an area of
// fewer than three points), or it has none left. The first ten by name, the rest counted.
void Export::noGeometry(const std::string& id, const char* what, int kind) {
    if (geometryKept_) return; // read so: the record goes back as it was
    ++nullRecords_;
    if (!messages_ || nullRecords_ > 10) return;
    auto it = kinds_.find(kind);
    std::string file = it != kinds_.end() ? it->second.path : std::string();
    SYSmessageEx(ctx_, "SHP", 40, MSG_WARNING, nullptr, id.c_str(), what, file.c_str());
}

// One object into every file it gives records to. For a file written back, the object's records in it are
// those it was read from: as they stand where its geometry is what was read (each field's bytes where its
// value is), else encoded anew in their place.
int Export::processObject(DBObject* o, int32_t ordinal) {
    current_ = o;
    currentRenewed_ = -1;
    ordinal_ = ordinal;
    currentGeometry_ = patching_ ? shp_geometryFingerprint(o) : 0;
    geometryKept_ = ordinal >= 0 && ordinal < static_cast<int32_t>(index_.objects.size()) &&
                    index_.objects[ordinal].geometry == currentGeometry_;
    for (auto& [kind, k] : kinds_) {
        k.pending.clear();
        k.collecting = k.source && ordinal >= 0 && ordinal < static_cast<int32_t>(k.firstRecord.size()) &&
                       k.firstRecord[ordinal] >= 0;
    }
    int firstKey = 0;
    std::string keys = keysText(o, &firstKey);
    infosOf(o, infos_, valueBuffer_);
    int result = writeObject(o, infos_, keys);
    for (auto& [kind, k] : kinds_) {
        if (!k.collecting) continue;
        k.collecting = false;
        if (result) continue;
        std::vector<int> records;
        for (int32_t r = k.firstRecord[ordinal]; r >= 0; r = k.nextRecord[r])
            records.push_back(r);
        bool keep = geometryKept_ && k.pending.size() == records.size();
        for (std::size_t i = 0; i < k.pending.size() && !result; ++i)
            result = put(k, k.pending[i], i < records.size() ? records[i] : -1, keep);
        k.pending.clear();
    }
    current_ = nullptr;
    return result;
}

int Export::writeObject(DBObject* o, const std::vector<Info>& infos, const std::string& keys) {
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    char id[20];
    std::snprintf(id, sizeof id, "%08x%08x", os.idFirst, os.idSecond);
    std::string name;
    for (const Info& i : infos)
        if (i.name == "$name") name = i.value;

    // Symbols: one record for the flat ones, one for the raised ones; the first symbol gives the values.
    for (int raised = 0; raised < 2; ++raised) {
        Part part;
        SymbolSettings firstSymbol{};
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            if ((threeD_ && ss.dimension == 1) != (raised == 1)) continue;
            if (part.vertices.empty()) firstSymbol = ss;
            part.vertices.push_back(Vertex{ss.x, ss.y, raised ? ss.z : 0.0, symbolMeasure(s)});
        }
        if (part.vertices.empty()) continue;
        bool single = part.vertices.size() == 1 && !singleAsMulti_;
        int kind =
            raised ? (single ? SHPT_POINTZ : SHPT_MULTIPOINTZ) : (single ? SHPT_POINT : SHPT_MULTIPOINT);
        Geometry g;
        g.shapeType = kind;
        g.parts.push_back(std::move(part));
        double angle = firstSymbol.angle;
        int r = emit(kind, std::move(g), infos, id, keys, name,
                     {{"SymbolNr", FieldValue::ofInteger(firstSymbol.number)},
                      {"ANGLE", FieldValue::ofDouble(angle)},
                      {"winkel360", FieldValue::ofDouble(angle * 180.0 / M_PI)}});
        if (r) return r;
    }
    // Lines of one kind and one display key are one record with a part per line, as the record they were
    // read from; every area string is a record of its own.
    struct Lines {
        int kind, dky, dka;
        Geometry g;
    };
    std::vector<Lines> lines;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        int kind = kindOfString(s, threeD_);
        StringSettings ss{};
        DBreturnStringSettings(s, &ss);
        bool area = kind == SHPT_POLYGON || kind == SHPT_POLYGONZ;
        if (!area) {
            auto same = std::find_if(lines.begin(), lines.end(), [&](const Lines& l) {
                return l.kind == kind && l.dky == ss.dky && l.dka == ss.dka;
            });
            if (same == lines.end()) {
                lines.push_back(Lines{kind, ss.dky, ss.dka, Geometry{}});
                same = lines.end() - 1;
                same->g.shapeType = kind;
            }
            for (Part& p : walkString(s, false, xyz_, links_))
                same->g.parts.push_back(std::move(p));
            continue;
        }
        Geometry g;
        g.shapeType = kind;
        g.parts = walkString(s, true, xyz_, links_);
        if (g.parts.empty()) {
            g.shapeType = SHPT_NULL;
            noGeometry(id, "seine Fläche hat keinen Ring aus drei Punkten", kind);
        }
        int r = emit(
            kind, std::move(g), infos, id, keys, name,
            {{"ZSchluesse", FieldValue::ofInteger(ss.dky)}, {"Fschluesse", FieldValue::ofInteger(ss.dka)}});
        if (r) return r;
    }
    for (Lines& l : lines) {
        if (l.g.parts.empty()) {
            l.g.shapeType = SHPT_NULL;
            noGeometry(id, "seine Linie hat keine zwei Punkte", l.kind);
        }
        int r = emit(
            l.kind, std::move(l.g), infos, id, keys, name,
            {{"ZSchluesse", FieldValue::ofInteger(l.dky)}, {"Fschluesse", FieldValue::ofInteger(l.dka)}});
        if (r) return r;
    }
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts);
        char raw[TEXT_LIMIT + 1], expanded[TEXT_LIMIT + 1];
        DBreturnTextString(t, raw, sizeof raw);
        DBreturnExpandedText(t, expanded, sizeof expanded);
        int position = -1, n = 1;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s), ++n)
            if (ts.baseString == s) position = n;
        Geometry g;
        g.shapeType = SHPT_POINT;
        g.parts.push_back(Part{{Vertex{ts.x, ts.y, 0, 0}}, RingRole::None, 5});
        int r = emit(SHP_KIND_TEXT, std::move(g), infos, id, keys, name,
                     {{"ZSchluesse", FieldValue::ofInteger(ts.dky)},
                      {"alpha", FieldValue::ofDouble(ts.angle)},
                      {"beta", FieldValue::ofDouble(ts.beta)},
                      {"FSchluesse", FieldValue::ofInteger(ts.dka)},
                      {"textart", FieldValue::ofInteger(ts.font)},
                      {"texthoehe", FieldValue::ofInteger(ts.size)},
                      {"stdlinlang", FieldValue::ofDouble(ts.length)},
                      {"textString", FieldValue::ofText(raw)},
                      {"standlinie", FieldValue::ofInteger(position)},
                      {"textmode", FieldValue::ofInteger(ts.mode)},
                      {"expanded", FieldValue::ofText(expanded)},
                      {"winkel360", FieldValue::ofDouble(ts.angle * 180.0 / M_PI)}});
        if (r) return r;
    }
    if (!DBfirstSymbolElementOfObject(o) && !DBfirstStringElementOfObject(o) &&
        !DBfirstTextElementOfObject(o) && bareKind_) {
        // An object without elements is a record without geometry: its attributes stay.
        Geometry g;
        g.shapeType = SHPT_NULL;
        if (bareKind_ != kTableKind) noGeometry(id, "es hat keine Elemente", bareKind_);
        return emit(bareKind_, std::move(g), infos, id, keys, name, {});
    }
    return 0;
}

// The fields of the file a plan is written back into: those it was read with, in their order, kinds and
// widths, then the attributes the file had no field for; `sourceFields` says which of the file's each one is.
// A text longer than its field widens it (as measured in the table's code page); one longer than a text
// field can be at all is refused (`refused` names the field), never cut. The converter's own fields come only
// where the file had them.
std::vector<FieldDef> writtenBackFields(const Source& source, const std::vector<ExportField>& attributes,
                                        const FieldSetWidths& widths, std::vector<int>& sourceFields,
                                        std::string& refused, int& refusedWidth) {
    std::vector<FieldDef> fields = source.fields;
    sourceFields.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
        sourceFields.push_back(static_cast<int>(i));
    auto widen = [&](FieldDef& f, int bytes, int characters) {
        int need = shp_storedTextBound(bytes, characters, source.codePage);
        int width = conv_textFieldWidth(f.width, static_cast<std::size_t>(std::max(need, 0)));
        if (width < 0) {
            if (refused.empty()) {
                refused = f.name;
                refusedWidth = f.width;
            }
            return;
        }
        f.width = std::max(1, width);
    };
    for (FieldDef& f : fields) {
        if (f.kind != FieldKind::Text) continue;
        if (SYSstrcasecmp(f.name.c_str(), "textString") == 0 ||
            SYSstrcasecmp(f.name.c_str(), "expanded") == 0)
            widen(f, widths.textBytes, widths.textCharacters);
        else if (SYSstrcasecmp(f.name.c_str(), "ObjName") == 0)
            widen(f, widths.nameBytes, widths.nameCharacters);
        else if (SYSstrcasecmp(f.name.c_str(), "ObjKeys") == 0)
            widen(f, widths.keys, widths.keys);
    }
    for (const ExportField& a : attributes) {
        if (a.skip) continue;
        auto same = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) {
            return SYSstrcasecmp(f.name.c_str(), a.name.c_str()) == 0;
        });
        if (same != fields.end()) {
            if (same->kind == FieldKind::Text && a.kind == FieldKind::Text)
                widen(*same, a.bytes, a.characters);
            continue;
        }
        FieldDef f;
        f.name = a.name;
        f.kind = a.kind;
        f.width = a.width;
        f.decimals = a.decimals;
        if (f.kind == FieldKind::Text) {
            f.width = 1;
            widen(f, a.bytes, a.characters);
        }
        fields.push_back(f);
        sourceFields.push_back(-1);
    }
    return fields;
}

// The fields a list line names, in a file written back: a field the file has keeps its form there (kind,
// width, decimals; a text widens as above), the others are made as the line says.
std::vector<FieldDef> listedFieldsWrittenBack(const Source& source, const std::vector<FieldDef>& listed,
                                              const std::vector<ExportField>& attributes,
                                              const FieldSetWidths& widths, std::vector<int>& sourceFields,
                                              std::string& refused, int& refusedWidth) {
    std::vector<int> all;
    std::vector<FieldDef> own = writtenBackFields(source, attributes, widths, all, refused, refusedWidth);
    std::vector<FieldDef> fields;
    sourceFields.clear();
    for (const FieldDef& l : listed) {
        auto same = std::find_if(own.begin(), own.end(), [&](const FieldDef& f) {
            return SYSstrcasecmp(f.name.c_str(), l.name.c_str()) == 0;
        });
        std::size_t at = static_cast<std::size_t>(same - own.begin());
        if (same != own.end() && at < all.size() && all[at] >= 0) {
            fields.push_back(*same);
            sourceFields.push_back(all[at]);
        } else {
            fields.push_back(l);
            sourceFields.push_back(-1);
        }
    }
    return fields;
}

std::string fileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the file a plan is written back into holds now; nothing when it is not there or cannot be read.
Source sourceOf(const std::string& shapePath);

// A kind's file is one the plan was read from: it is written back as a patch of it, its records copied as
// they stand where their objects did not change. False with `refused` when the file is not the one read.
bool Export::openPatch(KindFile& k, std::string& refused) {
    const SourceFile* recorded = index_.file(fileNameOf(k.path));
    if (!recorded) return true;
    std::string why;
    if (!shp_sourceFileUnchanged(*recorded, directory_, why)) {
        refused = why;
        return false;
    }
    std::string path = directory_ + "/" + recorded->name;
    auto reader = std::make_unique<ShapefileReader>();
    if (FormatError e = reader->open(path)) {
        refused = e.text();
        return false;
    }
    if (reader->featureCount() != static_cast<int>(recorded->recordObject.size())) {
        refused = "die Zahl der Sätze ist nicht mehr die gelesene";
        return false;
    }
    k.tableOnly = recorded->tableOnly;
    k.firstRecord.assign(index_.objects.size(), -1);
    k.nextRecord.assign(recorded->recordObject.size(), -1);
    for (std::size_t r = recorded->recordObject.size(); r-- > 0;) {
        int32_t ord = recorded->recordObject[r];
        if (ord < 0 || ord >= static_cast<int32_t>(k.firstRecord.size())) continue;
        k.nextRecord[r] = k.firstRecord[ord];
        k.firstRecord[ord] = static_cast<int32_t>(r);
    }
    k.source = std::move(reader);
    return true;
}

int Export::write(const std::vector<DBObject*>& objects, const std::string& directory,
                  const std::string& base, const std::string& planName, const std::string& crs,
                  const Source& source, DBPlan* plan) {
    directory_ = directory.empty() ? std::string(".") : directory;
    controlfile_readLines(controlfile_pathBeside(directory + "/x"), control_);
    // Written back into the file it came from: that file keeps its name for the kind it holds, even when no
    // object of the kind is left, and other kinds go beside it.
    int own = source.present ? (source.tableOnly ? kTableKind : kindOfShapeType(source.shapeType)) : 0;
    // The fields and code page of the file the plan was read from go into the file of its kind.
    int schemaKind = own ? own : source.schema ? kindOfShapeType(source.shapeType) : 0;
    // Read from a multipoint file, an object of one symbol is a multipoint of one point, as it was.
    singleAsMulti_ = schemaKind == SHPT_MULTIPOINT || schemaKind == SHPT_MULTIPOINTZ;
    // Which object is which of those the plan was read from; written back, the files are patched.
    bool indexed = plan && shp_loadSourceIndex(plan, index_);
    bool writeBack = plan && source.present;
    patching_ = writeBack;
    if (!indexed) index_ = SourceIndex();
    survey(objects, planName);
    if (own) kinds_[own].used = true;
    if (!bare_.empty()) {
        // Records without geometry go into the file written back, else the first file of a shape kind, else
        // a point file of their own.
        bareKind_ = own;
        for (auto& [kind, k] : kinds_)
            if (!bareKind_ && k.used && kind != SHP_KIND_TEXT) bareKind_ = kind;
        if (!bareKind_) bareKind_ = kinds_.count(SHP_KIND_TEXT) ? SHP_KIND_TEXT : SHPT_POINT;
        for (DBObject* o : bare_) {
            int firstKey = 0;
            keysText(o, &firstKey);
            infosOf(o, infos_, valueBuffer_);
            collect(bareKind_, infos_, firstKey, planName);
        }
    }
    int used = 0;
    for (auto& [kind, k] : kinds_)
        if (k.used) ++used;

    int generations = DBgetVariableLong(ctx_, "SYSTEM.fileGenerations", 5, 0);
    std::string stem = directory.empty() ? base : directory + "/" + base;
    static const int allKinds[] = {0, 1, 2, 3, 5, 8, 11, 13, 15, 18, 28, 31};
    std::vector<std::string> names = {stem + ".shp"};
    for (int kind : allKinds)
        names.push_back(shp_exportFileName(stem, kind, 2));
    // Every file of the family that is there now belongs to the old set: the new set replaces it whole.
    util_completeFileSets(directory.empty() ? std::string(".") : directory);
    std::vector<std::string> oldFiles;
    for (const std::string& shp : names)
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
            std::string p = shp.substr(0, shp.size() - 4) + ext;
            if (access(p.c_str(), F_OK) == 0 &&
                std::find(oldFiles.begin(), oldFiles.end(), p) == oldFiles.end())
                oldFiles.push_back(p);
        }
    // The new files are written under staged names; a failed export removes them and the old set stays.
    auto undo = [&] {
        for (auto& [kind, k] : kinds_) {
            if (k.writer) k.writer->close();
            if (!k.created) continue;
            std::string staged = util_stagedPath(k.path);
            for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
                std::remove((staged.substr(0, staged.size() - 4) + ext).c_str());
        }
    };

    std::string prj;
    if (!crs.empty() || !source.prj.empty()) {
        MappingTable* t = shp_openEpsgTable(ctx_);
        if (!crs.empty()) prj = shp_projectionTextFor(t, crs.c_str());
        // The file's own text stays, as it came, unless the plan now names another system.
        if (!source.prj.empty()) {
            std::string was = shp_identifyPrj(t, source.prj);
            if (prj.empty() || was.empty() || SYSstrcasecmp(was.c_str(), crs.c_str()) == 0) prj = source.prj;
        }
        shp_closeEpsgTable(t);
    }
    // Transformed back into the files' system, the plan keeps their ".prj".
    if (back_ && !source.prj.empty()) prj = source.prj;
    for (auto& [kind, k] : kinds_) {
        if (!k.used) continue;
        if (kind == kTableKind)
            k.path = stem + ".dbf";
        else
            k.path = own ? (kind == own ? stem + ".shp" : shp_exportFileName(stem, kind, 2))
                         : shp_exportFileName(stem, kind, used);
        if (own && kind != own && messages_)
            SYSmessageShow(ctx_, "SHP", 19, (stem + ".shp").c_str(), k.path.c_str());
        // A file the plan was read from is patched: its own fields, code page and shape type.
        std::string refused;
        if (patching_ && !openPatch(k, refused)) {
            SYSmessageEx(ctx_, "ShpConvert", 82, MSG_ERROR, nullptr, k.path.c_str(), refused.c_str());
            undo();
            return ERR_WRITE;
        }
        if (writeBack && kind == own && !k.source) {
            // No record of which object is which (a plan kept from before): every record is written anew,
            // but in the file's forms, from its header and field descriptors.
            auto reader = std::make_unique<ShapefileReader>();
            std::string path = kind == kTableKind ? k.path : stem + ".shp";
            if (!reader->open(path)) {
                k.tableOnly = reader->tableOnly();
                k.source = std::move(reader);
            }
        }
        Source kindSource = (kind == own || kind == schemaKind) ? source
                            : k.source                          ? sourceOf(k.path)
                                                                : Source();
        bool fromSchema = kind == schemaKind || k.source;
        if (k.source) kindSource.present = true;
        // A list line of the control file fixes the table's fields (a file written back keeps the form of
        // each of its fields the line names); otherwise the kind's field set.
        std::string table = k.path.substr(0, k.path.size() - 4) + ".dbf";
        table = table.substr(table.find_last_of("/\\") + 1);
        bool listed = shp_listedFields(control_, table, k.fields);
        if (!listed || fromSchema) {
            if (fromSchema) {
                std::string tooLong;
                int width = 0;
                k.fields = listed ? listedFieldsWrittenBack(kindSource, k.fields, k.attributes, widths_,
                                                            k.sourceFields, tooLong, width)
                                  : writtenBackFields(kindSource, k.attributes, widths_, k.sourceFields,
                                                      tooLong, width);
                if (!tooLong.empty() && (writeBack || k.source)) {
                    // Never cut: the text is refused, and the user's file stays as it was.
                    SYSmessageEx(ctx_, "SHP", 42, MSG_ERROR, nullptr, k.path.c_str(), tooLong.c_str(), width,
                                 CONV_TEXT_FIELD_LIMIT);
                    undo();
                    return ERR_WRITE;
                }
            } else {
                k.fields = shp_defineFields(kind, k.attributes, k.fullSet, widths_);
            }
        }
        for (std::size_t i = 0; i < k.fields.size(); ++i)
            k.fieldIndex.emplace(lower(k.fields[i].name), static_cast<int>(i));
        k.writer = std::make_unique<ShapefileWriter>();
        WriterOptions wo;
        if (fromSchema && codePage_ == 0) {
            // Written back as found: the language-driver byte, the ".cpg" and the page of the texts.
            wo.code = kindSource.languageDriver;
            wo.codePage = kindSource.codePage;
            wo.keepCpg = true;
            wo.cpgText = kindSource.hasCpg ? kindSource.cpg : std::string();
            wo.emptyCpg = kindSource.hasCpg && kindSource.cpg.empty();
        } else {
            wo.code = codePage_;
        }
        wo.prjText = k.source ? kindSource.prj : prj;
        if (k.source) {
            wo.source = k.source.get();
            wo.sourceFields = k.sourceFields;
            wo.tableOnly = k.tableOnly;
            // Written back in place of a ".prj" the plan now names another system for, the table's text.
            if (kind == own) wo.prjText = prj;
        }
        // The file of the source's kind keeps its type (with measures, a multipatch); a copy elsewhere keeps
        // the measures.
        if (k.source || (writeBack && kind == own))
            k.fileType = kindSource.tableOnly ? SHPT_NULL : kindSource.shapeType;
        else
            k.fileType = kind == schemaKind && isMeasureType(source.shapeType) ? source.shapeType
                                                                               : shp_exportShapeType(kind);
        FormatError e = k.writer->create(util_stagedPath(k.path), k.fileType, k.fields, wo);
        if (e) {
            SYSmessageEx(ctx_, "SYSERROR_EX", ERR_FILE, 3, nullptr, k.path.c_str());
            shp_showFormatError(ctx_, e);
            undo();
            return ERR_WRITE;
        }
        k.created = true;
    }

    // Which index object each plan object is: by its identifier, the n-th of an identifier the n-th read.
    std::vector<int32_t> ordinalOf(objects.size(), -1);
    std::vector<int32_t> objectOf(index_.objects.size(), -1);
    if (!index_.objects.empty()) {
        std::vector<std::pair<uint64_t, int32_t>> byId;
        byId.reserve(index_.objects.size());
        for (std::size_t i = 0; i < index_.objects.size(); ++i)
            byId.emplace_back((uint64_t(index_.objects[i].idFirst) << 32) | index_.objects[i].idSecond,
                              static_cast<int32_t>(i));
        std::sort(byId.begin(), byId.end());
        std::vector<uint8_t> taken(index_.objects.size(), 0);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(objects[i], &os) != 0) continue;
            uint64_t key = (uint64_t(os.idFirst) << 32) | os.idSecond;
            auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(key, int32_t(-1)));
            for (; it != byId.end() && it->first == key; ++it)
                if (!taken[it->second]) {
                    taken[it->second] = 1;
                    ordinalOf[i] = it->second;
                    objectOf[it->second] = static_cast<int32_t>(i);
                    break;
                }
        }
    }
    int result = 0;
    std::vector<uint8_t> done(objects.size(), 0);
    // The files written back in the order of their records (the own file first): every record stays in its
    // place; then the objects no record was read for, in the plan's order.
    std::vector<KindFile*> patched;
    if (kinds_.count(own) && kinds_[own].source) patched.push_back(&kinds_[own]);
    for (auto& [kind, k] : kinds_)
        if (k.source && kind != own) patched.push_back(&k);
    for (KindFile* k : patched) {
        const SourceFile* recorded = index_.file(fileNameOf(k->path));
        for (std::size_t r = 0; recorded && r < recorded->recordObject.size() && !result; ++r) {
            int32_t ord = recorded->recordObject[r];
            int32_t at = ord >= 0 && ord < static_cast<int32_t>(objectOf.size()) ? objectOf[ord] : -1;
            if (at < 0 || done[at]) continue;
            done[at] = 1;
            result = processObject(objects[at], ord);
        }
    }
    for (std::size_t i = 0; i < objects.size() && !result; ++i)
        if (!done[i]) result = processObject(objects[i], ordinalOf[i]);
    if (nullRecords_ > 10 && messages_) SYSmessageShow(ctx_, "SHP", 41, nullRecords_ - 10);

    int cut = 0;
    std::string cutField, cutFile;
    int cutWidth = 0;
    std::vector<std::pair<std::string, int>> written;
    for (auto& [kind, k] : kinds_) {
        if (!k.writer) continue;
        if (k.writer->truncatedTexts() && !cut) {
            cutField = k.writer->truncatedField();
            cutWidth = k.writer->truncatedWidth();
            cutFile = k.path;
        }
        cut += k.writer->truncatedTexts();
        // Attributes a table has no column for are lost to the file: the user is told which file and how
        // many.
        if (k.leftOut && messages_)
            SYSmessageShow(ctx_, "SHP", 18, k.path.c_str(), MAX_ATTRIBUTES, k.leftOut);
        int records = k.writer->recordCount();
        FormatError e = k.writer->close();
        if (e && !result) {
            shp_showFormatError(ctx_, e);
            SYSmessageShow(ctx_, "ShpConvert", 10, k.path.c_str());
            result = ERR_WRITE;
        }
        if (!result) written.emplace_back(k.path, records);
    }
    // The plan's renewed index: the files as they are about to be, whose records are whose.
    SourceIndex renewed;
    if (!result && writeBack) {
        renewed.objects = std::move(renewedObjects_);
        for (auto& [kind, k] : kinds_) {
            if (!k.created) continue;
            SourceFile f;
            f.name = fileNameOf(k.path);
            shp_fingerprintSet(util_stagedPath(k.path), kind == kTableKind, f);
            f.recordObject = std::move(k.recordOwner);
            renewed.files.push_back(std::move(f));
        }
    }
    if (!result) {
        FileSetChange change;
        change.base = stem;
        change.generations = generations;
        change.oldFiles = oldFiles;
        for (auto& [kind, k] : kinds_) {
            if (!k.created) continue;
            std::string staged = util_stagedPath(k.path);
            for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
                std::string from = staged.substr(0, staged.size() - 4) + ext;
                if (access(from.c_str(), F_OK) == 0)
                    change.install.emplace_back(from, k.path.substr(0, k.path.size() - 4) + ext);
            }
        }
        std::string why;
        if (!util_replaceFileSet(change, why)) {
            SYSmessageShow(ctx_, "ShpConvert", 30, (stem + ".shp").c_str(), why.c_str());
            return ERR_WRITE;
        }
        if (writeBack) shp_storeSourceIndex(plan, renewed);
    }
    // Every file written is named, once all of them are complete.
    if (!result && messages_)
        for (const auto& [path, records] : written)
            SYSmessageEx(ctx_, "SHP", 20, MSG_REPORT, nullptr, path.c_str(), records);
    if (cut && messages_) SYSmessageShow(ctx_, "SHP", 46, cut, cutFile.c_str(), cutField.c_str(), cutWidth);
    if (result) undo();
    return result;
}

std::string infoRecordText(DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    char value[201] = "";
    int length = 200;
    if (DBreturnInformationRecord(r, nullptr, nullptr, value, &length) != 0) return {};
    value[std::clamp(length, 0, 200)] = 0;
    return value;
}

// A system as a message names it: its code, or the name of a definition's outer system.
std::string shownSystem(const std::string& system) {
    if (system.rfind("EPSG:", 0) == 0 || system.size() < 60) return system;
    std::size_t q = system.find('"');
    std::size_t e = q == std::string::npos ? q : system.find('"', q + 1);
    return e == std::string::npos ? system.substr(0, 60) : system.substr(q + 1, e - q - 1);
}

// The whole text of an information record (a ".prj" definition may be long).
std::string recordText(DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    std::string value(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0 && DBreturnInformationRecord(r, nullptr, nullptr, value.data(), &length) != 0) return {};
    value.resize(strnlen(value.data(), value.size()));
    return value;
}

std::string coordinateSystemOf(DBPlan* plan) {
    std::string s = infoRecordText(plan, "TRS");
    return s.empty() ? infoRecordText(plan, "CRS") : s;
}

std::string withoutShp(std::string name) {
    if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".shp") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Whether a file can be made in the directory, without touching any file there.
bool directoryWritable(const std::string& directory) {
    return access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) == 0;
}

std::string nativeDirectory(std::string d) {
    // A folder on a connected WebDAV share is written through its local copy, which goes back to the share.
    char local[CORE_PATH_MAX];
    if (SYSwebdavOwns(d.c_str()) && SYSresolvePath(d.c_str(), local, sizeof local, 0) == 0) d = local;
    for (char& c : d)
        if (c == '\\') c = '/';
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

std::string stemOf(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// Whether two directory and name pairs name one shapefile.
bool sameFile(const std::string& dirA, const std::string& nameA, const std::string& dirB,
              const std::string& nameB) {
    if (nameA != nameB) return false;
    char a[PATH_MAX], b[PATH_MAX];
    const char* da = dirA.empty() ? "." : dirA.c_str();
    const char* db = dirB.empty() ? "." : dirB.c_str();
    if (!realpath(da, a) || !realpath(db, b)) return dirA == dirB;
    return std::strcmp(a, b) == 0;
}

// What the file a plan is written back into holds now; nothing when it is not there or cannot be read.
Source sourceOf(const std::string& shapePath) {
    Source s;
    ShapefileReader r;
    std::string path = shapePath;
    if (access(path.c_str(), F_OK) != 0) {
        // A table without shapes: its ".dbf" alone.
        std::string stem = path.size() > 4 ? path.substr(0, path.size() - 4) : path;
        path.clear();
        for (const char* ext : {".dbf", ".DBF"})
            if (access((stem + ext).c_str(), F_OK) == 0 && access((stem + ".shp").c_str(), F_OK) != 0 &&
                access((stem + ".SHP").c_str(), F_OK) != 0) {
                path = stem + ext;
                break;
            }
        if (path.empty()) return s;
    }
    if (r.open(path)) return s;
    s.present = true;
    s.tableOnly = r.tableOnly();
    s.shapeType = r.shapeType();
    s.fields = r.fields();
    s.codePage = r.codePage();
    // Texts of an undeclared table that were not UTF-8 were read as Windows-1252 and go back so.
    if (s.codePage == 0 && !r.textsAreUtf8()) s.codePage = 1252;
    s.languageDriver = std::max(0, r.languageDriver());
    s.hasCpg = r.hasCpg();
    s.cpg = r.cpgText();
    s.prj = r.prjText();
    r.close();
    return s;
}

} // namespace

std::intptr_t shp_writePlan(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                            const char* fileName, const char* directory, int, std::intptr_t) {
    if (!ctx) return ERR_WRITE;
    try {
        uint16_t kind = plan ? DBreturnPointerTyp(plan) : 0;
        if (kind != PT_PLAN) {
            SYSerrorMessage(ctx, kind == PT_SEGMENT || kind == PT_ROOT ? ERR_PLAN_NOT_DELETABLE
                                                                       : ERR_NO_SEGMENT_CREATED);
            return 0;
        }
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps);
        std::string dir = nativeDirectory(directory && *directory ? directory : ps.directory);
        std::string name = withoutShp(fileName && *fileName ? fileName : ps.name);
        if (name.empty() || name.find('/') != std::string::npos) {
            SYSerrorMessage(ctx, 459);
            return ERR_WRITE;
        }
        if (!directoryWritable(dir)) {
            SYSerrorMessage(ctx, 459);
            return ERR_WRITE;
        }
        if (getEcho(ctx) & 0x10)
            SYSmessageShow(ctx, "SHP", 14, dir.c_str(), name.c_str(), (dir + "/" + name + ".shp").c_str());
        if (DBSegment* s = DBownerOfPlan(plan)) DBsetOpenSegment(ctx, s);
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            objects.push_back(o);
        Export e(ctx, argc, argv);
        Source source;
        std::string format(ps.format, strnlen(ps.format, sizeof ps.format));
        // The write-back's staging, journal and backups need the private folder beside the files.
        std::string why;
        if (!util_usePrivateFolder(dir, true, why)) {
            SYSmessageShow(ctx, "ShpConvert", 30, (stemOf(dir, name) + ".shp").c_str(), why.c_str());
            return ERR_WRITE;
        }
        bool own = false;
        std::string crs = coordinateSystemOf(plan);
        // A plan transformed into the work file's system on the way in goes back into its files' own system
        // (their ".prj" stays as it came); saved elsewhere it stays in the work file's.
        std::string fileSystem = recordText(plan, SHP_FILE_SYSTEM);
        bool transformed = !fileSystem.empty() && !crs.empty() && !shp_sameSystem(fileSystem, crs);
        if (SYSstrncasecmp(format.c_str(), "SHP", 3) == 0 &&
            sameFile(dir, name, nativeDirectory(ps.directory), withoutShp(ps.name))) {
            if (transformed && !e.transformBack(crs, fileSystem)) {
                SYSmessageEx(ctx, "SHP", 45, MSG_ERROR, nullptr, (stemOf(dir, name) + ".shp").c_str(),
                             shownSystem(fileSystem).c_str(), crs.c_str());
                return ERR_WRITE;
            }
            // Files another program changed since the plan read (or last wrote) them are not written over
            // from the plan's older copy.
            std::string shape = stemOf(dir, name) + ".shp";
            util_completeFileSets(dir);
            bool tracked = !shp_onShare(ps.directory) && !shp_onShare(dir);
            std::string changed;
            if (tracked && !shp_filesAsRecorded(plan, shape, &changed)) {
                // Said as the patch says it when the plan knows its files' bytes.
                if (!changed.empty())
                    SYSmessageEx(ctx, "ShpConvert", 82, MSG_ERROR, nullptr, shape.c_str(), changed.c_str());
                else
                    SYSmessageEx(ctx, "ShpConvert", 63, MSG_ERROR, nullptr, shape.c_str(), ps.name);
                return ERR_WRITE;
            }
            // The work file is saved after the files: the journal tells the next session a write-back of
            // ours that the work file lost.
            if (tracked && !shp_noteWriteBack(ctx, plan, shape, why)) {
                SYSmessageShow(ctx, "ShpConvert", 30, shape.c_str(), why.c_str());
                return ERR_WRITE;
            }
            own = tracked;
            source = sourceOf(shape);
        } else if (SYSstrncasecmp(format.c_str(), "SHP", 3) == 0) {
            // Saved elsewhere: the file it was read from still says what its fields and code page were, and
            // its ".prj" what system they are in unless the plan was transformed out of it.
            source = sourceOf(stemOf(nativeDirectory(ps.directory), withoutShp(ps.name)) + ".shp");
            source.schema = source.present;
            source.present = false;
            if (transformed) source.prj.clear();
        }
        int rc = e.write(objects, dir, name, withoutShp(ps.name), crs, source, plan);
        if (rc == 0 && own) {
            shp_recordIdentity(plan, shp_setIdentity(stemOf(dir, name) + ".shp"));
            shp_recordFields(plan, stemOf(dir, name) + ".shp");
        }
        if (rc == 0) util_killPoint("geschrieben");
        return rc;
    } catch (...) {
        return ERR_WRITE;
    }
}

std::intptr_t shp_exportObjects(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan,
                                WorkFile* ctx, DBObject* const* objects, const PlanSettings* settings, int,
                                const SegmentSettings*) {
    if (!ctx || !settings) return 1;
    try {
        std::string dir = nativeDirectory(
            std::string(settings->directory, strnlen(settings->directory, sizeof settings->directory)));
        std::string name =
            withoutShp(std::string(settings->name, strnlen(settings->name, sizeof settings->name)));
        std::string path = (dir.empty() ? name : dir + "/" + name) + ".shp";
        if (name.empty() || name.find('/') != std::string::npos || !directoryWritable(dir)) {
            SYSmessageEx(ctx, "SYSERROR_EX", ERR_FILE, 3, nullptr, path.c_str());
            return 1;
        }
        if (getEcho(ctx) & 0x10) SYSmessageShow(ctx, "SHP", 14, dir.c_str(), name.c_str(), path.c_str());
        std::string why;
        if (!util_usePrivateFolder(dir, true, why)) {
            SYSmessageShow(ctx, "ShpConvert", 30, path.c_str(), why.c_str());
            return 1;
        }
        std::vector<DBObject*> list;
        for (DBObject* const* o = objects; o && *o; ++o)
            list.push_back(*o);
        std::string crs =
            plan && DBreturnPointerTyp(plan) == PT_PLAN ? coordinateSystemOf(plan) : std::string();
        Export e(ctx, argc, argv);
        return e.write(list, dir, name, name, crs);
    } catch (...) {
        return ERR_WRITE;
    }
}

} // namespace tervalo::converters::shapeconv
