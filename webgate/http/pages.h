// The browser pages of the server (pages.cpp): "/login.html" (Basic login, session cookie, login template or
// a redirect), "/logout.html" (the session ended, cookie withdrawn), "/admin.html" (new users, the map
// cache, the layers, closing plans) and "/reboot" (the session restarts through the core's restart).
//
// Safe forms: the cookie is the session cookie of sessions.h; logout removes the session row; a redirect
// goes only to a path on this server; the admin page needs a logged-in user with the procedure right
// "admin", reboot one with "reboot"; new passwords are stored in their salted hash form only.
#pragma once

#include "http.h"

namespace webgate {

void svc_loginHandler(HttpConnection* connection, HttpRequest* request);
void svc_logoutHandler(HttpConnection* connection, HttpRequest* request);
void svc_adminHandler(HttpConnection* connection, HttpRequest* request);
void svc_rebootHandler(HttpConnection* connection, HttpRequest* request);
// "/mapserver": the report template NAME (default "WEB\\main.html") of the report directory, filled by
// ReportRTF with the request's user logged in; a name outside that directory counts as missing.
void svc_mapServerHandler(HttpConnection* connection, HttpRequest* request);

// Removes the directories of a ";"-separated list; one that cannot be removed yet is tried after the rest.
void svc_removeDirectories(const char* list);

// Whether a redirect target is a path on this server ("/..." without "//", backslashes or control
// characters).
bool svc_isLocalTarget(const char* target);

} // namespace webgate
