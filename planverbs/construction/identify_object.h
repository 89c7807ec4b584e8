// The object pick that commands of other subsystems call directly, and the helpers of the identification
// commands (see iob.cpp).
#pragma once

#include "core.h"

extern "C" CommandResult IdentifyObject(int argc, char** argv, WorkFile* ctx);

// The pieces the identification commands share: the element kinds of a pick's way (1 strings, 2 symbols,
// 3 all, 4 texts; others none), whether the knot markers are off ("/NOMARKER" or one of the core parameters
// 168 to 170 set), and one knot marker of a style into a display object.
uint32_t iob_kindsOfWay(int status) noexcept;
bool iob_markersOff(WorkFile* ctx, int argc, char** argv) noexcept;
void iob_addMarker(DBObject* display, double x, double y, int style) noexcept;
