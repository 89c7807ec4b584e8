// CreateAttributeDatabase: creates the attribute database tables "Classes" (one row per class: parent, table,
// layer, key) and "ClassDes" (one row per attribute: its column and access code) in the ODBC data source that
// the variable "Database" names. Unlike the other database commands it talks to the driver manager itself,
// with a connection that lives only for the command, so it needs no session connection.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "core.h"

namespace {

constexpr const char* kClasses = "CREATE TABLE Classes (ClassName   CHAR(30),ParentName CHAR(30),Tablename "
                                 "CHAR(30),Layer     INTEGER,Keyattrib CHAR(30),KeyValue  CHAR(30),Keys      "
                                 "CHAR(100))";
constexpr const char* kClassDes =
    "CREATE TABLE ClassDes (ClassName   CHAR(30),AttrName CHAR(30),Spalte CHAR(30),Access     CHAR(3))";

bool ok(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// The handles of the command, released in reverse order whatever step ends it.
struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    ~Handles() {
        if (stmt != SQL_NULL_HSTMT) SQLFreeStmt(stmt, SQL_DROP);
        if (connected) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeConnect(dbc);
        if (env != SQL_NULL_HENV) SQLFreeEnv(env);
    }
};

} // namespace

TERVALO_EXPORT CommandResult CreateAttributeDatabase(int argc, char** argv, WorkFile* ctx) {
    bool verbose = SYShasSwitch(argc, argv, "VERBOSE") != 0;
    char source[400];
    source[0] = 0;
    DBgetVariableText(ctx, "Database", source, "", 8);
    if (!source[0]) {
        SYSmessageEx(ctx, "ODBC", 6, MSG_REPORT);
        return 1;
    }
    if (verbose) SYSmessageEx(ctx, "ODBC", 7, MSG_REPORT, nullptr, source);
    Handles h;
    if (!ok(SQLAllocEnv(&h.env))) {
        h.env = SQL_NULL_HENV;
        SYSmessageEx(ctx, "ODBC", 41, MSG_REPORT);
        return 1;
    }
    if (!ok(SQLAllocConnect(h.env, &h.dbc))) {
        h.dbc = SQL_NULL_HDBC;
        SYSmessageEx(ctx, "ODBC", 42, MSG_REPORT);
        return 1;
    }
    if (!ok(SQLConnect(h.dbc, text(source), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS))) return 1;
    h.connected = true;
    if (verbose) SYSmessageEx(ctx, "ODBC", 8, MSG_REPORT, nullptr, source);
    if (!ok(SQLAllocStmt(h.dbc, &h.stmt))) {
        h.stmt = SQL_NULL_HSTMT;
        SYSmessageEx(ctx, "ODBC", 43, MSG_REPORT);
        return 1;
    }
    // A table that cannot be made (one that exists, say) is reported; the other one is still tried.
    SQLRETURN r = SQLExecDirect(h.stmt, text(kClasses), SQL_NTS);
    if (!ok(r)) {
        SYSmessageEx(ctx, "ODBC", 44, MSG_REPORT, nullptr, static_cast<int>(r));
        SQLFreeStmt(h.stmt, SQL_CLOSE);
        SYSmessageEx(ctx, "ODBC", 45, MSG_REPORT, nullptr, static_cast<int>(r));
    }
    r = SQLExecDirect(h.stmt, text(kClassDes), SQL_NTS);
    if (!ok(r)) {
        SYSmessageEx(ctx, "ODBC", 47, MSG_REPORT);
        SYSmessageEx(ctx, "ODBC", 48, MSG_REPORT, nullptr, static_cast<int>(r));
    }
    return 0;
}
