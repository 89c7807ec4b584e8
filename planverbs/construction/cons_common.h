// The construction commands' shared pieces: prompt texts kept once fetched, the construction buffer append
// that refuses what is not a finite position, and the intersection routines with their screen feedback that
// both the plain and the string intersection commands use.
//
// Invariant: nothing that is not a finite pair of coordinates is ever written into the work file by these
// routines; a NaN or an infinity from a degenerate construction is refused before it reaches the core.
#pragma once

#include "core.h"

// The message text, fetched with SYSmessageString on first use and kept while the library is loaded; the
// empty text when the store has none. Safe to call from any thread.
const char* cons_prompt(const char* section, int number) noexcept;
// Prints a kept prompt on the session console (nothing for an empty one).
void cons_printPrompt(WorkFile* ctx, const char* section, int number) noexcept;
// Shows one message and frees its text.
void cons_show(WorkFile* ctx, const char* section, int number) noexcept;
// True when the command's echo word has the silent bit 0x200 or "SILENT" is among the arguments.
bool cons_isSilent(WorkFile* ctx, int argc, char** argv) noexcept;
// True when any argument begins with "-h" or "/h" (any case).
bool cons_hasDashHelp(int argc, char** argv) noexcept;

// Appends (x, y) with link code 3 to the construction buffer (made when `*buffer` is none). False, and
// nothing written, for a position that is not finite (refused with its message, edit_refuseNotFinite) or
// when the buffer or the point cannot be made.
bool cons_appendBufferPoint(WorkFile* ctx, DBString** buffer, double x, double y) noexcept;
// raba_addConstructionPoint behind the same refusal of a position that is not finite.
bool cons_addConstructionPoint(WorkFile* ctx, DBString** buffer, double x, double y, int kind) noexcept;

// The display vector of the intersection feedback.
void cons_showVector(WorkFile* ctx, double x1, double y1, double x2, double y2) noexcept;
// A short display arc of +-10 degrees on the circle (centre, |r|) through the point.
void cons_showArcMark(WorkFile* ctx, double cx, double cy, double r, double px, double py) noexcept;
// The crossings of the line (x1, y1)-(x2, y2) with the circle (both bearings 0) or the arc from bearing
// `start` to `end` (signed radius), restricted to the segment unless `unbounded`. Each point goes to the
// buffer with its feedback; answers the number written, or -1 when a crossing lies beyond the doubles (then
// none is written and the refusal is said).
int cons_intersectLineCircle(WorkFile* ctx, double x1, double y1, double x2, double y2, double cx, double cy,
                             double r, bool unbounded, double start, double end) noexcept;
// The crossings of two circles (absolute radii) into the buffer; answers the number written, or -1 as above.
int cons_intersectCircles(WorkFile* ctx, double c1x, double c1y, double r1, double c2x, double c2y,
                          double r2) noexcept;

// Coordinates of a point; false when it cannot be read.
bool cons_pointXY(DBPoint* point, double& x, double& y) noexcept;
int cons_linkCode(DBPoint* point) noexcept;

// True when (x, y), seen from the centre, lies on the arc from bearing `start` to `end` in the turning sense
// of the signed radius (the end bearings included, within a small angular slack).
bool cons_onArc(double cx, double cy, double r, double start, double end, double x, double y) noexcept;
// The crossings of two arcs (centre, signed radius, start and end bearing each) that lie on both arcs, into
// the buffer with their feedback; answers the number written, or -1 as above.
int cons_intersectArcs(WorkFile* ctx, double c1x, double c1y, double r1, double s1, double e1, double c2x,
                       double c2y, double r2, double s2, double e2) noexcept;

// Between a local system (origin, direction angle a of its x axis; its y axis to the right) and global
// coordinates: mode 1 local to global, mode 2 global to local; other modes change nothing.
void cons_localGlobalTransform(int mode, double x0, double y0, double angle, double* lx, double* ly,
                               double* gx, double* gy) noexcept;
