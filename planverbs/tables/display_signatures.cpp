// Display signatures: RestoreDisplaySig puts the screen signature as loaded (slot 3) back into the screen
// signature (slot 2); DisplaySignatur lists, adds, changes, hides and deletes the entries of a slot.
//
// Ranges are written "a-b" or "a". An entry is hidden by bit 3 (8) of its style word (area entries: of their
// flags), which the drawing honours; hiding changes nothing else of the entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tables/table_loading.h"

namespace {

constexpr int HIDDEN = 8;

// Both ends belong to the range. With low above high it is empty, which differs from set being
// false: an unset DKY or DKA range makes DEL and SEL pass over that table.
struct Range {
    bool set = false;
    long low = 0, high = 0;
};

// "a-b" or "a"; false when the text does not begin with a number.
bool parseRange(const char* text, Range& r) {
    if (!text) return false;
    char* end = nullptr;
    // strtol takes a sign, so "-5" is the number -5 and not a range with an open start. Text after
    // the number is ignored unless a "-" follows at once: "5 - 9" gives just 5.
    long a = std::strtol(text, &end, 10);
    if (end == text) return false;
    long b = a;
    if (*end == '-') {
        char* end2 = nullptr;
        b = std::strtol(end + 1, &end2, 10);
        // A dash without a number after it counts as a single value: "5-" gives 5 to 5.
        if (end2 == end + 1) b = a;
    }
    r.set = true;
    // The ends may come in either order; "9-3" gives 3 to 9.
    r.low = std::min(a, b);
    r.high = std::max(a, b);
    return true;
}

// True when the two ranges share at least one value: 10-20 and 20-30 meet, since max(10, 20) <=
// min(20, 30). The empty range 0 to -1 meets nothing.
bool overlaps(const Range& r, long low, long high) {
    return std::max(r.low, low) <= std::min(r.high, high);
}

// A range from its value switch, else asked with its prompt (an empty answer leaves it unset). False when the
// text given does not begin with a number: the action then changes nothing.
bool rangeArg(WorkFile* ctx, int argc, char** argv, const char* name, int prompt, Range& r, bool ask) {
    char text[100] = "";
    if (!SYShasValueSwitchText(argc, argv, name, text)) {
        // Without asking, a missing switch counts as success and r keeps the caller's preset. An
        // empty answer further down does the same, so the presets decide what "nothing given"
        // means.
        if (!ask) return true;
        SYSmessageShow(ctx, "DplSig", prompt);
        IOgetText(ctx, text, sizeof text);
        if (!*text) return true;
    }
    return parseRange(text, r);
}

// Asks whenever the switch is missing. The fallback stands only for an empty answer; text that is
// not a number gives 0 through atol.
long numberArg(WorkFile* ctx, int argc, char** argv, const char* name, int prompt, long fallback) {
    char text[100] = "";
    if (SYShasValueSwitchText(argc, argv, name, text)) return std::atol(text);
    SYSmessageShow(ctx, "DplSig", prompt);
    IOnextAnswerKind(ctx, "number");
    IOgetText(ctx, text, sizeof text);
    return *text ? std::atol(text) : fallback;
}

void print(WorkFile* ctx, const std::string& s) {
    IOwprintf(DBgetIOpipes(ctx), "%s", s.c_str());
}

// Writes a range in the form parseRange reads: 3 and 9 give "3-9", 5 and 5 give "5".
std::string rangeText(long low, long high) {
    return high != low ? std::to_string(low) + "-" + std::to_string(high) : std::to_string(low);
}

// Entries are counted from 1 until the read fails, drawing entries first and then area entries.
// The number at the end of each line is the one that "SEL IDX/n" takes, and it counts within its
// own table.
void list(WorkFile* ctx, int slot) {
    for (int i = 1;; ++i) {
        DrawingkeyEntry e{};
        if (DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &e, nullptr, nullptr) != 0) break;
        // The DKY ends are shown as unsigned 16-bit numbers, so a stored -1 appears as 65535.
        std::string line = "Schlüssel " + rangeText(e.keyFrom, e.keyTo) + " DKY " +
                           rangeText(static_cast<uint16_t>(e.dkyFrom), static_cast<uint16_t>(e.dkyTo));
        char c[80];
        // Line type 0 goes with a packed colour, red in bits 16 to 23 and blue lowest: 0xFF8000
        // prints as 255 128 0.
        if (e.lineType == 0)
            std::snprintf(c, sizeof c, " RGB %u %u %u", (e.colour >> 16) & 0xFF, (e.colour >> 8) & 0xFF, e.colour & 0xFF);
        else
            std::snprintf(c, sizeof c, " Farbe %d", e.colourNumber);
        print(ctx, line + c + ((e.style & HIDDEN) ? " OFF" : " ON") + " " + std::to_string(i) + "\n");
    }
    for (int i = 1;; ++i) {
        AreakeyEntry e{};
        if (DBsignaturReturnAreakeyEntry(ctx, slot, i, &e, nullptr, nullptr) != 0) break;
        std::string line = "Schlüssel " + rangeText(e.keyFrom, e.keyTo) + " DKA " +
                           rangeText(static_cast<uint16_t>(e.dkaFrom), static_cast<uint16_t>(e.dkaTo));
        char c[80];
        // For an area entry the number printed in the other case is the line type itself, which is
        // where SET puts the colour number.
        if (e.lineType == 0)
            std::snprintf(c, sizeof c, " RGB %u %u %u", (e.colour >> 16) & 0xFF, (e.colour >> 8) & 0xFF, e.colour & 0xFF);
        else
            std::snprintf(c, sizeof c, " Farbe %d", e.lineType);
        print(ctx, line + c + ((e.flags & HIDDEN) ? " OFF" : " ON") + " " + std::to_string(i) + "\n");
    }
}

// Replaces drawing entry i with its own values and the style's hidden bit as asked.
void showDrawing(WorkFile* ctx, int slot, int i, bool on, const Range* keys) {
    DrawingkeyEntry e{};
    double pattern[2000];
    int n = 2000;
    // n goes in as the room in pattern and is then passed on with the entry as its length. If the
    // entry cannot be read, nothing is written.
    if (DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &e, &n, pattern) != 0) return;
    // Only bit 3 changes: style 5 becomes 13 when hidden and 5 again when shown.
    int style = on ? (e.style & ~HIDDEN) : (e.style | HIDDEN);
    // With null keys, as the IDX form passes, the entry keeps its own key range; a set range is
    // written in its place.
    int from = keys && keys->set ? static_cast<int>(keys->low) : e.keyFrom;
    int to = keys && keys->set ? static_cast<int>(keys->high) : e.keyTo;
    // The index i followed by 1 replaces entry i, where the calls that add an entry pass 0 and 0.
    // The condition is handed on only when the entry has one.
    DBsignaturAddDrawingkeyEntryEx(ctx, slot, from, to, e.dkyFrom, e.dkyTo, e.lineType, e.colour, e.size, style,
                                   e.symbol[0], e.symbol[1], e.symbol[2], n, pattern, e.colourNumber, i, 1,
                                   e.condition.kind ? &e.condition : nullptr);
}

// Does for area entries what showDrawing does for drawing entries, with the hidden bit in flags;
// secondary colour and hatches are read and written back too.
void showArea(WorkFile* ctx, int slot, int i, bool on, const Range* keys) {
    AreakeyEntry e{};
    double pattern[2000];
    int n = 2000;
    if (DBsignaturReturnAreakeyEntry(ctx, slot, i, &e, &n, pattern) != 0) return;
    int flags = on ? (e.flags & ~HIDDEN) : (e.flags | HIDDEN);
    int from = keys && keys->set ? static_cast<int>(keys->low) : e.keyFrom;
    int to = keys && keys->set ? static_cast<int>(keys->high) : e.keyTo;
    DBsignaturAddAreakeyEntryEx(ctx, slot, from, to, e.dkaFrom, e.dkaTo, e.lineType, e.colour, e.secondary, e.hatch1,
                                e.hatch2, flags, e.symbol[0], e.symbol[1], e.symbol[2], n, pattern, 0, i, 1,
                                e.condition.kind ? &e.condition : nullptr);
}

// The value condition of "QTX/name VALUE/v MODE/TEXT|REAL|INT".
bool condition(int argc, char** argv, SignatureCondition& c) {
    const char* name = SYShasValueSwitchText(argc, argv, "QTX");
    const char* value = SYShasValueSwitchText(argc, argv, "VALUE");
    if (!name || !value) return false;
    c = SignatureCondition{};
    std::snprintf(c.name, sizeof c.name, "%s", name);
    const char* mode = SYShasValueSwitchText(argc, argv, "MODE");
    // The search starts after the first character so that a minus sign is not taken for a range
    // dash: "-5" is a single value, "-5-3" runs from -5 to 3.
    bool range = std::strchr(value + 1, '-') != nullptr;
    if (mode && SYSstrcasecmp(mode, "TEXT") == 0) {
        c.kind = 5;
        std::snprintf(c.text, sizeof c.text, "%s", value);
    } else if (mode && SYSstrcasecmp(mode, "REAL") == 0) {
        c.kind = range ? 3 : 4;
        char* end = nullptr;
        c.realLow = std::strtod(value, &end);
        // The second number is read only where the first one stopped at a dash. "1e-5" contains a
        // dash but is read as one number, so both ends become 1e-5.
        c.realHigh = range && *end == '-' ? std::strtod(end + 1, nullptr) : c.realLow;
    } else if (mode && SYSstrcasecmp(mode, "INT") == 0) {
        c.kind = range ? 1 : 2;
        char* end = nullptr;
        // "10-20" stops at the dash, giving intLow 10 and intHigh 20 with kind 1; a plain "10"
        // gives kind 2 with both ends 10.
        c.intLow = static_cast<int32_t>(std::strtol(value, &end, 10));
        c.intHigh = range && *end == '-' ? static_cast<int32_t>(std::strtol(end + 1, nullptr, 10)) : c.intLow;
    }
    return c.kind != 0;
}

// Carries out the first action word found in the fixed order below, not in the order typed. The
// result -1 means that there was none, which sends DisplaySignatur into its question loop.
CommandResult act(WorkFile* ctx, int argc, char** argv, int slot) {
    auto word = [&](const char* w) {
        // Only a whole argument counts, in upper or lower case, so a value switch such as "KEY/5"
        // is no action word.
        for (int i = 0; i < argc; ++i)
            if (argv[i] && SYSstrcasecmp(argv[i], w) == 0) return true;
        return false;
    };
    if (word("DIS")) {
        list(ctx, slot);
        return 0;
    }
    if (word("DEL")) {
        // The key range starts out empty, so DEL without a key deletes nothing.
        Range keys{true, 0, -1}, dky, dka;
        // All three ranges are settled before the first deletion; one that cannot be read ends the
        // action with the table unchanged.
        if (!rangeArg(ctx, argc, argv, "KEY", 8, keys, true) || !rangeArg(ctx, argc, argv, "DKY", 9, dky, true) ||
            !rangeArg(ctx, argc, argv, "DKA", 10, dka, true))
            return 0;
        for (int i = 1;;) {
            DrawingkeyEntry d{};
            AreakeyEntry a{};
            bool hasD = DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &d, nullptr, nullptr) == 0;
            bool hasA = DBsignaturReturnAreakeyEntry(ctx, slot, i, &a, nullptr, nullptr) == 0;
            // The two tables may differ in length, so the loop goes on until neither has an entry
            // i.
            if (!hasD && !hasA) break;
            bool again = false;
            if (hasD && dky.set && overlaps(keys, d.keyFrom, d.keyTo) &&
                overlaps(dky, static_cast<uint16_t>(d.dkyFrom), static_cast<uint16_t>(d.dkyTo))) {
                DBsignaturDeleteDrawingkeyEntry(ctx, slot, i);
                again = true;
            }
            if (hasA && dka.set && overlaps(keys, a.keyFrom, a.keyTo) &&
                overlaps(dka, static_cast<uint16_t>(a.dkaFrom), static_cast<uint16_t>(a.dkaTo))) {
                DBsignaturDeleteAreakeyEntry(ctx, slot, i);
                again = true;
            }
            // After a deletion i stays, because the next entry moves into the gap and must be
            // tested too. This relies on a deletion really taking the entry away. An entry of the
            // other table at i is merely tested twice.
            if (!again) ++i;
        }
        return 0;
    }
    if (word("SEL")) {
        bool on = word("ON"), off = word("OFF");
        if (const char* idx = SYShasValueSwitchText(argc, argv, "IDX")) {
            // The IDX form asks nothing: without ON or OFF it does nothing, and with both ON wins.
            // The bare words DKY and DKA choose the table, and both may be given.
            if (!on && !off) return 0;
            int i = std::atoi(idx);
            if (word("DKY")) showDrawing(ctx, slot, i, on, nullptr);
            if (word("DKA")) showArea(ctx, slot, i, on, nullptr);
            return 0;
        }
        // Unlike in DEL, leaving out the key here selects every entry whose keys touch 0 to 32767.
        Range keys{true, 0, 32767}, dky, dka;
        if (!rangeArg(ctx, argc, argv, "KEY", 8, keys, true) || !rangeArg(ctx, argc, argv, "DKY", 9, dky, true) ||
            !rangeArg(ctx, argc, argv, "DKA", 10, dka, true))
            return 0;
        char show[20] = "";
        if (!SYShasValueSwitchText(argc, argv, "SHOW", show)) {
            SYSmessageShow(ctx, "DplSig", 11);
            IOnextAnswerKind(ctx, "choice", "ON\nOFF");
            IOgetText(ctx, show, sizeof show);
        }
        // Anything but "OFF" counts as visible, an empty answer included.
        bool visible = SYSstrcasecmp(show, "OFF") != 0;
        // The index can simply advance, since the show functions replace an entry at its own
        // number.
        for (int i = 1;; ++i) {
            DrawingkeyEntry d{};
            AreakeyEntry a{};
            bool hasD = DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &d, nullptr, nullptr) == 0;
            bool hasA = DBsignaturReturnAreakeyEntry(ctx, slot, i, &a, nullptr, nullptr) == 0;
            if (!hasD && !hasA) break;
            if (hasD && dky.set && overlaps(keys, d.keyFrom, d.keyTo) &&
                overlaps(dky, static_cast<uint16_t>(d.dkyFrom), static_cast<uint16_t>(d.dkyTo)))
                showDrawing(ctx, slot, i, visible, &keys);
            if (hasA && dka.set && overlaps(keys, a.keyFrom, a.keyTo) &&
                overlaps(dka, static_cast<uint16_t>(a.dkaFrom), static_cast<uint16_t>(a.dkaTo)))
                showArea(ctx, slot, i, visible, &keys);
        }
        return 0;
    }
    bool rgb = word("RGB"), set = word("SET");
    if (rgb || set) {
        // Nothing is asked for these ranges; without a switch DKY and DKA cover all 16-bit values.
        Range keys{true, 0, -1}, dky{true, 0, 65535}, dka{true, 0, 65535};
        if (!rangeArg(ctx, argc, argv, "KEY", 8, keys, false) || !rangeArg(ctx, argc, argv, "DKY", 9, dky, false) ||
            !rangeArg(ctx, argc, argv, "DKA", 10, dka, false))
            return 0;
        // With both words given, SET wins and RGB is not reached.
        if (set) {
            int colour = static_cast<int>(numberArg(ctx, argc, argv, "COL", 15, 1));
            DBsignaturAddDrawingkeyEntry(ctx, slot, keys.low, keys.high, dky.low, dky.high, 0, 0, 0, 0, 0, 0, 0, 0,
                                         nullptr, colour, 0, 0);
            DBsignaturAddAreakeyEntry(ctx, slot, keys.low, keys.high, dka.low, dka.high, colour, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, nullptr, colour, 0, 0);
            return 0;
        }
        // Each missing part is asked for, and an empty answer means 255, so three empty answers
        // make white.
        long red = numberArg(ctx, argc, argv, "RED", 12, 255);
        long green = numberArg(ctx, argc, argv, "GREEN", 13, 255);
        long blue = numberArg(ctx, argc, argv, "BLUE", 14, 255);
        int32_t alpha = 0, size = 0, lineType = 0;
        SYShasValueSwitchLong(argc, argv, "ALPHA", &alpha);
        SYShasValueSwitchLong(argc, argv, "SIZE", &size);
        SYShasValueSwitchLong(argc, argv, "LINETYPE", &lineType);
        // Each part is cut to 8 bits, so 300 becomes 44. Red 255, green 128 and blue 0 with alpha
        // 0 give 0x00FF8000, the layout that list takes apart. The casts to unsigned come before
        // the shifts so that a large alpha cannot overflow a signed value.
        uint32_t colour = static_cast<uint32_t>(alpha) << 24 | (static_cast<uint32_t>(red) & 0xFF) << 16 |
                          (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
        SignatureCondition c{};
        const SignatureCondition* cond = condition(argc, argv, c) ? &c : nullptr;
        // A range of exactly 0 to 0 leaves that table out: "DKY/0" adds just the area entry, and
        // "DKA/0" below just the drawing entry.
        if (!(dky.low == 0 && dky.high == 0))
            DBsignaturAddDrawingkeyEntryEx(ctx, slot, keys.low, keys.high, dky.low, dky.high, lineType, colour, size, 0,
                                           0, 0, 0, 0, nullptr, 0, 0, 0, cond);
        // The flags 0x80 do not contain the hidden bit, so the new entry is listed as ON. SIZE and
        // LINETYPE reach only the drawing entry.
        if (!(dka.low == 0 && dka.high == 0))
            DBsignaturAddAreakeyEntryEx(ctx, slot, keys.low, keys.high, dka.low, dka.high, 0, colour, 0, 0, 0, 0x80, 0,
                                        0, 0, 0, nullptr, 0, 0, 0, cond);
        return 0;
    }
    if (word("SYMBOL")) return 0;
    if (word("RET")) {
        // A negative key, as preset here, means no filter. Key 0 is a real key and does filter.
        int32_t key = -1;
        SYShasValueSwitchLong(argc, argv, "KEY", &key);
        std::string text;
        char line[100];
        for (int i = 1;; ++i) {
            DrawingkeyEntry e{};
            if (DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &e, nullptr, nullptr) != 0) break;
            if (key >= 0 && (key < e.keyFrom || key > e.keyTo)) continue;
            std::snprintf(line, sizeof line, "LINE|%d|%d|%u|%u\n", e.keyFrom, e.keyTo,
                          static_cast<uint16_t>(e.dkyFrom), static_cast<uint16_t>(e.dkyTo));
            text += line;
        }
        for (int i = 1;; ++i) {
            AreakeyEntry e{};
            if (DBsignaturReturnAreakeyEntry(ctx, slot, i, &e, nullptr, nullptr) != 0) break;
            if (key >= 0 && (key < e.keyFrom || key > e.keyTo)) continue;
            std::snprintf(line, sizeof line, "AREA|%d|%d|%u|%u\n", e.keyFrom, e.keyTo,
                          static_cast<uint16_t>(e.dkaFrom), static_cast<uint16_t>(e.dkaTo));
            text += line;
        }
        // The text moves into a Malloc block that is handed to CR_fromText and not freed here. If
        // no entry matches, the result is an empty text, not an error.
        char* result = static_cast<char*>(Malloc(text.size() + 1));
        if (!result) return 1;
        std::memcpy(result, text.c_str(), text.size() + 1);
        return CR_fromText(result);
    }
    return -1; // no action word
}

// The actions that change a table; the views are drawn again after them, the screen's picture follows its
// table at once.
bool changesTable(int argc, char** argv) {
    // Looks at the words alone, not at whether act changed anything, so a redraw may follow an
    // action that stopped early. A new action in act that changes entries needs its word here too.
    for (int i = 0; i < argc; ++i)
        for (const char* w : {"DEL", "SEL", "RGB", "SET"})
            if (argv[i] && SYSstrcasecmp(argv[i], w) == 0) return true;
    return false;
}

} // namespace

TERVALO_EXPORT CommandResult RestoreDisplaySig(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // Every entry of the screen signature as loaded goes back whole: its further key ranges and all its
    // conditions, which the entry records alone do not carry.
    DBsignaturDeleteTable(ctx, 2);
    // Slot 2 is emptied just before, so none of its former entries remains among the copied ones.
    DBsignaturCopyEntries(ctx, 3, 2);
    // Reads each parameter from table 3 and writes it to table 2, matching the slots of the
    // entries. The redraw comes last so that it shows both.
    for (int p : {522, 525, 526}) DBsetParameterValueLong(ctx, p, DBgetParameterValueLong(ctx, p, 3), 2);
    DBrequestRedraw(ctx, 1);
    return 0;
}

TERVALO_EXPORT CommandResult DisplaySignatur(int argc, char** argv, WorkFile* ctx) {
    int32_t slot = 2;
    SYShasValueSwitchLong(argc, argv, "SIGNATUR", &slot);
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "DLT", 1);
        return 0;
    }
    CommandResult r = act(ctx, argc, argv, slot);
    if (r != -1) {
        // The redraw comes after act, when the table has its new entries.
        if (changesTable(argc, argv)) DBrequestRedraw(ctx, 1);
        return r;
    }
    // No action word: action lines until an empty one.
    for (;;) {
        SYSmessageShow(ctx, "DLT", 2);
        char line[101] = "";
        IOgetText(ctx, line, sizeof line);
        if (!*line) return 0;
        // SYSparseArgs gets the address of words and may point it elsewhere, so array keeps hold
        // of the first storage and SYSfreeArgs is given both.
        char* array[50] = {};
        char** words = array;
        int n = SYSparseArgs(&words, 50, line, 0);
        // The slot stays the one of the command; a SIGNATUR switch typed in an action line is not
        // read. A line without an action word gives -1, which is dropped, and the next line is
        // asked for.
        CommandResult again = act(ctx, n, words, slot);
        // This must come before SYSfreeArgs, since it still reads the words.
        if (changesTable(n, words)) DBrequestRedraw(ctx, 1);
        SYSfreeArgs(words, n, array);
        CR_free(again);
    }
}
