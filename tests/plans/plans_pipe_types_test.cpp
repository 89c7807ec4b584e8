// KWQ_Typ2Rohr over a line-type table on SQLite and on PostgreSQL: types from crossing line objects ("Typ"
// first, else the table by line function and pressure stage, passed as bound values), "VOLL_0R" for no type
// or two types, the axis rule, the crossing rules, the required lists, and one undo step.
#include <string>

#include "network_fixture.h"
#include "testdb.h"

using network::Net;
using network::Pt;
using testdb::backend;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

constexpr const char* kRun = "KWQ_Typ2Rohr ROHRKEY/500 ROHRDKY/7 KEY/600-601";
// A value that would end the statement if it were pasted into it.
constexpr const char* kHostile = "Wasser'; DROP TABLE Leitungstypen; --";

int run(const std::string& line) {
    CommandResult r = SYSdispatchBefehlsSequenzEx(testdb::ctx(), (line + "\n").c_str(), 0);
    if (CR_isText(r)) {
        CR_free(r);
        return -1;
    }
    return CR_number(r);
}

class PipeTypesTest : public ::testing::Test {
  protected:
    WorkFile* ctx = testdb::ctx();
    void SetUp() override {
        ExtdbConnection* c = testdb::connect();
        ASSERT_NE(c, nullptr);
        testdb::table(c, "DROP TABLE IF EXISTS Leitungstypen");
        int status = 0;
        testdb::table(c,
                      "CREATE TABLE Leitungstypen (TYP VARCHAR(20), leitungsfunktion VARCHAR(60), "
                      "druckstufe VARCHAR(60))",
                      {}, &status);
        ASSERT_EQ(status, 0);
        const char* rows[][3] = {
            {"GAS_ND", "Gas", "ND"}, {"GAS_HD", "Gas", "HD"}, {"WASSER", kHostile, "PN10"}};
        for (auto& r : rows) {
            testdb::table(c, "INSERT INTO Leitungstypen (TYP, leitungsfunktion, druckstufe) VALUES (?, ?, ?)",
                          {r[0], r[1], r[2]}, &status);
            ASSERT_EQ(status, 0);
        }
        EXTDBexternDbDisconnect(testdb::pipes(), c);
        std::string user = backend().user.empty() ? "" : " USER/" + backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Migration_Velmsried" + user), 0) << takeOutput();
        takeOutput();
    }
    void TearDown() override {
        run("SQLdisconnect Migration_Velmsried");
        for (DBSegment* s = DBfirstSegment(ctx); s;) {
            DBSegment* next = DBnextSegment(s);
            if (DBidFromSegment(s) < 65001) DBdeleteSegment(s);
            s = next;
        }
        takeOutput();
    }
    // A pipe along the x axis from (0, 0) to (100, 0), axis drawing key 7.
    DBObject* pipe(Net& net) { return net.line({500}, 7, {{0, 0, 0, 3}, {100, 0}}); }
    // A line object crossing the pipe at x with these information elements.
    DBObject* crossing(Net& net, double x, std::initializer_list<std::pair<const char*, const char*>> infos,
                       int16_t key = 600) {
        DBObject* o = net.line({key}, 1, {{x, -10, 0, 3}, {x, 10}});
        for (auto& i : infos)
            DBaddInfo(o, i.first, i.second, -1, 1);
        return o;
    }
};

TEST_F(PipeTypesTest, TypesFromCrossingLines) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::pair<const char*, const char*>>> lines; // the line objects crossing
        const char* type;
    } cases[] = {
        {"no crossing line", {}, "VOLL_0R"},
        {"two lines of one type", {{{"Typ", "PE_110"}}, {{"Typ", "PE_110"}}}, "PE_110"},
        {"the table by function and stage", {{{"leitungsfunktion", "Gas"}, {"druckstufe", "HD"}}}, "GAS_HD"},
        {"bound values", {{{"leitungsfunktion", kHostile}, {"druckstufe", "PN10"}}}, "WASSER"},
        {"the table and a Typ agree",
         {{{"leitungsfunktion", "Gas"}, {"druckstufe", "ND"}}, {{"Typ", "GAS_ND"}}},
         "GAS_ND"},
        {"a row the table lacks gives the empty type",
         {{{"leitungsfunktion", "Gas"}, {"druckstufe", "MD"}}},
         ""},
        {"a stage without a function gives none", {{{"druckstufe", "ND"}}}, "VOLL_0R"},
        {"a type longer than eleven characters is none", {{{"Typ", "ABCDEFGHIJKL"}}}, "VOLL_0R"},
    };
    for (const Case& c : cases) {
        Net net(ctx);
        DBObject* p = pipe(net);
        double x = 10;
        for (auto& infos : c.lines) {
            DBObject* o = net.line({600}, 1, {{x, -10, 0, 3}, {x, 10}});
            for (auto& i : infos)
                DBaddInfo(o, i.first, i.second, -1, 1);
            x += 20;
        }
        EXPECT_EQ(run(kRun), 0) << c.what;
        EXPECT_EQ(net.info(p, "NAM"), c.type) << c.what << "\n" << takeOutput();
    }
    // The table is still there: the hostile value was never part of a statement.
    ExtdbConnection* c = testdb::connect();
    EXPECT_EQ(testdb::table(c, "SELECT COUNT(*) FROM Leitungstypen"), "3");
    EXTDBexternDbDisconnect(testdb::pipes(), c);
}

TEST_F(PipeTypesTest, TwoTypesGiveTheFallbackAndNameTheLine) {
    Net net(ctx);
    DBObject* p = pipe(net);
    crossing(net, 10, {{"Typ", "PE_110"}, {"id", "L-1"}});
    crossing(net, 50, {{"Typ", "ST_200"}, {"id", "L-2"}}, 601);
    DBObject* other = net.line({499}, 7, {{0, 5, 0, 3}, {100, 5}}); // not a pipe: left alone
    EXPECT_EQ(run(kRun), 0);
    std::string out = takeOutput();
    EXPECT_EQ(net.info(p, "NAM"), "VOLL_0R");
    EXPECT_NE(out.find("L-2"), std::string::npos) << out;
    EXPECT_EQ(out.find("L-1"), std::string::npos) << out;
    EXPECT_EQ(net.info(other, "NAM"), "<none>");
}

TEST_F(PipeTypesTest, TypWinsAndNoQueryRuns) {
    run("SQLdisconnect Migration_Velmsried");
    takeOutput();
    Net net(ctx);
    DBObject* p = pipe(net);
    crossing(net, 10, {{"Typ", "PE_110"}, {"leitungsfunktion", "Gas"}, {"druckstufe", "ND"}});
    EXPECT_EQ(run(kRun), 0);
    EXPECT_EQ(net.info(p, "NAM"), "PE_110");
    std::string out = takeOutput();
    EXPECT_EQ(out.find("Migration_Velmsried"), std::string::npos) << "a query ran: " << out;
    // Without the connection the table gives no type.
    Net again(ctx);
    DBObject* q = pipe(again);
    crossing(again, 10, {{"leitungsfunktion", "Gas"}, {"druckstufe", "ND"}});
    EXPECT_EQ(run(kRun), 0);
    EXPECT_EQ(again.info(q, "NAM"), "VOLL_0R");
}

TEST_F(PipeTypesTest, TheAxisIsTheFirstListedStringWithPoints) {
    Net net(ctx);
    // An empty string of the axis key, then a one-point one: the one-point string is the axis, and gives no
    // segment; the string that does cross has another key.
    DBObject* p = net.object({500});
    net.string(p, 7, {});
    net.string(p, 7, {{50, 0, 0, 3}});
    net.string(p, 8, {{0, 0, 0, 3}, {100, 0}});
    net.string(p, 7, {{0, 0, 0, 3}, {100, 0}});
    crossing(net, 10, {{"Typ", "PE_110"}});
    EXPECT_EQ(run(kRun), 0);
    EXPECT_EQ(net.info(p, "NAM"), "VOLL_0R");
}

TEST_F(PipeTypesTest, CrossingRulesOfTheLineStrings) {
    struct Case {
        const char* what;
        std::initializer_list<Pt> line;
        const char* type;
    } cases[] = {
        // The crossing segment ends in an arc point: no segment closes there.
        {"arc end point", {{10, -10, 0, 3}, {10, 10, 0, 2}}, "VOLL_0R"},
        {"jump", {{10, -10, 0, 3}, {10, 10, 0, 3}}, "PE_110"},
        // The pipe only touches the line's extent at its corner (100, 0), where the line ends.
        {"corner of the extent", {{100, 0, 0, 3}, {110, 10}}, "PE_110"},
        {"beside the pipe", {{110, -10, 0, 3}, {110, 10}}, "VOLL_0R"},
    };
    for (const Case& c : cases) {
        Net net(ctx);
        DBObject* p = pipe(net);
        DBObject* o = net.object({600});
        net.string(o, 1, c.line);
        DBaddInfo(o, "Typ", "PE_110", -1, 1);
        EXPECT_EQ(run(kRun), 0) << c.what;
        EXPECT_EQ(net.info(p, "NAM"), c.type) << c.what;
    }
}

TEST_F(PipeTypesTest, ListsAreRequiredAndTheRunIsOneUndoStep) {
    Net net(ctx);
    DBObject* p = pipe(net);
    crossing(net, 10, {{"Typ", "PE_110"}});
    std::string before = net.dump();
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"KWQ_Typ2Rohr ROHRKEY/500 KEY/600", "ROHRDKY/"},
        {"KWQ_Typ2Rohr ROHRKEY/500 ROHRDKY/7", "KEY/"},
        {"KWQ_Typ2Rohr ROHRDKY/7 KEY/600", "ROHRKEY/"},
        // An empty list would take every object of the work file: it counts as missing.
        {"KWQ_Typ2Rohr ROHRKEY/ ROHRDKY/7 KEY/600", "ROHRKEY/"},
        {"KWQ_Typ2Rohr ROHRKEY/500 ROHRDKY/7 KEY/abc", "KEY/"},
    };
    for (const Case& c : cases) {
        takeOutput();
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_NE(takeOutput().find(c.message), std::string::npos) << c.line;
        EXPECT_EQ(net.dump(), before) << c.line;
    }
    EXPECT_EQ(run(kRun), 0);
    std::string after = net.dump();
    EXPECT_EQ(net.info(p, "NAM"), "PE_110");
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), before);
    EXPECT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), after);
    DBsetOpenPlan(ctx, nullptr);
    takeOutput();
    EXPECT_EQ(run(kRun), 1);
    EXPECT_NE(takeOutput().find("Kein offener Plan"), std::string::npos);
}

} // namespace
