/*
 * Builds the capabilities documents of the map service, three XML versions and one JSON form, by
 * filling numbered message pieces with values from the work file's variables. The XML writers
 * start with documentStart, which leaves an error page when a basic setting is absent, then append
 * pieces in document order and set ok last. Boxes are gathered in the map's own CRS, x first, and
 * pass through wms_transformBox for other systems. The values handed to wms_fillPiece must stand
 * in the order the piece's placeholders expect. The remaining functions bring CRS names and boxes
 * into the form used here.
 */
#include "capabilities.h"

#include <proj.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "core.h"
#include "epsg.h"
#include "getmap_request.h"
#include "layers.h"

namespace webgate::ogc {

namespace {

std::string xmlEscape(const std::string& s) { return ogc_xmlEscape(s); }

// Missing or blank text gives an empty string, which documentStart takes as a missing document and
// later callers append as nothing. Other pieces end in exactly one line break, however many the
// message text carried, so they can be strung together.
std::string piece(const char* section, int number) {
    char* t = SYSmessageString(section, number, 0);
    std::string s = t ? t : "";
    Free(t);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s.empty() ? s : s + "\n";
}

// The word "Fehler" stands for an unset variable, so callers compare with it and can tell unset
// from set but empty.
std::string variable(WorkFile* ctx, const std::string& name) { return ogc_variableText(ctx, name, "Fehler"); }

// Ten significant digits without trailing zeros: 5812345.6789 becomes 5812345.679, so a projected
// coordinate with seven digits before the point keeps its millimetres.
std::string number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// "EPSG::25832" and "EPSG:25832" are the map's CRS as it stands; another name goes through the code table.
std::string epsgOfSystem(WorkFile* ctx, const std::string& epsgFile, const std::string& srs, std::string& axis) {
    if (srs.rfind("EPSG:", 0) == 0) {
        // The axis order of the system's definition, not the table's word for it.
        std::size_t colon = srs.rfind(':');
        // Taking the text after the last colon drops the empty part of the double-colon spelling,
        // so both end as EPSG:25832.
        std::string code = "EPSG:" + srs.substr(colon + 1);
        axis = ogc_axisOrder(code);
        return code;
    }
    if (srs == "GEO") {
        axis = "yx";
        return "EPSG:4326";
    }
    int params[2] = {DBgetVariableLong(ctx, ("WMS.Parameter." + srs + ".0").c_str(), 0, 8),
                     DBgetVariableLong(ctx, ("WMS.Parameter." + srs + ".1").c_str(), 0, 8)};
    std::string code;
    ogc_epsgForSystem(ctx, epsgFile, srs.c_str(), params, 2, code, axis);
    return code;
}

// The CRSs a version announces, each with its axis order: 1.3.0 the map's own, the codes of the table (in its
// order, each once) and CRS:84 (longitude first), each in the axis order of its definition in PROJ's
// database, whatever the table's word says; 1.1.1 the map's own and EPSG:4326, both x first, as 1.1.1 has
// every system.
std::vector<std::pair<std::string, std::string>> crsList(const std::string& file, const std::string& own,
                                                         bool v111 = false) {
    // The map's own CRS is entry 0 in both lists; the 1.1.1 writer relies on that when it starts
    // at entry 1.
    std::vector<std::pair<std::string, std::string>> list = {{own, v111 ? "xy" : ogc_axisOrder(own)}};
    std::set<std::string> seen = {own};
    if (v111) {
        if (seen.insert("EPSG:4326").second) list.emplace_back("EPSG:4326", "xy");
        return list;
    }
    // A file that cannot be opened yields no words, and the list is then the map's own CRS and
    // CRS:84.
    std::ifstream in(file);
    std::vector<std::string> words;
    for (std::string w; in >> w && w != "---END---";)
        words.push_back(w);
    // The table is read in groups of three words with the code in the middle. Other words in that
    // place and codes already seen, the map's own among them, are passed over. An incomplete last
    // group still counts if its code is there: of five words, those at 1 and 4 are read.
    for (std::size_t i = 0; i + 1 < words.size(); i += 3) {
        std::string code = words[i + 1];
        if (code.rfind("EPSG:", 0) == 0 && seen.insert(code).second)
            list.emplace_back(code, ogc_axisOrder(code));
    }
    if (seen.insert("CRS:84").second) list.emplace_back("CRS:84", "xy");
    return list;
}

// The checks every XML document starts with, and its first piece. False with the error page in `doc`.
bool documentStart(WorkFile* ctx, const char* cap, std::string& doc, std::string& address, std::string& srs,
                   bool& ok, const std::string& ownAddress) {
    // Stays false until the calling writer has added its last piece, so an early return reports
    // failure and the document is then the error page.
    ok = false;
    doc = piece(cap, 1);
    if (doc.empty()) {
        doc = "<html><body>Error: XML not found</body></html>";
        return false;
    }
    address = variable(ctx, "WMS.Adress");
    // A configured address wins; the caller's address stands in when WMS.Adress is unset.
    if (address == "Fehler" && !ownAddress.empty())
        address = ownAddress;
    if (address == "Fehler") {
        doc = "<html><body>Error: WMS not initialised</body></html>";
        return false;
    }
    srs = variable(ctx, "WMS.SRS");
    if (srs == "Fehler") {
        doc = "<html><body>Error: SRS not initialised</body></html>";
        return false;
    }
    return true;
}

// The current plan type's name: the text after the last "." of "auskunft.planart"; empty when unset.
std::string planTypeName(WorkFile* ctx) {
    std::string planType = variable(ctx, "auskunft.planart");
    if (planType == "Fehler")
        planType = "";
    if (std::size_t dot = planType.rfind('.'); dot != std::string::npos)
        planType = planType.substr(dot + 1);
    return planType;
}

// An unset list gives no layers rather than an error, so a document is still written. Empty
// entries, such as a doubled separator may leave, are dropped.
std::vector<std::string> planTypeLayers(WorkFile* ctx) {
    std::string layers = variable(ctx, "Auskunft.Planart->Layerliste");
    std::vector<std::string> out;
    if (layers != "Fehler")
        for (const std::string& layer : wms_splitList(layers))
            if (!layer.empty())
                out.push_back(layer);
    return out;
}

// Boxes are xmin, ymin, xmax, ymax. While any is false the extent is copied and not merged, so the
// caller may pass an uninitialised box; later extents can only push the edges outward.
void widen(double box[4], bool& any, const double e[4]) {
    if (!any) {
        for (int i = 0; i < 4; ++i)
            box[i] = e[i];
        any = true;
        return;
    }
    box[0] = std::min(box[0], e[0]), box[1] = std::min(box[1], e[1]);
    box[2] = std::max(box[2], e[2]), box[3] = std::max(box[3], e[3]);
}

} // namespace

// Joins the extents of the objects in the segments that the layer's directory list names. The box
// is written when at least one usable extent was found; on false it is untouched and may be
// uninitialised, so callers must test the result before they read it.
bool wms_layerExtent(WorkFile* ctx, const std::string& layer, double box[4]) {
    // A layer may borrow another definition through its reference variable; when that is unset or
    // empty, the layer's own variables are used.
    std::string base = variable(ctx, ("Auskunft.Planart->Layer." + layer + ".reference").c_str());
    if (base == "Fehler" || base.empty()) base = "Auskunft.Planart->Layer." + layer;
    std::string directories = variable(ctx, (base + ".Verzeichnis").c_str());
    if (directories == "Fehler") return false;
    bool any = false;
    for (const std::string& item : wms_splitList(directories)) {
        // A segment by its number; the plan register's names name no segment of their own.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 5)
            continue;
        // The tests above leave one to five digits, at most 99999, so atoi cannot overflow.
        DBSegment* segment = DBsegmentFromID(ctx, std::atoi(item.c_str()));
        for (DBObject* o = segment ? DBfirstObjectOfSegment(segment) : nullptr; o;
             o = DBnextObjectOfSegment(o)) {
            ExtentRect r{};
            // The negated comparison also drops extents that hold NaN, not just reversed ones.
            // Equal limits pass, so a single point or an axis-parallel line still counts as data.
            if (DBreturnExtent(o, &r) != 0 || !(r.xmin <= r.xmax && r.ymin <= r.ymax)) continue;
            double e[4] = {r.xmin, r.ymin, r.xmax, r.ymax};
            widen(box, any, e);
        }
    }
    return any;
}

void wms_serviceBox(WorkFile* ctx, double box[4]) {
    // The configured box, widened by the data of every layer: a client that zooms to the service's box
    // finds every layer's data in it.
    bool any = false;
    double set[4] = {DBgetVariableDouble(ctx, "WMS.xLow", 0, 8), DBgetVariableDouble(ctx, "WMS.yLow", 0, 8),
                     DBgetVariableDouble(ctx, "WMS.xHigh", 0, 8),
                     DBgetVariableDouble(ctx, "WMS.yHigh", 0, 8)};
    // The configured box takes part when it has both width and height. Otherwise the layers alone
    // decide, and if they hold no data either, the configured numbers are handed out as they are.
    if (set[0] < set[2] && set[1] < set[3]) widen(box, any, set);
    for (const std::string& layer : planTypeLayers(ctx)) {
        double e[4];
        if (wms_layerExtent(ctx, layer, e)) widen(box, any, e);
    }
    if (!any)
        for (int i = 0; i < 4; ++i)
            box[i] = set[i];
}

namespace {

void serviceBox(WorkFile* ctx, double box[4]) {
    wms_serviceBox(ctx, box);
}

// A name as a query value: letters, digits and "-._~" as they are, every other byte percent-encoded.
std::string wms_urlEncoded(const std::string& text) {
    std::string out;
    // The unsigned type keeps bytes above 127 within the range isalnum accepts and the output at
    // two hex digits, which fit b with the percent sign and the end mark. "Flur 3" becomes
    // "Flur%203".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

// The layers of the plan type with their legend style and selections (pieces 33, 40, 37, 36 of 1.3.0; the
// 1.1.1 document shares them). `a` is the escaped service address; `boxes` writes the boxes of a layer's own
// data, which it has when its segments hold any.
std::string layerPieces(WorkFile* ctx, const std::string& a, const std::string& own,
                        const std::function<std::string(const double*)>& boxes) {
    const char* cap = "XMS_CAP_1_3_0";
    std::string doc;
    double service[4];
    serviceBox(ctx, service);
    for (const std::string& layer : planTypeLayers(ctx)) {
        std::string l = xmlEscape(layer);
        doc += wms_fillPiece(piece(cap, 33), {l, l});
        double extent[4];
        // On false extent has no values, so it is read below just where own_data is true.
        bool own_data = wms_layerExtent(ctx, layer, extent);
        if (own_data) doc += boxes(extent);
        // The legend is the layer's picture at the legend's size: a 1.3.0 GetMap of its data (else of the
        // service's box) in the map's CRS, the box widened to the picture's proportions.
        const double* b = own_data ? extent : service;
        double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
        // A margin of ten per cent is added, then the side that is too short is stretched to the
        // picture's ratio of 150 to 100. A box of 300 by 100 becomes 330 by 110 and then 330 by
        // 220; one of 100 by 300 becomes 110 by 330 and then 495 by 330. The floor of 1e-9 gives a
        // single point a box with some size.
        double w = std::max(b[2] - b[0], 1e-9) * 1.1, h = std::max(b[3] - b[1], 1e-9) * 1.1;
        if (w < h * 1.5)
            w = h * 1.5;
        else
            h = w / 1.5;
        double legend[4] = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
        bool yx = ogc_axisOrder(own) == "yx";
        // A 1.3.0 request states its box in the axis order of the CRS, so a yx system gets ymin
        // first, although the box in memory is x first.
        std::string bbox = yx ? number(legend[1]) + "," + number(legend[0]) + "," + number(legend[3]) + "," +
                                    number(legend[2])
                              : number(legend[0]) + "," + number(legend[1]) + "," + number(legend[2]) + "," +
                                    number(legend[3]);
        // The layer name is percent-encoded first and XML-escaped second, since it stands in an
        // address within XML. wms_fillPiece does not scan inserted values again, so the percent
        // signs survive.
        doc += wms_fillPiece(piece(cap, 40), {l, l, "150", "100", a, xmlEscape(wms_urlEncoded(layer)), own,
                                              bbox, "150", "100"});
        std::string sels = variable(ctx, "Auskunft.Planart->Layer." + layer + ".Selektionen");
        if (sels != "Fehler")
            for (const std::string& sel : wms_splitList(sels))
                if (!sel.empty())
                    doc += wms_fillPiece(piece(cap, 37), {l, xmlEscape(sel), l, xmlEscape(sel)});
        doc += wms_fillPiece(piece(cap, 36), {});
    }
    return doc;
}

// The root layer's boxes of the old documents (pieces 12 and 13 of "XMS_CAP_1_0_0"): the geographic box as
// longitudes and latitudes, then the service box in the map's own CRS. Each is written once: a layer has at
// most one geographic box, and that box holds degrees only.
std::string oldBoxPieces(const std::string& own, const double service[4]) {
    const char* old = "XMS_CAP_1_0_0";
    std::string doc;
    // A copy, because wms_transformBox overwrites its box and the second piece needs the map's own
    // numbers. If the transformation fails, the geographic piece is left out and the other is
    // still written.
    double geo[4] = {service[0], service[1], service[2], service[3]};
    if (wms_transformBox(own, "EPSG:4326", geo))
        doc += wms_fillPiece(piece(old, 12), {number(geo[0]), number(geo[1]), number(geo[2]), number(geo[3])});
    doc += wms_fillPiece(piece(old, 13),
                         {own, number(service[0]), number(service[1]), number(service[2]), number(service[3])});
    return doc;
}

// The request part that the 1.3.0 and 1.1.1 documents share: the service's end, GetCapabilities, GetMap with
// the offered formats, GetFeatureInfo with its formats and the exception format (pieces 13 to 24 of "XMS_CAP_1_3_0").
// 1.1.1 names its own media types for the capabilities and the exceptions (pieces 20 and 24 of
// "XMS_CAP_1_0_0" in place of those of 1.3.0).
std::string requestPieces(const std::string& a, bool v111 = false) {
    const char* cap = "XMS_CAP_1_3_0";
    const char* own = v111 ? "XMS_CAP_1_0_0" : cap;
    std::string doc = wms_fillPiece(piece(cap, 13), {});
    doc += wms_fillPiece(piece(own, 20), {a});
    for (const char* media : {"image/png", "image/jpeg"})
        doc += wms_fillPiece(piece(cap, 21), {media});
    doc += wms_fillPiece(piece(cap, 22), {a});
    doc += wms_fillPiece(piece(cap, 23), {});
    for (const char* media : kWmsInfoFormats)
        doc += wms_fillPiece(piece(cap, 21), {media});
    doc += wms_fillPiece(piece(cap, 25), {a, a});
    doc += wms_fillPiece(piece(own, 24), {a});
    return doc;
}

// Turns 1.1.1 into 1_1_1, which the old document heads take as their second value.
std::string underscored(std::string version) {
    for (char& c : version)
        if (c == '.')
            c = '_';
    return version;
}

} // namespace

// An empty result means that WMS.SRS is unset; wms_crsAnnounced then answers false for every name.
std::string wms_mapCrs(WorkFile* ctx, const std::string& epsgFile, std::string& axis) {
    std::string srs = variable(ctx, "WMS.SRS");
    if (srs == "Fehler")
        return {};
    return epsgOfSystem(ctx, epsgFile, srs, axis);
}

// Uses the same crsList as the 1.3.0 and 1.1.1 documents, so the answer agrees with what those
// announce. A version text other than "1.1.1" gets the long list. Letter case does not matter:
// epsg:4326 matches EPSG:4326.
bool wms_crsAnnounced(WorkFile* ctx, const std::string& epsgFile, const std::string& version, const std::string& crs) {
    std::string axis;
    std::string own = wms_mapCrs(ctx, epsgFile, axis);
    if (own.empty())
        return false;
    auto list = crsList(epsgFile, own, version == "1.1.1");
    for (const auto& entry : list)
        if (strcasecmp(entry.first.c_str(), crs.c_str()) == 0)
            return true;
    return false;
}

// Fills printf-like placeholders with ready texts. The forms with s, d, i and f take the next
// value in turn, whatever the letter; a numbered form takes the value of that number and does not
// move the turn; a doubled percent sign gives one. Where values run out the placeholder becomes
// empty text. With the values a and b, "%2$s-%s-%s-%s" gives "b-a-b-".
std::string wms_fillPiece(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char c = text[i + 1];
        if (c == '%') {
            out += '%';
            ++i;
        } else if (c == 's' || c == 'd' || c == 'i' || c == 'f') {
            out += next < values.size() ? values[next] : "";
            ++next;
            ++i;
        } else if (c >= '1' && c <= '9') {
            std::size_t j = i + 1;
            std::size_t n = 0;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
            // A numbered placeholder needs the dollar sign and one more character, on which i is
            // left for the loop to step past. Otherwise just the percent sign is copied and the
            // digits follow as plain text, so "%20" in a piece stays "%20".
            if (j + 1 < text.size() && text[j] == '$') {
                out += n >= 1 && n <= values.size() ? values[n - 1] : "";
                i = j + 1;
            } else {
                out += text[i];
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// PROJ lists this system under the authority OGC, not under the name WMS uses; other codes pass
// unchanged.
std::string wms_projCrsName(const std::string& code) {
    return strcasecmp(code.c_str(), "CRS:84") == 0 ? "OGC:CRS84" : code;
}

// Shortens long CRS names: "urn:ogc:def:crs:EPSG::25832" becomes EPSG:25832 and
// "urn:ogc:def:crs:OGC:1.3:CRS84" becomes CRS:84. A name without EPSG, or with anything but digits
// after its last separator, comes back as it was, so the result need not be a code PROJ knows.
std::string ogc_crsCode(const std::string& name) {
    if (SYSstristr(name.c_str(), "CRS84") || strcasecmp(name.c_str(), "CRS:84") == 0) return "CRS:84";
    std::size_t at = name.find_last_of(":#/");
    if (at == std::string::npos || !SYSstristr(name.c_str(), "EPSG")) return name;
    std::string code = name.substr(at + 1);
    if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos) return name;
    return "EPSG:" + code;
}

// Puts the box x first and then transforms it unless both codes agree. The swap has to come first
// because wms_transformBox expects x before y: for a yx system whose name makes the axis order
// count, {52, 13, 53, 14} becomes {13, 52, 14, 53}. On false the box may already be swapped, so it
// should not be used further.
bool ogc_boxIntoMap(const std::string& name, const std::string& map, double box[4]) {
    std::string code = ogc_crsCode(name);
    if (ogc_namesAxisOrder(name) && ogc_axisOrder(code) == "yx") {
        std::swap(box[0], box[1]);
        std::swap(box[2], box[3]);
    }
    return strcasecmp(code.c_str(), map.c_str()) == 0 || wms_transformBox(code, map, box);
}

// Works in place and leaves the box untouched on failure, for instance when PROJ does not know one
// of the names. Both sides are x first, since the normalised transformation sets aside the axis
// order of the definitions; callers that write yx systems swap afterwards.
bool wms_transformBox(const std::string& from, const std::string& to, double box[4]) {
    if (from == to)
        return true;
    PJ_CONTEXT* pc = proj_context_create();
    PJ* p = proj_create_crs_to_crs(pc, wms_projCrsName(from).c_str(), wms_projCrsName(to).c_str(), nullptr);
    PJ* norm = p ? proj_normalize_for_visualization(pc, p) : nullptr;
    bool ok = false;
    if (norm) {
        double out[4];
        // The 21 points added along each edge matter because a straight edge can bow in the target
        // system, where the corners alone would give too small a box.
        ok = proj_trans_bounds(pc, norm, PJ_FWD, box[0], box[1], box[2], box[3], &out[0], &out[1], &out[2], &out[3],
                               21) != 0;
        if (ok)
            for (int i = 0; i < 4; ++i)
                box[i] = out[i];
    }
    // Normalising returns a new object, so both are destroyed, and before the context they were
    // made in. PROJ accepts a null pointer here, which covers a failed creation.
    proj_destroy(norm);
    proj_destroy(p);
    proj_context_destroy(pc);
    return ok;
}

std::string wms_writeCapabilities130(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress) {
    const char* cap = "XMS_CAP_1_3_0";
    std::string doc, address, srs;
    if (!documentStart(ctx, cap, doc, address, srs, ok, ownAddress))
        return doc;
    // Escaped once here; requestPieces and layerPieces insert the address as it is, and a second
    // escape would spoil an ampersand in it.
    std::string a = xmlEscape(address);
    doc += wms_fillPiece(piece(cap, 11), {"1.3.0", a});
    std::string maxSize = std::to_string(wms_maxImageSize(ctx));
    doc += wms_fillPiece(piece(cap, 12), {maxSize, maxSize});
    doc += requestPieces(a);

    std::string planType = planTypeName(ctx);
    doc += wms_fillPiece(piece(cap, 29), {xmlEscape(planType.empty() ? "WMS" : planType)});

    std::string ownAxis;
    std::string own = epsgOfSystem(ctx, epsgFile, srs, ownAxis);
    double service[4];
    serviceBox(ctx, service);
    // The 1.3.0 schema fixes the sequence within a layer: the CRS entries first, then the boxes,
    // then the nested layers.
    auto list = crsList(epsgFile, own);
    for (const auto& [code, axis] : list)
        doc += wms_fillPiece(piece(cap, 3), {code});
    // The geographic box and one box per announced CRS (pieces 30 and 32), of the service or of a layer.
    auto boxes = [&](const double* box) {
        std::string out;
        // The geographic piece takes west, east, south, north, while the CRS boxes below take the
        // lower and then the upper corner.
        double geo[4] = {box[0], box[1], box[2], box[3]};
        if (wms_transformBox(own, "EPSG:4326", geo))
            out += wms_fillPiece(piece(cap, 30),
                                 {number(geo[0]), number(geo[2]), number(geo[1]), number(geo[3])});
        for (const auto& [code, axis] : list) {
            double b[4] = {box[0], box[1], box[2], box[3]};
            // A CRS into which the box cannot be transformed stays announced but gets no box. The
            // map's own needs no PROJ call, as equal names return at once.
            if (!wms_transformBox(own, code, b)) continue;
            if (axis == "yx")
                out += wms_fillPiece(piece(cap, 32),
                                     {code, number(b[1]), number(b[0]), number(b[3]), number(b[2])});
            else
                out += wms_fillPiece(piece(cap, 32),
                                     {code, number(b[0]), number(b[1]), number(b[2]), number(b[3])});
        }
        return out;
    };
    doc += boxes(service);

    // Layer groups of the work file's table.
    if (ExtdbConnection* db = EXTDBgetConnection("Workfile")) {
        char*** rows = nullptr;
        int count = 0, columns = 0;
        if (EXTDBexternQueryString(DBgetIOpipes(ctx), db, "Select Gruppenname,Titel FROM LayerGruppe", nullptr, 0, &rows,
                                   &count, &columns) == 0) {
            // A row needs both a name and a title; a null or empty column leaves it out.
            for (int r = 0; r < count; ++r)
                if (columns >= 2 && rows[r][0] && rows[r][1] && *rows[r][0] && *rows[r][1])
                    doc += wms_fillPiece(piece(cap, 33), {xmlEscape(rows[r][0]), xmlEscape(rows[r][1])}) +
                           wms_fillPiece(piece(cap, 36), {});
            EXTDBfreeResults(rows, count, columns);
        } else {
            // A failed query is taken to mean that the table does not exist yet, so it is created
            // empty and this document goes out without groups. The result of the creation is not
            // looked at.
            EXTDBexternDbExec(DBgetIOpipes(ctx), db,
                              "CREATE TABLE LayerGruppe (Gruppenname CHAR(50), Titel CHAR(50), Layer CHAR(500), "
                              "Styles CHAR(500))");
        }
    }
    doc += layerPieces(ctx, a, own, boxes);
    std::string themes = variable(ctx, "Auskunft.Planart->Themenliste");
    if (themes != "Fehler")
        for (const std::string& item : wms_splitList(themes)) {
            if (item.empty())
                continue;
            std::size_t bar = item.find('|');
            // The variables keep the theme under a name with an underscore for the first bar:
            // "a|b" is looked up as "a_b".
            std::string theme = bar == std::string::npos ? item : item.substr(0, bar) + "_" + item.substr(bar + 1);
            // WMSsignaturePre goes before WMSsignature; a theme with neither is not listed.
            std::string style = variable(ctx, "Auskunft.Planart->Thema." + theme + ".WMSsignaturePre");
            if (style == "Fehler")
                style = variable(ctx, "Auskunft.Planart->Thema." + theme + ".WMSsignature");
            if (style == "Fehler")
                continue;
            doc += wms_fillPiece(piece(cap, 33), {xmlEscape(planType), xmlEscape(theme)});
            doc += wms_fillPiece(piece(cap, 41), {xmlEscape(style), xmlEscape(style)});
            doc += wms_fillPiece(piece(cap, 34), {});
        }
    doc += wms_fillPiece(piece(cap, 35), {});
    doc += wms_fillPiece(piece(cap, 4), {});
    ok = true;
    return doc;
}

} // namespace webgate::ogc

namespace webgate::ogc {

// Mixes two message sections: the head, titles, CRS entries and boxes come from the old one, most
// request and layer pieces from that of 1.3.0. documentStart therefore looks for its first piece
// in the old section.
std::string wms_writeCapabilities111(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress) {
    const char* old = "XMS_CAP_1_0_0";
    const char* cap = "XMS_CAP_1_3_0";
    std::string doc, address, srs;
    if (!documentStart(ctx, old, doc, address, srs, ok, ownAddress))
        return doc;
    std::string a = xmlEscape(address);
    doc += wms_fillPiece(piece(old, 14), {"1.1.1", underscored("1.1.1"), "1.1.1"});
    doc += wms_fillPiece(piece(cap, 11), {"1.1.1", a});
    doc += requestPieces(a, true);
    std::string axis;
    std::string own = epsgOfSystem(ctx, epsgFile, srs, axis);
    std::string planType = planTypeName(ctx);
    doc += wms_fillPiece(piece(old, 17), {xmlEscape(planType.empty() ? "WMS" : planType), own});
    auto list = crsList(epsgFile, own, true);
    // Entry 0, the map's own CRS, already stands in piece 17. For a map in EPSG:4326 the list has
    // no further entry and nothing is added.
    for (std::size_t k = 1; k < list.size(); ++k)
        doc += wms_fillPiece(piece(old, 18), {list[k].first});
    double service[4];
    serviceBox(ctx, service);
    doc += oldBoxPieces(own, service);
    doc += layerPieces(ctx, a, own, [&](const double* box) { return oldBoxPieces(own, box); });
    doc += wms_fillPiece(piece(cap, 35), {});
    doc += wms_fillPiece(piece(old, 51), {});
    ok = true;
    return doc;
}

namespace {
std::string jsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
} // namespace

// Needs no service address, unlike the XML documents, and filters the layers by the rights of
// user, so two users can get different lists.
std::string wms_writeCapabilitiesJson(WorkFile* ctx, const std::string& epsgFile, const std::string& user, bool& ok) {
    const char* cap = "XMS_json_1_3_0";
    ok = false;
    std::string srs = variable(ctx, "WMS.SRS");
    if (srs == "Fehler")
        return "<html><body>Error: SRS not initialised</body></html>";
    std::string axis;
    std::string code = epsgOfSystem(ctx, epsgFile, srs, axis);
    std::string box[4];
    double numbers[4];
    wms_serviceBox(ctx, numbers);
    for (int i = 0; i < 4; ++i)
        box[i] = number(numbers[i]);
    // South, west, north, east: the system's y is the northing where the code's axes run x then y, its x
    // where they run y then x.
    std::string doc = axis == "yx"
                          ? wms_fillPiece(piece(cap, 31), {jsonEscape(code), box[0], box[1], box[2], box[3]})
                          : wms_fillPiece(piece(cap, 31), {jsonEscape(code), box[1], box[0], box[3], box[2]});
    doc += wms_fillPiece(piece(cap, 33), {});
    std::string layers = variable(ctx, "Auskunft.Planart->Layerliste");
    if (layers == "Fehler")
        layers.clear();
    wms_filterLayersByRights(ctx, layers, 0, user.c_str());
    bool first = true;
    for (const std::string& layer : wms_splitList(layers)) {
        // Drops one-character names as well as empty entries.
        if (layer.size() < 2)
            continue;
        // One entry per layer and slot; a layer without slots is listed once with an empty one.
        std::vector<std::string> slots;
        std::string list = variable(ctx, "Auskunft.Planarten." + layer + ".Slotliste");
        if (list != "Fehler")
            for (const std::string& slot : wms_splitList(list))
                if (!slot.empty())
                    slots.push_back(slot);
        if (slots.empty())
            slots.push_back("");
        for (const std::string& slot : slots) {
            // The flag runs across layers and slots together, so commas stand between entries and
            // none before the first: a layer with two slots and one without give three entries and
            // two commas.
            doc += (first ? "" : ",") + wms_fillPiece(piece(cap, 34), {jsonEscape(layer), jsonEscape(layer), jsonEscape(slot)});
            first = false;
        }
    }
    doc += wms_fillPiece(piece(cap, 35), {});
    ok = true;
    return doc;
}

// The plainest of the XML forms: it names the map's CRS alone, gives boxes for the root, and lists
// the layers without boxes, legends or selections of their own.
std::string wms_writeCapabilities100(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress) {
    const char* old = "XMS_CAP_1_0_0";
    std::string doc, address, srs;
    if (!documentStart(ctx, old, doc, address, srs, ok, ownAddress))
        return doc;
    std::string a = xmlEscape(address);
    doc += wms_fillPiece(piece(old, 14), {"1.0.0", underscored("1.0.0"), "1.0.0"});
    // Each format becomes an empty element named after it, and both go into piece 16 as one value.
    // They are markup themselves and so are not escaped.
    std::string formats;
    for (const char* f : {"PNG", "JPEG"})
        formats += std::string("<") + f + " />";
    doc += wms_fillPiece(piece(old, 16), {a, formats});
    doc += wms_fillPiece(piece(old, 15), {a, a, a});
    std::string axis;
    std::string own = epsgOfSystem(ctx, epsgFile, srs, axis);
    std::string planType = planTypeName(ctx);
    doc += wms_fillPiece(piece(old, 11), {xmlEscape(planType.empty() ? "WMS" : planType), own});
    double service[4];
    serviceBox(ctx, service);
    doc += oldBoxPieces(own, service);
    for (const std::string& layer : planTypeLayers(ctx)) {
        std::string l = xmlEscape(layer);
        doc += wms_fillPiece(piece(old, 4), {l, l});
        doc += wms_fillPiece(piece(old, 5), {});
    }
    doc += wms_fillPiece(piece("XMS_CAP_1_3_0", 35), {});
    doc += wms_fillPiece(piece(old, 51), {});
    ok = true;
    return doc;
}

} // namespace webgate::ogc
