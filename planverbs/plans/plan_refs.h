// The plan reference services of the project and variant commands: the numbered "$REF%d" records of a plan,
// its variant copy, and the change mark.
#pragma once

#include "core.h"

// Marks the plan as changed: the change mark set, an empty object made and deleted so that the core counts a
// change; the flag 0x02 ends as it was.
void plan_touchPlan(DBPlan* plan) noexcept;
// The plan's references, one line each (the referenced plan's name, with details its four further fields
// behind the separator), as a Malloc text; the filter is NAME/, else a second argument that is not "*";
// the separator SEPARATOR/, else a blank. An empty text when there are none; none only when memory is short.
char* plan_listReferences(WorkFile* ctx, DBPlan* plan, int argc, char** argv, int details) noexcept;
// The plan of the variant segment bearing the plan's name (case-blind), or none.
DBPlan* plan_findPlanInSegment(WorkFile* ctx, DBPlan* plan) noexcept;
// plan_listReferences with details of the plan's variant copy; an empty text without one.
char* plan_listReferencesOfPlan(WorkFile* ctx, DBPlan* plan, int argc, char** argv) noexcept;
