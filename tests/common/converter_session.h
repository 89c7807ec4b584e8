// One session of the core for a converter's in-process tests: a work file of its own in the temporary folder,
// removed at exit, and every console line collected in consoleText.
#pragma once

#include <string>

#include "core.h"
#include "workfile_session.h"

namespace converter_session {

inline std::string consoleText;

inline void captureOutput(void*, int, const char* text, std::size_t n) {
    consoleText.append(text, n);
}

// The session's root, made on the first call; `name` names its work file.
inline WorkFile* session(const char* name) {
    static WorkFile* root =
        workfile_session::startSession(workfile_session::temporaryWorkFile(name), &captureOutput);
    return root;
}

} // namespace converter_session
