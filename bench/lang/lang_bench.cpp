// Times the command language on a loop of 1,000,000 passes (a variable update and a condition in the body),
// at top level and inside a procedure, and on 100,000 procedure calls. Prints "<name> <CPU seconds>" per
// script. Tcl runs a loop at top level much slower than inside a proc (its byte code compiler works on
// procedure bodies), so the fair comparison is the loop inside a procedure against the loop inside a proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace {
// CPU seconds of the process: the machine may be shared, and the peers are measured the same way.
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
} // namespace

int main(int argc, char** argv) {
    long loops = argc > 1 ? std::atol(argv[1]) : 1000000;
    long calls = argc > 2 ? std::atol(argv[2]) : 100000;
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        dup2(fd, 0);
        close(fd);
    }
    std::string dir = "/tmp/tervalo-bench-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    SessionRecord* s = PelmarPC_Init((dir + "/bench.wfl").c_str(), nullptr, 3, 0);
    if (!s) {
        std::fprintf(stderr, "Sitzung startet nicht\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    std::string loop = "Declare i x\nc_resetErrorLevel\nc_for i = 1 to " + std::to_string(loops) +
                       " do\nValue x %i%\nc_if \"c_errorLevel 1\"\nNoOperation\nc_endIf\nc_endFor";
    std::string proc = "Declare j\nDefineProcedure bench_p SILENT\nDeclare ReturnValue\nValue ReturnValue %arg1%\n"
                       "EndProcedure\nc_for j = 1 to " + std::to_string(calls) + " do\nbench_p %j%\nc_endFor";
    std::string inProc = "DefineProcedure bench_loop SILENT\nDeclare i x\nc_resetErrorLevel\nc_for i = 1 to " +
                         std::to_string(loops) +
                         " do\nValue x %i%\nc_if \"c_errorLevel 1\"\nNoOperation\nc_endIf\nc_endFor\nEndProcedure\nbench_loop";
    std::printf("loop %.3f\n", runScript(ctx, loop));
    std::printf("loopinproc %.3f\n", runScript(ctx, inProc));
    std::printf("procedure %.3f\n", runScript(ctx, proc));
    char last[64];
    DBgetVariableText(ctx, "x", last, "", 1);
    std::fprintf(stderr, "x = %s\n", last);
    // Nothing of a run is kept: the work file is never saved, and its folder goes.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
