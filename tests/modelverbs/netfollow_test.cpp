// The network tracer without station tables: role parsing, the cache text, NetFollow over a small ring with
// a closed and an open switch, its colouring modes and templates, NetByAttribute and NetHierarchy, and the
// refusals of bad starts.
//
// The fixture, hand-checked (all cables key 1000, drawing key 1):
//
//   F (source, symbol 100) at (0,0) -L1- (100,0) S1 closed switch (200) -L2- (200,0) -L3- (300,0) open
//   switch S2 (201) -L4- (400,0); a ring L5 (200,0)-(200,100), L6 (200,100)-(100,100), L7 (100,100)-(100,0);
//   T (key 2000, no network line) from (200,0); L8 (500,500)-(600,500) apart from everything.
//
// From F the trace takes L1, L2, L3, L5, L6, L7, ends at S2 (STOP) with L4 as the connection there, and
// meets the ring's last line L7 highlighted at (100,0).
#include <string>

#include "network_fixture.h"
#include "query_fixture.h"

using namespace plans_session;
using network_test::Network;

namespace {

constexpr const char* kRoles = " LEITUNGSKEYS/1000 LEITUNGSDKY/0-65535 STOPSYMBOL/201 PWRSRCSYMBOL/100";

class NetFollowTest : public SessionTest {
  protected:
    Network net;
    void SetUp() override {
        SessionTest::SetUp();
        net.init(ctx, plans.c_str());
        net.symbol("F", 100, 0, 0);
        net.cable("L1", {{0, 0}, {100, 0}});
        net.symbol("S1", 200, 100, 0);
        net.cable("L2", {{100, 0}, {200, 0}});
        net.cable("L3", {{200, 0}, {300, 0}});
        net.symbol("S2", 201, 300, 0);
        net.cable("L4", {{300, 0}, {400, 0}});
        net.cable("L5", {{200, 0}, {200, 100}});
        net.cable("L6", {{200, 100}, {100, 100}});
        net.cable("L7", {{100, 100}, {100, 0}});
        net.cable("T", {{200, 0}, {250, -50}}, 2000);
        net.cable("L8", {{500, 500}, {600, 500}});
        DBresetHighlight(ctx);
        Output::take();
    }
    void TearDown() override {
        DBresetHighlight(ctx);
        SessionTest::TearDown();
    }
    std::string trace(const std::string& args) {
        DBsetVariableText(ctx, "NetErgebnis", "", 0);
        // Mode 0 outputs nothing; mode 7 runs the user exit and writes nothing.
        std::string mode = args.find("MODE/") == std::string::npos ? "MODE/7 " : "";
        CommandResult r = run("NetFollow " + mode + args + " USEREXIT/Echo ResultALL/NetErgebnis\n");
        EXPECT_EQ(r, 0) << Output::take();
        char* v = DBgetVariableTextLong(ctx, "NetErgebnis", "", 0);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    std::string id(const std::string& name) { return " ID/" + net.ref(net.objects.at(name)); }
};

TEST_F(NetFollowTest, FromTheSourceThroughTheClosedSwitchToTheOpenOne) {
    std::string text = trace("MODE/1" + id("F") + kRoles);
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1 L2 L3 L5 L6 L7") << text;
    EXPECT_EQ(net.named(text, "STOP"), "S2");
    EXPECT_EQ(net.named(text, "ANSCHLUSS"), "L4");
    EXPECT_EQ(net.named(text, "POWER"), "F");
    EXPECT_EQ(net.named(text, "KNOT"), "F") << "the symbol start is recorded first";
    // Levels and branch keys: every line walk and knot visit goes one level down (a line records 3L); L1 is
    // branch 1, L2 its first branch, L3 and L5 the two branches at (200,0).
    EXPECT_NE(text.find("LEITUNG " + net.ref(net.firstPoint("L3")) + " LEVEL/15,1.110000e+02"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("LEITUNG " + net.ref(net.firstPoint("L5")) + " LEVEL/15,1.120000e+02"),
              std::string::npos);
    // The user exit got the same text.
    EXPECT_NE(Output::take().find(net.ref(net.firstPoint("L6"))), std::string::npos);
    // Every entered line keeps its visited mark: a second trace enters nothing.
    EXPECT_EQ(net.named(trace("MODE/1" + id("F") + kRoles), "LEITUNG"), "");
}

TEST_F(NetFollowTest, ResetHighlightLetsTheNextTraceRunAgain) {
    EXPECT_EQ(net.named(trace(id("L1") + kRoles + " /RESETHIGHLIGHT"), "LEITUNG"), "L1 L2 L3 L5 L6 L7");
    EXPECT_EQ(DBreturnHighlight(DBfirstStringElementOfObject(net.objects.at("L2"))), 0);
    EXPECT_EQ(net.named(trace(id("L6") + kRoles + " /RESETHIGHLIGHT"), "LEITUNG"), "L1 L2 L3 L5 L6 L7");
}

TEST_F(NetFollowTest, TheOpenSwitchAsStartTracesEachSideOnItsOwn) {
    // Two traces, each passed to the user exit: towards L3 (and round the ring) and towards L4.
    ASSERT_EQ(run(std::string("NetFollow MODE/7") + id("S2") + kRoles + " USEREXIT/Echo\n"), 0);
    std::string out = Output::take();
    std::size_t first = out.find("START"), second = out.find("START", first + 1);
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << "one trace per line at the switch: " << out;
    EXPECT_EQ(out.find("START", second + 1), std::string::npos) << out;
    EXPECT_NE(out.find("LEITUNG " + net.ref(net.firstPoint("L4"))), std::string::npos) << out;
    EXPECT_NE(out.find("LEITUNG " +
                       net.ref(DBlastPointOfString(DBfirstStringElementOfObject(net.objects.at("L3"))))),
              std::string::npos)
        << out;
}

TEST_F(NetFollowTest, ModeFiveColoursTheNetworkAndLeavesItsConnectionAlone) {
    trace("MODE/5" + id("F") + kRoles);
    for (const char* n : {"L1", "L2", "L3", "L5", "L6", "L7"})
        EXPECT_EQ(net.attr(n, "COL"), "2") << n; // colour index 1 of COLORS 1-255
    EXPECT_EQ(net.attr("L4", "COL"), "-");
    EXPECT_EQ(net.attr("T", "COL"), "-");
    // The network beyond the open switch: no power source reaches it, so it gets PwrNoSource.
    trace("MODE/5" + id("L4") + kRoles + " PwrNoSource/77");
    EXPECT_EQ(net.attr("L4", "COL"), "77");
}

TEST_F(NetFollowTest, ModeSixGoesOnAfterTheColourTakenLast) {
    // Mode 5 takes index 1 and writes it to the source's object as the colour index; mode 6 goes on from there.
    trace("MODE/5 /CREATE_COL_QTX" + id("F") + kRoles);
    EXPECT_EQ(net.attr("L1", "COL"), "2");
    EXPECT_EQ(net.attr("F", "STK"), "1");
    // Without source roles (a network without a source would get PwrNoSource).
    const std::string roles = " LEITUNGSKEYS/1000 LEITUNGSDKY/0-65535 STOPSYMBOL/201";
    trace("MODE/6" + id("L8") + roles);
    EXPECT_EQ(net.attr("L8", "COL"), "3");
    trace("MODE/6" + id("L4") + roles);
    EXPECT_EQ(net.attr("L4", "COL"), "4");
}

TEST_F(NetFollowTest, ModeTwoAndThreeChooseDisplayKeysNoNeighbourUses) {
    trace("MODE/2 COLORS/10-12" + id("F") + kRoles);
    for (const char* n : {"L1", "L3", "L7"})
        EXPECT_EQ(net.dky(n), 10) << n;
    EXPECT_EQ(net.dky("L4"), 1);
    // A network that already carries a colour of the list is left alone.
    DBresetHighlight(ctx);
    trace("MODE/2 COLORS/10-12" + id("L1") + kRoles + " /RESETHIGHLIGHT");
    EXPECT_EQ(net.dky("L1"), 10);
    // Mode 3 goes on after the colour taken last (index 0 by the mode 2 call), and starts over at the end.
    trace("MODE/3 COLORS/20-22" + id("L8") + kRoles);
    EXPECT_EQ(net.dky("L8"), 21);
    trace("MODE/3 COLORS/20-22" + id("L4") + kRoles);
    EXPECT_EQ(net.dky("L4"), 22);
    net.cable("L9", {{700, 700}, {800, 700}});
    trace("MODE/3 COLORS/20-22" + id("L9") + kRoles);
    EXPECT_EQ(net.dky("L9"), 20);
}

TEST_F(NetFollowTest, ModeTwoRefusesASelectionInALockedPlan) {
    PlanSettings ps{};
    DBreturnPlanSettings(net.plan, &ps, 1);
    ps.flags |= 1;
    DBmodifyPlanSettings(net.plan, PLM_FLAGS, &ps, 1);
    DBObject* o = net.objects.at("L1");
    DBselectObjectsByObjectlist(ctx, 1, &o, 1);
    EXPECT_EQ(run(std::string("NetFollow MODE/2") + id("F") + kRoles + "\n"), 1);
    EXPECT_NE(Output::take().find("gesperrten Plan"), std::string::npos);
    EXPECT_EQ(DBreturnHighlight(DBfirstStringElementOfObject(o)), 0) << "nothing was traced";
    DBdeselectAll(ctx);
}

TEST_F(NetFollowTest, BadStartsAreRefusedAndChangeNothing) {
    // No open point.
    DBsetOpenPoint(ctx, nullptr);
    EXPECT_EQ(run(std::string("NetFollow MODE/5") + kRoles + "\n"), 1);
    EXPECT_NE(Output::take().find("Kein offener Punkt"), std::string::npos);
    // A reference that is no live handle: result 1 without a message.
    EXPECT_EQ(run(std::string("NetFollow MODE/5 ID/PTR_12345678") + kRoles + "\n"), 1);
    // A start on a line that is no network line.
    EXPECT_EQ(run(std::string("NetFollow MODE/5 ID/") + net.ref(net.firstPoint("T")) + kRoles + "\n"), 0);
    EXPECT_NE(Output::take().find("keiner Netzleitung"), std::string::npos);
    for (const char* n : {"L1", "L2", "T"})
        EXPECT_EQ(net.attr(n, "COL"), "-") << n;
    // Station roles without a connection for the station tables: said once, and the trace runs on.
    EXPECT_EQ(net.named(trace(id("L1") + kRoles + " DBSTOPSYMBOL/999 /RESETHIGHLIGHT"), "LEITUNG"),
              "L1 L2 L3 L5 L6 L7");
    EXPECT_NE(Output::take().find("ohne DBODBC"), std::string::npos);
    trace(id("L1") + kRoles + " DBSTOPSYMBOL/999 /RESETHIGHLIGHT /SILENT");
    EXPECT_EQ(Output::take().find("ohne DBODBC"), std::string::npos);
}

TEST_F(NetFollowTest, TemplatesAreStoredCheckedAndUsed) {
    EXPECT_EQ(run("NetFollow /CHECKTEMPLATE TEMPLATENAME/Ring\n"), 0);
    EXPECT_EQ(run(std::string("NetFollow /SETTEMPLATE TEMPLATENAME/Ring") + kRoles + "\n"), 0);
    EXPECT_EQ(run("NetFollow /CHECKTEMPLATE TEMPLATENAME/ring\n"), 1);
    // A newer template of the same name wins: this one makes S1 a stop too.
    EXPECT_EQ(run(std::string("NetFollow /SETTEMPLATE TEMPLATENAME/Ring") + kRoles + " STOPSYMBOL/200\n"), 0);
    std::string text = trace("MODE/1 /TEMPLATE TEMPLATENAME/Ring" + id("F"));
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1") << text;
    EXPECT_EQ(net.named(text, "STOP"), "S1");
}

TEST_F(NetFollowTest, DepthAndDistanceLimitsEndTheWalk) {
    std::string text = trace("MAX_TRACE/1" + id("F") + kRoles);
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1");
    EXPECT_EQ(Output::take().find("Maximaltiefe"), std::string::npos) << "printed only from level 201";
    DBresetHighlight(ctx);
    text = trace("MAX_DISTANCE/150" + id("F") + kRoles);
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1 L2 L7") << text;
    // A deep limit runs on the private stack and traces the same.
    DBresetHighlight(ctx);
    EXPECT_EQ(net.named(trace("MAX_TRACE/500" + id("F") + kRoles), "LEITUNG"), "L1 L2 L3 L5 L6 L7");
}

TEST_F(NetFollowTest, PowerDirectionsPointTowardsTheSource) {
    // From L6 the trace finds the source F below L1; every line is marked with the end that faces F
    // (1 its first point, 2 its last), read off the drawing: L1 (0,0)-(100,0) faces F with its first point,
    // L2, L3 and L5 leave the side of F with their first points, L6 and L7 reach towards it with their last.
    trace("MODE/5 PWRDIRQTX/RICHTUNG" + id("L6") + kRoles);
    const std::pair<const char*, const char*> expected[] = {{"L1", "1"}, {"L2", "1"}, {"L3", "1"},
                                                            {"L5", "1"}, {"L6", "2"}, {"L7", "2"}};
    for (const auto& [line, dir] : expected)
        EXPECT_EQ(net.attr(line, "RICHTUNG"), dir) << line;
    EXPECT_EQ(net.attr("L4", "RICHTUNG"), "-");
}

TEST_F(NetFollowTest, ThePowerPathLeadsFromTheOpenSwitchBackToTheSource) {
    // S2 is a stop and a power-path element: from it the path follows the lines whose direction says the
    // power comes from their other end, L3, L2, L1 back to F; the ring and L4 are off the path.
    trace("MODE/5 PWRDIRQTX/RICHTUNG PWRPATHSYMBOL/201" + id("L6") + kRoles);
    for (const char* n : {"L1", "L2", "L3"})
        EXPECT_EQ(net.attr(n, ".pwrPath"), "1") << n;
    for (const char* n : {"L4", "L5", "L6", "L7"})
        EXPECT_EQ(net.attr(n, ".pwrPath"), "-") << n;
}

TEST_F(NetFollowTest, TwoSourcesGiveTheMultiSourceColour) {
    net.symbol("F2", 100, 100, 100);
    trace("MODE/5 PwrMultiSource/99" + id("L5") + kRoles);
    for (const char* n : {"L1", "L5", "L6", "L7"})
        EXPECT_EQ(net.attr(n, "COL"), "99") << n;
    // One source only (F2 is no source for these roles): an ordinary colour (once the colours written above
    // are gone, which the network would keep otherwise).
    DBresetHighlight(ctx);
    for (auto& [name, object] : net.objects)
        DBmodifyAttributeValue(object, "COL", nullptr, 0);
    trace("MODE/5 PwrMultiSource/99" + id("L5") +
          " LEITUNGSKEYS/1000 LEITUNGSDKY/0-65535 STOPSYMBOL/201 "
          "PWRSRCKEYS/500 PWRSRCQTX_NAME/Name PWRSRCQTX_VALUE/F PWRSRCSYMBOL/100");
    EXPECT_EQ(net.attr("L5", "COL"), "2");
}

TEST_F(NetFollowTest, MarkRingCollisionCountsASourceReachedTwice) {
    // S1 as the source: the trace reaches its knot from L1 and again from the ring's last line L7.
    const std::string roles = " LEITUNGSKEYS/1000 LEITUNGSDKY/0-65535 STOPSYMBOL/201 PWRSRCSYMBOL/200";
    trace("MODE/5 PwrMultiSource/99" + id("L1") + roles + " /RESETHIGHLIGHT");
    EXPECT_EQ(net.attr("L1", "COL"), "2") << "one source, counted once at its place";
    for (auto& [name, object] : net.objects)
        DBmodifyAttributeValue(object, "COL", nullptr, 0);
    trace("MODE/5 PwrMultiSource/99 /Mark_Ring_Collision" + id("L1") + roles);
    EXPECT_EQ(net.attr("L1", "COL"), "99");
}

TEST_F(NetFollowTest, ASubnetStopEndsTheTraceUnlessPowerComesThroughIt) {
    std::string text = trace(id("F") + kRoles + " SUBNETSTOPSYMBOL/200 PWRDIRQTX/RICHTUNG /RESETHIGHLIGHT");
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1") << text;
    EXPECT_EQ(net.named(text, "ANSCHLUSS"), "L2 L7");
    // Direction values that fail the direction test at the knot (2 at a last point, 1 at a first point) on
    // the incoming line and on the lines leaving it: the border is passed.
    DBaddInfo(net.objects.at("L1"), "RICHTUNG", "2", 2, 1);
    DBaddInfo(net.objects.at("L2"), "RICHTUNG", "1", 2, 1);
    DBaddInfo(net.objects.at("L7"), "RICHTUNG", "2", 2, 1);
    text = trace(id("F") + kRoles + " SUBNETSTOPSYMBOL/200 PWRDIRQTX/RICHTUNG /RESETHIGHLIGHT");
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1 L2 L3 L5 L6 L7") << text;
}

TEST_F(NetFollowTest, BranchesLeavingAJunctionKeepTheirKey) {
    std::string text = trace(id("F") + kRoles + " JUNCTIONSYMBOL/200");
    EXPECT_NE(text.find("LEITUNG " + net.ref(net.firstPoint("L2")) + " LEVEL/9,1.000000e+00"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("LEITUNG " + net.ref(net.firstPoint("L3")) + " LEVEL/15,1.100000e+01"),
              std::string::npos)
        << text;
}

TEST_F(NetFollowTest, LinesWithMidContactsConnectAtEveryVertex) {
    // A busbar line through (600,200), (700,200), (800,200), (900,200) with branches A1 up from (700,200) and
    // A2 up from (800,200).
    net.cable("Bus", {{600, 200}, {700, 200}, {800, 200}, {900, 200}});
    net.cable("A1", {{700, 300}, {700, 200}});
    net.cable("A2", {{800, 200}, {800, 300}});
    EXPECT_EQ(net.named(trace(id("A1") + kRoles + " /RESETHIGHLIGHT"), "LEITUNG"), "A1") << "ends only";
    std::string text = trace(id("A1") + " /MidContacts" + kRoles + " /RESETHIGHLIGHT");
    EXPECT_EQ(net.named(text, "LEITUNG"), "A1 A2 Bus") << text;
}

TEST_F(NetFollowTest, ALineShapedStopJoinsTheLinesAtAllItsVertices) {
    // A stop drawn as a line X (drawing key 50) down from S1's knot to (100,-20), where a cable Y goes on.
    net.cable("X", {{100, 0}, {100, -20}}, 1000, 50);
    net.cable("Y", {{100, -20}, {100, -100}});
    std::string text = trace(id("F") + " LEITUNGSKEYS/1000 LEITUNGSDKY/0-10 STOPDKY/50");
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1") << text;
    EXPECT_EQ(net.named(text, "STOP"), "X");
    EXPECT_EQ(net.named(text, "ANSCHLUSS"), "L2 L7 Y");
}

TEST_F(NetFollowTest, TheWorldAttributeSeparatesNetworksAtAKnotFoundOutsideTheSelectableData) {
    // W0 (world 1) ends at (1000,1000), where three lines of a segment that is not selectable begin: W1 of
    // world 1, W2 of world 2 and W3 of none. Only the search of the whole work file finds them.
    net.cable("W0", {{900, 900}, {1000, 1000}});
    DBaddInfo(net.objects.at("W0"), "WELT", "1", 2, 1);
    DBSegment* seg = DBaddSegment(ctx, 8);
    DBPlan* hidden = DBaddPlan(seg, "Verborgen", 1, 0, 0, 1000, 2000, 2000, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBPlan* keep = net.plan;
    net.plan = hidden;
    const char* worlds[3] = {"1", "2", nullptr};
    for (int i = 0; i < 3; ++i) {
        std::string n = "W" + std::to_string(i + 1);
        net.cable(n, {{1000, 1000}, {1100, 1000 + 100.0 * i}});
        if (worlds[i]) DBaddInfo(net.objects.at(n), "WELT", worlds[i], 2, 1);
    }
    net.plan = keep;
    EXPECT_EQ(net.named(trace(id("W0") + kRoles + " /RESETHIGHLIGHT"), "LEITUNG"), "W0 W1 W2 W3");
    EXPECT_EQ(net.named(trace(id("W0") + kRoles + " WORLD_QTX/WELT /RESETHIGHLIGHT"), "LEITUNG"), "W0 W1 W3");
    DBdeleteSegment(seg);
}

TEST_F(NetFollowTest, NetByAttributeColoursEachValueAsOneNetwork) {
    for (const char* n : {"L1", "L8"})
        DBaddInfo(net.objects.at(n), "STK", "A", 2, 1);
    for (const char* n : {"L2", "L3"})
        DBaddInfo(net.objects.at(n), "STK", "B", 2, 1);
    DBaddInfo(net.objects.at("T"), "STK", "A", 2, 1);
    std::vector<DBObject*> sel;
    for (const char* n : {"L1", "L2", "L3", "L8", "T"})
        sel.push_back(net.objects.at(n));
    DBselectObjectsByObjectlist(ctx, 1, sel.data(), static_cast<int>(sel.size()));
    ASSERT_EQ(run("NetByAttribute MODE/2 COLORS/30-33 LEITUNGSKEYS/1000 LEITUNGSDKY/0-65535\n"), 0)
        << Output::take();
    // L1 and L8 (not connected) form one network, L2 and L3 another; T is no network line.
    EXPECT_EQ(net.dky("L1"), net.dky("L8"));
    EXPECT_EQ(net.dky("L2"), net.dky("L3"));
    EXPECT_NE(net.dky("L1"), net.dky("L2"));
    EXPECT_GE(net.dky("L1"), 30);
    EXPECT_GE(net.dky("L2"), 30);
    EXPECT_EQ(net.dky("T"), 1);
    EXPECT_EQ(run("NetByAttribute /HELP\n"), 0);
    DBdeselectAll(ctx);
}

TEST_F(NetFollowTest, NetHierarchyRunsItsCommandForASymbolAtOneMainLineEnd) {
    // A peripheral symbol P1 at the end of L8, P2 where L5 and L6 meet, P3 on the middle vertex of a main
    // line M.
    net.symbol("P1", 400, 600, 500);
    net.symbol("P2", 400, 200, 100);
    net.cable("M", {{700, 0}, {800, 0}, {900, 0}}, 3000);
    net.symbol("P3", 400, 800, 0);
    std::vector<DBObject*> sel;
    for (const char* n : {"P1", "P2", "P3"})
        sel.push_back(net.objects.at(n));
    DBselectObjectsByObjectlist(ctx, 1, sel.data(), static_cast<int>(sel.size()));
    DBsetVariableText(ctx, "Zaehler", "", 0);
    ASSERT_EQ(run("NetHierarchy PERISYMSYMBOL/400 MAINLINEKEYS/1000,3000 MAINLINEDKY/0-10 "
                  "\"CMDMAIN2PERI/Echo Hauptleitung\"\n"),
              0);
    std::string out = Output::take();
    // P1 touches one main-line end (L8) and runs the command; P2 touches two ends; P3 lies inside M. The
    // command changes nothing, so every pass finds P1 again, up to the limit of 1001 passes.
    int runs = 0;
    for (std::size_t at = out.find("Hauptleitung"); at != std::string::npos;
         at = out.find("Hauptleitung", at + 1))
        ++runs;
    EXPECT_EQ(runs, 1001) << out.substr(0, 300);
    EXPECT_EQ(DBgetOpenPoint(ctx), DBlastPointOfString(DBfirstStringElementOfObject(net.objects.at("L8"))));
    DBdeselectAll(ctx);
}

TEST_F(NetFollowTest, DifferentColourIndicesOnOneNetworkAreReportedAsConflicts) {
    DBaddInfo(net.objects.at("L2"), "STK", "3", 2, 1);
    DBaddInfo(net.objects.at("L5"), "STK", "4", 2, 1);
    std::string text = trace("MODE/4" + id("F") + kRoles + " /RESETHIGHLIGHT");
    std::string out = Output::take();
    // The heading once, then the first number on the first line that carries it and the other on its line.
    auto lineWith = [&](const std::string& what) {
        std::size_t at = out.find(what);
        if (at == std::string::npos) return std::string("-");
        std::size_t begin = out.rfind('\n', at) + 1;
        std::size_t ptr = out.find("PTR_", begin);
        if (ptr > at) return std::string("no element");
        std::string ref = out.substr(ptr, out.find(' ', ptr) - ptr);
        return net.names.count(ref) ? net.names.at(ref) : ref;
    };
    EXPECT_NE(out.find("Farbkonflikte mit benachbarten Netzen:"), std::string::npos) << out;
    EXPECT_EQ(lineWith("Farbindex 3"), "L2") << out;
    EXPECT_EQ(lineWith("Farbindex 4"), "L5") << out;
    // The later number replaces the index the user exit is given.
    std::istringstream words(text);
    std::string command, index;
    words >> command >> index;
    EXPECT_EQ(command + " " + index, "Echo 4") << text;
    text = trace("MODE/4 /SILENT" + id("F") + kRoles + " /RESETHIGHLIGHT");
    EXPECT_EQ(Output::take().find("Farbindex"), std::string::npos);
    EXPECT_EQ(net.named(text, "LEITUNG"), "L1 L2 L3 L5 L6 L7") << "the same trace, only quiet";
    // With DEBUG the conflicting line's object is shown until the user answers with one line.
    // (Lines pushed later are read first.)
    for (const char* line : {"danach\n", "weiter\n"})
        ASSERT_EQ(IOpushInputToCMD(DBgetIOpipes(ctx), IOstringToCmd(line)), 0);
    text = trace("MODE/4 /DEBUG" + id("F") + kRoles + " /RESETHIGHLIGHT");
    EXPECT_NE(Output::take().find("Farbindex 4"), std::string::npos);
    char buffer[100] = {};
    ASSERT_GT(IOgetText(ctx, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "danach") << "the trace read exactly one line";
    EXPECT_EQ(DBreturnHighlight(net.objects.at("L5")), 0);
    Output::take();
}

} // namespace
