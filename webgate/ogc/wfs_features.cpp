/*
 * Decides whether an object answers a feature request and writes it as XML from the numbered
 * template pieces. `feature` is the centre: it checks the id, fills `text_out_` through the
 * geometry and attribute writers, and hands the text to the answer once the filter has held. With
 * a property list the filter reads the object before anything is filled; otherwise it is tested
 * last, on the values gathered while writing. Attribute types and geometry kinds are kept per
 * class, the plan text for the last plan, so objects coming in class and plan order cost least.
 * `include` gathers extents separately, and `writeBounds` writes their union.
 */
#include "wfs_features.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "area_rings.h"
#include "wfs_capabilities.h"

namespace webgate::ogc {

namespace {

// A text of the store in the answer's UTF-8; plain ASCII (nearly every value) is that already.
void convert(std::string& s) {
    bool ascii = true;
    for (unsigned char c : s)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return;
    std::string b = s;
    // A UTF-8 character takes at most four bytes, so four per source byte and a terminator are
    // room enough for converting in place.
    b.resize(4 * s.size() + 1);
    SYSconvertCharacter(b.data(), b.size());
    // Assigning from the C string ends at the first zero byte, which drops the unused rest of the
    // enlarged buffer.
    s = b.c_str();
}

// An element name holding "$" is its part after the last "$" ("$up.$name" is "name").
std::string elementName(const std::string& path) {
    std::size_t d = path.rfind('$');
    return d == std::string::npos ? path : path.substr(d + 1);
}

// The shortest text that reads back as the same double: coordinates go out exactly as they are kept.
std::string_view coordinate(char* b, std::size_t room, double v) {
    // One byte is held back for the terminator. The shortest form of a double needs at most 24
    // characters, so the 32-byte buffers of the callers suffice. The view returned points into
    // `b`: coordinates that go into the same fill each need a buffer of their own.
    auto r = std::to_chars(b, b + room - 1, v);
    *r.ptr = 0;
    return std::string_view(b, static_cast<std::size_t>(r.ptr - b));
}

// Whole-text number test for untyped comparisons: "12.5" and "12 " are numbers, "12a", an empty
// text and an overflowing "1e999" are not. Blanks are the one thing allowed behind the digits. `v`
// may be changed even when the result is false.
bool number(const std::string& s, double& v) {
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    v = std::strtod(p, &end);
    if (end == p || errno)
        return false;
    while (*end == ' ')
        ++end;
    return *end == 0;
}

// Puts a symbol number into an attribute path: "$sym.num%s.$id" with "12" becomes
// "$sym.num12.$id". The pattern must hold exactly one "%s".
std::string sub(const char* pattern, const std::string& value) {
    char b[256];
    std::snprintf(b, sizeof b, pattern, value.c_str());
    return b;
}

} // namespace

namespace {

// The text with its letters in lower case: ASCII, and in UTF-8 the Latin-1 capitals (U+00C0 to U+00DE but
// the multiplication sign), the letters German and its neighbours write.
std::string folded(const std::string& s) {
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            // In UTF-8 these capitals are 0xC3 and a second byte, and their small letters lie 0x20
            // higher: "Ä" (C3 84) becomes "ä" (C3 A4). 0x97 is the multiplication sign; 0x9F, the
            // "ß", is small already and lies outside the range. The length of the text does not
            // change.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

} // namespace

// Compares without a known type: as numbers when both sides read as numbers, else byte by byte. So
// "007" equals "7" and "10" is greater than "9", but "10" is less than "9a", since one side is no
// number. `matchCase` matters for the text comparison alone.
bool wfs_compare(const std::string& value, int code, const std::string& literal, bool matchCase) {
    double a = 0, b = 0;
    int c;
    if (number(value, a) && number(literal, b))
        c = a < b ? -1 : a > b ? 1 : 0;
    else if (matchCase)
        c = std::strcmp(value.c_str(), literal.c_str());
    else
        c = std::strcmp(folded(value).c_str(), folded(literal).c_str());
    switch (code) {
    case FILTER_EQUAL: return c == 0;
    case FILTER_NOT_EQUAL: return c != 0;
    case FILTER_LESS: return c < 0;
    case FILTER_GREATER: return c > 0;
    case FILTER_LESS_OR_EQUAL: return c <= 0;
    case FILTER_GREATER_OR_EQUAL: return c >= 0;
    // A code that is none of the six comparisons restricts nothing.
    default: return true;
    }
}

namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A date "YYYY-MM-DD" (also "YYYY/MM/DD" and dBASE's "YYYYMMDD"), optionally with a time of day
// ("T12:30:00", "T00:00:00Z", " 12:30"), as its day number and its second of the day. False for any other
// text and for a day the calendar does not have.
bool dateOf(const std::string& text, long& day, long& second) {
    std::size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    if (a == std::string::npos) return false;
    std::string t = text.substr(a, b - a + 1);
    int y = 0, m = 0, d = 0;
    std::size_t rest = 0;
    // Reads `n` digits at `from`; -1 when the text ends too early or holds another character. The
    // range checks below refuse -1, so no caller needs a length test of its own.
    auto digits = [&](std::size_t from, std::size_t n) {
        if (from + n > t.size()) return -1;
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // Both separators must be the same. A mixed "2024-02/01" falls to the eight-digit form and
    // fails there, because its month would start at the "-".
    if (t.size() >= 10 && (t[4] == '-' || t[4] == '/') && t[7] == t[4]) {
        y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
        rest = 10;
    } else {
        y = digits(0, 4), m = digits(4, 2), d = digits(6, 2);
        rest = 8;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it serves as an index into `days`; keep that order. The leap day
    // is added for February alone.
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leapYear(y) ? 1 : 0)) return false;
    second = 0;
    if (rest < t.size()) {
        if (t[rest] != 'T' && t[rest] != ' ') return false;
        int h = digits(rest + 1, 2), mi = digits(rest + 4, 2);
        // `t[rest + 3]` is read last on purpose: once `mi` is not negative, the two digits behind
        // that position are known to exist, so the index lies within the text. Second 60 is let
        // through further down for a leap second.
        if (h < 0 || h > 24 || mi < 0 || mi > 59 || t[rest + 3] != ':') return false;
        int sec = 0;
        std::size_t end = rest + 6;
        if (end < t.size() && t[end] == ':') {
            sec = digits(end + 1, 2);
            if (sec < 0 || sec > 60) return false;
            end += 3;
            // A fraction of a second is passed over and does not count: "12:30:00.5" compares like
            // "12:30:00".
            if (end < t.size() && t[end] == '.') {
                ++end;
                while (end < t.size() && t[end] >= '0' && t[end] <= '9')
                    ++end;
            }
        }
        // No offset is ever applied, so a zone other than UTC is refused instead of being compared
        // wrongly. A time without a zone ranks the same as one with "Z".
        if (end < t.size() && t.substr(end) != "Z" && t.substr(end) != "+00:00") return false;
        second = h * 3600L + mi * 60L + sec;
    }
    // Days since a fixed origin (the proleptic Gregorian calendar): only their order counts.
    long yy = y - (m <= 2 ? 1 : 0);
    // The year is counted from March, which puts the leap day at its end, and 400 years always
    // have 146097 days. For 2024-02-29, `yy` is 2023, `era` 5, `yoe` 23, `doy` 365 and `doe` 8765,
    // giving day 739250; 2024-03-01 has `yoe` 24 and `doy` 0, giving 739251, the day after.
    long era = yy / 400, yoe = yy - era * 400, mp = (m + 9) % 12;
    long doy = (153 * mp + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    day = era * 146097 + doe;
    return true;
}

// The stricter number test for typed values: white space on both sides is cut off, and infinities
// and NaN, which strtod reads, are refused, so that the comparison afterwards has an order.
bool numberOf(const std::string& text, double& v) {
    std::size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    if (a == std::string::npos) return false;
    std::string t = text.substr(a, b - a + 1);
    char* end = nullptr;
    errno = 0;
    v = std::strtod(t.c_str(), &end);
    return end != t.c_str() && *end == 0 && !errno && std::isfinite(v);
}

// Turns the sign of a three-way comparison into the answer for the filter's code; `c` is negative,
// zero or positive as the value is less than, equal to or greater than the literal.
bool holds(int code, int c) {
    switch (code) {
    case FILTER_EQUAL:
        return c == 0;
    case FILTER_NOT_EQUAL:
        return c != 0;
    case FILTER_LESS:
        return c < 0;
    case FILTER_GREATER:
        return c > 0;
    case FILTER_LESS_OR_EQUAL:
        return c <= 0;
    case FILTER_GREATER_OR_EQUAL:
        return c >= 0;
    default:
        return true;
    }
}

} // namespace

// Whether a literal can be compared with a property of this type at all. An "xsd:int" property
// accepts a fraction too, since both number types are compared as doubles. For other types every
// literal fits.
bool wfs_literalFits(const std::string& type, const std::string& literal) {
    long day = 0, second = 0;
    double v = 0;
    if (type == "xsd:date") return dateOf(literal, day, second);
    if (type == "xsd:int" || type == "xsd:double") return numberOf(literal, v);
    return true;
}

// With an empty type the content decides, as in wfs_compare. With "xsd:string" it does not: "007"
// and "7" differ, and "10" comes before "9".
bool wfs_compareTyped(const std::string& value, const std::string& type, int code, const std::string& literal,
                      bool matchCase) {
    if (type.empty()) return wfs_compare(value, code, literal, matchCase);
    if (type == "xsd:string") {
        int c = matchCase ? std::strcmp(value.c_str(), literal.c_str())
                          : std::strcmp(folded(value).c_str(), folded(literal).c_str());
        return holds(code, c);
    }
    // A value that is none of its type (an empty date, no number) is no value: no comparison holds for it.
    if (type == "xsd:date") {
        long vd = 0, vs = 0, ld = 0, ls = 0;
        // Even FILTER_NOT_EQUAL is false when one side is no date; the number branch below does
        // the same.
        if (!dateOf(value, vd, vs) || !dateOf(literal, ld, ls)) return false;
        // The day decides first, the second of the day only between equal days. A value
        // "2024-03-01" counts as midnight: equal to "2024-03-01T00:00:00Z", less than
        // "2024-03-01T12:30:00".
        return holds(code, vd != ld ? (vd < ld ? -1 : 1) : vs != ls ? (vs < ls ? -1 : 1) : 0);
    }
    double a = 0, b = 0;
    if (!numberOf(value, a) || !numberOf(literal, b)) return false;
    return holds(code, a < b ? -1 : a > b ? 1 : 0);
}

// Walks the filter tree and leaves each comparison to `test`, so the same tree works on an object
// or on gathered values. Evaluation stops as soon as the result is settled. An And without
// children holds, an Or without children does not.
bool wfs_filterHolds(const WfsFilterNode& node, const std::function<bool(const WfsComparison&)>& test) {
    switch (node.kind) {
    case WfsFilterNode::Kind::Comparison:
        return test(node.comparison);
    case WfsFilterNode::Kind::And:
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const WfsFilterNode& n) { return wfs_filterHolds(n, test); });
    case WfsFilterNode::Kind::Or:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const WfsFilterNode& n) { return wfs_filterHolds(n, test); });
    case WfsFilterNode::Kind::Not:
        // Not looks at its first child alone and does not hold without one. As a comparison on a
        // missing property is false, its negation is true for such an object.
        return !node.children.empty() && !wfs_filterHolds(node.children.front(), test);
    }
    return false;
}

// Reads one attribute path into a buffer made on first use and shared by all reads. The result is
// a copy, so it survives the next read. `found` separates a missing attribute from an empty one;
// both return an empty text.
std::string WfsFeatureWriter::read(DBObject* o, const std::string& path, bool* found) {
    if (!text_.text && SYSmemMerkerMake(&text_) != 0) {
        if (found)
            *found = false;
        return {};
    }
    // The buffer still holds the previous value; it is emptied so that nothing of it shows in this
    // one.
    text_.length = 0;
    text_.text[0] = 0;
    bool ok = DBreturnAttributeValue(o, path.c_str(), &text_) == 0;
    if (found)
        *found = ok;
    return ok ? std::string(text_.text, text_.length) : std::string();
}

void WfsFeatureWriter::include(DBObject* o) {
    ExtentRect r{};
    // The test is written as a negation so that an extent with NaN in it is passed over as well.
    if (DBreturnExtent(reinterpret_cast<DBItem*>(o), &r, 1) != 0 || !(r.xmin <= r.xmax && r.ymin <= r.ymax))
        return; // an object without geometry widens nothing
    if (!bounded_) {
        // The first extent is taken whole. Widening from a zero rectangle would draw the origin
        // into the bounds.
        bounds_ = r;
        bounded_ = true;
        return;
    }
    bounds_.xmin = std::min(bounds_.xmin, r.xmin);
    bounds_.ymin = std::min(bounds_.ymin, r.ymin);
    bounds_.xmax = std::max(bounds_.xmax, r.xmax);
    bounds_.ymax = std::max(bounds_.ymax, r.ymax);
}

void WfsFeatureWriter::writeBounds(WorkFile* ctx, WfsAnswer& out) {
    if (!bounded_)
        return; // no feature with a geometry: the collection has no envelope
    // Four buffers, because all four views must stay valid until the fill has run.
    char b[4][32];
    out.write(t_.fill(19, {wfs_epsgCode(ctx), coordinate(b[0], sizeof b[0], bounds_.xmin),
                           coordinate(b[1], sizeof b[1], bounds_.ymin), coordinate(b[2], sizeof b[2], bounds_.xmax),
                           coordinate(b[3], sizeof b[3], bounds_.ymax)}));
}

// Ids restrict a request only under FILTER_OBJECT_ID. Each may be given bare or as "name.id", the
// name being the converted one that the answer writes.
bool WfsFeatureWriter::passesIds(const std::string& name, const std::string& id) const {
    if (q_.code != FILTER_OBJECT_ID)
        return true;
    return ogc_listHasItem(q_.ids, id) || ogc_listHasItem(q_.ids, name + "." + id);
}

// `values` must be complete for the object, as a property missing from it fails its comparison.
// When a name occurs several times, one matching value is enough. The top nodes of the filter must
// all hold; without nodes every object passes.
bool WfsFeatureWriter::passes(const std::vector<WfsValue>& values) const {
    // A comparison holds when an element of its property holds it, compared as its type compares.
    auto test = [&](const WfsComparison& c) {
        for (const WfsValue& v : values)
            if (v.name == c.property && wfs_compareTyped(v.value, v.type, c.code, c.literal, c.matchCase))
                return true;
        return false;
    };
    return std::all_of(q_.filter.begin(), q_.filter.end(),
                       [&](const WfsFilterNode& n) { return wfs_filterHolds(n, test); });
}

const std::string& WfsFeatureWriter::planPieces(DBObject* o) {
    // The segment and plan pieces are the same for every object of a plan.
    DBPlan* plan = DBplanOfObject(o);
    // An object without a plan never uses the kept text, as a null `plan_` also stands for nothing
    // kept yet. The reference returned is good until a call for another plan refills it.
    if (plan && plan == plan_)
        return planText_;
    plan_ = plan;
    planText_.clear();
    t_.fillTo(planText_, 24, {read(o, "$up.$up.$id"), read(o, "$up.$up.$BlattTyp"), read(o, "$up.$up.$active"),
                              read(o, "$up.$up.$dirty")});
    std::vector<std::string> values;
    // The order is that of the markers: the first path fills "{1}" of piece 25, the last "{15}". A
    // path inserted in the middle would shift all values behind it.
    for (const char* p : {"$up.$id", "$up.$name", "$up.$xpath", "$up.$format", "$up.$version", "$up.$resolution",
                          "$up.$scale", "$up.$left", "$up.$right", "$up.$top", "$up.$bottom", "$up.$active",
                          "$up.$change", "$up.$write", "$up.$dirty"})
        values.push_back(read(o, p));
    t_.fillTo(planText_, 25, values);
    return planText_;
}

void WfsFeatureWriter::writePoints(DBObject* o) {
    // The points of the first string as the attribute paths "$str.1.$pos.N.…" give them, read in one walk.
    if (pointValues_.empty())
        for (std::size_t i = 0; i < 7; ++i)
            pointValues_.push_back(t_.uses(22, i));
    DBString* s = DBfirstStringElementOfObject(o);
    char id[24], x[32], y[32], z[32], link[8], cls[8], sym[8];
    for (DBPoint* p = s ? DBfirstPointOfString(s) : nullptr; p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        std::string_view v[7];
        if (pointValues_[0]) {
            // Two halves of eight hex digits each: 1 and 255 give "00000001000000ff".
            std::snprintf(id, sizeof id, "%08x%08x", ps.idFirst, ps.idSecond);
            v[0] = id;
        }
        if (pointValues_[1]) v[1] = coordinate(x, sizeof x, ps.x);
        if (pointValues_[2]) v[2] = coordinate(y, sizeof y, ps.y);
        if (pointValues_[3]) v[3] = coordinate(z, sizeof z, ps.z);
        if (pointValues_[4]) {
            std::snprintf(link, sizeof link, "%d", ps.linkCode);
            v[4] = link;
        }
        if (pointValues_[5]) {
            std::snprintf(cls, sizeof cls, "%d", ps.pointClass);
            v[5] = cls;
        }
        if (pointValues_[6]) {
            std::snprintf(sym, sizeof sym, "%d", ps.pointSymbol);
            v[6] = sym;
        }
        t_.fillTo(text_out_, 22, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
    }
}

// The first value, the point id of piece 22, is left empty for ring points; x, y and z keep the
// places they have in writePoints.
void WfsFeatureWriter::writeRing(const AreaRing& ring, bool raised) {
    char x[32], y[32], z[32];
    for (const AreaPoint& p : ring)
        if (raised)
            t_.fillTo(text_out_, 51,
                      {std::string_view(), coordinate(x, sizeof x, p.x), coordinate(y, sizeof y, p.y),
                       coordinate(z, sizeof z, p.z)});
        else
            t_.fillTo(text_out_, 22,
                      {std::string_view(), coordinate(x, sizeof x, p.x), coordinate(y, sizeof y, p.y),
                       coordinate(z, sizeof z, p.z)});
}

void WfsFeatureWriter::writeArea(const std::vector<AreaPolygon>& polygons,
                                 std::initializer_list<std::string_view> head, bool raised) {
    // `head` must hold at least four values, the label being the fourth, because the closing piece
    // 32 needs it again.
    std::string_view label = *(head.begin() + 3);
    t_.fillTo(text_out_, 26, head);
    for (const AreaPolygon& p : polygons) {
        t_.fillTo(text_out_, raised ? 57 : 27, {});
        writeRing(p.outer, raised);
        t_.fillTo(text_out_, 28, {});
        for (const AreaRing& h : p.holes) {
            t_.fillTo(text_out_, raised ? 58 : 29, {});
            writeRing(h, raised);
            t_.fillTo(text_out_, 30, {});
        }
        t_.fillTo(text_out_, 31, {});
    }
    t_.fillTo(text_out_, 32, {label});
}

// Writes each run as a line of its own between the opening piece 52 and the closing piece 56. As
// in writeArea, the label is the fourth value of `head`.
void WfsFeatureWriter::writeLines(const std::vector<WfsLineRun>& runs, bool raised,
                                  std::initializer_list<std::string_view> head) {
    std::string_view label = *(head.begin() + 3);
    char x[32], y[32], z[32];
    t_.fillTo(text_out_, 52, head);
    for (const WfsLineRun& run : runs) {
        t_.fillTo(text_out_, raised ? 54 : 53, {});
        // Three numbers make a point: with six numbers `i` takes 0 and 3. The condition also ends
        // the loop at once for an empty run.
        for (std::size_t i = 0; i + 2 < run.xyz.size(); i += 3)
            t_.fillTo(text_out_, raised ? 51 : 22,
                      {std::string_view(), coordinate(x, sizeof x, run.xyz[i]),
                       coordinate(y, sizeof y, run.xyz[i + 1]), coordinate(z, sizeof z, run.xyz[i + 2])});
        t_.fillTo(text_out_, 55, {});
    }
    t_.fillTo(text_out_, 56, {label});
}

void WfsFeatureWriter::writeMultiPoint(DBObject* o, int number, const std::string& angle,
                                       const std::string& label) {
    // Gathered before anything is written, since the piece for each point depends on whether any
    // of them is raised. One raised symbol makes all points go out through piece 62, so the
    // dimension is the same within the geometry.
    std::vector<SymbolSettings> points;
    bool raised = false;
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(y, &ss) != 0 || ss.number != number) continue;
        raised = raised || ss.dimension == 1;
        points.push_back(ss);
    }
    if (points.empty()) return; // no symbol of the number: an empty multipoint would be no geometry
    char x[32], y[32], z[32];
    t_.fillTo(text_out_, 60, {std::to_string(number), angle, label});
    for (const SymbolSettings& p : points)
        t_.fillTo(text_out_, raised ? 62 : 61,
                  {coordinate(x, sizeof x, p.x), coordinate(y, sizeof y, p.y), coordinate(z, sizeof z, p.z)});
    t_.fillTo(text_out_, 63, {label});
}

// Finding the geometry means looking through the objects of the class, so it is done once per
// class object. Without a work file the default applies: single points and single lines.
const WfsClassGeometry& WfsFeatureWriter::geometryOf(const WfsClass& cls) {
    auto it = geometries_.find(cls.object);
    if (it != geometries_.end()) return it->second;
    return geometries_[cls.object] = ctx_ ? wfs_classGeometry(ctx_, cls) : WfsClassGeometry{};
}

// False means that the component is no geometry, not that nothing was written: an object lacking
// the symbol, text or string still returns true, so the caller does not go on to read the label as
// an attribute path.
bool WfsFeatureWriter::writeGeometry(DBObject* o, const WfsComponent& k, const WfsClassGeometry& geometry) {
    std::string& text = text_out_;
    switch (wfs_componentKind(k.name)) {
    case WfsComponentKind::Symbol: {
        std::string sn = k.name.substr(5);
        bool found = false;
        std::string sid = read(o, sub("$sym.num%s.$id", sn), &found);
        if (!found) return true; // the object has no such symbol: an empty point would be no geometry
        std::string angle = read(o, sub("$sym.num%s.$ang", sn));
        int number = std::atoi(sn.c_str());
        if (geometry.multiPoint(number)) {
            writeMultiPoint(o, number, angle, k.label);
            break;
        }
        // The first symbol of the number, with its height when it has one.
        SymbolSettings first{};
        bool have = false;
        // Stops at the first symbol of the number, the same one for which a height decides between
        // piece 59 and the flat piece 16 below.
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y && !have; y = DBnextSymbolElementOfObject(y))
            have = DBreturnSymbolSettings(y, &first) == 0 && first.number == number;
        if (have && first.dimension == 1) {
            char x[32], yy[32], z[32];
            t_.fillTo(text, 59,
                      {sid, sn, coordinate(x, sizeof x, first.x), coordinate(yy, sizeof yy, first.y),
                       coordinate(z, sizeof z, first.z), angle, k.label});
            break;
        }
        t_.fillTo(text, 16,
                  {sid, sn, read(o, sub("$sym.num%s.$pos.$x", sn)), read(o, sub("$sym.num%s.$pos.$y", sn)),
                   read(o, sub("$sym.num%s.$pos.$z", sn)), angle, k.label});
        break;
    }
    case WfsComponentKind::Text: {
        bool found = false;
        std::string tid = read(o, "$txt.1.$id", &found);
        if (!found) return true;
        std::string shown = read(o, "$txt.1.$text");
        convert(shown);
        t_.fillTo(text, 18,
                  {tid, read(o, "$txt.1.$font"), read(o, "$txt.1.$size"), shown, read(o, "$txt.1.$isAtx"),
                   read(o, "$txt.1.$dky"), read(o, "$txt.1.$dka"), read(o, "$txt.1.$ref"),
                   read(o, "$txt.1.$pos.$x"), read(o, "$txt.1.$pos.$y"), read(o, "$txt.1.$pos.$z"),
                   read(o, "$txt.1.$ang"), k.label});
        break;
    }
    case WfsComponentKind::Line: {
        bool found = false;
        std::string lid = read(o, "$str.1.$id", &found);
        if (!found) return true;
        // Rings take precedence: an object that forms any is written as an area, and its line
        // strings are not written.
        if (std::vector<AreaRing> rings = ogc_areaRings(o); !rings.empty()) {
            bool raised = false;
            for (DBString* s = DBfirstStringElementOfObject(o); s && !raised;
                 s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                // One string with a nonzero `dka` and the lowest bit of `dimension` set raises the
                // whole area. Strings whose `dka` is 0 have no say in it.
                raised = DBreturnStringSettings(s, &ss) == 0 && ss.dka != 0 && (ss.dimension & 1);
            }
            writeArea(ogc_areaPolygons(rings), {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label},
                      raised);
            return true;
        }
        bool raised = false;
        std::vector<WfsLineRun> runs = wfs_lineRuns(o, raised);
        if (runs.empty()) return true; // only area strings that make no ring
        // The class decides, not the object: a single run in a class of multilines still goes out
        // as a multiline with one part.
        if (geometry.multiLines) {
            writeLines(runs, raised, {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
            return true;
        }
        if (raised) {
            t_.fillTo(text, 50, {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
            char x[32], y[32], z[32];
            for (std::size_t i = 0; i + 2 < runs.front().xyz.size(); i += 3)
                t_.fillTo(text, 51,
                          {std::string_view(), coordinate(x, sizeof x, runs.front().xyz[i]),
                           coordinate(y, sizeof y, runs.front().xyz[i + 1]),
                           coordinate(z, sizeof z, runs.front().xyz[i + 2])});
        } else {
            t_.fillTo(text, 15, {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
            writePoints(o);
        }
        t_.fillTo(text, 17, {k.label});
        break;
    }
    default:
        return false;
    }
    return true;
}

// `components` must be those of `cls`, because the result is kept under the class object and later
// calls do not look at them. The map's keys are the paths without their five leading characters.
// Without a work file it is empty, and values are then compared and written untyped.
const std::map<std::string, std::string>&
WfsFeatureWriter::typesOf(const WfsClass& cls, const std::vector<WfsComponent>& components) {
    auto it = types_.find(cls.object);
    if (it != types_.end()) return it->second;
    std::vector<std::string> paths;
    for (const WfsComponent& k : components)
        if (wfs_componentKind(k.name) == WfsComponentKind::Attribute) paths.push_back(k.name.substr(5));
    return types_[cls.object] =
               ctx_ ? wfs_attributeTypes(ctx_, cls, paths) : std::map<std::string, std::string>{};
}

// True when the object belongs in the answer. With a null `out` the same tests run and nothing is
// sent, so a count agrees with what would be written.
bool WfsFeatureWriter::feature(DBObject* o, const WfsClass& cls, const std::vector<WfsComponent>& components,
                               WfsAnswer* out) {
    bool has = false;
    std::string name = read(o, "$name", &has);
    if (!has)
        name = cls.name; // objects take the name of their class unless they carry one of their own
    std::string id = read(o, "$id", &has);
    if (!has)
        return false;
    // Converted before the id test, so that "name.id" is compared in the spelling the answer uses.
    convert(name);
    if (!passesIds(name, id))
        return false;
    std::string& text = text_out_;
    text.clear();

    if (q_.hasProperties) {
        std::vector<std::string> props = wfs_splitComma(q_.properties);
        bool single = props.size() == 1;
        // The filter may name properties that are not among those asked for, so it reads the
        // object itself and not the written elements.
        auto test = [&](const WfsComparison& c) {
            bool found = false;
            std::string v = read(o, c.property, &found);
            if (!found) return false;
            const std::map<std::string, std::string>& types = typesOf(cls, components);
            auto type = types.find(c.property);
            if (type == types.end()) return wfs_compare(v, c.code, c.literal, c.matchCase);
            convert(v);
            // wfs_typedValue also rewrites `v` ("20240301" becomes "2024-03-01") and must run
            // before the comparison. A value that is none of its type fails here.
            return wfs_typedValue(type->second, v) &&
                   wfs_compareTyped(v, type->second, c.code, c.literal, c.matchCase);
        };
        for (const WfsFilterNode& n : q_.filter)
            if (!wfs_filterHolds(n, test)) return false;
        t_.fillTo(text, 12, {name, id});
        for (const std::string& p : props) {
            // a geometry by the name it has in the answer
            auto geometry = std::find_if(components.begin(), components.end(), [&](const WfsComponent& k) {
                return k.label == p && wfs_componentKind(k.name) != WfsComponentKind::Attribute;
            });
            // A Pair component can match by its label too, but writeGeometry refuses it; the name
            // is then read as an attribute path like any other.
            if (geometry != components.end() && writeGeometry(o, *geometry, geometryOf(cls))) continue;
            bool found = false;
            std::string v = read(o, p, &found);
            if (!found) {
                // When one property is asked for, an object lacking that attribute is no feature.
                // Among several, the missing one is merely left out.
                if (single)
                    return false;
                continue;
            }
            std::string n = elementName(p);
            convert(v);
            const std::map<std::string, std::string>& types = typesOf(cls, components);
            if (auto type = types.find(p); type != types.end() && !wfs_typedValue(type->second, v)) continue;
            t_.fillTo(text, 14, {n, v, n});
        }
        t_.fillTo(text, 13, {name});
        if (out)
            out->write(text);
        return true;
    }

    if (!DBclassObjectOfObject(o)) return false;
    const bool filtered = !q_.filter.empty();
    const std::map<std::string, std::string>& types = typesOf(cls, components);
    std::vector<WfsValue> values;
    t_.fillTo(text, 12, {name, id});
    if (!layer_)
        text += planPieces(o);
    std::string keys = read(o, "$keys");
    t_.fillTo(text, 14, {"Keys", keys, "Keys"});
    // An empty type makes wfs_compareTyped decide by the content whether to compare the keys as
    // numbers or as text.
    if (filtered) values.push_back({"Keys", keys, ""});
    std::string v, n;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const WfsComponent& k = components[i];
        switch (wfs_componentKind(k.name)) {
        case WfsComponentKind::Attribute: {
            // The path follows the five leading characters: "ELN.AFLSTNR" gives "FLSTNR".
            const char* path = k.name.c_str() + 5;
            // An attribute the object does not carry (a record's empty field) is no element: a client reads
            // it as no value, as GDAL reads the field, and the filter finds none to compare.
            bool has = false;
            v = read(o, path, &has);
            // A "$" path is not dropped when it has no value: untyped or as a string, it is
            // written as an empty element.
            if (!has && path[0] != '$') break;
            convert(v);
            // This name is also the one the filter's property must match, as `n` goes into
            // `values` below.
            n = layer_ || path[0] == '$' ? k.label : path;
            convert(n);
            // A number or date is written as its type writes it; without a value the element is left out
            // (an empty one would be no number), and the filter finds no value to compare.
            auto type = types.find(path);
            if (type != types.end() && type->second != "xsd:string") {
                if (wfs_typedValue(type->second, v)) {
                    t_.fillTo(text, 14, {n, v, n});
                    if (filtered) values.push_back({n, v, type->second});
                }
            } else {
                t_.fillTo(text, 14, {n, v, n});
                if (filtered) values.push_back({n, v, type != types.end() ? type->second : std::string()});
            }
            break;
        }
        case WfsComponentKind::Symbol:
        case WfsComponentKind::Text:
        case WfsComponentKind::Line:
            // Geometries do not enter `values`, so a comparison that names one finds nothing and
            // fails.
            writeGeometry(o, k, geometryOf(cls));
            break;
        case WfsComponentKind::Pair:
            // A pair takes its value from the label of the component after it, which is then
            // skipped so that it is not written a second time. As the last component it has no
            // partner and writes nothing.
            if (i + 1 < components.size()) {
                t_.fillTo(text, 23, {id + "-" + k.label, k.label, k.name, components[i + 1].label});
                ++i;
            }
            break;
        case WfsComponentKind::None: break;
        }
    }
    t_.fillTo(text, 13, {name});
    // Tested only now because `values` is complete only after the loop. The finished text of a
    // refused object is not sent, and the next call clears it.
    if (filtered && !passes(values))
        return false;
    if (out)
        out->write(text);
    return true;
}

} // namespace webgate::ogc
