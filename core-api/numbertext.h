// Number texts at the boundary to external databases.
#pragma once

#include "types.h"

// Turns a decimal comma into a point in place, for a text that reads as a number ("3,5" becomes "3.5");
// other texts are left alone. Answers `text`.
TERVALO_CORE char* SYSconvertDecimalChar(char* text) noexcept;
