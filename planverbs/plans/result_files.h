// The result files of the dump and statistics commands: opened after the open plan in the result directory
// ("PLM$RESULT", backup generations kept), headed and closed with the formats of section "DUMP".
#pragma once

#include <cstdio>

#include "core.h"

// The open plan (none: core error 102) and the first selected object (none: core error 104); the file named
// after the plan with the extension opened for writing (failure: message 105 of "DUMP"). True when open.
bool plan_openResultFile(WorkFile* ctx, std::FILE** file, const char* extension, DBObject** first,
                         DBPlan** plan) noexcept;
void plan_writeResultHead(const char* word, std::FILE* file) noexcept;
// Writes the end line, closes the file and sets it to none; false when a write or the close failed.
bool plan_closeResultFile(std::FILE** file) noexcept;
