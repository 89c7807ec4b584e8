// Times the function libraries: a text-heavy script (100,000 s_ calls: split, replace, printf) and a list-heavy
// one (sort 100,000 items and count the groups). Prints "<name> <CPU seconds>" per script.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_session.h"

using bench::runScript;

namespace {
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
    bench::Session session("fbench");
    WorkFile* ctx = session.root();
    if (!ctx) {
        std::fprintf(stderr, "Sitzung startet nicht\n");
        return 1;
    }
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
    return 0;
}
