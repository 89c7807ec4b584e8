// extdb: the named external connections and their drivers.
#pragma once

#include "types.h"

TERVALO_CORE ExtdbConnection* EXTDBgetConnection(const char* name) noexcept;
TERVALO_CORE int EXTDBsetConnection(const char* name, ExtdbConnection* connection) noexcept;
TERVALO_CORE const char* EXTDBfindSameConnection(const char* name, ExtdbConnection* connection) noexcept;
TERVALO_CORE int EXTDBgetConnections(MemText* names, int unique = 0) noexcept;
TERVALO_CORE int EXTDBexternDbDisconnect(IOPipes* out, ExtdbConnection* connection) noexcept;

// ---- Command support ----
TERVALO_CORE int EXTDBremove(int flags) noexcept;
