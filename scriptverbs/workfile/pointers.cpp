// Work-file pointer functions: the open object as an object reference text ("PTR_%lx").
#include <cstring>

#include "core.h"

// Makes the object of the reference (or none, for "0") the open object, in the transaction "db_SetObject";
// 1 without an argument or for a text that names no live object.
TERVALO_EXPORT CommandResult db_SetObject(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 1;
    DBObject* object = nullptr;
    if (std::strcmp(argv[0], "0") != 0) {
        object = DBcast<DBObject>(SYSparseObjectRef(ctx, argv[0], PT_OBJECT));
        if (!object) return 1;
    }
    DBtransactionStartNamed(ctx, "db_SetObject");
    DBsetOpenObject(ctx, object);
    DBtransactionEnd(ctx);
    return 0;
}
