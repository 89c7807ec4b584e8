// File search and open modes: one routine through which every command library opens its files.
//
// A path list names candidate directories before the file ("a;b;sub\\name.ext"); candidates may be
// environment references ("%VAR%rest", a ";" list value is tried element by element) and relative ones
// are taken against the base directory. Mode prefixes: 'S' continue a search after the previous path,
// 'X' never overwrite (take "name(n).ext"), 'Y' retry a failing open.
//
// Promise: a rewrite with generations never loses the last good file. When the old file cannot be moved
// into its generations, or the new file cannot be created after the move, no file is opened and the old
// file stays (or is brought back) under its name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "httpclient.h"
#include "support/files.h"
#include "support/paths_internal.h"

namespace tervalo::support {

// An empty result stands for both an empty input and a name the core could not resolve. The
// helpers below therefore test for emptiness before they hand the name to a system call.
std::string nativePath(const std::string& path) {
    if (path.empty()) return std::string();
    char buf[CORE_PATH_MAX];
    if (SYSresolvePath(path.c_str(), buf, sizeof buf, 0) != 0) return std::string();
    return buf;
}

// stat follows links, so a link without a target counts as missing, as does a path whose stat
// fails for another reason. The callers that rotate backups use this to learn whether the old name
// has become free.
bool pathExists(const std::string& path) {
    std::string n = nativePath(path);
    struct stat st {};
    return !n.empty() && stat(n.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    std::string n = nativePath(path);
    struct stat st {};
    return !n.empty() && stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string& path) {
    std::string n = nativePath(path);
    return !n.empty() && unlink(n.c_str()) == 0;
}

// An existing target is replaced, as rename does on POSIX systems. Folders are refused as a
// source, so only the name of a file can be moved here.
bool renameFile(const std::string& from, const std::string& to) {
    std::string a = nativePath(from), b = nativePath(to);
    if (a.empty() || b.empty()) return false;
    struct stat st {};
    if (stat(a.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return std::rename(a.c_str(), b.c_str()) == 0;
}

// All or nothing: a text of up to 511 characters fits with its closing zero. A longer one leaves
// the buffer as it was and gives false, so a path is never cut to a different name.
bool storePath(char* buffer, const std::string& text) {
    if (!buffer) return false;
    if (text.size() + 1 > UTIL_PATH_SIZE) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Only a value that begins with a separator counts as a base. Anything else gives an empty string,
// which againstBase takes as "leave the path alone".
std::string baseDirectory() {
    auto base = reinterpret_cast<const char*>(SYSglobalFlag(GF_BASE_DIRECTORY));
    if (!base || !isSeparator(base[0])) return std::string();
    return base;
}

// "%DATA%\\x" gives the value of DATA and the rest "\\x". An unset variable still counts as a
// reference, with an empty value; "%%x", a missing second '%' or a name above 199 characters does
// not, and then both outputs stay unchanged.
bool environmentReference(const std::string& text, std::string& value, std::string& rest) {
    if (text.size() < 2 || text[0] != '%') return false;
    std::size_t close = text.find('%', 1);
    if (close == std::string::npos) return false;
    std::string name = text.substr(1, close - 1);
    if (name.empty() || name.size() > 199) return false;
    char* v = SYSgetenv(name.c_str());
    value = v ? v : "";
    Free(v);
    rest = text.substr(close + 1);
    return true;
}

// Only ASCII letters change. Bytes of multi-byte characters pass through, and the result does not
// depend on the locale.
std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

namespace {
// The open mode behind the prefixes 'S', 'X' and 'Y' (in that order).
const char* behindPrefixes(const char* mode, bool* search = nullptr, bool* noOverwrite = nullptr,
                           bool* retry = nullptr) {
    // The outputs are set before the null test, so a caller can read them even when there is no
    // mode.
    if (search) *search = false;
    if (noOverwrite) *noOverwrite = false;
    if (retry) *retry = false;
    if (!mode) return "";
    // The order is fixed because each prefix is tested once: "XYw" yields "w" with both flags set,
    // while "YXw" stops at "Xw", which no longer counts as a write mode.
    if (*mode == 'S') {
        if (search) *search = true;
        ++mode;
    }
    if (*mode == 'X') {
        if (noOverwrite) *noOverwrite = true;
        ++mode;
    }
    if (*mode == 'Y') {
        if (retry) *retry = true;
        ++mode;
    }
    return mode;
}

// A bare name such as "map.txt" is not relative in this sense and is never moved to the base
// directory; neither is "." or ".." without a separator behind it.
bool startsRelative(const std::string& p) {
    return (p.size() >= 2 && p[0] == '.' && isSeparator(p[1])) ||
           (p.size() >= 3 && p[0] == '.' && p[1] == '.' && isSeparator(p[2]));
}

// With the base "/srv/plan" the path "..\\out\\a.txt" is joined to "/srv/plan\\..\\out\\a.txt" and
// normalized to "/srv/out\\a.txt". Normalizing comes after joining, since ".." needs the base's
// last component to take away.
std::string againstBase(const std::string& path) {
    std::string base = baseDirectory();
    if (base.empty() || !startsRelative(path)) return path;
    std::string joined = base;
    if (!isSeparator(joined.back())) joined += '\\';
    joined += path;
    char buf[CORE_PATH_MAX];
    SYSstrlcpy(buf, joined.c_str(), sizeof buf);
    util_normalizePath(buf);
    return buf;
}

// Joins candidate, directory part and file name with exactly one separator at each joint.
std::string joinCandidate(const std::string& candidate, const std::string& dir, const std::string& file) {
    if (dir.empty() && file.empty()) return candidate;
    std::string out = candidate;
    std::string d = dir;
    // Leading separators of the directory part are dropped only behind a candidate: "a" with
    // "\\sub\\" and "f.txt" gives "a\\sub\\f.txt". Without a candidate they are the root of an
    // absolute path and must stay.
    if (!out.empty()) {
        std::size_t skip = 0;
        while (skip < d.size() && isSeparator(d[skip]))
            ++skip;
        d = d.substr(skip);
    }
    const std::string* parts[] = {&d, &file};
    for (const std::string* part : parts) {
        if (part->empty()) continue;
        if (!out.empty() && !isSeparator(out.back())) out += '\\';
        out += *part;
    }
    return out;
}

// The last entry holds the file itself, the ones before it only candidate directories. A list that
// ends in ';' therefore has an empty last entry.
std::string lastEntry(const char* pathList) {
    std::string s = pathList ? pathList : "";
    std::size_t semi = s.rfind(';');
    return semi == std::string::npos ? s : s.substr(semi + 1);
}

// Tests by really opening, so the mode must be one that neither creates nor truncates, as "r" and
// "r+" are.
bool opensWith(const std::string& native, const char* mode) {
    std::FILE* f = std::fopen(native.c_str(), mode);
    if (!f) return false;
    std::fclose(f);
    return true;
}
} // namespace

} // namespace tervalo::support

using namespace tervalo::support;

bool util_modeIsWrite(const char* mode) {
    return mode && mode[0] == 'w';
}

bool util_modeSearchesNext(const char* mode) {
    return mode && mode[0] == 'S';
}

// A search mode counts as reading whatever follows the 'S'. The '+' is looked for anywhere, so
// that "rb+" is recognized as well as "r+".
bool util_modeWrites(const char* mode) {
    if (!mode || mode[0] == 'S') return false;
    const char* m = behindPrefixes(mode);
    return m[0] == 'w' || m[0] == 'a' || (m[0] == 'r' && std::strchr(m, '+'));
}

// Only 'w' empties the file. Appending and "r+" keep the old content, so they need no generation.
bool util_modeKeepsBackups(const char* mode) {
    if (!mode || mode[0] == 'S') return false;
    return behindPrefixes(mode)[0] == 'w';
}

// "out\\map.v2.txt" becomes "out\\map.v2(1).txt", and a dot in a folder name is not taken for an
// extension: "d.x\\map" becomes "d.x\\map(1)". The path stays unchanged when the flag is 0, when
// it has no separator, when no number is free or when the longer name does not fit; callers notice
// this by comparing.
void util_makeUniqueName(char* path, int flag) {
    if (!flag || !path || !std::strpbrk(path, "\\/")) return;
    try {
        std::string p = path;
        std::size_t sep = p.find_last_of("\\/");
        std::size_t dot = p.find_last_of('.');
        std::string stem = p, ext;
        if (dot != std::string::npos && dot > sep) {
            stem = p.substr(0, dot);
            ext = p.substr(dot);
        }
        for (int n = 1; n <= 99999; ++n) {
            std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
            std::string native = nativePath(candidate);
            struct stat st {};
            if (native.empty()) return;
            // Only ENOENT proves that a name is free. If stat fails for another reason, the name
            // is passed over as if taken.
            if (stat(native.c_str(), &st) != 0 && errno == ENOENT) {
                storePath(path, candidate);
                return;
            }
        }
    } catch (...) {
    }
}

// "a\\.\\b\\..\\c.txt" becomes "a\\c.txt". Components are only ever removed, so the result is
// never longer than the input and can be written back in place. A leading "..\\" with nothing
// before it is dropped too, so the base must already be in front when it matters.
void util_normalizePath(char* path) {
    if (!path) return;
    try {
        std::string p = path;
        // Components with their closing separator; the text after the last separator stays as it is.
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < p.size()) {
            std::size_t sep = pos;
            while (sep < p.size() && !isSeparator(p[sep]))
                ++sep;
            // The text behind the last separator ends the loop untested, so a closing ".." without
            // a separator stays in the path.
            if (sep == p.size()) {
                out.push_back(p.substr(pos));
                break;
            }
            std::string comp = p.substr(pos, sep - pos);
            std::string whole = p.substr(pos, sep - pos + 1);
            pos = sep + 1;
            if (comp == ".") continue;
            if (comp == "..") {
                // A root, a drive or a run of separators is not a component that ".." can take away.
                if (!out.empty()) {
                    // Each entry met here still has its closing separator, because the one without
                    // it ends the loop. Cutting one character thus gives the bare name, and never
                    // from an empty string.
                    std::string prev = out.back();
                    std::string name = prev.substr(0, prev.size() - 1);
                    bool fixed =
                        name.empty() || name == "." || name == ".." || (name.size() == 2 && name[1] == ':');
                    if (!fixed) out.pop_back();
                }
                continue;
            }
            out.push_back(whole);
        }
        std::string r;
        for (const auto& c : out)
            r += c;
        std::memcpy(path, r.c_str(), r.size() + 1);
    } catch (...) {
    }
}

// The path stays as it was when there is no base, when it does not begin with ".\\" or "..\\", or
// when the joined path would not fit.
void util_resolveAgainstBase(char* path) {
    if (!path) return;
    try {
        std::string r = againstBase(path);
        if (r != path) storePath(path, r);
    } catch (...) {
    }
}

// For "data;sub\\x.txt" this gives "x.txt" and util_dirOfPath gives "sub\\". A part too long for
// the buffer comes out empty rather than cut.
void util_fileNameOfPath(const char* pathList, char* out) {
    if (!out) return;
    std::string e = lastEntry(pathList);
    std::size_t sep = e.find_last_of("\\/");
    std::string f = sep == std::string::npos ? e : e.substr(sep + 1);
    if (!storePath(out, f)) out[0] = '\0';
}

void util_dirOfPath(const char* pathList, char* out) {
    if (!out) return;
    std::string e = lastEntry(pathList);
    std::size_t sep = e.find_last_of("\\/");
    std::string d = sep == std::string::npos ? std::string() : e.substr(0, sep + 1);
    if (!storePath(out, d)) out[0] = '\0';
}

// The value is a fresh copy that passes to the caller, while the rest points into the caller's own
// text and is valid only as long as that text. Both are untouched when the result is false.
bool util_environmentReference(const char* text, char** value, const char** rest) {
    if (!text) return false;
    std::string v, r;
    if (!environmentReference(text, v, r)) return false;
    if (value) *value = SYSstrdup(v.c_str());
    if (rest) *rest = text + (std::strlen(text) - r.size());
    return true;
}

namespace {
// Environment values may name further variables; a variable that names itself must not recurse forever.
thread_local int t_expansionDepth = 0;
// Counts nested calls of util_openCandidate on one thread, the outermost included, so the ninth is
// refused. Only values with a ';' recurse; a single value is inserted once and not searched for
// further references here.
constexpr int kExpansionLimit = 8;

// The counter goes up even when the call is refused and the destructor always takes it back, so
// every return path and exception leaves the depth balanced.
struct ExpansionGuard {
    bool ok;
    ExpansionGuard() : ok(++t_expansionDepth <= kExpansionLimit) {}
    ~ExpansionGuard() { --t_expansionDepth; }
};
} // namespace

// Expands the candidate, joins the path, makes room for the old file, then checks and opens. Null
// means "try the next candidate" to the search loop, whatever the reason. The mode may still carry
// 'X' and 'Y', but an 'S' must already be removed, its state being passed in `searchState`.
std::FILE* util_openCandidate(const char* candidate, const char* directoryPart, const char* fileName,
                              const char* mode, int generations, char* opened, bool* searchState) {
    if (!mode) return nullptr;
    ExpansionGuard guard;
    if (!guard.ok) return nullptr;
    try {
        bool noOverwrite = false, retry = false;
        const char* plain = behindPrefixes(mode, nullptr, &noOverwrite, &retry);
        std::string cand = candidate ? candidate : "";
        std::string value, rest;
        if (environmentReference(cand, value, rest)) {
            if (value.find(';') != std::string::npos) {
                std::size_t pos = 0;
                // The "<=" lets an empty element after a closing ';' be tried as well. With D set
                // to "a;b", "%D%\\x" is tried as "a\\x" and then "b\\x".
                while (pos <= value.size()) {
                    std::size_t end = value.find(';', pos);
                    if (end == std::string::npos) end = value.size();
                    std::string element = value.substr(pos, end - pos) + rest;
                    pos = end + 1;
                    if (element.size() >= UTIL_ENTRY_LIMIT) continue;
                    // The mode is passed on with its prefixes, because the nested call splits them
                    // off again; passing `plain` would lose 'X' and 'Y'.
                    if (std::FILE* f = util_openCandidate(element.c_str(), directoryPart, fileName, mode,
                                                          generations, opened, searchState))
                        return f;
                }
                return nullptr;
            }
            cand = value + rest;
        }
        std::string path = joinCandidate(cand, directoryPart ? directoryPart : "", fileName ? fileName : "");
        if (path.empty() || path.size() >= UTIL_PATH_SIZE) return nullptr;
        std::string native = nativePath(path);
        if (native.empty()) return nullptr;

        bool rotated = false;
        // The probe keeps a missing file, or one that may not be changed, from being rotated. For
        // 'X' reading is enough, since the old file is left alone.
        if (generations > 0 && opensWith(native, noOverwrite ? "r" : "r+")) {
            if (noOverwrite) {
                char buf[UTIL_PATH_SIZE];
                storePath(buf, path);
                util_makeUniqueName(buf, 1);
                // The buffer also comes back unchanged for a path without a separator or when the
                // numbered name would be too long; opening would then overwrite the old file.
                if (path == buf) return nullptr; // every numbered name is taken
                path = buf;
                // The native name must follow the new path, or the checks and the open below would
                // still go to the existing file.
                native = nativePath(path);
            } else {
                // The rotation returns no result, so its success is read from whether the old name
                // has become free.
                util_rotateBackups(path.c_str(), generations);
                // The old file could not be moved into its generations: writing now would destroy it.
                if (pathExists(path)) return nullptr;
                rotated = true;
            }
        }

        // A folder is never a file to open, though the C library would open one for reading.
        struct stat st {};
        if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
        bool writes = util_modeWrites(plain);
        // A missing file is acceptable only to a writing mode, which may create it. For "r+" the
        // fopen below then fails by itself.
        if (access(native.c_str(), writes ? W_OK : R_OK) != 0) {
            bool missing = errno == ENOENT;
            if (!missing || !writes) return nullptr;
        } else if (searchState && *searchState) {
            // Continues a search: with "b\\f" opened last, an existing "a\\f" is passed over,
            // "b\\f" clears the state and is passed over too, and "c\\f" is opened. If the
            // previous file is no longer met, the state stays set and later existing candidates
            // are passed over as well.
            if (opened && SYSstrcasecmp(path.c_str(), opened) == 0) *searchState = false;
            return nullptr;
        }

        std::FILE* f = std::fopen(native.c_str(), plain);
        // Missing permission does not pass by waiting, so EACCES and EPERM end at once. Otherwise
        // up to 1000 attempts follow, with the argument of SYSsleep growing from 50 to 299 and a
        // beep after every 16th failure.
        if (!f && retry && errno != EACCES && errno != EPERM) {
            for (int i = 0; i < 1000 && !f; ++i) {
                SYSsleep(i / 4 + 50);
                f = std::fopen(native.c_str(), plain);
                if (!f && (i + 1) % 16 == 0) SYSbeep(1000, 50);
            }
        }
        if (!f) {
            // The old file has already left its name, so without this a failed open would leave
            // the user with no current file.
            if (rotated) util_restoreBackups(path.c_str(), generations);
            return nullptr;
        }
        if (opened) storePath(opened, path);
        return f;
    } catch (...) {
        return nullptr;
    }
}

// "parcels.shp" with ".lst" gives "parcels.lst". A dot inside a folder name is not an extension,
// and a name whose only dot is its first character is kept whole.
std::string util_reportName(const std::string& planName, const char* extension) {
    std::string name = planName;
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && name.find_first_of("/\\", dot) == std::string::npos)
        name.resize(dot);
    return name + (extension ? extension : "");
}

bool util_writeWhole(const char* path, const void* bytes, std::size_t size, int generations) {
    try {
        std::string target = path ? path : "";
        std::string native = nativePath(target);
        if (native.empty() || isDirectory(target)) return false;
        // The partial file lies in the target's own folder, so the final rename stays within one
        // file system; the process id keeps two writing processes apart.
        std::string partial = native + ".part" + std::to_string(getpid());
        std::FILE* f = std::fopen(partial.c_str(), "wb");
        if (!f) return false;
        bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
        // The call stands left of "&& ok" here and below, so it runs even after an earlier
        // failure; the stream is thus always closed. fflush must come before fsync, which only
        // sees what has left the stdio buffer.
        ok = std::fflush(f) == 0 && ok;
        ok = fsync(fileno(f)) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        bool rotated = false;
        // Without generations the old file stays in place until the rename replaces it in one
        // step.
        if (ok && generations > 0 && pathExists(target)) {
            util_rotateBackups(target.c_str(), std::min(generations, UTIL_MAX_GENERATIONS));
            rotated = true;
            ok = !pathExists(target); // the old file could not be kept: it stays, the new one goes
        }
        if (ok) ok = std::rename(partial.c_str(), native.c_str()) == 0;
        if (!ok) {
            unlink(partial.c_str());
            if (rotated) util_restoreBackups(target.c_str(), std::min(generations, UTIL_MAX_GENERATIONS));
        }
        return ok;
    } catch (...) {
        return false;
    }
}

std::FILE* util_openOnSearchPath(const char* pathList, const char* mode, int generations, char* opened) {
    if (!pathList || !mode) return nullptr;
    try {
        // util_openCandidate rotates whenever the count is above 0, without looking at the mode.
        // Clearing it here keeps reading and appending from moving the file away.
        if (!util_modeKeepsBackups(mode)) generations = 0;
        if (generations > UTIL_MAX_GENERATIONS) generations = UTIL_MAX_GENERATIONS;
        bool search = util_modeSearchesNext(mode);
        const char* m = search ? mode + 1 : mode;
        // One state is shared by all candidates of this call, because the previous match may lie
        // in any of them.
        bool state = search;
        std::string spec = pathList;
        // A name on a connected WebDAV share goes to the share; it keeps no backups there.
        if (spec.find(';') == std::string::npos && SYSwebdavOwns(pathList)) {
            std::FILE* f = SYSwebdavOpen(pathList, m);
            if (f && opened) SYSstrlcpy(opened, pathList, UTIL_PATH_SIZE);
            return f;
        }
        if (spec.find(';') == std::string::npos) {
            std::string cand = againstBase(spec);
            return util_openCandidate(cand.c_str(), "", "", m, generations, opened, &state);
        }
        char file[UTIL_PATH_SIZE], dir[UTIL_PATH_SIZE];
        util_fileNameOfPath(pathList, file);
        util_dirOfPath(pathList, dir);
        std::size_t pos = 0;
        // Ends at the last ';', so the last entry is never tried as a directory. "a;b;sub\\f.txt"
        // tries "a\\sub\\f.txt", then "b\\sub\\f.txt", and only then "sub\\f.txt" on its own.
        for (;;) {
            std::size_t end = spec.find(';', pos);
            if (end == std::string::npos) break;
            std::string entry = spec.substr(pos, end - pos);
            pos = end + 1;
            if (entry.empty() || entry.size() >= UTIL_ENTRY_LIMIT) continue;
            std::string cand = againstBase(entry);
            if (std::FILE* f = util_openCandidate(cand.c_str(), dir, file, m, generations, opened, &state))
                return f;
        }
        if (*dir) {
            // As the candidate, the directory part gets its environment reference and base
            // directory resolved, which the last attempt with an empty candidate does not do.
            std::string cand = againstBase(dir);
            if (std::FILE* f = util_openCandidate(cand.c_str(), "", file, m, generations, opened, &state))
                return f;
        }
        if (spec.size() >= UTIL_ENTRY_LIMIT) return nullptr;
        return util_openCandidate("", dir, file, m, generations, opened, &state);
    } catch (...) {
        return nullptr;
    }
}

namespace {
// `kind` is the path kind whose standard directory `standard` is, or -1 when the caller named another.
std::FILE* openInDirectory(WorkFile* ctx, const char* name, const char* mode, const char* variable,
                           const char* extension, const char* standard, int kind, char* opened) {
    if (!name || !mode) return nullptr;
    char value[500];
    DBgetVariableText(ctx, variable ? variable : "", value, "", 8, -1);
    // Without the variable the installation's folder is only read: what is written goes into the user's own
    // folder of the kind, which reads then look at first.
    std::string list = value;
    if (list.empty() && kind >= 0)
        list = util_modeWrites(mode) ? std::string(DBgetUserPath(kind, true))
                                     : std::string(DBgetUserPath(kind)) + ";" + standard;
    char full[CORE_PATH_MAX];
    if (SYSfullPath(variable, nullptr, name, extension, full, standard, list.c_str(), 0, sizeof full) != 0)
        return nullptr;
    int generations = 0;
    // util_openOnSearchPath caps the count, so the default of 999 results in 99 generations.
    if (util_modeIsWrite(mode)) generations = DBgetVariableLong(ctx, "SYSTEM.fileGenerations", 999, 8);
    return util_openOnSearchPath(full, mode, generations, opened);
}

// "PLM$RESULT" in any letter case becomes "/result/" and is compared with the end of each standard
// directory; the first match wins. The leading slash makes whole folder names match, so
// "/myresult/" does not.
int kindOfVariable(const char* variable) {
    if (!variable) return -1;
    std::string v = upper(variable);
    if (v.rfind("PLM$", 0) != 0) return -1;
    std::string tail = "/" + v.substr(4) + "/";
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // The standard directories are named after the variable behind "PLM$".
    for (int k = 0; k < 30; ++k) {
        std::string standard = DBgetPath(k);
        // The length test comes first because the unsigned subtraction below would wrap around for
        // a shorter directory.
        if (standard.size() >= tail.size() &&
            standard.compare(standard.size() - tail.size(), tail.size(), tail) == 0)
            return k;
    }
    return -1;
}
} // namespace

std::FILE* util_openInVariableDir(WorkFile* ctx, const char* name, const char* mode, const char* variable,
                                  const char* extension, const char* fallbackDirectory, char* opened) {
    try {
        std::string standard;
        int kind = -1;
        // A fallback named by the caller leaves the kind at -1, so the user's own folder is not
        // consulted. A variable that matches no standard directory falls back to ".\\".
        if (fallbackDirectory && *fallbackDirectory) {
            standard = fallbackDirectory;
        } else {
            kind = kindOfVariable(variable);
            standard = kind >= 0 ? DBgetPath(kind) : ".\\";
        }
        return openInDirectory(ctx, name, mode, variable, extension, standard.c_str(), kind, opened);
    } catch (...) {
        return nullptr;
    }
}

// The kind is given here instead of being derived from the variable's name, and it selects both
// the standard directory and the user's folder that goes before it for reading.
std::FILE* util_openInVariableDir(WorkFile* ctx, const char* name, const char* mode, const char* variable,
                                  const char* extension, int standardDirectory, char* opened) {
    return openInDirectory(ctx, name, mode, variable, extension, DBgetPath(standardDirectory),
                           standardDirectory, opened);
}
