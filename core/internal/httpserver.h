// The core's HTTP server as the session start and end see it (core/io/httpserver.cpp).
#pragma once

namespace tervalo::core {

// Adds the service record "http" to the service list; the server starts with io_startService.
void httpAddService();
// Stops the server and forgets the handlers, before the plug-ins that hold them are unloaded.
void httpStopServer();

} // namespace tervalo::core
