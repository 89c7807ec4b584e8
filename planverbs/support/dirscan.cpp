// Directory scans along path path lists and the lookup of a directory by name.
//
// Result lists are texts of the core allocator: names separated by ';', each optionally preceded by the
// directory it was found in; the caller frees them with Free. A directory entry of a path list that
// ends with "...\\" is scanned with all directories below it.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "httpclient.h"
#include "support/files.h"
#include "support/paths_internal.h"

using namespace tervalo::support;

namespace {
constexpr std::size_t kDirectoryLimit = 255;
// Also what ends the descent in scanOne: links to directories are followed, and a link that leads
// back up would otherwise be entered without end. Each level makes the path longer until it
// reaches this length.
constexpr std::size_t kSubdirectoryLimit = 261;

struct Entry {
    std::string name;
    bool directory;
};

// The break state is consulted only when the caller asked for it by flag; without the flag a scan
// runs to its end.
bool breakPending(int flags) {
    return (flags & UTIL_SCAN_BREAK) && (DBgetBreak(nullptr) & (0x2 | 0x4 | 0x8));
}

int matchMode(int flags) {
    return (flags & UTIL_SCAN_REGEX) ? 0 : 1;
}

// The entries of a directory in the order the file system gives them; false when it cannot be read.
bool readEntries(const std::string& dir, std::vector<Entry>& out) {
    if (SYSwebdavOwns(dir.c_str())) {
        // A folder on a connected WebDAV share is listed by the share.
        char* listed = SYSwebdavList(dir.c_str());
        if (!listed) return false;
        std::string all = listed;
        Free(listed);
        // The listing has one name per line and marks directories with a trailing '/':
        // "a.shp\nsub/" gives the file a.shp and the directory sub. Empty lines are dropped.
        for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string name = all.substr(at, end - at);
            bool isDir = !name.empty() && name.back() == '/';
            if (isDir) name.pop_back();
            if (!name.empty()) out.push_back({name, isDir});
        }
        return true;
    }
    std::string native = nativePath(dir);
    if (native.empty()) return false;
    DIR* d = opendir(native.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        bool isDir = false;
        if (e->d_type == DT_DIR) {
            isDir = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            std::string full = native + (native.back() == '/' ? "" : "/") + name;
            isDir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({name, isDir});
    }
    closedir(d);
    return true;
}

// Empty text stays empty, because adding a separator would turn "no directory" into the root.
std::string withSeparator(const std::string& d) {
    if (d.empty() || isSeparator(d.back())) return d;
    return d + "\\";
}

void append(MemText* list, const std::string& text) {
    if (list->length > 0) SYSmemstrcat(list, ";");
    SYSmemstrcat(list, text.c_str());
}

std::string lastEntryOf(const std::string& spec) {
    std::size_t semi = spec.rfind(';');
    return semi == std::string::npos ? spec : spec.substr(semi + 1);
}

// Includes the separator, so this part and filePartOf put together give the entry again; dirscan's
// joins rely on that.
std::string dirPartOf(const std::string& entry) {
    std::size_t sep = entry.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : entry.substr(0, sep + 1);
}

std::string filePartOf(const std::string& entry) {
    std::size_t sep = entry.find_last_of("\\/");
    return sep == std::string::npos ? entry : entry.substr(sep + 1);
}

// Empty entries are dropped: ";a;;b" gives "a" and "b".
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        std::size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Hits are added before the scan descends, so a directory comes ahead of its contents. A break or
// an unreadable directory leaves the hits collected so far in the result. `path` must end with a
// separator, since names are appended to it directly.
void scanOne(MemText* result, const std::string& path, const char* pattern, int withDirectory, int flags) {
    if (path.size() >= kSubdirectoryLimit) return;
    std::vector<Entry> entries;
    if (!readEntries(path, entries)) return;
    for (const auto& e : entries) {
        if (breakPending(flags)) return;
        if (e.name == "." || e.name == "..") continue;
        std::string caps = upper(e.name);
        if (SYSmatchEx(pattern, caps.c_str(), matchMode(flags)))
            append(result, withDirectory ? path + caps : caps);
        // Descends with the name as the file system spells it, because the upper-case form used
        // for matching may not exist on a case-sensitive file system.
        if (e.directory) scanOne(result, path + e.name + "\\", pattern, withDirectory, flags);
    }
}

// Scans one directory of a search list into the result (steps 3 to 5 of a file search).
void scanDirectory(MemText* result, std::string dir, const char* pattern, int withDirectory, int flags) {
    dir = withSeparator(dir);
    char buf[UTIL_PATH_SIZE];
    // Paths on a WebDAV share are complete already, so only others are resolved against the base
    // directory, and only when they fit the buffer.
    if (!SYSwebdavOwns(dir.c_str()) && storePath(buf, dir)) {
        util_resolveAgainstBase(buf);
        dir = buf;
    }
    bool recursive = false;
    // The "..." may stand behind a separator or directly behind a name: "plans\...\" leaves
    // "plans\", and "plans...\" leaves "plans", which gets its separator back below.
    if (dir.size() >= 4 && dir.compare(dir.size() - 4, 3, "...") == 0 && isSeparator(dir.back())) {
        dir.erase(dir.size() - 4);
        recursive = true;
        dir = withSeparator(dir);
    }
    if (dir.size() > kDirectoryLimit) return;
    std::vector<Entry> entries;
    // An empty directory is read as the current one, but `dir` itself stays empty, so its hits
    // carry no ".\" in front.
    if (!readEntries(dir.empty() ? std::string(".\\") : dir, entries)) return;
    // The directory's own entry "." is offered only to this one pattern; a general pattern such as
    // "*" would otherwise report it in every directory.
    bool dotPattern = std::strcmp(pattern, "\\.") == 0;
    std::vector<std::string> subdirectories;
    for (const auto& e : entries) {
        if (breakPending(flags)) break;
        if (e.name == "." && !dotPattern) continue;
        if (e.name == "..") continue;
        if (e.directory && !(flags & UTIL_SCAN_DIRECTORIES)) continue;
        if (!e.directory && !(flags & UTIL_SCAN_FILES)) continue;
        if (SYSmatchEx(pattern, upper(e.name).c_str(), matchMode(flags)))
            append(result, withDirectory ? dir + e.name : e.name);
        if (recursive && e.directory && e.name != ".") subdirectories.push_back(e.name);
    }
    // Subdirectories wait until the directory itself is finished, so its own hits come first in
    // the list.
    for (const auto& s : subdirectories) {
        if (breakPending(flags)) break;
        util_scanDir(result, (dir + s + "\\").c_str(), pattern, withDirectory, flags);
    }
}
} // namespace

void util_appendSearchDir(MemText* list, const char* directory, const char* subdirectory) {
    if (!list || !directory) return;
    std::string d = directory;
    if (subdirectory && *subdirectory) {
        std::string sub = subdirectory;
        std::size_t skip = 0;
        // Strips leading separators so that exactly one stands at the joint: "C:\data" and
        // "\maps\" give "C:\data\maps\".
        while (skip < sub.size() && isSeparator(sub[skip]))
            ++skip;
        d = withSeparator(d) + sub.substr(skip);
    }
    append(list, withSeparator(d));
}

// The text behind the last ';' is the file part, the entries before it are directories.
// "a;b;sub\x.shp" gives "a\;a\sub\;b\;b\sub\;sub\": each directory alone, then with the file's own
// directory, and that directory by itself at the end. The caller frees the result, which is null
// when memory runs out.
char* util_searchDirsOfPath(const char* pathList, const char* mode) {
    (void)mode;
    std::string spec = pathList ? pathList : "";
    // Without any separator or ';' the text is a bare file name, so the current directory is the
    // only one to search.
    if (spec.empty() || spec.find_first_of("\\/;") == std::string::npos) return SYSstrdup(".\\");
    MemText list;
    if (SYSmemMerkerMake(&list) != 0) return nullptr;
    try {
        std::string last = lastEntryOf(spec);
        std::string lastDir = dirPartOf(last);
        if (lastDir.size() > UTIL_ENTRY_LIMIT - 1) lastDir.resize(UTIL_ENTRY_LIMIT - 1);
        std::size_t pos = 0;
        for (;;) {
            std::size_t end = spec.find(';', pos);
            if (end == std::string::npos) break;
            std::string entry = spec.substr(pos, end - pos);
            pos = end + 1;
            if (entry.empty()) continue;
            if (entry.size() > UTIL_ENTRY_LIMIT - 1) entry.resize(UTIL_ENTRY_LIMIT - 1);
            util_appendSearchDir(&list, entry.c_str());
            if (!lastDir.empty()) util_appendSearchDir(&list, entry.c_str(), lastDir.c_str());
        }
        if (!lastDir.empty()) util_appendSearchDir(&list, lastDir.c_str());
        // Reached with nothing listed for a text like ";x.shp", whose entries are empty; the
        // current directory then stands in.
        if (list.length == 0) SYSmemstrcat(&list, ".\\");
        return SYSmemDetach(&list);
    } catch (...) {
        SYSmemMerkerRemove(&list);
        return nullptr;
    }
}

namespace {
// List values may name further variables; a variable that names itself must not recurse forever.
thread_local int t_searchDepth = 0;
constexpr int kSearchLimit = 8;

// The constructor counts up even when it refuses, so the destructor may count down
// unconditionally. It has to be a named local object to last for the whole search.
struct SearchGuard {
    bool ok;
    SearchGuard() : ok(++t_searchDepth <= kSearchLimit) {}
    ~SearchGuard() { --t_searchDepth; }
};
} // namespace

// Hits follow the order of the directory list. The caller frees the result: null means a failure,
// empty text means no hit or a nesting beyond the limit, and a break returns what was found until
// then.
char* util_findFiles(const char* pathList, const char* pattern, int withDirectory, int flags) {
    if (!pattern) pattern = "*";
    SearchGuard guard;
    if (!guard.ok) return SYSstrdup("");
    MemText result;
    if (SYSmemMerkerMake(&result) != 0) return nullptr;
    try {
        std::string spec = pathList ? pathList : "";
        char* dirsText = util_searchDirsOfPath(spec.c_str());
        std::string dirs = dirsText ? dirsText : "";
        Free(dirsText);
        std::string last = lastEntryOf(spec);
        for (const auto& entry : split(dirs)) {
            if (breakPending(flags)) break;
            std::string value, rest;
            if (environmentReference(entry, value, rest)) {
                // A value with ';' is a list of its own, and its elements go through a complete
                // search that may meet further references; SearchGuard bounds that nesting at 8. A
                // single value is scanned directly below.
                if (value.find(';') != std::string::npos) {
                    for (const auto& element : split(value)) {
                        std::string sub = element + rest + dirPartOf(last) + filePartOf(last);
                        char* part = util_findFilesIn(sub.c_str(), pattern, withDirectory, flags);
                        // Tested after the nested search, whose hits may be incomplete when a
                        // break came in the meantime; they are then dropped.
                        bool stopped = breakPending(flags);
                        if (part && *part && !stopped) append(&result, part);
                        Free(part);
                    }
                    continue;
                }
                scanDirectory(&result, value + rest, pattern, withDirectory, flags);
                continue;
            }
            scanDirectory(&result, entry, pattern, withDirectory, flags);
        }
        return SYSmemDetach(&result);
    } catch (...) {
        SYSmemMerkerRemove(&result);
        return nullptr;
    }
}

char* util_findFilesIn(const char* pathList, const char* pattern, int withDirectory, int flags) {
    return util_findFiles(pathList, pattern, withDirectory, flags);
}

char* util_findFilesIn(const char* pathList, const char* mode, const char* pattern, int withDirectory,
                       int flags) {
    (void)mode;
    return util_findFiles(pathList, pattern, withDirectory, flags);
}

char* util_findAllFiles(const char* pathList, const char* pattern, int withDirectory) {
    return util_findFiles(pathList, pattern, withDirectory, UTIL_SCAN_DIRECTORIES | UTIL_SCAN_FILES);
}

char* util_findAllFiles(const char* pathList, const char* mode, const char* pattern, int withDirectory) {
    (void)mode;
    return util_findFiles(pathList, pattern, withDirectory, UTIL_SCAN_DIRECTORIES | UTIL_SCAN_FILES);
}

// Exceptions end here, and the hits added before one stay in the result. scanDirectory uses this
// entry for its subdirectories, so a failure in one of them does not stop the others.
void util_scanDir(MemText* result, const char* path, const char* pattern, int withDirectory, int flags) {
    if (!result || !path || !pattern) return;
    try {
        scanOne(result, path, pattern, withDirectory, flags);
    } catch (...) {
    }
}

void util_scanTree(MemText* result, const char* path, const char* pattern, int withDirectory, int flags) {
    util_scanDir(result, path, pattern, withDirectory, flags);
}

namespace {
// The hits of the first directory of `pathList` that holds a directory named `name`; empty for none.
std::string locate(const char* pathList, const char* name) {
    char* dirsText = util_searchDirsOfPath(pathList);
    std::string dirs = dirsText ? dirsText : "";
    Free(dirsText);
    // Both scans match against names in capitals, so the name that serves as the pattern is folded
    // in the same way.
    std::string caps = upper(name ? name : "");
    for (const auto& dir : split(dirs)) {
        // Makes the directory a list entry and the name its file part. With "a\" and "maps" the
        // text "a\;MAPS" leads to a search of "a\" alone.
        std::string spec = dir + ";" + caps;
        char* hits = util_findFilesIn(spec.c_str(), caps.c_str(), 1, UTIL_SCAN_DIRECTORIES);
        std::string h = hits ? hits : "";
        Free(hits);
        if (!h.empty()) return h;
    }
    return std::string();
}

void store(char* buffer, std::size_t size, const std::string& text) {
    if (buffer && size > 0) SYSstrlcpy(buffer, text.c_str(), size);
}
} // namespace

// `buffer` is input and output: it holds the path list on entry and receives the hits, separated
// by ';' when there are several. On failure the answer is 1 and a list that led to no hit stays in
// place. With `enable` 0 nothing is done and the answer is 0.
int util_locateOnPath(char* buffer, const char* name, int enable, std::size_t size) {
    if (!enable) return 0;
    if (!buffer || !name) return 1;
    try {
        std::string hits = locate(buffer, name);
        if (hits.empty()) return 1;
        store(buffer, size, hits);
        return 0;
    } catch (...) {
        return 1;
    }
}

int util_locateOnPath(char* buffer, const void* reserved1, const void* reserved2, const char* name,
                      int enable, std::size_t size) {
    (void)reserved1;
    (void)reserved2;
    return util_locateOnPath(buffer, name, enable, size);
}

int util_locateOnPathTraced(WorkFile* ctx, const char* pathList, char* result, const char* name,
                            int enable, std::size_t size) {
    if (!enable) return 0;
    if (!pathList || !name) return 1;
    try {
        std::string spec = pathList;
        // The directory list is built here for the message alone; locate works it out again for
        // the search.
        if (getEcho(ctx) & ECHO_VERBOSE) {
            char* dirs = util_searchDirsOfPath(spec.c_str());
            SYSmessageEx(ctx, "PATH", 1, 1, nullptr, dirs ? dirs : "");
            Free(dirs);
            SYSmessageEx(ctx, "PATH", 2, 1, nullptr, name);
        }
        std::string hits = locate(spec.c_str(), name);
        if (hits.empty()) {
            SYSmessageEx(ctx, "PATH", 3, 2, nullptr, name);
            return 1;
        }
        // Keeps only the first hit: "a\maps;a\Maps" is stored as "a\maps".
        std::size_t semi = hits.find(';');
        store(result, size, semi == std::string::npos ? hits : hits.substr(0, semi));
        return 0;
    } catch (...) {
        return 1;
    }
}

int util_locateOnPathTraced(WorkFile* ctx, char* buffer, const void* reserved1, const void* reserved2,
                            const char* name, int enable, std::size_t size) {
    (void)reserved1;
    (void)reserved2;
    // A null buffer must be answered before the string is built from it, following the same rule:
    // 0 when disabled, else 1.
    if (!buffer) return enable ? 1 : 0;
    std::string spec = buffer;
    return util_locateOnPathTraced(ctx, spec.c_str(), buffer, name, enable, size);
}

void util_collapseBackslashes(char* path) {
    if (!path) return;
    char* w = path;
    for (const char* r = path; *r; ++r) {
        // Compares with the last character written, not the last one read, so a run of any length
        // shrinks to one backslash, also at the start of the path.
        if (*r == '\\' && w > path && w[-1] == '\\') continue;
        *w++ = *r;
    }
    *w = '\0';
}

char* util_expandPathList(const char* list) {
    std::string l = list ? list : "";
    try {
        std::string last = lastEntryOf(l);
        std::string dir = dirPartOf(last), file = filePartOf(last);
        std::string out;
        bool first = true;
        // The flag rather than an empty `out` decides about the ';', so an empty first entry still
        // gets its separator and later entries keep their position.
        auto add = [&](const std::string& e) {
            if (!first) out += ';';
            out += e;
            first = false;
        };
        for (const auto& entry : split(l)) {
            std::string value, rest;
            if (!environmentReference(entry, value, rest)) {
                add(entry);
            } else if (value.find(';') != std::string::npos) {
                // Each element of a list value is completed with the rest of the entry and the
                // last entry's directory and file. For the value "C:\a;C:\b" and a last entry
                // "sub\x.shp" this gives "C:\a\sub\\x.shp" and the same for "C:\b".
                for (const auto& element : split(value)) {
                    std::string joined;
                    const std::string* parts[] = {&element, &rest, &dir, &file};
                    for (const std::string* part : parts) {
                        if (part->empty()) continue;
                        if (!joined.empty()) joined += '\\';
                        joined += *part;
                    }
                    add(joined);
                }
            } else {
                add(value + rest);
            }
        }
        char* text = SYSstrdup(out.c_str());
        // Removes the doubled backslashes the joins above leave behind, as after "sub\"; a null
        // from a failed copy passes through.
        util_collapseBackslashes(text);
        return text;
    } catch (...) {
        return nullptr;
    }
}
