// Handle texts and the places of records (database/registry.cpp).
#pragma once

#include "types.h"

namespace tervalo::core {

// Notes that a handle text of the record was given out: its place is never used for another record.
void publishHandle(const DBItem* item) noexcept;

} // namespace tervalo::core
