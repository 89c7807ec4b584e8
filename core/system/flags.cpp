// Global flags, the echo word and the error level.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "codes.h"
#include "database.h"
#include "internal/changes.h"
#include "internal/session.h"
#include "system.h"

using namespace tervalo::core;

namespace {
// Guards g_flags and g_interned together. The thread root flag needs no lock, since each thread
// has its own copy.
std::mutex g_flagLock;
std::map<int, std::intptr_t> g_flags;
// Interned texts of text flags: one copy per distinct text, never freed, so a pointer read stays valid.
std::set<std::string> g_interned;

bool isTextFlag(int n) { return n == GF_LANGUAGE || n == GF_BASE_DIRECTORY; }
} // namespace

constinit thread_local std::intptr_t tervalo::core::t_threadRootFlag = 0;

// Returns the value held before the call, whether or not `set` replaces it. An exception inside
// ends in 0, the same answer as for a flag that was never set.
std::intptr_t SYSglobalFlag(int number, int set, std::intptr_t value) noexcept {
    if (number == GF_THREAD_ROOT) {
        std::intptr_t old = t_threadRootFlag;
        if (set) t_threadRootFlag = value;
        return old;
    }
    try {
        std::lock_guard lock(g_flagLock);
        // Looks with count first because operator[] alone would insert an entry on a plain read.
        std::intptr_t old = g_flags.count(number) ? g_flags[number] : 0;
        if (!set) return old;
        if (isTextFlag(number) && value) {
            // Stores the interned copy's address, so the caller may release its own buffer. Equal
            // texts share one address, which lets the pointer comparison below stand for a text
            // comparison: setting "de" twice notes no change.
            auto it = g_interned.insert(reinterpret_cast<const char*>(value)).first;
            value = reinterpret_cast<std::intptr_t>(it->c_str());
        }
        if (isTextFlag(number) && old != value)
            tervalo::core::noteServedChange(); // the language: another document
        g_flags[number] = value;
        if (number == GF_BREAK && value) {
            // Bits are added to the session's break word, so 1 followed by 2 leaves 3 there, while
            // g_flags keeps only the 2.
            if (WorkFile* s = DBsessionRoot()) {
                if (RootRecord* r = rootOf(s)) r->breakWord.fetch_or(static_cast<uint32_t>(value));
            }
        }
        return old;
    } catch (...) {
        return 0;
    }
}

uint32_t getEcho(WorkFile* ctx) noexcept {
    // Without a context the session root's record answers; with no record the result is 0.
    RootRecord* r = ctx ? sessionOf(ctx) : sessionOf(DBsessionRoot());
    return r ? r->echo.load() : 0;
}

uint32_t setEcho(uint32_t flags, WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? sessionOf(ctx) : sessionOf(DBsessionRoot());
    return r ? r->echo.exchange(flags) : 0;
}

int getErrorLevel(WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? sessionOf(ctx) : sessionOf(DBsessionRoot());
    return r ? r->errorLevel.load() : 0;
}

int setErrorLevel(int level, WorkFile* ctx) noexcept {
    RootRecord* r = ctx ? sessionOf(ctx) : sessionOf(DBsessionRoot());
    if (!r) return 0;
    // Caps the level before it is stored: 40000 is kept as 32767.
    if (level > 32767) level = 32767;
    return r->errorLevel.exchange(level);
}
