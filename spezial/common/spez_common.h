// What the special commands share.
#pragma once

#include "core.h"

namespace spezial {

// Reports an attribute an object lacks, on the session console; the caller skips the object.
void spez_reportMissingAttribute(WorkFile* ctx, const DBObject* object, const char* attribute);

} // namespace spezial
