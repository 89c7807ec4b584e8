// One session for a whole gtest executable, on a work file of its own in the test folder: standard input is
// /dev/null (running out of pushed answers is the end of input), messages are German, and the console output
// of channel 0 is collected in g_out. Below it, what the script sessions of the test fixtures share: their
// start, the output they collect, and a command's result as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "core.h"

namespace workfile_session {

inline std::string g_out;
inline WorkFile* g_root = nullptr;

inline void capture(void*, int channel, const char* text, std::size_t n) {
    if (channel == 0) g_out.append(text, n);
}

class SessionEnvironment : public ::testing::Environment {
  public:
    // `name` names the work file; `prepare` runs in the new session before the output is collected.
    explicit SessionEnvironment(std::string name, std::function<void()> prepare = {})
        : name_(std::move(name)), prepare_(std::move(prepare)) {}

    void SetUp() override {
        std::string base = ::testing::TempDir();
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        path_ = base + "/" + name_ + "-" + std::to_string(getpid()) + ".wfl";
        SYSsetReplaceExpression("____USERINIT_____", "1");
        session_ = PelmarPC_Init(path_.c_str(), nullptr, 0, 0);
        ASSERT_NE(session_, nullptr);
        g_root = session_->root;
        IOpopAllInput(DBgetIOpipes(g_root));
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
        if (prepare_) prepare_();
        IOsetOutputHook(capture, nullptr);
    }
    void TearDown() override {
        IOsetOutputHook(nullptr, nullptr);
        if (session_) PelmarPC_Exit(session_, 0);
        std::remove(path_.c_str());
    }

  private:
    std::string name_;
    std::function<void()> prepare_;
    SessionRecord* session_ = nullptr;
    std::string path_;
};

// The console output of a script session, collected through the output hook: channel 0 in `console`, the
// other channels in `process`; with kEveryChannel every channel in `console`, in the order the lines came.
template <bool kEveryChannel = false> struct CapturedOutput {
    static inline std::mutex lock;
    static inline std::string console, process;
    static void hook(void*, int channel, const char* t, std::size_t n) {
        std::lock_guard g(lock);
        (kEveryChannel || channel == 0 ? console : process).append(t, n);
    }
    static std::string take() {
        std::lock_guard g(lock);
        std::string s = console;
        console.clear();
        return s;
    }
    static std::string takeProcess() {
        std::lock_guard g(lock);
        std::string s = process;
        process.clear();
        return s;
    }
};

// Starts a script session on the work file `path`, its console output going to `hook`. No start-up command
// file: the default one would be looked for in the working directory.
inline WorkFile* startSession(const std::string& path, IOOutputHook hook) {
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(hook, nullptr);
    SessionRecord* s = PelmarPC_Init(path.c_str(), nullptr, 3, 0);
    return s ? s->root : nullptr;
}

// The work file "tervalo-<name>-<pid>.wfl" in the temporary folder, none there yet, removed when the program
// ends; one a program.
inline std::string temporaryWorkFile(const std::string& name) {
    static std::string path;
    std::filesystem::path wf = std::filesystem::temp_directory_path() /
                               ("tervalo-" + name + "-" + std::to_string(getpid()) + ".wfl");
    std::filesystem::remove(wf);
    path = wf.string();
    static const bool removedAtExit = std::atexit([] { std::filesystem::remove(path); }) == 0;
    (void)removedAtExit;
    return path;
}

// A command's result as text (the text freed), "#<number>" for a number.
inline std::string resultText(CommandResult r) {
    if (!CR_isText(r)) return "#" + std::to_string(CR_number(r));
    std::string s = CR_text(r);
    CR_free(r);
    return s;
}

// The same with a number as the raw result value: -1 reads "#65535".
inline std::string rawResultText(CommandResult r) {
    if (!CR_isText(r)) return "#" + std::to_string(r);
    std::string s = CR_text(r);
    CR_free(r);
    return s;
}

} // namespace workfile_session
