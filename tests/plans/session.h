// One session of the core per test executable: the built plug-ins and the test converter, a fresh work file
// and a fresh plan directory, console output captured through the output hook, scripts run as sequences.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/temp_folder.h"
#include "../common/workfile_session.h"
#include "core.h"

namespace plans_session {

// Every channel goes to the console text: the converters' lines are read there too.
using Output = workfile_session::CapturedOutput<true>;

inline std::filesystem::path& scratch() {
    static std::filesystem::path dir = tervalotest::programTempFolder("tervalo-plans-", "/tmp");
    return dir;
}

inline WorkFile* session() {
    static WorkFile* root = [] {
        std::filesystem::path wf = scratch() / "session.wfl";
        setenv("TERVALO_PLUGINS", (std::string(TERVALO_PLUGIN_DIR) + ":" + TEST_PLUGIN_DIR).c_str(), 1);
        return workfile_session::startSession(wf.string(), &Output::hook);
    }();
    return root;
}

inline CommandResult run(const std::string& script) {
    return SYSdispatchBefehlsSequenzEx(session(), script.c_str(), 0);
}

inline std::string runText(const std::string& script) {
    return workfile_session::resultText(run(script));
}

using tervalotest::readFile;
using tervalotest::writeFile;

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
