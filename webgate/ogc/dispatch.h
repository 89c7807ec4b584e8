// The choices of the OGC dispatchers: which service a request of "/ogc" names, and which WMS version
// handler answers a request of "/ogc_wms".
#pragma once

#include <string>

#include "getmap_request.h"

namespace webgate::ogc {

enum class OgcService { None, Wms, Wfs, Wps };
enum class WmsHandler { Serve100, Serve130 };

// The first "SERVICE" pair decides (keys and values compared ignoring case); another value or none: None.
OgcService ogc_chooseService(const QueryPairs& query);
// Without a query the body decides by the first of "service='WFS'", "service='WMS'", "service='WPS'".
OgcService ogc_chooseServiceByBody(const std::string& body);
// A WMS request posted as XML: its root element names the operation (REQUEST), its attributes (service,
// version and the others, namespace declarations left out) are the further parameters.
QueryPairs ogc_wmsBodyPairs(const std::string& body);

// WMTVER=1.0.0 or VERSION 1.0.0/1.1.0: the old handler; any other VERSION, or none: the 1.3.0 handler.
WmsHandler ogc_chooseWmsVersion(const QueryPairs& query);

} // namespace webgate::ogc
