// A site's "WMSreorg" for tests: the map step runs it after the print and before the settings come back, so it
// lists the objects selected while the map was drawn, one "[selected FLSTNR $id]" line each.
#include "core.h"

TERVALO_EXPORT CommandResult WMSreorg(int, char**, WorkFile* ctx) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        char* number = DBreturnAttributeValue(reinterpret_cast<DBItem*>(o), "FLSTNR");
        char* id = DBreturnAttributeValue(reinterpret_cast<DBItem*>(o), "$id");
        IOwprintf(DBgetIOpipes(ctx), "[selected %s %s]\n", number ? number : "", id ? id : "");
        Free(number);
        Free(id);
    }
    return 0;
}
