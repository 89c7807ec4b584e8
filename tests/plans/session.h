// One session of the core per test executable: the built plug-ins and the test converter, a fresh work file
// and a fresh plan directory, console output captured through the output hook, scripts run as sequences.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "../common/temp_folder.h"
#include "core.h"

namespace plans_session {

struct Output {
    static inline std::mutex lock;
    static inline std::string console;
    static void hook(void*, int, const char* t, std::size_t n) {
        std::lock_guard g(lock);
        console.append(t, n);
    }
    static std::string take() {
        std::lock_guard g(lock);
        std::string s = console;
        console.clear();
        return s;
    }
};

inline std::filesystem::path& scratch() {
    static std::filesystem::path dir = tervalotest::programTempFolder("tervalo-plans-", "/tmp");
    return dir;
}

inline WorkFile* session() {
    static WorkFile* root = [] {
        std::filesystem::path wf = scratch() / "session.wfl";
        setenv("TERVALO_PLUGINS", (std::string(TERVALO_PLUGIN_DIR) + ":" + TEST_PLUGIN_DIR).c_str(), 1);
        SYSsetReplaceExpression("____USERINIT_____", "1");
        IOsetOutputHook(&Output::hook, nullptr);
        SessionRecord* s = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
        return s ? s->root : nullptr;
    }();
    return root;
}

inline CommandResult run(const std::string& script) {
    return SYSdispatchBefehlsSequenzEx(session(), script.c_str(), 0);
}

inline std::string runText(const std::string& script) {
    CommandResult r = run(script);
    if (!CR_isText(r)) return "#" + std::to_string(CR_number(r));
    std::string s = CR_text(r);
    CR_free(r);
    return s;
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The plans of the user segments as "segment:name" words, in walk order.
inline std::string plansOfWorkFile(WorkFile* ctx) {
    std::string out;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= 65001) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            if (!out.empty()) out += " ";
            out += std::to_string(DBidFromSegment(s)) + ":" + ps.name;
        }
    }
    return out;
}

inline DBPlan* planNamed(WorkFile* ctx, const char* name) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            if (SYSstrcasecmp(ps.name, name) == 0) return p;
        }
    return nullptr;
}

class SessionTest : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    std::filesystem::path plans; // the plan directory, "PLM$DBB"
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(DBgetConvertProcedures(ctx, "TST"), nullptr) << "the test converter was not loaded";
        plans = scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(plans);
        DBsetVariableText(ctx, "PLM$DBB", (plans.string() + "/").c_str(), 8);
        Output::take();
    }
    void TearDown() override {
        // Each test starts with an empty work file.
        for (DBSegment* s = DBfirstSegment(ctx); s;) {
            DBSegment* next = DBnextSegment(s);
            if (DBidFromSegment(s) < 65001) DBdeleteSegment(s);
            s = next;
        }
        DBgdvClose(ctx);
    }
};

} // namespace plans_session
