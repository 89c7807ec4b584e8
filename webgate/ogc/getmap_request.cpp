/*
 * Reads the query of a WMS request into a WmsRequest, or explains in a WmsRefusal why it cannot,
 * and writes such a refusal as an XML exception report. Both readers answer 0 on success and 1
 * with the refusal filled; after a 1 the request may be half filled and must not be used. They go
 * through the pairs in order, so a repeated parameter overwrites the earlier one, and an empty
 * value counts as absent. Text bound for command lines is checked for its plain form here, because
 * the command builders insert some of it unquoted. The picture size is checked last, against a
 * maximum the caller passes in.
 */
#include "getmap_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core.h"

namespace webgate::ogc {

namespace {

// WMS parameter names are case-insensitive, so "bbox" and "BBOX" are the same key.
bool keyIs(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    // A text of blanks alone must leave here, because substr at npos would throw.
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Bounds the length of the coordinates once they are printed with "%f"; an infinite value becomes
// ±1e15.
double clamp15(double v) { return std::clamp(v, -1e15, 1e15); }

// `page` is an HTML fragment; code and locator stay empty for the 1.0.0 reader, and the report
// then leaves those attributes out.
WmsRefusal bad(const char* page, const char* code = "", const char* locator = "") {
    return {400, "Bad Request", page, code, locator};
}

// "%d" like sscanf: leading number, the rest ignored; false when there is none.
bool readInt(const std::string& text, int& out) { return std::sscanf(text.c_str(), "%d", &out) == 1; }

// The picture is refused before anything is loaded or rendered when it is empty or beyond the maximum.
bool sizeAllowed(const WmsRequest& r, WmsRefusal& refusal, int maxSize) {
    // Capabilities carry no picture, so their size is not looked at.
    if (r.kind == WmsRequestKind::GetCapabilities ||
        (r.width >= 1 && r.height >= 1 && r.width <= maxSize && r.height <= maxSize))
        return true;
    char page[160];
    std::snprintf(page, sizeof page, "Bildgröße %d x %d unzulässig (höchstens %d x %d)<br>", r.width, r.height,
                  maxSize, maxSize);
    // HEIGHT is named only when the width is in range. With a maximum of 4096, 800 x 5000 names
    // HEIGHT, and 0 x 5000 names WIDTH.
    refusal = {400, "Bad Request", page, "InvalidParameterValue", r.width >= 1 && r.width <= maxSize ? "HEIGHT" : "WIDTH"};
    return false;
}

} // namespace

// Lower-cases first, so "image/PNG" gives "png" and "KML" gives "kml". An unknown type such as
// "image/gif" keeps its slash and therefore fails wms_isPlainWord later.
std::string wms_normalizeFormat(std::string format) {
    for (char& c : format)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (format == "image/png")
        return "png";
    if (format == "image/jpeg")
        return "jpeg";
    if (format == "image/tiff")
        return "tiff";
    return format;
}

// Strictly above, compared number by number: "1.10.0" is above "1.9.0", while equal versions
// answer false.
bool wms_versionAbove(const std::string& version, const std::string& than) {
    int a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    char end = 0;
    // The extra "%c" catches trailing text: "1.3.0x" yields four fields and "1.3" two, and both
    // answer false.
    if (std::sscanf(version.c_str(), "%d.%d.%d%c", &a[0], &a[1], &a[2], &end) != 3 ||
        std::sscanf(than.c_str(), "%d.%d.%d", &b[0], &b[1], &b[2]) != 3)
        return false;
    return std::lexicographical_compare(b, b + 3, a, a + 3);
}

// Expects the normalised format, as "KML" in capitals would not match. These are the four formats
// wms_exportCommand has a text for.
bool wms_isExportFormat(const std::string& format) {
    return format == "kml" || format == "json" || format == "dxf" || format == "shp";
}

// The empty check is needed because all_of is true for an empty text. The cast keeps bytes above
// 127 from reaching isalnum as negative values.
bool wms_isPlainWord(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Signs and exponents are refused: "500", "0.5" and "5." pass; "-5", "1e3" and "." do not.
bool wms_isPlainNumber(const std::string& text) {
    if (text.empty() || text.size() > 30)
        return false;
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else
            return false;
    }
    return dots <= 1 && digits > 0;
}

// The version is looked for in a pass of its own, so it may stand anywhere in the query. Missing
// parameters are reported before malformed sizes, and both before the checks of format, CRS and
// picture size; a wrong BBOX, BGCOLOR or REQUEST is refused as soon as it is met.
int wms_readRequest(const QueryPairs& query, WmsRequest& r, WmsRefusal& refusal, int maxSize) {
    bool hasVersion = false;
    for (const auto& [key, value] : query)
        if (keyIs(key, "VERSION") && !value.empty()) {
            r.version = value;
            hasVersion = true;
        }
    if (!hasVersion) {
        // A client that asks for the capabilities without a version gets the highest one (version
        // negotiation: QGIS asks so); every other request needs its version.
        for (const auto& [key, value] : query)
            if (keyIs(key, "REQUEST") && strcasecmp(value.c_str(), "GetCapabilities") == 0) {
                r.version = "1.3.0";
                hasVersion = true;
            }
    }
    if (!hasVersion) {
        refusal = bad("Parameter VERSION fehlt<br>", "MissingParameterValue", "VERSION");
        return 1;
    }
    // What a map or feature info needs: no OGC client relies on a default box, size or format.
    bool hasRequest = false, hasBox = false, hasWidth = false, hasHeight = false, hasFormat = false;
    std::string badSize;
    // A malformed size is noted rather than refused at once, and `has` is set even then, so that
    // it is not reported as missing.
    auto readSize = [&](const std::string& key, const std::string& value, int& out, bool& has) {
        char* end = nullptr;
        long v = std::strtol(value.c_str(), &end, 10);
        has = true;
        // The number must fill the whole value: "256px" and "300.5" are malformed. The clamp below
        // keeps a huge number from overflowing the int; 99999999999 becomes 1000000, which the
        // size check refuses.
        if (end == value.c_str() || *end)
            badSize = key;
        else
            out = static_cast<int>(std::clamp<long>(v, -1, 1000000)); // the size check says what is allowed
    };
    // Counts by index because REQUEST looks at the pair that follows it.
    for (std::size_t n = 0; n < query.size(); ++n) {
        const std::string& key = query[n].first;
        const std::string& value = query[n].second;
        if (value.empty())
            continue;
        if (keyIs(key, "REQUEST")) {
            hasRequest = true;
            if (strcasecmp(value.c_str(), "GetMap") == 0) {
                r.kind = WmsRequestKind::GetMap;
            } else if (strcasecmp(value.c_str(), "GetFeatureInfo") == 0) {
                r.kind = WmsRequestKind::GetFeatureInfo;
            } else if (strcasecmp(value.c_str(), "GetCapabilities") == 0) {
                // The reading ends here: the pair after REQUEST may ask for the JSON form.
                r.kind = WmsRequestKind::GetCapabilities;
                // Only the value of the next pair is compared, whatever its key.
                r.capabilitiesJson = n + 1 < query.size() && strcasecmp(query[n + 1].second.c_str(), "json") == 0;
                // Pairs after REQUEST stay unread, User and Password among them, and the checks at
                // the end are skipped.
                return 0;
            } else {
                // The locator of OperationNotSupported names the operation.
                refusal = bad("Error: Request not recognized", "OperationNotSupported", value.c_str());
                return 1;
            }
        } else if (keyIs(key, "SRS") || keyIs(key, "CRS")) {
            r.crs = value;
        } else if (keyIs(key, "BBOX")) {
            double v[4] = {r.x1, r.y1, r.x2, r.y2};
            // A box without a single number would draw the default box as if it had been asked for.
            int read = std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]);
            // The four numbers are taken in the order given, whatever the version or the CRS.
            r.x1 = clamp15(v[0]), r.y1 = clamp15(v[1]), r.x2 = clamp15(v[2]), r.y2 = clamp15(v[3]);
            hasBox = true;
            // A box of fewer than four numbers, or a flat one, draws no picture.
            if (read < 4 || !(r.x1 < r.x2) || !(r.y1 < r.y2)) {
                // The negated comparisons above also catch a nan, which compares false with
                // everything.
                refusal = bad("BBOX Parameter falsch<br>", "InvalidParameterValue", "BBOX");
                return 1;
            }
        } else if (keyIs(key, "FORMAT")) {
            // The value is a format followed by options: "dxf;SCALE:1000;CLIP:false;VERSION:2000"
            // sets the format dxf, scale 1000, no clipping and DXF version 2000.
            hasFormat = true;
            bool first = true;
            std::size_t start = 0;
            for (;;) {
                std::size_t semi = value.find(';', start);
                std::string piece = trim(value.substr(start, semi == std::string::npos ? semi : semi - start));
                std::size_t colon = piece.find(':');
                // A piece with a colon is an option, and an unknown option is ignored.
                if (colon != std::string::npos) {
                    std::string name = trim(piece.substr(0, colon)), v = trim(piece.substr(colon + 1));
                    if (strcasecmp(name.c_str(), "SCALE") == 0) {
                        r.scaleText = v;
                        // atof gives 0 for text that is no number; the plain number check after
                        // the loop refuses such a text.
                        r.scale = std::atof(v.c_str());
                    } else if (strcasecmp(name.c_str(), "CLIP") == 0) {
                        // Clipping is switched off by "false" alone; every other word switches it
                        // on.
                        r.clip = strcasecmp(v.c_str(), "false") != 0;
                    } else if (strcasecmp(name.c_str(), "VERSION") == 0) {
                        r.dxfVersion = v;
                    }
                } else if (first && !piece.empty()) {
                    // The first piece without a colon is the format and later ones are dropped:
                    // "image/png; mode=8bit" keeps "image/png".
                    r.format = piece;
                    first = false;
                }
                if (semi == std::string::npos)
                    break;
                start = semi + 1;
            }
        } else if (keyIs(key, "WIDTH")) {
            readSize("WIDTH", value, r.width, hasWidth);
        } else if (keyIs(key, "HEIGHT")) {
            readSize("HEIGHT", value, r.height, hasHeight);
        } else if (keyIs(key, "I") || keyIs(key, "X")) {
            readInt(value, r.i);
        } else if (keyIs(key, "J") || keyIs(key, "Y")) {
            readInt(value, r.j);
        } else if (keyIs(key, "LAYERS")) {
            r.layers = value;
            // An empty "LAYERS=" is skipped at the top of the loop and so does not set this flag.
            r.hasLayers = true;
        } else if (keyIs(key, "STYLES")) {
            r.styles = value;
        } else if (keyIs(key, "QUERY_LAYERS")) {
            r.queryLayers = value;
        } else if (keyIs(key, "info_Format")) {
            r.infoFormat = value;
        } else if (keyIs(key, "PropertyName")) {
            r.propertyName = value;
        } else if (keyIs(key, "TRANSPARENT")) {
            r.transparent = strcasecmp(value.c_str(), "TRUE") == 0;
        } else if (keyIs(key, "BGCOLOR")) {
            // "0xRRGGBB" (OWSLib and GDAL write the prefix in either case).
            bool hex = value.size() == 8 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X') &&
                       std::all_of(value.begin() + 2, value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (!hex) {
                refusal = bad("BGCOLOR Parameter falsch<br>", "InvalidParameterValue", "BGCOLOR");
                return 1;
            }
            // The prefix is skipped and the six digits are read as one number: "0xFF8000" gives
            // 16744448.
            r.background = static_cast<int>(std::strtol(value.c_str() + 2, nullptr, 16));
        } else if (keyIs(key, "FEATURE_COUNT")) {
            readInt(value, r.featureCount);
            // Out of range falls back to 1 instead of the nearest limit: 150 becomes 1, while 0 is
            // kept.
            if (r.featureCount < 0 || r.featureCount > 99)
                r.featureCount = 1;
        } else if (keyIs(key, "SLD_BODY")) {
            r.sldBody = value;
        } else if (keyIs(key, "User")) {
            r.user = value.substr(0, 100);
        } else if (keyIs(key, "Password")) {
            r.password = value.substr(0, 100);
        }
    }
    // The first gap in this order is the one reported. FORMAT is demanded for a map only; a
    // feature info may come without it.
    const char* missing = !hasRequest                                      ? "REQUEST"
                          : !hasBox                                        ? "BBOX"
                          : !hasWidth                                      ? "WIDTH"
                          : !hasHeight                                     ? "HEIGHT"
                          : !hasFormat && r.kind == WmsRequestKind::GetMap ? "FORMAT"
                                                                           : nullptr;
    if (missing) {
        refusal = bad("", "MissingParameterValue", missing);
        refusal.page = std::string("Parameter ") + missing + " fehlt<br>";
        return 1;
    }
    if (!badSize.empty()) {
        refusal = bad("", "InvalidParameterValue", badSize.c_str());
        refusal.page = "Parameter " + badSize + " ist keine ganze Zahl<br>";
        return 1;
    }
    // Prefixes ("ns:layer") are not part of the layer names.
    for (std::string* list : {&r.layers, &r.queryLayers}) {
        if (list->find(':') == std::string::npos)
            continue;
        // Rebuilds the list item by item: "ns:roads,rivers,x:lakes" becomes "roads,rivers,lakes".
        // Only the part up to an item's first colon goes, so "a:b:c" becomes "b:c".
        std::string joined;
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = list->find(',', start);
            std::string item = list->substr(start, comma == std::string::npos ? comma : comma - start);
            std::size_t colon = item.find(':');
            if (colon != std::string::npos)
                item = item.substr(colon + 1);
            // `start` is 0 for the first item only, so every later one gets its comma, and empty
            // items keep their place in the list.
            joined += (start ? "," : "") + item;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        *list = joined;
    }
    // What goes into command texts must be of its plain form.
    if (!wms_isPlainWord(wms_normalizeFormat(r.format)) || (!r.scaleText.empty() && !wms_isPlainNumber(r.scaleText)) ||
        !wms_isPlainWord(r.dxfVersion)) {
        // An empty scale text is allowed and means that no scale was given. The format is
        // normalised for the test only; r.format keeps the client's spelling.
        refusal = bad("", "InvalidFormat", "FORMAT");
        refusal.page = "Format " + r.format + " wird nicht angeboten";
        return 1;
    }
    if (!r.crs.empty()) {
        // The code is what follows the last colon, so "EPSG:25832", "urn:ogc:def:crs:EPSG::25832"
        // and a bare "25832" all give "25832".
        std::size_t colon = r.crs.rfind(':');
        std::string code = colon == std::string::npos ? r.crs : r.crs.substr(colon + 1);
        // The empty test comes first because all_of would accept "EPSG:" with nothing behind it. A
        // request without any CRS skips this block.
        if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // The 1.1.1 version calls the parameter SRS, 1.3.0 calls it CRS; code and locator
            // follow the version.
            refusal = bad("", r.version == "1.1.1" ? "InvalidSRS" : "InvalidCRS", r.version == "1.1.1" ? "SRS" : "CRS");
            refusal.page = "Koordinatensystem " + r.crs + " unbekannt";
            return 1;
        }
    }
    return sizeAllowed(r, refusal, maxSize) ? 0 : 1;
}

// The looser reader for the 1.0.0 names. It asks for no version, does not read a CRS, and does not
// insist on REQUEST, WIDTH, HEIGHT or FORMAT: what is absent keeps the value the caller's request
// came with. Its own refusals carry no code, apart from the one of the size check.
int wms_readRequest100(const QueryPairs& query, WmsRequest& r, WmsRefusal& refusal, int maxSize) {
    bool hasBox = false;
    for (const auto& [key, value] : query) {
        if (value.empty())
            continue;
        if (keyIs(key, "REQUEST")) {
            if (strcasecmp(value.c_str(), "GetMap") == 0 || strcasecmp(value.c_str(), "Map") == 0) {
                r.kind = WmsRequestKind::GetMap;
            } else if (strcasecmp(value.c_str(), "GetCapabilities") == 0 ||
                       strcasecmp(value.c_str(), "Capabilities") == 0) {
                r.kind = WmsRequestKind::GetCapabilities;
                // Ends the reading before the box test below, which a capabilities request could
                // not pass.
                return 0;
            } else if (strcasecmp(value.c_str(), "feature_info") == 0 ||
                       strcasecmp(value.c_str(), "GetFeatureInfo") == 0) {
                r.kind = WmsRequestKind::GetFeatureInfo;
            } else {
                refusal = bad("Error: Request not recognized");
                return 1;
            }
        } else if (keyIs(key, "BBOX")) {
            double v[4];
            // `v` is not initialised, so it may be used only when all four numbers were read.
            if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]) != 4) {
                refusal = bad("BBOX Parameter falsch<br>");
                return 1;
            }
            r.x1 = clamp15(v[0]), r.y1 = clamp15(v[1]), r.x2 = clamp15(v[2]), r.y2 = clamp15(v[3]);
            hasBox = true;
        } else if (keyIs(key, "WIDTH")) {
            // Takes the leading number, so "256px" is read as 256 here, unlike in wms_readRequest.
            readInt(value, r.width);
        } else if (keyIs(key, "HEIGHT")) {
            readInt(value, r.height);
        } else if (keyIs(key, "FORMAT")) {
            // The value is not split at semicolons, so "image/png;x" is not recognised as PNG and
            // fails the plain word test at the end.
            r.format = value;
        } else if (keyIs(key, "X")) {
            readInt(value, r.i);
        } else if (keyIs(key, "Y")) {
            readInt(value, r.j);
        } else if (keyIs(key, "LAYERS")) {
            r.layers = value;
            r.hasLayers = true;
        } else if (keyIs(key, "INFO_OUTPUT")) {
            r.infoFormat = value;
        } else if (keyIs(key, "QUERY_LAYERS")) {
            r.queryLayers = value;
        } else if (keyIs(key, "FEATURE_COUNT")) {
            readInt(value, r.featureCount);
            if (r.featureCount < 0 || r.featureCount > 99)
                r.featureCount = 1;
        } else if (keyIs(key, "TRANSPARENT")) {
            r.transparent = strcasecmp(value.c_str(), "TRUE") == 0;
        } else if (keyIs(key, "User")) {
            r.user = value.substr(0, 100);
        } else if (keyIs(key, "Password")) {
            r.password = value.substr(0, 100);
        }
    }
    // Without a box there is nothing to draw; an inverted or flat one draws nothing either.
    if (!hasBox || !(r.x1 < r.x2) || !(r.y1 < r.y2)) {
        refusal = bad(hasBox ? "BBOX Parameter falsch<br>" : "Parameter BBOX fehlt<br>");
        return 1;
    }
    if (!wms_isPlainWord(wms_normalizeFormat(r.format))) {
        // The page stays empty, and the exception report then shows the reason "Bad Request"
        // instead.
        refusal = bad("");
        return 1;
    }
    return sizeAllowed(r, refusal, maxSize) ? 0 : 1;
}

// `media` receives the content type that belongs to the returned document, so both have to be sent
// together.
std::string wms_exceptionReport(const std::string& version, const WmsRefusal& refusal, std::string& media) {
    std::string message = refusal.page;
    // The search starts afresh after each removal, and the loop ends because every pass shortens
    // the text by four characters.
    for (std::size_t at; (at = message.find("<br>")) != std::string::npos;)
        message.erase(at, 4);
    if (message.empty())
        message = refusal.reason;
    // Each character is replaced once in a single pass, so the "&" of an inserted entity is not
    // escaped again: "a&b<c" gives "a&amp;b&lt;c".
    auto escaped = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
        return out;
    };
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // An empty code drops the whole attribute instead of writing it empty.
    std::string code = refusal.code.empty() ? "" : " code=\"" + escaped(refusal.code) + "\"";
    if (version == "1.1.1") {
        // 1.1.1 knows the code alone.
        media = "application/vnd.ogc.se_xml";
        doc += "<!DOCTYPE ServiceExceptionReport SYSTEM \"http://schemas.opengis.net/wms/1.1.1/exception_1_1_1.dtd\">\n"
               "<ServiceExceptionReport version=\"1.1.1\"><ServiceException" + code + ">" + escaped(message) +
               "</ServiceException></ServiceExceptionReport>\n";
        return doc;
    }
    // Every version other than 1.1.1 gets the 1.3.0 form.
    media = "text/xml";
    std::string locator = refusal.locator.empty() ? "" : " locator=\"" + escaped(refusal.locator) + "\"";
    doc += "<ServiceExceptionReport version=\"1.3.0\" xmlns=\"http://www.opengis.net/ogc\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.opengis.net/ogc "
           "http://schemas.opengis.net/wms/1.3.0/exceptions_1_3_0.xsd\"><ServiceException" + code + locator + ">" +
           escaped(message) + "</ServiceException></ServiceExceptionReport>\n";
    return doc;
}

// Whatever the variable holds, the answer lies between 1 and 16384, so the limit cannot be
// switched off: 0 gives 1 and 50000 gives 16384.
int wms_maxImageSize(WorkFile* ctx) {
    long v = DBgetVariableLong(ctx, "WMS.MaxSize", 4096, 8);
    return static_cast<int>(std::clamp<long>(v, 1, 16384));
}

// Uses the OGC standard pixel of 0.28 mm and takes the box units as metres. One metre per pixel
// gives 1 / 0.00028 = 3571.43; with two metres per pixel upwards the mean is 5357.14. Both sizes
// must be at least 1, as the readers' size check ensures for maps.
double wms_standardScale(const WmsRequest& r) {
    return ((r.x2 - r.x1) / (r.width * 0.28 * 0.001) + (r.y2 - r.y1) / (r.height * 0.28 * 0.001)) / 2;
}

} // namespace webgate::ogc
