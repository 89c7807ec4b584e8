// io_sendMailslot: sends a text to a mailslot, the one-way message box that other programs of an installation
// (a supervisor, a status display) read.
//
// On this platform a mailslot is a Unix datagram socket named after the slot in the mailslot directory: the
// value of TERVALO_MAILSLOTS, else "tervalo/mailslot" in the user's runtime directory (XDG_RUNTIME_DIR), else
// "/tmp/tervalo-mailslot-<uid>". The directory must be the user's own, which no one else may write: in one
// that another user made first (in /tmp anyone may) a message would reach that user's reader, so nothing is
// sent there. A reader binds the socket and receives one datagram per message, the text
// with its terminating NUL, as a Windows mailslot reader receives it. Only the local domain "." (or this
// machine's name) can be reached; a slot name is one plain name, never a path. Sending never waits: a reader
// whose queue is full makes the send fail, as a full mailslot does.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"

namespace spezial::exchange {
namespace {

// The mailslot directory, or "" when it is not the user's own.
std::string mailslotDirectory() {
    std::string dir;
    if (const char* d = std::getenv("TERVALO_MAILSLOTS"); d && *d)
        dir = d;
    else if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        dir = std::string(r) + "/tervalo/mailslot";
    else
        dir = "/tmp/tervalo-mailslot-" + std::to_string(static_cast<unsigned long>(getuid()));
    return SYSuserFolder(dir.c_str()) == 0 ? dir : "";
}

bool isLocalDomain(const std::string& domain) {
    if (domain == "." || SYSstrcasecmp(domain.c_str(), "localhost") == 0) return true;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) return false;
    return SYSstrcasecmp(domain.c_str(), host) == 0;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos;
}

bool startsWithCaseBlind(const char* word, const char* head) {
    return SYSstrncasecmp(word, head, std::strlen(head)) == 0;
}

// Opens a datagram socket connected to the slot; answers -1 with errno set when it cannot be reached.
int mailslotOpen(const std::string& domain, const std::string& name) {
    if (!isLocalDomain(domain)) {
        errno = EHOSTUNREACH;
        return -1;
    }
    if (!isPlainName(name)) {
        errno = EINVAL;
        return -1;
    }
    std::string dir = mailslotDirectory();
    if (dir.empty()) {
        errno = EACCES;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace

CommandResult sendMailslot(int argc, char** argv, WorkFile* ctx) {
    IOPipes* out = DBgetIOpipes(ctx);
    std::string domain = ".", name = "tervalo", text;
    bool help = false;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (startsWithCaseBlind(w, "domain/")) {
            domain = w + 7;
        } else if (startsWithCaseBlind(w, "mailslot/")) {
            name = w + 9;
        } else if (startsWithCaseBlind(w, "/h")) {
            help = true;
        } else {
            if (!text.empty()) text += ' ';
            text += w;
        }
    }
    if (help) {
        IOwprintf(out, "Help\n");
        return 0;
    }
    std::string shown = "\\\\" + domain + "\\mailslot\\" + name;
    int fd = mailslotOpen(domain, name);
    if (fd < 0) {
        IOwprintf(out, "Mailslot konnte nicht verbunden werden %d.\n", errno);
        return 0;
    }
    if (getEcho(ctx) & ECHO_VERBOSE) IOwprintf(out, "%s: %s\n", shown.c_str(), text.c_str());
    ssize_t sent = ::send(fd, text.c_str(), text.size() + 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    int e = errno;
    ::close(fd);
    if (sent == static_cast<ssize_t>(text.size() + 1)) {
        IOwprintf(out, "Nachricht erfolgreich gesendet.\n");
        return 1;
    }
    IOwprintf(out, "Nachricht senden fehlgeschlagen %d.\n", sent < 0 ? e : EMSGSIZE);
    return 0;
}

} // namespace spezial::exchange

TERVALO_EXPORT CommandResult io_sendMailslot(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::sendMailslot(argc, argv, ctx);
}
