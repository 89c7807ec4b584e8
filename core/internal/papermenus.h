// Where a tablet position lands: on a field of a paper menu that is on, in the cursor viewport (then as a
// position of the view), or nowhere (then it is a plain digitised position).
#pragma once

#include <string>

#include "types.h"

namespace tervalo::core {

struct TabletHit {
    enum Kind { POSITION, FIELD, VIEW } kind = POSITION;
    int menu = 0, field = 0;
    double x = 0, y = 0; // POSITION: the tablet position; VIEW: the view position
};

TabletHit tabletPosition(WorkFile* ctx, double x, double y) noexcept;

// A command line "#T x y [button]" read by the main loop: 0 when the line is no tablet pick; 1 when it picked
// a field with a bound command, which is then in `command`; 2 when it picked nothing that runs.
int tabletCommand(WorkFile* ctx, const char* line, std::string& command) noexcept;

} // namespace tervalo::core
