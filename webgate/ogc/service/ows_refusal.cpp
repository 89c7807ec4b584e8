#include "ows_refusal.h"

#include <string>

#include "ows_exception.h"
#include "web_context.h"

namespace webgate::ogc {

void ogc_sendOwsException(HttpConnection* c, int status, const std::string& code, const std::string& locator,
                          const std::string& text) {
    WorkFile* ctx = svc_context();
    const HttpResponseProcedures* responses = svc_httpService()->response;
    std::string doc = ogc_owsExceptionReport("1.0.0", code, locator, text);
    const char* reason = status == 501   ? "Not Implemented"
                         : status == 500 ? "Internal Server Error"
                         : status == 200 ? "OK"
                                         : "Bad Request";
    responses->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses->sendHeader(ctx, c, status, reason, nullptr);
    responses->writeData(ctx, c->socket, doc.data(), doc.size());
}

void ogc_sendUnknownRequest(HttpConnection* c, int status, const char* request) {
    // The locator of OperationNotSupported is the operation, of MissingParameterValue the parameter.
    if (request)
        ogc_sendOwsException(c, status, "OperationNotSupported", request,
                             std::string("Error: Request not recognized (") + request + ")");
    else
        ogc_sendOwsException(c, status, "MissingParameterValue", "REQUEST", "Error: Request not recognized (no REQUEST)");
}

} // namespace webgate::ogc
