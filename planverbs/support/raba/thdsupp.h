// ThdSupp: point input snapped to existing points, coordinates, plan and move of point-like items, plan
// identification by name or position, and a trace output.
#pragma once

#include "core.h"

struct ThdConstructionPoint {
    double x;
    double y;
    int32_t reserved1;
    int32_t reserved2;
};

// The trace switch (off at start); thdsupp_printf prints only while it is on.
void thdsupp_setTrace(bool on) noexcept;
void thdsupp_printf(WorkFile* ctx, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
// Reads a typed point and snaps it to the knot there; masks[4] are the identify masks of the ways 3, 1, 4 and
// 2 (-1: refused). Answers the way, 5 on any failure (the point output is then untouched).
int thdsupp_readPointInput(WorkFile* ctx, char* buffer, int size, double* x, double* y, DBPoint** point,
                           bool marker, const int masks[4]) noexcept;
int thdsupp_askPoint(WorkFile* ctx, ThdConstructionPoint* record, int* result) noexcept;
int thdsupp_coordinatesOf(DBItem* item, double* x, double* y, double* z) noexcept;
DBPlan* thdsupp_planOfItem(DBItem* item) noexcept;
void thdsupp_modifyPoint(WorkFile* ctx, DBItem* item, double x, double y, double z) noexcept;
int thdsupp_identifyPlanByName(WorkFile* ctx, const char* name, const int* filter, DBPlan** plan,
                               DBSegment** segment, bool includeAll) noexcept;
int thdsupp_identifyPlanAt(WorkFile* ctx, double x, double y, const int* filter, DBPlan** plan,
                           DBSegment** segment, bool includeAll) noexcept;
int thdsupp_markerKindOfInput(int kind) noexcept;
// The intersections of the segment A-B with the arc (centre C, signed radius r, start S, end E; positive r
// counter-clockwise from S to E), bounds included; a single one in the first pair.
int thdsupp_intersectCircleLineArc(double ax, double ay, double bx, double by, double sx, double sy, double ex,
                                   double ey, double cx, double cy, double r, double* x1, double* y1, double* x2,
                                   double* y2) noexcept;
// Prompts for a construction point (ThdSupp 2 at depth 0, 3 deeper). 0 a coordinate was given, 1 cancel, 2
// anything else. "#CLS"/"#S" and "#EBD"/"#D" at depth 0 read a second point and take the item there, by its
// knots or along the paths of the strings, as the point; the second read's result is the result.
int thdsupp_inputConstructionPoint(WorkFile* ctx, ThdConstructionPoint* record, int* kind, int depth) noexcept;
// Show ThdSupp 5 or 6 with the three texts and wait for one line, which is dropped. Answer 0.
int thdsupp_askText5(WorkFile* ctx, const char* a, const char* b, const char* c) noexcept;
int thdsupp_askText6(WorkFile* ctx, const char* a, const char* b, const char* c) noexcept;
// The height of a text: its size in 1/100 mm, as a double; 0.0 for a text that cannot be read.
double thdsupp_textHeight(DBText* text) noexcept;
