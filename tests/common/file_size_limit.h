// A full disk, as a test can make one: while a FileSizeLimit lives, no file of the process grows beyond the
// given size (writes beyond it fail with EFBIG; SIGXFSZ is ignored meanwhile), and both are as before after it.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace tervalotest {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::size_t bytes) {
        set_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        if (!set_) return;
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (set_) setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be set (the test cannot show what it is about).
    bool active() const { return set_; }

  private:
    struct rlimit old_ {};
    bool set_ = false;
    void (*previous_)(int) = SIG_DFL;
};

} // namespace tervalotest
