// The parsed identification options of a command: drawing keys, area keys and object keys that a found
// element has to match.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

struct ParameterList {
    // Each in the core's number-list form: the count first, then the values.
    std::vector<int16_t> dky, dka, keys;
    int window = -1; // the view of the input the list was evaluated against; -1 before
};

namespace tervalo::core {
// True when the element passes the list's filters (always without a list).
bool parametersAdmit(const void* list, DBElement* element) noexcept;
} // namespace tervalo::core
