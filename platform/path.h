// Windows-form paths on Linux: "\\" and "/" alike, drive letters mapped, names found case-blind.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tervalo::platform {

// Drive letter (upper case) to a native folder; a letter without an entry is dropped.
using DriveMap = std::map<char, std::string>;

void setDriveMap(const DriveMap& map);
DriveMap driveMap();
// Parses "C=/srv/c;D=/data" into a drive map.
DriveMap parseDriveMap(const std::string& text);

// Turns a path in any form into a native path: separators, drive letters, UNC names ("\\\\host\\share").
std::string nativeForm(const std::string& path);

// Resolves a path for opening: the exact name first, then a case-blind match per folder component.
// Answers the resolved path; when nothing matches, `found` is false and the native form is answered
// with the existing prefix resolved (so a new file is created beside the right folder with its own spelling).
std::string resolve(const std::string& path, bool* found = nullptr);

// Splits a ";" list of paths; empty entries are dropped.
std::vector<std::string> splitList(const std::string& list);

// Canonical path of `path` under `root`; false when it would leave the root.
bool underRoot(const std::string& root, const std::string& path, std::string& canonical);

// The folder of the running executable.
std::string executableDirectory();

// Whether `dir` is a folder of this user's own to keep things in or to meet its own programs in: a real
// folder (no link to one), owned by the process's user, that no one else may write (neither its group nor
// others). With `make` a missing one is made, mode 0700. A place in a shared folder such as /tmp that
// another user made first is refused, so that nothing of the session goes to that user's programs and
// nothing they put there is taken for the user's. With `close`, a folder of the user's that others may
// read, enter or write is closed to them (mode 0700) and taken, for a store whose every file the user writes
// anew; without it one that others may write is refused. Answers 0, or an errno: ENOENT (missing), ENOTDIR,
// EPERM (another user's, or writable by others).
int userFolder(const std::string& dir, bool make, bool close = false);

} // namespace tervalo::platform
