// The browser pages (pages.h).
#include <openssl/rand.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pages.h"

#include "command_services.h"
#include "httplib.h"
#include "process_server.h"
#include "request_helpers.h"
#include "sessions.h"
#include "support/files.h"
#include "support/login_check.h"
#include "web_context.h"

namespace webgate {

namespace {

// Uses the service pointer untested, so a handler has to check svc_httpService() for null before
// it answers through these helpers, as the handlers below do in their first line.
const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

// Collects answer headers and links them only when list() is called: adding grows both vectors and
// can move their elements, so pointers taken earlier would dangle. The value is copied, the key is
// not and must outlive the object; the callers pass literals.
struct Header {
    std::vector<hpair_t> pairs;
    void add(const char* key, const std::string& value) {
        values.push_back(value);
        pairs.push_back({const_cast<char*>(key), nullptr, nullptr});
    }
    // Rebuilds the links on each call, so it can be called again for a fallback page. With
    // "Set-Cookie" and "Location" added, the first pair points to the second and the second ends
    // the chain with null. The result holds until the next add() or the end of the object.
    const hpair_t* list() {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            pairs[i].value = const_cast<char*>(values[i].c_str());
            pairs[i].next = i + 1 < pairs.size() ? &pairs[i + 1] : nullptr;
        }
        return pairs.empty() ? nullptr : pairs.data();
    }
    // Runs parallel to `pairs`: values[i] owns the text that pairs[i].value points to, so both
    // must grow together.
    std::vector<std::string> values;
};

// The message goes out as HTML without escaping, so pass fixed markup only, never text from the
// request.
void messagePage(HttpConnection* c, int status, const char* reason, const hpair_t* headers, const char* message) {
    WorkFile* ctx = svc_context();
    responses()->setContentType(ctx, c, "text/html");
    responses()->sendHeader(ctx, c, status, reason, headers);
    for (const char* t : {"<html><body>", "<h3>TervaloGIS Http Server</h3>", message, "</body></html>"})
        responses()->writeText(ctx, c->socket, t);
}

std::string mtemp() {
    char* m = SYSgetenv("MTEMP");
    // An unset and an empty MTEMP both lead to "/tmp"; the text is copied into the string before
    // the buffer is freed.
    std::string s = m && *m ? m : "/tmp";
    Free(m);
    return s;
}

// Runs ReportRTF on the template (a name relative to the report directory, or a full path) into the file
// `page` of MTEMP and sends that file whole; false when no output came. The caller holds the core lock.
bool reportPage(HttpConnection* c, const std::string& templ, const char* page, int status, const char* reason,
                const hpair_t* headers) {
    // The output name is the same for every request of a page, so the core lock must last from the
    // removal below until the file is read, or two requests would mix their output.
    std::string out = mtemp() + "/" + page;
    char* name = SYSquoteArg(templ.c_str());
    char* target = SYSquoteArg(("NEW/;" + out).c_str());
    bool sent = false;
    if (name && target) {
        // Without this, a report that writes nothing would leave the file of an earlier request to
        // be sent as the answer to this one.
        std::remove(out.c_str());
        CR_free(SYSdispatchBefehl(svc_context(), (std::string("ReportRTF ") + name + " " + target).c_str()));
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
            // The file is read completely before the header goes out. As nothing is sent on the
            // way to a false result, the caller can still answer with a whole page of its own. An
            // output file that exists but is empty counts as sent.
            std::string body;
            char buf[8192];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.append(buf, n);
            std::fclose(f);
            WorkFile* ctx = svc_context();
            responses()->setContentType(ctx, c, "text/html");
            responses()->sendHeader(ctx, c, status, reason, headers);
            responses()->writeData(ctx, c->socket, body.data(), body.size());
            sent = true;
        }
    }
    Free(name);
    Free(target);
    return sent;
}

// The report template filled into an HTML file of MTEMP and sent whole; false when there is none.
bool templatePage(HttpConnection* c, const char* page, int status, const char* reason, const hpair_t* headers) {
    std::string templ = std::string("%PLM$REPORT%\\WEB\\") + page;
    // Opened only to see whether the template exists; a missing one is reported without waiting
    // for the core lock.
    std::FILE* t = util_openOnSearchPath(templ.c_str(), "r", 0);
    if (!t) return false;
    std::fclose(t);
    CoreLock lock;
    return reportPage(c, std::string("WEB\\") + page, page, status, reason, headers);
}

// A template name of the map server's pages that stays inside the report directory: no ".." segment, no
// drive letter, no leading separator, no control character.
bool isReportName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    // The unsigned type matters: as signed char, bytes from 128 up, such as those of umlauts,
    // would be negative and refused as control characters.
    for (unsigned char ch : name)
        if (ch < 32) return false;
    std::size_t start = 0;
    // Runs one step past the end, so the last segment is checked too. For WEB\..\x the separator
    // at 3 closes "WEB", the one at 6 closes ".." and the name is refused; a segment like "a..b"
    // passes.
    for (std::size_t i = 0; i <= name.size(); ++i)
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
            start = i + 1;
        }
    return true;
}

// Returns the redirect target, or null when it is missing, empty, longer than 999 characters or
// not local. The pointer leads into the request's query, so it lasts no longer than that. Call it
// after prepare(), so the text checked is the text sent in "Location".
const char* next(HttpRequest* request) {
    hpair_t* p = svc_findPair(request->query, "NEXT");
    if (!p || !p->value || !*p->value || std::strlen(p->value) > 999) return nullptr;
    return svc_isLocalTarget(p->value) ? p->value : nullptr;
}

// Each handler calls this once before it reads a parameter: the values are decoded in place, and
// the language choice already reads the decoded ones.
void prepare(HttpRequest* request) {
    svc_decodeValues(request->query);
    svc_selectRequestLanguage(svc_context(), request->query, nullptr);
}

// Answers with a header and no body, for admin actions that have nothing to show.
void done(HttpConnection* c, int status = 200) {
    WorkFile* ctx = svc_context();
    responses()->setContentType(ctx, c, "text/html");
    responses()->sendHeader(ctx, c, status, "OK", nullptr);
}

// Never returns null, so the result can go straight into a "%s" or a database parameter; a missing
// key and an empty value look the same to the caller.
const char* value(HttpRequest* request, const char* key) {
    hpair_t* p = svc_findPair(request->query, key);
    return p && p->value ? p->value : "";
}

bool addUser(HttpRequest* request) {
    ExtdbConnection* c = EXTDBgetConnection("AccessDB");
    if (!c) return false;
    unsigned char salt[12];
    // RAND_bytes returns 1 only on success; on anything else no user is stored, rather than one
    // whose salt was never filled.
    if (RAND_bytes(salt, sizeof salt) != 1) return false;
    std::string stored = loginMakePassword(value(request, "Password"), salt);
    if (stored.empty()) return false;
    // The values are bound to the question marks in this order and never become part of the SQL
    // text. `stored` has to live until the query has run, since only its pointer is kept here.
    const ExtdbParam params[] = {{value(request, "NewUser"), 0},
                                 {stored.c_str(), 0},
                                 {value(request, "Firstname"), 0},
                                 {value(request, "Surname"), 0},
                                 {value(request, "Comment"), 0}};
    return EXTDBexternQueryString(nullptr, c,
                                  "INSERT INTO \"Users\" (\"User\", \"Password\", \"Firstname\", \"Surname\", "
                                  "\"Comment\") VALUES (?, ?, ?, ?, ?)",
                                  params, 5, nullptr, nullptr, nullptr) == 0;
}

// The map tile cache of the current plan type, "MTEMP/APP(<type>)": every file below it, then its directories.
void resetCache(WorkFile* ctx) {
    CoreLock lock;
    char planart[300] = "";
    DBgetVariableText(ctx, "Auskunft.Planart", planart, "", 8);
    // Only the part after the last dot names the folder: "A.B" gives the type "B" and the folder
    // "APP(B)"; a text without a dot is used whole.
    const char* dot = std::strrchr(planart, '.');
    std::string type = dot ? dot + 1 : planart;
    // A plan type that could leave the cache folder names none.
    if (type.empty() || type.find_first_of("/\\") != std::string::npos || type == "..") return;
    std::error_code ec;
    std::filesystem::path root = std::filesystem::weakly_canonical(mtemp(), ec);
    // The canonical path resolves symbolic links, so a cache folder that is a link to some other
    // place has a different parent than root and is left alone.
    std::filesystem::path folder = std::filesystem::weakly_canonical(root / ("APP(" + type + ")"), ec);
    if (ec || folder.parent_path() != root || !std::filesystem::is_directory(folder, ec)) return;
    // Every file below the folder, then its directories (the folder itself stays).
    std::string directories;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A link to a directory is removed as a link, and the iterator does not descend into it by
        // default, so files outside the folder stay. Directories are only noted here, parents
        // before their children, because they can't be removed until they are empty.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            directories += it->path().string() + ";";
        else
            std::filesystem::remove(it->path(), ec);
    }
    svc_removeDirectories(directories.c_str());
}

} // namespace

bool svc_isLocalTarget(const char* target) {
    // Browsers read "//host" as an address on another server, and a backslash like a slash, so
    // both are refused. Control characters could break the header line that carries the target. A
    // single "/" passes.
    if (!target || target[0] != '/' || target[1] == '/') return false;
    for (const char* p = target; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127 || *p == '\\') return false;
    return true;
}

void svc_removeDirectories(const char* list) {
    std::vector<std::string> dirs;
    std::string s = list ? list : "";
    for (std::size_t pos = 0; pos < s.size();) {
        // The last entry needs no ";" after it, and empty entries are skipped: "a;;b" gives "a"
        // and "b".
        std::size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        if (end > pos) dirs.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    // Subdirectories come later in the list: what fails now is tried once more after the rest.
    std::vector<std::string> again;
    for (const std::string& d : dirs)
        if (rmdir(d.c_str()) != 0) again.push_back(d);
    // Backwards, so children go before parents. For "/t/a;/t/a/b;/t/a/b/c" the first pass removes
    // only c; this one removes b, then a. rmdir refuses a directory that still has content, so no
    // file is lost here.
    for (auto it = again.rbegin(); it != again.rend(); ++it) rmdir(it->c_str());
}

void svc_loginHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    prepare(request);
    const char* target = next(request);
    // Taken before the login gate, which may create a new session. If the gate accepts the carried
    // session itself, both ids are equal and that session is kept.
    char carried[kSessionIdLength + 1] = "";
    bool hadSession = svc_getSessionId(request, carried) > 0;
    char id[kSessionIdLength + 1];
    // On failure the gate has already sent its answer, so nothing more may be written.
    if (!svc_requireLogin(connection, request, id)) return;
    // A login by credentials got a new id: the session the browser carried ends, so an id planted before the
    // login never becomes the logged-in one.
    if (hadSession && std::strcmp(carried, id) != 0) svc_deleteSession(carried);
    char* cookie = svc_makeSessionCookie(id, kSessionMaxAge);
    Header h;
    h.add("Set-Cookie", cookie ? cookie : "");
    Free(cookie);
    if (target) {
        h.add("Location", target);
        // 303 makes the browser fetch the target with GET; the session cookie travels in the same
        // answer.
        responses()->sendHeader(svc_context(), connection, 303, "See Other", h.list());
        return;
    }
    if (!templatePage(connection, "login.html", 200, "OK", h.list()))
        messagePage(connection, 200, "OK", h.list(), "Login erfolgreich<br>");
}

// Needs no login: a request without a session still gets its cookie withdrawn and the same answer.
void svc_logoutHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    prepare(request);
    const char* target = next(request);
    char id[kSessionIdLength + 1];
    // The session ends on the server too: a copy of the cookie is worth nothing after the logout.
    if (svc_getSessionId(request, id) > 0) svc_deleteSession(id);
    char* cookie = svc_makeSessionCookie(nullptr, 0);
    Header h;
    h.add("Set-Cookie", cookie ? cookie : "");
    Free(cookie);
    if (target) {
        h.add("Location", target);
        responses()->sendHeader(svc_context(), connection, 303, "See Other", h.list());
        return;
    }
    if (!templatePage(connection, "logout.html", 200, "Ok", h.list()))
        messagePage(connection, 200, "Ok", h.list(), "Logout erfolgreich<br>");
}

// Checks run in a fixed order before anything is changed: cross-site origin, logged-in user, the
// right "admin". Then the first known key of the query decides and the rest is ignored:
// "Reset=Cache&Close=0" only clears the cache. Without a known key the admin page itself is shown.
void svc_adminHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    prepare(request);
    if (svc_refuseCrossSite(connection, request)) return;
    std::string user;
    if (!svc_requireUser(connection, request, user)) return;
    if (svc_checkProcedureRight("admin", ctx, user.c_str()) < 1) {
        messagePage(connection, 403, "Forbidden", nullptr, "Keine Berechtigung.<br>");
        return;
    }
    const char* failed = "Funktion wurde nicht ausgeführt.<br>";
    for (hpair_t* p = request->query; p; p = p->next) {
        if (!p->key || !p->value) continue;
        if (strcasecmp(p->key, "NewUser") == 0) {
            // An empty name is refused before the database is touched.
            bool ok = *p->value && addUser(request);
            messagePage(connection, 200, "OK", nullptr, ok ? "Neuer User wurde eingetragen.<br>" : failed);
            return;
        }
        if (strcasecmp(p->key, "Reset") == 0) {
            if (strcasecmp(p->value, "Cache") == 0) {
                // Takes the core lock itself and has released it again before the answer is sent.
                resetCache(ctx);
                return done(connection);
            }
            if (strcasecmp(p->value, "Layer") == 0) {
                CoreLock lock;
                CR_free(SYSdispatchBefehlsSequenzEx(ctx, "c_if \"s_isValidCommand(DelLayer)\"\nDelLayer\nc_endIf\n", 0));
                return done(connection);
            }
            return messagePage(connection, 200, "OK", nullptr, failed);
        }
        if (strcasecmp(p->key, "Close") == 0) {
            // Exactly "0" is accepted; any other value closes nothing and gets the failure text.
            if (std::strcmp(p->value, "0") != 0) return messagePage(connection, 200, "OK", nullptr, failed);
            CoreLock lock;
            CR_free(SYSdispatchBefehlsSequenzEx(ctx, "Close \n\n", 0));
            return done(connection);
        }
    }
    if (!templatePage(connection, "admin.html", 200, "OK", nullptr))
        messagePage(connection, 200, "OK", nullptr, "Parameter unvollständig oder falsch.<br>");
}

void svc_rebootHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    prepare(request);
    if (svc_refuseCrossSite(connection, request)) return;
    char user[100] = "", password[100] = "";
    // Copied into fixed buffers because the check takes writable arrays; anything beyond 99
    // characters is cut off.
    std::snprintf(user, sizeof user, "%s", value(request, "user"));
    std::snprintf(password, sizeof password, "%s", value(request, "pw"));
    int ok = svc_authenticateRequest(ctx, request, user, password);
    // Wiped before the result is looked at, so each way out below leaves no password on the stack
    // buffer.
    explicit_bzero(password, sizeof password);
    // A passed check alone is not enough: an empty name or "*" is turned away too, since the right
    // below is looked up by user name.
    if (ok != 1 || !*user || std::strcmp(user, "*") == 0) {
        messagePage(connection, 401, "Authorization Required", nullptr, "Anmeldung erforderlich.<br>");
        return;
    }
    if (svc_checkProcedureRight("reboot", ctx, user) < 1) {
        messagePage(connection, 403, "Forbidden", nullptr, "Keine Berechtigung.<br>");
        return;
    }
    // Sent before the session is ended, so the client still gets its answer.
    messagePage(connection, 200, "OK", nullptr, "Server wird neu gestartet<br>");
    // The session ends as after EOJ and the program starts itself again on its work file; the machine and
    // the other processes are left alone.
    SYSglobalFlag(GF_RESTART, 1, 1);
    // Comes last, after the restart flag is set, so that the end of the session finds the flag.
    IOeoj(DBgetIOpipes(ctx));
}

} // namespace webgate

namespace webgate {

void svc_mapServerHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    prepare(request);
    hpair_t* p = svc_findPair(request->query, "NAME");
    std::string name = p && p->value ? p->value : "WEB\\main.html";
    // The template is named to the report by the path this check opened, so the file checked is the file filled.
    char opened[UTIL_PATH_SIZE] = "";
    // A refused name never reaches the file system; it ends in the same answer as a template that
    // does not exist.
    std::FILE* t = isReportName(name)
                       ? util_openInVariableDir(ctx, name.c_str(), "r", "PLM$REPORT", ".html", 16, opened)
                       : nullptr;
    if (!t) {
        messagePage(connection, 200, "OK", nullptr, "Parameter unvollstaendig<br>");
        return;
    }
    std::fclose(t);
    bool sent;
    svc_checkLoginEarly(ctx, request, "", ""); // the slow check before the lock, not under it
    {
        CoreLock lock;
        char user[100] = "", password[100] = "";
        // Done under the same lock as the report, so the report is filled with this request's user
        // logged in.
        svc_loginRequestUser(ctx, request, user, password);
        explicit_bzero(password, sizeof password);
        // The output file is "main.html" whatever template was asked for; the core lock keeps it
        // to one request at a time.
        sent = reportPage(connection, opened, "main.html", 200, "OK", nullptr);
        if (!sent) messagePage(connection, 200, "OK", nullptr, "Parameter unvollstaendig<br>");
        IOthreadDied(DBgetIOpipes(ctx));
    }
}

} // namespace webgate
