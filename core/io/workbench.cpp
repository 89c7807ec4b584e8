// The workbench: the session's screen, a page of the core's HTTP server shown in a browser.
//
// What it owns: the session's key and CSRF token, the page's event streams, the copy of the console output
// the page shows, and the folder the map pictures pass through. What it promises:
//   - the models stay the truth: the page gets the views, menus, tool bars, status line, dialogs and what
//     the console waits for as JSON on an event stream, whenever one of them changes, and never keeps
//     state of its own that a command could miss;
//   - what the user does on the page becomes console lines in the forms the console reads ("#L x y", "#R",
//     "#C", "#CON", dialog answers, the commands of menu entries, mouse and cursor key bindings), so that a
//     command cannot tell a click from a typed line;
//   - a view is drawn by the core's own Print at the window and size the page shows (what prints is what
//     the user sees);
//   - every request for the session (its state, events, map, overlay and every action) needs the session's
//     key, which no cookie carries: browsers send cookies to every port of a host, so any other local
//     server the user opens would get it. The printed address holds the key in its fragment
//     (/workbench/#key=...), which the browser sends to no server; the page keeps it for its own origin
//     (sessionStorage) and sends it in the header X-Workbench-Key. The event stream, which cannot carry a
//     header, is opened with a stream ticket: asked for with the key, used once, void after kTicketSeconds.
//     The page's shell and its static files hold no secret and are served without the key. A request from
//     another origin or host name is refused, and every request that changes something is a POST with the
//     CSRF token the page gets with its key. The key is printed once at the start and written nowhere else.
//
// States: not served -> served (workbenchStart, with the HTTP service) -> streams ended (workbenchStop, when
// the server stops). The key stays for the process, so a page stays valid across a restart of the service.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basic.h"
#include "database.h"
#include "dialogfunctions.h"
#include "http.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "io.h"
#include "plot.h"
#include "screenwindows.h"
#include "specific.h"
#include "system.h"

namespace {

constexpr std::size_t kOutputKept = 400; // console pieces a new page is shown
constexpr std::size_t kMaxLine = 4000;   // one line the page may type
constexpr int kMaxPicture = 8192;        // pixels per side of a map picture
constexpr int kKeepAliveSeconds = 15;
constexpr int kTicketSeconds = 30;       // a stream ticket not used by then is void
constexpr std::size_t kTicketsKept = 16; // tickets not yet used; a further one voids the oldest
constexpr int kScreenTable = 2;          // the signature and display parameter table of the screen

std::mutex g_lock;
std::condition_variable g_changed;
std::atomic<unsigned long> g_generation{0};
std::atomic<bool> g_stopping{false};
std::atomic<int> g_streams{0};
std::string g_key, g_csrf;
std::string g_address;
int g_port = 0;
WorkFile* g_ctx = nullptr;
std::string g_pictures; // private folder of the map pictures
std::atomic<unsigned long> g_pictureSerial{0};

// The console output as the page shows it: pieces with their serial numbers.
std::mutex g_outputLock;
std::deque<std::pair<unsigned long, std::string>> g_output;
unsigned long g_outputSerial = 0;
std::atomic<int> g_inputState{0};           // 1 while a command waits for a position
std::atomic<bool> g_planWindowSized{false}; // the page told the plan window's size in pixels

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool randomText(std::string& out) {
    unsigned char bytes[24]; // 192 bits
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    out = hex(bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}

bool sameSecret(const std::string& given, const std::string& secret) {
    return !secret.empty() && given.size() == secret.size() &&
           CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

const HttpResponseProcedures* responses() {
    const ServiceProcedures* s = DBgetServiceProcedures("http");
    return s ? s->response : nullptr;
}

// ---- Requests ----

const char* header(const HttpRequest* r, const char* name) {
    for (const hpair_t* p = r->header; p; p = p->next)
        if (p->key && SYSstrcasecmp(p->key, name) == 0) return p->value ? p->value : "";
    return nullptr;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields formFields(const std::string& text) {
    Fields out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(pos, end - pos);
        std::size_t eq = pair.find('=');
        if (!pair.empty())
            out.emplace_back(percentDecoded(pair.substr(0, eq)),
                             eq == std::string::npos ? std::string() : percentDecoded(pair.substr(eq + 1)));
        pos = end + 1;
    }
    return out;
}

std::string field(const Fields& fields, const char* name, const char* fallback = "") {
    for (const auto& [k, v] : fields)
        if (SYSstrcasecmp(k.c_str(), name) == 0) return v;
    return fallback;
}

Fields queryFields(const HttpRequest* r) {
    Fields out;
    for (const hpair_t* p = r->query; p; p = p->next)
        if (p->key)
            out.emplace_back(percentDecoded(p->key), p->value ? percentDecoded(p->value) : std::string());
    return out;
}

std::string bodyText(const HttpRequest* r) {
    std::string out;
    if (!r->body || !r->body->file) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, r->body->file)) > 0 && out.size() < 1024 * 1024)
        out.append(buf, n);
    return out;
}

bool number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// The host names the page may be reached by: the address of the server, and the loopback names.
bool knownHost(const char* host) {
    if (!host) return false;
    std::string h = host, port = ":" + std::to_string(g_port);
    if (g_address == "0.0.0.0") return true; // a setting opened the server to every address: the key decides
    for (const std::string& name : {g_address, std::string("127.0.0.1"), std::string("localhost")})
        if (SYSstrcasecmp(h.c_str(), (name + port).c_str()) == 0) return true;
    return false;
}

// The stream tickets: one use each, for the event stream only, void after kTicketSeconds.
struct Ticket {
    std::string text;
    std::chrono::steady_clock::time_point until;
    std::string page; // the page the stream is for, as it names itself
};
std::mutex g_ticketLock;
std::deque<Ticket> g_tickets;

bool newTicket(std::string& out, const std::string& page) {
    if (!randomText(out)) return false;
    std::lock_guard hold(g_ticketLock);
    auto now = std::chrono::steady_clock::now();
    while (!g_tickets.empty() && (g_tickets.front().until <= now || g_tickets.size() >= kTicketsKept))
        g_tickets.pop_front();
    g_tickets.push_back({out, now + std::chrono::seconds(kTicketSeconds), page});
    return true;
}

// Whether `given` is a ticket still valid, and the page it was asked for; it is used up either way.
bool takeTicket(const std::string& given, std::string& page) {
    std::lock_guard hold(g_ticketLock);
    auto now = std::chrono::steady_clock::now();
    for (auto it = g_tickets.begin(); it != g_tickets.end(); ++it)
        if (sameSecret(given, it->text)) {
            bool valid = it->until > now;
            page = it->page;
            g_tickets.erase(it);
            return valid;
        }
    return false;
}

// A page's name for itself: a few hexadecimal digits it drew at random; anything else names no page.
bool pageName(const std::string& page) {
    return !page.empty() && page.size() <= 32 &&
           page.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The pages that show the session, by their streams, and the one that answers for the plan window's extent
// and size: the page the user last moved it in, else the first that told its fit. Every other page shows the
// session's one view fitted to its own size and sends no fit back, so that two windows of different shapes
// never answer each other's fits (each fit of one would be a new view for the other, without end). The view
// page is given up when its last stream ends.
std::mutex g_pagesLock;
std::map<std::string, int> g_pagesOpen;
std::string g_viewPage;

std::string viewPage() {
    std::lock_guard hold(g_pagesLock);
    return g_viewPage;
}

void pageStreamBegins(const std::string& page) {
    if (page.empty()) return;
    std::lock_guard hold(g_pagesLock);
    ++g_pagesOpen[page];
}

void pageStreamEnds(const std::string& page) {
    if (page.empty()) return;
    {
        std::lock_guard hold(g_pagesLock);
        auto it = g_pagesOpen.find(page);
        if (it == g_pagesOpen.end() || --it->second > 0) return;
        g_pagesOpen.erase(it);
        if (g_viewPage != page) return;
        g_viewPage.clear();
    }
    tervalo::core::screenChanged();
}

// ---- Answers ----

void answer(HttpConnection* c, int status, const char* type, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    const HttpResponseProcedures* r = responses();
    if (!r) return;
    std::vector<hpair_t> pairs;
    std::vector<std::pair<std::string, std::string>> all = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
    all.insert(all.end(), extra.begin(), extra.end());
    pairs.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        pairs[i].key = all[i].first.data();
        pairs[i].value = all[i].second.data();
        pairs[i].next = i + 1 < all.size() ? &pairs[i + 1] : nullptr;
    }
    r->sendHeader(nullptr, c, status, nullptr, pairs.empty() ? nullptr : pairs.data());
    if (type) r->setContentType(nullptr, c, type);
    r->writeData(nullptr, c->socket, body.data(), body.size());
}

void refuse(HttpConnection* c, int status, const char* why) {
    answer(c, status, "text/plain; charset=utf-8", std::string(why) + "\n");
}

// ---- The page's files ----

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pageFolder() {
    return std::string(SYSdataDirectory()) + "/workbench/";
}

const char* typeOf(const std::string& name) {
    auto ends = [&](const char* e) {
        std::size_t n = std::strlen(e);
        return name.size() >= n && name.compare(name.size() - n, n, e) == 0;
    };
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".html")) return "text/html; charset=utf-8";
    return nullptr;
}

void sendPage(HttpConnection* c) {
    bool ok = false;
    std::string page = readFile(pageFolder() + "index.html", ok);
    if (!ok) return refuse(c, 500, "Die Seite des Arbeitsplatzes fehlt in der Installation.");
    answer(c, 200, "text/html; charset=utf-8", page,
           {{"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; style-src 'self' "
                                        "'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
                                        "form-action 'self'; base-uri 'none'"}});
}

void sendStatic(HttpConnection* c, const std::string& name) {
    // Only plain names of the page's folder.
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos ||
        name[0] == '.' || !typeOf(name))
        return refuse(c, 404, "Nicht gefunden.");
    bool ok = false;
    std::string data = readFile(pageFolder() + name, ok);
    if (!ok) return refuse(c, 404, "Nicht gefunden.");
    answer(c, 200, typeOf(name), data);
}

// What scripts asked of the screen's windows (typed text, a window brought to the front), as the page does
// it: the newest few with serial numbers, the page does those it has not done yet.
struct ScreenEvent {
    unsigned long serial;
    std::string kind;
    long window;
    std::string text;
};
constexpr std::size_t kEventsKept = 32;
std::mutex g_eventLock;
std::deque<ScreenEvent> g_events;
unsigned long g_eventSerial = 0;

void screenEvent(const char* kind, long window, const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(g_eventLock);
        g_events.push_back({++g_eventSerial, kind, window, text});
        while (g_events.size() > kEventsKept)
            g_events.pop_front();
    }
    tervalo::core::screenChanged();
}

std::string screenEventsJson() {
    std::lock_guard<std::mutex> hold(g_eventLock);
    std::string out = "[";
    for (const ScreenEvent& e : g_events) {
        if (out.size() > 1) out += ",";
        out += "{\"serial\":" + std::to_string(e.serial) + ",\"kind\":" + tervalo::core::jsonText(e.kind) +
               ",\"window\":" + std::to_string(e.window) + ",\"text\":" + tervalo::core::jsonText(e.text) +
               "}";
    }
    return out + "]";
}

// ---- The work file's coordinate system ----

// The page's view of the work file's system (its own, else that of the first plan that names one): its name,
// and for a geographic one the ellipsoid the page measures on, so that it names degrees as degrees and
// measures in metres. Looked up where the core lock is held (at the prompt), read by the streams.
std::mutex g_systemLock;
std::string g_systemJson = "null";

void refreshSystem(WorkFile* ctx) {
    std::string name;
    if (const char* own = DBgetCoordSys(ctx); own && *own) name = own;
    for (DBSegment* seg = name.empty() ? DBfirstSegment(ctx) : nullptr; seg && name.empty();
         seg = DBnextSegment(seg))
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p && name.empty(); p = DBnextPlanOfSegment(p))
            name = tervalo::core::db::planSystemOf(p);
    std::string json = "null";
    if (!name.empty()) {
        double a = 0, f = 0;
        bool geographic = SYSgeographicSystem(name.c_str(), &a, &f) == 1;
        char ellipsoid[96] = "";
        if (geographic) std::snprintf(ellipsoid, sizeof ellipsoid, ",\"a\":%.17g,\"f\":%.17g", a, f);
        json = "{\"name\":" + tervalo::core::jsonText(name) +
               ",\"geographic\":" + (geographic ? "true" : "false") + ellipsoid + "}";
    }
    bool changed = false;
    {
        std::lock_guard hold(g_systemLock);
        changed = json != g_systemJson;
        g_systemJson = json;
    }
    if (changed) tervalo::core::screenChanged();
}

std::string systemJson() {
    std::lock_guard hold(g_systemLock);
    return g_systemJson;
}

// ---- The state the page shows ----

// A question of the console (and the line that answered it), or null when there is none.
std::string questionJson(const tervalo::core::ConsoleQuestion& q, const std::string* line = nullptr) {
    using tervalo::core::jsonText;
    if (!q.serial) return "null";
    std::string out = "{\"serial\":" + std::to_string(q.serial) + ",\"kind\":" + jsonText(q.kind) +
                      ",\"text\":" + jsonText(q.text) + ",\"empty\":" + jsonText(q.empty) +
                      ",\"ends\":" + jsonText(q.ends) + ",\"command\":" + jsonText(q.command) +
                      ",\"choices\":[";
    for (std::size_t i = 0; i < q.choices.size(); ++i)
        out += (i ? "," : "") + jsonText(q.choices[i]);
    out += "]";
    if (line) out += ",\"line\":" + jsonText(*line);
    return out + "}";
}

unsigned long clickWindowShown();

std::string stateJson() {
    WorkFile* ctx = g_ctx;
    IOPipes* pipes = ctx ? DBgetIOpipes(ctx) : nullptr;
    std::string out = "{\"waiting\":" + std::to_string(tervalo::core::consoleWaiting()) +
                      ",\"reads\":" + std::to_string(tervalo::core::consoleReads()) +
                      ",\"position\":" + std::to_string(g_inputState.load());
    out += ",\"view\":" + tervalo::core::viewsJson(ctx);
    out += ",\"viewPage\":" + tervalo::core::jsonText(viewPage());
    out += ",\"system\":" + systemJson();
    out += ",\"menu\":" + tervalo::core::menusJson(pipes);
    out += ",\"dialog\":" + tervalo::core::dialogsJson(pipes);
    out += ",\"boxes\":" + tervalo::core::boxesJson();
    // The information window a click showed goes with the click's marks.
    out += ",\"clickWindow\":" + std::to_string(clickWindowShown());
    out += ",\"paper\":" + tervalo::core::papermenusJson(pipes);
    out += ",\"tablet\":" + tervalo::core::tabletJson(pipes);
    out += ",\"events\":" + screenEventsJson();
    out += ",\"figures\":" + tervalo::core::pointerFiguresJson(pipes);
    out +=
        std::string(",\"moves\":") + (pipes && tervalo::core::pointerMovesWanted(pipes) ? "true" : "false");
    out += std::string(",\"keyInput\":") + (pipes && tervalo::core::eventWanted(pipes, 3) ? "true" : "false");
    out += ",\"question\":" + questionJson(tervalo::core::openQuestion());
    out += ",\"held\":" + tervalo::core::heldLinesJson();
    out += ",\"digitised\":" + tervalo::core::positionsTakenJson();
    std::string line;
    tervalo::core::ConsoleQuestion answered = tervalo::core::answeredQuestion(line);
    out += ",\"answered\":" + questionJson(answered, &line);
    return out + "}";
}

std::intptr_t onOutput(void*, const IOEvent* e) {
    if (!e || !e->text || e->length <= 0) return 0;
    {
        std::lock_guard lock(g_outputLock);
        g_output.emplace_back(++g_outputSerial, std::string(e->text, static_cast<std::size_t>(e->length)));
        while (g_output.size() > kOutputKept)
            g_output.pop_front();
    }
    tervalo::core::screenChanged();
    return 0;
}

std::intptr_t onInputState(void*, const IOEvent* e) {
    if (e) g_inputState.store(e->state);
    tervalo::core::screenChanged();
    return 0;
}

// Output pieces after `serial`, joined; moves `serial` on.
std::string outputSince(unsigned long& serial) {
    std::lock_guard lock(g_outputLock);
    std::string out;
    for (const auto& [n, text] : g_output)
        if (n > serial) out += text;
    serial = g_outputSerial;
    return out;
}

bool send(HttpConnection* c, const std::string& text) {
    const HttpResponseProcedures* r = responses();
    return r && r->writeData(nullptr, c->socket, text.data(), text.size()) == 0;
}

void stream(HttpConnection* c, const std::string& page) {
    const HttpResponseProcedures* r = responses();
    if (!r) return;
    struct Open {
        const std::string& page;
        explicit Open(const std::string& p) : page(p) { pageStreamBegins(page); }
        ~Open() { pageStreamEnds(page); }
    } open(page);
    hpair_t pairs[2] = {{const_cast<char*>("Cache-Control"), const_cast<char*>("no-store"), &pairs[1]},
                        {const_cast<char*>("X-Accel-Buffering"), const_cast<char*>("no"), nullptr}};
    r->sendHeader(nullptr, c, 200, nullptr, pairs);
    r->setContentType(nullptr, c, "text/event-stream; charset=utf-8");
    if (r->flush(nullptr, c->socket) != 0) return;
    ++g_streams;
    std::string last;
    unsigned long serial = 0;
    bool ok = send(c, "retry: 1000\n\n");
    while (ok && !g_stopping.load()) {
        unsigned long seen = g_generation.load();
        std::string out = outputSince(serial);
        if (!out.empty()) ok = send(c, "event: output\ndata: " + tervalo::core::jsonText(out) + "\n\n");
        std::string state = stateJson();
        if (ok && state != last) {
            ok = send(c, "event: state\ndata: " + state + "\n\n");
            last = state;
        }
        if (!ok) break;
        std::unique_lock lock(g_lock);
        bool woken = g_changed.wait_for(lock, std::chrono::seconds(kKeepAliveSeconds),
                                        [&] { return g_stopping.load() || g_generation.load() != seen; });
        lock.unlock();
        if (!woken) ok = send(c, ": still here\n\n");
    }
    --g_streams;
}

// ---- The map ----

void sendMap(HttpConnection* c, const Fields& q) {
    double box[4] = {};
    std::string bbox = field(q, "BBOX");
    std::replace(bbox.begin(), bbox.end(), ',', ' ');
    std::istringstream in(bbox);
    std::string word;
    int n = 0;
    while (n < 4 && in >> word)
        if (!number(word, box[n++])) return refuse(c, 400, "BBOX ist keine Zahlenfolge.");
    double width = 0, height = 0;
    if (n != 4 || !(box[2] > box[0]) || !(box[3] > box[1]) || !number(field(q, "WIDTH"), width) ||
        !number(field(q, "HEIGHT"), height) || width < 1 || height < 1 || width > kMaxPicture ||
        height > kMaxPicture)
        return refuse(c, 400, "BBOX, WIDTH und HEIGHT beschreiben kein Bild.");
    if (g_pictures.empty()) return refuse(c, 500, "Kein Ordner für die Kartenbilder.");
    std::string file = g_pictures + "/map-" + std::to_string(g_pictureSerial.fetch_add(1)) + ".png";
    double signature = 0;
    char text[1024];
    {
        CoreLock lock;
        DBgetViewParameter(g_ctx, -2, 10, &signature, nullptr, nullptr, 0);
        // The print of the plan at the page's window and size, with the view's signature when it has one,
        // else the screen's table 2 (signatures and display settings): the plotter's table 1 is the paper's.
        // A session that loaded no screen table at all keeps the print's own, rather than a plan in black
        // and the print's warning about the empty table at every redraw.
        int table = static_cast<int>(signature);
        if (table <= 0)
            table = DBsignaturCountEntries(g_ctx, kScreenTable, 1) +
                                DBsignaturCountEntries(g_ctx, kScreenTable, 2) >
                            0
                        ? kScreenTable
                        : 0;
        char sig[32] = "";
        if (table > 0) std::snprintf(sig, sizeof sig, " SIG/%d", table);
        std::snprintf(text, sizeof text,
                      "Print /batch%s WIDTH/%d HEIGHT/%d DRIVER/PNG PLOTTER/%s BLATTRAHMEN/--- /OVERWRITE\n"
                      "Ohne Name\n\n#P %.12g %.12g\n#P %.12g %.12g\n\n",
                      sig, static_cast<int>(width), static_cast<int>(height), file.c_str(), box[0], box[1],
                      box[2], box[3]);
        // The picture is drawn and encoded after the lock, as the web map's: commands and the page's other
        // requests need not wait for it.
        SYSplotDeferPictures(1);
        CR_free(SYSdispatchBefehlsSequenzEx(g_ctx, text, 0));
        SYSplotDeferPictures(0);
    }
    SYSplotFinishPictures();
    bool ok = false;
    std::string png = readFile(file, ok);
    std::remove(file.c_str());
    if (!ok || png.empty()) return refuse(c, 500, "Das Kartenbild konnte nicht gezeichnet werden.");
    answer(c, 200, "image/png", png);
}

// ---- What the user does ----

// A line the page types goes to the console as it is: one line, no control characters.
bool lineAllowed(const std::string& line) {
    if (line.size() > kMaxLine) return false;
    for (unsigned char ch : line)
        if (ch < 0x20 || ch == 0x7f) return false;
    return true;
}

// A command typed while a box is awaited is no corner: the box is broken off, as with Esc, and the line runs
// as the command it is.
bool boxBrokenOffBy(const std::string& line) {
    if (!lineAllowed(line) || line.empty() || line[0] == '#' || tervalo::core::consoleWaiting() != 2 ||
        tervalo::core::openQuestion().kind != "box")
        return false;
    int kind = 0;
    double x = 0, y = 0;
    return SYSconvertToCoordinate(line.c_str(), &kind, &x, &y, 0) != 0;
}

bool postLine(const std::string& line) {
    if (!lineAllowed(line)) return false;
    tervalo::core::postConsoleLine(line);
    return true;
}

// The lines of a command text (a menu entry's or a binding's), as the console would read them typed.
std::vector<std::string> commandTextLines(const std::string& command) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= command.size()) {
        std::size_t end = command.find('\n', pos);
        if (end == std::string::npos) end = command.size();
        std::string line = command.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '\x1b') line.erase(0, 1);
        if (end < command.size() || !line.empty()) out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

// `binding`: the lines are a click's binding, whose marks are counted once all of them have been read.
// All of them at once: no read in between waits on the terminal for the rest.
void postCommand(const std::string& command, bool binding = false) {
    std::vector<tervalo::core::PostedLine> lines;
    for (std::string& line : commandTextLines(command))
        lines.push_back({std::move(line), false, true, binding});
    tervalo::core::postLines(std::move(lines));
}

// The marks a click's binding made: the display items (markers, lines, texts: an identification's knots, a
// pick's markers) and the highlights (the object identified). They are what that click showed: they go when a
// later click's binding shows marks of its own, so that the marks of one click do not pile up under those of
// the next (a click that finds nothing leaves them), and when a command runs after the binding has ended.
// Items made by typed commands are not among them.
struct ItemRef {
    DBObject* object;
    uint32_t idFirst, idSecond;
    bool operator==(const ItemRef&) const = default;
};
using Highlights = std::vector<std::pair<const DBItem*, int>>;
struct Marks {
    std::vector<ItemRef> items;
    Highlights highlights;
    unsigned long window = 0; // the information window the binding showed (what it identified), when any
};
std::mutex g_clickLock;
Marks g_clickBefore;         // the display items and highlights when the running binding began
bool g_clickRunning = false; // a binding was posted and has not come back to the prompt yet
Marks g_clickMarks;          // what the last binding that made any made

// The display objects now; the caller holds the core lock.
std::vector<ItemRef> displayItems() {
    std::vector<ItemRef> out;
    DBSegment* seg = DBsegmentFromID(g_ctx, 65535);
    DBPlan* plan = seg ? DBplanOfSegmentByName(seg, "$Display") : nullptr;
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings r{};
        if (DBreturnObjectSettings(o, &r, 1) == 0) out.push_back({o, r.idFirst, r.idSecond});
    }
    return out;
}

template <class T> std::vector<T> without(const std::vector<T>& all, const std::vector<T>& some) {
    std::vector<T> out;
    for (const T& r : all)
        if (std::find(some.begin(), some.end(), r) == some.end()) out.push_back(r);
    return out;
}

// The marks of the last binding go (those still there: a Clear may have taken them). The caller holds the
// core lock and g_clickLock.
void clickMarksGo() {
    bool removed = false;
    if (!g_clickMarks.items.empty())
        for (const ItemRef& r : displayItems())
            if (std::find(g_clickMarks.items.begin(), g_clickMarks.items.end(), r) !=
                g_clickMarks.items.end()) {
                DBdeleteObjectReal(r.object);
                removed = true;
            }
    if (tervalo::core::dropHighlights(g_clickMarks.highlights)) removed = true;
    if (g_clickMarks.window) removed = true;
    g_clickMarks = Marks{};
    if (removed) tervalo::core::screenChanged();
}

// The running binding has ended: when it made marks, those of the binding before go. The caller holds the
// core lock and g_clickLock.
void clickEnded() {
    if (!g_clickRunning) return;
    g_clickRunning = false;
    unsigned long window = tervalo::core::newestInformationWindow();
    Marks made{without(displayItems(), g_clickBefore.items),
               without(tervalo::core::highlightsNow(), g_clickBefore.highlights),
               window != g_clickBefore.window ? window : 0};
    g_clickBefore = Marks{};
    if (made.items.empty() && made.highlights.empty() && !made.window) return;
    clickMarksGo();
    g_clickMarks = std::move(made);
}

unsigned long clickWindowShown() {
    std::lock_guard hold(g_clickLock);
    return g_clickMarks.window;
}

// A click's binding begins (the caller holds the core lock).
void clickBegins() {
    std::lock_guard hold(g_clickLock);
    clickEnded();
    g_clickBefore =
        Marks{displayItems(), tervalo::core::highlightsNow(), tervalo::core::newestInformationWindow()};
    g_clickRunning = true;
}

// The decimals of a position the page gives, as many as its pixel needs (`perPixel`: work-file units of one
// pixel where it was given), and never fewer than the millimetres of a plan in metres: a click into a work
// file of degrees reaches the session at the pixel's precision, not rounded to a thousandth of a degree.
int positionDecimals(double perPixel) {
    if (!(perPixel > 0) || !std::isfinite(perPixel)) return 3;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(perPixel))) + 1, 3, 12);
}

// The plan window's units per pixel as the page shows the view: its extent fitted to its window.
double planPerPixel() {
    double hw = 0, hh = 0, w = 0, h = 0;
    if (!g_ctx || DBgetViewParameter(g_ctx, -2, 3, &hw, &hh, nullptr, 0) != 0 ||
        DBgetViewParameter(g_ctx, -2, 11, &w, &h, nullptr, 0) != 0 || !(w > 0) || !(h > 0))
        return 0;
    return std::max(2 * hw / w, 2 * hh / h);
}

// The mouse text a click makes, raised as the mouse event of the session (event 0 with the text) before the
// click's position is read, for the callbacks that listen to it (RegisterEvent MOUSE_TEXT_EVENT).
void raiseMouseText(double x, double y, int keys, const std::string& way, int decimals) {
    if (!tervalo::core::eventWanted(DBgetIOpipes(g_ctx), 0)) return;
    char line[160];
    std::snprintf(line, sizeof line, "#EVENT 0 %.*f %.*f %d %s", decimals, x, decimals, y, keys & 0xFF,
                  way.c_str());
    tervalo::core::postPageEvent(line);
}

// A key pressed (or a held modifier let go) on the page outside its fields: the key-input event of the
// session (event 3: notification type 2 for a key pressed, 3 for one let go, and the key's code), for the
// callbacks that listen to it (RegisterEvent KEY_INPUT_EVENT, AddString's status texts).
void keyInput(HttpConnection* c, const Fields& f) {
    double code = 0, up = 0;
    if (!number(field(f, "code"), code) || code != std::floor(code) || code < 1 || code > 255 ||
        !number(field(f, "up", "0"), up) || (up != 0 && up != 1))
        return refuse(c, 400, "code fehlt oder ist keine Taste.");
    if (!tervalo::core::eventWanted(DBgetIOpipes(g_ctx), 3))
        return answer(c, 200, "application/json", "{\"taken\":false}");
    char line[64];
    std::snprintf(line, sizeof line, "#EVENT 3 %d %d", up == 1 ? 3 : 2, static_cast<int>(code));
    tervalo::core::postPageEvent(line);
    answer(c, 200, "application/json", "{\"taken\":true}");
}

// A click at a plan position. While a command runs or waits for a position it gets one, in the way of the
// button; at the command prompt the mouse key bound to the button (SetMouseKey) runs with the position as its
// input. A script's click (`atPrompt`) comes at the prompt the script's command ends at. Answers what took
// the click.
const char* pointAt(double x, double y, int button, int keys, bool atPrompt = false, double perPixel = 0) {
    static const char* const ways[] = {"#L", "#R", "#C"};
    int b = button >= 1 && button <= 3 ? button : 1;
    std::string way = ways[b - 1];
    // A command that reads a picked point as a line says which way each button gives (a plain position
    // where its "#L" would subtract, say); only the ways a position line can start with are taken.
    if (!atPrompt && tervalo::core::consoleWaiting() == 2) {
        tervalo::core::ConsoleQuestion q = tervalo::core::openQuestion();
        if (q.kind == "position" && q.choices.size() >= static_cast<std::size_t>(b)) {
            const std::string& named = q.choices[static_cast<std::size_t>(b - 1)];
            if (named.size() == 2 && named[0] == '#' && std::strchr("PpLlRrCc", named[1])) way = named;
        }
    }
    char position[128];
    const int decimals = positionDecimals(perPixel > 0 ? perPixel : planPerPixel());
    std::snprintf(position, sizeof position, "%s %.*f %.*f", way.c_str(), decimals, x, decimals, y);
    raiseMouseText(x, y, keys, way, decimals);
    // While a command runs, the click waits in the console for the command's next question, as a position
    // typed ahead would; at the prompt a position alone means nothing.
    if (!atPrompt && tervalo::core::consoleWaiting() != 1) {
        tervalo::core::postConsoleLine(position, true);
        return "position";
    }
    // The button codes of SetMouseKey: button 2 "TASTE2", button 3 "TASTE3"; the held keys add to them.
    static const int codes[] = {0, 0x50, 0x10};
    int code = codes[b - 1] | ((keys & 1) ? 0x1 : 0) | ((keys & 4) ? 0x2 : 0) | ((keys & 2) ? 0x4 : 0);
    char* bound = IOdialogFunctionText(DBgetIOpipes(g_ctx), -2, 257 + code);
    std::string command = bound ? bound : "";
    Free(bound);
    if (command.empty()) return nullptr;
    {
        CoreLock lock;
        clickBegins();
    }
    // The position answers the binding's first command, as typed after it. The binding has ended (and its
    // marks are counted) only once the console has read all of its lines; all of them are posted at once.
    std::size_t first = command.find('\n');
    const std::string head = command.substr(0, first);
    const std::string rest = first != std::string::npos ? command.substr(first + 1) : std::string();
    std::vector<tervalo::core::PostedLine> lines;
    for (std::string& line : commandTextLines(head))
        lines.push_back({std::move(line), false, true, true});
    lines.push_back({position, true, false, false});
    for (std::string& line : rest.empty() ? std::vector<std::string>() : commandTextLines(rest))
        lines.push_back({std::move(line), false, true, true});
    tervalo::core::bindingLinesComing(static_cast<int>(lines.size()) - 1); // all but the position
    tervalo::core::postLines(std::move(lines));
    return "mousekey";
}

// A box dragged while a command takes the two corners of one (the question "box"): its corners as left
// clicks, then the lines the command said it takes after them. Like a click, none of it is read at the
// prompt should the command end first.
void box(HttpConnection* c, const Fields& f) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!number(field(f, "x1"), x1) || !number(field(f, "y1"), y1) || !number(field(f, "x2"), x2) ||
        !number(field(f, "y2"), y2))
        return refuse(c, 400, "x1, y1, x2 und y2 fehlen.");
    tervalo::core::ConsoleQuestion q = tervalo::core::openQuestion();
    if (tervalo::core::consoleWaiting() != 2 || q.kind != "box")
        return refuse(c, 409, "Es wird kein Rechteck erwartet.");
    char corner[128];
    double perPixel = 0;
    number(field(f, "res"), perPixel);
    const int decimals = positionDecimals(perPixel > 0 ? perPixel : planPerPixel());
    for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
        std::snprintf(corner, sizeof corner, "#L %.*f %.*f", decimals, x, decimals, y);
        tervalo::core::postConsoleLine(corner, true);
    }
    for (const std::string& line : q.choices)
        tervalo::core::postConsoleLine(line, true);
    answer(c, 200, "application/json", "{\"taken\":true}");
}

// The keys held (PointerKeyBits) as the page sends them; a number out of range holds none.
int keyBits(double keys) {
    return keys >= 0 && keys <= 255 ? static_cast<int>(keys) : 0;
}

void click(HttpConnection* c, const Fields& f) {
    double x = 0, y = 0, button = 1, keys = 0, perPixel = 0;
    if (!number(field(f, "x"), x) || !number(field(f, "y"), y)) return refuse(c, 400, "x und y fehlen.");
    number(field(f, "button", "1"), button);
    number(field(f, "keys", "0"), keys);
    number(field(f, "res"), perPixel);
    // A button out of range would not convert: the first one.
    const char* taken = pointAt(x, y, button >= 1 && button <= 3 ? static_cast<int>(button) : 1,
                                keyBits(keys), false, perPixel);
    answer(c, 200, "application/json",
           std::string("{\"taken\":") + (taken ? "\"" + std::string(taken) + "\"" : std::string("false")) +
               "}");
}

// The pointer over the plan, while a command's pointer-move callback draws what no figure describes (the
// state's "moves"): the session fires it with the newest position; the lines it draws come back as the
// figure "lines".
void move(HttpConnection* c, const Fields& f) {
    double x = 0, y = 0, keys = 0, perPixel = 0;
    if (!number(field(f, "x"), x) || !number(field(f, "y"), y)) return refuse(c, 400, "x und y fehlen.");
    number(field(f, "keys", "0"), keys);
    number(field(f, "res"), perPixel);
    bool taken = tervalo::core::postPointerMove(x, y, keyBits(keys),
                                                positionDecimals(perPixel > 0 ? perPixel : planPerPixel()));
    answer(c, 200, "application/json", std::string("{\"taken\":") + (taken ? "true" : "false") + "}");
}

// Esc at a question: a break-off of the command that asks. Where "#CON" is the question's own way out (a
// position or box input ends, a dialog closes by its close control, "(j/n/a)" cancels, a file selection
// chooses none), it is that; elsewhere (a yes or no, a text, a number) "#CON" would be read as an answer (a
// no, a class name), so the command is broken off for real, as Ctrl-C at the terminal breaks it off: the
// question and every later one of the command read nothing.
void breakOff() {
    int waiting = tervalo::core::consoleWaiting();
    if (waiting == 1) return;
    const std::string kind = waiting == 2 ? tervalo::core::openQuestion().kind : std::string();
    if (waiting == 2 && kind != "position" && kind != "box" && kind != "dialog" && kind != "yesnoall" &&
        kind != "file") {
        const std::string asker = tervalo::core::openQuestion().command;
        DBsetUserBreak(g_ctx);
        // Said in one piece: the command's own lines go on on the main thread meanwhile.
        char* format = SYSmessageString("HTTP", 6, 1);
        std::string said = format ? format : "%s";
        Free(format);
        if (std::size_t at = said.find("%s"); at != std::string::npos)
            said.replace(at, 2, asker.empty() ? "Befehl" : asker);
        IOputs(DBgetIOpipes(g_ctx), (said + "\n").c_str());
        return;
    }
    tervalo::core::postConsoleLine("#CON", true);
}

// Keys of the map: Esc breaks off, Enter ends the input (an empty line), both for the command that runs or
// waits (at the prompt they mean nothing); the function keys run their cursor key bindings.
void key(HttpConnection* c, const Fields& f) {
    std::string k = field(f, "key");
    int waiting = tervalo::core::consoleWaiting();
    if (k == "Escape") {
        breakOff();
        return answer(c, 200, "application/json", "{\"taken\":true}");
    }
    if (k == "Enter") {
        if (waiting != 1) tervalo::core::postConsoleLine("", true);
        return answer(c, 200, "application/json", "{\"taken\":true}");
    }
    if (k.size() >= 2 && k[0] == 'F') {
        double n = 0;
        if (number(k.substr(1), n) && n >= 1 && n <= 24 && waiting == 1) {
            char* bound = IOdialogFunctionText(DBgetIOpipes(g_ctx), -2, static_cast<int>(n));
            std::string command = bound ? bound : "";
            Free(bound);
            if (!command.empty()) {
                postCommand(command);
                return answer(c, 200, "application/json", "{\"taken\":true}");
            }
        }
        return answer(c, 200, "application/json", "{\"taken\":false}");
    }
    refuse(c, 400, "Unbekannte Taste.");
}

void menu(HttpConnection* c, const Fields& f) {
    double kind = 0, window = 0;
    std::string entry = field(f, "entry");
    if (!number(field(f, "kind"), kind) || !number(field(f, "window"), window) || entry.empty())
        return refuse(c, 400, "kind, window und entry fehlen.");
    IOPipes* pipes = DBgetIOpipes(g_ctx);
    std::string command;
    if (!tervalo::core::menuEntryCommand(pipes, static_cast<int>(kind), static_cast<int>(window), entry,
                                         command))
        return refuse(c, 409, "Diesen Eintrag gibt es nicht, oder er ist gesperrt.");
    if (tervalo::core::consoleWaiting() != 1) return refuse(c, 409, "Es läuft ein Befehl.");
    IOsetMenuCommand(pipes, command.c_str());
    postCommand(command);
    answer(c, 200, "application/json", "{\"taken\":true}");
}

// The answers of a dialog's form: "n=value" fields and at most one "n" (a push button) last, in the form the
// dialog reads from the console. With "dialog" naming a modeless dialog (one the session does not answer),
// the fields are set and the control's command runs at the prompt; "close" closes it by its close box.
void dialog(HttpConnection* c, const Fields& f) {
    std::vector<std::string> lines;
    for (const auto& [k, v] : f)
        if (k == "line") lines.push_back(v);
    bool closing = field(f, "close") == "1";
    if (lines.empty() && !closing) return refuse(c, 400, "Keine Antwort.");
    for (const std::string& l : lines) {
        char* end = nullptr;
        std::strtol(l.c_str(), &end, 10);
        if (end == l.c_str() || (*end && *end != '=') || l.size() > kMaxLine)
            return refuse(c, 400, "Eine Antwort ist keine Feldzeile.");
        for (unsigned char ch : l)
            if (ch < 0x20 || ch == 0x7f) return refuse(c, 400, "Eine Antwort enthält ein Steuerzeichen.");
    }
    IOPipes* pipes = DBgetIOpipes(g_ctx);
    std::string which = field(f, "dialog");
    double id = 0;
    if (!which.empty()) {
        if (!number(which, id) || id != std::floor(id)) return refuse(c, 400, "Kein Dialog dieser Nummer.");
        auto shown = static_cast<std::intptr_t>(id);
        if (!tervalo::core::isAnswered(pipes, shown)) {
            // A modeless dialog's command runs as a command of its own, at the prompt only.
            if (tervalo::core::consoleWaiting() != 1) return refuse(c, 409, "Es läuft ein Befehl.");
            std::string command, why;
            if (!closing)
                for (const std::string& l : lines)
                    if (why.empty()) why = tervalo::core::answerRefusal(pipes, shown, l);
            int done = closing ? tervalo::core::modelessClose(pipes, shown, command)
                               : tervalo::core::modelessAnswer(pipes, shown, lines, command);
            if (done == 1) return refuse(c, 409, "Dieser Dialog ist nicht offen.");
            // Refused as the session says on its console (the control's use may be refused too).
            if (done == 2)
                return answer(c, 409, "application/json",
                              "{\"taken\":false,\"refused\":" +
                                  tervalo::core::jsonText(
                                      why.empty() ? "Die Sitzung hat eine Angabe abgewiesen." : why) +
                                  "}");
            postCommand(command);
            return answer(c, 200, "application/json", "{\"taken\":true}");
        }
    }
    // The dialog the session answers: its close box is its cancel, as Esc.
    if (closing) {
        tervalo::core::postConsoleLine("#CON", true);
        return answer(c, 200, "application/json", "{\"taken\":true}");
    }
    // A value the dialog refuses keeps it open: the lines up to it go to the session, which says why, and a
    // control used after it is not.
    auto shown = static_cast<std::intptr_t>(id);
    for (const std::string& l : lines) {
        std::string why = which.empty() ? std::string() : tervalo::core::answerRefusal(pipes, shown, l);
        tervalo::core::postConsoleLine(l);
        if (!why.empty())
            return answer(c, 409, "application/json",
                          "{\"taken\":false,\"refused\":" + tervalo::core::jsonText(why) + "}");
    }
    answer(c, 200, "application/json", "{\"taken\":true}");
}

// The run-time pop-up entries of a window (DisplayMenuEntry /POPUP): the objects of its plan "PO<window>" of
// the pop-up segment, each with its text ("NAM", sub-menus separated by "|") and command ("EXE"), in order.
// The caller holds the core lock.
std::string infoText(DBObject* object, const char* name) {
    DBInfo* e = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    if (!e) return {};
    InfoSettings s{};
    if (DBreturnInfoSettings(e, &s, 2) != 0) return {};
    std::string value;
    if ((s.kind == 1 || s.kind == 2) && s.value)
        value.assign(static_cast<const char*>(s.value),
                     strnlen(static_cast<const char*>(s.value), s.valueLength));
    Free(s.name);
    if (s.kind < 3 || s.kind > 7) Free(s.value);
    return value;
}

std::vector<std::pair<std::string, std::string>> popupEntries(int window) {
    std::vector<std::pair<std::string, std::string>> out;
    DBSegment* segment = DBsegmentFromID(g_ctx, SEG_POPUP_ENTRIES);
    std::string name = "PO" + std::to_string(window);
    for (DBPlan* p = segment ? DBfirstPlanOfSegment(segment) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
        ps.name[sizeof ps.name - 1] = '\0';
        if (SYSstrcasecmp(ps.name, name.c_str()) != 0) continue;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            std::string text = infoText(o, "NAM");
            if (!text.empty()) out.emplace_back(text, infoText(o, "EXE"));
        }
        break;
    }
    return out;
}

bool popupWindow(const Fields& f, int& window) {
    double w = 0;
    if (!number(field(f, "window", "-2"), w) || w != std::floor(w) || w < -9 || w > 100000) return false;
    window = static_cast<int>(w);
    return true;
}

void popupList(HttpConnection* c, const Fields& q) {
    int window = -2;
    if (!popupWindow(q, window)) return refuse(c, 400, "Kein Fenster dieser Nummer.");
    std::vector<std::pair<std::string, std::string>> entries;
    {
        CoreLock lock;
        entries = popupEntries(window);
    }
    std::string out = "[";
    for (const auto& [text, command] : entries)
        out += std::string(out.size() > 1 ? "," : "") + tervalo::core::jsonText(text);
    answer(c, 200, "application/json", out + "]");
}

// A pop-up entry picked: its command runs at the prompt, as a menu entry's does.
void popupPick(HttpConnection* c, const Fields& f) {
    int window = -2;
    std::string entry = field(f, "entry");
    if (!popupWindow(f, window) || entry.empty()) return refuse(c, 400, "window und entry fehlen.");
    std::string command;
    bool found = false;
    {
        CoreLock lock;
        for (const auto& [text, exe] : popupEntries(window))
            if (text == entry) {
                command = exe;
                found = true;
                break;
            }
    }
    if (!found) return refuse(c, 409, "Diesen Eintrag gibt es nicht.");
    if (tervalo::core::consoleWaiting() != 1) return refuse(c, 409, "Es läuft ein Befehl.");
    IOsetMenuCommand(DBgetIOpipes(g_ctx), command.c_str());
    postCommand(command);
    answer(c, 200, "application/json", "{\"taken\":true}");
}

// The page moved or zoomed the plan window: the view model follows (centre, half extents, window size).
void view(HttpConnection* c, const Fields& f) {
    double cx, cy, hw, hh, w, h;
    if (!number(field(f, "cx"), cx) || !number(field(f, "cy"), cy) || !number(field(f, "hw"), hw) ||
        !number(field(f, "hh"), hh) || !number(field(f, "width"), w) || !number(field(f, "height"), h) ||
        hw <= 0 || hh <= 0 || w < 1 || h < 1 || w > kMaxPicture || h > kMaxPicture)
        return refuse(c, 400, "Die Ansicht ist unvollständig.");
    // The plan window, or a detail window (-3 to -9) the page moved.
    double which = -2;
    if (!field(f, "number").empty() &&
        (!number(field(f, "number"), which) || which > -2 || which < -9 || which != std::floor(which)))
        return refuse(c, 400, "Keine Ansicht dieser Nummer.");
    const int v = static_cast<int>(which);
    // The view's state the page computed its move from: a command that moved the view since then wins,
    // or the page's late answer to an older state would put the view back where the command took it from.
    double base = -1;
    if (!field(f, "base").empty() && (!number(field(f, "base"), base) || base < 0 || base != std::floor(base)))
        return refuse(c, 400, "Die Ansicht ist unvollständig.");
    // The page that moved the plan window: a move of the user's makes it the one that answers for the view; a
    // fit of the session's view to the page's window is taken only from that page (or from the first).
    std::string page = field(f, "page");
    if (!page.empty() && !pageName(page)) return refuse(c, 400, "Kein Name einer Seite.");
    const bool fit = field(f, "fit") == "1";
    bool answers = true;
    if (v == -2 && !page.empty()) {
        std::lock_guard hold(g_pagesLock);
        if (fit && !g_viewPage.empty() && g_viewPage != page)
            answers = false;
        else
            g_viewPage = page;
    }
    bool taken = answers;
    std::string views;
    {
        CoreLock lock;
        tervalo::core::PageViewMove moving;
        taken = answers &&
                (base < 0 || static_cast<unsigned long>(base) >= tervalo::core::viewCommandLines(g_ctx, v));
        // The window's size is the page's own in any case, unless another page answers for the view.
        if (answers) DBsetViewParameter(g_ctx, v, 11, w, h, nullptr, 0);
        if (taken) {
            DBzoomAbsolut(g_ctx, hw, hh, v);
            DBmoveAbsolut(g_ctx, cx, cy, v);
        }
        views = tervalo::core::viewsJson(g_ctx);
    }
    if (v == -2 && answers) g_planWindowSized.store(true);
    // The views as they are now: the page takes no older state of them for the truth.
    views.insert(1, taken ? "\"taken\":true," : "\"taken\":false,");
    answer(c, 200, "application/json", views);
}

void handle(HttpConnection* c, HttpRequest* r) {
    if (!knownHost(header(r, "Host"))) return refuse(c, 403, "Unbekannter Host.");
    const char* origin = header(r, "Origin");
    if (origin && std::string(origin) != "http://" + std::string(header(r, "Host")))
        return refuse(c, 403, "Anfragen anderer Herkunft werden abgewiesen.");
    const char* site = header(r, "Sec-Fetch-Site");
    if (site && std::strcmp(site, "same-origin") != 0 && std::strcmp(site, "none") != 0)
        return refuse(c, 403, "Anfragen anderer Herkunft werden abgewiesen.");
    std::string path = r->path;
    Fields q = queryFields(r);
    bool shell = path == "/workbench" || path == "/workbench/";
    if (shell && r->method == HTTP_REQUEST_GET && !field(q, "key").empty()) {
        // An address of the older form: the key moves into the fragment, which no server sees again.
        if (!sameSecret(field(q, "key"), g_key)) return refuse(c, 403, "Der Schlüssel ist falsch.");
        return answer(c, 303, "text/plain; charset=utf-8", "", {{"Location", "/workbench/#key=" + g_key}});
    }
    // The shell and its files hold no secret: the page reads the key from the address's fragment.
    if (r->method == HTTP_REQUEST_GET || r->method == HTTP_REQUEST_HEAD) {
        if (shell) return sendPage(c);
        if (path.compare(0, 18, "/workbench/static/") == 0) return sendStatic(c, path.substr(18));
        if (path == "/workbench/events") {
            std::string page;
            if (!takeTicket(field(q, "ticket"), page))
                return refuse(c, 403, "Die Karte des Ereignisstroms fehlt, ist verbraucht oder abgelaufen.");
            return stream(c, page);
        }
    }
    const char* given = header(r, "X-Workbench-Key");
    if (!given || !sameSecret(given, g_key))
        return refuse(c, 403,
                      "Ohne den Schlüssel des Arbeitsplatzes wird nichts gezeigt: öffnen Sie die "
                      "Adresse, die die Sitzung beim Start nennt.");
    if (r->method == HTTP_REQUEST_GET && path == "/workbench/session")
        return answer(c, 200, "application/json", "{\"csrf\":\"" + g_csrf + "\"}");
    if (r->method == HTTP_REQUEST_POST) {
        const char* token = header(r, "X-CSRF-Token");
        if (!token || !sameSecret(token, g_csrf))
            return refuse(c, 403, "Das CSRF-Merkmal fehlt oder ist falsch.");
        Fields f = formFields(bodyText(r));
        if (path == "/workbench/input") {
            const std::string line = field(f, "line");
            if (boxBrokenOffBy(line)) tervalo::core::postConsoleLine("#CON", true);
            if (!postLine(line)) return refuse(c, 400, "Die Zeile ist zu lang oder enthält Steuerzeichen.");
            return answer(c, 200, "application/json", "{\"taken\":true}");
        }
        if (path == "/workbench/held") {
            // The lines a question passed over: given to it as they are, taken back, or kept while the
            // question is broken off (they run at the prompt then).
            const std::string what = field(f, "do");
            if (what == "cancel") {
                if (tervalo::core::consoleWaiting() != 2) return refuse(c, 409, "Es wartet keine Frage.");
                breakOff();
                return answer(c, 200, "application/json", "{\"taken\":true}");
            }
            if (what != "answer" && what != "drop") return refuse(c, 400, "do ist answer, cancel oder drop.");
            if (!tervalo::core::heldLinesDo(what)) return refuse(c, 409, "Keine Zeile wartet.");
            return answer(c, 200, "application/json", "{\"taken\":true}");
        }
        if (path == "/workbench/click") return click(c, f);
        if (path == "/workbench/move") return move(c, f);
        if (path == "/workbench/box") return box(c, f);
        if (path == "/workbench/key") return key(c, f);
        if (path == "/workbench/keyinput") return keyInput(c, f);
        if (path == "/workbench/menu") return menu(c, f);
        if (path == "/workbench/dialog") return dialog(c, f);
        if (path == "/workbench/popup") return popupPick(c, f);
        if (path == "/workbench/view") return view(c, f);
        if (path == "/workbench/ticket") {
            std::string ticket, page = field(f, "page");
            if (!page.empty() && !pageName(page)) return refuse(c, 400, "Kein Name einer Seite.");
            if (!newTicket(ticket, page)) return refuse(c, 500, "Der Zufallsgenerator gibt keine Karte.");
            return answer(c, 200, "application/json", "{\"ticket\":\"" + ticket + "\"}");
        }
        return refuse(c, 404, "Nicht gefunden.");
    }
    if (r->method != HTTP_REQUEST_GET && r->method != HTTP_REQUEST_HEAD)
        return refuse(c, 405, "Nur GET und POST.");
    if (path == "/workbench/state") return answer(c, 200, "application/json", stateJson());
    if (path == "/workbench/map") return sendMap(c, q);
    if (path == "/workbench/popup") return popupList(c, q);
    if (path == "/workbench/files") {
        std::string listed;
        {
            CoreLock lock;
            listed = tervalo::core::browseListingJson(g_ctx, field(q, "folder"));
        }
        if (listed.empty()) return refuse(c, 403, "Dieser Ordner gehört nicht zu den Ordnern der Sitzung.");
        return answer(c, 200, "application/json", listed);
    }
    if (path == "/workbench/overlay") {
        std::string items;
        {
            CoreLock lock;
            items = tervalo::core::displayItemsJson(g_ctx);
        }
        return answer(c, 200, "application/json", items);
    }
    refuse(c, 404, "Nicht gefunden.");
}

void handler(HttpConnection* c, HttpRequest* r) {
    try {
        handle(c, r);
    } catch (...) {
        refuse(c, 500, "Interner Fehler.");
    }
}

} // namespace

namespace tervalo::core {

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch < 0x20 || ch == 0x7f) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", ch);
            out += u;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

bool planWindowOnScreen() {
    return g_planWindowSized.load();
}

void workbenchAtPrompt(bool linesWaiting) {
    if (!g_ctx) return;
    try {
        refreshSystem(g_ctx);
    } catch (...) {
    }
    if (linesWaiting) return;
    try {
        std::lock_guard hold(g_clickLock);
        clickEnded();
    } catch (...) {
    }
}

void workbenchCommandRead(bool binding) {
    if (!g_ctx || binding) return;
    try {
        std::lock_guard hold(g_clickLock);
        if (!g_clickRunning) clickMarksGo();
    } catch (...) {
    }
}

void screenChanged() {
    g_generation.fetch_add(1, std::memory_order_relaxed);
    if (g_streams.load(std::memory_order_relaxed) > 0) g_changed.notify_all();
}

void workbenchStart(WorkFile* ctx, const std::string& address, int port) {
    const ServiceProcedures* http = DBgetServiceProcedures("http");
    if (!ctx || !http || !http->registerHandler) return;
    WorkFile* root = DBsessionRoot();
    if (!root) root = ctx;
    {
        std::lock_guard lock(g_lock);
        if (g_key.empty() && !(randomText(g_key) && randomText(g_csrf))) {
            g_key.clear();
            SYSmessageShow(ctx, "HTTP", 5);
            return;
        }
        if (g_pictures.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tervalo-workbench-XXXXXX";
            if (const char* made = mkdtemp(folder.data())) g_pictures = made;
        }
        g_address = address;
        g_port = port;
        g_stopping = false;
        g_ctx = root;
    }
    http->registerHandler(ctx, "/workbench", handler, nullptr);
    http->registerHandler(ctx, "/workbench/*", handler, nullptr);
    // The address with the key goes to the session console only, before the page's copy of the console
    // begins: no page, log or history shows it.
    std::string shown = address == "0.0.0.0" ? std::string("127.0.0.1") : address;
    SYSmessageShow(ctx, "HTTP", 4, shown.c_str(), port, g_key.c_str());
    static std::once_flag registered;
    std::call_once(registered, [root] {
        IOPipes* pipes = DBgetIOpipes(root);
        static int tag;
        IOregisterEvent(pipes, 1, onOutput, &tag, 1, 1);
        IOregisterEvent(pipes, 2, onInputState, &tag, 1, 1);
    });
}

void workbenchStop() {
    {
        std::lock_guard lock(g_lock);
        g_stopping = true;
    }
    g_changed.notify_all();
}

void workbenchEnd() {
    std::lock_guard lock(g_lock);
    if (g_pictures.empty()) return;
    // Pictures are removed as they are sent; one left by a request broken off goes with the folder.
    if (DIR* d = opendir(g_pictures.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "map-", 4) == 0) unlinkat(dirfd(d), e->d_name, 0);
        closedir(d);
    }
    rmdir(g_pictures.c_str());
    g_pictures.clear();
}

} // namespace tervalo::core

namespace {

// The title of one of the screen's windows; false when the screen has no such window.
bool windowTitle(IOPipes* pipes, std::intptr_t number, std::string& title) {
    if (number == -1 || number == -2) {
        title = number == -1 ? "Eingabefenster" : "Planfenster";
        return true;
    }
    if (number <= -3 && number >= -9) {
        double a = 0, b = 0;
        if (DBgetViewParameter(g_ctx, static_cast<int>(number), 1, &a, &b, nullptr, 0) != 0) return false;
        title = "Detailfenster " + std::to_string(-number);
        return true;
    }
    for (const auto& [id, t] : tervalo::core::shownDialogs(pipes))
        if (id == number) {
            title = t;
            return true;
        }
    return false;
}

} // namespace

char* IOscreenWindows(IOPipes* pipes) noexcept {
    try {
        std::string out;
        for (const auto& [id, title] : tervalo::core::shownDialogs(pipes))
            out += std::to_string(static_cast<long>(id)) + "\t" + title + "\n";
        for (int n = -3; n >= -9; --n) {
            std::string title;
            if (g_ctx && windowTitle(pipes, n, title)) out += std::to_string(n) + "\t" + title + "\n";
        }
        out += "-1\tEingabefenster\n-2\tPlanfenster\n";
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

int IOscreenRaise(IOPipes* pipes, std::intptr_t number, int activate) noexcept {
    try {
        std::string title;
        if (!windowTitle(pipes, number, title)) return 1;
        screenEvent(activate ? "activate" : "raise", static_cast<long>(number), title);
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOscreenType(IOPipes*, const char* text) noexcept {
    try {
        screenEvent("type", 0, text ? text : "");
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOscreenClick(IOPipes* pipes, std::intptr_t number, double xFraction, double yFraction) noexcept {
    try {
        std::string title;
        // A click lies within the window: fractions from 0 to 1 of its size.
        if (!(xFraction >= 0 && xFraction <= 1 && yFraction >= 0 && yFraction <= 1) ||
            !windowTitle(pipes, number, title))
            return 1;
        if (number == -1) {
            screenEvent("activate", -1, title);
            return 0;
        }
        if (number <= -2) {
            // The window shows the view's extent fitted to its size: the fractions are of what it shows.
            double cx = 0, cy = 0, hw = 0, hh = 0, w = 0, h = 0;
            DBgetViewParameter(g_ctx, static_cast<int>(number), 1, &cx, &cy, nullptr, 0);
            DBgetViewParameter(g_ctx, static_cast<int>(number), 3, &hw, &hh, nullptr, 0);
            double perPixel = 0;
            if (DBgetViewParameter(g_ctx, static_cast<int>(number), 11, &w, &h, nullptr, 0) == 0 && w > 0 &&
                h > 0) {
                perPixel = std::max(2 * hw / w, 2 * hh / h);
                hw = perPixel * w / 2;
                hh = perPixel * h / 2;
            }
            pointAt(cx + (xFraction - 0.5) * 2 * hw, cy + (0.5 - yFraction) * 2 * hh, 1, 0, true, perPixel);
            return 0;
        }
        bool answered = false;
        int control = tervalo::core::dialogControlAt(pipes, number, xFraction, yFraction, answered);
        if (!control) return 0;
        // In the dialog the session answers, the control's answer line; in a modeless one its command, which
        // runs once the script's command has ended, as a click there would.
        if (answered) {
            tervalo::core::postConsoleLine(std::to_string(control));
        } else {
            std::string command;
            if (tervalo::core::modelessAnswer(pipes, number, {std::to_string(control)}, command) == 0)
                postCommand(command);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}
