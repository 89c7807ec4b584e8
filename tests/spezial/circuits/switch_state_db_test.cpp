// SwitchState, RedrawState and DelCircuits on SQLite and PostgreSQL, on diagrams that Circuit draws: the
// state tables and their wrap-around, the table rows written, the tracer caches removed, couplings, feeder
// number texts, the refusals and a failed update (the symbol stays as it was), the redraw from the table and
// the removal of diagrams with their strings only.
#include "station_fixture.h"

using namespace station_test;

namespace {

// Adds a drawn one-feeder diagram to the station and helpers to read or force the number of its
// switch symbol. Tests compare that symbol with the ZUSTAND stored in the tables, since a command
// has to keep the two in step.
class Switching : public Station {
  public:
    DBObject* diagram = nullptr;
    // Draws the diagram of one feeder K1 (number 1 on N1) in the given state.
    void drawOne(const char* state, const std::string& extra = "") {
        // The line has to exist before the feeder row, because feeder looks up its id by name.
        line("K1", 100, 0);
        feeder("K1", 1, state, "N1");
        std::string r = run("Circuit " + ref(station) + extra);
        // Circuit answers a successful run with something other than a "#" code, so a leading "#"
        // means that nothing usable was drawn.
        ASSERT_NE(r.rfind("#", 0), 0u) << r << testdb::takeOutput();
        diagram = diagrams().at(0);
        // Throws away what the drawing printed, so that later checks see the messages of the
        // command under test alone.
        testdb::takeOutput();
    }
    // The switch symbol is told from the diagram's other symbols by its LTGPTR record. Returns
    // nullptr if no symbol has one.
    DBSymbol* switchSymbol() {
        for (DBSymbol* s = DBfirstSymbolElementOfObject(diagram); s; s = DBnextSymbolElementOfObject(s))
            if (record(s, "LTGPTR") != "-") return s;
        return nullptr;
    }
    int number(DBSymbol* s) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        return ss.number;
    }
    void setNumber(DBSymbol* s, int n) {
        // Reads the present settings first and changes just the number, with SM_NUMBER naming the
        // member to store. The largest number used here, 26568, still fits in int16_t.
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        ss.number = static_cast<int16_t>(n);
        DBmodifySymbolSettings(s, SM_NUMBER, &ss);
    }
    // Reads from the feeder row of K1, so a line of that name must have been added. Several
    // columns come back joined by "|".
    std::string row(const char* columns) {
        std::string sql = std::string("SELECT ") + columns + " FROM STATIONSBELEGUNG WHERE LEITUNGISA = ?";
        std::string lid = idOf(lines["K1"]);
        return testdb::table(c, sql.c_str(), {lid.c_str()});
    }
    // The place is where Circuit puts the switch symbol of the one-feeder diagram. User and date
    // are fixed because the written row is compared with them. Text in extra must begin with a
    // blank.
    std::string pick(const std::string& extra = "") {
        return run("SwitchState XLOC/8.75 YLOC/-6 TOL/0.1 USER/meier DATE/2026-12-18" + extra);
    }
};

// Without STATE the command steps on from the number the symbol shows: 6565 becomes 16565, and the
// last one, 26568, goes back to 6565. With /SB another list applies, in which 6568 follows 26566
// and is the last. STATE counts from 0, so 2 gives 26565, and 9 is out of range and falls back to
// 0.
TEST_F(Switching, FeederStatesStepWrapAndAreWritten) {
    struct Case {
        const char* name;
        int shown;
        const char* extra;
        int want;
        const char* word;
    };
    const Case cases[] = {
        {"open to knife", 6565, "", 16565, "Messer"},
        {"last wraps", 26568, "", 6565, "Offen"},
        {"clamp to relay with SB", 26566, " /SB", 6568, "Relais"},
        {"relay wraps with SB", 6568, " /SB", 6565, "Offen"},
        {"STATE 2", 6565, " STATE/2", 26565, "Sicherung"},
        {"STATE 9 is index 0", 16565, " STATE/9", 6565, "Offen"},
        {"unknown number", 1234, "", 16565, "Messer"},
    };
    drawOne("Offen");
    DBSymbol* s = switchSymbol();
    ASSERT_NE(s, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The symbol is set by hand while the row keeps the state from the case before. In the
        // second case the row says Messer but the symbol shows 26568; the result 6565 proves that
        // the symbol decides the step, not the table.
        setNumber(s, k.shown);
        // The streamed takeOutput is evaluated only if the check fails, so on success the output
        // is still there for the next line.
        EXPECT_EQ(pick(k.extra), "#0") << testdb::takeOutput();
        std::string out = testdb::takeOutput();
        EXPECT_EQ(number(s), k.want);
        EXPECT_EQ(row("ZUSTAND, AENDERUNGSDATUM, BEARBEITER"), std::string(k.word) + "|2026-12-18|meier");
        // For a number in no list the command reports it, assumes 6565 and steps from there, hence
        // 16565 and Messer.
        if (k.shown == 1234) {
            EXPECT_NE(out.find("Fehler: Unplausible Symbolnummer 1234 !\n"), std::string::npos) << out;
            EXPECT_NE(out.find("Unterstellt wird: 6565\n"), std::string::npos);
        }
    }
    // The open point is the line's end at the station.
    DBPoint* open = DBgetOpenPoint(ctx);
    ASSERT_NE(open, nullptr);
    // K1 was added with its first point at the station, and its network string is its first
    // string, so this is the end expected to be open.
    EXPECT_EQ(open, DBfirstPointOfString(DBfirstStringElementOfObject(lines["K1"])));
}

// Plants records on the station, its point, the line and the line's end, then switches once. The
// records .keep and NAM are the counter-check: the command must remove the caches by name and not
// clear everything it finds.
TEST_F(Switching, AChangedFeederDropsTheTracerCaches) {
    drawOne("Offen");
    DBPoint* stationPoint = DBfirstPointOfString(DBfirstSymbolElementOfObject(station));
    // The name ends in N1, the busbar that drawOne gives the feeder.
    DBaddInformationRecord(stationPoint, ".trennerN1", "x", 2);
    DBaddInformationRecord(stationPoint, ".keep", "x", 2);
    DBaddInfo(station, ".schienenVN1-N2", "x", 2, 1);
    DBPoint* end = DBfirstPointOfString(DBfirstStringElementOfObject(lines["K1"]));
    DBaddInformationRecord(end, ".con", "x", 2);
    DBaddInformationRecord(end, ".cont", "x", 2);
    DBaddInfo(lines["K1"], ".COT1", "x", 2, 1);
    DBaddInfo(lines["K1"], "NAM", "K1", 3, 1);
    EXPECT_EQ(pick(), "#0") << testdb::takeOutput();
    EXPECT_EQ(record(stationPoint, ".trennerN1"), "-");
    EXPECT_EQ(record(stationPoint, ".keep"), "x");
    EXPECT_EQ(DBinfoElementOfObjectByName(station, ".schienenVN1-N2"), nullptr);
    EXPECT_EQ(record(end, ".con"), "-");
    EXPECT_EQ(record(end, ".cont"), "-");
    EXPECT_EQ(DBinfoElementOfObjectByName(lines["K1"], ".COT1"), nullptr);
    EXPECT_NE(DBinfoElementOfObjectByName(lines["K1"], "NAM"), nullptr);
}

TEST_F(Switching, CouplingsSwitchBetweenOpenAndKnife) {
    // Two feeders on different busbars, so that the coupling row between N1 and N2 has both of its
    // busbars in the diagram.
    line("K1", 100, 0);
    line("K2", 0, 100);
    feeder("K1", 1, "Messer", "N1");
    feeder("K2", 1, "Messer", "N2");
    coupling("N1", "N2", "Messer");
    ASSERT_NE(run("Circuit " + ref(station)).rfind("#", 0), 0u);
    diagram = diagrams().at(0);
    DBSymbol* coupler = nullptr;
    // The coupling symbol is the one with a vonschiene record; it has to be found by that, as the
    // feeders have switch symbols too.
    for (DBSymbol* s = DBfirstSymbolElementOfObject(diagram); s; s = DBnextSymbolElementOfObject(s))
        if (record(s, "vonschiene") != "-") coupler = s;
    ASSERT_NE(coupler, nullptr);
    // No XLOC or YLOC is given below, so the command takes the open element. It is set again
    // before each run.
    DBsetOpenElement(ctx, coupler);
    EXPECT_EQ(run("SwitchState USER/u DATE/d"), "#0") << testdb::takeOutput();
    // Couplings have their own pair of numbers, 6567 for Offen and 16567 for Messer. The row began
    // as Messer, so the first switch opens it and the second closes it again.
    EXPECT_EQ(number(coupler), 6567);
    EXPECT_EQ(testdb::table(c, "SELECT ZUSTAND FROM STATIONINNEN"), "Offen");
    DBsetOpenElement(ctx, coupler);
    EXPECT_EQ(run("SwitchState USER/u DATE/d"), "#0");
    EXPECT_EQ(number(coupler), 16567);
    EXPECT_EQ(testdb::table(c, "SELECT ZUSTAND FROM STATIONINNEN"), "Messer");
    // A coupling symbol without its second busbar.
    DBdeleteInformationRecord(coupler, DBfindInformationRecord(coupler, "nachschiene"));
    DBsetOpenElement(ctx, coupler);
    // Both busbar records are needed to name the coupling; with one gone the command refuses with
    // "#1".
    EXPECT_EQ(run("SwitchState USER/u DATE/d"), "#1");
    EXPECT_NE(testdb::takeOutput().find("Fehler: Symbolattribute unplausibel !\n"), std::string::npos);
}

TEST_F(Switching, AFeederNumberTextOpensTheLineEnd) {
    drawOne("Offen");
    DBText* numberText = nullptr;
    // The text "1" is the feeder number passed by drawOne.
    for (DBText* t = DBfirstTextElementOfObject(diagram); t; t = DBnextTextElementOfObject(t))
        if (textOf(t) == "1") numberText = t;
    ASSERT_NE(numberText, nullptr);
    // Cleared first, so that the open point checked below can only have been set by the command.
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, numberText);
    // USER and DATE can be left out here, because a number text just opens the line's end and
    // writes no row.
    EXPECT_EQ(run("SwitchState"), "#0") << testdb::takeOutput();
    EXPECT_EQ(DBgetOpenPoint(ctx), DBfirstPointOfString(DBfirstStringElementOfObject(lines["K1"])));
    EXPECT_EQ(row("ZUSTAND"), "Offen") << "a number text switches nothing";
    // Without its record the text says so and the command still answers 0.
    DBdeleteInformationRecord(numberText, DBfindInformationRecord(numberText, "LTGPTR"));
    DBsetOpenElement(ctx, numberText);
    EXPECT_EQ(run("SwitchState"), "#0");
    EXPECT_NE(testdb::takeOutput().find("Fehler: Abgangenummer ohne Attribut LTGPTR\n"), std::string::npos);
}

// Goes through the refusals from missing parameters to a failed update. After each of the table's
// cases, and again after the second line and the lost table, the symbol must still show 6565.
TEST_F(Switching, RefusalsLeaveTheSymbolAsItWas) {
    drawOne("Offen");
    DBSymbol* s = switchSymbol();
    struct Case {
        const char* name;
        std::string line;
        const char* message;
    };
    // An empty message is found in any output, so those cases check just the answer "#1" and the
    // unchanged symbol.
    const Case cases[] = {
        {"no user", "SwitchState XLOC/8.75 YLOC/-6 TOL/0.1 DATE/d", ""},
        {"no TOL", "SwitchState XLOC/8.75 YLOC/-6 USER/u DATE/d", ""},
        {"nothing there", "SwitchState XLOC/100 YLOC/100 TOL/0.1 USER/u DATE/d", ""},
        {"other key", "SwitchState XLOC/8.75 YLOC/-6 TOL/0.1 USER/u DATE/d KEY/77", ""},
        {"no connection", "SwitchState XLOC/8.75 YLOC/-6 TOL/0.1 USER/u DATE/d ODBC/KEINE",
         "Fehler: Nicht mit MDB KEINE verbunden !\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(run(k.line), "#1");
        std::string out = testdb::takeOutput();
        EXPECT_NE(out.find(k.message), std::string::npos) << out;
        EXPECT_EQ(number(s), 6565);
    }
    // A string of the diagram is neither a symbol nor a text.
    DBsetOpenElement(ctx, DBfirstStringElementOfObject(diagram));
    EXPECT_EQ(run("SwitchState USER/u DATE/d"), "#1");
    // A second line under the symbol: which one is meant cannot be told.
    int16_t key = 1000;
    DBObject* other = DBaddObject(plan, &key, 1);
    DBString* os = DBaddString(other, 0, 1, 0);
    // The line spans x from 8 to 9.5 and so passes the symbol's x of 8.75, but at y -7.2 it lies
    // 1.2 away from the symbol. That is well beyond TOL/0.1, and it still makes the choice of line
    // ambiguous.
    double a[3] = {8, -7.2, 0}, b[3] = {9.5, -7.2, 0};
    DBaddPointExisting(os, a, 3, 0, 0, 0);
    DBaddPointExisting(os, b, 1, 0, 0, 0);
    EXPECT_EQ(pick(), "#1");
    EXPECT_NE(testdb::takeOutput().find("Fehler: Mehrere Leitungen gefunden !\n"), std::string::npos);
    EXPECT_EQ(number(s), 6565);
    EXPECT_EQ(row("ZUSTAND"), "Offen");
    // Has to go before the next step, or pick would be refused for the second line and never reach
    // the update.
    DBdeleteObjectReal(other);
    // The state cannot be written: the symbol keeps showing the stored state.
    exec("DROP TABLE STATIONSBELEGUNG");
    // This also shows the order the command must keep: the row is updated first, and the symbol
    // changes only if that worked. The next SetUp creates the table anew.
    EXPECT_EQ(pick(), "#1");
    EXPECT_NE(testdb::takeOutput().find("Fehler beim Update: UPDATE STATIONSBELEGUNG SET ZUSTAND"),
              std::string::npos);
    EXPECT_EQ(number(s), 6565);
}

// Changes the row behind the diagram's back and expects the redraw to bring the symbol in line
// with it: sicherung-lv gives 26567. This is the reverse of SwitchState, where the symbol decides
// and the row follows.
TEST_F(Switching, RedrawStateShowsTheStoredStates) {
    drawOne("Offen");
    DBSymbol* s = switchSymbol();
    std::string lid = idOf(lines["K1"]);
    exec("UPDATE STATIONSBELEGUNG SET ZUSTAND = ? WHERE LEITUNGISA = ?", {"sicherung-lv", lid.c_str()});
    // RedrawState works on the selected objects. The selection is made once and serves all the
    // runs below.
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &diagram, 1);
    EXPECT_EQ(run("RedrawState"), "#0") << testdb::takeOutput();
    EXPECT_EQ(number(s), 26567);
    EXPECT_EQ(run("RedrawState /RESET"), "#0");
    // /RESET sets the neutral number 1 whatever the row says. It also gives the next check a known
    // start: an unknown state must leave the 1 in place.
    EXPECT_EQ(number(s), 1);
    // Relais is known only to the five states of SB.
    exec("UPDATE STATIONSBELEGUNG SET ZUSTAND = ? WHERE LEITUNGISA = ?", {"Relais", lid.c_str()});
    // An unknown state is reported but is no failure of the command, so the answer stays "#0".
    EXPECT_EQ(run("RedrawState"), "#0");
    EXPECT_NE(testdb::takeOutput().find("Unplausibler Zustand (StationsBelegung): Relais\n"),
              std::string::npos);
    EXPECT_EQ(number(s), 1);
    EXPECT_EQ(run("RedrawState /SB"), "#0");
    EXPECT_EQ(number(s), 6568);
    EXPECT_EQ(run("RedrawState ODBC/KEINE"), "#1");
}

// With KEYS/1000 the line K1 gets a second string from Circuit. DelCircuits must take that one
// away with the diagram and leave the network string, so the count goes from 1 to 2 and back to 1.
TEST_F(Switching, DelCircuitsTakesTheDiagramAndItsStringsOnly) {
    drawOne("Sicherung", " KEYS/1000");
    // A network line near the diagram that does not lie inside it.
    int16_t key = 1000;
    DBObject* near = DBaddObject(plan, &key, 1);
    DBString* ns = DBaddString(near, 0, 1, 0);
    // Runs from (5, 5) to (40, 5) with the same key 1000 as K1, so its key alone would not protect
    // it from removal.
    double a[3] = {5, 5, 0}, b[3] = {40, 5, 0};
    DBaddPointExisting(ns, a, 3, 0, 0, 0);
    DBaddPointExisting(ns, b, 1, 0, 0, 0);
    // One network string and one drawn by Circuit; without this check the later count of 1 could
    // hold with nothing removed.
    ASSERT_EQ(strings(lines["K1"]), 2);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &diagram, 1);
    EXPECT_EQ(run("DelCircuits"), "#0") << testdb::takeOutput();
    EXPECT_TRUE(diagrams().empty());
    EXPECT_EQ(strings(lines["K1"]), 1);
    EXPECT_EQ(strings(near), 1);
    // One undo step brings both back.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(diagrams().size(), 1u);
    EXPECT_EQ(strings(lines["K1"]), 2);
}

} // namespace

namespace {

TEST_F(Switching, TraceAndTheDiagramsOwnRecords) {
    drawOne("Offen");
    // This pick really switches: the symbol goes from 6565 to 16565, which is the number the
    // checks further down expect to stay.
    EXPECT_EQ(pick(" /TRACE"), "#0");
    std::string out = testdb::takeOutput();
    // The searched place and the symbol's place agree, so the third figure of the symbol's line is
    // 0.
    for (const char* line : {"Suche 8.750000 -6.000000   0.100000\n", "Sym   8.750000 -6.000000   0.000000\n",
                             "Symbol ausgew\xC3\xA4hlt\n", "Abgangszustand schalten\n", "nsta 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("UPDATE STATIONSBELEGUNG SET BEARBEITER = ?"), std::string::npos) << out;
    // A diagram without its station pointer: the attribute reader says so, nothing is switched or redrawn.
    DBSymbol* s = switchSymbol();
    // From here on the diagram can no longer name its station, which both commands need to find
    // the rows.
    DBdeleteElement(DBinfoElementOfObjectByName(diagram, "SPTR"));
    EXPECT_EQ(pick(), "#1");
    EXPECT_NE(testdb::takeOutput().find("Attribut SPTR fehlt !\n"), std::string::npos);
    EXPECT_EQ(number(s), 16565);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &diagram, 1);
    // /RESET would have set the number to 1, so the unchanged 16565 shows that the diagram was
    // passed over, although the command still answers "#0".
    EXPECT_EQ(run("RedrawState /RESET"), "#0");
    EXPECT_NE(testdb::takeOutput().find("Attribut SPTR fehlt !\n"), std::string::npos);
    EXPECT_EQ(number(s), 16565);
    // Help of Circuit.
    EXPECT_EQ(run("Circuit HELP"), "#0");
    EXPECT_NE(testdb::takeOutput().find("STATIONSBELEGUNG"), std::string::npos);
}

} // namespace
