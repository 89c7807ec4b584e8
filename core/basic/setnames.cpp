// The characters a set name may hold: letters (every byte of a UTF-8 sequence counts as part of a letter),
// digits, "_", "-" and ".".
#include "basic.h"

namespace {
bool allowed(unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}
} // namespace

int SYShasSpecialCharacter(const char* name) noexcept {
    if (!name) return 0;
    for (const char* p = name; *p; ++p)
        if (!allowed(static_cast<unsigned char>(*p))) return 1;
    return 0;
}

char* SYSremoveSpecialCharacters(char* name) noexcept {
    if (!name) return name;
    char* out = name;
    for (const char* p = name; *p; ++p)
        if (allowed(static_cast<unsigned char>(*p))) *out++ = *p;
    *out = 0;
    return name;
}
