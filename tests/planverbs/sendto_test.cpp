// f_SendTo with send-to folders of the test's own: the names in order, earlier folders hiding later ones, and
// the hand-over of a file to a target that copies it (a "drive") and to one that writes its arguments down.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "session.h"

using namespace testing_session;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string entry(const std::string& name, const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}

class SendToTest : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = fs::temp_directory_path() / ("tervalo-sendto-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "stick");
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
        fs::path ours = dir / "home/tervalo/sendto", desktop = dir / "home/Thunar/sendto",
                 system = dir / "system/Thunar/sendto";
        writeFile(ours / "stick.desktop", entry("USB-Stick", "cp %f " + (dir / "stick").string() + "/"));
        writeFile(ours / "args.desktop",
                  entry("Argumente", "/bin/sh -c \"printf '%%s\\\\n' \\\"\\$@\\\" > '" +
                                         (dir / "args").string() + "'\" sendto --name=%c %i %F"));
        writeFile(ours / "readme.txt", "no entry");
        writeFile(desktop / "mail.desktop", entry("E-Mail-Empfänger", "true %f"));
        writeFile(desktop / "hidden.desktop", entry("Versteckt", "true %f", "Hidden=true\n"));
        writeFile(desktop / "link.desktop", "[Desktop Entry]\nType=Link\nName=Verknüpfung\nURL=file:///\n");
        // The same file name in a later folder is hidden by the earlier one.
        writeFile(system / "mail.desktop", entry("Alte Post", "true %f"));
        writeFile(system / "zip.desktop", entry("ZIP-komprimierter Ordner", "true %F"));
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SendToTest, TheNamesOfTheTargetsInTheirOrder) {
    EXPECT_EQ(runText("f_SendTo /NAMES\n"),
              "Argumente\nUSB-Stick\nE-Mail-Empfänger\nZIP-komprimierter Ordner");
    setenv("XDG_DATA_HOME", (dir / "nowhere").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "nowhere").c_str(), 1);
    EXPECT_EQ(runText("f_SendTo /NAMES\n"), "");
}

TEST_F(SendToTest, TheFileGoesToTheTargetAsOneArgument) {
    // A name no shell may read: blanks, quotes, a dollar sign and a semicolon.
    fs::path file = dir / "Plan 'A' $HOME; x.txt";
    writeFile(file, "Flurstück 17/3\n");
    EXPECT_EQ(runText("f_SendTo usb-stick \"" + file.string() + "\" WAITTIME/1\n"), "#0");
    EXPECT_EQ(readFile(dir / "stick" / file.filename()), "Flurstück 17/3\n") << "copied within the wait";
    EXPECT_EQ(runText("f_SendTo ARGUMENTE \"" + file.string() + "\" WAITTIME/1\n"), "#0");
    EXPECT_EQ(readFile(dir / "args"), "--name=Argumente\n" + file.string() + "\n");
}

TEST_F(SendToTest, NothingIsHandedOverForAMissingFileOrTarget) {
    struct Case {
        std::string line;
    } cases[] = {
        {"f_SendTo USB-Stick \"" + (dir / "fehlt.txt").string() + "\" WAITTIME/0\n"},
        {"f_SendTo Versteckt \"" + (dir / "home/tervalo/sendto/readme.txt").string() + "\" WAITTIME/0\n"},
        {"f_SendTo Niemand \"" + (dir / "home/tervalo/sendto/readme.txt").string() + "\" WAITTIME/0\n"},
    };
    for (const auto& c : cases) {
        std::time_t before = std::time(nullptr);
        EXPECT_EQ(runText(c.line), "#0") << c.line;
        // WAITTIME/0 still waits until the clock has passed the next full second.
        EXPECT_GT(std::time(nullptr), before) << c.line;
    }
    EXPECT_TRUE(fs::is_empty(dir / "stick"));
    EXPECT_EQ(runText("f_SendTo\n"), "#1");
    EXPECT_EQ(runText("f_SendTo USB-Stick\n"), "#1");
}

} // namespace
