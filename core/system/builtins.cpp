// Commands the core answers itself. Generated command files and plan backups run them by text: "@file" runs a
// command file of the batch directory, "s_isValidCommand" tells whether a line could run, so that optional
// files are run only when they exist.
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "dialogfunctions.h"
#include "extdb.h"
#include "internal/plugins.h"
#include "internal/render.h"
#include "io.h"
#include "menuitems.h"
#include "system.h"

namespace tervalo::core {
namespace {
constexpr int kBatchKind = 14; // "PLM$BATCH"
// A command file that runs itself again would never end; each level holds an open file and a reading loop.
constexpr int kCommandFileDepth = 64;
thread_local int t_commandFileDepth = 0;

// The argument words as one text, trimmed and without enclosing quotes: "@file" and "@\"file\"" name one
// file.
std::string unquoted(std::string text) {
    std::size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = text.find_last_not_of(" \t");
    text = text.substr(a, b - a + 1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

std::string joined(int argc, char** argv) {
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i) text += ' ';
        text += argv[i];
    }
    return unquoted(text);
}

// The file under the rules of "@": default extension ".CMD", relative to the batch directory.
bool commandFilePath(WorkFile* ctx, const std::string& file, char (&path)[CORE_PATH_MAX]) {
    if (file.empty()) return false;
    char directories[2000] = "";
    DBgetVariableText(ctx, "PLM$BATCH", directories, "", 8, 2000);
    return SYSfullPath("PLM$BATCH", "", file.c_str(), ".CMD", path, DBgetPath(kBatchKind), directories, 0) ==
           0;
}

CommandResult runCommandFile(int argc, char** argv, WorkFile* ctx) {
    std::string file = joined(argc, argv);
    char path[CORE_PATH_MAX] = "";
    if (!commandFilePath(ctx, file, path)) {
        SYSmessageEx(ctx, "SYSERROR", ERR_OPEN_INPUT, MSG_ERROR, nullptr);
        return ERR_OPEN_INPUT;
    }
    if (t_commandFileDepth >= kCommandFileDepth) {
        SYSmessageEx(ctx, "SYSCMD", 124, MSG_ERROR, nullptr, file.c_str(), kCommandFileDepth);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    int depth = IOinputDepth(pipes);
    if (int rc = IOpushInputToFile(pipes, path); rc != 0) return rc;
    // The file's lines run now, so that a sequence that runs "@file" goes on after them.
    ++t_commandFileDepth;
    CommandResult last = SYShauptschleife(ctx, nullptr, nullptr, 1);
    --t_commandFileDepth;
    while (IOinputDepth(pipes) > depth)
        IOpopInput(pipes);
    return last;
}

CommandResult isValidCommand(int argc, char** argv, WorkFile* ctx) {
    std::string line = joined(argc, argv);
    if (!line.empty() && line[0] == '\x1b') line.erase(0, 1);
    if (line.empty()) return 0;
    if (line[0] == '@') {
        char path[CORE_PATH_MAX] = "";
        if (!commandFilePath(ctx, unquoted(line.substr(1)), path)) return 0;
        char found[CORE_PATH_MAX];
        return SYSresolvePath(path, found, sizeof found, 1) == 0 ? 1 : 0;
    }
    std::string word = line.substr(0, line.find_first_of(" \t"));
    return SYSgetStoredCommand(word.c_str(), nullptr, nullptr) ? 1 : 0;
}
// "WindowSoftBreak": ends a list fill still running. Fills of a console session run to their end before the
// next line is read, so only the break flags are cleared.
CommandResult windowSoftBreak(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBresetBreak(ctx);
    return 0;
}

// "WindowCloseMenue <dialog>": closes a shown dialog without running its commands.
CommandResult windowCloseMenue(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    char* end = nullptr;
    long id = std::strtol(argv[0], &end, 10);
    if (end == argv[0]) return 1;
    IOdeleteDialog(DBgetIOpipes(ctx), id);
    return 0;
}

bool dialogArgument(const char* text, long& id) {
    char* end = nullptr;
    id = std::strtol(text, &end, 10);
    return end != text;
}

// "WindowChangeDialogTitle <dialog> <title>".
CommandResult windowChangeDialogTitle(int argc, char** argv, WorkFile* ctx) {
    long id = 0;
    if (argc < 2 || !dialogArgument(argv[0], id)) return 1;
    return IOdialogSetTitle(DBgetIOpipes(ctx), id, argv[1]);
}

// "WindowTriggerDialogField <dialog> <field>": runs the field's command as if the field were used.
CommandResult windowTriggerDialogField(int argc, char** argv, WorkFile* ctx) {
    long id = 0, field = 0;
    if (argc < 2 || !dialogArgument(argv[0], id) || !dialogArgument(argv[1], field)) return 1;
    IOPipes* pipes = DBgetIOpipes(ctx);
    char* command = IOdialogFunctionText(pipes, id, static_cast<int>(field));
    if (!command) return 1;
    char* expanded = IOdialogExpandCommand(pipes, id, command);
    Free(command);
    if (!expanded) return 1;
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, expanded, 0);
    Free(expanded);
    return r;
}

// "WindowSetMenuEntry <window> MENU_ART_STATUSBAR <field> <text> <state> <icon>": a status-line field. The
// console shows no other menu kinds this way.
CommandResult windowSetMenuEntry(int argc, char** argv, WorkFile* ctx) {
    long window = 0, field = 0;
    if (argc < 4 || !dialogArgument(argv[0], window) || SYSstrcasecmp(argv[1], "MENU_ART_STATUSBAR") != 0 ||
        !dialogArgument(argv[2], field))
        return 1;
    int state = argc > 4 ? std::atoi(argv[4]) : 0;
    return IOchangeItem(DBgetIOpipes(ctx), 6, static_cast<int>(window), 0, state, 0, "",
                        static_cast<int>(field), 0, argv[3]);
}

// "SetFocus" and "WindowSeparatLines": the console has no keyboard focus to move and no list separators to
// draw.
CommandResult consoleNoOp(int, char**, WorkFile*) {
    return 0;
}

// "M_AnyDBconnect <name> <connection text>": connects the name through the ODBC driver unless it is
// connected.
CommandResult anyDbConnect(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || !*argv[0]) return 1;
    if (EXTDBgetConnection(argv[0])) return 0;
    ExtdbConnection* c = EXTDBexternDbConnect(DBgetIOpipes(ctx), "ODBC", argv[1], "", "", 0);
    if (!c) return 1;
    EXTDBsetConnection(argv[0], c);
    return 0;
}
} // namespace

namespace {
// The names the core answers, with their commands; "@" is a prefix, not a name a user types.
struct Builtin {
    const char* name;
    CommandProc proc;
};
const Builtin kBuiltins[] = {
    {"s_isValidCommand", isValidCommand},
    {"Print", plot::printCommand},
    {"PrintSetup", plot::printSetupCommand},
    {"Export", plot::exportCommand},
    {"Save", plot::saveCommand},
    {"SaveAs", plot::saveAsCommand},
    {"WDB", plot::windowDatabaseCommand},
    {"WindowSoftBreak", windowSoftBreak},
    {"WindowCloseMenue", windowCloseMenue},
    {"CloseMenue", windowCloseMenue},
    {"WindowChangeDialogTitle", windowChangeDialogTitle},
    {"WindowTriggerDialogField", windowTriggerDialogField},
    {"WindowSetMenuEntry", windowSetMenuEntry},
    {"SetFocus", consoleNoOp},
    {"WindowSeparatLines", consoleNoOp},
    {"M_AnyDBconnect", anyDbConnect},
};
} // namespace

CommandProc builtinCommand(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "@") == 0) return runCommandFile;
    for (const Builtin& b : kBuiltins)
        if (SYSstrcasecmp(name, b.name) == 0) return b.proc;
    return nullptr;
}

std::vector<std::string> builtinCommandNames() {
    std::vector<std::string> names;
    for (const Builtin& b : kBuiltins)
        names.emplace_back(b.name);
    return names;
}

} // namespace tervalo::core
