/*
 * Keeps keys and values in a text file of sections and "name=value" lines. Nothing is cached: each
 * lookup reads the file again, and each change reads all lines, edits them in memory and writes
 * the whole file beside the old one before renaming it into place. Lines that a change does not
 * concern are written back as they were read, so comments and order survive. The public calls that
 * touch the file hold g_lock from the read to the rename; the lock is not recursive, so they must
 * not call one another.
 */
#include "platform/registry.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace tervalo::platform {

namespace {
std::mutex g_lock;

// Stripping '\r' lets files with Windows line ends be read.
std::string trim(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// "A//B/" and "A\\B" both become "A\B". Case is kept, so comparisons have to ignore it; a
// separator at the start stays.
std::string normKey(std::string k) {
    std::string out;
    // One separator between components, whatever the caller wrote ("a\\\\b", "a/b").
    for (char c : k) {
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}
} // namespace

std::string registryFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A variable that is set but empty counts as missing here.
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/tervalo/registry";
}

std::optional<std::string> registryGet(const std::string& key, const std::string& name, int* type) {
    std::lock_guard lock(g_lock);
    std::ifstream in(registryFile());
    if (!in) return std::nullopt;
    std::string line, section;
    std::string want = normKey(key);
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = normKey(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        // The first '=' splits the line, so a value may contain further ones but a name may not.
        if (eq == std::string::npos) continue;
        if (strcasecmp(section.c_str(), want.c_str()) != 0) continue;
        if (strcasecmp(trim(line.substr(0, eq)).c_str(), name.c_str()) != 0) continue;
        std::string value = trim(line.substr(eq + 1));
        int t = REG_TYPE_SZ;
        // "Size=dword:42" answers "42" with REG_TYPE_DWORD; the digits are not checked. type is
        // written only when a value is found.
        if (value.rfind("dword:", 0) == 0) {
            t = REG_TYPE_DWORD;
            value = value.substr(6);
        }
        if (type) *type = t;
        return value;
    }
    return std::nullopt;
}

bool registrySet(const std::string& key, const std::string& name, const std::string& value, int type) {
    std::lock_guard lock(g_lock);
    std::string file = registryFile();
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        std::string l;
        while (std::getline(in, l)) lines.push_back(l);
    }
    std::string want = normKey(key);
    // Only REG_TYPE_DWORD leaves a mark in the file; a value stored with another type reads back
    // as REG_TYPE_SZ.
    std::string entry = name + "=" + (type == REG_TYPE_DWORD ? "dword:" : "") + value;
    std::string section;
    // Index just behind the last line seen in the wanted section, or -1 while there is none. With
    // "[A]", "x=1", "[B]" a new value for A gets 2 and lands before "[B]".
    int sectionEnd = -1;
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string t = trim(lines[i]);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            section = normKey(t.substr(1, t.size() - 2));
            if (strcasecmp(section.c_str(), want.c_str()) == 0) sectionEnd = static_cast<int>(i) + 1;
            continue;
        }
        if (strcasecmp(section.c_str(), want.c_str()) != 0) continue;
        sectionEnd = static_cast<int>(i) + 1;
        auto eq = t.find('=');
        if (eq != std::string::npos && strcasecmp(trim(t.substr(0, eq)).c_str(), name.c_str()) == 0) {
            // The line is replaced in place, so the value keeps its position in the file.
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            lines.push_back("[" + want + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + sectionEnd, entry);
        }
    }
    // Write beside and rename, so that a failed write never leaves a broken settings file.
    std::string dir = file.substr(0, file.rfind('/'));
    std::string parent = dir.substr(0, dir.rfind('/'));
    // Two levels are made, the configuration folder and the one in it. The results are not looked
    // at, since an existing folder also fails here and a missing one shows when the file is
    // opened.
    mkdir(parent.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    std::string tmp = file + ".tmp";
    {
        // The inner scope closes the stream, so buffered lines go out before the rename.
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const auto& l : lines) out << l << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}


namespace {
// Takes no lock, so the caller must hold g_lock. A missing file gives no lines.
std::vector<std::string> readLines() {
    std::vector<std::string> lines;
    std::ifstream in(registryFile());
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

// Needs g_lock held by the caller. It makes no folders, because its callers come here only after
// finding their entry in the existing file.
bool writeLines(const std::vector<std::string>& lines) {
    std::string file = registryFile();
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const auto& l : lines) out << l << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}

bool isSection(const std::string& t) { return !t.empty() && t.front() == '[' && t.back() == ']'; }

// The part of `section` below `key` ("a\\b" below "a" is "b"), or none.
std::optional<std::string> below(const std::string& section, const std::string& key) {
    // The length test comes first, so the index key.size() is inside the section name. The
    // separator test keeps "AB\C" from counting as below "A".
    if (section.size() <= key.size() + 1 || strncasecmp(section.c_str(), key.c_str(), key.size()) != 0 ||
        section[key.size()] != '\\')
        return std::nullopt;
    return section.substr(key.size() + 1);
}
} // namespace

bool registryKeyExists(const std::string& key) {
    std::lock_guard lock(g_lock);
    std::string want = normKey(key);
    for (const auto& l : readLines()) {
        std::string t = trim(l);
        if (!isSection(t)) continue;
        std::string section = normKey(t.substr(1, t.size() - 2));
        // With only "[A\B]" in the file, "A" exists too.
        if (strcasecmp(section.c_str(), want.c_str()) == 0 || below(section, want)) return true;
    }
    return false;
}

std::vector<std::string> registryNames(const std::string& key, bool subkeys) {
    std::lock_guard lock(g_lock);
    std::string want = normKey(key), section;
    std::vector<std::string> names;
    // Names that differ only in case are listed once, in the spelling met first.
    auto add = [&](const std::string& n) {
        for (const auto& x : names)
            if (strcasecmp(x.c_str(), n.c_str()) == 0) return;
        names.push_back(n);
    };
    for (const auto& l : readLines()) {
        std::string t = trim(l);
        if (isSection(t)) {
            section = normKey(t.substr(1, t.size() - 2));
            // For "A", the section "[A\B\C]" yields "B", even when "[A\B]" has no section of its
            // own.
            if (auto rest = below(section, want); subkeys && rest) add(rest->substr(0, rest->find('\\')));
            continue;
        }
        auto eq = t.find('=');
        if (!subkeys && eq != std::string::npos && strcasecmp(section.c_str(), want.c_str()) == 0)
            add(trim(t.substr(0, eq)));
    }
    return names;
}

bool registryDeleteValue(const std::string& key, const std::string& name) {
    std::lock_guard lock(g_lock);
    std::vector<std::string> lines = readLines();
    std::string want = normKey(key), section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string t = trim(lines[i]);
        if (isSection(t)) {
            section = normKey(t.substr(1, t.size() - 2));
            continue;
        }
        auto eq = t.find('=');
        if (eq == std::string::npos || strcasecmp(section.c_str(), want.c_str()) != 0) continue;
        if (strcasecmp(trim(t.substr(0, eq)).c_str(), name.c_str()) != 0) continue;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        // Returning right after the erase means the shifted indexes are never used.
        return writeLines(lines);
    }
    return false;
}

bool registryDeleteKey(const std::string& key, const std::string& subkey) {
    std::lock_guard lock(g_lock);
    std::vector<std::string> lines = readLines();
    // Joining before normKey lets subkey hold several components and absorbs doubled separators.
    std::string want = normKey(key + "\\" + subkey);
    std::vector<std::string> kept;
    // inside starts false, so lines ahead of the first section are kept.
    bool found = false, inside = false;
    for (const auto& l : lines) {
        std::string t = trim(l);
        if (isSection(t)) {
            std::string section = normKey(t.substr(1, t.size() - 2));
            // A key with keys of its own stays, as the registry keeps it.
            if (below(section, want)) return false;
            inside = strcasecmp(section.c_str(), want.c_str()) == 0;
            found = found || inside;
        }
        // inside is already set at the header, so the header goes with its values. Each section of
        // that name is left out if the file has several.
        if (!inside) kept.push_back(l);
    }
    // Without a match the file is not rewritten.
    return found && writeLines(kept);
}

} // namespace tervalo::platform
