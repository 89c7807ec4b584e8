// The WMS capabilities documents, written from the template pieces of the message store ("XMS_CAP_1_3_0",
// "XMS_CAP_1_0_0"): which piece is written when, with which values. The templates are configuration; their "%s" (or "%N$s")
// markers are filled with the values in order, escaped for XML.
#pragma once

#include <string>
#include <vector>

struct WorkFile;

namespace webgate::ogc {

// The INFO_FORMATs of GetFeatureInfo the capabilities announce and the service answers: the HTML page, the
// features in GML (a WFS 1.1.0 feature collection), the objects' text and JSON descriptions.
inline constexpr const char* kWmsInfoFormats[] = {"text/html", "application/vnd.ogc.gml", "text/plain",
                                                  "application/json"};

// Fills the markers of a template: "%s", "%d", "%i", "%f" take the next value, "%N$s" value N, "%%" is "%".
std::string wms_fillPiece(const std::string& piece, const std::vector<std::string>& values);

// The box of the service (WMS.xLow … WMS.yHigh) in the CRS `to` ("EPSG:4326"), from the CRS `from`
// ("EPSG:25832"); false when PROJ knows either not. The box is the envelope of the transformed edges.
bool wms_transformBox(const std::string& from, const std::string& to, double box[4]);
// A CRS of a request as PROJ and GDAL name it: "CRS:84" is "OGC:CRS84", every other as it stands.
std::string wms_projCrsName(const std::string& code);

// A system's name in any of the forms requests use ("EPSG:4326", "urn:ogc:def:crs:EPSG::4326",
// "http://www.opengis.net/def/crs/EPSG/0/4326", "urn:ogc:def:crs:OGC:1.3:CRS84") as its code ("EPSG:4326",
// "CRS:84"); another name as it stands.
std::string ogc_crsCode(const std::string& name);

// A box (x1, y1, x2, y2) given in the system `name` into the map's CRS `map`: in the axis order the name
// implies (a URN or register URI the system's own, latitude first for EPSG:4326; "EPSG:n" x and y), then
// through PROJ when it is another system. False when PROJ knows the system not: the box is then no box of
// the map and must be refused, never read in the map's coordinates.
bool ogc_boxIntoMap(const std::string& name, const std::string& map, double box[4]);

// The map's own CRS ("EPSG:25832") of the setting "WMS.SRS" with its axis order; empty when unset.
std::string wms_mapCrs(WorkFile* ctx, const std::string& epsgFile, std::string& axis);

// The extent (x1, y1, x2, y2, the map's CRS) of the objects in the segments a layer of the plan type reads
// (its "Verzeichnis"); false when they hold none.
bool wms_layerExtent(WorkFile* ctx, const std::string& layer, double box[4]);
// The service's box: "WMS.xLow" ... "WMS.yHigh" widened by the extent of every layer's data, so that a client
// that zooms to it finds the data (a user's own data may lie far from the configured box).
void wms_serviceBox(WorkFile* ctx, double box[4]);
// Whether the CRS of a request ("EPSG:4326", any case) is one the capabilities of the version announce.
bool wms_crsAnnounced(WorkFile* ctx, const std::string& epsgFile, const std::string& version, const std::string& crs);

// The 1.3.0 document, or an error page ("Error: …") with `ok` false. `epsgFile` is the code table;
// `ownAddress` the service address when "WMS.Adress" is unset (the address the request came to; empty: none).
std::string wms_writeCapabilities130(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress = "");
// The 1.1.1 document (DTD form, "XMS_CAP_1_0_0" with the shared pieces of "XMS_CAP_1_3_0") and the 1.0.0 one.
std::string wms_writeCapabilities111(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress = "");
// The JSON form ("XMS_json_1_3_0") for the service's own web client: the map's CRS and box, and the layers
// `user` may see with their slots. An error page with `ok` false when "WMS.SRS" is unset.
std::string wms_writeCapabilitiesJson(WorkFile* ctx, const std::string& epsgFile, const std::string& user, bool& ok);
std::string wms_writeCapabilities100(WorkFile* ctx, const std::string& epsgFile, bool& ok,
                                     const std::string& ownAddress = "");

} // namespace webgate::ogc
