// Display tables (".DLT") into the screen signature (slots 2 and 3), and the commands on display signatures.
#pragma once

#include "core.h"

namespace tervalo::tables {

// Reads the display table `name` into slots 2 and 3 (emptied first with `clear`, once the table has read).
// Answers 0, 101 for a table with an error (nothing added), 102 when there is no such file.
int view_readDltFile(WorkFile* ctx, const char* name, bool clear);
// Loads a detail table (an RUZ plan) into segment 65508 through the "RUZ" converter.
int table_loadDetailTable(WorkFile* ctx, const char* name, bool clear);

} // namespace tervalo::tables
