// The handlers of webgate's web services, as the service table registers them (registration.cpp).
#pragma once

#include "http.h"

namespace webgate {

void svc_redirect(HttpConnection* connection, HttpRequest* request);

} // namespace webgate
