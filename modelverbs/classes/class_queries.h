// The walk over the selectable objects of the work file that the class and object queries share, and the
// names of classes as lists show them.
#pragma once

#include <string>

#include "core.h"

namespace classmodel {

// The first object, in segment and object order, of a selectable segment and a selectable plan; none.
DBObject* query_firstSelectableObject(WorkFile* ctx);
// The next such object after the object; none at the end.
DBObject* query_nextSelectableObject(DBObject* object);
// The class's "NAM" (short) or the path of names from the top class, "NAM_<language>" where there is one.
std::string cls_className(DBObject* cls, bool shortName, const char* language);

} // namespace classmodel
