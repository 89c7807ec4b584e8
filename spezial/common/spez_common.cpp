/*
 * Reads an attribute of an object into a string that is empty on failure and otherwise cut within
 * the byte limit at a character boundary.
 */
#include "common/spez_common.h"

#include <cstring>

#include "support/cmdlib.h"

namespace spezial {

std::string spez_cutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t k = limit;
    // text[k] is the first byte dropped, so a continuation byte there means the cut splits a
    // character. With "aé" (3 bytes) and limit 2, k moves back to 1 and "a" remains.
    while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80)
        --k;
    return text.substr(0, k);
}

bool spez_attribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                    std::size_t limit) {
    value.clear();
    DBInfo* info = object && name && *name ? DBinfoElementOfObjectByName(object, name) : nullptr;
    InfoSettings r{};
    if (!info || DBreturnInfoSettings(info, &r, 2) != 0) {
        if (warn) cmdlib_reportMissingAttribute(ctx, object, name);
        return false;
    }
    if (r.value)
        value.assign(static_cast<const char*>(r.value),
                     strnlen(static_cast<const char*>(r.value), r.valueLength));
    Free(r.name);
    Free(r.value);
    value = spez_cutUtf8(value, limit);
    return true;
}

} // namespace spezial
