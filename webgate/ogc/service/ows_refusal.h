// The answer of the OWS Common services (SOS, WPS) to a request they do not serve.
#pragma once

#include "http.h"

namespace webgate::ogc {

// The OWS exception report on the connection under `status` (501 "Not Implemented", any other "Bad
// Request"): OperationNotSupported with the REQUEST value, MissingParameterValue when there is none.
void ogc_sendUnknownRequest(HttpConnection* c, int status, const char* request);

} // namespace webgate::ogc
