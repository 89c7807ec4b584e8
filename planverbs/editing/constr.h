// String joining: the knot network of the selected objects, and the word routines that the selection
// command shares.
#pragma once

#include <cstddef>

#include "core.h"
#include "support/cmdlib.h"

// For "name/value": the characters up to and including the first "/", and `value` set behind it; 0 (value
// unchanged) for an empty word or one without "/".
int edit_splitAtSlash(const char* word, const char** value) noexcept;
// Splits the text (changed in place) at the separators into `words` (the caller gives room); answers the
// number stored, 0 for an empty text. The first token is always stored, none for a text of separators only.
int edit_splitWords(char* text, const char* separators, char** words) noexcept;
// The knot network join over the selection (ConcatString "connect"): 0 on success, 1 on failure.
int CreateNet(WorkFile* ctx, char** names, int nameCount, bool strict) noexcept;
