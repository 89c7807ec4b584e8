// Stored commands and the command history, shared by the dispatcher and the main loop.
#pragma once

#include <string>

#include "types.h"

namespace tervalo::core {

// Runs the stored placeholder of `name` when there is one (it shows its text); false when there is none.
bool runStoredCommand(WorkFile* ctx, const std::string& name, CommandResult& result);
// Enters a command line read by the session's main loop into the history.
void recordHistory(WorkFile* ctx, const std::string& line);
// The line as the echo shows it: the value of every password switch ("PASSWORD/...", its abbreviations down
// to "pas/", "Passwd/", also quoted or after a slash) and of every "PWD=" or "PASSWORD=" key of a connection
// text as "********".
std::string maskPasswords(const std::string& line);

} // namespace tervalo::core
