// Preparing statements and answering the Describe pseudo-statements from the ODBC catalog functions.
#include <strings.h>

#include <cstring>
#include <string>

#include "dialect.h"
#include "odbc_connection.h"

namespace odbcdrv {

namespace {

// One byte of 0x80 or above is enough for prepare to send the statement as UTF-16; plain ASCII
// text goes through the narrow call.
bool hasMultiByte(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

// A null string gives a null pointer here and a length of 0 from sqlLen, which ODBC takes as an
// argument left out, so the search is not limited by it. The two must be called with the same
// string. The pointer leads into the string's own buffer, so the string must stay alive and
// unchanged during the catalog call.
SQLCHAR* sqlText(std::string* s) {
    return s ? reinterpret_cast<SQLCHAR*>(s->data()) : nullptr;
}
SQLSMALLINT sqlLen(std::string* s) {
    return s ? SQL_NTS : 0;
}

// The driver reads the text during the prepare, so the wide copy may end with this function.
SQLRETURN prepareText(SQLHSTMT stmt, const std::string& text, bool wide) {
    if (wide) {
        auto w = toWide(text.c_str());
        return SQLPrepareW(stmt, w.data(), SQL_NTS);
    }
    return SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
}

// Binds by address: ODBC reads the value and its length only at execute. The params array and the
// buffers it points to must therefore stay in place until the statement has run. The first binding
// that fails ends the loop with 1.
int bindParameters(OdbcConnection* c, SQLHSTMT stmt, const ParameterBinding* params, int count) {
    for (int i = 0; i < count; ++i) {
        const ParameterBinding& p = params[i];
        // A column size of 0 is refused for many types, so empty values and negative lengths count
        // as 1. Lengths are in bytes but the size of wide text is in characters: 12 bytes become 6
        // where SQLWCHAR has 2 bytes.
        SQLULEN size = p.length > 0 ? static_cast<SQLULEN>(p.length) : 1;
        if (p.cType == SQL_C_WCHAR && size > 1) size /= sizeof(SQLWCHAR);
        SQLLEN* indicator = p.value ? const_cast<SQLLEN*>(&p.length) : nullptr;
        SQLRETURN r =
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.cType, p.sqlType,
                             size, p.digits, p.value, p.length > 0 ? p.length : 0, indicator);
        if (!SQL_SUCCEEDED(r)) return 1;
    }
    (void)c;
    return 0;
}

// One pseudo-statement: the first `compared` characters must match without regard to case, and the
// argument starts at offset `argumentAt`.
struct DescribeForm {
    const char* prefix;
    std::size_t compared;
    std::size_t argumentAt; // 0: no argument
    int kind;
};

enum { kTables, kViews, kColumns, kSpecial, kIndexes, kPrimary, kForeign, kProcedures, kDriver, kUser };

// TABLES and VIEWS compare without the blank, so they also work bare: "Describe TABLES" has length
// 15, while its argument would start at 16. The forms with a trailing blank in the prefix do not
// match without it.
const DescribeForm kForms[] = {
    {"Describe TABLES", 15, 16, kTables},         {"Describe VIEWS", 14, 15, kViews},
    {"Describe COLUMNS ", 17, 17, kColumns},      {"Describe SPECIAL COLUMNS ", 25, 25, kSpecial},
    {"Describe Indexes ", 17, 17, kIndexes},      {"Describe Primary Keys ", 22, 22, kPrimary},
    {"Describe FOREIGN KEYS ", 22, 22, kForeign}, {"Describe Procedures ", 20, 20, kProcedures},
    {"Describe Driver", 15, 0, kDriver},          {"Describe User", 13, 0, kUser},
};

} // namespace

// Catalog functions open their result set at once, so nothing is left to execute after a 0. The
// slot must already hold an allocated statement, as prepare provides. With `fold`, names are first
// put through foldName for the database kind.
int describe(IOPipes* out, OdbcConnection* c, const char* statement, const ParameterBinding* params,
             int count, int lock, int rowFlags, bool fold) {
    int slot = c->current;
    SQLHSTMT stmt = c->stmt[slot];
    const DescribeForm* form = nullptr;
    std::size_t len = std::strlen(statement);
    for (const auto& f : kForms)
        if (len >= f.compared && strncasecmp(statement, f.prefix, f.compared) == 0) {
            form = &f;
            break;
        }
    if (!form) return SQL_ERROR;
    c->slotFlags[slot] |= kSlotCatalog;
    if (form->kind == kDriver || form->kind == kUser) {
        if (form->kind == kDriver) {
            SQLCHAR name[512] = {};
            SQLSMALLINT n = 0;
            SQLGetInfo(c->dbc, SQL_DBMS_NAME, name, sizeof name, &n);
            g_singleValue = std::string("ODBC-") + reinterpret_cast<char*>(name);
        } else {
            g_singleValue = c->user ? c->user : "";
        }
        // No catalog function has run, so the statement has no result set; the flag marks that the
        // answer is in g_singleValue. That string is shared by the connections of a thread, and
        // the next Describe Driver or Describe User replaces it.
        c->slotFlags[slot] |= kSlotSingle;
        return 0;
    }
    // The user name is the schema only on Oracle, where a user owns the schema of its name; elsewhere the
    // catalog search without a schema finds the objects of the search path.
    std::string schemaStore;
    bool haveSchema = false;
    if (c->kind == kDbmsOracle && c->user) {
        schemaStore = c->user;
        haveSchema = true;
    }
    std::string object;
    if (len > form->argumentAt && form->argumentAt > 0) {
        std::string arg = statement + form->argumentAt;
        while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t'))
            arg.pop_back();
        while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t'))
            arg.erase(0, 1);
        std::size_t dot = arg.find('.');
        // The first dot separates schema and object, and a schema given this way replaces the
        // Oracle default: "A.B" gives schema A and object B, "A.B.C" gives object B.C.
        if (dot != std::string::npos && form->kind != kProcedures) {
            schemaStore = arg.substr(0, dot);
            haveSchema = true;
            object = arg.substr(dot + 1);
        } else {
            object = arg;
        }
    }
    if (fold) {
        object = foldName(object, c->kind);
        if (haveSchema) schemaStore = foldName(schemaStore, c->kind);
    }
    // Taken after folding, so the pointers see the final text. An empty object becomes null only
    // for the table and view lists, which then return every name.
    std::string* schema = haveSchema ? &schemaStore : nullptr;
    std::string* name = object.empty() ? nullptr : &object;
    SQLRETURN r = SQL_ERROR;
    switch (form->kind) {
    case kTables:
    case kViews: {
        // Without a type filter the TABLES form returns views and other table types too.
        std::string types = form->kind == kViews ? "VIEW" : "";
        r = SQLTables(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(name), sqlLen(name),
                      form->kind == kViews ? sqlText(&types) : nullptr, form->kind == kViews ? SQL_NTS : 0);
        break;
    }
    case kColumns:
        r = SQLColumns(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(&object), SQL_NTS, nullptr,
                       0);
        break;
    case kSpecial:
        r = SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, sqlText(schema), sqlLen(schema),
                              sqlText(&object), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE);
        break;
    case kIndexes:
        r = SQLStatistics(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(&object), SQL_NTS,
                          SQL_INDEX_ALL, SQL_QUICK);
        break;
    case kPrimary:
        r = SQLPrimaryKeys(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(&object), SQL_NTS);
        break;
    // The object is passed as the primary key table and the foreign key table is left open, so the
    // rows are the keys in other tables that refer to it, within the same schema if one is set.
    case kForeign:
        r = SQLForeignKeys(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(&object), SQL_NTS,
                           nullptr, 0, sqlText(schema), sqlLen(schema), nullptr, 0);
        if (r == SQL_ERROR && c->kind == kDbmsDesktop) {
            // Desktop databases keep their relations in a system table instead.
            std::string q =
                "SELECT '' AS PKTABLE_CAT, '' AS PKTABLE_SCHEM, szObject AS PKTABLE_NAME, szColumn AS "
                "PKCOLUMN_NAME, '' AS FKTABLE_CAT, '' AS FKTABLE_SCHEM, szReferencedObject AS FKTABLE_NAME, "
                "szReferencedColumn AS FKCOLUMN_NAME, '' AS KEY_SEQ, '' AS UPDATE_RULE, '' AS DELETE_RULE, "
                "szRelationship AS FK_NAME, '' AS PK_NAME, '' AS DEFERRABILITY  FROM MSysRelationships";
            ParameterBinding b{};
            // Declared outside the branch because the binding points into it until SQLExecute
            // below.
            std::basic_string<SQLWCHAR> w;
            if (!object.empty()) {
                q += " WHERE szObject = ?";
                w = toWide(object.c_str());
                b = {SQL_WVARCHAR, SQL_C_WCHAR, static_cast<long>(w.size() * sizeof(SQLWCHAR)), 0, w.data()};
            }
            (void)params;
            (void)count;
            // The binding must outlive the execute; the query is run here while it lives.
            int pr = prepare(out, c, q.c_str(), object.empty() ? nullptr : &b, object.empty() ? 0 : 1, lock,
                             rowFlags);
            if (pr != 0) return SQL_ERROR;
            // prepare has dropped the old statement and allocated another, so the local `stmt` is
            // stale here. It has also cleared the slot flags, hence the catalog flag is set again.
            r = SQLExecute(c->stmt[slot]);
            c->slotFlags[slot] |= kSlotCatalog;
            return SQL_SUCCEEDED(r) ? 0 : r;
        }
        break;
    case kProcedures: {
        // Takes the argument anew from the statement, so a dot stays part of the procedure name.
        std::string whole =
            len > form->argumentAt ? std::string(statement + form->argumentAt) : std::string();
        if (fold) whole = foldName(whole, c->kind);
        r = SQLProcedures(stmt, nullptr, 0, sqlText(schema), sqlLen(schema), sqlText(&whole), SQL_NTS);
        break;
    }
    default:
        break;
    }
    return SQL_SUCCEEDED(r) ? 0 : (r == 0 ? SQL_ERROR : r);
}

// Fills the current slot, replacing the statement it held. Returns 0, kFailed after printing a
// message, or the non-zero code of handleLostConnection. Ordinary SQL is only prepared and bound;
// a Describe has its answer ready on return.
int prepare(IOPipes* out, OdbcConnection* c, const char* statement, const ParameterBinding* params, int count,
            int lock, int rowFlags) {
    int slot = c->current;
    dropStatement(c, slot);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt[slot]))) {
        // Leaves a null handle, so that no later step takes the slot for one in use.
        c->stmt[slot] = SQL_NULL_HSTMT;
        printMessage(out, 4);
        return kFailed;
    }
    SQLHSTMT stmt = c->stmt[slot];
    c->slotFlags[slot] = 0;
    if (strncasecmp(statement, "Describe", 8) == 0) {
        rememberStatement(c, statement);
        if (describe(out, c, statement, params, count, lock, rowFlags, false) != 0) {
            printMessage(out, 5, statement);
            // Reads the handle from the slot because describe may have replaced it. Diagnostics
            // belong to the handle and must be printed before it is dropped.
            printStatementDiagnostics(out, c, c->stmt[slot]);
            dropStatement(c, slot);
            return kFailed;
        }
        // The desktop fallback in describe calls prepare again, which remembers its own SELECT;
        // this puts the user's statement back.
        rememberStatement(c, statement);
    } else {
        bool applied = false;
        std::string text = rewriteStatement(statement, c->kind, applied);
        if (applied && (getEcho() & 0x10)) {
            IOpprintf("[oldQuery] %s\n", statement);
            IOpprintf("[newQuery] %s\n", text.c_str());
        }
        if (lock)
            SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
        SQLRETURN r = prepareText(stmt, text, hasMultiByte(text.c_str()));
        rememberStatement(c, text.c_str());
        if (!SQL_SUCCEEDED(r)) {
            // Second attempt with a read-only cursor and the narrow call, for drivers that refuse
            // locking or the wide text. A statement asked for with `lock` can thus succeed without
            // the lock.
            SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
            r = prepareText(stmt, text, false);
            if (!SQL_SUCCEEDED(r)) {
                // Drivers that prepare on the server notice a lost connection here already.
                if (int lost = handleLostConnection(out, c, stmt)) return lost;
                printMessage(out, 5, text.c_str());
                printStatementDiagnostics(out, c, stmt);
                dropStatement(c, slot);
                return kFailed;
            }
        }
        if (bindParameters(c, stmt, params, count) != 0) {
            if (int lost = handleLostConnection(out, c, stmt)) return lost;
            printMessage(out, 5, text.c_str());
            printStatementDiagnostics(out, c, stmt);
            dropStatement(c, slot);
            return kFailed;
        }
    }
    // Only these two bits are taken from the caller, so rowFlags cannot disturb the catalog or
    // single-value flags. Both counters restart at -3 with each such statement; without either bit
    // they keep their old values.
    if (rowFlags & (kSlotNamesRow | kSlotTypesRow)) {
        c->slotFlags[slot] |= rowFlags & (kSlotNamesRow | kSlotTypesRow);
        c->pseudoRow[slot] = -3;
        c->columnCounter[slot] = -3;
    }
    return 0;
}

} // namespace odbcdrv
