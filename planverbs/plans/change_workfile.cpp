// ChangeWorkfile: names the work file the session restarts on and asks for the restart.
#include "core.h"

TERVALO_EXPORT CommandResult ChangeWorkfile(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        // In a window when both stop-mode bits of the echo are set, else on the console.
        int style = (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
        SYSmessageEx(ctx, "ChangeWorkfile", 1, style);
        return 0;
    }
    if (const char* name = SYSgetNormalArg(argc, argv, 1)) DBsetWorkfile(ctx, name);
    SYSglobalFlag(GF_RESTART, 1, 1);
    return 0;
}
