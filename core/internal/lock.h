// Waits inside a command release the core lock completely and take it back to the same depth.
#pragma once

namespace tervalo::core {

// Releases every level of the core lock the calling thread holds; answers how many.
int releaseCoreLock() noexcept;
void retakeCoreLock(int depth) noexcept;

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

} // namespace tervalo::core
