// Small builders of work-file content for the object and properties tests, and readers of what the commands
// left in the work file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core.h"

namespace dialogs_test {

// A new plan of segment `segment` (made when missing), open together with its segment.
DBPlan* openPlan(int segment, const char* name, int writable = 1);
// A class of the data model: keys, name ("NAM") and further information elements in order.
DBObject* addClass(const char* name, const std::vector<int16_t>& keys,
                   const std::vector<std::pair<std::string, std::string>>& infos = {});
// Adds a text information element.
void addInfo(DBObject* object, const char* name, const std::string& value);
// The value of the object's own information element as text, "<none>" when it has none.
std::string infoOf(DBObject* object, const char* name);
// The information element's value kind (0 when missing) and stored length.
int infoKind(DBObject* object, const char* name, int* length = nullptr);
std::vector<int16_t> keysOf(DBObject* object);
std::string refText(const DBItem* item);
int objectCount(DBPlan* plan);
DBObject* lastObject(DBPlan* plan);

} // namespace dialogs_test
