#include "wfs_features.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    b.resize(4 * s.size() + 1);
    SYSconvertCharacter(b.data(), b.size());
    s = b.c_str();
}

// An element name holding "$" is its part after the last "$" ("$up.$name" is "name").
std::string elementName(const std::string& path) {
    std::size_t d = path.rfind('$');
    return d == std::string::npos ? path : path.substr(d + 1);
}

// The shortest text that reads back as the same double: coordinates go out exactly as they are kept.
std::string_view coordinate(char* b, std::size_t room, double v) {
    auto r = std::to_chars(b, b + room - 1, v);
    *r.ptr = 0;
    return std::string_view(b, static_cast<std::size_t>(r.ptr - b));
}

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
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

} // namespace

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
    default: return true;
    }
}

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
        return !node.children.empty() && !wfs_filterHolds(node.children.front(), test);
    }
    return false;
}

std::string WfsFeatureWriter::read(DBObject* o, const std::string& path, bool* found) {
    if (!text_.text && SYSmemMerkerMake(&text_) != 0) {
        if (found)
            *found = false;
        return {};
    }
    text_.length = 0;
    text_.text[0] = 0;
    bool ok = DBreturnAttributeValue(o, path.c_str(), &text_) == 0;
    if (found)
        *found = ok;
    return ok ? std::string(text_.text, text_.length) : std::string();
}

void WfsFeatureWriter::include(DBObject* o) {
    ExtentRect r{};
    if (DBreturnExtent(reinterpret_cast<DBItem*>(o), &r, 1) != 0 || !(r.xmin <= r.xmax && r.ymin <= r.ymax))
        return; // an object without geometry widens nothing
    if (!bounded_) {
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
    char b[4][32];
    out.write(t_.fill(19, {wfs_epsgCode(ctx), coordinate(b[0], sizeof b[0], bounds_.xmin),
                           coordinate(b[1], sizeof b[1], bounds_.ymin), coordinate(b[2], sizeof b[2], bounds_.xmax),
                           coordinate(b[3], sizeof b[3], bounds_.ymax)}));
}

bool WfsFeatureWriter::passesIds(const std::string& name, const std::string& id) const {
    if (q_.code != FILTER_OBJECT_ID)
        return true;
    return ogc_listHasItem(q_.ids, id) || ogc_listHasItem(q_.ids, name + "." + id);
}

bool WfsFeatureWriter::passes(const std::vector<std::pair<std::string, std::string>>& values) const {
    // A comparison holds when an element of its property holds it.
    auto test = [&](const WfsComparison& c) {
        for (const auto& [name, value] : values)
            if (name == c.property && wfs_compare(value, c.code, c.literal, c.matchCase)) return true;
        return false;
    };
    return std::all_of(q_.filter.begin(), q_.filter.end(),
                       [&](const WfsFilterNode& n) { return wfs_filterHolds(n, test); });
}

const std::string& WfsFeatureWriter::planPieces(DBObject* o) {
    // The segment and plan pieces are the same for every object of a plan.
    DBPlan* plan = DBplanOfObject(o);
    if (plan && plan == plan_)
        return planText_;
    plan_ = plan;
    planText_.clear();
    t_.fillTo(planText_, 24, {read(o, "$up.$up.$id"), read(o, "$up.$up.$BlattTyp"), read(o, "$up.$up.$active"),
                              read(o, "$up.$up.$dirty")});
    std::vector<std::string> values;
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

void WfsFeatureWriter::writeRing(const AreaRing& ring) {
    char x[32], y[32], z[32];
    for (const AreaPoint& p : ring)
        t_.fillTo(text_out_, 22,
                  {std::string_view(), coordinate(x, sizeof x, p.x), coordinate(y, sizeof y, p.y),
                   coordinate(z, sizeof z, p.z)});
}

void WfsFeatureWriter::writeArea(const std::vector<AreaPolygon>& polygons,
                                 std::initializer_list<std::string_view> head) {
    std::string_view label = *(head.begin() + 3);
    t_.fillTo(text_out_, 26, head);
    for (const AreaPolygon& p : polygons) {
        t_.fillTo(text_out_, 27, {});
        writeRing(p.outer);
        t_.fillTo(text_out_, 28, {});
        for (const AreaRing& h : p.holes) {
            t_.fillTo(text_out_, 29, {});
            writeRing(h);
            t_.fillTo(text_out_, 30, {});
        }
        t_.fillTo(text_out_, 31, {});
    }
    t_.fillTo(text_out_, 32, {label});
}

bool WfsFeatureWriter::writeGeometry(DBObject* o, const WfsComponent& k) {
    std::string& text = text_out_;
    switch (wfs_componentKind(k.name)) {
    case WfsComponentKind::Symbol: {
        std::string sn = k.name.substr(5);
        bool found = false;
        std::string sid = read(o, sub("$sym.num%s.$id", sn), &found);
        if (!found) return true; // the object has no such symbol: an empty point would be no geometry
        t_.fillTo(text, 16,
                  {sid, sn, read(o, sub("$sym.num%s.$pos.$x", sn)), read(o, sub("$sym.num%s.$pos.$y", sn)),
                   read(o, sub("$sym.num%s.$pos.$z", sn)), read(o, sub("$sym.num%s.$ang", sn)), k.label});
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
        if (std::vector<AreaRing> rings = ogc_areaRings(o); !rings.empty()) {
            writeArea(ogc_areaPolygons(rings),
                      {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
            return true;
        }
        t_.fillTo(text, 15, {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
        writePoints(o);
        t_.fillTo(text, 17, {k.label});
        break;
    }
    default:
        return false;
    }
    return true;
}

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

bool WfsFeatureWriter::feature(DBObject* o, const WfsClass& cls, const std::vector<WfsComponent>& components,
                               WfsAnswer* out) {
    bool has = false;
    std::string name = read(o, "$name", &has);
    if (!has)
        name = cls.name; // objects take the name of their class unless they carry one of their own
    std::string id = read(o, "$id", &has);
    if (!has)
        return false;
    convert(name);
    if (!passesIds(name, id))
        return false;
    std::string& text = text_out_;
    text.clear();

    if (q_.hasProperties) {
        std::vector<std::string> props = wfs_splitComma(q_.properties);
        bool single = props.size() == 1;
        auto test = [&](const WfsComparison& c) {
            bool found = false;
            std::string v = read(o, c.property, &found);
            return found && wfs_compare(v, c.code, c.literal, c.matchCase);
        };
        for (const WfsFilterNode& n : q_.filter)
            if (!wfs_filterHolds(n, test)) return false;
        t_.fillTo(text, 12, {name, id});
        for (const std::string& p : props) {
            // a geometry by the name it has in the answer
            auto geometry = std::find_if(components.begin(), components.end(), [&](const WfsComponent& k) {
                return k.label == p && wfs_componentKind(k.name) != WfsComponentKind::Attribute;
            });
            if (geometry != components.end() && writeGeometry(o, *geometry)) continue;
            bool found = false;
            std::string v = read(o, p, &found);
            if (!found) {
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
    std::vector<std::pair<std::string, std::string>> values;
    t_.fillTo(text, 12, {name, id});
    if (!layer_)
        text += planPieces(o);
    std::string keys = read(o, "$keys");
    t_.fillTo(text, 14, {"Keys", keys, "Keys"});
    if (filtered)
        values.emplace_back("Keys", keys);
    std::string v, n;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const WfsComponent& k = components[i];
        switch (wfs_componentKind(k.name)) {
        case WfsComponentKind::Attribute: {
            const char* path = k.name.c_str() + 5;
            v = read(o, path);
            convert(v);
            n = layer_ || path[0] == '$' ? k.label : path;
            convert(n);
            if (filtered) values.emplace_back(n, v);
            // A number or date is written as its type writes it; without a value the element is left out
            // (an empty one would be no number).
            auto type = types.find(path);
            if (type != types.end() && type->second != "xsd:string") {
                if (wfs_typedValue(type->second, v)) t_.fillTo(text, 14, {n, v, n});
            } else {
                t_.fillTo(text, 14, {n, v, n});
            }
            break;
        }
        case WfsComponentKind::Symbol:
        case WfsComponentKind::Text:
        case WfsComponentKind::Line:
            writeGeometry(o, k);
            break;
        case WfsComponentKind::Pair:
            if (i + 1 < components.size()) {
                t_.fillTo(text, 23, {id + "-" + k.label, k.label, k.name, components[i + 1].label});
                ++i;
            }
            break;
        case WfsComponentKind::None: break;
        }
    }
    t_.fillTo(text, 13, {name});
    if (filtered && !passes(values))
        return false;
    if (out)
        out->write(text);
    return true;
}

} // namespace webgate::ogc
