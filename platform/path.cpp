/*
 * Turns Windows-form paths into names that can be opened on Linux, and checks folders before they
 * are used. resolve first runs nativeForm, which swaps drive letters through the drive map, then
 * tries the exact name, and only on a miss walks the components through caseBlindEntry. The drive
 * map and the cache of folder listings are shared by the whole process, each under its own lock,
 * and no code here holds both. setDriveMap has to run before paths with drive letters are
 * converted, since a letter that is not in the map is dropped.
 */
#include "platform/path.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace tervalo::platform {

namespace {
std::mutex g_driveLock;
DriveMap g_drives;

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& p) {
    struct stat st{};
    return lstat(p.c_str(), &st) == 0;
}

// ASCII case folding is enough for matching folder entries of Windows-made trees; umlauts match exactly.
std::string folded(const char* text) {
    std::string f = text;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return f;
}

// The entry names of folders, by their folded form (the first entry in listing order for each), kept while
// a folder keeps its identity and modification time. A folder changed less than two seconds before it was
// listed may change again within the same time stamp and is listed anew each time. A layer folder holds
// thousands of plan files, and every name looked up in it that is spelt otherwise, or missing, would list
// it again.
struct FolderNames {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::unordered_map<std::string, std::string> names;
};
std::mutex g_folderLock;
std::unordered_map<std::string, FolderNames> g_folders;
constexpr std::size_t kFoldersKept = 64;

// The folder is examined before it is read: an entry added while readdir runs gives the folder a
// newer time than the one stored, so the next call lists it again. An empty answer means no match,
// also when the folder cannot be opened.
std::string caseBlindEntry(const std::string& dir, const std::string& comp) {
    struct stat st{};
    bool known = ::stat(dir.c_str(), &st) == 0;
    std::string key = folded(comp.c_str());
    if (known) {
        std::lock_guard lock(g_folderLock);
        auto it = g_folders.find(dir);
        if (it != g_folders.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
            it->second.modified.tv_sec == st.st_mtim.tv_sec &&
            it->second.modified.tv_nsec == st.st_mtim.tv_nsec) {
            auto n = it->second.names.find(key);
            // A cached listing settles a miss as well, without reading the folder.
            return n == it->second.names.end() ? std::string() : n->second;
        }
    }
    FolderNames listing;
    std::string match;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string f = folded(e->d_name);
            if (match.empty() && f == key) match = e->d_name;
            // f is moved away here, so the comparison with key has to come first.
            listing.names.emplace(std::move(f), e->d_name);
        }
        closedir(d);
    }
    // Whole seconds are compared: a folder stamped 100 is first cached at 103.
    if (known && std::time(nullptr) - st.st_mtim.tv_sec > 2) {
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.modified = st.st_mtim;
        std::lock_guard lock(g_folderLock);
        // The cache is emptied as a whole at 64 folders, which bounds its size without tracking
        // use.
        if (g_folders.size() >= kFoldersKept) g_folders.clear();
        g_folders[dir] = std::move(listing);
    }
    return match;
}
} // namespace

void setDriveMap(const DriveMap& map) {
    std::lock_guard lock(g_driveLock);
    g_drives = map;
}

DriveMap driveMap() {
    std::lock_guard lock(g_driveLock);
    return g_drives;
}

DriveMap parseDriveMap(const std::string& text) {
    DriveMap m;
    for (const auto& entry : splitList(text)) {
        auto eq = entry.find('=');
        // The '=' must be the second character: "C=/srv/c" passes, while "CD=/x", "=/x" and an
        // entry without '=' are skipped. A letter given twice keeps the later folder.
        if (eq != 1) continue;
        char letter = entry[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z') continue;
        m[letter] = entry.substr(2);
    }
    return m;
}

// With D mapped to "/data/", "d:\a\\b" becomes "d:/a//b", then "/data/a//b" and at last
// "/data/a/b".
std::string nativeForm(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // UNC "//host/share/..." keeps its double slash: it is a network name, not a local root.
    if (p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        char letter = p[0];
        if (letter >= 'a') letter = static_cast<char>(letter - 32);
        std::string rest = p.substr(2);
        DriveMap m = driveMap();
        auto it = m.find(letter);
        if (it != m.end()) {
            std::string base = it->second;
            while (!base.empty() && base.back() == '/') base.pop_back();
            if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
            p = base + rest;
        } else {
            // Without a mapping "C:\a" becomes "/a", "C:a" the relative "a", and a bare "C:" the
            // current folder.
            p = rest.empty() ? std::string(".") : rest;
        }
    }
    // Fold runs of separators (but keep a leading "//").
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The test on i lets the second character through, so "//host//share" becomes
        // "//host/share".
        if (p[i] == '/' && !out.empty() && out.back() == '/' && i > 1) continue;
        out += p[i];
    }
    return out;
}

std::string resolve(const std::string& path, bool* found) {
    std::string native = nativeForm(path);
    if (native.empty()) {
        if (found) *found = false;
        return native;
    }
    if (exists(native)) {
        if (found) *found = true;
        return native;
    }
    // Walk the components, matching each case-blind when the exact one is missing.
    std::string current;
    std::size_t i = 0;
    if (native[0] == '/') {
        current = "/";
        while (i < native.size() && native[i] == '/') ++i;
    }
    bool ok = true;
    while (i < native.size()) {
        std::size_t j = native.find('/', i);
        if (j == std::string::npos) j = native.size();
        std::string comp = native.substr(i, j - i);
        i = j;
        while (i < native.size() && native[i] == '/') ++i;
        if (comp.empty()) continue;
        std::string dir = current.empty() ? "." : current;
        std::string candidate = (current.empty() ? "" : (current == "/" ? "/" : current + "/")) + comp;
        // After the first miss the rest is appended as spelt, since nothing below a missing folder
        // can be looked up. With only "/srv/data" present, "/srv/Data/New/x" gives
        // "/srv/data/New/x" and found is false.
        if (!ok || comp == "." || comp == ".." || exists(candidate)) {
            current = candidate;
            continue;
        }
        std::string match = caseBlindEntry(dir, comp);
        if (match.empty()) {
            ok = false;
            current = candidate;
        } else {
            current = (current.empty() ? "" : (current == "/" ? "/" : current + "/")) + match;
        }
    }
    if (native.back() == '/' && current.back() != '/') current += '/';
    // The result is tested once more because "." and ".." were taken unchecked above, and a
    // trailing slash makes lstat fail on a plain file.
    if (found) *found = ok && exists(current);
    return current;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        std::string e = list.substr(pos, end - pos);
        if (!e.empty()) out.push_back(e);
        pos = end + 1;
    }
    return out;
}

bool underRoot(const std::string& root, const std::string& path, std::string& canonical) {
    char rbuf[PATH_MAX];
    if (!realpath(root.c_str(), rbuf)) return false;
    std::string r = rbuf;
    std::string joined = (!path.empty() && path[0] == '/') ? path : r + "/" + path;
    // Normalise without requiring the target to exist.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= joined.size()) {
        std::size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string c = joined.substr(i, j - i);
        if (c == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    char obuf[PATH_MAX];
    if (realpath(out.c_str(), obuf)) out = obuf;
    // The added slash keeps "/srv/ab" from passing as part of "/srv/a". canonical is written only
    // on success.
    if (out != r && out.rfind(r + "/", 0) != 0) return false;
    canonical = out;
    return true;
}

int userFolder(const std::string& dir, bool make, bool close) {
    if (dir.empty()) return ENOENT;
    // An existing name is no error here, because the checks below decide about it. mkdir makes one
    // level only, so a missing parent answers ENOENT.
    if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != getuid()) return EPERM;
    // Mode 0750 is narrowed to 0700 with close and accepted as it is without; 0770 without close
    // gives EPERM.
    if (close && (st.st_mode & 077) != 0) return ::chmod(dir.c_str(), 0700) == 0 ? 0 : errno;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? EPERM : 0;
}

std::string executableDirectory() {
    char buf[PATH_MAX];
    // readlink writes no terminator; the byte held back leaves room for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p = buf;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace tervalo::platform
