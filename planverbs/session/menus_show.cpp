// DisplayWindowMenu and CreateDefaultWindow: stored menus put on the session's windows, with the window bar
// of tool bars, the command sequences before and after, hidden entries and user rights left out, and missing
// translations of entry texts filled in on the way.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "session/login.h"
#include "session/menus.h"
#include "session/view_support.h"
#include "support/raba/raba.h"

namespace planverbs::menus {

namespace {

// Puts stored menus on the session's windows and opens simple windows that can carry one.
// DisplayWindowMenu goes through the names it is given, gathers the plans of each, checks the
// window bar, runs the header's first command sequence, hands the objects to showEntry one by one
// and then runs the second sequence. CreateDefaultWindow opens a dialog and, when it finds the
// named tool bar, dispatches DisplayWindowMenu against the new window number, so the dialog has to
// exist first. Three atomic counters last for the whole program run: translation tries, last
// window and next window.
struct StyleWord {
    const char* word;
    uint32_t bit;
};

// BTNS_ and TBSTYLE_ names of the same style share a bit. Button states sit 16 bits above their
// Windows values, so TBSTATE_ENABLED, 0x4 there, is 0x40000 here, and one number carries style and
// state together.
constexpr StyleWord kToolbarWords[] = {
    {"TBSTYLE_SEP", 0x1},         {"TBSTYLE_CHECK", 0x2},
    {"BTNS_CHECK", 0x2},          {"TBSTYLE_GROUP", 0x4},
    {"BTNS_GROUP", 0x4},          {"TBSTYLE_CHECKGROUP", 0x6},
    {"BTNS_CHECKGROUP", 0x6},     {"TBSTYLE_DROPDOWN", 0x8},
    {"BTNS_DROPDOWN", 0x8},       {"BTNS_AUTOSIZE", 0x10},
    {"BTNS_SHOWTEXT", 0x40},      {"BTNS_WHOLEDROPDOWN", 0x80},
    {"TBSTYLE_WRAPABLE", 0x200},  {"TBSTATE_CHECKED", 0x10000},
    {"TBSTATE_PRESSED", 0x20000}, {"TBSTATE_ENABLED", 0x40000},
    {"TBSTATE_HIDDEN", 0x80000},  {"TBSTATE_INDETERMINATE", 0x100000},
    {"TBSTATE_WRAP", 0x200000},   {"TBSTATE_ELLIPSES", 0x400000},
    {"TBSTATE_MARKED", 0x800000},
};

// CHECKED is missing here because menuStyleBits adds 0x8 for it only when its caller asks.
constexpr StyleWord kMenuWords[] = {
    {"GRAYED", 0x1},        {"DISABLED", 0x2},   {"MIS_BITMAP", 0x4},      {"MIS_SUBMENU", 0x10},
    {"MIS_BARBREAK", 0x20}, {"MIS_BREAK", 0x40}, {"MIS_SEPARATOR", 0x800},
};

template <std::size_t N> uint32_t bitsOf(const std::string& style, const StyleWord (&words)[N]) {
    // "BTNS_CHECKGROUP TBSTATE_ENABLED" gives 0x2 (from BTNS_CHECK), 0x6 and 0x40000, together
    // 0x40006. Unknown words add nothing.
    uint32_t bits = 0;
    // Words are found anywhere in the style text, so a longer word also gives the bits of the words it holds.
    for (const StyleWord& w : words)
        if (style.find(w.word) != std::string::npos) bits |= w.bit;
    return bits;
}

// Translations tried since the program started; after 30 no more are tried.
std::atomic<int> g_translationTries{0};

// The number of the last window CreateDefaultWindow made, and the next one it makes without ID/.
std::atomic<int> g_lastDefaultWindow{0};
std::atomic<int> g_nextDefaultWindow{0x10000};

// Runs a command sequence of a menu's header with the command's arguments in a variable block.
void runHook(WorkFile* ctx, const std::string& text, int argc, char** argv) {
    // With argc 2 the block gets ARGC "2", ARG1 from argv[0] and ARG2 from argv[1]. Without a
    // block the sequence is not run at all.
    DBObject* block = DBmakeBlock(ctx, 2);
    if (!block) return;
    std::string count = std::to_string(argc);
    DBfindChangeInfoElement(block, "ARGC", count.c_str(), static_cast<int>(count.size() + 1), 1);
    for (int i = 0; i < argc; ++i) {
        std::string name = "ARG" + std::to_string(i + 1);
        // A null argument is passed on as an empty text, since strlen needs a real string; the
        // length then counts the terminating zero.
        const char* value = argv[i] ? argv[i] : "";
        DBfindChangeInfoElement(block, name.c_str(), value, static_cast<int>(std::strlen(value) + 1), 1);
    }
    CR_free(SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0));
    // The block may go only after the sequence has returned, because the sequence finds its
    // arguments there.
    DBdeleteObjectReal(block);
}

// The window a tool bar with this window bar may not be shown on, or none.
const char* barredWindow(WorkFile* ctx, uint32_t forbidden, int window) {
    // The bits are those that forbiddenBits stores. With 9 (MAIN and DETAIL), window -2 is barred
    // by the 1 and windows -9 to -3 by the 8, while -1 passes.
    if ((forbidden & 1) && window == -2) return "Planfenster";
    if ((forbidden & 2) && window == -1) return "Inputfenster";
    if ((forbidden & 8) && window >= -9 && window <= -3) return "Detailfenster";
    if (forbidden & (4 | 16)) {
        // The dialogs are listed only when one of the two bits that depend on them is set. One
        // number can fall under either bit: 70000 is a dialog window while a dialog of that number
        // is open, and a dock window otherwise.
        bool dialog = pulldown_isDialogWindow(ctx, window) == 1;
        if ((forbidden & 4) && window > 1 && dialog) return "Dialogfenster";
        if ((forbidden & 16) && !dialog && (window >= 0 || window < -9)) return "Dockfenster";
    }
    return nullptr;
}

// Decimal only: an empty text or one that begins with a letter gives 0.
uint32_t attributeOf(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The help name of an entry: its own, else one made from its German text.
std::string helpNameOf(DBObject* entry) {
    // An entry with neither element gives the empty text, which the menu branch of showEntry
    // passes on as a null help name.
    std::string help;
    if (pulldown_readInfoText(entry, "HELPNAME", help)) return help;
    if (!pulldown_readInfoText(entry, "TEXT_DE", help)) return "";
    pulldown_helpNameFromText(help);
    return help;
}

// One state serves all plans found under a menu name, so the menu itself is added once, ahead of
// its first entry.
struct ShowState {
    bool first = true;
};

// Shows (or with DELETE takes off) one stored entry.
void showEntry(WorkFile* ctx, DBObject* entry, const std::string& menu, int kind, int window, bool remove,
               const std::string& language, ShowState& state) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    std::string text, style, attribute, command, position, number, invisible, icon;
    if (!pulldown_readInfoText(entry, "TEXT", text)) return; // the header
    const std::string languageName = "TEXT_" + language;
    std::string translated;
    const bool hasLanguageText = pulldown_readInfoText(entry, languageName.c_str(), translated);
    // The rights are asked with this untranslated text, so they do not depend on the language in
    // which the entry is shown.
    const std::string base = text;
    // An empty stored translation leaves the base text in place, but still counts as present, so
    // no online translation is tried for it below.
    if (hasLanguageText && !translated.empty()) text = translated;
    // An entry without one of these three elements is skipped. DefineWindowMenu therefore writes
    // them even when their text is empty.
    if (!pulldown_readInfoText(entry, "STYLE", style) ||
        !pulldown_readInfoText(entry, "ATTRIBUTE", attribute) ||
        !pulldown_readInfoText(entry, "EXECUTION", command))
        return;
    // These three are optional: when missing, the position becomes -1, the number 0 and the entry
    // counts as visible.
    pulldown_readInfoText(entry, "POSITION", position);
    pulldown_readInfoText(entry, "NUMBER", number);
    pulldown_readInfoText(entry, "INVISIBLE", invisible);
    const int at = entryPosition(position, -1);
    if (kind >= 3 && kind <= 5) {
        // The bar is added before the hidden mark and the right are looked at, so it is there for
        // later entries even when the first one is left out.
        if (state.first) {
            IOaddMenuToWindow(pipes, kind, window);
            SYSsleep(100);
            state.first = false;
        }
        std::string help = helpNameOf(entry);
        if (isSet(invisible) ||
            planverbs::login::pulldown_queryMenuRight(base.c_str(), menu.c_str(), ctx) == 0)
            return;
        IOaddItemToMenu(pipes, kind, window, toolbarStyleBits(style), attributeOf(attribute), text.c_str(),
                        at, numberOf(number), command.c_str(), 0, help.c_str(), menu.c_str(), 0);
        return;
    }
    // Status bar entries go out without style bits, help name or menu name.
    if (kind == 6) {
        if (state.first) {
            IOaddMenuToWindow(pipes, kind, window);
            SYSsleep(500);
            state.first = false;
        }
        if (isSet(invisible) ||
            planverbs::login::pulldown_queryMenuRight(base.c_str(), menu.c_str(), ctx) == 0)
            return;
        IOaddItemToMenu(pipes, kind, window, 0, attributeOf(attribute), text.c_str(), at, numberOf(number),
                        command.c_str(), 0, nullptr, nullptr, 0);
        return;
    }
    if (state.first) {
        // Taking entries off needs no new menu on the window, but the state still moves on.
        if (!remove) IOaddMenuToWindow(pipes, kind, window);
        state.first = false;
    }
    std::string help = helpNameOf(entry);
    pulldown_readInfoText(entry, "ICON", icon);
    if (isSet(invisible)) return;
    // 0 leaves the entry out, 2 shows it greyed and disabled, and other answers show it as its
    // style says.
    int right = planverbs::login::pulldown_queryMenuRight(base.c_str(), menu.c_str(), ctx);
    if (right == 0) return;
    uint32_t bits = menuStyleBits(style);
    if (right == 2) bits |= 0x1 | 0x2;
    std::string langRes;
    // The tests run from left to right and the counter rises only when the others have passed, so
    // German sessions and entries without LANG_RES use up no try. fetch_add returns the old value:
    // 0 to 29 pass, and the thirty-first try is refused.
    if (!hasLanguageText && pulldown_readInfoText(entry, "LANG_RES", langRes) &&
        SYSstrcasecmp(language.c_str(), "DE") != 0 && g_translationTries.fetch_add(1) < 30) {
        // A stored English text is preferred as the source. For FR, an entry with TEXT_ENG is
        // translated from EN, and one without it from its base text as DE.
        std::string source = "DE", from = base, english;
        if (pulldown_readInfoText(entry, "TEXT_ENG", english)) {
            source = "EN";
            from = english;
        }
        std::string out;
        pulldown_translateOnline(ctx, out, from.c_str(), source.c_str(), language.c_str());
        // Kept on the entry, for example as TEXT_FR, so the next showing finds it and does not ask
        // the service again.
        DBfindChangeInfoElement(entry, languageName.c_str(), out.c_str(), static_cast<int>(out.size() + 1),
                                1);
        text = out;
    }
    if (remove) {
        // The item is named by its text, so removal has to choose the language in the same way as
        // the showing did.
        IOdeleteItemFromMenu(pipes, kind, window, text.c_str());
        return;
    }
    IOaddItemToMenu(pipes, kind, window, bits, attributeOf(attribute), text.c_str(), at, numberOf(number),
                    command.c_str(), 0, help.empty() ? nullptr : help.c_str(), nullptr,
                    std::atoi(icon.c_str()));
}

} // namespace

uint32_t menuStyleBits(const std::string& style, bool checked) {
    uint32_t bits = bitsOf(style, kMenuWords);
    // "GRAYED CHECKED" gives 0x1, or 0x9 when `checked` is true.
    if (checked && style.find("CHECKED") != std::string::npos) bits |= 0x8;
    return bits;
}

uint32_t toolbarStyleBits(const std::string& style) {
    return bitsOf(style, kToolbarWords);
}

int entryPosition(const std::string& position, int fallback) {
    // "12" gives 12 and "0" is a real position, while "", "-1" and " 3" do not begin with a digit
    // and give the fallback.
    if (position.empty() || position[0] < '0' || position[0] > '9') return fallback;
    return std::atoi(position.c_str());
}

bool isSet(const std::string& value) {
    // "0", the empty text and plain words count as not set; "1" and "-1" count as set.
    return std::strtol(value.c_str(), nullptr, 10) != 0;
}

int numberOf(const std::string& value) {
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

void pulldown_toolbarBitmapKind(int& kind, int argc, char** argv, WorkFile* ctx) {
    // Other kinds pass through unchanged, so callers need not test for a tool bar first.
    if (kind != 9) return;
    char size[32];
    DBgetVariableText(ctx, "SYSTEM.BitmapSize", size, "BIG", 8);
    // SMALL is tested first, as a switch or as the variable's value, and wins over BIG. A variable
    // of "NORMAL" with neither switch gives 4.
    if (SYShasSwitch(argc, argv, "SMALL") || SYSstrcasecmp(size, "SMALL") == 0)
        kind = 3;
    else if (SYShasSwitch(argc, argv, "BIG") || SYSstrcasecmp(size, "BIG") == 0)
        kind = 5;
    else
        kind = 4;
}

void pulldown_helpNameFromText(std::string& text) {
    static const char kDropped[] = " -_!?()/%$*+:;,<>|.&";
    std::string out;
    // "&Datei öffnen...\tCtrl+O" becomes "Dateiffnen": the tab ends the text, so the shortcut is
    // lost, and blanks, the listed signs and bytes from 0x80 up are dropped.
    for (char c : text) {
        if (c == '\t') break;
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::strchr(kDropped, c)) continue;
        out += c;
    }
    text = out;
}

int pulldown_isDialogWindow(WorkFile* ctx, int window) {
    // The list begins with three cells: its size, a 1 and the count that the call fills in. The
    // window numbers follow from index 3.
    std::vector<std::intptr_t> list(100, 0);
    list[0] = 100;
    list[1] = 1;
    list[2] = 0;
    // A failed listing counts as no open dialog.
    if (IOlistDialogsStatus(DBgetIOpipes(ctx), list.data()) != 0) return 0;
    std::intptr_t count = list[2];
    // The second test keeps the index inside the list, which has room for 97 numbers, should the
    // count be larger.
    for (std::intptr_t i = 0; i < count && i + 3 < static_cast<std::intptr_t>(list.size()); ++i)
        if (list[static_cast<std::size_t>(i + 3)] == window) return 1;
    return 0;
}

} // namespace planverbs::menus

using namespace planverbs::menus;

TERVALO_EXPORT CommandResult DisplayWindowMenu(int argc, char** argv, WorkFile* ctx) {
    const std::string language = sessionLanguage();
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MENU", 10, planverbs::views::helpStyle(ctx));
        return 1;
    }
    const bool silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    int window = 0;
    // Without WINDOW/ the number is asked for, and the command ends with 0 before anything is
    // shown if none is given.
    if (!SYShasValueSwitchInt(argc, argv, "WINDOW", &window))
        if (!raba_askNumberInt(ctx, "MENU", 11, &window)) return 0;
    std::string names;
    if (const char* v = SYShasValueSwitchText(argc, argv, "NAME")) {
        names = v;
    } else {
        if (!silent && !(getEcho(ctx) & ECHO_SILENT)) SYSmessageEx(ctx, "MENU", 12, MSG_REPORT);
        char line[161];
        pulldown_readLine(ctx, line, sizeof line, silent);
        names = line;
    }
    if (names.empty()) return 0;
    DBSegment* segment = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    if (!segment) {
        SYSmessageEx(ctx, "MENU", 101, MSG_ERROR, nullptr, names.c_str());
        return 2;
    }
    std::size_t pos = 0;
    // "A,,B" gives A and B, since empty parts are skipped. After the last part `pos` is one past
    // the size, which ends the loop.
    while (pos <= names.size()) {
        std::size_t end = names.find(',', pos);
        if (end == std::string::npos) end = names.size();
        const std::string menu = names.substr(pos, end - pos);
        pos = end + 1;
        if (menu.empty()) continue;
        // Several plans can match when case is ignored. The entries of all of them are shown, but
        // type, window bar and sequences come from the first header found.
        std::vector<DBPlan*> plans;
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
            if (SYSstrcasecmp(planName(p).c_str(), menu.c_str()) == 0) plans.push_back(p);
        DBObject* header = nullptr;
        for (DBPlan* p : plans)
            if ((header = headerOf(p))) break;
        int kind = 1;
        std::string value;
        if (header && pulldown_readInfoText(header, "TYPE", value)) kind = numberOf(value);
        uint32_t forbidden = header ? DBinfoElementOfObjectByNameAsULONG(header, "FORBIDDEN", 0) : 0;
        if (const char* barred = forbidden ? barredWindow(ctx, forbidden, window) : nullptr) {
            if (!silent && !(getEcho(ctx) & ECHO_SILENT)) {
                std::string quoted = std::string("\"") + barred + "\"";
                SYSmessageEx(ctx, "MENU", 34, MSG_WARNING, nullptr, menu.c_str(), quoted.c_str());
            }
            // This ends the whole command: menus named earlier stay on the window, and later ones
            // are not reached. It comes before the first sequence, so a barred menu runs nothing.
            return 5;
        }
        std::string hook;
        if (header && pulldown_readInfoText(header, "EXEC_BEFORE_DISPLAY", hook) && !hook.empty()) {
            if (hook.size() > 8196) hook.resize(8196);
            runHook(ctx, hook, argc, argv);
        }
        const bool remove = SYShasSwitch(argc, argv, "DELETE") != 0;
        // A switch overrides the stored type, and the last match in this list wins: TOOLBAR with
        // POPUP gives 2. This has to come before the bitmap size is settled, which replaces the 9.
        for (auto [word, k] :
             {std::pair{"MENUEBAR", 1}, {"TOOLBAR", 9}, {"POPUP", 2}, {"ACCEL", 7}, {"STATUSBAR", 6}})
            if (SYShasSwitch(argc, argv, word)) kind = k;
        pulldown_toolbarBitmapKind(kind, argc, argv, ctx);
        ShowState state;
        for (DBPlan* p : plans)
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                showEntry(ctx, o, menu, kind, window, remove, language, state);
        // Reading clears `hook` first, so the text of the first sequence cannot run a second time
        // here.
        if (header && pulldown_readInfoText(header, "EXEC_AFTER_DISPLAY", hook) && !hook.empty()) {
            if (hook.size() > 8196) hook.resize(8196);
            runHook(ctx, hook, argc, argv);
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult CreateDefaultWindow(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MENU", 40, planverbs::views::helpStyle(ctx));
        return 1;
    }
    std::string caption;
    if (const char* v = SYShasValueSwitchText(argc, argv, "NAME")) {
        caption = v;
    } else {
        SYSmessageEx(ctx, "MENU", 41, MSG_REPORT);
        char line[257];
        pulldown_readLine(ctx, line, sizeof line, false);
        caption = line;
    }
    if (caption.empty()) return 0;
    IOPipes* pipes = DBgetIOpipes(ctx);
    int owner = 0;
    // Without OWNER/ the owner comes from the variable System.DialogRoot.
    if (!SYShasValueSwitchInt(argc, argv, "OWNER", &owner))
        owner = DBgetVariableLong(ctx, "System.DialogRoot", -2, 8);
    int id = 0;
    const bool idGiven = SYShasValueSwitchInt(argc, argv, "ID", &id) != 0;
    int x = 20, y = 40, w = 205, h = 90;
    SYShasValueSwitchInt(argc, argv, "X", &x);
    SYShasValueSwitchInt(argc, argv, "Y", &y);
    SYShasValueSwitchInt(argc, argv, "W", &w);
    SYShasValueSwitchInt(argc, argv, "H", &h);
    std::string style =
        "WS_CAPTION | WS_VISIBLE | WS_SYSMENU | WS_THICKFRAME | WS_POPUP | DS_3DLOCK |DS_CONTEXTHELP";
    if (const char* v = SYShasValueSwitchText(argc, argv, "STYLE")) style = v;
    const std::string styleText = "STYLE " + style;
    int number = 0;

    if (const char* toolbar = SYShasValueSwitchText(argc, argv, "TOOLBAR")) {
        if (std::strcmp(toolbar, "TB:Maus") == 0) return 0;
        DBPlan* plan = findPlan(DBsegmentFromID(ctx, SEG_WINDOW_MENUS), toolbar, true);
        if (!plan) {
            // No window is made for an unknown tool bar; the command reports the number of the
            // last one instead.
            number = g_lastDefaultWindow.load();
        } else {
            if (idGiven) {
                number = id;
            } else {
                PlanSettings s{};
                DBreturnPlanSettings(plan, &s, 1);
                // The mask clears the top bit, so the number is never negative. Taken from the
                // plan, it is the same at each call, and the position key below is found again.
                number = static_cast<int>(s.planId & 0x7FFFFFFFu);
            }
            char key[64], pos[64];
            std::snprintf(key, sizeof key, "Default.Dialogs.DIALOG.%d.POS", number);
            DBgetVariableText(ctx, key, pos, "", 8);
            int v[4];
            // "120:80", the form in the frame's SAVE command, sets x and y and leaves w and h
            // alone. An empty text gives a negative count, so the loop does not run.
            int found = std::sscanf(pos, "%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3]);
            int* targets[] = {&x, &y, &w, &h};
            for (int i = 0; i < found && i < 4; ++i)
                *targets[i] = v[i];
            char definition[1200];
            std::snprintf(definition, sizeof definition,
                          "DIALOG_1 DIALOG DISCARDABLE  %d, %d, %d, %d\nSTYLE %s\nCAPTION \"%s\"\nFONT 8, "
                          "\"Helv\"\nBEGIN\nEND\n",
                          x, y, w, h, style.c_str(), caption.c_str());
            SYSputMessage("DialogDefine", number, definition, "");
            char section[64], frame[200];
            std::snprintf(section, sizeof section, "DialogExec_%d", number);
            // Doubled percent signs come out as single ones, so the text holds %px%:%py% for later
            // replacement; only the window number is filled in here.
            std::snprintf(frame, sizeof frame,
                          "\x1b"
                          "s.DialogSettings SAVE Dialog %d POS %%px%%:%%py%%\n",
                          number);
            SYSputMessage(section, -2, frame, "");
            // The dialog text is built between start and end calls and may be released only after
            // IOdialog has taken it.
            MemText text = SYSmemMerkerMake();
            IOdialogStart(&text);
            IOdialogFrameStart(&text, 0, 0, 205, 90, -2, frame, styleText.c_str());
            IOdialogFrameEnd(&text);
            IOdialogEnd(&text);
            IOdialog(pipes, text.text ? text.text : "", caption.c_str(), "", x, y, w, h, number, owner);
            SYSmemMerkerRemove(&text);
            std::string show =
                std::string("DisplayWindowMenu name/") + toolbar + " window/" + std::to_string(number);
            SYSputMessage(section, 0, show.c_str(), "");
            // The dialog is already open at this point, as the command addresses it by its number.
            CR_free(SYSdispatchBefehl(ctx, show.c_str()));
            g_lastDefaultWindow = number;
        }
    } else {
        // Without ID/ the count starts at 65536, and numbers of open dialogs are passed over. A
        // given ID is used without that test.
        if (idGiven) {
            number = id;
        } else {
            // A number that no open dialog uses.
            do
                number = g_nextDefaultWindow.fetch_add(1);
            while (pulldown_isDialogWindow(ctx, number));
        }
        MemText text = SYSmemMerkerMake();
        IOdialogStart(&text);
        IOdialogFrameStart(&text, 0, 0, w, h, -2, "", styleText.c_str());
        IOdialogFrameEnd(&text);
        IOdialogEnd(&text);
        IOdialog(pipes, text.text ? text.text : "", caption.c_str(), "", x, y, w, h, number, owner);
        SYSmemMerkerRemove(&text);
        g_lastDefaultWindow = number;
    }
    SYSmessageEx(ctx, "MENU", 42, MSG_REPORT, nullptr, number);
    // The command's result is the window number as text, or plain 1 when the copy cannot be made.
    char* result = SYSstrdup(std::to_string(number).c_str());
    return result ? CR_fromText(result) : 1;
}
