// The splash: the title line on a terminal while the core starts, and the window geometry it keeps.
#pragma once

#include <string>

namespace tervalo::launcher {

struct Rect {
    int left, top, right, bottom;
};

constexpr int kSplashWidth = 341;
constexpr int kSplashHeight = 450;

// Top-left corner of the splash on a screen of the given size.
Rect splashWindowRect(int screenWidth, int screenHeight);
// The rectangle of text slot i (0..9) for a text of the given measured size: even slots left-aligned at
// x = 20, odd slots right-aligned to end at x = 321, on line i / 2 at y = (i / 2) * 21 + 336.
Rect splashSlotRect(int slot, int textWidth, int textHeight);

// Starts the splash thread: on a terminal it writes the title line; without one it shows nothing.
void startSplash();
// Tells the splash thread to quit (if it has stored its id by now) and clears the id.
void closeSplash();

} // namespace tervalo::launcher
