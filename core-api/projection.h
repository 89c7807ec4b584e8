// projection: the perpendicular projection of a position onto a string, with its station, and the map scale
// under a position. Not part of core.h: only the commands that station or draw along strings include it.
#pragma once

#include "core.h"

// Projects (x, y) onto a string: the station (the length along the string from its first point to the foot,
// arcs measured along the arc), the direction of the string there (radians), the foot, and the point that
// starts the piece (an arc's start or middle point, by the half the foot lies on). Of several pieces the
// nearest foot wins, the earlier piece on a tie. With `flags` 1 a foot beyond the ends is allowed on the
// extension of a straight first or last piece (the station is then below 0 or beyond the string's length).
// Answers true when a foot was found.
TERVALO_CORE int DBcalculateDistanceToFirstPoint(DBString* string, double x, double y, int flags, double* station,
                                                 double* angle, double* footX, double* footY,
                                                 DBPoint** piecePoint) noexcept;

// The map scale at a position: the scale of the first selectable plan whose extent contains (x, y), else of
// the open plan, else 1000.
TERVALO_CORE double DBgetScaleUnderPosition(WorkFile* ctx, double x, double y) noexcept;
