// Times the command language on a loop of 1,000,000 passes (a variable update and a condition in the body),
// at top level and inside a procedure, and on 100,000 procedure calls. Prints "<name> <CPU seconds>" per
// script. Tcl runs a loop at top level much slower than inside a proc (its byte code compiler works on
// procedure bodies), so the fair comparison is the loop inside a procedure against the loop inside a proc.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_session.h"

using bench::runScript;

int main(int argc, char** argv) {
    long loops = argc > 1 ? std::atol(argv[1]) : 1000000;
    long calls = argc > 2 ? std::atol(argv[2]) : 100000;
    bench::Session session("bench");
    WorkFile* ctx = session.root();
    if (!ctx) {
        std::fprintf(stderr, "Sitzung startet nicht\n");
        return 1;
    }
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
    return 0;
}
