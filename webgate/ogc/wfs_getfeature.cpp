#include "wfs_getfeature.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ctime>

#include "capabilities.h"
#include "epsg.h"
#include "layers.h"
#include "tile_cache.h"
#include "wfs_features.h"

namespace webgate::ogc {

namespace {

std::string withoutPrefix(const std::string& name) {
    std::size_t slash = name.rfind('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::size_t colon = last.find(':');
    return colon == std::string::npos ? last : last.substr(colon + 1);
}
std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}
void append(std::string& list, const std::string& item, bool& has) {
    list += (has ? "," : "") + item;
    has = true;
}

// What the XML of a request holds beside its filter: the Query elements' typeName, the root's resultType and
// the PropertyName elements outside the filter; and the filter's predicates: comparisons, joined by And, Or
// and Not. The operators without a plain literal, and a box or identifiers under Or or Not (they are read as
// a narrowing of the whole request), are refused.
struct BodyReader {
    XML_Parser parser = nullptr;
    WfsFeatureQuery* query = nullptr;
    bool request = true; // a whole request, not a filter alone
    int filterDepth = 0, depth = 0;
    int comparisonDepth = 0;
    std::vector<std::size_t> path;  // of the open predicate, from the filter's first level down
    std::vector<int> logicalDepths; // the depths of the open And, Or and Not elements
    enum { None, Property, Literal, OwnProperty } collect = None;
    std::string text;
    std::string unsupported;
    std::string malformed;
    WfsFilterNode* open() {
        std::vector<WfsFilterNode>* level = &query->filter;
        WfsFilterNode* n = nullptr;
        for (std::size_t i : path) {
            n = &(*level)[i];
            level = &n->children;
        }
        return n;
    }
    // Adds the predicate below the open one (or to the first level) and opens it.
    void add(WfsFilterNode node) {
        WfsFilterNode* parent = open();
        std::vector<WfsFilterNode>& level = parent ? parent->children : query->filter;
        if (parent && parent->kind == WfsFilterNode::Kind::Not && !parent->children.empty())
            malformed = "Not mit mehr als einem Ausdruck";
        level.push_back(std::move(node));
        path.push_back(level.size() - 1);
    }
    bool underOrNot() {
        std::vector<WfsFilterNode>* level = &query->filter;
        for (std::size_t i : path) {
            WfsFilterNode& n = (*level)[i];
            if (n.kind == WfsFilterNode::Kind::Or || n.kind == WfsFilterNode::Kind::Not) return true;
            level = &n.children;
        }
        return false;
    }
    static void XMLCALL start(void* d, const XML_Char* name, const XML_Char** attrs) {
        auto* r = static_cast<BodyReader*>(d);
        ++r->depth;
        if (r->collect != None)
            return;
        if (wfs_isElement(name, "Filter")) {
            if (!r->filterDepth)
                r->filterDepth = r->depth;
            return;
        }
        if (!r->filterDepth) {
            if (!r->request)
                return;
            for (const XML_Char** a = attrs; a && *a; a += 2) {
                if (wfs_isElement(name, "Query") && wfs_isElement(a[0], "typeName"))
                    append(r->query->types, a[1], r->query->hasTypes);
                if (wfs_isElement(name, "Query") && wfs_isElement(a[0], "srsName"))
                    r->query->srsName = a[1];
                if (wfs_isElement(a[0], "resultType"))
                    r->query->hits = SYSstrcasecmp(a[1], "hits") == 0;
                if (wfs_isElement(name, "GetFeature") && wfs_isElement(a[0], "maxFeatures"))
                    r->query->maxFeatures = wfs_readMaxFeatures(a[1]);
                if (wfs_isElement(name, "GetFeature") && wfs_isElement(a[0], "outputFormat"))
                    r->query->outputFormat = a[1];
            }
            if (wfs_isElement(name, "PropertyName")) {
                r->collect = OwnProperty;
                r->text.clear();
            }
            return;
        }
        // The spatial operators beside BBOX are not evaluated: a filter of them would answer every feature.
        static const char* const refused[] = {
            "PropertyIsLike", "PropertyIsNull", "PropertyIsBetween", "Equals",     "Disjoint", "Touches",
            "Within",         "Overlaps",       "Crosses",           "Intersects", "Contains", "DWithin",
            "Beyond"};
        if (std::any_of(std::begin(refused), std::end(refused),
                        [&](const char* r) { return wfs_isElement(name, r); })) {
            if (r->unsupported.empty()) r->unsupported = wfs_localName(name);
            return;
        }
        if (wfs_isElement(name, "BBOX") || wfs_isElement(name, "GmlObjectId") ||
            wfs_isElement(name, "FeatureId")) {
            if (r->underOrNot() && r->unsupported.empty())
                r->unsupported = std::string(wfs_localName(name)) + " unter Or oder Not";
            return;
        }
        static const std::pair<const char*, WfsFilterNode::Kind> logical[] = {
            {"And", WfsFilterNode::Kind::And},
            {"Or", WfsFilterNode::Kind::Or},
            {"Not", WfsFilterNode::Kind::Not}};
        for (const auto& [op, kind] : logical)
            if (wfs_isElement(name, op)) {
                if (r->comparisonDepth) return;
                WfsFilterNode node;
                node.kind = kind;
                r->add(std::move(node));
                r->logicalDepths.push_back(r->depth);
                return;
            }
        static const std::pair<const char*, int> ops[] = {
            {"PropertyIsEqualTo", FILTER_EQUAL},          {"PropertyIsNotEqualTo", FILTER_NOT_EQUAL},
            {"PropertyIsLessThan", FILTER_LESS},          {"PropertyIsGreaterThan", FILTER_GREATER},
            {"PropertyIsLessThanOrEqualTo", FILTER_LESS_OR_EQUAL},
            {"PropertyIsGreaterThanOrEqualTo", FILTER_GREATER_OR_EQUAL}};
        for (const auto& [op, code] : ops)
            if (wfs_isElement(name, op)) {
                if (r->comparisonDepth) return;
                r->comparisonDepth = r->depth;
                WfsFilterNode node;
                node.comparison.code = code;
                for (const XML_Char** a = attrs; a && *a; a += 2)
                    if (wfs_isElement(a[0], "matchCase"))
                        node.comparison.matchCase =
                            !(SYSstrcasecmp(a[1], "false") == 0 || std::strcmp(a[1], "0") == 0);
                r->add(std::move(node));
                return;
            }
        if (r->comparisonDepth && (wfs_isElement(name, "PropertyName") || wfs_isElement(name, "ValueReference"))) {
            r->collect = Property;
            r->text.clear();
        } else if (r->comparisonDepth && wfs_isElement(name, "Literal")) {
            r->collect = Literal;
            r->text.clear();
        }
    }
    static void XMLCALL end(void* d, const XML_Char* name) {
        auto* r = static_cast<BodyReader*>(d);
        if (r->collect != None && (wfs_isElement(name, "PropertyName") ||
                                   wfs_isElement(name, "ValueReference") || wfs_isElement(name, "Literal"))) {
            WfsFilterNode* node = r->comparisonDepth ? r->open() : nullptr;
            if (r->collect == Property && node)
                node->comparison.property = withoutPrefix(trimmed(r->text));
            else if (r->collect == Literal && node)
                node->comparison.literal = trimmed(r->text);
            else if (r->collect == OwnProperty)
                append(r->query->properties, withoutPrefix(trimmed(r->text)), r->query->hasProperties);
            r->collect = None;
        }
        if (r->comparisonDepth && r->comparisonDepth == r->depth) {
            if (WfsFilterNode* node = r->open()) r->query->comparisons.push_back(node->comparison);
            r->path.pop_back();
            r->comparisonDepth = 0;
        } else if (!r->logicalDepths.empty() && r->logicalDepths.back() == r->depth) {
            WfsFilterNode* node = r->open();
            if (node && node->children.empty() && r->malformed.empty())
                r->malformed = std::string(wfs_localName(name)) + " ohne Ausdruck";
            r->logicalDepths.pop_back();
            r->path.pop_back();
        }
        if (r->filterDepth == r->depth)
            r->filterDepth = 0;
        --r->depth;
    }
    static void XMLCALL chars(void* d, const XML_Char* s, int n) {
        auto* r = static_cast<BodyReader*>(d);
        if (r->collect != None)
            r->text.append(s, static_cast<std::size_t>(n));
    }
    // 0, or 1 with `error` when the text is no XML.
    int run(const std::string& xml, std::string& error) {
        parser = XML_ParserCreate("UTF-8");
        if (!parser)
            return 1;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, start, end);
        XML_SetCharacterDataHandler(parser, chars);
        int rc = 0;
        if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
            char b[200];
            std::snprintf(b, sizeof b, "%s (Zeile %lu, Spalte %lu)", XML_ErrorString(XML_GetErrorCode(parser)),
                          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                          static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)));
            error = b;
            rc = 1;
        }
        XML_ParserFree(parser);
        return rc;
    }
};

// The filter of a request: its comparisons, identifiers and box. 0, or the exception's number.
int readFilter(const std::string& text, bool wholeRequest, WfsFeatureQuery& q, std::string& detail) {
    FilterResult f;
    if (ogc_parseFilter(text, f) != 0) {
        detail = f.error;
        return 3;
    }
    BodyReader r;
    r.query = &q;
    r.request = wholeRequest;
    if (r.run(text, detail) != 0)
        return 3;
    if (!r.unsupported.empty()) {
        detail = r.unsupported;
        return 4;
    }
    if (!r.malformed.empty()) {
        detail = r.malformed;
        return 3;
    }
    for (const WfsComparison& c : q.comparisons)
        if (c.property.empty()) {
            detail = "PropertyName";
            return 2;
        }
    if (f.code == FILTER_OBJECT_ID) {
        q.code = FILTER_OBJECT_ID;
        q.ids = f.ids;
    }
    if (f.box) {
        q.box = true;
        q.x1 = f.lowerX, q.y1 = f.lowerY, q.x2 = f.upperX, q.y2 = f.upperY;
        if (f.envelope)
            q.boxCrs = f.srsName;
    }
    return 0;
}

} // namespace

int wfs_readFeatureQuery(const WfsRequest& request, WfsFeatureQuery& q, std::string& detail) {
    if (!request.body) {
        for (const auto& [key, value] : request.query) {
            const char* k = key.c_str();
            if (SYSstrcasecmp(k, "BBOX") == 0 && !value.empty()) {
                double a, b, c, d;
                if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &a, &b, &c, &d) != 4) {
                    detail = "BBOX " + value;
                    return 3;
                }
                q.box = true;
                q.x1 = a, q.y1 = b, q.x2 = c, q.y2 = d;
                std::vector<std::string> items = wfs_splitComma(value);
                if (items.size() > 4)
                    q.boxCrs = items[4];
            } else if (SYSstrcasecmp(k, "TypeName") == 0) {
                q.types = value;
                q.hasTypes = true;
            } else if (SYSstrcasecmp(k, "PropertyName") == 0) {
                // One list in parentheses per type name, "(a,b)(c)", as GDAL asks: the lists are joined.
                q.properties.clear();
                for (char c : value)
                    if (c == ')')
                        q.properties += ',';
                    else if (c != '(')
                        q.properties += c;
                while (!q.properties.empty() && q.properties.back() == ',')
                    q.properties.pop_back();
                q.hasProperties = true;
            } else if (SYSstrcasecmp(k, "FeatureID") == 0) {
                q.ids = value;
                q.code = FILTER_OBJECT_ID;
            } else if (SYSstrcasecmp(k, "resultType") == 0) {
                q.hits = SYSstrcasecmp(value.c_str(), "hits") == 0;
            } else if (SYSstrcasecmp(k, "srsName") == 0) {
                q.srsName = value;
            } else if (SYSstrcasecmp(k, "outputFormat") == 0) {
                q.outputFormat = value;
            } else if (SYSstrcasecmp(k, "maxFeatures") == 0) {
                q.maxFeatures = wfs_readMaxFeatures(value.c_str());
                if (q.maxFeatures < 0) {
                    detail = "MAXFEATURES " + value;
                    return 3;
                }
            }
        }
        if (const std::string* f = request.find("Filter"))
            if (int rc = readFilter(*f, false, q, detail))
                return rc;
    } else if (int rc = readFilter(*request.body, true, q, detail)) {
        return rc;
    }
    // Only the format the capabilities offer: another one answered in GML 3.1.1 would be misread.
    if (!q.outputFormat.empty() && !wfs_isOfferedOutputFormat(q.outputFormat)) {
        detail = q.outputFormat;
        return 15;
    }
    // "*" asks for every property, as no list does.
    if (q.hasProperties && (q.properties.empty() || q.properties == "*"))
        q.hasProperties = false;
    if (q.hasProperties) {
        std::vector<std::string> items = wfs_splitComma(q.properties);
        std::string plain;
        bool any = false;
        if (!q.hasTypes && q.properties.find('/') != std::string::npos)
            for (const std::string& item : items)
                if (std::size_t slash = item.find('/'); slash != std::string::npos)
                    append(q.types, item.substr(0, slash), q.hasTypes);
        for (const std::string& item : items)
            append(plain, withoutPrefix(item), any);
        q.properties = plain;
    }
    // FEATUREID alone: the types are those its identifiers name ("Flurstueck.12"); an identifier without a
    // type is looked for in every type.
    if (!q.hasTypes && !request.body && q.code == FILTER_OBJECT_ID) {
        for (const std::string& id : wfs_splitComma(q.ids)) {
            std::size_t dot = id.rfind('.');
            if (dot == std::string::npos || dot == 0) {
                q.allTypes = true;
            } else if (!ogc_listHasItem(q.types, id.substr(0, dot))) {
                append(q.types, id.substr(0, dot), q.hasTypes);
            }
        }
        q.hasTypes = q.hasTypes || q.allTypes;
    }
    if (!q.hasTypes) {
        detail = "TypeName";
        return 1;
    }
    // The names as the capabilities write them, or with the prefix the request bound to their namespace.
    q.types = wfs_requestTypeList(q.types, wfs_requestNamespaces(request));
    return 0;
}

namespace {

// Piece 20, the head of a collection: the address, the types and the count, stamped with the time now.
std::string collectionHead(WfsTemplate& t, const std::string& a, const std::string& types, long count) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char y[16], mo[16], d[16], h[16], mi[16], s[16];
    std::snprintf(y, sizeof y, "%04d", utc.tm_year + 1900);
    std::snprintf(mo, sizeof mo, "%02d", utc.tm_mon + 1);
    std::snprintf(d, sizeof d, "%02d", utc.tm_mday);
    std::snprintf(h, sizeof h, "%02d", utc.tm_hour);
    std::snprintf(mi, sizeof mi, "%02d", utc.tm_min);
    std::snprintf(s, sizeof s, "%02d", utc.tm_sec);
    return t.fill(20, {a, a, a, a, types, y, mo, d, h, mi, s, std::to_string(count)});
}

void run(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string* layer) {
    // A diagnostic of the service: on the process console, not on the session's console the user reads.
    IOpprintf("GetFeature gestartet\n");
    WfsFeatureQuery q;
    std::string detail;
    if (int rc = wfs_readFeatureQuery(request, q, detail)) {
        wfs_writeException(out, rc, detail);
        return;
    }
    if (layer)
        wfs_switchToLayer(ctx, *layer);
    CoreLock lock;
    std::string own = wfs_epsgCode(ctx);
    // The features are written in the map's CRS alone, the one the capabilities name.
    if (!q.srsName.empty() && ogc_crsCode(q.srsName) != own) {
        wfs_writeException(out, 13, q.srsName);
        return;
    }
    if (q.box && !q.boxCrs.empty()) {
        // A box in another system is transformed through PROJ (in the axis order its name implies); one PROJ
        // cannot transform is refused, never read in the map's coordinates.
        IOpprintf("Bestimmen des Koordinatensystems und Umwandeln der Koordinaten\n");
        double b[4] = {q.x1, q.y1, q.x2, q.y2};
        if (!ogc_boxIntoMap(q.boxCrs, own, b)) {
            wfs_writeException(out, 5, q.boxCrs);
            return;
        }
        q.x1 = b[0], q.y1 = b[1], q.x2 = b[2], q.y2 = b[3];
    }
    if (q.box) {
        // The service reads every layer of the plan type, whichever of them the last map switched on. The
        // layers it switches and the plans it loads are no change of the data the maps and documents show.
        wms_noteOwnLoadsBefore(ctx);
        if (!layer) wms_switchLayers(ctx, wfs_variable(ctx, "Auskunft.Planart->Layerliste"));
        IOpprintf("Zoom auf BBOX und entsprechende Objekte ausw\xc3\xa4hlen\n");
        char command[400];
        std::snprintf(command, sizeof command, "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/%f YLOW/%f XHIGH/%f YHIGH/%f\n",
                      q.x1, q.y1, q.x2, q.y2);
        wfs_runCommand(ctx, command);
        wms_noteOwnLoadsAfter(ctx);
    }
    bool found = false;
    std::vector<WfsClass> classes = wfs_classes(ctx, found);
    if (!found)
        IOpprintf("Klassensegmnt bestimmen\n");
    if (q.allTypes) {
        q.types.clear();
        bool any = false;
        for (const WfsClass& c : classes)
            if (!ogc_listHasItem(q.types, c.name)) append(q.types, c.name, any);
    }
    // A request that names no class at all is refused; of several names the known ones are answered.
    if (std::string unknown = wfs_unknownTypes(classes, q.types); unknown == q.types) {
        wfs_writeException(out, 10, unknown);
        return;
    }
    // A comparison on a property that none of the asked types has would answer nothing, as if none matched.
    for (const WfsComparison& cmp : q.comparisons) {
        bool known = cmp.property == "Keys" || cmp.property.rfind('$', 0) == 0; // Keys and attribute paths
        for (const WfsClass& c : classes) {
            if (known || !ogc_listHasItem(q.types, c.name)) continue;
            for (const WfsComponent& k : wfs_components(c.object))
                known = known || (wfs_componentKind(k.name) == WfsComponentKind::Attribute &&
                                  (k.label == cmp.property || k.name.substr(5) == cmp.property));
        }
        if (!known) {
            wfs_writeException(out, 14, cmp.property);
            return;
        }
    }
    // A literal that is no value of its property's type (a date that is none, a number that is none) would
    // be compared as a text and answer something: it is refused.
    for (const WfsComparison& cmp : q.comparisons)
        for (const WfsClass& c : classes) {
            if (!ogc_listHasItem(q.types, c.name)) continue;
            for (const WfsComponent& k : wfs_components(c.object)) {
                if (wfs_componentKind(k.name) != WfsComponentKind::Attribute) continue;
                std::string path = k.name.substr(5);
                if (k.label != cmp.property && path != cmp.property) continue;
                std::string type = wfs_attributeTypes(ctx, c, {path})[path];
                if (!wfs_literalFits(type, cmp.literal)) {
                    wfs_writeException(out, 16, "'" + cmp.literal + "' (" + cmp.property + ", " + type + ")");
                    return;
                }
            }
        }
    DBSegment* classSegment = DBsegmentFromID(ctx, 65100);
    WfsTemplate t("WFS_FEATURE_1_1_0");
    out.begin("text/xml", 200, "OK");
    if (!t.has(20)) {
        out.write("<html><body>Error: XML not found</body></html>");
        return;
    }
    std::string address = wfs_serviceAddress(ctx, layer ? "/ogc_wfs/" + *layer + "?" : std::string("/ogc_wfs?"));
    if (address == "Fehler") {
        out.write("<html><body>Error: WebServer not initialised</body></html>");
        return;
    }

    // Each class selects its objects among those of the box (each class anew, so that one class's keys do
    // not narrow the next one's), and the features that pass the filter are counted or written.
    std::vector<std::string> wanted = wfs_splitComma(q.types);
    auto isWanted = [&](const std::string& name) {
        for (const std::string& w : wanted)
            if (w == name)
                return true;
        return false;
    };
    // The plain service reads the objects of each class itself, so that no selection or selectability left
    // by other requests changes its answer; the layer form selects among the layer it switched on.
    auto objectsOf = [&](const WfsClass& c) {
        std::vector<DBObject*> list;
        if (!layer) {
            double b[4] = {q.x1, q.y1, q.x2, q.y2};
            return wfs_objectsOfClass(ctx, c, q.box ? b : nullptr);
        }
        if (q.box) DBselectObjectsByArea(ctx, 2, q.x1, q.y1, q.x2, q.y2);
        if (c.keys.empty())
            DBselectObjectsByKeylist(ctx, q.box ? 3 : 2, nullptr, 0);
        else
            DBselectObjectsByKeylist(ctx, q.box ? 3 : 2, c.keys.data(), 1);
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (DBownerOfObject(o) != classSegment) list.push_back(o);
        return list;
    };
    std::vector<std::vector<DBObject*>> objects;
    for (const WfsClass& c : classes)
        objects.push_back(isWanted(c.name) ? objectsOf(c) : std::vector<DBObject*>{});
    WfsFeatureWriter writer(ctx, t, q, layer != nullptr);
    bool plain = q.comparisons.empty() && q.code != FILTER_OBJECT_ID && !q.hasProperties;
    auto walk = [&](WfsAnswer* target) {
        long n = 0;
        for (std::size_t k = 0; k < classes.size(); ++k) {
            const WfsClass& c = classes[k];
            if (!isWanted(c.name) || n == q.maxFeatures) continue;
            std::vector<WfsComponent> components = wfs_components(c.object);
            for (DBObject* o : objects[k]) {
                // Without a filter the full form writes every object that has a class: counting needs no
                // feature.
                if (n == q.maxFeatures) break;
                // The counting walk takes the extent of every feature into the collection's envelope.
                if (!target && plain) {
                    if (DBclassObjectOfObject(o)) {
                        ++n;
                        writer.include(o);
                    }
                    continue;
                }
                if (writer.feature(o, c, components, target)) {
                    ++n;
                    if (!target) writer.include(o);
                }
            }
        }
        return n;
    };
    long count = walk(nullptr);
    out.write(collectionHead(t, address, q.types, count));
    if (!q.hits) {
        IOpprintf("Objekte schreiben\n");
        writer.writeBounds(ctx, out);
        walk(&out);
        IOpprintf("!\n");
    }
    out.write(t.fill(11, {}));
}

} // namespace

std::string wfs_featureCollection(WorkFile* ctx, const std::vector<DBObject*>& objects, std::size_t& unserved) {
    unserved = 0;
    bool found = false;
    std::vector<WfsClass> classes = wfs_classes(ctx, found);
    std::vector<std::pair<const WfsClass*, DBObject*>> features;
    std::string types;
    bool any = false;
    for (DBObject* o : objects) {
        DBObject* cls = DBclassObjectOfObject(o);
        auto c = std::find_if(classes.begin(), classes.end(),
                              [&](const WfsClass& k) { return k.object == cls && !k.keys.empty(); });
        if (c == classes.end()) {
            ++unserved;
            continue;
        }
        features.emplace_back(&*c, o);
        if (!ogc_listHasItem(types, c->name)) append(types, c->name, any);
    }
    WfsTemplate t("WFS_FEATURE_1_1_0");
    WfsTextAnswer out;
    WfsFeatureQuery q;
    WfsFeatureWriter writer(ctx, t, q, false);
    for (const auto& [c, o] : features)
        writer.include(o);
    out.write(collectionHead(t, wfs_serviceAddress(ctx, "/ogc_wfs?"), wfs_convertedName(types),
                             static_cast<long>(features.size())));
    writer.writeBounds(ctx, out);
    for (const auto& [c, o] : features)
        writer.feature(o, *c, wfs_components(c->object), &out);
    out.write(t.fill(11, {}));
    return out.body;
}

void wfs_getFeature(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out) {
    run(ctx, request, out, nullptr);
}

void wfs_getLayerFeature(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string& layer) {
    run(ctx, request, out, &layer);
}

} // namespace webgate::ogc
