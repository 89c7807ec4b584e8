// The windows of the session's screen (the workbench page) as scripts reach them: listed by title, raised,
// typed into and clicked. Not part of core.h.
#pragma once

#include "core.h"

// The screen's windows, topmost first, as lines "<number>\t<title>\n": the open dialogs (their identifiers
// and titles, the newest first), the detail windows -3 to -9 ("Detailfenster n"), the input window -1
// ("Eingabefenster") and the plan window -2 ("Planfenster"). A new text.
TERVALO_CORE char* IOscreenWindows(IOPipes* pipes) noexcept;
// Brings window `number` to the front of the page; with `activate` it also takes the keyboard. Answers 0, or
// 1 for a window the screen does not have.
TERVALO_CORE int IOscreenRaise(IOPipes* pipes, std::intptr_t number, int activate) noexcept;
// Types `text` into the field of the page that has the keyboard (the command line when none has). Answers 0.
TERVALO_CORE int IOscreenType(IOPipes* pipes, const char* text) noexcept;
// A left click at the fractions (from the top left corner) of window `number`: in the plan window and the
// detail windows at that place of the view, as a click of the page; in a dialog on the push button there,
// while the session answers it. Answers 0, or 1 for a window the screen does not have.
TERVALO_CORE int IOscreenClick(IOPipes* pipes, std::intptr_t number, double xFraction,
                               double yFraction) noexcept;
