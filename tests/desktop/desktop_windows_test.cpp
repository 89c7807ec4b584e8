// SendChar, SetWindowState and MouseClick on an X display (Xvfb) against windows of the test's own program,
// which write down the keys, the clicks and the keyboard focus they get; without a display the commands stay
// with the session's screen.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../scriptverbs/session.h"

// Starts one Xvfb server for the suite and small probe windows for each test, then runs script
// commands through call and checks their return values, the log file each probe writes and the
// stacking order asked of the server. DISPLAY connects the parts: SetUp sets it, spawned probes
// inherit it, and unsetting it or naming an absent display turns the commands to the session's own
// screen. Since events arrive late, expected log text is awaited with waitFor rather than read
// once.
extern char** environ;

using namespace langtest;
namespace fs = std::filesystem;

namespace {

::testing::Environment* const g_session = ::testing::AddGlobalTestEnvironment(new Session);

// Returns the process id, or -1 when the program cannot be started. argv points into the strings
// of args, which therefore have to outlive the call.
pid_t spawn(const std::vector<std::string>& args, int outFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid) {
    // kill with -1 would signal every process the user may reach, and with 0 the test's own group,
    // so a failed spawn must end here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until the file holds the text (a window's log fills as events arrive).
bool waitFor(const fs::path& p, const std::string& text) {
    // 200 tries 25 ms apart: it gives up after about five seconds.
    for (int i = 0; i < 200; ++i) {
        if (readFile(p).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class DesktopWindows : public ::testing::Test {
  protected:
    static inline pid_t xvfb = -1;
    static inline std::string display;
    static inline std::string dir;
    std::vector<pid_t> probes;

    static void SetUpTestSuite() {
        dir = tempDir("desktop");
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // Xvfb picks a free display number itself and writes it to the pipe once it listens.
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "800x600x24",
                      "-nolisten", "tcp"});
        // The child holds its own copy of the write end. With this one closed, the read below ends
        // if Xvfb exits without a number, instead of blocking for good.
        close(pipeFds[1]);
        ASSERT_GT(xvfb, 0) << "Xvfb cannot be started (package xvfb)";
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        display = ":" + number;
    }
    static void TearDownTestSuite() {
        stop(xvfb);
        unsetenv("DISPLAY");
    }
    void SetUp() override { setenv("DISPLAY", display.c_str(), 1); }
    void TearDown() override {
        for (pid_t p : probes)
            stop(p);
        unsetenv("DISPLAY");
    }
    fs::path window(const std::string& title, int x, int y, int w, int h) {
        fs::path log = fs::path(dir) / (std::to_string(probes.size()) + ".log");
        // Log names start again at 0.log with each test, as probes is new for each, so an old file
        // could satisfy the wait for "shown" before the new window is up.
        fs::remove(log);
        probes.push_back(spawn({X_PROBE, title, std::to_string(x), std::to_string(y), std::to_string(w),
                                std::to_string(h), log.string()}));
        EXPECT_TRUE(waitFor(log, "shown")) << title;
        return log;
    }
    // The titles of the display's top-level windows, bottom first.
    std::vector<std::string> stackingOrder() {
        std::vector<std::string> out;
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return out;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        // XQueryTree already lists the children from bottom to top; windows without a name are
        // left out below.
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned int i = 0; i < n; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) {
                out.emplace_back(name);
                XFree(name);
            }
        }
        if (children) XFree(children);
        XCloseDisplay(d);
        return out;
    }
};

TEST_F(DesktopWindows, SetWindowStateRaisesTheWindowAndGivesItTheKeyboard) {
    fs::path plan = window("Vermessung - Plan 17", 0, 0, 400, 300);
    fs::path notes = window("Notizen", 100, 100, 300, 200);
    ASSERT_EQ(stackingOrder(), (std::vector<std::string>{"Vermessung - Plan 17", "Notizen"}));
    EXPECT_EQ(call("SetWindowState Vermessung* ACTIVE"), "#0");
    EXPECT_EQ(stackingOrder(), (std::vector<std::string>{"Notizen", "Vermessung - Plan 17"}));
    EXPECT_EQ(readFile(plan).find("keyboard"), std::string::npos) << "ACTIVE alone leaves the keyboard";
    EXPECT_EQ(call("SetWindowState Notiz* TOP"), "#0");
    EXPECT_EQ(stackingOrder(), (std::vector<std::string>{"Vermessung - Plan 17", "Notizen"}));
    EXPECT_TRUE(waitFor(notes, "keyboard"));
    EXPECT_EQ(call("SetWindowState Kein*Fenster ACTIVE"), "#1");
    EXPECT_EQ(call("SetWindowState Notizen"), "#1") << "too few arguments";
}

TEST_F(DesktopWindows, SendCharTypesIntoTheWindowWithTheKeyboard) {
    fs::path notes = window("Notizen", 0, 0, 300, 200);
    // Keys go to the window that has the keyboard, so the test waits for it before typing.
    ASSERT_EQ(call("SetWindowState Notizen TOP"), "#0");
    ASSERT_TRUE(waitFor(notes, "keyboard"));
    struct Case {
        const char* text;
        const char* keys; // as the window wrote them down
    } cases[] = {
        {"AB1", "key A\nkey B\nkey 1\n"},
        {"x y", "key x\nkey  \nkey y\n"},
        {"a!?", "key a\nkey !\nkey ?\n"},
        {"ä", "key ä\n"},
    };
    for (const auto& c : cases) {
        // The log grows from case to case. Looking for the former content plus the new keys proves
        // their order and keeps an earlier key from being taken for a new one.
        std::string before = readFile(notes);
        EXPECT_EQ(call(std::string("SendChar \"") + c.text + "\""), "#0") << c.text;
        std::string expected = before + c.keys;
        EXPECT_TRUE(waitFor(notes, expected)) << c.text << "\n" << readFile(notes);
    }
}

TEST_F(DesktopWindows, MouseClickHitsTheFractionsOfTheLowestMatchingWindow) {
    fs::path lower = window("Karte 1", 0, 0, 400, 200);
    fs::path upper = window("Karte 2", 450, 300, 200, 100);
    // The clicks are fractions of the window's size, counted from its own corner: 0.25 of 200 and
    // 0.75 of 100 give 50 75 wherever Karte 2 stands. Karte* fits both windows, and the lower one
    // gets the click.
    struct Case {
        const char* line;
        const fs::path* log;
        const char* click;
    } cases[] = {
        {"MouseClick Karte* 0.5 0.5", &lower, "click 1 at 200 100"},
        {"MouseClick \"Karte 2\" 0.25 0.75", &upper, "click 1 at 50 75"},
        {"MouseClick \"Karte 2\" 0 0", &upper, "click 1 at 0 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.line), "#0") << c.line;
        EXPECT_TRUE(waitFor(*c.log, c.click)) << c.line << "\n" << readFile(*c.log);
    }
    EXPECT_EQ(call("MouseClick Plan* 0.5 0.5"), "#1");
    // Every title walked is printed, topmost first.
    EXPECT_NE(captured().find("Karte 2\nKarte 1\n"), std::string::npos) << captured();
}

TEST_F(DesktopWindows, WithoutADisplayTheSessionsScreenStaysTheTarget) {
    // The window is opened while DISPLAY is still set, since the probe needs it. Its title is that
    // of the session's plan window, so the command would fit either target.
    fs::path plan = window("Planfenster", 0, 0, 200, 200);
    unsetenv("DISPLAY");
    EXPECT_EQ(call("SetWindowState Planfenster ACTIVE"), "#0") << "the screen's plan window";
    EXPECT_EQ(call("SetWindowState Karte* ACTIVE"), "#1");
    setenv("DISPLAY", ":999", 1); // a display that is not there
    EXPECT_EQ(call("SetWindowState Planfenster ACTIVE"), "#0");
    EXPECT_EQ(readFile(plan), "shown\n") << "nothing reached the X window";
}

} // namespace
