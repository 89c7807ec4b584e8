// ShellExec and RegistryValue: real child processes, a stand-in opener on $PATH, a settings file of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "session.h"

using namespace langtest;

namespace {
std::string folder() {
    static std::string d = tempDir("system");
    return d;
}
// Anything that stat can reach counts, folders as well as files.
bool exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}
std::string read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ShellExec, ProcessFormWaitsAndAnswersTheExitCode) {
    // Inside a quoted argument a doubled quote stands for one, so sh receives -c "exit 3". The
    // child's code is answered just with RETURN; WAIT alone gives #0 even though the child failed.
    EXPECT_EQ(call("ShellExec sh \"-c \"\"exit 3\"\"\" PROCESS WAIT RETURN"), "#3");
    EXPECT_EQ(call("ShellExec sh \"-c \"\"exit 3\"\"\" PROCESS WAIT"), "#0");
    // 259 was the "still running" code of the original platform; here it is an exit code like any other.
    EXPECT_EQ(call("ShellExec sh \"-c \"\"exit 2\"\"\" PROCESS WAIT RETURN"), "#2");
    EXPECT_EQ(call("ShellExec PROGRAM/true PROCESS WAIT RETURN"), "#0");
}

TEST(ShellExec, ParametersAreWordsNeverAShellLine) {
    std::string d = folder();
    // Unquoted, the parameters are two words, one ending in "x;touch y" and one in "$(id)". Both
    // must turn up as literal file names. A shell would have split the first at the semicolon and
    // made a file "y" in the working directory.
    std::string line = "ShellExec touch \"\"\"" + d + "/x;touch y\"\" " + d + "/$(id)\" PROCESS WAIT";
    EXPECT_EQ(call(line), "#0");
    EXPECT_TRUE(exists(d + "/x;touch y"));
    EXPECT_FALSE(exists("y"));
    EXPECT_TRUE(exists(d + "/$(id)"));
}

TEST(ShellExec, MissingProgramsAreToldAndFail) {
    EXPECT_EQ(call("ShellExec no-such-program-here PROCESS WAIT"), "#1");
    EXPECT_NE(captured().find("no-such-program-here"), std::string::npos) << captured();
    // PROCESS without a program is an error, while the bare command answers #0.
    EXPECT_EQ(call("ShellExec PROCESS"), "#1");
    EXPECT_EQ(call("ShellExec"), "#0");
}

TEST(ShellExec, DocumentsOpenThroughTheDesktopOpener) {
    std::string d = folder(), bin = d + "/bin";
    mkdir(bin.c_str(), 0755);
    {
        std::ofstream o(bin + "/xdg-open");
        o << "#!/bin/sh\nprintf '%s' \"$1\" > " << d << "/opened.tmp && mv " << d << "/opened.tmp " << d
          << "/opened\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::ofstream(d + "/doc.txt") << "x";
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    EXPECT_EQ(call("ShellExec " + d + "/doc.txt"), "#42");
    // The command does not wait for the opener, so the test polls: 500 times 10 ms, about five
    // seconds at most.
    for (int i = 0; i < 500 && !exists(d + "/opened"); ++i) usleep(10000);
    EXPECT_EQ(read(d + "/opened"), d + "/doc.txt");
    // Two failures are told apart: #2 for a document that does not exist, #31 when the document is
    // there but no opener is on the path.
    EXPECT_EQ(call("ShellExec " + d + "/nothere.txt"), "#2");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(call("ShellExec " + d + "/doc.txt"), "#31");
    EXPECT_NE(captured().find("xdg-open"), std::string::npos) << captured();
    // The checks above are EXPECTs, which carry on after a failure, so the path is put back even
    // then. An ASSERT before this line could leave later tests without their programs.
    setenv("PATH", oldPath.c_str(), 1);
}

class Registry : public ::testing::Test {
  protected:
    // Both tests use the same settings folder, so what the first one wrote is still there for the
    // second. A mkdir on the existing folder just fails without harm.
    void SetUp() override {
        std::string c = folder() + "/config";
        mkdir(c.c_str(), 0755);
        old_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", c.c_str(), 1);
    }
    void TearDown() override {
        // An empty string stands for a variable that was not set, and it is removed again instead
        // of being set to nothing.
        if (old_.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    }
    std::string old_;
};

TEST_F(Registry, WriteReadListAndDelete) {
    // Four backslashes in the source are two in the command line. The listings below show that A
    // and B become keys under Test.
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A Farbe rot"), "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A Farbe"), "rot");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A Farbe WOW64_64"), "rot");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\B Pfad %%HOME%% DATATYPE/REG_EXPAND_SZ"),
              "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A Form eckig"), "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test x ENUM_KEYS"), "A\nB\n");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A x ENUM_VALUES"), "Farbe\nForm\n");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A Farbe DELETE_VALUE"), "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\A x ENUM_VALUES"), "Form\n");
    // For DELETE_KEY the third word names the key to delete below the given path; in the ENUM
    // calls the x merely fills that place.
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test B DELETE_KEY"), "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test x ENUM_KEYS"), "A\n");
    // A key with keys below it stays.
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE Test DELETE_KEY"), "#1");
    // The other hives do not mix with the user's keys.
    EXPECT_EQ(call("RegistryValue HKEY_USERS SOFTWARE\\\\Test\\\\A Form"), "#1");
    EXPECT_EQ(call("RegistryValue HKEY_NOWHERE SOFTWARE\\\\Test\\\\A Form"), "#1");
}

TEST_F(Registry, MissingAndOversizedValues) {
    // The error level outlives a call, so it is set to 0 before each read whose effect on it is
    // checked.
    setErrorLevel(0, root());
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Nothing Farbe"), "#1");
    EXPECT_EQ(getErrorLevel(root()), 1);
    setErrorLevel(0, root());
    // This write creates key D, so the next read fails on the value alone. A missing key answers
    // #1, a missing value #0, and both set the error level to 1.
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\D Da ja"), "#0");
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\D Keiner"), "#0");
    EXPECT_EQ(getErrorLevel(root()), 1);
    setErrorLevel(0, root());
    std::string big(600, 'x');
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\C Gross " + big), "#0");
    // Writing 600 characters succeeds, but reading them back gives #0 and error level 1 instead of
    // a shortened text.
    EXPECT_EQ(call("RegistryValue HKEY_CURRENT_USER SOFTWARE\\\\Test\\\\C Gross"), "#0");
    EXPECT_EQ(getErrorLevel(root()), 1);
}
} // namespace
