// ChangeWorkfile: names the work file the session restarts on and asks for the restart.
#include "core.h"

TERVALO_EXPORT CommandResult ChangeWorkfile(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "ChangeWorkfile", 1);
        return 0;
    }
    if (const char* name = SYSgetNormalArg(argc, argv, 1)) DBsetWorkfile(ctx, name);
    SYSglobalFlag(GF_RESTART, 1, 1);
    return 0;
}
