// What the special commands share.
#pragma once

#include <cstddef>
#include <string>

#include "core.h"

namespace spezial {

// A UTF-8 text cut to at most `limit` bytes without splitting a character.
std::string spez_cutUtf8(const std::string& text, std::size_t limit);
// The value of the attribute (information element) `name` of an object, up to its first zero byte and cut
// by spez_cutUtf8; false, with `value` empty and cmdlib_reportMissingAttribute's line when `warn`, when the
// object has no readable attribute of that name.
bool spez_attribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                    std::size_t limit);

} // namespace spezial
