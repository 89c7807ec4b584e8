// What the core says about a command's argument words while the command runs (see core/internal/argwatch.h).
#pragma once

#include "types.h"

// For a command that takes its switch words itself: `word` (one of its argument words, by address) is known,
// so the core does not name it as an unknown switch.
TERVALO_CORE void SYSargumentUsed(const char* word) noexcept;
// A value word of the running command whose value is no number: named once, with the command.
TERVALO_CORE void SYSargumentNotNumber(const char* word, const char* value) noexcept;
