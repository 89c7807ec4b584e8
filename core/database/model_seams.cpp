// Work-file model operations that the session commands call before the full model exists. They are weak:
// the model's own definitions replace them. The work file of this build keeps no display objects and no
// indexes, so there is nothing to remove or rebuild.
#include "database.h"

__attribute__((weak)) int DBclearDisplayObjects(WorkFile* ctx) noexcept {
    (void)ctx;
    return 0;
}

__attribute__((weak)) int DBreIndex(WorkFile* ctx) noexcept {
    (void)ctx;
    return 0;
}
