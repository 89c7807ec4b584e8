// The GML import of a segment's "$all" attribute: a text of feature members ("<featureMembers>" or a
// "featureMember" per feature, GML 3 or 2) becomes objects of the segment, one per feature, of the class the
// feature element names (its namespace prefix dropped).
//
// The whole text is read and checked before anything is made, so that a refused text changes nothing: it must
// be well-formed, every feature must name a class of the data model with keys, every property must be one of
// the class's components (an attribute by its label or its path, a line or symbol by its label), and every
// coordinate must be a number. A line or a ring becomes a string of the object, a point the class's symbol.
// The object goes into the first plan of the segment that holds objects of the class, else into its first
// plan, else into a new plan "WFS".
#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "database/gml_import.h"
#include "database/model.h"

namespace tervalo::core::db {

namespace {

const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}
bool is(const char* name, const char* wanted) {
    return SYSstrcasecmp(localName(name), wanted) == 0;
}

struct Geometry {
    enum Kind { Point, Line } kind = Line;
    bool area = false;                      // rings of polygons: one area string
    std::vector<std::vector<double>> parts; // x, y, z of each point
};

struct Property {
    std::string name, value;
    bool hasGeometry = false;
    Geometry geometry;
    std::string dky, dka, symbol, angle;
};

struct Feature {
    std::string className;
    std::vector<Property> properties;
};

struct Reader {
    XML_Parser parser = nullptr;
    std::vector<Feature> features;
    int depth = 0, featureDepth = 0, propertyDepth = 0;
    int dimension = 2;
    bool collecting = false, gml2 = false;
    std::string text, error;

    void fail(const std::string& why) {
        if (!error.empty())
            return;
        error = why;
        XML_StopParser(parser, XML_FALSE);
    }
    // The coordinates of a pos, posList or (GML 2) coordinates text into the current part.
    void coordinates() {
        Property& p = features.back().properties.back();
        std::vector<double> values;
        std::string t = text;
        if (gml2)
            for (char& c : t)
                if (c == ',')
                    c = ' ';
        const char* s = t.c_str();
        while (true) {
            while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
                ++s;
            if (!*s)
                break;
            char* end = nullptr;
            errno = 0;
            double v = std::strtod(s, &end);
            if (end == s || errno) {
                fail("Koordinate \"" + std::string(s).substr(0, 40) + "\" ist keine Zahl");
                return;
            }
            values.push_back(v);
            s = end;
        }
        int d = gml2 ? 2 : dimension;
        if (gml2) {
            // GML 2 pairs or triples: the tuples are separated by blanks, their values by commas.
            std::size_t tuples = 0;
            for (std::size_t i = 0; i < text.size(); ++i)
                if ((i == 0 || std::strchr(" \t\r\n", text[i - 1])) && !std::strchr(" \t\r\n", text[i]))
                    ++tuples;
            if (tuples && values.size() == 3 * tuples)
                d = 3;
        }
        if (values.empty() || values.size() % static_cast<std::size_t>(d) != 0) {
            fail("Koordinatenliste \"" + text.substr(0, 40) + "\" passt nicht zu " + std::to_string(d) +
                 " Werten je Punkt");
            return;
        }
        if (p.geometry.parts.empty())
            p.geometry.parts.emplace_back();
        std::vector<double>& part = p.geometry.parts.back();
        for (std::size_t i = 0; i < values.size(); i += static_cast<std::size_t>(d)) {
            part.push_back(values[i]);
            part.push_back(values[i + 1]);
            part.push_back(d == 3 ? values[i + 2] : 0.0);
        }
    }
    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* r = static_cast<Reader*>(data);
        ++r->depth;
        if (r->depth == 1)
            return; // the members' container
        if (!r->featureDepth) {
            if (is(name, "featureMember") || is(name, "featureMembers"))
                return;
            r->featureDepth = r->depth;
            r->features.push_back(Feature{localName(name), {}});
            return;
        }
        if (r->depth == r->featureDepth + 1) {
            r->propertyDepth = r->depth;
            Property p;
            p.name = localName(name);
            r->features.back().properties.push_back(p);
            r->collecting = true;
            r->text.clear();
            return;
        }
        if (!r->propertyDepth)
            return;
        Property& p = r->features.back().properties.back();
        p.hasGeometry = true;
        r->collecting = false;
        if (is(name, "Point")) {
            p.geometry.kind = Geometry::Point;
            p.geometry.parts.emplace_back();
        } else if (is(name, "LineString") || is(name, "LinearRing")) {
            p.geometry.kind = Geometry::Line;
            p.geometry.parts.emplace_back();
        } else if (is(name, "pos") || is(name, "posList") || is(name, "coordinates")) {
            r->gml2 = is(name, "coordinates");
            r->dimension = 2;
            for (const XML_Char** a = attrs; a && *a; a += 2)
                if (is(a[0], "srsDimension") || is(a[0], "dimension"))
                    r->dimension = std::atoi(a[1]) == 3 ? 3 : 2;
            r->collecting = true;
            r->text.clear();
        } else if (is(name, "description") || is(name, "name")) {
            // The answers' description of a line ("DKY 1, DKA 0") or a symbol ("Symbol 3, Winkel 0") gives its keys.
            r->collecting = true;
            r->text.clear();
        } else if (is(name, "Polygon") || is(name, "MultiPolygon") || is(name, "MultiSurface")) {
            p.geometry.area = true;
        } else if (is(name, "exterior") || is(name, "interior") || is(name, "outerBoundaryIs") ||
                   is(name, "innerBoundaryIs") || is(name, "MultiPoint") || is(name, "pointMember") ||
                   is(name, "MultiLineString") || is(name, "lineStringMember") || is(name, "MultiCurve") ||
                   is(name, "curveMember") || is(name, "polygonMember") || is(name, "surfaceMember")) {
            // Containers: their rings, lines and points are the parts.
        } else {
            r->fail("Geometrie " + std::string(localName(name)) + " wird nicht gelesen");
        }
    }
    static void XMLCALL end(void* data, const XML_Char* name) {
        auto* r = static_cast<Reader*>(data);
        if (r->propertyDepth && r->depth > r->propertyDepth &&
            (is(name, "pos") || is(name, "posList") || is(name, "coordinates"))) {
            r->coordinates();
            r->collecting = false;
        } else if (r->propertyDepth && r->depth > r->propertyDepth && is(name, "description")) {
            Property& p = r->features.back().properties.back();
            int a = 0, b = 0;
            double angle = 0;
            if (std::sscanf(r->text.c_str(), "DKY %d, DKA %d", &a, &b) == 2) {
                p.dky = std::to_string(a);
                p.dka = std::to_string(b);
            } else if (std::sscanf(r->text.c_str(), "Symbol %d, Winkel %lf", &a, &angle) == 2) {
                p.symbol = std::to_string(a);
                p.angle = std::to_string(angle);
            }
            r->collecting = false;
        } else if (r->propertyDepth && r->depth > r->propertyDepth && is(name, "name")) {
            r->collecting = false;
        } else if (r->depth == r->propertyDepth) {
            Property& p = r->features.back().properties.back();
            if (!p.hasGeometry) {
                std::size_t a = r->text.find_first_not_of(" \t\r\n");
                std::size_t b = r->text.find_last_not_of(" \t\r\n");
                p.value = a == std::string::npos ? std::string() : r->text.substr(a, b - a + 1);
            }
            r->propertyDepth = 0;
            r->collecting = false;
        } else if (r->depth == r->featureDepth) {
            r->featureDepth = 0;
        }
        --r->depth;
    }
    static void XMLCALL chars(void* data, const XML_Char* s, int n) {
        auto* r = static_cast<Reader*>(data);
        if (r->collecting)
            r->text.append(s, static_cast<std::size_t>(n));
    }
};

std::string infoValue(DBInfo* i) {
    InfoSettings is{};
    if (DBreturnInfoSettings(i, &is, 2) != 0)
        return {};
    std::string v = is.value ? std::string(static_cast<const char*>(is.value), is.valueLength) : std::string();
    Free(is.name);
    Free(is.value);
    return v.c_str();
}

// What a property of a class writes: an attribute path, a line or a symbol number.
struct Target {
    enum Kind { None, Attribute, Line, Symbol } kind = None;
    std::string path;
    int symbol = 0;
};

Target targetOf(DBObject* cls, const Property& p) {
    Target t;
    for (DBInfo* i = DBfirstInfoElementOfObject(cls); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings is{};
        if (DBreturnInfoSettings(i, &is, 2) != 0)
            continue;
        std::string name = is.name ? is.name : "";
        Free(is.name);
        Free(is.value);
        if (name.size() < 5 || (name.size() > 5 && name[5] == '_'))
            continue;
        std::string label = infoValue(i);
        bool attribute = SYSstrncasecmp(name.c_str(), "ELN.A", 5) == 0;
        bool line = SYSstrncasecmp(name.c_str(), "ELN.P", 5) == 0;
        bool symbol = SYSstrncasecmp(name.c_str(), "ELN.S", 5) == 0;
        if (attribute && !p.hasGeometry && (label == p.name || name.substr(5) == p.name))
            return Target{Target::Attribute, name.substr(5), 0};
        if ((line || symbol) && p.hasGeometry && label == p.name) {
            if (line && p.geometry.kind == Geometry::Line)
                return Target{Target::Line, {}, 0};
            if (symbol && p.geometry.kind == Geometry::Point)
                return Target{Target::Symbol, {}, std::atoi(name.c_str() + 5)};
        }
    }
    return t;
}

DBObject* classNamed(Model& m, const std::string& name) {
    auto it = m.byNumber.find(SEG_CLASSES);
    if (it == m.byNumber.end())
        return nullptr;
    for (DBObject* o = DBfirstObjectOfSegment(it->second); o; o = DBnextObjectOfSegment(o))
        if (const char* n = DBclassNameOfClass(o); n && name == n)
            return o;
    return nullptr;
}

DBPlan* planFor(DBSegment* segment, DBObject* cls) {
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            if (DBclassObjectOfObject(o) == cls)
                return p;
    if (DBPlan* p = DBfirstPlanOfSegment(segment))
        return p;
    return DBaddPlan(segment, "WFS", 1, 0.0, 0.0, 1000.0, 1.0, 1.0, "", 1, 0, 0, 0, "DBB", 0.001);
}

// The rings of polygons as one area string, as the shapefile import keeps areas: each ring begun by a point
// that does not connect (link code 3), and after every further ring a jump back to the end of the first.
void addArea(DBObject* o, const Property& prop) {
    int dky = std::atoi(prop.dky.c_str()), dka = std::atoi(prop.dka.c_str());
    DBString* str = DBaddString(o, 0, dky ? dky : 1, dka ? dka : 1);
    if (!str) return;
    std::vector<double> xyz;
    std::vector<uint8_t> links;
    const std::vector<double>& first = prop.geometry.parts.front();
    for (std::size_t r = 0; r < prop.geometry.parts.size(); ++r) {
        const std::vector<double>& part = prop.geometry.parts[r];
        for (std::size_t k = 0; k + 2 < part.size(); k += 3) {
            xyz.insert(xyz.end(), {part[k], part[k + 1], part[k + 2]});
            links.push_back(k == 0 ? 3 : 1);
        }
        if (r > 0) {
            xyz.insert(xyz.end(),
                       {first[first.size() - 3], first[first.size() - 2], first[first.size() - 1]});
            links.push_back(3);
        }
    }
    DBaddPointsExisting(str, static_cast<int>(links.size()), xyz.data(), links.data(), 0);
}

} // namespace

int gml_importSegment(DBSegment* segment, const char* text, std::string& error) {
    auto* s = static_cast<SegmentRec*>(segment);
    Reader r;
    r.parser = XML_ParserCreate("UTF-8");
    if (!r.parser) {
        error = "kein Speicher";
        return -1;
    }
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, Reader::start, Reader::end);
    XML_SetCharacterDataHandler(r.parser, Reader::chars);
    if (XML_Parse(r.parser, text, static_cast<int>(std::strlen(text)), XML_TRUE) != XML_STATUS_OK && r.error.empty()) {
        char b[200];
        std::snprintf(b, sizeof b, "GML ist kein gültiges XML: %s (Zeile %lu, Spalte %lu)",
                      XML_ErrorString(XML_GetErrorCode(r.parser)),
                      static_cast<unsigned long>(XML_GetCurrentLineNumber(r.parser)),
                      static_cast<unsigned long>(XML_GetCurrentColumnNumber(r.parser)));
        r.error = b;
    }
    XML_ParserFree(r.parser);
    if (!r.error.empty()) {
        error = r.error;
        return -1;
    }

    // Everything is checked before the first object is made.
    struct Planned {
        DBObject* cls;
        std::vector<int16_t> keys;
        std::vector<Target> targets;
    };
    std::vector<Planned> plan;
    for (const Feature& f : r.features) {
        DBObject* cls = classNamed(*s->model, f.className);
        if (!cls) {
            error = "Objektart " + f.className + " ist unbekannt";
            return -1;
        }
        Planned p{cls, {}, {}};
        int count = 0;
        DBreturnObjectKeys(cls, &count, nullptr);
        p.keys.resize(static_cast<std::size_t>(count));
        if (count)
            DBreturnObjectKeys(cls, &count, p.keys.data());
        p.keys.resize(static_cast<std::size_t>(count));
        std::vector<int16_t> positive;
        for (int16_t k : p.keys)
            if (k > 0)
                positive.push_back(k);
        p.keys = positive;
        if (p.keys.empty()) {
            error = "Objektart " + f.className + " hat keine Schlüssel";
            return -1;
        }
        for (const Property& prop : f.properties) {
            Target t = targetOf(cls, prop);
            // The feature's own descriptive elements of the answers are no properties to write.
            bool descriptive = !prop.hasGeometry && (prop.name == "Segment" || prop.name == "Plan" || prop.name == "Keys");
            if (t.kind == Target::None && !descriptive) {
                error = "Eigenschaft " + prop.name + " gehört nicht zur Objektart " + f.className;
                return -1;
            }
            for (const auto& part : prop.geometry.parts) {
                if (part.empty() || (t.kind == Target::Line && part.size() < 6)) {
                    error = "Geometrie von " + prop.name + " hat zu wenige Punkte";
                    return -1;
                }
                // A ring is closed and has at least four points, else it bounds no area.
                std::size_t n = part.size();
                if (t.kind == Target::Line && prop.geometry.area &&
                    (n < 12 || part[0] != part[n - 3] || part[1] != part[n - 2])) {
                    error = "Ring von " + prop.name + " ist nicht geschlossen";
                    return -1;
                }
            }
            p.targets.push_back(t);
        }
        plan.push_back(std::move(p));
    }

    int made = 0;
    for (std::size_t i = 0; i < r.features.size(); ++i) {
        const Feature& f = r.features[i];
        Planned& p = plan[i];
        DBPlan* target = planFor(segment, p.cls);
        DBObject* o = target ? DBaddObject(target, p.keys.data(), static_cast<int>(p.keys.size())) : nullptr;
        if (!o) {
            error = "kein Objekt angelegt";
            return -1;
        }
        ++made;
        for (std::size_t k = 0; k < f.properties.size(); ++k) {
            const Property& prop = f.properties[k];
            const Target& tg = p.targets[k];
            if (tg.kind == Target::Attribute) {
                if (!prop.value.empty()) DBmodifyAttributeValue(o, tg.path.c_str(), prop.value.c_str(), 1);
            } else if (tg.kind == Target::Line && prop.geometry.area) {
                addArea(o, prop);
            } else if (tg.kind == Target::Line) {
                for (const auto& part : prop.geometry.parts) {
                    DBString* str = DBaddString(o, 0, std::atoi(prop.dky.c_str()), std::atoi(prop.dka.c_str()));
                    if (str)
                        DBaddPointsExisting(str, static_cast<int>(part.size() / 3), part.data(), nullptr, 0);
                }
            } else if (tg.kind == Target::Symbol) {
                int number = prop.symbol.empty() ? tg.symbol : std::atoi(prop.symbol.c_str());
                for (const auto& part : prop.geometry.parts)
                    for (std::size_t k = 0; k + 2 < part.size(); k += 3)
                        DBaddSymbol(o, number, part[k], part[k + 1], part[k + 2],
                                    static_cast<float>(std::atof(prop.angle.c_str())), 1.0f);
            }
        }
    }
    return made;
}

} // namespace tervalo::core::db
