// Cursor keys and mouse buttons bound to command texts, and switch variables kept in step with the check marks
// of menu, tool-bar and pop-up entries.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "dialogfunctions.h"
#include "support/cmdlib.h"

namespace {

// The value passes through a 200-byte buffer, so at most 199 characters come back. switchVariable
// takes an empty result to mean that there is no prefix.
std::string variableText(WorkFile* ctx, const std::string& name) {
    char buffer[200];
    DBgetVariableText(ctx, name.c_str(), buffer, "", 8, sizeof buffer);
    return buffer;
}

// The variable a switch name stands for: "X.Selektion.Y" is "<X.reference>.Selektion.Y", "X.Ein" is
// "<X.reference>.Ein", where the reference variable holds a prefix; without one the name itself.
std::string switchVariable(WorkFile* ctx, const std::string& name) {
    // Four characters or fewer cannot hold ".Ein" with a name before it; returning here also keeps
    // size() - 4 below from wrapping around.
    if (name.size() <= 4) return name;
    static const char* kSelection = ".Selektion.";
    if (const char* at = cmdlib_findTextNoCase(name.c_str(), kSelection)) {
        // With "Menu.Selektion.A" the offset is 4, so "Menu.reference" is read; if that holds
        // "Plan", the result is "Plan.Selektion.A". The result is cut to 199 characters, the same
        // limit that variableText has.
        std::size_t pos = static_cast<std::size_t>(at - name.c_str());
        std::string prefix = variableText(ctx, name.substr(0, pos) + ".reference");
        if (!prefix.empty()) return (prefix + ".Selektion." + name.substr(pos + std::strlen(kSelection))).substr(0, 199);
        // A selection name without a prefix ends here, so the ".Ein" test below does not see it
        // even when its last part is "Ein".
        return name;
    }
    if (SYSstrcasecmp(name.c_str() + name.size() - 4, ".Ein") == 0) {
        std::string prefix = variableText(ctx, name.substr(0, name.size() - 4) + ".reference");
        if (!prefix.empty()) return (prefix + ".Ein").substr(0, 199);
    }
    return name;
}

} // namespace

TERVALO_EXPORT CommandResult SetCursorKey(int argc, char** argv, WorkFile* ctx) {
    SYSdebugStartpunkt();
    if (argc != 2) {
        SYSmessageEx(ctx, "Cursor", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    char* end = nullptr;
    long n = std::strtol(argv[0], &end, 10);
    // Refuses an empty argument (end has not moved), trailing text as in "12x", and numbers
    // outside 1 to 256. An overflowing number comes back from strtol as a limit of long and fails
    // the range test too.
    if (end == argv[0] || *end || n < 1 || n > 256) {
        SYSmessageEx(ctx, "Cursor", 2, 3, nullptr, argv[0]);
        return 1;
    }
    SYSmessageEx(ctx, "Cursor", 3, 1, nullptr, static_cast<int>(n), argv[1]);
    IOchangeDialogFunction(DBgetIOpipes(ctx), -2, static_cast<int>(n), argv[1], 0);
    return 0;
}

TERVALO_EXPORT CommandResult SetMouseKey(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SetMouse", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    static const struct {
        const char* word;
        int value;
    } kWords[] = {{"TASTE2", 0x50}, {"TASTE3", 0x10}, {"TASTE4", 0x60}, {"TASTE5", 0x70},
                  {"SHIFT", 0x1},   {"ALT", 0x2},     {"CTRL", 0x4},    {"ALTGR", 0x8}};
    int code = 0;
    // The last argument is the command text and is left out of the scan, so a command that reads
    // "ALT" is not taken for a modifier. TASTE3 with CTRL gives 0x10 | 0x4 = 0x14, which is 20,
    // and so function 277.
    for (int i = 0; i + 1 < argc; ++i)
        for (const auto& w : kWords)
            if (SYSstrcasecmp(argv[i], w.word) == 0) code |= w.value;
    int32_t number = 0, window = 1;
    // A NUMBER switch replaces the code built from the words instead of adding to it.
    if (SYShasValueSwitchLong(argc - 1, argv, "NUMBER", &number) > 0) code = number;
    SYShasValueSwitchLong(argc - 1, argv, "WINDOW", &window);
    const char* command = argv[argc - 1];
    // Mouse functions start at 257, directly above the 1 to 256 that SetCursorKey accepts, so the
    // two commands do not overwrite one another's bindings.
    const int function = 257 + code;
    if (SYShasSwitch(argc - 1, argv, "v")) SYSmessageEx(ctx, "SetMouse", 2, 1, nullptr, function, command);
    // The default window 1 gives -2, the same target that SetCursorKey uses.
    IOchangeDialogFunction(DBgetIOpipes(ctx), -1 - window, function, command, 0);
    return 0;
}

TERVALO_EXPORT CommandResult SyncSwitchesToVariable(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SyncSwitches", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const std::string variable = switchVariable(ctx, argv[1]);
    const bool on = SYSstrcasecmp(argv[0], "EIN") == 0, off = SYSstrcasecmp(argv[0], "AUS") == 0,
               toggle = SYSstrcasecmp(argv[0], "UM") == 0;
    // EIN and AUS set the state outright; UM inverts the variable, so 0 becomes 1 and another
    // value becomes 0.
    int state;
    if (on || off)
        state = on ? 1 : 0;
    else if (toggle)
        state = DBgetVariableLong(ctx, variable.c_str(), 1, 8) == 0 ? 1 : 0;
    else // another word sets nothing: the entries show the variable as it stands
        state = DBgetVariableLong(ctx, variable.c_str(), 0, 8) != 0 ? 1 : 0;
    // The variable is written before the entries are touched, so it keeps its new value even if an
    // incomplete entry below ends the command with 1.
    if (on || off || toggle) DBsetVariableText(ctx, variable.c_str(), state ? "1" : "0", 8);
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (int i = 2; i < argc; ++i) {
        int kind = SYSstrcasecmp(argv[i], "MENUE") == 0 ? 1
                   : SYSstrcasecmp(argv[i], "TB") == 0  ? 3
                   : SYSstrcasecmp(argv[i], "POPUP") == 0 ? 2
                                                          : 0;
        if (!kind) continue;
        // An entry takes three arguments: kind word, window number and entry name. If the list
        // breaks off inside such a group the command stops, but groups handled before it stay
        // changed.
        if (i + 2 >= argc) {
            SYSmessageEx(ctx, "SyncSwitch", 1, 1, nullptr);
            return 1;
        }
        IOmenueCheckEntry(pipes, std::atoi(argv[i + 1]), argv[i + 2], state, kind);
        // Together with the loop's own step this moves on by three, so an entry that happens to be
        // named "TB" is not read as a kind word.
        i += 2;
    }
    return 0;
}
