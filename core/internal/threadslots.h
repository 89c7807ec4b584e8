// The io thread slots and console input ring buffers (io/threadslots.cpp), as the console and the input
// stack use them.
#pragma once

#include <cstddef>
#include <string>

#include "types.h"

namespace tervalo::core {

// Hands a session-console text to the calling thread's output callback (slot 2); false when it has none.
bool threadOutput(const char* text, std::size_t length);
// The calling thread's input ring buffer (slot 5): 1 with the next line in `line`, 0 at its end (deleted),
// -1 when the thread has none or a stop was requested while it waited. Waits with the core lock released.
int readThreadRing(IOPipes* pipes, std::string& line);

} // namespace tervalo::core
