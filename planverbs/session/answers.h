// The typed answers of the session commands: a prompt, one line read from the input, blanks cut off.
#pragma once

#include <string>

#include "core.h"

namespace planverbs::session {

// The text without leading and trailing blanks, tabs and line ends.
inline std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Shows prompt `number` of `section` and reads an answer of up to 100 characters, trimmed; empty at the end
// of input.
inline std::string askLine(WorkFile* ctx, const char* section, int number) {
    SYSmessageShow(ctx, section, number);
    char line[101] = "";
    if (IOgetText(ctx, line, sizeof line) < 0) return std::string();
    return trimmed(line);
}

} // namespace planverbs::session
