// Pointing-device events fired from outside a device: by a test, or by the session input, where a line
// "#EVENT k a b" read by SYSgetCoordinate while it waits (or at the command prompt) is what the pointing
// device does meanwhile: event k goes to the callbacks of IOregisterEvent (a and b the cursor position for
// events 0 and 4, otherwise the notification type and code), and the input reads on. "#EVENT 0 x y keys way"
// is the mouse text a click makes ("#L x y", way one of #L, #R, #C, #P), in the event's `text`.
#pragma once

#include "io.h"

// Fires `event->event` to the callbacks of the session of `pipes`: events 0 (mouse) and 4 (digitiser) carry
// the cursor position in x and y, event 3 an input notification of `type` and `code`. A command text that a
// callback answers (a Malloc text of 0x10000 or more) is taken over: written to the display log as
// "command <text>" and freed; answered to a mouse text (event 0 with `text`) or a key input (event 3) fired
// on the session's own thread, it also runs, once every callback has been called. Answers the number of
// callbacks called.
TERVALO_CORE int IOfireEvent(IOPipes* pipes, const IOEvent* event) noexcept;
