// annotation: what the digitising, text and symbol commands share: prompt texts fetched once, the silent
// test, the colour list of "COLOR/r,g,b,w,t", the open object they work on, and the undo preparation of the
// object that gets new elements.
#pragma once

#include "core.h"

// A message text fetched once and kept while the library is loaded (the empty text when there is none).
const char* anno_text(const char* section, int number) noexcept;
// True under the silent echo bit or with the switch "SILENT".
bool anno_silent(WorkFile* ctx, int argc, char** argv) noexcept;
// The colour list "r,g,b,w,t" as an own line colour: pen -1, colour mode 6, r*65536 + g*256 + b, the
// attribute w and the line type t; false when the value does not hold five numbers.
bool anno_parseColour(const char* value, ColourSet& colour) noexcept;
// The object's plan must be writable (message EDIT 1 otherwise) and the object is kept for the undo of the
// running command, so that its new elements go with the undo step.
bool anno_prepareObject(WorkFile* ctx, DBObject* object) noexcept;
// The open object of the open plan; none, after error 102 without an open plan or 104 without an open object.
DBObject* anno_openObject(WorkFile* ctx) noexcept;
// The position of a point; false when it cannot be read.
bool anno_pointXY(DBPoint* point, double& x, double& y) noexcept;
int anno_linkCode(DBPoint* point) noexcept;
// The style of a command's help text: a window when input stops in dialogs, the console otherwise.
int anno_helpStyle(WorkFile* ctx) noexcept;
