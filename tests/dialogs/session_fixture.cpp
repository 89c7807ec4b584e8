/*
 * Opens one work file session before the first test and closes it after the last, so what a test
 * leaves in the work file is still there for the next one in the same executable. Console text
 * passes through a hook into a buffer that run() empties before and after a command. The other
 * helpers reach the session through session(), which gives null until set-up has succeeded.
 */
#include "session_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../common/workfile_session.h"

namespace dialogs_test {
namespace {
using Output = workfile_session::CapturedOutput<>;
SessionRecord* g_session = nullptr;
std::string g_dir;

class SessionEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/tervalo-dialogs-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        g_dir = pattern;
        // The dialogs must see the end of the console at once, never wait on the terminal.
        ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
        SYSsetReplaceExpression("____USERINIT_____", "1");
        // Hooked in before the session starts, so that output written during its start is caught
        // too.
        IOsetOutputHook(&Output::hook, nullptr);
        g_session = PelmarPC_Init((g_dir + "/test.wfl").c_str(), nullptr, 0, 0);
        ASSERT_NE(g_session, nullptr);
        ASSERT_NE(SYSfindCommand("MakeDialogBox"), nullptr) << "planverbs not loaded";
    }
    void TearDown() override {
        if (g_session) PelmarPC_Exit(g_session, 0);
        g_session = nullptr;
        IOsetOutputHook(nullptr, nullptr);
        std::string cmd = "rm -rf '" + g_dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", g_dir.c_str());
    }
};

// Registered while statics are initialised, before the tests run; the test framework owns the
// environment and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
} // namespace

WorkFile* session() {
    return g_session ? g_session->root : nullptr;
}
IOPipes* pipes() {
    return DBgetIOpipes(session());
}

std::string takeOutput() {
    return Output::take();
}

int run(const std::string& lines, std::string* output) {
    // Drops what earlier calls printed, so that output receives only the text of these lines.
    takeOutput();
    CommandResult r = SYSdispatchBefehlsSequenzEx(session(), lines.c_str(), 0);
    // A text result becomes -1000, so a test expecting 0 or 1 fails on it.
    int n = CR_isText(r) ? -1000 : CR_number(r);
    CR_free(r);
    if (output) *output = takeOutput();
    return n;
}

std::string tempDir(const std::string& name) {
    std::string d = g_dir + "/" + name;
    mkdir(d.c_str(), 0700);
    return d;
}

void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string storedMessage(const char* section, int number) {
    char* t = SYSmessageString(section, number, 0);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

} // namespace dialogs_test
