// Thread message queues (the quit that ends the end-of-job thread) and the process exit request.
#pragma once

namespace tervalo::core {

// Marks the calling thread as one that waits for the core's quit (the end-of-job thread).
void registerEndOfJobThread();
void postQuitToEndOfJobThreads();
// True when the session ends without saving (ExitWithoutSave, HALT /START).
bool exitWithoutSave();
// A new session starts without an exit request.
void resetExitState();

} // namespace tervalo::core
