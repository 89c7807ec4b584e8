// Expression evaluation of command arguments, shared by the dispatcher and SYSevaluateParameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace tervalo::core {

// Splits a command line into words like SYSparseArgs and evaluates every unquoted part of the argument words:
// script-function calls "name(arguments)" (innermost first), "%NAME%" variables, "%%", and
// "%?(cond)?(a):(b)%". Quoted parts and the results of evaluation are literal: they are never evaluated
// again. `evaluate` false splits only. A break during a long line throws EvaluationStopped.
struct EvaluationStopped {};
void splitAndEvaluate(WorkFile* ctx, std::string_view line, bool evaluate, std::vector<std::string>& words);

// Evaluates one text as a whole (no splitting, quotes kept as written).
std::string evaluateText(WorkFile* ctx, const std::string& text, int depth = 0);

// Appends the value of a variable (kind as DBgetVariableText) to `out`, up to its NUL; false, with `out`
// unchanged, when there is no such variable (database/variables.cpp).
bool appendVariableText(WorkFile* ctx, std::string_view name, int kind, std::string& out);

// Calls a command with the dispatcher's guard (core lock, exceptions caught).
CommandResult callGuarded(WorkFile* ctx, CommandProc proc, int argc, char** argv);

} // namespace tervalo::core
