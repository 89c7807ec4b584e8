#include "wfs_features.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wfs_capabilities.h"

namespace webgate::ogc {

namespace {

std::string converted(const std::string& s) {
    std::string b = s;
    b.resize(4 * s.size() + 1);
    SYSconvertCharacter(b.data(), b.size());
    return b.c_str();
}

// An element name holding "$" is its part after the last "$" ("$up.$name" is "name").
std::string elementName(const std::string& path) {
    std::size_t d = path.rfind('$');
    return d == std::string::npos ? path : path.substr(d + 1);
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

bool wfs_compare(const std::string& value, int code, const std::string& literal) {
    double a = 0, b = 0;
    int c;
    if (number(value, a) && number(literal, b))
        c = a < b ? -1 : a > b ? 1 : 0;
    else
        c = std::strcmp(value.c_str(), literal.c_str());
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

void WfsFeatureWriter::writeBounds(WorkFile* ctx, WfsAnswer& out) {
    std::string v[4] = {wfs_variable(ctx, "WMS.xLow"), wfs_variable(ctx, "WMS.yLow"), wfs_variable(ctx, "WMS.xHigh"),
                        wfs_variable(ctx, "WMS.yHigh")};
    for (const std::string& s : v)
        if (s == "Fehler")
            return; // an envelope of "Fehler" would make the collection invalid
    out.write(t_.fill(19, {wfs_epsgCode(ctx), v[0], v[1], v[2], v[3]}));
}

bool WfsFeatureWriter::passesIds(const std::string& name, const std::string& id) const {
    if (q_.code != FILTER_OBJECT_ID)
        return true;
    return ogc_listHasItem(q_.ids, id) || ogc_listHasItem(q_.ids, name + "." + id);
}

bool WfsFeatureWriter::passes(const std::vector<std::pair<std::string, std::string>>& values) const {
    for (const WfsComparison& c : q_.comparisons) {
        bool held = false;
        for (const auto& [name, value] : values)
            if (name == c.property && wfs_compare(value, c.code, c.literal)) {
                held = true;
                break;
            }
        if (!held)
            return false;
    }
    return true;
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
    name = converted(name);
    if (!passesIds(name, id))
        return false;
    std::vector<std::pair<std::string, std::string>> values;
    std::string text;

    if (q_.hasProperties) {
        std::vector<std::string> props = wfs_splitComma(q_.properties);
        bool single = props.size() == 1;
        for (const WfsComparison& c : q_.comparisons) {
            bool found = false;
            std::string v = read(o, c.property, &found);
            if (!found || !wfs_compare(v, c.code, c.literal))
                return false;
        }
        text = t_.fill(12, {name, id});
        for (const std::string& p : props) {
            bool found = false;
            std::string v = read(o, p, &found);
            if (!found) {
                if (single)
                    return false;
                continue;
            }
            std::string n = elementName(p);
            text += t_.fill(14, {n, converted(v), n});
        }
        text += t_.fill(13, {name});
        if (out)
            out->write(text);
        return true;
    }

    if (!DBclassObjectOfObject(o))
        return false;
    text = t_.fill(12, {name, id});
    if (!layer_) {
        text += t_.fill(24, {read(o, "$up.$up.$id"), read(o, "$up.$up.$BlattTyp"), read(o, "$up.$up.$active"),
                             read(o, "$up.$up.$dirty")});
        std::vector<std::string> plan;
        for (const char* p : {"$up.$id", "$up.$name", "$up.$xpath", "$up.$format", "$up.$version", "$up.$resolution",
                              "$up.$scale", "$up.$left", "$up.$right", "$up.$top", "$up.$bottom", "$up.$active",
                              "$up.$change", "$up.$write", "$up.$dirty"})
            plan.push_back(read(o, p));
        text += t_.fill(25, plan);
    }
    std::string keys = read(o, "$keys");
    text += t_.fill(14, {"Keys", keys, "Keys"});
    values.emplace_back("Keys", keys);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const WfsComponent& k = components[i];
        switch (wfs_componentKind(k.name)) {
        case WfsComponentKind::Attribute: {
            std::string path = k.name.substr(5);
            std::string v = converted(read(o, path));
            std::string n = converted(layer_ || (!path.empty() && path[0] == '$') ? k.label : path);
            text += t_.fill(14, {n, v, n});
            values.emplace_back(n, v);
            break;
        }
        case WfsComponentKind::Symbol: {
            std::string n = k.name.substr(5);
            bool found = false;
            std::string sid = read(o, sub("$sym.num%s.$id", n), &found);
            if (!found)
                break; // the object has no such symbol: an empty point would be no geometry
            text += t_.fill(16, {sid, n, read(o, sub("$sym.num%s.$pos.$x", n)), read(o, sub("$sym.num%s.$pos.$y", n)),
                                 read(o, sub("$sym.num%s.$pos.$z", n)), read(o, sub("$sym.num%s.$ang", n)), k.label});
            break;
        }
        case WfsComponentKind::Text: {
            bool found = false;
            std::string tid = read(o, "$txt.1.$id", &found);
            if (!found)
                break;
            text += t_.fill(18, {tid, read(o, "$txt.1.$font"), read(o, "$txt.1.$size"), converted(read(o, "$txt.1.$text")),
                                 read(o, "$txt.1.$isAtx"), read(o, "$txt.1.$dky"), read(o, "$txt.1.$dka"),
                                 read(o, "$txt.1.$ref"), read(o, "$txt.1.$pos.$x"), read(o, "$txt.1.$pos.$y"),
                                 read(o, "$txt.1.$pos.$z"), read(o, "$txt.1.$ang"), k.label});
            break;
        }
        case WfsComponentKind::Line: {
            bool found = false;
            std::string lid = read(o, "$str.1.$id", &found);
            if (!found)
                break;
            text += t_.fill(15, {lid, read(o, "$str.1.$dky"), read(o, "$str.1.$dka"), k.label});
            int n = std::atoi(read(o, "$str.1.$numP").c_str());
            char path[64];
            for (int p = 1; p <= n; ++p) {
                std::vector<std::string> v;
                for (const char* f : {"$id", "$x", "$y", "$z", "$slink", "$pcl", "$psy"}) {
                    std::snprintf(path, sizeof path, "$str.1.$pos.%d.%s", p, f);
                    v.push_back(read(o, path));
                }
                text += t_.fill(22, v);
            }
            text += t_.fill(17, {k.label});
            break;
        }
        case WfsComponentKind::Pair:
            if (i + 1 < components.size()) {
                text += t_.fill(23, {id + "-" + k.label, k.label, k.name, components[i + 1].label});
                ++i;
            }
            break;
        case WfsComponentKind::None: break;
        }
    }
    text += t_.fill(13, {name});
    if (!passes(values))
        return false;
    if (out)
        out->write(text);
    return true;
}

} // namespace webgate::ogc
