// Reading the ALKIS objects of the work file for the ALKIS-ALB commands: attributes (information elements)
// and the object's coordinate.
#pragma once

#include <string>

#include "core.h"

namespace alb {

// The value of an information element of the object, cut to `room - 1` characters; false when the object
// has no element of that name.
bool objectAttribute(DBObject* object, const std::string& name, std::string& value, std::size_t room = 8192);
// "PTR_%lx" of a handle.
std::string objectRef(const void* handle);

// The object's coordinate: the first point of its first line of the drawing key, else the position of its
// first text of that key, of its first text, the first point of its first line. False when it has none.
bool objectCoordinate(DBObject* object, int dky, double& east, double& north);

} // namespace alb
