// Console output held back on the calling thread while it holds a lock that output callbacks need.
#pragma once

namespace tervalo::core {

// From holdOutput until the matching releaseOutput (they nest) the calling thread's console output is kept
// in order instead of written; the last releaseOutput writes it. An output redirection (into a list box or
// an info box) changes dialogs itself, so the dialogs print only after their lock is released.
void holdOutput() noexcept;
void releaseOutput() noexcept;

} // namespace tervalo::core
