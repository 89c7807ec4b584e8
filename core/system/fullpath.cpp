// Standard directories of the path variables and full paths of files in a variable's directory.
//
// A path variable ("PLM$RESULT") holds a ";" list of directories whose entries may begin with "%VAR%";
// an empty variable falls back to the installation's standard directory of its kind.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "system.h"

namespace {
// The position in this table is the `kind` taken by DBgetPath and DBgetUserPath, so the order is
// part of their contract: 18 is PLM$RESULT. Each name must keep its four-character prefix, which
// both directory builders skip by offset.
constexpr std::array<const char*, 30> kPathVariables = {
    "PLM$DBB",        "PLM$RASTER",     "PLM$PARAMETER",   "PLM$TABLES_CHECK",   "PLM$TABLES_TOOL",
    "PLM$TABLES_SIG", "PLM$TABLES_SYM", "PLM$TABLES_HEA",  "PLM$TABLES_DLT",     "PLM$TABLES_CHAR",
    "PLM$TABLES_TEX", "PLM$TABLES_RPO", "PLM$TABLES_ATX",  "PLM$TABLES_CLASSES", "PLM$BATCH",
    "PLM$MENUE",      "PLM$REPORT",     "PLM$PLOTFILES",   "PLM$RESULT",         "PLM$DATABASE",
    "PLM$DATA",       "PLM$DATA_OUT",   "PLM$DATA_EXTERN", "PLM$WORKFILE",       "PLM$BITMAP",
    "PLM$WWW",        "PLM$DOC",        "PLM$HELP",        "PLM$TABLES_LIB",     "PLM$TABLES_DETAIL"};

std::once_flag g_standardOnce;
// Filled once under g_standardOnce and only read afterwards, so the pointers DBgetPath(kind) hands
// out stay valid while other threads read the same entries.
std::array<std::string, kPathVariables.size()> g_standard;
// One buffer per thread, shared by DBgetUserPath and the DBgetPath that takes a value. The next
// call of either on the same thread may replace the text, so a caller that needs it longer must
// copy it.
thread_local std::string t_expanded;

void makeStandard() {
    std::string base = SYSdataDirectory();
    for (std::size_t i = 0; i < kPathVariables.size(); ++i) {
        std::string name = kPathVariables[i] + 4; // behind "PLM$"
        // Lowers ASCII letters only and so does not depend on the locale; "TABLES_SIG" becomes
        // "tables_sig".
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        g_standard[i] = base + "/" + name + "/";
    }
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isAbsolute(const std::string& p) {
    if (p.empty()) return false;
    // A name on a WebDAV share stands for itself, as a UNC name does.
    if (SYSstrncasecmp(p.c_str(), "http://", 7) == 0 || SYSstrncasecmp(p.c_str(), "https://", 8) == 0)
        return true;
    // One leading separator is enough, which covers UNC names as well as "/dir" and "\dir".
    if (isSeparator(p[0])) return true;
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Joins with a separator between the parts: "a/" and "/b" give "a/b". An empty side returns the
// other unchanged, so an empty directory does not turn a relative name into one that starts at the
// root.
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::string r = a;
    std::size_t skip = 0;
    while (skip < b.size() && isSeparator(b[skip]))
        ++skip;
    if (!isSeparator(r.back())) r += '/';
    return r + b.substr(skip);
}

// Expands a leading "%VAR%" of one list element from the environment (an unset variable is empty).
std::string expandElement(const std::string& e) {
    if (e.size() < 2 || e[0] != '%') return e;
    // Without a closing "%" the element is an ordinary name and stays as it is.
    std::size_t close = e.find('%', 1);
    if (close == std::string::npos) return e;
    std::string name = e.substr(1, close - 1);
    char* v = SYSgetenv(name.c_str());
    std::string value = v ? v : "";
    Free(v);
    // The text behind the closing "%" is kept: with VAR set to "/srv", "%VAR%/x" becomes "/srv/x".
    return value + e.substr(close + 1);
}

// `expand`: "%VAR%" elements are expanded once; their own elements are taken as they stand, so a variable
// that names itself cannot recurse.
std::vector<std::string> splitList(const std::string& s, bool expand = true) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Ends because the last element sets pos to size + 1. Empty elements, as in "a;;b", are passed
    // over.
    while (pos <= s.size()) {
        std::size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        if (end > pos) {
            // A "%VAR%" element may itself stand for a list.
            std::string e = expand ? expandElement(s.substr(pos, end - pos)) : s.substr(pos, end - pos);
            // The raw element cannot hold a ";", so one found here came from the variable. With A
            // set to "x;y", "%A%/z" yields "x" and "y/z": the tail stays with the last entry only.
            if (expand && e.find(';') != std::string::npos && s.substr(pos, end - pos) != e) {
                for (auto& x : splitList(e, false))
                    out.push_back(x);
            } else if (!e.empty()) {
                out.push_back(e);
            }
        }
        pos = end + 1;
    }
    return out;
}

// True for whatever stat can reach, a directory as well as a file.
bool exists(const std::string& windowsForm) {
    char native[CORE_PATH_MAX];
    if (SYSresolvePath(windowsForm.c_str(), native, sizeof native, 1) != 0) return false;
    struct stat st {};
    return stat(native, &st) == 0;
}
} // namespace

const char* DBgetPath(int kind) noexcept {
    std::call_once(g_standardOnce, makeStandard);
    if (kind < 0 || static_cast<std::size_t>(kind) >= g_standard.size()) return ".\\";
    return g_standard[static_cast<std::size_t>(kind)].c_str();
}

// Builds the per-user counterpart of a standard directory under XDG_DATA_HOME, else under HOME,
// else under the current directory. With HOME "/home/u" and no XDG_DATA_HOME, kind 18 gives
// "/home/u/.local/share/tervalo/result/".
const char* DBgetUserPath(int kind, bool create) noexcept {
    if (kind < 0 || static_cast<std::size_t>(kind) >= kPathVariables.size()) return ".\\";
    try {
        std::string base;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            base = xdg;
        else if (const char* home = std::getenv("HOME"); home && *home)
            base = std::string(home) + "/.local/share";
        else
            base = ".";
        std::string name = kPathVariables[static_cast<std::size_t>(kind)] + 4; // behind "PLM$"
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        t_expanded = base + "/tervalo/" + name + "/";
        if (create) {
            // The error code keeps create_directories from throwing and is not examined, so a
            // returned path does not prove that the directory exists.
            std::error_code ec;
            std::filesystem::create_directories(t_expanded, ec);
        }
        return t_expanded.c_str();
    } catch (...) {
        return ".\\";
    }
}

// Returns the whole list with its variables expanded, not one chosen directory, and does not look
// at the disk. An empty value, or one whose elements all expand to nothing, gives the standard
// directory of the kind.
const char* DBgetPath(int kind, const char* value, int flags) noexcept {
    (void)flags;
    if (!value || !*value) return DBgetPath(kind);
    try {
        std::string out;
        for (const auto& e : splitList(value)) {
            if (!out.empty()) out += ';';
            out += e;
        }
        // Assigned only once the list is complete; `value` may be a pointer into this same buffer
        // from an earlier call, and splitList works on its own copy.
        t_expanded = out.empty() ? std::string(DBgetPath(kind)) : out;
        return t_expanded.c_str();
    } catch (...) {
        return DBgetPath(kind);
    }
}

// Settles the extension, then the directory, then resolves the result to its native form. Returns
// 0 on success and 1 on failure; `result` is written only on success.
int SYSfullPath(const char* variable, const char* subPath, const char* file, const char* defaultExtension,
                char* result, const char* standardDirectory, const char* variableValue, int flags,
                std::size_t resultSize) noexcept {
    (void)variable;
    if (!result || resultSize == 0) return 1;
    try {
        std::string standard = standardDirectory ? standardDirectory : "";
        std::string name = file ? file : "";
        // The extension: added when the file has none, replaced under flag 1.
        if (defaultExtension && *defaultExtension) {
            std::string ext =
                defaultExtension[0] == '.' ? defaultExtension : std::string(".") + defaultExtension;
            std::size_t sep = name.find_last_of("\\/");
            std::size_t dot = name.find_last_of('.');
            // A dot counts only behind the last separator. With "txt" as default, "dir.v1/plan"
            // has no extension and becomes "dir.v1/plan.txt"; "plan.old" stays unless flag 1 turns
            // it into "plan.txt".
            bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
            if (hasExt && (flags & 1))
                name = name.substr(0, dot) + ext;
            else if (!hasExt && !name.empty())
                name += ext;
        }
        std::string candidate;
        // An absolute name bypasses the directory list, the standard directory and `subPath`.
        if (isAbsolute(name)) {
            candidate = name;
        } else {
            std::vector<std::string> dirs;
            if (variableValue && *variableValue) dirs = splitList(variableValue);
            // Keeps the list non-empty, which dirs.front() below relies on.
            if (dirs.empty()) dirs.push_back(standard);
            // Relative directories of the list hang below the standard directory, not below the
            // process's current one.
            for (auto& d : dirs)
                if (!isAbsolute(d) && !standard.empty()) d = join(standard, d);
            std::string rest = join(subPath ? subPath : "", name);
            // The first directory is the answer when the file is found nowhere, so a file yet to
            // be created gets its place there. With several directories, the first in list order
            // that holds the file wins.
            candidate = join(dirs.front(), rest);
            if (dirs.size() > 1)
                for (const auto& d : dirs)
                    if (exists(join(d, rest))) {
                        candidate = join(d, rest);
                        break;
                    }
        }
        char native[CORE_PATH_MAX];
        if (SYSresolvePath(candidate.c_str(), native, sizeof native, 0) != 0) return 1;
        // Counts the terminator and fails rather than handing back a shortened path: a buffer of
        // 10 takes at most 9 characters.
        if (std::strlen(native) + 1 > resultSize) return 1;
        SYSstrlcpy(result, native, resultSize);
        return 0;
    } catch (...) {
        return 1;
    }
}
