// Times the function libraries: a text-heavy script (100,000 s_ calls: split, replace, printf) and a list-heavy
// one (sort 100,000 items and count the groups). Prints "<name> <CPU seconds>" per script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "core.h"

namespace {
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double runScript(WorkFile* ctx, const std::string& script) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    double t0 = cpuSeconds();
    IOpushInputToCMD(pipes, IOstringToCmd((script + "\n\033__EndOfBench__\n").c_str()));
    CR_free(SYShauptschleife(ctx, "__EndOfBench__", nullptr, 0));
    return cpuSeconds() - t0;
}

std::string value(WorkFile* ctx, const char* name) {
    char* v = DBgetVariableTextLong(ctx, name, "", 1);
    std::string s = v ? v : "";
    Free(v);
    return s;
}
} // namespace

int main(int argc, char** argv) {
    long calls = argc > 1 ? std::atol(argv[1]) : 100000;
    long items = argc > 2 ? std::atol(argv[2]) : 100000;
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        dup2(fd, 0);
        close(fd);
    }
    std::string dir = "/tmp/tervalo-fbench-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    SessionRecord* s = PelmarPC_Init((dir + "/bench.wfl").c_str(), nullptr, 3, 0);
    if (!s) {
        std::fprintf(stderr, "Sitzung startet nicht\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    // Three calls a pass: replace, printf and split.
    std::string text = "Declare i t u v\nc_for i = 1 to " + std::to_string(calls / 3) +
                       " do\nValue t s_replace(a-%i%-b - _)\nValue u s_printf(%%s=%%8.2f %t% %i%)\n"
                       "Value v s_strtok(%u%;x;y \";=\")\nc_endFor";
    std::printf("text %.3f\n", runScript(ctx, text));
    std::fprintf(stderr, "u = %s\n", value(ctx, "u").c_str());

    // The items: words of 200 different values, in the same order as the peers get them.
    std::mt19937 g(41);
    std::string list = "Declare l sorted groups\nValue l";
    for (long k = 0; k < items; ++k) list += " w" + std::to_string(g() % 200);
    runScript(ctx, list);
    std::string sortAndGroup = "Value sorted s_sort(%l%)\nValue groups s_uniq(COUNT NOQUOTE %sorted%)";
    std::printf("list %.3f\n", runScript(ctx, sortAndGroup));
    std::string groups = value(ctx, "groups");
    std::fprintf(stderr, "groups: %s ...\n", groups.substr(0, groups.find('\n')).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
