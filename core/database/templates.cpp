// Work-file templates: writing the work file as the start of new work files, and starting a new work file
// from one.
//
// The user's template lies beside the registry file ("$XDG_CONFIG_HOME/tervalo/template.wfl"), the
// installation's in the data folder ("<data>/system/template.wfl"). A template is a work file of the same
// format without the plans that belong to plan files: those are loaded from their files, where they may have
// changed meanwhile, and their locks belong to the session that loaded them.
//
// After writing a template the session goes on with an empty work file that is bound to no file: its path is
// empty and its lock given up, so that Save and the end of the session cannot write the empty work file over
// the user's one (which is saved before it is left).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "internal/templates.h"
#include "platform/registry.h"
#include "system.h"
#include "templates.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

constexpr const char* kTemplateName = "template.wfl";

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder and the folders above it; false with the reason when one cannot be made.
bool makeFolders(const std::string& folder, std::string& error) {
    std::string done;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        std::size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        done = folder.substr(0, next);
        pos = next + 1;
        if (done.empty()) continue;
        struct stat st {};
        if (stat(done.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = done + ": " + std::strerror(ENOTDIR);
                return false;
            }
            continue;
        }
        if (mkdir(done.c_str(), 0755) != 0 && errno != EEXIST) {
            error = done + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// What a template keeps: every plan of the system segments except the variant copies, and the plans of the
// user segments that no plan file stands behind (no format).
bool templateKeeps(const PlanRec* p) {
    uint16_t segment = p->segment->number;
    if (segment == SEG_PLAN_REFERENCES) return false;
    if (segment >= SEG_FIRST_SYSTEM) return true;
    return p->format.empty();
}

} // namespace

namespace tervalo::core {

std::string workfileTemplatePath(int kind) {
    if (kind == 3) return std::string(SYSdataDirectory()) + "/system/" + kTemplateName;
    return folderOf(tervalo::platform::registryFile()) + "/" + kTemplateName;
}

bool startFromTemplate(RootRecord* root) {
    if (!root || !root->model) return false;
    for (int kind : {2, 3}) {
        std::string path = workfileTemplatePath(kind);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        std::string error;
        if (!S_ISREG(st.st_mode)) {
            error = "keine Datei";
        } else if (access(path.c_str(), R_OK) != 0) {
            error = std::strerror(EACCES);
        } else if (db::readWorkFile(path, *root->model, root, nullptr, nullptr, error)) {
            SYSmessageEx(root, "DATABASE", 16, MSG_REPORT, nullptr, root->workfile.c_str(), path.c_str());
            return true;
        }
        SYSmessageEx(root, "DATABASE", 17, MSG_WARNING, nullptr, path.c_str(), error.c_str());
    }
    return false;
}

} // namespace tervalo::core

int DBwriteCloseDatabase(WorkFile* ctx, int kind, int reserved) noexcept {
    (void)reserved;
    ModelChange change;
    RootRecord* root = sessionOf(ctx);
    if (!root || !root->model) return ERR_NO_WORKFILE;
    if (kind != 2 && kind != 3) return ERR_ARGUMENTS;
    try {
        std::string path = workfileTemplatePath(kind);
        // A session that works on the template itself maintains it with Save; writing it here would also
        // leave the session's lock on a replaced file.
        if (!root->path.empty() && sameFile(path, root->path)) {
            SYSmessageEx(root, "DATABASE", 18, MSG_ERROR, nullptr, path.c_str());
            return ERR_WRITE;
        }
        std::string error;
        if (!makeFolders(folderOf(path), error) ||
            !db::writeWorkFile(path, *root->model, root, nullptr, error, nullptr, templateKeeps)) {
            SYSmessageEx(root, "DATABASE", 12, MSG_ERROR, nullptr, path.c_str(), error.c_str());
            return ERR_WRITE;
        }
        // What the session holds is saved before it leaves its work file; when that fails it stays on it.
        if (!root->path.empty()) {
            if (int rc = DBsaveWorkfile(root); rc != 0) {
                SYSmessageEx(root, "DATABASE", 13, MSG_ERROR, nullptr, path.c_str(), root->workfile.c_str());
                return rc;
            }
            SYSmessageEx(root, "DATABASE", 19, MSG_REPORT, nullptr, root->workfile.c_str());
        }
        DBsetOpenObject(root, nullptr);
        DBsetOpenPlan(root, nullptr);
        DBsetOpenSegment(root, nullptr);
        SYSclearWorkspace(root, 1);
        // Bound to no file: the saved work file is given free (its name stays, for a restart on it).
        if (root->lockFd >= 0) ::close(root->lockFd);
        root->lockFd = -1;
        root->path.clear();
        root->readOnly = false;
        root->isNew = true;
        SYSmessageEx(root, "DATABASE", 14, MSG_REPORT, nullptr, path.c_str());
        return 0;
    } catch (...) {
        return ERR_WRITE;
    }
}
