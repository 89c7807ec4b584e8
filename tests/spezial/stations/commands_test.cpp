// STPos, TxtFrei, STSize, VColor, ShowTxtUmr and ShowSymUmr run as commands of a session on small networks:
// switch checks, the two ways of choosing stations, resetting, showing, checking, resizing and colouring,
// each change one undo step.
#include <algorithm>

#include "stations_fixture.h"

using namespace stations_test;
using plans_session::run;

namespace {

// Feeds command lines to the session's run and judges each by its return value, the text it prints
// and the state of the database afterwards. A test builds a small scene, makes an object the open
// one or selects a list, runs the command and then reads the labels again; the scene and the
// choice have to stand before the run. Output::take hands over what was printed and empties it, so
// it separates the log of one run from the next. Where undoing matters, a rollback of a single
// step must restore the state before the command.
class StationCommands : public StationsTest {
  protected:
    // Whether the 3 x 2.5 m box of a label of two characters meets the 2 m square of a symbol at (sx, sy).
    static bool meetsSymbol(DBText* t, double sx, double sy) {
        TextSettings ts = settings(t);
        // Borders count as meeting, so a label that passes has a real gap to the symbol. The box
        // is fixed at 3 x 2.5 m, which holds for unrotated two-character labels of size 250 at
        // scale 1000. Example: a label at 100.2, 100.2 meets the symbol at 100, 100 because 100.2
        // <= 101 and 103.2 >= 99 on both axes.
        return ts.x <= sx + 1 && ts.x + 3 >= sx - 1 && ts.y <= sy + 1 && ts.y + 2.5 >= sy - 1;
    }
    // The extent and the number of the display lines drawn so far.
    std::string displayed() {
        DBSegment* seg = DBsegmentFromID(ctx, 65535);
        DBPlan* p = seg ? DBplanOfSegmentByName(seg, "$Display") : nullptr;
        // Start values turned inside out, so that the first point sets all four bounds. If nothing
        // was displayed they stay as they are and the count is 0, which matches no extent a test
        // expects.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        int lines = 0;
        for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                // Counts strings, not their points or sides: an outline drawn as four separate
                // sides gives 4, one closed string would give 1.
                ++lines;
                for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q)) {
                    PointSettings ps{};
                    DBreturnPointSettings(q, &ps, 1);
                    x0 = std::min(x0, ps.x), y0 = std::min(y0, ps.y), x1 = std::max(x1, ps.x),
                    y1 = std::max(y1, ps.y);
                }
            }
        char b[120];
        // The extent and the count go into one string so that a test can compare everything at
        // once, rounded to millimetres. With the untouched start values the numbers are longer
        // than the buffer, and snprintf cuts them.
        std::snprintf(b, sizeof b, "%.3f %.3f %.3f %.3f %d", x0, y0, x1, y1, lines);
        return b;
    }
    static bool has(const std::string& log, const std::string& what) {
        return log.find(what) != std::string::npos;
    }
};

TEST_F(StationCommands, SwitchChecks) {
    // Every row must be refused. Row two has both a bad radius and a bad step but expects the
    // radius message alone, so the step is not reported once the radius has failed. Row three
    // shows that MINRADIUS must be smaller than RADIUS, not equal to it, and that this is refused
    // without naming the switch.
    struct Case {
        const char* args;
        const char* shown;    // a line the command prints, or ""
        const char* notShown; // a line it must not print, or ""
    } cases[] = {
        {"RADIUS/0.5 STATIONKEYS/500", "Min RADIUS: 1.0\n", "STEP\n"},
        {"RADIUS/0.5 STEP/0.05 STATIONKEYS/500", "Min RADIUS: 1.0\n", "Min STEP"},
        {"RADIUS/10 MINRADIUS/10 STATIONKEYS/500", "", "RADIUS"},
        {"RADIUS/10 STEP/0.05 STATIONKEYS/500", "Min STEP: 0.1, Max STEP: RADIUS\nSTEP\n", ""},
        {"RADIUS/10 STEP/11 STATIONKEYS/500", "Min STEP: 0.1, Max STEP: RADIUS\nSTEP\n", ""},
        {"RADIUS/10 DIST/11 STATIONKEYS/500", "Max Dist: RADIUS\n", ""},
        {"RADIUS/10 MINDIST/-1 REDDIST/-1 STATIONKEYS/500", "Min Dist negativ\nRed Dist negativ\n", ""},
        {"RADIUS/10", "STATIONKEYS fehlt\n", ""},
        {"STATIONKEYS/500", "RADIUS fehlt\n", ""},
        {"RADIUS/10 STATIONKEYS/500 odbc/STROM odbctable/POS project/P", "", ""},
    };
    // The label lies on the symbol on purpose: a command that ran in spite of bad arguments would
    // move it, which the position check in the loop would notice.
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    DBsetOpenObject(ctx, st);
    for (const Case& c : cases) {
        EXPECT_EQ(run(std::string("STPos ") + c.args), 1) << c.args;
        // Taken once per round and kept, since a second take would find the text gone and the next
        // round must not see this one's messages.
        std::string log = Output::take();
        EXPECT_TRUE(has(log, "Falsche oder zu wenige Argumente")) << c.args << "\n" << log;
        if (*c.shown) {
            EXPECT_TRUE(has(log, c.shown)) << c.args << "\n" << log;
        }
        if (*c.notShown) {
            EXPECT_FALSE(has(log, c.notShown)) << c.args << "\n" << log;
        }
        EXPECT_EQ(at(textsOf(st)[0]), "100.200 100.200") << "nothing moves";
    }
    // Asking for help counts as success and returns 0, while the refused argument lists above
    // return 1.
    EXPECT_EQ(run("STPos /HELP"), 0);
    EXPECT_TRUE(has(Output::take(), "STPos RADIUS/<r> STATIONKEYS/"));
    EXPECT_EQ(run("TxtFrei /HELP"), 0);
    EXPECT_TRUE(has(Output::take(), "STPos RADIUS/<r> STATIONKEYS/")) << "TxtFrei shows the help of STPos";
    EXPECT_EQ(run("STSize /HELP"), 0);
    EXPECT_TRUE(has(Output::take(), "STSize FACTOR/"));
}

TEST_F(StationCommands, OpenStationIsFreedAsOneUndoStep) {
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    line(object({1000}), {{90, 100}, {110, 100}}); // a line through the station
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "\nBearbeitung des Knotens      100.000       100.000\n")) << log;
    EXPECT_TRUE(has(log, "Beschriftung wurde freigestellt, Abstand: ")) << log;
    EXPECT_TRUE(has(log, "\nStationstexte bearbeitet: 1\n")) << log;
    DBText* label = textsOf(st)[0];
    EXPECT_FALSE(meetsSymbol(label, 100, 100)) << at(label);
    TextSettings ts = settings(label);
    // The line reaches 10 m to either side of the station, as far as RADIUS/10 allows, so a label
    // cannot get past its ends and has to lie wholly above or wholly below y = 100.
    EXPECT_TRUE(ts.y > 100 || ts.y + 2.5 < 100) << "clear of the line: " << at(label);
    EXPECT_LT(std::hypot(ts.x - 100, ts.y - 100), 10.0);
    // Run again: the label is free now.
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0);
    EXPECT_TRUE(has(Output::take(), "Stationstext ist schon freigestellt !\n"));
    // The second run changed nothing: one undo brings the label back.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(at(textsOf(st)[0]), "100.200 100.200");
}

TEST_F(StationCommands, ResetSearchesAFreeLabelAnyway) {
    // The box 105 to 108 by 105 to 107.5 is clear of the symbol, and its nearest corner is 7.07 m
    // from the station, inside the radius of 10. That makes the label count as free already.
    DBObject* st = station(100, 100, {{105, 105}});
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0);
    EXPECT_TRUE(has(Output::take(), "Stationstext ist schon freigestellt !\n"));
    EXPECT_EQ(at(textsOf(st)[0]), "105.000 105.000");
    // The same scene and switches as before plus /RESET, so the different outcome comes from that
    // switch alone. The search starts close to the station and therefore does not end at the old
    // place 7 m away.
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /RESET"), 0);
    EXPECT_TRUE(has(Output::take(), "Beschriftung wurde freigestellt, Abstand: "));
    EXPECT_NE(at(textsOf(st)[0]), "105.000 105.000");
    EXPECT_FALSE(meetsSymbol(textsOf(st)[0], 100, 100));
}

TEST_F(StationCommands, NoObstacleMeansNothingToDo) {
    DBObject* o = object({20});
    text(o, "AB", 10, 10);
    select({o});
    // The text is alone in the network. It still counts as processed in the summary, although it
    // is neither rated nor moved.
    ASSERT_EQ(run("TxtFrei KEY/20 /SELECTIONLIST"), 0);
    std::string log = Output::take();
    EXPECT_FALSE(has(log, "Beschriftung")) << log;
    EXPECT_FALSE(has(log, "schon freigestellt")) << "not even rated";
    EXPECT_TRUE(has(
        log, "\nTexte bearbeitet: 1\nDavon nicht freigestellt: 0\nDavon mit Kollision freigestellt: 0\n"));
    EXPECT_EQ(at(textsOf(o)[0]), "10.000 10.000");
}

TEST_F(StationCommands, AnAttributeTextIsPlacedAsDisplayedAndKeepsItsPlaceholder) {
    // "%NAM%" shows "Hauptstrasse 12": 15 characters, 22.5 m wide, which the placement must clear the line
    // with.
    DBObject* st = object({500});
    symbol(st, 1, 100, 100);
    info(st, "NAM", "Hauptstrasse 12");
    // The stored string is the placeholder of five characters, 7.5 m wide at 1.5 m per character.
    // Measuring it instead of the displayed 22.5 m would accept places where the visible text
    // still crosses a line.
    DBText* label = DBaddText(st, 12, 100.2, 100.2, 0, 0.0f, 0.0f, 0, 1, 250, 0, "%NAM%", nullptr, 1, 1);
    line(object({1000}), {{100, 90}, {100, 110}});
    line(object({1000}), {{90, 100}, {130, 100}});
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STPos RADIUS/30 STATIONKEYS/500"), 0) << Output::take();
    label = textsOf(st)[0];
    auto content = [&](DBText* t) {
        char b[100] = "";
        DBreturnTextString(t, b, sizeof b);
        return std::string(b);
    };
    EXPECT_EQ(content(label), "%NAM%");
    TextSettings ts = settings(label);
    bool clear = ts.y > 100 || ts.y + 2.5 < 100;
    EXPECT_TRUE(clear || ts.x > 100 || ts.x + 22.5 < 100) << at(label);
    // The vertical line runs from y = 90 to 110, so a label may also pass above or below its ends.
    // Example: at x = 80 and y = 105 the displayed text ends at 102.5 and crosses the line,
    // whereas the bare placeholder would end at 87.5 and seem clear.
    EXPECT_TRUE(ts.x > 100 || ts.x + 22.5 < 100 || ts.y > 110 || ts.y + 2.5 < 90) << at(label);
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(at(textsOf(st)[0]), "100.200 100.200");
    EXPECT_EQ(content(textsOf(st)[0]), "%NAM%") << "the undo step holds the stored string";
}

// The return value separates two kinds of trouble: an open object that is no station, or lacks a
// symbol, gives 0 with a count of 0, while a missing open object or element gives 1.
TEST_F(StationCommands, OpenObjectCases) {
    // Its key 400 is not among the STATIONKEYS, so it is passed over without a message even though
    // it has a symbol and an overlapping label.
    DBObject* notStation = station(100, 100, {{100.2, 100.2}}, 400);
    DBsetOpenObject(ctx, notStation);
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0);
    EXPECT_EQ(Output::take(), "\nStationstexte bearbeitet: 0\n");
    DBObject* bare = object({500});
    text(bare, "S1", 300, 300);
    DBsetOpenObject(ctx, bare);
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0);
    EXPECT_EQ(Output::take(), "Fehler: Station ohne Symbol oder Text\n\nStationstexte bearbeitet: 0\n");
    DBObject* st = station(200, 200, {{200.2, 200.2}});
    DBsetOpenObject(ctx, st);
    // The open element is a symbol, and /OPENTEXT needs a text: an element of the wrong kind is
    // reported like no open element at all.
    DBsetOpenElement(ctx, DBfirstSymbolElementOfObject(st));
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /OPENTEXT"), 1);
    EXPECT_TRUE(has(Output::take(), "Kein offenes Element"));
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 1);
    EXPECT_TRUE(has(Output::take(), "Kein (offenes) Objekt"));
}

TEST_F(StationCommands, OpenObjectPlacesOneTextWithTheOthersAsObstacles) {
    // S2 lies free; S1 sits on the symbol. Only S1 moves, and never onto S2.
    DBObject* st = station(100, 100, {{100.2, 100.2}, {103, 96}});
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500"), 0) << Output::take();
    std::vector<DBText*> t = textsOf(st);
    EXPECT_EQ(at(t[1]), "103.000 96.000");
    TextSettings a = settings(t[0]), b = settings(t[1]);
    // Two boxes are apart if there is a gap between them along at least one axis. The comparisons
    // are strict, so labels that merely touch fail the test.
    bool apart = a.x + 3 < b.x || b.x + 3 < a.x || a.y + 2.5 < b.y || b.y + 2.5 < a.y;
    EXPECT_TRUE(apart) << at(t[0]);
    EXPECT_FALSE(meetsSymbol(t[0], 100, 100));
}

TEST_F(StationCommands, SelectionListProgressAndSummary) {
    DBObject* a = station(100, 100, {{100.2, 100.2}});
    DBObject* noSymbol = object({500});
    text(noSymbol, "S1", 300, 300);
    DBObject* c = station(500, 500, {{500.2, 500.2}});
    // Four objects are selected, but the progress counts to 3: the one with key 1 is no station.
    // The station without a symbol is counted there, yet it is left out of the 2 processed ones in
    // the summary.
    select({a, noSymbol, c, object({1})});
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /SELECTIONLIST"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "Start STPos")) << log;
    EXPECT_TRUE(has(log, "Bearbeitung des Knotens      100.000       100.000     (1 von 3) ...\n")) << log;
    // This object has no symbol, so the position shown is that of its text.
    EXPECT_TRUE(has(log, "Bearbeitung des Knotens      300.000       300.000     (2 von 3) ...\n")) << log;
    EXPECT_TRUE(has(log, "(3 von 3) ...\n"));
    char ref[40];
    SYSformatObjectRef(noSymbol, ref);
    // With a list the message names the object, because the user could not tell otherwise which
    // station is meant; for a single open object it comes without the reference.
    EXPECT_TRUE(has(log, std::string("Fehler: Station ") + ref + " ohne Symbol oder Text\n"));
    EXPECT_TRUE(has(log, "\nStationstexte bearbeitet: 2\nDavon nicht freigestellt: 0\nDavon mit Kollision "
                         "freigestellt: 0\n\nPositionierungsversuche pro Text:\n"))
        << log;
    EXPECT_TRUE(has(log, "\nLaufzeit:\nStart STPos"));
    EXPECT_TRUE(has(log, "Ende STPos"));
    EXPECT_FALSE(meetsSymbol(textsOf(a)[0], 100, 100));
    EXPECT_FALSE(meetsSymbol(textsOf(c)[0], 500, 500));
}

TEST_F(StationCommands, AStationOfAnotherScaleIsMeasuredAtItsOwn) {
    // Station A in the plan of scale 1000, station B in a plan of scale 500: B's label is placed the same
    // whether A was placed before it in the same run or not.
    DBObject* a = station(100, 100, {{100.2, 100.2}});
    DBPlan* half =
        DBaddPlan(DBsegmentFromID(ctx, 3), "halb", 1, 0, 0, 500, 1000, 1000, "", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(half, 1);
    int16_t key = 500;
    DBObject* b = DBaddObject(half, &key, 1);
    DBaddSymbol(b, 1, 300, 300, 0, 0.0f, 1.0f);
    text(b, "S1", 300.1, 300.1);
    // Runs through B's label, which at scale 500 is 1.25 m high and covers y = 300.1 to 301.35.
    // Measured at A's scale it would be twice as large, and the search could settle on another
    // place.
    line(object({1000}), {{290, 300.5}, {310, 300.5}});
    select({b});
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /SELECTIONLIST"), 0);
    std::string alone = at(textsOf(b)[0]);
    // Makes sure the label really moved. If it had stayed, the comparison at the end would hold
    // without saying anything about the scale.
    ASSERT_NE(alone, "300.100 300.100");
    // Both runs have to start from the same place, or their results could not be compared.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    ASSERT_EQ(at(textsOf(b)[0]), "300.100 300.100");
    // A stands before B so that the run has already worked at scale 1000 when it comes to B.
    select({a, b});
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /SELECTIONLIST"), 0);
    EXPECT_EQ(at(textsOf(b)[0]), alone) << Output::take();
}

TEST_F(StationCommands, OnlyResetPutsTheLabelsOntoTheStation) {
    DBObject* st = station(100, 100, {{106, 106}, {106, 103}});
    select({st});
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /SELECTIONLIST /ONLYRESET"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "Reset Only\n"));
    EXPECT_FALSE(has(log, "Stationstexte bearbeitet")) << "no summary";
    EXPECT_FALSE(has(log, "Laufzeit"));
    // The first label's centre lies on the station; the second keeps its place relative to it.
    EXPECT_EQ(at(textsOf(st)[0]), "98.500 98.750");
    // Both labels move by the same vector. The first one's centre goes from 107.5, 107.25 to 100,
    // 100, a shift of -7.5, -7.25; applied to 106, 103 this gives 98.5, 95.75.
    EXPECT_EQ(at(textsOf(st)[1]), "98.500 95.750");
    // The mark left on the station is the one that makes its labels count as waiting, so that
    // placing other stations ignores them.
    EXPECT_EQ(infoValue(st, "STPos"), "reset");
}

TEST_F(StationCommands, WaitingLabelsAreNoObstacles) {
    // The neighbour's label lies where the station's label would go first; while the neighbour waits
    // ("reset"), it does not count.
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    DBObject* neighbour = object({700});
    text(neighbour, "N1", 101.2, 100.0);
    info(neighbour, "STPos", "reset");
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /VERBOSE"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "Sonstige Texte: 0\n")) << log;
    // Without the mark the neighbour's text is an ordinary obstacle again, which the count of
    // other texts in the second run shows.
    DBdeleteElement(DBinfoElementOfObjectByName(neighbour, "STPos"));
    DBText* label = textsOf(st)[0];
    TextSettings ts = settings(label);
    // The first run moved the label away. It is put back onto the symbol so that the second run
    // has something to place and does not stop at a label that is free already.
    ts.x = 100.2, ts.y = 100.2;
    DBmodifyTextSettings(label, TM_POSITION, &ts, 1);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /VERBOSE"), 0);
    EXPECT_TRUE(has(Output::take(), "Sonstige Texte: 1\n"));
}

TEST_F(StationCommands, SkipKeysShowAndMovedStrings) {
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    DBsetOpenObject(ctx, st);
    // The station's own label has drawing key 12, and one text with such a key is enough to leave
    // the station alone. The command still returns 0.
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 SKIPTDKY/12"), 0);
    EXPECT_TRUE(has(Output::take(), "Skip, da Text mit dky 12 vorhanden !\n"));
    EXPECT_EQ(at(textsOf(st)[0]), "100.200 100.200");
    // SHOW with GRAPHICOFF: the scene is drawn and rated, nothing moves.
    EXPECT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 /SHOW /GRAPHICOFF"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "Kleiner Kreis:   Maximaler Textabstand zur Station\n")) << log;
    // Matches the leading digits only, so the distance that the engine adds to the weight of the
    // conflicts does not matter here.
    EXPECT_TRUE(has(log, "Gewicht der Konflikte: 100")) << log;
    EXPECT_TRUE(has(log, "Abstand ")) << log;
    EXPECT_FALSE(displayLog().empty());
    EXPECT_EQ(at(textsOf(st)[0]), "100.200 100.200");
    // A leader line of drawing key 7 ends at the label's reference point and follows it.
    DBObject* leader = object({1000});
    // The last point lies exactly on the label's reference point. The runs before this one moved
    // nothing, so the two still coincide when the placement starts.
    DBString* s = line(leader, {{95, 95}, {100.2, 100.2}}, 7);
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 MOVESTRING/7 /GRAPHICOFF"), 0) << Output::take();
    EXPECT_EQ(DBstopRedraw(ctx, 0), 0) << "the graphics are on again after the placement";
    TextSettings ts = settings(textsOf(st)[0]);
    PointSettings ps{};
    DBreturnPointSettings(DBlastPointOfString(s), &ps, 1);
    EXPECT_NE(at(textsOf(st)[0]), "100.200 100.200");
    EXPECT_DOUBLE_EQ(ps.x, ts.x);
    EXPECT_DOUBLE_EQ(ps.y, ts.y);
}

TEST_F(StationCommands, TxtFreiChecksAndFrees) {
    DBObject* busy = object({20});
    text(busy, "AB", 10, 10);
    line(object({1000}), {{0, 11}, {30, 11}});
    DBObject* free = object({20});
    text(free, "AB", 10, 50);
    symbol(object({1}), 2, 40, 50); // an obstacle far away, so that the check has something to rate
    DBsetOpenObject(ctx, busy);
    // With /CHECK the return value is the answer: 1 for a text in conflict, 0 for a free one, and
    // neither is moved. The refused STEP below also returns 1, so a caller has to look at the
    // output to tell the two apart.
    EXPECT_EQ(run("TxtFrei KEY/20 /CHECK"), 1);
    DBsetOpenObject(ctx, free);
    EXPECT_EQ(run("TxtFrei KEY/20 /CHECK"), 0);
    EXPECT_EQ(at(textsOf(busy)[0]), "10.000 10.000");
    EXPECT_EQ(run("TxtFrei KEY/20 STEP/0.05"), 1);
    EXPECT_TRUE(has(Output::take(), "Min STEP: 0.1, Max STEP: RADIUS\nSTEP\n"));
    // In the selection-list mode CHECK is not taken: the texts are placed.
    select({busy, free});
    // Both texts count as processed, but the free one keeps its place; being in the list does not
    // force a move.
    ASSERT_EQ(run("TxtFrei KEY/20 /CHECK /SELECTIONLIST"), 0);
    std::string log = Output::take();
    EXPECT_TRUE(has(log, "Bearbeitung der Position       10.000        10.000     (1 von 2) ...\n")) << log;
    EXPECT_TRUE(has(log, "\nTexte bearbeitet: 2\n")) << log;
    EXPECT_TRUE(has(log, "Ende TxtFrei"));
    TextSettings ts = settings(textsOf(busy)[0]);
    EXPECT_TRUE(ts.y > 11 || ts.y + 2.5 < 11) << at(textsOf(busy)[0]);
    EXPECT_EQ(at(textsOf(free)[0]), "10.000 50.000");
}

TEST_F(StationCommands, STSizeScalesSpacingAndSize) {
    DBObject* st = object({500});
    for (double y : {10.0, 12.0, 14.0})
        text(st, "S", 5, y);
    DBsetOpenObject(ctx, st);
    ASSERT_EQ(run("STSize FACTOR/2 STATIONKEYS/500"), 0);
    // The spacing grows about the middle of the stack: y = 12 stays, and 10 becomes 12 - 2 * 2 =
    // 8, 14 becomes 12 + 2 * 2 = 16. The text size doubles from 250 to 500.
    std::vector<std::string> want = {"5.000 8.000", "5.000 12.000", "5.000 16.000"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at(textsOf(st)[static_cast<std::size_t>(i)]), want[static_cast<std::size_t>(i)]);
        EXPECT_EQ(settings(textsOf(st)[static_cast<std::size_t>(i)]).size, 500);
    }
    // Positions and sizes belong to the same undo step, so one rollback restores both.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(at(textsOf(st)[0]), "5.000 10.000");
    EXPECT_EQ(settings(textsOf(st)[0]).size, 250);
    // Fixed spacing from the lowest text upwards.
    DBObject* stack = object({500});
    text(stack, "A", 0, 14);
    text(stack, "B", 0, 10);
    text(stack, "C", 0, 11, 12, 0.0f, 1);
    DBsetOpenObject(ctx, stack);
    // The texts are stacked by height, not by their order in the object: B at 10 is lowest and
    // stays, C follows at 13 and A at 16. With a distance given, the factor affects the size and
    // not the spacing.
    ASSERT_EQ(run("STSize FACTOR/0.5 distance/3 STATIONKEYS/500"), 0);
    EXPECT_EQ(at(textsOf(stack)[0]), "0.000 16.000");
    EXPECT_EQ(at(textsOf(stack)[1]), "0.000 10.000");
    EXPECT_EQ(at(textsOf(stack)[2]), "0.000 13.000");
    EXPECT_EQ(settings(textsOf(stack)[2]).size, 1) << "a size of 1 stays 1";
    // In turn: a factor that is too small, no station keys, no factor, and a distance that is too
    // small.
    for (const char* bad : {"FACTOR/0.05 STATIONKEYS/500", "FACTOR/2", "STATIONKEYS/500",
                            "FACTOR/2 STATIONKEYS/500 distance/0.01"}) {
        EXPECT_EQ(run(std::string("STSize ") + bad), 1) << bad;
        EXPECT_TRUE(has(Output::take(), "Falsche oder zu wenige Argumente")) << bad;
    }
    // An open object without a station key is left alone.
    DBObject* other = object({1});
    text(other, "X", 0, 0);
    DBsetOpenObject(ctx, other);
    EXPECT_EQ(run("STSize FACTOR/2 STATIONKEYS/500"), 0);
    EXPECT_EQ(settings(textsOf(other)[0]).size, 250);
}

TEST_F(StationCommands, VColorTakesTheColourOfTheFirstUninterruptedLine) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> first, second; // line geometry relative to the distributor
        const char* firstColour;
        // The same point is the end of the line in the first row and an inner knot in the second,
        // where the line goes on to (10, 0). Only the inner one interrupts.
        bool stopOnFirst; // a stop symbol on the first line's knot at (5, 0)
        const char* want;
    } cases[] = {
        {"end knot stop does not interrupt", {{0, 0}, {5, 0}}, {}, "rot", true, "rot"},
        {"inner stop interrupts, the second line is used",
         {{0, 0}, {5, 0}, {10, 0}},
         {{0, 0}, {0, 5}},
         "rot",
         true,
         "gruen"},
        {"passing through with an inner knot connects", {{-5, 0}, {0, 0}, {5, 0}}, {}, "rot", false, "rot"},
        {"a line without colour is passed over", {{0, 0}, {5, 0}}, {{0, 0}, {0, 5}}, nullptr, false, "gruen"},
        {"nothing qualifies", {{0, 0}, {5, 0}, {10, 0}}, {}, "rot", true, "alt"},
    };
    double x0 = 0;
    for (const Case& c : cases) {
        // All cases share one network and nothing is removed between them. The offset of 100 m
        // keeps a distributor from touching the lines or stop symbols of earlier rows.
        x0 += 100;
        DBObject* d = object({300});
        symbol(d, 2, x0, 0);
        // A value of its own shows whether the command wrote at all: in the last row, where no
        // line qualifies, it must survive.
        info(d, "COL", "alt");
        auto shifted = [&](const std::vector<std::pair<double, double>>& pts) {
            std::vector<std::pair<double, double>> out;
            for (auto [x, y] : pts)
                out.push_back({x0 + x, y});
            return out;
        };
        DBObject* l1 = object({1000});
        line(l1, shifted(c.first));
        if (c.firstColour) info(l1, "COL", c.firstColour);
        if (!c.second.empty()) {
            DBObject* l2 = object({1000});
            line(l2, shifted(c.second));
            // The second line's colour is fixed and differs from the first one's, so the result
            // tells which line was used.
            info(l2, "COL", "gruen");
        }
        if (c.stopOnFirst) symbol(object({900}), 2, x0 + 5, 0);
        select({d});
        ASSERT_EQ(run("VColor VERTEILERKEYS/300 LEITUNGSKEYS/1000 STOPKEYS/900"), 0) << c.name;
        EXPECT_EQ(infoValue(d, "COL"), c.want) << c.name;
    }
    // STOPKEYS cannot be left out, even if a network has no stop symbols.
    EXPECT_EQ(run("VColor VERTEILERKEYS/300 LEITUNGSKEYS/1000"), 1);
    EXPECT_TRUE(has(Output::take(), "Falsche oder zu wenige Argumente"));
}

TEST_F(StationCommands, VColorCutsLongValuesAndNamesAnotherAttribute) {
    DBObject* d = object({300});
    symbol(d, 2, 0, 0);
    DBObject* l = object({1000});
    line(l, {{0, 0}, {5, 0}});
    std::string longValue(100, 'x');
    info(l, "FARBE", longValue.c_str());
    select({d});
    // The named attribute is both read from the line and written to the distributor; COL plays no
    // part then.
    ASSERT_EQ(run("VColor VERTEILERKEYS/300 LEITUNGSKEYS/1000 STOPKEYS/900 COLOR_QTX/FARBE"), 0);
    // Of the 100 characters the first 79 arrive; the rest is dropped without the command failing.
    EXPECT_EQ(infoValue(d, "FARBE"), std::string(79, 'x'));
    EXPECT_EQ(infoValue(d, "COL"), "<none>");
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    // The distributor did not have the attribute before, so undoing removes it altogether instead
    // of leaving an empty one.
    EXPECT_EQ(infoValue(d, "FARBE"), "<none>");
}

TEST_F(StationCommands, OutlineDisplays) {
    DBObject* st = station(100, 100, {{100.2, 100.2}});
    DBsetOpenObject(ctx, st);
    EXPECT_EQ(run("ShowTxtUmr TSCALEW/1.0"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(displayed(), "100.200 100.200 103.200 102.700 4") << "the outline as four display lines";
    // The helper measures everything on display. Without clearing, the next result would include
    // the four lines of this outline.
    DBclearDisplayObjects(ctx);
    EXPECT_EQ(run("ShowTxtUmr TSCALEW/1.5"), 0);
    EXPECT_EQ(Output::take(), "tscalew: 1.500000\n");
    // The factor stretches the width from the left edge, 100.2 + 3 * 1.5 = 104.7, while the height
    // stays at 2.5. Unlike the factor 1.0, this one is also printed.
    EXPECT_EQ(displayed(), "100.200 100.200 104.700 102.700 4") << "the wider outline";
    DBclearDisplayObjects(ctx);
    EXPECT_EQ(run("ShowSymUmr"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(displayed(), "99.000 99.000 101.000 101.000 4");
    DBclearDisplayObjects(ctx);
    DBObject* unknown = object({1});
    // No outline is defined for symbol 77. The command reports that but returns 0, just as it does
    // for an object without texts; 1 is kept for the case that no object is open.
    symbol(unknown, 77, 0, 0);
    DBsetOpenObject(ctx, unknown);
    EXPECT_EQ(run("ShowSymUmr"), 0);
    EXPECT_EQ(Output::take(), "Fehler in trace_sym, Umring fehlt !\n");
    DBObject* empty = object({1});
    DBsetOpenObject(ctx, empty);
    EXPECT_EQ(run("ShowTxtUmr"), 0);
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("ShowTxtUmr"), 1);
    EXPECT_EQ(run("ShowSymUmr"), 1);
}

} // namespace
