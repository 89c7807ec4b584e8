// interaction: what the interactive commands of the command language ask of the session's windows: the window
// variables, typed pointer events read as text, and the object locator. Not part of core.h: only the commands
// that use them include it.
#pragma once

#include "core.h"

// ---- Window variables ----
// Sets a window variable of the session's windows: 1 the identification tolerance of the rubber-band
// identification (0 off), 2 and 12 the menu visibility, 22 the information window. With `valuePtr` the
// variable takes *valuePtr and `value` is passed over; `text` is kept for variables that take one. Headless
// the change is a display-log line "window variable <n> <value>". Answers 0, ERR_ARGUMENTS for a value that is
// not finite or a variable below 1.
TERVALO_CORE int IOchangeWindowVariable(IOPipes* pipes, int variable, double value, const char* text,
                                        const double* valuePtr = nullptr) noexcept;
// The window variable as last set; 0 when it was never set.
TERVALO_CORE double IOgetWindowVariable(IOPipes* pipes, int variable) noexcept;

// ---- Pointer events ----
// Keys held while the pointer moves: IOEvent::state of the cursor events 0 and 4, from the fourth number of a
// typed "#EVENT 0 x y keys".
enum PointerKeyBits : int {
    PK_SHIFT = 0x01,
    PK_CONTROL = 0x02,
    PK_ALT = 0x04,
};
// A line "#EVENT k a b [keys]", as a command that reads its input as text gets it while the pointer moves:
// fired as the coordinate input fires it (the cursor events with the drawing window's line operation, which
// writes "rubberline x1 y1 x2 y2" into the display log, and its units per pixel in `scale`). Answers 1 when
// the line was such an event, 0 otherwise (nothing fired).
TERVALO_CORE int IOfireTypedEvent(WorkFile* ctx, const char* line) noexcept;

// ---- What a pointer-move callback draws ----
// The figures a screen draws itself as the pointer moves, from the first point to the pointer.
enum PointerFigureKind : int {
    PF_LINE = 1,      // the line; with a distance also its outline (nothing while Shift, Ctrl or Alt is held)
    PF_CIRCLE = 2,    // the circle about the first point through the pointer
    PF_RECTANGLE = 3, // the axis-parallel rectangle with the first point and the pointer as corners
};
// Says what the pointer-move callback of `userData` (event 0 of IOregisterEvent) draws from (x, y), so that
// a screen can draw it on every move without firing the callback; `distance` is the outline's for a line (0
// none). The description goes when that callback is withdrawn. Answers 0, ERR_ARGUMENTS for no session or
// user data, an unknown figure or a value that is not finite.
TERVALO_CORE int IOdescribePointerFigure(IOPipes* pipes, void* userData, int figure, double x, double y,
                                         double distance) noexcept;

// ---- Object location ----
// The object locator: reads the arguments as a description of objects and elements and finds them:
//   "PTR_%lx" reference texts, also several in one word separated by commas: the live items named;
//   "KEY/<from>[-<to>][,...]": the objects with a key in one of the ranges, in the selectable plans of the
//   selectable segments, in the core's order;
//   "ASK" (or "/ASK"): a position read from the session input; the objects of those plans whose extent holds
//   it, nearest extent centre first; the position is given back and `*flag` set to 1.
// Other words are passed over, and an item found twice is given once. `*items` is a new array of `*count`
// handles (none when 0) that the caller frees with Free; `position` holds the position read (0, 0 when none);
// `*value` is the distance from the position to the nearest found object's extent centre (0 without one).
// Every output may be none. Answers 0, or 1 when neither an item nor a position was found.
TERVALO_CORE int SYSlocateObjectEx(WorkFile* ctx, int argc, char** argv, int reserved, int* count, DBItem*** items,
                                   double position[2], double* value, int* flag) noexcept;
