// The scales of plans, for the commands that size what they draw by the plan it goes into: the construction
// commands and the command language's displayed scale.
#pragma once

#include "core.h"

// The scale of the open plan; without one the scale of the first plan of the first segment, in the core's
// segment order, numbered up to 65000; 250 when there is none.
double cons_planScale(WorkFile* ctx) noexcept;
// The first plan, in the segments numbered firstId to lastId (lastId 0: firstId alone) and within each in the
// core's order, whose extent holds (x, y), borders included; none when no plan does.
DBPlan* cons_findPlanAtPoint(int firstId, int lastId, WorkFile* ctx, double x, double y) noexcept;
