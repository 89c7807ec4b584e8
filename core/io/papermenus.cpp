// Paper menus: the command grids on the digitiser's tablet.
//
// Owns: per session output the paper menus in the order of their definition, each with its grid, corners,
// on/off state and the command and help texts of its fields. A menu goes from defined (on) through on <-> off
// (IOpapiermenueStatus) to removed (IOdeletePapiermenue); defining it again replaces it in its place.
#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "papermenus.h"

namespace {

struct PaperMenu {
    int number = 0, rows = 0, columns = 0;
    bool on = true;
    double corner[8] = {};
    std::map<int, std::string> texts, helps;
};

std::mutex g_lock;
std::map<IOPipes*, std::vector<PaperMenu>> g_menus;

PaperMenu* findLocked(IOPipes* pipes, int number) {
    auto p = g_menus.find(pipes);
    if (p == g_menus.end()) return nullptr;
    for (PaperMenu& m : p->second)
        if (m.number == number) return &m;
    return nullptr;
}

int setField(IOPipes* pipes, int number, int field, const char* text, bool help) noexcept {
    try {
        std::lock_guard lock(g_lock);
        PaperMenu* m = findLocked(pipes, number);
        if (!m || field < 1 || field > m->rows * m->columns) return 1;
        (help ? m->helps : m->texts)[field] = text ? text : "";
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

int IOcreatePapiermenue(IOPipes* pipes, int number, int rows, int columns, double x1, double y1, double x2,
                        double y2, double x3, double y3, double x4, double y4) noexcept {
    if (rows <= 0 || columns <= 0) return 1;
    try {
        std::lock_guard lock(g_lock);
        PaperMenu m;
        m.number = number;
        m.rows = rows;
        m.columns = columns;
        const double c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
        std::copy(c, c + 8, m.corner);
        if (PaperMenu* old = findLocked(pipes, number))
            *old = std::move(m);
        else
            g_menus[pipes].push_back(std::move(m));
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOcreatePapiermenueText(IOPipes* pipes, int number, int field, const char* text) noexcept {
    return setField(pipes, number, field, text, false);
}

int IOcreatePapiermenueHelp(IOPipes* pipes, int number, int field, const char* help) noexcept {
    return setField(pipes, number, field, help, true);
}

int IOdeletePapiermenue(IOPipes* pipes, int number) noexcept {
    std::lock_guard lock(g_lock);
    auto p = g_menus.find(pipes);
    if (p != g_menus.end()) std::erase_if(p->second, [&](const PaperMenu& m) { return m.number == number; });
    return 0;
}

int IOpapiermenueStatus(IOPipes* pipes, int number, int operation) noexcept {
    std::lock_guard lock(g_lock);
    PaperMenu* m = findLocked(pipes, number);
    if (!m) return 1;
    switch (operation) {
    case 1:
        m->on = true;
        return 0;
    case 2:
        m->on = false;
        return 0;
    case 3:
        m->on = !m->on;
        return 0;
    default:
        return 1;
    }
}

int IOlistPapiermenueStatus(IOPipes* pipes, PaperMenuStatusList* list) noexcept {
    constexpr int kHead = static_cast<int>(offsetof(PaperMenuStatusList, entries));
    if (!list || list->size < kHead) return 1;
    // The caller's block may be shorter than the record: only what its size holds is written.
    int room = std::min<int>(114, (list->size - kHead) / static_cast<int>(sizeof(PaperMenuStatusEntry)));
    std::lock_guard lock(g_lock);
    int n = 0;
    auto p = g_menus.find(pipes);
    if (p != g_menus.end())
        for (const PaperMenu& m : p->second) {
            if (n >= room) break;
            PaperMenuStatusEntry& e = list->entries[n++];
            e.menu = m.number;
            e.reserved1 = m.rows;
            e.reserved2 = m.columns;
            e.on = m.on ? 1 : 0;
            std::copy(m.corner, m.corner + 8, e.corner);
        }
    list->count = n;
    return 0;
}
