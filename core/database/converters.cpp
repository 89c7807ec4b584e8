// The converter list and the core's own plan formats "DBB" and "CLS".
//
// The list holds the core's copies of every descriptor: first the built-ins, then those of the loaded
// converter libraries (their `__CONVERT_PROCS` exports, collected again whenever the set of loaded libraries
// changed). A library's static records are never relinked; only our copies carry `next`.
//
// "DBB" keeps one plan per file "<directory>/<name>.dbb", "CLS" one class plan per "<name>.CLS", both in the
// work-file schema (storage.cpp) and both written through a temporary file that replaces the old one.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <deque>
#include <vector>
#include <mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

// Turns "plans\north\" into "plans/north". A lone "/" is kept, since stripping it would turn the
// root into the current directory; null gives an empty string.
std::string nativeDirectory(const char* dir) {
    std::string d = dir ? dir : "";
    for (char& c : d)
        if (c == '\\') c = '/';
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

// An empty directory gives the bare file name, which the system resolves against the current
// directory. "plans\", "north" and ".dbb" give "plans/north.dbb".
std::string planPath(const char* directory, const std::string& name, const char* extension) {
    std::string d = nativeDirectory(directory);
    std::string file = name + extension;
    return d.empty() ? file : d + "/" + file;
}

// Plan names become file names: refuse those that would leave the directory.
bool safeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The backslash is refused along with the slash, as directories here may be written with
    // either.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::string classDirectory(WorkFile* ctx) {
    char dir[CORE_PATH_MAX];
    DBgetVariableText(ctx, "PLM$TABLES_CLASSES", dir, "", 8);
    return dir;
}

// The common reader of both formats. It returns the plan's address as an integer, or 0 on failure;
// a missing file and a failed read are also reported by a message.
std::intptr_t readPlanFile(WorkFile* ctx, const char* planName, const char* directory, const char* fullPath,
                           DBItem* target, int updateFlag, const char* extension, const char* format,
                           uint16_t defaultSegment) {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m || (!fullPath && (!planName || !safeName(planName)))) return 0;
    std::string path =
        fullPath && *fullPath ? std::string(fullPath) : planPath(directory, planName, extension);
    // Without a target the plan goes into a new segment of the format's default kind. A target
    // given by the caller must be a segment or a plan.
    if (!target) target = addSegment(*m, defaultSegment);
    uint16_t k = DBreturnPointerTypOf(ctx, target);
    if (k != PT_SEGMENT && k != PT_PLAN) return 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SYSmessageShow(ctx, "DATABASE", 6, path.c_str(), std::strerror(ENOENT));
        return 0;
    }
    PlanRec* plan = nullptr;
    std::string error;
    if (!readWorkFile(path, *m, nullptr, target, &plan, error) || !plan) {
        SYSmessageShow(ctx, "DATABASE", 6, path.c_str(), error.c_str());
        return 0;
    }
    // Only a plan loaded into a segment takes its origin and state from this file. When the target
    // is itself a plan, these fields are not touched here.
    if (k == PT_SEGMENT) {
        std::string dir = directory ? directory : "";
        if (fullPath && *fullPath) {
            // The directory must be that of the file really read, since a later save falls back on
            // it: "/data/a/north.dbb" gives "/data/a", and a bare file name gives an empty
            // directory.
            std::size_t slash = path.rfind('/');
            dir = slash == std::string::npos ? "" : path.substr(0, slash);
        }
        plan->directory = dir;
        plan->format = format;
        // The flag is set or cleared in either case, so it depends on this call and not on what
        // the plan held before. DBsavePlan refuses a plan without it.
        if (updateFlag)
            plan->flags |= PLAN_WRITABLE;
        else
            plan->flags &= static_cast<uint8_t>(~PLAN_WRITABLE);
        plan->changeMark = 0;
        plan->flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
    }
    // The cast to DBPlan comes first because callers turn the integer back into that type, and a
    // base class need not share the address of the whole record.
    return reinterpret_cast<std::intptr_t>(static_cast<DBPlan*>(plan));
}

// The common writer of both formats, returning 0 or an error code. It leaves the plan's change
// marks alone; DBsavePlan clears them after success.
std::intptr_t writePlanFile(WorkFile* ctx, DBPlan* p, const char* fileName, const char* directory,
                            const char* extension, const std::string& defaultDirectory) {
    Model* m = modelOf(ctx);
    if (!m || DBreturnPointerTypOf(ctx, p) != PT_PLAN) return ERR_NO_PLAN;
    auto* plan = static_cast<PlanRec*>(p);
    std::string name = fileName && *fileName ? fileName : plan->name;
    if (!safeName(name)) return ERR_WRITE;
    // Only a null directory falls back to the plan's own and then to the default. An empty string
    // counts as given and means the current directory.
    std::string dir = directory ? directory : (plan->directory.empty() ? defaultDirectory : plan->directory);
    std::string path = planPath(dir.c_str(), name, extension);
    std::string error;
    if (!writeWorkFile(path, *m, nullptr, plan, error)) {
        SYSmessageShow(ctx, "DATABASE", 7, plan->name.c_str(), error.c_str());
        return ERR_WRITE;
    }
    return 0;
}

// ---- "DBB" ----
std::intptr_t dbb_read(int, char**, const ConverterDescriptor*, const char* planName, const char* directory,
                       int updateFlag, WorkFile* ctx, const char* fullPath, DBItem* target, int flags,
                       std::intptr_t, std::intptr_t, std::intptr_t) {
    // Either the update flag or the lowest bit of flags makes the plan writable.
    return readPlanFile(ctx, planName, directory, fullPath, target, updateFlag || (flags & 1), ".dbb", "DBB",
                        SEG_WORK);
}
std::intptr_t dbb_write(int, char**, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                        const char* fileName, const char* directory, int, std::intptr_t) {
    return writePlanFile(ctx, plan, fileName, directory, ".dbb", "");
}
// The writable test of a plan file: the file, or for a new plan its directory.
std::intptr_t dbb_lock(DBPlan* p, int, const PlanSettings* settings, int, int shared, WorkFile* ctx,
                       const ConverterDescriptor*) {
    // Callers may pass settings directly; without them they are read from the plan. The answer is
    // 0 when access is granted and 1 when it is not.
    PlanSettings s{};
    if (!settings) {
        if (DBreturnPlanSettings(p, &s) != 0) return 1;
        settings = &s;
    }
    // The length is bounded by the array, so a name that fills it without a closing NUL is not
    // read past its end.
    std::string name(settings->name, strnlen(settings->name, sizeof settings->name));
    if (!safeName(name)) return 1;
    std::string path = planPath(settings->directory, name, ".dbb");
    (void)ctx;
    // Shared use of an existing file needs read access only. If the file does not exist yet, the
    // directory must be writable in either mode, because saving has to create the file there.
    int mode = shared ? R_OK : W_OK;
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), mode) == 0 ? 0 : 1;
    std::string dir = nativeDirectory(settings->directory);
    return access(dir.empty() ? "." : dir.c_str(), W_OK) == 0 ? 0 : 1;
}
std::intptr_t dbb_unlock(DBPlan*, int, const PlanSettings*, std::intptr_t, WorkFile*,
                         const ConverterDescriptor*) {
    return 0; // the writable test holds nothing
}
// Calls cb once for each plan file found and returns how many were reported. A directory that
// cannot be opened gives 0.
std::intptr_t dbb_enumerate(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                            EnumerateCallback cb, void* userData, std::intptr_t, int flags, std::intptr_t,
                            DBSegment*, int, char**) {
    if (!directory || !cb) return 0;
    std::string dir = nativeDirectory(directory);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    int count = 0;
    while (dirent* ent = readdir(d)) {
        std::string f = ent->d_name;
        // The length test drops a file called just ".dbb", which would leave an empty plan name.
        // The ending matches in any case.
        if (f.size() <= 4 || SYSstrcasecmp(f.substr(f.size() - 4).c_str(), ".dbb") != 0) continue;
        PlanSettings s{};
        // The file name serves as the plan name until a stored one replaces it below, so a file
        // that cannot be read is still reported.
        SYSstrlcpy(s.name, f.substr(0, f.size() - 4).c_str(), sizeof s.name);
        SYSstrlcpy(s.directory, directory, sizeof s.directory);
        SYSstrlcpy(s.format, "DBB", sizeof s.format);
        // With the lowest bit set the callback gets name, directory and format only, which saves
        // opening every database.
        if (!(flags & 1)) {
            // The plan settings row only; the objects stay unread.
            std::string path = (dir.empty() ? std::string() : dir + "/") + f;
            sqlite3* db = nullptr;
            // Read-only mode also keeps SQLite from creating a file that has vanished since the
            // directory was read.
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(
                        db,
                        "SELECT p.name, p.version, p.xmin, p.ymin, p.xmax, p.ymax, p.flags, p.crs,"
                        " (SELECT count(*) FROM tervalo_objects WHERE (flag_word & 4) = 0)"
                        " FROM tervalo_plans p LIMIT 1",
                        -1, &st, nullptr) == SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_ROW) {
                    // SQLite returns null for a NULL column; the name taken from the file then
                    // stays.
                    if (auto* n = sqlite3_column_text(st, 0))
                        SYSstrlcpy(s.name, reinterpret_cast<const char*>(n), sizeof s.name);
                    s.version = static_cast<int16_t>(sqlite3_column_int(st, 1));
                    s.xmin = sqlite3_column_double(st, 2);
                    s.ymin = sqlite3_column_double(st, 3);
                    s.xmax = sqlite3_column_double(st, 4);
                    s.ymax = sqlite3_column_double(st, 5);
                    s.flags = static_cast<uint8_t>(sqlite3_column_int(st, 6));
                    if (auto* c = sqlite3_column_text(st, 7))
                        SYSstrlcpy(s.crs, reinterpret_cast<const char*>(c), sizeof s.crs);
                    s.objectCount = sqlite3_column_int(st, 8);
                }
                // The statement must be finalized before the connection is closed, or the close
                // would be refused. Finalizing null does nothing.
                sqlite3_finalize(st);
            }
            // Stands outside the success branch because SQLite usually hands out a handle even
            // when opening fails, and that one has to be closed too.
            sqlite3_close(db);
        }
        // Counted before the callback, so the plan at which it stops is included: a stop at the
        // third file returns 3.
        ++count;
        if (cb(&s, userData, ctx) == 1) break;
    }
    closedir(d);
    return count;
}
// Returns 0 only when the file was removed; a file that does not exist counts as a failure.
std::intptr_t dbb_delete(int, char**, WorkFile*, const char* planName, const char*, const char* directory,
                         const char*, std::intptr_t, const ConverterDescriptor*) {
    if (!planName || !safeName(planName)) return 1;
    std::string path = planPath(directory, planName, ".dbb");
    return unlink(path.c_str()) == 0 ? 0 : 1;
}

// ---- "CLS" ----
std::intptr_t cls_read(int, char**, const ConverterDescriptor*, const char* planName, const char* directory,
                       int updateFlag, WorkFile* ctx, const char* fullPath, DBItem* target, int flags,
                       std::intptr_t, std::intptr_t, std::intptr_t) {
    // When reading, an empty directory is treated like a null one, and both lead to the class
    // directory.
    std::string dir = directory && *directory ? directory : classDirectory(ctx);
    return readPlanFile(ctx, planName, dir.c_str(), fullPath, target, updateFlag || (flags & 1), ".CLS",
                        "CLS", SEG_CLASSES);
}
std::intptr_t cls_write(int, char**, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                        const char* fileName, const char* directory, int, std::intptr_t) {
    // The class directory is the last resort here, used when neither the caller nor the plan names
    // one.
    return writePlanFile(ctx, plan, fileName, directory, ".CLS", classDirectory(ctx));
}

// The braces clear every field, so a procedure that is not assigned later stays null, and callers
// test for that. Only the pointers to the names are kept, which suits string literals.
ConverterDescriptor builtin(const char* name, const char* display) {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = name;
    d.description = "";
    d.displayName = display;
    return d;
}

// The methods do not lock; whoever calls them must hold `lock` throughout.
struct ConverterList {
    std::mutex lock;
    std::deque<ConverterDescriptor> copies; // stable addresses: entries are only ever appended
    std::vector<void*> collected;           // the `__CONVERT_PROCS` exports already taken

    // A fresh copy still carries the link of its source record, so all links are set again. Of
    // three entries the first points to the second, the second to the third, and the third to
    // null.
    void relink() {
        for (std::size_t i = 0; i < copies.size(); ++i)
            copies[i].next = i + 1 < copies.size() ? &copies[i + 1] : nullptr;
    }
    // Copies a chain of descriptors and returns how many were taken. The guard ends a circular
    // chain after 256 records. Records ahead of an unsuitable one stay in the list.
    int add(const ConverterDescriptor* first) {
        int added = 0, guard = 0;
        for (const ConverterDescriptor* d = first; d && guard < 256; d = d->next, ++guard) {
            if (d->size != sizeof(ConverterDescriptor) || !d->name)
                break; // not our layout: nothing of it is used
            copies.push_back(*d);
            ++added;
        }
        relink();
        return added;
    }
    void builtins() {
        // Runs once, while the list is empty, and so must precede every other addition. The
        // built-ins then come first, and a search by name finds them before a library's format of
        // the same name.
        if (!copies.empty()) return;
        ConverterDescriptor dbb = builtin("DBB", "DBB");
        dbb.conv_read = dbb_read;
        dbb.conv_write = dbb_write;
        dbb.conv_lock = dbb_lock;
        dbb.conv_unlock = dbb_unlock;
        dbb.conv_enumerate = dbb_enumerate;
        dbb.conv_delete = dbb_delete;
        dbb.kind = 2;
        dbb.extensions = "dbb";
        copies.push_back(dbb);
        // Lock, unlock, enumerate and delete stay null for this format.
        ConverterDescriptor cls = builtin("CLS", "CLS");
        cls.conv_read = cls_read;
        cls.conv_write = cls_write;
        cls.extensions = "CLS";
        copies.push_back(cls);
        relink();
    }
    // The exports run while the lock is held, and a std::mutex cannot be taken twice by one
    // thread. They must therefore not call DBgetConvertProcedures or DBregisterConvertProcedures.
    void collect(WorkFile* ctx) {
        builtins();
        void* entries[64];
        int n = SYSfindExports("__CONVERT_PROCS", entries, 64);
        using Procs = const ConverterDescriptor* (*)(WorkFile*);
        for (int i = 0; i < n && i < 64; ++i) {
            if (std::find(collected.begin(), collected.end(), entries[i]) != collected.end()) continue;
            // Noted before the call, so an export that throws is not tried again at the next
            // look-up.
            collected.push_back(entries[i]);
            try {
                add(reinterpret_cast<Procs>(entries[i])(ctx));
            } catch (...) {
            }
        }
    }
};
ConverterList& converters() {
    // Never destroyed, so descriptors handed out remain valid while the program shuts down.
    static auto* l = new ConverterList();
    return *l;
}
} // namespace

// Null asks for the head of the whole list, to be followed through `next`; a name finds the first
// match in any case. The pointer outlives the lock because entries are neither moved nor removed.
const ConverterDescriptor* DBgetConvertProcedures(WorkFile* ctx, const char* format) noexcept {
    try {
        ConverterList& l = converters();
        std::lock_guard lock(l.lock);
        l.collect(ctx);
        if (!format) return l.copies.empty() ? nullptr : &l.copies.front();
        for (const ConverterDescriptor& d : l.copies)
            if (SYSstrcasecmp(d.name, format) == 0) return &d;
    } catch (...) {
    }
    return nullptr;
}

int DBregisterConvertProcedures(const ConverterDescriptor* first) noexcept {
    try {
        ConverterList& l = converters();
        std::lock_guard lock(l.lock);
        // The built-ins have to be there first, as a registration may come before the first
        // look-up.
        l.builtins();
        return l.add(first);
    } catch (...) {
        return 0;
    }
}

// Saves through the converter of the plan's own format, which must be able to write. A missing
// converter and a plan not marked writable give the same error.
int DBsavePlan(DBPlan* p, const char* file, const char* directory, int flags) noexcept {
    ModelChange change;
    PlanRec* plan = as<PlanRec>(p, PT_PLAN);
    if (!plan) return ERR_PLAN_NOT_DELETABLE;
    WorkFile* ctx = plan->segment->model->session;
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, plan->format.c_str());
    if (!d || !d->conv_write || !(plan->flags & PLAN_WRITABLE)) return ERR_PLAN_NOT_DELETABLE;
    std::intptr_t rc;
    try {
        rc = d->conv_write(0, nullptr, d, plan, ctx, file, directory, 0, 0);
    } catch (...) {
        return ERR_WRITE;
    }
    if (rc != 0) return static_cast<int>(rc);
    // With the lowest bit set the plan keeps its change marks although it was written, so it still
    // counts as modified. A failed write has returned above and leaves them as well.
    if (!(flags & 1)) {
        plan->changeMark = 0;
        plan->flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
    }
    return 0;
}
