// The type map between database kinds, the type-equivalence table and the name and literal checks, as plain
// text work.
#include <gtest/gtest.h>

#include <string>

#include "numbertext.h"
#include "workfile/sql_types.h"

namespace {

// Runs the sqltypes functions on tables of text cases and compares the resulting type, name or
// literal and, where there is one, the message number; no database is opened. For conversions
// findRow turns the kinds into rows, which convertType then works on, while the equivalence check
// uses a table parsed from text. The helper convert joins the two conversion steps, so a case
// needs just the two kind names, the type and the expected results.
struct ConversionCase {
    const char* from;
    const char* to;
    const char* type;
    const char* expected;
    int message;
};

// An unknown kind, for which findRow gives -1, is looked up in the Oracle row. The type is copied
// into t because convertType takes it by reference and may upper-case it.
std::string convert(const char* from, const char* to, const char* type, int* message = nullptr) {
    std::string t = type;
    int rowFrom = sqltypes::findRow(from), rowTo = sqltypes::findRow(to);
    sqltypes::Conversion c = sqltypes::convertType(from, to, t, rowFrom < 0 ? sqltypes::kOracleRow : rowFrom,
                                                   rowTo < 0 ? sqltypes::kOracleRow : rowTo);
    if (message) *message = c.message;
    return c.type;
}

} // namespace

TEST(SqlTypes, RowsOfKinds) {
    EXPECT_EQ(sqltypes::findRow("SQLITE"), 0);
    EXPECT_EQ(sqltypes::findRow("odbc-access"), 1);
    EXPECT_EQ(sqltypes::findRow("ODBC-Oracle"), 2);
    EXPECT_EQ(sqltypes::findRow("Oracle 19"), 3);
    EXPECT_EQ(sqltypes::findRow("ODBC-PostgreSQL"), 4);
    // The ODBC driver names SQLite "ODBC-SQLite": it is SQLite.
    EXPECT_EQ(sqltypes::findRow("ODBC-SQLite"), 0);
    EXPECT_EQ(sqltypes::findRow("unknown"), -1);
    EXPECT_EQ(sqltypes::findRow("ODBC-Microsoft SQL Server"), -1);
}

// Message 5 goes with a type handed back unchanged because the map has no answer, as WEIRD;
// between two names of one database the type also stays unchanged, but with message 0. Digits
// steer the number types: from SQLite to PostgreSQL, NUMERIC(10,2) has decimals and becomes DOUBLE
// PRECISION, NUMERIC(15) becomes NUMERIC(21) and NUMERIC(5) INTEGER.
TEST(SqlTypes, Conversions) {
    const ConversionCase cases[] = {
        // The first entry whose key the type begins with decides: NUMBER(21) of column 7.
        {"ODBC-ORACLE", "SQLITE", "NUMBER(12,8)", "LONG", 0},
        {"SQLITE", "ODBC-ACCESS", "DECIMAL(10,2)", "DOUBLE", 0},
        {"SQLITE", "ODBC-ACCESS", "DECIMAL(15)", "LONG", 0},
        {"SQLITE", "ODBC-ACCESS", "DECIMAL", "INTEGER", 0},
        {"SQLITE", "ODBC-ACCESS", "decimal(10,2)", "DOUBLE", 0},
        // No entry fits: the SQLite rule; its generic names become PostgreSQL's own types.
        {"SQLITE", "ODBC-POSTGRESQL", "NUMERIC(10,2)", "DOUBLE PRECISION", 0},
        {"SQLITE", "ODBC-POSTGRESQL", "NUMERIC(15)", "NUMERIC(21)", 0},
        {"SQLITE", "ODBC-POSTGRESQL", "NUMERIC(5)", "INTEGER", 0},
        {"SQLITE", "ODBC-ACCESS", "NUMERIC(10,2)", "DOUBLE", 0},
        {"SQLITE", "ODBC-ACCESS", "NUMERIC(15)", "LONG", 0},
        {"SQLITE", "ODBC-POSTGRESQL", "NAME", "VARCHAR(255)", 0},
        {"SQLITE", "ODBC-POSTGRESQL", "NAME(40)", "VARCHAR(40)", 0},
        {"SQLITE", "ODBC-POSTGRESQL", "BIGINT(30,2)", "NUMERIC(21)", 0},
        // An empty SQLite type fits column 25.
        {"SQLITE", "ODBC-ACCESS", "", "TEXT", 0},
        {"SQLITE", "ODBC-ORACLE", "", "VARCHAR2", 0},
        {"ODBC-POSTGRESQL", "ODBC-ORACLE", "INTEGER", "INTEGER", 0},
        {"ODBC-POSTGRESQL", "ODBC-ORACLE", "INT8", "NUMBER(8)", 0},
        {"ODBC-POSTGRESQL", "ODBC-ORACLE", "FLOAT8", "FLOAT", 0},
        {"ODBC-POSTGRESQL", "SQLITE", "int4", "INTEGER", 0},
        {"ODBC-POSTGRESQL", "SQLITE", "varchar", "VARCHAR", 0},
        {"ODBC-POSTGRESQL", "SQLITE", "BOOL", "BOOL", 5},
        {"ODBC-ACCESS", "ODBC-POSTGRESQL", "BIT", "SMALLINT", 0},
        {"ODBC-ORACLE", "ORACLE", "NUMBER(12,8)", "NUMBER(12,8)", 0},
        {"ODBC-ORACLE", "ORACLE", "whatever", "whatever", 0},
        {"ODBC-ORACLE", "ODBC-POSTGRESQL", "NVARCHAR2", "VARCHAR", 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "varchar(40)", "VARCHAR", 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "TEXT", "TEXT", 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "BLOB", "BYTEA", 0},
        {"ODBC-SQLite", "SQLITE", "Anything(3)", "Anything(3)", 0},
        // A kind of the map with a type it does not know, and a kind the map does not know.
        {"ODBC-ACCESS", "ODBC-POSTGRESQL", "WEIRD", "WEIRD", 5},
        {"unknown", "SQLITE", "VARCHAR2", "TEXT", 0},
    };
    for (const auto& c : cases) {
        int message = -1;
        EXPECT_EQ(convert(c.from, c.to, c.type, &message), c.expected)
            << c.from << " -> " << c.to << " " << c.type;
        EXPECT_EQ(message, c.message) << c.from << " -> " << c.to << " " << c.type;
    }
}

// The type is an in-out argument: the caller's string itself is changed. SQLITE and ODBC-SQLite
// share row 0 and count as one kind, so there the text keeps its case.
TEST(SqlTypes, SourceTypeIsUpperCasedUnlessTheKindsAgree) {
    std::string t = "varchar(10)";
    sqltypes::convertType("SQLITE", "ODBC-POSTGRESQL", t, 0, 4);
    EXPECT_EQ(t, "VARCHAR(10)");
    t = "varchar(10)";
    sqltypes::convertType("SQLITE", "ODBC-SQLite", t, 0, 0);
    EXPECT_EQ(t, "varchar(10)");
}

TEST(SqlTypes, Equivalences) {
    // Each column belongs to the kind named in the header, and types on one line are equivalent.
    // Of the seven lines, the two starting with ! and the blank one drop out, one is the header
    // and three remain.
    auto table = sqltypes::parseEquivalences("! kinds and their types\n"
                                             "\n"
                                             "SQLITE   ODBC-POSTGRESQL  ODBC-ACCESS\n"
                                             "VARCHAR  varchar          TEXT\n"
                                             "INTEGER  int4             LONG\n"
                                             "! a comment line\n"
                                             "REAL     float8\n");
    ASSERT_EQ(table.header.size(), 3u);
    ASSERT_EQ(table.lines.size(), 3u);
    // REAL has two fields for three kinds; the third is filled with an empty text, so each column
    // can be indexed.
    EXPECT_EQ(table.lines[2][2], "");
    struct Case {
        const char* from;
        const char* to;
        const char* a;
        const char* b;
        bool compatible;
        int firstMessage;
    };
    // Lengths and case are ignored: VARCHAR(40) meets varchar. Two known types on different lines
    // are incompatible without a message, a type absent from its column (BLOB) gives 5, and a kind
    // absent from the header (ODBC-Oracle) gives 4. Between equal kinds TEXT passes although the
    // SQLITE column lacks it.
    const Case cases[] = {
        {"ODBC-SQLite", "ODBC-PostgreSQL", "VARCHAR(40)", "varchar", true, 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "integer", "INT4", true, 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "INTEGER", "varchar", false, 0},
        {"ODBC-SQLite", "ODBC-PostgreSQL", "BLOB", "bytea", false, 5},
        // A line with fewer fields than the header knows no type in its empty places.
        {"ODBC-SQLite", "ODBC-ACCESS", "REAL", "DOUBLE", false, 0},
        {"ODBC-SQLite", "ODBC-SQLite", "TEXT", "text", true, 0},
        {"ODBC-Oracle", "ODBC-PostgreSQL", "NUMBER", "numeric", false, 4},
    };
    for (const auto& c : cases) {
        auto e = sqltypes::testEquivalence(table, c.from, c.to, c.a, c.b);
        EXPECT_EQ(e.compatible, c.compatible) << c.a << " / " << c.b;
        EXPECT_EQ(e.messages.empty() ? 0 : e.messages.front().first, c.firstMessage) << c.a << " / " << c.b;
    }
}

// A name stays bare when each part between dots is plain; otherwise the whole text becomes one
// quoted name with inner quotes doubled. a..b has an empty part and is quoted, dots included.
TEST(SqlTypes, NamesAndLiterals) {
    EXPECT_EQ(sqltypes::checkedName("parcel_2"), "parcel_2");
    EXPECT_EQ(sqltypes::checkedName("public.parcel"), "public.parcel");
    EXPECT_EQ(sqltypes::checkedName("my table"), "\"my table\"");
    EXPECT_EQ(sqltypes::checkedName("a\"; DROP TABLE x; --"), "\"a\"\"; DROP TABLE x; --\"");
    EXPECT_EQ(sqltypes::checkedName("a..b"), "\"a..b\"");
    EXPECT_EQ(sqltypes::checkedName(""), "\"\"");
    EXPECT_EQ(sqltypes::quotedName("Ab\"c"), "\"Ab\"\"c\"");

    // A type is words and, optionally, one closed bracket with one or two whole numbers; a leading
    // digit, a third number or trailing text is refused.
    for (const char* good :
         {"INTEGER", "VARCHAR(40)", "NUMBER(12,8)", "DOUBLE PRECISION", "_INT8", "numeric( 10 , 2 )"})
        EXPECT_TRUE(sqltypes::safeTypeText(good)) << good;
    for (const char* bad :
         {"", "INT); DROP TABLE x; --", "VARCHAR(40", "TEXT(a)", "1INT", "INT(1,2,3)", "CHAR()", "INT -- x"})
        EXPECT_FALSE(sqltypes::safeTypeText(bad)) << bad;

    struct Case {
        const char* in;
        const char* out;
    };
    // An empty result means the default is refused. A cast is dropped and so are brackets around a
    // number, (0)::numeric giving 0; calls, operators and hexadecimal numbers are not accepted.
    const Case defaults[] = {
        {"0", "0"},
        {"-12.5", "-12.5"},
        {"'abc'", "'abc'"},
        {"'it''s'", "'it''s'"},
        {"'abc'::character varying", "'abc'"},
        {"(0)::numeric", "0"},
        {"current_timestamp", "CURRENT_TIMESTAMP"},
        {"NULL", "NULL"},
        {"nextval('seq'::regclass)", ""},
        {"'a'); DROP TABLE x; --'", ""},
        {"'a' || 'b'", ""},
        {"lower('A')", ""},
        {"0x10", ""},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(sqltypes::safeDefault(d.in), d.out) << d.in;
}

TEST(SqlTypes, DecimalCommas) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The comma becomes a point when it is the one separator between digits; 1,2,3 and 1.000,5
    // have more than one and stay as they are.
    const Case cases[] = {{"3,5", "3.5"},     {"-0,25", "-0.25"}, {"12", "12"}, {"1.5", "1.5"},
                          {"1,2,3", "1,2,3"}, {"a,b", "a,b"},     {",", ","},   {"1.000,5", "1.000,5"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_STREQ(SYSconvertDecimalChar(s.data()), c.out) << c.in;
    }
}
