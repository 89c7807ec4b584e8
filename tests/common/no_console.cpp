// Linked into every test executable: its standard input is the empty /dev/null before any test runs. A
// session whose script is used up reads the console; run from a terminal (ctest passes its own standard input
// on), it would wait there for ever instead of reading the end of the input.
#include <fcntl.h>
#include <unistd.h>

namespace {

[[maybe_unused]] const bool kConsoleIsEmpty = [] {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool done = dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    close(fd);
    return done;
}();

} // namespace
