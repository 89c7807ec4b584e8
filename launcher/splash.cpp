#include "splash.h"

#include <unistd.h>

#include <atomic>

#include "core.h"
#include "platform/process.h"

namespace tervalo::launcher {

namespace {
// The splash thread's id, written by the thread itself when it starts; 0 while none runs.
std::atomic<unsigned long> g_splashThread{0};
// Set when the launcher closes the splash, so that a thread that stores its id too late ends by itself.
std::atomic<bool> g_splashClosed{false};
} // namespace

Rect splashWindowRect(int screenWidth, int screenHeight) {
    int x = screenWidth / 2 - 170;
    int y = screenHeight / 2 - 225;
    return Rect{x, y, x + kSplashWidth, y + kSplashHeight};
}

Rect splashSlotRect(int slot, int textWidth, int textHeight) {
    int line = slot / 2;
    int top = line * 21 + 336;
    if (slot % 2 == 0) return Rect{20, top, 20 + textWidth, top + textHeight};
    return Rect{321 - textWidth, top, 321, top + textHeight};
}

void startSplash() {
    g_splashThread = 0;
    g_splashClosed = false;
    platform::startThread(
        []() {
            g_splashThread = SYSgetCurrentThreadId();
            if (isatty(2)) {
                VersionRecord v{};
                IOversion(&v);
                IOpprintf("%s %d.%02d.%d\n", v.product, v.major, v.minor, v.third - 96);
            }
            // The thread lives until the launcher posts its quit.
            if (!g_splashClosed) SYSwaitForQuit();
        },
        20000);
}

void closeSplash() {
    g_splashClosed = true;
    if (unsigned long id = g_splashThread.exchange(0)) SYSpostQuit(id);
}

} // namespace tervalo::launcher
