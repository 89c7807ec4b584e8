// pas: the way through the line network from a start knot over via knots to an end knot.
#pragma once

#include "core.h"

// One entry of the search table and of a found way. Two knots with exactly equal x and y are one node.
struct PathNode {
    DBPoint* point; // the knot by which the node was last reached
    double x, y;
    int32_t linkCode; // of the step that reached the node; 3 for a leg's start
    int32_t done;
    double length; // of the best way so far from the leg's start
    int32_t steps;
    int32_t predecessor; // index in the table, -1 for the start
};

// The display string of the shortest way (its points the knots of the way), or none after a failure (user
// break, a way of maxSteps - 1 points or more, no memory). A display string without points: no leg found a
// way. The caller deletes the string with DBdeleteElement or takes it as a construction's base.
DBString* pas_findPathAlongStrings(WorkFile* ctx, DBPoint* start, DBPoint* end, DBPoint** via, int viaCount,
                                   int maxSteps) noexcept;
