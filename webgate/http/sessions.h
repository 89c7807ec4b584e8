// Sessions, logins and rights of the web services (sessions.cpp, api_auth.cpp).
//
// A client identifies itself by the session cookie that a login through "/api-auth/login" issues, by an
// HTTP Basic "Authorization" header, or by a user name and password that a handler takes from its query.
// Sessions are rows of the table "Sessions" of the external connection "Workfile"; users, groups and rights
// are the tables "Users", "UserGroups" and "UserWMSRights" of "AccessDB", which the desktop login uses too.
//
// The safe forms kept here: a session id is 128 random bits (libcrypto) written as 32 lower-case hex
// digits, stored as TEXT; the cookie is "session=<id>; Max-Age=1209600; HttpOnly; SameSite=Strict; Path=/"
// (no cross-site flow needs it); a session older than its Max-Age, counted from its creation however often it
// is used, is refused by the server as well and its row removed; every login issues a new id; the id a
// request carries is compared with the stored one in constant time; every value reaches the databases as a
// bound parameter; passwords are checked by the one check the desktop login uses (support/login_check.h) and
// never printed or stored in clear.
#pragma once

#include <cstddef>
#include <string>

#include "core.h"
#include "http.h"

namespace webgate {

constexpr int kSessionIdLength = 32;  // hex digits
constexpr int kSessionMaxAge = 1209600;  // seconds, the cookie's Max-Age and the server's limit

// A new session row with the user "*"; the id goes into `id` (33 bytes). Answers 1, or 0 when no id could be
// made or the row not written. Without a "Workfile" connection the id is made without a row.
int svc_createSession(char* id);
// The session of a request: 1 with its id in `id` (33 bytes); 0 when the request carries no session
// cookie; -1 when its session is not in the table, is older than its Max-Age, or there is no table.
int svc_getSessionId(const HttpRequest* request, char* id);
// The id's own form: 32 hex digits.
bool svc_isSessionId(const char* text);
void svc_setSessionUser(const char* id, const char* user);
void svc_setSessionThread(const char* id, long thread);
// The session's user as a new text (Malloc), none when it has none or there is no such session.
char* svc_getSessionUser(const char* id);
long svc_getSessionThread(const char* id);
void svc_deleteSession(const char* id);
// The Set-Cookie value for the id with that Max-Age; none or an empty id gives the cookie that clears it.
char* svc_makeSessionCookie(const char* id, int maxAge);

// 0 when the user exists in "AccessDB" and the password matches the stored form, 1 otherwise (also while the
// user or the client address is throttled after failed logins, login_throttle.h). Runs the slow key
// derivation: callers do not hold the core lock, except where a password just checked is checked again.
int svc_checkLogin(const char* user, const char* password);
// 1 when the request is authenticated by its session, its Basic header or the given fields, else 0. The
// fields (100 bytes each, or none) are filled from the session or the header; rejected ones are emptied.
int svc_authenticateRequest(WorkFile* ctx, const HttpRequest* request, char* user, char* password);
// Checks the request's credentials (its Basic header, or the given fields) before the caller takes the core
// lock, so that svc_loginRequestUser under the lock finds them checked (svc_checkLogin remembers the answer)
// instead of running the slow key derivation there. Shows nothing, changes nothing.
void svc_checkLoginEarly(WorkFile* ctx, const HttpRequest* request, const char* user, const char* password);
// Makes the request's user the session's login; a request without valid credentials makes nobody ("*") the
// login, never the server's own account or the previous request's user. The caller holds the core lock.
void svc_loginRequestUser(WorkFile* ctx, const HttpRequest* request, char* user, char* password);

// The credentials of an "Authorization" value: the text after its first blank, base64-decoded (at most 100
// characters), quotes and line breaks blanked, split at the first ':'. The console shows the user and, when
// there is a password, ":********". False for a value without a blank (nothing decoded, nothing shown).
bool svc_decodeBasicAuth(WorkFile* ctx, const char* header, std::string& user, std::string& password);

// Rights: 0 none, 1 right, 2 right with extended right. Without "AccessDB" there is none.
int svc_checkProcedureRight(const char* procedure, WorkFile* ctx, const char* user);
int svc_checkServiceRight(const char* kind, const char* service, WorkFile* ctx, const char* user);
int svc_checkRestRight(const char* name, WorkFile* ctx, const char* user, const char* first, const char* second);

// The handler of "/api-auth/*": login, logout and getUserInfo.
void svc_apiAuthHandler(HttpConnection* connection, HttpRequest* request);

} // namespace webgate
