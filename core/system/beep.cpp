// The console beep: a BEL on a terminal; without one (headless runs, tests) a line on the process console.
#include <unistd.h>

#include "io.h"
#include "system.h"

void SYSbeep(int frequency, int milliseconds) noexcept {
    if (isatty(STDOUT_FILENO)) {
        IOpprintf("\a");
        return;
    }
    IOpprintf("Beep %d Hz %d ms\n", frequency, milliseconds);
}
