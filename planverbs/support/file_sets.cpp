// Whole-set replacement of files that belong together; the design is described in file_sets.h.
#include "support/file_sets.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* STAGED_TAG = ".~new";
constexpr const char* JOURNAL_TAG = ".~replace";
constexpr const char* JOURNAL_PART_TAG = ".~journal";
constexpr const char* BUILD_TAG = ".ba~";
constexpr const char* DROP_TAG = ".ba-";

std::string folderOf(const std::string& path) {
    std::size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

std::string nameOf(const std::string& path) {
    std::size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool syncPath(const std::string& path, bool folder) {
    int fd = open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// A process that still runs (or that we may not signal) owns its staged files and journals.
bool processAlive(long pid) {
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return false; // our own leftovers: no call of ours is running
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id written behind `tag` in a name, -1 when the name does not carry the tag.
long pidBehind(const std::string& name, const char* tag) {
    std::size_t at = name.rfind(tag);
    if (at == std::string::npos) return -1;
    std::size_t p = at + std::strlen(tag), q = p;
    while (q < name.size() && name[q] >= '0' && name[q] <= '9')
        ++q;
    if (q == p) return -1;
    return std::strtol(name.substr(p, q - p).c_str(), nullptr, 10);
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    close(in);
    return ok;
}

// Removes a generation folder: it holds plain files only. A plain file of that name goes too.
void removeFolder(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) { // never follows a link into another folder
        unlink(folder.c_str());
        return;
    }
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            unlink(join(folder, n).c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
}

std::string generationName(const std::string& base, int k) {
    return k <= 0 ? base + ".bak" : base + ".ba" + std::to_string(k);
}

std::string generationBase(const std::string& base) {
    std::string backup = join(folderOf(base), "BACKUP");
    return isFolder(backup) ? join(backup, nameOf(base)) : base;
}

// Makes the old set the newest generation, as a whole, and shifts the older ones.
bool keepGenerations(const FileSetChange& c, std::string& why) {
    if (c.generations <= 0 || c.oldFiles.empty()) return true;
    std::string base = generationBase(c.base);
    std::string pid = std::to_string(getpid());
    std::string build = base + BUILD_TAG + pid;
    removeFolder(build);
    if (mkdir(build.c_str(), 0755) != 0) {
        why = build + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string& f : c.oldFiles) {
        std::string to = join(build, nameOf(f));
        if (link(f.c_str(), to.c_str()) != 0 && !copyFile(f, to)) {
            why = to + ": " + std::strerror(errno);
            removeFolder(build);
            return false;
        }
    }
    syncPath(build, true);
    int n = c.generations;
    std::string oldest = generationName(base, n - 1);
    if (exists(oldest)) {
        std::string drop = base + DROP_TAG + pid;
        removeFolder(drop);
        if (rename(oldest.c_str(), drop.c_str()) != 0) {
            why = oldest + ": " + std::strerror(errno);
            removeFolder(build);
            return false;
        }
        removeFolder(drop);
    }
    for (int k = n - 2; k >= 0; --k) {
        std::string from = generationName(base, k), to = generationName(base, k + 1);
        if (exists(from) && rename(from.c_str(), to.c_str()) != 0) {
            why = from + ": " + std::strerror(errno);
            removeFolder(build);
            return false;
        }
    }
    if (rename(build.c_str(), generationName(base, 0).c_str()) != 0) {
        why = generationName(base, 0) + ": " + std::strerror(errno);
        removeFolder(build);
        return false;
    }
    syncPath(folderOf(base), true);
    return true;
}

struct Journal {
    std::vector<std::pair<std::string, std::string>> install; // names within the folder
    std::vector<std::string> remove;
};

bool readJournal(const std::string& path, Journal& j) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool complete = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            complete = true;
            break;
        }
        std::size_t t1 = line.find('\t');
        if (t1 == std::string::npos) return false;
        std::string op = line.substr(0, t1), rest = line.substr(t1 + 1);
        if (op == "R") {
            std::size_t t2 = rest.find('\t');
            if (t2 == std::string::npos) return false;
            j.install.emplace_back(rest.substr(0, t2), rest.substr(t2 + 1));
        } else if (op == "D") {
            j.remove.push_back(rest);
        } else {
            return false;
        }
    }
    return complete;
}

// The renames and removals a journal names; each step can be repeated after a kill.
void applyJournal(const std::string& folder, const Journal& j) {
    for (const auto& [staged, final] : j.install) {
        std::string from = join(folder, staged);
        if (exists(from)) rename(from.c_str(), join(folder, final).c_str());
    }
    for (const std::string& r : j.remove)
        unlink(join(folder, r).c_str());
    syncPath(folder, true);
}

// Whether a name is a plain file name of this folder that a journal may carry.
bool journalName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\t\n\r") == std::string::npos && name != "." && name != "..";
}

// Renames so that a ".shp" and its ".shx" follow one another, the ".shp" last: the side files first.
int renameRank(const std::string& name) {
    std::size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == "shx") return 1;
    if (ext == "shp") return 2;
    return 0;
}

} // namespace

std::string util_stagedPath(const std::string& path) {
    std::size_t sep = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    std::string tag = std::string(STAGED_TAG) + std::to_string(getpid());
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep) || dot == sep + 1)
        return path + tag;
    return path.substr(0, dot) + tag + path.substr(dot);
}

std::string util_setGenerationPath(const std::string& base, int k) {
    return generationName(generationBase(base), k);
}

bool util_replaceFileSet(const FileSetChange& c, std::string& why) {
    std::string folder = folderOf(c.base);
    auto discard = [&] {
        for (const auto& [staged, final] : c.install)
            unlink(staged.c_str());
    };
    for (const auto& [staged, final] : c.install)
        if (folderOf(staged) != folder || folderOf(final) != folder || !journalName(nameOf(staged)) ||
            !journalName(nameOf(final))) {
            why = final + ": not a file of " + folder;
            discard();
            return false;
        }
    // The renames must not fail once the journal stands: a folder in the way, or a link into nowhere (not
    // ours to take; writing through it could not be done either), refuses the set now.
    for (const auto& [staged, final] : c.install) {
        struct stat st {};
        bool dangling =
            lstat(final.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(final.c_str(), &st) != 0;
        if (dangling || isFolder(final)) {
            why = final + ": " + std::strerror(dangling ? ENOENT : EISDIR);
            discard();
            return false;
        }
    }
    for (const auto& [staged, final] : c.install)
        if (!syncPath(staged, false)) {
            why = staged + ": " + std::strerror(errno);
            discard();
            return false;
        }
    syncPath(folder, true);
    if (!keepGenerations(c, why)) {
        discard();
        return false;
    }

    // The journal: written whole before the first rename.
    std::vector<std::pair<std::string, std::string>> order = c.install;
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return renameRank(a.second) < renameRank(b.second);
    });
    std::ostringstream text;
    for (const auto& [staged, final] : order)
        text << "R\t" << nameOf(staged) << '\t' << nameOf(final) << '\n';
    for (const std::string& old : c.oldFiles) {
        bool kept = false;
        for (const auto& [staged, final] : c.install)
            kept = kept || final == old;
        if (!kept && journalName(nameOf(old)) && folderOf(old) == folder)
            text << "D\t" << nameOf(old) << '\n';
    }
    text << "end\n";
    std::string pid = std::to_string(getpid());
    std::string journal = c.base + JOURNAL_TAG + pid, part = c.base + JOURNAL_PART_TAG + pid;
    {
        std::FILE* f = std::fopen(part.c_str(), "wb");
        std::string s = text.str();
        bool ok = f && std::fwrite(s.data(), 1, s.size(), f) == s.size();
        ok = f && std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
        if (f) ok = std::fclose(f) == 0 && ok;
        if (!ok || rename(part.c_str(), journal.c_str()) != 0) {
            why = journal + ": " + std::strerror(errno);
            unlink(part.c_str());
            discard();
            return false;
        }
    }
    syncPath(folder, true);
    Journal j;
    if (!readJournal(journal, j)) {
        why = journal + ": cannot be read back";
        unlink(journal.c_str());
        discard();
        return false;
    }
    applyJournal(folder, j);
    unlink(journal.c_str());
    syncPath(folder, true);
    return true;
}

void util_completeFileSets(const std::string& directory) {
    std::string folder = directory.empty() ? std::string(".") : directory;
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
    } else {
        return;
    }
    // Journals first: the staged files they name are complete and go to their final names.
    for (const std::string& n : names) {
        long pid = pidBehind(n, JOURNAL_TAG);
        if (pid < 0 || processAlive(pid)) continue;
        std::string path = join(folder, n);
        Journal j;
        if (readJournal(path, j)) applyJournal(folder, j);
        unlink(path.c_str());
    }
    syncPath(folder, true);
    for (const std::string& n : names) {
        for (const char* tag : {STAGED_TAG, JOURNAL_PART_TAG}) {
            long pid = pidBehind(n, tag);
            if (pid >= 0 && !processAlive(pid)) unlink(join(folder, n).c_str());
        }
    }
    // Generation folders a kill left half built or half dropped, here and in BACKUP.
    auto sweep = [](const std::string& where, const std::vector<std::string>& entries) {
        for (const std::string& n : entries)
            for (const char* tag : {BUILD_TAG, DROP_TAG}) {
                long pid = pidBehind(n, tag);
                if (pid >= 0 && !processAlive(pid) && isFolder(join(where, n))) removeFolder(join(where, n));
            }
    };
    sweep(folder, names);
    std::string backup = join(folder, "BACKUP");
    if (isFolder(backup)) {
        std::vector<std::string> inBackup;
        if (DIR* d = opendir(backup.c_str())) {
            while (dirent* e = readdir(d))
                inBackup.emplace_back(e->d_name);
            closedir(d);
        }
        sweep(backup, inBackup);
    }
}
