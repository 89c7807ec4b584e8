#include "common/spez_common.h"

namespace spezial {

void spez_reportMissingAttribute(WorkFile* ctx, const DBObject* object, const char* attribute) {
    char ref[40];
    SYSformatObjectRef(object, ref);
    IOwprintf(DBgetIOpipes(ctx), "Fehler im Objekt %s: Attribut %s fehlt !\n", ref, attribute ? attribute : "");
}

} // namespace spezial
