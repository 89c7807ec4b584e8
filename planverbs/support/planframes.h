// cmdlib on segments and plans: extents of the loaded plans, plan frames on the display, the segment of a
// plan folder and the plan backup command file.
#pragma once

#include "core.h"

constexpr int CMDLIB_NO_PLAN = 419;

// 0 and the union of the counted plans' extents (selected ordinary segments not in `exclude`, a count
// followed by the numbers; none: the list holding 0); 419 and the values untouched when none was counted.
int cmdlib_extentOfPlans(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax, bool allPlans,
                         const int32_t* exclude) noexcept;
int cmdlib_extentOfOpenPlan(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax) noexcept;
uint16_t cmdlib_segmentFlag(DBSegment* segment) noexcept;
// Frames of the plans as display items, the open plan last; the display object of the last frame, or none.
DBObject* cmdlib_drawPlanFrames(WorkFile* ctx, DBSegment* first, bool names, bool corners) noexcept;
DBSegment* cmdlib_findSegmentByDir(WorkFile* ctx, const char* folder) noexcept;
// Runs "<path>\Backup\<name>.cmd" of the plan, with the script variable plan naming it, when the core finds
// the command file valid. A name or path that would break the command text runs nothing.
void cmdlib_runPlanBackup(DBPlan* plan) noexcept;
