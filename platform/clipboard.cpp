#include "platform/clipboard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace tervalo::platform {

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Runs the tool with its input from `input` (or /dev/null) and its output into `output` (or /dev/null); the
// error output is dropped. The tools that keep serving the selection stay behind with no pipe of ours open.
int run(const std::vector<const char*>& args, const std::string* input, std::string* output) {
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (input && pipe2(in, O_CLOEXEC) != 0) return CLIPBOARD_TOOL_FAILED;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        if (input) close(in[0]), close(in[1]);
        return CLIPBOARD_TOOL_FAILED;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input) close(in[0]);
    if (output) close(out[1]);
    if (rc == 0 && input) {
        const char* p = input->data();
        std::size_t left = input->size();
        while (left > 0) {
            ssize_t w = write(in[1], p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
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
