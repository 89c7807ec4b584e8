// The console's help: a command's help text found in the message store, and the help words of the console.
#pragma once

#include <string>
#include <string_view>

#include "types.h"

namespace tervalo::core {

// True for the single argument that asks a command for its help ("HELP", case-blind).
inline bool isHelpArgument(int argc, char** argv) {
    if (argc != 1 || !argv || !argv[0]) return false;
    const char* a = argv[0];
    return (a[0] | 0x20) == 'h' && (a[1] | 0x20) == 'e' && (a[2] | 0x20) == 'l' && (a[3] | 0x20) == 'p' && !a[4];
}
// True for the commands that have no "HELP" answer of their own and would act on it (close, ask, read on):
// the core answers for them. Every other command answers "HELP" itself, with the result its own help gives.
bool coreAnswersHelp(std::string_view name);
// Answers "<command> HELP" in place of the command: its help text (result 0), or its syntax line and that it
// has none (result 1).
CommandResult showCommandHelp(WorkFile* ctx, std::string_view name);
// The help text of a command as the session's language shows it; empty when it has none.
std::string commandHelpText(std::string_view name);
// "help", "hilfe" and "?" when no command, stored command or procedure has that name: how to get help, and
// with a word the commands whose names contain it. False for any other word.
bool answerHelpWord(WorkFile* ctx, std::string_view word, int argc, char** argv, CommandResult& result);

} // namespace tervalo::core
