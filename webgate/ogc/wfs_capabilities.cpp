#include "wfs_capabilities.h"

#include <charconv>
#include <cstdio>

#include "capabilities.h"

namespace webgate::ogc {

namespace {

void errorPage(WfsAnswer& out, const char* message) {
    out.write("<html><body>");
    out.write(message);
    out.write("</body></html>");
}

// The common head: the status line, the first piece, (for a layer) its switching, the address. False when the
// document stops there.
bool head(WorkFile* ctx, WfsAnswer& out, WfsTemplate& t, const std::string& path, const std::string* layer) {
    out.begin("text/xml", 200, "OK");
    if (!t.has(1)) {
        errorPage(out, "Error: XML not found");
        return false;
    }
    if (layer)
        wfs_switchToLayer(ctx, *layer);
    std::string address = wfs_serviceAddress(ctx, path);
    if (address == "Fehler") {
        errorPage(out, "Error: WebServer not initialised");
        return false;
    }
    const std::string& a = address;
    out.write(t.fill(1, {a}));
    out.write(t.fill(2, {a, a}));
    out.write(t.fill(3, {a, a}));
    out.write(t.fill(4, {a, a}));
    out.write(t.fill(8, {a}));
    return true;
}

// Degrees in full: three decimals would blur a cadastral map's extent by a hundred metres.
std::string degrees(double v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b - 1, v);
    *r.ptr = 0;
    return b;
}

// The feature types of the 1.1.0 documents; `layer` lists only classes with objects among the selectable plans.
void featureTypes(WorkFile* ctx, WfsAnswer& out, WfsTemplate& t, int gazetteer, bool layer) {
    std::string epsg = wfs_epsgCode(ctx);
    std::string extent[4];
    wfs_geographicExtent(ctx, epsg, extent);
    bool found = false;
    for (const WfsClass& c : wfs_classes(ctx, found)) {
        bool listed = !c.name.empty() && !c.keys.empty();
        if (listed && layer) {
            DBselectObjectsByKeylist(ctx, 2, c.keys.data(), static_cast<int>(c.keys.size()));
            listed = DBcountSelectedObjects(ctx) != 0;
        }
        if (listed) {
            std::string name = wfs_convertedName(c.name);
            // A type's box is that of its features; the service's box only for a type without geometry.
            std::string own[4] = {extent[0], extent[1], extent[2], extent[3]};
            double box[4];
            if (wfs_classExtent(ctx, c, box) && wms_transformBox(epsg, "EPSG:4326", box))
                for (int i = 0; i < 4; ++i)
                    own[i] = degrees(box[i]);
            out.write(t.fill(16, {name, name, name, name, epsg, own[0], own[1], own[2], own[3]}));
        }
        if (gazetteer)
            out.write(t.fill(106, {epsg, extent[0], extent[1], extent[2], extent[3]}));
    }
    for (int n : {17, 18, 20, 21})
        out.write(t.fill(n, {}));
}

} // namespace

void wfs_geographicExtent(WorkFile* ctx, const std::string& epsg, std::string extent[4]) {
    if (wfs_variable(ctx, "WMS.SRS") == "GEO") {
        const char* names[4] = {"WMS.xLow", "WMS.yLow", "WMS.xHigh", "WMS.yHigh"};
        for (int i = 0; i < 4; ++i)
            extent[i] = wfs_variable(ctx, names[i]);
        return;
    }
    // The map's box with the data of its layers (as the map service announces it).
    double box[4];
    wms_serviceBox(ctx, box);
    // The whole box, not only its two corners: a projected rectangle is no rectangle in degrees.
    wms_transformBox(epsg, "EPSG:4326", box);
    for (int i = 0; i < 4; ++i)
        extent[i] = degrees(box[i]);
}

void wfs_writeCapabilities100(WorkFile* ctx, WfsAnswer& out, const std::string& path) {
    WfsTemplate t("XFS_CAP_1_0_0");
    if (!head(ctx, out, t, path, nullptr))
        return;
    out.write(t.fill(11, {}));
    // The feature types as 1.1.0 offers them (the 1.0.0 list may not be empty); their features are served
    // by 1.1.0.
    std::string epsg = wfs_epsgCode(ctx);
    std::string extent[4];
    wfs_geographicExtent(ctx, epsg, extent);
    bool found = false;
    for (const WfsClass& c : wfs_classes(ctx, found))
        if (!c.name.empty() && !c.keys.empty())
            out.write(
                t.fill(12, {wfs_convertedName(c.name), epsg, extent[0], extent[1], extent[2], extent[3]}));
    out.write(t.fill(13, {}));
}

void wfs_writeCapabilities110(WorkFile* ctx, WfsAnswer& out, int gazetteer, const std::string& path) {
    WfsTemplate t("XFS_CAP_1_1_0");
    if (!head(ctx, out, t, path, nullptr))
        return;
    for (int n : {89, 14, 15})
        out.write(t.fill(n, {}));
    featureTypes(ctx, out, t, gazetteer, false);
}

void wfs_writeLayerCapabilities(WorkFile* ctx, WfsAnswer& out, int gazetteer, const std::string& layer) {
    WfsTemplate t("XFS_CAP_1_1_0");
    if (!head(ctx, out, t, "/ogc_wfs/" + layer + "?", &layer))
        return;
    for (int n : {89, 14, 15})
        out.write(t.fill(n, {}));
    featureTypes(ctx, out, t, gazetteer, true);
}

} // namespace webgate::ogc
