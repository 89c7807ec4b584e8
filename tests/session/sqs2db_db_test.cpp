// SQS2DB on SQLite and on PostgreSQL (see testdb.h): record files written here load into one table per record
// type, with column widths from the longest values; values with quotes and SQL in them arrive as they are;
// continuation files, tables that exist already, indexes and primary keys, progress lines and bad input.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

// Cuts the trailing blanks of each cell, where a cell ends at "|" or a newline, so comparisons
// hold whether or not a column pads its values: "1  |ab \n2 " becomes "1|ab\n2". Blanks inside or
// before a value stay. A "|" within a value also counts as a cell end.
std::string rtrimRows(const std::string& rows) {
    std::string out, cell;
    for (char c : rows) {
        if (c == '|' || c == '\n') {
            while (!cell.empty() && cell.back() == ' ')
                cell.pop_back();
            out += cell + c;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no separator after it, so the loop never trims it.
    while (!cell.empty() && cell.back() == ' ')
        cell.pop_back();
    return out + cell;
}

// The tables these tests may create, dropped before each test. A table that a new test loads
// belongs here too: SQS2DB uses an existing table as it is, so one left from an earlier run would
// change widths and counts.
const char* const kTables[] = {"SqsFlur", "SqsHaus", "SqsLeer", "SqsTeil", "SqsViel", "Sqs\"Quote"};

// Each test gets its own connection under the alias Sqs. The commands reach it by that alias, the
// checks through c, so both look at the same database session.
class Sqs2db : public ::testing::Test {
  protected:
    // Valid from SetUp until TearDown disconnects the alias; the fixture does not free it itself.
    ExtdbConnection* c = nullptr;
    void SetUp() override {
        // The USER word is left out altogether when the backend has no user.
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        // A failed ASSERT here leaves SetUp, and googletest then skips the test body but still
        // runs TearDown.
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Sqs" + user), "#0") << takeOutput();
        c = EXTDBgetConnection("Sqs");
        ASSERT_NE(c, nullptr);
        for (const char* t : kTables) {
            // Builds the name as a quoted SQL identifier, doubling each quote inside it: Sqs"Quote
            // becomes "Sqs""Quote". Without the quotes PostgreSQL would fold the mixed-case names
            // to lower case and miss the tables.
            std::string q = "\"";
            for (const char* p = t; *p; ++p)
                q += *p == '"' ? std::string("\"\"") : std::string(1, *p);
            testdb::table(c, ("DROP TABLE IF EXISTS " + q + "\"").c_str());
        }
        // Discards what connecting and dropping printed, so that a test's first takeOutput holds
        // only its own output.
        takeOutput();
    }
    void TearDown() override {
        run("SQLdisconnect Sqs");
        takeOutput();
    }
    std::string file(const std::string& name, const std::string& text) {
        std::string path = testdb::backend().dir + "/" + name;
        // Binary mode keeps line ends and non-ASCII bytes exactly as the test wrote them. The
        // temporary stream closes at the end of this statement, so the file is complete before a
        // command opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file that does not exist is fine, as the result of std::remove is ignored.
    void remove(const std::string& name) { std::remove((testdb::backend().dir + "/" + name).c_str()); }
    std::string rows(const std::string& sql) { return rtrimRows(testdb::table(c, sql.c_str())); }
    // The rows of a query as the database's own client prints them (sqlite3 or psql): values separated by
    // "|", NULL empty, one row a line.
    std::string client(const std::string& sql) {
        const testdb::Backend& b = testdb::backend();
        // The SQL goes through a script file because its double and single quotes would otherwise
        // have to survive the shell.
        std::string script = b.dir + "/client.sql";
        std::ofstream(script) << sql << ";\n";
        std::string cmd =
            b.postgres ? "psql -X -q -At -F '|' -h 127.0.0.1 -p " + b.port +
                             " -U postgres -d tervalo_test -f '" + script + "'"
                       : "sqlite3 -batch -separator '|' '" + b.dir + "/test.sqlite' < '" + script + "'";
        // Stays empty if the client cannot be started, so the comparison in the test fails rather
        // than passing unnoticed.
        std::string out;
        if (std::FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            pclose(p);
        }
        // Untrimmed, and with the newline after the last row, unlike what rows() returns; queries
        // therefore use rtrim themselves.
        return out;
    }
    // The declared length of a column in characters, or -1 if the table has no such column.
    // PostgreSQL gives the number directly; SQLite only keeps the type as text, so the number is
    // cut from between the parentheses: in "VARCHAR(12)" they stand at 7 and 10, which gives two
    // characters from position 8, "12".
    long width(const std::string& table, const std::string& column) {
        std::string w;
        if (testdb::backend().postgres) {
            w = testdb::table(c,
                              "SELECT character_maximum_length FROM information_schema.columns WHERE "
                              "table_name = ? AND column_name = ?",
                              {table.c_str(), column.c_str()});
        } else {
            w = testdb::table(c,
                              ("SELECT type FROM pragma_table_info('" + table + "') WHERE name = ?").c_str(),
                              {column.c_str()});
            std::size_t open = w.find('(');
            w = open == std::string::npos ? "" : w.substr(open + 1, w.find(')') - open - 1);
        }
        // std::stol throws on an empty string, so the missing column is caught first.
        return w.empty() ? -1 : std::stol(w);
    }
};

TEST_F(Sqs2db, RecordTypesBecomeTablesWithTheWidthsOfTheirValues) {
    std::string path = file("BASIS.SQS", "Nr 99\n" // before the first type line: ignored
                                         "* a comment\n"
                                         "SATZTYP SqsFlur\n"
                                         "  Nr abc\n"
                                         "  Name 'Am Hang 3'\n"
                                         "  Lage Ober Dorf\n" // without quotes only the first word
                                         "\n"
                                         "SATZTYP 'SqsHaus'\n"
                                         "Nr 123456789012\r\n" // a CRLF line end
                                         "Wert '1); DROP TABLE \"SqsFlur\"; --'\n"
                                         "SATZTYP\n" // no name: skipped with its fields
                                         "Nr nie\n"
                                         "SATZTYP SqsFlur\n" // the second block of the type
                                         "Nr 1234567\n"
                                         "Besitzer O'Brien\n"
                                         "Leer ''\n");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("3 Sätze eingefügt"), std::string::npos) << out;
    EXPECT_NE(out.find("0 Sätze nicht eingefügt"), std::string::npos) << out;
    // Line numbers start at 1 and count comments, empty lines and ignored lines as well.
    EXPECT_NE(out.find("Satztyp ohne Namen in Zeile 11"), std::string::npos) << out;
    // A field that a record does not have arrives as NULL, shown as <N>, not as an empty string.
    EXPECT_EQ(rows("SELECT \"Nr\", \"Name\", \"Lage\", \"Besitzer\" FROM \"SqsFlur\" ORDER BY \"Nr\""),
              "1234567|<N>|<N>|O'Brien\nabc|Am Hang 3|Ober|<N>");
    // The same rows through the database's own client.
    EXPECT_EQ(
        client("SELECT rtrim(\"Nr\"), rtrim(\"Name\"), rtrim(\"Lage\"), rtrim(\"Besitzer\") FROM \"SqsFlur\" "
               "ORDER BY \"Nr\""),
        "1234567|||O'Brien\nabc|Am Hang 3|Ober|\n");
    // The quoted value ends at its second quote; what looks like SQL is a value.
    EXPECT_EQ(rows("SELECT \"Nr\", \"Wert\" FROM \"SqsHaus\""),
              "123456789012|1); DROP TABLE \"SqsFlur\"; --");
    // The longest value over both blocks of the type decides: 1234567 has 7 characters, abc only
    // 3.
    EXPECT_EQ(width("SqsFlur", "Nr"), 7);
    EXPECT_EQ(width("SqsFlur", "Name"), 9);
    // 12 digits; a carriage return taken into the value would make it 13.
    EXPECT_EQ(width("SqsHaus", "Nr"), 12);
    // A field whose values are all empty still gets a column.
    EXPECT_EQ(width("SqsFlur", "Leer"), 1);
}

TEST_F(Sqs2db, ContinuationFilesAreReadUntilTheFirstMissingOne) {
    // The named file counts as the first part, so the continuations start at .002. Zusatz first
    // appears there, yet the one table has the column, and records of the other parts hold NULL in
    // it.
    std::string path = file("TEIL.SQS", "SATZTYP SqsTeil\nNr 1\n");
    file("TEIL.002", "SATZTYP SqsTeil\nNr 2\nZusatz langerwert\n");
    file("TEIL.003", "SATZTYP SqsTeil\nNr 3\n");
    // A .004 left in the directory would close the gap, and .005 would be read as well.
    remove("TEIL.004");
    file("TEIL.005", "SATZTYP SqsTeil\nNr 5\n");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    takeOutput();
    EXPECT_EQ(rows("SELECT \"Nr\", \"Zusatz\" FROM \"SqsTeil\" ORDER BY \"Nr\""),
              "1|<N>\n2|langerwert\n3|<N>");
    EXPECT_EQ(width("SqsTeil", "Zusatz"), 10);
}

TEST_F(Sqs2db, AnExistingTableIsUsedAsItIsAndNotWidened) {
    testdb::table(c, "CREATE TABLE \"SqsFlur\" (\"Nr\" VARCHAR(20))");
    takeOutput();
    // The second record has a field the table lacks, so it alone is refused and counted; the
    // command still returns #0.
    std::string path = file("ALT.SQS", "SATZTYP SqsFlur\nNr 1\nSATZTYP SqsFlur\nNr 2\nName Neu\n");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("1 Sätze eingefügt"), std::string::npos) << out;
    EXPECT_NE(out.find("1 Sätze nicht eingefügt"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT \"Nr\" FROM \"SqsFlur\""), "1");
    EXPECT_EQ(width("SqsFlur", "Name"), -1) << "no column added to a table this run did not create";
}

TEST_F(Sqs2db, APrimaryIndexWithoutANameIsCalledNewIndex) {
    std::string path = file("IDX.SQS", "SATZTYP SqsFlur\na 1\nb x\nc eins\n"
                                       "SATZTYP SqsFlur\na 1\nb x\nc doppelt\n" // the same key again
                                       "SATZTYP SqsFlur\na 1\nb y\nc zwei\n"
                                       "SATZTYP SqsHaus\na 7\nb z\n");
    // The INDEX word is quoted as a whole because its column list contains a blank.
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path + " \"INDEX/a, b\" /PRIMARY"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("der Index heißt newIndex"), std::string::npos) << out;
    EXPECT_EQ(out.find("konnte nicht angelegt"), std::string::npos) << out;
    EXPECT_NE(out.find("3 Sätze eingefügt"), std::string::npos) << out;
    EXPECT_NE(out.find("1 Sätze nicht eingefügt"), std::string::npos) << out;
    // The first record with the key 1, x stays and the later one, "doppelt", is refused.
    EXPECT_EQ(rows("SELECT \"c\" FROM \"SqsFlur\" ORDER BY \"c\""), "eins\nzwei");
    std::string indexes;
    if (testdb::backend().postgres) {
        // A primary key on each table, the second named after its table (index names are per schema).
        indexes =
            testdb::table(c, "SELECT i.relname, CASE WHEN x.indisprimary THEN 'P' ELSE 'U' END FROM pg_index "
                             "x JOIN pg_class i ON "
                             "i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid WHERE t.relname "
                             "IN ('SqsFlur', 'SqsHaus') ORDER BY i.relname");
        // Either table may get the plain name, so both outcomes are accepted.
        EXPECT_TRUE(indexes == "newIndex|P\nnewIndex_SqsHaus|P" ||
                    indexes == "newIndex|P\nnewIndex_SqsFlur|P")
            << indexes;
    } else {
        // SQLite adds no primary key to an existing table: a unique index stands in.
        indexes = testdb::table(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                                   "('SqsFlur', 'SqsHaus') ORDER BY name");
        EXPECT_TRUE(indexes == "newIndex\nnewIndex_SqsHaus" || indexes == "newIndex\nnewIndex_SqsFlur")
            << indexes;
    }
}

TEST_F(Sqs2db, AnIndexOnAColumnThatIsNotThereIsReported) {
    // Unique on a column the table lacks: no index, and every record still goes in.
    std::string path = file("IDX2.SQS", "SATZTYP SqsFlur\na 1\nSATZTYP SqsFlur\na 2\n");
    // An index that cannot be made is only reported; the result stays #0.
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path + " INDEX/gibtsnicht NAME/idxFlur /UNIQUE"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("der Index idxFlur konnte nicht angelegt werden"), std::string::npos) << out;
    EXPECT_NE(out.find("2 Sätze eingefügt"), std::string::npos) << out;
}

TEST_F(Sqs2db, ProgressLinesFromThreeThousandRecordsOn) {
    std::string many;
    for (int i = 0; i < 3200; ++i)
        many += "SATZTYP SqsViel\nNr " + std::to_string(i) + "\n";
    std::string path = file("VIEL.SQS", many);
    // In one transaction of the caller: SQLite would otherwise sync the file at every row.
    EXPECT_EQ(run("SQLquery Sqs BEGIN"), "#0");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    EXPECT_EQ(run("SQLquery Sqs COMMIT"), "#0");
    std::string out = takeOutput();
    std::string want;
    for (int p = 10; p <= 100; p += 10)
        want += std::to_string(p) + "% der Daten bearbeitet\n";
    std::string got;
    // Collects each whole progress line around a hit. With start at the newline before it, the
    // length up to the next newline minus start includes that newline. On the very first line
    // start is npos, and the unsigned subtraction wraps to the end position plus one, which is
    // again the right length.
    for (std::size_t at = out.find("% der Daten"); at != std::string::npos;
         at = out.find("% der Daten", at + 1)) {
        std::size_t start = out.rfind('\n', at);
        got += out.substr(start == std::string::npos ? 0 : start + 1, out.find('\n', at) - start);
    }
    // Comparing the joined lines also catches a step that is repeated, missing or out of order.
    EXPECT_EQ(got, want) << out;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"SqsViel\""), "3200");
    // A hundred records give no progress line.
    std::string few;
    for (int i = 0; i < 100; ++i)
        few += "SATZTYP SqsLeer\nNr " + std::to_string(i) + "\n";
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + file("WENIG.SQS", few)), "#0");
    EXPECT_EQ(takeOutput().find("der Daten bearbeitet"), std::string::npos);
}

TEST_F(Sqs2db, NamesWithQuotesStayNames) {
    std::string path = file("Q.SQS", "SATZTYP 'Sqs\"Quote'\nSp\"alte wert\n");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("1 Sätze eingefügt"), std::string::npos) << out;
    // In SQL the quote inside each identifier is doubled, while the record file holds it once.
    EXPECT_EQ(rows("SELECT \"Sp\"\"alte\" FROM \"Sqs\"\"Quote\""), "wert");
}

TEST_F(Sqs2db, AFileInWindows1252IsReadAsSuchAndWidthsCountCharacters) {
    // One file holds both encodings: \xfc alone is ü in Windows-1252, and \xc3\x9f is ß in UTF-8.
    // The literal is split before the e because \x9fe would be read as a single escape.
    std::string path = file("CP.SQS", "SATZTYP SqsHaus\nName 'M\xfcller'\nSATZTYP SqsHaus\nName 'Stra\xc3\x9f"
                                      "e'\n");
    EXPECT_EQ(run("SQS2DB ODBC/Sqs SQS/" + path), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("2 Sätze eingefügt"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT \"Name\" FROM \"SqsHaus\" ORDER BY \"Name\""), "Müller\nStraße");
    // Müller and Straße have 6 characters each but 7 bytes in UTF-8, so a width of 7 would mean
    // bytes were counted.
    EXPECT_EQ(width("SqsHaus", "Name"), 6);
}

TEST_F(Sqs2db, BadInputIsRefusedWithAMessage) {
    // The message needs to be only a part of the output.
    struct Case {
        std::string line;
        std::string result;
        std::string message;
    } cases[] = {
        {"SQS2DB SQS/x.sqs", "#1", "keine Verbindung angegeben"},
        {"SQS2DB ODBC/Sqs", "#1", "keine Datei angegeben"},
        {"SQS2DB ODBC/Sqs SQS/" + testdb::backend().dir + "/fehlt.sqs", "#1", "kann nicht geöffnet werden"},
        {"SQS2DB ODBC/Unbekannt SQS/x.sqs", "#1", "keine Verbindung Unbekannt"},
        {"SQS2DB HELP", "#0", "SQS2DB ODBC/verbindung"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(run(k.line), k.result) << k.line;
        // Taken in every round, so a message can only come from the command just run.
        std::string out = takeOutput();
        EXPECT_NE(out.find(k.message), std::string::npos) << k.line << "\n" << out;
    }
}

} // namespace
