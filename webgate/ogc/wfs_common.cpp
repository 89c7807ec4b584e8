/*
 * Supplies the shared groundwork of WFS answers: it fills text templates, finds the classes of a
 * work file and their objects, and reads request parameters. Message pieces are fetched once per
 * template object, split into literals and value slots, then filled with escaped values. Class
 * data starts with wfs_classes; its WfsClass entries steer a common object walk that yields
 * geometry traits, extents and attribute types. Request names pass through the namespace bindings
 * before they are compared with class names. The request host is kept per thread and has to be set
 * before a service address is built without a configured one.
 */
#include "wfs_common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "capabilities.h"
#include "epsg.h"
#include "layers.h"

namespace webgate::ogc {

// The nodes point at one another and into the strings of `pairs`, so `pairs` must outlive the
// result unchanged. The vector gets its full size first because growing it later would move the
// nodes and break the links. An empty input gives no node, hence no list head.
std::vector<hpair_t> wfs_pairList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<hpair_t> nodes(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        nodes[i] =
            hpair_t{const_cast<char*>(pairs[i].first.c_str()), const_cast<char*>(pairs[i].second.c_str()),
                    i + 1 < pairs.size() ? &nodes[i + 1] : nullptr};
    return nodes;
}

void WfsTextAnswer::begin(const char* m, int s, const char* r,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
    // Null texts become empty strings, since a std::string may not be built from a null pointer.
    media = m ? m : "";
    status = s;
    reason = r ? r : "";
    headers = extra;
}

// Cuts at the last colon, so "wfs:Query" gives "Query"; the result points into `name` and lives no
// longer than it.
const char* wfs_localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The prefix is ignored whatever namespace it stands for, and so is the case of the letters.
bool wfs_isElement(const char* name, const char* wanted) {
    return SYSstrcasecmp(wfs_localName(name), wanted) == 0;
}

// Copies the stretches between special characters in one go; `from` marks the start of what is not
// yet written. For "a<b" the loop writes "a" and "&lt;", and the append after the loop adds "b".
// Text that is already escaped gets escaped again: "&amp;" becomes "&amp;amp;".
void wfs_xmlEscapeTo(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default: continue;
        }
        out.append(text.data() + from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

std::string wfs_xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    wfs_xmlEscapeTo(out, text);
    return out;
}

// Looks a piece up once and keeps it, a missing one too, with `found` false and empty text, so
// that has() can tell missing from empty. The line ends must go before parse(), because the parts
// are offsets into the trimmed text; being offsets, they stay right when the piece is moved into
// the map.
const WfsTemplate::Piece& WfsTemplate::piece(int number) {
    auto it = pieces_.find(number);
    if (it == pieces_.end()) {
        char* t = SYSmessageString(section_, number, 0);
        Piece p;
        p.found = t != nullptr;
        p.text = t ? t : "";
        Free(t);
        while (!p.text.empty() && (p.text.back() == '\n' || p.text.back() == '\r'))
            p.text.pop_back();
        p.parts = parse(p.text);
        it = pieces_.emplace(number, std::move(p)).first;
    }
    return it->second;
}

const std::string& WfsTemplate::text(int number) {
    return piece(number).text;
}

bool WfsTemplate::has(int number) {
    return piece(number).found;
}

// `value` counts from 0 while the template text counts from 1: uses(n, 0) looks for "{1}" or the
// first "%s".
bool WfsTemplate::uses(int number, std::size_t value) {
    for (const Part& p : piece(number).parts)
        if (p.value == static_cast<int>(value))
            return true;
    return false;
}

// "{N}" is value N (from 1), "%s" the next value, "%%" a percent sign; the rest is text as it stands.
std::vector<WfsTemplate::Part> WfsTemplate::parse(const std::string& text) {
    // A part is either a stretch of literal text with value -1, or a value index with no length.
    // "a{2}b%s" gives "a", value 1, "b", value 0: "%s" has its own counter, which "{N}" does not
    // advance.
    std::vector<Part> parts;
    std::size_t literal = 0, next = 0;
    // Closes the literal that ends before `end`, adds the value if there is one, and lets the next
    // literal start at `resume`. Empty literals are left out.
    auto cut = [&](std::size_t end, int value, std::size_t resume) {
        if (end > literal)
            parts.push_back({literal, end - literal, -1});
        if (value >= 0)
            parts.push_back({0, 0, value});
        literal = resume;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            std::size_t j = i + 1, n = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
            // Without a digit, a closing brace and a number of at least 1 the brace is ordinary
            // text, so "{}", "{0}" and "{x}" come out as written.
            if (j > i + 1 && j < text.size() && text[j] == '}' && n >= 1) {
                cut(i, static_cast<int>(n - 1), j + 1);
                i = j;
            }
        } else if (c == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == '%')) {
            if (text[i + 1] == '%')
                cut(i + 1, -1, i + 2); // the first "%" stays as text
            else
                cut(i, static_cast<int>(next++), i + 2);
            // Steps over the second character of the pair, so that "%%s" is read as a percent sign
            // and the letter s, not as a value.
            ++i;
        }
    }
    // Flushes the text behind the last placeholder; it adds nothing when the piece ends with one.
    cut(text.size(), -1, text.size());
    return parts;
}

// Literals go out as they stand and values are escaped, so markup belongs in the template and not
// in a value. A placeholder beyond the given values writes nothing, and a missing piece adds
// nothing to `out`.
template <class Values> void WfsTemplate::fillPiece(std::string& out, int number, const Values& values) {
    const Piece& p = piece(number);
    for (const Part& part : p.parts) {
        if (part.value < 0)
            out.append(p.text, part.begin, part.length);
        else if (static_cast<std::size_t>(part.value) < values.size())
            wfs_xmlEscapeTo(out, *(values.begin() + part.value));
    }
}

void WfsTemplate::fillTo(std::string& out, int number, std::initializer_list<std::string_view> values) {
    fillPiece(out, number, values);
}

void WfsTemplate::fillTo(std::string& out, int number, const std::vector<std::string>& values) {
    fillPiece(out, number, values);
}

// The views need to live only until the call returns, as the values are copied into the result.
std::string WfsTemplate::fill(int number, std::initializer_list<std::string_view> values) {
    std::string out;
    fillPiece(out, number, values);
    return out;
}

std::string WfsTemplate::fill(int number, const std::vector<std::string>& values) {
    std::string out;
    fillPiece(out, number, values);
    return out;
}

// "Fehler" is both the default passed to the core and the answer for a null result; callers
// compare with that word to notice an unset variable. The text is copied before it is freed.
std::string wfs_variable(WorkFile* ctx, const char* name) {
    char* v = DBgetVariableTextLong(ctx, name, "Fehler", 8);
    std::string s = v ? v : "Fehler";
    Free(v);
    return s;
}

namespace {
// One host per thread, so requests served at the same time do not see each other's. It stays until
// the next wfs_setRequestHost on that thread.
thread_local std::string t_requestHost;
}

// The host ends up inside addresses in the answer; one with a blank, quote, markup character, line
// break or slash is dropped whole. An empty host then makes wfs_serviceAddress give "Fehler"
// unless an address is configured.
void wfs_setRequestHost(const std::string& host) {
    t_requestHost = host.find_first_of(" \"'<>&\r\n/") == std::string::npos ? host : std::string();
}

const std::string& wfs_requestHost() {
    return t_requestHost;
}

// Keeps scheme, host and port of the configured address and puts `path` in place of the rest. The
// search for the end starts behind "://", otherwise the slashes of the scheme would cut off the
// host. Without any "/", "?" or "#" the whole address is kept.
std::string wfs_serviceAddress(WorkFile* ctx, const std::string& path) {
    std::string a = wfs_variable(ctx, "WMS.Adress");
    if (a == "Fehler" || a.empty())
        return t_requestHost.empty() ? "Fehler" : "http://" + t_requestHost + path;
    std::size_t scheme = a.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = a.find_first_of("/?#", start);
    return a.substr(0, end) + path;
}

// An "EPSG:" text is reduced to what follows its last colon, so "EPSG::25832" becomes
// "EPSG:25832". Another system name is looked up together with its first two parameters.
// Geographic, unset and unresolved systems all give EPSG:4326, so the result is never empty.
std::string wfs_epsgCode(WorkFile* ctx) {
    std::string srs = wfs_variable(ctx, "WMS.SRS");
    if (srs.rfind("EPSG:", 0) == 0)
        return "EPSG:" + srs.substr(srs.rfind(':') + 1);
    if (srs == "GEO" || srs == "Fehler")
        return "EPSG:4326";
    int params[2] = {DBgetVariableLong(ctx, ("WMS.Parameter." + srs + ".0").c_str(), 0, 8),
                     DBgetVariableLong(ctx, ("WMS.Parameter." + srs + ".1").c_str(), 0, 8)};
    std::string code, axis;
    ogc_epsgForSystem(ctx, ogc_epsgFile(ctx), srs.c_str(), params, 2, code, axis);
    return code.empty() ? "EPSG:4326" : code;
}

// `found` tells a work file without the class segment from one whose segment holds no classes;
// both give an empty list. Classes without a name or without keys are listed too, and callers
// filter them as they need.
std::vector<WfsClass> wfs_classes(WorkFile* ctx, bool& found) {
    std::vector<WfsClass> list;
    DBSegment* segment = DBsegmentFromID(ctx, 65100);
    found = segment != nullptr;
    if (!segment) {
        SYSmessageEx(ctx, "CLASS", 8, 1, nullptr, 65100);
        return list;
    }
    char name[2000];
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
        WfsClass c;
        c.object = o;
        // Emptied for each object, so that a call which writes nothing cannot leave the previous
        // class's name behind.
        name[0] = 0;
        DBclassNameOfClass(ctx, o, name, sizeof name);
        c.name = name;
        // The first call, without a buffer, asks for the number of keys; the second fills the
        // buffer, and the list is then cut to the number it reports.
        int count = 0;
        DBreturnObjectKeys(o, &count, nullptr);
        if (count > 0) {
            c.keys.resize(static_cast<std::size_t>(count));
            DBreturnObjectKeys(o, &count, c.keys.data());
            c.keys.resize(static_cast<std::size_t>(count));
        }
        list.push_back(std::move(c));
    }
    return list;
}

// The conversion works in place and may lengthen the text, hence the room for four bytes per
// character plus a final zero. Returning through c_str() cuts the unused zeros off again.
std::string wfs_convertedName(const std::string& name) {
    std::string b = name;
    b.resize(4 * name.size() + 1);
    SYSconvertCharacter(b.data(), b.size());
    return b.c_str();
}

// Turns each info element of the class object into a component whose name is the element's name
// and whose label is its value as converted text. Elements whose settings cannot be read are
// skipped.
std::vector<WfsComponent> wfs_components(DBObject* cls) {
    std::vector<WfsComponent> list;
    for (DBInfo* i = DBfirstInfoElementOfObject(cls); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings is{};
        if (DBreturnInfoSettings(i, &is, 2) != 0)
            continue;
        WfsComponent c;
        c.name = is.name ? is.name : "";
        if (is.value && is.valueLength)
            c.label.assign(static_cast<const char*>(is.value), is.valueLength);
        while (!c.label.empty() && c.label.back() == 0)
            c.label.pop_back();
        Free(is.name);
        Free(is.value);
        // A zero byte inside the value ends the label here, so the buffer below is sized from the
        // text that counts.
        c.label.resize(std::strlen(c.label.c_str()));
        std::string buffer = c.label;
        buffer.resize(4 * c.label.size() + 1);
        SYSconvertCharacter(buffer.data(), buffer.size());
        c.label = buffer.c_str();
        list.push_back(std::move(c));
    }
    return list;
}

namespace {

// A class without keys owns the objects that refer to it directly; a class with keys owns those
// sharing at least one key. An object may therefore belong to several classes.
bool belongs(DBObject* o, const WfsClass& c) {
    if (c.keys.empty()) return DBclassObjectOfObject(o) == c.object;
    int16_t keys[200];
    int count = 200;
    DBreturnObjectKeys(o, &count, keys);
    for (int i = 0; i < count; ++i)
        if (std::find(c.keys.begin(), c.keys.end(), keys[i]) != c.keys.end()) return true;
    return false;
}

// Segments from 65000 up are passed over; the class definitions lie there, in segment 65100, and
// are not features. A visitor returning false ends the whole walk, not just the current segment.
template <class Visit> void eachObjectOf(WorkFile* ctx, const WfsClass& c, Visit visit) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= 65000) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (belongs(o, c) && !visit(o)) return;
    }
}

} // namespace

// Without a box all objects of the class are returned, even those with no extent; with one, an
// object whose extent cannot be read is left out. The corners may come in any order. Touching
// counts as inside: for x from 10 to 20, an object starting at x = 20 stays, as 20 > 20 is false.
std::vector<DBObject*> wfs_objectsOfClass(WorkFile* ctx, const WfsClass& c, const double* box) {
    std::vector<DBObject*> out;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    if (box) {
        x1 = std::min(box[0], box[2]), x2 = std::max(box[0], box[2]);
        y1 = std::min(box[1], box[3]), y2 = std::max(box[1], box[3]);
    }
    eachObjectOf(ctx, c, [&](DBObject* o) {
        if (box) {
            ExtentRect e{};
            if (DBreturnExtent(o, &e) != 0 || e.xmax < x1 || e.xmin > x2 || e.ymax < y1 || e.ymin > y2)
                return true;
        }
        out.push_back(o);
        return true;
    });
    return out;
}

bool WfsClassGeometry::multiPoint(int number) const {
    return std::find(multiPoints.begin(), multiPoints.end(), number) != multiPoints.end();
}

// Collects the strings whose `dka` is 0 as runs of points; a null object gives none. `raised`
// becomes true as soon as one string with points has the lowest bit of its dimension set.
std::vector<WfsLineRun> wfs_lineRuns(DBObject* object, bool& raised) {
    raised = false;
    std::vector<WfsLineRun> runs;
    std::vector<double> xyz;
    std::vector<uint8_t> links;
    for (DBString* s = object ? DBfirstStringElementOfObject(object) : nullptr; s;
         s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss) != 0 || ss.dka != 0) continue;
        int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
        if (n <= 0) continue;
        xyz.resize(3 * static_cast<std::size_t>(n));
        links.resize(static_cast<std::size_t>(n));
        // The smaller of the two counts is used, so the loop stays within the buffers and within
        // what was filled.
        n = std::min(n, DBreturnStringPoints(s, xyz.data(), links.data(), n));
        raised = raised || (ss.dimension & 1);
        for (int i = 0; i < n; ++i) {
            // Every string opens a run at its first point, and link 3 opens another inside it.
            // Five points with link 3 at index 3 give runs of three and two points.
            if (i == 0 || links[static_cast<std::size_t>(i)] == 3) runs.emplace_back();
            runs.back().xyz.insert(runs.back().xyz.end(), xyz.begin() + 3 * i, xyz.begin() + 3 * i + 3);
        }
    }
    return runs;
}

namespace {

// The shape type in the header of the shapefile a plan was read from; 0 for a plan of another format or a
// file that is not there (any more).
int sourceShapeType(DBPlan* plan) {
    // Compares three letters of the format without regard to case; a plan of any other format is
    // answered without touching the disk.
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps, 1) != 0 || SYSstrncasecmp(ps.format, "SHP", 3) != 0)
        return 0;
    // The settings fields are fixed arrays, so the length is bounded by the array in case no zero
    // ends the text.
    std::string directory(ps.directory, strnlen(ps.directory, sizeof ps.directory));
    std::string name(ps.name, strnlen(ps.name, sizeof ps.name));
    std::replace(directory.begin(), directory.end(), '\\', '/');
    // The ending is removed here and added again when opening, so names stored with and without it
    // lead to the same file.
    if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".shp") == 0)
        name.resize(name.size() - 4);
    if (name.empty()) return 0;
    std::string path = directory.empty() ? name : directory + (directory.back() == '/' ? "" : "/") + name;
    std::FILE* f = std::fopen((path + ".shp").c_str(), "rb");
    if (!f) return 0;
    // 36 bytes reach exactly to the end of the shape type, which fills bytes 32 to 35; a shorter
    // file counts as unreadable.
    unsigned char head[36];
    bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    // The file code 9994 (big-endian) at 0, the shape type (little-endian) at 32.
    if (!read || head[0] != 0 || head[1] != 0 || head[2] != 0x27 || head[3] != 0x0a) return 0;
    return head[32] | head[33] << 8 | head[34] << 16 | head[35] << 24;
}

// The shapefile types MultiPoint, MultiPointZ and MultiPointM.
bool isMultipointType(int type) {
    return type == 8 || type == 18 || type == 28;
}

} // namespace

// Gathers in one walk what the schema must know about a class. `multiLines` holds once a single
// object has several lines or a jump within one; `areas` follows the first object that has
// strings; `multiPoints` lists the symbol numbers that need a multipoint.
WfsClassGeometry wfs_classGeometry(WorkFile* ctx, const WfsClass& c) {
    WfsClassGeometry g;
    bool decided = false;          // whether the first object with strings has told areas from lines
    std::map<DBPlan*, bool> plans; // plan: read from a multipoint shapefile
    std::map<int, int> symbols;    // per object: the symbols of each number
    eachObjectOf(ctx, c, [&](DBObject* o) {
        int lines = 0;
        bool jump = false, strings = false, areas = false;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            if (DBreturnStringSettings(s, &ss) != 0) continue;
            strings = true;
            areas = areas || ss.dka != 0;
            // The area flag is updated first, since this skips the rest for areas and once
            // multiple lines are known.
            if (ss.dka != 0 || g.multiLines) continue;
            ++lines;
            // Only the first line's points are searched for a jump: a second line settles the
            // matter by itself.
            if (lines == 1) {
                int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
                if (n > 1) {
                    std::vector<uint8_t> links(static_cast<std::size_t>(n));
                    std::vector<double> xyz(3 * static_cast<std::size_t>(n));
                    n = std::min(n, DBreturnStringPoints(s, xyz.data(), links.data(), n));
                    for (int i = 1; i < n && !jump; ++i)
                        jump = links[static_cast<std::size_t>(i)] == 3;
                }
            }
        }
        if (lines > 1 || jump) g.multiLines = true;
        if (strings && !decided) {
            g.areas = areas;
            decided = true;
        }
        // Counted anew per object: two objects with one symbol each are still single points.
        symbols.clear();
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
            SymbolSettings ss{};
            if (DBreturnSymbolSettings(y, &ss) != 0) continue;
            // The first symbol of a number counts only if its plan came from a multipoint
            // shapefile. A second one in the same object proves several points, so the plan is not
            // asked and the number is added directly.
            if (++symbols[ss.number] == 1) {
                DBPlan* plan = DBplanOfObject(o);
                // The entry is made before the header is read, so each plan's file is opened at
                // most once during this walk.
                auto [at, added] = plans.emplace(plan, false);
                if (added) at->second = isMultipointType(sourceShapeType(plan));
                if (!at->second) continue;
            }
            if (!g.multiPoint(ss.number)) g.multiPoints.push_back(ss.number);
        }
        return true;
    });
    return g;
}

// Joins the extents of the objects. On false `box` has not been written, so callers must test the
// result first. Inverted extents are skipped, while a single point, with equal low and high
// values, counts.
bool wfs_classExtent(WorkFile* ctx, const WfsClass& c, double box[4]) {
    bool any = false;
    eachObjectOf(ctx, c, [&](DBObject* o) {
        ExtentRect e{};
        if (DBreturnExtent(o, &e) != 0 || !(e.xmin <= e.xmax && e.ymin <= e.ymax)) return true;
        if (!any) {
            box[0] = e.xmin, box[1] = e.ymin, box[2] = e.xmax, box[3] = e.ymax;
            any = true;
        } else {
            box[0] = std::min(box[0], e.xmin), box[1] = std::min(box[1], e.ymin);
            box[2] = std::max(box[2], e.xmax), box[3] = std::max(box[3], e.ymax);
        }
        return true;
    });
    return any;
}

namespace {

// The kind of value the shapefile import gives a DBF date: its text "YYYYMMDD".
constexpr int kDateKind = 12;

} // namespace

// Derives a schema type per path from the values that occur, collecting the kinds as bits over all
// objects of the class.
std::map<std::string, std::string> wfs_attributeTypes(WorkFile* ctx, const WfsClass& c,
                                                      const std::vector<std::string>& paths) {
    // Per path: what the values seen so far allow (bit 1 whole numbers, 2 fractions, 4 dates, 8 texts).
    std::map<std::string, int> seen;
    for (const std::string& p : paths)
        seen[p] = 0;
    eachObjectOf(ctx, c, [&](DBObject* o) {
        for (auto& [path, kinds] : seen) {
            // Once a text was seen the type is settled and later objects need not be read. Empty
            // paths and those starting with "$" are not looked up and keep 0.
            if (kinds & 8 || path.empty() || path[0] == '$') continue;
            DBInfo* info = DBinfoElementOfObjectByName(o, path.c_str());
            if (!info) continue;
            InfoSettings st{};
            char name[256] = "", value[4096] = "";
            st.name = name;
            st.nameCapacity = sizeof name;
            st.value = value;
            st.valueCapacity = sizeof value - 1;
            if (DBreturnInfoSettings(info, &st) != 0) continue;
            int kind = st.kind & 0xFF;
            if (kind >= INFO_SHORT && kind <= INFO_BYTE)
                kinds |= 1;
            else if (kind == INFO_DOUBLE)
                kinds |= 2;
            else if (kind == kDateKind)
                kinds |= 4;
            else
                kinds |= 8;
        }
        return true;
    });
    std::map<std::string, std::string> out;
    // Whole numbers mixed with fractions (1 + 2 = 3) widen to double. Other mixtures, such as
    // whole numbers with dates (1 + 4 = 5), and paths without any value fall back to string.
    for (const auto& [path, kinds] : seen) {
        if (kinds == 1)
            out[path] = "xsd:int";
        else if (kinds == 2 || kinds == 3)
            out[path] = "xsd:double";
        else if (kinds == 4)
            out[path] = "xsd:date";
        else
            out[path] = "xsd:string";
    }
    return out;
}

// Brings a value into the form its type demands, or returns false and leaves it unchanged. Strings
// pass as they are, blanks included; for the other types outer blanks are removed, and a blank
// value fails.
bool wfs_typedValue(const std::string& type, std::string& value) {
    if (type == "xsd:string") return true;
    std::size_t a = value.find_first_not_of(" "), b = value.find_last_not_of(" ");
    std::string v = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
    if (v.empty()) return false;
    if (type == "xsd:date") {
        // Eight digits are required before the parts are converted, so std::stoi cannot throw
        // below.
        if (v.size() != 8 || v.find_first_not_of("0123456789") != std::string::npos) return false;
        int month = std::stoi(v.substr(4, 2)), day = std::stoi(v.substr(6, 2));
        if (month < 1 || month > 12 || day < 1 || day > 31) return false;
        value = v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
        return true;
    }
    // A number as the core writes it; anything that is no number would break the type.
    const char* p = v.c_str();
    char* end = nullptr;
    double d = std::strtod(p, &end);
    // strtod also accepts the start of "12 m" and words such as "inf"; the test of the rest and of
    // finiteness turns these away.
    if (end == p || *end || !std::isfinite(d)) return false;
    // "1.0" and "1e3" are numbers but not valid as xsd:int, so just signs and digits pass.
    if (type == "xsd:int" && v.find_first_not_of("+-0123456789") != std::string::npos) return false;
    // The trimmed text is kept instead of reprinting the number, which could change its digits.
    value = v;
    return true;
}

// The first five characters decide, whatever their case, and an underscore as the sixth hides the
// component: "ELN.Ax" is an attribute, "ELN.A_x" is none. Text components ignore that mark.
WfsComponentKind wfs_componentKind(const std::string& name) {
    auto starts = [&](const char* p) { return SYSstrncasecmp(name.c_str(), p, 5) == 0; };
    bool hidden = name.size() > 5 && name[5] == '_';
    if (starts("ELN.T"))
        return WfsComponentKind::Text;
    if (starts("ELN.A"))
        return hidden ? WfsComponentKind::None : WfsComponentKind::Attribute;
    if (starts("ELN.S"))
        return hidden ? WfsComponentKind::None : WfsComponentKind::Symbol;
    if (starts("ELN.P"))
        return hidden ? WfsComponentKind::None : WfsComponentKind::Line;
    if (!name.empty() && (name[0] == 'F' || name[0] == 'f'))
        return WfsComponentKind::Pair;
    return WfsComponentKind::None;
}

// The command's result is freed unread, so a caller does not learn whether it failed.
void wfs_runCommand(WorkFile* ctx, const std::string& text) {
    CR_free(SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0));
}

// The layers are switched before the two selection commands, which thus run on the new state. The
// change stays in the work file after the return.
void wfs_switchToLayer(WorkFile* ctx, const std::string& layer) {
    wms_switchLayers(ctx, layer);
    wfs_runCommand(ctx, "AuskunftWorkproc RESELECT\n");
    wfs_runCommand(ctx, "Select All");
}

// On false `value` keeps its old content. The text is taken by length, so zero bytes inside it
// survive. The buffer is removed whether or not the attribute was found, so no return may come
// between making and removing it.
bool wfs_attribute(const DBItem* item, const char* path, std::string& value) {
    MemText t{};
    if (SYSmemMerkerMake(&t) != 0)
        return false;
    bool found = DBreturnAttributeValue(item, path, &t) == 0;
    if (found)
        value.assign(t.text ? t.text : "", t.length);
    SYSmemMerkerRemove(&t);
    return found;
}

} // namespace webgate::ogc

namespace webgate::ogc {

// Returns the names that match no class, comma separated and in the order asked: "A,X,Y" with a
// class A gives "X,Y". Upper and lower case count as different.
std::string wfs_unknownTypes(const std::vector<WfsClass>& classes, const std::string& types) {
    std::string unknown;
    bool first = true;
    for (const std::string& name : wfs_splitComma(types)) {
        bool known = false;
        for (const WfsClass& c : classes)
            known = known || c.name == name;
        if (!known) {
            unknown += (first ? "" : ",") + name;
            first = false;
        }
    }
    return unknown;
}

// Blanks, tabs, quotes and case do not matter, so the subtype may be written quoted or after a
// space.
bool wfs_isOfferedOutputFormat(const std::string& format) {
    std::string plain;
    for (char c : format)
        if (c != ' ' && c != '\t' && c != '"' && c != '\'')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plain == "text/xml;subtype=gml/3.1.1";
}

// -1 stands for a text that is no plain non-negative number, including "10x" and an empty one; 0
// is passed on as 0.
long wfs_readMaxFeatures(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    return end == text || *end || v < 0 ? -1 : v;
}

// Starts the answer itself, so it must come before anything else is written to `out`. The detail
// is escaped by the template and may hold raw request text.
void wfs_writeException(WfsAnswer& out, int number, const std::string& detail, int status, const char* reason,
                        const std::vector<std::pair<std::string, std::string>>& extra) {
    WfsTemplate t("Exception");
    out.begin("text/xml; charset=UTF-8", status, reason, extra);
    out.write(t.fill(number, {detail}));
}

// None means the request names no AcceptVersions, Failed that it does but nothing fits, an empty
// list included. `version` is set only with Chosen. The client's order decides: "2.0.0,1.1.0"
// against an offer of 1.0.0 and 1.1.0 gives 1.1.0.
WfsNegotiation wfs_negotiateVersion(const WfsRequest& request, const std::vector<std::string>& offered,
                                    std::string& version) {
    std::vector<std::string> accepted;
    bool named = false;
    auto trimmed = [](const std::string& t) {
        std::size_t a = t.find_first_not_of(" \t\r\n"), b = t.find_last_not_of(" \t\r\n");
        return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    };
    if (!request.body) {
        if (const std::string* v = request.find("AcceptVersions")) {
            named = true;
            for (const std::string& item : wfs_splitComma(*v))
                if (!trimmed(item).empty()) accepted.push_back(trimmed(item));
        }
    } else if (std::size_t at = request.body->find("AcceptVersions"); at != std::string::npos) {
        named = true;
        const std::string& b = *request.body;
        // Takes the text from the opening tag's name to the closing tag's; 14 is the length of
        // "AcceptVersions".
        std::size_t end = b.find("AcceptVersions", at + 14);
        std::string part = b.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (std::size_t v = 0; (v = part.find("Version>", v)) != std::string::npos; v += 8) {
            // The character in front shows an element name with or without prefix. A prefixed
            // closing tag passes as well, but the text from it to the next "<" is normally just
            // blanks, and empty items are dropped.
            if (v == 0 || (part[v - 1] != ':' && part[v - 1] != '<')) continue;
            std::size_t close = part.find('<', v + 8);
            if (close == std::string::npos) break;
            if (std::string item = trimmed(part.substr(v + 8, close - v - 8)); !item.empty())
                accepted.push_back(item);
        }
    }
    if (!named) return WfsNegotiation::None;
    for (const std::string& a : accepted)
        for (const std::string& o : offered)
            if (a == o) {
                version = o;
                return WfsNegotiation::Chosen;
            }
    return WfsNegotiation::Failed;
}

// Empty items are kept: "a,,b" gives three, and an empty text gives one empty item, so the result
// has at least one element.
std::vector<std::string> wfs_splitComma(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Takes one word off the front of `cursor`. A null data pointer marks the end, which keeps a final
// empty word apart from it: "a&" split at "&" gives "a", then an empty word, then false. The words
// point into the caller's text.
bool wfs_nextWord(std::string_view& cursor, const char* delimiters, std::string_view& word) {
    if (cursor.data() == nullptr)
        return false;
    std::size_t end = cursor.find_first_of(delimiters);
    if (end == std::string_view::npos) {
        word = cursor;
        cursor = std::string_view();
        return true;
    }
    word = cursor.substr(0, end);
    cursor.remove_prefix(end + 1);
    return true;
}

} // namespace webgate::ogc

namespace webgate::ogc {

// The first parameter of that name wins, compared without case. The pointer leads into `query` and
// is valid while that is unchanged.
const std::string* WfsRequest::find(const char* key) const {
    for (const auto& [k, v] : query)
        if (SYSstrcasecmp(k.c_str(), key) == 0)
            return &v;
    return nullptr;
}

// Maps prefixes to namespace addresses, from the NAMESPACE parameter when there is no body and
// from the xmlns attributes of the body otherwise. In the parameter a later declaration of a
// prefix replaces an earlier one.
std::map<std::string, std::string> wfs_requestNamespaces(const WfsRequest& request) {
    std::map<std::string, std::string> bound;
    if (!request.body) {
        const std::string* v = request.find("NAMESPACE");
        if (!v) return bound;
        // xmlns(p=uri): the uri may hold commas and "=", a declaration ends at its ")".
        for (std::size_t at = v->find("xmlns("); at != std::string::npos; at = v->find("xmlns(", at)) {
            at += 6;
            std::size_t close = v->find(')', at);
            std::string inner = v->substr(at, close == std::string::npos ? std::string::npos : close - at);
            // Splits at the first "=", which leaves any further ones in the address.
            std::size_t eq = inner.find('=');
            if (eq != std::string::npos) bound[inner.substr(0, eq)] = inner.substr(eq + 1);
            // Without a closing bracket the rest of the text was taken as one declaration, and
            // nothing can follow it.
            if (close == std::string::npos) break;
        }
        return bound;
    }
    const std::string& b = *request.body;
    for (std::size_t at = b.find("xmlns:"); at != std::string::npos; at = b.find("xmlns:", at + 1)) {
        std::size_t name = at + 6, eq = b.find('=', name);
        if (eq == std::string::npos) break;
        std::size_t quote = b.find_first_not_of(" \t\r\n", eq + 1);
        if (quote == std::string::npos || (b[quote] != '"' && b[quote] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        std::size_t end = b.find(b[quote], quote + 1);
        if (end == std::string::npos) break;
        std::string prefix = b.substr(name, b.find_last_not_of(" \t\r\n", eq - 1) + 1 - name);
        // The first declaration of a prefix stands: the root's, where clients put them.
        bound.emplace(prefix, b.substr(quote + 1, end - quote - 1));
    }
    return bound;
}

// Removes the prefix only when it means this service's namespace. A declared prefix is judged by
// its address, even if it is spelled like kWfsPrefix; that spelling counts only when undeclared.
// Foreign names stay whole and so do not match a class by their local part.
std::string wfs_requestTypeName(const std::string& name, const std::map<std::string, std::string>& bound) {
    std::size_t colon = name.find(':');
    if (colon == std::string::npos) return name;
    std::string prefix = name.substr(0, colon);
    auto it = bound.find(prefix);
    bool ours = it != bound.end() ? it->second == kWfsNamespace : prefix == kWfsPrefix;
    return ours ? name.substr(colon + 1) : name;
}

// Treats each item on its own and keeps order and empty items, so positions still agree with other
// lists in the request.
std::string wfs_requestTypeList(const std::string& list, const std::map<std::string, std::string>& bound) {
    std::string out;
    bool first = true;
    for (const std::string& item : wfs_splitComma(list)) {
        out += (first ? "" : ",") + wfs_requestTypeName(item, bound);
        first = false;
    }
    return out;
}

} // namespace webgate::ogc
