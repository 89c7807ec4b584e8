// locco: the work file's local coordinate system as the construction and measuring commands read it.
//
// The system is kept as the first string of the temporary object 15 in the first plan of segment 65533: the
// origin O, a point P on the first axis, a point Q on the second axis, and a fourth point only when the sense
// is negative (angles clockwise). Fewer than three points mean that no system is defined. This module only
// reads that string (and makes its empty storage); the defining command writes it.
#pragma once

#include "core.h"

struct LocalSystemSetup {
    int angleUnit = 1; // 1 degrees, 2 gon, 3 radians
    bool polar = false;
    bool org = false;  // work in the world system of the work file
    bool have = false; // a local system is stored
    double ox = 0, oy = 0, px = 0, py = 0, qx = 0, qy = 0;
    bool sense = true; // true: counter-clockwise
};

bool locco_coordSysObject(WorkFile* ctx, DBString** string) noexcept;
bool locco_readCoordSys(WorkFile* ctx, double* ox, double* oy, double* px, double* py, double* qx, double* qy,
                        bool* sense) noexcept;
// 0 go on, 1 help shown, 2 cancelled. Caller 1 MeasurePoints, 2 ConstructPoints.
int locco_prepare(int argc, char** argv, int caller, WorkFile* ctx, LocalSystemSetup* setup) noexcept;
// Asks for 1 or 2; flag 0 for 1, 1 for 2. False on a cancel.
bool locco_askChoice(WorkFile* ctx, const char* section, int number, bool* flag) noexcept;
// 0 drawn, 3 failed.
int locco_drawAxes(WorkFile* ctx, DBString* element, double ox, double oy, double px, double py, double qx,
                   double qy, bool sense) noexcept;
bool locco_showSegment(WorkFile* ctx, DBString* element, double ax, double ay, double bx, double by) noexcept;
bool locco_addPointLabel(DBObject* displayObject, int n, double x, double y) noexcept;
// Clips the straight line through L1 and L2 to the rectangle, as the axes are drawn.
void locco_clipLine(double l1x, double l1y, double l2x, double l2y, double xmin, double ymin, double xmax,
                    double ymax, double* ax, double* ay, double* bx, double* by) noexcept;
