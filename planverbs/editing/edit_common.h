// editing: what the geometry editing commands share. Every command that changes existing objects first
// checks that their plans may be written and keeps them for undo (edit_prepareObject), so that the command
// is one undo step and a refusal leaves the work file as it was.
#pragma once

#include "edit.h"

// True when the object's plan is writable; otherwise message EDIT 1 names the plan and the answer is false.
bool edit_planWritable(WorkFile* ctx, DBObject* object) noexcept;
// edit_planWritable, then the object kept for the undo of the running command.
bool edit_prepareObject(WorkFile* ctx, DBObject* object) noexcept;
// The same for the object that owns an element.
bool edit_prepareElement(WorkFile* ctx, DBElement* element) noexcept;
// Every object of the selection list writable (a refusal names the first that is not), then all kept.
bool edit_prepareSelection(WorkFile* ctx) noexcept;
// The object that holds a point's string.
DBObject* edit_objectOfPoint(DBPoint* point) noexcept;

// A message text fetched once and kept while the library is loaded (the empty text when there is none).
const char* edit_text(const char* section, int number) noexcept;
// Prints a kept text on the session console with "%s".
void edit_print(WorkFile* ctx, const char* section, int number) noexcept;
// The position of a point; false when it cannot be read.
bool edit_pointXY(DBPoint* point, double& x, double& y) noexcept;
// The direction of a text or symbol in radians; 0 for every other element.
double edit_elementAngle(DBElement* element) noexcept;
int edit_linkCode(DBPoint* point) noexcept;
// True when the word is among the arguments (whole word, any case).
bool edit_hasWord(int argc, char** argv, const char* word) noexcept;
