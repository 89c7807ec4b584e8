// WriteWorkfileTemplate: writes the work file as the user's template (or with GLOBAL the installation's) and
// goes on with an empty work file; new work files start from the template.
#include "core.h"
#include "templates.h"

TERVALO_EXPORT CommandResult WriteWorkfileTemplate(int argc, char** argv, WorkFile* ctx) {
    // A user asking for help must not have the session saved and left, nor every new work file changed.
    if (SYShasSwitch(argc, argv, "HELP")) {
        int style = (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
        SYSmessageEx(ctx, "WriteWorkfileTemplate", 1, style);
        return 0;
    }
    // The core names what failed; the result says that it did.
    return DBwriteCloseDatabase(ctx, SYShasSwitch(argc, argv, "GLOBAL") ? 3 : 2, 0) == 0 ? 0 : 1;
}
