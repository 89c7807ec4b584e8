// planetransform: plane transformations fitted to pass points, and the digitiser's paper menus. Not part of
// core.h: only the transformation and tablet commands include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

// The kinds of a fitted plane transformation (the kind of the input transformation besides 0 none and 7 the
// conversion between coordinate systems of transform.h).
enum PlaneTransformKind : int {
    PLANE_IDENTITY = 0, // no transformation: the point stays
    PLANE_HELMERT = 2,  // similarity (shift, rotation, one scale), least squares; at least 2 points
    PLANE_HELMERT_RK =
        3,            // similarity, then the residuals of the pass points spread by inverse squared distance
    PLANE_AFFINE = 4, // affine (six parameters), least squares; at least 3 points not on one line
    PLANE_AFFINE_RK = 5,       // affine, then the residuals spread as for 3
    PLANE_POLAR = 6,           // similarity about the first pass point, which maps exactly; at least 2 points
    PLANE_HELMERT_3P = 8,      // rigid (shift and rotation, scale 1), least squares; at least 2 points
    PLANE_PARAMETERS = 0x8000, // added to a kind: the parameters instead of a transformed point
};

// Fits the transformation of `kind` that maps the `count` pass points (firstX[i], firstY[i]) onto
// (secondX[i], secondY[i]) and applies it to (*x, *y) in place.
// With kind + PLANE_PARAMETERS, x is the capacity of the parameter list on the way in (a double) and the
// number of parameters written on the way out, and y the parameter list: a0, a1, a2, b0, b1, b2 of
// x' = a0 + a1 x + a2 y, y' = b0 + b1 x + b2 y, and for the similarity kinds (2, 3, 6, 8) then the scale
// and the rotation (radians, counter-clockwise); the residual spreading of kinds 3 and 5 is local and has no
// parameters. Answers 0, or 1 when the kind is unknown or the points do not determine it (too few, all in one
// place, on one line for the affine kinds), or an argument is missing; (x, y) are then unchanged.
TERVALO_CORE int SYStransformCoordinate(double* x, double* y, int kind, int count, const double* firstX,
                                        const double* firstY, const double* secondX,
                                        const double* secondY) noexcept;

// The installed kind of the session's input transformation (transform.h), and the number of its pass
// points in *passCount when given.
TERVALO_CORE int IOgetTransformation(IOPipes* pipes, int* passCount) noexcept;

// ---- Paper menus of the digitiser ----
// A paper menu is a grid of rows x columns fields on the tablet between four corners P1 lower left, P2 upper
// right, P3 upper left, P4 lower right. While it is on, a tablet position ("#T x y" in the session input,
// optionally followed by the button 1-4) inside it arrives at a coordinate question as the function input
// "#M<menu> <field>" (status 9, x the menu, y the field), fields counted row by row from the top left. Menu 1
// is the cursor viewport: a position inside it moves the screen cursor, so it arrives as the position of the
// view scaled from the viewport, without the input transformation. Any other tablet position arrives as a
// position through the input transformation.

// Registers (or replaces) menu `number`, switched on, without field texts. Answers 0, 1 for rows or columns
// below 1 or corners that are not finite.
TERVALO_CORE int IOcreatePapiermenue(IOPipes* pipes, int number, int rows, int columns, double x1, double y1,
                                     double x2, double y2, double x3, double y3, double x4,
                                     double y4) noexcept;
// The command text and the help text of field `field` (from 1). Answers 0, 1 for an unknown menu or field.
TERVALO_CORE int IOcreatePapiermenueText(IOPipes* pipes, int number, int field, const char* text) noexcept;
TERVALO_CORE int IOcreatePapiermenueHelp(IOPipes* pipes, int number, int field, const char* help) noexcept;
// Removes a menu (not the cursor viewport). Answers 0.
TERVALO_CORE int IOdeletePapiermenue(IOPipes* pipes, int number) noexcept;
// 1 on, 2 off, 3 toggle. Answers 0, 1 for an unknown menu or operation.
TERVALO_CORE int IOpapiermenueStatus(IOPipes* pipes, int number, int operation) noexcept;

#pragma pack(push, 4)
// The buffer of IOlistPapiermenueStatus: the caller sets size (9200) and version (1); the core fills count
// and the entries.
struct PaperMenuStatusEntry {
    std::int32_t menu;
    std::int32_t rows;
    std::int32_t columns;
    std::int32_t on;
    double corners[8]; // x1, y1, x2, y2, x3, y3, x4, y4
};
static_assert(sizeof(PaperMenuStatusEntry) == 48 + 32, "80 bytes per entry");
struct PaperMenuStatusList {
    std::int32_t size;
    std::int32_t version;
    std::int32_t count;
    PaperMenuStatusEntry entries[114];
};
#pragma pack(pop)
static_assert(offsetof(PaperMenuStatusList, entries) == 12, "entries from byte 12");
static_assert(sizeof(PaperMenuStatusList) <= 9200, "fits the 9200-byte block");
// Fills the list with the registered menus in the order of their numbers, the cursor viewport as menu 1,
// as many as the given size holds. Answers 0, 1 for a missing list or a size below the head.
TERVALO_CORE int IOlistPapiermenueStatus(IOPipes* pipes, PaperMenuStatusList* list) noexcept;
// The cursor viewport (menu 1, switched on) and its removal. Answers 0; 1 for corners that are not finite or
// span no area.
TERVALO_CORE int IOcreateCursorViewport(IOPipes* pipes, double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE int IOdeleteCursorViewport(IOPipes* pipes) noexcept;
// The command text of a field (a Malloc text the caller frees), or none. For tests and the help line.
TERVALO_CORE char* IOpapiermenueFieldText(IOPipes* pipes, int number, int field, int help) noexcept;
