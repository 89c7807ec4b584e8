// view_getClassName (see view_classname.h).
#include "session/view_classname.h"

void view_getClassName(DBObject* object, char* buffer, int size) noexcept {
    if (!object || !buffer || size <= 0) return;
    DBObject* cls = DBclassObjectOfObject(object);
    DBInfo* nam = cls ? DBinfoElementOfObjectByName(cls, "NAM") : nullptr;
    InfoSettings r{};
    if (!nam || DBreturnInfoSettings(nam, &r, 1) != 0) return;
    // SYSstrlcpy cuts a value that does not fit in size. A null value leaves the buffer untouched,
    // but control still reaches the two frees below.
    if (r.value) SYSstrlcpy(buffer, static_cast<const char*>(r.value), static_cast<std::size_t>(size));
    Free(r.name);
    Free(r.value);
}
