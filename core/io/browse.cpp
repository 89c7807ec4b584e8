// The file and folder selection of a console session: the request is shown, the choice is a typed line.
#include <string>

#include "basic.h"
#include "internal/session.h"
#include "browse.h"
#include "io.h"
#include "system.h"

CommandResult IObrowse(IOPipes* pipes, const char* request) noexcept {
    if (!pipes || !request) return 0;
    try {
        WorkFile* ctx = pipes->root;
        // The request's lines, by name: kind, start folder, preset name, pattern and filter.
        std::string lines[5];
        int n = 0;
        for (const char* p = request; *p && n < 5; ++n) {
            const char* end = p;
            while (*end && *end != '\n') ++end;
            lines[n].assign(p, end);
            p = *end ? end + 1 : end;
        }
        SYSmessageEx(ctx, "IOBrowse", 1, MSG_CONSOLE, nullptr, lines[0].c_str(), lines[1].c_str(),
                     lines[3].c_str(), lines[4].c_str());
        char chosen[4096];
        char* prompt = SYSmessageString("IOBrowse", 2, 1);
        int got = IOgetText(pipes, prompt ? prompt : "", chosen, sizeof chosen);
        Free(prompt);
        if (got <= 0 || !chosen[0]) return 0;
        char* text = SYSstrdup(chosen);
        return text ? CR_fromText(text) : 0;
    } catch (...) {
        return 0;
    }
}
