// Where a tablet position lands: on a field of a paper menu that is on, in the cursor viewport (then as a
// position of the view), or nowhere (then it is a plain digitised position).
#pragma once

#include "types.h"

namespace tervalo::core {

struct TabletHit {
    enum Kind { POSITION, FIELD, VIEW } kind = POSITION;
    int menu = 0, field = 0;
    double x = 0, y = 0; // POSITION: the tablet position; VIEW: the view position
};

TabletHit tabletPosition(WorkFile* ctx, double x, double y) noexcept;

} // namespace tervalo::core
