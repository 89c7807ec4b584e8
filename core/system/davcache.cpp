// Files on connected WebDAV shares for every file operation: as a share connected on the original platform is
// a drive every program opens files on, a name on a connected share (Login /TYP/DAV) resolves to a local copy
// that every reader and writer of the system opens as a plain file: the converters, the print, the export,
// the settings files.
//
// The copies live in a folder of the session's own (mode 0700, under XDG_RUNTIME_DIR, else the temporary
// folder), one folder per share folder, named after the share's host and the path below it. Resolving a name
// (SYSresolvePath, and with it SYSfullPath) fetches the file whole (GET), and with it the files of its share
// folder that share its name with another extension (a shapefile's .shx, .dbf and .prj), once per command; a
// folder is fetched with its files (not its sub-folders), since readers join names to the folder they got.
// After each command (the dispatcher's step, davWriteBack) every file of those folders that the command
// changed or made goes back to its share whole (PUT): the share never holds half a file, and a file written
// to it is replaced whole; a copy the command deleted is deleted on the share (DELETE), as on a drive. What a
// share refuses stays in the copy and is reported; it goes again after the
// next command that changes it (until then the copy is not fetched again, so the change is not lost).
//
// Per copied file (g_files, by local path): its name on the share, and its size and time as last fetched or
// written back; a file whose size or time differs after a command was written by it:
//   unknown --davLocalPath--> fetched (or absent on the share) --command writes it--> changed
//   changed --davWriteBack: PUT--> fetched
//   fetched --command deletes the copy, davWriteBack: DELETE--> absent
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "basic.h"
#include "httpclient.h"
#include "internal/davcache.h"
#include "system.h"

namespace {

struct Copy {
    std::string name; // on the share
    bool known = false;
    off_t size = 0;
    timespec time{};
    unsigned long fetchedIn = 0; // the command generation of the last fetch
    bool refused = false;        // its changes were refused by the share: the copy keeps them
};

std::mutex g_lock;
std::atomic<bool> g_used{false};
std::string g_root;
std::map<std::string, Copy> g_files;                       // local path -> copy
std::map<std::string, std::string> g_folders;              // local folder -> share folder (ending in "/")
std::map<std::string, unsigned long> g_listed;             // share folder -> generation of its listing
std::map<std::string, std::vector<std::string>> g_entries; // share folder -> its entries
unsigned long g_generation = 1;

bool shareName(const char* name) {
    return name && (SYSstrncasecmp(name, "http://", 7) == 0 || SYSstrncasecmp(name, "https://", 8) == 0 ||
                    ((name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/')));
}

// The session's folder of copies, made when missing; "" when there is none of the user's own.
std::string root() {
    if (!g_root.empty()) return g_root;
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = base && *base ? std::string(base) : std::string("/tmp");
    dir += "/tervalo-dav-" + std::to_string(static_cast<unsigned long>(getuid())) + "-" +
           std::to_string(static_cast<long>(getpid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
        return "";
    g_root = dir;
    return g_root;
}

// Copies `in` to `out` whole and closes both; false when `out` is none or a read, write or close failed, so
// that a cut copy is never taken for the file.
bool copyAndClose(std::FILE* in, std::FILE* out) {
    bool ok = out != nullptr;
    char buffer[65536];
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, n, out) == n;
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

// The local folder of a share's URL: one plain name for the host, then the path; "" for a path that would
// leave it ("..", NUL).
std::string localOf(const std::string& shareUrl, const std::string& relative) {
    std::string host = shareUrl.substr(shareUrl.find("://") + 3);
    std::string out;
    for (char c : host)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    std::string path = relative;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") return "";
        if (!part.empty() && part != ".") out += "/" + part;
        at = end + 1;
    }
    if (path.find('\0') != std::string::npos) return "";
    if (!path.empty() && path.back() == '/') out += "/";
    return out;
}

bool sameStem(const std::string& entry, const std::string& base) {
    auto stem = [](const std::string& s) {
        std::size_t dot = s.rfind('.');
        return dot == std::string::npos || dot == 0 ? s : s.substr(0, dot);
    };
    return SYSstrcasecmp(stem(entry).c_str(), stem(base).c_str()) == 0;
}

void note(Copy& c, const std::string& local) {
    struct stat st {};
    c.known = stat(local.c_str(), &st) == 0;
    c.size = c.known ? st.st_size : 0;
    c.time = c.known ? st.st_mtim : timespec{};
}

// Fetches one file of the share into its copy, whole: through a file beside it that is renamed over it.
void fetch(const std::string& name, const std::string& local) {
    Copy& c = g_files[local];
    c.name = name;
    if (c.fetchedIn == g_generation || c.refused) return;
    c.fetchedIn = g_generation;
    std::FILE* in = SYSwebdavOpen(name.c_str(), "r");
    if (!in) {
        // Not on the share (yet): a copy left from before goes, so that no old content is taken for it.
        if (errno == ENOENT) std::remove(local.c_str());
        note(c, local);
        return;
    }
    std::string part = local + ".part";
    bool ok = copyAndClose(in, std::fopen(part.c_str(), "wb"));
    if (ok && std::rename(part.c_str(), local.c_str()) == 0) {
        note(c, local);
    } else {
        std::remove(part.c_str());
        note(c, local);
    }
}

// The entries of a share folder, listed once per command: files by name, folders with "/" behind.
const std::vector<std::string>& entriesOf(const std::string& folderUrl) {
    auto& entries = g_entries[folderUrl];
    if (g_listed[folderUrl] == g_generation) return entries;
    g_listed[folderUrl] = g_generation;
    entries.clear();
    if (char* listed = SYSwebdavList(folderUrl.c_str())) {
        std::string text = listed;
        Free(listed);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t eol = text.find('\n', at);
            if (eol == std::string::npos) eol = text.size();
            if (eol > at) entries.push_back(text.substr(at, eol - at));
            at = eol + 1;
        }
    }
    return entries;
}

// Writes one changed copy back to the share, whole; false when the share refused it.
bool putBack(const std::string& local, Copy& c) {
    std::FILE* in = std::fopen(local.c_str(), "rb");
    if (!in) return false;
    return copyAndClose(in, SYSwebdavOpen(c.name.c_str(), "w"));
}

} // namespace

namespace tervalo::core {

bool davLocalPath(const char* name, std::string& local, bool& found) {
    found = false;
    // A name joined to a folder of copies (a sub-folder's file) is fetched by its name on the share.
    std::string shared;
    if (name && g_used.load(std::memory_order_relaxed) && !shareName(name)) {
        shared = davShareNameOf(name);
        if (shared.empty()) return false;
        name = shared.c_str();
    }
    if (!shareName(name)) return false;
    std::string shareUrl, relative;
    if (!davShareOf(name, shareUrl, relative)) return false;
    try {
        std::lock_guard hold(g_lock);
        std::string base = root();
        std::string mapped = localOf(shareUrl, relative);
        if (base.empty() || mapped.empty()) return false;
        g_used = true;
        std::string path = base + "/" + mapped;
        std::error_code ec;
        bool folder = relative.empty() || relative.back() == '/' || relative.back() == '\\';
        std::string rel = relative;
        for (char& c : rel)
            if (c == '\\') c = '/';
        while (!rel.empty() && rel.back() == '/')
            rel.pop_back();
        std::size_t slash = rel.rfind('/');
        std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
        std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
        if (!folder) {
            // A folder of the share named without its slash.
            for (const std::string& e : entriesOf(shareUrl + tervalo::core::davEncodedPath(parent)))
                if (e.back() == '/' && SYSstrcasecmp(e.substr(0, e.size() - 1).c_str(), leaf.c_str()) == 0)
                    folder = true;
        }
        if (folder) {
            // A folder is opened with its files: readers join their names to it.
            std::string dir = base + "/" + localOf(shareUrl, rel);
            std::filesystem::create_directories(dir, ec);
            std::string folderUrl = shareUrl + tervalo::core::davEncodedPath(rel.empty() ? "" : rel + "/");
            g_folders[dir] = folderUrl;
            for (const std::string& e : entriesOf(folderUrl))
                if (e.back() != '/') fetch(folderUrl + tervalo::core::davEncodedPath(e), dir + "/" + e);
            local = dir;
            found = !ec;
            return true;
        }
        std::string dir = path.substr(0, path.rfind('/'));
        std::filesystem::create_directories(dir, ec);
        if (ec) return false;
        std::string folderUrl = shareUrl + tervalo::core::davEncodedPath(parent);
        g_folders[dir] = folderUrl;
        // The file with the files beside it of the same name: a shapefile is read from its four.
        bool listed = false;
        for (const std::string& e : entriesOf(folderUrl)) {
            if (e.back() == '/' || !sameStem(e, leaf)) continue;
            listed = true;
            fetch(folderUrl + tervalo::core::davEncodedPath(e), dir + "/" + e);
        }
        // A file the listing does not show (a share that lists nothing) is asked for by its name.
        if (!listed) fetch(folderUrl + tervalo::core::davEncodedPath(leaf), path);
        local = path;
        struct stat st {};
        found = stat(path.c_str(), &st) == 0;
        if (!found) {
            // Its spelling on the share may differ in case: the copy has the share's spelling.
            for (const std::string& e : entriesOf(folderUrl))
                if (SYSstrcasecmp(e.c_str(), leaf.c_str()) == 0 && stat((dir + "/" + e).c_str(), &st) == 0) {
                    local = dir + "/" + e;
                    found = true;
                }
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::string davShareNameOf(const std::string& local) {
    if (!g_used.load(std::memory_order_relaxed)) return "";
    try {
        std::lock_guard hold(g_lock);
        if (g_root.empty() || local.compare(0, g_root.size() + 1, g_root + "/") != 0) return "";
        std::string path = local;
        for (char& c : path)
            if (c == '\\') c = '/';
        bool slash = !path.empty() && path.back() == '/';
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        // The deepest folder of copies that holds it.
        std::string best, url;
        for (const auto& [dir, folderUrl] : g_folders)
            if ((path == dir || path.compare(0, dir.size() + 1, dir + "/") == 0) &&
                dir.size() > best.size()) {
                best = dir;
                url = folderUrl;
            }
        if (best.empty()) return "";
        if (path == best) return slash ? url : url.substr(0, url.size() - 1);
        return url + tervalo::core::davEncodedPath(path.substr(best.size() + 1)) + (slash ? "/" : "");
    } catch (...) {
        return "";
    }
}

void davWriteBack(WorkFile* ctx) {
    if (!g_used.load(std::memory_order_relaxed)) return;
    std::vector<std::string> refused, refusedDeletes;
    try {
        std::lock_guard hold(g_lock);
        for (const auto& [dir, folderUrl] : g_folders) {
            DIR* d = opendir(dir.c_str());
            if (!d) continue;
            std::vector<std::string> names;
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == ".." || (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0))
                    continue;
                names.push_back(n);
            }
            closedir(d);
            for (const std::string& n : names) {
                std::string local = dir + "/" + n;
                struct stat st {};
                if (stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                auto it = g_files.find(local);
                if (it == g_files.end()) {
                    it = g_files.emplace(local, Copy{}).first;
                    it->second.name = folderUrl + tervalo::core::davEncodedPath(n);
                }
                Copy& c = it->second;
                bool changed = !c.known || c.size != st.st_size || c.time.tv_sec != st.st_mtim.tv_sec ||
                               c.time.tv_nsec != st.st_mtim.tv_nsec;
                if (!changed) continue;
                c.refused = !putBack(local, c);
                if (c.refused) refused.push_back(c.name);
                note(c, local);
                // The share's listing now holds it.
                g_listed.erase(folderUrl);
            }
        }
        // Copies that were there after the last fetch or write and are gone now: the command deleted them.
        for (auto& [local, c] : g_files) {
            struct stat st {};
            if (!c.known || stat(local.c_str(), &st) == 0) continue;
            // Refused, the file stays on the share and comes back with the next fetch.
            if (davDelete(c.name.c_str()) != 0) refusedDeletes.push_back(c.name);
            note(c, local);
            g_listed.clear();
        }
        ++g_generation;
    } catch (...) {
    }
    for (const std::string& name : refusedDeletes)
        SYSmessageShow(ctx, "DAV", 2, name.c_str());
    for (const std::string& name : refused)
        SYSmessageShow(ctx, "DAV", 1, name.c_str());
}

void davForget() {
    std::lock_guard hold(g_lock);
    if (!g_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }
    g_root.clear();
    g_files.clear();
    g_folders.clear();
    g_listed.clear();
    g_entries.clear();
    g_used = false;
}

} // namespace tervalo::core
