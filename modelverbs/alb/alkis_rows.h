// The row writer of the ALKIS-ALB commands: a table row collected column by column from an object, written
// once per identifier, as an insert, an update of the rows found by search columns, or not at all when a row
// with the same key values exists.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "register_db.h"

namespace alb {

enum class ColumnType { Text = 1, Number = 2, YesNo = 4, Date = 5 };

struct TableColumn {
    std::string name;
    std::string value;
    ColumnType type = ColumnType::Text;
    bool key = false, search = false, id = false, index = false;
};

struct TableRow {
    std::string table;
    std::vector<TableColumn> columns;
    TableColumn* find(const std::string& name);
};

// The lookup of the ALKIS-ALB commands: the first column of the first row.
bool selectMDBTab(RegisterDb& db, bool report, const std::string& lookup, const std::vector<Param>& params,
                  std::string& result, bool debug);

// Writes the row (once per identifier of its first id column); debug prints every statement first.
void writeTableRow(RegisterDb& db, const TableRow& row, bool debug);

// A value in the form the column type needs: in inserts numbers are the integer the text begins with, in
// conditions and updates the number the text gives.
Param columnParam(const TableColumn& c, bool insert);

} // namespace alb
