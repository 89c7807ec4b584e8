// Input helpers of the selection commands: words split at a slash or at separators, and the polygon that a
// user gives by picking the open element or by digitising.
#pragma once

#include "core.h"

// When the text holds a "/", points `value` behind the first one and answers the length up to and including
// it; else 0 with `value` unchanged.
int edit_splitAtSlash(const char* text, const char** value) noexcept; // defined with the editing helpers
// Splits `text` in place at any of the separator characters (empty words are skipped) and stores at most
// `room` word pointers; answers the number of words stored.
int edit_splitWords(char* text, const char* separators, char** words, int room) noexcept;
// The polygon of a selection. With `useOpen` the open element when it is a string and the user confirms it
// ("SAR" 2), else none. Otherwise the user digitises a string ("SAR" 1): positions one per input up to an
// empty line; two positions give their rectangle; with `closed` the string is closed back to its first
// point; "SAR" 2 confirms (yes: the string, no: digitise again, cancel: none). Nothing digitised shows
// "PolySel" 2 and gives the open element when it is a string, else none. The digitised string is a display string.
DBString* polysel_getPolygon(WorkFile* ctx, bool useOpen, bool silent, bool closed) noexcept;
