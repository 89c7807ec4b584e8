/*
 * Unbinds the named external database connections one by one and disconnects a connection only
 * when no other name still refers to it.
 */
#include "support/connections.h"

#include "core.h"

void util_disconnectAllConnections() {
    MemText names;
    if (SYSmemMerkerMake(&names) != 0) return;
    EXTDBgetConnections(&names);
    char* cursor = names.text;
    while (char* name = SYSstrtok(&cursor, "\n")) {
        if (!*name) continue;
        ExtdbConnection* c = EXTDBgetConnection(name);
        if (!c) continue;
        // Asked while the name is still bound, since the next call clears that binding.
        bool shared = EXTDBfindSameConnection(name, c) != nullptr;
        EXTDBsetConnection(name, nullptr);
        if (!shared) EXTDBexternDbDisconnect(nullptr, c);
    }
    SYSmemMerkerRemove(&names);
}
