// Input helpers of the selection commands: words split at a slash or at separators; the polygon that a user
// gives by picking the open element or by digitising comes from the polygon selection (polysel_getPolygon).
#pragma once

#include "core.h"
#include "editing/polysel.h"

// When the text holds a "/", points `value` behind the first one and answers the length up to and including
// it; else 0 with `value` unchanged.
int edit_splitAtSlash(const char* text, const char** value) noexcept; // defined with the editing helpers
// Splits `text` in place at any of the separator characters (empty words are skipped) and stores at most
// `room` word pointers; answers the number of words stored.
int edit_splitWords(char* text, const char* separators, char** words, int room) noexcept;
