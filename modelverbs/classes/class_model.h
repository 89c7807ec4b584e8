// The class data model as the class commands keep it: the class segment 65100 with one "CLS" plan per model
// and the plan "SYSTEM", the current model of the process, and the readers of a class's keys and name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"

namespace classmodel {

constexpr int kMaxClassKeys = 100;

// The model that ClassInitStructures named last; the empty text when none.
std::string& currentModelName();

// The first plan of the segment whose name equals the text, compared case-blind.
DBPlan* cls_findPlanByName(DBSegment* segment, const char* name);
// The plan of a class file "<name>.CLS" in the class directory, found or added.
DBPlan* cls_classPlan(WorkFile* ctx, DBSegment* segment, const char* name);
// The number whose bit k is bit (offset + k) of the bytes, read least-significant bit first.
uint32_t cls_extractBits(const unsigned char* bytes, int offset, int count);
// 1 when the given keys are the existing keys (trailing zero keys dropped, order free), else 0.
int cls_sameKeys(int givenCount, const int16_t* given, int existingCount, const int16_t* existing);

// The keys of an object (at most kMaxClassKeys).
std::vector<int16_t> objectKeys(DBObject* object);
// The text of an information element of the object; the empty text when it has none.
std::string infoText(DBObject* object, const char* name);
bool hasInfo(DBObject* object, const char* name);
// The name and the value of an information element, the value up to its first zero (empty for other kinds
// than text when textOnly); false when the element cannot be read.
bool readInfo(DBInfo* info, std::string& name, std::string& value, bool textOnly);
// Sets a text element, changing it or adding it.
void setInfoText(DBObject* object, const char* name, const std::string& value);

// The 82-byte display-rule record of a new class.
std::vector<unsigned char> initialDisplayRules();

} // namespace classmodel
