// The cutting commands that other editing commands call directly.
#pragma once

#include "core.h"

extern "C" CommandResult CutString(int argc, char** argv, WorkFile* ctx);
extern "C" CommandResult ReverseString(int argc, char** argv, WorkFile* ctx);

// The position of a point in its run of consecutive link-code-2 points, counted from the string's first
// point: odd for an arc's middle point, even for its end point; 0 when the point has another link code.
int cut_arcRunLength(DBPoint* point) noexcept;
// The object for a part split off the open object: none with neither "NEWOBJ" nor "KEYS/" (the part stays
// in the object); with "NEWOBJ" a new object of the same plan with the object's keys and a copy of each
// information element; with "KEYS/" exactly those keys, or with both those keys added. `failed` is set when
// the object was asked for and could not be made.
DBObject* cut_targetObject(WorkFile* ctx, int argc, char** argv, DBObject* object, bool& failed) noexcept;
