// db_checkTable: compares the columns of tables in two external connections, reports the differences against
// the type-equivalence file and, with MODIFY, adds the missing columns to the second connection.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "support/cmdlib.h"
#include "workfile/sql_common.h"

namespace {

constexpr const char* kSection = "db_checkTable";

// One column of a describe: the fields used here.
struct Column {
    std::string owner, name, type, size, digits;
};

std::vector<Column> columnsOf(const sqldb::Rows& rows, bool sqlite) {
    std::vector<Column> out;
    for (int r = 0; r < rows.count(); ++r) {
        Column c{rows.field(r, 2), rows.field(r, 4), rows.field(r, 6), rows.field(r, 7), rows.field(r, 9)};
        if (sqlite) {
            // The size of a SQLite column is what stands in the parentheses of its text (its declared type
            // where the driver gives the size apart).
            const std::string& text = c.size.find('(') != std::string::npos ? c.size : c.type;
            std::size_t open = text.find('(');
            if (open != std::string::npos) {
                std::size_t close = text.find_first_of(",)", open);
                c.size =
                    text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            } else {
                c.size.clear();
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

struct Side {
    const char* name;
    ExtdbConnection* connection;
    char kind[20];
    char user[50];
    bool oracle;
    // An Oracle connection sees the tables of every user: only its own count.
    bool skips(const Column& c) const {
        return oracle && !c.owner.empty() && SYSstrcasecmp(c.owner.c_str(), user) != 0;
    }
};

struct TableCheck {
    WorkFile* ctx;
    const std::string& table;
    bool heading = false;
    void head() {
        if (!heading) SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, table.c_str());
        heading = true;
    }
};

// The column definition that MODIFY adds: the converted type with its size where the type takes one.
std::string addedType(WorkFile* ctx, const Side& a, const Side& b, Column c, const std::string& table) {
    int rowA = sqldb::mapRow(ctx, a.kind, table);
    int rowB = sqldb::mapRow(ctx, b.kind, table);
    std::string type = sqldb::wdb_convertDatatype(ctx, a.kind, b.kind, c.type, table, c.name, rowA, rowB);
    if (!sqltypes::safeTypeText(type)) return "";
    std::string key = sqltypes::upper(type);
    static const char* const kSized[] = {"TEXT", "NVARCHAR2", "VARCHAR2", "VARCHAR",
                                         "CHAR", "NUMBER",    "DECIMAL"};
    bool sized = false;
    for (const char* s : kSized)
        if (key == s) sized = true;
    // PostgreSQL's TEXT takes no size.
    if (key == "TEXT" && sqltypes::isPostgres(b.kind)) sized = false;
    if (!sized) return type;
    int size = std::atoi(c.size.c_str());
    int digits = std::atoi(c.digits.c_str());
    if ((key == "NUMBER" || key == "DECIMAL") && digits != 0)
        return type + "(" + std::to_string(size > 0 ? size : 38) + "," + std::to_string(digits) + ")";
    return type + "(" + std::to_string(size > 0 ? size : 50) + ")";
}

// 0 when the table agrees, 1 when it differs or could not be checked.
int checkOne(WorkFile* ctx, Side& a, Side& b, const std::string& given, bool modify) {
    IOPipes* out = DBgetIOpipes(ctx);
    std::string table = sqltypes::upper(given);
    TableCheck check{ctx, table};
    sqldb::Rows rowsA, rowsB;
    if (sqldb::query(ctx, a.connection, "DESCRIBE COLUMNS " + table, rowsA) != 0) return 1;
    if (sqldb::query(ctx, b.connection, "DESCRIBE COLUMNS " + table, rowsB) != 0) return 1;
    if (rowsA.count() == 0) {
        check.head();
        SYSmessageEx(ctx, kSection, 10, MSG_ERROR, nullptr, table.c_str(), a.name);
        return 1;
    }
    if (rowsB.count() == 0) {
        check.head();
        SYSmessageEx(ctx, kSection, 10, MSG_ERROR, nullptr, table.c_str(), b.name);
        if (!modify) return 1;
        // The second connection lacks the table: it is made there after the first connection's.
        if (sqldb::createTableCopy(ctx, a.connection, a.name, b.connection, b.name, given) != 0) return 1;
        if (sqldb::query(ctx, b.connection, "DESCRIBE COLUMNS " + table, rowsB) != 0 || rowsB.count() == 0)
            return 1;
    }
    std::vector<Column> colsA = columnsOf(rowsA, sqltypes::isSqlite(a.kind));
    std::vector<Column> colsB = columnsOf(rowsB, sqltypes::isSqlite(b.kind));
    // The table as the second connection's catalogue names it.
    std::string target = sqldb::catalogueName(rowsB.field(0, 3).empty() ? given : rowsB.field(0, 3), b.kind);
    bool different = false;
    bool loaded = false;
    sqltypes::EquivalenceTable equivalences;
    for (const Column& ca : colsA) {
        if (a.skips(ca)) continue;
        const Column* cb = nullptr;
        for (const Column& c : colsB)
            if (!b.skips(c) && SYSstrcasecmp(c.name.c_str(), ca.name.c_str()) == 0) {
                cb = &c;
                break;
            }
        if (cb) {
            if (isNumber(ca.size) && isNumber(cb->size) &&
                std::atol(ca.size.c_str()) > std::atol(cb->size.c_str())) {
                check.head();
                SYSmessageEx(ctx, kSection, 8, MSG_ERROR, nullptr, ca.name.c_str(), a.name, ca.size.c_str(),
                             b.name, cb->size.c_str());
                different = true;
                continue;
            }
            if (!loaded) {
                std::string text;
                if (sqldb::wdb_readTableDefinition(ctx, text) != 0) return 1;
                equivalences = sqltypes::parseEquivalences(text);
                loaded = true;
            }
            sqltypes::Equivalence e =
                sqltypes::testEquivalence(equivalences, a.kind, b.kind, ca.type, cb->type);
            for (const auto& [number, value] : e.messages) {
                check.head();
                SYSmessageEx(ctx, kSection, number, MSG_ERROR, nullptr, value.c_str());
            }
            if (!e.compatible) {
                check.head();
                SYSmessageEx(ctx, kSection, 9, MSG_ERROR, nullptr, ca.name.c_str(), a.name, ca.type.c_str(),
                             b.name, cb->type.c_str());
                different = true;
            }
            continue;
        }
        check.head();
        SYSmessageEx(ctx, kSection, 7, MSG_ERROR, nullptr, ca.name.c_str(), b.name);
        if (!modify) {
            different = true;
            continue;
        }
        SYSmessageEx(ctx, kSection, 11, MSG_ERROR, nullptr, ca.name.c_str());
        std::string type = addedType(ctx, a, b, ca, table);
        if (type.empty()) {
            SYSmessageEx(ctx, "db_copy", 5, MSG_REPORT, nullptr, ca.type.c_str());
            different = true;
            continue;
        }
        std::string statement =
            "ALTER TABLE " + target + " ADD " + sqldb::catalogueName(ca.name, b.kind) + " " + type;
        if (sqldb::tracing(ctx)) IOwprintf(out, "%s\n", statement.c_str());
        sqldb::Rows none;
        if (sqldb::query(ctx, b.connection, statement, none) != 0) different = true;
    }
    if (different) return 1;
    if (!check.heading) SYSmessageEx(ctx, kSection, 2, MSG_REPORT, nullptr, table.c_str());
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult db_checkTable(int argc, char** argv, WorkFile* ctx) {
    if (argc > 0 && lang::isHelp(argv[0])) {
        SYSmessageEx(ctx, kSection, 1, MSG_ERROR);
        return 0;
    }
    if (argc < 3) {
        SYSmessageEx(ctx, kSection, 1, MSG_ERROR);
        return 1;
    }
    bool modify = false;
    for (int i = 3; i < argc; ++i)
        if (SYSstrcasecmp(argv[i], "MODIFY") == 0 || SYSstrcasecmp(argv[i], "/MODIFY") == 0) modify = true;
    Side sides[2] = {};
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        s.name = argv[i];
        s.connection = EXTDBgetConnection(argv[i]);
        if (!s.connection) {
            SYSmessageEx(ctx, "Query", 2, MSG_ERROR, nullptr, argv[i]);
            return 1;
        }
        sqldb::wdb_describeDriver(ctx, s.connection, s.kind, sizeof s.kind);
        sqldb::wdb_describeUser(ctx, s.connection, s.user, sizeof s.user);
        const char* driver = EXTDBdriverName(s.connection);
        s.oracle = (driver && SYSstrcasecmp(driver, "ORACLE") == 0) || SYSstrcasecmp(s.kind, "ORACLE") == 0 ||
                   SYSstrcasecmp(s.kind, "ODBC-Oracle") == 0;
    }
    long failed = 0;
    std::string list = argv[2];
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(at, comma - at);
        at = comma + 1;
        while (!name.empty() && name.front() == ' ')
            name.erase(0, 1);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name.empty()) continue;
        failed += checkOne(ctx, sides[0], sides[1], name, modify);
    }
    return session_resultFromLong(failed);
}
