// CursorViewport: the rectangle of the digitiser tablet whose area moves the screen cursor. Two corners are
// digitised as raw tablet positions, registered with the core and stored as paper menu 1, so that a reload
// registers the viewport again.
#include <algorithm>
#include <cstdint>

#include "core.h"
#include "planetransform.h"
#include "session/paper_menus.h"
#include "transform.h"

// True when the value is one of the first `count` entries.
bool view_shortInList(int16_t value, const int16_t* list, int count) noexcept {
    for (int i = 0; list && i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

namespace {
char* g_prompts[2] = {};
const char* prompt(int n) {
    char*& slot = g_prompts[n - 2];
    if (!slot) slot = SYSmessageString("CMD", n, 1);
    return slot ? slot : "";
}
} // namespace

TERVALO_EXPORT CommandResult CursorViewport(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "CMD", 1);
        return 0;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc > 0 && argv[0] && SYSstrcasecmp(argv[0], "/d") == 0) IOdeleteCursorViewport(pipes);

    // Raw tablet positions: the input transformation and the viewport itself are off while the corners are
    // read; both come back as they were.
    int previousKind = IOgetTransformation(pipes, nullptr);
    IOsetTransformation(pipes, 0);
    IOpapiermenueStatus(pipes, 1, 2);
    int echo = static_cast<int>(getEcho(nullptr) & 4);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    IOputs(pipes, prompt(2));
    IOputs(pipes, "\n");
    int r1 = IOgetCoordinates(ctx, &x1, &y1, echo);
    int r2 = 5;
    if (r1 >= 1 && r1 <= 4) {
        IOputs(pipes, prompt(3));
        IOputs(pipes, "\n");
        r2 = IOgetCoordinates(ctx, &x2, &y2, echo);
    }
    IOsetTransformation(pipes, previousKind);
    IOpapiermenueStatus(pipes, 1, 1);
    if (r1 < 1 || r1 > 4 || r2 < 1 || r2 > 4) return 0;

    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (IOcreateCursorViewport(pipes, x1, y1, x2, y2) != 0) {
        // Two corners on one line span no area.
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    tablet_storePaperMenu(ctx, 1, 1, 1, ".", x1, y1, x2, y2, x1, y2, x2, y1);
    SYSerrorMessage(ctx, 0);
    return 0;
}
