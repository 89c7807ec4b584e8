// The command services (command_services.h). Authentication and the right checks run before the core lock;
// the lock is held for exactly the interpreter call; the answer is written after it.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "command_services.h"
#include "evaluation.h"

#include "httplib.h"
#include "request_bodies.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

void write(HttpConnection* c, const char* text) {
    responses()->writeText(svc_context(), c->socket, text);
}

// Sends a complete short answer; the content type has to be set before the header goes out. The
// message is written as markup, unescaped, so pass fixed texts only, as the callers here do.
void page(HttpConnection* c, int status, const char* reason, const char* message) {
    responses()->setContentType(svc_context(), c, "text/html");
    responses()->sendHeader(svc_context(), c, status, reason, nullptr);
    for (const char* t : {"<html><body>", "<h3>TervaloGIS Http Server</h3>", message, "</body></html>"}) write(c, t);
}

void forbidden(HttpConnection* c) {
    page(c, 403, "Forbidden", "Keine Berechtigung für diesen Befehl.<br>");
}

// A null pointer counts as having no break, so callers can pass an absent query value directly.
bool hasLineBreak(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

// Doubles each double quote, since the callers put the result between quotes: a"b becomes a""b.
// Null gives an empty string.
std::string doubled(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        out += *s;
        if (*s == '"') out += '"';
    }
    return out;
}

// An empty name is refused without asking for a right, so a line whose command cannot be
// determined does not run.
bool allowed(WorkFile* ctx, const std::string& user, const std::string& command) {
    return !command.empty() && svc_checkProcedureRight(command.c_str(), ctx, user.c_str()) >= 1;
}

// Copies the text, so the caller can free the result right afterwards.
std::string resultText(CommandResult r) {
    if (CR_isText(r)) return CR_text(r);
    return std::to_string(CR_number(r));
}

CommandResult runLocked(WorkFile* ctx, const std::string& user, const std::string& text, bool sequence) {
    CoreLock lock;
    // The login belongs to the shared work file. Set outside the lock, it could be replaced by
    // another request's user before the command runs.
    DBsetLogin(ctx, user.c_str(), "");
    return sequence ? SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0) : SYSdispatchBefehlEx(ctx, text.c_str(), 0);
}

enum class Page { Value, Dialog, Exec, Sequence };

void pageService(HttpConnection* connection, HttpRequest* request, Page kind) {
    // The helpers read the response procedures through the service pointer without a test, so this
    // check has to come first.
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    hpair_t* first = request->query;
    // Without a first key only the usage text is sent, and no login is asked for, because nothing
    // runs.
    if (!first || !first->key || !*first->key) {
        responses()->sendHeader(ctx, connection, 200, "OK", nullptr);
        write(connection, "<html><body>");
        write(connection, "<h3>TervaloGIS Http Server</h3>");
        if (kind == Page::Value) {
            write(connection, "Send http://localhost/value.html?&lt;variable&gt;<br>");
            write(connection, "or   http://localhost/value.html?&lt;variable&gt;=&lt;value&gt;");
        } else if (kind == Page::Dialog) {
            write(connection, "Send http://localhost/dialog.html?&lt;number&gt;<br>");
        } else {
            write(connection, "Send http://localhost/exec.html?&lt;function&gt;");
        }
        write(connection, "</body></html>");
        return;
    }
    if (svc_refuseCrossSite(connection, request)) return;
    std::string user;
    if (!svc_requireUser(connection, request, user)) return;
    std::string text;
    std::vector<std::string> commands;
    switch (kind) {
        case Page::Value:
            // Key "a" with value "5" gives Value("a" "5"), which sets the variable; without a
            // value, or with an empty one, the line only reads it.
            text = first->value && *first->value
                       ? "Value(\"" + doubled(first->key) + "\" \"" + doubled(first->value) + "\")"
                       : "Value(\"" + doubled(first->key) + "\")";
            commands.push_back("Value");
            // Emptying the text is how the cases of this switch report a bad request; the test
            // after the switch answers it with 400.
            if (hasLineBreak(first->key) || hasLineBreak(first->value)) text.clear();
            break;
        case Page::Dialog:
            text = "MakeDialogBox(\"" + doubled(first->key) + "\")";
            commands.push_back("MakeDialogBox");
            if (hasLineBreak(first->key)) text.clear();
            break;
        case Page::Exec:
            // Decoded before anything else looks at it, so that a line break sent as %0A is found
            // below and the rights are checked on the same text that runs.
            svc_urlDecodeInPlace(first->key);
            text = first->key;
            commands = svc_commandsOfLine(first->key);
            if (hasLineBreak(first->key)) text.clear();
            break;
        case Page::Sequence:
            // Each pair is one command line: "a=b" becomes "a b", and a key alone stays as it is.
            // Pairs without a key are skipped.
            for (hpair_t* p = request->query; p; p = p->next) {
                if (!p->key) continue;
                svc_urlDecodeInPlace(p->key);
                // One bad line discards the lines collected so far as well, so a sequence is run
                // whole or not at all.
                if (hasLineBreak(p->key) || hasLineBreak(p->value)) {
                    text.clear();
                    commands.clear();
                    break;
                }
                std::string line = p->key;
                if (p->value && *p->value) line += std::string(" ") + p->value;
                text += (text.empty() ? "" : "\n") + line;
                for (std::string& c : svc_commandsOfLine(line.c_str())) commands.push_back(std::move(c));
            }
            break;
    }
    if (text.empty()) {
        page(connection, 400, "Bad Request", "Bad Request<br>");
        return;
    }
    // All rights are checked before the first command runs; a sequence with one forbidden command
    // has no effect.
    for (const std::string& c : commands)
        if (!allowed(ctx, user, c)) return forbidden(connection);
    CommandResult r = runLocked(ctx, user, text, kind == Page::Sequence);
    std::string result = resultText(r);
    CR_free(r);
    responses()->sendHeader(ctx, connection, 200, "OK", nullptr);
    write(connection, "<html><body>");
    if (kind == Page::Value || kind == Page::Dialog)
        write(connection, result.c_str());
    else
        svc_writeResultAsHtml(responses(), ctx, connection->socket, result.c_str());
    write(connection, "</body></html>");
}

} // namespace

// For Value("a") the answer is Value, and for a line starting with "my cmd" in quotes it is my
// cmd. An unclosed quote takes the rest of the line; null or a blank line gives an empty name.
std::string svc_commandNameOf(const char* line) {
    std::string s;
    const char* p = line ? line : "";
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) s += *p;
        return s;
    }
    while (*p && !std::isspace(static_cast<unsigned char>(*p)) && *p != '(') s += *p++;
    return s;
}

// The core evaluates a line's arguments before its command runs: outside double quotes, "name(" of a loaded
// function calls it and "%name%" reads a variable. So the first word alone would let a user with the right
// of one harmless command run any function through its arguments; each call and each variable read is a
// command of its own here.
std::vector<std::string> svc_commandsOfLine(const char* line) {
    std::vector<std::string> out{svc_commandNameOf(line)};
    // The lambda captures nothing, so it can serve as a plain callback; the list reaches it
    // through the data pointer. A line such as Foo Bar(1) %x% yields Foo, Bar and Value.
    int variables = SYSlistEvaluationCalls(
        line, [](const char* name, void* data) { static_cast<std::vector<std::string>*>(data)->emplace_back(name); },
        &out);
    // A negative answer must not pass as "no variables": the list could lack a call, and its right
    // would then go unchecked.
    if (variables < 0) throw std::bad_alloc();
    if (variables) out.emplace_back("Value");
    return out;
}

int svc_requireUser(HttpConnection* connection, const HttpRequest* request, std::string& user) {
    WorkFile* ctx = svc_context();
    char name[100] = "", password[100] = "";
    int ok = svc_authenticateRequest(ctx, request, name, password);
    // Clears the password as soon as it has been used, on success and failure alike;
    // explicit_bzero is not optimised away as a memset of a dying array may be.
    explicit_bzero(password, sizeof password);
    // An empty name and "*" are not accepted as a user even when the authentication succeeded, as
    // the right checks need a particular name.
    if (ok == 1 && *name && std::strcmp(name, "*") != 0) {
        user = name;
        return 1;
    }
    // This header makes a browser ask for name and password and repeat the request. The casts are
    // needed because the pair holds non-const pointers.
    hpair_t header{const_cast<char*>("www-Authenticate"), const_cast<char*>("Basic"), nullptr};
    responses()->setContentType(ctx, connection, "text/html");
    responses()->sendHeader(ctx, connection, 401, "Authorization Required", &header);
    for (const char* t : {"<html><body>", "<h3>TervaloGIS Http Server</h3>", "Anmeldung erforderlich.<br>",
                          "</body></html>"})
        write(connection, t);
    return 0;
}

bool svc_refuseCrossSite(HttpConnection* connection, const HttpRequest* request) {
    if (!IOhttpCrossSite(request)) return false;
    page(connection, 403, "Forbidden", "Anfrage einer fremden Seite abgelehnt.<br>");
    return true;
}

void svc_writeResultLine(const HttpResponseProcedures* response, WorkFile* ctx, hsocket_t* socket,
                         const char* line, bool* inTable) {
    // The leading quote alone decides: such a line is a row, with one cell per parsed word. The
    // table opens with the first row and stays open through the caller's flag, so consecutive rows
    // share it.
    if (line[0] == '"') {
        if (!*inTable) {
            response->writeText(ctx, socket, "  <table border=\"2\" bordercolor=\"#0000FF\">\n");
            *inTable = true;
        }
        // Room for at most 1000 cells. The parser gets the address of `words` and may change it,
        // so the original array is kept and handed to the release as well.
        std::vector<char*> array(1000, nullptr);
        char** words = array.data();
        int n = SYSparseArgs(&words, 1000, line, 0);
        if (n > 0) {
            response->writeText(ctx, socket, "    <tr>\n");
            for (int i = 0; i < n; ++i) {
                response->writeText(ctx, socket, "      <td>\n");
                response->writeText(ctx, socket, words[i] ? words[i] : "");
                response->writeText(ctx, socket, "      </td>\n");
            }
            response->writeText(ctx, socket, "    </tr>\n");
        }
        // Also reached when no word was parsed, so the row is left out but the release is not.
        SYSfreeArgs(words, n, array.data());
        return;
    }
    // Any other line, an empty one included, ends the table before its own text is written.
    if (*inTable) {
        response->writeText(ctx, socket, "  </table>\n");
        *inTable = false;
    }
    response->writeText(ctx, socket, line);
}

void svc_writeResultAsHtml(const HttpResponseProcedures* response, WorkFile* ctx, hsocket_t* socket, const char* text) {
    bool first = true, inTable = false;
    const char* p = text ? text : "";
    for (;;) {
        std::size_t n = std::strcspn(p, "\r\n");
        std::string line(p, n);
        // Taken before the call, which may open or close the table; afterwards the earlier state
        // would be lost.
        bool wasOpen = inTable;
        svc_writeResultLine(response, ctx, socket, line.c_str(), &inTable);
        // The end is tested after the line was written, so the last line needs no line break
        // behind it, and an empty text still passes through once.
        if (p[n] == '\0') break;
        // A row added to a table already open before this line gets no line break.
        bool rowInOpenTable = wasOpen && !line.empty() && line[0] == '"';
        if (!first && !rowInOpenTable) response->writeText(ctx, socket, "<br/>\n");
        first = false;
        p += n + 1;
    }
    // A result ending in a row leaves the table open, since only a following line would have
    // closed it.
    if (inTable) response->writeText(ctx, socket, "  </table>\n");
}

void svc_valueHandler(HttpConnection* connection, HttpRequest* request) {
    pageService(connection, request, Page::Value);
}

void svc_dialogHandler(HttpConnection* connection, HttpRequest* request) {
    pageService(connection, request, Page::Dialog);
}

void svc_execHandler(HttpConnection* connection, HttpRequest* request) {
    pageService(connection, request, Page::Exec);
}

void svc_execSequenceHandler(HttpConnection* connection, HttpRequest* request) {
    pageService(connection, request, Page::Sequence);
}

void svc_commandsHandler(HttpConnection* connection, HttpRequest* request) {
    svc_writeTransferLog("Test\n", 50);
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    std::string path = request->path;
    svc_urlDecodeInPlace(path.data());
    // Decoding in place shortens the text but not the string object; this cuts it at the new
    // terminator. "/commands/a%62" has 14 characters and keeps 12.
    path = path.c_str();
    // The first 10 characters are "/commands/"; a shorter path, or one that ends there, gives an
    // empty name and so the 404 below.
    std::string procedure = path.size() > 10 ? path.substr(10) : "";
    if (svc_refuseCrossSite(connection, request)) return;
    std::string user;
    if (!svc_requireUser(connection, request, user)) return;
    int right = procedure.empty() || hasLineBreak(procedure.c_str())
                    ? 0
                    : svc_checkProcedureRight(procedure.c_str(), ctx, user.c_str());
    // Only the rights 1 and 2 go on. Everything else gets the same 404, so the answer does not
    // tell a forbidden procedure from an unknown one.
    if (right != 1 && right != 2) {
        responses()->setContentType(ctx, connection, "text/html");
        responses()->sendHeader(ctx, connection, 404, "Not Found", nullptr);
        for (const char* t : {"<html><head><title>404 Not Found</title></head><body>", "<h3>TervaloGIS Http Server</h3>",
                              "The requested URL was not found on this server.<br>", "</body></html>"})
            write(connection, t);
        return;
    }
    std::string text = procedure;
    std::string format;
    // With right 1 the procedure runs by its name alone, and query and body are ignored; arguments
    // need right 2.
    if (right == 2) {
        if (request->query) {
            for (hpair_t* p = request->query; p; p = p->next) {
                if (!p->key) continue;
                bool withValue = p->value && *p->value;
                svc_urlDecodeInPlace(p->key);
                if (withValue) svc_urlDecodeInPlace(p->key);
                if (hasLineBreak(p->key) || hasLineBreak(p->value)) return page(connection, 400, "Bad Request", "Bad Request<br>");
                // Each pair becomes one quoted argument, name and value joined by a slash:
                // "size=5" for Foo gives Foo "size/5", and a key alone gives Foo "size".
                text += " \"" + doubled(p->key);
                if (withValue) {
                    text += "/" + doubled(p->value);
                    if (std::strcmp(p->key, "format") == 0) format = std::string(p->value).substr(0, 19);
                }
                text += "\"";
            }
        } else {
            svc_decodeValues(request->header);
            svc_selectRequestLanguage(ctx, request->header, nullptr);
            // Without a query the whole body becomes a single quoted argument. If no body can be
            // read, the procedure runs without one.
            if (char* body = svc_readRequestBody(connection, request)) {
                char* decoded = svc_urlDecodeQuoted(body);
                bool broken = hasLineBreak(decoded);
                if (!broken) text += std::string(" \"") + decoded + "\"";
                // Freed before the 400 return below, so both outcomes release it; the needed part
                // has already been copied into `text`.
                Free(decoded);
                if (broken) return page(connection, 400, "Bad Request", "Bad Request<br>");
            }
        }
    }
    CommandResult r = runLocked(ctx, user, text, false);
    std::string result = resultText(r);
    CR_free(r);
    responses()->sendHeader(ctx, connection, 200, "OK", nullptr);
    // With these two formats the result goes out without the surrounding page, which would
    // otherwise stand around the data.
    bool json = format == "json" || format == "jsonp";
    if (!json) write(connection, "<html><body>");
    svc_writeResultAsHtml(responses(), ctx, connection->socket, result.c_str());
    if (!json) write(connection, "</body></html>");
}

} // namespace webgate
