// KEY/value arguments taken out of a command's word array ("DKY/12" or "DKY/" "12").
//
// A word matches a key (which includes its slash) when it begins with it, compared case-blind over the
// key's length. The words consumed are removed from the array (later ones move down) and the count, passed
// by address, is lowered; the texts themselves are never freed or changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

void args_removeWords(int* argc, char** argv, int index, int count);
int args_takeShort(int* argc, char** argv, const char* key, int16_t* value, int16_t fallback);
int args_takeInt(int* argc, char** argv, const char* key, int* value, int fallback);
int args_takeLong(int* argc, char** argv, const char* key, long* value, long fallback);
// Scans from the last word towards the first and takes the first match.
int args_takeDouble(int* argc, char** argv, const char* key, double* value, double fallback);
// A new heap text (free it with free()) of the first match, or of the fallback (none when it is none).
int args_takeDupText(int* argc, char** argv, const char* key, char** value, const char* fallback);
int args_takeText(int* argc, char** argv, const char* key, char* buffer, const char* fallback,
                  std::size_t size);
// 1 when the value begins with `first`, 0 when with `second`, else the fallback (the words are still taken).
int args_takeChoice(int* argc, char** argv, const char* key, const char* first, const char* second,
                    int* value, int fallback);
// Removes every word that begins with the key; `value` (may be none) becomes 1 when one was found.
int args_takeFlag(int* argc, char** argv, const char* key, int* value = nullptr);
// Prints every word as "%s%s\n" (prefix, word) on the session console; answers the count.
int args_print(int argc, char** argv, const char* prefix, WorkFile* ctx);
