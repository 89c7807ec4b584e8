// raba on the work file: the tolerance of the open plan, walking line strings with arcs, the construction
// buffer, coordinate prompts and number attributes.
//
// Link codes along a string: 1 straight, 2 arc point, 3 no connection (a jump), 4 a fourth kind. An arc is
// two consecutive points of code 2 after its start point: the middle point, then the end point. Every
// routine that walks a string with arcs goes through raba_walkString, so all of them agree on that pairing.
#pragma once

#include "core.h"

// The plan rule of the tolerance: the open plan's resolution, without an open plan 0.001 (each only when
// larger). Always 1.
int raba_takeToleranceFromPlan(WorkFile* ctx) noexcept;

// ---- String walking ----
// One piece of a string as the walker hands it out: from (ax, ay) to (bx, by); for an arc (`arc` true) the
// circle (cx, cy, signed r). `start` is the string point at which the piece begins, `end` the one at which it
// ends; `code` the link code of the piece's end point.
struct RabaPiece {
    DBPoint* start;
    DBPoint* end;
    int code;
    bool arc;
    double ax, ay, bx, by;
    double cx, cy, r;
    double length;
};
enum class RabaWalkError { None, ArcBroken };
// Calls `visit` for every piece after `from` (from its first point when none) up to the end of the string or
// until `visit` answers false. An arc's two halves come as two pieces, middle point first. Starting on an
// arc's middle point walks the second half of that arc first. Answers the first fault met (the walk stops at
// an arc that cannot be formed or an unknown code).
RabaWalkError raba_walkString(DBElement* string, DBPoint* from, bool (*visit)(const RabaPiece&, void*),
                              void* data) noexcept;

double raba_lengthBetweenPoints(WorkFile* ctx, DBPoint* a, DBPoint* b, bool skipJumps) noexcept;
bool raba_getStringElemPos(DBPoint* start, double length, bool skipJumps, DBPoint** at, double* remaining,
                           double* x, double* y, double* bearing = nullptr) noexcept;
bool raba_previousPointOfString(DBElement* string, DBPoint* point, DBPoint** previous) noexcept;
bool raba_nextIsArcPoint(DBPoint* point, DBPoint** next, PointSettings* settings) noexcept;
bool raba_samePoint(DBPoint* a, DBPoint* b) noexcept;
void raba_markPoint(DBPoint* point, int kind) noexcept;
bool raba_copySymbolGeometry(int16_t number, double x, double y, double angle, double sx, double sy,
                             DBObject* target) noexcept;
bool raba_databaseExtent(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax) noexcept;

// ---- Prompts and the construction buffer ----
// True when a coordinate was given (with `identify`, when a knot was identified).
bool raba_askCoordinate(WorkFile* ctx, const char* section, int number, int modeValue, bool identify,
                        DBPoint** item, double* x, double* y) noexcept;
// A typed coordinate read into `buffer` (at least 101 characters): 0 on a failed conversion, else the kind
// (5 cancel). With `identify` and kind 7 a second line names a position whose knot gives the coordinates.
// Marker mode 1 marks the result, 2 marks an identified knot.
int raba_readCoordinate(WorkFile* ctx, char* buffer, bool identify, int markerMode, double* x, double* y,
                        const char* hint = nullptr) noexcept;
bool raba_setAttributeNumber(DBObject* object, const char* name, double value, int decimals,
                             bool overwrite) noexcept;
// With `*buffer` none the work file's construction buffer is taken (and stored there).
bool raba_addConstructionPoint(WorkFile* ctx, DBString** buffer, double x, double y, int kind) noexcept;
bool raba_constructionString(WorkFile* ctx, DBString** string, uint16_t segment, const char* planName,
                             uint32_t objectNumber) noexcept;
