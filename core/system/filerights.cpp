// Access rights to plan files: the "rechte.conf" of a plan folder.
//
// The file holds one rule a line: a user name (or "*" for every user) and the letters of the rights granted,
// R read, W write, D delete, Q refuse quietly (no message when a right is missing), "-" none. Blank lines and
// lines that begin with "#" are comments. The first rule that matches the user holds ("*" matches every
// user); a user no rule matches has no rights. Without the file there are no rules. The file's name is found
// case-blind, as every other name is.
//
// A plan file is judged by the folder it was asked from and by the folder where it really is (its canonical
// path): a link in an open folder must not open a file of a closed one. Both folders' rules must grant a
// right.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <string>

#include "basic.h"
#include "codes.h"
#include "platform/path.h"
#include "system.h"

namespace {

std::string folderOf(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    struct stat st {};
    std::string native = tervalo::platform::resolve(p);
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return native;
    std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return tervalo::platform::resolve(slash == 0 ? std::string("/") : p.substr(0, slash));
}

std::string canonical(const std::string& native) {
    char real[PATH_MAX];
    return realpath(native.c_str(), real) ? std::string(real) : std::string();
}

// The folder where the file (or folder) really is, links followed; empty when neither it nor its folder
// exists.
std::string realFolderOf(const std::string& path, const std::string& askedFolder) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string real = canonical(tervalo::platform::resolve(p));
    struct stat st {};
    if (!real.empty() && ::stat(real.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::size_t slash = real.find_last_of('/');
        return slash == 0 ? std::string("/") : real.substr(0, slash);
    }
    if (!real.empty()) return real;
    return canonical(askedFolder);
}

// The rights letters of a rule; false when the text holds anything else.
bool letters(const std::string& text, uint8_t& rights) {
    rights = 0;
    for (char c : text) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'R':
            rights |= RIGHT_READ;
            break;
        case 'W':
            rights |= RIGHT_WRITE;
            break;
        case 'D':
            rights |= RIGHT_DELETE;
            break;
        case 'Q':
            rights |= RIGHT_QUIET;
            break;
        case '-':
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

namespace {
// The rights the rules file of `folder` gives `user`; false when the folder has none.
bool folderRights(WorkFile* ctx, const std::string& folder, const std::string& me, uint8_t& granted) {
    bool found = false;
    std::string file = tervalo::platform::resolve(folder + "/rechte.conf", &found);
    if (!found) return false;
    std::ifstream in(file);
    if (!in) {
        granted = 0; // a rules file that cannot be read grants nothing
        return true;
    }
    granted = 0;
    std::string line;
    int number = 0;
    bool decided = false;
    while (std::getline(in, line)) {
        ++number;
        std::size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#') continue;
        std::size_t b = line.find_first_of(" \t", a);
        std::string who = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
        std::string rest;
        if (b != std::string::npos) {
            std::size_t c = line.find_first_not_of(" \t", b);
            std::size_t e = line.find_last_not_of(" \t\r");
            if (c != std::string::npos && e >= c) rest = line.substr(c, e - c + 1);
        }
        uint8_t rights = 0;
        if (rest.empty() || !letters(rest, rights)) {
            // A rule file that cannot be read grants nothing: a typo must not open the folder.
            SYSmessageEx(ctx, "Rights", 1, MSG_WARNING, nullptr, file.c_str(), number);
            granted = 0;
            return true;
        }
        if (decided) continue;
        if (who == "*" || SYSstrcasecmp(who.c_str(), me.c_str()) == 0) {
            granted = rights;
            decided = true;
        }
    }
    return true;
}
} // namespace

AccessRightsRecord* SYSparseRights(WorkFile* ctx, const char* path, const char* user) noexcept {
    if (!path || !*path) return nullptr;
    AccessRightsRecord* record = nullptr;
    try {
        std::string me = user ? user : "";
        std::string asked = folderOf(path);
        std::string real = realFolderOf(path, asked);
        uint8_t askedRights = 0, realRights = 0;
        bool askedRules = folderRights(ctx, asked, me, askedRights);
        bool realRules = !real.empty() && real != canonical(asked) && folderRights(ctx, real, me, realRights);
        if (!askedRules && !realRules) return nullptr;
        constexpr uint8_t kAll = RIGHT_READ | RIGHT_WRITE | RIGHT_DELETE;
        if (!askedRules) askedRights = kAll;
        if (!realRules) realRights = kAll;
        record = static_cast<AccessRightsRecord*>(Malloc(sizeof(AccessRightsRecord)));
        if (!record) return nullptr;
        // A right both folders grant; quiet when either refuses quietly.
        record->fileRights = static_cast<uint8_t>((askedRights & realRights & kAll) |
                                                  ((askedRights | realRights) & RIGHT_QUIET));
        return record;
    } catch (...) {
        // A query that fails grants nothing.
        if (record) record->fileRights = 0;
        return record;
    }
}

void SYSfreeRights(AccessRightsRecord* record) noexcept {
    Free(record);
}
