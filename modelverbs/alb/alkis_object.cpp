// Attributes and coordinates of ALKIS objects (see alkis_object.h).
#include "alkis_object.h"

#include <cstdio>

namespace alb {

// Returns true with an empty value when the element exists but holds no data; false is kept for a
// missing object or element and for a failed read. A room of 0 switches the length limit off, and
// 256 keeps at most 255 bytes.
bool objectAttribute(DBObject* object, const std::string& name, std::string& value, std::size_t room) {
    value.clear();
    DBInfo* info = object ? DBinfoElementOfObjectByName(object, name.c_str()) : nullptr;
    if (!info) return false;
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 2) != 0) return false;
    if (r.value) value.assign(static_cast<const char*>(r.value), r.valueLength);
    // The name and value buffers are released here, so the value has to be copied into the string
    // before this point.
    Free(r.name);
    Free(r.value);
    // A text value carries its terminating zero in its length.
    std::size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    if (room > 0 && value.size() > room - 1) value.resize(room - 1);
    return true;
}

std::string objectRef(const void* handle) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "PTR_%lx", reinterpret_cast<unsigned long>(handle));
    return buffer;
}

namespace {

// On failure east and north keep their former values, which lets the caller go on to the next
// candidate.
bool firstPoint(DBString* s, double& east, double& north) {
    DBPoint* p = DBfirstPointOfString(s);
    if (!p) return false;
    PointSettings ps{};
    if (DBreturnPointSettings(p, &ps) != 0) return false;
    east = ps.x;
    north = ps.y;
    return true;
}

} // namespace

// The key decides only in the first two loops; after that the first text outranks the first line.
// For key 9, an object with a line of key 5 and a text of key 7 gets the position of the text.
bool objectCoordinate(DBObject* object, int dky, double& east, double& north) {
    for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss) == 0 && ss.dky == dky && firstPoint(s, east, north)) return true;
    }
    DBText* first = DBfirstTextElementOfObject(object);
    for (DBText* t = first; t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts) == 0 && ts.dky == dky) {
            east = ts.x;
            north = ts.y;
            return true;
        }
    }
    if (first) {
        TextSettings ts{};
        if (DBreturnTextSettings(first, &ts) == 0) {
            east = ts.x;
            north = ts.y;
            return true;
        }
    }
    if (DBString* s = DBfirstStringElementOfObject(object))
        if (firstPoint(s, east, north)) return true;
    return false;
}

} // namespace alb
