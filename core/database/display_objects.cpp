// The display objects of the views live in segment 65535; clearing them keeps the segment's plans.
#include "codes.h"
#include "database.h"

int DBclearDisplayObjects(WorkFile* ctx) noexcept {
    DBSegment* display = DBsegmentFromID(ctx, 65535);
    if (!display) return 0;
    return SYSclearSegment(ctx, display, 0);
}
