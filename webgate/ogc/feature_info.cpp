/*
 * Answers a click on a rendered map: finds the objects under the pixel and describes them as HTML,
 * JSON, plain text or GML, or hands the click to a command waiting in the session.
 * wms_getFeatureInfo drives this; it switches layers and reloads data in the work file first,
 * because wms_objectsAt searches what is loaded there. The HTML page is put together from numbered
 * message texts, with values set in by position. A class may supply its own page, body or menu
 * through its methods; otherwise the attributes of class and object are listed.
 */
#include "feature_info.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "area_rings.h"
#include "core.h"
#include "extdb.h"
#include "getmap_commands.h"
#include "layers.h"
#include "wfs_getfeature.h"

namespace webgate::ogc {

namespace {

const char* kTemplate = "WMS_FEATURE_1_3_0";

std::string piece(int number) {
    // The core's text is copied and freed here. A missing text becomes an empty string, so the
    // page lacks that fragment but is still written.
    char* t = SYSmessageString(kTemplate, number, 0);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

// Fills "%s" and "%d" with the values in order ("%%" is "%").
std::string fill(const std::string& text, const std::vector<std::string>& values) {
    // Values go in as they are and are not scanned again, so a "%" inside one is harmless, but
    // HTML must be escaped before the call. Placeholders beyond the last value become empty and
    // surplus values are ignored. "%s=%d%%" with {"a", "5"} gives "a=5%".
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
            out += next < values.size() ? values[next] : "";
            ++next;
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string html(const std::string& s) { return ogc_xmlEscape(s); }

std::string attribute(DBItem* item, const std::string& path) {
    // A missing attribute and an empty one both come back as "", so callers cannot tell them
    // apart.
    char* v = DBreturnAttributeValue(item, path.c_str());
    std::string s = v ? v : "";
    Free(v);
    return s;
}

// One info element, copied out of the core. `classBlock` marks an element for which the core gives
// a block class name; the attribute table leaves such elements of an object out.
struct Info {
    std::string name, value;
    int kind = 0;
    bool classBlock = false;
};

std::vector<Info> infoElements(DBObject* object) {
    std::vector<Info> out;
    // No object, as for an object without a class, gives an empty list.
    for (DBInfo* i = object ? DBfirstInfoElementOfObject(object) : nullptr; i; i = DBnextInfoElementOfObject(i)) {
        char name[256] = "";
        char value[2048] = "";
        InfoSettings s{};
        s.name = name;
        s.nameCapacity = sizeof name;
        s.value = value;
        s.valueCapacity = sizeof value - 1;
        if (DBreturnInfoSettings(i, &s) != 0)
            continue;
        // The reported length is not trusted to fit the buffer: a length of 5000 is cut to index
        // 2047, the last byte, which the capacity given above left free for the closing zero.
        value[std::min<std::size_t>(s.valueLength, sizeof value - 1)] = 0;
        bool classBlock = DBclassNameOfBlock(reinterpret_cast<DBItem*>(i)) != nullptr;
        // A number of the binary kinds is shown as its decimal text, as the language reads it.
        int kind = s.kind & 0xFF;
        if ((kind >= INFO_SHORT && kind <= INFO_BYTE) || kind == INFO_DOUBLE)
            out.push_back({name, attribute(i, "$value"), s.kind, classBlock});
        else
            out.push_back({name, value, s.kind, classBlock});
    }
    return out;
}

// One row of the attribute table: label and value cut to 200 characters; a value of kind 13 in an answer
// asked for as "text/html" is a link ("C:\…" as a file URL).
std::string attributeRow(const std::string& label, std::string value, int kind, bool links) {
    // The cut comes before the escaping; the other way round it could split an entity such as
    // "&amp;".
    std::string l = label.substr(0, 200);
    value = value.substr(0, 200);
    std::string shown = html(value);
    if (kind == 13 && links) {
        std::string target = value;
        if (value.size() > 2 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' && value[2] == '\\') {
            std::replace(target.begin(), target.end(), '\\', '/');
            target = "file:///" + target;
        }
        shown = "<a href=\"" + html(target) + "\"  target=\"_blank\">" + html(value) + "</a>";
    }
    return fill(piece(9), {html(l), shown});
}

// A class method's answer as text: a number is written as such (-1: none), a text as it is.
bool runMethod(WorkFile* ctx, const std::string& line, std::string& text) {
    // A text answer is copied before it is freed. On -1 the caller's `text` stays as it was.
    CommandResult r = SYSdispatchBefehlEx(ctx, line.c_str(), 0);
    if (CR_isText(r)) {
        text = CR_text(r);
        CR_free(r);
        return true;
    }
    if (CR_number(r) == -1)
        return false;
    text = std::to_string(CR_number(r));
    return true;
}

// A name that passes can stand between double quotes in a statement without ending them. The cast
// is needed because isalnum is undefined for negative char values.
bool plainIdentifier(const std::string& name) {
    return !name.empty() && name.size() < 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The documents of an object: its class names a connection, a table, its key, name and file columns and the
// object attribute that holds the key. The names go into the statement only as plain identifiers, the key
// as a bound parameter.
std::string documentRows(WorkFile* ctx, DBObject* object, bool links) {
    auto classValue = [&](const char* name) { return attribute(object, std::string("$class.$upsearch.") + name); };
    std::string connection = classValue("USR_DOC_DATABASE"), table = classValue("USR_DOC_TABLE"),
                index = classValue("USR_DOC_INDEX"), file = classValue("USR_DOC_FILE"),
                name = classValue("USR_DOC_NAME"), holder = classValue("USR_DOC_ISA");
    // Connection and key attribute need only be present, as neither becomes part of the statement;
    // one unusable name among the others means no document rows at all.
    if (connection.empty() || holder.empty() || !plainIdentifier(table) || !plainIdentifier(index) ||
        !plainIdentifier(file) || !plainIdentifier(name))
        return {};
    ExtdbConnection* db = EXTDBgetConnection(connection.c_str());
    std::string key = attribute(object, holder);
    if (!db || key.empty())
        return {};
    // With the columns TITLE and PATH, the table DOCS and the key column OID this is: SELECT
    // "TITLE","PATH" FROM "DOCS" WHERE "OID" = ?
    std::string sql = "SELECT \"" + name + "\",\"" + file + "\" FROM \"" + table + "\" WHERE \"" + index + "\" = ?";
    const char* params[1] = {key.c_str()};
    char*** rows = nullptr;
    int count = 0, columns = 0;
    std::string out;
    if (EXTDBexternQueryString(DBgetIOpipes(ctx), db, sql.c_str(), params, 1, &rows, &count, &columns) != 0)
        return {};
    // Rows without a name or a file are passed over. Kind 13 makes attributeRow write the file as
    // a link when links are wanted.
    for (int r = 0; r < count; ++r)
        if (columns >= 2 && rows[r][0] && rows[r][1] && *rows[r][0] && *rows[r][1])
            out += attributeRow(rows[r][0], std::string("../documents/") + rows[r][1], 13, links);
    EXTDBfreeResults(rows, count, columns);
    return out;
}

std::string objectRef(DBObject* object) {
    char ref[40] = "";
    SYSformatObjectRef(reinterpret_cast<DBItem*>(object), ref);
    return ref;
}

} // namespace

// The menu text comes in pairs of lines, first a link, then "group|subgroup|item". Entries follow
// their order in the text, and a heading is written when its name differs from the entry before,
// so entries of one group must stand together to share it.
std::string wms_objectMenu(const std::string& text) {
    if (text.size() <= 1)
        return {};
    struct Entry {
        std::string link, group, subgroup, item;
    };
    std::vector<Entry> entries;
    std::vector<std::string> lines;
    // A text that ends with a line break yields one more, empty line; it has no partner and the
    // pairing below ignores it.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    for (std::size_t i = 0; i + 1 < lines.size() && entries.size() < 20; i += 2) {
        std::vector<std::string> parts = wms_splitList(lines[i + 1], '|');
        // Missing parts become empty and extra ones are dropped: "Edit|Move" gives "Edit", "Move"
        // and "".
        parts.resize(3);
        entries.push_back({lines[i], parts[0], parts[1], parts[2]});
    }
    std::string out = piece(561) + piece(562);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string link = html(e.link);
        // A name of one character, such as "-", writes no heading and so can mark a level as
        // unused.
        if (e.group.size() > 1 && (i == 0 || e.group != entries[i - 1].group))
            out += fill(piece(563), {html(e.group)}) + piece(562);
        if (e.subgroup.size() > 1 && (i == 0 || e.subgroup != entries[i - 1].subgroup))
            out += fill(piece(564), {link, html(e.subgroup)}) + piece(562);
        if (e.item.size() > 1)
            out += fill(piece(564), {link, html(e.item)}) + piece(565);
        // Looks ahead to the next entry: if both its subgroup and its group differ, these pieces
        // go out twice, once for each level. The last entry has no successor; the return below
        // writes its ending.
        if (i + 1 < entries.size() && entries[i + 1].subgroup != e.subgroup)
            out += piece(566) + piece(565);
        if (i + 1 < entries.size() && entries[i + 1].group != e.group)
            out += piece(566) + piece(565);
    }
    return out + piece(566) + piece(567);
}

void wms_clickedPoint(const WmsRequest& r, double& px, double& py) {
    // I and J name a pixel; the point a client means is its centre (its corner lies on the border of the
    // neighbour pixels, and a click next to an edge would name the object beyond it).
    px = r.x1 + (r.x2 - r.x1) * (r.i + 0.5) / r.width;
    // J counts downwards from the upper edge, so it is taken off y2. For a box from 0 to 1000 in
    // both directions and 100 by 100 pixels, I=0 and J=0 give the point (5, 995). Width and height
    // must not be 0.
    py = r.y2 - (r.y2 - r.y1) * (r.j + 0.5) / r.height;
}

// Searches twice: areas through the work file's selection list, with a rectangle shrunk to the
// point, then lines and points through the identify call within `radius`. The selection list is
// overwritten on the way. The result is ordered by nearness and holds no object twice.
std::vector<DBObject*> wms_objectsAt(WorkFile* ctx, double px, double py, double radius, int featureCount) {
    struct Hit {
        DBObject* object;
        double distance;
        // Stays 0 for lines and points, so one lying exactly at `radius` still sorts before the
        // areas.
        double size = 0; // of an area
    };
    std::vector<Hit> hits;
    // An area is found by the point inside it (its holes left out); its boundary near the point does not
    // name it. Lines and points within the range go before the areas under them, the smaller of two areas
    // (a building on its parcel) before the larger.
    DBselectObjectsByArea(ctx, 2, px, py, px, py);
    std::vector<DBObject*> areas;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        std::vector<AreaRing> rings = ogc_areaRings(o);
        if (rings.empty()) continue;
        // Noted whether or not the point is inside: an area clicked in its hole must not come back
        // through its boundary in the second search.
        areas.push_back(o);
        std::vector<AreaPolygon> polygons = ogc_areaPolygons(rings);
        // An area counts as being at the full radius. With a radius of 10, a line at distance 3, a
        // building of size 200 and its parcel of size 900 come out in this order.
        if (ogc_areaContains(polygons, px, py)) hits.push_back({o, radius, ogc_areaSize(polygons)});
    }
    int count = 100;
    std::vector<DBPoint*> points(100);
    std::vector<uint32_t> flags(100);
    std::vector<double> xs(100), ys(100);
    DBidentifyObjectUsingPath(ctx, px, py, radius, &count, IDK_STRINGS, points.data(), flags.data(),
                              xs.data(), ys.data(), 0);
    // The second bound keeps the loop inside the arrays should the call report more points than
    // they hold.
    for (int k = 0; k < count && k < 100; ++k) {
        // A found point belongs to an element and that to the object, hence two steps up; a point
        // without either is skipped. An object met through several points is taken once, with the
        // distance of the first.
        DBItem* element = points[k] ? DBowner(reinterpret_cast<DBItem*>(points[k])) : nullptr;
        auto* object = reinterpret_cast<DBObject*>(element ? DBowner(element) : nullptr);
        if (!object ||
            std::any_of(hits.begin(), hits.end(), [&](const Hit& h) { return h.object == object; }) ||
            std::find(areas.begin(), areas.end(), object) != areas.end())
            continue;
        if (!ogc_areaRings(object).empty())
            continue; // an area whose extent misses the point does not contain it
        hits.push_back({object, GEOdistance(px, py, xs[k], ys[k])});
    }
    // The farthest objects go first when there are more than the feature count.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.size < b.size);
    });
    // A negative count is treated as 0 and leaves no hits.
    if (static_cast<int>(hits.size()) > featureCount)
        hits.resize(static_cast<std::size_t>(std::max(featureCount, 0)));
    std::vector<DBObject*> out;
    for (const Hit& h : hits)
        out.push_back(h.object);
    return out;
}

int wms_listContains(const std::string& list, const std::string& name) {
    for (const std::string& item : wms_splitList(list))
        if (strcasecmp(item.c_str(), name.c_str()) == 0)
            return 1;
    return 0;
}

// Looks in the class and then up through its superclasses, so an inherited method counts. A class
// that is its own superclass ends the walk, and the limit of 64 levels ends any longer circle.
// Without a class the answer is 0.
int wms_classHasMethod(DBObject* cls, const char* name) {
    for (int depth = 0; cls && depth < 64; ++depth) {
        if (DBinfoElementOfObjectByName(cls, name))
            return 1;
        DBObject* up = DBclassSuperOfClass(cls);
        if (up == cls)
            break;
        cls = up;
    }
    return 0;
}

// Turns the request's parameters into switches for a class method's command line. Each one starts
// with a blank, so the result can be appended directly to a command: a key DEBUG without a value
// adds " /DEBUG".
std::string wms_appendRequestArguments(const QueryPairs& query) {
    std::string out;
    for (const auto& [key, value] : query) {
        if (key.empty())
            continue;
        if (value.empty()) {
            // A bare switch is a plain word the interpreter evaluates: "(" or "%" would call a function or
            // read a variable, so such a key is left out like one with a blank.
            if (key.find_first_of(" \t\r\n\"/()%") == std::string::npos)
                out += " /" + key;
            continue;
        }
        std::string word = wms_quotedSwitch(key.c_str(), value);
        // A blank, quote or slash in the key would end the switch early or begin another, so such
        // a pair is left out.
        if (!word.empty() && key.find_first_of(" \r\n\"/") == std::string::npos)
            out += " " + word;
    }
    return out;
}

FeatureInfoAnswer wms_getFeatureInfo(WorkFile* ctx, const WmsRequest& r, const QueryPairs& query,
                                     const FeatureInfoHooks& hooks) {
    FeatureInfoAnswer a;
    // With 0 no object is kept, and the request gets the answer for an empty spot.
    int featureCount = std::clamp(r.featureCount, 0, 100);
    // Escaped once here, as it goes into many page pieces and fill does not escape.
    std::string address = html(ogc_variableText(ctx, "WMS.Adress"));
    std::string layers = r.queryLayers;
    int legend = 0;
    std::string frame;
    // Works on the copy of the layer list, so the request itself stays unchanged. A set `legend`
    // means that the click is meant for a waiting command and no objects are queried.
    wms_extractPseudoLayers(layers, r.styles, legend, frame);
    std::string format = r.infoFormat;
    bool json = strcasecmp(format.c_str(), "application/json") == 0;
    bool text = strcasecmp(format.c_str(), "text/plain") == 0;
    bool gml = strcasecmp(format.c_str(), "application/vnd.ogc.gml") == 0;
    // Tested before layers are switched and data is reloaded, so a refused request causes neither.
    // Later code relies on it and calls the hooks without testing them again.
    if ((legend && !hooks.click) || (!legend && (json || text) && !hooks.describe))
        return {501, "Not Implemented", "text/html; charset=utf-8",
                legend ? "<html><body>Klickmodus nicht verfügbar</body></html>"
                       : "<html><body>INFO_FORMAT " + html(format) + " ist nicht verfügbar</body></html>"};
    char login[100] = "";
    DBgetLogin(ctx, login, sizeof login);
    // The rights come before the switching, so that layers are switched from the filtered list. An
    // empty login is passed as none.
    wms_filterLayersByRights(ctx, layers, 1, *login ? login : nullptr);
    wms_switchLayers(ctx, layers);
    char reload[300];
    // The extent is that of the whole map, not just the surroundings of the click.
    std::snprintf(reload, sizeof reload, "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/%f YLOW/%f XHIGH/%f YHIGH/%f",
                  r.x1, r.y1, r.x2, r.y2);
    int status = 0;
    CR_free(SYSdispatchBefehlDirect(ctx, reload, &status));
    CR_free(SYSdispatchBefehlDirect(ctx, "AuskunftWorkproc RESELECT", &status));

    double px, py;
    wms_clickedPoint(r, px, py);
    if (legend) {
        // The point goes to the command waiting in the session (a point for M_CLICK_P, else just the click).
        char point[120] = "";
        // A command that waits for a point gets a line such as "#P 5.000000 995.000000"; another
        // one gets an empty text.
        if (frame.find("M_CLICK_P") != std::string::npos)
            std::snprintf(point, sizeof point, "#P %f %f\n", px, py);
        if (!hooks.click(point))
            return {404, "Not Found", "text/html; charset=utf-8",
                    "<html><body>Kein wartender Befehl in dieser Sitzung</body></html>"};
        a.body = "<html><head><title>Ok</title></head><body>Ok</body></html>";
        return a;
    }
    double metresPerPixel = (r.x2 - r.x1) / r.width;
    // The range is in pixels, so the catch distance looks the same at every scale: 1000 units
    // across 500 pixels are 2 per pixel, and a range of 20 gives a radius of 40.
    double radius = DBgetVariableLong(ctx, "WMS.identifyRange", 20, 8) * metresPerPixel;
    // If no layer is left after the filtering, nothing is searched, whatever the work file holds.
    std::vector<DBObject*> objects = layers.empty() ? std::vector<DBObject*>{} : wms_objectsAt(ctx, px, py, radius, featureCount);
    IOwprintf(DBgetIOpipes(ctx), "Anzahl Punkte im Infobereich %.2fm um (%.2f,%.2f): %d\n", metresPerPixel * 20, px,
              py, static_cast<int>(objects.size()));
    // This comes before the tests for an empty result, so GML is answered with a feature
    // collection even when nothing was hit.
    if (gml) {
        // The features under the point as the feature service writes them; what is no feature type is said.
        std::size_t unserved = 0;
        a.media = "application/vnd.ogc.gml; charset=utf-8";
        a.body = wfs_featureCollection(ctx, objects, unserved);
        if (unserved)
            IOwprintf(DBgetIOpipes(ctx), "%d Objekte ohne Objektart nicht ausgegeben\n", static_cast<int>(unserved));
        return a;
    }
    if (objects.empty() && (json || text)) {
        // Nothing under the point, in the form asked for.
        a.media = json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
        a.body = json ? "{\"Object\":[]}" : "";
        return a;
    }
    if (objects.empty()) {
        IOwprintf(DBgetIOpipes(ctx), "Empty: %s\n", address.c_str());
        a.body = fill(piece(13), {address});
        return a;
    }
    std::string args = wms_appendRequestArguments(query);
    if (objects.size() == 1) {
        DBObject* cls = DBclassObjectOfObject(objects[0]);
        std::string page;
        // A single object's class may supply the entire page. It is accepted only if it looks like
        // one, with a head or the dialog element; otherwise the usual output follows. As this
        // stands before the JSON and text branch, such a page is sent for those formats too.
        if (cls && wms_classHasMethod(cls, "F18") &&
            runMethod(ctx, "ClassExec 18 ID/" + objectRef(objects[0]) + " /FULLHTML" + args, page) &&
            (page.find("<head>") != std::string::npos || page.find("<div id=\"dialog\"") != std::string::npos)) {
            a.media = "text/html";
            a.body = page;
            return a;
        }
    }
    if (json || text) {
        a.media = json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
        a.body = json ? "{\"Object\":[" : "";
        // The objects are joined by commas for JSON, as in {"Object":[a,b]}, and written one after
        // the other for text. The second argument of the hook tells the form, 2 for JSON and 1 for
        // text.
        for (std::size_t k = 0; k < objects.size(); ++k)
            a.body += (json && k ? "," : "") + hooks.describe(objects[k], json ? 2 : 1);
        if (json)
            a.body += "]}";
        return a;
    }
    // Other formats that reach this point get the same page, but with file names as plain text.
    bool links = strcasecmp(format.c_str(), "text/html") == 0;
    const char* flag = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    std::string language = flag ? flag : "";
    a.body = fill(piece(1), std::vector<std::string>(8, address));
    std::vector<bool> done(objects.size(), false);
    int number = 0;
    // Gathers the objects of one class under one heading, placed where the nearest of them stands.
    // Classes A, B, A give a heading A with objects 0 and 2, then B with object 1. Objects without
    // a class share one heading.
    for (std::size_t g = 0; g < objects.size(); ++g) {
        if (done[g])
            continue;
        DBObject* cls = DBclassObjectOfObject(objects[g]);
        std::string className = cls ? attribute(objects[g], "$altname") : "Unbekannt";
        if (cls && className.empty())
            if (const char* name = DBclassNameOfClass(cls))
                className = name;
        std::vector<std::size_t> group;
        for (std::size_t k = g; k < objects.size(); ++k)
            if (!done[k] && DBclassObjectOfObject(objects[k]) == cls)
                group.push_back(k);
        IOwprintf(DBgetIOpipes(ctx), "Anzahl gleicher(%s) %d, Header ausgeben\n", className.c_str(),
                  static_cast<int>(group.size()));
        ++number;
        std::string n = std::to_string(number);
        a.body += fill(piece(3), {html(className), n, n, n, n, address});
        for (std::size_t k : group) {
            // Marked before anything else, because the paths below may leave early and the outer
            // loop must still not meet the object again.
            done[k] = true;
            DBObject* object = objects[k];
            if (cls && wms_classHasMethod(cls, "F18")) {
                std::string body, head;
                std::string ref = objectRef(object);
                // A failed or empty answer falls through to the attribute table. The method's text
                // is HTML already and goes in unescaped; the header is asked for only once there
                // is a body, and may stay empty.
                if (runMethod(ctx, "ClassExec 18 ID/" + ref + " /HTML" + args, body) && !body.empty()) {
                    runMethod(ctx, "ClassExec 18 ID/" + ref + " /HTML_Header" + args, head);
                    a.body += fill(piece(5), {head, n, n, n, n, address}) + piece(11) + body + piece(12) + piece(6);
                    continue;
                }
            }
            std::vector<Info> classInfo = infoElements(cls);
            std::vector<Info> own = infoElements(object);
            // Without attributes on either side the object gets no block at all, so its documents
            // are not looked up either.
            if (classInfo.empty() && own.empty())
                continue;
            a.body += fill(piece(5), {"", n, n, n, n, address}) + fill(piece(7), {n});
            std::string menu;
            // An answer made up of digits and "-" alone, such as "12" or "-3", is a number that
            // runMethod turned into text, not a menu.
            if (cls && wms_classHasMethod(cls, "F12") &&
                runMethod(ctx, "ClassExec 12 ID/" + objectRef(object) + " MENU2", menu) && menu.size() > 1 &&
                !std::all_of(menu.begin(), menu.end(), [](char ch) { return ch == '-' || std::isdigit(static_cast<unsigned char>(ch)); }))
                a.body += wms_objectMenu(menu);
            // Class attributes: "ELN.A_<language><name>" names an attribute in the session's language, "ELN.A<name>"
            // one for every language unless the language's own element exists; the element's value is the label.
            std::string prefixLang = "ELN.A_" + language;
            std::vector<std::string> shown; // attributes the class rows gave: not listed again below
            for (const Info& i : classInfo) {
                if (i.value.empty() || i.value[0] == '.')
                    continue;
                std::string attr;
                // With the language "EN", "ELN.A_ENHEIGHT" labels the attribute HEIGHT, and
                // "ELN.AHEIGHT" does so if the first is absent. Without a language this branch
                // must not run, since its prefix would match the elements of all languages. An "_"
                // in sixth place here marks another language's label.
                if (!language.empty() && i.name.rfind(prefixLang, 0) == 0) {
                    attr = i.name.substr(prefixLang.size());
                } else if (i.name.rfind("ELN.A", 0) == 0 && i.name.size() > 5 && i.name[5] != '_') {
                    attr = i.name.substr(5);
                    if (!language.empty() && std::any_of(classInfo.begin(), classInfo.end(),
                                                         [&](const Info& o) { return o.name == prefixLang + attr; }))
                        continue;
                } else {
                    continue;
                }
                // Kind 0 means that these values are never written as links.
                a.body += attributeRow(i.value, attribute(object, attr), 0, links);
                shown.push_back(attr);
            }
            // The property names of the request limit this list alone; the class rows above and
            // the document rows below are written regardless.
            for (const Info& i : own)
                if (!i.classBlock && std::find(shown.begin(), shown.end(), i.name) == shown.end() &&
                    (r.propertyName.empty() || wms_listContains(r.propertyName, i.name)))
                    a.body += attributeRow(i.name, i.value, i.kind, links);
            a.body += documentRows(ctx, object, links);
            // Ends the object's block opened by pieces 5 and 7; piece 4 below follows once per
            // class.
            a.body += piece(8) + piece(6);
        }
        a.body += piece(4);
    }
    IOwprintf(DBgetIOpipes(ctx), "Query ausgegeben\n");
    a.body += piece(10) + piece(2);
    IOwprintf(DBgetIOpipes(ctx), "Footer ausgegeben\n");
    return a;
}

} // namespace webgate::ogc
