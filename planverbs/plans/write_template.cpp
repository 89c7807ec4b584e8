// WriteWorkfileTemplate: writes the work file as the user's template (or with GLOBAL the installation's) and
// goes on with an empty work file; new work files start from the template.
#include "core.h"
#include "templates.h"

TERVALO_EXPORT CommandResult WriteWorkfileTemplate(int argc, char** argv, WorkFile* ctx) {
    // The core names what failed; the result says that it did.
    return DBwriteCloseDatabase(ctx, SYShasSwitch(argc, argv, "GLOBAL") ? 3 : 2, 0) == 0 ? 0 : 1;
}
