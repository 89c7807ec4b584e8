// tervalo-clipboard: holds the X11 clipboard for one copy of the system, with every format of it, the way the
// clipboard of the original platform keeps several formats at once. xclip offers one target per run; a copy
// of objects offers its text, its picture, its plan file as a dropped file and the path of that file for the
// system's own paste, so the session starts this program instead.
//
// It reads the copy's formats in the layout of the clipboard store (clipboard_store.h) from its input, takes
// the selection CLIPBOARD and answers once it holds it: exit code 0 (in the background it serves on), 1 when
// it cannot read the formats, 2 without a display, 3 when it could not take the selection. It serves until
// another program takes the selection. Targets by format:
//   CF_TEXT   UTF8_STRING, text/plain;charset=utf-8, text/plain, STRING, TEXT
//   CF_PNG    image/png
//   CF_HDROP  text/uri-list (file URIs, CRLF after each), x-special/gnome-copied-files ("copy" and the URIs)
//   CF_RUZ    application/x-tervalo-ruz (the plan file's path)
// Data larger than one request goes in steps (INCR), as the X clipboard convention asks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/clipboard_store.h"

namespace {

using tervalo::platform::ClipboardFormats;

// Bytes a file URI keeps as they are; every other byte is written as %XX.
std::string fileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

struct Offer {
    Atom type;
    std::string data;
};

// A transfer in steps to one requestor's property.
struct Step {
    Window window;
    Atom property, type;
    const std::string* data;
    std::size_t at;
};

} // namespace

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    ClipboardFormats formats;
    if (!tervalo::platform::clipboardStoreDecode(input, formats)) return 1;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), incr = atom("INCR"),
         utf8 = atom("UTF8_STRING");
    std::map<Atom, Offer> offers;
    if (auto t = formats.find("CF_TEXT"); t != formats.end()) {
        for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
            offers[atom(name)] = {std::strcmp(name, "STRING") == 0 ? XA_STRING : utf8, t->second};
    }
    if (auto p = formats.find("CF_PNG"); p != formats.end() && !p->second.empty())
        offers[atom("image/png")] = {atom("image/png"), p->second};
    if (auto h = formats.find("CF_HDROP"); h != formats.end() && !h->second.empty()) {
        std::string uris, copied = "copy";
        std::size_t at = 0;
        while (at < h->second.size()) {
            std::size_t eol = h->second.find('\n', at);
            if (eol == std::string::npos) eol = h->second.size();
            std::string path = h->second.substr(at, eol - at);
            at = eol + 1;
            if (path.empty()) continue;
            uris += fileUri(path) + "\r\n";
            copied += "\n" + fileUri(path);
        }
        offers[atom("text/uri-list")] = {atom("text/uri-list"), uris};
        offers[atom("x-special/gnome-copied-files")] = {atom("x-special/gnome-copied-files"), copied};
    }
    if (auto r = formats.find("CF_RUZ"); r != formats.end() && !r->second.empty())
        offers[atom("application/x-tervalo-ruz")] = {atom("application/x-tervalo-ruz"), r->second};

    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    // The selection's time stamp: a property change of our own window gives the server's time.
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("tervalo-clipboard"), 17);
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask, &e);
    Time stamp = e.xproperty.time;
    XSetSelectionOwner(d, clipboard, w, stamp);
    if (XGetSelectionOwner(d, clipboard) != w) return 3;
    XSync(d, False);

    // The caller goes on once the selection is held; the copy serves in the background.
    pid_t child = fork();
    if (child < 0) return 3;
    if (child > 0) _exit(0);
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }

    // One request of the server at most, with room for the request's own words.
    std::size_t chunk = static_cast<std::size_t>(XMaxRequestSize(d)) * 4 - 100;
    if (long extended = XExtendedMaxRequestSize(d); extended > 0)
        chunk = std::min<std::size_t>(static_cast<std::size_t>(extended) * 4 - 100, 1u << 20);
    std::vector<Step> steps;
    for (;;) {
        XNextEvent(d, &e);
        if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) break;
        if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                Step& s = steps[i];
                if (s.window != e.xproperty.window || s.property != e.xproperty.atom) continue;
                std::size_t n = std::min(chunk, s.data->size() - s.at);
                XChangeProperty(d, s.window, s.property, s.type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(s.data->data() + s.at),
                                static_cast<int>(n));
                s.at += n;
                // The empty step ends the transfer.
                if (n == 0) {
                    XSelectInput(d, s.window, NoEventMask);
                    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            }
            XFlush(d);
            continue;
        }
        if (e.type != SelectionRequest) continue;
        XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = d;
        answer.requestor = r.requestor;
        answer.selection = r.selection;
        answer.target = r.target;
        answer.time = r.time;
        // An old requestor names no property: the target is the property.
        Atom property = r.property == None ? r.target : r.property;
        answer.property = None;
        if (r.selection == clipboard && r.target == targets) {
            std::vector<Atom> list{targets};
            for (const auto& [target, offer] : offers)
                list.push_back(target);
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()),
                            static_cast<int>(list.size()));
            answer.property = property;
        } else if (auto it = offers.find(r.target); r.selection == clipboard && it != offers.end()) {
            const Offer& o = it->second;
            if (o.data.size() <= chunk) {
                XChangeProperty(d, r.requestor, property, o.type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(o.data.data()),
                                static_cast<int>(o.data.size()));
            } else {
                long size = static_cast<long>(o.data.size());
                XSelectInput(d, r.requestor, PropertyChangeMask);
                XChangeProperty(d, r.requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                steps.push_back({r.requestor, property, o.type, &o.data, 0});
            }
            answer.property = property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(d);
    }
    XCloseDisplay(d);
    return 0;
}
