// One session for a whole gtest executable, on a work file of its own in the test folder: standard input is
// /dev/null (running out of pushed answers is the end of input), messages are German, and the console output
// of channel 0 is collected in g_out.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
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
        int devnull = open("/dev/null", O_RDONLY);
        ASSERT_GE(devnull, 0);
        dup2(devnull, 0);
        close(devnull);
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

} // namespace workfile_session
