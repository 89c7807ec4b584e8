// STPos with a position table on SQLite and PostgreSQL: rows written for placed texts, stations with a
// recorded position left alone, project values bound as parameters, refused table names, and coordinates
// written to the decimals of the plan's resolution.
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "testdb.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

std::string run(const std::string& line) {
    return workfile_session::resultText(SYSdispatchBefehlsSequenzEx(testdb::ctx(), line.c_str(), 0));
}

// Each test gets its own connection POSDB, an empty STPOSTAB, a new plan in segment 3 and symbol
// definition 1. The session behind them is shared, so whatever TearDown left in it would reach the
// next test.
class PositionTable : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    ExtdbConnection* c = nullptr;
    DBPlan* plan = nullptr;
    void SetUp() override {
        ctx = testdb::ctx();
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/POSDB" + user), "#0") << testdb::takeOutput();
        c = EXTDBgetConnection("POSDB");
        ASSERT_NE(c, nullptr);
        exec("DROP TABLE IF EXISTS STPOSTAB");
        // The INSERT in the tests names no id, so the database has to fill it: SERIAL does that on
        // PostgreSQL, INTEGER PRIMARY KEY on SQLite.
        exec(testdb::backend().postgres ? "CREATE TABLE STPOSTAB (id SERIAL, x_von DOUBLE PRECISION, y_von "
                                          "DOUBLE PRECISION, x_nach DOUBLE "
                                          "PRECISION, y_nach DOUBLE PRECISION, Projekt VARCHAR(40), "
                                          "TeilProjekt VARCHAR(40), Manuell INTEGER)"
                                        : "CREATE TABLE STPOSTAB (id INTEGER PRIMARY KEY, x_von DOUBLE "
                                          "PRECISION, y_von DOUBLE PRECISION, "
                                          "x_nach DOUBLE PRECISION, y_nach DOUBLE PRECISION, Projekt "
                                          "VARCHAR(40), TeilProjekt VARCHAR(40), "
                                          "Manuell INTEGER)");
        makePlan(0.001);
        // Definition coordinates are metres on paper, hence the much finer resolution: 0.001 at
        // the plan's scale of 1000 is 1 m on the ground. The string drawn below is one diagonal,
        // and its extent is a 2 m square.
        DBPlan* symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1, 1, 1,
                                    "", 1, 0, 0, 3, "", 0.000001);
        DBObject* def = DBaddTempObject(symbols, nullptr, 0, 1, 0x40000000);
        DBString* s = DBaddString(def, 0, 1, 0);
        for (auto [x, y] : std::vector<std::pair<double, double>>{{-0.001, -0.001}, {0.001, 0.001}}) {
            double p[3] = {x, y, 0};
            DBaddPointExisting(s, p, x < 0 ? 3 : 1, 0, 0, 0);
        }
        testdb::takeOutput();
    }
    // The selection and the open object are cleared first, because they point at objects that go
    // with the deleted segments. The table has to be dropped while POSDB is still connected.
    void TearDown() override {
        DBdeselectAll(ctx);
        DBsetOpenObject(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, 3));
        DBdeleteSegment(DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS));
        exec("DROP TABLE IF EXISTS STPOSTAB");
        run("SQLdisconnect POSDB");
        testdb::takeOutput();
    }
    // Replaces segment 3 with all its objects, so a test that wants another resolution calls this
    // before it makes stations; object pointers from the earlier plan are dead afterwards.
    void makePlan(double resolution) {
        if (DBSegment* old = DBsegmentFromID(ctx, 3)) DBdeleteSegment(old);
        DBSegment* seg = DBaddSegment(ctx, 3);
        plan = DBaddPlan(seg, "netz", 1, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 3, "DBB", resolution);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
    }
    // A failing DROP is passed over. For other statements the ASSERT leaves only this helper, so
    // the test is marked as failed but goes on.
    void exec(const std::string& sql, std::initializer_list<const char*> params = {}) {
        int status = 0;
        testdb::table(c, sql.c_str(), params, &status);
        if (sql.rfind("DROP", 0) != 0) {
            ASSERT_EQ(status, 0) << sql << "\n" << testdb::takeOutput();
        }
    }
    // The rows with the numbers written alike for both databases ("%g").
    std::string rows() {
        std::string t =
            testdb::table(c, "SELECT x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell FROM "
                             "STPOSTAB ORDER BY x_von, y_von");
        std::string out, cell;
        int column = 0;
        // Columns 0 to 3 and 6 are numbers and pass through %g, so 100.200 and 100.2 both become
        // 100.2; the project names in columns 4 and 5 are kept as they are.
        auto flush = [&](char end) {
            out += column < 4 || column == 6 ? num(std::strtod(cell.c_str(), nullptr)) : cell;
            out += end;
            cell.clear();
        };
        for (char ch : t) {
            if (ch == '|') {
                flush('|');
                ++column;
            } else if (ch == '\n') {
                flush('\n');
                column = 0;
            } else {
                cell += ch;
            }
        }
        // The last row has no newline of its own, so it is flushed here with a placeholder
        // character that the next line removes. An empty table gives an empty string.
        if (!t.empty()) flush('\0');
        if (!out.empty()) out.pop_back();
        return out;
    }
    // A station of key 500 with its symbol at (x, y) and labels.
    DBObject* station(double x, double y, std::vector<std::pair<double, double>> labels) {
        int16_t key = 500;
        DBObject* o = DBaddObject(plan, &key, 1);
        DBaddSymbol(o, 1, x, y, 0, 0.0f, 1.0f);
        for (auto [lx, ly] : labels)
            DBaddText(o, 12, lx, ly, 0, 0.0f, 0.0f, 0, 1, 250, 0, "S1", nullptr, 0, 1);
        return o;
    }
    static std::string at(DBText* t) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        char b[64];
        std::snprintf(b, sizeof b, "%.3f %.3f", ts.x, ts.y);
        return b;
    }
    static std::vector<DBText*> textsOf(DBObject* o) {
        std::vector<DBText*> out;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
            out.push_back(t);
        return out;
    }
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
};

// Starts with a blank because it is appended to a command. The apostrophe in O'Brien would end an
// SQL string literal early, so a row that carries the name whole shows that it was not pasted into
// the statement as it stands.
const char* kTable = " odbc/POSDB odbctable/STPOSTAB project/Netz \"subproject/O'Brien\"";

TEST_F(PositionTable, APlacedTextIsRecordedAndThenLeftAlone) {
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run(std::string("STPos RADIUS/10 STATIONKEYS/500") + kTable), "#0") << testdb::takeOutput();
    // The label began 0.2 m from the symbol's centre, inside its half side of 1 m, so it must have
    // moved. Where to is left to the placement: the expected row takes the new position from the
    // text itself.
    std::string moved = at(textsOf(st)[0]);
    ASSERT_NE(moved, "100.200 100.200");
    double nx = 0, ny = 0;
    std::sscanf(moved.c_str(), "%lf %lf", &nx, &ny);
    std::string got = rows();
    EXPECT_EQ(got, "100.2|100.2|" + num(nx) + "|" + num(ny) + "|Netz|O'Brien|0") << testdb::takeOutput();
    testdb::takeOutput();
    // With skipentry the station whose text stands at a recorded position is not taken up.
    ASSERT_EQ(run(std::string("STPos RADIUS/10 STATIONKEYS/500 /skipentry") + kTable), "#0");
    std::string log = testdb::takeOutput();
    EXPECT_NE(
        log.find(
            "\nKeine Bearbeitung des Knotens      100.000       100.000, Eintrag in Tabelle vorhanden !\n"),
        std::string::npos)
        << log;
    // Another project does not count.
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /skipentry odbc/POSDB odbctable/STPOSTAB project/Netz "
                  "subproject/Other"),
              "#0");
    EXPECT_EQ(testdb::takeOutput().find("Keine Bearbeitung"), std::string::npos);
}

TEST_F(PositionTable, SelectionListSkipsByTheFirstTextAndRewritesTheOthers) {
    // Station A: its first text stands at a recorded position, its second has no row. Station B is placed.
    DBObject* a = station(100, 100, {{100.2, 100.2}, {104, 96}});
    DBObject* b = station(300, 300, {{300.2, 300.2}});
    // The row matches station A by x_nach and y_nach, the recorded target; x_von and y_von are far
    // away at 1. With Manuell at 1, the comparison at the end shows that the row was not written
    // anew.
    exec("INSERT INTO STPOSTAB (x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell) VALUES (1, 1, "
         "100.2, "
         "100.2, 'Netz', 'O''Brien', 1)");
    std::vector<DBObject*> sel = {a, b};
    DBselectObjectsByObjectlist(ctx, 2, sel.data(), 2);
    ASSERT_EQ(run(std::string("STPos RADIUS/10 STATIONKEYS/500 /SELECTIONLIST /skipentry") + kTable), "#0")
        << testdb::takeOutput();
    EXPECT_EQ(at(textsOf(a)[0]), "100.200 100.200");
    EXPECT_EQ(at(textsOf(a)[1]), "104.000 96.000");
    std::string moved = at(textsOf(b)[0]);
    EXPECT_NE(moved, "300.200 300.200");
    double nx = 0, ny = 0;
    std::sscanf(moved.c_str(), "%lf %lf", &nx, &ny);
    // Rows come sorted by x_von: the untouched one at 1, A's second label at 104 with equal old
    // and new positions although it did not move, then B's label with its new place.
    EXPECT_EQ(rows(), "1|1|100.2|100.2|Netz|O'Brien|1\n104|96|104|96|Netz|O'Brien|0\n300.2|300.2|" + num(nx) +
                          "|" + num(ny) + "|Netz|O'Brien|0")
        << testdb::takeOutput();
}

TEST_F(PositionTable, CoordinatesToTheResolutionAndRefusedTableNames) {
    makePlan(1.0);
    // The label is more than 6 m from the symbol's centre and can stay. Rounding to whole metres
    // turns 106.4 into 106 and 106.6 into 107, so both directions are covered.
    DBObject* st = station(100, 100, {{106.4, 106.6}});
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run(std::string("STPos RADIUS/10 STATIONKEYS/500") + kTable), "#0");
    // Already free: the row still records it, with no decimals at resolution 1.
    EXPECT_EQ(rows(), "106|107|106|107|Netz|O'Brien|0");
    testdb::takeOutput();
    // The command still answers #0 when it refuses the table name; the failure shows only in the
    // log, and the unchanged row below shows that the second statement in the name was not run.
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 odbc/POSDB \"odbctable/STPOSTAB; DROP TABLE STPOSTAB\" "
                  "project/Netz subproject/x"),
              "#0");
    std::string log = testdb::takeOutput();
    EXPECT_NE(log.find("Fehler beim Update !\n"), std::string::npos) << log;
    EXPECT_EQ(rows(), "106|107|106|107|Netz|O'Brien|0") << "the table stays";
}

} // namespace
