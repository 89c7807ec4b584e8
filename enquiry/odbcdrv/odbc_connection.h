// The driver's connection record and the helpers its procedures share.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "core.h"

namespace odbcdrv {

constexpr int kSlots = 10;
constexpr int kFailed = 0xFFFF;
constexpr int kReconnected = 121;

// StatementSlotFlags.
constexpr int kSlotCatalog = 0x01;
constexpr int kSlotSingle = 0x02;
constexpr int kSlotSingleDelivered = 0x04;
constexpr int kSlotNamesRow = 0x08;
constexpr int kSlotTypesRow = 0x10;

constexpr int kConnNotify = 0x02;

struct OdbcConnection {
    void* owner = nullptr; // the extdb connection this record belongs to
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    int slotFlags[kSlots] = {};
    int flags = 0;
    SQLHSTMT stmt[kSlots] = {};
    int current = 0;
    int inTransaction = 0;
    int kind = -1;
    char lastStatement[200] = {};
    char* user = nullptr;      // upper case, as Describe User shows it
    char* loginUser = nullptr; // as given: the server may compare user names with case
    char* password = nullptr;  // wiped before it is freed
    char* source = nullptr;
    int pseudoRow[kSlots] = {};
    int columnCounter[kSlots] = {};
    bool lost = false; // the server went away and could not be reached again
};

// Section "ODBC" of the message store, printed on the session (nothing without `out`).
void printMessage(IOPipes* out, int number, const char* text = nullptr);
void printMessageDiag(IOPipes* out, long native, const char* state, const char* text);
void printConnectionDiagnostics(IOPipes* out, SQLHDBC dbc);
void printStatementDiagnostics(IOPipes* out, OdbcConnection* c, SQLHSTMT stmt);

// The UTF-8 text of a UTF-16 buffer and back.
std::string fromWide(const SQLWCHAR* w, std::size_t units);
std::basic_string<SQLWCHAR> toWide(const char* s);

void rememberStatement(OdbcConnection* c, const char* text);
void dropStatement(OdbcConnection* c, int slot);

// Connects an allocated connection handle to a source (data-source name or connection string).
SQLRETURN connectHandle(SQLHDBC dbc, const char* source, const char* user, const char* password);

int handleLostConnection(IOPipes* out, OdbcConnection* c, SQLHSTMT stmt);

int prepare(IOPipes* out, OdbcConnection* c, const char* statement, const ParameterBinding* params, int count,
            int lock, int rowFlags);
// Answers one Describe pseudo-statement on the current slot; 0 or the failing ODBC result.
int describe(IOPipes* out, OdbcConnection* c, const char* statement, const ParameterBinding* params,
             int count, int lock, int rowFlags, bool fold);

// The driver-wide value of the last Describe Driver / Describe User.
extern thread_local std::string g_singleValue;

} // namespace odbcdrv
