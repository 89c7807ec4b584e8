// The view model and the display log.
//
// Owns: one record per view number and one display log per session (a thread root shares its owner's).
// A view keeps what was asked of it: the half extent given to DBzoomAbsolut is stored as given, and the
// units per pixel (code 9) follow from it and the window size so that the larger of the two fits. All
// coordinates of a view are work-file coordinates; only the display transformation is handed database
// coordinates, and it is logged as given. Every call takes the module's lock, so pool tasks may use views.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "codes.h"
#include "database.h"
#include "io.h"
#include "specific.h"
#include "system.h"
#include "transform.h"
#include "viewwindows.h"

namespace {

struct View {
    double cx = 0, cy = 0;
    double hw = 50, hh = 50;
    double fixCx = 0, fixCy = 0;
    double fixHw = 1e12, fixHh = 1e12;
    double pixelSize = 0.00025; // paper metres of one screen pixel
    double width = 800, height = 600;
    double rotation = 0;
    double minScale = 0, maxScale = 1e12;
    double position[2] = {0, 0};
    int signature = 0;
    int direction = 0; // code 29, whole degrees as the view definitions give it
    bool centreOption = false;
    double entries[10][2] = {};
    char names[10][12] = {};
    std::string title; // a detail window's title bar
    unsigned long commandLines = 0; // the log's line count at its last move not made by the page
};

struct Session {
    std::map<int, View> views{{-2, View{}}};
    std::vector<std::string> log;
    unsigned long changes = 0; // display-log lines that change what is shown: the workbench redraws on them
    unsigned long lines = 0;   // display-log lines ever written: tells the workbench which state is newer
};

std::mutex g_lock;
std::map<WorkFile*, Session> g_sessions;
thread_local bool t_pageMove = false;

Session& session(WorkFile* ctx) {
    WorkFile* owner = tervalo::core::sessionOf(ctx);
    return g_sessions[owner ? owner : ctx];
}

View* find(Session& s, int view) {
    auto it = s.views.find(view);
    return it == s.views.end() ? nullptr : &it->second;
}

View& make(Session& s, int view) {
    return s.views[view];
}

void logLine(Session& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(Session& s, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A log that nobody reads must not grow without bound.
    if (s.log.size() >= 100000) s.log.erase(s.log.begin(), s.log.begin() + 50000);
    s.log.emplace_back(line);
    // What the view shows changed, not only where it looks: the page draws the plan again.
    static const char* const moves[] = {"zoom ", "move ", "centre ", "transformation ", "view "};
    bool move = false;
    for (const char* m : moves)
        if (std::strncmp(line, m, std::strlen(m)) == 0) move = true;
    if (!move) ++s.changes;
    ++s.lines;
    if (move && !t_pageMove) {
        // Every move line names its view first.
        const char* space = std::strchr(line, ' ');
        char* end = nullptr;
        long number = space ? std::strtol(space + 1, &end, 10) : 0;
        if (end && end != space + 1) {
            auto it = s.views.find(static_cast<int>(number));
            if (it != s.views.end()) it->second.commandLines = s.lines;
        }
    }
    tervalo::core::screenChanged();
}

bool finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

double unitsPerPixel(const View& v) {
    double w = v.width > 0 ? v.width : 1, h = v.height > 0 ? v.height : 1;
    return std::max(2 * v.hw / w, 2 * v.hh / h);
}

} // namespace

int DBrequestRedraw(WorkFile* ctx, int all) noexcept {
    try {
        std::lock_guard g(g_lock);
        logLine(session(ctx), "redraw %d", all ? 1 : 0);
    } catch (...) {
    }
    return 0;
}

int DBzoomAbsolut(WorkFile* ctx, double halfWidth, double halfHeight, int view) noexcept {
    if (!finite(halfWidth, halfHeight) || halfWidth < 0 || halfHeight < 0) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View& v = make(s, view);
    v.hw = halfWidth;
    v.hh = halfHeight;
    logLine(s, "zoom %d %.6f %.6f", view, halfWidth, halfHeight);
    return 0;
}

int DBzoomRelative(WorkFile* ctx, double factor, int view) noexcept {
    if (!std::isfinite(factor) || factor <= 0) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View& v = make(s, view);
    v.hw *= factor;
    v.hh *= factor;
    logLine(s, "zoom %d %.6f %.6f", view, v.hw, v.hh);
    return 0;
}

int DBmoveAbsolut(WorkFile* ctx, double x, double y, int view) noexcept {
    if (!finite(x, y)) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View& v = make(s, view);
    v.cx = x;
    v.cy = y;
    logLine(s, "move %d %.6f %.6f", view, x, y);
    return 0;
}

int DBmoveRelative(WorkFile* ctx, double dx, double dy, int view) noexcept {
    if (!finite(dx, dy)) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View& v = make(s, view);
    v.cx += dx * v.hw;
    v.cy += dy * v.hh;
    logLine(s, "move %d %.6f %.6f", view, v.cx, v.cy);
    return 0;
}

int DBgetViewParameter(WorkFile* ctx, int view, int code, double* a, double* b, char* text,
                       int index) noexcept {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View* v = find(s, view);
    if (!v) return 1;
    double x = 0, y = 0;
    switch (code & ~256) {
    case 1:
        x = v->cx, y = v->cy;
        break;
    case 3:
        x = v->hw, y = v->hh;
        break;
    case 4:
        x = v->fixCx, y = v->fixCy;
        break;
    case 5:
        x = v->fixHw, y = v->fixHh;
        break;
    case 7:
        x = v->rotation;
        break;
    case 8:
        x = v->pixelSize;
        break;
    case 9:
        x = y = unitsPerPixel(*v);
        break;
    case 10:
        x = v->signature;
        break;
    case 11:
        x = v->width, y = v->height;
        break;
    case 13:
        x = v->minScale, y = v->maxScale;
        break;
    case 14:
        if (index < 0 || index > 9) return 1;
        x = v->entries[index][0], y = v->entries[index][1];
        if (text) std::memcpy(text, v->names[index], sizeof v->names[index]);
        break;
    case 25:
        x = v->position[0], y = v->position[1];
        break;
    case 29:
        x = v->direction;
        break;
    default:
        return 1;
    }
    if (a) *a = x;
    if (b) *b = y;
    return 0;
}

int DBsetViewParameter(WorkFile* ctx, int view, int code, double a, double b, const char* text,
                       int index) noexcept {
    if (!finite(a, b)) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    View& v = make(s, view);
    switch (code & ~256) {
    case 1:
        v.cx = a, v.cy = b;
        v.centreOption = (code & 256) != 0;
        logLine(s, "centre %d %.6f %.6f%s", view, a, b, v.centreOption ? " option" : "");
        return 0;
    case 3:
        if (a < 0 || b < 0) return ERR_ARGUMENTS;
        v.hw = a, v.hh = b;
        return 0;
    case 4:
        v.fixCx = a, v.fixCy = b;
        return 0;
    case 5:
        if (a < 0 || b < 0) return ERR_ARGUMENTS;
        v.fixHw = a, v.fixHh = b;
        return 0;
    case 7:
        v.rotation = a;
        logLine(s, "redraw %d", view);
        return 0;
    case 8:
        if (a <= 0) return ERR_ARGUMENTS;
        v.pixelSize = a;
        return 0;
    case 10:
        v.signature = static_cast<int>(a);
        return 0;
    case 11:
        if (a <= 0 || b <= 0) return ERR_ARGUMENTS;
        v.width = a, v.height = b;
        return 0;
    case 12:
        logLine(s, "redraw %d", view);
        return 0;
    case 13:
        v.minScale = a, v.maxScale = b;
        return 0;
    case 14:
        if (index < 0 || index > 9) return ERR_ARGUMENTS;
        v.entries[index][0] = a, v.entries[index][1] = b;
        std::snprintf(v.names[index], sizeof v.names[index], "%s", text ? text : "");
        return 0;
    case 25:
        v.position[0] = a, v.position[1] = b;
        return 0;
    case 29:
        v.direction = static_cast<int>(a);
        logLine(s, "direction %d %d", view, v.direction);
        return 0;
    default:
        return 1;
    }
}

int IOcreateNewView(IOPipes* pipes, int rect0, int rect1, int rect2, int rect3, double xlow, double ylow,
                    double xhigh, double yhigh, int number) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (!finite(xlow, ylow) || !finite(xhigh, yhigh)) return ERR_ARGUMENTS;
    try {
        std::lock_guard g(g_lock);
        Session& s = session(ctx);
        // A view without a number of its own becomes the first free detail window, so that it shows.
        if (number == 0)
            for (int n = -3; n >= -9 && number == 0; --n)
                if (!s.views.count(n)) number = n;
        const View main = s.views[-2];
        View& v = s.views[number];
        v = main;
        v.title.clear();
        v.position[0] = rect0, v.position[1] = rect1;
        if (rect2 > 0 && rect3 > 0) v.width = rect2, v.height = rect3;
        v.direction = 0;
        // A docked view shows what the main view shows.
        bool docked = xlow == 1 && ylow == 0 && xhigh == 0 && yhigh == 1;
        if (!docked) {
            v.cx = (xlow + xhigh) / 2, v.cy = (ylow + yhigh) / 2;
            v.hw = std::fabs(xhigh - xlow) / 2, v.hh = std::fabs(yhigh - ylow) / 2;
        }
        logLine(s, "view %d %d %d %d %d %s%.6f %.6f %.6f %.6f", number, rect0, rect1, rect2, rect3,
                docked ? "docked " : "", v.cx - v.hw, v.cy - v.hh, v.cx + v.hw, v.cy + v.hh);
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

int DBlistViews(WorkFile* ctx, int* list, int capacity) noexcept {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    int n = 0;
    for (const auto& [number, v] : s.views) {
        (void)v;
        if (n >= capacity) break;
        if (list) list[n] = number;
        ++n;
    }
    return n;
}

int DBgetDisplayRange(WorkFile* ctx, double* rangeX, double* rangeY) noexcept {
    return DBgetViewParameter(ctx, -2, 3, rangeX, rangeY, nullptr, 0);
}

int DBgetDisplayCenter(WorkFile* ctx, double* cx, double* cy) noexcept {
    return DBgetViewParameter(ctx, -2, 1, cx, cy, nullptr, 0);
}

int IOsetDisplayTransformation(IOPipes* pipes, double cx, double cy, double halfWidth, double halfHeight,
                               int view) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (!ctx || !finite(cx, cy) || !finite(halfWidth, halfHeight)) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    logLine(s, "transformation %d %.6f %.6f %.6f %.6f", view, cx, cy, halfWidth, halfHeight);
    return 0;
}

int DBgetCoordinates(WorkFile* ctx, double* x, double* y, CoordinateInputInfo* info) noexcept {
    int status = 5;
    double px = 0, py = 0;
    SYSgetCoordinate(ctx, &status, &px, &py, 0);
    if (status < 1 || status > 4) return 5;
    if (x) *x = px;
    if (y) *y = py;
    (void)info;
    return status;
}

// Display objects and markers are made in identify.cpp; markers also enter this log there.

DBString* DBnewDisplayStringColored(WorkFile* ctx, int colourMode, uint32_t colour, int size,
                                    int type) noexcept {
    DBObject* object = DBnewDisplayObject(ctx);
    if (!object) return nullptr;
    DBString* string = DBaddString(object, 0, 0, 0);
    if (!string) {
        DBdeleteObjectReal(object);
        return nullptr;
    }
    // The string keeps its look as its own colour set, as a vector's does, so that the screen draws it so.
    if (colourMode == 5 || colourMode == 6 || size > 0 || type > 0) {
        StringSettings r{};
        DBreturnStringSettings(string, &r, 1);
        r.lineColour.active = -1;
        r.lineColour.kind = static_cast<uint8_t>(colourMode == 5 || colourMode == 6 ? colourMode : 0);
        r.lineColour.lineType = static_cast<uint8_t>(type);
        r.lineColour.value = static_cast<int32_t>(colour);
        r.lineColour.size = static_cast<int16_t>(size);
        DBmodifyStringSettings(string, STM_DISPLAY, &r, 1);
    }
    std::lock_guard g(g_lock);
    logLine(session(ctx), "string %d %06x %d %d", colourMode, colour, size, type);
    return string;
}

char* DBdisplayLogText(WorkFile* ctx, int clear) noexcept {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    std::size_t n = 1;
    for (const auto& l : s.log)
        n += l.size() + 1;
    char* text = static_cast<char*>(Malloc(n));
    if (!text) return nullptr;
    char* p = text;
    for (const auto& l : s.log) {
        std::memcpy(p, l.data(), l.size());
        p += l.size();
        *p++ = '\n';
    }
    *p = '\0';
    if (clear) s.log.clear();
    return text;
}

int DBdisplayLogAdd(WorkFile* ctx, const char* line) noexcept {
    if (!line) return ERR_ARGUMENTS;
    std::lock_guard g(g_lock);
    logLine(session(ctx), "%s", line);
    return 0;
}

int IOrotateAbsolute(IOPipes* pipes, double angle, int view) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (!ctx || !std::isfinite(angle)) return ERR_ARGUMENTS;
    return DBsetViewParameter(ctx, view == 0 ? -2 : view, 7, angle, 0, nullptr, 0);
}

namespace tervalo::core {

bool setViewTitle(WorkFile* ctx, long item, const char* title) {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    // The title goes to item n of view n, or of view -n for a docked one's item -n.
    for (long n : {item, -item}) {
        auto it = s.views.find(static_cast<int>(n));
        if (n <= -3 && it != s.views.end()) {
            it->second.title = title ? title : "";
            logLine(s, "title %ld", n);
            return true;
        }
    }
    return false;
}

PageViewMove::PageViewMove() {
    t_pageMove = true;
}

PageViewMove::~PageViewMove() {
    t_pageMove = false;
}

unsigned long viewCommandLines(WorkFile* ctx, int view) {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    const View* v = find(s, view);
    return v ? v->commandLines : 0;
}

std::string viewsJson(WorkFile* ctx) {
    std::lock_guard g(g_lock);
    Session& s = session(ctx);
    std::string out = "{\"changes\":" + std::to_string(s.changes) + ",\"lines\":" + std::to_string(s.lines) +
                      ",\"views\":[";
    bool first = true;
    for (const auto& [number, v] : s.views) {
        char one[512];
        std::snprintf(one, sizeof one,
                      "%s{\"number\":%d,\"cx\":%.15g,\"cy\":%.15g,\"hw\":%.15g,\"hh\":%.15g,\"width\":%.0f,"
                      "\"height\":%.0f,\"rotation\":%.9g,\"signature\":%d,\"x\":%.0f,\"y\":%.0f}",
                      first ? "" : ",", number, v.cx, v.cy, v.hw, v.hh, v.width, v.height, v.rotation,
                      v.signature, v.position[0], v.position[1]);
        out += one;
        if (!v.title.empty()) out.insert(out.size() - 1, ",\"title\":" + jsonText(v.title));
        first = false;
    }
    return out + "]}";
}

} // namespace tervalo::core
