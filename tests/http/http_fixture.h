// A session of the core with its HTTP server on a free port of 127.0.0.1, and small clients for the tests:
// curl for the roads a real client takes, a raw socket for what curl will not send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>

#include "../common/workfile_session.h"
#include "core.h"
#include "http.h"

namespace httptest {

inline std::mutex g_outLock;
inline std::string g_out;

inline void hook(void*, int, const char* text, std::size_t n) {
    std::lock_guard lock(g_outLock);
    g_out.append(text, n);
}

inline std::string takeOutput() {
    std::lock_guard lock(g_outLock);
    std::string s;
    s.swap(g_out);
    return s;
}

struct Server {
    SessionRecord* session = nullptr;
    std::string dir;
    int port = 0;
};

inline Server& server() {
    static Server s;
    return s;
}

inline WorkFile* ctx() {
    return server().session ? server().session->root : nullptr;
}

inline std::string base() {
    return "http://127.0.0.1:" + std::to_string(server().port);
}

// The command's result as text ("#n" for a number).
inline std::string run(const std::string& line) {
    return workfile_session::rawResultText(SYSdispatchBefehl(ctx(), line.c_str()));
}

// Starts the session on a fresh work file and the server with "io_startService http 127.0.0.1:0".
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/tervalo-http.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        server().dir = tmpl;
        IOsetOutputHook(hook, nullptr);
        server().session = PelmarPC_Init((server().dir + "/test.wfl").c_str(), nullptr, 0, 0);
        ASSERT_NE(server().session, nullptr);
        takeOutput();
        std::string started = run("io_startService http 127.0.0.1:0");
        std::string out = takeOutput();
        ASSERT_EQ(started, "#0") << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) << out;
        server().port = std::stoi(m[1]);
        ASSERT_GT(server().port, 0);
    }
    void TearDown() override {
        if (server().session) PelmarPC_Exit(server().session, 0);
        IOsetOutputHook(nullptr, nullptr);
        if (server().dir.rfind("/tmp/tervalo-http.", 0) == 0)
            (void)std::system(("rm -rf '" + server().dir + "'").c_str());
    }
};

// Runs a shell command and answers its standard output.
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// curl with the given options on a path of the server: the status code, a line feed, then the body.
inline std::string curl(const std::string& options, const std::string& path) {
    return shell("curl -s -m 20 -o - -w '\\n%{http_code}' " + options + " '" + base() + path + "' 2>/dev/null");
}

inline std::string statusOf(const std::string& curlOutput) {
    std::size_t nl = curlOutput.rfind('\n');
    return nl == std::string::npos ? curlOutput : curlOutput.substr(nl + 1);
}

inline std::string bodyOf(const std::string& curlOutput) {
    std::size_t nl = curlOutput.rfind('\n');
    return nl == std::string::npos ? "" : curlOutput.substr(0, nl);
}

// A raw connection to the server.
class Raw {
  public:
    // `from`: the local address to connect from (any address of 127.0.0.0/8), else the system's choice.
    explicit Raw(const char* from = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server().port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const std::string& s) {
        return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Everything until the peer closes or `ms` pass without data; `closed` tells which of the two it was.
    std::string receive(int ms = 5000, bool* closed = nullptr) {
        std::string out;
        pollfd p{fd_, POLLIN, 0};
        char buf[4096];
        if (closed) *closed = false;
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    void shutdownWrite() { shutdown(fd_, SHUT_WR); }

  private:
    int fd_ = -1;
};

} // namespace httptest
