// Menu functions of the command language: menu-bar, tool-bar, tooltip, dialog and status-bar entries changed
// through the core's item operation, the state of the paper menus, and two registrations that keep status-bar
// texts and tool-bar checks in step with the core's input state.
//
// State and lifecycle: every io_doInputStatus call makes an input-status record and registers it on the input
// state (event 2); the tool-bar status table of a session is made by the first io_doToolbarStatus that
// defines a group, which registers it once. Records, table and registrations live to the end of the process;
// the registrations are never withdrawn, so the records must never move or be freed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "menuitems.h"
#include "planetransform.h"

namespace {

// Help is asked for by "/HELP" anywhere, or by "HELP" in place of the first argument: a bare word "Help"
// later on is an entry name, a text or the HELP aspect of the status bar, never the request for help.
bool helpAsked(int argc, char** argv) {
    if (argc >= 1 && argv[0] && SYSstrcasecmp(argv[0], "HELP") == 0) return true;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrcasecmp(argv[i], "/HELP") == 0) return true;
    return false;
}

// An argument that a form reads but that was not given counts as empty, or as 0.
const char* arg(int argc, char** argv, int n) {
    return n <= argc && argv[n - 1] ? argv[n - 1] : "";
}
int number(int argc, char** argv, int n) {
    return std::atoi(arg(argc, argv, n));
}

bool is(const char* word, const char* name) {
    return SYSstrcasecmp(word, name) == 0;
}

// State bits of a menu or tool-bar entry from the words from the fifth argument on.
int stateBits(int argc, char** argv) {
    int bits = 0;
    for (int i = 5; i <= argc; ++i) {
        if (is(arg(argc, argv, i), "GRAYED")) bits += 1;
        if (is(arg(argc, argv, i), "DISABLED")) bits += 2;
    }
    return bits;
}

// The aspects of the menu-bar (area 1) and tool-bar (area 5) forms; 1 for an unknown word or a missing
// minimum.
CommandResult entryForm(IOPipes* out, int area, int argc, char** argv) {
    int n = number(argc, argv, 2);
    const char* aspectWord = arg(argc, argv, 3);
    const char* entry = arg(argc, argv, 4);
    if (is(aspectWord, "STATE")) {
        IOchangeItem(out, area, n, 3, stateBits(argc, argv), 0, entry, 0, 0, "");
        return 0;
    }
    int aspect = is(aspectWord, "TEXT") ? 1 : 0;
    if (area == 5 && is(aspectWord, "ICON")) aspect = 4;
    if (area == 5 && is(aspectWord, "TOOLTIP")) aspect = 5;
    if (!aspect || argc < 5) return 1;
    IOchangeItem(out, area, n, aspect, 0, 0, entry, 0, 0, arg(argc, argv, 5));
    return 0;
}

// ---- Input status ----

struct InputStatusRecord {
    int area = 6;
    int number = 0, index = 0;
    std::string off, on; // at most 99 characters each
    WorkFile* ctx = nullptr;
};

std::string first99(const char* text) {
    std::string s = text ? text : "";
    s.resize(lang::utf8::offsetOf(s, 99));
    return s;
}

std::mutex g_lock;
std::vector<std::unique_ptr<InputStatusRecord>> g_inputRecords;

std::intptr_t inputStatusChanged(void* user, const IOEvent* event) {
    auto* r = static_cast<InputStatusRecord*>(user);
    int state = event && event->state ? 1 : 0;
    DBsetParameterValueLong(r->ctx, 527, state, 2);
    IOchangeItem(DBgetIOpipes(r->ctx), r->area, r->number, 0, 0, 0, "", r->index, 0,
                 (state ? r->on : r->off).c_str());
    return 0;
}

// ---- Tool-bar status ----

struct ToolbarGroup {
    bool defined = false;
    int value = 0, menu = 0;
    std::string entry;
    int stateOff = 0, stateOn = 0;
};

struct ToolbarTable {
    WorkFile* ctx = nullptr;
    int current = 0;
    ToolbarGroup groups[100];
};

std::map<WorkFile*, std::unique_ptr<ToolbarTable>> g_toolbarTables;

std::intptr_t toolbarStatusChanged(void* user, const IOEvent* event) {
    auto* t = static_cast<ToolbarTable*>(user);
    ToolbarGroup group;
    {
        std::lock_guard hold(g_lock);
        if (t->current < 0 || t->current > 99 || !t->groups[t->current].defined) return 0;
        group = t->groups[t->current];
    }
    int state = event && event->state ? group.stateOn : group.stateOff;
    IOmenueCheckEntry(DBgetIOpipes(t->ctx), group.menu, group.entry.c_str(), state, group.value);
    return 0;
}

// ---- Paper menus ----

std::vector<PaperMenuStatusEntry> paperMenus(IOPipes* out) {
    auto list = std::make_unique<PaperMenuStatusList>();
    std::memset(list.get(), 0, sizeof *list);
    list->size = sizeof *list;
    list->version = 1;
    IOlistPapiermenueStatus(out, list.get());
    int n = list->count < 0 ? 0 : list->count > 114 ? 114 : list->count;
    return {list->entries, list->entries + n};
}

// Fills the menu-management dialog: the five special menus in their fields, every other menu in the next
// slot with its switch and its delete command.
void fillMenuDialog(IOPipes* out, std::intptr_t dialog, const std::vector<PaperMenuStatusEntry>& menus) {
    static const struct {
        int menu, field;
    } kSpecial[] = {{10, 100}, {11, 101}, {12, 103}, {1, 102}, {-1, 104}};
    auto find = [&](int menu) -> const PaperMenuStatusEntry* {
        const PaperMenuStatusEntry* last = nullptr;
        for (const auto& e : menus)
            if (e.menu == menu) last = &e;
        return last;
    };
    for (const auto& s : kSpecial) {
        if (const PaperMenuStatusEntry* e = find(s.menu)) {
            IOdialogCheckEntry(out, dialog, s.field, e->on);
        } else {
            IOchangeDialogEntry(out, dialog, s.field, "", 0);
            IOdialogCheckEntry(out, dialog, s.field, 0);
        }
    }
    int slot = 0;
    char text[400];
    for (const auto& e : menus) {
        bool special = false;
        for (const auto& s : kSpecial)
            special = special || s.menu == e.menu;
        if (special) continue;
        int field = 110 + slot;
        std::snprintf(text, sizeof text, "Menü %d", e.menu);
        IOchangeDialogEntry(out, dialog, field, text, 0);
        IOdialogCheckEntry(out, dialog, field, e.on);
        std::snprintf(text, sizeof text,
                      "%%?(checked(%d))?(\033i.PapiermenueStatus %d ON):(\033i.PapiermenueStatus %d OFF)%%\n",
                      field, e.menu, e.menu);
        IOchangeDialogFunction(out, dialog, field, text, 0);
        std::snprintf(text, sizeof text,
                      "\033i.PapiermenueStatus %d DELETE\n\033i.io_setDialogField 23 %d \"\"\n"
                      "\033is.io_checkDialogEntry 23 %d 0\n",
                      e.menu, field, field);
        IOchangeDialogFunction(out, dialog, 121 + slot, text, 0);
        ++slot;
    }
    for (; slot <= 4; ++slot) {
        IOchangeDialogEntry(out, dialog, 110 + slot, "", 0);
        IOdialogCheckEntry(out, dialog, 110 + slot, 0);
    }
}

} // namespace

TERVALO_EXPORT CommandResult io_SetMenuEntryStatus(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        lang::showHelp(ctx, "io_SetMenuEntryStatus", 1);
        return 0;
    }
    if (argc < 4) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    const char* area = argv[0];
    int n = number(argc, argv, 2);
    if (is(area, "STATUSBAR")) {
        const char* third = arg(argc, argv, 3);
        if (*third >= '0' && *third <= '9')
            IOchangeItem(out, 6, n, 1, 0, 0, "", std::atoi(third), 0, arg(argc, argv, 4));
        else if (is(third, "ICON"))
            IOchangeItem(out, 6, n, 4, 0, 0, "", number(argc, argv, 4), 0, arg(argc, argv, 5));
        else if (is(third, "HELP"))
            IOchangeItem(out, 6, n, 5, 0, 0, "", number(argc, argv, 4), 0, arg(argc, argv, 5));
        return 0;
    }
    if (is(area, "TOOLTIP")) {
        IOchangeItem(out, 10, n, 0, 0, number(argc, argv, 5), arg(argc, argv, 3), 0, 0, arg(argc, argv, 4));
        return 0;
    }
    if (is(area, "DIALOG")) {
        bool noTitle = false;
        for (int i = 5; i <= argc; ++i)
            noTitle = noTitle || is(arg(argc, argv, i), "NOTITLE");
        const char* fifth = arg(argc, argv, 5);
        int index = *fifth && !is(fifth, "NOTITLE") ? std::atoi(fifth) : -1;
        IOchangeItem(out, 11, n, noTitle ? 1 : 0, number(argc, argv, 4), 0, "", index, 0, "");
        return 0;
    }
    if (is(area, "MENUEBAR")) return entryForm(out, 1, argc, argv);
    if (is(area, "TOOLBAR")) return entryForm(out, 5, argc, argv);
    return 1;
}

TERVALO_EXPORT CommandResult io_ChangeMenueItem(int argc, char** argv, WorkFile* ctx) {
    if (argc < 4) return 0;
    IOchangeItem(DBgetIOpipes(ctx), std::atoi(argv[0]), std::atoi(argv[1]), 0, 0, 0, "", std::atoi(argv[2]),
                 0, argv[3]);
    return 0;
}

TERVALO_EXPORT CommandResult io_MenueStatus(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "io_MenueStatus", 1));
        return 0;
    }
    if (argc < 1) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    std::vector<PaperMenuStatusEntry> menus = paperMenus(out);
    if (is(argv[0], "LIST")) {
        std::string text;
        for (std::size_t i = 0; i < menus.size(); ++i)
            text += (i ? "\n" : "") + std::to_string(menus[i].menu);
        return lang::textResult(text);
    }
    if (is(argv[0], "DIALOGFILL")) {
        long dialog = 0;
        if (argc < 2 || !lang::readWholeLong(argv[1], dialog) || dialog == 0) return 1;
        fillMenuDialog(out, dialog, menus);
        return 0;
    }
    long menu = 0;
    if (!lang::readWholeLong(argv[0], menu) || menu == 0) return 1;
    const PaperMenuStatusEntry* last = nullptr;
    for (const auto& e : menus)
        if (e.menu == menu) last = &e;
    if (!last) return lang::emptyText();
    char text[600];
    std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%g\n%g\n%g\n%g\n%g\n%g\n%g\n%g\n", last->menu,
                  last->rows, last->columns, last->on, last->corners[0], last->corners[1],
                  last->corners[2], last->corners[3], last->corners[4], last->corners[5], last->corners[6],
                  last->corners[7]);
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult io_doInputStatus(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        lang::showHelp(ctx, "io_doInputStatus", 1);
        return 0;
    }
    if (argc < 4) return 1;
    InputStatusRecord* r = nullptr;
    try {
        std::lock_guard hold(g_lock);
        auto record = std::make_unique<InputStatusRecord>();
        record->off = first99(argv[0]);
        record->on = first99(argv[1]);
        record->number = std::atoi(argv[2]);
        record->index = std::atoi(argv[3]);
        record->ctx = ctx;
        r = record.get();
        g_inputRecords.push_back(std::move(record));
    } catch (...) {
        return 1;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    IOregisterEvent(out, 2, inputStatusChanged, r, 1, 0);
    // The value 1 in place of the callback has the core announce the current state, so the text shows at
    // once.
    IOregisterEvent(out, 2, reinterpret_cast<IOEventCallback>(1), r, 1, 0);
    return 0;
}

TERVALO_EXPORT CommandResult io_doToolbarStatus(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        lang::showHelp(ctx, "io_doToolbarStatus", 1);
        return 0;
    }
    if (argc < 1) return 1;
    long group = 0;
    // The table has the groups 0 to 99; another number would name a slot that is not there.
    if (!lang::readWholeLong(argv[0], group) || group < 0 || group > 99) return 1;
    ToolbarTable* table = nullptr;
    bool fresh = false;
    {
        std::lock_guard hold(g_lock);
        auto it = g_toolbarTables.find(ctx);
        if (argc <= 3) {
            if (it != g_toolbarTables.end()) it->second->current = static_cast<int>(group);
            return 0;
        }
        try {
            if (it == g_toolbarTables.end()) {
                auto t = std::make_unique<ToolbarTable>();
                t->ctx = ctx;
                it = g_toolbarTables.emplace(ctx, std::move(t)).first;
                fresh = true;
            }
            table = it->second.get();
            ToolbarGroup& g = table->groups[group];
            g.defined = true;
            g.value = number(argc, argv, 2);
            g.menu = number(argc, argv, 3);
            g.entry = arg(argc, argv, 4);
            g.stateOff = number(argc, argv, 5) & 0xFF;
            g.stateOn = number(argc, argv, 6) & 0xFF;
        } catch (...) {
            return 1;
        }
    }
    if (fresh) IOregisterEvent(DBgetIOpipes(ctx), 2, toolbarStatusChanged, table, 1, 0);
    return 0;
}
