// The core lock: one process-wide recursive mutex (SYSsync, DBenterDatabase).
#include <mutex>

#include "io.h"
#include "system.h"

namespace {
std::recursive_mutex g_coreLock;
thread_local int t_depth = 0;
} // namespace

int SYSsync(int take) noexcept {
    if (take) {
        g_coreLock.lock();
        ++t_depth;
        return 0;
    }
    if (t_depth == 0) {
        IOpprintf("SYSsync: Freigabe ohne Sperre\n");
        return 0;
    }
    --t_depth;
    g_coreLock.unlock();
    return 0;
}

int DBenterDatabase(WorkFile* ctx, int flags) noexcept {
    (void)ctx;
    (void)flags;
    return SYSsync(1);
}

int DBleaveDatabase(WorkFile* ctx, int flags) noexcept {
    (void)ctx;
    (void)flags;
    return SYSsync(0);
}

namespace tervalo::core {

int releaseCoreLock() noexcept {
    int depth = t_depth;
    for (int i = 0; i < depth; ++i) g_coreLock.unlock();
    t_depth = 0;
    return depth;
}

void retakeCoreLock(int depth) noexcept {
    for (int i = 0; i < depth; ++i) g_coreLock.lock();
    t_depth = depth;
}

} // namespace tervalo::core

// A wait inside a command must not keep other threads from the work file: it gives up every level the
// thread holds and takes the same number back afterwards.
int SYSsyncReleaseAll() noexcept {
    int depth = t_depth;
    for (int i = 0; i < depth; ++i) {
        --t_depth;
        g_coreLock.unlock();
    }
    return depth;
}

void SYSsyncRetake(int depth) noexcept {
    for (int i = 0; i < depth; ++i) {
        g_coreLock.lock();
        ++t_depth;
    }
}
