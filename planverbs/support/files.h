// File search, open modes, backup generations and directory scans of the command support library.
//
// Paths are written in Windows form: "\\" and "/" are both separators, ";" separates the entries of a path
// path list, an entry may begin with "%VAR%". Every path is opened, tested, renamed and listed through
// the core's path resolution, so a Windows-form name finds its file on Linux case-blind.
//
// Path buffers that these routines fill or change in place must hold UTIL_PATH_SIZE bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core.h"

constexpr std::size_t UTIL_PATH_SIZE = 512;
// Entries of this length or longer are not tried.
constexpr std::size_t UTIL_ENTRY_LIMIT = 500;
// Rotation never keeps more generations than this, whatever the caller asks for.
constexpr int UTIL_MAX_GENERATIONS = 99;

// ---- Open modes ----
bool util_modeWrites(const char* mode);
bool util_modeKeepsBackups(const char* mode);
bool util_modeSearchesNext(const char* mode);
bool util_modeIsWrite(const char* mode);

// ---- Opening files ----
// Opens the first candidate of a path list; `opened` (UTIL_PATH_SIZE bytes, may be none) receives
// the path opened, and in 'S' mode holds the path of the previous search on entry.
std::FILE* util_openOnSearchPath(const char* pathList, const char* mode, int generations,
                                 char* opened = nullptr);
// One candidate: `searchState` is the 'S' state (set while the previous match has not been passed).
std::FILE* util_openCandidate(const char* candidate, const char* directoryPart, const char* fileName,
                              const char* mode, int generations, char* opened, bool* searchState);
// The file name of a report about a plan: the plan's name with the report's own extension in place of the
// plan's. A plan named with the extension of its data file ("parcels.shp") would otherwise give the data
// file's name, and the report would replace it.
std::string util_reportName(const std::string& planName, const char* extension);
// Writes `size` bytes as the whole file `path`: into a file beside it first, flushed and synced, then the
// old file into its generations and the new one renamed over it. False on any failure (a full disk, a
// file-size limit, no room for the generations), and then the old file stays as it was and no partial
// file is left.
bool util_writeWhole(const char* path, const void* bytes, std::size_t size, int generations);
// Opens `name` with `extension` in the directory of a core path variable ("PLM$RESULT"); with a 'w' mode the
// old file is kept in generations ("SYSTEM.fileGenerations", default 999, capped). `fallbackDirectory`
// stands in when the variable is empty (else the standard directory of the variable).
std::FILE* util_openInVariableDir(WorkFile* ctx, const char* name, const char* mode, const char* variable,
                                  const char* extension, const char* fallbackDirectory = nullptr,
                                  char* opened = nullptr);
// The same with the standard directory of a path kind (DBgetPath) as the fallback.
std::FILE* util_openInVariableDir(WorkFile* ctx, const char* name, const char* mode, const char* variable,
                                  const char* extension, int standardDirectory, char* opened = nullptr);

// ---- Path texts ----
// Inserts "(n)" before the extension for the first n from 1 to 99999 whose file does not exist.
void util_makeUniqueName(char* path, int flag);
// Removes ".\\" components; "..\\" removes itself and the component before it.
void util_normalizePath(char* path);
// Puts the base directory (global flag 38) before a path that begins with ".\\" or "..\\".
void util_resolveAgainstBase(char* path);
// The file-name part / the directory part (with its closing separator) of the last entry of a path list.
void util_fileNameOfPath(const char* pathList, char* out);
void util_dirOfPath(const char* pathList, char* out);
// Expands a leading "%VAR%" of a text: false when the text is no environment reference.
// `value` gets the variable's value (empty when unset) and `rest` the text behind the second '%'.
bool util_environmentReference(const char* text, char** value, const char** rest);

// ---- Backup generations ----
void util_rotateBackups(const char* path, int generations);
void util_restoreBackups(const char* path, int generations);
int util_restoreBackupsFailed(const char* path, int generations);
// Inserts `folder` and a separator behind the last separator of `path` (UTIL_PATH_SIZE bytes).
void util_insertSubdir(char* path, const char* folder);
// The name of generation k of a file: 0 ".bak", 1 ".ba1", k ".ba<k>".
void util_generationName(const char* path, int k, char* out);

// ---- Directory scans ----
enum UtilScanFlags : int {
    UTIL_SCAN_DIRECTORIES = 1,
    UTIL_SCAN_FILES = 2,
    UTIL_SCAN_REGEX = 4,
    UTIL_SCAN_BREAK = 8,
};

char* util_searchDirsOfPath(const char* pathList, const char* mode = nullptr);
void util_appendSearchDir(MemText* list, const char* directory, const char* subdirectory = nullptr);
char* util_findFiles(const char* pathList, const char* pattern, int withDirectory, int flags);
char* util_findFilesIn(const char* pathList, const char* pattern, int withDirectory, int flags);
char* util_findFilesIn(const char* pathList, const char* mode, const char* pattern, int withDirectory,
                       int flags);
char* util_findAllFiles(const char* pathList, const char* pattern, int withDirectory);
char* util_findAllFiles(const char* pathList, const char* mode, const char* pattern,
                        int withDirectory = 1);
void util_scanDir(MemText* result, const char* path, const char* pattern, int withDirectory, int flags);
void util_scanTree(MemText* result, const char* path, const char* pattern, int withDirectory, int flags);
// `buffer` holds the path list on entry and the result list on success (`size` bytes).
int util_locateOnPath(char* buffer, const char* name, int enable, std::size_t size = UTIL_ENTRY_LIMIT);
int util_locateOnPath(char* buffer, const void* reserved1, const void* reserved2, const char* name,
                      int enable, std::size_t size = UTIL_ENTRY_LIMIT);
int util_locateOnPathTraced(WorkFile* ctx, const char* pathList, char* result, const char* name,
                            int enable, std::size_t size = UTIL_ENTRY_LIMIT);
// The form with the path list in the result buffer.
int util_locateOnPathTraced(WorkFile* ctx, char* buffer, const void* reserved1, const void* reserved2,
                            const char* name, int enable, std::size_t size = UTIL_ENTRY_LIMIT);
char* util_expandPathList(const char* list);
void util_collapseBackslashes(char* path);
