// Profile lines: bands of given widths along an axis string, read from argument lines (one band record per
// line) and drawn side by side, each band outside the ones nearer the axis.
#pragma once

#include "core.h"

// One band. `position` gives the side (positive right of the axis direction, zero or negative left) and,
// by its size, the order outward; stations and lengths are nominal and get stretched onto the axis.
struct ProfileRecord {
    char name[100];
    double position;
    double width;   // mode 1
    double length;  // mode 1, nominal; greater than 0
    int32_t key;    // DKY of the band's string
    int32_t mode;   // 1 constant width, 2 width running linearly from start to end
    int32_t kind;   // 1 with the area key, 2 without
    int32_t areaKey;
    double start, end;
    double widthAtStart, widthAtEnd;  // mode 2
    int32_t extra;                    // read and kept
    DBObject* object;
};

// Reads one record per argument into `records` (room entries). Answers the count read, or -1 (more than 1000
// arguments, no open plan, an object that cannot be made), -2 (no argument), -3 (a line of more than 1000
// words), -4 (a line of fewer than 12 words), -5 (the single argument "-1"). Lines with unreadable keys, a
// length of 0 or less or a kind-2 band with widths are dropped with their message.
int cons_readProfileRecords(int argc, char** argv, ProfileRecord* records, int room, WorkFile* ctx) noexcept;

// Draws the bands of one side of `axis`: side 1 walks the records from `*startIndex` upwards, side 0
// downwards. `object` none puts each band into its record's object. False when there is no axis, a record of
// unknown kind, a band string that cannot be made, or no usable nominal length; bands drawn before stay.
bool cons_buildProfileLines(WorkFile* ctx, DBElement* axis, DBObject* object, int side, ProfileRecord* records,
                            int count, int* startIndex) noexcept;
