/*
 * Packs named clipboard formats into one byte string and back, and keeps that string in the file
 * "content" of a per-user folder. Writing and reading both ask for the folder first, so sessions
 * with the same environment and usable folders meet at the same file. Writing encodes into a
 * partial file and renames it into place; reading loads the whole file before decoding it.
 */
#include "platform/clipboard_store.h"

#include "platform/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tervalo::platform {

namespace {

constexpr const char* kMagic = "TERVALO-CLIPBOARD 1\n";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Makes every missing folder of an absolute path, each for this user alone; the ones already there stay as
// they are.
bool makeFolders(const std::string& path) {
    // The search starts at 1 to skip the root slash. "/home/u/.cache" gives "/home", "/home/u"
    // and, once no slash is left, the whole path, because substr with npos takes everything.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    // EEXIST also comes back for a plain file of that name, so only this check proves that the
    // path ends in a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder when missing and accepts it only as a real folder of this user; one left open to others is
// closed to them before anything goes into it.
bool ownFolder(const std::string& dir) {
    return userFolder(dir, true, true) == 0;
}

// A write may take only part of the bytes, so the loop goes on from `done` until all are out.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

std::string clipboardStoreFolder() {
    std::string runtime = env("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, so only an absolute one counts; an
    // unusable runtime folder falls through to the cache.
    if (!runtime.empty() && runtime.front() == '/') {
        std::string dir = runtime + "/tervalo-clipboard";
        if (ownFolder(dir)) return dir;
    }
    std::string cache = env("XDG_CACHE_HOME");
    if (cache.empty() || cache.front() != '/') {
        std::string home = env("HOME");
        if (home.empty() || home.front() != '/') return std::string();
        cache = home + "/.cache";
    }
    // The cache folder named by the environment need not exist yet: it is made as the user's own.
    if (!makeFolders(cache)) return std::string();
    std::string dir = cache + "/tervalo-clipboard";
    return ownFolder(dir) ? dir : std::string();
}

// The length in front lets data hold line breaks or zero bytes unescaped: CF_TEXT with "hi"
// becomes "CF_TEXT 2", a line break, "hi" and a line break.
std::string clipboardStoreEncode(const ClipboardFormats& formats) {
    std::string out = kMagic;
    for (const auto& [name, data] : formats) {
        out += name + " " + std::to_string(data.size()) + "\n";
        out += data;
        out += '\n';
    }
    return out;
}

bool clipboardStoreDecode(const std::string& bytes, ClipboardFormats& formats) {
    formats.clear();
    std::size_t at = std::strlen(kMagic);
    if (bytes.compare(0, at, kMagic) != 0) return false;
    while (at < bytes.size()) {
        std::size_t eol = bytes.find('\n', at);
        if (eol == std::string::npos) return false;
        std::string head = bytes.substr(at, eol - at);
        // The last blank splits the line, so a name may itself contain blanks.
        std::size_t blank = head.rfind(' ');
        if (blank == std::string::npos || blank == 0) return false;
        std::string name = head.substr(0, blank);
        const char* digits = head.c_str() + blank + 1;
        char* end = nullptr;
        errno = 0;
        unsigned long long length = std::strtoull(digits, &end, 10);
        // Bounding the length by the bytes left keeps `to` from overflowing. With 33 bytes and eol
        // at 29, at most 3 pass.
        if (errno || end == digits || *end || length > bytes.size() - eol - 1) return false;
        std::size_t from = eol + 1, to = from + static_cast<std::size_t>(length);
        // A length that uses up all remaining bytes leaves no room for the closing line break and
        // is refused here.
        if (to >= bytes.size() || bytes[to] != '\n') return false;
        formats[name] = bytes.substr(from, static_cast<std::size_t>(length));
        at = to + 1;
    }
    return true;
}

int clipboardStoreWrite(const ClipboardFormats& formats) {
    std::string dir = clipboardStoreFolder();
    if (dir.empty()) return EACCES;
    std::string file = dir + "/content", partial = file + "." + std::to_string(getpid()) + ".part";
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    bool ok = writeAll(fd, clipboardStoreEncode(formats));
    // fsync stands first so that it runs even after a failed write.
    ok = fsync(fd) == 0 && ok;
    // The order matters: close runs in every case, and the rename only when all before it
    // succeeded, so a failure leaves the old content in place.
    if (close(fd) != 0 || !ok || std::rename(partial.c_str(), file.c_str()) != 0) {
        int e = errno ? errno : EIO;
        unlink(partial.c_str());
        return e;
    }
    return 0;
}

int clipboardStoreRead(ClipboardFormats& formats) {
    formats.clear();
    std::string dir = clipboardStoreFolder();
    if (dir.empty()) return EACCES;
    int fd = open((dir + "/content").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t r = read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int e = errno;
            close(fd);
            return e;
        }
        if (r == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(r));
    }
    close(fd);
    return clipboardStoreDecode(bytes, formats) ? 0 : EBADMSG;
}

} // namespace tervalo::platform
