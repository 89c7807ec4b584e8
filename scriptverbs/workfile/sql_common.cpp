// What the database functions share (see sql_common.h).
#include "workfile/sql_common.h"

#include <cstring>

#include "support/files.h"

namespace sqldb {

int query(WorkFile* ctx, ExtdbConnection* c, const std::string& statement, Rows& rows,
          const std::vector<const char*>& params) {
    // A result left in the object is freed first, because the call below writes its pointer and
    // counts straight into it and the old pointer would be lost.
    rows.clear();
    // The bound texts go along as bare pointers, so they have to stay alive until the call
    // returns; an empty list goes as null with count 0.
    return EXTDBexternQueryString(DBgetIOpipes(ctx), c, statement.c_str(),
                                  params.empty() ? nullptr : params.data(), static_cast<int>(params.size()),
                                  rows.target(), rows.countTarget(), rows.columnsTarget());
}

namespace {
// On 419 the buffer stays as it was, so the callers fill in their own fall-back text. A value
// longer than size - 1 characters is cut.
int firstField(WorkFile* ctx, ExtdbConnection* c, const char* statement, char* buffer, int size) {
    Rows rows;
    if (query(ctx, c, statement, rows) != 0 || rows.count() < 1 || rows.columns() < 1 || rows.isNull(0, 1))
        return 419;
    std::string v = rows.field(0, 1);
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", v.c_str());
    return 0;
}
} // namespace

int wdb_describeDriver(WorkFile* ctx, ExtdbConnection* c, char* buffer, int size) {
    if (firstField(ctx, c, "Describe Driver", buffer, size) == 0) return 0;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "unknown");
    return 419;
}

int wdb_describeUser(WorkFile* ctx, ExtdbConnection* c, char* buffer, int size) {
    buffer[0] = '\0';
    if (firstField(ctx, c, "Describe User", buffer, size) == 0) return 0;
    buffer[0] = '\0';
    return 419;
}

bool tracing(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_VERBOSE) != 0;
}

// The text "unknown" that wdb_describeDriver leaves on failure fits no row either, so it ends at
// the Oracle row with both messages.
int mapRow(WorkFile* ctx, const std::string& kind, const std::string& table) {
    int row = sqltypes::findRow(kind);
    if (row >= 0) return row;
    SYSmessageEx(ctx, "db_copy", 14, MSG_REPORT, nullptr, table.c_str());
    SYSmessageEx(ctx, "db_copy", 4, MSG_REPORT, nullptr, kind.c_str());
    return sqltypes::kOracleRow;
}

std::string wdb_convertDatatype(WorkFile* ctx, const std::string& sourceKind, const std::string& targetKind,
                                std::string& sourceType, const std::string& table, const std::string& column,
                                int sourceRow, int targetRow) {
    // When the kinds differ, this turns sourceType into upper case for the caller too, so the
    // message and the trace below show the changed text.
    sqltypes::Conversion c = sqltypes::convertType(sourceKind, targetKind, sourceType, sourceRow, targetRow);
    if (c.message) {
        SYSmessageEx(ctx, "db_copy", 14, MSG_REPORT, nullptr, table.c_str());
        SYSmessageEx(ctx, "db_copy", c.message, MSG_REPORT, nullptr, sourceType.c_str());
    }
    if (tracing(ctx))
        IOwprintf(DBgetIOpipes(ctx), "db_copy convertDatatype (%s) %s -> %s\n", column.c_str(),
                  sourceType.c_str(), c.type.c_str());
    return c.type;
}

int wdb_readTableDefinition(WorkFile* ctx, std::string& text) {
    char directory[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$Parameter", directory, "", 8, -1);
    char full[500] = "";
    SYSfullPath("PLM$PARAMETER", "", "db_checkTables", ".par", full, DBgetPath(2), directory, 0, sizeof full);
    // An empty path skips the opening and ends in the same message as a file that does not open;
    // text then keeps its former content.
    std::FILE* f = full[0] ? util_openOnSearchPath(full, "r", 0) : nullptr;
    if (!f) {
        SYSmessageEx(ctx, "SYSERROR_EX", 415, MSG_ERROR, nullptr, full);
        return 419;
    }
    text.clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return 0;
}

// "Orders" on PostgreSQL comes back in double quotes, while "orders" goes on to checkedName, which
// leaves it as it is.
std::string catalogueName(const std::string& name, const std::string& kind) {
    if (sqltypes::isPostgres(kind) && sqltypes::lower(name) != name) return sqltypes::quotedName(name);
    return sqltypes::checkedName(name);
}

} // namespace sqldb
