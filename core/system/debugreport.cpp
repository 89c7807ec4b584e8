// The debug timing report of commands and script methods.
#include "codes.h"
#include "io.h"
#include "system.h"

int SYSdebugCommandParameter2(const char* section, const char* name, int reserved, long milliseconds,
                              int level) noexcept {
    (void)reserved;
    (void)level;
    if (!SYSglobalFlag(GF_DEBUG)) return 0;
    IOpprintf("%s %s %ld ms\n", section ? section : "", name ? name : "", milliseconds);
    return 0;
}
