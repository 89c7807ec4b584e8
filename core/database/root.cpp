// The work-file root: identity, session state, break word, and the file on disk.
//
// Owns: every root record (session roots and thread roots) and the live-root registry.
// Invariant: a root is in the registry from DBopenWorkfile until DBcloseWorkfile; handles outside it answer none.
// Persistence: a work file on disk is a SQLite database; saving writes it in one transaction, so a failed
// save leaves the last saved state.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "basic.h"
#include "database.h"
#include "internal/session.h"
#include "io.h"
#include "system.h"

namespace tervalo::core {
namespace {
std::mutex g_rootsLock;
std::set<const void*> g_roots;
std::atomic<RootRecord*> g_sessionRoot{nullptr};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tervalo_meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS tervalo_variables(name TEXT PRIMARY KEY COLLATE NOCASE, value TEXT);";

bool isRegistered(const void* p) {
    std::lock_guard lock(g_rootsLock);
    return g_roots.count(p) != 0;
}

void registerRoot(RootRecord* r) {
    std::lock_guard lock(g_rootsLock);
    g_roots.insert(r);
}

void unregisterRoot(RootRecord* r) {
    std::lock_guard lock(g_rootsLock);
    g_roots.erase(r);
}

// Reads a saved work file into the root; false with a message when it is not one of ours.
bool loadFile(RootRecord* root, const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        IOpprintf("Arbeitsdatei %s kann nicht geöffnet werden: %s\n", path.c_str(), db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        return false;
    }
    bool ok = true;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM tervalo_meta", -1, &st, nullptr) != SQLITE_OK) {
        IOpprintf("%s ist keine Arbeitsdatei: %s\n", path.c_str(), sqlite3_errmsg(db));
        ok = false;
    } else {
        bool marked = false;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            auto value = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (!key) continue;
            if (std::strcmp(key, "format") == 0) marked = value && std::strcmp(value, "tervalo-workfile") == 0;
            if (std::strcmp(key, "system_id") == 0 && value) root->systemId = std::atoi(value);
        }
        sqlite3_finalize(st);
        if (!marked) {
            IOpprintf("%s ist keine Arbeitsdatei\n", path.c_str());
            ok = false;
        }
    }
    if (ok && sqlite3_prepare_v2(db, "SELECT name, value FROM tervalo_variables", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            auto value = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (name) DBsetVariableText(root, name, value ? value : "", 8);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

bool exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        IOpprintf("Arbeitsdatei: %s\n", err ? err : "SQL-Fehler");
        sqlite3_free(err);
        return false;
    }
    return true;
}
} // namespace

RootRecord* rootOf(WorkFile* ctx) noexcept {
    if (!ctx || !isRegistered(ctx)) return nullptr;
    return static_cast<RootRecord*>(ctx);
}

RootRecord* sessionOf(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    while (r && r->owner) r = r->owner;
    return r;
}

} // namespace tervalo::core

using namespace tervalo::core;

uint16_t DBreturnPointerTyp(const DBItem* item) noexcept {
    if (!item) return PT_NONE;
    if (isRegistered(item)) return PT_ROOT;
    return PT_NONE;
}

WorkFile* DBopenWorkfile(const char* path) noexcept {
    try {
        if (!path || !*path) {
            IOpprintf("Keine Arbeitsdatei angegeben\n");
            return nullptr;
        }
        char resolved[CORE_PATH_MAX];
        SYSresolvePath(path, resolved, sizeof resolved, 0);
        auto root = std::make_unique<RootRecord>();
        root->path = resolved;
        root->workfile = path;
        struct stat st{};
        if (stat(resolved, &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                IOpprintf("Arbeitsdatei %s ist keine Datei\n", resolved);
                return nullptr;
            }
            if (access(resolved, R_OK) != 0) {
                IOpprintf("Arbeitsdatei %s kann nicht gelesen werden\n", resolved);
                return nullptr;
            }
            registerRoot(root.get());
            if (!loadFile(root.get(), resolved)) {
                unregisterRoot(root.get());
                return nullptr;
            }
            root->isNew = false;
        } else {
            registerRoot(root.get());
        }
        RootRecord* expected = nullptr;
        g_sessionRoot.compare_exchange_strong(expected, root.get());
        return root.release();
    } catch (...) {
        return nullptr;
    }
}

int DBsaveWorkfile(WorkFile* ctx) noexcept {
    RootRecord* root = sessionOf(ctx);
    if (!root) return ERR_NO_WORKFILE;
    try {
        // Write into a temporary file beside the work file and rename it over: a failed save keeps the old file.
        std::string tmp = root->path + ".saving";
        unlink(tmp.c_str());
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            IOpprintf("Arbeitsdatei %s kann nicht geschrieben werden: %s\n", root->path.c_str(),
                      db ? sqlite3_errmsg(db) : "");
            sqlite3_close(db);
            unlink(tmp.c_str());
            return ERR_WRITE;
        }
        bool ok = exec(db, "PRAGMA journal_mode=OFF;") && exec(db, "BEGIN;") && exec(db, kSchema);
        sqlite3_stmt* st = nullptr;
        if (ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO tervalo_meta(key, value) VALUES(?, ?)", -1, &st,
                                     nullptr) == SQLITE_OK) {
            std::string id = std::to_string(root->systemId.load());
            const char* rows[][2] = {{"format", "tervalo-workfile"}, {"format_version", "1"}, {"system_id", id.c_str()}};
            for (auto& r : rows) {
                sqlite3_bind_text(st, 1, r[0], -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, r[1], -1, SQLITE_TRANSIENT);
                ok = ok && sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        } else {
            ok = false;
        }
        if (ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO tervalo_variables(name, value) VALUES(?, ?)", -1,
                                     &st, nullptr) == SQLITE_OK) {
            std::shared_lock lock(root->variableLock);
            for (const auto& [key, e] : root->global.entries) {
                sqlite3_bind_text(st, 1, e.name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, e.value.c_str(), -1, SQLITE_TRANSIENT);
                ok = ok && sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        } else {
            ok = false;
        }
        ok = ok && exec(db, "COMMIT;");
        if (sqlite3_close(db) != SQLITE_OK) ok = false;
        if (ok) {
            int fd = ::open(tmp.c_str(), O_RDONLY);
            if (fd >= 0) {
                fsync(fd);
                ::close(fd);
            }
        }
        if (!ok || std::rename(tmp.c_str(), root->path.c_str()) != 0) {
            IOpprintf("Arbeitsdatei %s wurde nicht gespeichert\n", root->path.c_str());
            unlink(tmp.c_str());
            return ERR_WRITE;
        }
        root->isNew = false;
        return 0;
    } catch (...) {
        return ERR_WRITE;
    }
}

int DBcloseWorkfile(WorkFile* ctx) noexcept {
    RootRecord* root = rootOf(ctx);
    if (!root) return ERR_NO_WORKFILE;
    unregisterRoot(root);
    RootRecord* expected = root;
    g_sessionRoot.compare_exchange_strong(expected, nullptr);
    delete root;
    return 0;
}

WorkFile* DBsessionRoot() noexcept { return g_sessionRoot.load(); }

const char* DBgetWorkfile(WorkFile* ctx) noexcept {
    RootRecord* r = sessionOf(ctx);
    return r ? r->workfile.c_str() : nullptr;
}

int DBsetWorkfile(WorkFile* ctx, const char* name) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r || !name) return ERR_NO_WORKFILE;
    try {
        r->workfile = name;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

int32_t DBgetSystemID(WorkFile* ctx) noexcept {
    RootRecord* r = sessionOf(ctx);
    return r ? r->systemId.load() : 0;
}

int DBsetSystemID(WorkFile* ctx, int32_t id) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    r->systemId = id;
    return 0;
}

int32_t DBgetProcessID() noexcept { return static_cast<int32_t>(getpid()); }

WorkFile* DBowner(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    return r ? r->owner : nullptr;
}

uint32_t DBgetBreak(WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? rootOf(ctx) : g_sessionRoot.load();
    return r ? r->breakWord.load() : 0;
}

// Called from the signal thread: only atomic operations on records that outlive the session.
int DBsetUserBreak(WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? static_cast<RootRecord*>(ctx) : g_sessionRoot.load();
    if (!r) return ERR_NO_WORKFILE;
    r->breakWord.fetch_or(BREAK_USER);
    wakeConsole();
    return 0;
}

int DBsetExtreemBreak(WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? rootOf(ctx) : g_sessionRoot.load();
    if (!r) return ERR_NO_WORKFILE;
    r->breakWord.fetch_or(BREAK_EXTREME);
    wakeConsole();
    return 0;
}

int DBclearBreak(WorkFile* ctx, uint32_t bits) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    r->breakWord.fetch_and(~bits);
    return 0;
}

int DBdoEvents(int event, WorkFile* ctx, DBPlan* plan, void* reserved, SequenceRunner runner) noexcept {
    // Event commands are objects of the event plans of segment 65520; this work file holds none yet.
    (void)event;
    (void)ctx;
    (void)plan;
    (void)reserved;
    (void)runner;
    return 0;
}
