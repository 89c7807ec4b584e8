// The handler of "/api-auth/*": "login" (POST of a form or JSON body; a session cookie on success),
// "logout" (the session row goes, the cookie is cleared) and "getUserInfo" (the session's user and groups
// as JSON). A request the rules refuse gets 401 or 403 without a body, never a partial answer.
//
// The login checks the password as the desktop's Login does, with the brake on guessing (login_throttle.h),
// and without the core lock: a web login makes a session row, it does not change who is logged in at the
// desktop.
#include <cjson/cJSON.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "request_bodies.h"
#include "httplib.h"
#include "login_throttle.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

constexpr long kMaxLoginBody = 64 * 1024;

void status(HttpConnection* c, int code, const char* reason, const char* cookie = nullptr) {
    const ServiceProcedures* s = svc_httpService();
    hpair_t header{const_cast<char*>("Set-Cookie"), const_cast<char*>(cookie), nullptr};
    s->response->sendHeader(svc_context(), c, code, reason, cookie ? &header : nullptr);
}

// A form value: "+" is a blank and "%xx" its byte, as browsers encode forms.
std::string formValue(const std::string& raw) {
    std::string v = raw;
    for (char& ch : v)
        if (ch == '+') ch = ' ';
    svc_urlDecodeInPlace(v.data());
    return std::string(v.c_str()).substr(0, 99);
}

void readCredentials(const char* type, const char* body, std::string& user, std::string& password) {
    if (!body) return;
    if (strcasecmp(type, "application/x-www-form-urlencoded") == 0) {
        std::string b = body;
        std::size_t pos = 0;
        while (pos <= b.size()) {
            std::size_t end = b.find('&', pos);
            if (end == std::string::npos) end = b.size();
            std::string pair = b.substr(pos, end - pos);
            std::size_t eq = pair.find('=');
            std::string key = pair.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (strcasecmp(key.c_str(), "uname") == 0) user = formValue(value);
            else if (strcasecmp(key.c_str(), "psw") == 0) password = formValue(value);
            explicit_bzero(pair.data(), pair.size());
            explicit_bzero(value.data(), value.size());
            pos = end + 1;
        }
        explicit_bzero(b.data(), b.size());
    } else if (strcasecmp(type, "application/json") == 0) {
        if (cJSON* json = cJSON_Parse(body)) {
            const cJSON* u = cJSON_GetObjectItem(json, "username");
            const cJSON* p = cJSON_GetObjectItem(json, "password");
            if (cJSON_IsString(u) && u->valuestring) user = std::string(u->valuestring).substr(0, 99);
            if (cJSON_IsString(p) && p->valuestring) password = std::string(p->valuestring).substr(0, 99);
            cJSON_Delete(json);
        }
    }
}

void login(HttpConnection* c, HttpRequest* r, bool hasSession, const char* sessionId) {
    if (r->method != HTTP_REQUEST_POST) {
        status(c, 403, "Forbidden");
        return;
    }
    const char* contentType = hpairnode_get_ignore_case(r->header, "Content-Type");
    std::string type = std::string(contentType ? contentType : "").substr(0, 34);
    long received = 0;
    char* body = httpd_get_postdata(c, r, &received, kMaxLoginBody);
    std::string user, password;
    readCredentials(type.c_str(), body, user, password);
    if (body) {
        explicit_bzero(body, static_cast<std::size_t>(received));
        std::free(body);
    }
    // The check runs outside the core lock: its key derivation is slow on purpose, and other requests would
    // wait for it.
    int wait = 0;
    LoginCheck result =
        user.empty() ? LoginCheck::Rejected : svc_checkLoginThrottled(user.c_str(), password.c_str(), &wait);
    explicit_bzero(password.data(), password.size());
    if (result == LoginCheck::Throttled) {
        svc_sendThrottled(c, wait);
        return;
    }
    if (result != LoginCheck::Accepted) {
        status(c, 403, "Forbidden");
        return;
    }
    // Every login gets a fresh id and ends the session the browser carried: an id planted before the login
    // (session fixation) never becomes a logged-in session.
    if (hasSession) svc_deleteSession(sessionId);
    char id[kSessionIdLength + 1] = "";
    if (!svc_createSession(id)) {
        status(c, 500, "Internal Server Error");
        return;
    }
    svc_setSessionUser(id, user.c_str());
    char* cookie = svc_makeSessionCookie(id, kSessionMaxAge);
    status(c, 200, "OK", cookie);
    Free(cookie);
}

void userInfo(HttpConnection* c, int session, const char* id) {
    if (session == 0) {
        status(c, 403, "Forbidden");
        return;
    }
    char* user = session > 0 ? svc_getSessionUser(id) : nullptr;
    if (!user) {
        // An unknown, expired or never logged-in session is refused, not a fault of the server.
        status(c, 401, "Unauthorized");
        return;
    }
    ExtdbConnection* access = EXTDBgetConnection("AccessDB");
    cJSON* json = access ? cJSON_CreateObject() : nullptr;
    cJSON* groups = json ? cJSON_CreateArray() : nullptr;
    if (!json || !groups) {
        cJSON_Delete(json);
        cJSON_Delete(groups);
        Free(user);
        status(c, 500, "Internal Server Error");
        return;
    }
    cJSON_AddStringToObject(json, "username", user);
    char*** rows = nullptr;
    int count = 0, columns = 0;
    const char* params[] = {user};
    if (EXTDBexternQueryString(nullptr, access,
                               "SELECT \"GroupName\" FROM \"UserGroups\" WHERE UPPER(\"UserName\") = UPPER(?)",
                               params, 1, &rows, &count, &columns) == 0)
        for (int i = 0; i < count; ++i)
            if (columns > 0 && rows[i][0]) cJSON_AddItemToArray(groups, cJSON_CreateString(rows[i][0]));
    EXTDBfreeResults(rows, count, columns);
    cJSON_AddItemToObject(json, "groups", groups);
    Free(user);
    char* text = cJSON_Print(json);
    cJSON_Delete(json);
    if (!text) {
        status(c, 500, "Internal Server Error");
        return;
    }
    const ServiceProcedures* s = svc_httpService();
    s->response->setContentType(svc_context(), c, "application/json");
    s->response->sendHeader(svc_context(), c, 200, "OK", nullptr);
    s->response->writeText(svc_context(), c->socket, text);
    std::free(text);
}

} // namespace

void svc_apiAuthHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    std::string path = request->path;
    svc_urlDecodeInPlace(path.data());
    path = path.c_str();
    char id[kSessionIdLength + 1] = "";
    int session = svc_getSessionId(request, id);
    const std::string prefix = "/api-auth/";
    std::string operation = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "";
    if (operation == "login") {
        login(connection, request, session > 0, id);
    } else if (operation == "logout") {
        if (session > 0) svc_deleteSession(id);
        char* cookie = svc_makeSessionCookie(nullptr, 0);
        status(connection, 200, "OK", cookie);
        Free(cookie);
    } else if (operation == "getUserInfo") {
        userInfo(connection, session, id);
    } else {
        status(connection, 404, "Not Found");
    }
}

} // namespace webgate
