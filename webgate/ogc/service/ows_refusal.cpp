#include "ows_refusal.h"

#include <string>

#include "ows_exception.h"
#include "web_context.h"

namespace webgate::ogc {

void ogc_sendUnknownRequest(HttpConnection* c, int status, const char* request) {
    WorkFile* ctx = svc_context();
    const HttpResponseProcedures* responses = svc_httpService()->response;
    // The locator of OperationNotSupported is the operation, of MissingParameterValue the parameter.
    std::string doc =
        request ? ogc_owsExceptionReport("1.0.0", "OperationNotSupported", request,
                                         std::string("Error: Request not recognized (") + request + ")")
                : ogc_owsExceptionReport("1.0.0", "MissingParameterValue", "REQUEST",
                                         "Error: Request not recognized (no REQUEST)");
    responses->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses->sendHeader(ctx, c, status, status == 501 ? "Not Implemented" : "Bad Request", nullptr);
    responses->writeData(ctx, c->socket, doc.data(), doc.size());
}

} // namespace webgate::ogc
