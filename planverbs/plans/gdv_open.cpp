// GdvOpen: opens a plan register file in the core and prints the outcome; the register stays open for later
// commands.
#include "core.h"

TERVALO_EXPORT CommandResult GdvOpen(int argc, char** argv, WorkFile* ctx) {
    if (argc != 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "GdvOpen", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    char* text = SYSerrorString(DBgdvOpen(ctx, argv[0], 1));
    IOwprintf(DBgetIOpipes(ctx), "%s\n", text ? text : "");
    Free(text);
    return 0;
}
