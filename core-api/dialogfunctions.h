// Bindings of cursor keys, mouse buttons and dialog items, read back, and the debug start point. Not part of
// core.h.
#pragma once

#include "core.h"

// The command text bound with IOchangeDialogFunction to `item` of `dialog` (-2 the cursor keys, -1 - w the
// mouse buttons of window w), as a new text; none when nothing is bound.
TERVALO_CORE char* IOdialogFunctionText(IOPipes* pipes, std::intptr_t dialog, int item) noexcept;
// Entry `index` (from 0) of the list field `field` of a shown dialog: its text as a new text, its item data and
// its attribute flags (the operation nibble is not kept); none for an unknown dialog, field or entry.
TERVALO_CORE char* IOdialogListEntry(IOPipes* pipes, std::intptr_t dialog, int field, int index,
                                     std::intptr_t* itemData, uint32_t* flags) noexcept;
// Sets the title of a dialog. Answers 0, or 1 for an unknown dialog.
TERVALO_CORE int IOdialogSetTitle(IOPipes* pipes, std::intptr_t dialog, const char* title) noexcept;
// A debug start point: a no-op that debuggers break on.
TERVALO_CORE void SYSdebugStartpunkt() noexcept;
