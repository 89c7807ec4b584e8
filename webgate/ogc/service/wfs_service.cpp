/*
 * Answers WFS requests that arrive over HTTP. ogc_wfsHandler reads a POST body where there is one,
 * and ogc_wfsHandlerWithBody picks the protocol version from the negotiation, the VERSION
 * parameter or the body text. The version handler then turns the request into a WfsRequest, finds
 * its kind by name and calls the matching document writer. Writers send through an HttpAnswer,
 * which gathers their pieces and sends the last of them when it is destroyed. Transactions must
 * first pass mayWrite, which answers a refusal itself.
 */
#include "wfs_service.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "capabilities_cache.h"
#include "ows_refusal.h"
#include "request_bodies.h"
#include "httplib.h"
#include "request_helpers.h"
#include "web_context.h"
#include "wfs_capabilities.h"
#include "wfs_common.h"
#include "wfs_describe.h"
#include "sessions.h"
#include "wfs_getfeature.h"
#include "wfs_transaction.h"

namespace webgate::ogc {

namespace {

// A POST body larger than this is refused before it is read: the client's Content-Length must not decide
// how much memory the server takes.
constexpr long kMaxBody = 256L * 1024 * 1024;

// The answer on the connection, sent in blocks as the pieces come.
class HttpAnswer : public WfsAnswer {
  public:
    HttpAnswer(HttpConnection* c, const ServiceProcedures* s) : c_(c), s_(s), ctx_(svc_context()) {}
    // The last piece, usually shorter than a full block, goes out only here, so the connection
    // must still be open when the object leaves its scope.
    ~HttpAnswer() override { flush(); }
    void begin(const char* media, int status, const char* reason,
               const std::vector<std::pair<std::string, std::string>>& extra) override {
        // The vector must live until sendHeader returns, because the server gets a bare pointer to
        // its first node.
        std::vector<hpair_t> nodes = wfs_pairList(extra);
        s_->response->setContentType(ctx_, c_, media);
        s_->response->sendHeader(ctx_, c_, status, reason, nodes.empty() ? nullptr : nodes.data());
        begun_ = true;
    }
    void write(std::string_view text) override {
        // Blocks are not cut to size: 65000 bytes waiting plus a piece of 1000 go out as one block
        // of 66000.
        buffer_ += text;
        if (buffer_.size() >= 65536)
            flush();
    }

  private:
    void flush() {
        // Text written before begin() stays in the buffer, since no body byte may precede the
        // status line and headers.
        if (!begun_ || buffer_.empty())
            return;
        s_->response->writeData(ctx_, c_->socket, buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    HttpConnection* c_;
    const ServiceProcedures* s_;
    WorkFile* ctx_;
    std::string buffer_;
    bool begun_ = false;
};

// Besides parsing, this notes the Host header for wfs_requestHost(), so it must run before a cache
// key is built from that. The result holds only a pointer to the body: the caller's string must
// outlive it. Without a query the body is taken whatever the method.
WfsRequest readRequest(const HttpRequest* request, const std::string* body) {
    WfsRequest r;
    const char* host = hpairnode_get_ignore_case(request->header, "Host");
    wfs_setRequestHost(host ? host : "");
    for (const hpair_t* p = request->query; p; p = p->next) {
        std::string key = p->key ? p->key : "", value = p->value ? p->value : "";
        // A query is form-encoded: "+" is a blank (a plus sign comes as "%2B").
        for (std::string* t : {&key, &value})
            for (char& ch : *t)
                if (ch == '+')
                    ch = ' ';
        // Decoding follows the replacement of "+": "a+b%2Bc" becomes "a b%2Bc" and then "a b+c".
        // In the other order the real plus sign would turn into a blank as well. The text shrinks
        // in place, so its size is set again from the terminator.
        svc_urlDecodeInPlace(key.data());
        key.resize(std::strlen(key.c_str()));
        svc_urlDecodeInPlace(value.data());
        value.resize(std::strlen(value.c_str()));
        r.query.emplace_back(key, value);
    }
    // A POST with a body is read from its body, also when its address carries a query (QGIS posts its
    // Transactions to "/ogc_wfs?SERVICE=WFS").
    r.body = r.query.empty() || (body && request->method == HTTP_REQUEST_POST) ? body : nullptr;
    return r;
}

void chooseLanguage(WorkFile* ctx, HttpRequest* request) {
    // Headers are searched only when there is no query at all; a LANG header beside a query has no
    // effect.
    hpair_t* list = request->query ? request->query : request->header;
    if (!svc_findPair(list, "LANG"))
        return;
    // Taken only after LANG was found, so that a request without it does not wait here for the
    // core.
    CoreLock lock;
    const char* language = nullptr;
    svc_selectRequestLanguage(ctx, list, &language);
}

// None stands both for a missing REQUEST and for a name the version does not serve; notRecognized
// tells the two apart.
enum class Kind { None, GetCapabilities, GetFeature, DescribeFeatureType, Transaction, LockFeature };

// The kind of a request: REQUEST of a GET; for a POST the first kind name the body holds, in the handler's
// order of search.
Kind requestKind(const WfsRequest& r, bool v100) {
    if (!r.body) {
        const std::string* v = r.find("REQUEST");
        if (!v)
            return Kind::None;
        // A GET value must match as a whole but in any case, while the names in a body are found
        // as parts of the text and in exact case.
        const char* t = v->c_str();
        if (strcasecmp(t, "GetCapabilities") == 0) return Kind::GetCapabilities;
        if (strcasecmp(t, "GetFeature") == 0) return Kind::GetFeature;
        if (strcasecmp(t, "DescribeFeatureType") == 0) return Kind::DescribeFeatureType;
        if (strcasecmp(t, "LockFeature") == 0) return v100 ? Kind::LockFeature : Kind::None;
        return Kind::None; // a GET is never a Transaction
    }
    const std::string& b = *r.body;
    auto has = [&](const char* k) { return b.find(k) != std::string::npos; };
    if (has("GetCapabilities")) return Kind::GetCapabilities;
    // The order decides when a body holds several names: one with both "DescribeFeatureType" and
    // "GetFeature" is the first kind in 1.0.0 and the second in 1.1.0. "LockFeature" is not looked
    // for in a 1.1.0 body.
    if (v100) {
        if (has("DescribeFeatureType")) return Kind::DescribeFeatureType;
        if (has("GetFeature")) return Kind::GetFeature;
        if (has("LockFeature")) return Kind::LockFeature;
        if (has("Transaction")) return Kind::Transaction;
        return Kind::None;
    }
    if (has("GetFeature")) return Kind::GetFeature;
    if (has("Transaction")) return Kind::Transaction;
    if (has("DescribeFeatureType")) return Kind::DescribeFeatureType;
    return Kind::None;
}

// A kind the handler does not serve: the exception report OperationNotSupported with the REQUEST value; a GET
// without REQUEST gets MissingParameterValue.
void notRecognized(HttpAnswer& out, const WfsRequest& r) {
    if (r.body) {
        wfs_writeException(out, 9, "POST");
        return;
    }
    // An empty REQUEST counts as missing.
    const std::string* v = r.find("REQUEST");
    if (!v || v->empty())
        wfs_writeException(out, 11);
    else
        wfs_writeException(out, 9, *v);
}

// WFS 1.0.0 offers its capabilities only; the other kinds are told so instead of an empty answer.
void onlyCapabilities(WorkFile* ctx, HttpAnswer& out, const char* kind) {
    IOwprintf(DBgetIOpipes(ctx), "%s not yet implemented\n", kind);
    wfs_writeException(out, 12, kind);
}

void console(WorkFile* ctx, const char* text) {
    IOwprintf(DBgetIOpipes(ctx), "%s", text);
}

// A transaction needs a user who logged in (session, Basic header) and holds the right "Transaction" of the
// kind "WFS"; that user becomes the session's login for the save. False after the refusal was answered.
bool mayWrite(WorkFile* ctx, HttpRequest* request, HttpAnswer& out) {
    char user[100] = "", password[100] = "";
    // A failed login gets 401 with the Basic challenge, so that a client can ask its user and try
    // again; a known user without the right gets 403 below, where no challenge is sent.
    if (!svc_authenticateRequest(ctx, request, user, password)) {
        wfs_writeException(out, 8, "Anmeldung", 401, "Unauthorized",
                           {{"WWW-Authenticate", "Basic realm=\"Tervalo WFS\""}});
        return false;
    }
    // wfs_serveLayer110 calls this with the core lock already held, so CoreLock must allow the
    // same thread to take it again.
    CoreLock lock;
    if (svc_checkServiceRight("WFS", "Transaction", ctx, user) < 1) {
        wfs_writeException(out, 8, user, 403, "Forbidden");
        return false;
    }
    // Comes last, so that a user without the right never becomes the session's login.
    svc_loginRequestUser(ctx, request, user, password);
    return true;
}

// The layer form: a path below "/ogc_wfs/"; the layer is its last part.
bool layerPath(const char* path, std::string& layer) {
    const char* below = strcasestr(path, "/ogc_wfs/");
    if (!below)
        return false;
    // The search found "/ogc_wfs/", so a slash exists and strrchr cannot return null.
    // "/OGC_WFS/a/Roads" gives "Roads"; a path ending in the slash gives an empty layer and still
    // true.
    layer = std::strrchr(path, '/') + 1;
    return true;
}

} // namespace

void wfs_serve100(HttpConnection* c, HttpRequest* request, const std::string* body) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    WorkFile* ctx = svc_context();
    WfsRequest r = readRequest(request, body);
    // With neither query nor body the handler returns without sending an answer.
    if (r.query.empty() && !r.body)
        return;
    HttpAnswer out(c, s);
    switch (requestKind(r, true)) {
    case Kind::GetCapabilities: {
        // The key holds version and host, so each host name a client uses has its own kept
        // document. The conditions let a client that already holds the document get 304.
        OgcConditions conditions = ogc_conditionsOf(request);
        ogc_cachedCapabilities(
            ctx, "WFS 1.0.0\n" + wfs_requestHost(), [ctx](WfsAnswer& a) { wfs_writeCapabilities100(ctx, a); },
            out, &conditions);
    }
        return;
    case Kind::DescribeFeatureType:
        onlyCapabilities(ctx, out, "DescribeFeatureType");
        return;
    case Kind::GetFeature:
        onlyCapabilities(ctx, out, "GetFeature");
        return;
    case Kind::LockFeature:
        onlyCapabilities(ctx, out, "LockFeature");
        return;
    case Kind::Transaction:
        onlyCapabilities(ctx, out, "Transaction");
        return;
    case Kind::None:
        notRecognized(out, r);
        return;
    }
}

void wfs_serveLayer110(HttpConnection* c, HttpRequest* request, const std::string* body) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    WorkFile* ctx = svc_context();
    const char* slash = std::strrchr(request->path, '/');
    std::string layer = slash ? slash + 1 : "";
    WfsRequest r = readRequest(request, body);
    if (r.query.empty() && !r.body)
        return;
    HttpAnswer out(c, s);
    // Declared after the answer and therefore released before it: the last block is sent without
    // this lock. When wfs_serve110 is the caller, its own lock still covers that send.
    CoreLock lock;
    switch (requestKind(r, false)) {
    case Kind::GetCapabilities: wfs_writeLayerCapabilities(ctx, out, 0, layer); return;
    case Kind::DescribeFeatureType: wfs_describeLayerFeatureType(ctx, r, out, layer); return;
    case Kind::GetFeature:
        if (r.body)
            console(ctx, "GetFeature Aufruf\n");
        wfs_getLayerFeature(ctx, r, out, layer);
        if (r.body)
            console(ctx, "GetFeature Ausgegeben\n");
        return;
    case Kind::Transaction:
        // When mayWrite returns false the refusal is already answered, so nothing more may be
        // written.
        if (r.body && mayWrite(ctx, request, out)) {
            wfs_layerTransaction(ctx, *r.body, out, layer);
            return;
        }
        if (!r.body)
            notRecognized(out, r);
        return;
    default: notRecognized(out, r); return;
    }
}

void wfs_serve110(HttpConnection* c, HttpRequest* request, const std::string* body) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    WorkFile* ctx = svc_context();
    std::string layer;
    // Checked before the request is read, because the layer handler parses the same request and
    // body itself.
    if (layerPath(request->path, layer)) {
        CoreLock lock;
        wfs_serveLayer110(c, request, body);
        return;
    }
    WfsRequest r = readRequest(request, body);
    if (r.query.empty() && !r.body)
        return;
    HttpAnswer out(c, s);
    switch (requestKind(r, false)) {
    case Kind::GetCapabilities: {
        OgcConditions conditions = ogc_conditionsOf(request);
        ogc_cachedCapabilities(
            ctx, "WFS 1.1.0\n" + wfs_requestHost(),
            [ctx](WfsAnswer& a) { wfs_writeCapabilities110(ctx, a, 0); }, out, &conditions);
    }
        return;
    case Kind::DescribeFeatureType:
        wfs_describeFeatureType(ctx, r, out);
        return;
    case Kind::GetFeature:
        if (r.body)
            console(ctx, "GetFeature Aufruf\n");
        wfs_getFeature(ctx, r, out);
        if (r.body)
            console(ctx, "GetFeature Ausgegeben\n");
        return;
    case Kind::Transaction:
        if (r.body && mayWrite(ctx, request, out))
            wfs_transaction(ctx, *r.body, out);
        return;
    default: notRecognized(out, r); return;
    }
}

void ogc_wfsHandlerWithBody(HttpConnection* c, HttpRequest* request, const std::string* body) {
    WorkFile* ctx = svc_context();
    chooseLanguage(ctx, request);
    // The capabilities of the version the client accepts first, or VersionNegotiationFailed: never a
    // document of a version it said it does not read.
    if (WfsRequest r = readRequest(request, body); requestKind(r, false) == Kind::GetCapabilities) {
        std::string version;
        // Only a capabilities request negotiates. None leaves the choice to the VERSION parameter
        // or the body text below.
        switch (wfs_negotiateVersion(r, {"1.1.0", "1.0.0"}, version)) {
        case WfsNegotiation::Chosen:
            if (version == "1.0.0")
                wfs_serve100(c, request, body);
            else
                wfs_serve110(c, request, body);
            return;
        case WfsNegotiation::Failed: {
            const ServiceProcedures* s = svc_httpService();
            HttpAnswer out(c, s);
            // Only a query can supply the refused list; for a body the parameter's name is
            // reported in its place.
            const std::string* v = r.body ? nullptr : r.find("AcceptVersions");
            wfs_writeException(out, 17, v ? *v : "AcceptVersions");
            return;
        }
        case WfsNegotiation::None:
            break;
        }
    }
    // A POST with a body skips this branch even when its address has a query: its version then
    // comes from the body.
    if (request->query && !(body && request->method == HTTP_REQUEST_POST)) {
        WfsRequest r = readRequest(request, nullptr);
        if (const std::string* v = r.find("VERSION")) {
            // Versions are compared as text: "1.0.5" sorts below "1.1.0" and gets 1.0.0, while
            // "2.0.0" gets 1.1.0, as does a query without VERSION.
            if (*v == "1.0.0" || (*v != "1.1.0" && strcasecmp(v->c_str(), "1.1.0") < 0)) {
                wfs_serve100(c, request, nullptr);
                return;
            }
        }
        wfs_serve110(c, request, nullptr);
        return;
    }
    if (!body)
        return;
    // A body that names both versions, or neither, goes to 1.1.0; 1.0.0 is taken only when it
    // stands alone.
    auto has = [&](const char* a, const char* b) {
        return body->find(a) != std::string::npos || body->find(b) != std::string::npos;
    };
    // Clients write the attribute in either quote.
    if (!has("version='1.1.0'", "version=\"1.1.0\"") && has("version='1.0.0'", "version=\"1.0.0\""))
        wfs_serve100(c, request, body);
    else
        wfs_serve110(c, request, body);
}

void ogc_wfsHandler(HttpConnection* c, HttpRequest* request) {
    const ServiceProcedures* s = svc_httpService();
    if (!s)
        return;
    const char* length = hpairnode_get_ignore_case(request->header, "Content-Length");
    // A query is enough unless a POST announces a body; a length that is no number reads as 0 and
    // counts as none.
    if (request->query &&
        (request->method != HTTP_REQUEST_POST || !length || std::strtol(length, nullptr, 10) <= 0)) {
        ogc_wfsHandlerWithBody(c, request, nullptr);
        return;
    }
    if (length)
        if (std::strtol(length, nullptr, 10) > kMaxBody) {
            svc_writeMessagePage(c, 413, "Payload Too Large", "Anfrage zu gro&szlig;<br>");
            return;
        }
    char* text = svc_readRequestBody(c, request);
    if (!text)
        return;
    // The copy owns the text for the whole call, so the body pointers in the parsed requests stay
    // valid after the buffer is freed.
    std::string body = text;
    Free(text);
    ogc_wfsHandlerWithBody(c, request, &body);
}

} // namespace webgate::ogc
