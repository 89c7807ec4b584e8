// Labels of the link codes of a string's points, as texts of a display object.
#pragma once

#include "core.h"

// Every point of the string but the first gets a text "L", "R", "P" or "C" for link code 1, 2, 3 or 4 (any
// other code "P"), shifted in x and y by one hundredth of the open plan's scale (100 without an open plan).
void txt_labelLinkCodes(WorkFile* ctx, DBObject* display, DBString* string, int size) noexcept;
