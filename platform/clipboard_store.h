// The clipboard's formats kept together for the user: Linux has no clipboard of several formats that outlives
// the program that copied, so the formats of one copy (the RUZ file's path, the dropped-file list, the text,
// the picture) are kept in one file of a folder only the user may enter: $XDG_RUNTIME_DIR/tervalo-clipboard,
// else the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). Every session of the user reads the same
// file, so one session pastes what another copied. The file is written whole (a temporary file renamed over
// it), so a reader sees the old content or the new, never a part.
//
// File layout: the line "TERVALO-CLIPBOARD 1", then per format a line "NAME LENGTH" followed by LENGTH bytes
// and a line break.
#pragma once

#include <map>
#include <string>

namespace tervalo::platform {

using ClipboardFormats = std::map<std::string, std::string>;

// The folder of the store, made (mode 0700) when missing; empty when there is none the user owns alone.
std::string clipboardStoreFolder();
// Replaces the whole content by `formats`. Answers 0 or an errno.
int clipboardStoreWrite(const ClipboardFormats& formats);
// The content; empty when nothing was copied. Answers 0, ENOENT when there is no content, EBADMSG for a file
// that is not a store, or an errno.
int clipboardStoreRead(ClipboardFormats& formats);

// The layout of the file, for the store and its tests.
std::string clipboardStoreEncode(const ClipboardFormats& formats);
bool clipboardStoreDecode(const std::string& bytes, ClipboardFormats& formats);

} // namespace tervalo::platform
