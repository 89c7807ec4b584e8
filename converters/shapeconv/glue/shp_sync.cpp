// A shapefile plan and its files in step; the design is described in shp_sync.h.
#include "shp_sync.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "control_file.h"
#include "dbf_table.h"
#include "import_rules.h"
#include "shapefile_reader.h"
#include "shp_patch.h"
#include "support/conv/conv.h"
#include "support/file_sets.h"

namespace tervalo::converters::shapeconv {

using namespace format;

namespace {

// Decides, for a plan and the files it was read from, which side has changed, and acts on it.
// shp_setIdentity describes the files as they are now, shp_recordedIdentity fetches the
// description kept in the plan, and shp_bringInStep compares the two. A journal is the third
// source: shp_noteWriteBack writes it before the files are replaced, and shp_bringInStep removes
// it once plan and files agree. Equal bytes under a new identity count as no change, so
// shp_sourceUnchanged is asked before a conflict is reported or a plan reloaded.
constexpr const char* kIdentityRecord = "SHP.FILE";
constexpr const char* kJournalHead = "tervalo sync 1";
constexpr std::size_t kKeptBefores = 20;

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path as the system resolves it; a file not made yet by the resolved folder and its name.
std::string canonical(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer)) return buffer;
    // realpath fails for a file that does not exist, so only the folder is resolved and the name
    // put back: with /tmp/link pointing to /data, /tmp/link/a.shp gives /data/a.shp.
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!realpath(folder.c_str(), buffer)) return path;
    std::string out = buffer;
    return (out == "/" ? out : out + "/") + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// The sync journal of a work file and a shape file: in the private folder beside the shape file, named by a
// hash of both paths; its text names them in full, so that a hash that meets another pair is no match.
std::string journalPath(const std::string& workfile, const std::string& shapePath) {
    // The line break between the paths keeps their border in the hash, so "ab" with "c" and "a"
    // with "bc" are different inputs. Start value and multiplier have to stay as they are, or
    // journals already on disk are no longer found under their names.
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : workfile + "\n" + shapePath) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "sync~%016llx", static_cast<unsigned long long>(h));
    return util_privateFolder(folderOf(shapePath)) + "/" + name;
}

// Empty when the work file has no name, which the callers take as having no journal. Otherwise the
// path is resolved, so that another way of naming the same work file leads to the same journal.
std::string workfileOf(WorkFile* ctx) {
    const char* w = DBgetWorkfile(ctx);
    return w && *w ? canonical(w) : std::string();
}

// The identities a journal holds for the pair: those the work file may hold for the plan. False when there
// is none for the pair (or its text is not whole).
bool readJournal(const std::string& path, const std::string& workfile, const std::string& shapePath,
                 std::vector<std::string>& befores) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is turned down, as is a file owned by
    // anyone but the effective user.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHead) return false;
    if (!std::getline(in, line) || line != "workfile\t" + workfile) return false;
    if (!std::getline(in, line) || line != "file\t" + shapePath) return false;
    // Collected apart from the caller's list, which is set only once the closing "end" is seen; a
    // text that breaks off earlier leaves befores untouched.
    std::vector<std::string> read;
    while (std::getline(in, line)) {
        if (line == "end") {
            befores = read;
            return true;
        }
        if (line != "before") return false;
        std::string identity;
        bool closed = false;
        // An identity runs up to a line with a lone dot, which a line of name, tab and file
        // identity cannot equal. An empty identity is a "before" followed at once by the dot.
        while (std::getline(in, line)) {
            if (line == ".") {
                closed = true;
                break;
            }
            identity += line + "\n";
        }
        if (!closed) return false;
        read.push_back(identity);
    }
    return false;
}

// Writes the text to a ".part" file and renames it over the journal, so a reader finds either the
// former journal or the complete new one. On failure the part file goes and the former journal
// stays.
bool writeJournal(const std::string& path, const std::string& workfile, const std::string& shapePath,
                  const std::vector<std::string>& befores, std::string& why) {
    std::ostringstream text;
    text << kJournalHead << "\nworkfile\t" << workfile << "\nfile\t" << shapePath << "\n";
    for (const std::string& b : befores)
        text << "before\n" << b << ".\n";
    text << "end\n";
    std::string part = path + ".part", s = text.str();
    // A part file left by a run that broke off would make O_EXCL fail below.
    unlink(part.c_str());
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // write may take fewer bytes than offered, so the loop carries on from done; a result of zero
    // or less counts as failure.
    for (std::size_t done = 0; ok && done < s.size();) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    // The data has to reach the disk before the rename, or a power loss could leave the journal's
    // name on an incomplete file.
    ok = ok && fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (!ok || rename(part.c_str(), path.c_str()) != 0) {
        why = path + ": " + std::strerror(errno);
        unlink(part.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; the outcome is not checked.
    int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool isShapefilePlan(DBPlan* plan) {
    PlanSettings s{};
    return plan && DBreturnPlanSettings(plan, &s, 1) == 0 && SYSstrncasecmp(s.format, "SHP", 3) == 0;
}

std::string planName(DBPlan* plan) {
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return {};
    return std::string(s.name, strnlen(s.name, sizeof s.name));
}

// Either mark is enough. Settings that cannot be read count as no changes.
bool hasChanges(DBPlan* plan) {
    PlanSettings s{};
    return DBreturnPlanSettings(plan, &s, 1) == 0 && (s.changeMark || (s.flags & PLAN_MODIFIED));
}

} // namespace

bool shp_onShare(const std::string& path) {
    return SYSstrncasecmp(path.c_str(), "http://", 7) == 0 || SYSstrncasecmp(path.c_str(), "https://", 8) == 0 ||
           (path.size() > 1 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\'));
}

std::vector<std::string> shp_setFiles(const std::string& shapePath) {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        struct stat st {};
        // Files that do not exist are left out, so one that appears or vanishes later changes the
        // identity.
        if (stat(p.c_str(), &st) == 0 && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    std::vector<ImportSlot> slots = shp_findImportFiles(shapePath);
    if (slots.empty()) slots.push_back(ImportSlot{0, shapePath});
    for (const ImportSlot& s : slots) {
        add(s.path);
        if (s.path.size() > 4) {
            std::string stem = s.path.substr(0, s.path.size() - 4);
            // Only an exact ".SHP" leads to upper-case companions: ROAD.SHP looks for ROAD.SHX and
            // ROAD.DBF, but road.Shp for road.shx and road.dbf.
            bool upper = s.path.compare(s.path.size() - 4, 4, ".SHP") == 0;
            add(stem + (upper ? ".SHX" : ".shx"));
            add(stem + (upper ? ".DBF" : ".dbf"));
        }
    }
    return out;
}

std::string shp_setIdentity(const std::string& shapePath) {
    std::string text;
    for (const std::string& f : shp_setFiles(shapePath)) {
        std::size_t slash = f.find_last_of('/');
        text += (slash == std::string::npos ? f : f.substr(slash + 1)) + "\t" + util_fileIdentity(f) + "\n";
    }
    return text;
}

std::string shp_recordedIdentity(DBPlan* plan) {
    DBInfoRecord* r = plan ? DBfindInformationRecord(plan, kIdentityRecord) : nullptr;
    if (!r) return {};
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    if (DBreturnInformationRecord(r, nullptr, nullptr, text.data(), &length) != 0) return {};
    // The record is stored with its terminator, which is cut off here so that the text can equal a
    // fresh shp_setIdentity. Taking the smaller length keeps strnlen inside the buffer if the
    // second call reports more.
    text.resize(strnlen(text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(length))));
    return text;
}

void shp_recordIdentity(DBPlan* plan, const std::string& identity) {
    if (!plan) return;
    // Older records go first, so that shp_recordedIdentity does not meet a stale one. A failed
    // deletion ends the loop, which could otherwise find the same record for ever.
    while (DBInfoRecord* r = DBfindInformationRecord(plan, kIdentityRecord))
        if (DBdeleteInformationRecord(plan, r) != 0) break;
    if (!identity.empty())
        DBaddInformationRecord(plan, kIdentityRecord, identity.c_str(),
                               static_cast<int>(identity.size() + 1));
}

DBPlan* shp_planReading(WorkFile* ctx, const std::string& shapePath) {
    if (DBPlan* p = conv_planReadingFile(ctx, shapePath, "SHP")) return p;
    struct stat st {};
    if (stat(shapePath.c_str(), &st) != 0) return nullptr;
    // The tab and the closing colon bound the numbers: the key for device 8 and inode 13 matches
    // neither 18:13 nor 8:131.
    char key[64];
    std::snprintf(key, sizeof key, "\t%llu:%llu:", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (DBidFromSegment(seg) >= 65000) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            if (!isShapefilePlan(p)) continue;
            // The first line is the shape file's own.
            std::string recorded = shp_recordedIdentity(p);
            std::string first = recorded.substr(0, recorded.find('\n'));
            if (first.find(key) != std::string::npos) return p;
        }
    }
    return nullptr;
}

void shp_recordFields(DBPlan* plan, const std::string& shapePath) {
    if (!plan) return;
    std::string text;
    std::vector<std::string> seen;
    int codePage = -1;
    std::vector<ImportSlot> slots = shp_findImportFiles(shapePath);
    if (slots.empty()) slots.push_back(ImportSlot{0, shapePath});
    for (const ImportSlot& slot : slots) {
        ShapefileReader r;
        if (r.open(slot.path) || !r.hasTable()) continue;
        // The first file with a table sets the code page for the whole record. A page of 0 without
        // UTF-8 texts becomes 1252, since 0 in the record means UTF-8.
        if (codePage < 0) codePage = r.codePage() == 0 && !r.textsAreUtf8() ? 1252 : r.codePage();
        std::vector<std::string> names;
        std::string table = r.tablePath();
        std::size_t slash = table.find_last_of('/');
        if (DbfTable* t = dbf_openTable(table, "rb")) {
            names = shp_readAttributeNames(t, controlfile_pathBeside(table),
                                           slash == std::string::npos ? table : table.substr(slash + 1));
            dbf_closeTable(t);
        }
        const std::vector<FieldDef>& fields = r.fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Names and fields are paired by position; where the name list is shorter or has an
            // empty entry, the field's own name serves. A name met in an earlier file is skipped.
            std::string name = i < names.size() && !names[i].empty() ? names[i] : fields[i].name;
            if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            const char* kind = "C";
            switch (fields[i].kind) {
            case FieldKind::Integer:
                kind = "I";
                break;
            case FieldKind::Double:
                kind = "R";
                break;
            case FieldKind::Date:
                kind = "D";
                break;
            case FieldKind::Logical:
                kind = "L";
                break;
            default:
                break;
            }
            text += name + "\t" + kind + "\t" + std::to_string(fields[i].width) + "\t" +
                    std::to_string(fields[i].decimals) + "\n";
        }
        r.close();
    }
    while (DBInfoRecord* rec = DBfindInformationRecord(plan, "SHP.FIELDS"))
        if (DBdeleteInformationRecord(plan, rec) != 0) break;
    if (codePage < 0) return;
    text = "codepage\t" + std::to_string(codePage) + "\n" + text;
    DBaddInformationRecord(plan, "SHP.FIELDS", text.c_str(), static_cast<int>(text.size() + 1));
}

bool shp_filesAsRecorded(DBPlan* plan, const std::string& shapePath, std::string* why) {
    std::string recorded = shp_recordedIdentity(plan);
    if (recorded.empty() || recorded == shp_setIdentity(shapePath)) return true;
    // Another identity with the same bytes (a copy put back, a file only touched) is no change.
    SourceIndex index;
    std::string reason;
    if (shp_sourceUnchanged(plan, shapePath, reason)) return true;
    if (why && shp_loadSourceIndex(plan, index)) *why = reason;
    return false;
}

bool shp_noteWriteBack(WorkFile* ctx, DBPlan* plan, const std::string& shapePath, std::string& why) {
    std::string workfile = workfileOf(ctx);
    if (workfile.empty()) return true; // a work file bound to no file is never saved: nothing to tell apart
    if (!util_usePrivateFolder(folderOf(shapePath), true, why)) return false;
    std::string path = canonical(shapePath);
    std::string journal = journalPath(workfile, path);
    std::vector<std::string> befores;
    readJournal(journal, workfile, path, befores);
    std::string recorded = shp_recordedIdentity(plan);
    // Earlier entries stay because the work file on disk may still hold one of them: after two
    // write-backs without a save, it holds the identity from before the first.
    if (std::find(befores.begin(), befores.end(), recorded) == befores.end()) befores.push_back(recorded);
    if (befores.size() > kKeptBefores) befores.erase(befores.begin(), befores.end() - kKeptBefores);
    return writeJournal(journal, workfile, path, befores, why);
}

SyncResult shp_bringInStep(WorkFile* ctx, DBPlan* plan) {
    if (!isShapefilePlan(plan)) return SyncResult::InStep;
    std::string shapePath = conv_planFilePath(plan);
    if (shapePath.empty() || shp_onShare(shapePath)) return SyncResult::InStep;
    // A replacement of the files that a kill cut short is finished (or left, when they changed since) first.
    std::vector<std::string> notes;
    // Has to come before the identities are taken, since finishing a replacement changes the very
    // files they describe.
    util_completeFileSets(folderOf(shapePath), &notes);
    for (const std::string& n : notes)
        SYSmessageEx(ctx, "ShpConvert", 65, MSG_WARNING, nullptr, n.c_str());
    std::string workfile = workfileOf(ctx);
    std::string path = canonical(shapePath);
    std::string journal = workfile.empty() ? std::string() : journalPath(workfile, path);
    std::vector<std::string> befores;
    bool journaled = !journal.empty() && readJournal(journal, workfile, path, befores);
    std::string recorded = shp_recordedIdentity(plan), current = shp_setIdentity(shapePath);
    std::string name = planName(plan);
    // True when the plan still holds an identity from before a write-back of ours, so the files
    // carry our own later state. An empty recorded identity can match too, if the journal was
    // written for a plan without one.
    bool ours = journaled && std::find(befores.begin(), befores.end(), recorded) != befores.end();
    if (recorded == current || (recorded.empty() && !ours)) {
        // In step (a plan of a work file from before the identity was kept starts keeping it now).
        if (recorded.empty() && !current.empty()) shp_recordIdentity(plan, current);
        if (journaled) unlink(journal.c_str());
        return SyncResult::InStep;
    }
    struct stat st {};
    // Returns with the recorded identity and the journal left in place, so a later run can still
    // judge the files if they come back.
    if (stat(shapePath.c_str(), &st) != 0) {
        SYSmessageEx(ctx, "ShpConvert", 67, MSG_WARNING, nullptr, shapePath.c_str(), name.c_str());
        return SyncResult::Missing;
    }
    std::string why;
    if (shp_sourceUnchanged(plan, shapePath, why)) {
        // The same bytes under another identity (a copy put back, a file only touched): nothing to read.
        shp_recordIdentity(plan, current);
        if (journaled) unlink(journal.c_str());
        return SyncResult::InStep;
    }
    if (!ours && hasChanges(plan)) {
        SYSmessageEx(ctx, "ShpConvert", 62, MSG_WARNING, nullptr, shapePath.c_str(), name.c_str());
        return SyncResult::Conflict;
    }
    // A failure returns before the journal is removed, so the next attempt still knows the
    // write-back as ours.
    if (!shp_reloadPlan(ctx, plan, shapePath)) {
        SYSmessageEx(ctx, "ShpConvert", 64, MSG_ERROR, nullptr, shapePath.c_str(), name.c_str());
        return SyncResult::Failed;
    }
    SYSmessageEx(ctx, "ShpConvert", ours ? 60 : 61, MSG_WARNING, nullptr, shapePath.c_str(), name.c_str());
    if (journaled) unlink(journal.c_str());
    return SyncResult::ReadAnew;
}

void shp_bringAllInStep(WorkFile* ctx) {
    // The plans are gathered first, so that the walk along the segments is over before
    // shp_bringInStep reloads any of them.
    std::vector<DBPlan*> plans;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (DBidFromSegment(seg) >= 65000) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p))
            if (isShapefilePlan(p)) plans.push_back(p);
    }
    for (DBPlan* p : plans)
        shp_bringInStep(ctx, p);
}

} // namespace tervalo::converters::shapeconv
