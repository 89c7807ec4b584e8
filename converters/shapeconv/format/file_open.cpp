/*
 * Opens a path with open() and gives it to stdio only after fstat() has shown a regular file, so
 * the check holds for the very object the stream reads or writes. A failure returns null with
 * errno set, and the optional flag tells a wrong kind of file from other errors. The second
 * function asks the same question by name, without opening.
 */
#include "file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tervalo::converters::shapeconv::format {

std::FILE* fopenRegular(const std::string& path, const char* mode, bool* notRegular) {
    if (notRegular) *notRegular = false;
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode[0]) {
    case 'r':
        flags |= plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // O_TRUNC on something that is not a regular file is refused below before anything is written; opening a
    // FIFO without a waiting writer (or reader) does not block with O_NONBLOCK.
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // Under O_NONBLOCK a FIFO without a reader gives ENXIO when opened for writing; a folder
        // gives EISDIR.
        if (errno == ENXIO || errno == EISDIR) {
            if (notRegular) *notRegular = true;
            errno = EINVAL;
        }
        return nullptr;
    }
    struct stat st {};
    // A folder opened for reading gets past open(), so it is caught here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular) *notRegular = true;
        errno = EINVAL;
        return nullptr;
    }
    int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        // close() may change errno, so fdopen's reason is kept across it.
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

bool existsButNotRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace tervalo::converters::shapeconv::format
