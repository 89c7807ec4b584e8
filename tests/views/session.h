// One session of the core per test executable: the plug-ins from TERVALO_PLUGINS, a fresh work file,
// console output captured through the output hook, command scripts run as sequences.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core.h"

namespace testing_session {

struct Output {
    static inline std::mutex lock;
    static inline std::string console, process;
    static void hook(void*, int channel, const char* t, std::size_t n) {
        std::lock_guard g(lock);
        (channel == 0 ? console : process).append(t, n);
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

inline WorkFile* session() {
    static WorkFile* root = [] {
        std::filesystem::path wf =
            std::filesystem::temp_directory_path() / ("tervalo-views-" + std::to_string(getpid()) + ".wfl");
        std::filesystem::remove(wf);
        static std::string path = wf.string();
        std::atexit([] { std::filesystem::remove(path); });
        // No start-up command file: the default one would be looked for in the working directory.
        SYSsetReplaceExpression("____USERINIT_____", "1");
        IOsetOutputHook(&Output::hook, nullptr);
        SessionRecord* s = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
        return s ? s->root : nullptr;
    }();
    return root;
}

// Runs a script (commands, each followed by its answer lines) and answers the last command's result.
inline CommandResult run(const std::string& script) {
    return SYSdispatchBefehlsSequenzEx(session(), script.c_str(), 0);
}

// The last result as a text (freed), or "#<number>".
inline std::string runText(const std::string& script) {
    CommandResult r = run(script);
    if (!CR_isText(r)) return "#" + std::to_string(CR_number(r));
    std::string s = CR_text(r);
    CR_free(r);
    return s;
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
