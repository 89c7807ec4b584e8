// Thread message queues (the quit that ends the end-of-job thread) and the process exit request.
#pragma once

namespace tervalo::core {

// Marks the calling thread as one that waits for the core's quit (the end-of-job thread).
void registerEndOfJobThread();
void postQuitToEndOfJobThreads();
// True when the session ends without saving (ExitWithoutSave, HALT /START).
bool exitWithoutSave();
// The session's work was not saved: the process ends with a code other than 0.
void exitNotSaved();
// A new session starts without an exit request.
void resetExitState();

} // namespace tervalo::core
