// Console output: the session console (standard output) and the process console (standard error),
// both through one output hook so that tests can capture them.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/heldoutput.h"
#include "internal/session.h"
#include "internal/threads.h"
#include "internal/threadslots.h"
#include "internal/workbench.h"
#include "io.h"
#include "ioevents.h"
#include "specific.h"
#include "system.h"

using namespace tervalo::core;

namespace {
// True while the commands that event callbacks answered run (IOfireEvent).
thread_local bool t_eventCommands = false;

// Never destroyed: detached threads may still write while the process exits.
std::mutex& outLock() {
    static std::mutex* m = new std::mutex();
    return *m;
}
IOOutputHook g_hook = nullptr;
void* g_hookContext = nullptr;

struct Registration {
    IOPipes* pipes;
    int event;
    IOEventCallback callback;
    void* userData;
};
// Registrations are few and change rarely; output reads them on every text.
std::mutex& eventLock() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<Registration>& registrations() {
    static auto* r = new std::vector<Registration>();
    return *r;
}
// The input state last signalled per session (1 while the session waits for a position), for callbacks that
// are announced it on registration.
std::map<IOPipes*, int>& inputStates() {
    static auto* s = new std::map<IOPipes*, int>();
    return *s;
}
std::atomic<int> g_outputCallbacks{0};
// Output that a callback itself makes (a redirection that echoes to another console) is not handed round again.
thread_local bool t_inCallback = false;

// The callbacks of event 1 for the session of `pipes`; true when one of them hides the text.
bool outputHidden(IOPipes* pipes, const char* text, std::size_t n) {
    if (!pipes || t_inCallback || g_outputCallbacks.load(std::memory_order_relaxed) == 0) return false;
    std::vector<Registration> chain;
    {
        std::lock_guard lock(eventLock());
        for (const auto& r : registrations())
            if (r.event == 1 && r.pipes == pipes && r.callback) chain.push_back(r);
    }
    bool hidden = false;
    IOEvent e{};
    e.event = 1;
    e.text = text;
    e.length = static_cast<int>(n);
    t_inCallback = true;
    for (const auto& r : chain)
        if (r.callback(r.userData, &e) == 2) hidden = true;
    t_inCallback = false;
    return hidden;
}

// Output of this thread held back by holdOutput, in order.
struct HeldText {
    int channel;
    IOPipes* pipes;
    std::string text;
};
thread_local int t_holdDepth = 0;
thread_local std::vector<HeldText>* t_held = nullptr;

// The prompt last written to the terminal, while nothing else was written after it.
std::atomic<bool> g_promptStanding{false};
std::mutex& promptLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::string& standingPrompt() {
    static auto* s = new std::string();
    return *s;
}

int emit(int channel, const char* text, std::size_t n, IOPipes* pipes = nullptr) {
    if (n) g_promptStanding.store(false, std::memory_order_relaxed);
    if (t_holdDepth > 0) {
        try {
            if (!t_held) t_held = new std::vector<HeldText>();
            t_held->push_back({channel, pipes, std::string(text, n)});
        } catch (...) {
        }
        return static_cast<int>(n);
    }
    // What the main thread says on the session console is the words of the question that may follow; what an
    // event's command says while a question waits is not.
    if (channel == 0 && pipes && !t_eventCommands && std::this_thread::get_id() == pipes->mainThread)
        questionOutput(text, n);
    if (channel == 0 && outputHidden(pipes, text, n)) return static_cast<int>(n);
    // A command on a thread with an output callback writes to that thread's web client.
    if (channel == 0 && threadOutput(text, n)) return static_cast<int>(n);
    std::lock_guard lock(outLock());
    if (g_hook) {
        g_hook(g_hookContext, channel, text, n);
        return static_cast<int>(n);
    }
    std::FILE* f = channel == 0 ? stdout : stderr;
    std::fwrite(text, 1, n, f);
    std::fflush(f);
    return static_cast<int>(n);
}

int vemit(int channel, const char* format, va_list ap, IOPipes* pipes = nullptr) {
    va_list copy;
    va_copy(copy, ap);
    char small[1024];
    int n = std::vsnprintf(small, sizeof small, format, ap);
    if (n < 0) {
        va_end(copy);
        return 0;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(copy);
        return emit(channel, small, static_cast<std::size_t>(n), pipes);
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    return emit(channel, big.data(), static_cast<std::size_t>(n), pipes);
}
} // namespace

bool tervalo::core::promptStanding(const char* prompt) {
    if (!prompt || !g_promptStanding.load()) return false;
    std::lock_guard lock(promptLock());
    return standingPrompt() == prompt;
}

void tervalo::core::promptShown(const char* prompt) {
    std::lock_guard lock(promptLock());
    standingPrompt() = prompt ? prompt : "";
    g_promptStanding.store(true);
}

void tervalo::core::promptAnswered() {
    g_promptStanding.store(false);
}

void tervalo::core::holdOutput() noexcept {
    ++t_holdDepth;
}

void tervalo::core::releaseOutput() noexcept {
    if (t_holdDepth == 0 || --t_holdDepth > 0 || !t_held) return;
    // What a written text makes (a callback's own output) is written at once: the depth is 0 again.
    std::vector<HeldText> held;
    held.swap(*t_held);
    for (const auto& h : held) emit(h.channel, h.text.data(), h.text.size(), h.pipes);
}

void IOsetOutputHook(IOOutputHook hook, void* context) noexcept {
    std::lock_guard lock(outLock());
    g_hook = hook;
    g_hookContext = context;
}

IOPipes* DBgetIOpipes(WorkFile* ctx) noexcept {
    RootRecord* r = sessionOf(ctx);
    return r ? r->pipes : nullptr;
}

int IOwprintf(IOPipes* pipes, const char* format, ...) noexcept {
    if (!format) return 0;
    va_list ap;
    va_start(ap, format);
    int n = vemit(pipes ? 0 : 1, format, ap, pipes);
    va_end(ap);
    return n;
}

int IOputs(IOPipes* pipes, const char* text) noexcept {
    if (!text) return 0;
    return emit(pipes ? 0 : 1, text, std::strlen(text), pipes);
}

namespace {
// The input-state event to the callbacks collected under the lock, called outside it so that a callback may
// register again.
void announceInputState(IOPipes* pipes, int state, const std::vector<Registration>& chain) {
    IOEvent e{};
    e.event = 2;
    e.ctx = pipes ? static_cast<WorkFile*>(pipes->root) : nullptr;
    e.state = state;
    for (const auto& r : chain) r.callback(r.userData, &e);
}
} // namespace

int IOregisterEvent(IOPipes* pipes, int event, IOEventCallback callback, void* userData, int on, int last) noexcept {
    // The value 1 in place of a callback (other than for the status record of event 5) registers nothing: it
    // announces the current input state to the callbacks of that user data, so that they show it at once.
    if (reinterpret_cast<std::intptr_t>(callback) == 1 && event != 5) {
        if (event != 2 || !on) return 0;
        std::vector<Registration> chain;
        int state = 0;
        {
            std::lock_guard lock(eventLock());
            for (const auto& r : registrations())
                if (r.event == 2 && r.pipes == pipes && r.userData == userData && r.callback) chain.push_back(r);
            auto s = inputStates().find(pipes);
            state = s == inputStates().end() ? 0 : s->second;
        }
        announceInputState(pipes, state, chain);
        return 0;
    }
    // A pointer-move callback taken away takes what it was said to draw with it, and what it drew.
    if (event == 0 && !on) {
        tervalo::core::pointerFigureGone(pipes, userData);
        tervalo::core::pointerMoveLinesGone(pipes);
    }
    int result = 0;
    try {
        std::lock_guard lock(eventLock());
        auto& list = registrations();
        auto same = [&](const Registration& r) {
            return r.pipes == pipes && r.event == event && r.userData == userData &&
                   (r.callback == callback || last == 2 || event == 5);
        };
        for (auto it = list.begin(); it != list.end();) {
            if (same(*it)) {
                if (it->event == 1) --g_outputCallbacks;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        if (on) {
            Registration r{pipes, event, event == 5 ? nullptr : callback, userData};
            if (last == 1 || last == 2) list.push_back(r);
            else list.insert(list.begin(), r);
            if (event == 1) ++g_outputCallbacks;
        }
    } catch (...) {
        result = ERR_ARGUMENTS;
    }
    // The screen sends the pointer's positions while a callback needs them (pointerMovesWanted), and the keys
    // while a callback listens to them (eventWanted).
    if (event == 0 || event == 3) tervalo::core::screenChanged();
    return result;
}

int IOsignalInputState(IOPipes* pipes, int state) noexcept {
    std::vector<Registration> chain;
    try {
        std::lock_guard lock(eventLock());
        inputStates()[pipes] = state;
        for (const auto& r : registrations())
            if (r.event == 2 && r.pipes == pipes && r.callback) chain.push_back(r);
    } catch (...) {
        return 1;
    }
    announceInputState(pipes, state, chain);
    return 0;
}

namespace tervalo::core {

bool pointerMovesWanted(IOPipes* pipes) {
    std::vector<void*> keys;
    try {
        std::lock_guard lock(eventLock());
        for (const auto& r : registrations())
            if (r.event == 0 && r.pipes == pipes && r.callback) keys.push_back(r.userData);
    } catch (...) {
        return false;
    }
    for (void* k : keys)
        if (!pointerFigureDescribed(pipes, k)) return true;
    return false;
}

bool eventWanted(IOPipes* pipes, int event) {
    try {
        std::lock_guard lock(eventLock());
        for (const auto& r : registrations())
            if (r.event == event && r.pipes == pipes && r.callback) return true;
    } catch (...) {
    }
    return false;
}

} // namespace tervalo::core

int IOfireEvent(IOPipes* pipes, const IOEvent* event) noexcept {
    if (!pipes || !event) return 0;
    std::vector<Registration> chain;
    try {
        std::lock_guard lock(eventLock());
        for (const auto& r : registrations())
            if (r.event == event->event && r.pipes == pipes && r.callback) chain.push_back(r);
    } catch (...) {
        return 0;
    }
    // The commands the callbacks answer to what the user did (a mouse text, a key) run once every callback
    // has been called, on the session's own thread; a pointer's mere move runs none.
    const bool runs = event->ctx && (event->event == 3 || (event->event == 0 && event->text)) &&
                      std::this_thread::get_id() == pipes->mainThread;
    std::vector<std::string> commands;
    for (const auto& r : chain) {
        std::intptr_t answer = r.callback(r.userData, event);
        if (CR_isText(answer)) {
            auto* text = reinterpret_cast<char*>(answer);
            if (event->ctx) {
                std::string line = std::string("command ") + (text[0] == '\x1b' ? text + 1 : text);
                DBdisplayLogAdd(event->ctx, line.c_str());
                if (runs) {
                    try {
                        commands.emplace_back(text);
                    } catch (...) {
                    }
                }
            }
            Free(text);
        }
    }
    if (!commands.empty()) {
        bool was = t_eventCommands;
        t_eventCommands = true;
        for (const std::string& command : commands)
            CR_free(SYSdispatchBefehlsSequenzEx(event->ctx, command.c_str(), 0));
        t_eventCommands = was;
    }
    return static_cast<int>(chain.size());
}

void* IOstatusRecord(IOPipes* pipes) noexcept {
    std::lock_guard lock(eventLock());
    for (const auto& r : registrations())
        if (r.event == 5 && r.pipes == pipes) return r.userData;
    return nullptr;
}

int IOpprintf(const char* format, ...) noexcept {
    if (!format) return 0;
    va_list ap;
    va_start(ap, format);
    int n = vemit(1, format, ap);
    va_end(ap);
    return n;
}

int IOversion(VersionRecord* record) noexcept {
    if (!record) return ERR_ARGUMENTS;
    *record = VersionRecord{};
    SYSstrlcpy(record->product, "Tervalo dorvelian", sizeof record->product);
    SYSstrlcpy(record->build, __DATE__, sizeof record->build);
    record->major = 1;
    record->minor = 0;
    record->third = 96;  // shown as third - 96: version 1.00.0
    return 0;
}

int IOeoj(IOPipes* pipes) noexcept {
    if (!pipes) {
        if (WorkFile* s = DBsessionRoot()) pipes = DBgetIOpipes(s);
    }
    if (!pipes) return ERR_NO_WORKFILE;
    registerEndOfJobThread();
    pipes->eoj = true;
    wakeConsole();
    return 0;
}

int IOeojRequested(IOPipes* pipes) noexcept { return pipes && pipes->eoj ? 1 : 0; }
