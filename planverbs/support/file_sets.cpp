// Whole-set replacement of files that belong together; the design is described in file_sets.h.
#include "support/file_sets.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "system.h"

namespace {

constexpr const char* PRIVATE_PREFIX = ".tervalo-";
constexpr const char* KEPT_PREFIX = "kept~";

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

// A real folder (no link) of this user that group and others may not write.
bool ownFolder(const std::string& path) {
    return SYSuserFolder(path.c_str(), 0) == 0;
}

bool syncPath(const std::string& path, bool folder) {
    int fd = open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// This process's owner tag ("<pid>.<16 hex digits>") and the lock files it holds, one per private folder.
// A forked child is a process of its own: it makes a tag and locks of its own, since an inherited lock
// would be held by its parent as well.
struct Owner {
    std::mutex lock;
    pid_t pid = 0;
    std::string tag;
    std::map<std::string, int> locks; // private folder → descriptor of the flock'ed lock file
    std::atomic<unsigned> sequence{0};

    void refresh() {
        if (pid == getpid()) return;
        for (auto& [folder, fd] : locks)
            close(fd);
        locks.clear();
        pid = getpid();
        unsigned char bytes[8] = {};
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            timespec t{};
            clock_gettime(CLOCK_REALTIME, &t);
            std::uint64_t v =
                static_cast<std::uint64_t>(t.tv_nsec) ^ (static_cast<std::uint64_t>(t.tv_sec) << 20);
            std::memcpy(bytes, &v, sizeof bytes);
        }
        char hex[17];
        for (int i = 0; i < 8; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        tag = std::to_string(pid) + "." + hex;
    }
    // Holds this process's lock in the private folder; false when the lock file cannot be made.
    bool holdLock(const std::string& folder) {
        if (locks.count(folder)) return true;
        // Made under a name that is no owner's and shown under its own only once it is locked: a lock file
        // is never seen unlocked while its owner runs.
        std::string path = join(folder, tag + ".lock"), making = join(folder, "lock~" + tag);
        int fd = open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(making.c_str(), path.c_str()) != 0) {
            close(fd);
            unlink(making.c_str());
            return false;
        }
        locks[folder] = fd;
        return true;
    }
    // Ends this process's ownership in the private folder once nothing of it is left there.
    void releaseLock(const std::string& folder) {
        auto it = locks.find(folder);
        if (it == locks.end()) return;
        unlink(join(folder, tag + ".lock").c_str());
        close(it->second);
        locks.erase(it);
    }
};

Owner& owner() {
    static Owner* o = new Owner();
    return *o;
}

void releaseOwnLock(const std::string& folder) {
    Owner& o = owner();
    std::lock_guard guard(o.lock);
    if (o.pid == getpid()) o.releaseLock(folder);
}

std::string ownerTag() {
    Owner& o = owner();
    std::lock_guard guard(o.lock);
    o.refresh();
    return o.tag;
}

// The tag a name of the private folder begins with ("<pid>.<16 hex>" before "~" or "."), empty for none.
std::string tagOf(const std::string& name) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return {};
    for (std::size_t i = 0; i < dot; ++i)
        if (name[i] < '0' || name[i] > '9') return {};
    if (name.size() < dot + 18) return {};
    for (std::size_t i = dot + 1; i < dot + 17; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return {};
    char after = name[dot + 17];
    if (after != '~' && after != '.') return {};
    return name.substr(0, dot + 17);
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

// Removes a folder this process made (a generation or one being built or dropped): it holds plain files
// only, and only those of this user go. A link of that name goes as a link, never followed.
void removeFolder(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        if (st.st_uid == geteuid()) unlink(folder.c_str());
        return;
    }
    if (st.st_uid != geteuid()) return;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat f {};
            std::string p = join(folder, n);
            if (lstat(p.c_str(), &f) == 0 && !S_ISDIR(f.st_mode) && f.st_uid == geteuid()) unlink(p.c_str());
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
    if (ownFolder(backup)) return join(backup, nameOf(base));
    return join(util_privateFolder(folderOf(base)), nameOf(base));
}

// Makes the old set the newest generation, as a whole, and shifts the older ones. `work` names this run's
// temporary folders in the private folder.
bool keepGenerations(const FileSetChange& c, const std::string& work, std::string& why) {
    if (c.generations <= 0 || c.oldFiles.empty()) return true;
    std::string base = generationBase(c.base);
    std::string build = work + ".build";
    removeFolder(build);
    if (mkdir(build.c_str(), 0700) != 0) {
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
        std::string drop = work + ".drop";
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

struct Step {
    std::string staged, final; // names: the staged one in the private folder, the final one in the folder
    std::string target;        // identity of the file it replaces, "-" for none
    std::string own;           // identity of the staged file
};
struct Removal {
    std::string name, identity;
};
struct Journal {
    std::vector<Step> install;
    std::vector<Removal> remove;
};

constexpr const char* JOURNAL_HEAD = "tervalo file set 2";

// Whether a name is a plain file name that a journal may carry.
bool journalName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\t\n\r") == std::string::npos && name != "." && name != "..";
}

bool readJournal(const std::string& path, Journal& j) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != JOURNAL_HEAD) return false;
    while (std::getline(in, line)) {
        if (line == "end") return true;
        std::vector<std::string> f;
        std::size_t at = 0;
        for (;;) {
            std::size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (f[0] == "R" && f.size() == 5 && journalName(f[1]) && journalName(f[2]))
            j.install.push_back(Step{f[1], f[2], f[3], f[4]});
        else if (f[0] == "D" && f.size() == 3 && journalName(f[1]))
            j.remove.push_back(Removal{f[1], f[2]});
        else
            return false;
    }
    return false; // cut short: never put in place whole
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

// The steps of a journal. A step is done when its target is the staged file already; it is ready when the
// staged file is there as staged and the target is still the file the journal recorded. When any step not
// done is not ready either (another program changed its target, or its staged file is gone), none of the
// remaining steps is done: the set stays as the other program left it, the staged files are kept and
// `notes` says so. False then.
bool applyJournal(const std::string& folder, const std::string& privateFolder, const Journal& j,
                  std::vector<std::string>* notes) {
    std::vector<const Step*> pending;
    std::vector<std::string> changed;
    for (const Step& s : j.install) {
        std::string final = join(folder, s.final), staged = join(privateFolder, s.staged);
        if (util_fileIdentity(final) == s.own) continue;
        pending.push_back(&s);
        if (util_fileIdentity(staged) != s.own || util_fileIdentity(final) != s.target)
            changed.push_back(final);
    }
    if (!changed.empty()) {
        for (const Step* s : pending) {
            std::string staged = join(privateFolder, s->staged);
            std::string kept = join(privateFolder, KEPT_PREFIX + s->staged);
            bool keep = util_fileIdentity(staged) == s->own && rename(staged.c_str(), kept.c_str()) == 0;
            if (notes)
                notes->push_back(
                    "Die Datei " + join(folder, s->final) +
                    " wurde nach dem Abbruch eines Rückschreibens von anderer Seite geändert (" +
                    changed.front() + "): sie bleibt, wie sie ist" +
                    (keep ? "; die zurückgeschriebene Fassung liegt in " + kept : std::string()));
        }
        syncPath(privateFolder, true);
        return false;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Step& s = *pending[i];
        rename(join(privateFolder, s.staged).c_str(), join(folder, s.final).c_str());
        if (i == 0) util_killPoint("rename");
    }
    for (const Removal& r : j.remove) {
        std::string path = join(folder, r.name);
        if (util_fileIdentity(path) == r.identity) unlink(path.c_str());
    }
    syncPath(folder, true);
    return true;
}

void unlinkOwn(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid()) unlink(path.c_str());
}

} // namespace

std::string util_privateFolder(const std::string& directory) {
    return join(directory.empty() ? std::string(".") : directory,
                PRIVATE_PREFIX + std::to_string(static_cast<unsigned long>(geteuid())));
}

bool util_usePrivateFolder(const std::string& directory, bool create, std::string& why) {
    std::string path = util_privateFolder(directory);
    if (create && !exists(path) && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!ownFolder(path)) {
        why = exists(path) ? path + ": kein eigener Ordner dieses Benutzers (Besitzer oder Rechte)"
                           : path + ": " + std::strerror(ENOENT);
        return false;
    }
    return true;
}

std::string util_stagedPath(const std::string& path, std::string* why) {
    std::string folder = folderOf(path), reason;
    if (!util_usePrivateFolder(folder, true, reason)) {
        if (why) *why = reason;
        return {};
    }
    std::string priv = util_privateFolder(folder);
    Owner& o = owner();
    std::lock_guard guard(o.lock);
    o.refresh();
    if (!o.holdLock(priv)) {
        if (why) *why = join(priv, o.tag + ".lock") + ": " + std::strerror(errno);
        return {};
    }
    return join(priv, o.tag + "~" + nameOf(path));
}

std::string util_setGenerationPath(const std::string& base, int k) {
    return generationName(generationBase(base), k);
}

std::string util_fileIdentity(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "-";
    char b[128];
    std::snprintf(b, sizeof b, "%llu:%llu:%lld:%lld", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    return b;
}

void util_killPoint(const char* step) {
    const char* wanted = std::getenv("TERVALO_KILL_AT");
    if (wanted && step && std::strcmp(wanted, step) == 0) raise(SIGKILL);
}

bool util_replaceFileSet(const FileSetChange& c, std::string& why) {
    std::string folder = folderOf(c.base);
    std::string priv = util_privateFolder(folder);
    auto discard = [&] {
        for (const auto& [staged, final] : c.install)
            if (folderOf(staged) == priv) unlinkOwn(staged);
        releaseOwnLock(priv);
    };
    if (!util_usePrivateFolder(folder, true, why)) {
        discard();
        return false;
    }
    for (const auto& [staged, final] : c.install)
        if (folderOf(staged) != priv || folderOf(final) != folder || !journalName(nameOf(staged)) ||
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
    syncPath(priv, true);
    util_killPoint("staged");
    std::string work = join(priv, ownerTag() + "." + std::to_string(owner().sequence++));
    if (!keepGenerations(c, work, why)) {
        discard();
        return false;
    }

    // The journal: written whole before the first rename, with the identity of every file it touches.
    std::vector<std::pair<std::string, std::string>> order = c.install;
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return renameRank(a.second) < renameRank(b.second);
    });
    std::ostringstream text;
    text << JOURNAL_HEAD << '\n';
    Journal j;
    for (const auto& [staged, final] : order) {
        Step s{nameOf(staged), nameOf(final), util_fileIdentity(final), util_fileIdentity(staged)};
        text << "R\t" << s.staged << '\t' << s.final << '\t' << s.target << '\t' << s.own << '\n';
        j.install.push_back(s);
    }
    for (const std::string& old : c.oldFiles) {
        bool kept = false;
        for (const auto& [staged, final] : c.install)
            kept = kept || final == old;
        if (!kept && journalName(nameOf(old)) && folderOf(old) == folder) {
            Removal r{nameOf(old), util_fileIdentity(old)};
            text << "D\t" << r.name << '\t' << r.identity << '\n';
            j.remove.push_back(r);
        }
    }
    text << "end\n";
    std::string journal = work + ".journal", part = work + ".part";
    {
        int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!f && fd >= 0) close(fd);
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
    syncPath(priv, true);
    util_killPoint("journal");
    std::vector<std::string> notes;
    bool done = applyJournal(folder, priv, j, &notes);
    util_killPoint("renamed");
    unlink(journal.c_str());
    syncPath(priv, true);
    releaseOwnLock(priv);
    if (!done) {
        why = notes.empty() ? std::string("changed while it was replaced") : notes.front();
        return false;
    }
    return true;
}

void util_completeFileSets(const std::string& directory, std::vector<std::string>* notes) {
    std::string folder = directory.empty() ? std::string(".") : directory;
    std::string priv = util_privateFolder(folder);
    // Only the private folder as this user made it: never what another user put there or in its place.
    if (!ownFolder(priv)) return;
    std::vector<std::string> names;
    if (DIR* d = opendir(priv.c_str())) {
        while (dirent* e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
    } else {
        return;
    }
    std::sort(names.begin(), names.end());
    std::string mine = ownerTag();
    std::map<std::string, std::vector<std::string>> byTag;
    for (const std::string& n : names) {
        if (std::string tag = tagOf(n); !tag.empty() && tag != mine) byTag[tag].push_back(n);
        // A lock file that a killed process was making (it holds no staged file yet).
        if (n.rfind("lock~", 0) == 0 && n != "lock~" + mine) {
            std::string path = join(priv, n);
            int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkOwn(path);
            if (fd >= 0) close(fd);
        }
    }
    for (const auto& [tag, entries] : byTag) {
        // The owner runs while it holds its lock; a lock file that is gone or can be locked has no owner.
        std::string lockPath = join(priv, tag + ".lock");
        int fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
        }
        // Its journals in the order it wrote them, then everything else it left.
        std::vector<std::pair<unsigned long, std::string>> journals;
        for (const std::string& n : entries) {
            std::size_t at = tag.size() + 1;
            if (n.size() > at + 8 && n[tag.size()] == '.' && n.compare(n.size() - 8, 8, ".journal") == 0)
                journals.emplace_back(std::strtoul(n.c_str() + at, nullptr, 10), n);
        }
        std::sort(journals.begin(), journals.end());
        for (const auto& [sequence, n] : journals) {
            std::string path = join(priv, n);
            struct stat st {};
            Journal j;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                readJournal(path, j))
                applyJournal(folder, priv, j, notes);
        }
        syncPath(folder, true);
        for (const std::string& n : entries) {
            std::string path = join(priv, n);
            if (n != tag + ".lock") removeFolder(path); // a file of this user, or a folder of plain files
        }
        unlinkOwn(lockPath);
        if (fd >= 0) close(fd);
    }
    syncPath(priv, true);
}
