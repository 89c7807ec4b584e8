// Fuzz target of the core's HTTP server: each input is sent as it stands on a fresh connection to the server
// of an in-process session on 127.0.0.1, and the answer read until the server closes or two seconds pass.
// Whatever arrives, the server must answer or close without crashing, and go on serving.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "../../common/temp_folder.h"
#include "core.h"
#include "http.h"

namespace {

std::string g_out;
int g_port = 0;

void hook(void*, int, const char* text, std::size_t n) {
    g_out.append(text, n);
}

void echo(HttpConnection* c, HttpRequest* r) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    char buf[512];
    std::size_t n = r->body && r->body->file ? std::fread(buf, 1, sizeof buf, r->body->file) : 0;
    a->setContentType(nullptr, c, "text/plain");
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeText(nullptr, c->socket, r->path);
    a->writeData(nullptr, c->socket, buf, n);
}

bool start() {
    // The session's folder, removed when the run ends.
    static tervalotest::TempFolder folder("tervalo-httpfuzz.");
    IOsetOutputHook(hook, nullptr);
    SessionRecord* s = PelmarPC_Init((folder.path() + "/fuzz.wfl").c_str(), nullptr, 0, 0);
    if (!s) return false;
    auto* http = const_cast<ServiceProcedures*>(DBgetServiceProcedures("http"));
    if (!http) return false;
    http->registerHandler(s->root, "/echo/*", echo, nullptr);
    http->registerHandler(s->root, "/exact", echo, nullptr);
    http->parameter = SYSstrdup("127.0.0.1:0");
    if (http->start(s->root) != 0) return false;
    std::smatch m;
    if (!std::regex_search(g_out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) return false;
    g_port = std::stoi(m[1]);
    return true;
}

// libFuzzer's timer signal may interrupt a connect that waits on its handshake (a SYN sent again after a
// second): the connection goes on, so it is waited for, not taken for a server that is gone.
bool connectTo(int fd, const sockaddr_in& a) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINTR) return false;
    pollfd w{fd, POLLOUT, 0};
    int n;
    while ((n = poll(&w, 1, 5000)) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    return n > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static bool ready = start();
    if (!ready) std::abort();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(g_port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (!connectTo(fd, a)) std::abort(); // the server is gone
    (void)!send(fd, data, size, MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 2000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
    return 0;
}
