// Attribute helpers of the style exchange that other special commands share.
#pragma once

#include "core.h"

namespace spezial {

// Replaces the object's information element `name` by a new one holding `text` (the old one, when there is
// one, is deleted first).
void xtc_setInfoElement(DBObject* object, const char* name, const char* text);
// The same, answering the new element (none when the core refused it).
DBInfo* xtc_setInfo(DBObject* object, const char* name, const char* text);

} // namespace spezial
