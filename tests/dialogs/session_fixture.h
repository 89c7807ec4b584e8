// One session per test executable: a temp work file with the plug-ins, the consoles captured.
#pragma once

#include <string>

#include "core.h"

namespace dialogs_test {

WorkFile* session();
IOPipes* pipes();
// The session console written since the last call.
std::string takeOutput();
// Runs command lines (the lines after a command are its answers); answers the last command's number.
int run(const std::string& lines, std::string* output = nullptr);
// A fresh directory under the session's temp folder.
std::string tempDir(const std::string& name);
void writeFile(const std::string& path, const std::string& content);
// A stored message as text ("" when missing).
std::string storedMessage(const char* section, int number);
// Whether the text holds the part.
inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace dialogs_test
