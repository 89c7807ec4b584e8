// The digitiser's paper menus and cursor viewport in the input layer: registrations per session, their
// on/off states, and the mapping of a tablet position onto a menu field or onto the view.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codes.h"
#include "internal/papermenus.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "planetransform.h"
#include "specific.h"
#include "system.h"

namespace {

// Maps tablet positions to actions. The IO functions register menus and the viewport under a
// session key in one shared table, and a menu must exist before its field texts can be set.
// tabletCommand parses a typed tablet line, lets tabletPosition find what lies under the point,
// then fetches that field's text as the command to run. A hit on the viewport is scaled into
// display coordinates instead. The two JSON functions read the same table: one gives the active
// menus with a pick point per field, the other the bare registrations.
struct Menu {
    int rows = 1, columns = 1;
    double c[8] = {}; // P1, P2, P3, P4
    bool on = true;
    // Keyed by field number, counted from 1 along the top row and then row by row downwards. A
    // field without an entry has no command.
    std::map<int, std::string> texts, helps;
};

struct Tablet {
    std::map<int, Menu> menus; // menu 1 is the cursor viewport
};

// Guards g_tablets and everything inside it. The mutex is not recursive, so a function holding it
// must not call another one here that takes it.
std::mutex g_lock;
std::map<const void*, Tablet> g_tablets;

// Pipes whose root leads to the same session share one set of menus; without a session the root
// pipe itself is the key. The pointer serves only as an identity and is never followed through the
// table. A null result means nothing can be registered.
const void* keyOf(IOPipes* pipes) {
    if (!pipes || !pipes->root) return nullptr;
    WorkFile* s = tervalo::core::sessionOf(pipes->root);
    return s ? static_cast<const void*>(s) : static_cast<const void*>(pipes->root);
}

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The place (u, v) of a point in the quadrilateral P1 (0, 0), P4 (1, 0), P2 (1, 1), P3 (0, 1), found by
// Newton's method on the bilinear map; false when it does not converge or lies outside.
bool quadCoordinates(const double c[8], double x, double y, double& u, double& v) {
    double x1 = c[0], y1 = c[1], x2 = c[2], y2 = c[3], x3 = c[4], y3 = c[5], x4 = c[6], y4 = c[7];
    // The search starts in the middle of the field grid. For a parallelogram the map is affine, so
    // the first step already lands on the answer and the second only confirms it; other shapes
    // need more steps.
    u = 0.5;
    v = 0.5;
    for (int i = 0; i < 50; ++i) {
        // B(u, v) = (1-u)(1-v) P1 + u(1-v) P4 + u v P2 + (1-u) v P3
        double bx = (1 - u) * (1 - v) * x1 + u * (1 - v) * x4 + u * v * x2 + (1 - u) * v * x3;
        double by = (1 - u) * (1 - v) * y1 + u * (1 - v) * y4 + u * v * y2 + (1 - u) * v * y3;
        // The four partial derivatives of B by u and v form the Jacobian at the current guess.
        double dux = -(1 - v) * x1 + (1 - v) * x4 + v * x2 - v * x3;
        double duy = -(1 - v) * y1 + (1 - v) * y4 + v * y2 - v * y3;
        double dvx = -(1 - u) * x1 - u * x4 + u * x2 + (1 - u) * x3;
        double dvy = -(1 - u) * y1 - u * y4 + u * y2 + (1 - u) * y3;
        double det = dux * dvy - duy * dvx;
        // A zero determinant means the edges' directions coincide here, so the step below would
        // divide by zero.
        if (det == 0 || !std::isfinite(det)) return false;
        double ex = x - bx, ey = y - by;
        // Cramer's rule for the step. With P1 (0, 0), P4 (4, 0), P2 (4, 2), P3 (0, 2) and the
        // point (3, 0.5), the error from the middle is (1, -0.5) and det is 8, so du = 0.25, dv =
        // -0.25 and the result is (0.75, 0.25).
        double du = (ex * dvy - ey * dvx) / det;
        double dv = (dux * ey - duy * ex) / det;
        u += du;
        v += dv;
        if (std::fabs(du) < 1e-12 && std::fabs(dv) < 1e-12) break;
    }
    // The edges count as inside, so u or v may be exactly 1; tabletPosition relies on clamping for
    // that case.
    return std::isfinite(u) && std::isfinite(v) && u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

} // namespace

namespace tervalo::core {

TabletHit tabletPosition(WorkFile* ctx, double x, double y) noexcept {
    TabletHit hit;
    try {
        IOPipes* pipes = DBgetIOpipes(ctx);
        std::lock_guard g(g_lock);
        auto it = g_tablets.find(keyOf(pipes));
        if (it != g_tablets.end()) {
            // The map runs in ascending menu number and the first match wins where areas overlap.
            // A menu field without text still counts as a hit and hides the menus after it.
            for (const auto& [number, m] : it->second.menus) {
                if (!m.on) continue;
                if (number == 1) {
                    // P1 and P2 are opposite corners and may be given in either order, so the
                    // minimum and maximum are taken first.
                    double xl = std::fmin(m.c[0], m.c[2]), xh = std::fmax(m.c[0], m.c[2]);
                    double yl = std::fmin(m.c[1], m.c[3]), yh = std::fmax(m.c[1], m.c[3]);
                    if (x < xl || x > xh || y < yl || y > yh) continue;
                    double cx = 0, cy = 0, rx = 0, ry = 0;
                    DBgetDisplayCenter(ctx, &cx, &cy);
                    DBgetDisplayRange(ctx, &rx, &ry);
                    hit.kind = TabletHit::VIEW;
                    // Linear scaling from the viewport to centre plus or minus range. With xl = 0,
                    // xh = 200, x = 50, cx = 10 and rx = 4 this gives 6 + 8 * 0.25 = 8. The
                    // divisor is not zero because IOcreateCursorViewport refuses equal
                    // coordinates.
                    hit.x = cx - rx + 2 * rx * (x - xl) / (xh - xl);
                    hit.y = cy - ry + 2 * ry * (y - yl) / (yh - yl);
                    return hit;
                }
                double u, v;
                if (!quadCoordinates(m.c, x, y, u, v)) continue;
                // The minimum keeps u = 1 in the last column: with 4 columns the cast gives 4 and
                // the sum 5, which is cut back to 4.
                int column = std::min(m.columns, static_cast<int>(u * m.columns) + 1);
                // v grows towards the P3-P2 edge, which is the top of the menu, so it is turned
                // round to count rows from there.
                int rowFromTop = std::min(m.rows, static_cast<int>((1 - v) * m.rows) + 1);
                hit.kind = TabletHit::FIELD;
                hit.menu = number;
                // With 3 rows and 4 columns, u = 0.6 and v = 0.5 give column 3 and row 2, hence
                // field 7. papermenusJson inverts this numbering, so both must change together.
                hit.field = (rowFromTop - 1) * m.columns + column;
                return hit;
            }
        }
    } catch (...) {
    }
    // A miss, or an exception on the way, hands the raw tablet coordinates back with the kind left
    // at its default.
    hit.x = x;
    hit.y = y;
    return hit;
}

// Returns 0 when the line is not a tablet line, 1 when command was filled, and 2 when it is a
// tablet line that yields no command. The command is left untouched unless 1 is returned.
int tabletCommand(WorkFile* ctx, const char* line, std::string& command) noexcept {
    if (!line) return 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Accepts "#T 12.5 30" in either case. The tests run left to right and stop at the terminating
    // NUL, so a short line is not read past its end.
    if (p[0] != '#' || (p[1] != 'T' && p[1] != 't') || (p[2] != ' ' && p[2] != '\t')) return 0;
    char* end = nullptr;
    double x = std::strtod(p + 3, &end);
    if (end == p + 3) return 2;
    const char* q = end;
    double y = std::strtod(q, &end);
    if (end == q || !std::isfinite(x) || !std::isfinite(y)) return 2;
    // This must come before the lock below, because tabletPosition takes g_lock itself.
    TabletHit hit = tabletPosition(ctx, x, y);
    if (hit.kind != TabletHit::FIELD) return 2;
    try {
        std::lock_guard g(g_lock);
        // The menu is looked up again from the start, since another thread may have deleted or
        // replaced it between the two locks.
        auto t = g_tablets.find(keyOf(DBgetIOpipes(ctx)));
        if (t == g_tablets.end()) return 2;
        auto m = t->second.menus.find(hit.menu);
        if (m == t->second.menus.end()) return 2;
        auto f = m->second.texts.find(hit.field);
        if (f == m->second.texts.end() || f->second.empty()) return 2;
        command = f->second;
        return 1;
    } catch (...) {
        return 2;
    }
}

} // namespace tervalo::core

int IOcreatePapiermenue(IOPipes* pipes, int number, int rows, int columns, double x1, double y1, double x2,
                        double y2, double x3, double y3, double x4, double y4) noexcept {
    const void* key = keyOf(pipes);
    // Number 1 is reserved for the cursor viewport. Positive rows and columns keep the later
    // divisions by them valid.
    if (!key || number == 1 || rows < 1 || columns < 1 || !finite({x1, y1, x2, y2, x3, y3, x4, y4})) return 1;
    try {
        std::lock_guard g(g_lock);
        Menu m;
        m.rows = rows;
        m.columns = columns;
        double c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
        std::memcpy(m.c, c, sizeof c);
        // Registering a number again replaces the whole menu: its earlier texts and helps are gone
        // and it is switched on.
        g_tablets[key].menus[number] = std::move(m);
        tervalo::core::screenChanged();
        return 0;
    } catch (...) {
        return 1;
    }
}

namespace {
int setFieldText(IOPipes* pipes, int number, int field, const char* text, bool help) {
    const void* key = keyOf(pipes);
    if (!key || !text) return 1;
    try {
        std::lock_guard g(g_lock);
        auto t = g_tablets.find(key);
        // A lookup with find, not the index operator, so that a text for an unknown session or
        // menu creates no empty entry.
        if (t == g_tablets.end()) return 1;
        auto m = t->second.menus.find(number);
        if (m == t->second.menus.end() || field < 1 || field > m->second.rows * m->second.columns) return 1;
        (help ? m->second.helps : m->second.texts)[field] = text;
        tervalo::core::screenChanged();
        return 0;
    } catch (...) {
        return 1;
    }
}
} // namespace

int IOcreatePapiermenueText(IOPipes* pipes, int number, int field, const char* text) noexcept {
    return setFieldText(pipes, number, field, text, false);
}

int IOcreatePapiermenueHelp(IOPipes* pipes, int number, int field, const char* help) noexcept {
    return setFieldText(pipes, number, field, help, true);
}

// Deleting is idempotent: an unknown menu also returns 0. The viewport's number is ignored here
// and goes through IOdeleteCursorViewport.
int IOdeletePapiermenue(IOPipes* pipes, int number) noexcept {
    const void* key = keyOf(pipes);
    if (!key || number == 1) return 0;
    std::lock_guard g(g_lock);
    auto t = g_tablets.find(key);
    if (t != g_tablets.end()) t->second.menus.erase(number);
    tervalo::core::screenChanged();
    return 0;
}

int IOpapiermenueStatus(IOPipes* pipes, int number, int operation) noexcept {
    const void* key = keyOf(pipes);
    if (!key || operation < 1 || operation > 3) return 1;
    std::lock_guard g(g_lock);
    auto t = g_tablets.find(key);
    if (t == g_tablets.end()) return 1;
    auto m = t->second.menus.find(number);
    if (m == t->second.menus.end()) return 1;
    // Operation 1 switches on, 2 switches off and 3 toggles. Number 1 works as well, so the
    // viewport can be switched this way.
    m->second.on = operation == 1 ? true : operation == 2 ? false : !m->second.on;
    tervalo::core::screenChanged();
    return 0;
}

int IOlistPapiermenueStatus(IOPipes* pipes, PaperMenuStatusList* list) noexcept {
    // The caller sets size to the bytes it provides; they must at least cover the header before
    // entries, or even count could not be written.
    if (!list || list->size < static_cast<int>(offsetof(PaperMenuStatusList, entries))) return 1;
    list->count = 0;
    const void* key = keyOf(pipes);
    if (!key) return 0;
    // Integer division drops a partial entry at the end. Menus beyond the room are left out
    // without an error, and count tells how many were written.
    int room = (list->size - static_cast<int>(offsetof(PaperMenuStatusList, entries))) /
               static_cast<int>(sizeof(PaperMenuStatusEntry));
    if (room > 114) room = 114;
    std::lock_guard g(g_lock);
    auto t = g_tablets.find(key);
    if (t == g_tablets.end()) return 0;
    for (const auto& [number, m] : t->second.menus) {
        if (list->count >= room) break;
        PaperMenuStatusEntry& e = list->entries[list->count++];
        e.menu = number;
        e.rows = m.rows;
        e.columns = m.columns;
        e.on = m.on ? 1 : 0;
        std::memcpy(e.corners, m.c, sizeof e.corners);
    }
    return 0;
}

int IOcreateCursorViewport(IOPipes* pipes, double x1, double y1, double x2, double y2) noexcept {
    const void* key = keyOf(pipes);
    if (!key || !finite({x1, y1, x2, y2}) || x1 == x2 || y1 == y2) return 1;
    try {
        std::lock_guard g(g_lock);
        Menu m;
        // Two opposite corners are expanded to the four-corner layout of a menu: P3 becomes (x1,
        // y2) and P4 (x2, y1).
        double c[8] = {x1, y1, x2, y2, x1, y2, x2, y1};
        std::memcpy(m.c, c, sizeof c);
        g_tablets[key].menus[1] = std::move(m);
        tervalo::core::screenChanged();
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdeleteCursorViewport(IOPipes* pipes) noexcept {
    const void* key = keyOf(pipes);
    if (!key) return 0;
    std::lock_guard g(g_lock);
    auto t = g_tablets.find(key);
    if (t != g_tablets.end()) t->second.menus.erase(1);
    tervalo::core::screenChanged();
    return 0;
}

char* IOpapiermenueFieldText(IOPipes* pipes, int number, int field, int help) noexcept {
    const void* key = keyOf(pipes);
    if (!key) return nullptr;
    std::lock_guard g(g_lock);
    auto t = g_tablets.find(key);
    if (t == g_tablets.end()) return nullptr;
    auto m = t->second.menus.find(number);
    if (m == t->second.menus.end()) return nullptr;
    const auto& texts = help ? m->second.helps : m->second.texts;
    auto f = texts.find(field);
    // A duplicate is returned, made while the lock is held, because the stored string may be
    // replaced or erased as soon as it is released.
    return f == texts.end() ? nullptr : SYSstrdup(f->second.c_str());
}

namespace tervalo::core {

std::string papermenusJson(IOPipes* pipes) {
    const void* key = keyOf(pipes);
    std::lock_guard g(g_lock);
    std::string out = "[";
    auto t = g_tablets.find(key);
    if (t != g_tablets.end())
        for (const auto& [number, m] : t->second.menus) {
            // Only fields that have a text entry are listed below; a help without a text does not
            // appear.
            if (number == 1 || !m.on) continue;
            if (out.size() > 1) out += ",";
            out += "{\"number\":" + std::to_string(number) + ",\"rows\":" + std::to_string(m.rows) +
                   ",\"columns\":" + std::to_string(m.columns) + ",\"fields\":[";
            bool first = true;
            for (const auto& [field, text] : m.texts) {
                // The field's middle on the tablet: where a pick of it lands.
                int row = (field - 1) / m.columns + 1, column = (field - 1) % m.columns + 1;
                // Inverse of the numbering in tabletPosition, aimed at the field's middle. Field 7
                // of a 3 by 4 menu is row 2, column 3, so u = 2.5 / 4 = 0.625 and v = 1 - 1.5 / 3
                // = 0.5.
                double u = (column - 0.5) / m.columns, v = 1 - (row - 0.5) / m.rows;
                const double* c = m.c;
                double x = (1 - u) * (1 - v) * c[0] + u * (1 - v) * c[6] + u * v * c[2] + (1 - u) * v * c[4];
                double y = (1 - u) * (1 - v) * c[1] + u * (1 - v) * c[7] + u * v * c[3] + (1 - u) * v * c[5];
                auto help = m.helps.find(field);
                char place[96];
                std::snprintf(place, sizeof place, ",\"row\":%d,\"column\":%d,\"x\":%.4f,\"y\":%.4f", row,
                              column, x, y);
                out += std::string(first ? "" : ",") + "{\"field\":" + std::to_string(field) + place +
                       ",\"text\":" + jsonText(text) +
                       ",\"help\":" + jsonText(help == m.helps.end() ? std::string() : help->second) + "}";
                first = false;
            }
            out += "]}";
        }
    return out + "]";
}

// Unlike papermenusJson, this includes the viewport and menus that are switched off, but no texts.
// A null key was never registered, so it yields an empty array.
std::string tabletJson(IOPipes* pipes) {
    const void* key = keyOf(pipes);
    std::lock_guard g(g_lock);
    std::string out = "[";
    auto t = g_tablets.find(key);
    if (t != g_tablets.end())
        for (const auto& [number, m] : t->second.menus) {
            if (out.size() > 1) out += ",";
            char corners[320];
            std::snprintf(corners, sizeof corners, "[%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f]", m.c[0],
                          m.c[1], m.c[2], m.c[3], m.c[4], m.c[5], m.c[6], m.c[7]);
            out += "{\"number\":" + std::to_string(number) + ",\"on\":" + (m.on ? "true" : "false") +
                   ",\"rows\":" + std::to_string(m.rows) + ",\"columns\":" + std::to_string(m.columns) +
                   ",\"corners\":" + corners + "}";
        }
    return out + "]";
}

} // namespace tervalo::core
