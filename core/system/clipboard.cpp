// The clipboard replacement: the text ("CF_TEXT") is the desktop's clipboard, reached through the tools of
// the display server (platform/clipboard); every copy also goes whole into the user's clipboard store
// (platform/clipboard_store) with its other formats ("CF_RUZ", "CF_HDROP", "CF_PNG"), so that two sessions
// of one user exchange them. Where there is a display, the store counts only while the desktop still holds
// the text of the same copy: once another program has copied, its text is the clipboard.
//
// On X11 the desktop's clipboard carries every format: a copy is held by tervalo-clipboard, which offers the
// text, the picture (image/png), the dropped files (text/uri-list) and the plan file's path
// (application/x-tervalo-ruz), and a paste reads what the clipboard's owner offers, whoever copied: the
// picture or the file list of another program as such, never as text. "CF_BITMAP" is any picture offered.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include <vector>

#include "basic.h"
#include "platform/clipboard.h"
#include "platform/clipboard_store.h"
#include "platform/path.h"
#include "system.h"
#include "types.h"

namespace {

using tervalo::platform::ClipboardFormats;

bool isText(const std::string& format) {
    return SYSstrcasecmp(format.c_str(), "CF_TEXT") == 0;
}

// A format name: letters, digits and '_' only, kept in capitals.
bool formatName(const char* format, std::string& name) {
    if (!format || !*format || std::strlen(format) > 64) return false;
    name.clear();
    for (const char* p = format; *p; ++p) {
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return true;
}

// The holder of a copy of several formats: beside the executable, else in the build's program folder beside
// the data folder (test programs run from other folders).
std::string ownerProgram() {
    std::string beside = tervalo::platform::executableDirectory() + "/tervalo-clipboard";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    std::string installed = std::string(SYSdataDirectory()) + "/../../bin/tervalo-clipboard";
    return access(installed.c_str(), X_OK) == 0 ? installed : beside;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local paths of a URI list ("file:///a%20b", "file://localhost/x", CRLF or LF after each), one a line;
// other schemes, other hosts and comment lines are passed over.
std::string pathsOfUris(const std::string& list) {
    std::string out;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t eol = list.find('\n', at);
        if (eol == std::string::npos) eol = list.size();
        std::string uri = list.substr(at, eol - at);
        at = eol + 1;
        if (!uri.empty() && uri.back() == '\r') uri.pop_back();
        if (SYSstrncasecmp(uri.c_str(), "file://", 7) != 0) continue;
        std::string rest = uri.substr(7);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) continue;
        std::string host = rest.substr(0, slash);
        if (!host.empty() && SYSstrcasecmp(host.c_str(), "localhost") != 0) continue;
        std::string path;
        for (std::size_t i = slash; i < rest.size(); ++i) {
            int hi = 0, lo = 0;
            if (rest[i] == '%' && i + 2 < rest.size() && (hi = hexDigit(rest[i + 1])) >= 0 &&
                (lo = hexDigit(rest[i + 2])) >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                path += rest[i];
            }
        }
        // A NUL or a line break cannot be part of a name of the list.
        if (path.find_first_of(std::string("\n\0", 2)) != std::string::npos) continue;
        if (!out.empty()) out += '\n';
        out += path;
    }
    return out;
}

// The targets a format is read from, the preferred first.
std::vector<std::string> targetsOf(const std::string& format) {
    if (format == "CF_TEXT")
        return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};
    if (format == "CF_PNG") return {"image/png"};
    if (format == "CF_HDROP") return {"text/uri-list"};
    if (format == "CF_RUZ") return {"application/x-tervalo-ruz"};
    return {};
}

// A format from the owner of the X11 clipboard. False when the clipboard tool cannot be run: the caller goes
// the way of a display without targets.
bool fromTargets(const std::string& format, std::string& data, bool& found) {
    found = false;
    std::vector<std::string> offered;
    if (tervalo::platform::clipboardTargets(offered) != 0) return false;
    auto offers = [&](const std::string& t) {
        for (const std::string& o : offered)
            if (o == t) return true;
        return false;
    };
    if (format == "CF_BITMAP") {
        for (const std::string& o : offered)
            if (SYSstrncasecmp(o.c_str(), "image/", 6) == 0) {
                found = tervalo::platform::clipboardGetTarget(o, data) == 0 && !data.empty();
                return true;
            }
        return true;
    }
    for (const std::string& t : targetsOf(format)) {
        if (!offers(t)) continue;
        if (tervalo::platform::clipboardGetTarget(t, data) != 0) continue;
        if (format == "CF_HDROP") data = pathsOfUris(data);
        found = !data.empty();
        return true;
    }
    return true;
}

void* copyBlock(const std::string& data, std::size_t* length) {
    auto* block = static_cast<char*>(Malloc(data.size() + 1));
    if (!block) return nullptr;
    std::memcpy(block, data.data(), data.size());
    block[data.size()] = 0;
    if (length) *length = data.size();
    return block;
}

} // namespace

int SYSclipboardPut(const char* format, const void* data, std::size_t length) noexcept {
    return SYSclipboardPutFormats(1, &format, &data, &length);
}

int SYSclipboardPutFormats(int count, const char* const* formats, const void* const* data,
                           const std::size_t* lengths) noexcept {
    if (count < 1 || !formats || !data || !lengths) return EINVAL;
    try {
        ClipboardFormats content;
        for (int i = 0; i < count; ++i) {
            std::string name;
            if (!formatName(formats[i], name) || (!data[i] && lengths[i])) return EINVAL;
            content[name] = std::string(static_cast<const char*>(data[i] ? data[i] : ""), lengths[i]);
        }
        auto text = content.find("CF_TEXT");
        if (tervalo::platform::clipboardHasTargets() && (text == content.end() || content.size() > 1)) {
            // A copy of several formats is held by our own program; a text alone by xclip, as any text.
            std::string encoded = tervalo::platform::clipboardStoreEncode(content);
            int rc = tervalo::platform::clipboardOffer(ownerProgram(), encoded);
            if (rc != 0 && text != content.end() && content.size() == 1) return rc;
        } else if (text != content.end()) {
            int rc = tervalo::platform::clipboardPutText(text->second);
            // Text alone is the desktop's or nothing; with other formats the store carries the copy.
            if (rc != 0 && content.size() == 1) return rc;
        }
        return tervalo::platform::clipboardStoreWrite(content);
    } catch (...) {
        return ENOMEM;
    }
}

int SYSclipboardFolder(char* out, std::size_t size) noexcept {
    if (!out || !size) return 1;
    out[0] = '\0';
    try {
        std::string dir = tervalo::platform::clipboardStoreFolder();
        if (dir.empty() || dir.size() >= size) return 1;
        std::memcpy(out, dir.c_str(), dir.size() + 1);
        return 0;
    } catch (...) {
        return 1;
    }
}

void* SYSclipboardGet(const char* format, std::size_t* length) noexcept {
    if (length) *length = 0;
    std::string name;
    if (!formatName(format, name)) return nullptr;
    try {
        if (tervalo::platform::clipboardHasTargets()) {
            std::string data;
            bool found = false;
            if (fromTargets(name, data, found)) return found ? copyBlock(data, length) : nullptr;
        }
        std::string desktop;
        int rc = tervalo::platform::clipboardGetText(desktop);
        if (isText(name)) {
            if (rc != 0) {
                if (length) *length = static_cast<std::size_t>(rc);
                return nullptr;
            }
            return desktop.empty() ? nullptr : copyBlock(desktop, length);
        }
        ClipboardFormats content;
        if (tervalo::platform::clipboardStoreRead(content) != 0) return nullptr;
        // A desktop that holds another text than this copy's has been copied to since.
        if (rc == 0) {
            auto text = content.find("CF_TEXT");
            if (text == content.end() || text->second != desktop) return nullptr;
        }
        auto it = content.find(name);
        return it == content.end() ? nullptr : copyBlock(it->second, length);
    } catch (...) {
        return nullptr;
    }
}
