// The command services (command_services.cpp): "/value.html" reads or sets a variable, "/dialog.html" opens
// a dialog, "/exec.html" runs one command line, "/exec_sequence.html" several, and "/commands/*" a named
// procedure with the query as its arguments; the command's result comes back as an HTML page.
//
// Every one of them needs a logged-in user (session cookie or Basic credentials; else 401) with the
// procedure right of each command it runs ("Value" for the value page, "MakeDialogBox" for the dialog page,
// for the exec pages the first word of each line and every function its arguments call ("Value" for a
// variable they read); else 403, and for "/commands/*" the 404 page). A request value with a line break is
// refused (400): it would start a command line of its own.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "http.h"

namespace webgate {

void svc_valueHandler(HttpConnection* connection, HttpRequest* request);
void svc_dialogHandler(HttpConnection* connection, HttpRequest* request);
void svc_execHandler(HttpConnection* connection, HttpRequest* request);
void svc_execSequenceHandler(HttpConnection* connection, HttpRequest* request);
void svc_commandsHandler(HttpConnection* connection, HttpRequest* request);

// Writes a command's result text as HTML: lines beginning with a double quote become rows of a table.
void svc_writeResultAsHtml(const HttpResponseProcedures* response, WorkFile* ctx, hsocket_t* socket, const char* text);
void svc_writeResultLine(const HttpResponseProcedures* response, WorkFile* ctx, hsocket_t* socket, const char* line,
                         bool* inTable);

// The name of the command a line runs: its first word (quotes removed), up to a blank or "(".
std::string svc_commandNameOf(const char* line);
// The commands a line runs: its command word, every function its arguments call and, when they read a
// variable ("%name%"), "Value". A web user needs the procedure right of each.
std::vector<std::string> svc_commandsOfLine(const char* line);
// 1 with the user's name when the request is authenticated (session or Basic); else the 401 answer is sent.
int svc_requireUser(HttpConnection* connection, const HttpRequest* request, std::string& user);
// True, with the 403 answer sent, when a page of another site made the browser send the request
// (IOhttpCrossSite): a service that runs commands or changes the server does nothing for it, since the
// browser adds the session cookie or its cached Basic login to requests of any site.
bool svc_refuseCrossSite(HttpConnection* connection, const HttpRequest* request);

} // namespace webgate
