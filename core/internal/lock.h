// The core lock's modes (system/lock.cpp) and the waits inside commands, which release it completely and
// take it back to the same levels.
#pragma once

#include "types.h"

namespace tervalo::core {

// The calling thread's levels of the core lock (lock.cpp): `exclusive` and `shared` count the levels taken;
// `reading` says whether the thread is entered in the lock as a reader.
struct CoreLevels {
    int exclusive = 0;
    int shared = 0;
    bool reading = false;
};
extern constinit thread_local CoreLevels t_coreLevels;

// Releases every level of the core lock the calling thread holds; answers a token for the retake.
int releaseCoreLock() noexcept;
void retakeCoreLock(int depth) noexcept;

// Takes the core lock for work through `ctx`: shared on the calling thread's own thread root, otherwise
// exclusive. leaveWorkFile releases what enterWorkFile took.
void enterWorkFile(WorkFile* ctx) noexcept;
void leaveWorkFile(WorkFile* ctx) noexcept;
// The same for a thread that may hold the exclusive mode already (a command run inside a command): `ownRoot`
// tells whether `ctx` is its own thread root. A level taken on top of another is counted only.
inline void enterWorkFileNested(WorkFile* ctx, bool ownRoot) noexcept {
    if (!ownRoot && t_coreLevels.exclusive > 0) ++t_coreLevels.exclusive;
    else enterWorkFile(ctx);
}
inline void leaveWorkFileNested(WorkFile* ctx, bool ownRoot) noexcept {
    if (!ownRoot && t_coreLevels.exclusive > 1) --t_coreLevels.exclusive;
    else leaveWorkFile(ctx);
}

// Holds the core lock released for the lifetime of the guard.
class CoreLockReleased {
  public:
    CoreLockReleased() noexcept : depth_(releaseCoreLock()) {}
    ~CoreLockReleased() { retakeCoreLock(depth_); }
    CoreLockReleased(const CoreLockReleased&) = delete;
    CoreLockReleased& operator=(const CoreLockReleased&) = delete;

  private:
    int depth_;
};

// A change of records that other threads read: a thread that does not hold the core lock exclusively takes
// it so for the change, so that no reader meets a half-made change. Every operation that changes the work
// file's records, and every reader that fills a shared cache, holds one, taken before any lock of the
// database component, so that no thread waits for the core lock while it holds another lock.
class ModelChange {
  public:
    // `needed` false: the change touches only the calling thread's own thread root.
    explicit ModelChange(bool needed = true) noexcept;
    ~ModelChange();
    ModelChange(const ModelChange&) = delete;
    ModelChange& operator=(const ModelChange&) = delete;

  private:
    bool upgraded_;
};

// ModelChange held over several calls: true when the exclusive mode was taken for it, to be handed back to
// endModelChange.
bool beginModelChange() noexcept;
void endModelChange(bool upgraded) noexcept;

// True when the calling thread holds the core lock in either mode.
bool holdsCoreLock() noexcept;

} // namespace tervalo::core
