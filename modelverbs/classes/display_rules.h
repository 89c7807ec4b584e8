// The display-rule record of classes as the class commands write and list it.
#pragma once

#include <vector>

#include "core.h"

namespace classmodel {

// Adds, updates (or with an index of 0 or more overwrites) one rule of list `list` (0 string, 1 symbol, 2 text,
// 3 raster, 4 object) of a plan type in the class's "DRA" record. Answers 0, or 419 when the class does not
// exist or a text rule with a -1 scale bound matches nothing.
int cls_putRule(WorkFile* ctx, int planType, const char* className, int list, const std::vector<unsigned char>& rule,
                long index);
// Lists the rules of a record: form 1 or 2 into `text`, any other form as command lines on the console. Mode 1
// reads the record as a class's; `filter` below 0 takes every plan type.
void cls_writeDisplayRules(WorkFile* ctx, const unsigned char* record, int mode, const char* className, int filter,
                           int form, MemText* text);
// The record of an information element as a copy; false when it cannot be read or is shorter than its head.
bool cls_readRecord(DBInfo* info, std::vector<unsigned char>& record);

} // namespace classmodel
