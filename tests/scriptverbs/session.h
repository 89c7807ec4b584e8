// One session per test executable: a temporary work file, the build tree's plug-ins, captured output.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core.h"
#include "../common/temp_folder.h"
#include "../common/workfile_session.h"

namespace langtest {

inline std::string& captured() {
    static std::string s;
    return s;
}
inline void capture(void*, int, const char* text, std::size_t n) { captured().append(text, n); }

inline WorkFile*& root() {
    static WorkFile* r = nullptr;
    return r;
}

// A fresh folder for each call, removed when the test program ends.
inline std::string tempDir(const char* name) {
    return tervalotest::programTempFolder("tervalo-" + std::string(name) + "-", ::testing::TempDir());
}

class Session : public ::testing::Environment {
  public:
    void SetUp() override {
        // The user's settings folder of the machine is shared by every test process: a new work file would start
        // from a template another test wrote there, and the registry file would mix with theirs.
        setenv("XDG_CONFIG_HOME", tempDir("config").c_str(), 1);
        // The clipboard store of the user lies there: the tests keep one of their own.
        setenv("XDG_RUNTIME_DIR", tempDir("runtime").c_str(), 1);
        std::string wf = tempDir("lang") + "/test.wfl";
        SessionRecord* s = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
        ASSERT_NE(s, nullptr);
        root() = s->root;
    }
};

constexpr const char* kEndOfScript = "__EndOfTestScript__";

// Runs a script through the main loop and answers what it printed.
inline std::string run(const std::string& script) {
    WorkFile* ctx = root();
    IOPipes* pipes = DBgetIOpipes(ctx);
    captured().clear();
    IOsetOutputHook(capture, nullptr);
    IOpushInputToCMD(pipes, IOstringToCmd((script + "\n\033" + kEndOfScript + "\n").c_str()));
    CR_free(SYShauptschleife(ctx, kEndOfScript, nullptr, 0));
    // Whatever a failing script left unread goes with its level.
    IOpopAllInput(pipes);
    IOsetOutputHook(nullptr, nullptr);
    DBclearBreak(ctx, 0xFFFFFFFFu);
    return captured();
}

// Runs one line and answers its result as text ("#n" for a number).
inline std::string call(const std::string& line) {
    captured().clear();
    IOsetOutputHook(capture, nullptr);
    CommandResult r = SYSdispatchBefehl(root(), line.c_str());
    IOsetOutputHook(nullptr, nullptr);
    return workfile_session::resultText(r);
}

} // namespace langtest
