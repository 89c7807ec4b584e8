#include "wms_service.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capabilities.h"
#include "wfs_common.h"
#include "capabilities_cache.h"
#include "ows_refusal.h"
#include "core.h"
#include "dispatch.h"
#include "epsg.h"
#include "feature_info.h"
#include "process_server.h"
#include "rest_objects.h"
#include "getmap.h"
#include "getmap_commands.h"
#include "getmap_request.h"
#include "getmap_warp.h"
#include "layers.h"
#include "plot.h"
#include "request_bodies.h"
#include "request_helpers.h"
#include "sessions.h"
#include "sld.h"
#include "tile_cache.h"
#include "web_context.h"
#include "web_status.h"
#include "wfs_service.h"
#include "wps_service.h"

namespace webgate::ogc {

namespace {

// The decoded query pairs; the request's own texts stay as they came.
QueryPairs decodedQuery(const HttpRequest* request) {
    QueryPairs pairs;
    for (const hpair_t* p = request->query; p; p = p->next) {
        std::string key = p->key ? p->key : "", value = p->value ? p->value : "";
        svc_urlDecodeInPlace(key.data());
        key.resize(std::strlen(key.c_str()));
        svc_urlDecodeInPlace(value.data());
        value.resize(std::strlen(value.c_str()));
        pairs.emplace_back(key, value);
    }
    return pairs;
}

std::string header(const HttpRequest* request, const char* name) {
    for (const hpair_t* p = request->header; p; p = p->next)
        if (p->key && strcasecmp(p->key, name) == 0)
            return p->value ? p->value : "";
    return {};
}

// An HTTP date (RFC 7231, in GMT with the four-digit year), named in English whatever the locale.
std::string httpDate(std::time_t t) {
    return ogc_httpDate(t);
}

// Extra answer headers as the server takes them: a chain of pairs whose texts this record keeps.
class Headers {
  public:
    void add(const std::string& key, const std::string& value) {
        texts_.push_back(key);
        texts_.push_back(value);
    }
    const hpair_t* list() {
        nodes_.assign(texts_.size() / 2, hpair_t{});
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].key = texts_[2 * i].data();
            nodes_[i].value = texts_[2 * i + 1].data();
            nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : nodes_.data();
    }

  private:
    std::vector<std::string> texts_;
    std::vector<hpair_t> nodes_;
};

// The login fields of a request: its "User" and "Password" (up to 100 characters each), which the session
// cookie or the Basic header may fill or empty.
struct Credentials {
    char user[100] = "", password[100] = "";
    explicit Credentials(const WmsRequest& r) {
        std::snprintf(user, sizeof user, "%s", r.user.c_str());
        std::snprintf(password, sizeof password, "%s", r.password.c_str());
    }
};

void answerPage(HttpConnection* c, int status, const char* reason, const std::string& page) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    s->response->setContentType(ctx, c, "text/html");
    s->response->sendHeader(ctx, c, status, reason, nullptr);
    if (!page.empty())
        for (const std::string& t : {std::string("<html><body>"), std::string("<h3>TervaloGIS Http Server</h3>"), page,
                                     std::string("</body></html>")})
            s->response->writeText(ctx, c->socket, t.c_str());
}

// The validators of a kept picture: its file's change time (to the nanosecond), size and identity, so that
// a picture drawn anew after a change of the data has another tag even within the same second.
std::string tileTag(const struct stat& st) {
    char b[96];
    std::snprintf(b, sizeof b, "\"t%llx.%lx-%llx-%llx\"", static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<unsigned long>(st.st_mtim.tv_nsec), static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_ino));
    return b;
}

// Sends the file; a kept picture (`kept`) goes with its ETag and Last-Modified.
bool answerFile(HttpConnection* c, const std::string& media, Headers& headers, std::FILE* f,
                bool kept = false) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    struct stat st;
    if (kept && fstat(fileno(f), &st) == 0) {
        headers.add("ETag", tileTag(st));
        headers.add("Last-Modified", httpDate(st.st_mtime));
    }
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
    std::fclose(f);
    s->response->setContentType(ctx, c, media.c_str());
    s->response->sendHeader(ctx, c, 200, "OK", headers.list());
    s->response->writeData(ctx, c->socket, bytes.data(), bytes.size());
    return true;
}

std::string mediaType(const std::string& format, bool v130, Headers& headers) {
    if (!v130)
        return "image/" + format;
    if (format == "pdf")
        return "application/pdf";
    auto attachment = [&](const char* name) { headers.add("Content-Disposition", std::string("attachment; filename=") + name); };
    if (format == "kml") {
        attachment("export.kml");
        return "application/vnd.google-earth.kml+xml";
    }
    if (format == "json") {
        attachment("export.json");
        return "application/json";
    }
    if (format == "dxf") {
        attachment("export.dxf");
        return "image/vnd.dxf";
    }
    if (format == "shp") {
        attachment("export.zip");
        return "application/zip";
    }
    return "image/" + format;
}

std::string textVariable(WorkFile* ctx, const char* name, const char* fallback) {
    char* v = DBgetVariableTextLong(ctx, name, fallback, 8);
    std::string s = v ? v : fallback;
    Free(v);
    return s;
}

// A refusal of the 1.1.1/1.3.0 road: the OGC service exception report of the version (the capabilities
// announce XML exceptions), with the refusal's status.
void answerRefusal(HttpConnection* c, const std::string& version, const WmsRefusal& refusal) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    std::string media;
    std::string doc = wms_exceptionReport(version, refusal, media);
    s->response->setContentType(ctx, c, media.c_str());
    s->response->sendHeader(ctx, c, refusal.status, refusal.reason.c_str(), nullptr);
    s->response->writeData(ctx, c->socket, doc.data(), doc.size());
}

// The OGC service exception of the version: 400 with the exception report as XML.
void answerException(HttpConnection* c, const std::string& version, const std::string& message,
                     const char* code = "", const char* locator = "") {
    answerRefusal(c, version, WmsRefusal{400, "Bad Request", message, code, locator});
}

// The gate of the old road and the SLD step: with "WMS.AccessActivated" a request needs Basic credentials.
bool refusedByAccessGate(HttpConnection* c, const HttpRequest* request) {
    WorkFile* ctx = svc_context();
    if (DBgetVariableLong(ctx, "WMS.AccessActivated", 0, 8) == 0 || wms_hasBasicAuthorization(request))
        return false;
    const ServiceProcedures* s = svc_httpService();
    Headers headers;
    headers.add("WWW-Authenticate", "Basic realm=\"WMS\"");
    s->response->setContentType(ctx, c, "text/html");
    s->response->sendHeader(ctx, c, 401, "Unauthorized", headers.list());
    return true;
}

// A picture made into a temporary file: sent, or 404 when there is none; the file is removed.
void answerPicture(HttpConnection* c, const std::string& media, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        Headers none;
        answerFile(c, media, none, f);
    } else {
        if (f)
            std::fclose(f);
        answerPage(c, 404, "Not Found", "");
    }
    ::unlink(path.c_str());
}

// A fresh temporary path with the format's extension; empty when none could be made.
std::string temporaryPicture(const std::string& format) {
    char temp[CORE_PATH_MAX] = "";
    if (svc_makeTempFileName(temp, sizeof temp) != 0)
        return {};
    ::unlink(temp);
    return std::string(temp) + "." + format;
}

// The capabilities document of a version: 1.3.0, 1.1.1, else the 1.0.0 form. Without "WMS.Adress" the service
// names the address the request came to (its Host header and path), so that a fresh server answers whole.
void answerCapabilities(HttpConnection* c, const HttpRequest* request, const std::string& version,
                        const std::string& epsgFile) {
    WorkFile* ctx = svc_context();
    std::string host = header(request, "Host");
    std::string own;
    if (!host.empty() && host.find_first_of(" \"<>\r\n") == std::string::npos)
        own = "http://" + host + request->path + "?";
    // Version negotiation: a version above 1.3.0 gets 1.3.0, one between 1.1.1 and 1.3.0 gets 1.1.1.
    std::string chosen = "1.0.0";
    if (wms_versionAbove(version, "1.3.0") || version == "1.3.0")
        chosen = "1.3.0";
    else if (wms_versionAbove(version, "1.1.1") || version == "1.1.1")
        chosen = "1.1.1";
    auto build = [&](WfsAnswer& out) {
        bool ok = false;
        std::string doc = chosen == "1.3.0"   ? wms_writeCapabilities130(ctx, epsgFile, ok, own)
                          : chosen == "1.1.1" ? wms_writeCapabilities111(ctx, epsgFile, ok, own)
                                              : wms_writeCapabilities100(ctx, epsgFile, ok, own);
        // 1.1.1 names its capabilities' media type, which its document announces.
        out.begin(ok && chosen == "1.1.1" ? "application/vnd.ogc.wms_xml" : "text/xml", 200, "OK");
        out.write(doc);
    };
    WfsTextAnswer answer;
    OgcConditions conditions = ogc_conditionsOf(request);
    ogc_cachedCapabilities(ctx, "WMS " + chosen + "\n" + epsgFile + "\n" + own, build, answer, &conditions);
    // The kept document's validators go with it; a client that holds it gets 304 and no body.
    const ServiceProcedures* s = svc_httpService();
    Headers headers;
    for (const auto& [key, value] : answer.headers)
        headers.add(key, value);
    s->response->setContentType(ctx, c, answer.media.empty() ? "text/xml" : answer.media.c_str());
    s->response->sendHeader(ctx, c, answer.status ? answer.status : 200,
                            answer.reason.empty() ? "OK" : answer.reason.c_str(), headers.list());
    if (answer.status != 304) s->response->writeData(ctx, c->socket, answer.body.data(), answer.body.size());
}

// GetFeatureInfo under the core lock, with the request's user logged in.
void answerFeatureInfo(HttpConnection* c, HttpRequest* request, const WmsRequest& r, const QueryPairs& query) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    Credentials login(r);
    FeatureInfoAnswer a;
    svc_checkLoginEarly(ctx, request, login.user, login.password); // the slow check before the lock
    // The GML answer names the feature service's schema on the server the request came to.
    wfs_setRequestHost(header(request, "Host"));
    {
        CoreLock lock;
        svc_loginRequestUser(ctx, request, login.user, login.password);
        // The object descriptions of the REST service and the hand-off to the session's waiting command.
        FeatureInfoHooks hooks;
        hooks.describe = [](DBObject* object, int format) {
            MemText out = SYSmemMerkerMake();
            svc_describeObject(&out, object, format);
            std::string text = out.text ? out.text : "";
            SYSmemMerkerRemove(&out);
            return text;
        };
        hooks.click = [ctx, request](const std::string& text) {
            return svc_sendToSessionCommand(ctx, request, text.c_str());
        };
        // The plans it loads for its box are no change of the data the maps and documents show.
        wms_noteOwnLoadsBefore(ctx);
        a = wms_getFeatureInfo(ctx, r, query, hooks);
        wms_noteOwnLoadsAfter(ctx);
    }
    s->response->setContentType(ctx, c, a.media.c_str());
    s->response->sendHeader(ctx, c, a.status, a.reason.c_str(), nullptr);
    s->response->writeData(ctx, c->socket, a.body.data(), a.body.size());
}

} // namespace

int wms_hasBasicAuthorization(const HttpRequest* request) {
    std::string auth = header(request, "Authorization");
    if (auth.empty())
        return 0;
    char id[kSessionIdLength + 1] = "";
    if (svc_getSessionId(request, id) < 0)
        return 0;
    std::size_t blank = auth.find(' ');
    if (blank != std::string::npos) {
        std::string coded = auth.substr(blank + 1);
        if (char* plain = svc_base64Decode(coded.c_str(), static_cast<int>(coded.size()))) {
            std::string user = plain;
            Free(plain);
            user = user.substr(0, user.find(':')); // the name only, never the password
            IOwprintf(DBgetIOpipes(svc_context()), "Auth:%s\n", user.c_str());
        }
    }
    return 1;
}

void wms_serve100(HttpConnection* c, HttpRequest* request) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    WorkFile* ctx = svc_context();
    QueryPairs query = decodedQuery(request);
    std::string epsgFile = ogc_epsgFile(ctx);
    int maxSize = wms_maxImageSize(ctx);
    {
        CoreLock lock;
        if (svc_findPair(request->query, "LANG")) {
            const char* language = nullptr;
            svc_selectRequestLanguage(ctx, request->query, &language);
        }
        IOPipes* pipes = DBgetIOpipes(ctx);
        for (const auto& [key, value] : query) {
            bool secret = strcasecmp(key.c_str(), "Password") == 0;
            IOwprintf(pipes, "%s%s%s\n", key.c_str(), value.empty() || secret ? "" : "=", secret ? "" : value.c_str());
        }
    }
    WmsRequest r;
    WmsRefusal refusal;
    if (wms_readRequest100(query, r, refusal, maxSize) != 0) {
        answerPage(c, refusal.status, refusal.reason.c_str(), refusal.page);
        return;
    }
    if (r.kind == WmsRequestKind::GetCapabilities) {
        answerCapabilities(c, request, "1.0.0", epsgFile);
        return;
    }
    if (r.kind == WmsRequestKind::GetFeatureInfo) {
        answerFeatureInfo(c, request, r, query);
        return;
    }
    if (refusedByAccessGate(c, request))
        return;
    std::string format = wms_normalizeFormat(r.format);
    std::string output = temporaryPicture(format);
    if (output.empty()) {
        answerPage(c, 500, "Internal Server Error", "");
        return;
    }
    PrintSpec p = wms_boxPrint(r, format, output);
    p.scale = wms_oldScale(r.x1, r.y1, r.x2, r.y2, r.width, r.height);
    std::string text = wms_oldMapCommand(p);
    if (text.empty()) {
        answerPage(c, 400, "Bad Request", "");
        return;
    }
    DBenterDatabase(ctx, 0);
    wms_switchLayers(ctx, r.layers, false);
    CommandResult result = SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0);
    if (result > 0xFFFF)
        Free(reinterpret_cast<void*>(result));
    DBleaveDatabase(ctx, 0);
    // The answer follows the map: a print that made no picture is no 200.
    answerPicture(c, "image/" + format, output);
}

namespace {

// The user of a request ("*" for none), from its query fields, session or Basic header.
std::string requestUser(WorkFile* ctx, const HttpRequest* request, const WmsRequest& r) {
    Credentials login(r);
    svc_authenticateRequest(ctx, request, login.user, login.password);
    return *login.user ? login.user : "*";
}

// A GetMap with an SLD body: refused with the service exception when the body is not XML; else drawn with the
// filter's objects selected and marked, and never cached. The layers the user may not see stay off here too.
// A map in another CRS than the map's: the map's CRS, the box drawn in it and the box asked for.
struct ForeignCrs {
    std::string mapCrs;
    double drawn[4];
    double wanted[4];
};

void renderWithSld(HttpConnection* c, const HttpRequest* request, WmsRequest r, const ForeignCrs* foreign) {
    WorkFile* ctx = svc_context();
    FilterResult filter;
    if (wms_readSldFilter(r.sldBody, filter) != 0) {
        answerException(c, r.version, "SLD_BODY ist kein lesbares XML: " + filter.error, "InvalidParameterValue",
                        "SLD_BODY");
        return;
    }
    if (filter.box) {
        // A box in another system than the map's is transformed through PROJ, or refused: never read in the
        // map's coordinates.
        double b[4] = {filter.lowerX, filter.lowerY, filter.upperX, filter.upperY};
        if (filter.envelope && !filter.srsName.empty()) {
            std::string axis;
            std::string map = wms_mapCrs(ctx, ogc_epsgFile(ctx), axis);
            if (!ogc_boxIntoMap(filter.srsName, map, b)) {
                answerException(c, r.version,
                                "Koordinatensystem " + filter.srsName + " des Filters unbekannt",
                                "InvalidParameterValue", "SLD_BODY");
                return;
            }
            filter.lowerX = b[0], filter.lowerY = b[1], filter.upperX = b[2], filter.upperY = b[3];
        }
        if (!(filter.lowerX < filter.upperX) || !(filter.lowerY < filter.upperY)) {
            answerException(c, r.version, "BBOX des Filters falsch", "InvalidParameterValue", "SLD_BODY");
            return;
        }
        r.x1 = filter.lowerX, r.y1 = filter.lowerY, r.x2 = filter.upperX, r.y2 = filter.upperY;
    }
    if (refusedByAccessGate(c, request))
        return;
    std::string user = requestUser(ctx, request, r);
    std::string layers = r.layers;
    int legend = 0;
    std::string frame;
    wms_extractPseudoLayers(layers, r.styles, legend, frame);
    wms_filterLayersByRights(ctx, layers, 0, user.c_str());
    std::string format = wms_normalizeFormat(r.format);
    std::string output = temporaryPicture(format);
    if (output.empty()) {
        answerPage(c, 500, "Internal Server Error", "");
        return;
    }
    {
        CoreLock lock;
        wms_switchLayers(ctx, layers);
        wms_renderWithSld(ctx, r, output, filter.ids, filter.properties, filter.literals);
        // The filter's own box is in the map's coordinates: only the request's box is warped.
        if (foreign && !filter.box &&
            !wms_warpPicture(output, format, foreign->mapCrs, foreign->drawn, r.crs, foreign->wanted, r.width,
                             r.height))
            ::unlink(output.c_str());
    }
    answerPicture(c, format == "pdf" ? "application/pdf" : "image/" + format, output);
}

} // namespace

void wms_serve130(HttpConnection* c, HttpRequest* request) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    WorkFile* ctx = svc_context();
    std::string srs, epsgFile;
    int maxSize;
    long timeout;
    // Variables are read without the core lock (the store has its own), so that a cached tile never waits
    // for a print.
    srs = textVariable(ctx, "WMS.SRS", "Fehler");
    epsgFile = ogc_epsgFile(ctx);
    maxSize = wms_maxImageSize(ctx);
    timeout = DBgetVariableLong(ctx, "WMS.TIMEOUT", 120, 8);
    if (svc_findPair(request->query, "LANG")) {
        CoreLock lock;
        const char* language = nullptr;
        svc_selectRequestLanguage(ctx, request->query, &language);
    }
    if (srs == "Fehler") {
        // Before any data is served the map has no system: a client is told so in the exception report of
        // the version it asked (1.1.1, else 1.3.0), as every other refusal.
        std::string version;
        for (const auto& [key, value] : decodedQuery(request))
            if (strcasecmp(key.c_str(), "VERSION") == 0 || strcasecmp(key.c_str(), "WMTVER") == 0)
                version = value;
        answerException(
            c, version == "1.1.1" ? version : "1.3.0",
            "Error: SRS not initialised (WMS.SRS ist nicht gesetzt: noch werden keine Daten bedient)", "",
            "");
        return;
    }
    WmsRequest r;
    WmsRefusal refusal;
    if (wms_readRequest(decodedQuery(request), r, refusal, maxSize) != 0) {
        answerRefusal(c, r.version, refusal);
        return;
    }
    if (r.kind == WmsRequestKind::GetCapabilities && r.capabilitiesJson && r.version == "1.3.0") {
        std::string user = requestUser(ctx, request, r);
        bool ok = false;
        std::string doc;
        {
            CoreLock lock;
            doc = wms_writeCapabilitiesJson(ctx, epsgFile, user, ok);
        }
        s->response->setContentType(ctx, c, "text/json");
        s->response->sendHeader(ctx, c, 200, "OK", nullptr);
        s->response->writeData(ctx, c->socket, doc.data(), doc.size());
        return;
    }
    if (r.kind == WmsRequestKind::GetCapabilities) {
        answerCapabilities(c, request, r.version, epsgFile);
        return;
    }
    bool v111 = r.version == "1.1.1";
    if (r.crs.empty()) {
        answerException(c, r.version, "Parameter CRS fehlt", "MissingParameterValue", v111 ? "SRS" : "CRS");
        return;
    }
    // Only a CRS of the capabilities is drawn: the print draws the map's own coordinates and no other.
    std::string mapAxis;
    std::string mapCrs = wms_mapCrs(ctx, epsgFile, mapAxis);
    // Another CRS than the map's is drawn as the box around the asked one and warped into its grid: that
    // works for pictures; the exports write their own coordinates.
    bool foreign = !mapCrs.empty() && strcasecmp(mapCrs.c_str(), r.crs.c_str()) != 0;
    std::string pictureFormat = wms_normalizeFormat(r.format);
    if (!wms_crsAnnounced(ctx, epsgFile, r.version, r.crs) ||
        (foreign && r.kind == WmsRequestKind::GetMap && !wms_isExportFormat(pictureFormat) &&
         !wms_canWarp(pictureFormat))) {
        answerException(c, r.version, "Koordinatensystem " + r.crs + " wird nicht angeboten",
                        v111 ? "InvalidSRS" : "InvalidCRS", v111 ? "SRS" : "CRS");
        return;
    }
    bool v130 = r.version == "1.3.0";
    // 1.3.0 takes the box in the system's own axis order, as PROJ's definition of it has it (latitude first
    // for EPSG:4326); a site's word file may say otherwise, and is not asked.
    if (v130 && ogc_axisOrder(r.crs) == "yx") {
        std::swap(r.x1, r.y1);
        std::swap(r.x2, r.y2);
    }
    const double wanted[4] = {r.x1, r.y1, r.x2, r.y2};
    double drawn[4] = {r.x1, r.y1, r.x2, r.y2};
    if (foreign) {
        if (!wms_boxInCrs(r.crs, mapCrs, wanted, drawn)) {
            answerException(c, r.version, "Koordinatensystem " + r.crs + " wird nicht angeboten",
                            v111 ? "InvalidSRS" : "InvalidCRS", v111 ? "SRS" : "CRS");
            return;
        }
        r.x1 = drawn[0], r.y1 = drawn[1], r.x2 = drawn[2], r.y2 = drawn[3];
    }
    WmsRequestStatistics& stats = svc_webStatus().wms;
    auto clockStart = std::chrono::steady_clock::now();
    auto elapsed = [&clockStart] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
    };
    auto countCached = [&] {
        if (!v130)
            return;
        stats.cached++;
        svc_addTime(stats.allTotal, stats.allMax, elapsed());
    };
    if (v130)
        stats.requests++;
    if (!r.hasLayers) {
        answerException(c, r.version, "Parameter LAYERS fehlt", "MissingParameterValue", "LAYERS");
        return;
    }
    for (const std::string* list : {&r.layers, &r.queryLayers})
        if (std::string unknown = wms_unknownLayer(ctx, *list); !unknown.empty()) {
            answerException(c, r.version, "Ebene " + unknown + " unbekannt", "LayerNotDefined",
                            list == &r.layers ? "LAYERS" : "QUERY_LAYERS");
            return;
        }
    if (std::string unknown = wms_unknownStyle(ctx, r.styles); !unknown.empty() && r.sldBody.empty()) {
        answerException(c, r.version, "Stil " + unknown + " unbekannt", "StyleNotDefined", "STYLES");
        return;
    }
    // 1.3.0 refuses a point outside the picture (1.1.1 has no code for it: the point finds nothing there).
    if (v130 && r.kind == WmsRequestKind::GetFeatureInfo && (r.i < 0 || r.i >= r.width || r.j < 0 || r.j >= r.height)) {
        answerException(c, r.version, "Punkt ausserhalb des Bildes", "InvalidPoint", "I");
        return;
    }
    // A format that neither an export nor a print driver makes would end as an empty answer.
    if (std::string format = wms_normalizeFormat(r.format);
        r.kind == WmsRequestKind::GetMap && !wms_isExportFormat(format) && !DBgetPlotProcedures(ctx, format.c_str())) {
        answerException(c, r.version, "Format " + r.format + " wird nicht angeboten", "InvalidFormat", "FORMAT");
        return;
    }
    if (r.kind == WmsRequestKind::GetFeatureInfo) {
        // Only what the capabilities announce; without INFO_FORMAT the page.
        if (!r.infoFormat.empty() &&
            std::none_of(std::begin(kWmsInfoFormats), std::end(kWmsInfoFormats),
                         [&](const char* f) { return strcasecmp(f, r.infoFormat.c_str()) == 0; })) {
            answerException(c, r.version, "INFO_FORMAT " + r.infoFormat + " wird nicht angeboten", "InvalidFormat",
                            "INFO_FORMAT");
            return;
        }
        answerFeatureInfo(c, request, r, decodedQuery(request));
        return;
    }

    if (!r.sldBody.empty()) {
        ForeignCrs other{mapCrs, {drawn[0], drawn[1], drawn[2], drawn[3]}, {wanted[0], wanted[1], wanted[2], wanted[3]}};
        renderWithSld(c, request, r, foreign && wms_canWarp(wms_normalizeFormat(r.format)) ? &other : nullptr);
        return;
    }

    std::string format = wms_normalizeFormat(r.format);
    Headers headers;
    std::string media = mediaType(format, v130, headers);
    MapJob job;
    job.request = r;
    job.scale = r.scaleText.empty() ? wms_standardScale(r) : r.scale;
    Credentials login(r);
    char* user = login.user;
    char* password = login.password;
    svc_authenticateRequest(ctx, request, user, password);
    if (!*user)
        std::strcpy(user, "*");
    wms_extractPseudoLayers(job.request.layers, r.styles, job.legend, job.frame);
    wms_filterLayersByRights(ctx, job.request.layers, 0, user);
    // A kept picture stays valid only until the data change, which may be any moment: a client or proxy may
    // keep it but asks again each time (a 304 when it has the picture still kept here). A picture drawn for
    // a user's rights is no picture for a shared cache.
    headers.add("Cache-Control", std::strcmp(user, "*") == 0 ? "public, no-cache" : "private, no-cache");
    std::string lastModified = httpDate(std::time(nullptr));

    TileRequest tile{format, job.request.layers, r.styles, r.crs, user, r.x1, r.y1, r.x2, r.y2, r.transparent,
                     job.scale, r.width, r.height, r.background};
    // A background other than white: the map is drawn transparent and then laid over the colour. A PNG asked
    // transparent has no background to colour.
    bool painted = r.background != 0xFFFFFF && wms_canWarp(format) && !(r.transparent && format == "png");
    std::string path;
    bool cached = false;
    if (r.scaleText.empty())
        cached = wms_tileCachePath(ctx, tile, path) == 1;
    if (cached) {
        // A kept picture is as old as its file (a stale one is gone by now): a client that has it gets 304.
        struct stat kept;
        if (wms_tileMarker(path, 0, 0) && !wms_tileMarker(path, 0, 1) && ::stat(path.c_str(), &kept) == 0 &&
            kept.st_size > 0) {
            OgcConditions conditions = ogc_conditionsOf(request);
            std::string tag = tileTag(kept);
            if (ogc_notModified(conditions, tag, kept.st_mtime)) {
                headers.add("ETag", tag);
                headers.add("Last-Modified", httpDate(kept.st_mtime));
                s->response->sendHeader(ctx, c, 304, "Not Modified", headers.list());
                return;
            }
        }
        if (wms_tileMarker(path, 0, 0))
            if (std::FILE* f = wms_openCachedTile(path)) {
                answerFile(c, media, headers, f, true);
                countCached();
                return;
            }
    } else {
        headers.add("Last-Modified", lastModified);
        char temp[CORE_PATH_MAX] = "";
        if (svc_makeTempFileName(temp, sizeof temp) != 0) {
            answerPage(c, 500, "Internal Server Error", "");
            return;
        }
        path = std::string(temp) + "." + format;
        ::unlink(temp);
    }

    std::string send;
    std::vector<std::string> markers;  // of the tiles whose pictures are written after the lock
    bool another = false;              // another request is writing this tile
    bool beside = false;               // the print is left for the shared lock
    MapStep step;
    MapTimes times;
    // An anonymous map whose layers, selection and box need no change of the session is printed under the
    // shared lock only, side by side with other maps; the tile is claimed first, so that another request
    // for it waits for this print.
    bool shared = false;
    bool claimed = false; // this request holds the tile's work marker
    if (std::strcmp(user, "*") == 0 && !foreign && !painted) {
        MapJob plain = job;
        plain.output = path;
        plain.cached = cached;
        plain.tile = tile;
        plain.numTiles = static_cast<int>(std::max<long>(1, DBgetVariableLong(ctx, "WMS.NUMTILES", 1, 8)));
        plain.timeout = timeout;
        plain.times = &times;
        if (!wms_isMetatile(plain) && (!cached || (claimed = wms_claimTile(path)))) {
            if (claimed) wms_tileMarker(path, 1, 0);
            shared = wms_printWithoutExclusive(ctx, plain, &markers, send);
            // Otherwise the exclusive road prints the tile, this request keeping its claim.
            if (shared && claimed) markers.push_back(path);
        }
    }
    if (!shared) {
        auto waitStart = std::chrono::steady_clock::now();
        CoreLock lock;
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
        if (v130)
            svc_addTime(stats.waitTotal, stats.waitMax, waited);
        if (v130 && waited > static_cast<double>(timeout)) {
            if (claimed) {
                wms_tileMarker(path, 2, 0);
                wms_tileMarker(path, 2, 1);
            }
            s->response->sendHeader(ctx, c, 413, "Payload too large", nullptr);
            s->response->writeText(ctx, c->socket,
                                   "<html><head><title>\xdc" "berlastung</title></head><body>Der Server ist \xfc"
                                   "berlastet. Die Berechnung konnte erst nach mehr als 120 Sekunden begonnen "
                                   "werden. Die Anfrage wurde verworfen!</body></html>");
            return;
        }
        // Another request may have rendered the tile while this one waited, or be writing it now.
        if (cached && !claimed && wms_tileMarker(path, 0, 0)) {
            if (!wms_tileMarker(path, 0, 1)) {
                if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                    answerFile(c, media, headers, f, true);
                    countCached();
                    return;
                }
            } else {
                another = true;
            }
        }
        if (!another) {
            wms_noteDataBeforeDrawing(ctx);
            svc_loginRequestUser(ctx, request, user, password);
            job.output = path;
            job.cached = cached;
            job.tile = tile;
            // A warped or coloured picture is one picture: no block of tiles.
            job.numTiles = foreign || painted
                               ? 1
                               : static_cast<int>(std::max<long>(1, DBgetVariableLong(ctx, "WMS.NUMTILES", 1, 8)));
            job.timeout = timeout;
            // A block print makes the markers of its tiles itself (a claim made for one tile goes first).
            if (claimed && wms_isMetatile(job)) {
                wms_tileMarker(path, 2, 0);
                wms_tileMarker(path, 2, 1);
            }
            bool marks = cached && !wms_isMetatile(job);
            if (marks) {
                wms_tileMarker(path, 1, 1);
                wms_tileMarker(path, 1, 0);
            }
            job.times = &times;
            if ((foreign && wms_canWarp(format)) || painted) {
                // Written at once, so that the warp and the background are done before the tile's marker goes.
                MapJob picture = job;
                if (painted) {
                    picture.request.format = "image/png";
                    picture.request.transparent = true;
                }
                std::string drawnFormat = painted ? "png" : format;
                send = wms_produceMap(ctx, picture);
                if (!send.empty() && foreign &&
                    !wms_warpPicture(send, drawnFormat, mapCrs, drawn, r.crs, wanted, r.width, r.height))
                    ::unlink(send.c_str());
                if (!send.empty() && painted && !wms_backgroundPicture(send, format, r.background))
                    ::unlink(send.c_str());
            } else {
                beside = wms_prepareMap(ctx, job, &markers, send, step);
            }
            if (marks) markers.push_back(path);
            // A print beside others changes nothing: what it prints again under this lock notes itself.
            wms_noteDataAfterDrawing(ctx);
        }
    }
    if (beside && !wms_printBeside(ctx, job, step, &markers, send)) {
        CoreLock lock;
        wms_noteDataBeforeDrawing(ctx);
        svc_loginRequestUser(ctx, request, user, password);
        send = wms_produceMap(ctx, job, &markers);
        wms_noteDataAfterDrawing(ctx);
    }
    wms_finishMaps(markers);
    if (another) {
        if (std::FILE* f = wms_openCachedTile(path))
            answerFile(c, media, headers, f, true);
        else
            answerPage(c, 404, "Not Found", "");
        countCached();
        return;
    }
    std::FILE* f = send.empty() ? nullptr : std::fopen(send.c_str(), "rb");
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        answerFile(c, media, headers, f, cached && send == path);
    } else {
        if (f)
            std::fclose(f);
        if (cached)
            ::unlink(path.c_str()); // an empty tile is no answer for the next request
        answerPage(c, 404, "Not Found", "");
    }
    if (v130) {
        double all = elapsed();
        svc_addTime(stats.allTotal, stats.allMax, all);
        svc_addTime(stats.renderTotal, stats.renderMax, all);
        svc_addTime(stats.loadTotal, stats.loadMax, times.load);
        svc_addTime(stats.printTotal, stats.printMax, times.print);
    }
    if (!cached && !send.empty())
        ::unlink(send.c_str());
}

void ogc_wmsHandler(HttpConnection* c, HttpRequest* request) {
    if (!svc_httpService())
        return;
    WorkFile* ctx = svc_context();
    if ((getEcho() & 0x10) && request->query) {
        // The request as it came, for the console of a verbose session; a password is not shown.
        IOPipes* pipes = DBgetIOpipes(ctx);
        auto dump = [pipes](const char* title, const hpair_t* list) {
            IOwprintf(pipes, "%s", title);
            for (const hpair_t* p = list; p; p = p->next) {
                const char* key = p->key ? p->key : "";
                bool secret = strcasecmp(key, "Password") == 0 || strcasecmp(key, "Authorization") == 0;
                IOwprintf(pipes, "\tKey: \"%s\" / Value: \"%s\"\n", key,
                          secret     ? "***"
                          : p->value ? p->value
                                     : "");
            }
        };
        dump("Query:\n", request->query);
        dump("Header:\n", request->header);
    }
    const char* dot = std::strrchr(request->path, '.');
    if (dot && dot[1]) {
        CoreLock lock;
        DBsetVariableText(ctx, "SYSTEM.Language", dot + 1, 8);
        SYSglobalFlag(24, 1, reinterpret_cast<std::intptr_t>(dot + 1));
    }
    if (svc_findPair(request->query, "LANG")) {
        CoreLock lock;
        const char* chosen = nullptr;
        svc_selectRequestLanguage(ctx, request->query, &chosen);
    }
    {
        const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
        std::string line = std::string("Sprache: ") + (language ? language : "") + "\n";
        svc_writeTransferLog(line.c_str(), 50);
    }
    if (ogc_chooseWmsVersion(decodedQuery(request)) == WmsHandler::Serve100) {
        svc_writeTransferLog("WMS Version 1.0.0 ausgew\xc3\xa4hlt\n", 50);
        wms_serve100(c, request);
        return;
    }
    svc_writeTransferLog("WMS Version 1.3.0 ausgew\xc3\xa4hlt\n", 50);
    wms_serve130(c, request);
}

void ogc_serviceHandler(HttpConnection* c, HttpRequest* request) {
    if (!svc_httpService())
        return;
    if (!request->query) {
        // The body that chooses the service goes on to the WFS: a request body is read only once.
        char* text = svc_readRequestBody(c, request);
        std::string body = text ? text : "";
        Free(text);
        OgcService chosen = ogc_chooseServiceByBody(body);
        if (chosen == OgcService::Wfs) {
            ogc_wfsHandlerWithBody(c, request, &body);
            return;
        }
        if (chosen == OgcService::Wps) {
            ogc_wpsHandlerWithBody(c, request, &body);
            return;
        }
        if (chosen == OgcService::Wms) {
            // The WMS reads its parameters from the query: the posted ones become it for this request.
            QueryPairs pairs = ogc_wmsBodyPairs(body);
            std::vector<hpair_t> nodes = wfs_pairList(pairs);
            request->query = nodes.empty() ? nullptr : nodes.data();
            ogc_wmsHandler(c, request);
            request->query = nullptr;
            return;
        }
        answerPage(c, 400, "Bad Request", "");
        return;
    }
    OgcService service = ogc_chooseService(decodedQuery(request));
    if (service == OgcService::Wms) {
        ogc_wmsHandler(c, request);
        return;
    }
    if (service == OgcService::Wfs) {
        ogc_wfsHandler(c, request);
        return;
    }
    if (service == OgcService::Wps) {
        ogc_wpsHandler(c, request);
        return;
    }
    answerPage(c, 400, "Bad Request", "");
}

} // namespace webgate::ogc
