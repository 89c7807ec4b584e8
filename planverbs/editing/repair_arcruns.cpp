// Odd runs of arc points and their repair (see repair_arcruns.h).
#include "editing/repair_arcruns.h"

namespace {
int linkOf(DBPoint* p) {
    PointSettings s{};
    return DBreturnPointSettings(p, &s, 1) == 0 ? s.linkCode : 0;
}
} // namespace

int repair_countOddArcRuns(DBElement* string) noexcept {
    int odd = 0, run = 0;
    for (DBPoint* p = string ? DBfirstPointOfString(string) : nullptr; p; p = DBnextPointOfString(p)) {
        if (linkOf(p) == 2) {
            ++run;
            continue;
        }
        if (run % 2) ++odd;
        run = 0;
    }
    if (run % 2) ++odd;
    return odd;
}

DBPoint* repair_findOddArcRunEnd(DBElement* string) noexcept {
    // The count runs on over the whole string: every run before the first odd one is even, so the total
    // first turns odd exactly at the end of the first odd run.
    int count = 0;
    DBPoint* before = nullptr;
    for (DBPoint* p = string ? DBfirstPointOfString(string) : nullptr; p;
         before = p, p = DBnextPointOfString(p)) {
        if (linkOf(p) == 2) {
            ++count;
            continue;
        }
        if (count % 2) return before;
    }
    return count % 2 ? before : nullptr;
}

void repair_setLinkL(DBPoint* point) noexcept {
    PointSettings s{};
    if (!point || DBreturnPointSettings(point, &s, 1) != 0) return;
    s.linkCode = 1;
    DBmodifyPointSettings(point, PM_LINK, &s, 1);
}
