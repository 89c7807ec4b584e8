// Releasing the cached resources of extdb. Weak: the driver layer's own definition replaces it; the
// connection table of this build keeps no statement caches, so there is nothing to release.
#include "extdb.h"

__attribute__((weak)) int EXTDBremove(int flags) noexcept {
    (void)flags;
    return 0;
}
