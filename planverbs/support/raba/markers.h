// cmdlib identification, display markers, rectangles and exact-position tests.
#pragma once

#include "core.h"

// With `ask` and a knot identified by SYSidentifyCoordinate(ctx, &x, &y, value, 0): a marker of kind 1 there
// and 3; otherwise 5.
int cmdlib_identifyAndMark(WorkFile* ctx, double* x, double* y, DBPoint** value, int ask) noexcept;
void cmdlib_markPoint(WorkFile* ctx, DBPoint* point, int kind) noexcept;
// Strings: every point; texts and symbols: their position; any other element nothing.
void cmdlib_markElementPoints(WorkFile* ctx, DBElement* element, int kind) noexcept;
void cmdlib_markObjectPoints(WorkFile* ctx, DBObject* object, int kind) noexcept;
// Kind 2 on the point and kind 1 on the other points of its string; a text or symbol owner kind 2 once.
void cmdlib_markStringOfPoint(WorkFile* ctx, DBPoint* point) noexcept;
void cmdlib_drawRectangle(WorkFile* ctx, double x0, double y0, double x1, double y1, uint32_t colour) noexcept;

// Number 0: the number of symbols (0 or 1) with a knot at (x, y); otherwise 1 when one of up to 100 such
// symbols has that number.
int cmdlib_identifySymbol(WorkFile* ctx, double x, double y, int16_t number) noexcept;
int cmdlib_identifyAt(WorkFile* ctx, double x, double y) noexcept;
bool cmdlib_identifyStringPoint(double x1, double y1, double x2, double y2, WorkFile* ctx) noexcept;
bool cmdlib_segmentTouchesBox(DBObject* object, double x1, double y1, double x2, double y2) noexcept;

// The smallest closed string of the searched elements (the kinds, hidden level and evaluated parameters of
// DBidentifyObjectUsingPath) whose outline holds (x, y), with an area key unless `anyArea`: one of its
// points, null when no area holds the position. A click into an area picks it rather than a nearer line of
// another object (a building's edge beside the click in its parcel).
DBPoint* cmdlib_areaHolding(WorkFile* ctx, double x, double y, uint32_t kinds, int hidden, void* params,
                            bool anyArea) noexcept;
