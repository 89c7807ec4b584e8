// The file and folder selection of the session. Not part of core.h.
#pragma once

#include "core.h"

// Shows a selection: `request` holds its lines (the kind such as "FILE", the start folder, a preset name, the
// pattern, the filter). The session prints them and reads the chosen path as a line of input. Answers the
// chosen text (the caller frees it), or 0 when nothing was chosen (an empty line or a break-off).
TERVALO_CORE CommandResult IObrowse(IOPipes* pipes, const char* request) noexcept;
