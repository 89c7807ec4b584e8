// The object pick that commands of other subsystems call directly (see identify_object.cpp).
#pragma once

#include "core.h"

extern "C" CommandResult IdentifyObject(int argc, char** argv, WorkFile* ctx);
