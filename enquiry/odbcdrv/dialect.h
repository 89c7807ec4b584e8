// The SQL dialect of a connection: which kind of DBMS answers, and how statements written with Oracle or
// desktop-database idioms are rewritten for it.
#pragma once

#include <string>
#include <string_view>

namespace odbcdrv {

// DbmsKind of a connection.
enum DbmsKind : int {
    kDbmsDesktop = 1,
    kDbmsOracle = 2,
    kDbmsSqlServer = 3,
    kDbmsPostgres = 5,
    kDbmsSqlBase = 7,
    kDbmsUnknown = -1,
};

// The kind for an SQL_DBMS_NAME; -1 for a name of no known family.
int detectDbms(std::string_view dbmsName);

// Rewrites a statement for a kind. The statement loses leading and trailing blanks in every case; `applied`
// tells whether a rule group ran (only then is the statement logged with its rewritten form).
std::string rewriteStatement(std::string_view statement, int kind, bool& applied);

// Text primitives of the rules, exposed for their tests. Positions are byte offsets; npos for none.
std::size_t findWord(const std::string& text, std::string_view word, std::size_t from = 0);
std::size_t findWordStart(const std::string& text, std::string_view word, std::size_t from = 0);
bool insideLiteral(const std::string& text, std::size_t position);

// Case folding of an object name for the catalog retry: lower for PostgreSQL, unchanged for the desktop
// kind, upper for every other kind.
std::string foldName(std::string_view name, int kind);

// Connection strings: a value as an entry of one (braced when it holds ";", "{", "}" or "="), whether a
// source is one (it holds a backslash or an equals sign), and a source without its password entries (PWD,
// PASSWORD).
std::string connectionValue(const char* value);
bool isConnectionString(const char* source);
std::string withoutPassword(const char* source);

} // namespace odbcdrv
