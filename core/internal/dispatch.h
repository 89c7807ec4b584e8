// Dispatch internals shared with the main loop.
#pragma once

#include <string>
#include <string_view>

#include "types.h"

namespace tervalo::core {

// True when the replacement table has entries (lines pass unchanged otherwise).
// Replaces the command word of `line` in place when it has a replacement; false when it has none.
bool replaceCommandWord(std::string& line);
// Replaces the command word of a line by its replacement text, when it has one.
std::string applyReplacement(const std::string& line);
// True when a line is a command line: it begins with ESC, or its first word names a loaded command.
bool isCommandLine(const char* line);
// Runs one command line without replacement; `status` 1 when the command is unknown.
CommandResult runLine(WorkFile* ctx, const char* line, int* status);
// DBtransactionBeginCommand with the command's name as the dispatcher has it (transactions.cpp).
int beginCommandStep(WorkFile* ctx, std::string_view name) noexcept;

} // namespace tervalo::core
