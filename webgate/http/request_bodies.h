// The bodies of the requests the core's server hands to the web handlers (request_bodies.cpp).
#pragma once

#include <string>

#include "core.h"
#include "http.h"

// The body of a POST or PUT request as a new text from malloc (the caller frees it with free), up to its
// Content-Length; none for other methods, a body over `max` (-1 no limit) or a read that gives nothing. A
// second read of the same request gives none.
char* httpd_get_postdata(HttpConnection* connection, HttpRequest* request, long* received, long max);

namespace webgate {
// The body by its Content-Length as a new text of the core's allocator, or none.
char* svc_readRequestBody(HttpConnection* connection, HttpRequest* request);
// The body as the bytes that came (zero bytes kept), empty when none came. A Content-Length above `max` is
// refused before anything is read: the 413 page is sent and the answer is false.
bool svc_readBodyBytes(HttpConnection* connection, HttpRequest* request, long max, std::string& body);
} // namespace webgate
