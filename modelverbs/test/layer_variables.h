// Readers of the enquiry's layer variables that the data model library and the enquiry library share: a
// variable read under a first name with a second name as fallback, and the loaded segment of a layer
// directory.
#pragma once

#include <string>
#include <vector>

#include "core.h"

// The decimal value of the first name's text, or of the second name's when the first does not exist.
long spec_getVariableLongWithFallback(WorkFile* ctx, const char* first, const char* second);
// The first name's text into the caller's buffer (room `size`), or when it does not exist the second name's
// with `fallback` as default. Answers what the last read answered (0 when that variable does not exist).
int spec_getVariableTextWithFallback(WorkFile* ctx, const char* first, const char* second, char* buffer,
                                     long size, const char* fallback);
// The loaded segment of a layer directory (a name under the plan root, or a path); none for the layer
// numbers 0 and 150 and for a layer whose segment is not loaded. `number` (none allowed) gets the number.
DBSegment* spec_layerSegmentOfDirectory(const char* directory, WorkFile* ctx, int* number);
// The whole text of a variable of the enquiry (kind 8), or `fallback` when it does not exist.
std::string spec_variableText(WorkFile* ctx, const std::string& name, const char* fallback = "");
// True when the variable exists (also with an empty value).
bool spec_variableExists(WorkFile* ctx, const std::string& name);
// The non-empty items of a comma list, in order.
std::vector<std::string> spec_listItems(const std::string& list);
