// Dispatch internals shared with the main loop.
#pragma once

#include <string>
#include <string_view>

#include "types.h"

namespace tervalo::core {

// The first word of a line: past blanks and tabs, up to the next one; empty when the line has none.
inline std::string_view firstWordOf(std::string_view line) {
    std::size_t a = 0, size = line.size();
    while (a < size && (line[a] == ' ' || line[a] == '\t'))
        ++a;
    std::size_t b = a;
    while (b < size && line[b] != ' ' && line[b] != '\t')
        ++b;
    return line.substr(a, b - a);
}
// Replaces the command word of `line` in place when it has a replacement; false when it has none.
bool replaceCommandWord(std::string& line);
// True when a line is a command line: it begins with ESC, or its first word names a loaded command.
bool isCommandLine(const char* line);
// Runs one command line without replacement; `status` 1 when the command is unknown.
CommandResult runLine(WorkFile* ctx, const char* line, int* status);
// DBtransactionBeginCommand with the command's name as the dispatcher has it (transactions.cpp).
int beginCommandStep(WorkFile* ctx, std::string_view name) noexcept;

} // namespace tervalo::core
