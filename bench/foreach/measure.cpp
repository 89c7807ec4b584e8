// The command the benchmark runs for every object: the total length of the open object's texts.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core.h"

namespace {
std::atomic<long long> g_total{0};
}

extern "C" {

__attribute__((visibility("default"))) CommandResult BenchTextLength(int, char**, WorkFile* ctx) {
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return 1;
    long long n = 0;
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
        char buffer[256];
        if (DBreturnTextString(t, buffer, static_cast<int>(sizeof buffer)) == 0)
            n += static_cast<long long>(std::strlen(buffer));
    }
    g_total += n;
    return 0;
}

// The total so far as a text, and a reset.
__attribute__((visibility("default"))) CommandResult BenchTextLengthTotal(int, char**, WorkFile*) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", g_total.exchange(0));
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}

} // extern "C"
