// Bindings of cursor keys, mouse buttons and dialog items, read back, and the debug start point. Not part of
// core.h.
#pragma once

#include "core.h"

// The command text bound with IOchangeDialogFunction to `item` of `dialog` (-2 the cursor keys, -1 - w the
// mouse buttons of window w), as a new text; none when nothing is bound.
TERVALO_CORE char* IOdialogFunctionText(IOPipes* pipes, std::intptr_t dialog, int item) noexcept;
// A debug start point: a no-op that debuggers break on.
TERVALO_CORE void SYSdebugStartpunkt() noexcept;
