// Replacing a set of files that belong together (a shapefile's ".shp", ".shx", ".dbf", ".prj" and ".cpg",
// or the several shapefiles of one export) so that a kill at any moment leaves either the old set or the
// new one under the user's names, and every backup generation a whole set.
//
// How (native paths, one folder):
// 1. The new files are written beside the old ones under staged names (util_stagedPath: the name with
//    ".~new<pid>" before the extension), so nothing of the old set is touched while they are written.
// 2. util_replaceFileSet syncs every staged file and the folder.
// 3. The old set becomes backup generation 0 as a whole: a folder "<base>.bak" (older ones "<base>.ba1" ...)
//    in the folder "BACKUP" beside the files when it exists, else beside them. The new generation is built
//    under a temporary folder name from hard links to the old files (copies where the file system has no
//    links), synced, and only then the generations are shifted, each by one rename of its folder. A
//    generation folder is therefore always complete; a kill while shifting can leave a gap, never a mix.
// 4. A journal "<base>.~replace<pid>" naming every staged file, its final name and every old file that the
//    new set no longer has is written whole (temporary name, sync, rename), then the staged files are renamed
//    to their final names (a ".shp" and its ".shx" right after one another, the ".shp" last), the old-only
//    files removed, the folder synced and the journal deleted.
//
// A set of several files cannot change its names in one atomic step: between the renames of step 4 (a few
// microseconds, everything already on disk) an outside reader can meet a set mixed of old and new files.
// A kill in that window leaves the journal behind; util_completeFileSets, which the shapefile reader and
// writer call on the folder before they touch a set, finishes such a replacement, and discards staged files
// that no journal names (a write killed before step 4: the old set was never touched).
#pragma once

#include <string>
#include <vector>

// The staged name of `path` for this process: "dir/name.~new<pid>.ext".
std::string util_stagedPath(const std::string& path);

struct FileSetChange {
    std::vector<std::pair<std::string, std::string>> install; // staged file → final name
    std::vector<std::string> oldFiles;                        // the files of the old set (kept as backup)
    std::string base;    // "dir/base": names the backup generations and the journal
    int generations = 0; // backup generations kept (0: none)
};

// Puts the new set in place of the old one as described above. False with `why` set when a step before
// the journal failed: the old set is then untouched and the staged files are removed.
bool util_replaceFileSet(const FileSetChange& change, std::string& why);

// Finishes the replacements in `directory` that a killed process left behind and removes staged files of
// processes that are gone. Never fails; what cannot be done stays for the next call.
void util_completeFileSets(const std::string& directory);

// The name of backup generation k of a set: "<base>.bak", "<base>.ba1", ... (inside BACKUP when it exists).
std::string util_setGenerationPath(const std::string& base, int k);
