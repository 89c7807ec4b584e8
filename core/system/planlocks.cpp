// Plan locks: the lock table "sperren.dbf" beside the plan files.
//
// A lock row names the plan (the file name of the normalised lock name), the user and work file that hold it,
// its mode ('W' write, 'S' shared), the converter kind, the register layer, the shared flag and the time. A
// write lock excludes every other holder; shared locks exclude only writers. Rows are removed (marked
// deleted) when released. The table is opened for writing with a file lock, so sessions of several processes
// take turns; one mutex keeps the threads of this process in turn as well.
// The holder written into a row is the canonical full path of the work file (lockHolderOf), whatever name the
// caller gave it. Rows of older writers may hold a work-file name as it was typed: an absolute one is compared
// by the file it names; a relative one cannot say which folder it meant, so it is nobody's own, and only a
// release for every work file (Unlock) removes it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "extdb.h"
#include "internal/session.h"
#include "platform/path.h"
#include "system.h"

namespace {

std::mutex g_lockTableMutex;

struct LockName {
    std::string directory; // native, "." when the name had none
    std::string plan;      // the file name without the kind's extension
};

// "dir\\name.RUZ" with kind "RUZ" -> ("dir", "name"); separators of both kinds; the name keeps its spelling.
LockName normalise(const char* lockName, const char* kind) {
    std::string name = lockName ? lockName : "";
    for (auto& c : name)
        if (c == '\\') c = '/';
    std::string k = kind ? kind : "";
    if (!k.empty() && name.size() > k.size() + 1 && name[name.size() - k.size() - 1] == '.' &&
        SYSstrcasecmp(name.c_str() + name.size() - k.size(), k.c_str()) == 0)
        name.resize(name.size() - k.size() - 1);
    LockName out;
    size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) {
        out.directory = ".";
        out.plan = name;
    } else {
        out.directory = name.substr(0, slash);
        if (out.directory.empty()) out.directory = "/";
        out.plan = name.substr(slash + 1);
    }
    out.directory = tervalo::platform::resolve(out.directory);
    return out;
}

std::string tablePath(const std::string& directory) {
    return directory + "/sperren.dbf";
}

ExtdbTable* openTable(const std::string& directory, bool create) {
    std::string path = tablePath(directory);
    for (int attempt = 0; attempt < 10; ++attempt) {
        ExtdbTable* t = EXTDBopen(path.c_str(), EXTDB_READWRITE, 0);
        if (t) return t;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (!create) return nullptr;
            ExtdbTable* c = EXTDBcreateDatabase(path.c_str(), 0, 8);
            if (!c) return nullptr;
            EXTDBinsertField(c, "PLAN", 'C', 100, 0);
            EXTDBinsertField(c, "USER", 'C', 60, 0);
            EXTDBinsertField(c, "WORKFILE", 'C', 254, 0);
            EXTDBinsertField(c, "MODE", 'C', 1, 0);
            EXTDBinsertField(c, "KIND", 'C', 20, 0);
            EXTDBinsertField(c, "LAYER", 'N', 6, 0);
            EXTDBinsertField(c, "SHARED", 'N', 1, 0);
            EXTDBinsertField(c, "TIME", 'C', 19, 0);
            if (EXTDBendCreateDatabase(c) != 0) return nullptr;
            continue;
        }
        SYSsleep(100);
    }
    return nullptr;
}

std::string field(const ExtdbRow* row, const char* name) {
    char buffer[512];
    EXTDBgetFieldByName(row, name, buffer, sizeof buffer);
    return buffer;
}

void fillRecord(LockRecord* record, const ExtdbRow* row, const std::string& path) {
    if (!record) return;
    std::memset(record, 0, sizeof *record);
    SYSstrlcpy(record->user, field(row, "USER").c_str(), sizeof record->user);
    SYSstrlcpy(record->workFile, field(row, "WORKFILE").c_str(), sizeof record->workFile);
    SYSstrlcpy(record->time, field(row, "TIME").c_str(), sizeof record->time);
    SYSstrlcpy(record->mode, field(row, "MODE").c_str(), sizeof record->mode);
    SYSstrlcpy(record->kind, field(row, "KIND").c_str(), sizeof record->kind);
    SYSstrlcpy(record->detail[0], field(row, "PLAN").c_str(), sizeof record->detail[0]);
    SYSstrlcpy(record->detail[1], field(row, "LAYER").c_str(), sizeof record->detail[1]);
    SYSstrlcpy(record->detail[2], field(row, "SHARED").c_str(), sizeof record->detail[2]);
    SYSstrlcpy(record->detail[3], path.c_str(), sizeof record->detail[3]);
}

// Whose lock a row is, in the form the table keeps it.
struct Holder {
    std::string path;   // the canonical full path; empty for a caller without work file
    std::string stored; // the text a row of this holder has in its WORKFILE field
};

// What the field keeps of a text: cut to its width and through the table's code page.
std::string kept(ExtdbTable* table, const std::string& text) {
    ExtdbRow* probe = EXTDBnewDataset(table);
    if (!probe) return text;
    std::string out =
        EXTDBputField(table, probe, "WORKFILE", text.c_str()) == 0 ? field(probe, "WORKFILE") : std::string();
    EXTDBdisposeDataset(probe);
    return out;
}

// A path the field cannot keep whole (too long, or characters its code page lacks) would be cut to the same
// text as another path of the same beginning: such a holder is kept as the digest of its path and the end of
// it, which the field keeps whole and which still names the work file to a reader.
Holder holderIn(ExtdbTable* table, const std::string& path) {
    Holder h{path, path};
    if (path.empty() || kept(table, path) == path) return h;
    unsigned char digest[16];
    SYShashMD5(digest, path.data(), path.size());
    std::string text = "md5:";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    std::string tail;
    for (char c : path.substr(path.size() > 120 ? path.size() - 120 : 0))
        tail += (static_cast<unsigned char>(c) < 0x80) ? c : '_';
    h.stored = kept(table, text + " ..." + tail);
    return h;
}

// Whether a row is the holder's. An older row with an absolute name is the file that name reaches.
bool heldBy(const ExtdbRow* row, const Holder& me) {
    std::string holder = field(row, "WORKFILE");
    if (holder == me.stored) return true;
    return !me.path.empty() && !holder.empty() && holder[0] == '/' &&
           tervalo::core::canonicalWorkfilePath(holder) == me.path;
}

std::string now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace

int SYSgetUserName(char* buffer, int size) noexcept {
    if (!buffer || size <= 0) return 1;
    buffer[0] = 0;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char scratch[1024];
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &found) == 0 && found && found->pw_name) {
        SYSstrlcpy(buffer, found->pw_name, static_cast<size_t>(size));
        return 0;
    }
    const char* user = std::getenv("USER");
    SYSstrlcpy(buffer, user ? user : "", static_cast<size_t>(size));
    return 0;
}

int SYSlockSperren(WorkFile* ctx, const char* lockName, int* state, const char* user, const char* workFile,
                   char mode, const char* kind, int layer, int shared, const char* reserved,
                   LockRecord* record) noexcept {
    (void)ctx;
    (void)reserved;
    int localState = 0;
    if (!state) state = &localState;
    *state = 1;
    if (!lockName || !*lockName) return *state;
    try {
        std::lock_guard<std::mutex> guard(g_lockTableMutex);
        LockName name = normalise(lockName, kind);
        if (name.plan.empty()) return *state;
        bool wantWrite = !(mode == 'S' || mode == 's');
        ExtdbTable* table = openTable(name.directory, true);
        if (!table) {
            // No lock table can be kept here: nobody can be given the lock.
            if (record) {
                std::memset(record, 0, sizeof *record);
                SYSstrlcpy(record->detail[3], tablePath(name.directory).c_str(), sizeof record->detail[3]);
            }
            return *state;
        }
        Holder me = holderIn(table, tervalo::core::lockHolderOf(ctx, workFile));
        long mine = -1;
        long count = EXTDBcountDatasets(table);
        for (long i = 0; i < count; ++i) {
            ExtdbRow* row = EXTDBgetDataset(table, i);
            if (!row) break;
            if (EXTDBdatasetIsDeleted(row) == 0 &&
                SYSstrcasecmp(field(row, "PLAN").c_str(), name.plan.c_str()) == 0) {
                std::string heldMode = field(row, "MODE");
                if (heldBy(row, me)) {
                    if (mine < 0) mine = i;
                } else if (wantWrite || heldMode != "S") {
                    fillRecord(record, row, tablePath(name.directory));
                    EXTDBdisposeDataset(row);
                    EXTDBclose(table);
                    return *state;
                }
            }
            EXTDBdisposeDataset(row);
        }
        ExtdbRow* row = mine >= 0 ? EXTDBgetDataset(table, mine) : EXTDBnewDataset(table);
        if (!row) {
            EXTDBclose(table);
            return *state;
        }
        // A holder asking again keeps one row; a writer's row is never weakened to shared.
        bool keepWrite = mine >= 0 && field(row, "MODE") == "W";
        EXTDBputField(table, row, "PLAN", name.plan.c_str());
        EXTDBputField(table, row, "USER", user ? user : "");
        EXTDBputField(table, row, "WORKFILE", me.stored.c_str());
        EXTDBputField(table, row, "MODE", (wantWrite || keepWrite) ? "W" : "S");
        EXTDBputField(table, row, "KIND", kind ? kind : "");
        EXTDBputLong(table, row, "LAYER", layer);
        EXTDBputLong(table, row, "SHARED", shared ? 1 : 0);
        EXTDBputField(table, row, "TIME", now().c_str());
        bool ok;
        if (mine >= 0) {
            ok = EXTDBputDataset(table, mine, row) == 0;
            EXTDBdisposeDataset(row);
        } else {
            ok = EXTDBaddDataset(table, row) >= 0;
        }
        EXTDBclose(table);
        if (ok) *state = 0;
        return *state;
    } catch (...) {
        return *state;
    }
}

int SYSlockEntsperren(const char* lockName, const char* kind, int layer, int reserved, const char* workFile,
                      const char* mode, const char* reserved2) noexcept {
    (void)reserved;
    (void)reserved2;
    if (!lockName || !*lockName) return 1;
    try {
        std::lock_guard<std::mutex> guard(g_lockTableMutex);
        LockName name = normalise(lockName, kind);
        ExtdbTable* table = openTable(name.directory, false);
        if (!table) return 1;
        Holder holder = workFile ? holderIn(table, tervalo::core::lockHolderOf(nullptr, workFile)) : Holder{};
        int released = 0;
        long count = EXTDBcountDatasets(table);
        for (long i = 0; i < count; ++i) {
            ExtdbRow* row = EXTDBgetDataset(table, i);
            if (!row) break;
            bool match = EXTDBdatasetIsDeleted(row) == 0 &&
                         SYSstrcasecmp(field(row, "PLAN").c_str(), name.plan.c_str()) == 0 &&
                         (!kind || !*kind || SYSstrcasecmp(field(row, "KIND").c_str(), kind) == 0) &&
                         (layer == 0 || static_cast<int>(EXTDBgetDoubleByName(row, "LAYER")) == layer) &&
                         (!workFile || heldBy(row, holder)) &&
                         (!mode || !*mode || SYSstrncasecmp(field(row, "MODE").c_str(), mode, 1) == 0);
            if (match) {
                EXTDBsetDatasetDeleted(row, 1);
                if (EXTDBputDataset(table, i, row) == 0) ++released;
            }
            EXTDBdisposeDataset(row);
        }
        EXTDBclose(table);
        return released > 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int SYSgetLockStatus(WorkFile* ctx, const char* path, LockRecord* info) noexcept {
    if (info) std::memset(info, 0, sizeof *info);
    if (!path || !*path) return 0;
    try {
        std::lock_guard<std::mutex> guard(g_lockTableMutex);
        LockName name = normalise(path, nullptr);
        std::string bare = name.plan;
        size_t dot = bare.find_last_of('.');
        if (dot != std::string::npos && dot > 0) bare.resize(dot);
        std::string table = tablePath(name.directory);
        ExtdbTable* t = EXTDBopen(table.c_str(), EXTDB_READ, 0);
        if (!t) return 0;
        Holder me = holderIn(t, ctx ? tervalo::core::lockHolderOf(ctx, DBgetWorkfile(ctx)) : std::string());
        int held = 0;
        long count = EXTDBcountDatasets(t);
        for (long i = 0; i < count && !held; ++i) {
            ExtdbRow* row = EXTDBgetDataset(t, i);
            if (!row) break;
            std::string plan = field(row, "PLAN");
            if (EXTDBdatasetIsDeleted(row) == 0 &&
                (SYSstrcasecmp(plan.c_str(), name.plan.c_str()) == 0 ||
                 SYSstrcasecmp(plan.c_str(), bare.c_str()) == 0) &&
                !heldBy(row, me)) {
                fillRecord(info, row, table);
                held = 1;
            }
            EXTDBdisposeDataset(row);
        }
        EXTDBclose(t);
        return held;
    } catch (...) {
        return 0;
    }
}
