// The row writer of the ALKIS-ALB commands (see alkis_rows.h).
#include "alkis_rows.h"

#include <cstdio>
#include <cstdlib>

namespace alb {

// The comparison is case-sensitive and the first match wins. The pointer refers into the vector
// and becomes invalid when columns are added or removed.
TableColumn* TableRow::find(const std::string& name) {
    for (TableColumn& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

// With report set, a lookup that merely finds nothing is also printed as an error, so callers that
// expect a miss pass false.
bool selectMDBTab(RegisterDb& db, bool report, const std::string& lookup, const std::vector<Param>& params,
                  std::string& result, bool debug) {
    if (debug) IOwprintf(db.out(), "selectMDBTab %s\n", lookup.c_str());
    bool found = db.first(lookup, params, result, report);
    if (!found && report) IOwprintf(db.out(), "Fehler in MDB-Retrieval %s\n", lookup.c_str());
    if (debug) IOwprintf(db.out(), "selectMDBTab found %d\n", found ? 1 : 0);
    return found;
}

// A Number value of "12.7" is bound as "12" in an insert and as "12.7" elsewhere. Text without a
// leading number gives 0. YesNo and Date values are bound as text like Text itself.
Param columnParam(const TableColumn& c, bool insert) {
    if (c.type != ColumnType::Number) return textParam(c.value);
    char buffer[64];
    if (insert)
        std::snprintf(buffer, sizeof buffer, "%ld", std::strtol(c.value.c_str(), nullptr, 10));
    else
        std::snprintf(buffer, sizeof buffer, "%.15g", std::strtod(c.value.c_str(), nullptr));
    return numberParam(buffer);
}

namespace {

// A failure is printed but not returned, so the caller goes on with the next identifier.
void runStatement(RegisterDb& db, const std::string& statement, const std::vector<Param>& params, bool debug) {
    if (debug) IOwprintf(db.out(), "%s\n", statement.c_str());
    if (db.run(statement, params, true) != 0) {
        IOwprintf(db.out(), "Fehler beim Update\n");
        IOwprintf(db.out(), "%s\n", statement.c_str());
    }
}

// Appends its values to params in the order of the placeholders it writes. Values for placeholders
// that stand earlier in the statement must already be in params.
std::string conditions(const std::vector<const TableColumn*>& columns, std::vector<Param>& params) {
    std::string where;
    for (const TableColumn* c : columns) {
        where += where.empty() ? " WHERE " : " AND ";
        where += c->name + " = ?";
        params.push_back(columnParam(*c, false));
    }
    return where;
}

// Decides between three outcomes in a fixed order: a row found by the key columns ends the work,
// otherwise search columns lead to an update, and without search columns the row is inserted.
void writeOne(RegisterDb& db, const TableRow& row, bool debug) {
    std::vector<const TableColumn*> keys, search;
    for (const TableColumn& c : row.columns) {
        if (c.key) keys.push_back(&c);
        if (c.search) search.push_back(&c);
    }
    if (!keys.empty()) {
        std::vector<Param> params;
        std::string lookup = "SELECT " + keys[0]->name + " FROM " + row.table + conditions(keys, params);
        std::string found;
        if (selectMDBTab(db, false, lookup, params, found, debug)) return;
    }
    // An update that matches no row does not fall back to an insert. With a search column a and
    // another column b the statement becomes "SET b = ? WHERE a = ?", with the value of b bound
    // first.
    if (!search.empty()) {
        std::vector<Param> params;
        std::string set;
        for (const TableColumn& c : row.columns) {
            if (c.search) continue;
            set += set.empty() ? "" : ", ";
            set += c.name + " = ?";
            params.push_back(columnParam(c, false));
        }
        // When all columns are search columns there is nothing to set, and the statement would be
        // malformed.
        if (set.empty()) return;
        std::string statement = "UPDATE " + row.table + " SET " + set + conditions(search, params);
        runStatement(db, statement, params, debug);
        return;
    }
    std::vector<Param> params;
    std::string names, marks;
    for (const TableColumn& c : row.columns) {
        names += names.empty() ? "" : ", ";
        marks += marks.empty() ? "?" : ", ?";
        names += c.name;
        params.push_back(columnParam(c, true));
    }
    runStatement(db, "INSERT INTO " + row.table + " (" + names + ") VALUES (" + marks + ")", params, debug);
}

} // namespace

// The first id column supplies the identifiers, while of several index columns the last one is
// used. The value "A B" writes one row with A and index 1 and one with B and index 2; an empty or
// blank value writes none.
void writeTableRow(RegisterDb& db, const TableRow& row, bool debug) {
    int idColumn = -1, indexColumn = -1;
    for (std::size_t i = 0; i < row.columns.size(); ++i) {
        if (row.columns[i].id && idColumn < 0) idColumn = static_cast<int>(i);
        if (row.columns[i].index) indexColumn = static_cast<int>(i);
    }
    if (idColumn < 0) {
        writeOne(db, row, debug);
        return;
    }
    // The changes go into a copy because list refers to the id value inside row and must stay
    // intact while it is being split.
    TableRow each = row;
    const std::string& list = row.columns[static_cast<std::size_t>(idColumn)].value;
    std::size_t pos = 0;
    int number = 0;
    while (pos < list.size()) {
        std::size_t a = list.find_first_not_of(' ', pos);
        if (a == std::string::npos) break;
        std::size_t b = list.find(' ', a);
        if (b == std::string::npos) b = list.size();
        each.columns[static_cast<std::size_t>(idColumn)].value = list.substr(a, b - a);
        // The index counts positions in the list, not rows written: B keeps 2 even if the row for
        // A already existed and was skipped.
        ++number;
        if (indexColumn >= 0) each.columns[static_cast<std::size_t>(indexColumn)].value = std::to_string(number);
        writeOne(db, each, debug);
        pos = b;
    }
}

} // namespace alb
