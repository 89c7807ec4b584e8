// What the evaluation of a command line would call, for a rights check before the line runs. Not part of core.h.
#pragma once

#include "core.h"

// Calls `each` with the name of every known command that stands before "(" outside double quotes in `line`
// (the calls its evaluation may make, nested ones included), in the order they stand. Answers 1 when the line
// reads a variable ("%name%" outside quotes; "%%" is one "%"), else 0; -1 when the scan could not be made (no
// memory), and then the line is to be refused. It over-approximates what the
// evaluation really does, never the other way round.
TERVALO_CORE int SYSlistEvaluationCalls(const char* line, void (*each)(const char* name, void* data),
                                        void* data) noexcept;
