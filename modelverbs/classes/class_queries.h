// The walk over the selectable objects of the work file that the class and object queries share, and the
// names of classes as lists show them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core.h"

namespace classmodel {

// The first object, in segment and object order, of a selectable segment and a selectable plan; none.
DBObject* query_firstSelectableObject(WorkFile* ctx);
// The next such object after the object; none at the end.
DBObject* query_nextSelectableObject(DBObject* object);
// The walk above with the objects of the user segments (numbered up to 65001, those the value index holds)
// taken from `candidates`, a part of them in the work file's order: each candidate of a selectable plan of a
// selectable segment, and every object of the selectable segments above, visited in segment and object
// order.
void query_visitSelectableCandidates(WorkFile* ctx, const std::vector<DBObject*>& candidates,
                                     const std::function<void(DBObject*)>& visit);
// The class's "NAM" (short) or the path of names from the top class, "NAM_<language>" where there is one.
std::string cls_className(DBObject* cls, bool shortName, const char* language);

} // namespace classmodel
