// The stored-command table and the session's command history.
//
// The table holds what the command index of the plug-ins does not: placeholders that show a text when run
// (kind 2) and locks. A locked name keeps what it stands for: no placeholder replaces it. Kinds answered by
// SYSgetStoredCommand: 1 export, 2 placeholder, 3 locked entry.
//
// The history keeps the last lines the session's main loop read, newest last, at most kHistoryLimit.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "basic.h"
#include "codes.h"
#include "internal/storedcommands.h"
#include "io.h"
#include "system.h"

namespace {
struct StoredCommand {
    std::string name;
    std::string text;
    bool placeholder = false;
    bool locked = false;
};

std::mutex g_storedLock;
std::map<std::string, StoredCommand> g_stored; // key: folded name
// Set once a placeholder was stored: until then a word that is no command (a procedure's name) passes
// without the lock.
std::atomic<bool> g_anyPlaceholder{false};

std::mutex g_historyLock;
std::deque<std::string> g_history;
constexpr std::size_t kHistoryLimit = 200;

std::string fold(const char* s) {
    std::string k = s ? s : "";
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}
} // namespace

namespace tervalo::core {

bool runStoredCommand(WorkFile* ctx, const std::string& name, CommandResult& result) {
    if (!g_anyPlaceholder.load(std::memory_order_acquire)) return false;
    std::string text;
    {
        std::lock_guard lock(g_storedLock);
        auto it = g_stored.find(fold(name.c_str()));
        if (it == g_stored.end() || !it->second.placeholder) return false;
        text = it->second.text;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!text.empty())
        IOwprintf(pipes, "%s\n", text.c_str());
    else
        SYSmessageEx(ctx, "SYSCMD", 123, MSG_ERROR, nullptr, name.c_str());
    result = 1;
    return true;
}

namespace {
// A password switch: "PASSWORD" down to "pas", or "Passwd" (the HTTP client commands), any case.
bool isPasswordName(const char* p, std::size_t length) {
    if (length >= 3 && length <= 8 && SYSstrncasecmp(p, "PASSWORD", length) == 0) return true;
    return length == 6 && SYSstrncasecmp(p, "PASSWD", 6) == 0;
}

// The value of a "PWD=" or "PASSWORD=" key of a connection text in [from, end) as stars: up to the next ";",
// or a value in braces whole.
void maskConnectionKeys(const std::string& line, std::size_t from, std::size_t end, std::string& out) {
    std::size_t i = from;
    while (i < end) {
        bool keyStart = i == from || line[i - 1] == ';' || line[i - 1] == '"';
        std::size_t eq = keyStart ? line.find('=', i) : std::string::npos;
        if (eq == std::string::npos || eq >= end || line.find(';', i) < eq ||
            !((eq - i == 3 && SYSstrncasecmp(line.c_str() + i, "PWD", 3) == 0) ||
              (eq - i == 8 && SYSstrncasecmp(line.c_str() + i, "PASSWORD", 8) == 0))) {
            out += line[i++];
            continue;
        }
        out.append(line, i, eq + 1 - i);
        std::size_t stop = eq + 1;
        if (stop < end && line[stop] == '{') {
            std::size_t close = line.find('}', stop);
            stop = close == std::string::npos || close >= end ? end : close + 1;
        } else {
            while (stop < end && line[stop] != ';' && line[stop] != '"') ++stop;
        }
        out += "********";
        i = stop;
    }
}
} // namespace

std::string maskPasswords(const std::string& line) {
    std::string out;
    std::size_t i = 0, n = line.size();
    while (i < n) {
        if (line[i] == ' ' || line[i] == '\t') {
            out += line[i++];
            continue;
        }
        // One word: quoted (a doubled quote inside stays in it) or up to the next blank.
        std::size_t start = i, end = i;
        bool quoted = line[i] == '"';
        if (quoted) {
            end = i + 1;
            while (end < n && !(line[end] == '"' && (end + 1 >= n || line[end + 1] != '"')))
                end += line[end] == '"' ? 2 : 1;
        } else {
            while (end < n && line[end] != ' ' && line[end] != '\t') ++end;
        }
        std::size_t wordEnd = quoted && end < n ? end + 1 : end;
        std::size_t from = start + (quoted ? 1 : 0);
        if (from < end && line[from] == '/') ++from;
        std::size_t slash = line.find('/', from);
        if (slash != std::string::npos && slash < end && isPasswordName(line.c_str() + from, slash - from)) {
            out.append(line, start, slash + 1 - start);
            out += "********";
            if (quoted && end < n) out += '"';
        } else {
            maskConnectionKeys(line, start, wordEnd, out);
        }
        i = wordEnd;
    }
    return out;
}

void recordHistory(WorkFile* ctx, const std::string& line) {
    (void)ctx;
    std::size_t a = line.find_first_not_of(" \t\x1b");
    if (a == std::string::npos) return;
    // A line that carries a password is not kept: the history is replayed and shown.
    if (maskPasswords(line) != line) return;
    std::lock_guard lock(g_historyLock);
    g_history.push_back(line);
    while (g_history.size() > kHistoryLimit)
        g_history.pop_front();
}

} // namespace tervalo::core

int SYSgetStoredCommand(const char* name, CommandProc* procedure, int* kind) noexcept {
    if (procedure) *procedure = nullptr;
    if (kind) *kind = 0;
    if (!name || !*name) return 0;
    try {
        CommandProc proc = SYSfindCommand(name);
        std::lock_guard lock(g_storedLock);
        auto it = g_stored.find(fold(name));
        bool stored = it != g_stored.end();
        if (!proc && !(stored && it->second.placeholder)) return 0;
        if (procedure) *procedure = proc;
        if (kind) *kind = (stored && it->second.locked) ? 3 : proc ? 1 : 2;
        return 1;
    } catch (...) {
        return 0;
    }
}

int SYSaddStoredCommand(const char* name, const char* text, int kind) noexcept {
    if (!name || !*name) return 1;
    try {
        std::lock_guard lock(g_storedLock);
        StoredCommand& e = g_stored[fold(name)];
        if (e.locked) return 1;
        e.name = name;
        e.text = text ? text : "";
        e.placeholder = kind == 2;
        if (e.placeholder) g_anyPlaceholder.store(true, std::memory_order_release);
        return 0;
    } catch (...) {
        return 1;
    }
}

int SYSlockStoredCommand(const char* name) noexcept {
    if (!name || !*name) return 0;
    try {
        std::lock_guard lock(g_storedLock);
        StoredCommand& e = g_stored[fold(name)];
        if (e.name.empty()) e.name = name;
        e.locked = true;
        return 0;
    } catch (...) {
        return 0;
    }
}

int SYSdeleteCommandFromHistory(WorkFile* ctx) noexcept {
    (void)ctx;
    std::lock_guard lock(g_historyLock);
    if (!g_history.empty()) g_history.pop_back();
    return 0;
}

int SYSreplayCommandFromHistory(WorkFile* ctx) noexcept {
    std::string line;
    {
        std::lock_guard lock(g_historyLock);
        if (g_history.empty()) return 1;
        line = g_history.back();
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!pipes) return 1;
    RawRecord* r = IOstringToCmd(line.c_str());
    if (!r) return 1;
    return IOpushInputToCMD(pipes, r) == 0 ? 0 : 1;
}
