// The core lock's modes (system/lock.cpp) and the waits inside commands, which release it completely and
// take it back to the same levels.
#pragma once

#include "types.h"

namespace tervalo::core {

// Releases every level of the core lock the calling thread holds; answers a token for the retake.
int releaseCoreLock() noexcept;
void retakeCoreLock(int depth) noexcept;

// Takes the core lock for work through `ctx`: shared on the calling thread's own thread root, otherwise
// exclusive. leaveWorkFile releases what enterWorkFile took.
void enterWorkFile(WorkFile* ctx) noexcept;
void leaveWorkFile(WorkFile* ctx) noexcept;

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

// True when the calling thread holds the core lock in either mode.
bool holdsCoreLock() noexcept;

} // namespace tervalo::core
