// Tool tables (".TLS" files in the directory of PLM$TABLES_TOOL): which plotter tools the colours get.
#pragma once

#include <cstdint>

#include "core.h"

// One entry, packed without gaps as the tables are handed on. Entry 0 is the header: its colour holds the
// number of entries that follow.
struct __attribute__((packed)) ToolTableEntry {
    uint8_t kind;  // 1 RGB, 2 colour number
    int32_t colour;
    int32_t first;
    int32_t following;
};
using ToolTable = ToolTableEntry;

// Reads the tool table `name` (without extension); none when it cannot be opened or gives no entry. The
// table is the caller's (free it with Free).
ToolTable* draw_readToolTable(WorkFile* ctx, const char* name);
// The position of the token after the one at `text`: past the characters up to the next blank, comma or
// character of code 7, and then past all such separators.
const char* draw_skipToken(const char* text);
