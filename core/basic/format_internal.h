// Conversion parsing shared by the message store's load-time check and the formatter.
#pragma once

#include <cstddef>
#include <string>

namespace tervalo::basic {

struct Conversion {
    enum Kind { None, Int, Float, String, Ptr, Percent } kind = None;
    char conversion = 0;
    bool starWidth = false;
    bool starPrecision = false;
    std::size_t length = 0;
};

std::size_t parseConversion(const char* afterPercent, Conversion& c) noexcept;
bool validFormat(const char* format, std::string* problem) noexcept;

} // namespace tervalo::basic
