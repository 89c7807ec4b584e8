// The service list: records registered by the core and the plug-ins, found by name (case-blind).
// Records are never removed while the process runs, so a record pointer stays valid.
#include <map>
#include <mutex>

#include "basic.h"
#include "database.h"
#include "services.h"
#include "system.h"

namespace {
std::mutex g_serviceLock;
ServiceProcedures* g_head = nullptr;
// The operations tables of services other than the HTTP server, by record.
std::map<const ServiceProcedures*, const ServiceOperations*> g_operations;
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

const ServiceOperations* DBgetServiceOperations(const ServiceProcedures* service) noexcept {
    std::lock_guard lock(g_serviceLock);
    auto it = g_operations.find(service);
    return it == g_operations.end() ? nullptr : it->second;
}

int DBsetServiceOperations(const char* name, const ServiceOperations* operations) noexcept {
    if (!name) return 1;
    std::lock_guard lock(g_serviceLock);
    for (ServiceProcedures* s = g_head; s; s = s->next)
        if (s->name && SYSstrcasecmp(s->name, name) == 0) {
            try {
                g_operations[s] = operations;
            } catch (...) {
                return 1;
            }
            return 0;
        }
    return 1;
}
