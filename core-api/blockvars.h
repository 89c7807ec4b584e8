// Variables of the command language set where a read finds them.
#pragma once

#include "types.h"
#include "export.h"

// Sets the variable `name` (a plain name, no "->") that a read of the blocks finds first: the current block,
// its enclosing blocks, the base block, then the global variables. Answers 1, making nothing, when there is
// no such variable, else 0.
TERVALO_CORE int DBsetFoundVariable(WorkFile* ctx, const char* name, const char* value) noexcept;
