// A shapefile plan and its files in step: the work file keeps the plan (its objects, as read or as edited),
// the user keeps the files, and the two must never drift apart nor one overwrite the other unseen.
//
// The plan remembers the identity of the files it was read from or last written to (plan information record
// "SHP.FILE": for every file of the set its name, device, inode, size and modification time). A file whose
// identity differs from the record was changed since by someone else, or by a write-back of ours whose work
// file was never saved after it (a kill between the two writes):
// - when a session starts with the work file, and when Load or ServeShapefile meets the plan again, a plan
//   without changes of its own is read anew from the file, and that is said; a plan with changes the file
//   does not hold is kept and the conflict said, unless the change was ours (below);
// - a write-back over files changed outside since is refused with a message: another program's edit is
//   never overwritten from an older copy.
// The order of the two writes: the write-back first, the work file second. Before the write-back replaces
// the files, a sync journal in the private folder beside them names the work file, the plan and the identity
// the work file holds for it. When a session finds files whose identity differs from the work file's and a
// journal that names exactly that identity, the files hold a write-back of ours that the work file lost: the
// plan is read anew from them (completing the change in both), whatever changes the work file held, since the
// write-back held those too. A write-back that was killed before its renames left the old files, which then
// still match the work file: nothing changed in either, and the journal goes.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace tervalo::converters::shapeconv {

// Whether a path names a file on a connected WebDAV share (an address, or "//host/…"): its local copy is
// fetched anew for every command, so its identity tells nothing; such plans keep none.
bool shp_onShare(const std::string& path);

// The files a plan's identity covers: the shape file and the kind files of its base name ("_arc" ...), each
// with its ".shx" and ".dbf", as far as they exist.
std::vector<std::string> shp_setFiles(const std::string& shapePath);
// Their identity as one text: a line "<name>\t<device>:<inode>:<size>:<mtime ns>" per file.
std::string shp_setIdentity(const std::string& shapePath);

std::string shp_recordedIdentity(DBPlan* plan);
// The shapefile plan of the work file that reads the file at `shapePath`: by device and inode of its own
// path now, or of the shape file it recorded when it read or wrote it.
DBPlan* shp_planReading(WorkFile* ctx, const std::string& shapePath);
void shp_recordIdentity(DBPlan* plan, const std::string& identity);

// The table columns of the plan's files as the web services check values against them (plan information
// record "SHP.FIELDS"): a line "codepage\t<page>" (0 for UTF-8), then per column "<attribute name>\t<kind>\t
// <width>\t<decimals>", the kind C text, I integer, R real, D date or L logical, the attribute name the one
// the objects carry (the control file may name a field otherwise). Made from the files at `shapePath`.
void shp_recordFields(DBPlan* plan, const std::string& shapePath);

// Whether the files at `shapePath` are the ones the plan last read or wrote: true when the plan recorded no
// identity (a work file of before), or when another identity holds the bytes the plan recorded. False
// otherwise, with `why` (when given) the patch's reason for a plan that recorded its files' bytes.
bool shp_filesAsRecorded(DBPlan* plan, const std::string& shapePath, std::string* why = nullptr);

// Before a write-back into the plan's own files: the sync journal that lets the next session tell a
// write-back of ours that its work file lost from a change made outside. False (with `why`) when the
// private folder cannot be used.
bool shp_noteWriteBack(WorkFile* ctx, DBPlan* plan, const std::string& shapePath, std::string& why);

// Brings a plan in step with its files as described above.
enum class SyncResult { InStep, ReadAnew, Conflict, Missing, Failed };
SyncResult shp_bringInStep(WorkFile* ctx, DBPlan* plan);

// Every shapefile plan of the work file in step with its files: what a session does when it starts.
void shp_bringAllInStep(WorkFile* ctx);

// Reads the plan anew from its files: the objects of the files in place of the plan's (their keys kept when
// the plan's objects had other keys than the file's numbering gives), the change mark cleared and the new
// identity recorded. False, with the plan as it was, when the files cannot be read.
bool shp_reloadPlan(WorkFile* ctx, DBPlan* plan, const std::string& shapePath);

} // namespace tervalo::converters::shapeconv
