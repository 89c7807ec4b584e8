// What every web handler of webgate shares: the registration context (the session whose work file the
// handlers use, set by io_registerHttpService and io_registerHttpRedirService) and the core's "http" service.
#pragma once

#include "core.h"
#include "http.h"

namespace webgate {

// The work file of the session that registered the services last; before any registration the session's.
WorkFile* svc_context();
void svc_setContext(WorkFile* ctx);

// The core's HTTP service with its answer table, or none (then nothing can be registered or answered).
const ServiceProcedures* svc_httpService();

// The standard message page: "<html><body>", the server's title, the message (ending in "<br>"), the end.
void svc_writeMessagePage(HttpConnection* connection, int status, const char* reason, const char* message);

} // namespace webgate
