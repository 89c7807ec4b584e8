// An information element read as text: the name and the value up to its first zero byte.
#pragma once

#include <cstring>
#include <string>

#include "edit.h"

struct edit_InfoText {
    std::string name, value;
};

// False for no element or one the core cannot read; the core's copies of name and value are released.
inline bool edit_readInfoText(DBInfo* info, edit_InfoText& out) {
    InfoSettings s{};
    if (!info || DBreturnInfoSettings(info, &s, 1) != 0) return false;
    out.name = s.name ? s.name : "";
    const char* v = static_cast<const char*>(s.value);
    out.value = v ? std::string(v, strnlen(v, s.valueLength)) : std::string();
    Free(s.name);
    Free(s.value);
    return true;
}
