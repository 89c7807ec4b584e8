// The clipboard replacement of 4.122: the text ("CF_TEXT") is the desktop's clipboard, reached through the
// tools of the display server (platform/clipboard); the other formats ("CF_RUZ", "CF_HDROP", "CF_DIB") are
// kept in files of a folder of the user's own under $XDG_RUNTIME_DIR (or MTEMP), so that two sessions of one
// user can exchange them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic.h"
#include "platform/clipboard.h"
#include "system.h"
#include "types.h"

namespace {

bool isText(const char* format) {
    return SYSstrcasecmp(format, "CF_TEXT") == 0;
}

// A format name is a file name of the folder: letters, digits and '_' only.
bool plainFormat(const char* format) {
    if (!format || !*format || std::strlen(format) > 64) return false;
    for (const char* p = format; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
    return true;
}

// The folder of the kept formats, made (mode 0700) when missing; empty when there is none.
std::string folder() {
    std::string base;
    for (const char* name : {"XDG_RUNTIME_DIR", "MTEMP", "TMPDIR"}) {
        if (char* v = SYSgetenv(name)) {
            base = v;
            Free(v);
            if (!base.empty()) break;
        }
    }
    if (base.empty()) base = "/tmp";
    std::string dir = base + "/tervalo-clipboard-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    // Someone else's folder, or a link, is not ours to keep data in.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::string();
    return dir;
}

std::string fileOf(const char* format) {
    std::string dir = folder();
    if (dir.empty()) return dir;
    std::string name = format;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return dir + "/" + name;
}

void* copyBlock(const std::string& data, std::size_t* length) {
    auto* block = static_cast<char*>(Malloc(data.size() + 1));
    if (!block) return nullptr;
    std::memcpy(block, data.data(), data.size());
    block[data.size()] = 0;
    if (length) *length = data.size();
    return block;
}

} // namespace

int SYSclipboardPut(const char* format, const void* data, std::size_t length) noexcept {
    if (!plainFormat(format) || (!data && length)) return EINVAL;
    try {
        std::string bytes(static_cast<const char*>(data ? data : ""), length);
        if (isText(format)) return tervalo::platform::clipboardPutText(bytes);
        std::string file = fileOf(format);
        if (file.empty()) return EACCES;
        std::string partial = file + ".part";
        int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        if (close(fd) != 0 || done != bytes.size() || std::rename(partial.c_str(), file.c_str()) != 0) {
            unlink(partial.c_str());
            return EIO;
        }
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

void* SYSclipboardGet(const char* format, std::size_t* length) noexcept {
    if (length) *length = 0;
    if (!plainFormat(format)) return nullptr;
    try {
        if (isText(format)) {
            std::string text;
            int rc = tervalo::platform::clipboardGetText(text);
            if (rc != 0) {
                if (length) *length = static_cast<std::size_t>(rc);
                return nullptr;
            }
            return text.empty() ? nullptr : copyBlock(text, length);
        }
        std::string file = fileOf(format);
        int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return nullptr;
        std::string bytes;
        char buffer[8192];
        for (;;) {
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(r));
        }
        close(fd);
        return copyBlock(bytes, length);
    } catch (...) {
        return nullptr;
    }
}
