// The process server and the remote service (process_server.h).
//
// A CMD request lives as: login gate -> session's Thread set -> answer header (200, text/plain) -> slots
// 3, 4, 5 (a new input ring buffer) and 2 (svc_processOutput) of this thread set -> the command runs under the
// core lock, its console texts streamed to the client -> slots cleared, Thread 0, ring buffer deleted.
// A PUT request of the same session writes its DATA (with the zero byte) into that ring buffer; it takes no
// core lock, since the command holds it while it waits for input (the input read releases it meanwhile).
//
// What the Basic gate adds to the plain form: a header without a blank counts only for a session with a
// logged-in user, and the command runs only for a user with the procedure right of the command's name (the
// first word of DATA) and of every function its arguments call; a user without it gets 403 and nothing
// runs. PUT never feeds the main thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "process_server.h"

#include "command_services.h"
#include "httplib.h"
#include "login_throttle.h"
#include "request_helpers.h"
#include "services.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

void sendUnauthorized(HttpConnection* connection) {
    const ServiceProcedures* s = svc_httpService();
    hpair_t header{const_cast<char*>("www-Authenticate"), const_cast<char*>("Basic"), nullptr};
    s->response->sendHeader(svc_context(), connection, 401, "Authorization Required", &header);
}

void writeTexts(HttpConnection* connection, int status, const char* reason, const char* type,
                std::initializer_list<const char*> texts) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    if (type) s->response->setContentType(ctx, connection, type);
    s->response->sendHeader(ctx, connection, status, reason, nullptr);
    for (const char* t : texts) s->response->writeText(ctx, connection->socket, t);
}

void runCommand(HttpConnection* connection, HttpRequest* request, const char* id, const std::string& user,
                const char* data) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    IOPipes* pipes = DBgetIOpipes(ctx);
    int thread = IOgetCurrentThreadIndex(pipes);
    svc_setSessionThread(id, thread);
    s->response->setContentType(ctx, connection, "text/plain");
    s->response->sendHeader(ctx, connection, 200, "OK", nullptr);
    IOthreadParameter(pipes, thread, 3, reinterpret_cast<intptr_t>(connection));
    IOthreadParameter(pipes, thread, 4, reinterpret_cast<intptr_t>(request));
    IOthreadParameter(pipes, thread, 5, reinterpret_cast<intptr_t>(IOringbufferCreate(1)));
    IOthreadParameter(pipes, thread, 2, reinterpret_cast<intptr_t>(&svc_processOutput));
    {
        CoreLock lock;
        DBsetLogin(ctx, user.c_str(), "");
        CR_free(SYSdispatchBefehlEx(ctx, data, 0));
    }
    IOthreadParameter(pipes, thread, 2, 0);
    IOthreadParameter(pipes, thread, 3, 0);
    IOthreadParameter(pipes, thread, 4, 0);
    svc_setSessionThread(id, 0);
    auto* ring = reinterpret_cast<IORingBuffer*>(IOthreadParameter(pipes, thread, 6, 0));
    IOthreadParameter(pipes, thread, 5, 0);
    if (ring) IOringbufferDelete(ring);
}

} // namespace

bool svc_sendToSessionCommand(WorkFile* ctx, const HttpRequest* request, const char* text) {
    char id[kSessionIdLength + 1] = "";
    if (!text || svc_getSessionId(request, id) <= 0) return false;
    long thread = svc_getSessionThread(id);
    if (thread <= 0) return false;
    auto* ring = reinterpret_cast<IORingBuffer*>(IOthreadParameter(DBgetIOpipes(ctx), static_cast<int>(thread), 6, 0));
    int written = 0;
    return ring && IOringbufferWrite(ring, text, static_cast<int>(std::strlen(text)) + 1, &written) == 0;
}

int svc_requireLogin(HttpConnection* connection, HttpRequest* request, char* id) {
    WorkFile* ctx = svc_context();
    const char* auth = hpairnode_get_ignore_case(request->header, "Authorization");
    char own[kSessionIdLength + 1] = "";
    int session = svc_getSessionId(request, own);
    id[0] = '\0';
    if (!auth || session < 0) {
        sendUnauthorized(connection);
        return 0;
    }
    std::string user, password;
    if (!svc_decodeBasicAuth(ctx, auth, user, password)) {
        // No credentials in the header: the session stands for the login only when it has a user.
        char* name = session > 0 ? svc_getSessionUser(own) : nullptr;
        if (!name) {
            sendUnauthorized(connection);
            return 0;
        }
        Free(name);
        std::memcpy(id, own, sizeof own);
        return 1;
    }
    // Checked outside the core lock, with the brake on guessing.
    int wait = 0;
    LoginCheck result = svc_checkLoginThrottled(user.c_str(), password.c_str(), &wait);
    if (!password.empty()) explicit_bzero(password.data(), password.size());
    if (result == LoginCheck::Throttled) {
        svc_sendThrottled(connection, wait);
        return 0;
    }
    if (result != LoginCheck::Accepted || !svc_createSession(id)) {
        id[0] = '\0';
        sendUnauthorized(connection);
        return 0;
    }
    svc_setSessionUser(id, user.c_str());
    return 1;
}

void svc_processHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    svc_decodeValues(request->query);
    svc_selectRequestLanguage(ctx, request->query, nullptr);
    if (svc_refuseCrossSite(connection, request)) return;
    char login[kSessionIdLength + 1];
    if (!svc_requireLogin(connection, request, login)) return;
    char id[kSessionIdLength + 1] = "";
    if (svc_getSessionId(request, id) <= 0) {
        writeTexts(connection, 404, "Not Found", "text/html",
                   {"<html><head><title>404 Not Found</title></head><body>", "<h3>TervaloGIS Http Server</h3>",
                    "Generic Service not supported.<br>", "</body></html>"});
        return;
    }
    hpair_t* action = svc_findPair(request->query, "ACTION");
    hpair_t* data = svc_findPair(request->query, "DATA");
    bool cmd = action && action->value && strcasecmp(action->value, "CMD") == 0 && data && data->value;
    bool put = action && action->value && strcasecmp(action->value, "PUT") == 0 && data && data->value;
    if (!cmd && !put) {
        writeTexts(connection, 200, "OK", "text/html",
                   {"<html><body>", "<h3>TervaloGIS Process Server</h3>",
                    "/process?ACTION=CMD&amp;DATA=&lt;Befehlszeile&gt; startet einen Befehl und antwortet die "
                    "Auftragsnummer<br>",
                    "/process?ACTION=PUTIO&amp;TASKNR=&lt;Nummer&gt;&amp;DATA=&lt;Text&gt; gibt dem Auftrag eine "
                    "Eingabe<br>",
                    "/process?ACTION=GETIO&amp;TASKNR=&lt;Nummer&gt;&amp;DATA=&lt;Text&gt; liest die Ausgabe des "
                    "Auftrags<br>",
                    "/process?ACTION=ISREADY&amp;TASKNR=&lt;Nummer&gt; fragt, ob der Auftrag fertig ist<br>",
                    "</body></html>"});
        return;
    }
    // The user the command runs for: the session's, which the gate has just checked.
    char* name = svc_getSessionUser(login);
    std::string user = name ? name : "";
    Free(name);
    if (cmd) {
        // Every function the line's arguments call needs its right too (svc_commandsOfLine).
        std::vector<std::string> commands = svc_commandsOfLine(data->value);
        bool allowed = !user.empty() && !commands.front().empty();
        for (const std::string& command : commands)
            allowed = allowed && svc_checkProcedureRight(command.c_str(), ctx, user.c_str()) >= 1;
        if (!allowed) {
            writeTexts(connection, 403, "Forbidden", "text/html",
                       {"<html><head><title>403 Forbidden</title></head><body>", "<h3>TervaloGIS Http Server</h3>",
                        "Keine Berechtigung für diesen Befehl.<br>", "</body></html>"});
            return;
        }
        runCommand(connection, request, id, user, data->value);
        return;
    }
    writeTexts(connection, 200, "OK", nullptr, {"<html><head><title>Ok</title></head><body>Ok</body></html>"});
    svc_sendToSessionCommand(ctx, request, data->value);
}

void svc_processOutput(const char* text, void* connection, void* request) {
    auto* c = static_cast<HttpConnection*>(connection);
    const ServiceProcedures* s = svc_httpService();
    if (!c || !c->socket || !s || !text) return;
    (void)request;
    int on = 1;
    if (c->socket->fd >= 0) setsockopt(c->socket->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    s->response->writeText(svc_context(), c->socket, text);
    s->response->flush(svc_context(), c->socket);
}

void svc_remoteHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    writeTexts(connection, 200, "Ok", "text/html",
               {"<html><head><title>200 Ok</title></head><body>", "<h3>TervaloGIS Http Server</h3>",
                "Connect User Interface to Service.<br>", "</body></html>"});
}

} // namespace webgate
