// Message boxes, the information box, the busy box, the tool-bar image source and the menu repeat.
//
// Headless back end: every box is kept as a model and shown as text on the session console when it is
// shown or changed while visible. A message box answers its first button (Windows numbering).
//
// Information box states: none -> created (SYSinformationBox, hidden) -> shown <-> hidden; hiding closes it.
// Busy box states: none -> created (SYSbusyBox) -> shown <-> closed.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "internal/workbench.h"
#include "io.h"
#include "system.h"

namespace {
// Guards every global below. It is not recursive, so a function that holds it must not call
// another one here that locks it.
std::mutex g_boxLock;

// Once the box is created or its text set, rows holds exactly lines entries, blank ones included.
// Size and defaults outlive closing, so a box shown again without being created takes the last
// size.
struct InformationBox {
    bool exists = false;
    bool shown = false;
    int lines = 3;
    int columns = 40;
    std::string title;
    std::vector<std::string> rows;
} g_info;

struct BusyBox {
    bool exists = false;
    bool shown = false;
    std::string text;
} g_busy;

// The message boxes shown lately, for the workbench page (newest last).
struct MessageBox {
    // Counted up from 1 and not reused when old entries drop out, so 0 is free to mean no box.
    unsigned long serial;
    std::string title, text;
    uint32_t style;
};
std::vector<MessageBox> g_messageBoxes;
unsigned long g_messageBoxSerial = 0;

// Owned here: a malloc block or null, released when the next source replaces it.
char* g_imageSource = nullptr;
std::string g_menuCommand;

// The answer of a box: its first button.
int firstButton(uint32_t style) {
    switch (style & 0xF) {
    case 0x1:
        return 1; // OK, Cancel
    case 0x2:
        return 3; // Abort, Retry, Ignore
    case 0x3:
        return 6; // Yes, No, Cancel
    case 0x4:
        return 6; // Yes, No
    case 0x5:
        return 4; // Retry, Ignore
    case 0x6:
        return 2; // Cancel, Try again, Continue
    case 0xE:
        return 8; // Close
    default:
        return 1; // OK
    }
}

// The caller holds g_boxLock; locking here again would deadlock. The whole box is written anew on
// each call, blank rows too, because a text console cannot change lines already printed.
void showInfoLocked(WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx ? ctx : DBsessionRoot());
    std::string out = "[Info";
    if (!g_info.title.empty()) out += ": " + g_info.title;
    out += "]\n";
    for (const auto& r : g_info.rows)
        out += r + "\n";
    IOputs(pipes, out.c_str());
    tervalo::core::screenChanged();
}

// The limit counts bytes, not characters. A plain substr could split a multi-byte UTF-8 character
// at the end, so the length is then set to what SYSutf8Truncate returns. A limit of zero or less
// leaves the text whole.
std::string cut(const std::string& s, int columns) {
    if (columns <= 0 || s.size() <= static_cast<std::size_t>(columns)) return s;
    std::string c = s.substr(0, static_cast<std::size_t>(columns));
    c.resize(SYSutf8Truncate(c.data(), c.size() + 1));
    return c;
}
} // namespace

// Does not wait for the user: it writes the text, records the box and returns the answer
// firstButton derives from the style. A failure on the way answers 1.
int IOinformation(IOPipes* pipes, const char* text, const char* title, uint32_t style, const char* help,
                  int owner) noexcept {
    (void)help;
    (void)owner;
    try {
        std::string out = "[";
        // The console falls back to "Info" for a null or empty title, while the record below keeps
        // the title empty.
        out += (title && *title) ? title : "Info";
        out += "]\n";
        out += text ? text : "";
        // Adds a newline only where one is missing: "Done" gains one, "Done\n" and a null text do
        // not.
        if (out.empty() || out.back() != '\n') out += '\n';
        IOputs(pipes ? pipes : DBgetIOpipes(DBsessionRoot()), out.c_str());
        {
            // Taken only after the text is written, so that output does not run under the lock.
            std::lock_guard lock(g_boxLock);
            g_messageBoxes.push_back({++g_messageBoxSerial, title ? title : "", text ? text : "", style});
            // Keeps the last eight: the ninth box pushes out serial 1 and leaves 2 to 9.
            if (g_messageBoxes.size() > 8) g_messageBoxes.erase(g_messageBoxes.begin());
        }
        tervalo::core::screenChanged();
        return firstButton(style);
    } catch (...) {
        return 1;
    }
}

// Creates the box hidden with blank rows. A title set beforehand stays, since only hiding clears
// it. Sizes of zero or less become 3 lines and 40 columns.
int SYSinformationBox(WorkFile* ctx, int lines, int columns) noexcept {
    (void)ctx;
    std::lock_guard lock(g_boxLock);
    g_info.exists = true;
    g_info.shown = false;
    g_info.lines = lines > 0 ? lines : 3;
    g_info.columns = columns > 0 ? columns : 40;
    g_info.rows.assign(static_cast<std::size_t>(g_info.lines), std::string());
    return 0;
}

int SYSinformationBoxShow(WorkFile* ctx, int show) noexcept {
    std::lock_guard lock(g_boxLock);
    if (!show) {
        // Hiding closes the box: a box made later starts without the old title.
        g_info.shown = false;
        g_info.exists = false;
        g_info.title.clear();
        tervalo::core::screenChanged();
        return 0;
    }
    // Showing a box that was never created, or was closed by hiding, starts it with blank rows.
    // Rows filled in before this point are lost, so create the box before setting its lines.
    if (!g_info.exists) {
        g_info.exists = true;
        g_info.rows.assign(static_cast<std::size_t>(g_info.lines), std::string());
    }
    g_info.shown = true;
    showInfoLocked(ctx);
    return 0;
}

int SYSinformationBoxTitle(WorkFile* ctx, const char* title) noexcept {
    std::lock_guard lock(g_boxLock);
    g_info.title = title ? title : "";
    if (g_info.shown) showInfoLocked(ctx);
    return 0;
}

int SYSinformationBoxLine(WorkFile* ctx, int line, const char* text) noexcept {
    std::lock_guard lock(g_boxLock);
    // Lines count from 0: with 3 lines, 0 to 2 are valid and 3 returns 1, changing nothing.
    if (line < 0 || line >= g_info.lines) return 1;
    // Before the box is first created rows is still empty although lines is already 3; without
    // this the write below would go out of range.
    if (g_info.rows.size() < static_cast<std::size_t>(g_info.lines))
        g_info.rows.resize(static_cast<std::size_t>(g_info.lines));
    g_info.rows[static_cast<std::size_t>(line)] = cut(text ? text : "", g_info.columns);
    if (g_info.shown) showInfoLocked(ctx);
    return 0;
}

// Replaces all rows. With 3 lines, "a\nb" becomes "a", "b" and a blank row; text beyond the last
// line is dropped.
int SYSinformationBoxText(WorkFile* ctx, const char* text) noexcept {
    std::lock_guard lock(g_boxLock);
    try {
        g_info.rows.clear();
        std::string t = text ? text : "";
        std::size_t pos = 0;
        while (g_info.rows.size() < static_cast<std::size_t>(g_info.lines)) {
            std::size_t end = t.find('\n', pos);
            if (pos > t.size()) break;
            g_info.rows.push_back(
                cut(t.substr(pos, end == std::string::npos ? std::string::npos : end - pos), g_info.columns));
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        // Pads with blanks to restore the full row count.
        while (g_info.rows.size() < static_cast<std::size_t>(g_info.lines))
            g_info.rows.emplace_back();
        if (g_info.shown) showInfoLocked(ctx);
        return 0;
    } catch (...) {
        return 1;
    }
}

int SYSbusyBox(WorkFile* ctx, int reserved, const char* text) noexcept {
    (void)ctx;
    (void)reserved;
    std::lock_guard lock(g_boxLock);
    g_busy.exists = true;
    g_busy.text = text ? text : "";
    return 0;
}

int SYSbusyBoxShow(WorkFile* ctx, int show) noexcept {
    std::lock_guard lock(g_boxLock);
    g_busy.shown = show != 0;
    tervalo::core::screenChanged();
    // Closing prints nothing and only signals the screen. The text stays, so showing the box again
    // repeats it.
    if (g_busy.shown) {
        g_busy.exists = true;
        IOwprintf(DBgetIOpipes(ctx ? ctx : DBsessionRoot()), "[Busy] %s\n", g_busy.text.c_str());
    }
    return 0;
}

int SYSbusyBoxText(WorkFile* ctx, const char* text) noexcept {
    std::lock_guard lock(g_boxLock);
    g_busy.text = text ? text : "";
    tervalo::core::screenChanged();
    if (g_busy.shown)
        IOwprintf(DBgetIOpipes(ctx ? ctx : DBsessionRoot()), "[Busy] %s\n", g_busy.text.c_str());
    return 0;
}

// Takes ownership of source; null just drops the old text. Do not pass the block already held, as
// that is freed before the new pointer is stored.
int SYSimageListSource(char* source) noexcept {
    std::lock_guard lock(g_boxLock);
    // The text was made with the C library's allocator; the core keeps it until the next call.
    std::free(g_imageSource);
    g_imageSource = source;
    return 0;
}

// The lock covers only reading the pointer. The text belongs to this module and is valid until the
// next SYSimageListSource call.
const char* SYSimageListSourceText() noexcept {
    std::lock_guard lock(g_boxLock);
    return g_imageSource;
}

// Remembers the line for IOrepeatCommand; null or empty leaves nothing to repeat.
int IOsetMenuCommand(IOPipes* pipes, const char* line) noexcept {
    (void)pipes;
    std::lock_guard lock(g_boxLock);
    try {
        g_menuCommand = line ? line : "";
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOrepeatCommand(IOPipes* pipes) noexcept {
    std::string line;
    {
        // Copied so that parsing and queuing run without the lock.
        std::lock_guard lock(g_boxLock);
        line = g_menuCommand;
    }
    if (!pipes || line.empty()) return 1;
    RawRecord* r = IOstringToCmd(line.c_str());
    if (!r) return 1;
    return IOpushInputToCMD(pipes, r) == 0 ? 0 : 1;
}

// Searches from the newest back, among the eight kept boxes only; 0 means none has style 0.
unsigned long tervalo::core::newestInformationWindow() {
    std::lock_guard lock(g_boxLock);
    for (auto it = g_messageBoxes.rbegin(); it != g_messageBoxes.rend(); ++it)
        if (it->style == 0) return it->serial;
    return 0;
}

// With no box shown and no messages the result is {"info":null,"busy":null,"messages":[]}. The
// lock is held throughout, so all three parts show the same moment.
std::string tervalo::core::boxesJson() {
    std::lock_guard lock(g_boxLock);
    std::string out = "{\"info\":";
    if (g_info.shown) {
        out += "{\"title\":" + jsonText(g_info.title) + ",\"rows\":[";
        for (std::size_t i = 0; i < g_info.rows.size(); ++i)
            out += (i ? "," : "") + jsonText(g_info.rows[i]);
        out += "]}";
    } else {
        out += "null";
    }
    out += ",\"busy\":" + (g_busy.shown ? jsonText(g_busy.text) : std::string("null")) + ",\"messages\":[";
    for (std::size_t i = 0; i < g_messageBoxes.size(); ++i) {
        const MessageBox& m = g_messageBoxes[i];
        // The answer is worked out again from the stored style, by the same function that gave
        // IOinformation its result.
        out += (i ? "," : "") + std::string("{\"serial\":") + std::to_string(m.serial) +
               ",\"title\":" + jsonText(m.title) + ",\"text\":" + jsonText(m.text) +
               ",\"answer\":" + std::to_string(firstButton(m.style)) +
               // Style 0 is the information window (the displays' /WINDOW form), any other a message box.
               ",\"window\":" + (m.style == 0 ? "true" : "false") + "}";
    }
    return out + "]}";
}
