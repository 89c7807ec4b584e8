/*
 * Sets a text attribute by deleting an existing element of that name and adding one whose stored
 * length includes the terminating zero.
 */
#include "common/xtc_info.h"

#include <cstring>

namespace spezial {

void xtc_setInfoElement(DBObject* object, const char* name, const char* text) {
    xtc_setInfo(object, name, text);
}

DBInfo* xtc_setInfo(DBObject* object, const char* name, const char* text) {
    if (!object || !name || !*name) return nullptr;
    if (DBInfo* old = DBinfoElementOfObjectByName(object, name)) DBdeleteElement(old);
    // A null text is stored as an empty one, of length 1.
    const char* t = text ? text : "";
    return DBaddInfo(object, name, t, static_cast<int>(std::strlen(t)) + 1, 1);
}

} // namespace spezial
