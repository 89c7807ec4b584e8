// The work-file root: identity, session state, break word, and the file on disk.
//
// Owns: every root record (session roots and thread roots), the live-root registry, and each session root's
// model (db::Model), which its thread roots share.
// Invariant: a root is in the registry from DBopenWorkfile (or DBcreateRoot4thread) until DBcloseWorkfile (or
// DBreleaseRoot4thread); handles outside it answer none. Closing a session root releases its thread roots.
// Persistence (storage.cpp): a work file on disk is a SQLite database; saving writes it in one transaction
// into a temporary file that replaces the old one, so a failed or interrupted save leaves the last saved
// state.
// Ownership of the file: a session holds an exclusive advisory lock (flock) on its work file from the open
// to the close; the save moves it to the new file before the rename, so it is never free in between. A
// session that cannot have the lock, or whose file or folder the user may not write, works read-only and
// its save is refused. A work file that is a symbolic link is saved to the link's target.
// Plan locks name the session by its holder, the canonical full path of the file it opened: the name as given
// ("a.wfl") is the same for work files of different folders, and one file has many names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <vector>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "io.h"
#include "system.h"

namespace tervalo::core {
namespace db {
constinit thread_local RootRecord* t_threadRoot = nullptr;
}
std::atomic<RootRecord*> g_sessionRoot{nullptr};
namespace {
std::mutex g_rootsLock;
std::set<const void*> g_roots;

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
} // namespace

// The session root is live while it is the session root, and the calling thread's own thread root while it
// is that (rootOf); any other root is looked up.
RootRecord* registeredRoot(WorkFile* ctx) noexcept {
    if (!ctx || !isRegistered(ctx)) return nullptr;
    return static_cast<RootRecord*>(ctx);
}

std::string canonicalWorkfilePath(const std::string& name) {
    if (name.empty()) return name;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    if (ec) return name;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    std::string s = (ec ? absolute.lexically_normal() : canonical).string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string lockHolderOf(WorkFile* ctx, const char* name) {
    if (!name || !*name) return std::string();
    auto goesBy = [name](const RootRecord* r) {
        return r && !r->owner && !r->holder.empty() && (r->workfile == name || r->holder == name);
    };
    {
        // Under the registry's lock: a root found there is not deleted while its names are compared.
        std::lock_guard lock(g_rootsLock);
        RootRecord* own = ctx && g_roots.count(ctx) ? static_cast<RootRecord*>(ctx) : nullptr;
        while (own && own->owner)
            own = own->owner;
        if (goesBy(own)) return own->holder;
        RootRecord* session = g_sessionRoot.load();
        if (session && g_roots.count(session) && goesBy(session)) return session->holder;
        for (const void* p : g_roots) {
            const RootRecord* r = static_cast<const RootRecord*>(p);
            if (goesBy(r)) return r->holder;
        }
    }
    return canonicalWorkfilePath(name);
}

} // namespace tervalo::core

using namespace tervalo::core;

namespace {
// The file a work-file name stands for: symbolic links are followed to their target once, so that a save
// replaces the target and the link stays.
std::string linkTarget(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[CORE_PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        std::string to(buf, static_cast<std::size_t>(n));
        if (to[0] != '/') {
            std::size_t slash = p.rfind('/');
            to = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + to;
        }
        p = to;
    }
    return p;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file nobody may write (mode 0444), or one the user may not replace, is opened for reading only.
bool writable(const std::string& path, const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(path.c_str(), W_OK) == 0 &&
           access(folderOf(path).c_str(), W_OK) == 0;
}
} // namespace

WorkFile* DBopenWorkfile(const char* path) noexcept {
    ModelChange change;
    try {
        if (!path || !*path) {
            SYSmessageShow(nullptr, "DATABASE", 5);
            return nullptr;
        }
        char resolvedName[CORE_PATH_MAX];
        SYSresolvePath(path, resolvedName, sizeof resolvedName, 0);
        std::string target = linkTarget(resolvedName);
        const char* resolved = target.c_str();
        auto root = std::make_unique<RootRecord>();
        root->path = target;
        root->workfile = path;
        root->holder = canonicalWorkfilePath(target);
        auto model = std::make_unique<db::Model>();
        model->session = root.get();
        model->roots.insert(root.get());
        root->model = model.get();
        struct stat st {};
        if (stat(resolved, &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                SYSmessageShow(nullptr, "DATABASE", 4, resolved);
                return nullptr;
            }
            if (access(resolved, R_OK) != 0) {
                SYSmessageShow(nullptr, "DATABASE", 1, resolved, std::strerror(EACCES));
                return nullptr;
            }
            if (!writable(target, st)) {
                root->readOnly = true;
                SYSmessageShow(nullptr, "DATABASE", 8, resolved);
            } else {
                int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    root->lockFd = fd;
                    // Only the holder of the lock writes the new file beside it: one left there now is of a
                    // save that was killed, and nothing will finish it.
                    unlink((target + ".saving").c_str());
                } else {
                    if (fd >= 0) ::close(fd);
                    root->readOnly = true;
                    SYSmessageShow(nullptr, "DATABASE", 9, resolved);
                }
            }
            registerRoot(root.get());
            std::string error;
            if (!db::readWorkFile(resolved, *model, root.get(), nullptr, nullptr, error)) {
                SYSmessageShow(nullptr, "DATABASE", 2, resolved, error.c_str());
                unregisterRoot(root.get());
                root->model = nullptr;
                return nullptr;
            }
            root->isNew = false;
        } else {
            // A new work file in a folder that is missing or may not be written could never be saved: the
            // session is told now, not after its work, when the end of job cannot save it.
            if (access(folderOf(target).c_str(), W_OK) != 0) {
                int why = errno;
                root->readOnly = true;
                SYSmessageShow(nullptr, "DATABASE", 20, resolved, std::strerror(why));
            }
            registerRoot(root.get());
        }
        model.release();
        RootRecord* expected = nullptr;
        g_sessionRoot.compare_exchange_strong(expected, root.get());
        return root.release();
    } catch (...) {
        return nullptr;
    }
}

int DBsaveWorkfile(WorkFile* ctx) noexcept {
    ModelChange change;
    RootRecord* root = sessionOf(ctx);
    if (!root || !root->model) return ERR_NO_WORKFILE;
    // The empty work file after a template is bound to no file (templates.cpp).
    if (root->path.empty()) {
        SYSmessageEx(root, "DATABASE", 15, MSG_WARNING);
        return ERR_NO_WORKFILE;
    }
    try {
        struct stat st {};
        if (root->readOnly || (stat(root->path.c_str(), &st) == 0 && !writable(root->path, st))) {
            SYSmessageShow(root, "DATABASE", 10, root->path.c_str());
            return ERR_WRITE;
        }
        std::string error;
        if (!db::writeWorkFile(root->path, *root->model, root, nullptr, error, &root->lockFd)) {
            SYSmessageShow(root, "DATABASE", 3, root->path.c_str(), error.c_str());
            return ERR_WRITE;
        }
        root->isNew = false;
        return 0;
    } catch (...) {
        return ERR_WRITE;
    }
}

int DBcloseWorkfile(WorkFile* ctx) noexcept {
    ModelChange change;
    RootRecord* root = rootOf(ctx);
    if (!root) return ERR_NO_WORKFILE;
    if (root->owner) return DBreleaseRoot4thread(root);
    db::Model* model = root->model;
    if (model) {
        // The thread roots of this work file go with it.
        std::vector<RootRecord*> threads;
        std::lock_guard lock(model->rootsLock);
        for (RootRecord* r : model->roots)
            if (r != root) threads.push_back(r);
        for (RootRecord* r : threads) {
            unregisterRoot(r);
            if (db::t_threadRoot == r) db::t_threadRoot = nullptr;
            delete r;
        }
    }
    RootRecord* expected = root;
    g_sessionRoot.compare_exchange_strong(expected, nullptr);
    unregisterRoot(root);
    root->model = nullptr;
    delete model;
    if (root->lockFd >= 0) ::close(root->lockFd);
    delete root;
    return 0;
}

WorkFile* DBcreateRoot4thread(WorkFile* ctx) noexcept {
    RootRecord* owner = sessionOf(ctx);
    if (!owner || !owner->model) return nullptr;
    try {
        auto r = std::make_unique<RootRecord>();
        r->owner = owner;
        r->pipes = owner->pipes;
        r->path = owner->path;
        r->workfile = owner->workfile;
        r->holder = owner->holder;
        r->model = owner->model;
        r->isNew = owner->isNew;
        r->echo = owner->echo.load();
        {
            std::lock_guard lock(owner->model->rootsLock);
            owner->model->roots.insert(r.get());
        }
        registerRoot(r.get());
        // A waiting task may run another task on its thread: that task's root is the thread's own until it
        // is released, then the waiting task's root again.
        r->previousThreadRoot = db::t_threadRoot;
        db::t_threadRoot = r.get();
        return r.release();
    } catch (...) {
        return nullptr;
    }
}

int DBreleaseRoot4thread(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r || !r->owner) return ERR_NO_WORKFILE;
    if (r->model) {
        // Its undo log goes with it: open transactions end unrecorded.
        std::lock_guard lock(r->model->rootsLock);
        r->model->roots.erase(r);
    }
    unregisterRoot(r);
    dropInputOf(r->pipes, r);
    if (db::t_threadRoot == r)
        db::t_threadRoot =
            r->previousThreadRoot && isRegistered(r->previousThreadRoot) ? r->previousThreadRoot : nullptr;
    delete r;
    return 0;
}

int DBdeleteDatabase(WorkFile* ctx) noexcept {
    ModelChange change;
    db::Model* m = db::modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    static const uint16_t kept[] = {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_EVENTS, SEG_POPUP_ENTRIES,
                                    SEG_VARIABLES};
    for (db::SegmentRec* s = m->first; s;) {
        db::SegmentRec* n = s->next;
        if (std::find(std::begin(kept), std::end(kept), s->number) == std::end(kept)) {
            while (s->first)
                db::destroyPlan(*m, s->first);
        }
        s = n;
    }
    db::afterDeletion(*m);
    return 0;
}

int DBresetBreak(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    r->breakWord.fetch_and(~static_cast<uint32_t>(0x6));
    return 0;
}

WorkFile* DBsessionRoot() noexcept {
    return g_sessionRoot.load();
}

const char* DBgetWorkfile(WorkFile* ctx) noexcept {
    RootRecord* r = sessionOf(ctx);
    return r ? r->workfile.c_str() : nullptr;
}

int DBsetWorkfile(WorkFile* ctx, const char* name) noexcept {
    ModelChange change;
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

int32_t DBgetProcessID() noexcept {
    return static_cast<int32_t>(getpid());
}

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
