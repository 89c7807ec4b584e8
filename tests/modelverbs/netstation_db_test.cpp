// The tracer with station tables, on SQLite and on PostgreSQL (see testdb.h): a station with four feeders
// whose rows say which pass, busbar couplers and disconnectors, the query cache, an open feeder at the start,
// a missing table, and the rows the station detail drawing writes.
//
// The fixture, hand-checked: station A (symbol 300, ISA "A") at (0,0); cables K1 to (100,0), K2 to (0,100),
// K3 to (-100,0), K4 to (0,-100), each continued by one more cable (B1 to (200,0), B2, B3, B4 likewise).
// Feeder rows of A: K1 feeder 1 on S1 "Sicherung"; K2 feeder 2 on S1 "Offen"; a disconnector row feeder 3 on
// S1 "Trenner"; K3 feeder 4 on S1 "Sicherung"; K4 feeder 5 on S2 "Sicherung", with S1 and S2 coupled only
// where a case says so.
#include <string>

#include "network_fixture.h"
#include "testdb.h"

using network_test::Network;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

class NetStations : public ::testing::Test {
  protected:
    Network net;
    ExtdbConnection* c = nullptr;
    void SetUp() override {
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Netz" + user), "#0") << takeOutput();
        c = EXTDBgetConnection("Netz");
        ASSERT_NE(c, nullptr);
        for (const char* t : {"STATIONSTYP", "STATIONSBESCHREIBUNG", "STATIONSBELEGUNG", "STATIONINNEN"})
            exec(std::string("DROP TABLE IF EXISTS ") + t);
        exec("CREATE TABLE STATIONSTYP (STATIONISA VARCHAR(20), STATIONTYP VARCHAR(20))");
        exec("CREATE TABLE STATIONSBESCHREIBUNG (STATIONSART VARCHAR(20), SCHIENE VARCHAR(20), VOLTAGE "
             "VARCHAR(20), "
             "POWER VARCHAR(20))");
        exec("CREATE TABLE STATIONSBELEGUNG (STATIONISA VARCHAR(20), LEITUNGISA VARCHAR(20), ZUSTAND "
             "VARCHAR(20), "
             "ABGANG INTEGER, SCHIENE VARCHAR(20), ABGANGNAME VARCHAR(20), TEMPZUSTAND VARCHAR(20), "
             "TEMPZUSTANDBELEGT INTEGER, COF INTEGER, FARBE INTEGER)");
        exec("CREATE TABLE STATIONINNEN (STATIONISA VARCHAR(20), VONABGANG INTEGER, NACHABGANG INTEGER, "
             "VONSCHIENE VARCHAR(20), NACHSCHIENE VARCHAR(20), ARTVERBINDUNG VARCHAR(20), ZUSTAND "
             "VARCHAR(20), "
             "LNR VARCHAR(20), TEMPZUSTAND VARCHAR(20), TEMPZUSTANDBELEGT INTEGER)");
        exec("INSERT INTO STATIONSBELEGUNG (STATIONISA, LEITUNGISA, ZUSTAND, ABGANG, SCHIENE, FARBE) VALUES "
             "('A', 'K1', 'Sicherung', 1, 'S1', 7), ('A', 'K2', 'Offen', 2, 'S1', 7), ('A', '-', 'Trenner', "
             "3, "
             "'S1', 0), ('A', 'K3', 'Sicherung', 4, 'S1', 7), ('A', 'K4', 'Sicherung', 5, 'S2', 9)");
        net.init(testdb::ctx(), "");
        net.symbol("A", 300, 0, 0, 600, "A");
        const std::pair<double, double> dirs[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int i = 0; i < 4; ++i) {
            std::string k = "K" + std::to_string(i + 1), b = "B" + std::to_string(i + 1);
            auto [dx, dy] = dirs[i];
            net.cable(k, {{100 * dx, 100 * dy}, {0, 0}}, 1000, 1, k);
            net.cable(b, {{200 * dx, 200 * dy}, {100 * dx, 100 * dy}}, 1000, 1, b);
        }
        DBresetHighlight(testdb::ctx());
        takeOutput();
    }
    void TearDown() override {
        DBresetHighlight(testdb::ctx());
        DBdeleteSegment(DBsegmentFromID(testdb::ctx(), 7));
        run("SQLdisconnect Netz");
        takeOutput();
    }
    void exec(const std::string& sql) {
        int status = 0;
        testdb::table(c, sql.c_str(), {}, &status);
        if (sql.rfind("DROP", 0) != 0) {
            ASSERT_EQ(status, 0) << sql << "\n" << takeOutput();
        }
    }
    std::string trace(const std::string& start, const std::string& extra = "",
                      const std::string& odbc = "Netz") {
        DBsetVariableText(testdb::ctx(), "NetErgebnis", "", 0);
        // The extra words come first: a busbar condition belongs to the DBSTOPSYMBOL after it.
        std::string line = "NetFollow MODE/7 ID/" + net.ref(net.objects.at(start)) + extra +
                           " LEITUNGSKEYS/1000 DBSTOPSYMBOL/300 DBODBC/" + odbc +
                           " DBISA/ISA USEREXIT/Echo ResultALL/NetErgebnis /RESETHIGHLIGHT";
        EXPECT_EQ(run(line), "#0");
        char* v = DBgetVariableTextLong(testdb::ctx(), "NetErgebnis", "", 0);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
};

TEST_F(NetStations, TheFeederRowsDecideWhichLinesTheTracePassesInto) {
    std::string text = trace("B1");
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 K1") << text;
    EXPECT_EQ(net.named(text, "KNOT"), "A");
    // K2 is open, K3 lies behind the disconnector (feeder 3 between 1 and 4), K4 hangs on an uncoupled
    // busbar.
    EXPECT_EQ(net.named(text, "ANSCHLUSS"), "K2 K3 K4");
    takeOutput();
    // Without the disconnector K3 passes.
    exec("DELETE FROM STATIONSBELEGUNG WHERE ZUSTAND = 'Trenner'");
    EXPECT_EQ(net.named(trace("B1"), "LEITUNG"), "B1 B3 K1 K3");
    // A closed coupler joins S2, so K4 passes now; an open one does not.
    exec("INSERT INTO STATIONINNEN (STATIONISA, VONSCHIENE, NACHSCHIENE, ARTVERBINDUNG, ZUSTAND) VALUES "
         "('A', 'S2', 'S1', 'Schalter', 'Offen')");
    EXPECT_EQ(net.named(trace("B1"), "LEITUNG"), "B1 B3 K1 K3");
    exec("UPDATE STATIONINNEN SET ZUSTAND = 'Geschlossen'");
    EXPECT_EQ(net.named(trace("B1"), "LEITUNG"), "B1 B3 B4 K1 K3 K4");
}

TEST_F(NetStations, AnOpenIncomingFeederStopsTheTraceAtTheStation) {
    std::string text = trace("B2");
    EXPECT_EQ(net.named(text, "LEITUNG"), "B2 K2") << text;
    EXPECT_EQ(net.named(text, "DBSTOP_OFF"), "A");
    EXPECT_EQ(net.named(text, "ANSCHLUSS"), "K1 K3 K4");
}

TEST_F(NetStations, TheStationAsStartTracesEachFeederThatPassesOnItsOwn) {
    DBsetVariableText(testdb::ctx(), "NetErgebnis", "", 0);
    ASSERT_EQ(run("NetFollow MODE/5 ID/" + net.ref(net.objects.at("A")) +
                  " LEITUNGSKEYS/1000 DBSTOPSYMBOL/300 DBODBC/Netz DBISA/ISA"),
              "#0")
        << takeOutput();
    // Each passing feeder is one network with a colour of its own; the open K2 is not traced at all.
    for (const char* n : {"K1", "B1", "K3", "B3", "K4", "B4"})
        EXPECT_NE(net.attr(n, "COL"), "-") << n;
    EXPECT_EQ(net.attr("K2", "COL"), "-");
    EXPECT_EQ(net.attr("B2", "COL"), "-");
    EXPECT_EQ(net.attr("K1", "COL"), net.attr("B1", "COL"));
}

TEST_F(NetStations, TheCacheKeepsTheFeederRowsOnTheElements) {
    std::string text = trace("B1", " /CACHE");
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 K1");
    DBPoint* k1 = DBlastPointOfString(DBfirstStringElementOfObject(net.objects.at("K1")));
    DBInfoRecord* r = DBfindInformationRecord(k1, ".con");
    ASSERT_NE(r, nullptr);
    char value[500] = {};
    int vl = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &vl);
    EXPECT_STREQ(value, "\"\"\"Sicherung\"\" \"\"1\"\" \"\"S1\"\" NULL\"");
    // A later change of the table is not seen while the cache holds the row.
    exec("UPDATE STATIONSBELEGUNG SET ZUSTAND = 'Offen' WHERE LEITUNGISA = 'K1'");
    text = trace("B1", " /CACHE");
    EXPECT_EQ(net.named(text, "KNOT"), "A");
    EXPECT_EQ(net.named(text, "DBSTOP_OFF"), "");
    // Without the cache the station is off for B1 now.
    text = trace("B1");
    EXPECT_EQ(net.named(text, "DBSTOP_OFF"), "A");
    EXPECT_EQ(net.named(text, "KNOT"), "");
}

TEST_F(NetStations, ALongCacheRecordReadsBackWhole) {
    // Forty disconnectors on S2 before the one between K1 and K3: the cached disconnector rows of S1 and S2
    // are far longer than 499 bytes, and the deciding row comes last.
    exec("DELETE FROM STATIONSBELEGUNG WHERE ZUSTAND = 'Trenner'");
    for (int i = 0; i < 40; ++i)
        exec("INSERT INTO STATIONSBELEGUNG (STATIONISA, LEITUNGISA, ZUSTAND, ABGANG, SCHIENE) VALUES ('A', "
             "'-', "
             "'Trenner', " +
             std::to_string(100 + i) + ", 'S1')");
    exec("INSERT INTO STATIONSBELEGUNG (STATIONISA, LEITUNGISA, ZUSTAND, ABGANG, SCHIENE) VALUES ('A', '-', "
         "'Trenner', 3, 'S1')");
    EXPECT_EQ(net.named(trace("B1", " /CACHE"), "ANSCHLUSS"), "K2 K3 K4");
    DBPoint* a = DBfirstPointOfString(DBfirstSymbolElementOfObject(net.objects.at("A")));
    DBInfoRecord* r = DBfindInformationRecord(a, ".trennerS1");
    ASSERT_NE(r, nullptr);
    int vl = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &vl);
    EXPECT_GT(vl, 499);
    // The second trace reads the rows from the cache, the last one too.
    exec("DELETE FROM STATIONSBELEGUNG WHERE ZUSTAND = 'Trenner'");
    EXPECT_EQ(net.named(trace("B1", " /CACHE"), "LEITUNG"), "B1 K1");
    EXPECT_EQ(net.named(trace("B1"), "LEITUNG"), "B1 B3 K1 K3") << "without the cache the table decides";
}

TEST_F(NetStations, ABusbarConditionHoldsForAStationWithoutType) {
    const std::string roles = " DBSTOPSCHIENE/10kV,400";
    // No STATIONSTYP row: the entry matches, and A is a station as before.
    EXPECT_EQ(net.named(trace("B1", roles), "KNOT"), "A");
    // A type whose busbar S1 has another voltage and power: A is no station for this entry, and the trace
    // runs through the knot into every line.
    exec("INSERT INTO STATIONSTYP (STATIONISA, STATIONTYP) VALUES ('A', 'T1')");
    exec(
        "INSERT INTO STATIONSBESCHREIBUNG (STATIONSART, SCHIENE, VOLTAGE, POWER) VALUES ('T1', 'S1', '10kV', "
        "'630')");
    std::string text = trace("B1", roles);
    EXPECT_EQ(net.named(text, "KNOT"), "");
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 B2 B3 B4 K1 K2 K3 K4");
    // The matching power, with no internal transformer row: the station again.
    exec("UPDATE STATIONSBESCHREIBUNG SET POWER = '400'");
    EXPECT_EQ(net.named(trace("B1", roles), "KNOT"), "A");
    // An open transformer on the feeder's busbar: not this station's entry; a closed one: the station.
    exec("INSERT INTO STATIONINNEN (STATIONISA, VONSCHIENE, NACHSCHIENE, ARTVERBINDUNG, ZUSTAND) VALUES "
         "('A', 'S1', 'U1', 'Trafo', 'Offen')");
    EXPECT_EQ(net.named(trace("B1", roles), "KNOT"), "");
    exec("UPDATE STATIONINNEN SET ZUSTAND = 'Geschlossen'");
    EXPECT_EQ(net.named(trace("B1", roles), "KNOT"), "A");
}

TEST_F(NetStations, AScadaFeederPassesWhileItsBreakerIsOnLine) {
    exec("DROP TABLE IF EXISTS StatusCirquitBraker");
    exec("CREATE TABLE StatusCirquitBraker (Name VARCHAR(20), isOffline INTEGER)");
    exec("INSERT INTO StatusCirquitBraker (Name, isOffline) VALUES ('CB1', 1)");
    exec("UPDATE STATIONSBELEGUNG SET ZUSTAND = 'SS', ABGANGNAME = 'CB1' WHERE LEITUNGISA = 'K1'");
    EXPECT_EQ(net.named(trace("B1", " SCADADB/Netz"), "DBSTOP_OFF"), "A");
    // The state of the breaker is read again by the next trace.
    exec("UPDATE StatusCirquitBraker SET isOffline = 0");
    EXPECT_EQ(net.named(trace("B1", " SCADADB/Netz"), "KNOT"), "A");
    exec("DROP TABLE StatusCirquitBraker");
}

TEST_F(NetStations, TheTemporaryStateDecidesWithTempstateWhileItIsInForce) {
    exec("UPDATE STATIONSBELEGUNG SET TEMPZUSTAND = 'Offen', TEMPZUSTANDBELEGT = 1 WHERE LEITUNGISA = 'K1'");
    EXPECT_EQ(net.named(trace("B1"), "KNOT"), "A");
    EXPECT_EQ(net.named(trace("B1", " /TEMPSTATE"), "DBSTOP_OFF"), "A");
    exec("UPDATE STATIONSBELEGUNG SET TEMPZUSTANDBELEGT = 0");
    EXPECT_EQ(net.named(trace("B1", " /TEMPSTATE /CACHE"), "KNOT"), "A");
    DBPoint* k1 = DBlastPointOfString(DBfirstStringElementOfObject(net.objects.at("K1")));
    EXPECT_NE(DBfindInformationRecord(k1, ".conT"), nullptr) << "the temporary rows are kept apart";
    EXPECT_EQ(DBfindInformationRecord(k1, ".con"), nullptr);
}

TEST_F(NetStations, AMissingStationTableIsReportedAndCountsAsNoRows) {
    exec("DROP TABLE STATIONSBELEGUNG");
    std::string text = trace("B1");
    EXPECT_NE(takeOutput().find("externen Datenbank"), std::string::npos);
    // Without rows every feeder hangs on the default busbar and passes.
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 B2 B3 B4 K1 K2 K3 K4");
    // An unknown connection name: the incoming feeder does not pass, and every other feeder, as unknown
    // as it, counts as the same feeder and is followed.
    text = trace("B1", "", "Niemand");
    EXPECT_EQ(net.named(text, "DBSTOP_OFF"), "A");
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 B2 B3 B4 K1 K2 K3 K4");
    // A colour column that is no identifier is refused before anything is traced.
    EXPECT_EQ(
        run("NetFollow ID/" + net.ref(net.objects.at("B1")) +
            " LEITUNGSKEYS/1000 DBSTOPSYMBOL/300 DBODBC/Netz DBISA/ISA \"DBCOLOR/FARBE; DROP TABLE X\""),
        "#1");
    EXPECT_NE(takeOutput().find("kein zulässiger Bezeichner"), std::string::npos);
    EXPECT_EQ(DBreturnHighlight(DBfirstStringElementOfObject(net.objects.at("B1"))), 0);
}

TEST_F(NetStations, TheColourColumnGivesTheNetworkItsColourIndex) {
    DBsetVariableText(testdb::ctx(), "NetErgebnis", "", 0);
    ASSERT_EQ(run("NetFollow MODE/4 ID/" + net.ref(net.objects.at("B1")) +
                  " LEITUNGSKEYS/1000 DBSTOPSYMBOL/300 DBODBC/Netz DBISA/ISA DBCOLOR/FARBE COLORS/40-60 "
                  "/RESETHIGHLIGHT"),
              "#0")
        << takeOutput();
    // The feeder's colour number 7 is index 7 of COLORS: colour 47.
    EXPECT_EQ(net.attr("K1", "COL"), "47");
    EXPECT_EQ(net.attr("B1", "COL"), "47");
    // Colours only from power sources: no source was met, so the network has no colour index.
    ASSERT_EQ(run("NetFollow MODE/4 ID/" + net.ref(net.objects.at("B1")) +
                  " LEITUNGSKEYS/1000 DBSTOPSYMBOL/300 DBODBC/Netz DBISA/ISA DBCOLOR/FARBE COLORS/40-60 "
                  "/COL_ONLY_FROM_PWRSRC /RESETHIGHLIGHT"),
              "#0");
    EXPECT_EQ(net.attr("K1", "COL"), "-1");
}

TEST_F(NetStations, TheDetailDrawingWritesTheStationAndItsFeeders) {
    exec("DELETE FROM STATIONSBELEGUNG");
    exec("DELETE FROM STATIONSTYP");
    // An outline (key 800) round a station symbol (key 800) with three medium-voltage connectors, one of
    // them on the position of another, and a cable to an open switch from the first.
    DBString* outline =
        net.cable("Umring", {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}, {1000, 1000}}, 800);
    net.symbol("Station", 50, 1050, 1050, 800);
    for (int i = 0; i < 3; ++i) {
        std::string n = "V" + std::to_string(i);
        DBSymbol* s = net.symbol(n, 60, i == 2 ? 1010 : 1010 + 20 * i, 1020, 900);
        (void)s;
        DBaddInfo(net.objects.at(n), "ACLASS_ID", "1000010", 8, 1);
        DBaddInfo(net.objects.at(n), "GTYPE_ID", "911", 4, 1);
    }
    net.cable("Kabel", {{1010, 1020}, {900, 900}}, 1000);
    DBaddInfo(net.objects.at("Kabel"), "ACLASS_ID", "1000060", 8, 1);
    net.symbol("Schalter", 70, 900, 900, 901);
    DBaddInfo(net.objects.at("Schalter"), "SWITCHSTAT", "1", 2, 1);
    DBaddInfo(net.objects.at("Schalter"), "FNUMBER", "2 17", 5, 1);
    DBsetOpenElement(testdb::ctx(), outline);
    ASSERT_EQ(run("Detailzeichnung DATABASE/Netz Station/800"), "#0") << takeOutput();
    std::string out = takeOutput();
    EXPECT_NE(out.find("es ist eine Station"), std::string::npos) << out;
    std::string station = net.attr("Station", "$id");
    EXPECT_EQ(testdb::table(c, "SELECT STATIONTYP FROM STATIONSTYP WHERE STATIONISA = ?", {station.c_str()}),
              "Station\nStation");
    // V0 has the open switch behind its cable (busbar 2, feeder 17); V1 nothing (its place 3 in the list +
    // 100, closed, COF 1); V2 stands on V0's place and is not written.
    EXPECT_EQ(testdb::table(c,
                            "SELECT ZUSTAND, SCHIENE, ABGANG, COF FROM STATIONSBELEGUNG WHERE STATIONISA = ? "
                            "ORDER BY ABGANG",
                            {station.c_str()}),
              "Offen|MS2|17|<N>\nSicherung|MS1|103|1");
    DBsetOpenElement(testdb::ctx(), nullptr);
}

TEST_F(NetStations, TheDebugFlagPrintsTheFeederLinesAndNothingWithoutIt) {
    trace("B1");
    EXPECT_EQ(takeOutput().find("Debug"), std::string::npos);
    SYSglobalFlag(GF_DEBUG, 1, 1);
    std::string text = trace("B1");
    std::string out = takeOutput();
    SYSglobalFlag(GF_DEBUG, 1, 0);
    EXPECT_EQ(net.named(text, "LEITUNG"), "B1 K1") << "the debug lines change nothing";
    // Each feeder row read gives its identifiers, feeder and busbar and state, each with the module's name.
    for (const char* line : {"[verfolg:", "Station A, Leitung K1", "Abgang 1 an Schiene S1",
                             "Schaltzustand \"Sicherung\"", "Einspeisender Abgang durchl", "Station A, Leitung K2",
                             "Schaltzustand \"Offen\"", "Abgang 5 an Schiene S2", "Schienen S1 - S2 gekuppelt: 0"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("%s"), std::string::npos) << out;
    // The DEBUG switch shows station and line at each of the four feeder rows read and waits for a line.
    for (const char* line : {"danach\n", "4\n", "3\n", "2\n", "1\n"})
        ASSERT_EQ(IOpushInputToCMD(DBgetIOpipes(testdb::ctx()), IOstringToCmd(line)), 0);
    EXPECT_EQ(net.named(trace("B1", " /DEBUG"), "LEITUNG"), "B1 K1");
    char buffer[100] = {};
    ASSERT_GT(IOgetText(testdb::ctx(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "danach");
    for (const char* n : {"A", "K1", "K2"})
        EXPECT_EQ(DBreturnHighlight(net.objects.at(n)), 0) << n;
    takeOutput();
}

} // namespace
