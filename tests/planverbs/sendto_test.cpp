// f_SendTo with send-to folders of the test's own: the names in order, earlier folders hiding later ones, and
// the hand-over of a file to a target that copies it (a "drive") and to one that writes its arguments down.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The arguments each run of the recorder got, one run a list: the runs write files of their own beside
// `file` (its name, a dot and the process id).
std::vector<std::vector<std::string>> recorded(const fs::path& file) {
    std::vector<std::vector<std::string>> runs(1);
    std::string bytes, arg;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
        if (e.path().filename().string().rfind(file.filename().string() + ".", 0) == 0)
            bytes += readFile(e.path());
    for (char c : bytes) {
        if (c == '\0') {
            runs.back().push_back(arg);
            arg.clear();
        } else if (c == '\1') {
            runs.emplace_back();
        } else {
            arg += c;
        }
    }
    runs.pop_back();
    return runs;
}

// Names no shell may read, handed to a target whose Exec line is a shell's command line with the file code
// inside its quoted argument (`sh -c "rec %f"`): each arrives as the one argument it is, and none runs a
// command or becomes two words. GLib's launcher (gio launch) gives the same entry the same arguments, but for
// a name with a double quote, which it loses.
TEST_F(SendToTest, AFileNameInAShellLineIsOneArgumentAndNeverACommand) {
    fs::path names = dir / "namen", record = dir / "record", gioRecord = dir / "gio-record";
    fs::create_directories(names);
    // The recorder writes each argument with a NUL behind it, and \1 at the end of its run.
    fs::path rec = dir / "rec";
    writeFile(rec,
              "#!/bin/sh\nout=$1.$$; shift\nfor a; do printf '%s\\0' \"$a\"; done >> \"$out\"\nprintf '\\1' "
              ">> \"$out\"\n");
    fs::permissions(rec, fs::perms::owner_all);
    auto shellEntry = [&](const fs::path& out) {
        return entry("Rekorder", "sh -c \"" + rec.string() + " " + out.string() + " %f\"");
    };
    writeFile(dir / "home/tervalo/sendto/rec.desktop", shellEntry(record));
    writeFile(dir / "gio.desktop", shellEntry(gioRecord));
    const std::vector<std::string> hostile = {
        "a;touch PWN1;b.txt", "$(touch PWN2).txt",    "x\ntouch PWN3\n.txt", "`touch PWN4`.txt",
        "a|touch PWN5.txt",   "a&&touch PWN6.txt",    "Plan A.txt",          "Plan  'A' \"B\".txt",
        "it's.txt",           "'; touch PWN7; '.txt", "$HOME.txt",           "-rf *.txt"};
    std::vector<std::string> paths;
    for (const std::string& n : hostile) {
        writeFile(names / n, "x");
        paths.push_back((names / n).string());
    }
    fs::path cwd = fs::current_path();
    CommandProc sendTo = SYSfindCommand("f_SendTo");
    ASSERT_NE(sendTo, nullptr);
    // The names come as a script's value would, one argument each, line breaks and all; run side by side, as
    // each waits into its next full second.
    std::vector<std::future<CommandResult>> runs;
    for (const std::string& p : paths)
        runs.push_back(std::async(std::launch::async, [&, p] {
            std::string target = "Rekorder", file = p, wait = "WAITTIME/0";
            char* argv[] = {target.data(), file.data(), wait.data()};
            return sendTo(3, argv, ctx);
        }));
    for (auto& r : runs)
        EXPECT_EQ(r.get(), 0);
    auto ours = recorded(record);
    std::multiset<std::vector<std::string>> got(ours.begin(), ours.end()), expected;
    for (const std::string& p : paths)
        expected.insert({p});
    EXPECT_EQ(got, expected);
    // What a name would have made where the target runs (the session's folder) or beside the files.
    auto made = [&] {
        std::string found;
        for (const fs::path& d : {cwd, names, dir})
            for (const auto& e : fs::directory_iterator(d))
                if (e.path().filename().string().rfind("PWN", 0) == 0) found += e.path().string() + " ";
        return found;
    };
    EXPECT_EQ(made(), "");
    if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
    int compared = 0;
    for (const std::string& p : paths) {
        // GLib quotes a name inside a quoted argument in single quotes, which a double quote of the name ends
        // (it comes out without its double quotes): such names are ours alone to get right.
        if (p.find('"') != std::string::npos) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("gio-record.", 0) == 0) fs::remove(e.path());
        std::string quoted = "'";
        for (char c : p)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        if (std::system(
                ("cd '" + dir.string() + "' && gio launch gio.desktop " + quoted + " 2>/dev/null").c_str()) !=
            0)
            continue; // a name GLib's own parser cannot take
        for (int i = 0; i < 100 && recorded(gioRecord).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto theirs = recorded(gioRecord);
        ASSERT_EQ(theirs.size(), 1u) << p;
        EXPECT_EQ(theirs[0], std::vector<std::string>{p}) << "gio launch";
        ++compared;
    }
    EXPECT_GE(compared, 11);
    EXPECT_EQ(made(), "");
}

} // namespace
