// Stationing along strings: a station is the length along a string from its first point, arcs included.
// The construction commands place symbols at a station and offset and ask for the station of a position.
#pragma once

#include "core.h"

struct StationRecord {
    double x, y, z, direction;
};

// The first piece, in string order from `*start` (the first point when none), that has a perpendicular
// foot of (x, y); `*start` becomes the point the foot's length counts from.
bool cons_perpendicularFoot(WorkFile* ctx, DBElement* string, double x, double y, DBPoint** start,
                            double* length, double* footX, double* footY) noexcept;
// The station, foot and bearing (first point to the foot) of (x, y); `start` the point to search from or
// none.
bool cons_stationOnString(WorkFile* ctx, DBElement* string, double x, double y, bool gaps, double* station,
                          double* bearing, double* footX, double* footY, DBPoint* start) noexcept;
bool cons_pointAtStation(WorkFile* ctx, DBElement* string, double station, bool gaps, DBPoint** before,
                         double* rest, double* x, double* y, double* z) noexcept;
// Side 0 on the string, 1 right of it, 2 left of it, by the offset.
bool cons_pointAtStationOffset(WorkFile* ctx, DBElement* string, double station, bool gaps, int side,
                               double offset, DBPoint** before, double* rest, double* x, double* y,
                               double* z) noexcept;
bool cons_stationPoints(WorkFile* ctx, DBElement* string, double start, double step, bool gaps,
                        StationRecord* records, int* count) noexcept;
double cons_directionAfterPoint(DBPoint* point, double x, double y) noexcept;
