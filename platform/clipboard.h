// The desktop's text clipboard on Linux, through the tools of the display server: wl-copy and wl-paste under
// Wayland (WAYLAND_DISPLAY), xclip under X11 (DISPLAY). Without a display there is no clipboard to reach.
#pragma once

#include <string>
#include <vector>

namespace tervalo::platform {

// The answers of the two calls.
enum ClipboardStatus {
    CLIPBOARD_OK = 0,
    CLIPBOARD_NO_TOOL = 2,      // the display's tool is not installed
    CLIPBOARD_TOOL_FAILED = 5,  // the tool ran and failed (no such selection owner, display refused)
    CLIPBOARD_NO_DISPLAY = 419, // neither WAYLAND_DISPLAY nor DISPLAY is set
};

// The program that writes the clipboard of the current display ("wl-copy", "xclip"), or none without a
// display.
const char* clipboardTool();
// Puts the text on the clipboard.
int clipboardPutText(const std::string& text);
// The clipboard's text; an empty text when it holds none.
int clipboardGetText(std::string& text);

// ---- Several formats at once (X11) ----
// True where the desktop's clipboard is X11's (DISPLAY set, no WAYLAND_DISPLAY): there one copy offers all of
// its formats, each as the targets other programs ask for.
bool clipboardHasTargets();
// Puts a copy of several formats on the clipboard through `program` (tervalo-clipboard, which stays behind
// and serves them); `encoded` is the copy in the clipboard store's layout.
int clipboardOffer(const std::string& program, const std::string& encoded);
// The targets the clipboard's owner offers; none (and CLIPBOARD_OK) when nobody holds the clipboard.
int clipboardTargets(std::vector<std::string>& targets);
// The bytes of one target, as the owner gives them.
int clipboardGetTarget(const std::string& target, std::string& data);

} // namespace tervalo::platform
