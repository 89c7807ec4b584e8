/*
 * Answers a WFS Transaction: reads the XML body, applies its inserts, updates and deletes to the
 * work file, saves, and writes the reply. Scan turns the body into Sections through expat
 * callbacks. run then checks updates and deletes against the class's components and column types
 * and collects them as Change, GeometryChange and object lists; inserts go in next, then
 * attributes, geometries and deletions. Values and geometries are backed up before being
 * overwritten, so a failed save can be undone in reverse order. The core lock has to be held
 * throughout, because raw object and plan pointers are kept across these steps.
 */
#include "wfs_transaction.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "filter_parser.h"
#include "support/conv/conv.h"
#include "wfs_features.h"

namespace webgate::ogc {

namespace {

// One Property element of an Update, filled by the handlers as its Name and Value elements close.
// Without a Value element `value` stays none, while an empty Value gives an empty string; run
// treats the two differently for text columns.
struct Property {
    std::string name;
    std::optional<std::string> value; // none: the property is set to no value
    bool geometry = false;            // the value is markup: a geometry, `gml` its text
    // The markup exactly as it stands between the Value tags, prefixes included, since it is
    // handed on to the core's GML import.
    std::string gml;
};

// One Insert, Update or Delete. An Insert fills only the type name and the texts, as its features
// are parsed later by the core; the other two fill the filter fields, and an Update also the
// properties.
struct Section {
    enum Kind { Insert, Update, Delete } kind = Insert;
    std::string typeName;
    std::string content;               // an Insert's feature text
    std::vector<std::string> features; // the text of each feature of an Insert
    std::vector<Property> properties;
    std::vector<std::string> ids;
    std::vector<WfsComparison> comparisons; // of the filter, all of which must hold
    std::string unsupported;                // a filter element that is not evaluated
    bool filter = false;
};

// The sections of a Transaction body, in order. Element names are compared without their prefix.
struct Scan {
    // The parser is created without namespace processing, so names arrive with their prefix, as
    // written in the body.
    XML_Parser parser = nullptr;
    // Not owned. Texts are cut out of it by expat's byte offsets, so it must be the very buffer
    // that is parsed and must stay unchanged during run.
    const std::string* body = nullptr;
    std::vector<Section> sections;
    // `depth` counts open elements from 1 at the root, so 0 in the other depth fields can mean
    // "not inside one". Each of those holds the depth at which its element opened, and the
    // matching end tag is recognised by equal depth.
    int depth = 0, sectionDepth = 0;
    // Byte offsets into `body`: where an Insert's content, one of its features and a Value's
    // content begin.
    long contentStart = 0, featureStart = 0, valueStart = 0;
    enum { None, Name, Value, FilterProperty, FilterLiteral } collect = None;
    int valueDepth = 0, filterDepth = 0, comparisonDepth = 0;
    std::string text;
    // Decides by the enclosing element what a start tag means: outside a section, inside an
    // Insert, inside a Value, inside a Filter, or directly in an Update or Delete. The order of
    // these tests matters, since an element called Name within a geometry must not be taken for
    // the name of a property.
    static void XMLCALL start(void* d, const XML_Char* name, const XML_Char** attrs) {
        auto* s = static_cast<Scan*>(d);
        ++s->depth;
        auto attr = [&](const char* wanted) -> const char* {
            for (const XML_Char** a = attrs; a && *a; a += 2)
                if (wfs_isElement(a[0], wanted))
                    return a[1];
            return nullptr;
        };
        // Outside a section only the three operations count; the Transaction root, for instance,
        // is passed over and its children are looked at in turn.
        if (!s->sectionDepth) {
            Section::Kind kind;
            if (wfs_isElement(name, "Insert"))
                kind = Section::Insert;
            else if (wfs_isElement(name, "Update"))
                kind = Section::Update;
            else if (wfs_isElement(name, "Delete"))
                kind = Section::Delete;
            else
                return;
            Section sec;
            sec.kind = kind;
            if (const char* t = attr("typeName"))
                sec.typeName = wfs_localName(t);
            s->sections.push_back(sec);
            s->sectionDepth = s->depth;
            // Index plus length of the start tag gives the first byte after it.
            s->contentStart = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
            return;
        }
        Section& sec = s->sections.back();
        if (sec.kind == Section::Insert) {
            // Only direct children of the Insert are features; deeper elements are part of a
            // feature's text.
            if (s->depth == s->sectionDepth + 1) {
                // The first feature names the section's type, which goes into the type list of the
                // answer. Later features of other classes do not change it; run looks up the class
                // of each feature from its own text.
                if (sec.typeName.empty())
                    sec.typeName = name; // with its prefix, as the feature element is written
                s->featureStart = XML_GetCurrentByteIndex(s->parser);
            }
            return;
        }
        // Nothing in a Value is interpreted. The first child element marks the value as a
        // geometry, and its text is cut from the body when the Value closes.
        if (s->valueDepth) {
            sec.properties.back().geometry = true; // markup in a value: a geometry
            return;
        }
        if (wfs_isElement(name, "Filter")) {
            s->filterDepth = s->depth;
            sec.filter = true;
            return;
        }
        if (s->filterDepth) {
            // The comparisons that are evaluated. Each adds an entry that the PropertyName and
            // Literal following it fill in.
            static const std::pair<const char*, int> ops[] = {
                {"PropertyIsEqualTo", FILTER_EQUAL},
                {"PropertyIsNotEqualTo", FILTER_NOT_EQUAL},
                {"PropertyIsLessThan", FILTER_LESS},
                {"PropertyIsGreaterThan", FILTER_GREATER},
                {"PropertyIsLessThanOrEqualTo", FILTER_LESS_OR_EQUAL},
                {"PropertyIsGreaterThanOrEqualTo", FILTER_GREATER_OR_EQUAL}};
            for (const auto& [op, code] : ops)
                if (wfs_isElement(name, op)) {
                    sec.comparisons.push_back(WfsComparison{});
                    sec.comparisons.back().code = code;
                    s->comparisonDepth = s->depth;
                    return;
                }
            // PropertyName is the element of the older filter encodings, ValueReference that of
            // 2.0; both are accepted, but only inside a comparison.
            if (s->comparisonDepth &&
                (wfs_isElement(name, "PropertyName") || wfs_isElement(name, "ValueReference"))) {
                s->collect = FilterProperty;
                s->text.clear();
                return;
            }
            if (s->comparisonDepth && wfs_isElement(name, "Literal")) {
                s->collect = FilterLiteral;
                s->text.clear();
                return;
            }
            // And needs no entry, because the comparisons of a section all have to hold anyway.
            // Identifier elements pass through to the branch below. The first other element, such
            // as Or or PropertyIsLike, is remembered so that run can refuse the request naming it.
            if (!wfs_isElement(name, "And") && !wfs_isElement(name, "GmlObjectId") &&
                !wfs_isElement(name, "FeatureId") && sec.unsupported.empty())
                sec.unsupported = wfs_localName(name);
        }
        // Name and Value that follow belong to the property added last, so the entry has to exist
        // before either is read.
        if (wfs_isElement(name, "Property")) {
            sec.properties.emplace_back();
        } else if (wfs_isElement(name, "Name") && !sec.properties.empty()) {
            s->collect = Name;
            s->text.clear();
        } else if (wfs_isElement(name, "Value") && !sec.properties.empty()) {
            s->collect = Value;
            s->valueDepth = s->depth;
            // Remembered for the case that the value turns out to be markup; for plain text the
            // collected characters are used instead.
            s->valueStart = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
            s->text.clear();
        } else if (wfs_isElement(name, "GmlObjectId") || wfs_isElement(name, "FeatureId")) {
            // GmlObjectId carries its identifier as gml:id, FeatureId as fid; attributes are
            // matched without their prefix too.
            const char* id = attr("id");
            if (!id)
                id = attr("fid");
            if (id)
                sec.ids.push_back(id);
        }
    }
    // Undoes what start opened, comparing depths before `depth` is lowered at the end. A filter's
    // texts, an Insert's feature and the section itself are settled in separate steps, because one
    // end tag can matter to more than one of them.
    static void XMLCALL end(void* d, const XML_Char*) {
        auto* s = static_cast<Scan*>(d);
        if (s->collect == FilterProperty || s->collect == FilterLiteral) {
            WfsComparison& c = s->sections.back().comparisons.back();
            std::string t = trimmed(s->text);
            // A property may be given as a path; the last step counts, without its prefix.
            // "app:Road/app:width" becomes "width".
            if (s->collect == FilterProperty)
                c.property =
                    wfs_localName(t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1).c_str());
            else
                c.literal = t;
            s->collect = None;
        } else if (s->comparisonDepth == s->depth) {
            s->comparisonDepth = 0;
        } else if (s->filterDepth == s->depth) {
            s->filterDepth = 0;
        }
        // A direct child of the Insert has closed. Index plus length includes the end tag, so the
        // stored text is a complete element; a feature written as a single empty tag is kept as
        // well.
        if (s->sectionDepth && s->depth == s->sectionDepth + 1 &&
            s->sections.back().kind == Section::Insert) {
            long end = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
            if (end > s->featureStart)
                s->sections.back().features.push_back(
                    s->body->substr(static_cast<std::size_t>(s->featureStart),
                                    static_cast<std::size_t>(end - s->featureStart)));
        }
        if (s->sectionDepth == s->depth) {
            Section& sec = s->sections.back();
            if (sec.kind == Section::Insert) {
                // Here the index alone is taken, which leaves out the Insert's end tag. For an
                // empty Insert both offsets are equal and the content stays empty.
                long end = XML_GetCurrentByteIndex(s->parser);
                if (end > s->contentStart)
                    sec.content = s->body->substr(static_cast<std::size_t>(s->contentStart),
                                                  static_cast<std::size_t>(end - s->contentStart));
            }
            // Back to "no section", so the next Insert, Update or Delete at any depth starts a new
            // one.
            s->sectionDepth = 0;
        } else if (s->collect == Name && s->sectionDepth) {
            s->sections.back().properties.back().name = wfs_localName(trimmed(s->text).c_str());
            s->collect = None;
        } else if (s->valueDepth == s->depth) {
            Property& p = s->sections.back().properties.back();
            // Set for a geometry as well, but then it holds merely the character data between the
            // tags; `geometry` has to be looked at first to know which of `value` and `gml`
            // counts.
            p.value = trimmed(s->text);
            if (p.geometry) {
                long end = XML_GetCurrentByteIndex(s->parser);
                if (end > s->valueStart)
                    p.gml = s->body->substr(static_cast<std::size_t>(s->valueStart),
                                            static_cast<std::size_t>(end - s->valueStart));
            }
            s->collect = None;
            s->valueDepth = 0;
        }
        --s->depth;
    }
    // Expat may deliver one text in several pieces, so they are appended; the text is cleared when
    // an element of interest starts.
    static void XMLCALL chars(void* d, const XML_Char* t, int n) {
        auto* s = static_cast<Scan*>(d);
        if (s->collect != None)
            s->text.append(t, static_cast<std::size_t>(n));
    }
    // Strips blanks, tabs and line ends at both ends; a text of nothing else becomes empty.
    static std::string trimmed(const std::string& t) {
        std::size_t a = t.find_first_not_of(" \t\r\n");
        if (a == std::string::npos)
            return {};
        return t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
    }
    // Parses the whole body in one call, which makes the byte offsets positions in `body`. False
    // on malformed XML, with the parser's message, line and column in `error`; false with an empty
    // `error` when no parser could be made. Sections read before an error remain, so the result
    // has to be checked before they are used.
    bool run(std::string& error) {
        parser = XML_ParserCreate("UTF-8");
        if (!parser)
            return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, start, end);
        XML_SetCharacterDataHandler(parser, chars);
        // The final flag makes a body that ends before its root is closed an error rather than an
        // unfinished parse.
        bool ok = XML_Parse(parser, body->data(), static_cast<int>(body->size()), XML_TRUE) == XML_STATUS_OK;
        if (!ok) {
            char b[200];
            std::snprintf(b, sizeof b, "%s (Zeile %lu, Spalte %lu)", XML_ErrorString(XML_GetErrorCode(parser)),
                          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                          static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)));
            error = b;
        }
        XML_ParserFree(parser);
        return ok;
    }
};

// The attribute path a property of a class writes: the attribute component whose label or path it names.
std::optional<std::string> attributePath(DBObject* cls, const std::string& property) {
    // A component's name has five characters in front of the attribute path, dropped by substr(5).
    // Both the label, as clients see it, and the bare path are accepted.
    for (const WfsComponent& c : wfs_components(cls))
        if (wfs_componentKind(c.name) == WfsComponentKind::Attribute &&
            (c.label == property || c.name.substr(5) == property))
            return c.name.substr(5);
    return std::nullopt;
}

// The geometry component a property names by its label: a line or a symbol; none for others.
std::optional<WfsComponent> geometryComponent(DBObject* cls, const std::string& property) {
    // Text components are returned too, so that run can refuse a lettering with its own message
    // instead of calling the property unknown.
    for (const WfsComponent& c : wfs_components(cls)) {
        WfsComponentKind k = wfs_componentKind(c.name);
        if ((k == WfsComponentKind::Line || k == WfsComponentKind::Symbol || k == WfsComponentKind::Text) &&
            c.label == property)
            return c;
    }
    return std::nullopt;
}

// Gives the class object and, through `out`, a copy of the whole entry; null for an unknown name,
// with `out` left as it was.
DBObject* classNamed(WorkFile* ctx, const std::string& name, WfsClass* out = nullptr) {
    bool found = false;
    for (const WfsClass& c : wfs_classes(ctx, found))
        if (c.name == name) {
            if (out) *out = c;
            return c.object;
        }
    return nullptr;
}

// Reads a record in two calls, the first for its length, the second for its bytes. The result ends
// at the first NUL. A missing, empty or unreadable record gives an empty text, so callers cannot
// tell these apart.
std::string recordText(const DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    if (DBreturnInformationRecord(r, nullptr, nullptr, text.data(), &length) != 0) return {};
    return text.c_str();
}

// The plan the features of a class live in: the plan ServeShapefile serves as the class ("WFS.CLASS"), else
// the plan of its first object; none for a class without objects.
DBPlan* planOfClass(WorkFile* ctx, const WfsClass& c) {
    // A plan marked with the class name wins over the objects, so a served shapefile gets new
    // features even while it holds none. Segments from 65000 up are system segments and are
    // skipped.
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= 65000) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            if (recordText(p, "WFS.CLASS") == c.name) return p;
    }
    std::vector<DBObject*> objects = wfs_objectsOfClass(ctx, c);
    return objects.empty() ? nullptr : DBplanOfObject(objects.front());
}

// The segment that takes the inserts of a class: that of its plan; without one the first user segment
// (system segments hold no features); for a layer, the segment of the layer.
DBSegment* insertSegment(WorkFile* ctx, const std::string* layer, DBPlan* classPlan) {
    // The class plan decides only outside a layer request; with a layer the segment has to be the
    // one of that layer, wherever the class's objects lie.
    if (classPlan && !layer) return DBownerOfPlan(classPlan);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int number = DBidFromSegment(s);
        if (number >= 65000)
            continue;
        if (!layer)
            return s;
        // The layer of a segment is found by the segment's number, then compared by name.
        GdvLayer l{};
        if (DBgdvReturnLayer(ctx, number, &l, 1, nullptr) == 0 && *layer == l.name)
            return s;
    }
    // A missing layer gives null, which run answers as an error. Without a layer and without any
    // user segment, one is created with number 150.
    return layer ? nullptr : DBaddSegment(ctx, 150);
}

// A snapshot of the segment's objects. The import does not say what it created, so new objects are
// found as those that are missing from the snapshot taken before it.
std::set<DBObject*> objectsOf(DBSegment* s) {
    std::set<DBObject*> all;
    for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
        all.insert(o);
    return all;
}

// ---- The columns of a feature type and the values they take ----

// A column as the file's table declares it (the plan's record "SHP.FIELDS"), or as the values of the
// class's objects type it (DescribeFeatureType's types) for a class that no table describes.
struct Column {
    // Selects the check in typedValue; letters other than I, R, D and L are treated as text.
    char kind = 'C'; // C text, I integer, R real, D date, L logical
    int width = 0;   // 0: no width
    int decimals = 0;
};
// What is known of a class's columns, keyed by attribute path. The code page is needed to measure
// how long a text is once stored; it stays 0 when the table names none.
struct Columns {
    int codePage = 0;
    std::map<std::string, Column> byPath;
};

// The column of an attribute path; a text column without width for one no table or value types.
Column columnOf(const Columns& columns, const std::string& path) {
    auto it = columns.byPath.find(path);
    return it == columns.byPath.end() ? Column{} : it->second;
}

// Works in two layers: first a kind from the types of the class's values, without widths, then the
// plan's table, whose lines replace those entries with kind, width and decimals.
Columns columnsOf(WorkFile* ctx, const WfsClass& c, DBPlan* plan) {
    Columns out;
    std::vector<std::string> paths;
    for (const WfsComponent& k : wfs_components(c.object))
        if (wfs_componentKind(k.name) == WfsComponentKind::Attribute) paths.push_back(k.name.substr(5));
    for (const auto& [path, type] : wfs_attributeTypes(ctx, c, paths)) {
        Column col;
        // Types other than integer, double and date become text, which takes any value.
        col.kind = type == "xsd:int" ? 'I' : type == "xsd:double" ? 'R' : type == "xsd:date" ? 'D' : 'C';
        out.byPath[path] = col;
    }
    std::istringstream fields(plan ? recordText(plan, "SHP.FIELDS") : std::string());
    std::string line;
    // A line is a name, a kind letter, a width and the decimals, separated by tabs: "LANES", "I",
    // "4", "0" makes an integer column four places wide. A line "codepage" with a number sets the
    // code page. Lines with too few tabs are skipped.
    while (std::getline(fields, line)) {
        std::size_t a = line.find('\t');
        if (a == std::string::npos) continue;
        if (line.compare(0, a, "codepage") == 0) {
            out.codePage = std::atoi(line.c_str() + a + 1);
            continue;
        }
        std::size_t b = line.find('\t', a + 1), d = b == std::string::npos ? b : line.find('\t', b + 1);
        if (d == std::string::npos) continue;
        std::string name = line.substr(0, a);
        // Table columns that are not attributes of the class are ignored, so `byPath` holds no
        // path outside the class.
        if (!out.byPath.count(name)) continue;
        Column col;
        col.kind = line[a + 1];
        // atoi stops at the tab, so the number needs no cutting out.
        col.width = std::atoi(line.c_str() + b + 1);
        col.decimals = std::atoi(line.c_str() + d + 1);
        out.byPath[name] = col;
    }
    return out;
}

// A value in the kind its column keeps: the bytes and the kind of the information element.
struct Typed {
    // The bytes are in the machine's own layout for numbers and include the closing NUL for texts,
    // as the information element is given them with an explicit length.
    int kind = INFO_TEXT;
    std::string bytes;
};

// The table allows 29 days in February and the last line applies the leap year rule: 2000-02-29
// passes because 2000 divides by 400, 1900-02-29 fails because it divides by 100 but not by 400.
bool validDate(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    return m != 2 || d < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

// Checks a value against its column and gives it in the column's kind; false with `why` when it is none of
// the type or does not fit the column (a text too long even for the widest field).
bool typedValue(const std::string& label, const Column& col, int codePage, const std::string& value,
                Typed& out, std::string& why) {
    // Builds the message from the value, shortened after 60 bytes, the label and the reason, and
    // returns false so that a check can end with it in one statement.
    auto refuse = [&](const char* what) {
        why = "der Wert \"" + value.substr(0, 60) + (value.size() > 60 ? "…" : "") + "\" für " + label + " " +
              what;
        return false;
    };
    std::string v = value;
    // Surrounding blanks mean nothing in numbers, dates and logicals; in a text they are part of
    // the value and are kept.
    if (col.kind != 'C') {
        std::size_t a = v.find_first_not_of(" \t\r\n"), b = v.find_last_not_of(" \t\r\n");
        v = a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    }
    char width[80];
    std::snprintf(width, sizeof width, "(Feld %s, %d Stellen)", label.c_str(), col.width);
    switch (col.kind) {
    case 'I': {
        long long x = 0;
        // from_chars takes no leading plus, so one is stepped over. A lone "+" is left in place
        // and fails as no number.
        const char* first = v.c_str() + (v.size() > 1 && v[0] == '+' ? 1 : 0);
        auto r = std::from_chars(first, v.c_str() + v.size(), x);
        // The conversion has to reach the end of the text: "12a" would otherwise pass as 12.
        // Values beyond 64 bits fail through the error code.
        if (v.empty() || r.ec != std::errc() || r.ptr != v.c_str() + v.size())
            return refuse("ist keine ganze Zahl");
        // The width is measured on the number written anew, sign included: "007" needs one place,
        // while -1234 needs five and does not fit a field of four.
        if (col.width > 0 && static_cast<int>(std::to_string(x).size()) > col.width)
            return refuse((std::string("passt nicht in das Feld ") + width).c_str());
        // An integer outside 32 bits, such as 3000000000, is kept as a double, as INFO_LONG is
        // written with four bytes here.
        if (x >= INT32_MIN && x <= INT32_MAX) {
            int32_t n = static_cast<int32_t>(x);
            out = {INFO_LONG, std::string(reinterpret_cast<const char*>(&n), sizeof n)};
        } else {
            double d = static_cast<double>(x);
            out = {INFO_DOUBLE, std::string(reinterpret_cast<const char*>(&d), sizeof d)};
        }
        return true;
    }
    case 'R': {
        char* end = nullptr;
        errno = 0;
        double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
        // strtod also accepts hexadecimal numbers, "inf" and "nan"; the letter check refuses them.
        // An exponent such as "1e3" stays allowed.
        if (v.empty() || !end || *end || errno == ERANGE || !std::isfinite(d) ||
            v.find_first_of("xXnNiI") != std::string::npos)
            return refuse("ist keine Zahl");
        // Counts the whole part with its sign, plus the point and the decimals. In a field of 8
        // with 2 decimals, 12345.678 needs 5 + 3 = 8 places and fits, -12345.678 needs 9 and is
        // refused. Surplus decimals are no reason to refuse.
        if (col.width > 0) {
            char whole[64];
            std::snprintf(whole, sizeof whole, "%.0f", std::trunc(d));
            int need = static_cast<int>(std::strlen(whole)) + (col.decimals > 0 ? 1 + col.decimals : 0);
            if (need > col.width) return refuse((std::string("passt nicht in das Feld ") + width).c_str());
        }
        out = {INFO_DOUBLE, std::string(reinterpret_cast<const char*>(&d), sizeof d)};
        return true;
    }
    case 'D': {
        // An xsd:date ("2024-05-04", with a zone "Z" or "+01:00"), the slashed form GDAL sends, or eight
        // digits.
        int y = 0, m = 0, d = 0;
        // What follows the first ten characters must be nothing, "Z" or an offset of the form
        // "+01:00". It is accepted but not used: the day is kept as written, without conversion
        // between zones.
        std::string zone = v.size() > 10 ? v.substr(10) : std::string();
        bool zoned = zone.empty() || zone == "Z" ||
                     (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':');
        // The length is tested first, which makes the fixed positions valid to read. Both
        // separators must be the same, and the digits are checked separately because sscanf would
        // also take blanks and signs.
        bool dashed = v.size() >= 10 && zoned && (v[4] == '-' || v[4] == '/') && v[7] == v[4] &&
                      v.substr(0, 4).find_first_not_of("0123456789") == std::string::npos &&
                      v.substr(5, 2).find_first_not_of("0123456789") == std::string::npos &&
                      v.substr(8, 2).find_first_not_of("0123456789") == std::string::npos &&
                      std::sscanf(v.c_str(), "%4d%*c%2d%*c%2d", &y, &m, &d) == 3;
        bool digits = v.size() == 8 && v.find_first_not_of("0123456789") == std::string::npos &&
                      std::sscanf(v.c_str(), "%4d%2d%2d", &y, &m, &d) == 3;
        if ((!dashed && !digits) || !validDate(y, m, d)) return refuse("ist kein Datum (JJJJ-MM-TT)");
        char text[40];
        // "2024-05-04Z" and "2024/05/04" both become "20240504"; with the NUL that makes the nine
        // bytes stored.
        std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
        out = {12, std::string(text, 9)}; // the kind the shapefile import gives dates, with its NUL
        return true;
    }
    case 'L': {
        // The accepted spellings, compared without regard to case. They are reduced to one letter:
        // true, yes and 1 to "T", false, no and 0 to "F", and "?" stays for unknown.
        static const char* const words[] = {"T", "F", "Y", "N", "?", "true", "false", "1", "0"};
        bool known = false;
        for (const char* w : words)
            known = known || SYSstrcasecmp(v.c_str(), w) == 0;
        if (!known) return refuse("ist kein Wahrheitswert");
        bool yes = SYSstrcasecmp(v.c_str(), "T") == 0 || SYSstrcasecmp(v.c_str(), "Y") == 0 ||
                   SYSstrcasecmp(v.c_str(), "true") == 0 || v == "1";
        bool no = SYSstrcasecmp(v.c_str(), "F") == 0 || SYSstrcasecmp(v.c_str(), "N") == 0 ||
                  SYSstrcasecmp(v.c_str(), "false") == 0 || v == "0";
        std::string t = yes ? "T" : no ? "F" : "?";
        out = {INFO_TEXT, t + '\0'};
        return true;
    }
    default:
        // A text longer than its field widens the field as far as the table allows (the write-back does so);
        // beyond that it is refused, not cut.
        if (col.width > 0 && conv_textFieldWidth(col.width, conv_storedTextLength(value, codePage)) < 0) {
            char b[200];
            std::snprintf(b, sizeof b,
                          "ist %zu Zeichen lang: das Feld %s ist %d Zeichen breit und lässt sich "
                          "höchstens auf %d verbreitern",
                          conv_storedTextLength(value, codePage), label.c_str(), col.width,
                          CONV_TEXT_FIELD_LIMIT);
            return refuse(b);
        }
        // The value is stored as sent, blanks included, with the NUL counted in its length. An
        // empty text is therefore a value of one byte, not a missing one.
        out = {INFO_TEXT, value + '\0'};
        return true;
    }
}

// An attribute value as its element holds it, to be put back.
struct Stored {
    // False means that the object had no such element, and putting it back then means removing
    // what the update added.
    bool present = false;
    Typed value;
};

// Copies the element's kind and bytes before the buffers handed out with the settings are
// released; both the name and the value belong to the caller and are freed here.
Stored storedValue(DBObject* o, const std::string& path) {
    Stored s;
    DBInfo* i = DBinfoElementOfObjectByName(o, path.c_str());
    if (!i) return s;
    InfoSettings is{};
    if (DBreturnInfoSettings(i, &is, 2) != 0) return s;
    s.present = true;
    s.value.kind = is.kind;
    if (is.value) s.value.bytes.assign(static_cast<const char*>(is.value), is.valueLength);
    Free(is.name);
    Free(is.value);
    return s;
}

// Three cases: no value removes the element if there is one, an existing element is changed in
// place together with its kind, and a missing one is added. Used for updates, for retyping inserts
// and for putting old values back.
void setValue(DBObject* o, const std::string& path, const std::optional<Typed>& v) {
    DBInfo* i = DBinfoElementOfObjectByName(o, path.c_str());
    if (!v) {
        if (i) DBmodifyAttributeValue(o, path.c_str(), nullptr, 1);
        return;
    }
    if (i)
        DBchangeInfoElement(i, v->bytes.data(), static_cast<int>(v->bytes.size()), v->kind);
    else
        DBaddInfo(o, path.c_str(), v->bytes.data(), static_cast<int>(v->bytes.size()), v->kind);
}

// ---- Geometries ----

// A geometry as the core's GML import reads it: the strings (points and link codes, and whether an area)
// or the points of symbols.
struct StringCopy {
    StringSettings settings{};
    // Three coordinates per point, so its size is three times that of `links`; addString relies on
    // that when it passes the number of links as the number of points.
    std::vector<double> xyz;
    std::vector<uint8_t> links;
    std::string measures; // the measures the string was read with ("SHP.M"), for a string put back
};
struct SymbolCopy {
    SymbolSettings settings{};
    std::string measures;
};
// A geometry separated from any object, so that one reading can be copied to several objects and
// an old geometry can outlive the elements it came from.
struct GeometryValue {
    bool empty = false;
    std::vector<StringCopy> strings;
    std::vector<SymbolCopy> symbols;
};

// Asks for the number of points first, then fetches them, and shrinks the arrays to what was
// really delivered so that both stay in step.
std::vector<StringCopy> stringsOf(DBObject* o) {
    std::vector<StringCopy> out;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        StringCopy c;
        DBreturnStringSettings(s, &c.settings);
        int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
        if (n > 0) {
            c.xyz.resize(3 * static_cast<std::size_t>(n));
            c.links.resize(static_cast<std::size_t>(n));
            n = DBreturnStringPoints(s, c.xyz.data(), c.links.data(), n);
            c.xyz.resize(3 * static_cast<std::size_t>(std::max(n, 0)));
            c.links.resize(static_cast<std::size_t>(std::max(n, 0)));
        }
        c.measures = recordText(s, "SHP.M");
        out.push_back(std::move(c));
    }
    return out;
}

// Limited to the symbols of one number, because a component stands for one number and the object
// may carry others; a negative number takes every symbol.
std::vector<SymbolCopy> symbolsOf(DBObject* o, int number) {
    std::vector<SymbolCopy> out;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolCopy c;
        DBreturnSymbolSettings(s, &c.settings);
        if (number >= 0 && c.settings.number != number) continue;
        c.measures = recordText(s, "SHP.M");
        out.push_back(c);
    }
    return out;
}

// Reads a geometry given in GML through the core's GML import, into a feature of the class made in the
// segment and taken away again; the plan it went into keeps its change mark. False with `why` when the core
// refuses it.
bool readGeometry(DBSegment* segment, const std::string& className, const WfsComponent& component,
                  const std::string& gml, GeometryValue& out, std::string& why) {
    // Builds a feature with the geometry as its sole property, under the names the import expects:
    // class and component label around the client's markup.
    std::string text = "<featureMembers><" + className + "><" + component.label + ">" + gml + "</" +
                       component.label + "></" + className + "></featureMembers>";
    std::set<DBObject*> before = objectsOf(segment);
    std::vector<std::pair<DBPlan*, PlanSettings>> marks;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(p, &ps, 1) == 0) marks.emplace_back(p, ps);
    }
    // The import reports success as 0; the reason for a refusal is asked for separately, with a
    // text of our own when the core gives none.
    if (DBmodifyAttributeValue(segment, "$all", text.c_str(), 1) != 0) {
        why = DBattributeRefusal();
        if (why.empty()) why = "Geometrie von " + component.label + " nicht lesbar";
        return false;
    }
    for (DBObject* o = DBfirstObjectOfSegment(segment); o;) {
        // The successor is fetched first, as the current object may be deleted in this round.
        DBObject* next = DBnextObjectOfSegment(o);
        if (!before.count(o)) {
            std::vector<StringCopy> strings = stringsOf(o);
            std::vector<SymbolCopy> symbols = symbolsOf(o, -1);
            out.strings.insert(out.strings.end(), strings.begin(), strings.end());
            out.symbols.insert(out.symbols.end(), symbols.begin(), symbols.end());
            // Taken out for good, unlike DBdeleteObject in run, whose objects are only flagged and
            // can be revived.
            DBdeleteObjectReal(o);
        }
        o = next;
    }
    // Done after both the import and the deletion, so that neither leaves its mark on a plan that
    // in the end holds what it held before.
    for (auto& [p, ps] : marks)
        DBmodifyPlanSettings(p, PLM_FLAGS, &ps, 2);
    return true;
}

// Adds a string in the order the core needs: the element, then its points, then the display
// settings. The measures record is written with its NUL, which is how recordText reads it back.
void addString(DBObject* o, const StringCopy& c) {
    DBString* s = DBaddString(o, c.settings.dimension, c.settings.dky, c.settings.dka);
    if (!s) return;
    DBaddPointsExisting(s, static_cast<int>(c.links.size()), c.xyz.data(), c.links.data(),
                        c.settings.dimension);
    DBmodifyStringSettings(s, STM_DISPLAY, &c.settings);
    if (!c.measures.empty())
        DBaddInformationRecord(s, "SHP.M", c.measures.c_str(), static_cast<int>(c.measures.size() + 1));
}

void addSymbol(DBObject* o, const SymbolCopy& c) {
    const SymbolSettings& ss = c.settings;
    // A scale of zero or less is replaced by 1.
    DBSymbol* s = DBaddSymbol(o, ss.number, ss.x, ss.y, ss.z, ss.angle, ss.scale > 0 ? ss.scale : 1.0f);
    if (!s) return;
    // Starts from the settings the new symbol already has and changes just dimension, display key
    // and flags, so that the position given to DBaddSymbol is written back unaltered.
    SymbolSettings now{};
    DBreturnSymbolSettings(s, &now);
    now.dimension = ss.dimension;
    now.dky = ss.dky;
    now.flags = ss.flags;
    DBmodifySymbolSettings(s, SM_POSITION | SM_DKY | SM_FLAGS, &now);
    if (!c.measures.empty())
        DBaddInformationRecord(s, "SHP.M", c.measures.c_str(), static_cast<int>(c.measures.size() + 1));
}

// The object's line or symbol geometry in place of what it has: every string (a line component), or every
// symbol of the component's number, replaced. The new strings keep the display keys and dimension of the
// first old one; the new symbols the number, angle and dimension of the first old one.
void replaceGeometry(DBObject* o, const WfsComponent& component, const GeometryValue& g) {
    // The new elements take their place and shape from the request but their look from the old
    // ones. With nothing in `g`, the old elements are removed and none added, which is how an
    // empty value clears a geometry.
    if (wfs_componentKind(component.name) == WfsComponentKind::Line) {
        std::vector<StringCopy> old = stringsOf(o);
        // The elements are collected before any is deleted, since the walk needs the current
        // element to find the next one.
        std::vector<DBString*> gone;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            gone.push_back(s);
        for (DBString* s : gone)
            DBdeleteElement(s);
        for (StringCopy c : g.strings) {
            if (!old.empty()) {
                // A non-zero dka marks an area. The model for the look is the first old string
                // that is an area or a line like the new one, and the first old string of all if
                // there is none.
                bool area = c.settings.dka != 0;
                const StringCopy* like = &old.front();
                for (const StringCopy& k : old)
                    if ((k.settings.dka != 0) == area) {
                        like = &k;
                        break;
                    }
                c.settings.dky = like->settings.dky;
                // An area modelled on a plain line keeps its own dka, as taking over the line's 0
                // would stop it being an area.
                c.settings.dka = area && like->settings.dka == 0 ? c.settings.dka : like->settings.dka;
                c.settings.dimension = like->settings.dimension;
                c.settings.lineColour = like->settings.lineColour;
                c.settings.areaColour = like->settings.areaColour;
                c.settings.hatching = like->settings.hatching;
            }
            // Measures belong to the points they were read with; a new string therefore gets no
            // "SHP.M" record.
            c.measures.clear();
            addString(o, c);
        }
        return;
    }
    // For symbol components the five leading characters are followed by the symbol number instead
    // of a path.
    int number = std::atoi(component.name.c_str() + 5);
    std::vector<SymbolCopy> old = symbolsOf(o, number);
    std::vector<DBSymbol*> gone;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss) == 0 && ss.number == number) gone.push_back(s);
    }
    for (DBSymbol* s : gone)
        DBdeleteElement(s);
    for (SymbolCopy c : g.symbols) {
        c.settings.number = static_cast<int16_t>(number);
        // Angle, scale, dimension and display key come from the first old symbol of this number;
        // an object that had none keeps what the import set.
        if (!old.empty()) {
            c.settings.angle = old.front().settings.angle;
            c.settings.scale = old.front().settings.scale;
            c.settings.dimension = old.front().settings.dimension;
            c.settings.dky = old.front().settings.dky;
        }
        c.measures.clear();
        addSymbol(o, c);
    }
}

// What an update of a geometry replaces, to be put back when the save fails.
struct GeometryBackup {
    // Not owned. The object itself survives a geometry update; only its elements are replaced.
    DBObject* object;
    WfsComponent component;
    GeometryValue before;
};

// Has to run before replaceGeometry on the same object, which deletes the elements copied here.
GeometryBackup backupGeometry(DBObject* o, const WfsComponent& component) {
    GeometryBackup b{o, component, {}};
    if (wfs_componentKind(component.name) == WfsComponentKind::Line)
        b.before.strings = stringsOf(o);
    else
        b.before.symbols = symbolsOf(o, std::atoi(component.name.c_str() + 5));
    return b;
}

// Removes what the update added and rebuilds the old elements from their copies, with their own
// settings and measures rather than a model's. They are new elements, so pointers to the former
// ones are no longer valid.
void restoreGeometry(const GeometryBackup& b) {
    if (wfs_componentKind(b.component.name) == WfsComponentKind::Line) {
        std::vector<DBString*> gone;
        for (DBString* s = DBfirstStringElementOfObject(b.object); s; s = DBnextStringElementOfObject(s))
            gone.push_back(s);
        for (DBString* s : gone)
            DBdeleteElement(s);
        for (const StringCopy& c : b.before.strings)
            addString(b.object, c);
        return;
    }
    int number = std::atoi(b.component.name.c_str() + 5);
    std::vector<DBSymbol*> gone;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(b.object); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss) == 0 && ss.number == number) gone.push_back(s);
    }
    for (DBSymbol* s : gone)
        DBdeleteElement(s);
    for (const SymbolCopy& c : b.before.symbols)
        addSymbol(b.object, c);
}

// ---- The properties a feature carries that no Update writes ----

// A feature's own descriptive elements that GetFeature writes besides the class's components.
bool isDescriptive(const std::string& name) {
    return name == "Segment" || name == "Plan" || name == "Keys";
}

// The value GetFeature writes for such an element.
std::string readOnlyValue(DBObject* o, const std::string& name) {
    // Converted the same way as on output, because the result is compared with what a client
    // received and sent back.
    const char* path = name == "Keys" ? "$keys" : name == "Segment" ? "$up.$up.$id" : "$up.$name";
    std::string v;
    wfs_attribute(o, path, v);
    return wfs_convertedName(v);
}

// One attribute of one object to set, checked and converted already; without a value the attribute
// is removed.
struct Change {
    DBObject* object;
    std::string path;
    std::optional<Typed> value;
};

struct GeometryChange {
    DBObject* object;
    WfsComponent component;
    GeometryValue value;
};

// Runs in phases: parse, check updates and deletes, insert, apply the updates, delete, save,
// answer. An error before the inserts leaves nothing to undo, one during them calls takeBack, and
// a failed save undoes every phase. With `layer` set, inserts go into that layer's segment and the
// reply carries its address.
void run(WorkFile* ctx, const std::string& body, WfsAnswer& out, const std::string* layer) {
    Scan scan;
    scan.body = &body;
    std::string error;
    if (!scan.run(error)) {
        wfs_writeException(out, 3, error);
        return;
    }
    // Has to come before the classes are looked up below, as it switches what the work file works
    // on to that layer.
    if (layer)
        wfs_switchToLayer(ctx, *layer);

    // Every section is checked before anything changes.
    std::string types;
    // Collects the type names for the answer as a comma list, each once. Deletes hand in an empty
    // name and so are not listed.
    auto addType = [&](const std::string& t) {
        if (t.empty() || ogc_listHasItem(types, t))
            return;
        types += (types.empty() ? "" : ",") + t;
    };
    // The checked work of all sections, held back until the inserts have succeeded.
    std::vector<Change> changes;
    std::vector<GeometryChange> geometries;
    std::vector<DBObject*> deletions;
    int updated = 0;
    for (const Section& sec : scan.sections) {
        addType(sec.kind == Section::Delete ? std::string() : sec.typeName);
        if (sec.kind == Section::Insert) continue;
        WfsClass cls;
        if (!classNamed(ctx, sec.typeName, &cls)) {
            wfs_writeException(out, 6, "Objektart " + sec.typeName + " ist unbekannt");
            return;
        }
        // The filter selects by identifiers or by comparisons on the class's attributes; one that cannot
        // select anything (no condition, an operator or a property this service does not know) is refused
        // rather than answered as done.
        if (!sec.unsupported.empty()) {
            wfs_writeException(out, 4, sec.unsupported);
            return;
        }
        if (sec.ids.empty() && sec.comparisons.empty()) {
            wfs_writeException(out, 6, "der Filter von " + sec.typeName + " nennt keine Objekte");
            return;
        }
        // Each comparison with the attribute path its property resolves to, so that the path is
        // looked up once and not for every object.
        std::vector<std::pair<std::string, WfsComparison>> tests;
        for (const WfsComparison& c : sec.comparisons) {
            std::optional<std::string> path = attributePath(cls.object, c.property);
            if (!path) {
                wfs_writeException(out, 14, c.property);
                return;
            }
            tests.emplace_back(*path, c);
        }
        std::vector<DBObject*> objects;
        // An identifier that finds no object, or one of another class than the section names, is
        // passed over without an error.
        for (const std::string& id : sec.ids)
            if (DBObject* o = wfs_objectOfId(ctx, id); o && DBclassObjectOfObject(o) == cls.object)
                objects.push_back(o);
        if (!tests.empty()) {
            // With identifiers too, the objects that both name.
            std::vector<DBObject*> matching;
            for (DBObject* o : wfs_objectsOfClass(ctx, cls)) {
                if (!sec.ids.empty() && std::find(objects.begin(), objects.end(), o) == objects.end())
                    continue;
                bool holds = true;
                // An object without the attribute does not meet the comparison, whatever the
                // operator.
                for (const auto& [path, cmp] : tests) {
                    std::string value;
                    holds = holds && wfs_attribute(o, path.c_str(), value) &&
                            wfs_compare(value, cmp.code, cmp.literal);
                }
                if (holds) matching.push_back(o);
            }
            objects = matching;
        }
        if (sec.kind == Section::Delete) {
            deletions.insert(deletions.end(), objects.begin(), objects.end());
            continue;
        }
        // Only updates get here; a delete needs no column types.
        Columns columns = columnsOf(ctx, cls, planOfClass(ctx, cls));
        for (const Property& p : sec.properties) {
            // The feature's own descriptive elements (segment, plan, keys), as GetFeature writes them and
            // clients send them back with every other property: passed over when they are unchanged,
            // refused by name otherwise.
            if (!p.geometry && isDescriptive(p.name) && !attributePath(cls.object, p.name)) {
                // Every selected object has to show the value that was sent; a property sent
                // without a value counts as a change. With no object selected there is nothing to
                // differ, and it is passed over.
                bool same = true;
                for (DBObject* o : objects)
                    same = same && p.value && readOnlyValue(o, p.name) == *p.value;
                if (same) continue;
                wfs_writeException(out, 6,
                                   "Eigenschaft " + p.name + " ist nur lesbar (" +
                                       "sie sagt, wo das Objekt liegt): sie wird nicht ge\xc3\xa4ndert");
                return;
            }
            // Looked up before the attributes, so a label found among the geometry components is
            // never written as an attribute value.
            if (std::optional<WfsComponent> geometry = geometryComponent(cls.object, p.name)) {
                if (wfs_componentKind(geometry->name) == WfsComponentKind::Text) {
                    wfs_writeException(out, 6,
                                       "Eigenschaft " + p.name + " ist eine Schrift: ihre Lage wird " +
                                           "nicht über den Dienst geändert");
                    return;
                }
                GeometryValue g;
                if (!p.geometry && (!p.value || p.value->empty())) {
                    g.empty = true; // no value: the feature keeps no geometry of this kind
                } else if (!p.geometry) {
                    wfs_writeException(out, 6,
                                       "Eigenschaft " + p.name + " ist eine Geometrie, der Wert ist " +
                                           "keine GML-Geometrie");
                    return;
                } else {
                    // The geometry is read in the segment of the first selected object, once for
                    // all objects. Without a selected object there is no segment to read it in and
                    // nothing to change.
                    DBPlan* plan = objects.empty() ? nullptr : DBplanOfObject(objects.front());
                    DBSegment* seg = plan ? DBownerOfPlan(plan) : nullptr;
                    std::string why;
                    if (seg && !readGeometry(seg, sec.typeName, *geometry, p.gml, g, why)) {
                        wfs_writeException(out, 6, why);
                        return;
                    }
                }
                // Each object gets its own copy of the value, since replaceGeometry adjusts it to
                // that object's old look.
                for (DBObject* o : objects)
                    geometries.push_back({o, *geometry, g});
                continue;
            }
            if (p.geometry) {
                wfs_writeException(
                    out, 6, "Eigenschaft " + p.name + " ist keine Geometrie der Objektart " + sec.typeName);
                return;
            }
            std::optional<std::string> path = attributePath(cls.object, p.name);
            if (!path) {
                wfs_writeException(
                    out, 6, "Eigenschaft " + p.name + " geh\xc3\xb6rt nicht zur Objektart " + sec.typeName);
                return;
            }
            // A value of the column's type, in the kind the column keeps; no value (or an empty one, which
            // no number or date is) removes it.
            std::optional<Typed> typed;
            // An empty Value on an integer column leaves `typed` none, and the attribute is
            // removed; on a text column it becomes an empty text and the attribute stays.
            if (p.value && (!p.value->empty() || columnOf(columns, *path).kind == 'C')) {
                Typed t;
                std::string why;
                if (!typedValue(p.name, columnOf(columns, *path), columns.codePage, *p.value, t, why)) {
                    wfs_writeException(out, 6, why);
                    return;
                }
                typed = t;
            }
            for (DBObject* o : objects)
                changes.push_back({o, *path, typed});
        }
        updated += static_cast<int>(objects.size());
    }

    // The inserts, each feature into the plan of its class; the first one refused takes the earlier ones
    // back.
    std::vector<DBObject*> inserted;
    // The plans' settings from before the first import that could touch them.
    std::vector<std::pair<DBPlan*, PlanSettings>> insertMarks;
    // The plan and columns of each class, found once for all its features.
    std::map<DBObject*, std::pair<DBPlan*, Columns>> classPlans;
    // A refused insert leaves the plans unmarked as they were; after a failed save they stay marked, so that
    // the save that follows writes what they hold again.
    auto takeBack = [&](bool unmark = true) {
        // Deleted for good rather than flagged, so that no trace of a refused insert is left for a
        // later save to write.
        for (DBObject* o : inserted)
            DBdeleteObjectReal(o);
        if (unmark)
            for (auto& [p, ps] : insertMarks)
                DBmodifyPlanSettings(p, PLM_FLAGS, &ps, 2);
    };
    for (const Section& sec : scan.sections) {
        if (sec.kind != Section::Insert) continue;
        std::vector<std::string> features = sec.features;
        // An Insert that holds text but no element is still handed to the import, which then
        // decides about it.
        if (features.empty() && !sec.content.empty()) features.push_back(sec.content);
        for (const std::string& feature : features) {
            // The element name lies between "<" and the first blank, "/" or ">": from "<app:Road
            // gml:id=..." comes "app:Road", whose local name is looked up as the class.
            std::size_t open = feature.find('<');
            std::size_t close =
                open == std::string::npos ? open : feature.find_first_of(" \t\r\n/>", open + 1);
            std::string element =
                close == std::string::npos ? std::string() : feature.substr(open + 1, close - open - 1);
            WfsClass cls;
            bool known = classNamed(ctx, wfs_localName(element.c_str()), &cls) != nullptr;
            // Determined before the first feature of the class is imported, so the new objects do
            // not influence which plan is chosen. A class without a plan is remembered as such.
            if (known && !classPlans.count(cls.object)) {
                DBPlan* p = planOfClass(ctx, cls);
                classPlans[cls.object] = {p, columnsOf(ctx, cls, p)};
            }
            DBPlan* classPlan = known ? classPlans[cls.object].first : nullptr;
            DBSegment* segment = insertSegment(ctx, layer, classPlan);
            if (!segment) {
                takeBack();
                wfs_writeException(out, 6, "kein Segment der Ebene " + (layer ? *layer : std::string()));
                return;
            }
            // A plan already listed keeps its first entry: when a second feature goes into the
            // same segment, the flags have been changed by the first.
            for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
                PlanSettings ps{};
                if (std::none_of(insertMarks.begin(), insertMarks.end(),
                                 [&](const auto& m) { return m.first == p; }) &&
                    DBreturnPlanSettings(p, &ps, 1) == 0)
                    insertMarks.emplace_back(p, ps);
            }
            // Taken anew for each feature, so that `made` holds just the objects of this one and
            // not those of earlier features.
            std::set<DBObject*> before = objectsOf(segment);
            std::string members = "<featureMembers>" + feature + "</featureMembers>";
            if (DBmodifyAttributeValue(segment, "$all", members.c_str(), 1) != 0) {
                // The reason is fetched before takeBack makes further calls into the core.
                std::string why = DBattributeRefusal();
                takeBack();
                wfs_writeException(out, 6, why.empty() ? std::string("Insert abgelehnt") : why);
                return;
            }
            std::vector<DBObject*> made;
            for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
                if (!before.count(o)) made.push_back(o);
            inserted.insert(inserted.end(), made.begin(), made.end());
            // Without a known class there are no components or columns to go by; the objects stay
            // as the import made them.
            if (!known) continue;
            // Into the class's own plan, behind its features (the core's import takes the first plan of the
            // segment with objects of the class), each value in the kind its column keeps.
            const Columns& columns = classPlans[cls.object].second;
            std::vector<WfsComponent> components = wfs_components(cls.object);
            for (DBObject* o : made) {
                // An object is moved only within its segment. In a layer request the class's plan
                // may belong to another segment, and the object then stays where the import put
                // it.
                if (classPlan && DBplanOfObject(o) != classPlan && DBownerOfPlan(classPlan) == segment) {
                    // Moving needs the item to stand behind: the plan's last object, or the plan
                    // itself while it is empty.
                    DBObject* last = nullptr;
                    for (DBObject* x = DBfirstObjectOfPlan(classPlan); x; x = DBnextObjectOfPlan(x))
                        last = x;
                    DBmoveObjectToPlan(o,
                                       last ? static_cast<DBItem*>(last) : static_cast<DBItem*>(classPlan));
                }
                // Reads each attribute back as text, checks it like an updated value and stores it
                // in the column's kind. Attributes the feature did not bring are skipped.
                for (const WfsComponent& k : components) {
                    if (wfs_componentKind(k.name) != WfsComponentKind::Attribute) continue;
                    std::string path = k.name.substr(5), value;
                    if (!wfs_attribute(o, path.c_str(), value)) continue;
                    Typed t;
                    std::string why;
                    if (!typedValue(k.label, columnOf(columns, path), columns.codePage, value, t, why)) {
                        takeBack();
                        wfs_writeException(out, 6, why);
                        return;
                    }
                    setValue(o, path, t);
                }
            }
        }
    }
    // What the updates overwrite, so that a failed save can put it back.
    std::vector<std::pair<const Change*, Stored>> before;
    // All old values are read before the first is written, so two changes to the same attribute
    // both remember the original. The entries point into `changes`, which must not grow from here
    // on.
    for (const Change& c : changes)
        before.emplace_back(&c, storedValue(c.object, c.path));
    for (const Change& c : changes)
        setValue(c.object, c.path, c.value);
    std::vector<GeometryBackup> geometryBefore;
    for (const GeometryChange& g : geometries) {
        // Saved directly before each replacement. If a geometry is replaced twice, the second
        // backup holds the first result, which is why restoring runs backwards.
        geometryBefore.push_back(backupGeometry(g.object, g.component));
        replaceGeometry(g.object, g.component, g.value);
    }
    int deleted = 0;
    std::set<DBObject*> gone;
    std::vector<DBObject*> removed;
    for (DBObject* o : deletions)
        if (gone.insert(o).second && DBdeleteObject(o) == 0) {
            ++deleted;
            removed.push_back(o);
        }

    // The identifiers for the answer, each the class name, a point and the object's "$id".
    std::vector<std::string> ids;
    for (DBObject* o : inserted) {
        std::string id, name;
        wfs_attribute(o, "$id", id);
        const char* n = DBclassNameOfClass(DBclassObjectOfObject(o));
        ids.push_back(std::string(n ? n : "") + "." + id);
    }
    CommandResult saved = SYSdispatchBefehlsSequenzEx(ctx, "Save\n\n", 0);
    // Success is the number 0; a text as result counts as failure. The result has to be evaluated
    // before CR_free releases it.
    bool savedOk = !CR_isText(saved) && CR_number(saved) == 0;
    CR_free(saved);
    if (!savedOk) {
        // All or nothing: the work file goes back to what it held, and what the save may have written of
        // other plans is written again from it; a set whose write-back failed was never touched.
        for (DBObject* o : removed) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os) != 0) continue;
            // DBdeleteObject only sets this flag, so the object pointers are still valid and
            // clearing it brings the objects back.
            os.flagWord = static_cast<uint16_t>(os.flagWord & ~OBJ_DELETED);
            DBmodifyObjectSettings(o, OM_FLAGS, &os);
        }
        // Undone in the opposite order to the one applied: deletions, geometries, attributes,
        // inserts, and within geometries and attributes from last to first.
        for (auto g = geometryBefore.rbegin(); g != geometryBefore.rend(); ++g)
            restoreGeometry(*g);
        for (auto c = before.rbegin(); c != before.rend(); ++c)
            setValue(c->first->object, c->first->path,
                     c->second.present ? std::optional<Typed>(c->second.value) : std::nullopt);
        takeBack(false);
        // Writes the restored state; its result is not evaluated, as the answer is the exception
        // of the first save either way.
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, "Save\n\n", 0));
        wfs_writeException(out, 7, "Save");
        return;
    }

    // The changes are saved by now; the rest only words the answer from the numbered pieces of the
    // template.
    WfsTemplate t("Transaction_1_1_0");
    out.begin("text/xml", 200, "OK");
    if (!t.has(1)) {
        out.write("<html><body>Error: XML not found</body></html>");
        return;
    }
    std::string a = wfs_serviceAddress(ctx, layer ? "/ogc_wfs/" + *layer + "?" : std::string("/ogc_wfs?"));
    if (a == "Fehler") {
        out.write("<html><body>Error: WebServer not initialised</body></html>");
        return;
    }
    out.write(t.fill(1, {a, a, a, a, types}));
    // Inserts, updates and deletes are each reported only when their count is not zero.
    if (!inserted.empty())
        out.write(t.fill(2, {std::to_string(inserted.size())}));
    if (updated > 0)
        out.write(t.fill(3, {std::to_string(updated)}));
    if (deleted > 0)
        out.write(t.fill(4, {std::to_string(deleted)}));
    out.write(t.fill(5, {}));
    // The list of new identifiers is framed by pieces 10 and 11, with pieces 6 to 8 around each
    // one; without inserts the whole list is left out.
    if (!ids.empty()) {
        out.write(t.fill(10, {}));
        for (const std::string& id : ids) {
            out.write(t.fill(6, {}));
            out.write(t.fill(7, {id}));
            out.write(t.fill(8, {}));
        }
        out.write(t.fill(11, {}));
    }
    out.write(t.fill(9, {}));
}

} // namespace

// Finds an object by the last 16 characters of an identifier, which must be hexadecimal digits;
// whatever stands before them, such as the class name and point, is ignored. Null for a shorter
// text or other characters.
DBObject* wfs_objectOfId(WorkFile* ctx, const std::string& id) {
    if (id.size() < 16)
        return nullptr;
    std::string hex = id.substr(id.size() - 16);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return nullptr;
    // Eight digits fit 32 bits exactly. For "Road.0000001200000034", `first` is 0x12 and `second`
    // is 0x34; the lookup takes them in the opposite order, second before first.
    uint32_t first = static_cast<uint32_t>(std::strtoul(hex.substr(0, 8).c_str(), nullptr, 16));
    uint32_t second = static_cast<uint32_t>(std::strtoul(hex.substr(8).c_str(), nullptr, 16));
    return DBobjectFromID2(ctx, second, first);
}

void wfs_transaction(WorkFile* ctx, const std::string& body, WfsAnswer& out) {
    // Held until the answer is written, so that no other request changes the work file between the
    // checks, the changes and a possible undo.
    CoreLock lock;
    run(ctx, body, out, nullptr);
}

// Takes no lock of its own, unlike wfs_transaction, so the caller has to hold the core lock.
void wfs_layerTransaction(WorkFile* ctx, const std::string& body, WfsAnswer& out, const std::string& layer) {
    run(ctx, body, out, &layer);
}

} // namespace webgate::ogc
