// A hidden text entry and the object callbacks of the command language's event functions. Not part of core.h.
#pragma once

#include "core.h"

// A hidden text entry: headless the next line of the session input, not echoed. Answers the length of the
// text in `buffer` (at most size - 1 bytes), -1 on cancel (a user break or the end of the input).
TERVALO_CORE int IOgetNewTextNoEcho(WorkFile* ctx, char* buffer, int size) noexcept;

// Registers (on 1) or withdraws (on 0) an object callback of event class 13: when `event` happens to `object`
// (DBdoCallbacks), `command` is run by text followed by the object's "PTR_%lx", `number` (1000 when 0 is
// given) and `text` when one is given. The registrations are kept in memory per root, not in the work file;
// withdrawing removes every registration of that event, object and command. Answers 0, or 1 for a missing
// object or command.
TERVALO_CORE int DBregisterEvent(WorkFile* ctx, int eventClass, int event, DBObject* object,
                                 const char* command, int on, int number, const char* text) noexcept;
// Fires the callbacks registered for (class, event) on the root: each runs its command line with the texts
// given (none stops the list) appended, each as one quoted word. Callbacks of objects that are gone are
// dropped. Answers the number run.
TERVALO_CORE int DBdoCallbacks(int eventClass, int event, WorkFile* ctx, int r1, const char* text1, int r2,
                               const char* text2, int r3, const char* text3) noexcept;
