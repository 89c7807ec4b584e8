// How the run verbs of the test plug-ins report the command they ran: the session tests read these lines.
#pragma once

#include "core.h"

// "result text: [<text>]" (the text is freed) or "result: <number>", on the session console.
inline void printCommandResult(WorkFile* ctx, CommandResult r) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (CR_isText(r)) {
        IOwprintf(pipes, "result text: [%s]\n", reinterpret_cast<const char*>(r));
        Free(reinterpret_cast<void*>(r));
    } else {
        IOwprintf(pipes, "result: %d\n", CR_number(r));
    }
}
