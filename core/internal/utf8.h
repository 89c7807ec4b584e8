// Walking UTF-8 texts inside the core, a code point at a time.
#pragma once

#include <cstdint>

namespace tervalo::core {

// The next code point of a UTF-8 text, the pointer moved past it (a broken sequence counts as its first
// byte).
inline uint32_t utf8Next(const char*& p) {
    auto c = static_cast<unsigned char>(*p++);
    if (c < 0x80) return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t v = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) return c;
        v = (v << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    }
    return v;
}

} // namespace tervalo::core
