// One session of the core for a converter's in-process tests: a work file of its own in the temporary folder,
// removed at exit, and every console line collected in consoleText.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace converter_session {

inline std::string consoleText;

inline void captureOutput(void*, int, const char* text, std::size_t n) {
    consoleText.append(text, n);
}

// The session's root, made on the first call; `name` names its work file.
inline WorkFile* session(const char* name) {
    static WorkFile* root = [name] {
        std::filesystem::path wf = std::filesystem::temp_directory_path() /
                                   ("tervalo-" + std::string(name) + "-" + std::to_string(getpid()) + ".wfl");
        std::filesystem::remove(wf);
        static std::string path = wf.string();
        std::atexit([] { std::filesystem::remove(path); });
        SYSsetReplaceExpression("____USERINIT_____", "1");
        IOsetOutputHook(&captureOutput, nullptr);
        SessionRecord* s = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
        return s ? s->root : nullptr;
    }();
    return root;
}

} // namespace converter_session
