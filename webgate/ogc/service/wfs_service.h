// The WFS handlers on the core's HTTP server: the dispatcher of "/ogc_wfs" and "/ogc_wfs/*" (also reached
// through "/ogc" with SERVICE=WFS), the version handlers of WFS 1.0.0 (capabilities only) and 1.1.0, and the
// 1.1.0 handler of one layer ("/ogc_wfs/<layer>"), which runs under the core lock.
#pragma once

#include <string>

#include "http.h"

namespace webgate::ogc {

void ogc_wfsHandler(HttpConnection* connection, HttpRequest* request);
// The same with a body that "/ogc" has already read to choose the service (none for a GET).
void ogc_wfsHandlerWithBody(HttpConnection* connection, HttpRequest* request, const std::string* body);
void wfs_serve100(HttpConnection* connection, HttpRequest* request, const std::string* body);
void wfs_serve110(HttpConnection* connection, HttpRequest* request, const std::string* body);
void wfs_serveLayer110(HttpConnection* connection, HttpRequest* request, const std::string* body);

} // namespace webgate::ogc
