// Dialog functions of the command language: filling and emptying list boxes, setting field texts and the
// command texts that fields run, checking dialog and menu entries, showing, hiding, styling and deleting
// dialogs and their fields; and the name of the active enquiry application.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"

namespace {

// The numbers of a number list "3-5,8", ranges walked from their lower to their upper end.
std::vector<int> numbers(const char* text, int capacity) {
    // Slot 0 receives how many values follow, and the values are pairs of bounds; hence 2 *
    // capacity + 1 slots for capacity ranges. With list[0] = 4 and the pairs 3,5 and 8,8 the loop
    // runs for i = 1 and i = 3 and yields 3, 4, 5, 8.
    std::vector<int32_t> list(static_cast<std::size_t>(2 * capacity + 1));
    std::vector<int> out;
    // A text that can't be converted gives an empty list, so the callers' loops over it do nothing
    // and they still return 0.
    if (SYStextToLongfield(text, list.data(), static_cast<int>(list.size())) < 0) return out;
    for (int i = 1; i + 1 <= list[0]; i += 2) {
        int lo = list[static_cast<std::size_t>(i)], hi = list[static_cast<std::size_t>(i) + 1];
        if (lo > hi) std::swap(lo, hi);
        // The limit counts the numbers of all ranges together: after 100000 the remaining ones are
        // dropped silently, so a range such as 1-2000000000 can't exhaust memory.
        for (int n = lo; n <= hi && out.size() < 100000; ++n)
            out.push_back(n);
    }
    return out;
}

// The flags of a list-box entry from "FLAGS/n" and the switch words: the high nibble an operation on the
// entry, the low bits its attributes.
uint32_t listboxFlags(int argc, char** argv) {
    int32_t initial = 0;
    uint32_t flags = SYShasValueSwitchLong(argc, argv, "FLAGS", &initial) ? static_cast<uint32_t>(initial) : 0;
    auto has = [&](const char* word) { return SYShasSwitch(argc, argv, word) != 0; };
    // Some attributes come as pairs that share one bit and differ in another: CHECK and UNCHECK
    // share 0x10, BOLD and NOTBOLD 0x80. METADATA equals the bits of UPDATE and DESELECT together,
    // so operations are values of the nibble, not independent flags.
    static const struct {
        const char* word;
        uint32_t bits;
        const char* unlessWord; // the word that overrides this one
    } kWords[] = {{"DELETE", 0x80000000u, nullptr},  {"SELECT", 0x40000000u, nullptr},
                  {"UPDATE", 0x10000000u, nullptr},  {"SORT", 0x100, nullptr},
                  {"DESELECT", 0x20000000u, nullptr}, {"METADATA", 0x30000000u, nullptr},
                  {"CHECKBOX", 4, "CHECK"},          {"CHECKED", 5, "CHECK"},
                  {"OPEN", 8, nullptr},              {"UNDEF", 7, nullptr},
                  {"CHECK", 0x11, nullptr},          {"UNCHECK", 0x10, nullptr},
                  {"UNDEFCHECK", 0x13, "UNDEF"},     {"BOLD", 0xC0, nullptr},
                  {"NOTBOLD", 0x80, nullptr},        {"DISABLED", 0x300, nullptr},
                  {"ENABLED", 0x200, nullptr}};
    // The words only add bits to FLAGS/n: UNCHECK with BOLD adds 0x10 | 0xC0 = 0xD0. CHECKBOX
    // counts only without CHECK; with both, just CHECK's 0x11 is added.
    for (const auto& w : kWords)
        if (has(w.word) && !(w.unlessWord && has(w.unlessWord))) flags |= w.bits;
    return flags;
}

} // namespace

TERVALO_EXPORT CommandResult io_fillListbox(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "io_fillListbox", 1));
        return 0;
    }
    if (argc < 2) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    std::intptr_t dialog = std::atol(argv[0]);
    std::vector<int> items = numbers(argv[1], 200);
    // A word is a text or a switch, never both: a list entry "Delete" must not turn the fill into deletions.
    std::vector<std::string> texts;
    std::vector<char*> switches;
    for (int i = 2; i < argc; ++i) {
        if (!argv[i]) continue;
        // The leading slash alone decides, so a text that starts with '/' can't become an entry.
        if (argv[i][0] == '/')
            switches.push_back(argv[i]);
        else
            texts.emplace_back(argv[i]);
    }
    int sc = static_cast<int>(switches.size());
    char** sv = switches.data();
    // ALLINONE makes one multi-line entry: "a" and "b" become "a\nb". With no texts at all it
    // still leaves one empty text for the loop below.
    if (SYShasSwitch(sc, sv, "ALLINONE")) {
        std::string all;
        for (std::size_t i = 0; i < texts.size(); ++i)
            all += (i ? "\n" : "") + texts[i];
        texts = {all};
    }
    bool itemData = SYShasSwitch(sc, sv, "ITEMDATA") != 0;
    uint32_t flags = listboxFlags(sc, sv);
    for (const std::string& t : texts) {
        std::string entry = t;
        intptr_t data = 0;
        // The number at the start becomes the entry's data and what follows the first run of
        // blanks its text: "17   Main" gives 17 and "Main". A text without a blank is skipped, and
        // one with nothing after the blanks gets an empty entry.
        if (itemData) {
            std::size_t blank = t.find(' ');
            if (blank == std::string::npos) continue;
            data = std::strtol(t.c_str(), nullptr, 10);
            entry = t.substr(t.find_first_not_of(' ', blank) == std::string::npos ? t.size()
                                                                                 : t.find_first_not_of(' ', blank));
        }
        for (int item : items)
            IOdialogAddEntry(out, dialog, item, entry.c_str(), data, flags, 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult io_emptyListbox(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    std::intptr_t dialog = std::atol(argv[0]);
    for (int item : numbers(argv[1], 200))
        IOdialogDeleteListboxEntries(out, dialog, item);
    return 0;
}

TERVALO_EXPORT CommandResult io_setDialogField(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Scriptverbs", 12, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 3) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    // Room for a single range: "3-4" addresses dialogs 3 and 4, and both get the same texts.
    std::vector<int> dialogs = numbers(argv[0], 1);
    std::vector<int> items = numbers(argv[1], 200);
    bool help = false, size = false;
    std::vector<std::string> texts;
    for (int i = 2; i < argc; ++i) {
        // Compared as whole words with their slash, so any other argument that gets here, even one
        // beginning with '/', is a text.
        if (SYSstrcasecmp(argv[i], "/CHANGEHELP") == 0) {
            help = true;
        } else if (SYSstrcasecmp(argv[i], "/CHANGESIZE") == 0) {
            size = true;
        } else {
            texts.emplace_back(argv[i]);
        }
    }
    // Help outranks size when both switches are given.
    int mode = help ? 1 : size ? 2 : 0;
    for (int dialog : dialogs) {
        // A single field takes all texts as its lines: "A" and "B" arrive as "A\r\nB"; without
        // texts it gets an empty text.
        if (items.size() == 1) {
            std::string text;
            for (std::size_t i = 0; i < texts.size(); ++i)
                text += (i ? "\r\n" : "") + texts[i];
            IOchangeDialogEntry(out, dialog, items[0], text.c_str(), mode);
        } else {
            // Texts pair with fields by position and the shorter list ends the loop: items 3-5
            // with two texts change 3 and 4 and leave 5 as it is.
            for (std::size_t i = 0; i < items.size() && i < texts.size(); ++i)
                IOchangeDialogEntry(out, dialog, items[i], texts[i].c_str(), help ? 1 : 0);
        }
    }
    return 0;
}

// The second argument selects the target: a whole number other than 0 means dialog fields,
// anything else is passed on as a menu entry's text.
TERVALO_EXPORT CommandResult io_checkDialogEntry(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "io_checkDialogEntry", 1));
        return 0;
    }
    if (argc < 3) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    long item = 0;
    if (lang::readWholeLong(argv[1], item) && item != 0) {
        std::intptr_t dialog = std::atol(argv[0]);
        // Field and state come in pairs, so a last field without a state is ignored.
        for (int i = 1; i + 1 < argc; i += 2) {
            long it = std::atol(argv[i]);
            // atol gives 0 for a word that is no number. The first field was tested above; a bad
            // later one ends the command with an error, while the pairs before it have already
            // taken effect.
            if (i > 1 && it == 0) {
                SYSerrorMessage(ctx, 412);
                return 0;
            }
            IOdialogCheckEntry(out, dialog, static_cast<int>(it), std::atoi(argv[i + 1]));
        }
        return 0;
    }
    IOmenueCheckEntry(out, std::atoi(argv[0]), argv[1], std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
    return 0;
}

TERVALO_EXPORT CommandResult DialogStatus(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "DialogStatus", 1));
        return 0;
    }
    if (argc < 1) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    static const struct {
        const char* word;
        int mode;
    } kModes[] = {{"SHOW", 1}, {"HIDE", 0}, {"TOP", 2}, {"BOTTOM", 3}, {"KILL_ON_FOCUS_LOOSE", 4}, {"TIMER", 5}};
    for (const auto& m : kModes) {
        if (SYSstrcasecmp(argv[0], m.word) != 0) continue;
        // argc counts the mode word: two arguments act on the whole dialog, three on fields of it.
        // For fields HIDE is 1 and every other word 2, unlike the modes of the table.
        if (argc == 2) {
            IOdialogShow(out, std::atol(argv[1]), m.mode);
            return 0;
        }
        if (argc != 3) return 1;
        std::intptr_t dialog = std::atol(argv[1]);
        for (int field : numbers(argv[2], 500))
            IOchangeDialogFieldStatus(out, dialog, field, m.mode == 0 ? 1 : 2);
        return 0;
    }
    if (SYSstrcasecmp(argv[0], "STYLE") == 0) {
        if (argc < 4) return 1;
        int mode = SYSstrcasecmp(argv[1], "SET") == 0     ? 1
                   : SYSstrcasecmp(argv[1], "RESET") == 0 ? 2
                   : SYSstrcasecmp(argv[1], "NEW") == 0   ? 3
                                                          : 0;
        if (!mode || argc < 4) return 1;
        // Each style gets its own parentheses: "a" and "b" become "(a)(b)".
        std::string style;
        for (int i = 4; i < argc; ++i)
            style += std::string("(") + argv[i] + ")";
        if (style.size() > 3999) style.resize(3999);
        IOchangeDialogFieldStatusEx(out, std::atol(argv[2]), std::atoi(argv[3]), mode, style.c_str());
        return 0;
    }
    if (SYSstrcasecmp(argv[0], "LIST") == 0) {
        // The status list: capacity, 1, the count, then the dialog numbers.
        std::intptr_t list[100] = {};
        list[0] = 100;
        list[1] = 1;
        IOlistDialogsStatus(out, list);
        std::string text;
        // The dialog numbers start at index 3, so at most 97 fit; the second test keeps the read
        // inside the array if the count is larger.
        for (std::intptr_t i = 0; i < list[2] && i + 3 < 100; ++i)
            text += (i ? "\n" : "") + std::to_string(static_cast<long>(list[i + 3]));
        char* t = SYSstrdup(text.c_str());
        return t ? CR_fromText(t) : 1;
    }
    return 1;
}

// The name of the active enquiry application: the part of "Auskunft.Planart" after its last point; with
// "FINENAME" every '-' in it becomes '_'.
TERVALO_EXPORT CommandResult c_activeApplication(int argc, char** argv, WorkFile* ctx) {
    char value[501] = "";
    DBgetVariableText(ctx, "Auskunft.Planart", value, "", 8, sizeof value);
    // "a.b-c" gives "b-c", and "b_c" with FINENAME. A value without a point, also an empty one,
    // gives no text.
    const char* dot = std::strrchr(value, '.');
    if (!dot) return 0;
    std::string name = dot + 1;
    if (SYShasSwitch(argc, argv, "FINENAME"))
        for (char& c : name)
            if (c == '-') c = '_';
    char* t = SYSstrdup(name.c_str());
    return t ? CR_fromText(t) : 0;
}

TERVALO_EXPORT CommandResult DeleteDialog(int argc, char** argv, WorkFile* ctx) {
    // Any count but one shows the help, so a forgotten or extra argument deletes nothing.
    if (argc != 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Scriptverbs", 11, MSG_HELP_CONSOLE);
        return 0;
    }
    IOdeleteDialog(DBgetIOpipes(ctx), std::atol(argv[0]));
    return 0;
}

// The command text that a dialog field runs: a message of the message store, or the lines that follow in the
// session input up to an end mark ("---" or ENDMARK/...), which is not kept.
TERVALO_EXPORT CommandResult io_setDialogFunction(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Scriptverbs", 15, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 2) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    std::intptr_t dialog = std::atol(argv[0]);
    int item = std::atoi(argv[1]);
    std::string command;
    bool fromMessage = false;
    const char* section = SYShasValueSwitchText(argc, argv, "MSG_NAME");
    int32_t number = 0;
    // Both MSG_NAME and MSG_NUM are needed. If the message isn't found, fromMessage stays false
    // and the lines are read from the session input instead.
    if (section && SYShasValueSwitchLong(argc, argv, "MSG_NUM", &number) > 0) {
        if (char* text = SYSmessageString(section, number, 0)) {
            command = text;
            Free(text);
            fromMessage = true;
        }
    }
    if (!fromMessage) {
        const char* mark = SYShasValueSwitchText(argc, argv, "ENDMARK");
        std::string endMark = mark ? mark : "---";
        int echo = SYShasSwitch(argc, argv, "SILENT") ? 0 : 1;
        std::vector<char> line(5000);
        for (;;) {
            // A text whose end mark never comes is not half taken: the field keeps its command.
            if (IOgetRawInput(out, line.data(), static_cast<int>(line.size()), echo) < 0) {
                SYSmessageEx(ctx, "Scriptverbs", 13, MSG_ERROR, nullptr, endMark.c_str());
                return 1;
            }
            // The whole line must equal the mark, including case and blanks; "--- " is still
            // command text.
            if (endMark == line.data()) break;
            command += line.data();
            command += '\n';
        }
        // Each line was stored with a '\n', so the last character is the one to drop: "a\nb\n"
        // becomes "a\nb". A text from the message store isn't touched.
        if (SYShasSwitch(argc, argv, "NO_LAST_CR") && !command.empty()) command.pop_back();
    }
    IOchangeDialogFunction(out, dialog, item, command.c_str(), SYShasSwitch(argc, argv, "APPEND") ? 1 : 0);
    return 0;
}
