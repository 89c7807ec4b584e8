// The class name of an object as the views show it.
#pragma once

#include "core.h"

// Copies the value of the information element "NAM" of the object's class object into `buffer` (at most
// `size` bytes, NUL-terminated); leaves the buffer as it was when the object has no class object or the class
// no such element, so callers set it to the empty text first.
void view_getClassName(DBObject* object, char* buffer, int size) noexcept;
