// The object transform shared by the editing, plan, construction and annotation commands.
#pragma once

#include "core.h"

// Every element of the object, information elements included, through DBmoveElement with the same seven
// values (scales, shifts, angle); the caller's transaction holds.
void edit_transformObject(DBObject* object, double scaleX, double scaleY, double scaleZ, double shiftX,
                          double shiftY, double shiftZ, double angle) noexcept;
