// The windows around the session as scripts reach them, found by title, raised, typed into and clicked: the
// windows of other programs where an X display is set ($DISPLAY), else the windows of the session's screen
// (the workbench page).
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "desktopwindows.h"
#include "screenwindows.h"

namespace {

// The screen's windows, topmost first.
std::vector<std::pair<std::intptr_t, std::string>> windows(IOPipes* pipes) {
    std::vector<std::pair<std::intptr_t, std::string>> out;
    char* text = IOscreenWindows(pipes);
    std::string all = text ? text : "";
    Free(text);
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out.emplace_back(std::strtol(line.c_str(), nullptr, 10), line.substr(tab + 1));
        pos = end + 1;
    }
    return out;
}

// The last window in z-order whose title matches the pattern; `shown` prints every title walked. False when
// none matches.
bool findWindow(WorkFile* ctx, const char* pattern, std::intptr_t& number, bool shown) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    bool found = false;
    for (const auto& [n, title] : windows(pipes)) {
        if (shown) IOwprintf(pipes, "%s\n", title.c_str());
        if (SYSmatch(pattern, title.c_str())) {
            number = n;
            found = true;
        }
    }
    return found;
}

// The same walk over the windows of the X display.
bool findDesktopWindow(WorkFile* ctx, const char* pattern, std::intptr_t& window, bool shown) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    char* text = IOdesktopWindows();
    std::string all = text ? text : "";
    Free(text);
    bool found = false;
    for (std::size_t pos = 0; pos < all.size();) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string title = line.substr(tab + 1);
        if (shown) IOwprintf(pipes, "%s\n", title.c_str());
        if (SYSmatch(pattern, title.c_str())) {
            window = static_cast<std::intptr_t>(std::strtoull(line.c_str(), nullptr, 10));
            found = true;
        }
    }
    return found;
}

} // namespace

// SendChar text: the characters are typed into the screen's field that has the keyboard.
TERVALO_EXPORT CommandResult SendChar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 1;
    if (IOdesktopAvailable()) {
        IOdesktopType(argv[0]);
        return 0;
    }
    IOscreenType(DBgetIOpipes(ctx), argv[0]);
    return 0;
}

// SetWindowState pattern ACTIVE|TOP: ACTIVE brings the window to the front, TOP also gives it the keyboard.
TERVALO_EXPORT CommandResult SetWindowState(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        SYSmessageEx(ctx, "Scriptverbs", 23, MSG_HELP_CONSOLE);
        return 1;
    }
    bool top = false, active = false;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i][0] == '/' ? argv[i] + 1 : argv[i];
        if (SYSstrcasecmp(w, "TOP") == 0) top = true;
        if (SYSstrcasecmp(w, "ACTIVE") == 0) active = true;
    }
    std::intptr_t number = 0;
    if (IOdesktopAvailable()) {
        if (!findDesktopWindow(ctx, argv[0], number, false)) return 1;
        if (active || top) IOdesktopRaise(number, top ? 1 : 0);
        return 0;
    }
    if (!findWindow(ctx, argv[0], number, false)) return 1;
    if (active || top) IOscreenRaise(DBgetIOpipes(ctx), number, top ? 1 : 0);
    return 0;
}

// MouseClick pattern x y: a left click at the fractions x, y (from the top left corner) of the window.
TERVALO_EXPORT CommandResult MouseClick(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) {
        SYSmessageEx(ctx, "Scriptverbs", 17, MSG_HELP_CONSOLE);
        return 1;
    }
    double x = std::atof(argv[1]), y = std::atof(argv[2]);
    std::intptr_t number = 0;
    if (IOdesktopAvailable()) {
        if (!findDesktopWindow(ctx, argv[0], number, true)) return 1;
        return IOdesktopClick(number, x, y) == 0 ? 0 : 1;
    }
    if (!findWindow(ctx, argv[0], number, true)) return 1;
    return IOscreenClick(DBgetIOpipes(ctx), number, x, y) == 0 ? 0 : 1;
}
