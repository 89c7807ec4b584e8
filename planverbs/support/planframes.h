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
// Opens, for reading, the register of a folder: "<registerFolder>\<component>\GDVdefault", or without a
// register folder "<path>\GDVdefault". True when it is open now.
bool cmdlib_openFolderRegister(WorkFile* ctx, const char* path, const char* component,
                               const char* registerFolder) noexcept;
// Room of the name buffer of cmdlib_openGdvLayer.
constexpr int CMDLIB_LAYER_NAME_SIZE = 300;
// The register layer a plan folder stands for. A bare name that a segment's "DIR" record holds gives that
// segment's number; a last component of digits its number (0 counts as 150), `name` then "%03d" or the
// folder the open register knows for it; any other component is looked up by name in the open register, or
// in the folder's own "GDVdefault" below `registerFolder` (or at the path) opened for this call: 0 when the
// layer found has the number 0, 150 when no register or no such layer is found. `name` (none allowed, room
// for CMDLIB_LAYER_NAME_SIZE) gets the layer's folder. A bare name found in a register is recorded as the
// "DIR" of that layer's segment when the segment has none.
int cmdlib_openGdvLayer(const char* path, char* name, WorkFile* ctx, const char* registerFolder) noexcept;
// Runs "<path>\Backup\<name>.cmd" of the plan, with the script variable plan naming it, when the core finds
// the command file valid. A name or path that would break the command text runs nothing.
void cmdlib_runPlanBackup(DBPlan* plan) noexcept;
