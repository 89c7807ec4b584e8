#include "wfs_describe.h"

#include <cstdlib>

namespace webgate::ogc {

namespace {

// The type list: TYPENAME of a GET, the TypeName elements of a POST body (with any prefix), each name as the
// capabilities write it. `absent` when the request names none: every class is then described.
void readTypes(const WfsRequest& request, std::string& types, bool& absent) {
    std::map<std::string, std::string> bound = wfs_requestNamespaces(request);
    absent = false;
    if (!request.body) {
        const std::string* v = request.find("TYPENAME");
        absent = !v || v->empty();
        if (!absent) types = wfs_requestTypeList(*v, bound);
        return;
    }
    std::string_view cursor(*request.body), word;
    bool any = false;
    while (wfs_nextWord(cursor, "<>", word)) {
        std::string tag(word.substr(0, word.find_first_of(" \t\r\n")));
        if (tag.empty() || tag[0] == '/' || SYSstrcasecmp(wfs_localName(tag.c_str()), "TypeName") != 0)
            continue;
        std::string_view name;
        if (!wfs_nextWord(cursor, "<", name))
            break;
        std::string plain(name);
        std::size_t a = plain.find_first_not_of(" \t\r\n"), b = plain.find_last_not_of(" \t\r\n");
        types += (any ? "," : "") + wfs_requestTypeName(a == std::string::npos ? "" : plain.substr(a, b - a + 1), bound);
        any = true;
    }
    absent = !any;
}

void describe(WorkFile* ctx, const std::string& types, bool all, WfsAnswer& out, WfsTemplate& t, bool layer) {
    out.write(t.fill(1, {}));
    out.write(t.fill(2, {}));
    std::vector<std::string> wanted = wfs_splitComma(types);
    bool found = false;
    for (WfsClass& c : wfs_classes(ctx, found)) {
        bool asked = all;
        for (const std::string& w : wanted)
            asked = asked || w == c.name;
        if (!asked || c.keys.empty())
            continue;
        if (layer) {
            DBselectObjectsByKeylist(ctx, 2, c.keys.data(), static_cast<int>(c.keys.size()));
            if (DBcountSelectedObjects(ctx) == 0)
                continue;
        }
        std::string name = wfs_convertedName(c.name);
        out.write(t.fill(3, {name, name}));
        out.write(t.fill(layer ? 41 : 4, {name}));
        // An area class is declared as the surfaces its features carry, a line class as lines, points as
        // points: of one part or of several, as its objects hold them.
        const WfsClassGeometry geometry = wfs_classGeometry(ctx, c);
        std::vector<WfsComponent> components = wfs_components(c.object);
        std::vector<std::string> paths;
        for (const WfsComponent& k : components)
            if (wfs_componentKind(k.name) == WfsComponentKind::Attribute) paths.push_back(k.name.substr(5));
        // The attributes typed as the values of the class's objects are kept (the numbers and dates of a
        // table in their own kinds), texts and attributes without values as strings.
        std::map<std::string, std::string> types = wfs_attributeTypes(ctx, c, paths);
        for (const WfsComponent& k : components) {
            switch (wfs_componentKind(k.name)) {
            case WfsComponentKind::Attribute:
                if (std::string type = types[k.name.substr(5)]; type.empty() || type == "xsd:string")
                    out.write(t.fill(6, {k.label}));
                else
                    out.write(t.fill(5, {k.label, "", type}));
                break;
            // Beside the system's own type name the GML type that stands for it: clients such as GDAL know
            // the GML property types only.
            case WfsComponentKind::Symbol:
                out.write(t.fill(5, {k.label, "tvl:TervaloSymbolType",
                                     geometry.multiPoint(std::atoi(k.name.c_str() + 5))
                                         ? "gml:MultiPointPropertyType"
                                         : "gml:PointPropertyType"}));
                break;
            case WfsComponentKind::Line:
                out.write(t.fill(5, {k.label, "tvl:StringType",
                                     geometry.areas        ? "gml:MultiPolygonPropertyType"
                                     : geometry.multiLines ? "gml:MultiLineStringPropertyType"
                                                           : "gml:LineStringPropertyType"}));
                break;
            case WfsComponentKind::Text: out.write(t.fill(5, {k.label, "tvl:TextType", "gml:PointPropertyType"})); break;
            case WfsComponentKind::Pair: out.write(t.fill(5, {k.label, "OperationMethod", "xsd:string"})); break;
            case WfsComponentKind::None: break;
            }
        }
        out.write(t.fill(7, {}));
    }
    out.write(t.fill(8, {}));
}

// The outputFormat asked: OUTPUTFORMAT of a GET, the quoted outputFormat attribute of a POST body; empty for
// none.
std::string outputFormatOf(const WfsRequest& request) {
    if (!request.body) {
        const std::string* v = request.find("outputFormat");
        return v ? *v : std::string();
    }
    const std::string& b = *request.body;
    for (std::size_t at = 0; (at = b.find("outputFormat", at)) != std::string::npos; at += 12) {
        std::size_t eq = b.find_first_not_of(" \t\r\n", at + 12);
        if (eq == std::string::npos || b[eq] != '=') continue;
        std::size_t q = b.find_first_not_of(" \t\r\n", eq + 1);
        if (q == std::string::npos || (b[q] != '"' && b[q] != '\'')) continue;
        std::size_t close = b.find(b[q], q + 1);
        if (close != std::string::npos) return b.substr(q + 1, close - q - 1);
    }
    return {};
}

void run(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string* layer) {
    // Only the format the capabilities offer: a schema of another would be answered in XML Schema for GML
    // 3.1.1 all the same.
    if (std::string format = outputFormatOf(request); !format.empty() && !wfs_isOfferedOutputFormat(format)) {
        wfs_writeException(out, 15, format);
        return;
    }
    std::string types;
    bool absent = false;
    readTypes(request, types, absent);
    if (layer)
        wfs_switchToLayer(ctx, *layer);
    if (!absent) {
        // A request that names no class at all is refused; of several names the known ones are described.
        bool found = false;
        if (std::string unknown = wfs_unknownTypes(wfs_classes(ctx, found), types); unknown == types) {
            wfs_writeException(out, 10, unknown);
            return;
        }
    }
    WfsTemplate t("WFS_FEATURE_1_1_0");
    out.begin("text/xml; charset=utf-8", 200, "OK");
    if (!t.has(1)) {
        out.write("<html><body>");
        out.write("Error: XML not found");
        out.write("</body></html>");
        return;
    }
    describe(ctx, types, absent, out, t, layer != nullptr);
}

} // namespace

void wfs_describeFeatureType(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out) {
    CoreLock lock;
    run(ctx, request, out, nullptr);
}

void wfs_describeLayerFeatureType(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string& layer) {
    run(ctx, request, out, &layer);
}

} // namespace webgate::ogc
