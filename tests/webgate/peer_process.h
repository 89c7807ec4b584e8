// The Python peer of peer_server.py as a child process of a test suite: started once, its port read from the
// first line it prints, stopped when the suite ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace peertest {

struct PeerProcess {
    pid_t pid = -1;
    int port = 0;
    // False when the peer did not start or printed no port.
    bool start(const char* script) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/python3", "python3", script, nullptr);
            _exit(127);
        }
        close(out[1]);
        // The port line may come in more than one write: read up to its line end.
        std::string line;
        char ch = 0;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        port = std::atoi(line.c_str());
        return port > 0;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

} // namespace peertest
