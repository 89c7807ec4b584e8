// Replacing a set of files that belong together (a shapefile's ".shp", ".shx", ".dbf", ".prj" and ".cpg",
// or the several shapefiles of one export) so that a kill at any moment leaves either the old set or the
// new one under the user's names, and every backup generation a whole set.
//
// Everything the replacement makes for itself lives in a private folder beside the set,
// "<folder>/.tervalo-<uid>": made with mode 0700, and used only while it is a real folder of this user that
// no one else may write. Nobody else can plant a file there, so nothing in it is taken from another user, and
// nothing outside it is ever deleted or renamed for the replacement's own sake: names in the user's folder
// that merely look like ours are the user's.
//
// How:
// 1. The new files are written into the private folder under staged names (util_stagedPath: the final name
//    behind this process's owner tag), so nothing of the old set is touched while they are written.
// 2. util_replaceFileSet syncs every staged file and the folder.
// 3. The old set becomes backup generation 0 as a whole: a folder "<base>.bak" (older ones "<base>.ba1" ...)
//    in the folder "BACKUP" beside the files when it exists and is this user's own as above, else in the
//    private folder. The new generation is built there under a temporary name from hard links to the old
//    files (copies where the file system has no links), synced, and only then the generations are shifted,
//    each by one rename of its folder. A generation folder is therefore always complete.
// 4. A journal naming every staged file, its final name, the identity (device, inode, size, modification
//    time) of the file it replaces and of itself, and every old file that the new set no longer has (with its
//    identity), is written whole (temporary name, sync, rename), then the staged files are renamed to their
//    final names (a ".shp" and its ".shx" right after one another, the ".shp" last), the old-only files
//    removed, the folder synced and the journal deleted.
//
// The owner of staged files and journals is not named by a process id, which another process may carry later
// or which means another process in another PID namespace: each process holds an flock on a lock file of its
// own in the private folder for as long as it runs, and its files carry that lock file's tag. What a process
// whose lock can be taken left behind is finished or removed by util_completeFileSets, which the shapefile
// reader and writer call on the folder before they touch a set: a journal's renames are done where each
// target is still the file the journal recorded (or already the staged one); when another program changed a
// target since, no further step of that journal is done, the set stays as the other program left it, the
// staged files are kept in the private folder under "kept~<name>" and a note says so.
//
// A set of several files cannot change its names in one atomic step: between the renames of step 4 (a few
// microseconds, everything already on disk) an outside reader can meet a set mixed of old and new files.
#pragma once

#include <string>
#include <vector>

// The private folder of `directory` ("<directory>/.tervalo-<uid>"), whether it exists or not.
std::string util_privateFolder(const std::string& directory);
// Makes the private folder when `create` and it is missing, and checks that it is this user's own: a real
// folder (no link) owned by this user that group and others may not write. False with `why` set otherwise.
bool util_usePrivateFolder(const std::string& directory, bool create, std::string& why);

// The staged name of `path` for this process: "<folder>/.tervalo-<uid>/<owner tag>~<name>.<ext>", so that a
// file beside it is "<...>~<name>" with another extension. Empty, with `why` set when given, when the private
// folder cannot be made or is not this user's own.
std::string util_stagedPath(const std::string& path, std::string* why = nullptr);

struct FileSetChange {
    std::vector<std::pair<std::string, std::string>> install; // staged file → final name
    std::vector<std::string> oldFiles;                        // the files of the old set (kept as backup)
    std::string base;                                         // "dir/base": names the backup generations
    int generations = 0;                                      // backup generations kept (0: none)
};

// Puts the new set in place of the old one as described above. False with `why` set when a step before
// the journal failed: the old set is then untouched and the staged files are removed.
bool util_replaceFileSet(const FileSetChange& change, std::string& why);

// Finishes the replacements in `directory` that a killed process left behind and removes what such processes
// staged; touches nothing outside the private folder but the targets a journal names. Never fails; what
// cannot be done stays for the next call. `notes`, when given, receives a German line for every journal step
// that was not done because its target changed since.
void util_completeFileSets(const std::string& directory, std::vector<std::string>* notes = nullptr);

// The name of backup generation k of a set: "<base>.bak", "<base>.ba1", ... (inside BACKUP when it is there
// and this user's own, else inside the private folder).
std::string util_setGenerationPath(const std::string& base, int k);

// The identity of a file as the journals record it: "<device>:<inode>:<size>:<mtime ns>", "-" when there is
// no such file (a link is taken as itself).
std::string util_fileIdentity(const std::string& path);

// For the kill tests: a process whose environment names `step` in TERVALO_KILL_AT ends itself with SIGKILL
// at that step, as a kill -9 from outside would end it there.
void util_killPoint(const char* step);
