// The windows of other programs on the user's X display (the display $DISPLAY names), as scripts reach them:
// listed by title, raised, typed into and clicked through the X test extension. Without a display the
// session's own screen (screenwindows.h) is the only one. Not part of core.h.
#pragma once

#include <cstdint>

#include "export.h"

// Answers 1 when $DISPLAY names a display that can be opened and has the X test extension, else 0.
TERVALO_CORE int IOdesktopAvailable() noexcept;
// The display's top-level windows that are shown, topmost first, as lines "<window>\t<title>\n" (the window
// as a decimal number, the title in UTF-8). None when there is no display.
TERVALO_CORE char* IOdesktopWindows() noexcept;
// Raises the window to the top of the stacking order; with `activate` it also gets the keyboard. Answers 0,
// or 1 when the window or the display is not there.
TERVALO_CORE int IOdesktopRaise(std::intptr_t window, int activate) noexcept;
// Types the characters of a UTF-8 text into the window that has the keyboard: an upper-case letter with
// Shift held, every other character on the key that gives it (a character no key gives is put on a spare key,
// where it stays). Answers 0, or 1 when there is no display.
TERVALO_CORE int IOdesktopType(const char* text) noexcept;
// A left click at the fractions (from the top left corner) of the window. Answers 0, or 1 when the window or
// the display is not there.
TERVALO_CORE int IOdesktopClick(std::intptr_t window, double xFraction, double yFraction) noexcept;
