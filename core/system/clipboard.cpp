// The clipboard replacement: the text ("CF_TEXT") is the desktop's clipboard, reached through the tools of
// the display server (platform/clipboard); every copy also goes whole into the user's clipboard store
// (platform/clipboard_store) with its other formats ("CF_RUZ", "CF_HDROP", "CF_PNG"), so that two sessions
// of one user exchange them. Where there is a display, the store counts only while the desktop still holds the
// text of the same copy: once another program has copied, its text is the clipboard.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "basic.h"
#include "platform/clipboard.h"
#include "platform/clipboard_store.h"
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
        if (text != content.end()) {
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
