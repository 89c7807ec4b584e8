// The object transform shared by the editing, plan, construction and annotation commands.
#pragma once

#include "core.h"

// Every element of the object, information elements included, through DBmoveElement with the same seven
// values (scales, shifts, angle); the caller's transaction holds.
void edit_transformObject(DBObject* object, double scaleX, double scaleY, double scaleZ, double shiftX,
                          double shiftY, double shiftZ, double angle) noexcept;

// Whether the item (an object, an element, or with none every object of the selection list) stays finite
// under p -> R(angle) * (S * p - centre) + centre + shift, the transforms the editing commands apply: its
// extent's corners are taken through every step the core takes. A command refuses a result that is not a
// number rather than store infinite coordinates.
bool edit_staysFinite(WorkFile* ctx, DBItem* item, double scaleX, double scaleY, double shiftX, double shiftY,
                      double angle = 0, double centreX = 0, double centreY = 0) noexcept;
// The same check with the refusal: core error message 108 and false when the result would not be finite.
bool edit_refuseInfinite(WorkFile* ctx, DBItem* item, double scaleX, double scaleY, double shiftX,
                         double shiftY, double angle = 0, double centreX = 0, double centreY = 0) noexcept;
