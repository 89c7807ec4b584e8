// The service list: records registered by the core and the plug-ins, found by name (case-blind).
// Records are never removed while the process runs, so a record pointer stays valid.
#include <mutex>

#include "basic.h"
#include "database.h"
#include "system.h"

namespace {
std::mutex g_serviceLock;
ServiceProcedures* g_head = nullptr;
} // namespace

const ServiceProcedures* DBgetServiceProcedures(const char* name) noexcept {
    std::lock_guard lock(g_serviceLock);
    if (!name) return g_head;
    for (ServiceProcedures* s = g_head; s; s = s->next)
        if (s->name && SYSstrcasecmp(s->name, name) == 0) return s;
    return nullptr;
}

int DBaddServiceProcedures(ServiceProcedures* service) noexcept {
    if (!service || !service->name || !*service->name) return 1;
    std::lock_guard lock(g_serviceLock);
    ServiceProcedures** tail = &g_head;
    for (; *tail; tail = &(*tail)->next)
        if (*tail == service || SYSstrcasecmp((*tail)->name, service->name) == 0) return 1;
    service->next = nullptr;
    *tail = service;
    return 0;
}
