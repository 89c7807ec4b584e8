// The attribute, record and text routines that the NAS migration and the NBA update share.
#pragma once

#include <string>

#include "core.h"

namespace spezial::nas {

// The value of the object's information element `name` (at most `limit` characters) into `value`: true when
// the object has it; false when not, then with `warn` the console line of a missing attribute.
bool nas_attribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                   std::size_t limit = 199);
// The text of an information record of an element (at most `limit` bytes, up to its NUL); false when missing.
bool nas_record(const DBItem* item, const char* name, std::string& value, std::size_t limit = 80);
// Replaces the object's information element `name` by one with the text (stored with its NUL).
void nas_setAttribute(DBObject* object, const char* name, const char* value);
// Replaces (or adds) the element's information record `name` with the text and its NUL.
void nas_setRecord(DBItem* item, const char* name, const char* value);
// The text's string (at most `limit` bytes).
std::string nas_textString(const DBText* text, std::size_t limit = 512);
// The value without trailing blanks and control characters.
std::string nas_rtrim(const std::string& value);
// Keeps an object as it is now for the undo step being recorded, before the first change to it.
void nas_keep(WorkFile* ctx, DBObject* object);
// The plan name of an object, empty when it has none.
std::string nas_planName(DBObject* object);

} // namespace spezial::nas
