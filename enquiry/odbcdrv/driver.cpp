// The ODBC database driver: one extdb connection is one ODBC environment and connection with ten statement
// slots. Statements are rewritten for the DBMS behind the connection, Describe pseudo-statements are answered
// from the catalog, values come back as UTF-8 texts of the core's allocator.
//
// Slot states: empty -> prepared (prepare) -> executed (execute) -> rows (fetch/getColumn) -> empty
// (freeStatement); execDirect passes through a slot without leaving anything in it.
// Connection states: connected (connect) -> lost (the server went away and a reconnect failed; every call
// fails, the record stays until disconnect so that no caller works on freed memory) -> gone (disconnect).
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialect.h"
#include "odbc_connection.h"

namespace odbcdrv {

// Per thread: the Describe answer is read by the getColumn that follows the fetch on the same thread.
thread_local std::string g_singleValue;

namespace {

// Fills message `number` of the "ODBC" group with the arguments and writes it as one line. Without
// an output stream or a message text nothing is printed. Both the format and the finished text
// have to be freed here.
template <class... A> void printFormatted(IOPipes* out, int number, const A&... args) {
    if (!out) return;
    char* format = SYSmessageString("ODBC", number, 1);
    if (!format) return;
    // The extra element keeps the array from having size zero when there are no arguments; the
    // count passed on leaves it out.
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    if (char* text = SYSformatMessage(format, packed, static_cast<int>(sizeof...(A)))) {
        IOputs(out, text);
        IOputs(out, "\n");
        Free(text);
    }
    Free(format);
}

bool hasMultiByte(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

char* copyText(const char* s) {
    return s ? SYSstrdup(s) : nullptr;
}

void wipeAndFree(char*& s) {
    if (!s) return;
    // The text is overwritten before it is freed so that the password does not linger in the heap.
    // explicit_bzero is used because a plain memset before a free may be optimized away.
    explicit_bzero(s, std::strlen(s));
    Free(s);
    s = nullptr;
}

void freeTexts(OdbcConnection* c) {
    Free(c->user);
    c->user = nullptr;
    Free(c->loginUser);
    c->loginUser = nullptr;
    // Only the password is wiped; the other texts are just freed. Each pointer is set to null so
    // that a second call finds nothing left.
    wipeAndFree(c->password);
    Free(c->source);
    c->source = nullptr;
}

// Has to run before SQLDisconnect, which frees the statements of the connection itself and would
// leave stale handles in the slots.
void dropAllStatements(OdbcConnection* c) {
    for (int i = 0; i < kSlots; ++i)
        dropStatement(c, i);
}

void freeHandles(OdbcConnection* c) {
    // The connection handle goes first, because ODBC refuses to free an environment that still has
    // connections. Both are nulled, which live() later takes as "not connected".
    if (c->dbc) SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
    if (c->env) SQLFreeHandle(SQL_HANDLE_ENV, c->env);
    c->dbc = SQL_NULL_HDBC;
    c->env = SQL_NULL_HENV;
}

// Characters that would end a value or start a command in the hook text are left out.
std::string hookSafe(const std::string& s) {
    std::string r;
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != '"' && ch != 0x7F) r += ch;
    return r;
}

// Builds two guarded commands: one for the common SQLevent, one for an SQLevent whose name ends in
// the address of the owner, such as SQLeventPTR_1f for 0x1f. Each runs only if that command
// exists. The source goes in without its password entries, and `mode` is 1 for a restored and 2
// for a lost connection.
std::string sqlEventCommand(OdbcConnection* c, int mode) {
    const char esc = 0x1B;
    char handle[32];
    std::snprintf(handle, sizeof handle, "PTR_%lx", reinterpret_cast<unsigned long>(c->owner));
    std::string source = hookSafe(withoutPassword(c->source));
    std::string user = hookSafe(c->user ? c->user : "");
    std::string m = std::to_string(mode);
    std::string t;
    t += "Exec(\"";
    t += esc;
    t += "is.c_if \"\"s_isValidCommand(SQLevent)\"\"\n";
    t += esc;
    t += "is.SQLevent MODE/" + m + " " + source + " DRIVER/ODBC USER/" + user + "\n";
    t += esc;
    t += "c_endIf\" \"";
    t += esc;
    t += "is.c_if \"\"s_isValidCommand(SQLevent" + std::string(handle) + ")\"\"\n";
    t += esc;
    t += "is.SQLevent" + std::string(handle) + " MODE/" + m + " " + source + " DRIVER/ODBC USER/" + user +
         "\n";
    t += esc;
    t += "c_endIf\" )";
    return t;
}

void pushHook(IOPipes* out, OdbcConnection* c, int mode) {
    if (!out) return;
    std::string text = sqlEventCommand(c, mode);
    if (RawRecord* r = IOstringToCmd(text.c_str())) IOungetRawData(out, r, 1);
}

// The first diagnostic record of a statement: native error and SQL state.
void firstDiagnostic(SQLHSTMT stmt, SQLINTEGER& native, std::string& state) {
    // A SQL state has five characters, so six bytes hold it with its terminator. The message
    // buffer may be short: a cut message still counts as success, and its text is not used.
    SQLCHAR st[6] = {};
    SQLCHAR msg[16];
    SQLSMALLINT len = 0;
    native = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, st, &native, msg, sizeof msg, &len)))
        state = reinterpret_cast<char*>(st);
}

// True when a failed statement means the server is gone: Oracle's native errors, the driver's own report of a
// dead connection, or the connection class of SQL states.
bool connectionLost(OdbcConnection* c, SQLHSTMT stmt) {
    SQLINTEGER native = 0;
    std::string state;
    firstDiagnostic(stmt, native, state);
    // These numbers are compared for Oracle only, as another DBMS may use the same native codes
    // for something else.
    if (c->kind == kDbmsOracle && (native == 3113 || native == 3114 || native == 3135)) return true;
    if (state.size() == 5 && state.compare(0, 2, "08") == 0) return true;
    // The last resort is to ask the driver. If it cannot answer, the connection counts as alive
    // and the failure is treated as an ordinary statement error.
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(c->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return dead == SQL_CD_TRUE;
    return false;
}

// Gate for the calls that need a working session. A null connection is refused silently, a lost
// one with message 9. Callers turn the null answer into their own failure code.
OdbcConnection* live(IOPipes* out, void* conn) {
    auto* c = static_cast<OdbcConnection*>(conn);
    if (!c) return nullptr;
    if (c->lost || !c->dbc) {
        printFormatted(out, 9, withoutPassword(c->source).c_str());
        return nullptr;
    }
    return c;
}

// Reconnects the same connection handle; answers the ODBC result (0 on success).
SQLRETURN reconnect(IOPipes* out, OdbcConnection* c) {
    if (c->dbc) {
        // The slots are emptied while the old session still exists. The caller's statement handle
        // is freed here too and must not be used afterwards.
        dropAllStatements(c);
        SQLDisconnect(c->dbc);
    }
    SQLRETURN r =
        connectHandle(c->dbc, c->source, c->loginUser ? c->loginUser : "", c->password ? c->password : "");
    if (SQL_SUCCEEDED(r)) {
        // The new session runs in autocommit: whatever the open transaction held is gone with the old one.
        c->inTransaction = 0;
        return SQL_SUCCESS;
    }
    auto* owner = static_cast<ExtdbConnection*>(c->owner);
    // Takes the connection out under every other name that shares its source. The loop ends when
    // the search finds no more, so it relies on each entry being gone after the call. The name is
    // copied first, so it does not depend on what that call does to the pointer.
    while (const char* other = EXTDBfindSameConnection(c->source, owner)) {
        std::string name = other;
        EXTDBsetConnection(name.c_str(), nullptr);
    }
    // The source's own entry is cleared only if it still belongs to this owner, so another
    // connection registered there stays.
    if (EXTDBgetConnection(c->source) == owner) EXTDBsetConnection(c->source, nullptr);
    // The diagnostic records hang on the connection handle and must be read before it is freed.
    printConnectionDiagnostics(out, c->dbc);
    freeHandles(c);
    c->lost = true;
    return r;
}

} // namespace

// After a failed statement: when the server is gone, reconnect once and tell the session (SQLevent hook).
// Answers 0 when the connection was not lost, 121 when it is back (every statement is gone), 0xFFFF when it
// could not be reached again.
int handleLostConnection(IOPipes* out, OdbcConnection* c, SQLHSTMT stmt) {
    if (!stmt || !connectionLost(c, stmt)) return 0;
    bool notify = (c->flags & kConnNotify) != 0;
    // Must come before the reconnect, which frees `stmt` and its diagnostic records with it.
    printStatementDiagnostics(out, c, stmt);
    if (SQL_SUCCEEDED(reconnect(out, c))) {
        if (notify) pushHook(out, c, 1);
        return kReconnected;
    }
    if (notify) pushHook(out, c, 2);
    return kFailed;
}

namespace {

// Writes a column type in the style of a declaration: SQL_DECIMAL with size 10 and 2 digits gives
// "NUMBER(10,2)". Integers carry no size, and a type not listed shows its ODBC number behind
// "NN-".
std::string typeText(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
    char buf[64];
    switch (type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        std::snprintf(buf, sizeof buf, "CHAR(%d)", static_cast<int>(size));
        break;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        std::snprintf(buf, sizeof buf, "VARCHAR(%d)", static_cast<int>(size));
        break;
    case SQL_INTEGER:
    case SQL_BIGINT:
        std::snprintf(buf, sizeof buf, "INTEGER");
        break;
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        std::snprintf(buf, sizeof buf, "NUMBER(%d,%d)", static_cast<int>(size), static_cast<int>(digits));
        break;
    default:
        std::snprintf(buf, sizeof buf, "NN-%d(%d,%d)", static_cast<int>(type), static_cast<int>(size),
                      static_cast<int>(digits));
    }
    return buf;
}

// Copies into memory from Malloc, which the receiver then owns. `length` is optional and does not
// count the terminator. If the allocation fails the answer is 1 and the outputs stay as the caller
// set them.
int handOver(const std::string& s, char** text, int* length) {
    char* t = static_cast<char*>(Malloc(s.size() + 1));
    if (!t) return 1;
    std::memcpy(t, s.data(), s.size());
    t[s.size()] = '\0';
    *text = t;
    if (length) *length = static_cast<int>(s.size());
    return 0;
}

// ---- The procedures ----

void* odbc_connect(IOPipes* out, void* owner, const char* source, const char* user, const char* password,
                   int flags) {
    if (!source) return nullptr;
    auto* c = new (std::nothrow) OdbcConnection{};
    if (!c) return nullptr;
    c->owner = owner;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c->env))) {
        printFormatted(out, 2);
        delete c;
        return nullptr;
    }
    // The ODBC version has to be set before a connection handle can be allocated; the order of the
    // two conditions ensures that.
    if (!SQL_SUCCEEDED(
            SQLSetEnvAttr(c->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, c->env, &c->dbc))) {
        printFormatted(out, 3);
        // Works for either failure, because freeHandles tests each handle by itself.
        freeHandles(c);
        delete c;
        return nullptr;
    }
    SQLRETURN r = connectHandle(c->dbc, source, user ? user : "", password ? password : "");
    // Also runs for a connect that succeeded with information. printConnectionDiagnostics skips
    // the warning class, so ordinary notices stay quiet. It has to happen before the handles are
    // freed.
    if (r == SQL_SUCCESS_WITH_INFO || !SQL_SUCCEEDED(r)) printConnectionDiagnostics(out, c->dbc);
    if (!SQL_SUCCEEDED(r)) {
        freeHandles(c);
        delete c;
        return nullptr;
    }
    SQLCHAR name[512] = {};
    SQLSMALLINT len = 0;
    // If the call fails, `name` keeps its zero bytes and the kind becomes kDbmsUnknown, for which
    // statements are only trimmed and not rewritten.
    SQLGetInfo(c->dbc, SQL_DBMS_NAME, name, sizeof name, &len);
    c->kind = detectDbms(reinterpret_cast<char*>(name));
    if (c->kind == kDbmsUnknown) IOpprintf("DBDRIVER_UNKNOWN %s\n", reinterpret_cast<char*>(name));
    c->current = 0;
    c->flags = flags & kConnNotify;
    if (user && *user) {
        // Two copies are kept: `user` in upper case, and `loginUser` as given for a later
        // reconnect, as the server may tell case apart.
        c->user = copyText(user);
        c->loginUser = copyText(user);
        for (char* p = c->user; p && *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    // Kept for the reconnect and wiped in freeTexts. An empty password stays null, which reconnect
    // turns back into an empty text.
    if (password && *password) c->password = copyText(password);
    c->source = copyText(source);
    return c;
}

void odbc_disconnect(IOPipes* out, void* conn) {
    (void)out;
    // Does not go through live(), so a lost connection can be disposed of too. In that case the
    // connection handle is already null and only the texts and the record remain.
    auto* c = static_cast<OdbcConnection*>(conn);
    if (!c) return;
    dropAllStatements(c);
    if (c->dbc) {
        // An open transaction would keep the handle from disconnecting.
        if (c->inTransaction) SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
        SQLDisconnect(c->dbc);
    }
    freeHandles(c);
    freeTexts(c);
    delete c;
}

int odbc_execDirect(IOPipes* out, void* conn, const char* statement) {
    OdbcConnection* c = live(out, conn);
    if (!c || !statement) return kFailed;
    int slot = c->current;
    // The current slot is borrowed, so a statement prepared there before is gone after this call.
    dropStatement(c, slot);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt[slot]))) {
        c->stmt[slot] = SQL_NULL_HSTMT;
        printFormatted(out, 4);
        return kFailed;
    }
    // Keeps the statement as the caller wrote it, so that an error report shows that text and not
    // the rewritten one.
    rememberStatement(c, statement);
    bool applied = false;
    std::string text = rewriteStatement(statement, c->kind, applied);
    if (applied && (getEcho() & 0x10)) {
        IOpprintf("[oldQuery] %s\n", statement);
        IOpprintf("[newQuery] %s\n", text.c_str());
    }
    SQLRETURN r;
    // Text beyond ASCII goes through the wide call, because the narrow one leaves the meaning of
    // such bytes to the driver's character set.
    if (hasMultiByte(text.c_str())) {
        auto w = toWide(text.c_str());
        r = SQLExecDirectW(c->stmt[slot], w.data(), SQL_NTS);
    } else {
        r = SQLExecDirect(c->stmt[slot], reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    }
    // SQL_NO_DATA is what ODBC 3 answers for an UPDATE or DELETE that met no row, so it is no
    // error.
    bool ok = SQL_SUCCEEDED(r) || r == SQL_NO_DATA;
    // The records belong to the statement handle, so they are printed before the slot is emptied.
    if (!ok) printStatementDiagnostics(out, c, c->stmt[slot]);
    dropStatement(c, slot);
    return ok ? 0 : kFailed;
}

int odbc_prepare(IOPipes* out, void* conn, const char* statement, const ParameterBinding* params, int count,
                 int lock, int rowFlags) {
    OdbcConnection* c = live(out, conn);
    if (!c || !statement) return kFailed;
    return prepare(out, c, statement, params, count, lock, rowFlags);
}

int odbc_execute(IOPipes* out, void* conn) {
    OdbcConnection* c = live(out, conn);
    if (!c) return kFailed;
    int slot = c->current;
    // A slot with this mark is not executed: the call clears the mark and answers success. A
    // second execute on the same slot would reach SQLExecute.
    if (c->slotFlags[slot] & kSlotCatalog) {
        c->slotFlags[slot] &= ~kSlotCatalog;
        return 0;
    }
    if (!c->stmt[slot]) return kFailed;
    SQLRETURN r = SQLExecute(c->stmt[slot]);
    // A warning (a value cut to its column, say) or an update of no rows is still a statement that ran.
    if (SQL_SUCCEEDED(r) || r == SQL_NO_DATA) return 0;
    // A result other than 0 means that the diagnostics are already printed and the statement
    // handle is gone, so nothing below may touch the slot.
    int lost = handleLostConnection(out, c, c->stmt[slot]);
    if (lost) return lost;
    printStatementDiagnostics(out, c, c->stmt[slot]);
    return kFailed;
}

int odbc_fetch(IOPipes* out, void* conn) {
    OdbcConnection* c = live(out, conn);
    if (!c) return 1;
    int slot = c->current;
    int& f = c->slotFlags[slot];
    // A single-value answer acts as a result of one row: the first fetch marks it as delivered,
    // getColumn then reads g_singleValue, and the next fetch clears both marks and reports the
    // end.
    if (f & kSlotSingle) {
        if (f & kSlotSingleDelivered) {
            f &= ~(kSlotSingle | kSlotSingleDelivered);
            return 1;
        }
        f |= kSlotSingleDelivered;
        return 0;
    }
    if (!c->stmt[slot]) return 1;
    if (f & (kSlotNamesRow | kSlotTypesRow)) {
        // Negative values count through the header rows: -2 is the row of names, -1 the row of
        // types, 0 real data. From -3 with both flags, three fetches give names, types and the
        // first data row. A row that was not asked for is skipped within the same call.
        if (c->pseudoRow[slot] < 0) {
            ++c->pseudoRow[slot];
            // getColumn numbers the columns of a header row with this counter, so it restarts for
            // each one.
            c->columnCounter[slot] = 0;
            if (c->pseudoRow[slot] == -2) {
                if (f & kSlotNamesRow) return 0;
                ++c->pseudoRow[slot];
            }
            if (c->pseudoRow[slot] == -1) {
                if (f & kSlotTypesRow) return 0;
                ++c->pseudoRow[slot];
            }
        }
    }
    SQLSMALLINT columns = 0;
    // A statement without result columns, such as an UPDATE, has no rows to fetch.
    if (!SQL_SUCCEEDED(SQLNumResultCols(c->stmt[slot], &columns)) || columns == 0) return 1;
    SQLRETURN r = SQLFetch(c->stmt[slot]);
    if (r == SQL_NO_DATA && c->kind != kDbmsDesktop && strncasecmp(c->lastStatement, "Describe", 8) == 0) {
        // An empty Describe answer is asked for once more. The text is copied because its buffer
        // is emptied next, which keeps the old text from starting another retry. The cursor is
        // closed since the same statement handle is used again.
        std::string again = c->lastStatement;
        c->lastStatement[0] = '\0';
        SQLFreeStmt(c->stmt[slot], SQL_CLOSE);
        if (describe(out, c, again.c_str(), nullptr, 0, 0, 0, true) == 0) r = SQLFetch(c->stmt[slot]);
    }
    if (r == SQL_NO_DATA) return 1;
    if (!SQL_SUCCEEDED(r)) {
        printStatementDiagnostics(out, c, c->stmt[slot]);
        return 1;
    }
    // A row has arrived, so reaching the end later is a normal end and must not trigger the
    // Describe retry.
    c->lastStatement[0] = '\0';
    return 0;
}

int odbc_getColumn(IOPipes* out, void* conn, int column, char** text, int* length) {
    OdbcConnection* c = live(out, conn);
    if (!c || !text) return 1;
    *text = nullptr;
    if (length) *length = 0;
    int slot = c->current;
    int f = c->slotFlags[slot];
    // Such an answer has one column and does not need a statement handle, so it is handled before
    // the handle is checked.
    if (f & kSlotSingleDelivered) {
        if (column > 1) return 1;
        return handOver(g_singleValue, text, length);
    }
    SQLHSTMT stmt = c->stmt[slot];
    if (!stmt) return 1;
    if ((f & (kSlotNamesRow | kSlotTypesRow)) && c->pseudoRow[slot] < 0) {
        // In a header row `column` is ignored: each call moves to the next column. Past the last
        // one SQLDescribeCol fails, and the answer 1 ends the row.
        SQLUSMALLINT col = static_cast<SQLUSMALLINT>(++c->columnCounter[slot]);
        SQLCHAR name[3000];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(
                SQLDescribeCol(stmt, col, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)))
            return 1;
        if (c->pseudoRow[slot] == -2) return handOver(reinterpret_cast<char*>(name), text, length);
        return handOver(typeText(type, size, digits), text, length);
    }
    // The value is requested in wide characters and turned into UTF-8 by fromWide. With two-byte
    // units the buffer holds 2000 of them.
    std::vector<SQLWCHAR> buf(4000 / sizeof(SQLWCHAR));
    SQLLEN ind = 0;
    SQLRETURN r = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, buf.data(),
                             static_cast<SQLLEN>(buf.size() * sizeof(SQLWCHAR)), &ind);
    if (r == SQL_SUCCESS) {
        if (ind < 0) return 0; // NULL
        // The indicator counts bytes, so it is divided into units and then limited to what the
        // buffer can hold.
        std::size_t units = static_cast<std::size_t>(ind) / sizeof(SQLWCHAR);
        if (units > buf.size()) units = buf.size();
        return handOver(fromWide(buf.data(), units), text, length);
    }
    if (r == SQL_SUCCESS_WITH_INFO) {
        if (ind == 0 || ind == SQL_NULL_DATA) return 0;
        // Longer than the buffer: read on in chunks, each overwriting the terminator of the one before.
        std::size_t used = buf.size() - 1;
        for (;;) {
            std::size_t chunk = 4000 / sizeof(SQLWCHAR);
            buf.resize(used + chunk);
            SQLLEN chunkInd = 0;
            r = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, buf.data() + used,
                           static_cast<SQLLEN>(chunk * sizeof(SQLWCHAR)), &chunkInd);
            if (r == SQL_SUCCESS_WITH_INFO) {
                used += chunk - 1;
                continue;
            }
            if (r == SQL_SUCCESS) {
                // For the last piece the indicator gives the bytes that were still left, without
                // the terminator, so nothing is subtracted here.
                std::size_t units = chunkInd >= 0 ? static_cast<std::size_t>(chunkInd) / sizeof(SQLWCHAR) : 0;
                if (units > chunk) units = chunk;
                used += units;
            } else if (r != SQL_NO_DATA) {
                return 0; // the value cannot be read whole: dropped
            }
            break;
        }
        return handOver(fromWide(buf.data(), used), text, length);
    }
    return 1;
}

void odbc_freeStatement(IOPipes* out, void* conn) {
    (void)out;
    auto* c = static_cast<OdbcConnection*>(conn);
    if (!c) return;
    // Empties the current slot only. live() is not asked, so the call works on a lost connection
    // and prints nothing.
    dropStatement(c, c->current);
}

int odbc_transaction(IOPipes* out, void* conn, int kind) {
    // Kind 1 begins. Within a transaction, 3 commits and 1 and 5 roll back while it stays open; 2
    // commits and 4 rolls back, and both return to autocommit.
    if (kind < 1 || kind > 5) return 1;
    OdbcConnection* c = live(out, conn);
    if (!c) return 1;
    // Without an open transaction the kinds 2 to 5 have nothing to end and still answer 0.
    if (!c->inTransaction) {
        if (kind == 1) {
            // The isolation level comes first, because ODBC does not allow changing it while a
            // transaction is open.
            SQLSetConnectAttr(c->dbc, SQL_ATTR_TXN_ISOLATION,
                              reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0);
            SQLSetConnectAttr(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                              0);
            c->inTransaction = 1;
        }
        return 0;
    }
    switch (kind) {
    case 1:
    case 5:
        // Autocommit stays off, so the next statement starts a new transaction on its own and
        // `inTransaction` remains set.
        SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
        break;
    case 3:
        SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_COMMIT);
        break;
    case 2:
    case 4:
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, c->dbc, kind == 2 ? SQL_COMMIT : SQL_ROLLBACK)))
            printConnectionDiagnostics(out, c->dbc);
        // Autocommit comes back only after the commit or rollback: switching it on with work
        // pending would commit that work.
        SQLSetConnectAttr(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        c->inTransaction = 0;
        break;
    default:
        break;
    }
    return 0;
}

int odbc_setCursorName(IOPipes* out, void* conn, const char* name) {
    OdbcConnection* c = live(out, conn);
    if (!c || !name || !c->stmt[c->current]) return 1;
    SQLHSTMT s = c->stmt[c->current];
    if (!SQL_SUCCEEDED(SQLSetCursorName(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(name)), SQL_NTS))) {
        printStatementDiagnostics(out, c, s);
        return 1;
    }
    return 0;
}

int odbc_getCursorName(IOPipes* out, void* conn, char* buffer, int* length) {
    OdbcConnection* c = live(out, conn);
    if (!c || !buffer || !length || *length <= 0 || !c->stmt[c->current]) return 1;
    SQLSMALLINT len = 0;
    // `length` carries the room in and the name's length out. The room is limited to 32767, the
    // largest value of the ODBC parameter. A name that had to be cut still answers 0.
    SQLSMALLINT room = static_cast<SQLSMALLINT>(*length > 32767 ? 32767 : *length);
    SQLRETURN r = SQLGetCursorName(c->stmt[c->current], reinterpret_cast<SQLCHAR*>(buffer), room, &len);
    *length = len;
    return SQL_SUCCEEDED(r) ? 0 : 1;
}

int odbc_selectStatement(IOPipes* out, void* conn, int slot) {
    (void)out;
    auto* c = static_cast<OdbcConnection*>(conn);
    // Valid slots run from 0 to kSlots - 1. The choice holds for all later calls that work on
    // c->current, and it leaves the contents of both slots alone.
    if (!c || slot < 0 || slot >= kSlots) return 1;
    c->current = slot;
    return 0;
}

int odbc_setPosition(IOPipes* out, void* conn, int row) {
    OdbcConnection* c = live(out, conn);
    if (!c || !c->stmt[c->current]) return 1;
    SQLHSTMT s = c->stmt[c->current];
    // `row` counts within the rowset fetched last, not within the whole result.
    if (!SQL_SUCCEEDED(SQLSetPos(s, static_cast<SQLSETPOSIROW>(row), SQL_POSITION, SQL_LOCK_NO_CHANGE))) {
        printStatementDiagnostics(out, c, s);
        return 1;
    }
    return 0;
}

// Filled by position, so the order has to follow the members of DriverProcs exactly.
const DriverProcs g_procs = {
    nullptr,
    "ODBC",
    0,
    0,
    odbc_connect,
    odbc_disconnect,
    odbc_execDirect,
    odbc_prepare,
    odbc_execute,
    odbc_fetch,
    odbc_getColumn,
    odbc_freeStatement,
    odbc_transaction,
    odbc_setCursorName,
    odbc_getCursorName,
    odbc_selectStatement,
    odbc_setPosition,
};

} // namespace

void printMessage(IOPipes* out, int number, const char* text) {
    // With no text the message gets no argument at all, so a null pointer never reaches the
    // formatter.
    if (text)
        printFormatted(out, number, text);
    else
        printFormatted(out, number);
}

void printMessageDiag(IOPipes* out, long native, const char* state, const char* text) {
    printFormatted(out, 1, native, state, text);
}

void printConnectionDiagnostics(IOPipes* out, SQLHDBC dbc) {
    if (!out || !dbc) return;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN r = SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, msg, sizeof msg, &len);
        if (r == SQL_NO_DATA || !SQL_SUCCEEDED(r)) break;
        const char* st = reinterpret_cast<char*>(state);
        // States of class 01 are warnings. They and S1000 are skipped, but the loop goes on to the
        // records behind them.
        if (std::strncmp(st, "01", 2) == 0 || std::strcmp(st, "S1000") == 0) continue;
        // A failed connect without a native error still has to tell why (no such data source, say).
        printMessageDiag(out, native, st, reinterpret_cast<char*>(msg));
    }
}

void printStatementDiagnostics(IOPipes* out, OdbcConnection* c, SQLHSTMT stmt) {
    if (!out || !stmt) return;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN r = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, msg, sizeof msg, &len);
        if (r == SQL_NO_DATA || !SQL_SUCCEEDED(r)) break;
        printMessageDiag(out, native, reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg));
        // The query is shown once, after the first record, and only while lastStatement still
        // holds a text. A null `c` is allowed and just leaves this line out.
        if (i == 1 && c && c->lastStatement[0]) IOwprintf(out, "Query: %s\n", c->lastStatement);
    }
}

std::string fromWide(const SQLWCHAR* w, std::size_t units) {
    std::string s;
    s.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        uint32_t ch = w[i];
        // Stops at a terminator even if `units` is larger.
        if (ch == 0) break;
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < units && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // surrogate without its partner becomes the replacement character U+FFFD below, so the
            // output stays valid UTF-8.
            ch = 0x10000 + ((ch - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (ch >= 0xD800 && ch < 0xE000) {
            ch = 0xFFFD;
        }
        // The value decides the number of bytes, one to four: U+00E9 becomes C3 A9, and U+20AC
        // becomes E2 82 AC.
        if (ch < 0x80) {
            s += static_cast<char>(ch);
        } else if (ch < 0x800) {
            s += static_cast<char>(0xC0 | (ch >> 6));
            s += static_cast<char>(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            s += static_cast<char>(0xE0 | (ch >> 12));
            s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (ch >> 18));
            s += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return s;
}

std::basic_string<SQLWCHAR> toWide(const char* s) {
    std::size_t n = std::strlen(s);
    // UTF-8 never needs more UTF-16 units than it has bytes, so n units and the terminator are
    // enough. The buffer is then cut to the count the conversion reports.
    std::u16string u(n + 1, u'\0');
    u.resize(static_cast<std::size_t>(SYSmultiByteToWideChar(65001, 0, s, -1, u.data(), static_cast<int>(n + 1))));
    return std::basic_string<SQLWCHAR>(u.begin(), u.end());
}

void rememberStatement(OdbcConnection* c, const char* text) {
    // A statement longer than the buffer is cut; null is stored as an empty text, which the
    // readers take as "none".
    SYSstrlcpy(c->lastStatement, text ? text : "", sizeof c->lastStatement);
}

void dropStatement(OdbcConnection* c, int slot) {
    // Accepts an empty slot as well. Flags and counters are reset with the handle, so the next
    // statement in this slot does not inherit header rows or a single value.
    if (slot < 0 || slot >= kSlots) return;
    if (c->stmt[slot]) SQLFreeHandle(SQL_HANDLE_STMT, c->stmt[slot]);
    c->stmt[slot] = SQL_NULL_HSTMT;
    c->slotFlags[slot] = 0;
    c->pseudoRow[slot] = 0;
    c->columnCounter[slot] = 0;
}

SQLRETURN connectHandle(SQLHDBC dbc, const char* source, const char* user, const char* password) {
    // A plain data source name goes to SQLConnect with separate login values; anything else is a
    // connection string for SQLDriverConnect.
    if (!isConnectionString(source)) {
        return SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(source)), SQL_NTS,
                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(user)), SQL_NTS,
                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(password)), SQL_NTS);
    }
    std::string cs = source;
    // Login values are appended as further entries, empty ones not at all. User ann with password
    // a;b adds ;UID=ann;PWD={a;b}, where the braces keep the ";" from ending the entry.
    if (*user) cs += ";UID=" + connectionValue(user);
    if (*password) cs += ";PWD=" + connectionValue(password);
    SQLCHAR done[1024];
    SQLSMALLINT doneLen = 0;
    SQLRETURN r = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, done,
                                   sizeof done, &doneLen, SQL_DRIVER_NOPROMPT);
    // Both the string sent and the completed one from the driver can contain the password, so they
    // are overwritten before they go out of scope.
    explicit_bzero(cs.data(), cs.size());
    explicit_bzero(done, sizeof done);
    return r;
}

} // namespace odbcdrv

// Entry point through which the driver hands out its table. The table is static, so the pointer
// stays valid while the library is loaded and must not be freed.
TERVALO_EXPORT const DriverProcs* __DRIVER_PROCS() {
    return &odbcdrv::g_procs;
}
