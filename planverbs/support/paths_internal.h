// Small path helpers shared by the file routines of the support library.
#pragma once

#include <string>

namespace tervalo::support {

inline bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
// The native path of a Windows-form path (empty when it cannot be resolved).
std::string nativePath(const std::string& path);
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// Deletes a plain file; false when it cannot (missing, a directory, no right).
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
// Copies a text into a UTIL_PATH_SIZE buffer; false (buffer untouched) when it does not fit.
bool storePath(char* buffer, const std::string& text);
// The base directory of relative searches (global flag 38), empty when unset or not absolute.
std::string baseDirectory();
// "%VAR%rest": true with the variable's value (empty when unset) and the rest.
bool environmentReference(const std::string& text, std::string& value, std::string& rest);
std::string upper(const std::string& s);

} // namespace tervalo::support
