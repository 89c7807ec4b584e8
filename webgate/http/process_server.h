// The process server ("/process") and the remote service ("/remote"): a logged-in web client runs one
// command of the session on its connection's thread and gets the command's console output as the streamed
// body of the answer; later requests of the same session (ACTION=PUT) feed the command's console input.
//
// For other handlers that must reach a running command (the WMS click mode): the session's command thread
// is svc_getSessionThread (sessions.h) of the request's session, and a text reaches that command's input as
//     IORingBuffer* ring = reinterpret_cast<IORingBuffer*>(IOthreadParameter(DBgetIOpipes(ctx), thread, 6, 0));
//     IOringbufferWrite(ring, text, strlen(text) + 1, &written);   // with the terminating zero byte
// A ring buffer that is gone (the command ended) is refused by IOringbufferWrite; nothing else is needed.
#pragma once

#include "core.h"
#include "http.h"

namespace webgate {

// Writes the text (with its terminating zero byte) into the console input of the command that the request's
// session runs; false when its session runs none (or the request has no session).
bool svc_sendToSessionCommand(WorkFile* ctx, const HttpRequest* request, const char* text);

// The Basic-authentication gate. Answers 1 with a session id in `id` (33 bytes): a new session for a
// request whose "Authorization" credentials pass Login, or the request's own session when its header value
// has no blank and the session carries a logged-in user. Answers 0 after sending 401 "Authorization
// Required" (header "www-Authenticate: Basic") for every other request. The caller holds no lock.
int svc_requireLogin(HttpConnection* connection, HttpRequest* request, char* id);

void svc_processHandler(HttpConnection* connection, HttpRequest* request);
void svc_remoteHandler(HttpConnection* connection, HttpRequest* request);

// The output callback (thread slot 2) of a command the process server runs: every console text goes to the
// client at once.
void svc_processOutput(const char* text, void* connection, void* request);

} // namespace webgate
