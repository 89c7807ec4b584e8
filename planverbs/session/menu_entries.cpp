// Single menu entries: DisplayMenuEntry puts entries read from the input on windows (pop-up entries are kept
// in the work file, segment 65521, one plan "PO<window>" per window), io_DeleteMenueEntry takes them off,
// ModifyMenuEntry moves, hides, shows and deletes the entries of stored menus and changes the windows that
// show them, io_SetMenueVisibility sets the window variable of the menus' visibility.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interaction.h"
#include "menuitems.h"
#include "session/login.h"
#include "session/menus.h"
#include "session/view_support.h"

using namespace planverbs::menus;

namespace {

// The pop-up entry plan of a window, made when missing.
DBPlan* pulldown_findPopupPlan(const char* name, WorkFile* ctx) {
    // Segment and plan are created on first use, so null means that creating one of them failed.
    // DisplayMenuEntry then reports the entry and goes on with the next.
    DBSegment* segment = DBsegmentFromID(ctx, SEG_POPUP_ENTRIES);
    if (!segment) segment = DBaddSegment(ctx, SEG_POPUP_ENTRIES);
    if (!segment) return nullptr;
    if (DBPlan* plan = findPlan(segment, name, true)) return plan;
    return DBaddPlan(segment, name, 1, 0.0, 0.0, 1000.0, 1.0, 1.0, ".\\", 0, 0, 0, 0, "RUZ", 0.01);
}

// Window 3 gives "PO3". DisplayMenuEntry stores under this name and io_DeleteMenueEntry searches
// by it, so both have to build it here.
std::string popupPlanName(int window) {
    return "PO" + std::to_string(window);
}

// Deletes the pop-up entries named `name` (ignoring case) and those of its sub-menu ("name|...").
void pulldown_deletePopupEntries(DBPlan* plan, const char* name) {
    const std::size_t n = std::strlen(name);
    for (DBObject* o = DBfirstObjectOfPlan(plan); o;) {
        // Fetched before the deletion, since o can no longer be asked for its successor
        // afterwards. For "File" the objects "file" and "File|Open" go, while "Files" stays
        // because no bar follows the name.
        DBObject* next = DBnextObjectOfPlan(o);
        std::string text;
        if (pulldown_readInfoText(o, "NAM", text) &&
            (SYSstrcasecmp(text.c_str(), name) == 0 ||
             (text.compare(0, n, name) == 0 && text.size() > n && text[n] == '|')))
            DBdeleteObjectReal(o);
        o = next;
    }
}

// 1 when the text holds a well-formed UTF-8 sequence and no broken one.
int pulldown_isUtf8Text(const char* text) {
    // Plain ASCII gives 0, as does null, so normalised treats both as not UTF-8. The bytes C3 A9
    // give 1; an E9 followed by a letter gives 0.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    bool any = false;
    while (*p) {
        unsigned char c = *p;
        int follow = 0;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // C0 and C1 are left out because they could begin nothing but overlong forms.
        if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF7)
            follow = 3;
        else
            return 0; // a continuation byte without its lead, or a byte that never leads
        // The terminating zero is below 0x80, so a sequence cut off at the end of the text fails
        // here before a byte beyond the end is read.
        for (int i = 1; i <= follow; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return 0;
        p += follow + 1;
        any = true;
    }
    return any ? 1 : 0;
}

// A text as the matching compares it.
std::string normalised(const std::string& text) {
    // The conversions work in place, so the buffer leaves room for a text that grows, and its zero
    // fill terminates the copied bytes.
    std::vector<char> buf(text.size() * 4 + 16, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    // Text that is not UTF-8 is converted first, so the second conversion starts from the same
    // form whatever the source. Stored and given texts must both take this path to compare equal.
    if (!pulldown_isUtf8Text(buf.data())) SYSconvertCharacter(buf.data(), buf.size());
    SYSconvertNoUnicodeIfPossible(buf.data());
    return buf.data();
}

enum class Match { None, Entry, SubMenu };

// For the given "File", a stored "FILE" is an Entry, "File|Open" a SubMenu and "Files" None. The
// length test comes first so that the character after the prefix exists.
Match matchOf(const std::string& stored, const std::string& given) {
    if (SYSstrcasecmp(stored.c_str(), given.c_str()) == 0) return Match::Entry;
    if (stored.size() > given.size() && SYSstrncasecmp(stored.c_str(), given.c_str(), given.size()) == 0 &&
        stored[given.size()] == '|')
        return Match::SubMenu;
    return Match::None;
}

// The "TYPE" of a stored menu; 1 when the menu or its header does not exist.
int pulldown_storedMenuKind(const char* menu, WorkFile* ctx) {
    // Falls back to 1, the menu bar, also when the header has no TYPE. The plan is searched for
    // twice, with the last argument of findPlan false and then true.
    DBSegment* segment = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    DBPlan* plan = findPlan(segment, menu, false);
    if (!plan) plan = findPlan(segment, menu, true);
    std::string type;
    if (DBObject* header = plan ? headerOf(plan) : nullptr)
        if (pulldown_readInfoText(header, "TYPE", type)) return numberOf(type);
    return 1;
}

// A window list as the count of numbers followed by the numbers, taken in pairs as ranges (from, to).
std::vector<int32_t> windowRanges(int argc, char** argv) {
    int32_t field[100] = {0};
    // Without a usable list the result is one range from -2 to -2, the same window that
    // io_DeleteMenueEntry uses by default.
    if (!SYShasValueSwitchLongfield(argc, argv, "WINDOWS", field, 100) || field[0] <= 0) return {2, -2, -2};
    std::vector<int32_t> numbers;
    for (int i = 1; i + 1 <= field[0] && i + 1 < 100; i += 2) {
        numbers.push_back(field[i]);
        if (field[i + 1] != field[i]) numbers.push_back(field[i + 1]);
    }
    if (numbers.size() % 2) numbers.push_back(numbers.back()); // a last single window
    // The count goes in front, so ranges start at index 1. A pair 3,3 is collected as one 3,
    // doubled to 3,3 again and returned as {2,3,3}.
    numbers.insert(numbers.begin(), static_cast<int32_t>(numbers.size()));
    return numbers;
}

// The i-th window over all ranges (from 0); 0 when i is negative or beyond the last range.
int pulldown_nthInRanges(const std::vector<int32_t>& list, long index) {
    // Walks the ranges and subtracts their sizes from the index. With {4,1,3,9,8}, index 3 skips
    // the three windows 1 to 3 and gives 9, index 4 gives 8, since a range may run downwards, and
    // index 5 gives 0.
    if (index < 0 || list.empty()) return 0;
    for (std::size_t r = 1; r + 1 < list.size() && r + 1 <= static_cast<std::size_t>(list[0]); r += 2) {
        long from = list[r], to = list[r + 1];
        long step = from <= to ? 1 : -1;
        long size = (to - from) * step + 1;
        if (index < size) return static_cast<int>(from + index * step);
        index -= size;
    }
    return 0;
}

// The windows of the list, in order; window 0 is a window like any other, and a list names at most 1000.
std::vector<int> windowsOf(const std::vector<int32_t>& list) {
    std::vector<int> out;
    // The total bounds the index, so a 0 from pulldown_nthInRanges means window 0 here and not the
    // end of the list.
    long total = 0;
    for (std::size_t r = 1; r + 1 < list.size(); r += 2)
        total += std::labs(static_cast<long>(list[r + 1]) - list[r]) + 1;
    for (long i = 0; i < total && i < 1000; ++i)
        out.push_back(pulldown_nthInRanges(list, i));
    return out;
}

// The window kinds an entry of a stored menu of this kind is on: a tool bar is on whichever of its three
// bitmap sizes the window shows.
std::vector<int> windowKinds(int storedKind) {
    if (storedKind == 9) return {3, 4, 5};
    return {storedKind};
}

void verboseNoMatch(WorkFile* ctx, const char* operation, const char* menu, const char* entry) {
    if (getEcho(ctx) & ECHO_VERBOSE)
        IOwprintf(DBgetIOpipes(ctx), "ModifyMenuEntry %s: No Match Menue <%s>, Entry <%s>\n", operation, menu,
                  entry);
}

} // namespace

// Reads entries until the input ends and sends them to the windows by kind: tool bars and the
// status bar are created with their first entry, pop-up entries go into the work file, and the
// other kinds are added to menus directly.
TERVALO_EXPORT CommandResult DisplayMenuEntry(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DisplayMenuEntry", 1, planverbs::views::helpStyle(ctx));
        return 1;
    }
    // The word list is run through without a break, so with several kind words the one later in
    // the list wins; without one the menu bar is meant.
    int kind = 1;
    for (auto [word, k] : {std::pair{"SYSTEMMENUE", 8},
                           {"MENUEBAR", 1},
                           {"TOOLBAR", 9},
                           {"ACCEL", 7},
                           {"POPUP", 2},
                           {"STATUSBAR", 6}})
        if (SYShasSwitch(argc, argv, word)) kind = k;
    // Has to run while kind is still the bare number, since TEMP adds 0x8000 afterwards. base
    // strips that bit for the branches below, while the calls to the windows get kind with it: a
    // temporary pop-up is 0x8002 with base 2.
    pulldown_toolbarBitmapKind(kind, argc, argv, ctx);
    const bool temp = SYShasSwitch(argc, argv, "TEMP") != 0;
    if (temp) kind += 0x8000;
    const int base = kind & 0x7FFF;

    const EntryOptions options = pulldown_entryOptions(argc, argv);

    std::vector<int> windows;
    int id = 0;
    if (SYShasValueSwitchInt(argc, argv, "ID", &id)) {
        windows.push_back(id);
    } else {
        if (!options.silent) SYSmessageEx(ctx, "PullDown", 1, MSG_REPORT);
        char line[101];
        pulldown_readLine(ctx, line, sizeof line, options.silent);
        char* end = nullptr;
        // strtol stops at the comma, so "3,5" gives the windows 3 and 5. Numbers after a second
        // comma are not read.
        windows.push_back(static_cast<int>(std::strtol(line, &end, 10)));
        if (const char* comma = std::strchr(line, ','))
            windows.push_back(static_cast<int>(std::strtol(comma + 1, nullptr, 10)));
    }
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    const std::string language = sessionLanguage();
    IOPipes* pipes = DBgetIOpipes(ctx);
    bool first = true;
    MenuEntryText entry;
    while (pulldown_readMenuEntry(ctx, options, entry, nullptr)) {
        const uint32_t attribute = static_cast<uint32_t>(std::strtoul(entry.attribute.c_str(), nullptr, 10));
        const int number = numberOf(entry.number);
        if (base >= 3 && base <= 5) {
            // The bar is created once, when the first entry has been read, so empty input creates
            // none. The pause stands between creating it and adding its first item.
            if (first) {
                for (int w : windows)
                    IOaddMenuToWindow(pipes, kind, w);
                SYSsleep(500);
                first = false;
            }
            // A separator is passed on as style bit 0x1. An entry the login has no right to is
            // left out without a message, and reading goes on.
            const uint32_t bits = entry.style.find("TBSTYLE_SEP") != std::string::npos ? 0x1 : 0;
            if (planverbs::login::pulldown_queryMenuRight(entry.text.c_str(), "-", ctx) != 0)
                for (int w : windows)
                    IOaddItemToMenu(pipes, kind, w, bits, attribute, entry.text.c_str(), -1, number,
                                    entry.command.c_str(), 0, nullptr, nullptr, 0);
        } else if (base == 6) {
            // The status bar uses the first window even when two were given, and its entries are
            // added without a rights query.
            if (first) {
                IOaddMenuToWindow(pipes, kind, windows[0]);
                SYSsleep(500);
                first = false;
            }
            IOaddItemToMenu(pipes, kind, windows[0], 0, attribute, entry.text.c_str(), -1, number,
                            entry.command.c_str(), 0, nullptr, nullptr, 0);
        } else if (base == 2) {
            // Sub-menu headings are not stored, because the path in the entry's name, as in
            // "File|Open", already carries the sub-menu.
            if (entry.style.find("MIS_SUBMENU") != std::string::npos) continue;
            DBPlan* plan = pulldown_findPopupPlan(popupPlanName(windows[0]).c_str(), ctx);
            DBObject* object = plan ? DBaddObject(plan, nullptr, 0) : nullptr;
            if (!object) {
                SYSmessageEx(ctx, "MENU", 104, MSG_ERROR);
                continue;
            }
            addText(object, "NAM", entry.text);
            addText(object, "EXE", entry.command);
            if (temp) addText(object, "TMP", "1");
        } else {
            std::string text = entry.text;
            // An entry without a text of its own is translated from its German base text. This
            // comes before the rights query, which looks the entry up by the text that will be
            // shown.
            if (text.empty() && !entry.baseText.empty())
                pulldown_translateOnline(ctx, text, entry.baseText.c_str(), "DE", language.c_str());
            if (planverbs::login::pulldown_queryMenuRight(text.c_str(), "-", ctx) == 0) continue;
            const uint32_t bits = menuStyleBits(entry.style, true);
            const int position = entryPosition(entry.position, -1);
            for (int w : windows)
                IOaddItemToMenu(pipes, kind, w, bits, attribute, text.c_str(), position, number,
                                entry.command.c_str(), 0, nullptr, name, std::atoi(entry.icon.c_str()));
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult io_DeleteMenueEntry(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "io_DeleteMenueEntry", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    int kind = 1;
    for (auto [word, k] : {std::pair{"POPUP", 2}, {"ACCEL", 7}, {"TOOLBAR", 5}})
        if (SYShasSwitch(argc, argv, word)) kind = k;
    const bool temp = SYShasSwitch(argc, argv, "TEMP") != 0;
    if (temp) kind += 0x8000;
    int window = -2;
    SYShasValueSwitchInt(argc, argv, "WINDOW", &window);
    IOPipes* pipes = DBgetIOpipes(ctx);
    // Both loops below share this index. Names used up for stored pop-up entries are not visited
    // again, so the second loop sends nothing for them.
    int next = 1;
    // With TEMP the kind is 0x8002, so this test fails and the stored pop-up entries stay; the
    // temporary items are removed by count further down.
    if (kind == 2) {
        DBSegment* segment = DBsegmentFromID(ctx, SEG_POPUP_ENTRIES);
        DBPlan* plan = findPlan(segment, popupPlanName(window).c_str(), true);
        // The arguments are stepped over even when the window has no pop-up plan, and nothing is
        // deleted then.
        for (; const char* argument = SYSgetNormalArg(argc, argv, next); ++next)
            if (plan) pulldown_deletePopupEntries(plan, argument);
    }
    if (!temp) {
        for (; const char* argument = SYSgetNormalArg(argc, argv, next); ++next)
            IOdeleteItemFromMenu(pipes, kind, window, argument);
    } else {
        // In the temporary case NAME carries a number, which is passed on as the count; without
        // the switch it is 0.
        int count = 0;
        SYShasValueSwitchInt(argc, argv, "NAME", &count);
        IOdeleteTempItemsFromMenu(pipes, kind, window, count);
    }
    return 0;
}

// Finds one entry of a stored menu, changes it in the work file and then brings the windows into
// line. EIN shows, AUS hides, WEG deletes, UP and DOWN reorder the stored entries alone. An entry
// that is not found still returns 0; a missing menu returns 1 and a missing menu segment 2.
TERVALO_EXPORT CommandResult ModifyMenuEntry(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP"))
        SYSmessageEx(ctx, "ModifyMenuEntry", 1, planverbs::views::helpStyle(ctx));
    if (argc < 3) return 1;
    const std::string operation = argv[0] ? argv[0] : "";
    const std::string menu = argv[1] ? argv[1] : "";
    const char* argument = argv[2] ? argv[2] : "";
    // The conversion changes its text in place, so it works on a copy that includes the
    // terminating zero.
    std::vector<char> given(argument, argument + std::strlen(argument) + 1);
    SYSconvertNoUnicodeIfPossible(given.data());
    std::string entryText = given.data();
    const std::vector<int> windows = windowsOf(windowRanges(argc, argv));

    DBSegment* segment = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    if (!segment) {
        SYSmessageEx(ctx, "MENU", 101, MSG_ERROR, nullptr, menu.c_str());
        return 2;
    }
    DBPlan* plan = findPlan(segment, menu.c_str(), false);
    if (!plan) return 1;
    // UP and DOWN compare the stored text as it is, the other operations in its normalised form.
    const bool raw =
        SYSstrcasecmp(operation.c_str(), "UP") == 0 || SYSstrcasecmp(operation.c_str(), "DOWN") == 0;
    const bool show = SYSstrcasecmp(operation.c_str(), "EIN") == 0;
    if (show) entryText = normalised(entryText);
    IOPipes* pipes = DBgetIOpipes(ctx);
    const int kind = pulldown_storedMenuKind(menu.c_str(), ctx);

    if (show) {
        // Asked before the entry is searched for, so a refusal leaves the stored menu and the
        // windows as they were. The answer 2, allowed without the extended right, goes on.
        if (planverbs::login::pulldown_queryMenuRight(entryText.c_str(), menu.c_str(), ctx) == 0) {
            SYSmessageEx(ctx, "MENU", 32, MSG_ERROR, nullptr, entryText.c_str());
            return 1;
        }
        const std::size_t lastBar = entryText.rfind('|');
        const std::string parent =
            lastBar == std::string::npos ? std::string() : entryText.substr(0, lastBar);
        // Counts the visible entries before the wanted one, to find its place in the shown menu. A
        // header without TEXT gives 1, a visible A makes it 2, a hidden B leaves 2, and the hidden
        // target C takes off one: C goes to position 1, right behind A at 0.
        int counter = 0;
        DBObject* found = nullptr;
        std::string stored, value;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            // Takes off in advance what the end of the loop adds, so a hidden entry does not
            // count. For the wanted entry the loop breaks before that addition, and this cancels
            // the 1 the count started with.
            if (pulldown_readInfoText(o, "INVISIBLE", value) && isSet(value)) --counter;
            if (!pulldown_readInfoText(o, "TEXT", stored)) {
                // An object without TEXT starts the count afresh at 1.
                counter = 0;
                ++counter;
                continue;
            }
            const std::string text = normalised(stored);
            Match m = matchOf(text, entryText);
            if (m == Match::Entry) {
                found = o;
                break;
            }
            // In a menu bar, positions count within the sub-menu. For "Edit|Copy" the parent is
            // "Edit", so an entry whose text does not begin with that resets the count, which then
            // restarts at 1 just as after a header.
            if (kind == 1 && lastBar != std::string::npos &&
                SYSstrncasecmp(text.c_str(), parent.c_str(), parent.size()) != 0)
                counter = 0;
            if (m == Match::SubMenu) {
                found = o;
                break;
            }
            ++counter;
        }
        if (!found) {
            verboseNoMatch(ctx, "EIN", menu.c_str(), entryText.c_str());
            return 0;
        }
        DBInfo* mark = DBinfoElementOfObjectByName(found, "INVISIBLE");
        // An entry that is not marked invisible is already on the windows; adding it again would
        // show it twice.
        if (!mark || !pulldown_readInfoText(found, "INVISIBLE", value) || !isSet(value)) return 0;
        DBdeleteElement(mark);
        std::string style, attribute, text, command, number, position, icon;
        if (!pulldown_readInfoText(found, "STYLE", style) ||
            !pulldown_readInfoText(found, "ATTRIBUTE", attribute) ||
            !pulldown_readInfoText(found, "TEXT", text) ||
            !pulldown_readInfoText(found, "EXECUTION", command))
            return 0;
        // These three may be missing and then stay empty, while style, attribute, text and command
        // above are required before an item is sent.
        pulldown_readInfoText(found, "NUMBER", number);
        pulldown_readInfoText(found, "POSITION", position);
        pulldown_readInfoText(found, "ICON", icon);
        // A sub-menu heading just loses its mark; no item is added for it.
        if (style.find("MIS_SUBMENU") != std::string::npos) return 0;
        const int at = entryPosition(position, counter);
        const uint32_t bits = menuStyleBits(style);
        // A stored tool bar has kind 9 and goes out as kinds 3, 4 and 5, so two windows mean six
        // calls.
        for (int w : windows)
            for (int k : windowKinds(kind))
                IOaddItemToMenu(pipes, k, w, bits,
                                static_cast<uint32_t>(std::strtoul(attribute.c_str(), nullptr, 10)),
                                text.c_str(), at, numberOf(number), command.c_str(), 0, nullptr, menu.c_str(),
                                std::atoi(icon.c_str()));
        return 0;
    }

    DBObject* entry = nullptr;
    Match how = Match::None;
    std::string stored;
    // The loop stops at the first match, before another text is read, so stored and how still
    // belong to entry afterwards.
    for (DBObject* o = DBfirstObjectOfPlan(plan); o && !entry; o = DBnextObjectOfPlan(o)) {
        if (!pulldown_readInfoText(o, "TEXT", stored)) continue;
        how = matchOf(raw ? stored : normalised(stored), entryText);
        if (how != Match::None) entry = o;
    }
    if (raw) {
        if (!entry) return 0;
        DBItem* item = reinterpret_cast<DBItem*>(entry);
        DBItem* owner = DBowner(item);
        if (SYSstrcasecmp(operation.c_str(), "UP") == 0) {
            // Moving C up in A, B, C finds B before it and hands A over as the target. For B there
            // is nothing before A, so the owner is the target instead. The first entry has no
            // predecessor and is not moved.
            if (DBItem* before = DBpreviousBlock(item)) {
                DBItem* anchor = DBpreviousBlock(before);
                DBmoveObjectToPlan(item, anchor ? anchor : owner);
            }
        } else {
            // The target is the next block; the last entry has none and gets the owner.
            DBItem* after = DBnextBlock(item);
            DBmoveObjectToPlan(item, after ? after : owner);
        }
        return 0;
    }
    std::string value;
    if (SYSstrcasecmp(operation.c_str(), "AUS") == 0) {
        if (!entry) {
            verboseNoMatch(ctx, "AUS", menu.c_str(), entryText.c_str());
            return 0;
        }
        // An entry that is already hidden is off the windows, so neither the mark nor the windows
        // need a change.
        if (pulldown_readInfoText(entry, "INVISIBLE", value) && isSet(value)) return 0;
        DBfindChangeInfoElement(entry, "INVISIBLE", "1", 2, 1);
        std::string text = stored;
        // When the name matched through an entry below it, the windows are told the sub-menu's own
        // name: "File|Open" is cut to "File".
        if (how == Match::SubMenu) text = text.substr(0, text.find('|'));
        for (int w : windows)
            for (int k : windowKinds(kind))
                IOdeleteItemFromMenu(pipes, k, w, text.c_str());
        return 0;
    }
    if (SYSstrcasecmp(operation.c_str(), "WEG") == 0) {
        if (!entry) {
            verboseNoMatch(ctx, "WEG", menu.c_str(), entryText.c_str());
            return 0;
        }
        // Has to be read before the deletion, after which the object is gone. A hidden entry is on
        // no window, so deleting it from the store is enough.
        const bool hidden = pulldown_readInfoText(entry, "INVISIBLE", value) && isSet(value);
        DBdeleteObjectReal(entry);
        if (hidden) return 0;
        for (int w : windows)
            for (int k : windowKinds(kind))
                IOdeleteItemFromMenu(pipes, k, w, entryText.c_str());
        return 0;
    }
    // Reached with an unknown operation word, after a search that changed nothing.
    return 0;
}

TERVALO_EXPORT CommandResult io_SetMenueVisibility(int argc, char** argv, WorkFile* ctx) {
    // Sets window variable 2 from the first argument, or variable 12 from the second when the
    // first is "I". A missing value, or one that is no number, sets 0.
    int variable = 2;
    const char* value = argc > 0 ? argv[0] : nullptr;
    if (argc > 0 && argv[0] && SYSstrcasecmp(argv[0], "I") == 0) {
        variable = 12;
        value = argc > 1 ? argv[1] : nullptr;
    }
    IOchangeWindowVariable(DBgetIOpipes(ctx), variable, value ? std::atof(value) : 0.0, "");
    return 0;
}
