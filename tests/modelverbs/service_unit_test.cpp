// The service installer: the systemd user unit and its start-up file as written, checked by systemd's own
// verifier; a second installation of the same name is refused, the deletion removes both files, and the
// unit's start line really runs a session that reads the start-up file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "session.h"

using namespace plans_session;

namespace {

// Points XDG_CONFIG_HOME at a folder below plans, so that installing and deleting services does
// not touch the units of the user who runs the tests.
class ServiceUnit : public SessionTest {
  protected:
    std::filesystem::path config, runtime;
    // An empty string stands both for a variable that was not set and for one set to nothing;
    // TearDown removes the variable in either case.
    std::string oldConfig;
    void SetUp() override {
        SessionTest::SetUp();
        const char* c = std::getenv("XDG_CONFIG_HOME");
        oldConfig = c ? c : "";
        config = plans / "config";
        runtime = plans / "runtime";
        std::filesystem::create_directories(runtime);
        // A runtime directory must belong to its user alone, so the rights of group and others are
        // taken away before systemd's verifier is given this folder.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        Output::take();
    }
    // The environment belongs to the whole process and outlives the fixture, so the old value is
    // put back before the base class cleans up.
    void TearDown() override {
        if (oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        SessionTest::TearDown();
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison and not as an exception.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path unit(const std::string& name) {
        return config / "systemd" / "user" / ("TervaloService" + name + ".service");
    }
    std::filesystem::path startFile(const std::string& name) {
        return config / "tervalo" / "services" / ("TervaloService" + name + ".cmd");
    }
};

TEST_F(ServiceUnit, AUserUnitIsWrittenVerifiedRefusedTwiceAndDeleted) {
    // The command gets a backslash and an n as two characters, and the installer turns them into a
    // line break. It also ends the last line, as the comparison with the start-up file shows; the
    // percent sign stays single there.
    EXPECT_EQ(run("io_InstallAsService NAME/Karte WORKFILE/karte.wfl \"EXEC/Echo eins\\nEcho zwei 100%\""),
              0);
    std::string out = Output::take();
    EXPECT_NE(out.find(" Service TervaloServiceKarte installed\n"), std::string::npos) << out;
    ASSERT_TRUE(std::filesystem::exists(unit("Karte"))) << out;
    EXPECT_EQ(read(startFile("Karte")), "Echo eins\nEcho zwei 100%\n");
    std::string text = read(unit("Karte"));
    EXPECT_NE(text.find("Description=TervaloServiceKarte\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WantedBy=default.target\n"), std::string::npos) << text;
    // The relative work file name must appear as an absolute path, since a service does not start
    // in the directory from which it was installed.
    EXPECT_NE(text.find((std::filesystem::current_path() / "karte.wfl").string()), std::string::npos) << text;
    // Where systemd-analyze is not installed this check is left out and the rest of the test still
    // runs.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
        // The verifier's output goes to a file so that a failure can show its reasons; the exit
        // code alone would not tell what is wrong with the unit.
        std::string verify = "XDG_RUNTIME_DIR='" + runtime.string() + "' systemd-analyze --user verify '" +
                             unit("Karte").string() + "' >'" + (plans / "verify.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(verify.c_str()), 0) << read(plans / "verify.txt");
    }
    // The same name again: refused with the error code, the files stay as they were.
    EXPECT_EQ(run("io_InstallAsService NAME/Karte \"EXEC/Echo drei\""), 0);
    // A refused installation still returns 0 from run, so the printed text is what tells it apart.
    // Code 17 is EEXIST on Linux.
    EXPECT_NE(Output::take().find("Failed to create service TervaloServiceKarte, error code = 17"),
              std::string::npos);
    EXPECT_EQ(read(startFile("Karte")), "Echo eins\nEcho zwei 100%\n");
    EXPECT_EQ(run("io_DeleteService NAME/Karte"), 0);
    EXPECT_NE(Output::take().find("Service deleted successfully\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(unit("Karte")));
    EXPECT_FALSE(std::filesystem::exists(startFile("Karte")));
    // Unlike the refused installation, deleting a service that is gone returns 1. The 2 in the
    // message is ENOENT, no such file.
    EXPECT_EQ(run("io_DeleteService NAME/Karte"), 1);
    EXPECT_NE(Output::take().find("OpenService failed (2)\n"), std::string::npos);
}

TEST_F(ServiceUnit, DefaultsNameTheTestServiceWithTheTwoScriptCalls) {
    // Without arguments the name becomes TEST and the start-up file gets two default lines. The
    // service is deleted again at the end under the same default name.
    EXPECT_EQ(run("io_InstallAsService"), 0);
    EXPECT_EQ(read(startFile("TEST")), "@Loadall\n@startwebLocal\n");
    EXPECT_NE(read(unit("TEST")).find("/MAIN_5\""), std::string::npos);
    EXPECT_EQ(run("io_DeleteService"), 0);
}

// The unit's start line as systemd runs it (its "$$" and "%%" written once), with the program in place of
// this test: the session reads the start-up file, which ends it, and that ends the service.
TEST_F(ServiceUnit, TheStartLineRunsASessionOnTheStartUpFile) {
    // Goes two levels up from the plugin folder and down into bin: /x/lib/plugins leads to /x/bin.
    // A trailing slash in the macro would count as one of the two levels.
    std::filesystem::path program =
        std::filesystem::path(TERVALO_PLUGIN_DIR).parent_path().parent_path() / "bin" / "tervalodorvelian";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program;
    EXPECT_EQ(run("io_InstallAsService NAME/Lauf \"WORKFILE/" + (plans / "dienst.wfl").string() +
                  "\" \"EXEC/Echo Dienst gestartet\\nExitWithoutSave\\nj\""),
              0);
    std::string text = read(unit("Lauf"));
    std::size_t at = text.find("ExecStart=");
    ASSERT_NE(at, std::string::npos) << text;
    // "ExecStart=" is ten characters long, so the command begins at at + 10 and its length is the
    // position of the line break less at and those ten.
    std::string line = text.substr(at + 10, text.find('\n', at) - at - 10);
    // Takes one character out of each doubled pair, because the shell below does not undo
    // systemd's escaping. The search restarts at the front after each removal, so a longer run
    // also shrinks to a single character.
    for (const char* twice : {"$$", "%%"})
        for (std::size_t k; (k = line.find(twice)) != std::string::npos;)
            line.erase(k, 1);
    char self[4096] = "";
    // readlink writes no terminating zero and returns the length, so the path is built from n and
    // not from the buffer as a C string.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The installer wrote the path of the running executable, which is this test. Unless it is
    // replaced by the program, the start line would run the tests again.
    std::size_t p = line.find(std::string(self, static_cast<std::size_t>(n)));
    ASSERT_NE(p, std::string::npos) << line;
    line.replace(p, static_cast<std::size_t>(n), program.string());
    std::filesystem::path log = plans / "service.log";
    // The time limit keeps a session that does not end from blocking the test: after 60 seconds
    // timeout stops it and returns 124, which fails the check for 0.
    std::string shell = "cd '" + plans.string() + "' && TERVALO_PLUGINS='" + std::string(TERVALO_PLUGIN_DIR) +
                        "' timeout 60 " + line + " >'" + log.string() + "' 2>&1";
    EXPECT_EQ(std::system(shell.c_str()), 0) << line << "\n" << read(log);
    EXPECT_NE(read(log).find("Dienst gestartet"), std::string::npos) << read(log);
    EXPECT_EQ(run("io_DeleteService NAME/Lauf"), 0);
}

} // namespace
