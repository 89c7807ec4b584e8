// The OGC handlers of webgate on the core's HTTP server: "/ogc" (any service), "/ogc_wms" and its language
// variants. The WMS 1.0.0/1.1.0 road draws a map in one sequence. The WMS 1.1.1/1.3.0 road answers GetCapabilities, and GetMap from the tile cache without the core
// lock or, under it, from the print or export of the map road.
#pragma once

#include "http.h"

namespace webgate::ogc {

void ogc_serviceHandler(HttpConnection* connection, HttpRequest* request);
void ogc_wmsHandler(HttpConnection* connection, HttpRequest* request);
void wms_serve130(HttpConnection* connection, HttpRequest* request);
// WMS 1.0.0 and 1.1.0: no tile cache, no rights, no exports; the map is one sequence of window, reload and
// print.
void wms_serve100(HttpConnection* connection, HttpRequest* request);
// 1 when the request has an "Authorization" header and no refused session, else 0.
int wms_hasBasicAuthorization(const HttpRequest* request);

} // namespace webgate::ogc
