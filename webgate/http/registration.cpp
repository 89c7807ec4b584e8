// Service registration: io_registerHttpService hands the handlers of the web services to the core's HTTP
// server, all at once or one by one; io_registerHttpRedirService adds redirect paths (svc_redirect).
//
// Adding a service: write its handler (an HttpHandler, `void (HttpConnection*, HttpRequest*)`), declare it
// in services.h, and add one row to kServices below, in its place in the order of registration: the service
// name the command takes (compared case-blind), the default path (exact, or ending in "/*" for every path
// below it), the handler, and whether a second argument of the command may replace the path. Nothing else
// needs to change. A handler takes the core lock (CoreLock) around every use of the work file, its variables
// and the command interpreter, and answers through svc_httpService()->response. A row marked as answering
// at once runs on the server's polling thread and must never wait there: it passes a request that needs
// anything that may wait on to a worker (IOhttpHandToWorker) before it touches it.
//
// The row OGC_WMS_LANG_SERVICE is registered once per entry of the core variable "System.Languages" (its
// path followed by the entry); rows of services not built yet are absent, so the command with no argument
// registers the rows listed here.
//
// The registration context (the session that ran the command last) is written only by these commands and
// read by the handlers on the connection threads.
#include <atomic>
#include <cstring>
#include <string>

#include "arvelta.h"
#include "command_services.h"
#include "file_services.h"
#include "gazetteer_service.h"
#include "pages.h"
#include "process_server.h"
#include "rest_objects.h"
#include "services.h"
#include "sos_service.h"
#include "wfs_service.h"
#include "wms_service.h"
#include "wps_service.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

struct HttpServiceEntry {
    const char* name;
    const char* path;
    HttpHandler handler;
    bool replaceable;
    bool perLanguage;
    bool atOnce = false; // answers plain files on the thread that read the request (file_services.cpp)
};

const HttpServiceEntry kServices[] = {
    {"DIALOG_SERVICE", "/dialog.html", svc_dialogHandler, true, false},
    {"FIX_SERVICE", "/commands/*", svc_commandsHandler, true, false},
    {"EXEC_SERVICE", "/exec.html", svc_execHandler, true, false},
    {"EXEC_SEQ_SERVICE", "/exec_sequence.html", svc_execSequenceHandler, true, false},
    {"FILE_SERVICE", "/files", svc_filesHandler, true, false, true},
    {"LOGIN_SERVICE", "/login.html", svc_loginHandler, true, false},
    {"LOGOUT_SERVICE", "/logout.html", svc_logoutHandler, true, false},
    {"API_AUTH_SERVICE", "/api-auth/*", svc_apiAuthHandler, true, false},
    {"ADMIN_SERVICE", "/admin.html", svc_adminHandler, true, false},
    {"OGC_SERVICE", "/ogc", ogc::ogc_serviceHandler, true, false},
    {"OGC_WMS_SERVICE", "/ogc_wms", ogc::ogc_wmsHandler, true, false},
    {"OGC_WMS_LANG_SERVICE", "/ogc_wms.", ogc::ogc_wmsHandler, true, true},
    {"PRINT_SERVICE", "/print.jpeg", svc_printHandler, true, false},
    {"VALUE_SERVICE", "/value.html", svc_valueHandler, true, false},
    {"WWW_SERVICE", "/WWW/*", svc_wwwHandler, true, false, true},
    {"DOCUMENTS_SERVICE", "/documents/*", svc_documentsHandler, true, false, true},
    {"CGI_SERVICE", "/cgi-bin/*", svc_cgiHandler, true, false},
    {"REBOOT", "/reboot", svc_rebootHandler, true, false},
    {"REST_SERVICE", "/rest/*", svc_restHandler, false, false},
    {"PROCESS_SERVICE", "/process", svc_processHandler, false, false},
    {"REMOTE_SERVICE", "/remote", svc_remoteHandler, false, false},
    {"OGC_WFS_SERVICE", "/ogc_wfs", ogc::ogc_wfsHandler, true, false},
    {"OGC_WFS_LAYER_SERVICE", "/ogc_wfs/*", ogc::ogc_wfsHandler, true, false},
    {"MAP_SERVICE", "/mapserver", svc_mapServerHandler, true, false},
    {"OGC_WPS_SERVICE", "/ogc_wps", ogc::ogc_wpsHandler, true, false},
    {"OGC_WFS_G_SERVICE", "/ogc_wfs_g", ogc::ogc_wfsGHandler, true, false},
    {"OGC_SOS_SERVICE", "/ogc_sos", ogc::ogc_sosHandler, true, false},
    {"ARVELTA_SERVICE", "/arvelta/*", svc_arveltaHandler, false, false},
};

std::atomic<WorkFile*> g_context{nullptr};

} // namespace

WorkFile* svc_context() {
    WorkFile* ctx = g_context.load();
    return ctx ? ctx : DBsessionRoot();
}

void svc_setContext(WorkFile* ctx) {
    g_context.store(ctx);
}

const ServiceProcedures* svc_httpService() {
    const ServiceProcedures* s = DBgetServiceProcedures("http");
    return s && s->response ? s : nullptr;
}

void svc_writeMessagePage(HttpConnection* connection, int status, const char* reason, const char* message) {
    const ServiceProcedures* s = svc_httpService();
    if (!s) return;
    WorkFile* ctx = svc_context();
    s->response->setContentType(ctx, connection, "text/html");
    s->response->sendHeader(ctx, connection, status, reason, nullptr);
    const char* head = status == 404 ? "<html><head><title>404 Not Found</title></head><body>" : "<html><body>";
    for (const char* t : {head, "<h3>TervaloGIS Http Server</h3>", message, "</body></html>"})
        s->response->writeText(ctx, connection->socket, t);
}

void svc_redirect(HttpConnection* connection, HttpRequest* request) {
    const ServiceProcedures* s = svc_httpService();
    if (!s) return;
    WorkFile* ctx = svc_context();
    // The variable is "WMS.REDIRECT." and the path with every "/" as "$"; names past 999 characters are cut.
    std::string name = std::string("WMS.REDIRECT.") + request->path;
    if (name.size() > 999) name.resize(999);
    for (char& c : name)
        if (c == '/') c = '$';
    char target[2000] = "";
    {
        CoreLock lock;
        DBgetVariableText(ctx, name.c_str(), target, "", 8);
    }
    hpair_t location{const_cast<char*>("Location"), target, nullptr};
    s->response->setContentType(ctx, connection, "text/html");
    // A value with a line break would add header lines: the server refuses it, and the answer is 500.
    s->response->sendHeader(ctx, connection, 302, "OK", &location);
    for (const char* t : {"<html><body>", "<h3>TervaloGIS Http Server</h3>", "Redirect<br>", "</body></html>"})
        s->response->writeText(ctx, connection->socket, t);
}

} // namespace webgate

using namespace webgate;

TERVALO_EXPORT CommandResult io_registerHttpService(int argc, char** argv, WorkFile* ctx) {
    svc_setContext(ctx);
    const ServiceProcedures* s = DBgetServiceProcedures("http");
    if (!s || !s->registerHandler) {
        SYSmessageShow(ctx, "io_registerHttpService", 2);
        return 0;
    }
    char languages[200] = "";
    DBgetVariableText(ctx, "System.Languages", languages, "", 8);
    const char* name = argc > 0 ? argv[0] : nullptr;
    const char* path = argc > 1 ? argv[1] : nullptr;
    for (const HttpServiceEntry& row : kServices) {
        if (name && SYSstrcasecmp(name, row.name) != 0) continue;
        std::string base = path && row.replaceable ? path : row.path;
        if (!row.perLanguage) {
            if (s->registerHandler(ctx, base.c_str(), row.handler,
                                   row.atOnce ? IOhttpAnswersAtOnce() : nullptr) != 0)
                return 1;
            continue;
        }
        std::string list = languages;
        char* cursor = list.data();
        while (cursor && *cursor) {
            char* entry = SYSstrtok(&cursor, "\n");
            std::string p = base + (entry ? entry : "");
            if (s->registerHandler(ctx, p.c_str(), row.handler, nullptr) != 0) return 1;
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult io_registerHttpRedirService(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 1;
    svc_setContext(ctx);
    const ServiceProcedures* s = DBgetServiceProcedures("http");
    if (!s || !s->registerHandler) {
        SYSmessageShow(ctx, "io_registerHttpService", 2);
        return 0;
    }
    return s->registerHandler(ctx, argv[0], svc_redirect, nullptr) != 0 ? 1 : 0;
}
