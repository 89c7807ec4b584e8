// Optional libraries installed beside the core (they pull in large dependencies such as GDAL, so they are
// opened at their first use, not at the start). Not part of core.h.
#pragma once

#include "core.h"

// The function `symbol` of the library `name` in the core library's own folder; null when the library cannot be
// loaded or lacks the symbol. Callers keep what it answers: every call opens the library anew.
TERVALO_CORE void* SYSsiblingLibrarySymbol(const char* name, const char* symbol) noexcept;
