// contentgeneration: how far the user's data has changed. Not part of core.h: only the code that keeps
// something drawn from the data includes it.
#pragma once

#include <cstdint>

#include "core.h"

// The generation of the user's data: it grows with every change of a plan, object, element or point in the
// segments of the user (up to 65001), whoever made it (a command, the REST or feature service). Whoever keeps
// something drawn from the data (the web map's pictures) compares it to tell what has gone stale. Read
// without the core lock.
TERVALO_CORE uint64_t DBcontentGeneration(WorkFile* ctx) noexcept;
