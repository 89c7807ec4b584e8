// db_copy: copies tables between two external connections across database kinds. With CREATE the tables are
// made in the target (columns with converted types, primary and foreign keys, unique constraints, indexes
// and, with VIEW, views); without it the rows of each table are copied into the existing target table.
//
// Values travel only as bound parameters. Names enter statements only as checked identifiers, and what the
// source's catalogue says of types and defaults only when it reads as a type or a literal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "functions/lists.h"
#include "lang/common.h"
#include "numbertext.h"
#include "support/cmdlib.h"
#include "support/files.h"
#include "workfile/sql_common.h"

using sqltypes::checkedName;
using sqltypes::quotedName;
using sqltypes::upper;

namespace {

constexpr const char* kSection = "db_copy";

enum Warning : unsigned {
    kWarnDeleteCascade = 0x01,
    kWarnUpdateCascade = 0x02,
    kWarnDefault = 0x04,
    kWarnPrimaryKey = 0x08,
    kWarnForeignKey = 0x10,
    kWarnIndexes = 0x20,
};

// A row of "DESCRIBE FOREIGN KEYS": the describe names the table as the referenced one, so its rows are the
// references of other tables to it.
struct Reference {
    std::string referencedTable, referencedColumn, table, column, name;
    int sequence = 0;
    std::string updateRule, deleteRule;
};

// A rule of the catalogue that asks for a cascade: ODBC's SQL_CASCADE (0), or a text that says so.
bool cascades(const std::string& rule) {
    return rule == "0" || sqltypes::startsWithNoCase(rule, "CASCADE");
}

bool inList(const char* list, const std::string& item) {
    return !item.empty() && std::strstr(list, item.c_str()) != nullptr;
}

bool isItem(const char* list, const std::string& item) {
    return lang::lists::text_listHasItem(item.c_str(), list) != 0;
}

struct Copy {
    WorkFile* ctx = nullptr;
    IOPipes* out = nullptr;
    ExtdbConnection* source = nullptr;
    ExtdbConnection* target = nullptr;
    std::string sourceName, targetName;
    char sourceKind[20] = "";
    char targetKind[20] = "";
    char sourceUser[50] = "";
    char targetUser[50] = "";
    std::string owner;
    bool ownerGiven = false;
    bool create = false, empty = false, view = false;
    long subset = 0;
    std::string ignore;
    std::FILE* log = nullptr;
    unsigned warned = 0;
    bool transaction = false;
    // The references between the source's tables, read once per call when needed.
    bool referencesRead = false;
    bool referencesFailed = false;
    std::vector<Reference> references;

    bool sourceOracle() const { return sqltypes::isOracle(sourceKind); }
    bool sourcePostgres() const { return sqltypes::isPostgres(sourceKind); }
    bool sourceSqlite() const { return sqltypes::isSqlite(sourceKind); }
    bool targetAccess() const { return sqltypes::isAccess(targetKind); }
    bool targetOracle() const { return sqltypes::isOracle(targetKind); }
    bool targetPostgres() const { return sqltypes::isPostgres(targetKind); }

    void warn(unsigned bit, const std::string& table, const char* feature, const char* kind) {
        if (warned & bit) return;
        warned |= bit;
        SYSmessageEx(ctx, kSection, 14, MSG_REPORT, nullptr, table.c_str());
        SYSmessageEx(ctx, kSection, 8, MSG_REPORT, nullptr, feature, kind);
    }
    void logStatement(const std::string& s) {
        if (!log) return;
        std::fputs(s.c_str(), log);
        std::fputc('\n', log);
    }
    void trace(const std::string& connection, const std::string& s) {
        if (sqldb::tracing(ctx)) IOwprintf(out, "%s: %s\n", connection.c_str(), s.c_str());
    }
    // Runs a statement on the target. (A failing statement inside the transaction voids only itself: the
    // PostgreSQL driver rolls back to the statement's start by itself.)
    int onTarget(const std::string& statement, const std::vector<const char*>& params = {}) {
        sqldb::Rows none;
        return sqldb::query(ctx, target, statement, none, params);
    }
    // The describe argument of a source table: qualified by the owner on Oracle, and on PostgreSQL when one
    // was given (the user names no schema there).
    std::string describeName(const std::string& table) const {
        if (sourceOracle() || (sourcePostgres() && ownerGiven && !owner.empty())) return owner + "." + table;
        return table;
    }
    const std::vector<Reference>& allReferences();
};

// The source's tables, by "DESCRIBE TABLES": the names of the tables and of the views.
int sourceTables(Copy& c, std::vector<std::string>& tables, std::vector<std::string>& views) {
    sqldb::Rows rows;
    if (c.sourceOracle()) {
        const char* owner = c.owner.c_str();
        if (sqldb::query(
                c.ctx, c.source,
                "SELECT '', OWNER, TABLE_NAME, 'TABLE', NUM_ROWS || ' ROWS' FROM ALL_TABLES WHERE OWNER = ?",
                rows, {owner}) != 0)
            return 1;
    } else if (sqldb::query(c.ctx, c.source, "DESCRIBE TABLES", rows) != 0) {
        return 1;
    }
    for (int r = 0; r < rows.count(); ++r) {
        std::string name = rows.field(r, 3);
        if (name.empty()) continue;
        if (sqltypes::isAccess(c.sourceKind) && name.compare(0, 4, "MSys") == 0) continue;
        // SQLite's own tables (sqlite_sequence, sqlite_stat1) belong to the engine, and no target may make
        // them.
        if (c.sourceSqlite() && sqltypes::startsWithNoCase(name, "sqlite_")) continue;
        if (c.sourcePostgres() && c.ownerGiven &&
            SYSstrcasecmp(rows.field(r, 2).c_str(), c.owner.c_str()) != 0)
            continue;
        std::string type = rows.columns() < 4 ? "TABLE" : upper(rows.field(r, 4));
        if (type.find("VIEW") != std::string::npos)
            views.push_back(name);
        else if (type == "TABLE" || type.empty())
            tables.push_back(name);
    }
    return 0;
}

const std::vector<Reference>& Copy::allReferences() {
    if (referencesRead) return references;
    referencesRead = true;
    std::vector<std::string> tables, views;
    if (sourceTables(*this, tables, views) != 0) {
        referencesFailed = true;
        return references;
    }
    for (const std::string& t : tables) {
        sqldb::Rows rows;
        if (sqldb::query(ctx, source, "DESCRIBE FOREIGN KEYS " + describeName(t), rows) != 0) {
            referencesFailed = true;
            continue;
        }
        for (int r = 0; r < rows.count(); ++r) {
            Reference ref;
            ref.referencedTable = rows.field(r, 3);
            ref.referencedColumn = rows.field(r, 4);
            ref.table = rows.field(r, 7);
            ref.column = rows.field(r, 8);
            ref.sequence = std::atoi(rows.field(r, 9).c_str());
            ref.updateRule = rows.field(r, 10);
            ref.deleteRule = rows.field(r, 11);
            ref.name = rows.field(r, 12);
            references.push_back(std::move(ref));
        }
    }
    return references;
}

// The tables of the source in copying order: each after the tables it references, views last.
int orderedTables(Copy& c, std::vector<std::string>& out) {
    std::vector<std::string> tables, views;
    if (sourceTables(c, tables, views) != 0) return 1;
    const std::vector<Reference>& refs = c.allReferences();
    std::string done; // comma list of the names placed
    std::set<std::string> visiting;
    auto place = [&](auto&& self, const std::string& t) -> void {
        if (lang::lists::text_listHasItem(t.c_str(), done.c_str()) || visiting.count(upper(t))) return;
        visiting.insert(upper(t));
        for (const Reference& r : refs)
            if (SYSstrcasecmp(r.table.c_str(), t.c_str()) == 0 &&
                SYSstrcasecmp(r.referencedTable.c_str(), t.c_str()) != 0)
                for (const std::string& other : tables)
                    if (SYSstrcasecmp(other.c_str(), r.referencedTable.c_str()) == 0) self(self, other);
        if (!lang::lists::text_listHasItem(t.c_str(), done.c_str())) {
            done += (done.empty() ? "" : ",") + t;
            out.push_back(t);
        }
    };
    for (const std::string& t : tables)
        place(place, t);
    for (const std::string& v : views)
        out.push_back(v);
    return 0;
}

// The statement that makes a view of the source: the catalogue's text, or what the source itself keeps.
std::string viewStatement(Copy& c, const std::string& table, const std::string& describeName) {
    sqldb::Rows rows;
    if (sqldb::query(c.ctx, c.source, "DESCRIBE VIEWS " + describeName, rows) == 0 && rows.count() > 0 &&
        rows.columns() >= 5 && !rows.field(0, 5).empty())
        return rows.field(0, 5);
    const char* name = table.c_str();
    if (c.sourceSqlite()) {
        if (sqldb::query(c.ctx, c.source, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ?",
                         rows, {name}) == 0 &&
            rows.count() > 0)
            return rows.field(0, 1);
    } else if (c.sourcePostgres()) {
        // The view of the schema OWNER names, else the one the search path finds.
        const char* schema = c.owner.c_str();
        int r =
            c.ownerGiven && !c.owner.empty()
                ? sqldb::query(c.ctx, c.source,
                               "SELECT pg_get_viewdef(c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                               "c.relnamespace WHERE c.relkind = 'v' AND c.relname = ? AND n.nspname = ?",
                               rows, {name, schema})
                : sqldb::query(c.ctx, c.source,
                               "SELECT pg_get_viewdef(c.oid) FROM pg_class c WHERE c.relkind = 'v' AND "
                               "c.relname = ? AND pg_table_is_visible(c.oid)",
                               rows, {name});
        if (r == 0 && rows.count() > 0 && !rows.field(0, 1).empty())
            return "CREATE VIEW " + checkedName(table) + " AS " + rows.field(0, 1);
    }
    return "";
}

// One column of the source with what the copy makes of it.
struct Column {
    std::string name, type, size, digits, defaultValue;
    bool notNull = false;
    bool text = false;
};

// The size and decimal digits of a SQLite column come from the parentheses of its type.
void sqliteSize(Column& col) {
    col.size.clear();
    col.digits.clear();
    std::size_t open = col.type.find('(');
    if (open == std::string::npos) return;
    int n = 0, m = 0;
    int got = std::sscanf(col.type.c_str() + open + 1, "%d,%d", &n, &m);
    if (got >= 1) col.size = std::to_string(n);
    std::string key = upper(sqltypes::keyOf(col.type));
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    if (got == 2 && !isItem("TEXT,NTEXT,NVARCHAR2,VARCHAR2,NVARCHAR,VARCHAR,NCHAR,CHAR,LONGCHAR", key))
        col.digits = std::to_string(m);
}

struct RowCopy {
    Copy* copy;
    std::string insert;
    std::vector<bool> text;
    long rows = 0;
    long limit = 0;
    long failed = 0;
    std::vector<std::string> values;
    std::vector<const char*> params;
};

int copyRow(void* context, long, int columns, char* const* fields) {
    auto* rc = static_cast<RowCopy*>(context);
    Copy& c = *rc->copy;
    ++rc->rows;
    if (rc->rows % 4096 == 0) IOwprintf(c.out, "Rows %ld of %ld\n", rc->rows, rc->limit);
    std::size_t n = rc->text.size();
    rc->values.assign(n, std::string());
    rc->params.assign(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const char* v = static_cast<int>(i) < columns ? fields[i] : nullptr;
        if (!v) continue;
        rc->values[i] = v;
        if (!rc->text[i] && !rc->values[i].empty()) SYSconvertDecimalChar(rc->values[i].data());
        rc->params[i] = rc->values[i].c_str();
    }
    c.logStatement(rc->insert);
    c.trace(c.targetName, rc->insert);
    if (c.onTarget(rc->insert, rc->params) != 0) {
        if (char* format = SYSmessageString("ODBC", 5, 1)) {
            IOwprintf(c.out, format, rc->insert.c_str());
            IOwprintf(c.out, "\n");
            Free(format);
        }
        ++rc->failed;
    }
    return (DBgetBreak(c.ctx) & 0xE) ? 1 : 0;
}

// One index of the source: its rows in the order of their positions.
struct Index {
    std::string name;
    bool unique = false;
    std::vector<std::pair<int, std::pair<std::string, bool>>> columns; // position, column, descending
};

std::vector<Index> indexesOf(const sqldb::Rows& rows) {
    std::vector<Index> out;
    for (int r = 0; r < rows.count(); ++r) {
        std::string name = rows.field(r, 6);
        std::string column = rows.field(r, 9);
        if (name.empty() || column.empty()) continue; // the table's statistics row
        auto it = std::find_if(out.begin(), out.end(), [&](const Index& i) { return i.name == name; });
        if (it == out.end()) {
            out.push_back({name, rows.field(r, 4) == "0", {}});
            it = out.end() - 1;
        }
        std::string direction = rows.field(r, 10);
        it->columns.push_back({std::atoi(rows.field(r, 8).c_str()),
                               {column, !direction.empty() && (direction[0] == 'D' || direction[0] == 'd')}});
    }
    for (Index& i : out)
        std::stable_sort(i.columns.begin(), i.columns.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The index names of the target, to tell a clash of names from another failure.
std::set<std::string> targetIndexNames(Copy& c) {
    std::set<std::string> names;
    sqldb::Rows rows;
    if (c.targetOracle()) {
        if (sqldb::query(c.ctx, c.target, "SELECT INDEX_NAME FROM ALL_INDEXES", rows) == 0)
            for (int r = 0; r < rows.count(); ++r)
                names.insert(upper(rows.field(r, 1)));
        return names;
    }
    if (sqldb::query(c.ctx, c.target, "DESCRIBE TABLES", rows) != 0) return names;
    for (int r = 0; r < rows.count(); ++r) {
        sqldb::Rows indexes;
        if (sqldb::query(c.ctx, c.target, "DESCRIBE INDEXES " + rows.field(r, 3), indexes) != 0) continue;
        for (int i = 0; i < indexes.count(); ++i)
            if (!indexes.field(i, 6).empty()) names.insert(upper(indexes.field(i, 6)));
    }
    return names;
}

// `listed`: the name comes from the source's own list of tables, and is its exact name there.
int wdb_copyTable(Copy& c, std::string table, const std::string& newName, bool listed = false) {
    const std::string given = table;
    std::string owner = c.owner;
    if (c.sourceOracle()) {
        if (!listed) table = upper(table);
        owner = upper(owner);
    } else if (c.sourcePostgres()) {
        if (!listed) table = sqltypes::lower(table);
        owner = sqltypes::lower(owner);
    }
    Copy& self = c;
    std::string savedOwner = c.owner;
    c.owner = owner;
    struct Restore {
        Copy& c;
        std::string o;
        ~Restore() { c.owner = o; }
    } restore{self, savedOwner};

    std::string described = c.describeName(table);
    std::string targetRaw = newName.empty() ? table : newName;
    std::string target = checkedName(targetRaw);
    std::string targetQualified =
        c.targetOracle() && c.targetUser[0] ? checkedName(c.targetUser) + "." + target : target;

    bool isView = false;
    if (c.view) {
        sqldb::Rows rows;
        if (sqldb::query(c.ctx, c.source, "DESCRIBE TABLES " + described, rows) == 0 && rows.count() > 0 &&
            rows.columns() >= 4)
            isView = upper(rows.field(0, 4)).find("VIEW") != std::string::npos;
    }
    if (c.view && c.create && isView) {
        SYSmessageEx(c.ctx, kSection, 11, MSG_REPORT, nullptr, table.c_str());
        std::string statement = viewStatement(c, table, described);
        if (statement.empty()) {
            SYSmessageEx(c.ctx, kSection, 13, MSG_ERROR, nullptr, table.c_str());
            return 1;
        }
        c.logStatement(statement);
        c.trace(c.targetName, statement);
        if (c.onTarget(statement) != 0) {
            SYSmessageEx(c.ctx, kSection, 13, MSG_ERROR, nullptr, table.c_str());
            return 1;
        }
        SYSmessageEx(c.ctx, kSection, 12, MSG_REPORT, nullptr, table.c_str());
        return 0;
    }

    sqldb::Rows columnRows;
    if (sqldb::query(c.ctx, c.source, "DESCRIBE COLUMNS " + described, columnRows) != 0) return 1;
    // A name with capitals, as the user wrote it, when its folded form names no table.
    if (columnRows.count() == 0 && given != table) {
        table = given;
        described = c.describeName(table);
        if (sqldb::query(c.ctx, c.source, "DESCRIBE COLUMNS " + described, columnRows) != 0) return 1;
    }
    sqldb::Rows indexRows;
    bool haveIndexes = true;
    if (sqldb::query(c.ctx, c.source, "DESCRIBE INDEXES " + described, indexRows) != 0) {
        haveIndexes = false;
        c.warn(kWarnIndexes, table, "DESCRIBE INDEXES", c.sourceKind);
    }
    int sourceRow = sqldb::mapRow(c.ctx, c.sourceKind, table);
    int targetRow = sqldb::mapRow(c.ctx, c.targetKind, table);

    // The source object, as its catalogue names it.
    std::string catalogueTable;
    std::string catalogueSchema;
    for (int r = 0; r < columnRows.count() && catalogueTable.empty(); ++r) {
        if (c.sourceOracle() && !columnRows.field(r, 2).empty() &&
            SYSstrcasecmp(columnRows.field(r, 2).c_str(), owner.c_str()) != 0)
            continue;
        catalogueTable = columnRows.field(r, 3);
        catalogueSchema = columnRows.field(r, 2);
    }
    if (catalogueTable.empty()) catalogueTable = table;
    std::string sourceObject;
    if (c.sourceSqlite()) {
        sourceObject = quotedName(catalogueTable);
    } else if (c.sourceOracle()) {
        sourceObject = checkedName(owner) + "." + checkedName(catalogueTable);
    } else if (c.sourcePostgres()) {
        std::string schema = c.ownerGiven && !owner.empty() ? owner : catalogueSchema;
        sourceObject = (schema.empty() ? "" : quotedName(schema) + ".") + quotedName(catalogueTable);
    } else {
        sourceObject = sqldb::catalogueName(catalogueTable, c.sourceKind);
    }

    std::string selectList, insertList, definitions;
    std::vector<bool> textColumns;
    int columnCount = 0;
    for (int r = 0; r < columnRows.count(); ++r) {
        if (c.sourceOracle() && SYSstrcasecmp(columnRows.field(r, 2).c_str(), owner.c_str()) != 0) continue;
        Column col;
        col.name = columnRows.field(r, 4);
        col.type = columnRows.field(r, 6);
        col.size = columnRows.field(r, 7);
        col.digits = columnRows.field(r, 9);
        col.notNull = !columnRows.isNull(r, 11) && columnRows.field(r, 11) == "0";
        col.defaultValue = columnRows.field(r, 13);
        if (col.name.empty()) continue;
        if (c.sourceSqlite()) sqliteSize(col);
        ++columnCount;
        insertList += (insertList.empty() ? "" : ",") + quotedName(col.name);
        std::string key = upper(sqltypes::keyOf(col.type));
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        col.text =
            key != "LONG" &&
            inList("TEXT,NTEXT,NVARCHAR2,VARCHAR2,NVARCHAR,VARCHAR,NCHAR,CHAR,LONGCHAR,CLOB,WORD,DAT", key);
        if (c.create) {
            std::string sourceType = col.type;
            std::string type = sqldb::wdb_convertDatatype(c.ctx, c.sourceKind, c.targetKind, sourceType,
                                                          table, col.name, sourceRow, targetRow);
            std::string typeKey = upper(type);
            if (c.targetAccess() && typeKey == "TEXT" && std::atol(col.size.c_str()) > 255) {
                type = "LONGCHAR";
                typeKey = type;
            }
            // SQLite takes a column without a type; every other kind gets one from the map.
            bool untyped = type.empty() && sqltypes::isSqlite(c.targetKind);
            if (!untyped && !sqltypes::safeTypeText(type)) {
                SYSmessageEx(c.ctx, kSection, 14, MSG_REPORT, nullptr, table.c_str());
                SYSmessageEx(c.ctx, kSection, 5, MSG_REPORT, nullptr, type.c_str());
                return 1;
            }
            std::string def = ", " + quotedName(col.name) + (untyped ? "" : " " + type);
            if ((typeKey == "TEXT" && !c.targetPostgres()) ||
                isItem("NTEXT,NVARCHAR2,VARCHAR2,NVARCHAR,VARCHAR,NCHAR,CHAR,CLOB,WORD,NUMBER,DECIMAL",
                       typeKey)) {
                long size = std::atol(col.size.c_str());
                long digits = std::atol(col.digits.c_str());
                def += "(" + (size > 0 ? std::to_string(size) : std::string("50"));
                if ((typeKey == "NUMBER" || typeKey == "DECIMAL") && digits != 0)
                    def += "," + std::to_string(digits);
                def += ")";
            }
            if (!col.defaultValue.empty() && SYSstrcasecmp(col.defaultValue.c_str(), "NULL") != 0) {
                std::string literal = sqltypes::safeDefault(col.defaultValue);
                // The SQLite driver gives a text default without its quotes: for a text column it is a text.
                if (literal.empty() && c.sourceSqlite() && col.text &&
                    col.defaultValue.find_first_of("()'") == std::string::npos)
                    literal = sqltypes::textLiteral(col.defaultValue);
                if (c.targetAccess())
                    c.warn(kWarnDefault, table, "DEFAULT", c.targetKind);
                else if (literal.empty())
                    c.warn(kWarnDefault, table, "DEFAULT", c.sourceKind);
                else
                    def += " DEFAULT " + literal;
            }
            if (col.notNull) def += " NOT NULL";
            definitions += def;
        } else {
            std::string expression;
            bool text = col.text;
            if (!c.ignore.empty() && lang::lists::text_listHasItem(col.name.c_str(), c.ignore.c_str())) {
                expression = "NULL";
                text = false;
            } else if (c.sourceOracle() && key == "ST_GEOMETRY") {
                expression = "sde.ST_AsText(" + quotedName(col.name) + ")";
                text = true;
            } else if (c.sourceOracle() && key == "BLOB") {
                expression = "DBMS_LOB.Substr(" + quotedName(col.name) + ", 4000, 1)";
                text = true;
            } else {
                expression = quotedName(col.name);
            }
            selectList += (selectList.empty() ? "" : ",") + expression;
            textColumns.push_back(text);
        }
    }
    if (columnCount == 0) {
        SYSmessageEx(c.ctx, kSection, 10, MSG_ERROR, nullptr, table.c_str());
        return 1;
    }

    if (c.create) {
        std::string primaryKey;
        if (!c.sourcePostgres()) {
            sqldb::Rows keys;
            if (sqldb::query(c.ctx, c.source, "DESCRIBE PRIMARY KEYS " + described, keys) != 0) {
                c.warn(kWarnPrimaryKey, table, "DESCRIBE PRIMARY KEYS", c.sourceKind);
            } else if (keys.count() > 0) {
                std::vector<std::pair<int, std::string>> cols;
                for (int r = 0; r < keys.count(); ++r)
                    cols.push_back({std::atoi(keys.field(r, 5).c_str()), keys.field(r, 4)});
                std::stable_sort(cols.begin(), cols.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                std::string name = keys.field(0, 6).empty() ? "PK_" + targetRaw : keys.field(0, 6);
                primaryKey = ", CONSTRAINT " + checkedName(name) + " PRIMARY KEY(";
                for (std::size_t i = 0; i < cols.size(); ++i)
                    primaryKey += (i ? "," : "") + quotedName(cols[i].second);
                primaryKey += ")";
            }
        }
        // Foreign keys: the references of this table, one constraint per run of consecutive key sequences.
        std::string foreign;
        const std::vector<Reference>& refs = c.allReferences();
        if (c.referencesFailed) c.warn(kWarnForeignKey, table, "DESCRIBE FOREIGN KEYS", c.sourceKind);
        std::vector<std::vector<const Reference*>> constraints;
        for (const Reference& r : refs) {
            if (SYSstrcasecmp(r.table.c_str(), catalogueTable.c_str()) != 0) continue;
            bool joined = false;
            for (auto& group : constraints)
                if (group.back()->name == r.name && group.back()->referencedTable == r.referencedTable &&
                    r.sequence == group.back()->sequence + 1) {
                    group.push_back(&r);
                    joined = true;
                    break;
                }
            if (!joined) constraints.push_back({&r});
        }
        int unnamed = 0;
        for (const auto& group : constraints) {
            const Reference& first = *group.front();
            std::string name = first.name;
            if (name.empty()) {
                name = "FK_" + targetRaw + "_" + std::to_string(++unnamed);
            } else if (c.targetAccess()) {
                if (name.front() == '{') name.erase(0, 1);
                if (!name.empty() && name.back() == '}') name.pop_back();
                std::replace(name.begin(), name.end(), '-', '_');
                name = "FK_" + name;
            }
            std::string clause = "CONSTRAINT " + checkedName(name) + " FOREIGN KEY(";
            std::string referenced;
            for (std::size_t i = 0; i < group.size(); ++i) {
                clause += (i ? "," : "") + quotedName(group[i]->column);
                referenced += (i ? "," : "") + quotedName(group[i]->referencedColumn);
            }
            clause += ") REFERENCES " + sqldb::catalogueName(first.referencedTable, c.targetKind) + "( " +
                      referenced + ")";
            if (!first.updateRule.empty() && cascades(first.updateRule)) {
                if (c.targetOracle() || c.targetAccess())
                    c.warn(kWarnUpdateCascade, table, "\"ON UPDATE CASCADE\"", c.targetKind);
                else
                    clause += " ON UPDATE CASCADE";
            }
            if (!first.deleteRule.empty() && cascades(first.deleteRule)) {
                if (c.targetAccess())
                    c.warn(kWarnDeleteCascade, table, "\"ON DELETE CASCADE\"", c.targetKind);
                else
                    clause += " ON DELETE CASCADE";
            }
            if (c.targetAccess())
                foreign += (foreign.empty() ? "" : "; ") + ("ALTER TABLE " + target + " ADD " + clause);
            else
                foreign += ", " + clause;
        }
        std::vector<Index> indexes = haveIndexes ? indexesOf(indexRows) : std::vector<Index>{};
        for (const Index& i : indexes)
            if (i.unique && i.columns.size() >= 2) {
                std::string u = ", UNIQUE ( ";
                for (std::size_t k = 0; k < i.columns.size(); ++k)
                    u += (k ? "," : "") + quotedName(i.columns[k].second.first);
                foreign += u + " )";
            }
        std::string statement = "CREATE TABLE " + target + " (" + definitions.substr(2);
        if (!c.targetAccess()) statement += primaryKey + foreign;
        statement += ")";
        c.logStatement(statement);
        c.trace(c.targetName, statement);
        if (c.onTarget(statement) != 0) return 1;
        SYSmessageEx(c.ctx, kSection, 7, MSG_REPORT, nullptr, targetRaw.c_str());

        std::set<std::string> existing;
        bool existingRead = false;
        for (const Index& i : indexes) {
            if (i.columns.empty() || i.columns.front().first != 1) continue;
            std::string name = i.name;
            if (c.sourceSqlite() && name.rfind("sqlite_autoindex_", 0) == 0)
                name = targetRaw + "_" + name.substr(std::strlen("sqlite_autoindex_"));
            else if (c.targetAccess() && name.rfind("PrimaryKey", 0) == 0)
                name = targetRaw + "_" + name;
            auto make = [&](const std::string& indexName) {
                std::string s = std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + "INDEX " +
                                quotedName(indexName) + " ON " + target + " (";
                for (std::size_t k = 0; k < i.columns.size(); ++k)
                    s += (k ? "," : "") + quotedName(i.columns[k].second.first) +
                         (i.columns[k].second.second ? " DESC" : " ASC");
                return s + ") ";
            };
            std::string s = make(name);
            c.logStatement(s);
            c.trace(c.targetName, s);
            if (c.onTarget(s) == 0) continue;
            if (!existingRead) {
                existing = targetIndexNames(c);
                existingRead = true;
            }
            if (existing.count(upper(name))) {
                s = make(targetRaw + "_" + name);
                c.logStatement(s);
                c.trace(c.targetName, s);
                c.onTarget(s);
            }
        }
        if (c.targetAccess()) {
            std::size_t at = 0;
            while (at < foreign.size()) {
                std::size_t semi = foreign.find(';', at);
                if (semi == std::string::npos) semi = foreign.size();
                std::string piece = foreign.substr(at, semi - at);
                at = semi + 1;
                while (!piece.empty() && piece.front() == ' ')
                    piece.erase(0, 1);
                if (piece.empty()) continue;
                // Unique clauses at the end belong to the table; Access takes them as constraints of their
                // own.
                if (piece.rfind(", UNIQUE", 0) == 0)
                    piece = "ALTER TABLE " + target + " ADD" + piece.substr(1);
                c.logStatement(piece);
                c.trace(c.targetName, piece);
                c.onTarget(piece);
            }
        }
        return 0;
    }

    if (c.view && isView) return 0;
    SYSmessageEx(c.ctx, kSection, 9, MSG_REPORT, nullptr, targetRaw.c_str());
    if (c.empty) {
        std::string statement = "DELETE FROM " + targetQualified;
        c.logStatement(statement);
        c.trace(c.targetName, statement);
        c.onTarget(statement);
    }
    sqldb::Rows counted;
    long count = -1;
    if (sqldb::query(c.ctx, c.source, "SELECT count(*) FROM " + sourceObject, counted) == 0 &&
        counted.count() > 0 && !counted.isNull(0, 1))
        count = std::atol(counted.field(0, 1).c_str());
    long limit = c.subset > 0 ? c.subset : count;
    if (count < 0 || limit <= 0) {
        SYSmessageEx(c.ctx, kSection, 2, MSG_REPORT, nullptr, targetRaw.c_str(), 0L);
        return 0;
    }
    RowCopy rc;
    rc.copy = &c;
    rc.text = textColumns;
    rc.limit = limit;
    rc.insert = "INSERT INTO " + targetQualified + " (" + insertList + ") Values (";
    for (std::size_t i = 0; i < textColumns.size(); ++i)
        rc.insert += i ? ",?" : "?";
    rc.insert += ")";
    std::string select = "SELECT " + selectList + " FROM " + sourceObject;
    c.trace(c.sourceName, select);
    char*** none = nullptr;
    int nr = 0, nc = 0;
    int status = EXTDBexternQueryStringRow(c.out, c.source, select.c_str(), nullptr, 0, &none, &nr, &nc, 0,
                                           -1, limit, 0, copyRow, &rc);
    if (status != 0 || rc.failed > 0) return 1;
    SYSmessageEx(c.ctx, kSection, 2, MSG_REPORT, nullptr, targetRaw.c_str(), rc.rows);
    return 0;
}

// Splits a comma list; empty items stay (they keep the places of NEWNAME) unless `dropEmpty`.
std::vector<std::string> splitList(const std::string& list, bool dropEmpty) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(at, comma - at);
        at = comma + 1;
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty() || !dropEmpty) out.push_back(item);
    }
    return out;
}

bool connect(Copy& c, const char* sourceName, const char* targetName) {
    c.source = EXTDBgetConnection(sourceName);
    if (!c.source) {
        SYSmessageEx(c.ctx, "Query", 2, MSG_ERROR, nullptr, sourceName);
        return false;
    }
    c.target = EXTDBgetConnection(targetName);
    if (!c.target) {
        SYSmessageEx(c.ctx, "Query", 2, MSG_ERROR, nullptr, targetName);
        return false;
    }
    c.sourceName = sourceName;
    c.targetName = targetName;
    sqldb::wdb_describeDriver(c.ctx, c.source, c.sourceKind, sizeof c.sourceKind);
    sqldb::wdb_describeUser(c.ctx, c.source, c.sourceUser, sizeof c.sourceUser);
    sqldb::wdb_describeDriver(c.ctx, c.target, c.targetKind, sizeof c.targetKind);
    sqldb::wdb_describeUser(c.ctx, c.target, c.targetUser, sizeof c.targetUser);
    if (!c.ownerGiven) c.owner = c.sourceUser;
    return true;
}

void beginTransaction(Copy& c) {
    if (c.targetAccess()) return;
    c.transaction = EXTDBtransaction(c.out, c.target, 1) == 0;
}

void endTransaction(Copy& c) {
    if (c.transaction) EXTDBtransaction(c.out, c.target, 2);
    c.transaction = false;
}

} // namespace

int sqldb::createTableCopy(WorkFile* ctx, ExtdbConnection* from, const char* fromName, ExtdbConnection* to,
                           const char* toName, const std::string& table) {
    Copy c;
    c.ctx = ctx;
    c.out = DBgetIOpipes(ctx);
    c.create = true;
    if (!connect(c, fromName, toName) || c.source != from || c.target != to) return 1;
    beginTransaction(c);
    int r = wdb_copyTable(c, table, "");
    endTransaction(c);
    return r;
}

TERVALO_EXPORT CommandResult db_copy(int argc, char** argv, WorkFile* ctx) {
    if (argc > 0 && lang::isHelp(argv[0])) {
        lang::showHelp(ctx, kSection, 1);
        return 0;
    }
    if (argc < 3) return 1;
    int nswitch = argc - 3;
    char** switches = argv + 3;
    Copy c;
    c.ctx = ctx;
    c.out = DBgetIOpipes(ctx);
    c.create = SYShasSwitch(nswitch, switches, "CREATE") != 0;
    c.empty = SYShasSwitch(nswitch, switches, "EMPTY") != 0;
    c.view = SYShasSwitch(nswitch, switches, "VIEW") != 0;
    std::vector<std::string> newNames;
    if (const char* v = SYShasValueSwitchText(nswitch, switches, "NEWNAME")) newNames = splitList(v, false);
    if (const char* v = SYShasValueSwitchText(nswitch, switches, "OWNER")) {
        c.owner = v;
        c.ownerGiven = !c.owner.empty();
    }
    if (const char* v = SYShasValueSwitchText(nswitch, switches, "IGNORE")) c.ignore = v;
    int32_t subset = 0;
    if (SYShasValueSwitchLong(nswitch, switches, "SUBSET", &subset) > 0 && subset > 0) c.subset = subset;
    if (!connect(c, argv[0], argv[1])) return 1;

    std::vector<std::string> tables = splitList(argv[2], true);
    bool listed = tables.empty();
    if (listed && orderedTables(c, tables) != 0) return 1;
    if (const char* file = SYShasValueSwitchText(nswitch, switches, "FILE"); file && *file)
        c.log = util_openOnSearchPath(file, "ab", 0);

    beginTransaction(c);
    long failed = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (lang::breakSet(ctx)) {
            failed += static_cast<long>(tables.size() - i);
            break;
        }
        failed += wdb_copyTable(c, tables[i], i < newNames.size() ? newNames[i] : std::string(), listed);
    }
    endTransaction(c);
    if (c.log) std::fclose(c.log);
    return session_resultFromLong(failed);
}
