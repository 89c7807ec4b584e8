// Routines every converter library and the plan commands share: the converter lookup, the plan-file lock
// pair of the `conv_lock` and `conv_unlock` slots, and small helpers for plan names and register layers.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"

// A flag of `conv_read` that Load passes: a converter that finds the file read by a plan of the work file
// already (in another segment, or through another path to the same file) may answer that plan, which Load
// then takes as loaded instead of reading the file a second time. Converters that do not know it read as
// before.
constexpr int CONV_READ_ANSWER_LOADED = 0x1000;

// The first descriptor from `head` on whose name equals `name` case-blind; none when there is none.
const ConverterDescriptor* plan_findConverter(const ConverterDescriptor* head, const char* name);
// True when the text holds '*', '?' or '[' that no backslash escapes; a backslash at the end gives false.
bool plan_hasWildcard(const char* text);

// The `conv_unlock` slot: releases the write lock "directory\\name" of the plan (by its settings when the
// plan is none) under the descriptor's name; flags bit 0 releases it for every work file. Answers 0.
std::intptr_t conv_releasePlanLock(DBPlan* plan, int flags, const PlanSettings* settings,
                                   std::intptr_t ignored, WorkFile* ctx,
                                   const ConverterDescriptor* descriptor);
// The `conv_lock` slot: 0 when this work file holds the plan's lock now; the lock state when another holds
// it; 1 (and no lock left behind) when the plan file exists but may not be written.
std::intptr_t conv_acquirePlanLock(DBPlan* plan, int ignored, const PlanSettings* settings, int layer,
                                   int shared, WorkFile* ctx, const ConverterDescriptor* descriptor);
// 1 when the segment holds a plan of that name (case-blind), else 0.
int conv_findPlanInSegment(DBSegment* segment, const char* name);
// The value of the last run of digits that has a non-digit before it ("Mitte12" 12, "123" 0).
int conv_trailingNumber(const char* text);
// Cuts trailing blanks; the first character always stays.
void conv_trimRight(char* text);
// The register layer a path names: a folder of digits by its number (0 counts as 150), a register folder by
// its default layer (0 when it has none; 150 when no register can be opened). `outName` (room for 300), when
// given, receives the layer's text.
int conv_gdvDefaultLayer(const char* path, char* outName, WorkFile* ctx, const char* baseDirectory);

// The folder a plan directory text names: a directory "root;layer\\" (the form Unlock hands over) stands for
// the layer folder under the root; any other is the folder itself.
std::string conv_planFolder(const char* directory);
// The lock name of a plan: its folder (conv_planFolder), a backslash unless the folder is empty or ends with
// one, its name.
void conv_lockName(const PlanSettings& settings, char* buffer, std::size_t size);

// Plan file paths. Separators of both kinds are read; joins use "/".
// Directory and name with one separator between them; a directory given as a drive alone ("X:") is dropped.
std::string conv_joinPath(const std::string& directory, const std::string& name);
// The file-name part (behind the last separator) and the directory part (up to and including it).
std::string conv_fileNamePart(const std::string& path);
std::string conv_directoryPart(const std::string& path);
// A plan or format name that names a file of its directory: no separator, not "." or "..".
bool conv_isPlainName(const char* name);
// The user of this session for rights and locks: the login when one was made, else the account.
std::string conv_sessionUser(WorkFile* ctx);
// The rights of this session's user to a plan file or folder (AccessRight bits); RIGHT_READ | RIGHT_WRITE |
// RIGHT_DELETE where the folder has no rules.
uint8_t conv_rightsTo(WorkFile* ctx, const std::string& path);

// The value of an information record of an item as text (up to 63 bytes); `found` tells whether it exists.
std::string conv_recordText(const DBItem* item, const char* name, bool* found = nullptr);

// The coordinate system a plan names: its "CRS" record, else its "TRD" record (the system a RUZ plan's
// coordinates are given in when it names no other), else the plan register's; empty when none.
std::string conv_planSystem(DBPlan* plan);
// The work file's coordinate system: its own, else that of the first plan other than `except` that names one;
// empty when none is known.
std::string conv_workFileSystem(WorkFile* ctx, DBPlan* except);

// The file a plan was read from: its directory and its name as the plan keeps them ("flur.shp").
std::string conv_planFilePath(DBPlan* plan);
// Whether two paths name one file: the same device and inode, however the paths are written (a second name
// of a hard link, a folder reached through a link).
bool conv_sameFile(const std::string& a, const std::string& b);
// The plan of a user segment (below 65000) of the format (its first letters, case-blind: "SHP") whose file
// is the file at `path`; none when no plan reads it.
DBPlan* conv_planReadingFile(WorkFile* ctx, const std::string& path, const char* format);

// The widest a dBASE text field can be made.
constexpr int CONV_TEXT_FIELD_LIMIT = 254;
// The rule for a text longer than its field, shared by the write-back and the web services: the width the
// field needs for a text stored in `storedBytes` bytes (its width when it fits, else the wider width), or -1
// when even the widest field cannot hold it (refused: the message names the field and its width).
int conv_textFieldWidth(int fieldWidth, std::size_t storedBytes);
// The bytes a UTF-8 text takes in a table of the code page (0 and 65001 UTF-8; the double-byte pages 932,
// 936, 949 and 950 two bytes for a character beyond ASCII; the others one byte a character).
std::size_t conv_storedTextLength(const std::string& utf8, int codePage);
