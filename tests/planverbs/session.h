// One session of the core per test executable: the plug-ins from TERVALO_PLUGINS, a fresh work file,
// console output captured through the output hook, command scripts run as sequences.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../common/workfile_session.h"
#include "core.h"

namespace testing_session {

using Output = workfile_session::CapturedOutput<>;

inline WorkFile* session() {
    static WorkFile* root =
        workfile_session::startSession(workfile_session::temporaryWorkFile("session"), &Output::hook);
    return root;
}

// Runs a script (commands, each followed by its answer lines) and answers the last command's result.
inline CommandResult run(const std::string& script) {
    return SYSdispatchBefehlsSequenzEx(session(), script.c_str(), 0);
}

// The last result as a text (freed), or "#<number>".
inline std::string runText(const std::string& script) {
    return workfile_session::resultText(run(script));
}

class SessionTest : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(SYSfindCommand("Echo"), nullptr)
            << "planverbs was not loaded from " << SYSpluginDirectory();
        Output::take();
        Output::takeProcess();
    }
};

} // namespace testing_session
