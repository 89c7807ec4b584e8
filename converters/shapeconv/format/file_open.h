// Opening the files of a user's set (".shp", ".shx", ".dbf", ".cpg", ".prj", "shape.log") without trusting
// what lies under their names: a FIFO, a device or a folder named like a side file would block the session
// (and every web service waiting on its lock) in open() or read(), so only regular files are opened, and
// never with a wait.
#pragma once

#include <cstdio>
#include <string>

namespace tervalo::converters::shapeconv::format {

// A C stream on `path` for a mode of fopen ("rb", "r+b", "rb+", "wb", "w+", "ab", ...), or none. The open
// does not wait and takes only a regular file; when the name holds anything else, `notRegular` (when given)
// is set and errno is EINVAL.
std::FILE* fopenRegular(const std::string& path, const char* mode, bool* notRegular = nullptr);

// Whether something other than a regular file lies under the name (a FIFO, device, socket or folder);
// false when nothing is there or it is a regular file.
bool existsButNotRegular(const std::string& path);

// The detail text of a refusal of such a file.
constexpr const char* kNotRegularDetail = "not a regular file (a FIFO, device or folder): not opened";

} // namespace tervalo::converters::shapeconv::format
