// The SQL commands through a session: command lines dispatched as the main loop does, results and console
// output compared. Runs on SQLite and on PostgreSQL (see testdb.h).
#include <string>

#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// The result of a command line: its text, or "#<number>".
using testdb::run;

std::string userSwitch() {
    return backend().user.empty() ? "" : " USER/" + backend().user;
}

class SqlCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(run("SQLconnect TervaloTest" + userSwitch()), "#0") << takeOutput();
        takeOutput();
    }
    void TearDown() override {
        MemText names;
        SYSmemMerkerMake(&names);
        EXTDBgetConnections(&names);
        std::string all = names.text;
        SYSmemMerkerRemove(&names);
        std::size_t pos = 0;
        while (pos < all.size()) {
            std::size_t e = all.find('\n', pos);
            run("SQLdisconnect " + all.substr(pos, e - pos));
            pos = e + 1;
        }
        takeOutput();
    }
    void sql(const std::string& statement) {
        ASSERT_EQ(run("SQLquery TervaloTest \"" + statement + "\""), "") << statement << "\n" << takeOutput();
    }
    void dropTable(const char* name) {
        run(std::string("SQLquery TervaloTest \"DROP TABLE ") + name + "\" /SILENT");
    }
};

} // namespace

TEST_F(SqlCommands, ConnectAliasDisconnectAndEnumerate) {
    EXPECT_EQ(run("SQLenumConnections"), "TervaloTest\n");
    // A name in use.
    EXPECT_EQ(run("SQLconnect TervaloTest" + userSwitch()), "#1");
    EXPECT_NE(takeOutput().find("TervaloTest"), std::string::npos);
    EXPECT_EQ(run("SQLconnect TervaloTest /SILENT"), "#1");
    EXPECT_EQ(takeOutput(), "");
    // A source that does not exist.
    EXPECT_EQ(run("SQLconnect NoSuchSource ALIAS/Nowhere USER/nobody"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("nobody"), std::string::npos) << out;
    EXPECT_NE(out.find("Nowhere"), std::string::npos) << out;
    EXPECT_EQ(run("SQLenumConnections"), "TervaloTest\n");
    // Aliases share the connection.
    EXPECT_EQ(run("SQLalias TervaloTest Zweit"), "#0");
    EXPECT_EQ(run("SQLenumConnections"), "TervaloTest\nZweit\n");
    EXPECT_EQ(run("SQLenumConnections /UNIQ"), "TervaloTest\n");
    EXPECT_EQ(run("SQLalias TervaloTest Zweit"), "#1");
    EXPECT_EQ(run("SQLalias Unknown Dritt"), "#1");
    EXPECT_NE(takeOutput().find("Unknown"), std::string::npos);
    // Removing one of two names keeps the connection open.
    EXPECT_EQ(run("SQLdisconnect Zweit"), "#0");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT 1\""), "\"1\"");
    EXPECT_EQ(run("SQLdisconnect Nope"), "#1");
    EXPECT_EQ(run("SQLdisconnect TervaloTest"), "#0");
    EXPECT_EQ(run("SQLenumConnections"), "");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT 1\""), "#1");
    EXPECT_NE(takeOutput().find("TervaloTest"), std::string::npos);
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT 1\" /ERR2"), "#65535");
    // Help and missing arguments.
    EXPECT_EQ(run("SQLconnect"), "#0");
    EXPECT_NE(takeOutput().find("SQLconnect"), std::string::npos);
    EXPECT_EQ(run("SQLquery /HELP"), "#0");
    EXPECT_EQ(run("SQLquery TervaloTest"), "#0");
}

TEST_F(SqlCommands, ResultTextForm) {
    dropTable("s_two");
    sql("CREATE TABLE s_two (k INTEGER, a VARCHAR(10), b VARCHAR(10))");
    sql("INSERT INTO s_two VALUES (1, '1', 'a b')");
    sql("INSERT INTO s_two (k, b) VALUES (2, 'x\"\"y')");
    struct Case {
        const char* switches;
        const char* text;
    } cases[] = {
        {"", "\"1\" \"a b\"\n\"\" \"x\"\"y\""},
        {"/NOQUOTE", "1 a b\n x\"y"},
        {"/NULL", "\"1\" \"a b\"\n\"<NULL>\" \"x\"\"y\""},
        {"/COLNAMES", "\"a\" \"b\"\n\"1\" \"a b\"\n\"\" \"x\"\"y\""},
        {"/COLNAMES /NOQUOTE /NULL", "a b\n1 a b\n<NULL> x\"y"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(
            run(std::string("SQLquery TervaloTest \"SELECT a, b FROM s_two ORDER BY k\" ") + k.switches),
            k.text)
            << k.switches;
    // Trailing blanks go; an empty result is an empty text.
    sql("INSERT INTO s_two VALUES (3, 'v  ', NULL)");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT a FROM s_two WHERE k = 3\""), "\"v\"");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT a FROM s_two WHERE k = 99\""), "");
    // Values as bound parameters: quotes, semicolons and line breaks stay values.
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT k FROM s_two WHERE b = ?\" \"PARAM/x\"\"y\""), "\"2\"");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_two WHERE b = ?\" \"PARAM/'; DROP TABLE "
                  "s_two; --\""),
              "\"0\"");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_two\""), "\"3\"");
    // Describe pseudo-statements.
    EXPECT_EQ(run("SQLquery TervaloTest \"Describe Driver\" /NOQUOTE"),
              backend().postgres ? "ODBC-PostgreSQL" : "ODBC-SQLite");
    std::string cols = run("SQLquery TervaloTest \"Describe COLUMNS s_two\" /NOQUOTE");
    EXPECT_NE(cols.find(" k "), std::string::npos) << cols;
    // SQL errors: diagnostics, result 1, error level 10; the session goes on.
    setErrorLevel(0, testdb::ctx());
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT nothing FROM s_missing\""), "#1");
    EXPECT_NE(takeOutput().find("s_missing"), std::string::npos);
    EXPECT_EQ(getErrorLevel(testdb::ctx()), 10);
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT nothing FROM s_missing\" /SILENT /ERR2"), "#65535");
    EXPECT_EQ(takeOutput(), "");
    dropTable("s_two");
}

TEST_F(SqlCommands, RowRanges) {
    dropTable("s_rows");
    sql("CREATE TABLE s_rows (n INTEGER, v VARCHAR(40))");
    run("SQLquery TervaloTest \"INSERT INTO s_rows VALUES (%s, '%s')\" /TABLE \"1 r1\" \"2 r2\" \"3 r3\" \"4 "
        "r4\" "
        "\"5 r5\"");
    const char* q = "SQLquery TervaloTest \"SELECT n FROM s_rows ORDER BY n\" /NOQUOTE ";
    EXPECT_EQ(run(std::string(q) + "ROWS/3"), "3");
    EXPECT_EQ(run(std::string(q) + "ROWS/2,4"), "2\n3\n4");
    EXPECT_EQ(run(std::string(q) + "ROWS/4,2"), "4");
    EXPECT_EQ(
        run("SQLquery TervaloTest \"SELECT v, n FROM s_rows ORDER BY n\" /NOQUOTE ROWS/1 /NAMES /TYPES"),
        "v n\nVARCHAR(40) INTEGER\nr1 1");
    dropTable("s_rows");
}

TEST_F(SqlCommands, TableFormBindsEachRow) {
    dropTable("s_tab");
    sql("CREATE TABLE s_tab (a VARCHAR(40), b VARCHAR(40))");
    // Two placeholders: "c" has too few words and is skipped.
    EXPECT_EQ(run("SQLquery TervaloTest \"INSERT INTO s_tab (a, b) VALUES ('%s', %s)\" /TABLE \"a b\" c "
                  "\"\"\"it's\"\" \"\"x;y\"\"\""),
              "#0")
        << takeOutput();
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT a, b FROM s_tab ORDER BY a\" /NOQUOTE"), "a b\nit's x;y");
    // "%%" is one percent sign.
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_tab WHERE a LIKE 'a%%'\" /TABLE x /NOQUOTE"),
              "#0");
    // The first failing row ends the command; rows before it stay done.
    EXPECT_EQ(run("SQLquery TervaloTest \"INSERT INTO s_missing VALUES (%s)\" /TABLE 1 2"), "#1");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_tab\" /NOQUOTE"), "2");
    dropTable("s_tab");
}

TEST_F(SqlCommands, ExecRunsACommandPerRow) {
    dropTable("s_exec");
    sql("CREATE TABLE s_exec (k INTEGER, v VARCHAR(60))");
    sql("INSERT INTO s_exec VALUES (1, 'eins')");
    sql("INSERT INTO s_exec VALUES (2, 'zwei')");
    EXPECT_EQ(
        run("SQLquery TervaloTest \"SELECT k, v FROM s_exec ORDER BY k\" \"EXEC/SQLalias TervaloTest n%1\""),
        "");
    EXPECT_NE(EXTDBgetConnection("neins"), nullptr);
    EXPECT_NE(EXTDBgetConnection("nzwei"), nullptr);
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT k, v FROM s_exec ORDER BY k\" \"EXEC/SQLalias TervaloTest "
                  "r%999\""),
              "");
    EXPECT_NE(EXTDBgetConnection("r1"), nullptr);
    EXPECT_NE(EXTDBgetConnection("r2"), nullptr);
    // Numeric results other than 0 are collected.
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT k FROM s_exec ORDER BY k\" \"EXEC/SQLalias Unknown%0 x\""),
              " 1\n 1\n");
    // Text results are collected as they are.
    EXPECT_EQ(
        run("SQLquery TervaloTest \"SELECT k FROM s_exec WHERE k = 1\" \"EXEC/SQLenumConnections /UNIQ\""),
        "TervaloTest\n");
    // A value with a line break cannot start a second command: its row runs nothing.
    const char* value[] = {"x\nSQLdisconnect TervaloTest"};
    ASSERT_EQ(EXTDBexternQueryString(testdb::pipes(), EXTDBgetConnection("TervaloTest"),
                                     "INSERT INTO s_exec VALUES (3, ?)", value, 1, nullptr, nullptr, nullptr),
              0);
    takeOutput();
    EXPECT_EQ(
        run("SQLquery TervaloTest \"SELECT v FROM s_exec WHERE k = 3\" \"EXEC/SQLalias TervaloTest %0\""),
        "");
    EXPECT_NE(EXTDBgetConnection("TervaloTest"), nullptr);
    EXPECT_EQ(EXTDBgetConnection("x"), nullptr);
    EXPECT_NE(takeOutput().find("Zeile 1"), std::string::npos);
    dropTable("s_exec");
}

// Row values are data: each is one literal word of the row's command, in a quoted template word or not, and
// nothing in it is evaluated (no call, no variable, no regrouping by its quotes).
TEST_F(SqlCommands, ExecTakesRowValuesAsLiteralWords) {
    dropTable("s_lit");
    sql("CREATE TABLE s_lit (k INTEGER, v VARCHAR(60))");
    const char* values[] = {"c_setErrorLevel(42)", "io_putRawData(\"SQLalias TervaloTest eingeschleust\")",
                            "a\" \"b", "%SYSTEM.DriveMap%", "s_concat(EVAL UATED)"};
    for (int i = 0; i < 5; ++i) {
        std::string insert = "INSERT INTO s_lit VALUES (" + std::to_string(i) + ", ?)";
        ASSERT_EQ(EXTDBexternQueryString(testdb::pipes(), EXTDBgetConnection("TervaloTest"), insert.c_str(),
                                         &values[i], 1, nullptr, nullptr, nullptr),
                  0);
    }
    run("c_resetErrorLevel");
    int before = static_cast<int>(SYSdispatchBefehl(testdb::ctx(), "c_getErrorLevel"));
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT v FROM s_lit ORDER BY k\" \"EXEC/SQLalias TervaloTest %0\""),
              "");
    EXPECT_EQ(static_cast<int>(SYSdispatchBefehl(testdb::ctx(), "c_getErrorLevel")), before);
    EXPECT_EQ(EXTDBgetConnection("eingeschleust"), nullptr);
    EXPECT_EQ(EXTDBgetConnection("EVALUATED"), nullptr);
    for (const char* v : values)
        EXPECT_NE(EXTDBgetConnection(v), nullptr) << v;
    // Inside a quoted word of the template the value stays in that word; "%q" changes nothing.
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT v FROM s_lit WHERE k = 2\" "
                  "\"EXEC/SQLalias TervaloTest \"\"q%q0\"\"\""),
              "");
    EXPECT_NE(EXTDBgetConnection("qa\" \"b"), nullptr);
    // Names with blanks and quotes go here: the fixture's clean-up splits its names as words.
    for (const char* v : {values[0], values[1], values[2], values[3], values[4], "qa\" \"b"}) {
        char* q = SYSquoteArg(v);
        run(std::string("SQLdisconnect ") + q);
        Free(q);
    }
    dropTable("s_lit");
}

TEST_F(SqlCommands, DisconnectFromARowCommandKeepsTheRunningQuerySafe) {
    dropTable("s_live");
    sql("CREATE TABLE s_live (k INTEGER)");
    sql("INSERT INTO s_live VALUES (1)");
    sql("INSERT INTO s_live VALUES (2)");
    // The first row's command closes the connection the query still reads; the query ends normally and the
    // second row's command finds the name gone.
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT k FROM s_live ORDER BY k\" \"EXEC/SQLdisconnect TervaloTest\""),
              " 1\n");
    EXPECT_EQ(EXTDBgetConnection("TervaloTest"), nullptr);
    ASSERT_EQ(run("SQLconnect TervaloTest" + userSwitch()), "#0");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_live\" /NOQUOTE"), "2");
    dropTable("s_live");
}

TEST_F(SqlCommands, TransactionsAndDialogForm) {
    dropTable("s_tx");
    sql("CREATE TABLE s_tx (k INTEGER)");
    EXPECT_EQ(run("SQLquery TervaloTest BEGIN"), "#0");
    sql("INSERT INTO s_tx VALUES (1)");
    EXPECT_EQ(run("SQLquery TervaloTest rollback"), "#0");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM s_tx\" /NOQUOTE"), "0");
    EXPECT_EQ(run("SQLquery TervaloTest BEGIN"), "#0");
    sql("INSERT INTO s_tx VALUES (2)");
    EXPECT_EQ(run("SQLquery TervaloTest COMMIT"), "#0");
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT k FROM s_tx\" /NOQUOTE"), "2");
    // DIALOG with fewer than four arguments does nothing.
    EXPECT_EQ(run("SQLquery TervaloTest DIALOG 21"), "#0");
    // The DIALOG form answers the number of rows.
    EXPECT_EQ(run("SQLquery TervaloTest DIALOG 21 101 \"SELECT k FROM s_tx\""), "#1");
    dropTable("s_tx");
}

TEST_F(SqlCommands, DialogFormFillsTheFields) {
    dropTable("s_dlg");
    sql("CREATE TABLE s_dlg (name VARCHAR(20), flaeche INTEGER)");
    sql("INSERT INTO s_dlg VALUES ('Flur 1', 120)");
    sql("INSERT INTO s_dlg VALUES ('Flur 2', NULL)");
    // A shown dialog with a list field 10 and two entry fields 11 and 12.
    MemText t;
    SYSmemMerkerMake(&t);
    IOdialogStart(&t);
    IOdialogAnyStart(&t, "LISTBOX", "", 5, 5, 100, 60, 10, "", "WS_VISIBLE | WS_CHILD", "");
    IOdialogAnyEnd(&t);
    IOdialogEntryfieldStart(&t, "", 5, 70, 100, 12, 11, "", "WS_VISIBLE | WS_CHILD", "");
    IOdialogEntryfieldEnd(&t);
    IOdialogEntryfieldStart(&t, "", 5, 85, 100, 12, 12, "", "WS_VISIBLE | WS_CHILD", "");
    IOdialogEntryfieldEnd(&t);
    IOdialogEnd(&t);
    IOPipes* pipes = DBgetIOpipes(testdb::ctx());
    ASSERT_EQ(IOdialog(pipes, t.text, "Flurstuecke", "", 0, 0, 120, 110, 4711, 0), 0) << takeOutput();
    SYSmemMerkerRemove(&t);
    takeOutput();
    auto content = [&](int field) {
        char* c = IOdialogFieldContent(pipes, 4711, field);
        std::string v = c ? c : "<none>";
        Free(c);
        return v;
    };
    // One field: each row becomes an entry of its list, columns joined by "|".
    EXPECT_EQ(run("SQLquery TervaloTest DIALOG 4711 10 \"SELECT name, flaeche FROM s_dlg ORDER BY name\" NULL"),
              "#2");
    DialogFieldRecord rec{};
    ASSERT_EQ(IOdialogFieldInfo(pipes, 4711, 10, &rec), 0);
    EXPECT_EQ(rec.entries, 2);
    // Several fields: field j takes column j, later rows overwrite earlier ones.
    EXPECT_EQ(run("SQLquery TervaloTest DIALOG 4711 11 12 \"SELECT name, flaeche FROM s_dlg ORDER BY name\" NULL"),
              "#2");
    EXPECT_EQ(content(11), "Flur 2");
    EXPECT_EQ(content(12), "<NULL>");
    EXPECT_EQ(run("SQLquery TervaloTest DIALOG 4711 11 12 \"SELECT name, flaeche FROM s_dlg ORDER BY name DESC\""),
              "#2");
    EXPECT_EQ(content(11), "Flur 1");
    EXPECT_EQ(content(12), "120");
    IOdeleteDialog(pipes, 4711);
    dropTable("s_dlg");
}
