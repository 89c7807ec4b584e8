// The answer of the OWS Common services (SOS, WPS) to a request they do not serve.
#pragma once

#include <string>

#include "capabilities_cache.h"
#include "http.h"

namespace webgate::ogc {

// The OWS exception report on the connection under `status` (501 "Not Implemented", any other "Bad
// Request"): OperationNotSupported with the REQUEST value, MissingParameterValue when there is none.
void ogc_sendUnknownRequest(HttpConnection* c, int status, const char* request);

// The OWS exception report of one exception (code, locator or empty, text) under `status`, with the reason
// text of that status.
void ogc_sendOwsException(HttpConnection* c, int status, const std::string& code, const std::string& locator,
                          const std::string& text);

// The same for a request that needs a login and has none: 401 with the Basic challenge of `realm`, so that a
// client asks its user (or sends the credentials it has) and tries again.
void ogc_sendOwsLoginRequired(HttpConnection* c, const std::string& realm, const std::string& code,
                              const std::string& locator, const std::string& text);

} // namespace webgate::ogc

namespace webgate::ogc {

// The validators of a conditional GET in the request's header (If-None-Match, If-Modified-Since).
OgcConditions ogc_conditionsOf(const HttpRequest* request);

} // namespace webgate::ogc
