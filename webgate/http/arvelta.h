// The tree-cadastre service of "/arvelta/*" (arvelta.cpp): the mobile tree register's synchronisation with
// this installation: downloads of the database, its backup files and the tree plan, uploads of snapshots and
// of the plan, restore and backup through the database's command-line tool, and start and stop of the
// database through the installation's service supervisor.
//
// Every operation needs the procedure right "syncDatabase" of the request's user (session, Basic header, or
// the query's "user" and "pw"). File names from the client are plain names (no separator, drive or ".."); the
// command-line tool is started with an argument vector in its installation folder, never through a shell.
//
// Settings (core variables, "Auskunft.Planarten.Arvelta." followed by): "DatabasePath" (default
// "C:\VARDELO\Database"), "Database" (the database's name), "ToolFolder" (the folder of the tool
// "sqlnttlk.exe", default "C:\VARDELO\SQLBase121"), "SupervisorSocket" (the supervisor's local socket; none:
// no exchange), "MapsTable" (the table of the maps whose Layer is '180'), "AdminUser" and "AdminPassword"
// (the answers to the connect command after a restore; no value is shipped).
#pragma once

#include <string>

#include "http.h"

namespace webgate {

void svc_arveltaHandler(HttpConnection* connection, HttpRequest* request);

// Whether a name from the client is a plain file name: not empty, no "\", "/", ":" or control character, not
// "..".
bool svc_isPlainFileName(const std::string& name);

} // namespace webgate
