// Circuit on SQLite and PostgreSQL: the worked layout of one feeder, the line direction of the feeder string,
// busbar order and couplings, number gaps in both orders, system symbols, unassigned lines, the station
// argument forms, the refusals (which draw nothing) and the undo step.
#include <functional>
#include <sstream>

#include <array>
#include <filesystem>

#include "image_compare.h"
#include "station_fixture.h"

using namespace station_test;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// Reads whole numbers up to the first thing that is none. A refusal such as "#1" gives an empty
// vector, so the tests use a size of 6 as the sign that Circuit succeeded.
std::vector<int> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> v;
    int n;
    while (in >> n)
        v.push_back(n);
    return v;
}

using Circuit = Station;

// Traces one feeder through the whole drawing. Circuit gets the station's handle, reads the rows
// that feeder wrote, draws a diagram object and adds a feeder string to the line object. The test
// then compares three results that must fit together: the returned box, the elements of the
// diagram and the strings of the line.
TEST_F(Circuit, OneFeederFollowsTheWorkedLayout) {
    line("K1", 100, 0);
    feeder("K1", 1, "Sicherung", "N1", "Schule", "63A");
    std::string result = run("Circuit " + ref(station));
    std::string out = testdb::takeOutput();
    std::vector<int> box = numbers(result);
    // Must stop the test here, since the entries of box are read by index further down.
    ASSERT_EQ(box.size(), 6u) << result << "\n" << out;
    auto ds = diagrams();
    ASSERT_EQ(ds.size(), 1u);
    DBObject* d = ds[0];
    char v[100];
    ASSERT_EQ(DBinfoElementOfObjectByName(d, "SID") != nullptr, true);
    // The attribute value belongs to the caller: it is copied into a std::string and then released
    // with Free. A missing attribute gives an empty string.
    auto info = [&](const char* n) {
        char* t = DBreturnAttributeValue(d, n);
        std::string s = t ? t : "";
        Free(t);
        return s;
    };
    (void)v;
    EXPECT_EQ(info("SID"), idOf(station));
    EXPECT_EQ(info("SPTR"), ref(station));
    auto all = drawn(d);
    const Placed* title = find(all, "Schulstrasse");
    ASSERT_NE(title, nullptr);
    EXPECT_DOUBLE_EQ(title->x, 0);
    EXPECT_DOUBLE_EQ(title->y, 0);
    EXPECT_EQ(title->size, 250);
    const Placed* bar = find(all, "N1");
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->x, 1.5);
    EXPECT_DOUBLE_EQ(bar->y, -3);
    const Placed* number = find(all, "1");
    ASSERT_NE(number, nullptr);
    EXPECT_DOUBLE_EQ(number->y, -7);
    // The number carries the handle of its line object, as the switch symbol below does, which
    // ties the drawn feeder to the line it stands for.
    EXPECT_EQ(number->ltgptr, ref(lines["K1"]));
    const Placed* name = find(all, "Schule");
    ASSERT_NE(name, nullptr);
    EXPECT_DOUBLE_EQ(name->x, 16);
    const Placed* fuse = find(all, "63A");
    ASSERT_NE(fuse, nullptr);
    // The feeder runs at y = -7, and its fuse rating and switch symbol both stand one unit above
    // it.
    EXPECT_DOUBLE_EQ(fuse->x, 11);
    EXPECT_DOUBLE_EQ(fuse->y, -6);
    EXPECT_EQ(fuse->size, 150);
    const Placed* sw = find(all, "S26565");
    ASSERT_NE(sw, nullptr);
    // The middle of the feeder string, which runs from 2.5 to 15: (2.5 + 15) / 2 = 8.75.
    EXPECT_DOUBLE_EQ(sw->x, 8.75);
    EXPECT_DOUBLE_EQ(sw->y, -6);
    EXPECT_EQ(sw->ltgptr, ref(lines["K1"]));
    const Placed* busbar = find(all, "L");
    ASSERT_NE(busbar, nullptr);
    // The busbar reaches two units above and two below its single feeder at y = -7.
    EXPECT_EQ(std::vector<double>({busbar->x, busbar->y, busbar->x2, busbar->y2}),
              std::vector<double>({2.5, -5, 2.5, -9}));
    EXPECT_EQ(busbar->dky, 10);
    // The frame: four more lines, its bottom at -10, which is the result's ymin.
    int frameLines = 0;
    // Counts the lines with an end at y = -10. The bottom edge and the two sides of the frame have
    // one there, the top edge has not, hence 3.
    for (const Placed& p : all)
        if (p.what == "L" && (p.y == -10 || p.y2 == -10)) ++frameLines;
    EXPECT_EQ(frameLines, 3);
    EXPECT_EQ(box[1], -10);
    // The six results are xmin, ymin, xmax, ymax, width and height, so the last two must follow
    // from the first four.
    EXPECT_EQ(box[4], box[2] - box[0]);
    EXPECT_EQ(box[5], box[3] - box[1]);
    EXPECT_GE(box[2], 16) << "the feeder name lies inside the box";
    // The feeder string on the line object runs away from the station end.
    auto onLine = drawn(lines["K1"]);
    // The first string is the line's own course; the second, at index 1, is the one that Circuit
    // added.
    ASSERT_EQ(onLine.size(), 2u);
    EXPECT_EQ(std::vector<double>({onLine[1].x, onLine[1].y, onLine[1].x2, onLine[1].y2}),
              std::vector<double>({2.5, -7, 15, -7}));
    EXPECT_EQ(onLine[1].dky, 13);
    // The diagram is the selection.
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1);
    EXPECT_EQ(DBfirstObjectOfSelectionList(ctx), d);
}

TEST_F(Circuit, AFeederEndingAtTheStationIsDrawnTowardsTheBusbar) {
    // The last argument turns the line round, so that it ends at the station. The feeder string
    // must turn with it and run from 15 to 2.5, while its place at y = -7 is the same as for a
    // line that starts there.
    line("K1", 100, 0, true);
    feeder("K1", 1, "Messer", "N1");
    // A position other than 0 means that the result does not begin with #, the mark of a refusal.
    ASSERT_NE(run("Circuit " + ref(station)).rfind("#", 0), 0u) << testdb::takeOutput();
    auto onLine = drawn(lines["K1"]);
    ASSERT_EQ(onLine.size(), 2u);
    EXPECT_EQ(std::vector<double>({onLine[1].x, onLine[1].y, onLine[1].x2, onLine[1].y2}),
              std::vector<double>({15, -7, 2.5, -7}));
    EXPECT_NE(find(drawn(diagrams()[0]), "S16565"), nullptr);
}

TEST_F(Circuit, RefusalsDrawNothing) {
    // One refusal: setup makes the rows and lines, args is appended to the call and message must
    // appear in the output.
    struct Case {
        const char* name;
        std::function<void(Circuit*)> setup;
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"busbar pattern",
         [](Circuit* t) {
             // The line and its row fit together; the busbar name S1 instead of N1 is the sole
             // difference from a station that can be drawn.
             t->line("K1", 100, 0);
             t->feeder("K1", 1, "Messer", "S1");
         },
         "", "Fehler: Station ohne MDB-Eintrag\n"},
        {"skipped symbol",
         [](Circuit* t) {
             // The switch names symbol 300, the station's own, so no symbol is left that could
             // stand for the station.
             t->line("K1", 100, 0);
             t->feeder("K1", 1, "Messer", "N1");
         },
         " SKIPSYM/300", "Fehler: Station ohne Stationssymbol\n"},
        {"only a system symbol",
         [](Circuit* t) {
             // Naming the station's one symbol as a system symbol has the same effect as skipping
             // it: a system symbol does not count as the station symbol.
             t->line("K1", 100, 0);
             t->feeder("K1", 1, "Messer", "N1");
         },
         " SYSTEMSYM/300", "Fehler: Station ohne Stationssymbol\n"},
        {"no connection",
         [](Circuit* t) {
             t->line("K1", 100, 0);
             t->feeder("K1", 1, "Messer", "N1");
         },
         " ODBC/KEINE", "Fehler: Nicht mit MDB KEINE verbunden !\n"},
        {"no line", [](Circuit* t) { t->feeder("K1", 1, "Messer", "N1"); }, "",
         "Fehler: Station ohne Leitungen\n"},
        {"no matching line",
         [](Circuit* t) {
             // Line and row both exist, but the row names K7 and the station has K1, so no feeder
             // can be joined to a line.
             t->line("K1", 100, 0);
             t->feeder("K7", 1, "Messer", "N1");
         },
         "", "Fehler: Station ohne relevante Abgaenge !\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without rows and without lines. The map is cleared after the objects
        // are deleted, so that no pointer to a deleted object stays in it.
        exec("DELETE FROM STATIONSBELEGUNG");
        for (auto& [n, o] : lines)
            DBdeleteObjectReal(o);
        lines.clear();
        c.setup(this);
        // Empties the output, so that the message looked for below comes from this call and not
        // from an earlier case with the same text.
        testdb::takeOutput();
        EXPECT_EQ(run("Circuit " + ref(station) + c.args), "#1");
        EXPECT_NE(testdb::takeOutput().find(c.message), std::string::npos);
        EXPECT_TRUE(diagrams().empty());
        // Each line must still have its own string alone; a second one would be a feeder string
        // drawn before the refusal.
        for (auto& [n, o] : lines)
            EXPECT_EQ(strings(o), 1) << n;
    }
    // A handle of no object.
    EXPECT_EQ(run("Circuit " + ref(DBfirstSymbolElementOfObject(station))), "#1");
    EXPECT_EQ(run("Circuit PTR_12345"), "#1");
    EXPECT_EQ(run("Circuit 0123456789abcdef0"), "#1") << "seventeen digits are no id";
    EXPECT_TRUE(diagrams().empty());
}

TEST_F(Circuit, TheStationIsNamedByHandleIdOrOpenObject) {
    line("K1", 100, 0);
    feeder("K1", 1, "Messer", "N1");
    EXPECT_EQ(numbers(run("Circuit " + idOf(station))).size(), 6u) << testdb::takeOutput();
    // From here on the station comes from the session's open object, so the call works without an
    // argument.
    DBsetOpenObject(ctx, station);
    EXPECT_EQ(numbers(run("Circuit")).size(), 6u) << testdb::takeOutput();
    EXPECT_EQ(numbers(run("Circuit abc")).size(), 6u) << "short arguments mean the open object";
    // Each of the three calls adds a diagram of its own; an earlier one of the same station is not
    // replaced.
    EXPECT_EQ(diagrams().size(), 3u);
}

TEST_F(Circuit, BusbarsAreOrderedAlongTheirCouplings) {
    // A triangle of couplings: N1-N2 and N2-N3 are neighbours in the drawing, N1-N3 goes round the left.
    line("K1", 100, 0);
    line("K2", 0, 100);
    line("K3", -100, 0);
    // The rows are written in the order N3, N2, N1, which differs from the order of the names, so
    // the test can tell the two apart in the result.
    feeder("K3", 1, "Messer", "N3");
    feeder("K2", 1, "Messer", "N2");
    feeder("K1", 1, "Messer", "N1");
    coupling("N1", "N2", "Messer");
    coupling("N3", "N2", "Offen");
    coupling("N1", "N3", "Messer");
    // N9 has no feeder row and so no busbar in the drawing; its coupling must be left out.
    coupling("N1", "N9", "Messer");
    ASSERT_EQ(numbers(run("Circuit " + ref(station))).size(), 6u) << testdb::takeOutput();
    auto all = drawn(diagrams()[0]);
    // No busbar has a single coupling: the smallest name starts, then the first busbar in the order of the
    // feeder rows that is coupled to the one before.
    EXPECT_DOUBLE_EQ(find(all, "N1")->y, -3);
    EXPECT_DOUBLE_EQ(find(all, "N3")->y, -12);
    EXPECT_DOUBLE_EQ(find(all, "N2")->y, -21);
    // Compares y exactly, which works because the heights asked for are halves and have exact
    // double values.
    auto symbolAt = [&](double y) -> const Placed* {
        for (const Placed& p : all)
            if (p.what[0] == 'S' && p.y == y) return &p;
        return nullptr;
    };
    // The coupling N1-N3 sits midway between the end of the first busbar at -9 and the start of
    // the second at -14, at -11.5, and on the busbars' own x of 2.5.
    const Placed* gap1 = symbolAt((-14 + -9) / 2.0);
    ASSERT_NE(gap1, nullptr);
    EXPECT_EQ(gap1->what, "S16567");
    EXPECT_DOUBLE_EQ(gap1->x, 2.5);
    // The coupling N3-N2 is open, which gives the other symbol number; its height is midway
    // between -18 and -23, at -20.5.
    const Placed* gap2 = symbolAt((-23 + -18) / 2.0);
    ASSERT_NE(gap2, nullptr);
    EXPECT_EQ(gap2->what, "S6567");
    EXPECT_DOUBLE_EQ(gap2->x, 2.5);
    // The coupling N1-N2 joins the first and the third busbar and has to pass the one between
    // them. Its symbol stands midway between -9 and -23, at -16, to the left of the labels.
    const Placed* round = symbolAt((-9 + -23) / 2.0);
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->what, "S16567");
    EXPECT_LT(round->x, 1.5);
    int roundLines = 0;
    // Counts the lines that have an end at the symbol's x. The bound of -24 leaves out lines that
    // reach further down, such as the sides of the frame.
    for (const Placed& p : all)
        if (p.what == "L" && (p.x == round->x || p.x2 == round->x) && p.y > -24 && p.y2 > -24) ++roundLines;
    EXPECT_EQ(roundLines, 3);
    int couplingSymbols = 0;
    for (const Placed& p : all)
        couplingSymbols += p.what == "S16567" || p.what == "S6567";
    EXPECT_EQ(couplingSymbols, 3) << "N9 is not drawn";
    // The coupling symbols name their busbars as the table does.
    for (DBSymbol* s = DBfirstSymbolElementOfObject(diagrams()[0]); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        // The x of the coupling that goes round is taken by no other coupling symbol, so it is
        // enough to pick that one out; the value was read from the same drawing and can be
        // compared exactly.
        if (ss.x != round->x) continue;
        EXPECT_EQ(record(s, "vonschiene"), "N1");
        EXPECT_EQ(record(s, "nachschiene"), "N2");
    }
}

TEST_F(Circuit, NumberGapsInBothOrders) {
    line("K1", 100, 0);
    line("K2", 0, 100);
    feeder("K1", 3, "Offen", "N1");
    feeder("K2", 7, "Klemme-LV", "N1");
    // gapOwner is the line whose handle the filled-in numbers carry: the feeder drawn just before
    // the gap, so K1 from 3 upwards and K2 from 7 downwards.
    struct Case {
        const char* args;
        std::vector<std::string> order;
        std::string gapOwner;
    };
    const Case cases[] = {{" /COMPLETE", {"3", "4", "5", "6", "7"}, "K1"},
                          {" /COMPLETE /REVERSE", {"7", "6", "5", "4", "3"}, "K2"},
                          {" /REVERSE", {"7", "3"}, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Removes the diagrams of the case before, so that diagrams()[0] is the one just drawn.
        for (DBObject* d : diagrams())
            DBdeleteObjectReal(d);
        ASSERT_EQ(numbers(run("Circuit " + ref(station) + c.args)).size(), 6u) << testdb::takeOutput();
        std::vector<Placed> nums;
        // Feeder numbers are the elements whose text begins with a digit; busbar names, symbols
        // and lines begin with a letter. The cast is needed because isdigit is undefined for
        // negative char values.
        for (const Placed& p : drawn(diagrams()[0]))
            if (!p.what.empty() && std::isdigit(static_cast<unsigned char>(p.what[0]))) nums.push_back(p);
        // Sorts by falling y, that is from top to bottom, so that the list can be compared with
        // the expected drawing order.
        std::sort(nums.begin(), nums.end(), [](const Placed& a, const Placed& b) { return a.y > b.y; });
        std::vector<std::string> got;
        for (const Placed& p : nums)
            got.push_back(p.what);
        EXPECT_EQ(got, c.order);
        // Runs over the numbers between the first and the last, here the three filled in for the
        // gap. They are smaller, at size 133, and each stands three units below the one before.
        for (std::size_t i = 1; i + 1 < nums.size(); ++i) {
            EXPECT_EQ(nums[i].size, 133);
            EXPECT_EQ(nums[i].ltgptr, ref(lines[c.gapOwner]));
            EXPECT_DOUBLE_EQ(nums[i].y, nums[i - 1].y - 3);
        }
    }
}

TEST_F(Circuit, SystemSymbolsRenameTheBusbarsOfTheirLines) {
    DBaddSymbol(station, 301, 600, 600, 0, 0, 1);
    line("K1", 100, 0);
    // K2 is joined to the station at (600, 600), the place of symbol 301. That place, and not its
    // row, makes it a line of the system.
    line("K2", 0, 100, false, 1000, 600, 600);
    // Both rows name N1, but only the one whose line meets the system symbol gets the prefix, so
    // the drawing has the two busbars N1 and SYS-N1.
    feeder("K1", 1, "Messer", "N1");
    feeder("K2", 2, "Messer", "N1");
    ASSERT_EQ(numbers(run("Circuit " + ref(station) + " SYSTEMSYM/301")).size(), 6u) << testdb::takeOutput();
    auto all = drawn(diagrams()[0]);
    EXPECT_NE(find(all, "N1"), nullptr);
    EXPECT_NE(find(all, "SYS-N1"), nullptr);
    // With a second system symbol the count names them.
    DBaddSymbol(station, 302, 700, 700, 0, 0, 1);
    line("K3", 0, -100, false, 1000, 700, 700);
    feeder("K3", 3, "Messer", "N1");
    // The first diagram also holds SYS-N1 and must go before the drawing with two system symbols
    // is read.
    for (DBObject* d : diagrams())
        DBdeleteObjectReal(d);
    ASSERT_EQ(numbers(run("Circuit " + ref(station) + " SYSTEMSYM/301,302")).size(), 6u)
        << testdb::takeOutput();
    all = drawn(diagrams()[0]);
    EXPECT_NE(find(all, "SYS1-N1"), nullptr);
    EXPECT_NE(find(all, "SYS2-N1"), nullptr);
}

TEST_F(Circuit, UnassignedLinesOfTheChosenKeysGetALine) {
    line("K1", 100, 0);
    // K9 has key 1000 and H1 key 2000, and neither has a row. KEYS/1000 must therefore draw K9 and
    // leave H1 alone.
    line("K9", 0, 100, false, 1000);
    line("H1", 0, -100, false, 2000);
    feeder("K1", 1, "Offen", "N1");
    std::vector<int> box = numbers(run("Circuit " + ref(station) + " KEYS/1000"));
    ASSERT_EQ(box.size(), 6u) << testdb::takeOutput();
    auto k9 = drawn(lines["K9"]);
    ASSERT_EQ(k9.size(), 2u);
    // The unassigned line stands five units below the feeder at -7 and is drawn from 15 to 2.5,
    // towards the busbar, although K9 starts at the station.
    EXPECT_EQ(std::vector<double>({k9[1].x, k9[1].y, k9[1].x2, k9[1].y2}),
              std::vector<double>({15, -12, 2.5, -12}));
    EXPECT_EQ(strings(lines["H1"]), 1);
    EXPECT_EQ(box[1], -13);
    // Without KEYS every unassigned line counts.
    for (DBObject* d : diagrams())
        DBdeleteObjectReal(d);
    ASSERT_EQ(numbers(run("Circuit " + ref(station))).size(), 6u);
    // H1 now has its own course and one added string. It had no added string after the first run,
    // so the second run must have drawn it.
    EXPECT_EQ(strings(lines["H1"]), 2);
}

// An unknown state does not stop the drawing: the result still has six numbers, the message names
// the state and symbol number 0 takes the place of the switch.
TEST_F(Circuit, AnUnknownStateDrawsSymbolZeroAndSaysSo) {
    line("K1", 100, 0);
    feeder("K1", 1, "Kaputt", "N1");
    ASSERT_EQ(numbers(run("Circuit " + ref(station))).size(), 6u);
    EXPECT_NE(testdb::takeOutput().find("Unplausibler Zustand (StationsBelegung): Kaputt\n"),
              std::string::npos);
    EXPECT_NE(find(drawn(diagrams()[0]), "S0"), nullptr);
}

TEST_F(Circuit, OneUndoStepTakesTheDiagramAndTheFeederStrings) {
    line("K1", 100, 0);
    feeder("K1", 1, "Sicherung", "N1", "Schule", "63A");
    ASSERT_EQ(numbers(run("Circuit " + ref(station))).size(), 6u);
    // Two strings before the rollback show that there is something to take back; one after it is
    // the line's own course.
    ASSERT_EQ(strings(lines["K1"]), 2);
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_TRUE(diagrams().empty());
    EXPECT_EQ(strings(lines["K1"]), 1);
}

TEST_F(Circuit, TraceShowsTheRows) {
    line("K1", 100, 0);
    feeder("K1", 1, "Sicherung", "N1");
    ASSERT_EQ(numbers(run("Circuit " + ref(station) + " /TRACE")).size(), 6u);
    std::string out = testdb::takeOutput();
    EXPECT_NE(out.find("Station " + idOf(station) + "\n"), std::string::npos) << out;
    // A traced row shows its index counted from 0, then the feeder number, the state, the id of
    // the line and the busbar.
    EXPECT_NE(out.find("Abgaenge MDB 0: 1 Sicherung " + idOf(lines["K1"]) + " N1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("nschienen 1\n"), std::string::npos);
    EXPECT_NE(out.find("Schiene N1: 1\n"), std::string::npos);
}

} // namespace

namespace {

// Symbol definitions for the switch states (segment 65534), given in millimetres and stored in metres on
// paper: a filled box for a fuse, a slanted blade for a disconnector, an open gap for an open switch and a
// ring for a clamp.
void defineSwitchSymbols(WorkFile* ctx) {
    // Segment, plan and symbols are made only where they do not exist yet, so the function can be
    // called on a context that already has some of them.
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = DBplanOfSegmentByName(defs, "stylesym");
    if (!sym) sym = DBaddPlan(defs, "stylesym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    // Adds one symbol as a single string. Each point is x, y and a point type, where 3 begins a
    // new piece; a number that is already defined is left as it is.
    auto def = [&](int number, std::initializer_list<std::array<double, 3>> pts, int dka) {
        if (DBobjectFromID2(defs, number, 0x40000000u)) return;
        DBObject* o = DBaddTempObject(sym, nullptr, 0, number, 0x40000000u);
        DBString* s = DBaddString(o, 0, 1, dka);
        for (const auto& p : pts) {
            // Turns millimetres into metres: 1.2 becomes 0.0012.
            double xyz[3] = {p[0] * 0.001, p[1] * 0.001, 0};
            DBaddPointExisting(s, xyz, static_cast<int>(p[2]), 0, 0, 0);
        }
    };
    def(26565, {{{-1.2, -0.6, 3}}, {{1.2, -0.6, 1}}, {{1.2, 0.6, 1}}, {{-1.2, 0.6, 1}}, {{-1.2, -0.6, 1}}},
        1);
    def(16565, {{{-1.2, -1, 3}}, {{1.2, 0.8, 1}}}, 0);
    def(16567, {{{-1, -1, 3}}, {{1, 1, 1}}}, 0);
    // Two separate pieces with nothing between x = -0.4 and 0.4, which makes the gap of the open
    // switch; the second point of type 3 lifts the pen there.
    def(6565, {{{-1.2, 0.8, 3}}, {{-0.4, 0.8, 1}}, {{0.4, 0.8, 3}}, {{1.2, 0.8, 1}}}, 0);
    def(6567, {{{-1, 0.3, 3}}, {{1, 0.3, 1}}, {{-1, -0.3, 3}}, {{1, -0.3, 1}}}, 0);
    // Four points 0.8 mm from the centre, back to the first one. They have type 2 where the
    // straight symbols have type 1, which makes the ring.
    def(26566, {{{-0.8, 0, 3}}, {{0, 0.8, 2}}, {{0.8, 0, 2}}, {{0, -0.8, 2}}, {{-0.8, 0, 2}}}, 0);
}

TEST_F(Circuit, TheDrawnDiagramLooksLikeItsReference) {
    // The diagram refers to its switches by symbol number, so the definitions must exist before it
    // is printed.
    defineSwitchSymbols(ctx);
    line("K1", 100, 0);
    line("K2", 0, 100);
    line("K3", -100, 0, true);
    line("K4", 0, -100);
    line("K5", 70, 70);
    feeder("K1", 1, "Sicherung", "N1", "Schule", "63A");
    feeder("K2", 2, "Offen", "N1", "Reserve");
    // Feeder 5 follows feeder 2 on N1, so COMPLETE has the numbers 3 and 4 to fill in and the
    // picture also covers a gap.
    feeder("K3", 5, "Messer", "N1", "Hauptstrasse 4");
    feeder("K4", 1, "Klemme", "N2", "Trafo");
    feeder("K5", 2, "Sicherung", "N2", "Bahnhof", "100A");
    coupling("N1", "N2", "Messer");
    std::vector<int> box = numbers(run("Circuit " + ref(station) + " /COMPLETE"));
    ASSERT_EQ(box.size(), 6u) << testdb::takeOutput();
    std::string dir = testdb::backend().dir;
    std::string file = dir + "/circuit.png";
    // Print reads its answers from the lines after the command. The two #P lines are opposite
    // corners of the box that Circuit returned, (xmin, ymin) and (xmax, ymax), so the picture
    // shows the diagram and nothing around it.
    std::string print = "Print /batch SCA/1 WIDTH/400 \"DRIVER/PNG\" \"PLOTTER/" + file +
                        "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\nSchaltbild\n0/0/0/0\n#P " +
                        std::to_string(box[0]) + " " + std::to_string(box[1]) + "\n#P " +
                        std::to_string(box[2]) + " " + std::to_string(box[3]) + "\n\n";
    ASSERT_EQ(CR_number(SYSdispatchBefehlsSequenzEx(ctx, print.c_str(), 0)), 0) << testdb::takeOutput();
    // Compares the print with the stored picture; the third argument is the place for the picture
    // of a failed run.
    render_test::expectLikeReference(file, std::string(CIRCUIT_REFERENCE_DIR) + "/circuit.png",
                                     std::string(CIRCUIT_OUTPUT_DIR) + "/failed-circuit.png",
                                     "the diagram differs from its reference");
}

} // namespace
