// The windows of other programs on an X display, reached through Xlib and the X test extension: the keys and
// clicks arrive as the user's own would. Each call opens the display and closes it again, so that a display
// that goes away between two commands costs nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "desktopwindows.h"

namespace {

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The display with the test extension, closed when the holder goes; none without one.
class Connection {
  public:
    Connection() {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return;
        display_ = XOpenDisplay(name);
        if (!display_) return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        // A window that vanishes between two requests must not end the session.
        previous_ = XSetErrorHandler(ignoreErrors);
    }
    ~Connection() {
        if (!display_) return;
        XSync(display_, False);
        XSetErrorHandler(previous_);
        XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

  private:
    Display* display_ = nullptr;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

std::string titleOf(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False), netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8 && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    XTextProperty text{};
    if (XGetWMName(d, w, &text) && text.value) {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(d, &text, &list, &n) >= Success && list && n > 0) title = list[0];
        if (list) XFreeStringList(list);
        XFree(text.value);
    }
    return title;
}

bool hasTitle(Display* d, Window w) {
    XTextProperty text{};
    bool has = XGetWMName(d, w, &text) && text.value;
    if (text.value) XFree(text.value);
    return has;
}

// The client window of a top-level window: itself when it carries a title, else the first child that does
// (a window manager's frame holds the program's window).
Window clientOf(Display* d, Window w, int depth = 0) {
    if (hasTitle(d, w)) return w;
    if (depth >= 2) return None;
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == None; ++i)
            found = clientOf(d, children[i], depth + 1);
        if (children) XFree(children);
    }
    return found;
}

// The shown top-level windows with a title, bottom first, as the stacking order has them.
std::vector<std::pair<Window, std::string>> stacking(Display* d) {
    std::vector<std::pair<Window, std::string>> out;
    Window root = DefaultRootWindow(d), parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        Window client = clientOf(d, children[i]);
        if (client == None) continue;
        out.emplace_back(client, titleOf(d, client));
    }
    if (children) XFree(children);
    return out;
}

// The top-level window (a direct child of the root) that holds a window.
Window topLevelOf(Display* d, Window w) {
    for (int guard = 0; guard < 32; ++guard) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return None;
        if (children) XFree(children);
        if (parent == root || parent == None) return w;
        w = parent;
    }
    return None;
}

bool isShownWindow(Display* d, Window w) {
    for (const auto& [client, title] : stacking(d))
        if (client == w) return true;
    return false;
}

// Presses and releases the key of a keysym, with Shift when asked. A keysym no key gives is put on a spare
// key (one without symbols) and stays there: a program reads the key's symbol when the event arrives, which
// may be after this call, so the key is not taken back. When no spare key is left the highest key is taken.
void typeKeysym(Display* d, KeySym sym, bool shift) {
    KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) {
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(d, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        if (!map) return;
        KeyCode spare = static_cast<KeyCode>(maxCode);
        for (int k = maxCode; k >= minCode; --k) {
            bool empty = true;
            for (int j = 0; j < perCode; ++j)
                empty = empty && map[(k - minCode) * perCode + j] == NoSymbol;
            if (empty) {
                spare = static_cast<KeyCode>(k);
                break;
            }
        }
        XFree(map);
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, spare, 2, both, 1);
        XSync(d, False);
        code = spare;
        shift = false;
    } else if (!shift) {
        // A character on the shifted level of its key ("!" or "?") needs Shift as a user would hold it.
        shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    }
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift && shiftCode) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift && shiftCode) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
}

// The next code point of a UTF-8 text; a broken byte stands for itself.
unsigned long nextCodePoint(const unsigned char*& p) {
    unsigned long c = *p++;
    int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c < 0x80 || !more) return c;
    unsigned long cp = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if ((*p & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

KeySym keysymOf(unsigned long cp) {
    switch (cp) {
    case '\n':
        return XK_Return;
    case '\t':
        return XK_Tab;
    case '\b':
        return XK_BackSpace;
    case 0x1B:
        return XK_Escape;
    default:
        break;
    }
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x1000000 + cp);
}

} // namespace

int IOdesktopAvailable() noexcept {
    Connection c;
    return c.get() ? 1 : 0;
}

char* IOdesktopWindows() noexcept {
    try {
        Connection c;
        if (!c.get()) return nullptr;
        auto windows = stacking(c.get());
        std::string out;
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            out += std::to_string(static_cast<unsigned long>(it->first)) + "\t" + it->second + "\n";
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

int IOdesktopRaise(std::intptr_t window, int activate) noexcept {
    try {
        Connection c;
        Display* d = c.get();
        Window w = static_cast<Window>(window);
        if (!d || !isShownWindow(d, w)) return 1;
        Window top = topLevelOf(d, w);
        XRaiseWindow(d, top != None ? top : w);
        if (activate) {
            // A window manager hands the keyboard over when asked through the root; without one it is set
            // here.
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        XSync(d, False);
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdesktopType(const char* text) noexcept {
    try {
        Connection c;
        Display* d = c.get();
        if (!d) return 1;
        if (!text) return 0;
        for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
            unsigned long cp = nextCodePoint(p);
            bool upper = cp >= 'A' && cp <= 'Z';
            // Upper-case letters are typed as their key with Shift held.
            typeKeysym(d, upper ? static_cast<KeySym>(cp + 32) : keysymOf(cp), upper);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdesktopClick(std::intptr_t window, double xFraction, double yFraction) noexcept {
    try {
        Connection c;
        Display* d = c.get();
        Window w = static_cast<Window>(window);
        if (!d || !isShownWindow(d, w)) return 1;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, w, &a)) return 1;
        int left = 0, top = 0;
        Window child = None;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &left, &top, &child);
        int x = static_cast<int>(left + a.width * xFraction),
            y = static_cast<int>(top + a.height * yFraction);
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        return 0;
    } catch (...) {
        return 1;
    }
}
