// Console output: the session console (standard output) and the process console (standard error),
// both through one output hook so that tests can capture them.
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/session.h"
#include "internal/threads.h"
#include "io.h"

using namespace tervalo::core;

namespace {
// Never destroyed: detached threads may still write while the process exits.
std::mutex& outLock() {
    static std::mutex* m = new std::mutex();
    return *m;
}
IOOutputHook g_hook = nullptr;
void* g_hookContext = nullptr;

int emit(int channel, const char* text, std::size_t n) {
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

int vemit(int channel, const char* format, va_list ap) {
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
        return emit(channel, small, static_cast<std::size_t>(n));
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    return emit(channel, big.data(), static_cast<std::size_t>(n));
}
} // namespace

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
    int n = vemit(pipes ? 0 : 1, format, ap);
    va_end(ap);
    return n;
}

int IOputs(IOPipes* pipes, const char* text) noexcept {
    if (!text) return 0;
    return emit(pipes ? 0 : 1, text, std::strlen(text));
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
