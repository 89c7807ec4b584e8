// transform: the core's coordinate systems as records (their names, parameters and declared variants), the
// digitiser's input transformation and the display's rotation. Not part of core.h: only the coordinate-system
// and display commands include it.
#pragma once

#include "core.h"

// One parameter of a coordinate system. Values of type 1 are read as integers, 2 as reals, 3 as texts.
struct TransformParameter {
    TransformParameter* next;
    char* name;
    int flags; // 0x01: the value is fixed by a declaration
    int type;  // 1 integer, 2 real, 3 text
    TransformValue value;
    char* description;
};

// A coordinate system the core converts. Records live as long as the process; declared records may have their
// parameters changed (fixed and valued) by the declaring command, under the core lock.
struct TransformRecord {
    TransformRecord* next;
    char* name;
    char* description;
    int number;                     // unique, from 1
    TransformParameter* parameters; // in the order of the values SYStransformCoordinateExtern takes
    TransformRecord* base;          // a declared record: the core's system it is based on
    int toGeo;                      // a conversion to "GEO" exists
    int fromGeo;                    // a conversion from "GEO" exists
    void* distance;                 // no system of this core has its own distance procedure
};

constexpr int TRANSFORM_FIXED = 0x01;
constexpr int TRANSFORM_INTEGER = 1;
constexpr int TRANSFORM_REAL = 2;
constexpr int TRANSFORM_TEXT = 3;

// The record of a system by name (case-blind; "EPSG:n" and "EPSG::n" name the same system, and an EPSG code
// that PROJ knows gets its record on first use), or with none the first record (walk `next`). None when the
// name is unknown.
TERVALO_CORE const TransformRecord* SYSgetTransformProcedures(const char* name) noexcept;
// True when a direct conversion from source to target exists: every system converts directly to and from
// "GEO", and a system to itself. False when either is unknown.
TERVALO_CORE int SYSgetTransformBlock(const char* source, const char* target) noexcept;
// A declared system `name` based on `base` (a declared base stands for its own base), with a copy of the
// base's parameter list and description. Declaring a name again gives a fresh copy. None when the base is
// unknown or the name is empty or names one of the core's systems.
TERVALO_CORE TransformRecord* SYSdeclareTransformation(const char* base, const char* name) noexcept;

// ---- Digitiser input transformation ----
// Installs the kind of the input transformation of the session: 0 none, 7 the conversion between two
// coordinate systems, 2 to 6 and 8 the kinds fitted to pass points (PlaneTransformKind of planetransform.h),
// whose pass points stay installed across changes of the kind. Answers 0, ERR_ARGUMENTS for another kind.
TERVALO_CORE int IOsetTransformation(IOPipes* pipes, int kind) noexcept;
// For the fitted kinds (and with none installed): count pass points, targetX and targetY the work-file
// positions, sourceX and sourceY the digitised ones; every position given by button or typed as a position
// is then mapped by the installed kind's fit of the digitised onto the work-file positions. Answers 0, 1
// when the points do not determine the installed kind (positions then stay as given).
// For kind 7: count parameter values, targetX the source system's record number, targetY the target's (as
// doubles), sourceX the values (at most 20, the layout of SYStransformCoordinateExtern: the source's values,
// then the target's), sourceY a work area (not used). Every position given by button or typed as a position
// ("#P x y", statuses 1 to 4) is then converted from the source system to the target system before the
// command sees it. Answers 0, ERR_ARGUMENTS when no kind 7 is installed, ERR_UNKNOWN_COORDSYS for an unknown
// record number.
TERVALO_CORE int IOsetTransformParams(IOPipes* pipes, int count, const double* targetX, const double* targetY,
                                      const double* sourceX, const double* sourceY) noexcept;
// Converts (x, y) in place by the session's input transformation; 0 when none is installed or it converted,
// else the conversion's error (the position is then kept).
TERVALO_CORE int IOapplyInputTransformation(WorkFile* ctx, double* x, double* y) noexcept;

// ---- Display rotation ----
// Rotates the display of a view (0 and -2 the main view) to an absolute angle in radians (view parameter 7).
// Answers 0, ERR_ARGUMENTS for an angle that is not finite.
TERVALO_CORE int IOrotateAbsolute(IOPipes* pipes, double angle, int view) noexcept;
