// The object transform shared by the editing, plan, construction and annotation commands.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>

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

// Refuses values that are not all finite: core error message 108 and true when one is a NaN or an infinity.
// Every command that moves, turns, scales, mirrors or constructs points asks this (or one of the checks
// above and below, which end here) before it stores a position, so that no coordinate beyond the doubles
// reaches the work file and a refused command leaves it as it was.
bool edit_refuseNotFinite(WorkFile* ctx, std::span<const double> values) noexcept;
bool edit_refuseNotFinite(WorkFile* ctx, std::initializer_list<double> values) noexcept;
// A map of plan positions, as a command applies it to the points, symbols and texts it changes.
using edit_PositionMap = std::function<void(double& x, double& y)>;
// The same refusal when the map takes any position of the item (every point of its strings, the position
// of its symbols and texts; with no item every object of the selection list) beyond the doubles.
bool edit_refuseNotFinite(WorkFile* ctx, DBItem* item, const edit_PositionMap& map) noexcept;
