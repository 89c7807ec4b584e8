// The named external connections: one process-wide name table, several names may share a connection.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "extdb.h"
#include "extdb/connection_internal.h"

namespace {
// Guards g_names. Each function here that reads or changes the table holds it for the whole walk.
std::mutex g_lock;
// The pointer does not own the connection: erasing a binding only drops the name.
struct Binding {
    std::string name;
    ExtdbConnection* connection;
};
std::vector<Binding> g_names;

bool sameName(const std::string& a, const char* b) {
    return SYSstrcasecmp(a.c_str(), b) == 0;
}
} // namespace

ExtdbConnection* EXTDBgetConnection(const char* name) noexcept {
    if (!name) return nullptr;
    std::lock_guard lock(g_lock);
    for (const auto& b : g_names)
        if (sameName(b.name, name)) return b.connection;
    return nullptr;
}

// Binding "Main" to A and then "MAIN" to B leaves one entry, still spelled "Main", that points to
// B. A null connection removes the name, and removing an unknown name also returns 0.
int EXTDBsetConnection(const char* name, ExtdbConnection* connection) noexcept {
    if (!name) return 1;
    try {
        std::lock_guard lock(g_lock);
        for (auto it = g_names.begin(); it != g_names.end(); ++it)
            if (sameName(it->name, name)) {
                if (connection)
                    it->connection = connection;
                else
                    g_names.erase(it);
                return 0;
            }
        if (connection) g_names.push_back({name, connection});
        return 0;
    } catch (...) {
        return 1;
    }
}

// Passing one of the connection's names skips that name, so the result is another alias or null;
// with a null name the first alias is returned.
const char* EXTDBfindSameConnection(const char* name, ExtdbConnection* connection) noexcept {
    if (!connection) return nullptr;
    std::lock_guard lock(g_lock);
    for (const auto& b : g_names)
        if (b.connection == connection && (!name || !sameName(b.name, name))) return b.name.c_str();
    return nullptr;
}

int EXTDBgetConnections(MemText* names, int unique) noexcept {
    if (!names) return 0;
    std::lock_guard lock(g_lock);
    int n = 0;
    // With a and b bound to X and c to Y, unique lists a and c and returns 2; otherwise all three
    // are listed.
    std::vector<ExtdbConnection*> listed;
    for (const auto& b : g_names) {
        if (unique) {
            bool dup = false;
            for (auto* c : listed)
                dup = dup || c == b.connection;
            if (dup) continue;
            listed.push_back(b.connection);
        }
        SYSmemstrcat(names, b.name.c_str());
        SYSmemstrcat(names, "\n");
        ++n;
    }
    return n;
}

int EXTDBexternDbDisconnect(IOPipes* out, ExtdbConnection* connection) noexcept {
    if (!connection) return 0;
    {
        // No name may be left naming a connection that is gone.
        std::lock_guard lock(g_lock);
        // erase already yields the next element, so the iterator advances only past entries that
        // stay.
        for (auto it = g_names.begin(); it != g_names.end();)
            it = it->connection == connection ? g_names.erase(it) : it + 1;
    }
    // Runs after g_lock is released, so closing the driver's side cannot deadlock on this
    // non-recursive mutex.
    tervalo::extdb::retire(out, connection);
    return 0;
}

ExtdbConnection* EXTDBmakeConnection(const char* driver, void* driverData,
                                     void (*disconnect)(IOPipes*, ExtdbConnection*)) noexcept {
    try {
        auto* c = new ExtdbConnection{};
        c->driver = driver ? driver : "";
        c->driverData = driverData;
        c->disconnect = disconnect;
        // Comes last because other threads may use the record once it is live.
        tervalo::extdb::enterLive(c);
        return c;
    } catch (...) {
        return nullptr;
    }
}
