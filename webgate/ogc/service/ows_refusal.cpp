/*
 * Refuses OGC requests with an XML exception report, and separately reads the validators of a
 * conditional GET. Each refusal ends in one local sender, which builds the report, picks the
 * reason text and writes header and body to the connection. The work file and the response
 * procedures come from the service globals, so callers pass only the connection and the error's
 * details.
 */
#include "ows_refusal.h"

#include <string>

#include "httplib.h"
#include "ows_exception.h"
#include "web_context.h"

namespace webgate::ogc {

namespace {

void send(HttpConnection* c, int status, const hpair_t* headers, const std::string& code,
          const std::string& locator, const std::string& text) {
    WorkFile* ctx = svc_context();
    const HttpResponseProcedures* responses = svc_httpService()->response;
    std::string doc = ogc_owsExceptionReport("1.0.0", code, locator, text);
    // A status without an arm here goes out as "Bad Request": 404 would read "404 Bad Request", so
    // a new status needs its own arm.
    const char* reason = status == 501   ? "Not Implemented"
                         : status == 500 ? "Internal Server Error"
                         : status == 503 ? "Service Unavailable"
                         : status == 401 ? "Unauthorized"
                         : status == 403 ? "Forbidden"
                         : status == 200 ? "OK"
                                         : "Bad Request";
    responses->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses->sendHeader(ctx, c, status, reason, headers);
    responses->writeData(ctx, c->socket, doc.data(), doc.size());
}

} // namespace

void ogc_sendOwsException(HttpConnection* c, int status, const std::string& code, const std::string& locator,
                          const std::string& text) {
    send(c, status, nullptr, code, locator, text);
}

void ogc_sendOwsLoginRequired(HttpConnection* c, const std::string& realm, const std::string& code,
                              const std::string& locator, const std::string& text) {
    // The challenge only points into these two strings, so they must live until send has returned.
    std::string key = "WWW-Authenticate", value = "Basic realm=\"" + realm + "\"";
    hpair_t challenge{};
    challenge.key = key.data();
    challenge.value = value.data();
    send(c, 401, &challenge, code, locator, text);
}

// Only a null request counts as missing; an empty one is reported as OperationNotSupported with an
// empty locator.
void ogc_sendUnknownRequest(HttpConnection* c, int status, const char* request) {
    // The locator of OperationNotSupported is the operation, of MissingParameterValue the parameter.
    if (request)
        ogc_sendOwsException(c, status, "OperationNotSupported", request,
                             std::string("Error: Request not recognized (") + request + ")");
    else
        ogc_sendOwsException(c, status, "MissingParameterValue", "REQUEST", "Error: Request not recognized (no REQUEST)");
}

} // namespace webgate::ogc

namespace webgate::ogc {

OgcConditions ogc_conditionsOf(const HttpRequest* request) {
    OgcConditions c;
    if (!request) return c;
    // An absent header gives null, which a std::string must not be built from; it becomes empty
    // text, so callers can't tell it from an empty header.
    const char* none = hpairnode_get_ignore_case(request->header, "If-None-Match");
    const char* since = hpairnode_get_ignore_case(request->header, "If-Modified-Since");
    c.ifNoneMatch = none ? none : "";
    c.ifModifiedSince = since ? since : "";
    return c;
}

} // namespace webgate::ogc
