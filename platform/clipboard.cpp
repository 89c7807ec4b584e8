#include "platform/clipboard.h"

#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tervalo::platform {

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Writes the text to a tool's input. A tool that ends before it read it all would end the session with
// SIGPIPE: the signal is held back on this thread while it writes, and one that came is taken away unseen.
void writeToProgram(int fd, const std::string& text) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const char* p = text.data();
    std::size_t left = text.size();
    bool broken = false;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            broken = w < 0 && errno == EPIPE;
            break;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (broken && !sigismember(&before, SIGPIPE)) {
        timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Runs the tool with its input from `input` (or /dev/null) and its output into `output` (or /dev/null); the
// error output is dropped. The tools that keep serving the selection stay behind with no pipe of ours open.
int run(const std::vector<const char*>& args, const std::string* input, std::string* output) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (input && pipe2(in, O_CLOEXEC) != 0) return CLIPBOARD_TOOL_FAILED;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        if (input) close(in[0]), close(in[1]);
        return CLIPBOARD_TOOL_FAILED;
    }
    ProgramStart start;
    start.argv.assign(args.begin(), args.end());
    start.input = input ? in[0] : kNullDevice;
    start.output = output ? out[1] : kNullDevice;
    start.error = kNullDevice;
    int pid = -1;
    int rc = startProgram(start, pid);
    if (input) close(in[0]);
    if (output) close(out[1]);
    if (rc == 0 && input) writeToProgram(in[1], *input);
    if (input) close(in[1]);
    if (rc == 0 && output) {
        char buffer[4096];
        for (;;) {
            ssize_t r = read(out[0], buffer, sizeof buffer);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            output->append(buffer, static_cast<std::size_t>(r));
        }
    }
    if (output) close(out[0]);
    if (rc != 0) return rc == ENOENT ? CLIPBOARD_NO_TOOL : CLIPBOARD_TOOL_FAILED;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return CLIPBOARD_TOOL_FAILED;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CLIPBOARD_OK : CLIPBOARD_TOOL_FAILED;
}

} // namespace

const char* clipboardTool() {
    if (set("WAYLAND_DISPLAY")) return "wl-copy";
    if (set("DISPLAY")) return "xclip";
    return nullptr;
}

int clipboardPutText(const std::string& text) {
    const char* tool = clipboardTool();
    if (!tool) return CLIPBOARD_NO_DISPLAY;
    if (set("WAYLAND_DISPLAY")) return run({"wl-copy", "--type", "text/plain;charset=utf-8"}, &text, nullptr);
    return run({"xclip", "-selection", "clipboard", "-in"}, &text, nullptr);
}

int clipboardGetText(std::string& text) {
    text.clear();
    const char* tool = clipboardTool();
    if (!tool) return CLIPBOARD_NO_DISPLAY;
    int rc = set("WAYLAND_DISPLAY")
                 ? run({"wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"}, nullptr, &text)
                 : run({"xclip", "-selection", "clipboard", "-out"}, nullptr, &text);
    // An empty clipboard is no failure: both tools end with 1 when the clipboard holds no text.
    if (rc == CLIPBOARD_TOOL_FAILED && text.empty()) return CLIPBOARD_OK;
    return rc;
}

bool clipboardHasTargets() {
    return !set("WAYLAND_DISPLAY") && set("DISPLAY");
}

int clipboardOffer(const std::string& program, const std::string& encoded) {
    if (!clipboardHasTargets()) return CLIPBOARD_NO_DISPLAY;
    return run({program.c_str()}, &encoded, nullptr);
}

int clipboardTargets(std::vector<std::string>& targets) {
    targets.clear();
    if (!clipboardHasTargets()) return CLIPBOARD_NO_DISPLAY;
    std::string list;
    int rc = run({"xclip", "-selection", "clipboard", "-out", "-target", "TARGETS"}, nullptr, &list);
    // xclip ends with 1 when nobody holds the clipboard: it is empty.
    if (rc == CLIPBOARD_TOOL_FAILED && list.empty()) return CLIPBOARD_OK;
    if (rc != CLIPBOARD_OK) return rc;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t eol = list.find('\n', at);
        if (eol == std::string::npos) eol = list.size();
        std::string t = list.substr(at, eol - at);
        if (!t.empty() && t.back() == '\r') t.pop_back();
        if (!t.empty()) targets.push_back(t);
        at = eol + 1;
    }
    return CLIPBOARD_OK;
}

int clipboardGetTarget(const std::string& target, std::string& data) {
    data.clear();
    if (!clipboardHasTargets()) return CLIPBOARD_NO_DISPLAY;
    return run({"xclip", "-selection", "clipboard", "-out", "-target", target.c_str()}, nullptr, &data);
}

} // namespace tervalo::platform
