/*
 * Answers WPS 1.0.0 requests over HTTP, serving a capabilities document put together from message
 * pieces and turning an Execute body into one command line for the core. Both handlers end in
 * wps_serve100, which goes by the query when there is one and needs a body otherwise. For Execute,
 * wps_commandLine cuts the body into words and walks them by index, wps_execute checks login and
 * right before it runs the line, and the Outcome it returns picks the answer. The core lock is
 * held only in short scopes, for the language, the address and the run, and is released before an
 * answer is written.
 */
#include "wps_service.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core.h"
#include "capabilities.h"
#include "command_services.h"
#include "httplib.h"
#include "layers.h"
#include "request_bodies.h"
#include "ows_refusal.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"
#include "wfs_common.h"

namespace webgate::ogc {

namespace {

// Measured on the finished line without its closing newline, so a line of exactly 4999 characters
// still passes.
constexpr std::size_t kMaxCommandLine = 4999;
// 16777216 bytes, the bound ogc_wpsHandler sets when it reads the body itself; a body handed to
// ogc_wpsHandlerWithBody is not measured here.
constexpr long kMaxBody = 16L * 1024 * 1024;

// The body cut into words at '<', ' ', '>' and '=' (empty words count), each with where it ends.
struct Word {
    std::string text;
    std::size_t end; // index of the separator after the word (or the body's length)
};

std::vector<Word> wordsOf(const std::string& body) {
    // For "<a>x</a>" the words are "", "a", "x", "/a" and "", ending at 0, 2, 4, 7 and 8. A
    // closing tag therefore shows as a word with a leading slash, and the end index leads from a
    // word back into the body.
    std::vector<Word> words;
    std::size_t start = 0;
    // The loop goes one step past the last character, so the text behind the last separator
    // becomes a word as well.
    for (std::size_t i = 0; i <= body.size(); ++i)
        if (i == body.size() || std::strchr("< >=", body[i])) {
            words.push_back({body.substr(start, i - start), i});
            start = i + 1;
        }
    return words;
}

// Compares a word with a tag name like "wps:DataInputs" or "/wps:DataInputs" by its local name: a client may
// bind the namespaces to other prefixes (OWSLib writes "wps100:" and "ows110:").
bool is(const Word& w, const char* text) {
    // Splits off the slash as a flag and drops the prefix: "/ows110:Identifier" and
    // "/ows:Identifier" both give (true, "Identifier"), while "ows:Identifier" gives false and
    // does not match them. As an offset, `closing` counts 0 or 1, which skips just the slash when
    // there is no prefix.
    auto local = [](std::string_view name) {
        bool closing = !name.empty() && name[0] == '/';
        std::size_t colon = name.find(':');
        return std::pair{closing,
                         colon == std::string_view::npos ? name.substr(closing) : name.substr(colon + 1)};
    };
    auto [wordClosing, wordName] = local(w.text);
    auto [textClosing, textName] = local(text);
    return wordClosing == textClosing && wordName.size() == textName.size() &&
           strncasecmp(wordName.data(), textName.data(), textName.size()) == 0;
}

// The content of the element whose start tag holds the word: from the end of that tag to the next '<'.
std::string contentAfter(const std::string& body, const Word& w, std::size_t* end = nullptr) {
    // A word that ends at '>' is a bare start tag and its content follows at once. After any other
    // separator, such as the blank before an attribute, the tag's own '>' has to be found first;
    // without one the content is empty.
    std::size_t from = w.end;
    if (from < body.size() && body[from] != '>') {
        std::size_t close = body.find('>', from);
        from = close == std::string::npos ? body.size() : close;
    }
    if (from < body.size()) ++from;
    std::size_t to = body.find('<', from);
    // Reported so that the caller can jump over the words of the content with wordAfter.
    if (end) *end = to == std::string::npos ? body.size() : to;
    return body.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The index of the first word at or after `i` that starts beyond `position` in the body.
std::size_t wordAfter(const std::vector<Word>& words, std::size_t i, std::size_t position) {
    // Stops on the word that ends at `position`, the last one of the content, because the caller's
    // loop then adds one and lands on the closing tag. In "<I>a b</I>" the content ends at 6: "a"
    // (end 4) is skipped, "b" (end 6) is returned, and "/I" comes next.
    while (i < words.size() && words[i].end < position)
        ++i;
    return i;
}

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool appendArgument(std::string& line, const std::string& name, const std::string& value) {
    // Name and value are quoted together, so blanks in a value cannot split the argument. A null
    // result fails the whole command line instead of leaving out one input; the quoted text is
    // released here after it is copied.
    char* quoted = SYSquoteArg((name + "/" + value).c_str());
    if (!quoted) return false;
    line += " ";
    line += quoted;
    Free(quoted);
    return true;
}

const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

std::string piece(int number) {
    // The text belongs to this function and is freed after the copy. A null gives the empty
    // string, which wps_getCapabilities reads for piece 1 as a missing template.
    char* t = SYSmessageString("XMS_CAP_WPS_1_0_0", number, 0);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

// The address the documents name: the WPS path on the server of "WMS.Adress", or on the address the request
// came to while that is not set.
std::string serviceAddress(WorkFile* ctx, const HttpRequest* request) {
    // The host has to be set before wfs_serviceAddress is asked. Callers must compare the result
    // with the text "Fehler", which stands for no usable address.
    const char* host = hpairnode_get_ignore_case(request->header, "Host");
    wfs_setRequestHost(host ? host : "");
    CoreLock lock;
    return wfs_serviceAddress(ctx, "/ogc_wps?");
}

void wps_getCapabilities(HttpConnection* c, const HttpRequest* request) {
    WorkFile* ctx = svc_context();
    std::string first = piece(1);
    if (first.empty()) return ogc_sendOwsException(c, 500, "NoApplicableCode", "", "Error: XML not found");
    std::string address = serviceAddress(ctx, request);
    if (address == "Fehler")
        return ogc_sendOwsException(c, 500, "NoApplicableCode", "", "Error: WPS not initialised");
    std::string a = ogc_xmlEscape(address);
    // Piece 2 closes the document although its number is low, so the pieces do not go out in
    // numeric order. The address is escaped once beforehand because it is put into XML.
    std::string doc = wms_fillPiece(first, {a}) + wms_fillPiece(piece(3), {a}) +
                      wms_fillPiece(piece(4), {a, a}) + wms_fillPiece(piece(5), {a}) + piece(6) + piece(2);
    responses()->setContentType(ctx, c, "text/xml");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    responses()->writeData(ctx, c->socket, doc.data(), doc.size());
}

// How an Execute ended: the command's result (0 success), else the exception that says why it did not run.
struct Outcome {
    // The defaults describe a failure, so an early return is a refusal without further work; only
    // a run that ends with 0 makes it a success.
    CommandResult result = 1;
    int status = 500; // of the refusal: 401 without a login, 403 without the right
    std::string code = "NoApplicableCode", locator, text = "Execute fehlgeschlagen";
};

Outcome wps_execute(HttpRequest* request, const std::string& body, std::string& identifier) {
    WorkFile* ctx = svc_context();
    Outcome o;
    // An empty line has two meanings, told apart by `identifier`: when that is empty too, no
    // process was named; when it is filled, the name or the inputs were refused, and the name
    // becomes the locator.
    std::string line = wps_commandLine(body, identifier);
    if (line.empty()) {
        o.code = identifier.empty() ? "MissingParameterValue" : "InvalidParameterValue";
        o.locator = identifier.empty() ? "Identifier" : identifier;
        o.text = identifier.empty() ? "Execute fehlgeschlagen: kein Prozess"
                                    : "Execute fehlgeschlagen: Prozess oder Eingaben nicht lesbar";
        return o;
    }
    o.locator = identifier;
    char user[100] = "", password[100] = "";
    int authenticated = svc_authenticateRequest(ctx, request, user, password);
    // The password is needed for the check alone and is wiped before any return. A plain memset on
    // a buffer that is not read again could be optimised away, explicit_bzero is not.
    explicit_bzero(password, sizeof password);
    // An empty name and "*" count as no login even when the authentication itself answers 1.
    if (authenticated != 1 || !*user || std::strcmp(user, "*") == 0) {
        o.status = 401;
        o.text = "Execute fehlgeschlagen: nicht angemeldet";
        return o;
    }
    if (svc_checkProcedureRight(identifier.c_str(), ctx, user) == 0) {
        o.status = 403;
        o.text = "Execute fehlgeschlagen: kein Recht auf " + identifier;
        return o;
    }
    // Login and run share one lock scope, so no other holder of the lock can set a different login
    // between them. The checks above are finished before it is taken.
    CoreLock lock;
    DBsetLogin(ctx, user, "");
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, line.c_str(), 0);
    // Success is the number 0 only. A text result is freed here and turned into 1, so the caller
    // never has to release anything.
    if (CR_isText(r)) {
        CR_free(r);
        r = 1;
    }
    o.result = r;
    return o;
}

// The answer of an Execute that ran: the response document with the process and its status.
void answerSucceeded(HttpConnection* c, const HttpRequest* request, const std::string& identifier) {
    WorkFile* ctx = svc_context();
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The pattern yields 20 characters and the terminator; the fixed "Z" is right because the time
    // was broken down with gmtime_r, in UTC.
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string address = serviceAddress(ctx, request);
    // The command has already run at this point, so a missing address only leaves serviceInstance
    // empty and does not turn the answer into an error.
    std::string instance = address == "Fehler" ? std::string() : address + "SERVICE=WPS&REQUEST=GetCapabilities";
    std::string id = ogc_xmlEscape(identifier);
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wps:ExecuteResponse xmlns:wps=\"http://www.opengis.net/wps/1.0.0\" "
        "xmlns:ows=\"http://www.opengis.net/ows/1.1\" service=\"WPS\" version=\"1.0.0\" xml:lang=\"de-DE\" "
        "serviceInstance=\"" + ogc_xmlEscape(instance) + "\"><wps:Process wps:processVersion=\"1\"><ows:Identifier>" + id +
        "</ows:Identifier><ows:Title>" + id + "</ows:Title></wps:Process><wps:Status creationTime=\"" + when +
        "\"><wps:ProcessSucceeded>Execute erfolgreich</wps:ProcessSucceeded></wps:Status></wps:ExecuteResponse>\n";
    responses()->setContentType(ctx, c, "text/xml");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    responses()->writeData(ctx, c->socket, doc.data(), doc.size());
}

} // namespace

std::string wps_commandLine(const std::string& body, std::string& identifier) {
    identifier.clear();
    std::vector<Word> words = wordsOf(body);
    std::string line;
    std::size_t i = 0;
    // Only identifiers before the data inputs can name the process, since those inside name
    // inputs. The first one with text wins; a blank one leaves `identifier` empty for the next.
    // Without DataInputs the loop runs to the end and the line is the bare command.
    for (; i < words.size() && !is(words[i], "wps:DataInputs"); ++i)
        if (is(words[i], "ows:Identifier") && identifier.empty())
            identifier = trimmed(contentAfter(body, words[i]));
    // The identifier is a command name of its own: nothing that would end the name or start an argument.
    if (identifier.empty() || svc_commandNameOf(identifier.c_str()) != identifier ||
        identifier.find_first_of("\"'()/;,\\$%") != std::string::npos)
        return "";
    line = identifier;
    std::string name;
    // Starts behind the DataInputs tag. `name` keeps the last input identifier until a LiteralData
    // uses it, so the identifier has to come before its value.
    for (++i; i < words.size() && !is(words[i], "/wps:DataInputs"); ++i) {
        const Word& w = words[i];
        // The words of a content are passed over: a value is never read as a tag.
        std::size_t end = 0;
        if (is(w, "ows:Identifier")) {
            // `end` and wordAfter move the walk past the text just read, which may itself be
            // several words.
            name = trimmed(contentAfter(body, w, &end));
            i = wordAfter(words, i + 1, end);
        } else if (is(w, "wps:BoundingBoxData")) {
            // The corners become arguments with fixed names, so the input's own `name` is not used
            // for a box.
            for (++i; i < words.size() && !is(words[i], "/wps:BoundingBoxData"); ++i) {
                bool lower = is(words[i], "ows:LowerCorner");
                if (!lower && !is(words[i], "ows:UpperCorner")) continue;
                std::string corner = trimmed(contentAfter(body, words[i], &end));
                i = wordAfter(words, i + 1, end);
                // A lower corner "10.5 47.2" gives BoundingBox_xLow/10.5 and
                // BoundingBox_yLow/47.2. With a single number the y argument is still added, with
                // nothing after its slash.
                std::size_t blank = corner.find_first_of(" \t\r\n");
                std::string x = corner.substr(0, blank);
                std::string y = blank == std::string::npos ? "" : trimmed(corner.substr(blank));
                if (!appendArgument(line, lower ? "BoundingBox_xLow" : "BoundingBox_xHigh", x) ||
                    !appendArgument(line, lower ? "BoundingBox_yLow" : "BoundingBox_yHigh", y))
                    return "";
            }
        } else if (is(w, "wps:LiteralData")) {
            // The value goes in untrimmed, unlike names and corners, so leading and trailing
            // blanks of a literal are kept.
            if (!appendArgument(line, name, contentAfter(body, w, &end))) return "";
            i = wordAfter(words, i + 1, end);
        } else if (strcasestr(w.text.c_str(), "Complex")) {
            // Complex inputs add no argument.
            for (++i; i < words.size() && !is(words[i], "/wps:ComplexData"); ++i) {
            }
        }
    }
    // A line that is too long is refused as a whole, because a shortened one would run the command
    // with other arguments.
    if (line.size() > kMaxCommandLine) return "";
    return line + "\n";
}

void wps_serve100(HttpConnection* c, HttpRequest* request, const std::string* body) {
    // Has to come first: responses() reads through this pointer without a test of its own.
    if (!svc_httpService()) return;
    WorkFile* ctx = svc_context();
    if (request->query) {
        svc_decodeValues(request->query);
        {
            // The braces end the lock before the request is answered; serviceAddress and
            // wps_execute each take it themselves later.
            CoreLock lock;
            svc_selectRequestLanguage(ctx, request->query, nullptr);
        }
        // The key is compared without regard to case, and the first REQUEST decides, as every
        // branch under it returns.
        for (hpair_t* p = request->query; p; p = p->next)
            if (p->key && strcasecmp(p->key, "REQUEST") == 0) {
                if (p->value && strcasecmp(p->value, "GetCapabilities") == 0)
                    return wps_getCapabilities(c, request);
                // Execute comes as a POST body only.
                return ogc_sendUnknownRequest(c, 400, p->value ? p->value : "");
            }
        return ogc_sendUnknownRequest(c, 400, nullptr);
    }
    // Without a query the language is chosen from the headers instead.
    svc_decodeValues(request->header);
    {
        CoreLock lock;
        svc_selectRequestLanguage(ctx, request->header, nullptr);
    }
    if (!body || body->empty()) return ogc_sendUnknownRequest(c, 400, nullptr);
    if (body->find("GetCapabilities") != std::string::npos) return wps_getCapabilities(c, request);
    if (body->find("Execute") != std::string::npos) {
        std::string identifier;
        Outcome o = wps_execute(request, *body, identifier);
        if (o.result == 0) return answerSucceeded(c, request, identifier);
        // HTTP ties a 401 to a login challenge, so this refusal has a sender of its own; the
        // others differ only in status and text.
        if (o.status == 401) return ogc_sendOwsLoginRequired(c, "Tervalo WPS", o.code, o.locator, o.text);
        return ogc_sendOwsException(c, o.status, o.code, o.locator, o.text);
    }
    ogc_sendUnknownRequest(c, 501, "POST");
}

void ogc_wpsHandlerWithBody(HttpConnection* c, HttpRequest* request, const std::string* body) {
    wps_serve100(c, request, body);
}

void ogc_wpsHandler(HttpConnection* c, HttpRequest* request) {
    if (!svc_httpService()) return;
    if (request->query) return wps_serve100(c, request, nullptr);
    std::string body;
    // A body that cannot be read ends the request here, with nothing further sent by this
    // function.
    if (!svc_readBodyBytes(c, request, kMaxBody, body)) return;
    wps_serve100(c, request, &body);
}

} // namespace webgate::ogc
