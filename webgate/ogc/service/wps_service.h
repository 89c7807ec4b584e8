// The WPS 1.0.0 service of "/ogc_wps" (also reached through "/ogc" with SERVICE=WPS): GetCapabilities from
// the template "XMS_CAP_WPS_1_0_0", and Execute, which runs a command of the session as the process.
//
// Execute makes one command line of the process identifier (a plain command name) and its data inputs, each
// input one quoted argument "name/value" (bounding boxes as BoundingBox_xLow, _yLow, _xHigh, _yHigh), and
// runs it only for a logged-in user with the procedure right of that command.
#pragma once

#include <string>

#include "http.h"

namespace webgate::ogc {

void ogc_wpsHandler(HttpConnection* connection, HttpRequest* request);
// The same with a body that "/ogc" has already read to choose the service (none for a GET).
void ogc_wpsHandlerWithBody(HttpConnection* connection, HttpRequest* request, const std::string* body);
void wps_serve100(HttpConnection* connection, HttpRequest* request, const std::string* body);

// The command line of an Execute body and its command name; empty when the body names no process, the name is
// no plain command name, a value holds a line break, or the line would pass 4999 characters.
std::string wps_commandLine(const std::string& body, std::string& identifier);

} // namespace webgate::ogc
