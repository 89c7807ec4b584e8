// extdb and the ODBC driver against a real database (SQLite or PostgreSQL, see testdb.h).
#include <string>
#include <vector>

#include "testdb.h"

using testdb::backend;
using testdb::pipes;
using testdb::table;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// Fixture that gives each test its own open connection. A test that checks the console relies on
// the buffer being empty when its body starts, so SetUp ends by discarding whatever connecting
// printed.
class Extdb : public ::testing::Test {
  protected:
    void SetUp() override {
        c = testdb::connect();
        ASSERT_NE(c, nullptr) << takeOutput();
        takeOutput();
    }
    // googletest runs TearDown even when an ASSERT has ended SetUp or the test early, so the
    // connection is closed on those paths too. If the connect itself failed, c is still null here.
    void TearDown() override { EXTDBexternDbDisconnect(pipes(), c); }
    // For statements that must succeed. The ASSERT returns from exec only, not from the test: a
    // failed statement marks the test as failed, but the lines after the call still run.
    void exec(const char* s) { ASSERT_EQ(EXTDBexternDbExec(pipes(), c, s), 0) << s << "\n" << takeOutput(); }
    ExtdbConnection* c = nullptr;
};

// Fetches the driver's procedure table without going through extdb: up to four exports of that
// name are collected and the first one is called to get its table. Returns null when there is no
// such export, so callers check before use.
const DriverProcs* odbcProcs() {
    void* entries[4];
    int n = SYSfindExports("__DRIVER_PROCS", entries, 4);
    return n > 0 ? reinterpret_cast<DriverProcsEntry>(entries[0])() : nullptr;
}

} // namespace

TEST(ExtdbConnect, UnknownSourceAndDriverFailWithAMessage) {
    // The output buffer is shared by the whole run, so text left by earlier tests is dropped
    // first.
    takeOutput();
    EXPECT_EQ(EXTDBexternDbConnect(pipes(), "ODBC", "NoSuchSource", "", "", 0), nullptr);
    std::string out = takeOutput();
    EXPECT_NE(out.find("IM002"), std::string::npos) << out; // data source not found
    // The source is the valid one this time, so the failure can only come from the driver name,
    // and the message has to mention it.
    EXPECT_EQ(EXTDBexternDbConnect(pipes(), "NODRIVER", "TervaloTest", "", "", 0), nullptr);
    EXPECT_NE(takeOutput().find("NODRIVER"), std::string::npos);
    // Silent: nothing printed.
    EXPECT_EQ(EXTDBexternDbConnect(nullptr, "ODBC", "NoSuchSource", "", "", 0), nullptr);
    // Comparing with an empty text works because the takeOutput() two checks earlier has already
    // emptied the buffer.
    EXPECT_EQ(takeOutput(), "");
}

TEST(ExtdbConnect, ConnectionStringWithUserConnects) {
    std::string cs = testdb::connectionString();
    // A full connection string stands where a source name is usually given. The SQLite run passes
    // a made-up user, which must not stop the connect.
    ExtdbConnection* c =
        EXTDBexternDbConnect(pipes(), "ODBC", cs.c_str(), backend().postgres ? "postgres" : "someone", "", 0);
    ASSERT_NE(c, nullptr) << takeOutput();
    EXPECT_EQ(table(c, "SELECT 1"), "1");
    EXPECT_STREQ(EXTDBdriverName(c), "ODBC");
    EXTDBexternDbDisconnect(pipes(), c);
    // A handle that is gone is refused, never used.
    int status = 0;
    // table() returns an empty text for a failed query as well as for one without rows, so the
    // status has to be checked too. It starts at 0 so that a call reporting no error would be
    // noticed.
    EXPECT_EQ(table(c, "SELECT 1", {}, &status), "");
    EXPECT_NE(status, 0);
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 1), 1);
    EXPECT_EQ(EXTDBdriverName(c), nullptr);
}

TEST_F(Extdb, BoundValuesComeBackUnchanged) {
    // Removes a table that an aborted run may have left on the server. Usually there is none, so
    // the result is ignored and the null pipes keep the error off the console.
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_values");
    exec("CREATE TABLE x_values (id INTEGER, v VARCHAR(20000))");
    // The value is 10004 characters long, within the 20000 of the column. The different ending
    // makes a cut tail visible, which a run of equal characters would show only by its length.
    std::string longValue(10000, 'x');
    longValue += "Ende";
    // Values that break when they are pasted into the statement text, converted or cut: quotes,
    // SQL text, line breaks, non-ASCII characters, an empty string and a long one. The empty
    // string must stay distinct from NULL, which table() shows as "<N>".
    struct Case {
        const char* id;
        std::string value;
    } cases[] = {
        {"1", "a'b\"c"},
        {"2", "x'); DROP TABLE x_values; --"},
        {"3", "line one\nline two\r\nend"},
        {"4", "Grüße aus Köln – €"},
        {"5", ""},
        {"6", longValue},
    };
    for (const auto& k : cases) {
        int status = -1;
        table(c, "INSERT INTO x_values (id, v) VALUES (?, ?)", {k.id, k.value.c_str()}, &status);
        ASSERT_EQ(status, 0) << takeOutput();
    }
    // A null pointer in the parameter array binds SQL NULL. The call is made directly instead of
    // through table() so that the row count of an INSERT, 0, can be checked as well.
    const char* nullParams[] = {"7", nullptr};
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    ASSERT_EQ(EXTDBexternQueryString(pipes(), c, "INSERT INTO x_values (id, v) VALUES (?, ?)", nullParams, 2,
                                     &rows, &nr, &nc),
              0);
    EXPECT_EQ(nr, 0);
    // Each value is read by its id and then searched for by its content. The search for the empty
    // string must give only row 5: the NULL in row 7 never equals a parameter.
    for (const auto& k : cases) {
        EXPECT_EQ(table(c, "SELECT v FROM x_values WHERE id = ?", {k.id}), k.value) << k.id;
        // The value also finds its row as a parameter.
        EXPECT_EQ(table(c, "SELECT id FROM x_values WHERE v = ?", {k.value.c_str()}), k.id);
    }
    EXPECT_EQ(table(c, "SELECT v FROM x_values WHERE id = 7"), "<N>");
    // Six cases and the NULL row. The count also shows that the DROP TABLE text of case 2 was
    // stored as data and not run.
    EXPECT_EQ(table(c, "SELECT COUNT(*) FROM x_values"), "7");
    exec("DROP TABLE x_values");
}

TEST_F(Extdb, StreamedRowsRangesAndPseudoRows) {
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_rows");
    exec("CREATE TABLE x_rows (name VARCHAR(40), n INTEGER)");
    for (int i = 1; i <= 5; ++i) {
        std::string n = std::to_string(i), name = "r" + n;
        table(c, "INSERT INTO x_rows VALUES (?, ?)", {name.c_str(), n.c_str()});
    }
    struct Seen {
        std::vector<std::string> rows;
    } seen;
    // Gets the row number, the column count and the column texts, where a null pointer means NULL.
    // Returning 0 asks for the next row. The context is the pointer given to the query call, here
    // the Seen record.
    auto cb = [](void* context, long row, int columns, char* const* cols) -> int {
        auto* s = static_cast<Seen*>(context);
        std::string line = std::to_string(row) + ":";
        for (int i = 0; i < columns; ++i)
            line += std::string(cols[i] ? cols[i] : "<N>") + ",";
        s->rows.push_back(line);
        return 0;
    };
    // Asks for rows 2 to 4. With 0x18 two pseudo rows come before them, the column names and the
    // column types, both numbered 0. That makes 2 + 3 = 5 callback calls.
    ASSERT_EQ(EXTDBexternQueryStringRow(pipes(), c, "SELECT name, n FROM x_rows ORDER BY n", nullptr, 0,
                                        nullptr, nullptr, nullptr, 0, 2, 4, 0x18, cb, &seen),
              0);
    ASSERT_EQ(seen.rows.size(), 5u);
    EXPECT_EQ(seen.rows[0], "0:name,n,");
    EXPECT_EQ(seen.rows[1], "0:VARCHAR(40),INTEGER,");
    // Rows keep their number in the full result: the first real row arrives as 2, not as 1.
    EXPECT_EQ(seen.rows[2], "2:r2,2,");
    EXPECT_EQ(seen.rows[4], "4:r4,4,");
    // Without a callback the rows are collected; 0 means all rows.
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    ASSERT_EQ(EXTDBexternQueryStringRow(pipes(), c, "SELECT name FROM x_rows ORDER BY n", nullptr, 0, &rows,
                                        &nr, &nc, 0, 0, 0, 0, nullptr, nullptr),
              0);
    EXPECT_EQ(nr, 5);
    EXPECT_EQ(nc, 1);
    EXTDBfreeResults(rows, nr, nc);
    // A callback that stops ends the rows.
    seen.rows.clear();
    // Row 1 is recorded and returns 0, row 2 is recorded and returns 1, which ends the delivery.
    // The record is made before the return, so two entries are expected out of five rows.
    auto stopAt2 = [](void* context, long row, int, char* const*) -> int {
        static_cast<Seen*>(context)->rows.push_back(std::to_string(row));
        return row >= 2;
    };
    EXTDBexternQueryStringRow(pipes(), c, "SELECT name FROM x_rows", nullptr, 0, nullptr, nullptr, nullptr, 0,
                              0, 0, 0, stopAt2, &seen);
    EXPECT_EQ(seen.rows.size(), 2u);
    exec("DROP TABLE x_rows");
}

TEST_F(Extdb, NestedQueriesOnOneConnection) {
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_nest");
    exec("CREATE TABLE x_nest (k INTEGER, v VARCHAR(10))");
    exec("INSERT INTO x_nest VALUES (1, 'a')");
    exec("INSERT INTO x_nest VALUES (2, 'b')");
    // The callback has no captures, so the connection it needs for its own query travels in the
    // context beside the collected text.
    struct Ctx {
        ExtdbConnection* c;
        std::string got;
    } ctx{c, ""};
    // Runs a second query on the same connection from inside the outer query's callback. The outer
    // query must keep its place meanwhile: k = 1 adds "a;", k = 2 adds "b;". A lost outer result
    // would end the text after "a;".
    auto cb = [](void* context, long, int, char* const* cols) -> int {
        auto* x = static_cast<Ctx*>(context);
        x->got += table(x->c, "SELECT v FROM x_nest WHERE k = ?", {cols[0]}) + ";";
        return 0;
    };
    ASSERT_EQ(EXTDBexternQueryStringRow(pipes(), c, "SELECT k FROM x_nest ORDER BY k", nullptr, 0, nullptr,
                                        nullptr, nullptr, 0, 0, 0, 0, cb, &ctx),
              0);
    EXPECT_EQ(ctx.got, "a;b;");
    exec("DROP TABLE x_nest");
}

TEST_F(Extdb, TransactionsCommitAndRollBack) {
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_tx");
    exec("CREATE TABLE x_tx (k INTEGER)");
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 2), 0); // nothing open: nothing happens
    // 6 is not a known mode and is refused with 1, whereas a known mode with nothing to do gives
    // 0.
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 6), 1);
    ASSERT_EQ(EXTDBtransaction(pipes(), c, 1), 0);
    exec("INSERT INTO x_tx VALUES (1)");
    // Mode 4 rolls back and leaves the transaction, so row 1 is gone and the next mode 1 can open
    // a new one.
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 4), 0);
    EXPECT_EQ(table(c, "SELECT COUNT(*) FROM x_tx"), "0");
    ASSERT_EQ(EXTDBtransaction(pipes(), c, 1), 0);
    exec("INSERT INTO x_tx VALUES (2)");
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 3), 0); // commit, stay inside
    exec("INSERT INTO x_tx VALUES (3)");
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 5), 0); // roll back the 3, stay inside
    // Mode 2 commits and ends the transaction. Row 2 was already committed by mode 3 and row 3
    // undone by mode 5, so exactly the value 2 remains.
    EXPECT_EQ(EXTDBtransaction(pipes(), c, 2), 0);
    EXPECT_EQ(table(c, "SELECT k FROM x_tx"), "2");
    // A second connection sees the committed row.
    ExtdbConnection* d = testdb::connect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(table(d, "SELECT k FROM x_tx"), "2");
    EXTDBexternDbDisconnect(pipes(), d);
    exec("DROP TABLE x_tx");
}

TEST_F(Extdb, SqlErrorsAreReportedAndTheConnectionGoesOn) {
    int status = 0;
    EXPECT_EQ(table(c, "SELECT * FROM x_no_such_table", {}, &status), "");
    EXPECT_NE(status, 0);
    std::string out = takeOutput();
    EXPECT_NE(out.find("x_no_such_table"), std::string::npos) << out;
    EXPECT_NE(EXTDBexternDbExec(pipes(), c, "THIS IS NOT SQL"), 0);
    EXPECT_FALSE(takeOutput().empty());
    // Silent: no output.
    EXPECT_NE(EXTDBexternQueryString(nullptr, c, "SELECT * FROM x_no_such_table", nullptr, 0, nullptr,
                                     nullptr, nullptr),
              0);
    // The buffer was emptied by the check of the previous error, so any text here would come from
    // the silent call.
    EXPECT_EQ(takeOutput(), "");
    // The failed statements before this one must not leave the connection unusable.
    EXPECT_EQ(table(c, "SELECT 2"), "2");
}

TEST_F(Extdb, DescribePseudoStatements) {
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_desc");
    exec("CREATE TABLE x_desc (id INTEGER PRIMARY KEY, label VARCHAR(30))");
    // Describe texts go through the same query call as SQL, and their answers come back as
    // ordinary rows.
    std::string driver = table(c, "Describe Driver");
    EXPECT_EQ(driver, backend().postgres ? "ODBC-PostgreSQL" : "ODBC-SQLite");
    // The columns in catalog order: COLUMN_NAME is the fourth column.
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    ASSERT_EQ(EXTDBexternQueryString(pipes(), c, "Describe COLUMNS x_desc", nullptr, 0, &rows, &nr, &nc), 0)
        << takeOutput();
    ASSERT_EQ(nr, 2);
    // Guards the reads of column index 3 below; the catalog may return more columns than the four
    // needed here.
    ASSERT_GE(nc, 4);
    EXPECT_STREQ(rows[0][3], "id");
    EXPECT_STREQ(rows[1][3], "label");
    EXPECT_STREQ(rows[0][2], "x_desc");
    EXTDBfreeResults(rows, nr, nc);
    // Tables, primary keys, indexes.
    std::string tables = table(c, "Describe TABLES x_desc");
    EXPECT_NE(tables.find("x_desc"), std::string::npos) << tables;
    std::string keys = table(c, "Describe Primary Keys x_desc");
    // The bars are the separators table() puts between values, so this matches a whole column
    // value and not a part of some longer name. It works only for a column that is neither first
    // nor last in its row.
    EXPECT_NE(keys.find("|id|"), std::string::npos) << keys;
    EXPECT_NE(table(c, "Describe Indexes x_desc"), "");
    // An unknown form is refused with a message, not sent to the server.
    int status = 0;
    table(c, "Describe Nothing", {}, &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(takeOutput().find("Describe Nothing"), std::string::npos);
    exec("DROP TABLE x_desc");
}

TEST_F(Extdb, DescribeFoldsTheNameWhenNothingIsFound) {
    EXTDBexternDbExec(nullptr, c, "DROP TABLE x_fold");
    exec("CREATE TABLE x_fold (a INTEGER)");
    // The table was created with a lower-case name and is asked for in upper case. The SQLite run
    // only makes the call and checks nothing of its result.
    std::string cols = table(c, "Describe COLUMNS X_FOLD");
    // PostgreSQL keeps the name in lower case: the retry with the folded name finds it.
    if (backend().postgres) {
        EXPECT_NE(cols.find("|a|"), std::string::npos) << cols;
    }
    exec("DROP TABLE x_fold");
}

TEST(ExtdbDescribe, UserIsTheUpperCaseUserName) {
    // The SQLite run connects as "anna", a name that comes from this call alone, so the answer
    // must be taken from the connect arguments.
    ExtdbConnection* c = testdb::connect(backend().postgres ? "postgres" : "anna");
    ASSERT_NE(c, nullptr) << takeOutput();
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    ASSERT_EQ(EXTDBexternQueryString(pipes(), c, "Describe User", nullptr, 0, &rows, &nr, &nc), 0);
    ASSERT_EQ(nr, 1);
    ASSERT_EQ(nc, 1);
    EXPECT_STREQ(rows[0][0], backend().postgres ? "POSTGRES" : "ANNA");
    EXTDBfreeResults(rows, nr, nc);
    EXTDBexternDbDisconnect(pipes(), c);
    // Without a user: one empty value.
    if (!backend().postgres) {
        ExtdbConnection* d = EXTDBexternDbConnect(pipes(), "ODBC", "TervaloTest", nullptr, nullptr, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(table(d, "Describe User"), "");
        // Asked again directly because table() gives an empty text both for no row and for one
        // empty value; the row count tells them apart.
        EXPECT_EQ(EXTDBexternQueryString(pipes(), d, "Describe User", nullptr, 0, &rows, &nr, &nc), 0);
        EXPECT_EQ(nr, 1);
        EXTDBfreeResults(rows, nr, nc);
        EXTDBexternDbDisconnect(pipes(), d);
    }
}

TEST(ExtdbDriver, ProceduresRefuseBadArguments) {
    // This test calls the driver's procedures itself, so the slot, the fetches and the freeing
    // that extdb otherwise handles are done by hand here.
    const DriverProcs* p = odbcProcs();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "ODBC");
    void* conn = p->connect(pipes(), nullptr, "TervaloTest", backend().user.c_str(), nullptr, 0);
    ASSERT_NE(conn, nullptr) << takeOutput();
    EXPECT_EQ(p->selectStatement(pipes(), conn, 10), 1);
    EXPECT_EQ(p->selectStatement(pipes(), conn, -1), 1);
    // 10 and -1 are refused as slot numbers, 3 is accepted. No other slot is selected afterwards,
    // so the statements below use this one.
    EXPECT_EQ(p->selectStatement(pipes(), conn, 3), 0);
    EXPECT_EQ(p->transaction(pipes(), conn, 6), 1);
    EXPECT_EQ(p->transaction(pipes(), conn, 2), 0);
    // Describe User: one row of one column; a second fetch has none; column 2 does not exist.
    ASSERT_EQ(p->prepare(pipes(), conn, "Describe User", nullptr, 0, 0, 0), 0);
    EXPECT_EQ(p->execute(pipes(), conn), 0);
    EXPECT_EQ(p->fetch(pipes(), conn), 0);
    char* text = nullptr;
    int len = -1;
    // len starts at -1 so that an unwritten length is noticed. The SQLite run connects with an
    // empty user and expects length 0, the PostgreSQL run 8 for "postgres".
    EXPECT_EQ(p->getColumn(pipes(), conn, 1, &text, &len), 0);
    EXPECT_EQ(len, static_cast<int>(backend().user.size()));
    // The text from getColumn belongs to the caller, who releases it with Free.
    Free(text);
    EXPECT_EQ(p->getColumn(pipes(), conn, 2, &text, &len), 1);
    EXPECT_EQ(p->fetch(pipes(), conn), 1);
    p->freeStatement(pipes(), conn);
    // A statement the server refuses fails at prepare or at execute (as the driver of the DBMS decides),
    // with diagnostics; a failed prepare leaves the slot empty, so execute has nothing to run.
    takeOutput();
    int r = p->prepare(pipes(), conn, "SELEKT nonsense", nullptr, 0, 0, 0);
    // Execute runs only if prepare accepted the text, so r holds the failure from whichever step
    // refused the statement.
    if (r == 0) r = p->execute(pipes(), conn);
    EXPECT_EQ(r, 0xFFFF);
    EXPECT_NE(takeOutput().find("SELEKT"), std::string::npos);
    EXPECT_EQ(p->execute(pipes(), conn), 0xFFFF);
    p->freeStatement(pipes(), conn);
    // A NULL value: result 0 and no text.
    ASSERT_EQ(p->prepare(pipes(), conn, "SELECT NULL", nullptr, 0, 0, 0), 0);
    ASSERT_EQ(p->execute(pipes(), conn), 0);
    ASSERT_EQ(p->fetch(pipes(), conn), 0);
    // A non-null filler, never dereferenced: getColumn has to overwrite it with null itself, or
    // the check below fails.
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(p->getColumn(pipes(), conn, 1, &text, &len), 0);
    EXPECT_EQ(text, nullptr);
    p->freeStatement(pipes(), conn);
    // The last statement text of a long statement is cut to its field.
    std::string longStatement = "SELECT '" + std::string(500, 'y') + "' AS v FROM x_missing_table";
    takeOutput();
    // If prepare succeeds, the result of execute counts; otherwise 0xFFFF is taken directly. The
    // missing table has to make one of the two steps fail.
    EXPECT_EQ(p->prepare(pipes(), conn, longStatement.c_str(), nullptr, 0, 0, 0) == 0
                  ? p->execute(pipes(), conn)
                  : 0xFFFF,
              0xFFFF);
    std::string out = takeOutput();
    auto q = out.find("Query: ");
    ASSERT_NE(q, std::string::npos) << out;
    // "Query: " has 7 characters, so the shown text starts at q + 7 and runs to the end of that
    // line. The statement itself contains no line break that could end it sooner.
    std::string shown = out.substr(q + 7, out.find('\n', q) - q - 7);
    // The whole statement has 535 characters, 8 before the y's, 500 of them and 27 after, of which
    // the message shows the first 199.
    EXPECT_EQ(shown.size(), 199u);
    p->disconnect(pipes(), conn);
}

TEST(ExtdbNames, NamesShareConnections) {
    ExtdbConnection* c = testdb::connect();
    ASSERT_NE(c, nullptr);
    EXTDBsetConnection("First", c);
    EXTDBsetConnection("Second", c);
    // Names are found without regard to case.
    EXPECT_EQ(EXTDBgetConnection("FIRST"), c);
    ASSERT_NE(EXTDBfindSameConnection("first", c), nullptr);
    // The name passed in is skipped, again without regard to case, so the answer is the other name
    // bound to the same connection.
    EXPECT_STREQ(EXTDBfindSameConnection("first", c), "Second");
    MemText names;
    SYSmemMerkerMake(&names);
    EXPECT_EQ(EXTDBgetConnections(&names, 1), 1);
    // Two names are bound, yet this call lists only "First", spelled as it was bound and ended by
    // a line break. The exact comparison depends on no other names being left bound; in these
    // tests only this one binds any.
    EXPECT_STREQ(names.text, "First\n");
    SYSmemMerkerRemove(&names);
    EXTDBexternDbDisconnect(pipes(), c);
    // Disconnect removes every name still bound to the connection.
    EXPECT_EQ(EXTDBgetConnection("First"), nullptr);
    EXPECT_EQ(EXTDBgetConnection("Second"), nullptr);
}
