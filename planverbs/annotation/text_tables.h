// Text tables (".TEX"): numbered ready-made texts that commands pick by number (the core's
// DBgetTexttabEntry).
#pragma once

#include "core.h"

namespace tervalo::annotation {

// Loads the table `name` (".TEX", along "PLM$TABLES_TEX") into segment 65522. With `clearFirst` the tables
// loaded before go, but only once the file has opened and read. Answers 0, 1 when no file was found, 454 when
// its bytes are refused (UTF-16).
int text_loadTexTable(WorkFile* ctx, const char* name, bool clearFirst = false);

} // namespace tervalo::annotation
