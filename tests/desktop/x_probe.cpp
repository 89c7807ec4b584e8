// A window of the test's own on an X display: it shows a title and writes down, a line each, the text of
// every key it gets, every click of a button with its place in the window, and when it gets the keyboard.
// x_probe <title> <x> <y> <width> <height> <log file>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: x_probe title x y width height log\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x_probe: no display\n");
        return 1;
    }
    std::FILE* log = std::fopen(argv[6], "w");
    if (!log) return 1;
    Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), std::atoi(argv[2]), std::atoi(argv[3]),
                            static_cast<unsigned>(std::atoi(argv[4])),
                            static_cast<unsigned>(std::atoi(argv[5])), 0, 0, WhitePixel(d, DefaultScreen(d)));
    XStoreName(d, w, argv[1]);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<unsigned char*>(argv[1]),
                    static_cast<int>(std::strlen(argv[1])));
    XSelectInput(d, w, KeyPressMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == MapNotify) {
            std::fprintf(log, "shown\n");
        } else if (e.type == KeyPress) {
            char latin[32] = "";
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, latin, sizeof latin - 1, &sym, nullptr);
            // The character of the keysym in UTF-8: Latin-1 keysyms are their code, others 0x1000000 + code.
            unsigned long cp = sym >= 0x20 && sym <= 0xFF        ? sym
                               : (sym & 0xFF000000) == 0x1000000 ? sym & 0xFFFFFF
                                                                 : 0;
            if (!cp) continue;
            char text[8] = "";
            if (cp < 0x80) {
                text[0] = static_cast<char>(cp);
            } else if (cp < 0x800) {
                text[0] = static_cast<char>(0xC0 | (cp >> 6));
                text[1] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                text[0] = static_cast<char>(0xE0 | (cp >> 12));
                text[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text[2] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            std::fprintf(log, "key %s\n", text);
        } else if (e.type == ButtonPress) {
            std::fprintf(log, "click %u at %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y);
        } else if (e.type == FocusIn) {
            std::fprintf(log, "keyboard\n");
        }
        std::fflush(log);
    }
}
