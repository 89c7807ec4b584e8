// Script variables: the lookup along the block chain, shared by the command libraries.
#pragma once

#include <string>

#include "core.h"

// Where a variable was found: the store (a block, the base block, the hidden or the global store) and the
// name it has there after "->" paths were resolved. A holder that keeps it across commands also keeps the
// store's DBhandleGeneration: a newer block may take the place of a closed one.
struct VariableRef {
    DBObject* owner = nullptr;
    std::string name;
};

// Finds the variable `name` (a path a->b->c is resolved through the values on the way). `hidden` searches the
// hidden variables instead of the block chain. Answers true with `ref` filled.
bool plan_findVariableElement(WorkFile* ctx, const char* name, int hidden, VariableRef& ref);
// Empties `buffer`, then copies the variable's value into it (cut to `size` bytes) and answers 0, or answers
// 419 when there is no such variable.
int plan_getVariableText(WorkFile* ctx, const char* name, char* buffer, int size, int hidden);
// The value of a found variable (empty when it went away meanwhile).
std::string plan_variableValue(WorkFile* ctx, const VariableRef& ref);

// The keyword test of generated and written command lines: skips one ESC, blanks and tabs, one more ESC,
// then "s.", "i." and "is." when present; answers the position after them when the text there begins with
// `keyword` (case-sensitive), else none.
const char* lang_findKeyword(const char* line, const char* keyword);
int plan_commandTextStartsWith(const char* line, const char* keyword);
// Appends a record or chain at the end of `chain`; answers the head.
RawRecord* plan_appendToChain(RawRecord* chain, RawRecord* record);
