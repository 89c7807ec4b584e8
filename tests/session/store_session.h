// One session of the core per test executable for the session commands that touch files: the built plug-ins
// and the session test converters, a fresh work file in a scratch folder (the trash lies beside it), console
// output captured through the output hook, scripts run as sequences.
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

namespace store_session {

using Output = workfile_session::CapturedOutput<>;

inline std::filesystem::path& scratch() {
    static std::filesystem::path dir = tervalotest::programTempFolder("tervalo-sess-", "/tmp");
    return dir;
}

inline WorkFile* session() {
    static WorkFile* root = [] {
        std::filesystem::path wf = scratch() / "session.wfl";
        const char* plugins = std::getenv("TERVALO_PLUGINS");
        std::string list = plugins && *plugins ? plugins : TERVALO_PLUGIN_DIR;
#ifdef SESSION_TEST_PLUGIN_DIR
        list += std::string(":") + SESSION_TEST_PLUGIN_DIR;
#endif
        setenv("TERVALO_PLUGINS", list.c_str(), 1);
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

inline std::string ptr(const void* p) {
    char t[32];
    std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return t;
}

inline DBPlan* makePlan(WorkFile* ctx, int segment, const char* name, int writable = 1) {
    DBSegment* s = DBsegmentFromID(ctx, segment);
    if (!s) s = DBaddSegment(ctx, segment);
    DBPlan* p = DBaddPlan(s, name, 1, 0, 0, 500, 100, 100, (scratch().string() + "/").c_str(), writable, 0, 0,
                          3, "DBB", 0.001);
    if (p) DBmodifySegmentSelectability(p, 1);
    return p;
}

// An object of one string through the given points.
inline DBObject* makeLine(DBPlan* plan, std::initializer_list<std::pair<double, double>> points,
                          std::initializer_list<int16_t> keys = {}) {
    DBObject* o = DBaddObject(plan, keys.size() ? keys.begin() : nullptr, static_cast<int>(keys.size()));
    DBString* s = DBaddString(o, 0, 1, 0);
    int i = 0;
    for (const auto& p : points) {
        double xyz[3] = {p.first, p.second, 0};
        DBaddPointExisting(s, xyz, i++ == 0 ? 3 : 1, 0, 0, 0);
    }
    return o;
}

class SessionTest : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(SYSfindCommand("Echo"), nullptr) << "planverbs was not loaded";
        Output::take();
    }
};

} // namespace store_session
