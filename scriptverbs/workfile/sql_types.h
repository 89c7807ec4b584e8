// Column types across database kinds: the type map that the table copy and the table check share, the
// conversion of one kind's column type into another's, the type-equivalence table of the check, and the
// identifier rules for names that go into statements. Plain text work, so that its tests need no database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqltypes {

constexpr int kKinds = 5;
constexpr int kTypeColumns = 30; // column 0 the kind's name, 1..29 its types
constexpr int kOracleRow = 2;    // the row used for a kind that no row fits

// The type names of one kind, by row (0 SQLITE, 1 ODBC-ACCESS, 2 ODBC-ORACLE, 3 ORACLE, 4 ODBC-POSTGRESQL)
// and column.
const char* typeMapEntry(int row, int column);

// The row of a kind: the first whose name is a prefix of the kind (without case); a kind that the driver
// reports as "ODBC-" and a native kind's name (ODBC-SQLite) is looked up by the native name too. -1: none.
int findRow(std::string_view kind);

// Kind tests: the kind begins with `name` (without case), also after a leading "ODBC-".
bool kindIs(std::string_view kind, std::string_view name);
bool isOracle(std::string_view kind);
bool isAccess(std::string_view kind);
bool isPostgres(std::string_view kind);
bool isSqlite(std::string_view kind);
// Two kinds are the same kind: equal without case, or equal once one drops its "ODBC-".
bool sameKind(std::string_view a, std::string_view b);

std::string upper(std::string_view s);
std::string lower(std::string_view s);
// `s` begins with `prefix`, without case.
bool startsWithNoCase(std::string_view s, std::string_view prefix);
// The text up to its first "(" (all of it without one).
std::string keyOf(std::string_view type);

// What a conversion had to say: 0 nothing, 5 the type is not in the map, 6 the target lacks the entry.
struct Conversion {
    std::string type;
    int message = 0;
};

// The target type of a column of `sourceType` (upper-cased in place); sourceRow and targetRow are the map
// rows of the two kinds (findRow, kOracleRow when none fits).
Conversion convertType(std::string_view sourceKind, std::string_view targetKind, std::string& sourceType,
                       int sourceRow, int targetRow);

// The type-equivalence table of db_checkTable: a header of kinds, then one line per equivalence.
struct EquivalenceTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> lines;
};
// Reads the file's text: "!" and empty lines are comments, fields are separated by blanks.
EquivalenceTable parseEquivalences(std::string_view text);

// The outcome of an equivalence test: whether compatible, and the messages to show first (4 with the kind
// that the header lacks, 5 with the type that no line knows).
struct Equivalence {
    bool compatible = false;
    std::vector<std::pair<int, std::string>> messages;
};
Equivalence testEquivalence(const EquivalenceTable& table, std::string_view sourceKind,
                            std::string_view targetKind, std::string_view sourceType,
                            std::string_view targetType);

// A name as it may stand in a statement: letters, digits and underscores (parts separated by single dots)
// as they are, any other in double quotes with inner double quotes doubled.
std::string checkedName(std::string_view name);
// Always in double quotes, inner double quotes doubled.
std::string quotedName(std::string_view name);
// A type text that may go into a definition: a name of letters, digits, underscores and blanks, optionally
// followed by one or two numbers in parentheses.
bool safeTypeText(std::string_view type);
// A column default that may go into a definition: a number, a text literal, NULL, TRUE, FALSE or a current
// date or time; a cast (PostgreSQL's "'x'::text") is dropped. Empty when the default is none of them.
std::string safeDefault(std::string_view value);

// A text as an SQL text literal: in single quotes, inner single quotes doubled.
std::string textLiteral(std::string_view text);

// "p,s)" behind the first "(" of a type (missing numbers 0).
void precisionScale(std::string_view type, int& precision, int& scale);

} // namespace sqltypes
