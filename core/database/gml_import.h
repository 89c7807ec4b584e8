// The GML import behind a segment's attribute "$all" (gml_import.cpp).
#pragma once

#include <string>

#include "database.h"

namespace tervalo::core::db {

// Reads the feature members of `text` into objects of the segment. Answers the number of objects made, or -1
// with `error` set, and then nothing was made.
int gml_importSegment(DBSegment* segment, const char* text, std::string& error);

} // namespace tervalo::core::db
