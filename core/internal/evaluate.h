// Expression evaluation of command arguments, shared by the dispatcher and SYSevaluateParameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace tervalo::core {

// Splits a command line into words like SYSparseArgs and evaluates every unquoted part of the argument words:
// script-function calls "name(arguments)" (innermost first), "%NAME%" variables, "%%", and
// "%?(cond)?(a):(b)%". Quoted parts and the results of evaluation are literal: they are never evaluated
// again. A word that is one call whose result is a list gives one word per item. `evaluate` false splits
// only. A break during a long line throws EvaluationStopped.
struct EvaluationStopped {};
void splitAndEvaluate(WorkFile* ctx, std::string_view line, bool evaluate, std::vector<std::string>& words);

// A word of a line split ahead: literal text, or the name of a variable whose value is the word.
struct PreparedWord {
    std::string text;
    bool variable = false;
    bool path = false; // a variable name with "->"
};
// Splits a line ahead when its words are all plain (no calls, no "%" but a whole "%NAME%" argument, quotes
// only around a whole argument), so that a line run again and again is not scanned again: false for any other line. evaluatePrepared then
// gives the words splitAndEvaluate gives (an unknown variable stays as written).
bool prepareWords(std::string_view line, std::vector<PreparedWord>& prepared);
void evaluatePrepared(WorkFile* ctx, const std::vector<PreparedWord>& prepared, std::vector<std::string>& words);

// Evaluates one text as a whole (no splitting, quotes kept as written).
std::string evaluateText(WorkFile* ctx, const std::string& text, int depth = 0);

// Appends the value of a variable (kind as DBgetVariableText) to `out`, up to its NUL; false, with `out`
// unchanged, when there is no such variable (database/variables.cpp).
bool appendVariableText(WorkFile* ctx, std::string_view name, int kind, std::string& out);
// The same for a name that ends with its NUL, told ahead whether it holds "->".
bool appendVariableTextOf(WorkFile* ctx, const char* name, bool path, int kind, std::string& out);

// A variable a compiled line reads, bound to the element found for it: found again only when the model's
// layout or variable generation moved on (a store or variable made, removed, renamed, deleted or restored).
struct BoundVariable {
    const void* model = nullptr;
    uint64_t layout = 0;
    uint64_t generation = 0;
    const void* found = nullptr;
};
// appendVariableTextOf (kind 1) through the binding (database/variables.cpp).
bool appendBoundVariable(WorkFile* ctx, BoundVariable& bound, const char* name, bool path, std::string& out);

// A line that is one script-function call "name(arguments)" (as the generated condition texts
// "s_isValidCommand(WMSreorg)" are): calls it and answers true with its result in `result`; false for any other
// word.
bool callFormLine(WorkFile* ctx, const std::string& word, CommandResult& result);
// A line that is one command written as a call, "name(arguments)" with any command's name (the web's
// "MakeDialogBox("3")"): replaces `words` by the name and the call's arguments, split and evaluated, so that
// the line runs as the command would; false, with `words` unchanged, for any other line. May throw
// EvaluationStopped.
bool commandCallWords(WorkFile* ctx, std::vector<std::string>& words);

// Calls a command with the dispatcher's guard (core lock, exceptions caught).
CommandResult callGuarded(WorkFile* ctx, CommandProc proc, int argc, char** argv);
// The same for a caller that entered the work file for the command already.
CommandResult callEntered(WorkFile* ctx, CommandProc proc, int argc, char** argv);

} // namespace tervalo::core
