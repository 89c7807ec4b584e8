// The menu model: menu bars, pop-ups and tool bars of a session's windows, changed by commands and picked
// from the session.
//
// Owns: per output and (kind, window) a list of entries in display order, and the status line slots of each
// window. A window's menu bar (kind 1) and its accelerator table (kind 7) exist from the start; other kinds
// exist from IOaddMenuToWindow on.
// Names: a menu entry is known by its caption path "A|B"; a tool-bar button by its name, the part of its
// caption before "|Hilfe|"; either also by "#<number>" when it was given a number.
// Invariant: no command runs while the model lock is held, so a picked entry's command may change the menus.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "io.h"
#include "io/dialogs_internal.h"
#include "menuitems.h"
#include "system.h"

namespace {

struct MenuEntry {
    std::string caption;
    std::string name; // what the entry is deleted, checked and picked by
    uint32_t style = 0, attribute = 0;
    std::string command, help, image;
    int number = 0, icon = 0, check = 0;
    int state = 0;          // set through IOchangeItem: 1 grayed, 2 disabled
    bool temporary = false; // added with the kind's bit 0x8000; removed together by IOdeleteTempItemsFromMenu
};

// The bit a command adds to a kind for temporary entries.
constexpr int kTemporary = 0x8000;

using MenuKey = std::pair<int, int>; // kind, window
std::mutex g_lock;
// The model lock of a change: the workbench page is told once the change is made.
struct ChangeLock {
    std::unique_lock<std::mutex> lock{g_lock};
    ~ChangeLock() {
        lock.unlock();
        tervalo::core::screenChanged();
    }
};
std::map<IOPipes*, std::map<MenuKey, std::vector<MenuEntry>>> g_menus;
std::map<IOPipes*, std::map<std::pair<int, int>, std::string>> g_statusLines; // (window, slot) -> text
// The icon (aspect 4) and help text (aspect 5) of status-line slots: (window, slot, aspect) -> text.
std::map<IOPipes*, std::map<std::tuple<int, int, int>, std::string>> g_statusAspects;

bool isToolbar(int kind) {
    return kind >= 3 && kind <= 5;
}

std::string entryName(int kind, const std::string& caption) {
    if (!isToolbar(kind)) return caption;
    std::size_t at = caption.find("|Hilfe|");
    return at == std::string::npos ? caption : caption.substr(0, at);
}

std::vector<MenuEntry>* menuOf(IOPipes* pipes, int kind, int window, bool create) {
    auto& windows = g_menus[pipes];
    auto m = windows.find({kind, window});
    if (m != windows.end()) return &m->second;
    if (!create && kind != 1 && kind != 7) return nullptr;
    return &windows[{kind, window}];
}

bool matches(const MenuEntry& e, const std::string& text) {
    if (text.size() > 1 && text[0] == '#') return e.number != 0 && std::to_string(e.number) == text.substr(1);
    return SYSstrcasecmp(e.name.c_str(), text.c_str()) == 0;
}

// Where a new entry goes: a top-level one before the position-th top-level entry, an entry of a sub-menu
// ("Datei|Neu") before the position-th entry of that sub-menu (or behind its last one); else at the end.
std::size_t insertAt(const std::vector<MenuEntry>& list, int position, const std::string& caption) {
    if (position < 0) return list.size();
    std::size_t bar = caption.rfind('|');
    if (bar == std::string::npos) {
        int top = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].caption.find('|') != std::string::npos) continue;
            if (top++ == position) return i;
        }
        return list.size();
    }
    // The siblings: the entries directly in the same sub-menu.
    std::string parent = caption.substr(0, bar + 1);
    int n = 0;
    std::size_t behind = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& c = list[i].caption;
        if (c.size() <= parent.size() || SYSstrncasecmp(c.c_str(), parent.c_str(), parent.size()) != 0 ||
            c.find('|', parent.size()) != std::string::npos)
            continue;
        if (n++ == position) return i;
        behind = i + 1;
    }
    return behind;
}

// The command a console session runs: the second text of a window-message condition.
std::string consoleCommand(const std::string& command) {
    const char* head = "%?(message(";
    if (command.compare(0, std::strlen(head), head) != 0) return command;
    std::size_t sep = command.find("):(");
    if (sep == std::string::npos || command.size() < sep + 5 ||
        command.compare(command.size() - 2, 2, ")%") != 0)
        return command;
    return command.substr(sep + 3, command.size() - sep - 5);
}

std::string shown(const std::string& command) {
    std::string out;
    for (char c : command) {
        if (c == '\x1b') continue;
        if (c == '\n' || c == '\r') {
            if (!out.empty() && out.compare(out.size() - std::min<std::size_t>(3, out.size()), 3, " ; ") != 0)
                out += " ; ";
            continue;
        }
        out += c;
    }
    while (out.size() >= 3 && out.compare(out.size() - 3, 3, " ; ") == 0)
        out.erase(out.size() - 3);
    return out;
}

} // namespace

int IOaddMenuToWindow(IOPipes* pipes, int kind, int window) noexcept {
    kind &= ~kTemporary;
    try {
        ChangeLock lock;
        menuOf(pipes, kind, window, true);
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOaddItemToMenu(IOPipes* pipes, int kind, int window, uint32_t style, uint32_t attribute,
                    const char* text, int position, int number, const char* command, int reserved1,
                    const char* help, const char* name, int icon) noexcept {
    (void)reserved1;
    const bool temporary = (kind & kTemporary) != 0;
    kind &= ~kTemporary;
    try {
        ChangeLock lock;
        std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
        if (!m) return 1;
        MenuEntry e;
        e.temporary = temporary;
        e.caption = text ? text : "";
        // An accelerator's text ends with a line break; a key has one binding, so a new one replaces the old.
        if (kind == 7) {
            while (!e.caption.empty() && (e.caption.back() == '\n' || e.caption.back() == '\r'))
                e.caption.pop_back();
            std::erase_if(*m, [&](const MenuEntry& x) {
                return SYSstrcasecmp(x.caption.c_str(), e.caption.c_str()) == 0;
            });
        }
        e.name = entryName(kind, e.caption);
        e.style = style;
        e.attribute = attribute;
        e.command = command ? command : "";
        e.help = help ? help : "";
        e.image = name ? name : "";
        e.number = number;
        e.icon = icon;
        // A pop-up that is there already is not made twice.
        if (style & 0x10)
            for (const MenuEntry& x : *m)
                if ((x.style & 0x10) && x.name == e.name) return 0;
        std::size_t at = insertAt(*m, position, e.caption);
        m->insert(m->begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdeleteItemFromMenu(IOPipes* pipes, int kind, int window, const char* text) noexcept {
    kind &= ~kTemporary;
    try {
        ChangeLock lock;
        std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
        // A tool bar is the window's tool bar of whichever size it was shown with.
        for (int other = 3; !m && isToolbar(kind) && other <= 5; ++other)
            m = menuOf(pipes, other, window, false);
        if (!m || !text) return 0;
        std::string t = text;
        for (std::size_t i = 0; i < m->size();) {
            const MenuEntry& e = (*m)[i];
            // A pop-up goes with its entries.
            bool below = !isToolbar(kind) && e.caption.size() > t.size() &&
                         SYSstrncasecmp(e.caption.c_str(), t.c_str(), t.size()) == 0 &&
                         e.caption[t.size()] == '|';
            if (matches(e, t) || below)
                m->erase(m->begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdeleteTempItemsFromMenu(IOPipes* pipes, int kind, int window, int count) noexcept {
    kind &= ~kTemporary;
    try {
        ChangeLock lock;
        std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
        if (!m) return 0;
        // The last ones added first; a count of 0 or below takes them all.
        int left = count > 0 ? count : -1;
        for (std::size_t i = m->size(); i-- > 0 && left != 0;)
            if ((*m)[i].temporary) {
                m->erase(m->begin() + static_cast<std::ptrdiff_t>(i));
                if (left > 0) --left;
            }
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOmenueCheckEntry(IOPipes* pipes, int window, const char* entry, int state, int kind) noexcept {
    try {
        ChangeLock lock;
        if (!entry) return 1;
        // Tool bars take a button state word: 6 pressed (checked), 5 released.
        int check = isToolbar(kind) ? (state == 6 || state == 1 ? 1 : 0) : (state ? 1 : 0);
        int found = 0;
        auto mark = [&](std::vector<MenuEntry>* m) {
            if (m)
                for (MenuEntry& e : *m)
                    if (matches(e, entry)) {
                        e.check = check;
                        ++found;
                    }
        };
        mark(menuOf(pipes, kind, window, false));
        // A button is the window's button in whichever of its tool bars it stands: the enquiry's big tool
        // bar beside a small one of the start-up file, say.
        for (int other = 3; !found && isToolbar(kind) && other <= 5; ++other)
            if (other != kind) mark(menuOf(pipes, other, window, false));
        return found ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

namespace {
int changeItemLocked(IOPipes* pipes, int area, int number, int aspect, int state, int value,
                     const char* entry, int index, const char* text, bool& unknownEntry) {
    if (area == 6) {
        if (aspect == 4 || aspect == 5) {
            g_statusAspects[pipes][{number, index, aspect}] = text ? text : "";
            return 0;
        }
        if (aspect != 0 && aspect != 1) return 1;
        g_statusLines[pipes][{number, index}] = text ? text : "";
        return 0;
    }
    // A tooltip is the help text of a tool-bar button, on whichever tool bar of the window it is.
    if (area == 10) {
        if (!entry) return 1;
        int found = 0;
        for (int kind = 3; kind <= 5; ++kind)
            if (std::vector<MenuEntry>* m = menuOf(pipes, kind, number, false))
                for (MenuEntry& x : *m)
                    if (matches(x, entry)) {
                        x.help = text ? text : "";
                        ++found;
                    }
        unknownEntry = !found;
        return found ? 0 : 1;
    }
    if (area < 1 || area > 5 || !entry) return 1;
    // The tool-bar area is the window's tool bar of whichever size it was shown with (small, large, the
    // third kind), as for a tooltip.
    MenuEntry* e = nullptr;
    for (int kind : area == 5 ? std::vector<int>{5, 4, 3} : std::vector<int>{area}) {
        std::vector<MenuEntry>* m = menuOf(pipes, kind, number, false);
        if (m)
            for (MenuEntry& x : *m)
                if (matches(x, entry)) e = &x;
        if (e) {
            area = kind;
            break;
        }
    }
    if (!e) {
        unknownEntry = true;
        return 1;
    }
    switch (aspect) {
    case 0:
    case 1:
        e->caption = text ? text : "";
        e->name = entryName(area, e->caption);
        return 0;
    case 3:
        e->state = state;
        return 0;
    case 4:
        // An icon is named by a text (a bitmap), or given by its number when no text comes.
        if (text && *text)
            e->image = text;
        else
            e->icon = value;
        return 0;
    case 5:
        e->help = text ? text : "";
        return 0;
    default:
        return 1;
    }
}
} // namespace

int IOchangeItem(IOPipes* pipes, int area, int number, int aspect, int state, int value, const char* entry,
                 int index, int reserved, const char* text) noexcept {
    (void)reserved;
    bool unknownEntry = false;
    int result = 1;
    try {
        ChangeLock lock;
        result =
            changeItemLocked(pipes, area, number, aspect, state, value, entry, index, text, unknownEntry);
    } catch (...) {
        return 1;
    }
    // Told after the model is released: the message goes through output callbacks that may change menus.
    if (unknownEntry) {
        WorkFile* ctx = pipes ? static_cast<WorkFile*>(pipes->root) : nullptr;
        SYSmessageEx(ctx, "IOMenu", 1, MSG_ERROR, nullptr, entry ? entry : "");
    }
    return result;
}

char* IOstatusLineText(IOPipes* pipes, int number, int index) noexcept {
    try {
        std::lock_guard lock(g_lock);
        auto p = g_statusLines.find(pipes);
        if (p == g_statusLines.end()) return nullptr;
        auto slot = p->second.find({number, index});
        return slot == p->second.end() ? nullptr : SYSstrdup(slot->second.c_str());
    } catch (...) {
        return nullptr;
    }
}

char* IOitemText(IOPipes* pipes, int area, int number, int aspect, const char* entry, int index) noexcept {
    try {
        std::lock_guard lock(g_lock);
        if (area == 6) {
            if (aspect == 0 || aspect == 1) {
                auto p = g_statusLines.find(pipes);
                if (p == g_statusLines.end()) return nullptr;
                auto slot = p->second.find({number, index});
                return slot == p->second.end() ? nullptr : SYSstrdup(slot->second.c_str());
            }
            auto p = g_statusAspects.find(pipes);
            if (p == g_statusAspects.end()) return nullptr;
            auto slot = p->second.find({number, index, aspect});
            return slot == p->second.end() ? nullptr : SYSstrdup(slot->second.c_str());
        }
        if (!entry) return nullptr;
        const MenuEntry* e = nullptr;
        for (int kind = area == 10 ? 3 : area; kind <= (area == 10 ? 5 : area) && !e; ++kind)
            if (std::vector<MenuEntry>* m = menuOf(pipes, kind, number, false))
                for (const MenuEntry& x : *m)
                    if (matches(x, entry)) e = &x;
        if (!e) return nullptr;
        if (area == 10) return SYSstrdup(e->help.c_str());
        switch (aspect) {
        case 0:
        case 1:
            return SYSstrdup(e->caption.c_str());
        case 3:
            return SYSstrdup(std::to_string(e->state).c_str());
        case 4:
            return SYSstrdup(e->image.empty() ? std::to_string(e->icon).c_str() : e->image.c_str());
        case 5:
            return SYSstrdup(e->help.c_str());
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

char* IOmenuText(IOPipes* pipes, int kind, int window) noexcept {
    try {
        std::string out;
        {
            std::lock_guard lock(g_lock);
            std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
            if (!m) return nullptr;
            for (const MenuEntry& e : *m) {
                out += e.caption;
                if (e.check) out += " [x]";
                if (!e.command.empty()) out += " = " + shown(consoleCommand(e.command));
                out += "\n";
            }
        }
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

CommandResult IOmenuPick(IOPipes* pipes, int kind, int window, const char* entry) noexcept {
    try {
        std::string command;
        bool found = false;
        {
            std::lock_guard lock(g_lock);
            std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
            if (m && entry)
                for (const MenuEntry& e : *m)
                    if (matches(e, entry)) {
                        command = consoleCommand(e.command);
                        found = true;
                        break;
                    }
        }
        WorkFile* ctx = pipes ? static_cast<WorkFile*>(pipes->root) : nullptr;
        if (!found) {
            SYSmessageEx(ctx, "IOMenu", 1, MSG_ERROR, nullptr, entry ? entry : "");
            return 1;
        }
        if (command.empty()) return 0;
        return tervalo::io::runCommandText(pipes, command);
    } catch (...) {
        return 1;
    }
}

namespace tervalo::core {

std::string menusJson(IOPipes* pipes) {
    std::lock_guard lock(g_lock);
    std::string out = "[";
    auto m = g_menus.find(pipes);
    if (m != g_menus.end())
        for (const auto& [key, entries] : m->second) {
            if (key.first == 7) continue; // accelerators have no look of their own
            if (out.size() > 1) out += ",";
            out += "{\"kind\":" + std::to_string(key.first) + ",\"window\":" + std::to_string(key.second) +
                   ",\"entries\":[";
            bool first = true;
            for (const MenuEntry& e : entries) {
                if (!first) out += ",";
                first = false;
                out += "{\"caption\":" + jsonText(e.caption) + ",\"name\":" + jsonText(e.name) +
                       ",\"style\":" + std::to_string(e.style) +
                       ",\"attribute\":" + std::to_string(e.attribute) +
                       ",\"check\":" + std::to_string(e.check) + ",\"state\":" + std::to_string(e.state) +
                       ",\"help\":" + jsonText(e.help) + ",\"image\":" + jsonText(e.image) +
                       ",\"icon\":" + std::to_string(e.icon) +
                       ",\"command\":" + (e.command.empty() ? "false" : "true") + "}";
            }
            out += "]}";
        }
    out += "]";
    std::string status = "{";
    auto st = g_statusLines.find(pipes);
    if (st != g_statusLines.end())
        for (const auto& [slot, text] : st->second) {
            if (status.size() > 1) status += ",";
            status += jsonText(std::to_string(slot.first) + "/" + std::to_string(slot.second)) + ":" +
                      jsonText(text);
        }
    status += "}";
    // The accelerators: the keys the page picks them by, with their states.
    std::string keys = "[";
    if (m != g_menus.end())
        for (const auto& [key, entries] : m->second) {
            if (key.first != 7) continue;
            for (const MenuEntry& e : entries)
                keys += std::string(keys.size() > 1 ? "," : "") +
                        "{\"window\":" + std::to_string(key.second) + ",\"key\":" + jsonText(e.name) +
                        ",\"state\":" + std::to_string(e.state) + "}";
        }
    keys += "]";
    return "{\"menus\":" + out + ",\"status\":" + status + ",\"accelerators\":" + keys + "}";
}

bool menuEntryCommand(IOPipes* pipes, int kind, int window, const std::string& entry, std::string& command) {
    std::lock_guard lock(g_lock);
    std::vector<MenuEntry>* m = menuOf(pipes, kind, window, false);
    if (!m) return false;
    for (const MenuEntry& e : *m)
        if (matches(e, entry)) {
            if (e.state & 3) return false;
            command = consoleCommand(e.command);
            return true;
        }
    return false;
}

} // namespace tervalo::core
