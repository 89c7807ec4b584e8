// extdb: the named external connections and their drivers.
#pragma once

#include "types.h"

TERVALO_CORE ExtdbConnection* EXTDBgetConnection(const char* name) noexcept;
TERVALO_CORE int EXTDBsetConnection(const char* name, ExtdbConnection* connection) noexcept;
TERVALO_CORE const char* EXTDBfindSameConnection(const char* name, ExtdbConnection* connection) noexcept;
TERVALO_CORE int EXTDBgetConnections(MemText* names, int unique = 0) noexcept;
TERVALO_CORE int EXTDBexternDbDisconnect(IOPipes* out, ExtdbConnection* connection) noexcept;

// ---- extdb: connections, statements, rows, transactions ----
// Driver statuses a call may pass on: the connection was lost and re-established (statement not run).
constexpr int EXTDB_RECONNECTED = 121;
constexpr int EXTDB_FAILED = 0xFFFF;
// Connect flags.
constexpr int EXTDB_CREATE = 0x01;
constexpr int EXTDB_NOTIFY = 0x02;

TERVALO_CORE ExtdbConnection* EXTDBexternDbConnect(IOPipes* out, const char* driver, const char* source,
                                                   const char* user, const char* password, int flags) noexcept;
TERVALO_CORE int EXTDBexternDbExec(IOPipes* out, ExtdbConnection* connection, const char* statement) noexcept;
TERVALO_CORE int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement,
                                        const char* const* params, int paramCount, char**** rows, int* rowCount,
                                        int* columnCount, int flags = 0) noexcept;
TERVALO_CORE int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement,
                                        const ExtdbParam* params, int paramCount, char**** rows, int* rowCount,
                                        int* columnCount, int flags = 0) noexcept;
// The form without parameters ("..., 0, 0, &rows, ...").
inline int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement, int noParams,
                                  int paramCount, char**** rows, int* rowCount, int* columnCount,
                                  int flags = 0) noexcept {
    (void)noParams;
    (void)paramCount;
    return EXTDBexternQueryString(out, connection, statement, static_cast<const char* const*>(nullptr), 0, rows,
                                  rowCount, columnCount, flags);
}
inline int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement, std::nullptr_t,
                                  int paramCount, char**** rows, int* rowCount, int* columnCount,
                                  int flags = 0) noexcept {
    (void)paramCount;
    return EXTDBexternQueryString(out, connection, statement, static_cast<const char* const*>(nullptr), 0, rows,
                                  rowCount, columnCount, flags);
}
TERVALO_CORE int EXTDBexternQueryStringRow(IOPipes* out, ExtdbConnection* connection, const char* statement,
                                           const char* const* params, int paramCount, char**** rows,
                                           int* rowCount, int* columnCount, int flags, long firstRow, long lastRow,
                                           int rowFlags, ExtdbRowCallback callback, void* context) noexcept;
TERVALO_CORE void EXTDBfreeResults(char*** rows, int rowCount, int columnCount) noexcept;
TERVALO_CORE int EXTDBtransaction(IOPipes* out, ExtdbConnection* connection, int kind) noexcept;
TERVALO_CORE int EXTDBremove(int flags) noexcept;
// The driver name of a connection ("ODBC"), or none when the handle is not a live connection.
TERVALO_CORE const char* EXTDBdriverName(ExtdbConnection* connection) noexcept;
