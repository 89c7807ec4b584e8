// The connection record behind an ExtdbConnection handle.
//
// A connection is live from EXTDBexternDbConnect until EXTDBexternDbDisconnect. Every operation first takes a
// use of the connection (extdb::Use); a handle that is not live is refused. Disconnect takes the connection
// out of the live set at once, and the record and the driver's side are freed when the last use ends, so no
// caller ever works on a freed record. Operations on one connection are serialised by its recursive mutex;
// the recursion lets a row callback run further statements on the same connection (each in its own slot).
#pragma once

#include <mutex>
#include <string>

#include "records.h"
#include "types.h"

struct ExtdbConnection {
    std::string driver;
    const DriverProcs* procs = nullptr;
    void* driverData = nullptr;
    // Closes the driver's side of the connection; the record itself is freed by extdb.
    void (*disconnect)(IOPipes* out, ExtdbConnection* self) = nullptr;
    std::recursive_mutex lock;
    int uses = 0;         // guarded by the live-set lock
    bool closing = false; // guarded by the live-set lock
    IOPipes* closeOut = nullptr;
    unsigned busySlots = 0; // statement slots in use (bit per slot), under `lock`
};

// Makes a connection record for a driver connection and enters it into the live set.
TERVALO_CORE ExtdbConnection* EXTDBmakeConnection(const char* driver, void* driverData,
                                                  void (*disconnect)(IOPipes*, ExtdbConnection*)) noexcept;

namespace tervalo::extdb {
// A use of a live connection; `ok()` is false when the handle was not live.
class Use {
  public:
    explicit Use(ExtdbConnection* c) noexcept;
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool ok() const noexcept { return c_ != nullptr; }

  private:
    ExtdbConnection* c_ = nullptr;
};
// Enters a new record into the live set.
void enterLive(ExtdbConnection* c) noexcept;
// Takes a record out of the live set; it is freed now or when its last use ends.
void retire(IOPipes* out, ExtdbConnection* c) noexcept;
// An ODBC ini list (odbcinst.ini, odbc.ini) of the machine with the sections of `own` added that it lacks.
std::string mergeOdbcList(const std::string& system, const std::string& own);

} // namespace tervalo::extdb
