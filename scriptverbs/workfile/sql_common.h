// What the database functions of the command language share: result tables of the extdb library, the kind
// and user of a connection, the type conversion with its messages and the type-equivalence file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "workfile/sql_types.h"

namespace sqldb {

// A result table of extdb, freed with the object; fields are counted from 1 as the catalogue functions count
// them, and a field that a row lacks (or a NULL) reads as the empty text.
class Rows {
  public:
    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows() { clear(); }
    void clear() {
        if (rows_) EXTDBfreeResults(rows_, count_, columns_);
        rows_ = nullptr;
        count_ = columns_ = 0;
    }
    int count() const { return count_; }
    int columns() const { return columns_; }
    std::string field(int row, int number) const {
        if (row < 0 || row >= count_ || number < 1 || number > columns_ || !rows_[row][number - 1]) return "";
        return rows_[row][number - 1];
    }
    bool isNull(int row, int number) const {
        return row < 0 || row >= count_ || number < 1 || number > columns_ || !rows_[row][number - 1];
    }
    char**** target() { return &rows_; }
    int* countTarget() { return &count_; }
    int* columnsTarget() { return &columns_; }

  private:
    char*** rows_ = nullptr;
    int count_ = 0;
    int columns_ = 0;
};

// Runs a statement or a describe command with bound text values; 0 on success.
int query(WorkFile* ctx, ExtdbConnection* c, const std::string& statement, Rows& rows,
          const std::vector<const char*>& params = {});

// The kind of a connection ("ODBC-PostgreSQL"); "unknown" and 419 when it cannot say.
int wdb_describeDriver(WorkFile* ctx, ExtdbConnection* c, char* buffer, int size);
// The user of a connection; the empty text and 419 when it cannot say.
int wdb_describeUser(WorkFile* ctx, ExtdbConnection* c, char* buffer, int size);

// The type-map row of a kind; a kind that no row fits gets the Oracle row after messages 14 (table) and 4
// (kind) of section "db_copy".
int mapRow(WorkFile* ctx, const std::string& kind, const std::string& table);

// The target type of a column (see sqltypes::convertType), with messages 14 and 5 or 6 of "db_copy" where the
// map has no answer and, with the trace bit of the echo state, the conversion printed.
std::string wdb_convertDatatype(WorkFile* ctx, const std::string& sourceKind, const std::string& targetKind,
                                std::string& sourceType, const std::string& table, const std::string& column,
                                int sourceRow, int targetRow);

// The text of the type-equivalence file "db_checkTables.par" of the parameter directory; 419 after message
// 415 of "SYSERROR_EX" when it cannot be read.
int wdb_readTableDefinition(WorkFile* ctx, std::string& text);

// The trace bit of the echo state.
bool tracing(WorkFile* ctx);

// A name taken from a catalogue, for a statement: as checkedName, but quoted on PostgreSQL when it holds
// capitals (unquoted, the server would fold it to lower case).
std::string catalogueName(const std::string& name, const std::string& kind);

// Creates one table of connection `from` in connection `to` (the table copy with "CREATE"); 0 on success.
int createTableCopy(WorkFile* ctx, ExtdbConnection* from, const char* fromName, ExtdbConnection* to,
                    const char* toName, const std::string& table);

} // namespace sqldb
