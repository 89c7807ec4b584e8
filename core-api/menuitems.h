// Items of the menu model changed in place, and the status line. Not part of core.h.
// Besides the kinds of IOaddItemToMenu, kind 7 is a window's accelerator table: it always exists, an item's
// text (its trailing line break dropped) names the key, and an item added for a key already bound replaces it.
#pragma once

#include "core.h"

// Changes an item of an area of window `number`: areas 1 menu bar, 2 pop-up, 3-5 tool bars (the entry named
// `entry`), 6 status line (slot `index`), 10 the tooltip (help text) of the tool-bar button `entry`. Aspects:
// 0 and 1 the text (of a menu entry its caption, of the status line the slot's text), 3 the state bits
// (`state`: 1 grayed, 2 disabled), 4 the icon (the bitmap named by `text`, else the number `value`; of a status
// slot the text), 5 the help text. `reserved` is not read. Answers 0, or 1 for an unknown area, aspect or entry.
TERVALO_CORE int IOchangeItem(IOPipes* pipes, int area, int number, int aspect, int state, int value,
                              const char* entry, int index, int reserved, const char* text) noexcept;
// Removes the last `count` temporary entries (added with the kind's bit 0x8000) of a menu, tool bar or status
// bar of window `number`; a count of 0 or below removes them all. Answers 0.
TERVALO_CORE int IOdeleteTempItemsFromMenu(IOPipes* pipes, int kind, int number, int count) noexcept;
// The text of slot `index` of the status line of window `number`, as a new text; none when it was never set.
TERVALO_CORE char* IOstatusLineText(IOPipes* pipes, int number, int index) noexcept;
// Reads back what IOchangeItem set, as a new text: of a status slot (area 6) its text (aspects 0, 1), icon (4)
// or help (5); of an entry of areas 1-5 its caption (0, 1), state bits (3), icon (4) or help (5); of area 10
// the button's tooltip. None when the slot, entry or aspect is unknown.
TERVALO_CORE char* IOitemText(IOPipes* pipes, int area, int number, int aspect, const char* entry,
                              int index) noexcept;
