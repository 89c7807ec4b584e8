// services: the operations table of a service other than the HTTP server. The navigation service "MAPTRIP"
// is driven through it: the second operation sends a control code, the third a request text. Not part of
// core.h: only the navigation commands and their tests include it.
#pragma once

#include "core.h"

struct ServiceOperations {
    int (*reserved)(WorkFile* ctx);
    // Sends a control code; `reserved` is 0.
    int (*sendCode)(WorkFile* ctx, int code, int reserved);
    // Sends a request: the request text in the buffer (the service may write its answer into it) and its
    // name.
    int (*sendRequest)(WorkFile* ctx, MemText* request, const char* name);
};

// The operations table of a registered service; none when the service has none.
TERVALO_CORE const ServiceOperations* DBgetServiceOperations(const ServiceProcedures* service) noexcept;
// Gives the registered service of that name (case-blind) its operations table, which is kept, never freed.
// Answers 0, 1 when no such service is registered.
TERVALO_CORE int DBsetServiceOperations(const char* name, const ServiceOperations* operations) noexcept;
