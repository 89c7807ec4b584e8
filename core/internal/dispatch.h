// Dispatch internals shared with the main loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "types.h"

namespace tervalo::core {

// The main loop's mode for a text pushed as one input level: it ends with that level, also when it is the only
// loop on the main thread (which would otherwise run on into the console).
constexpr int kLoopThisLevel = 2;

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
// False when no replacement can match the first word of `line`.
bool mayBeReplaced(const char* line);
// The same for a line whose first word is `word` (the line's first characters other than blanks and tabs).
bool mayBeReplacedWord(std::string_view word);
// Replaces the command word of `line` in place when it has a replacement; false when it has none.
bool replaceCommandWord(std::string& line);
// True when a line is a command line: it begins with ESC, or its first word names a loaded command.
bool isCommandLine(const char* line);
// Runs one command line without replacement; `status` 1 when the command is unknown.
CommandResult runLine(WorkFile* ctx, const char* line, int* status);
// DBtransactionBeginCommand with the command's name as the dispatcher has it (transactions.cpp).
int beginCommandStep(WorkFile* ctx, std::string_view name) noexcept;

// The dispatcher's undo step around one command. The outermost command a thread runs on a root opens the
// root's step; the commands run inside it (loop and procedure bodies) are part of it, and for those the
// thread knows that without the log's lock. closeCommandStep closes what openCommandStep opened and answers
// how many transactions the command left open (they are closed with it).
struct CommandStep {
    int kind = 0;              // 0 the log's own bookkeeping, 1 inside this thread's step
    std::size_t base = 0;      // kind 1: the transactions open when the command began
    const void* log = nullptr; // kind 1: the root's undo log
    const void* outer = nullptr; // the thread's step before this command's
};
CommandStep openCommandStep(WorkFile* ctx, std::string_view name) noexcept;
int closeCommandStep(WorkFile* ctx, const CommandStep& step) noexcept;
// The log of the step this thread's dispatcher opened and its count of open transactions (none outside a
// command), as openCommandStep knows them: the dispatcher tells a command inside that step by them alone.
struct OwnStep {
    const void* log = nullptr;
    const std::atomic<std::size_t>* openCount = nullptr;
};
extern constinit thread_local OwnStep t_ownStepView;
// Set while one of the undo commands runs from a line: a transaction it opens (TransactionStart) is the
// user's and stays open when the command around that line ends, until its commit (transactions.cpp).
extern constinit thread_local bool t_openingByHand;

} // namespace tervalo::core
