// extdb: the named external connections and their drivers.
#pragma once

#include "records.h"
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

// ---- extdb: dBASE table files (plan register, lock tables) ----
// Rows are copies: read with EXTDBgetDataset or made with EXTDBnewDataset, changed with EXTDBputField, written
// back with EXTDBputDataset or appended with EXTDBaddDataset, freed with EXTDBdisposeDataset. Texts are UTF-8
// here and in the file's code page on disk.
struct ExtdbTable;
struct ExtdbRow;
// Open modes and flags of EXTDBopen.
constexpr int EXTDB_READ = 0;
constexpr int EXTDB_APPEND = 1;
constexpr int EXTDB_READWRITE = 2;
constexpr int EXTDB_CSV = 0x01;
constexpr int EXTDB_SHARED = 0x02;
constexpr int EXTDB_NOLOCK = 0x20;

TERVALO_CORE ExtdbTable* EXTDBopen(const char* path, int mode, int flags) noexcept;
TERVALO_CORE int EXTDBclose(ExtdbTable* table) noexcept;
TERVALO_CORE long EXTDBcountDatasets(ExtdbTable* table) noexcept;
TERVALO_CORE ExtdbRow* EXTDBgetDataset(ExtdbTable* table, long index) noexcept;
TERVALO_CORE int EXTDBdatasetIsDeleted(const ExtdbRow* row) noexcept;
// Marks a row copy deleted (1) or live (0); the change reaches the file with EXTDBputDataset.
TERVALO_CORE int EXTDBsetDatasetDeleted(ExtdbRow* row, int deleted) noexcept;
TERVALO_CORE int EXTDBputDataset(ExtdbTable* table, long index, const ExtdbRow* row) noexcept;
TERVALO_CORE void EXTDBdisposeDataset(ExtdbRow* row) noexcept;
TERVALO_CORE ExtdbRow* EXTDBfindDataset(ExtdbTable* table, long start, long* position, const char* field,
                                        const char* value) noexcept;
TERVALO_CORE int EXTDBgetFieldByName(const ExtdbRow* row, const char* field, char* buffer, int size) noexcept;
TERVALO_CORE double EXTDBgetDoubleByName(const ExtdbRow* row, const char* field, int* ok = nullptr) noexcept;
TERVALO_CORE int EXTDBhasField(const ExtdbTable* table, const char* field) noexcept;
TERVALO_CORE int EXTDBputField(ExtdbTable* table, ExtdbRow* row, const char* field, const char* text) noexcept;
TERVALO_CORE int EXTDBputLong(ExtdbTable* table, ExtdbRow* row, const char* field, int32_t value) noexcept;
// Sets a number field from a double, with the field's decimals.
TERVALO_CORE int EXTDBputDouble(ExtdbTable* table, ExtdbRow* row, const char* field, double value) noexcept;
TERVALO_CORE ExtdbRow* EXTDBnewDataset(ExtdbTable* table) noexcept;
TERVALO_CORE long EXTDBaddDataset(ExtdbTable* table, ExtdbRow* row) noexcept;
TERVALO_CORE ExtdbTable* EXTDBcreateDatabase(const char* path, int kind, int maxFields) noexcept;
TERVALO_CORE int EXTDBinsertField(ExtdbTable* table, const char* name, char type, int width, int decimals) noexcept;
TERVALO_CORE int EXTDBendCreateDatabase(ExtdbTable* table) noexcept;

