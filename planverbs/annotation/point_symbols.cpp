// Point symbol replacement: ReplacePointSymbols sets one point symbol on the points of the open string or on
// picked points, DW_ReplacePointSymbols offers it as a small dialog, and ExchangePointSymbols maps old point
// symbols (and classes) to new ones on the strings of the selected objects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "annotation/anno_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Size of each short-field array in ExchangePointSymbols; itemsOf reads slot 0 as the number of
// values that follow.
constexpr int kRoom = 100;

// Climbs from the point to its string and object, because the object has to be prepared before a
// point of it is changed. Any failing step returns false; ReplacePointSymbols ignores that, so one
// point that cannot be changed does not stop the rest.
bool setSymbol(WorkFile* ctx, DBPoint* p, int symbol) {
    DBElement* string = DBownerOfPoint(p);
    DBObject* o = string ? DBownerOfElement(string) : nullptr;
    if (!o || !anno_prepareObject(ctx, o)) return false;
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return false;
    s.pointSymbol = static_cast<decltype(s.pointSymbol)>(symbol);
    // Mask 8 goes with pointSymbol, as in Exchange::apply, where 4 is added for pointClass. The
    // structure was read first, so its other fields hold the point's own values.
    return DBmodifyPointSettings(p, 8, &s, 1) == 0;
}

// Compares just the first n characters, case-blind: with n = 4, "/ide" and "/IDENTITY" both count
// as "/IDENTIFY". A word shorter than n fails.
bool isPrefix(const char* word, const char* prefix, std::size_t n) {
    return std::strlen(word) >= n && SYSstrncasecmp(word, prefix, n) == 0;
}

// The short-field items (from, to) of a list read by the core.
std::vector<std::pair<int, int>> itemsOf(const int16_t* list) {
    std::vector<std::pair<int, int>> items;
    // Values are taken two by two: {4, 1, 5, 9, 9} gives (1,5) and (9,9). A last value without a
    // partner is dropped, and a count of 0 gives no items.
    for (int i = 1; i + 1 <= list[0]; i += 2)
        items.emplace_back(list[i], list[i + 1]);
    return items;
}

// A list from a switch, or asked with the message when absent; false when the answer was empty.
bool listOf(WorkFile* ctx, int argc, char** argv, const char* name, int message, int16_t* list) {
    // Any result but 0 ends here without a question, a negative one too; the caller therefore
    // still checks slot 0 of the list for a count above 0.
    if (SYShasValueSwitchShortfield(argc, argv, name, list, kRoom) != 0) return true;
    SYSmessageShow(ctx, "XPS", message);
    char answer[1001] = "";
    if (IOgetText(ctx, answer, sizeof answer) < 0 || SYStextToShortfield(answer, list, kRoom) <= 0) return false;
    return true;
}

// Holds the mapping and its filters for one run of ExchangePointSymbols, which fills it once and
// then calls apply point by point. Of the pairs in to and classes only the first value is used;
// those in from are inclusive ranges.
struct Exchange {
    WorkFile* ctx;
    std::vector<std::pair<int, int>> from, to, classes;
    // When set, range i in from belongs to item i in to; otherwise every range leads to the first
    // item of to.
    bool itemwise = false;
    bool reference = false;
    // Looked up by exact equality of both coordinates, with no tolerance.
    std::set<std::pair<double, double>> places; // positions of the reference symbols

    void apply(DBPoint* p) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) return;
        // With the reference filter on and places empty, no point gets past this line.
        if (reference && !places.count({s.x, s.y})) return;
        int symbol = s.pointSymbol;
        // Runs only after a range has matched, so an object without a matching point is not
        // prepared. It reuses s, which is captured by reference and still holds the settings read
        // above.
        auto write = [&](int newSymbol, int item) {
            DBElement* string = DBownerOfPoint(p);
            DBObject* o = string ? DBownerOfElement(string) : nullptr;
            if (!o || !anno_prepareObject(ctx, o)) return;
            s.pointSymbol = static_cast<decltype(s.pointSymbol)>(newSymbol);
            uint32_t mask = 8;
            // The class is changed only if the class list has an item at this index; otherwise
            // mask 4 stays off and the point keeps its class. Only the low 8 bits count, so 300
            // would become 44.
            if (!classes.empty() && item < static_cast<int>(classes.size())) {
                s.pointClass = static_cast<decltype(s.pointClass)>(classes[static_cast<std::size_t>(item)].first & 0xff);
                mask |= 4;
            }
            DBmodifyPointSettings(p, mask, &s, 1);
        };
        // The loop goes on after a match and tests the new symbol against the later ranges, so the
        // order of items matters: with 1 to 2 followed by 2 to 3, a point with symbol 1 ends with
        // 3.
        if (itemwise) {
            for (std::size_t i = 0; i < from.size(); ++i)
                if (from[i].first <= symbol && symbol <= from[i].second) {
                    symbol = to[i].first;
                    write(symbol, static_cast<int>(i));
                }
            return;
        }
        // The first matching range is enough, since all of them lead to the same symbol; the class
        // comes from item 0.
        for (const auto& r : from)
            if (r.first <= symbol && symbol <= r.second) {
                write(to.front().first, 0);
                return;
            }
    }
};
} // namespace

// Works in one of two ways once the number is known: without /IDENTIFY it sets all points of the
// open string and returns; with it, it loops over picked points until a pick or the question for
// the next number fails.
TERVALO_EXPORT CommandResult ReplacePointSymbols(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RPS";
    bool fix = false, identify = false, silent = false, hasNumber = false;
    int number = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        // Help is tested before the other words and returns before any question or change; any
        // word beginning with -h or /h triggers it.
        if (SYSstrncasecmp(w, "-h", 2) == 0 || SYSstrncasecmp(w, "/h", 2) == 0) {
            SYSmessageEx(ctx, section, 1, anno_helpStyle(ctx));
            return 0;
        }
        if (isPrefix(w, "/FIX", 4)) {
            fix = true;
        } else if (isPrefix(w, "/IDENTIFY", 4)) {
            identify = true;
        } else if (isPrefix(w, "PSY/", 4)) {
            // "PSY/12" gives 12. A bare "PSY/" gives no number by itself, which lets the question
            // below ask for it.
            if (std::strlen(w) > 4) hasNumber = std::sscanf(w + 4, "%d", &number) == 1;
        } else {
            if (SYSstrcasecmp(w, "SILENT") == 0) silent = true;
            hasNumber = raba_parseInt(w, &number);
        }
    }
    raba_takeToleranceFromPlan(ctx);
    if (!hasNumber && !raba_askNumberInt(ctx, section, 2, &number)) return 1;
    if (!identify) {
        auto* string = DBcast<DBString>(DBgetOpenElement(ctx));
        if (!string) {
            SYSerrorMessage(ctx, 105);
            return 1;
        }
        DBtransactionStartNamed(ctx, "ReplacePointSymbols");
        for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
            setSymbol(ctx, p, number);
        DBtransactionEnd(ctx);
        return 0;
    }
    // Strings are identified on every way; quietly under SILENT.
    uint32_t mode = silent ? 0x3a3u : 0x3a1u;
    const char* prompt = anno_text(section, 3);
    DBtransactionStartNamed(ctx, "ReplacePointSymbols");
    int result = 1;
    for (;;) {
        double x = 0, y = 0;
        DBPoint* picked = nullptr;
        // A pick counts only if the lowest bit of the result is set and a point was hit; anything
        // else ends the loop.
        if (!(SYSidentifyCoordinate(ctx, &x, &y, &picked, mode, 1, 1, 1, prompt) & 1) || !picked) break;
        DBPoint* hits[200];
        int count = 200;
        // Collects the points within a tiny distance of the picked place, so points of several
        // strings that lie on top of each other all get the symbol from one pick.
        DBidentifyObjectUsingKnots(ctx, x, y, 1e-8, &count, hits, 0x3f, nullptr);
        for (int i = 0; i < count; ++i)
            if (DBreturnPointerTyp(DBownerOfPoint(hits[i])) == PT_STRING) setSymbol(ctx, hits[i], number);
        // Without /FIX a new number is asked after each pick and holds for the next one; with /FIX
        // the first number stays.
        if (!fix && !raba_askNumberInt(ctx, section, 2, &number)) {
            result = 0;
            break;
        }
    }
    // Both ways out of the loop come through here, so the transaction is closed whichever way the
    // user stops.
    DBtransactionEnd(ctx);
    return result;
}

// Describes the dialog in a text buffer, sends it to the IO pipes and returns; the work is done
// later by the command lines attached to the buttons. Any argument makes it return without a
// dialog.
TERVALO_EXPORT CommandResult DW_ReplacePointSymbols(int argc, char** argv, WorkFile* ctx) {
    (void)argv;
    // The address of this static serves as the dialog's number, in the close command as well as in
    // the IOdialog call. Being static, it keeps the same address from call to call.
    static std::intptr_t dialog = 0;
    if (argc > 0) return 0;
    const char* section = "DW_RPS";
    MemText text{};
    if (SYSmemMerkerMake(&text) != 0) return 1;
    IOdialogStart(&text);
    IOdialogFrameStart(&text, 20, 40, 205, 60, -2, "x", "WS_VISIBLE");
    IOdialogText(&text, anno_text(section, 31), 100, 27, 70, 12, 31, "WS_VISIBLE|SS_TEXT");
    char psy[32];
    std::snprintf(psy, sizeof psy, "%ld", static_cast<long>(DBgetVariableLong(ctx, "PSY", 0, 8)));
    IOdialogEntryfieldStart(&text, psy, 170, 27, 20, 12, 41, "", "WS_VISIBLE", nullptr);
    IOdialogEntryfieldEnd(&text);
    // The ids 22 and 21 of the check boxes and 41 of the entry field are named in the command text
    // of button 11, so they can only be changed together with it.
    IOdialogButton(&text, anno_text(section, 22), 20, 25, 70, 12, 22, "", "WS_VISIBLE|BS_AUTOCHECKBOX", nullptr);
    IOdialogButton(&text, anno_text(section, 21), 20, 37, 70, 12, 21, "", "WS_VISIBLE|BS_AUTOCHECKBOX", nullptr);
    IOdialogButton(&text, anno_text(section, 13), 140, 2, 60, 15, 13, "\x1bSetFocus\nReplacePointSymbols /h\n",
                   "WS_VISIBLE|BS_PUSHBUTTON", nullptr);
    char close[64];
    // The literal is split because a hex escape takes every hex digit that follows: the C of
    // CloseMenue would otherwise become part of \x1b.
    std::snprintf(close, sizeof close, "\x1b" "CloseMenue %ld\n", static_cast<long>(reinterpret_cast<std::intptr_t>(&dialog)));
    IOdialogButton(&text, anno_text(section, 12), 75, 2, 60, 15, 12, close, "WS_VISIBLE|BS_PUSHBUTTON", nullptr);
    // The placeholders are filled from the controls: with 7 in the field and only box 22 checked,
    // the command is ReplacePointSymbols PSY/7 /FIX.
    IOdialogButton(&text, anno_text(section, 11), 10, 2, 60, 15, 11,
                   "\x1bSetFocus\nReplacePointSymbols PSY/%41c% %?(checked(22))?(/FIX):()% "
                   "%?(checked(21))?(/IDENTIFY):()%\n",
                   "WS_VISIBLE|BS_PUSHBUTTON", nullptr);
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    dialog = reinterpret_cast<std::intptr_t>(&dialog);
    IOdialog(DBgetIOpipes(ctx), text.text, "ReplacePointSymbols", "", 20, 40, 205, 60, dialog, 0);
    // The buffer is released only after IOdialog has been given its text.
    SYSmemMerkerRemove(&text);
    return 0;
}

// Reads the lists, gathers the reference places, then walks selected objects, their strings and
// their points, handing each point that passes the filters to Exchange::apply.
TERVALO_EXPORT CommandResult ExchangePointSymbols(int argc, char** argv, WorkFile* ctx) {
    const char* section = "XPS";
    if (SYShasSwitch(argc, argv, "HELP")) {
        int echo = getEcho(ctx);
        SYSmessageEx(ctx, section, 1, ((echo & 0x20) && (echo & 0x40)) ? MSG_WINDOW : MSG_HELP_CONSOLE);
        return 0;
    }
    // The zeros make every list start with count 0, so a missing KEY leaves the key filter below
    // switched off.
    int16_t keys[kRoom] = {0}, dka[kRoom] = {0}, dky[kRoom] = {0}, ist[kRoom] = {0}, soll[kRoom] = {0},
            classes[kRoom] = {0};
    SYShasValueSwitchShortfield(argc, argv, "KEY", keys, kRoom);
    SYShasValueSwitchShortfield(argc, argv, "DKA", dka, kRoom);
    SYShasValueSwitchShortfield(argc, argv, "DKY", dky, kRoom);
    if (!listOf(ctx, argc, argv, "ISTPSY", 2, ist) || !listOf(ctx, argc, argv, "SOLLPSY", 3, soll)) return 1;
    SYShasValueSwitchShortfield(argc, argv, "SOLLPCL", classes, kRoom);
    if (ist[0] <= 0 || soll[0] <= 0) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    bool inner = SYShasSwitch(argc, argv, "INNEN") > 0, outer = SYShasSwitch(argc, argv, "AUSSEN") > 0;
    // INNEN stands for the points between the ends and AUSSEN for the two end points; naming
    // neither means both.
    if (!inner && !outer) inner = outer = true;
    int32_t symbol = 0;
    if (SYShasValueSwitchLong(argc, argv, "SYM", &symbol) < 0) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // Filled in member order, so ctx, from, to and classes must keep their places at the head of
    // Exchange.
    Exchange ex{ctx, itemsOf(ist), itemsOf(soll), itemsOf(classes)};
    // Equal counts also mean equally many pairs, so apply can use one index for from and to.
    ex.itemwise = ist[0] == soll[0];
    // SYM limits the exchange to points lying on a symbol of that number; 0 or no switch means no
    // such limit. The places are gathered from the whole selection before the first change.
    if (symbol != 0) {
        int found = 0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
                ++found;
                SymbolSettings ss{};
                if (DBreturnSymbolSettings(s, &ss, 1) == 0 && ss.number == symbol) ex.places.insert({ss.x, ss.y});
            }
        // Counts symbols of any number. If the selection has none, the command ends well without
        // opening a transaction.
        if (found == 0) return 0;
        ex.reference = true;
    }
    DBtransactionStartNamed(ctx, "ExchangePointSymbols");
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (keys[0] > 0) {
            int16_t own[100];
            int count = 100;
            bool match = false;
            // One key in common with the list is enough. The count may exceed the array, hence the
            // second bound; an object whose keys cannot be read is skipped.
            if (DBreturnObjectKeys(o, &count, own) == 0)
                for (int i = 0; i < count && i < 100 && !match; ++i)
                    match = SYSvalueIsInShortfield(own[i], keys);
            if (!match) continue;
        }
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            if (DBreturnStringSettings(s, &ss, 1) != 0 || !SYSvalueIsInShortfield(ss.dky, dky) ||
                !SYSvalueIsInShortfield(ss.dka, dka))
                continue;
            DBPoint* first = DBfirstPointOfString(s);
            DBPoint* last = DBlastPointOfString(s);
            if (!first) continue;
            if (outer) ex.apply(first);
            // A string with a single point has now been handled as an end, and stopping here keeps
            // apply from running on it twice. With four points, AUSSEN takes 1 and 4, INNEN 2 and
            // 3.
            if (first == last) continue;
            if (inner)
                for (DBPoint* p = DBnextPointOfString(first); p && p != last; p = DBnextPointOfString(p))
                    ex.apply(p);
            if (outer) ex.apply(last);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}
