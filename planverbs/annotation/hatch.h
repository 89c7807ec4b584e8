// Hatching: HatchWithLines fills the inside of boundary strings with parallel lines (area hatch) or the strip
// between an upper and a lower edge string (strip hatch); the slope command hatches through it by text.
#pragma once

#include <vector>

#include "core.h"

// The values of one HatchWithLines call, as read from the command line and checked.
struct HatchValues {
    int dky = 0;
    double spacing = -1;  // drawing units after the checks
    double ratio = -1;    // a fraction after the checks
    double angle = -1;    // radians after the checks
    bool angleGiven = false;
    int mode = 0;
    bool single = false, close = false, smart = false, cross = false, fromHorizon = false;
    double alternate = 0;
};

// A point of a string as the hatch reads it.
struct HatchPoint {
    double x, y;
    int code;
    DBPoint* point;
};
std::vector<HatchPoint> hatch_readPoints(DBElement* string);

// The area hatch of one boundary string into the boundary's object; false when a piece could not be written.
bool hatch_areaHatch(WorkFile* ctx, DBString* boundary, double spacing, double angle, int dky, bool cross,
                     bool fromHorizon);

// The strip hatch between the upper edge `upper` and the lower edge `lower` into `object`; `closed` (none
// allowed) is the closed string the edges were split from and then decides which lines lie inside.
void hatch_stripHatch(WorkFile* ctx, DBObject* object, DBString* closed, DBString* upper, DBString* lower,
                      const HatchValues& values);
// The two edges of an object: its first two strings, or the halves of its single closed string (temporary:
// the caller deletes them after the hatch).
bool hatch_edgesOfObject(DBObject* object, DBString** closed, DBString** upper, DBString** lower, bool* temporary);
// The edges picked by the user; ending the second pick splits the first string (closed is then set and the
// halves are temporary).
bool hatch_identifyEdges(WorkFile* ctx, DBString** closed, DBString** upper, DBString** lower);
// Splits a string at its two points farthest apart into two new strings of its object.
bool hatch_splitClosedString(DBString* closed, DBString** upper, DBString** lower);
