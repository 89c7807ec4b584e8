// The statement rewriting per DBMS family, as plain text.
#include <gtest/gtest.h>

#include "dialect.h"

using namespace odbcdrv;

namespace {
// One statement with the exact text expected back for that DBMS kind and the flag that
// rewriteStatement must report beside it.
struct Case {
    int kind;
    const char* in;
    const char* out;
    bool applied;
};

// The flag is not a sign of changed text: the desktop row with a bare NUMBER comes back as it was
// and still expects true, while the Oracle UPDATE expects false. Blanks count as well. Dropping
// COLUMN leaves the blanks on both sides of it, hence "ADD  c", and the brackets or quotes round a
// view name each turn into a blank. For desktop databases the digits pick the type: NUMBER(10)
// gives INTEGER, NUMBER(10,2) gives DOUBLE.
const Case kCases[] = {
    // Oracle
    {kDbmsOracle, "ALTER TABLE t ADD COLUMN c Text(20)", "ALTER TABLE t ADD  c VARCHAR2(20)", true},
    {kDbmsOracle, "CREATE TABLE t (a DOUBLE, b DOUBLE)",
     "CREATE TABLE t (a DOUBLE PRECISION, b DOUBLE PRECISION)", true},
    {kDbmsOracle, "ALTER TABLE t ADD d DOUBLE", "ALTER TABLE t ADD d DOUBLE PRECISION", true},
    {kDbmsOracle, "CREATE TABLE t (a DOUBLE PRECISION)", "CREATE TABLE t (a DOUBLE PRECISION)", true},
    {kDbmsOracle, "SELECT a & 'x&y' & b FROM t", "SELECT a || 'x&y' || b FROM t", true},
    {kDbmsOracle, "SELECT char(65) FROM t", "SELECT chr(65) FROM t", true},
    // "varchar(" is no "char(", and a backslash does not escape inside a literal.
    {kDbmsOracle, "SELECT CAST(a AS varchar(10)) & 'C:\\' & b FROM t",
     "SELECT CAST(a AS varchar(10)) || 'C:\\' || b FROM t", true},
    {kDbmsOracle, "CREATE VIEW [v1] AS SELECT 1", "CREATE VIEW  v1  AS SELECT 1", true},
    {kDbmsOracle, "UPDATE t SET a = 1", "UPDATE t SET a = 1", false},
    // Desktop databases
    {kDbmsDesktop, "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n NUMBER(10), v NUMBER(10,2))",
     "CREATE TABLE t (id    AUTOINCREMENT PRIMARY KEY, n INTEGER, v DOUBLE)", true},
    {kDbmsDesktop, "ALTER TABLE t ADD x CHAR(5)", "ALTER TABLE t ADD COLUMN x CHAR(5)", true},
    {kDbmsDesktop, "ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (a)",
     "ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (a)", true},
    {kDbmsDesktop, "CREATE TABLE t (n NUMBER)", "CREATE TABLE t (n NUMBER)", true},
    {kDbmsDesktop, "CREATE TABLE t (n VARCHAR2(5), d DECIMAL(8,2))",
     "CREATE TABLE t (n VARCHAR(5), d DOUBLE)", true},
    {kDbmsDesktop, "CREATE TABLE t (n NUMBER(5", "CREATE TABLE t (n NUMBER(5", true},
    {kDbmsDesktop, "SELECT a || 'x||y' FROM t", "SELECT a & 'x||y' FROM t", true},
    {kDbmsDesktop, "CREATE VIEW \"v\" AS SELECT 1", "CREATE VIEW  v  AS SELECT 1", true},
    {kDbmsDesktop, "CREATE UNIQUE INDEX i ON t JOIN u", "CREATE UNIQUE INDEX i ON t INNER JOIN u", true},
    // SQL Server
    {kDbmsSqlServer, "CREATE TABLE t (n NUMBER)", "CREATE TABLE t (n INTEGER)", true},
    {kDbmsSqlServer, "CREATE TABLE t (a TEXT(10), b VARCHAR2(3))",
     "CREATE TABLE t (a VARCHAR(10), b VARCHAR(3))", true},
    {kDbmsSqlServer, "ALTER TABLE t ADD COLUMN c INT", "ALTER TABLE t ADD  c INT", true},
    // PostgreSQL, SQLBase, unknown: unchanged but for the outer blanks.
    {kDbmsPostgres, "  CREATE TABLE t (a Text(20), b DOUBLE)  ", "CREATE TABLE t (a Text(20), b DOUBLE)",
     false},
    {kDbmsUnknown, "SELECT a & b FROM t", "SELECT a & b FROM t", false},
    {kDbmsSqlBase, "SELECT a || b FROM t", "SELECT a || b FROM t", false},
};
} // namespace

TEST(OdbcDialect, RewritesPerKind) {
    for (const auto& k : kCases) {
        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the check below.
        bool applied = !k.applied;
        EXPECT_EQ(rewriteStatement(k.in, k.kind, applied), k.out) << k.kind << ": " << k.in;
        EXPECT_EQ(applied, k.applied) << k.in;
    }
}

// The names are matched with regard to case, "Oracle" giving 2 but "oracle" -1, and text around
// the family name is accepted, as in "Microsoft SQL Server 2019". "SQLite" must not fall to either
// of the other SQL families.
TEST(OdbcDialect, DetectsTheDbmsFamily) {
    struct {
        const char* name;
        int kind;
    } names[] = {{"ACCESS", 1},
                 {"DBASE", 1},
                 {"Oracle", 2},
                 {"EXCEL", 1},
                 {"TEXT", 1},
                 {"Gupta SQLBase", 7},
                 {"Unify SQLBase 11", 7},
                 {"PostgreSQL", 5},
                 {"Microsoft SQL Server 2019", 3},
                 {"SQLite", -1},
                 {"oracle", -1}};
    for (const auto& n : names)
        EXPECT_EQ(detectDbms(n.name), n.kind) << n.name;
}

TEST(OdbcDialect, TextPrimitives) {
    // The words FROM start at 9, 25 and 32, and FROMAGE at 16. From position 10 on, the search
    // must pass 16 and 25 and stop at 32, where a comma stands before the word and a bracket after
    // it.
    std::string s = "SELECT a,FROM x FROMAGE (FROM) ,FROM)";
    EXPECT_EQ(findWord(s, "from"), 9u);
    // Neither the start of FROMAGE nor a word after "(" counts.
    EXPECT_EQ(findWord(s, "FROM", 10), s.rfind("FROM"));
    EXPECT_EQ(findWordStart("FROMX a FROMY", "FROM"), 8u); // the start of the text does not count
    EXPECT_TRUE(insideLiteral("a 'b c' d", 4));
    EXPECT_FALSE(insideLiteral("a 'b c' d", 8));
    // The doubled quote adds two to the quotes passed, so four lie before position 8 and the x is
    // outside the literal.
    EXPECT_FALSE(insideLiteral("'it''s' x", 8));
    EXPECT_EQ(foldName("Tab1", kDbmsPostgres), "tab1");
    EXPECT_EQ(foldName("Tab1", kDbmsDesktop), "Tab1");
    EXPECT_EQ(foldName("Tab1", kDbmsOracle), "TAB1");
}

// A value with a semicolon, equals sign, brace or leading blank is put in braces, and a closing
// brace within it is doubled. Unbraced, the semicolon in "a;DRIVER={x}" would end the value and
// start a DRIVER entry.
TEST(OdbcConnectionString, ValuesAreBracedAndPasswordsLeftOut) {
    struct {
        const char* value;
        const char* entry;
    } values[] = {
        {"anna", "anna"},     {"a;DRIVER={x}", "{a;DRIVER={x}}}"}, {"p}w", "{p}}w}"}, {"k=v", "{k=v}"},
        {" lead", "{ lead}"},
    };
    for (const auto& v : values)
        EXPECT_EQ(connectionValue(v.value), v.entry) << v.value;
    EXPECT_TRUE(isConnectionString("DSN=x"));
    EXPECT_TRUE(isConnectionString("C:\\data\\x.mdb"));
    EXPECT_FALSE(isConnectionString("Tervalo"));
    // The keyword counts in either case, and one separator goes with the entry. In the braced
    // value neither the inner semicolon nor the doubled brace ends the password; a cut at the
    // first semicolon would leave "c}}ret}" in the shown text.
    struct {
        const char* source;
        const char* shown;
    } sources[] = {
        {"DSN=x;UID=u;PWD=secret", "DSN=x;UID=u"},
        {"DSN=x;pwd={se;c}}ret};UID=u", "DSN=x;UID=u"},
        {"Password=secret;DSN=x", "DSN=x"},
        {"Tervalo", "Tervalo"},
    };
    for (const auto& s : sources)
        EXPECT_EQ(withoutPassword(s.source), s.shown) << s.source;
}
