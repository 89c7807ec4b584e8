// Reading a WMS 1.1.1/1.3.0 request: the query pairs (already percent-decoded) into one record, with the
// refusals the handler answers before anything is rendered. Request texts that later go into command texts
// (format, SCALE option, CRS code) are checked here to be of their plain form.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct WorkFile;

namespace webgate::ogc {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

enum class WmsRequestKind { GetMap, GetFeatureInfo, GetCapabilities };

struct WmsRequest {
    std::string version;
    WmsRequestKind kind = WmsRequestKind::GetMap;
    bool capabilitiesJson = false;
    std::string crs;
    double x1 = 84000, y1 = 73000, x2 = 86000, y2 = 74000;
    std::string format = "JPEG"; // the format piece of FORMAT as sent
    std::string scaleText;       // the SCALE option; empty without one
    double scale = 0;
    bool clip = true;
    std::string dxfVersion = "2000";
    int width = 10, height = 10;
    int i = 0, j = 0;
    bool hasLayers = false;
    std::string layers, styles, queryLayers, infoFormat, propertyName, sldBody, user, password;
    bool transparent = false;
    int background = 0xFFFFFF; // BGCOLOR, 0xRRGGBB
    int featureCount = 1;
};

struct WmsRefusal {
    int status = 0;
    std::string reason;  // "Bad Request"
    std::string page;    // the message of the answer page; empty for none
    std::string code;    // the exception code of the OGC exception report ("InvalidFormat"); empty for none
    std::string locator; // the parameter the refusal is about
};

// "image/png" -> "png", "image/jpeg" -> "jpeg", "image/tiff" -> "tiff"; lower case; every other text stays.
std::string wms_normalizeFormat(std::string format);

// True when the version text ("1.3.0") is a higher version than `than`, number by number; false for a text
// that is no version.
bool wms_versionAbove(const std::string& version, const std::string& than);

// True for the formats GetMap exports instead of printing: "kml", "json", "dxf", "shp" (normalised).
bool wms_isExportFormat(const std::string& format);

// True for one word of ASCII letters and digits.
bool wms_isPlainWord(const std::string& text);
// True for a plain decimal number ("2500", "1250.5").
bool wms_isPlainNumber(const std::string& text);

// Reads the pairs. Answers 0, or 1 with the refusal. `maxSize` is the largest WIDTH and HEIGHT accepted.
int wms_readRequest(const QueryPairs& query, WmsRequest& request, WmsRefusal& refusal, int maxSize);

// Reads a WMS 1.0.0/1.1.0 request (REQUEST Map/GetMap, Capabilities/GetCapabilities, feature_info/
// GetFeatureInfo; BBOX, WIDTH, HEIGHT, FORMAT, X, Y, LAYERS, INFO_OUTPUT, QUERY_LAYERS, FEATURE_COUNT,
// TRANSPARENT). A map needs a BBOX in order; the format must be a plain word and the size within `maxSize`.
int wms_readRequest100(const QueryPairs& query, WmsRequest& request, WmsRefusal& refusal, int maxSize);

// The OGC service exception report of a WMS 1.1.1 or 1.3.0 refusal (every other version gets the 1.3.0
// form), with its media type: "text/xml" for 1.3.0, "application/vnd.ogc.se_xml" for 1.1.1. The message
// loses the line breaks of the answer page.
std::string wms_exceptionReport(const std::string& version, const WmsRefusal& refusal, std::string& media);

// The largest WIDTH and HEIGHT a map may have: the setting "WMS.MaxSize" (default 4096, at most the
// print's own limit of 16384).
int wms_maxImageSize(WorkFile* ctx);

// The scale denominator at 0.28 mm a pixel, the mean of both directions.
double wms_standardScale(const WmsRequest& r);

} // namespace webgate::ogc
