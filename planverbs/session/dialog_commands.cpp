// Dialog commands: MakeDialogBox and MakeDialogBoxFromFile show dialogs of the definitions, DialogFromFile
// shows a push-button dialog of a ".dlg" file, ModifyDialogMessage edits a stored definition line by line.
//
// A shown dialog runs its start commands and is then answered from the session input (the lines after the
// command), until a push button or an empty line closes it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "support/files.h"
#include "session/dialog_builder.h"
#include "session/view_support.h"

using namespace planverbs::dialogs;

namespace {

// Bounds how many dialogs one command can combine. The limit is compared with the dialogs built so
// far, so numbers whose definition could not be built do not use it up.
constexpr int kMaxDialogs = 100;

// Number and name of a dialog that went into the shown text. Both are kept because the section of
// its start command is put together from them after the text has been built.
struct BuiltDialog {
    int number;
    std::string name;
};

// Cuts at each separator and keeps empty items, so "1,,3" gives "1", "" and "3". Null or empty
// text gives one empty item, which is why callers may read element 0 without checking the size.
std::vector<std::string> splitList(const char* text, char separator) {
    std::vector<std::string> out;
    std::string item;
    for (const char* p = text ? text : "";; ++p) {
        if (!*p || *p == separator) {
            out.push_back(item);
            item.clear();
            if (!*p) break;
        } else {
            item += *p;
        }
    }
    return out;
}

// A dialog number: a positive decimal integer; 0 when the text is not one.
int dialogNumber(const std::string& text) {
    const char* s = text.c_str();
    while (*s == ' ')
        ++s;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // The whole text must be used up by the number: "12" gives 12, while "12a", "12 ", "0", "-3"
    // and an empty list item all give 0, which callers treat as an error.
    if (end == s || *end || v <= 0 || v > 0x7FFFFFFF) return 0;
    return static_cast<int>(v);
}

// The identifier of "ID/": a live handle or a plain number; none given: `fallback`.
DialogId identifier(int argc, char** argv, DialogId fallback) {
    DBItem* handle = nullptr;
    // The handle form is tried first, and its pointer value itself becomes the identifier. Only
    // when there is no handle is the switch read as text.
    if (SYShasValueSwitchPointer(argc, argv, "ID", &handle) && handle)
        return reinterpret_cast<DialogId>(handle);
    const char* v = SYShasValueSwitchText(argc, argv, "ID");
    if (!v) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    // A number counts only when it fills the whole value; "12x" falls back like a missing switch.
    return (end != v && !*end) ? static_cast<DialogId>(n) : fallback;
}

// Button arrays of "BUTTONARRAY": seven values each (x, y, width, height, first number, columns, rows).
void addButtonArrays(int argc, char** argv, MemText* text, int dialogHeight) {
    int16_t entries[100];
    if (!SYShasValueSwitchShortfield(argc, argv, "BUTTONARRAY", entries, 100)) return;
    std::vector<int> values;
    // Element 0 holds the length and the values sit at the odd positions, so one array needs a
    // length of at least 14 (positions 1 to 13). The 100 elements give at most 50 values, enough
    // for seven complete arrays.
    for (int i = 1; i + 1 <= entries[0] && i < 100; i += 2)
        values.push_back(entries[i]);
    // Only complete groups of seven are used; with 10 values the last three are ignored.
    for (std::size_t a = 0; a + 7 <= values.size(); a += 7)
        dlg_addButtonArray(text, values[a], values[a + 1], values[a + 2], values[a + 3], values[a + 4],
                           values[a + 5], values[a + 6], dialogHeight);
}

// Prints the text as a whole for a verbose call and once more in pieces under the debug flag. It
// must run before showAndAnswer, which releases the text.
void printDialogText(WorkFile* ctx, const MemText& text, bool verbose, bool deciphered) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // A deciphered definition is never printed.
    if (deciphered || !text.text) return;
    if (verbose) IOwprintf(pipes, "%s\n", text.text);
    if (SYSglobalFlag(GF_DEBUG)) {
        std::size_t n = std::strlen(text.text);
        // Each call prints at most 100 characters, so a text of 250 goes out as 100, 100 and 50,
        // with a single line end after the last piece.
        for (std::size_t i = 0; i < n; i += 100)
            IOwprintf(pipes, "%.100s", text.text + i);
        IOwprintf(pipes, "\n");
    }
}

// The command's words behind "/Userparams", which its start commands see as variables.
struct UserParams {
    int argc = 0;
    char** argv = nullptr;
    // For the words "12 Title /Userparams a b" the switch stands at 3 and this is 4, so the
    // variables are ARG4 = "a" and ARG5 = "b", with ARGC = 5. Positions count from the start of
    // the command, not from the switch.
    int first = 0; // 1-based position of the first word after the switch; 0 without the switch
};

void setVariable(DBObject* block, const std::string& name, const std::string& value) {
    // The length passed includes the terminating zero, hence the size plus one.
    DBfindChangeInfoElement(block, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1), 1);
}

// Runs the start command (message 0 of the dialog's command section) of a built dialog; with user parameters
// inside a variable block of "ARGC" (the command's word count) and "ARG<position>" for each word.
void runStartCommand(WorkFile* ctx, const BuiltDialog& d, const char* messageFile, const UserParams& params) {
    // For name "Dialog" and number 12 the section is "DialogExec_12". A dialog without such a
    // message simply has no start command.
    std::string section = d.name + "Exec_" + std::to_string(d.number);
    char* command = messageFile ? SYSmessageStringFromFile(messageFile, section.c_str(), 0, 0)
                                : SYSmessageString(section.c_str(), 0, 0);
    if (!command) return;
    if (getEcho(ctx) & ECHO_VERBOSE)
        SYSmessageEx(ctx, "Dialog", 2, MSG_REPORT, nullptr, static_cast<const char*>(command));
    DBenterDatabase(ctx, 0);
    DBObject* block = nullptr;
    if (params.first) {
        // The block has to exist before the sequence is dispatched so that the commands can find
        // the variables. It is deleted again before the database is left, which limits the
        // variables to this one start command.
        block = DBmakeBlock(ctx, 2);
        if (block) {
            setVariable(block, "ARGC", std::to_string(params.argc));
            // When the switch is the last word, `first` is greater than `argc`: the loop adds
            // nothing and the block holds only ARGC.
            for (int i = params.first; i <= params.argc; ++i)
                setVariable(block, "ARG" + std::to_string(i), params.argv[i - 1]);
        }
    }
    // A command text that gives no sequence is skipped, yet the clean-up below still runs. The
    // result of the dispatch belongs to this function and is released at once.
    if (RawRecord* sequence = IOstringToCmd(command)) CR_free(SYSdispatchBefehlsSequenzCMD(ctx, sequence));
    Free(command);
    if (block) DBdeleteObjectReal(block);
    DBleaveDatabase(ctx, 0);
}

// Shows a built dialog text, runs the start commands and, unless the caller fills the dialog first, answers
// it from the input.
void showAndAnswer(WorkFile* ctx, MemText& text, const char* title, const char* help, int x, int y, int width,
                   int height, DialogId id, int owner, const std::vector<BuiltDialog>& built,
                   const char* messageFile, const UserParams& params, bool answer = true) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    int shown = IOdialog(pipes, text.text, title, help, x, y, width, height, id, owner);
    // The text is released whether or not the dialog could be shown, so callers must neither use
    // nor release it after this call.
    SYSmemMerkerRemove(&text);
    // Without a shown dialog the start commands have nothing to work on, so neither they nor the
    // answering loop run.
    if (shown != 0) return;
    // Start commands run in the order the dialogs were built, and before any input is read, so
    // they can prepare the controls first.
    for (const auto& d : built)
        runStartCommand(ctx, d, messageFile, params);
    if (answer) IOdialogRun(pipes, id);
}

// The command's own words: those in front of "/Userparams".
int ownWords(int argc, char** argv) {
    // The switch position counts from 1, so the words in front of it number one less. Passing this
    // count instead of `argc` keeps a user parameter from being taken for the title.
    int at = SYShasSwitch(argc, argv, "Userparams");
    return at ? at - 1 : argc;
}

UserParams userParams(int argc, char** argv) {
    int at = SYShasSwitch(argc, argv, "Userparams");
    return UserParams{argc, argv, at ? at + 1 : 0};
}

// Adds a button at x 3000, 10 by 10 in size and without WS_VISIBLE, that carries the command of
// message 10 of "DialogDefineDefaults". It is meant for dialogs whose builder result does not
// report a close control of their own.
void addDefaultControl(MemText* text) {
    char* command = SYSmessageString("DialogDefineDefaults", 10, 0);
    // Room is made for the command, whose length varies, plus 1000 characters for the rest of the
    // button's text. A missing message counts as an empty command.
    SYSmemMerkerAssertFree(text, (command ? std::strlen(command) : 0) + 1000);
    IOdialogButton(text, "", 3000, 100, 10, 10, -4, command ? command : "", "BS_PUSHBUTTON | WS_CHILD",
                   nullptr);
    Free(command);
}

} // namespace

namespace planverbs::dialogs {

// Builds every listed dialog into one text, closes that text and hands it to showAndAnswer.
// Answers 0 when done or suppressed, 1 for help or a missing number, 2 for a bad number, and
// otherwise the builder's result for the first dialog. A dialog that cannot be shown does not
// change the 0.
int dlg_makeDialogBox(WorkFile* ctx, int argc, char** argv, bool answer) {
    if (argc < 1) return 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MakeDialogBox", 1, planverbs::views::helpStyle(ctx));
        return 1;
    }
    int32_t ownerValue = 0;
    int owner = SYShasValueSwitchLong(argc, argv, "OWNER", &ownerValue) > 0
                    ? ownerValue
                    : DBgetVariableLong(ctx, "System.DialogRoot", -2, 8);
    const char* numbersText = SYSgetNormalArg(argc, argv, 1);
    if (!numbersText) return 1;
    std::vector<std::string> numberList = splitList(numbersText, ',');
    const char* namesText = SYShasValueSwitchText(argc, argv, "NAME");
    std::vector<std::string> names =
        namesText ? splitList(namesText, ',') : std::vector<std::string>{"Dialog"};

    // The first number is checked ahead of the loop because it also selects the suppression
    // setting and serves as the default identifier.
    int first = dialogNumber(numberList[0]);
    if (!first) {
        SYSmessageEx(ctx, "MakeDialogBox", 2, MSG_ERROR, nullptr, numberList[0].c_str());
        return 2;
    }
    // Only the first number decides: for "12,13" the setting ending in "Dialog.12" suppresses the
    // whole combined dialog, and this counts as success.
    if (SYShasSwitch(argc, argv, "OPTIONAL") &&
        DBgetVariableLong(ctx, ("SYSTEM.WarningSupressPerm.Dialog." + std::to_string(first)).c_str(), 0, 8) !=
            0)
        return 0;

    MemText text{};
    char title[300] = "";
    int x = 0, y = 0, width = 0, height = 0, deciphered = 0;
    bool ownClose = false;
    std::vector<BuiltDialog> built;
    std::string name = "Dialog";
    for (std::size_t i = 0; i < numberList.size(); ++i) {
        // A malformed number anywhere in the list ends the command and drops what was built so
        // far, unlike a valid number whose definition cannot be built, which is only left out
        // further down.
        int n = dialogNumber(numberList[i]);
        if (!n) {
            SYSmessageEx(ctx, "MakeDialogBox", 2, MSG_ERROR, nullptr, numberList[i].c_str());
            SYSmemMerkerRemove(&text);
            return 2;
        }
        // An empty or missing name repeats the previous one: numbers "1,2,3,4" with names "A,,C"
        // are built as A, A, C and C.
        if (i < names.size() && !names[i].empty()) name = names[i];
        if (built.size() >= kMaxDialogs) {
            SYSmessageEx(ctx, "MakeDialogBox", 3, MSG_WARNING, nullptr, n);
            continue;
        }
        char ownTitle[300] = "";
        int bx = 0, by = 0, bw = 0, bh = 0;
        // The first dialog starts the text and later ones add their controls to it. Title and
        // measures go into locals, so a later dialog cannot overwrite those of the first.
        int r = built.empty() ? dlg_buildDialog(ctx, &text, name.c_str(), n, ownTitle, &bx, &by, &bw, &bh, 0,
                                                nullptr, &deciphered, nullptr, 1)
                              : dlg_buildDialog(ctx, &text, name.c_str(), n, ownTitle, &bx, &by, &bw, &bh, 0,
                                                nullptr, &deciphered, nullptr, 2);
        // One dialog with its own close control is enough to drop the default button for the whole
        // combination.
        if (r == BuiltOwnClose) ownClose = true;
        if (r != Built && r != BuiltOwnClose) {
            // A later dialog of a combined list that cannot be built is left out.
            if (built.empty()) {
                SYSmemMerkerRemove(&text);
                return r;
            }
            continue;
        }
        // Title, position and size of the shown dialog come from the first definition alone; later
        // ones contribute controls only.
        if (built.empty()) {
            SYSstrlcpy(title, ownTitle, sizeof title);
            x = bx;
            y = by;
            width = bw;
            height = bh;
        }
        built.push_back({n, name});
    }

    // Further controls must go in before the frame is ended, and the frame before the dialog text.
    addButtonArrays(argc, argv, &text, height);
    if (!ownClose) addDefaultControl(&text);
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    printDialogText(ctx, text, SYShasSwitch(argc, argv, "VERBOSE") != 0, deciphered != 0);

    DialogId id = identifier(argc, argv, first);
    if (const char* t = SYSgetNormalArg(ownWords(argc, argv), argv, 2)) SYSstrlcpy(title, t, sizeof title);
    int32_t v = 0;
    if (SYShasValueSwitchLong(argc, argv, "XPOS", &v) > 0) x = v;
    if (SYShasValueSwitchLong(argc, argv, "YPOS", &v) > 0) y = v;
    // Must follow YPOS, since it shifts whichever position is then in force: with y 500 and height
    // 200 the dialog is placed at 300.
    if (SYShasSwitch(argc, argv, "REF_OL")) y -= height;
    showAndAnswer(ctx, text, title, "", x, y, width, height, id, owner, built, nullptr,
                  userParams(argc, argv), answer);
    return 0;
}

} // namespace planverbs::dialogs

TERVALO_EXPORT CommandResult MakeDialogBox(int argc, char** argv, WorkFile* ctx) {
    return dlg_makeDialogBox(ctx, argc, argv, true);
}

// Works like dlg_makeDialogBox for a single dialog whose definition and start command both come
// from the given file. The number is taken from the file name, the "NAME" value is used whole
// instead of as a list, and no default button is added.
TERVALO_EXPORT CommandResult MakeDialogBoxFromFile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MakeDialogBox", 1, planverbs::views::helpStyle(ctx));
        return 1;
    }
    int32_t ownerValue = 0;
    int owner = SYShasValueSwitchLong(argc, argv, "OWNER", &ownerValue) > 0
                    ? ownerValue
                    : DBgetVariableLong(ctx, "System.DialogRoot", -2, 8);
    const char* file = SYSgetNormalArg(argc, argv, 1);
    if (!file) return 1;
    // The number begins at the first digit of the file's own name.
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    // For "menus2/box12.txt" the directory is passed over first, so its 2 does not count, and the
    // search stops at "12.txt", which reads as 12. A name without digits runs to its end, reads as
    // 0 and is refused.
    while (*base && !std::isdigit(static_cast<unsigned char>(*base)))
        ++base;
    long number = std::strtol(base, nullptr, 10);
    if (number <= 0 || number > 0x7FFFFFFF) {
        SYSmessageEx(ctx, "MakeDialogBox", 2, MSG_ERROR, nullptr, file);
        return 2;
    }
    char path[CORE_PATH_MAX];
    if (SYSresolvePath(file, path, sizeof path, 1) != 0) {
        SYSmessageEx(ctx, "Dialog", 1, MSG_ERROR, nullptr, file);
        return 3;
    }
    const char* namesText = SYShasValueSwitchText(argc, argv, "NAME");
    std::string name = namesText && *namesText ? namesText : "Dialog";

    MemText text{};
    char title[300] = "";
    int x = 0, y = 0, width = 0, height = 0, deciphered = 0;
    int r = dlg_buildDialog(ctx, &text, name.c_str(), static_cast<int>(number), title, &x, &y, &width,
                            &height, 0, nullptr, &deciphered, path, 0);
    if (r != Built && r != BuiltOwnClose) {
        SYSmemMerkerRemove(&text);
        return r;
    }
    addButtonArrays(argc, argv, &text, height);
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    if (SYShasSwitch(argc, argv, "VERBOSE") && !deciphered && text.text)
        IOwprintf(DBgetIOpipes(ctx), "%s\n", text.text);
    DialogId id = identifier(argc, argv, number);
    // A second word given by the user replaces the title from the definition; words behind the
    // switch are not considered.
    if (const char* t = SYSgetNormalArg(ownWords(argc, argv), argv, 2)) SYSstrlcpy(title, t, sizeof title);
    showAndAnswer(ctx, text, title, "", x, y, width, height, id, owner, {{static_cast<int>(number), name}},
                  path, userParams(argc, argv));
    return 0;
}

namespace {
// Reads a ".dlg" command from `p`: quoted (to the next lone quote, "" standing for one, the rest of the line
// skipped) or the rest of the line. False when the text ends before a command begins.
bool readDlgCommand(const char*& p, std::string& command, int& line) {
    while (*p == ' ' || *p == '\t')
        ++p;
    command.clear();
    // False is reserved for the end of the text. A line that merely ends here gives an empty
    // command and true, so the control is still added.
    if (!*p) return false;
    if (*p != '"') {
        while (*p && *p != '\n')
            command += *p++;
        // Files with CR LF line ends would otherwise leave a carriage return at the end of the
        // command.
        if (!command.empty() && command.back() == '\r') command.pop_back();
        if (*p == '\n') ++p, ++line;
        return true;
    }
    ++p;
    for (;;) {
        // A quote still open at the end of the text is accepted with what was collected so far.
        if (!*p) return true;
        if (*p == '"') {
            // A doubled quote must be tested before the closing one, otherwise the command would
            // end at its first inner quote: "a ""b"" c" in quotes reads as a "b" c.
            if (p[1] == '"') {
                command += '"';
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        // Quoted commands may span lines; counting them here keeps the line numbers of later
        // messages right.
        if (*p == '\n') ++line;
        command += *p++;
    }
    while (*p && *p != '\n')
        ++p;
    if (*p == '\n') ++p, ++line;
    return true;
}

} // namespace

// Words are the file, the dialog number (1 when missing, zero or not numeric) and the owner. The
// file's first line gives title and frame, and each further entry is one button with its command.
// Faulty entries are reported and left out while the rest is still shown.
TERVALO_EXPORT CommandResult DialogFromFile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "DialogFromFile", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DialogFromFile", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    int number = argc >= 2 ? std::atoi(argv[1]) : 1;
    if (number == 0) number = 1;
    int owner = argc >= 3 ? std::atoi(argv[2]) : 0;
    // The file with ".dlg" in the directories of "PLM$MENUE" (the menu directory without it).
    char directories[2000];
    DBgetVariableText(ctx, "PLM$MENUE", directories, "", 8, 2000);
    char path[CORE_PATH_MAX] = "";
    std::FILE* f = nullptr;
    if (SYSfullPath("PLM$MENUE", "", argv[0], ".dlg", path, DBgetPath(15), directories, 0) == 0)
        f = util_openOnSearchPath(path, "r", 0);
    if (!f) {
        SYSmessageEx(ctx, "Dialog", 1, MSG_REPORT, nullptr, static_cast<const char*>(*path ? path : argv[0]));
        return 1;
    }
    std::string content;
    char buf[8192];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, got);
    std::fclose(f);

    const char* p = content.c_str();
    int line = 1;
    char title[200];
    int x = 0, y = 0, width = 0, height = 0;
    {
        const char* nl = std::strchr(p, '\n');
        std::string first(p, nl ? static_cast<std::size_t>(nl - p) : std::strlen(p));
        // All five values are required, and the title is a single word of at most 199 characters,
        // since %s stops at a space.
        if (std::sscanf(first.c_str(), "%199s %d %d %d %d", title, &x, &y, &width, &height) != 5) {
            SYSmessageEx(ctx, "Dialog", 4, MSG_ERROR, nullptr, static_cast<const char*>(path), 1,
                         "Titel, x, y, Breite, Höhe erwartet");
            return 1;
        }
        p = nl ? nl + 1 : p + first.size();
        ++line;
    }
    char pos[300];
    DBgetVariableText(ctx, ("Default.Dialogs.DIALOG." + std::to_string(number) + ".POS").c_str(), pos, "", 4,
                      300);
    int px = 0, py = 0;
    // A stored position replaces the one in the file part by part: "120:80" sets both, "120" only
    // x, and an empty value neither.
    int n = std::sscanf(pos, "%d:%d", &px, &py);
    if (n >= 1) x = px;
    if (n >= 2) y = py;

    MemText text{};
    if (SYSmemMerkerMake(&text) != 0) return 1;
    IOdialogStart(&text);
    // The frame command saves the position in the same "x:y" form that is read above, under the
    // same dialog number.
    std::string frameCommand =
        "\x1bs.DialogSettings SAVE Dialog " + std::to_string(number) + " POS %px%:%py%\n";
    IOdialogFrameStart(&text, 0, 0, width, height, -2, frameCommand.c_str(), "");
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        std::string head(p, nl ? static_cast<std::size_t>(nl - p) : std::strlen(p));
        if (head.find_first_not_of(" \t\r") == std::string::npos) {
            p = nl ? nl + 1 : p + head.size();
            ++line;
            continue;
        }
        char label[200], style[200];
        int cx, cy, cw, ch, cn, used = 0;
        // The leading character is skipped and, like %n, not counted, so a complete entry gives 7.
        // `used` ends up just behind the style, which is where the command begins.
        if (std::sscanf(head.c_str(), "%*c %199s %d %d %d %d %d %199s%n", label, &cx, &cy, &cw, &ch, &cn,
                        style, &used) != 7) {
            SYSmessageEx(ctx, "Dialog", 4, MSG_ERROR, nullptr, static_cast<const char*>(path), line,
                         "Steuerelement unvollständig");
            // Reading resumes on the next line, so one incomplete entry does not cost the ones
            // after it.
            p = nl ? nl + 1 : p + head.size();
            ++line;
            continue;
        }
        // Reading the command moves `line` on, so the control's own line is kept for the message
        // below.
        int controlLine = line;
        p += used;
        std::string command;
        if (!readDlgCommand(p, command, line)) break;
        if (command.size() > 1999) {
            SYSmessageEx(ctx, "Dialog", 4, MSG_ERROR, nullptr, static_cast<const char*>(path), controlLine,
                         "Befehl länger als 1999 Zeichen");
            // The command has already been read past, so the loop goes on with the next entry.
            continue;
        }
        SYSmemMerkerAssertFree(&text, command.size() + 1000);
        IOdialogButton(&text, label, cx, cy, cw, ch, cn, command.c_str(), style, nullptr);
    }
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    // No dialogs are listed as built, so no start command runs; the dialog goes straight to being
    // answered from the input.
    showAndAnswer(ctx, text, title, "no Help", x, y, width, height, number, owner, {}, nullptr, UserParams{});
    return 0;
}

// Rewrites a stored message line by line: lines matching the pattern either get " | " and the part
// appended or lose the part. The message is stored only if a line changed; otherwise the answer is
// 1 and nothing is written.
TERVALO_EXPORT CommandResult ModifyDialogMessage(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ModifyDialogMessage", 1, planverbs::views::helpStyle(ctx));
        return 1;
    }
    if (argc < 5) return 1;
    const char* section = argv[0];
    char* end = nullptr;
    long number = std::strtol(argv[1], &end, 10);
    // The number must fill the whole word, but zero is allowed here, unlike in the commands that
    // show dialogs.
    if (end == argv[1] || *end) return 1;
    const char* pattern = argv[2];
    const char* operation = argv[3];
    const char* part = argv[4];
    bool append = SYSstrcasecmp(operation, "APPEND-1") == 0;
    bool remove = SYSstrcasecmp(operation, "REMOVE-1") == 0;
    if (!append && !remove) {
        // An unknown operation leaves the message as it is.
        SYSmessageEx(ctx, "Dialog", 7, MSG_ERROR, nullptr, operation);
        return 1;
    }
    char* old = SYSmessageString(section, static_cast<int>(number), 0);
    if (!old) return 1;
    std::string result;
    bool changed = false;
    const char* p = old;
    while (*p) {
        const char* t = p;
        while (*t && *t != '\n' && *t != '\r')
            ++t;
        std::string line(p, static_cast<std::size_t>(t - p));
        // Each line keeps its own terminator and gets it back on output. A CR LF pair passes as
        // one line ended by CR and an empty one ended by LF, and a last line without terminator
        // stays without.
        std::string terminator = *t ? std::string(1, *t) : std::string();
        p = *t ? t + 1 : t;
        if (SYSmatch(pattern, line.c_str())) {
            if (append) {
                line += " | ";
                line += part;
                changed = true;
            } else if (const char* hit = SYSstristr(line.c_str(), part)) {
                std::size_t at = static_cast<std::size_t>(hit - line.c_str());
                std::size_t bar = line.find('|', at);
                std::size_t before = at > 0 ? line.rfind('|', at - 1) : std::string::npos;
                // With a bar behind the part, the cut runs from the part through that bar:
                // removing "B" from "x | B | C" starts at 4, finds the bar at 6 and erases three
                // characters. As the last part, in "x | B", it goes together with the bar in
                // front, from 2 to the end of the part. Without bars, the rest of the line goes.
                // Only the first hit in a line is handled.
                if (bar != std::string::npos)
                    line.erase(at, bar - at + 1);
                else if (before != std::string::npos)
                    line.erase(before, at + std::strlen(part) - before);
                else
                    line.erase(at);
                changed = true;
            }
        }
        result += line + terminator;
    }
    Free(old);
    if (!changed) return 1;
    auto language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    if (SYSputMessage(section, static_cast<int>(number), result.c_str(), language ? language : "") != 0)
        return 1;
    return 0;
}
