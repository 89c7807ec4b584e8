// The session of the language benchmarks: a work file in a folder of its own that goes when the run ends, and
// scripts timed in CPU seconds (the machine may be shared, and the peers are measured the same way).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "core.h"

namespace bench {

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double runScript(WorkFile* ctx, const std::string& script) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    double t0 = cpuSeconds();
    IOpushInputToCMD(pipes, IOstringToCmd((script + "\n\033__EndOfBench__\n").c_str()));
    CR_free(SYShauptschleife(ctx, "__EndOfBench__", nullptr, 0));
    return cpuSeconds() - t0;
}

// A session on a new work file under /tmp; nothing of it is kept (the work file is never saved).
class Session {
  public:
    explicit Session(const char* name) : dir_("/tmp/tervalo-" + std::string(name) + "-" + std::to_string(getpid())) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 0);
            close(fd);
        }
        mkdir(dir_.c_str(), 0755);
        SessionRecord* s = PelmarPC_Init((dir_ + "/bench.wfl").c_str(), nullptr, 3, 0);
        root_ = s ? s->root : nullptr;
    }
    ~Session() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    WorkFile* root() const { return root_; }

  private:
    std::string dir_;
    WorkFile* root_ = nullptr;
};

} // namespace bench
