// Further view windows of the session's view model.
#pragma once

#include "core.h"

// Opens view window `number` on the screen rectangle left, top, width, height and the map window xlow, ylow,
// xhigh, yhigh (work-file coordinates). A docked view passes 1, 0, 0, 1 as the map window and keeps the map
// window of the main view. Answers 0, or ERR_ARGUMENTS for a value that is not finite.
TERVALO_CORE int IOcreateNewView(IOPipes* pipes, int rect0, int rect1, int rect2, int rect3, double xlow, double ylow,
                                 double xhigh, double yhigh, int number) noexcept;
