// Small commands that scripts and dialogs use: the name of the command file being read and a variant of it, a
// stop-watch, the accepted no-op, the fields of the symbol dialog and button grids, character boxes of texts,
// memory figures, object counts, the virtual flag of a segment, a colour ramp and the symbol name look-up,
// and for developers the rights a user holds in a plan folder and the control-id cache of the dialogs.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "class_model.h"
#include "core.h"

namespace {

// The text is duplicated because `s` is often a temporary of the caller; when no copy can be made
// the command answers 1 instead.
CommandResult textResult(const std::string& s) {
    char* t = SYSstrdup(s.c_str());
    return t ? CR_fromText(t) : 1;
}

// The stop-watch of CurrentTime, shared by the sessions of the process; meant for the main thread.
bool g_timerStarted = false;
// Holds a meaningful time only once g_timerStarted is true; CurrentTime sets both together.
std::chrono::steady_clock::time_point g_timerStart;

// Expands "%k" (one or two digits) to word k of a data word; a number beyond the words keeps its digits.
std::string spec_expandButtonTemplate(const std::vector<std::string>& words, const char* tmpl) {
    std::string out;
    // The limit is tested before each step, and a single inserted word can overshoot it, which is
    // why the result is cut once more at the end.
    for (const char* p = tmpl; *p && out.size() < 19999; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (!p[1]) {
            out += '%';
            break;
        }
        // A percent sign before anything but a digit is copied together with that character, so
        // "%%1" stays "%%1" and its 1 is not taken as a word number.
        if (!std::isdigit(static_cast<unsigned char>(p[1]))) {
            out += p[0];
            out += p[1];
            ++p;
            continue;
        }
        // Two digits are taken whenever they are there: "%12" means word 12, not word 1 followed
        // by a 2. To put a digit after a word, write "%012", which gives word 1 and then "2". With
        // too few words "%12" becomes "12", without the percent sign.
        int digits = std::isdigit(static_cast<unsigned char>(p[2])) ? 2 : 1;
        std::string number(p + 1, static_cast<size_t>(digits));
        size_t k = static_cast<size_t>(std::atoi(number.c_str()));
        if (k < words.size())
            out += words[k];
        else
            out += number;
        // Steps over the digits; the loop's own increment then steps over the percent sign.
        p += digits;
    }
    if (out.size() > 19999) out.resize(19999);
    return out;
}

// The numbers of a list switch value ("10,19,30,30").
std::vector<int> numberList(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p && out.size() < 100;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // Nothing was read at this place, so one character is skipped as a separator. A minus sign
        // belongs to the number after it: "10-19" gives 10 and -19, not a range.
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(static_cast<int>(v));
        p = end;
    }
    return out;
}

// The five points of the character box of a text: corner 1 starts the string, corners 2 to 4 and corner 1
// again follow with straight lines.
bool spec_addCharBox(DBString* string, DBText* text) {
    TextSettings ts{};
    if (DBreturnTextSettings(text, &ts, 2) != 0) return false;
    for (int i = 0; i <= 4; ++i) {
        // The index wraps, so the fifth point is corner 1 again and closes the box.
        const TextCorner& c = ts.corner[i % 4];
        const double xyz[3] = {c.x, c.y, 0};
        // The first point is added with type 3 and the rest with type 1. A failure ends the box at
        // once; the caller learns of it through the false.
        if (!DBaddPointExisting(string, xyz, i == 0 ? 3 : 1, 0, 0, 0)) return false;
    }
    return true;
}

// The new object gets one key, read from the variable "KEY" at each call, so a script can change
// it between two commands.
DBObject* newBoxObject(WorkFile* ctx, DBPlan* plan) {
    int16_t key = static_cast<int16_t>(DBgetVariableLong(ctx, "KEY", 10, 8));
    return DBaddObject(plan, &key, 1);
}

// Adds one string with the box of `text` to `target`. The drawing numbers come from the variables
// "DKY" and "DKA", not from the text itself. False means that the string or one of its points
// could not be made.
bool addBox(WorkFile* ctx, DBObject* target, DBText* text) {
    int dky = static_cast<int>(DBgetVariableLong(ctx, "DKY", 10, 8));
    int dka = static_cast<int>(DBgetVariableLong(ctx, "DKA", 0, 8));
    DBString* s = DBaddString(target, 0, dky, dka);
    return s && spec_addCharBox(s, text);
}

} // namespace

TERVALO_EXPORT CommandResult GetCommandName(int argc, char** argv, WorkFile* ctx) {
    int level = argc > 0 ? static_cast<int>(std::strtol(argv[0], nullptr, 10)) : 0;
    char* name = nullptr;
    // Without a name for that level the answer is a plain 0 and not an empty text. The name found
    // goes into the result directly, without the copy that textResult makes.
    if (IOinputName(DBgetIOpipes(ctx), level, 0, &name) != 0 || !name) return 0;
    return CR_fromText(name);
}

// Drops the folder of a command file name and puts argv[1] before its extension. "@cmds/plot.cmd"
// with "_2" is cut to "plot.cmd", gets its "@" back and becomes "@plot_2.cmd"; without a dot the
// addition goes to the end.
TERVALO_EXPORT CommandResult ModifyCommandName(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 0;
    std::string path = argv[0];
    std::string name = path;
    // Each round cuts after the last separator of its kind in what is left, so the outcome is the
    // part after the last separator of any of the three kinds.
    for (char separator : {';', '\\', '/'}) {
        size_t at = name.rfind(separator);
        if (at != std::string::npos) name.erase(0, at + 1);
    }
    std::string result = (path[0] == '@' && name[0] != '@') ? "@" + name : name;
    size_t dot = result.rfind('.');
    if (dot != std::string::npos)
        result.insert(dot, argv[1]);
    else
        result += argv[1];
    return textResult(result);
}

TERVALO_EXPORT CommandResult CurrentTime(int argc, char** argv, WorkFile*) {
    auto now = std::chrono::steady_clock::now();
    // The first call starts the watch by itself, and like a call with RESET it answers 0.000000.
    // The steady clock keeps the seconds unaffected by changes of the system time.
    if (!g_timerStarted || SYShasSwitch(argc, argv, "RESET")) {
        g_timerStarted = true;
        g_timerStart = now;
    }
    char text[100];
    std::snprintf(text, sizeof text, "%lf", std::chrono::duration<double>(now - g_timerStart).count());
    return textResult(text);
}

TERVALO_EXPORT CommandResult ClearWorkspace(int, char**, WorkFile*) {
    return 0;
}

TERVALO_EXPORT CommandResult Symbolgroesse_berechnen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) return 0;
    // argv[3] is the object's second number and argv[4] the name of its plan in segment 65534. The
    // first three arguments are not read but have to be there, since the positions are fixed.
    uint32_t number = static_cast<uint32_t>(std::atoi(argv[3]));
    DBSegment* seg = DBsegmentFromID(ctx, 65534);
    DBPlan* plan = seg ? classmodel::cls_findPlanByName(seg, argv[4]) : nullptr;
    if (!plan) return 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        if (os.idSecond != number) continue;
        IOPipes* pipes = DBgetIOpipes(ctx);
        // An object whose xmax lies below its xmin has no extent and gives 0 for both sizes.
        long width = os.xmax >= os.xmin ? static_cast<long>(os.xmax - os.xmin) : 0;
        long height = os.xmax >= os.xmin ? static_cast<long>(os.ymax - os.ymin) : 0;
        IOchangeDialogEntry(pipes, 500, 115, "", 0);
        IOchangeDialogEntry(pipes, 500, 116, "", 0);
        // The height goes into field 115 and the width into field 116.
        IOchangeDialogEntry(pipes, 500, 115, std::to_string(height).c_str(), 0);
        IOchangeDialogEntry(pipes, 500, 116, std::to_string(width).c_str(), 0);
        break;
    }
    return 0;
}

TERVALO_EXPORT CommandResult DialogButtonArray(int argc, char** argv, WorkFile* ctx) {
    // Words before DATASTART are switches, words after it are button data. The switch look-ups get
    // switchCount instead of argc, so a data word that resembles a switch is not taken for one.
    int switchCount = argc;
    for (int i = 0; i < argc; ++i)
        if (SYSstrcasecmp(argv[i], "DATASTART") == 0 || SYSstrcasecmp(argv[i], "/DATASTART") == 0) {
            switchCount = i;
            break;
        }
    if (SYShasSwitch(switchCount, argv, "HELP"))
        SYSmessageEx(ctx, "DialogButtonArray", 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xA0);
    int32_t dialog = 0;
    if (SYShasValueSwitchLong(switchCount, argv, "ID", &dialog) <= 0) {
        SYSmessageEx(ctx, "ButtonArray", 1, 3);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The numbers are pairs of first and last field: "10,19,30,30" sets fields 10 to 19 and field
    // 30 to status 1, and an odd number at the end is ignored. This happens before the grid
    // switches are read, so HIDE takes effect even when ROWS, COLUMNS or STARTID is missing.
    if (const char* hide = SYShasValueSwitchText(switchCount, argv, "HIDE")) {
        std::vector<int> n = numberList(hide);
        for (size_t i = 0; i + 1 < n.size(); i += 2)
            for (int field = n[i]; field <= n[i + 1]; ++field) IOchangeDialogFieldStatus(pipes, dialog, field, 1);
    }
    int32_t rows = 0, columns = 0, start = 0;
    if (SYShasValueSwitchLong(switchCount, argv, "ROWS", &rows) <= 0 ||
        SYShasValueSwitchLong(switchCount, argv, "COLUMNS", &columns) <= 0 ||
        SYShasValueSwitchLong(switchCount, argv, "STARTID", &start) <= 0) {
        SYSmessageEx(ctx, "ButtonArray", 2, 3);
        return 1;
    }
    const char* label = SYShasValueSwitchText(switchCount, argv, "LABEL");
    const char* exec = SYShasValueSwitchText(switchCount, argv, "EXEC");
    // Starts after the DATASTART word itself. Without that word switchCount equals argc and the
    // loop does not run.
    for (int i = switchCount + 1; i < argc; ++i) {
        char* fixed[16];
        char** parts = fixed;
        int n = SYSparseArgs(&parts, 100, argv[i], 1);
        // The parts are copied, so the templates below can use them after SYSfreeArgs has released
        // the originals.
        std::vector<std::string> words(parts, parts + (n > 0 ? n : 0));
        SYSfreeArgs(parts, n, fixed);
        if (words.size() < 2) continue;
        int row = std::atoi(words[0].c_str()), column = std::atoi(words[1].c_str());
        // Rows and columns count from 1 and the fields run row by row: with STARTID 100 and
        // COLUMNS 5, row 2 and column 3 give 100 + 2 + 5 = 107.
        int field = start + (column - 1) + (row - 1) * columns;
        // Status 2 is set after the HIDE ranges, so a script can hide the whole grid and bring
        // back just the fields that have data.
        IOchangeDialogFieldStatus(pipes, dialog, field, 2);
        // Words 0 and 1 are the row and column, so the caller's own values start at "%2".
        if (label) IOchangeDialogEntry(pipes, dialog, field, spec_expandButtonTemplate(words, label).c_str(), 0);
        if (exec) IOchangeDialogFunction(pipes, dialog, field, spec_expandButtonTemplate(words, exec).c_str(), 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult CreateCharBox(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CharBox", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    bool one = SYShasSwitch(argc, argv, "ONE"), makeNew = SYShasSwitch(argc, argv, "NEW");
    // Without SELECTIONLIST the open element has to be a text. Its box goes into the object that
    // owns it, or into a new object with NEW.
    if (!SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        DBText* text = DBcast<DBText>(DBgetOpenElement(ctx));
        if (!text) {
            SYSerrorMessage(ctx, 110);
            return 1;
        }
        DBObject* target = makeNew ? newBoxObject(ctx, plan) : DBownerOfElement(text);
        if (!target) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT_CREATED);
            return 1;
        }
        return addBox(ctx, target, text) ? 0 : 1;
    }
    // Zero means no filter, which is also what a missing switch leaves here.
    int32_t dkyFilter = 0, dkaFilter = 0;
    SYShasValueSwitchLong(argc, argv, "DKY", &dkyFilter);
    SYShasValueSwitchLong(argc, argv, "DKA", &dkaFilter);
    DBObject* target = nullptr;
    // The boxes of one run are collected first: new objects of the open plan may themselves be selected.
    std::vector<DBObject*> selected;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) selected.push_back(o);
    for (DBObject* o : selected) {
        // With NEW, each selected object gets a new object for its boxes unless ONE keeps the
        // first one for the whole run. Without NEW the next line overrides both, and the boxes go
        // into the selected object itself.
        if (!one) target = nullptr;
        if (!makeNew) target = o;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            if ((dkyFilter && ts.dky != dkyFilter) || (dkaFilter && ts.dka != dkaFilter)) continue;
            // The new object is made only when a text passes the filters, so a selected object
            // without a matching text leaves no empty object behind.
            if (!target && !(target = newBoxObject(ctx, plan))) {
                SYSerrorMessage(ctx, ERR_NO_OBJECT_CREATED);
                return 1;
            }
            // Stops at the first failure; boxes made before it stay in the plan.
            if (!addBox(ctx, target, t)) return 1;
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult memdump(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "memdump", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 1) {
        MemDump(nullptr);
        return 0;
    }
    MemDumpRecord r{};
    MemDump(&r);
    // A word that matches none of the names below is answered with an empty text, not with an
    // error number.
    double value;
    if (SYSstrcasecmp(argv[0], "VIRTUAL") == 0)
        value = static_cast<double>(r.virtualBytes);
    else if (SYSstrcasecmp(argv[0], "PHYSICAL") == 0)
        value = static_cast<double>(r.residentBytes);
    else if (SYSstrcasecmp(argv[0], "USED") == 0)
        value = static_cast<double>(r.allocatedBytes);
    else if (SYSstrcasecmp(argv[0], "FREE") == 0)
        value = static_cast<double>(r.virtualBytes) + static_cast<double>(r.freeHeapBytes);
    else
        return textResult("");
    char text[64];
    // No decimals and no exponent, so scripts get a plain whole number even for large sizes.
    std::snprintf(text, sizeof text, "%.0f", value);
    return textResult(text);
}

TERVALO_EXPORT CommandResult CountAllObjects(int argc, char** argv, WorkFile* ctx) {
    int number = argc > 0 ? std::atoi(argv[0]) : 0;
    // A missing or unreadable number becomes 0 and is not looked up. The command then answers the
    // number 0, whereas an existing segment without objects gives the text "0".
    DBSegment* seg = number ? DBsegmentFromID(ctx, number) : nullptr;
    if (!seg) return 0;
    int n = 0;
    for (DBObject* o = DBfirstObjectOfSegmentFlagged(seg, 0, 0); o; o = DBnextObjectOfSegmentFlagged(o, 0, 0)) ++n;
    return textResult(std::to_string(n));
}

TERVALO_EXPORT CommandResult SegmentSetVirtuel(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 0;
    DBSegment* seg = DBsegmentFromID(ctx, std::atoi(argv[0]));
    if (!seg) return 0;
    SegmentSettings ss{};
    // The current settings are read first, so the record passed back differs from the segment only
    // in the virtual flag.
    DBreturnSegmentSettings(seg, &ss);
    // Only a number other than 0 switches the flag on; a word such as "on" is read as 0 and
    // switches it off.
    ss.isVirtual = std::atoi(argv[1]) != 0 ? 1 : 0;
    DBmodifySegmentSettings(seg, SGM_VIRTUAL, &ss);
    return 0;
}

TERVALO_EXPORT CommandResult RainbowColor(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "RainbowColor", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    double v = std::strtod(argv[0], nullptr);
    // The ramp is shifted so that 0.3 is red.
    double h = v < 0.3 ? v * 2 * (1.0 / 3) + 0.8 : v - 0.3;
    // All three parts stay 0, which is black, when h is negative, that is for values below -1.2.
    double red = 0, green = 0, blue = 0;
    if (h >= 0) {
        // The ramp has six sections; in each, one part is full, one is 0 and one changes with f.
        // The value 0.8 gives h = 0.5, section 3 and f = 0: green and blue full, colour 65535.
        // Values just below 0.3 bring h close to 1 and so approach red from the other side.
        int k = static_cast<int>(h * 6);
        // At h = 1, the value 1.3, the section would be 6. Held at 5 it gives f = 1 and blue 0,
        // which is red again.
        if (k > 5) k = 5;
        double f = h * 6 - k;
        switch (k) {
        case 0: red = 1, green = f; break;
        case 1: red = 1 - f, green = 1; break;
        case 2: green = 1, blue = f; break;
        case 3: green = 1 - f, blue = 1; break;
        case 4: red = f, blue = 1; break;
        default: red = 1, blue = 1 - f; break;
        }
    }
    // Packed as 0xRRGGBB with the fractions cut off; red alone gives 255 * 65536 = 16711680.
    long colour = static_cast<long>(red * 255) * 65536 + static_cast<long>(green * 255) * 256 +
                  static_cast<long>(blue * 255);
    return textResult(std::to_string(colour));
}

// Takes the same five arguments and finds the object in the same way as Symbolgroesse_berechnen,
// so a change to that look-up concerns both.
TERVALO_EXPORT CommandResult Listbox_Auswahl(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) return 0;
    uint32_t number = static_cast<uint32_t>(std::atoi(argv[3]));
    DBSegment* seg = DBsegmentFromID(ctx, 65534);
    DBPlan* plan = seg ? classmodel::cls_findPlanByName(seg, argv[4]) : nullptr;
    if (!plan) return 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        if (os.idSecond != number) continue;
        IOPipes* pipes = DBgetIOpipes(ctx);
        IOchangeDialogEntry(pipes, 500, 110, "", 0);
        IOchangeDialogEntry(pipes, 500, 110, "noch leer", 0);
        break;
    }
    return 0;
}

TERVALO_EXPORT CommandResult Absturz(int, char**, WorkFile*) {
    return 0;
}

namespace {

// A message of the section as a text (empty when the store has none); only fetched, never shown: the dump
// prints each line whole itself.
std::string messageText(WorkFile*, const char* section, int number) {
    char* t = SYSmessageString(section, number, 1);
    // Copied before the text from the message store is released on the next line.
    std::string s = t ? t : "";
    Free(t);
    return s;
}

std::string processUser() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[1024];
    // The name points into the local buffer, so it is copied before returning. The effective user
    // counts, and a user without an entry or a failed look-up gives an empty name.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name).substr(0, 100);
    return "";
}

// Prints the rights a user holds in a plan folder in the lists of a rights record. Our rights come from the
// rules of the folder's "rechte.conf": one rule decides for the user, and that is the one entry of the list
// of named entries; the lists of groups, ranges and numbers that such rules do not have are printed empty,
// each with a line saying why.
void spec_dumpAccessRights(WorkFile* ctx, const AccessRightsRecord* record, const std::string& folder,
                           const std::string& user) {
    IOPipes* out = DBgetIOpipes(ctx);
    const char* section = "DumpAccessRights";
    // The messages go through "%s", so a percent sign in a message text is printed and not taken
    // as a format.
    auto line = [&](int number) { IOwprintf(out, "%s\n", messageText(ctx, section, number).c_str()); };
    // Without a record message 7 is the whole output.
    if (!record) {
        line(7);
        return;
    }
    line(8);
    line(28);
    line(9);
    line(29);
    line(10);
    // Each line is printed whole.
    std::string entry = folder + ": (";
    // The order is tied to the message numbers: read is message 11, write 12, delete 13 and quiet
    // 14. A right added or moved here needs its message at the matching place.
    const uint8_t bits[] = {RIGHT_READ, RIGHT_WRITE, RIGHT_DELETE, RIGHT_QUIET};
    for (int i = 0; i < 4; ++i)
        if (record->fileRights & bits[i]) entry += " " + messageText(ctx, section, 11 + i);
    entry += " )";
    // The user part is left out when neither an argument nor the system gave a name.
    if (!user.empty()) entry += " " + messageText(ctx, section, 17) + " " + user;
    IOwprintf(out, "%s\n", entry.c_str());
    IOwprintf(out, "%s ( %s )\n", messageText(ctx, section, 18).c_str(),
              messageText(ctx, section, 19).c_str());
    line(30);
    line(22);
    line(31);
}

} // namespace

TERVALO_EXPORT CommandResult DumpAccessRights(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DumpAccessRights", 27, MSG_HELP_CONSOLE);
        return 1;
    }
    // A missing or empty second argument means the user the program runs as.
    std::string user = argc > 1 && argv[1] && *argv[1] ? argv[1] : processUser();
    AccessRightsRecord* record = SYSparseRights(ctx, argv[0], user.c_str());
    spec_dumpAccessRights(ctx, record, argv[0], user);
    // The record is released here and not in the dump, which only reads it.
    SYSfreeRights(record);
    return 0;
}

TERVALO_EXPORT CommandResult IdControl(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0] || !*argv[0]) {
        SYSmessageEx(ctx, "ID", 3, MSG_CONSOLE);
        return 0;
    }
    if (SYSstrcasecmp(argv[0], "HELP") == 0) {
        SYSmessageEx(ctx, "ID", 3, MSG_HELP_CONSOLE);
        return 0;
    }
    CommandResult r = DBcontrolIDcache(argv[0], 1);
    // The cache answers either a text or a number, and each has its own message. The text is
    // released only after the message has used it, because this command returns 0 and does not
    // pass the result on.
    if (CR_isText(r)) {
        SYSmessageEx(ctx, "ID", 1, MSG_CONSOLE, nullptr, argv[0], CR_text(r));
        Free(const_cast<char*>(CR_text(r)));
    } else {
        SYSmessageEx(ctx, "ID", 2, MSG_CONSOLE, nullptr, argv[0], static_cast<long>(r));
    }
    return 0;
}
