// edit: the core operations of the geometry editing commands (the knot network join, ring tests, arc
// geometry, rubber bands, angle switches) and the undo of changes to existing objects. Not part of core.h:
// only the code that uses them includes it, so that the many users of core.h do not depend on it.
#pragma once

#include "core.h"

// ---- Undo of changes to existing objects ----
// Keeps the elements of an existing object as they are now for the step being recorded, so that undo brings
// them back and redo the changed ones. The core does so itself before every change it makes to an existing
// object; a command calls it ahead where the state to come back to is an earlier one (once per step is
// enough, later calls are passed over). Sets and set entries are not kept: they stay as they are. Handles
// of the object's elements do not survive an undo or redo of the step. Answers 0, 1 on a bad handle or
// when memory is short (the change is then not undoable).
TERVALO_CORE int DBtransactionKeepObject(WorkFile* ctx, DBObject* object) noexcept;

// ---- Strings of one object ----
// Joins the strings of one object that meet end to end (within the plan's resolution; only where exactly two
// string ends meet) into chains, reversing strings where needed; a ring of strings becomes one closed string.
// The first string of each chain keeps its settings, the joined strings are deleted and the joint point
// stands once. Answers non-zero on success (also when nothing was joined), 0 on failure.
TERVALO_CORE int SYSconcatSections(WorkFile* ctx, DBObject* object) noexcept;
// Appends copies of the points of `source` after the last point of `target`, in their order; a first point
// of `source` equal to the last of `target` is not appended twice. `source` is left unchanged. Answers 0.
TERVALO_CORE int SYSappendStringElement(DBString* target, DBString* source) noexcept;
// The location of (x, y) against the ring from `first` to `last` of one string (arcs followed on their
// circle): 1 inside, 2 outside, 4 on the ring (within 1e-9). With `element` the bits of all its points,
// with 8 added when they lie on both sides. 0 when the ring cannot be read.
TERVALO_CORE int DBippIsInsideString(DBPoint* first, DBPoint* last, DBElement* element, double x, double y) noexcept;
TERVALO_CORE int DBippIsInsideString(DBString* ring, double x, double y) noexcept;
// The direction and nesting of an area string's rings (sections from a point of link code 3 that close on
// their first position): mode 1 tests that the first ring runs counter-clockwise, mode 0 reverses it when it
// does not; mode 3 tests that every later ring is clockwise, smaller than the first and inside it, mode 2
// puts the largest ring first and turns the others clockwise. A string with DKA 0 or without rings is
// valid. Answers 0 when valid or repaired, non-zero when invalid (tests) or the repair is impossible (a
// ring outside the outer one).
TERVALO_CORE int DBrepairAreaDirection(DBString* string, int mode) noexcept;
// Builds area strings in `object` from the strings given: strings that meet end to end (flag 1: within the
// resolution of `plan`, else exactly) form closed rings; each outer ring, counter-clockwise, is followed by the
// rings inside it as holes (left out with `noHoles`), clockwise with flag 2, else in their collected
// direction. The strings given are deleted once the areas are written. Answers 0, or a core error number
// (nothing changed) when no ring closes.
TERVALO_CORE int SYScollectAreas(DBPlan* plan, DBObject* object, DBString* const* strings, int count, int noHoles,
                                 int flags) noexcept;

// ---- Plane geometry (GEO…) ----
// True when `angle` lies on the counter-clockwise sweep from `start` to `end`, ends included (within 1e-12).
TERVALO_CORE int GEOisAngleBetween(double angle, double start, double end) noexcept;
// The angle of the straight A-B against the x axis, in [0, π).
TERVALO_CORE double GEOangleFromStraightToXAxe(double ax, double ay, double bx, double by) noexcept;
// a + b in [0, 2π).
TERVALO_CORE double GEOaddAngles(double a, double b) noexcept;
// The unit tangent at p of the circle about c, counter-clockwise when the flag is set; false when p is the
// centre.
TERVALO_CORE int GEOnormedTangent(double cx, double cy, double px, double py, int counterClockwise, double* ux,
                                  double* uy) noexcept;
// 0 when p lies on the segment a-b (within the tolerance), 1 otherwise.
TERVALO_CORE int GEOtestPointOnLine(double px, double py, double ax, double ay, double bx, double by,
                                    double tolerance = 1e-9) noexcept;
// True when both coordinate differences are within the tolerance.
TERVALO_CORE int GEOcmpPointsWithTolerance(double x1, double y1, double x2, double y2, double tolerance) noexcept;
// The side of p against the straight a -> b: 0 on it, 1 left, 2 right.
TERVALO_CORE int GEOpointStraightOrientation(double px, double py, double ax, double ay, double bx, double by) noexcept;
// The crossings of two arcs (centre, signed radius, bearings of start and end each; equal bearings: the full
// circle) that lie on both: 0 to 2, a single one in the first pair.
TERVALO_CORE int GEOintersectArcArc(double c1x, double c1y, double r1, double s1, double e1, double c2x, double c2y,
                                    double r2, double s2, double e2, double* x1, double* y1, double* x2,
                                    double* y2) noexcept;

// The square of GEOdistance.
TERVALO_CORE double GEOdistanceSquare(double x1, double y1, double x2, double y2) noexcept;
// Shortest distances to an arc given by its centre, radius and the counter-clockwise sweep from bearing `start`
// to bearing `end` (equal bearings: the full circle); 0 where the two cross.
TERVALO_CORE double GEOdistancePointArc(double px, double py, double cx, double cy, double r, double start,
                                        double end) noexcept;
TERVALO_CORE double GEOdistanceLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                                       double start, double end) noexcept;
TERVALO_CORE double GEOdistanceArcArc(double c1x, double c1y, double r1, double s1, double e1, double c2x, double c2y,
                                      double r2, double s2, double e2) noexcept;
// The crossings of the segment a-b with an arc (counter-clockwise sweep as above): 0 to 2, a single one in the
// first pair.
TERVALO_CORE int GEOintersectLineArc(double ax, double ay, double bx, double by, double cx, double cy, double r,
                                     double start, double end, double* x1, double* y1, double* x2,
                                     double* y2) noexcept;
// True when the lines a-b and c-d are parallel (relative tolerance 1e-8; a line of no length is parallel to all).
TERVALO_CORE int GEOareParallels(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                 double dy) noexcept;
// The segment a-b moved sideways by a signed distance, positive to the right of a -> b; false when a equals b.
TERVALO_CORE int GEOparallelLine(double ax, double ay, double bx, double by, double distance, double* qax,
                                 double* qay, double* qbx, double* qby) noexcept;
// The unit vector from f to t; false for equal points. The angle form gives (cos, sin).
TERVALO_CORE int GEOnormedDirection(double fx, double fy, double tx, double ty, double* ux, double* uy) noexcept;
TERVALO_CORE void GEOnormedDirection(double angle, double* ux, double* uy) noexcept;

// ---- Rubber bands ----
// Rubber bands: items that follow the pointer while a position is read, from the anchor (x, y). Move mode 1
// moves whole items, 2 their ends, 4 keeps a text's direction; rotate mode 1 turns about (cx, cy), 4 with a
// fixed radius. Headless a band is one display-log line at its start and one at its stop; the items are not
// changed. Every band is stopped by its caller.
struct RubberBand;
TERVALO_CORE RubberBand* DBrubberbandMoveStart(WorkFile* ctx, DBItem* const* items, int count, int mode, double x,
                                               double y) noexcept;
TERVALO_CORE RubberBand* DBrubberbandMoveStartEx(WorkFile* ctx, DBItem* const* items, int count, int mode, double x,
                                                 double y, double angle) noexcept;
TERVALO_CORE int DBrubberbandMoveStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept;
TERVALO_CORE RubberBand* DBrubberbandRotateStart(WorkFile* ctx, DBItem* const* items, int count, int mode,
                                                 double referenceAngle, double cx, double cy, double px, double py,
                                                 double radius) noexcept;
TERVALO_CORE int DBrubberbandRotateStop(WorkFile* ctx, RubberBand* band, int redraw) noexcept;

// ---- Switches ----
// An angle value in the session's unit ("WGR") converted to radians; mode 2 reads a geodetic bearing
// (clockwise from +y), every other mode counter-clockwise from +x. Answers 1 when given, 0 absent, -1 when the
// value is no finite number.
TERVALO_CORE int SYShasValueSwitchAngle(int argc, char** argv, const char* name, double* radians, WorkFile* ctx,
                                        int mode) noexcept;
