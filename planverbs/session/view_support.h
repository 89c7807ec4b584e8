// Help style of the session commands, and cached prompts of the view, display and batch commands.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "core.h"

namespace planverbs::views {

inline int helpStyle(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? 64 : 160;
}

// Shows a prompt; its text is fetched from the message store once per thread and kept, so that commands
// running on pool threads never share a cache.
inline void prompt(WorkFile* ctx, const char* section, int number) {
    struct Cached {
        char* text = nullptr;
        ~Cached() { Free(text); }
    };
    thread_local std::map<std::pair<std::string, int>, Cached> cache;
    Cached& cached = cache[{section, number}];
    char* shown = SYSmessage(ctx, section, number, cached.text);
    if (!cached.text) cached.text = shown;
}

} // namespace planverbs::views
