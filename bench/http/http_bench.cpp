// The peer of the HTTP load test: a session with the core's HTTP server on 127.0.0.1 and three handlers that
// answer a body of the same size: one registered as answering at once, run by the thread that read the
// request (/static), the same handler handed to a worker as every other one is (/handed), and one under the
// core lock, reading a core variable first (/locked). Beside them the system's own file service "/WWW/*"
// (webgate's handler, registered by io_registerHttpService) serves the files of the folder "www" of the
// directory given, where the benchmark puts the file that nginx serves ("static.txt", typed text/plain by
// FTYPES.LOG). It prints "port <n>" and serves until its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core.h"
#include "http.h"

namespace {

std::string g_out;
std::string g_body;

void hook(void*, int, const char* text, std::size_t n) {
    g_out.append(text, n);
}

void answer(HttpConnection* c) {
    const HttpResponseProcedures* a = DBgetServiceProcedures("http")->response;
    a->setContentType(nullptr, c, "text/plain");
    a->sendHeader(nullptr, c, 200, "OK", nullptr);
    a->writeData(nullptr, c->socket, g_body.data(), g_body.size());
}

void staticHandler(HttpConnection* c, HttpRequest*) {
    answer(c);
}

void lockedHandler(HttpConnection* c, HttpRequest*) {
    {
        CoreLock lock;
        char value[64];
        DBgetVariableText(DBsessionRoot(), "Bench.Wert", value, "", 8);
    }
    answer(c);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4096;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    for (std::size_t i = 0; i < size; ++i)
        g_body += static_cast<char>('a' + i % 26);
    IOsetOutputHook(hook, nullptr);
    SessionRecord* s = PelmarPC_Init((dir + "/bench.wfl").c_str(), nullptr, 0, 0);
    if (!s) return 1;
    auto* http = const_cast<ServiceProcedures*>(DBgetServiceProcedures("http"));
    http->registerHandler(s->root, "/static", staticHandler, IOhttpAnswersAtOnce());
    http->registerHandler(s->root, "/handed", staticHandler, nullptr);
    http->registerHandler(s->root, "/locked", lockedHandler, nullptr);
    // wrk's connections all come from 127.0.0.1: the limit per client address would refuse most of them.
    DBsetVariableLong(s->root, "SYSTEM.Http.ConnectionsPerAddress", 0, 8);
    // The header limit of a busy server: its clients send no large headers, and each request clears a pool
    // of this size.
    DBsetVariableLong(s->root, "SYSTEM.Http.HeaderBytes", 16 * 1024, 8);
    http->parameter = SYSstrdup("127.0.0.1:0");
    if (http->start(s->root) != 0) return 1;
    std::filesystem::create_directories(dir + "/param");
    std::ofstream(dir + "/param/FTYPES.LOG") << "html text/html\ntxt text/plain\n";
    for (const std::string& line : {"InitializeParameter PLM$WWW " + dir + "/www",
                                    "InitializeParameter PLM$PARAMETER " + dir + "/param",
                                    std::string("io_registerHttpService WWW_SERVICE")})
        if (CommandResult r = SYSdispatchBefehl(s->root, line.c_str()); r != 0) {
            std::fprintf(stderr, "%s: %ld\n", line.c_str(), static_cast<long>(r));
            return 1;
        }
    std::smatch m;
    if (!std::regex_search(g_out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) return 1;
    std::printf("port %s\n", m[1].str().c_str());
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    PelmarPC_Exit(s, 0);
    return 0;
}
