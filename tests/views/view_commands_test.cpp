// The view commands run as scripts in one session: the view is read back through the core's view
// parameters and the display log.
#include <cmath>

#include "fixture.h"

using namespace testing_session;
using namespace views_test;

namespace {

// Drives the view commands with script lines and checks what they leave behind: the window, the
// display objects, the log and the stored display settings. A window is kept as centre and half
// extents, so "SetWindow 0 0 2 2" reads back as 1 1 1 1; view() fetches it from the core and
// expectView() compares it. The tests share one session, so the fixture's SetUp brings window,
// selection, open object and log to a known start, and tests that add plans delete them again
// before they end.
struct ViewState {
    double cx, cy, hw, hh;
};

// Parameter 1 yields the centre and parameter 3 the half extents. The default -2 is the view that
// SetWindow changes when no VIEW/ is given. v starts zeroed, so a value the core does not write
// compares as 0.
ViewState view(WorkFile* ctx, int number = -2) {
    ViewState v{};
    DBgetViewParameter(ctx, number, 1, &v.cx, &v.cy, nullptr, 0);
    DBgetViewParameter(ctx, number, 3, &v.hw, &v.hh, nullptr, 0);
    return v;
}

// EXPECT rather than ASSERT, so one call can report up to four differences and a table loop still
// reaches its later cases; "what" tells which case failed.
void expectView(const ViewState& v, double cx, double cy, double hw, double hh, const std::string& what) {
    EXPECT_NEAR(v.cx, cx, 1e-9) << what;
    EXPECT_NEAR(v.cy, cy, 1e-9) << what;
    EXPECT_NEAR(v.hw, hw, 1e-9) << what;
    EXPECT_NEAR(v.hh, hh, 1e-9) << what;
}

class Views : public SessionTest {
  protected:
    void SetUp() override {
        // Must come first: it sets ctx, which the calls below need, and drops console output
        // captured earlier.
        SessionTest::SetUp();
        DBclearDisplayObjects(ctx);
        DBdeselectAll(ctx);
        DBsetOpen(ctx, nullptr);
        DBsetDatabaseOffset(ctx, 0, 0, 0);
        // Gives the window 1 1 1 1 that the tests expect to find again after a refused or
        // cancelled command.
        run("SetWindow 0 0 2 2");
        // Reading the log with 1 also empties it, so a test counts just the lines of its own
        // commands, without those of the SetWindow above. The returned text belongs to the caller,
        // hence the Free.
        Free(DBdisplayLogText(ctx, 1));
    }
    // Counts the objects in segment 65535, which holds the display objects. A segment that does
    // not exist counts as 0.
    int displayObjects() {
        int n = 0;
        if (DBSegment* s = DBsegmentFromID(ctx, 65535))
            for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
                ++n;
        return n;
    }
};

} // namespace

// The corners may come in either order: 10 20 and 0 5 span x 0 to 10 and y 5 to 20, so centre 5,
// 12.5 and half extents 5, 7.5. A fifth number is a margin added on each side: 100 by 50 with 10
// gives half extents 50 + 10 and 25 + 10. Three numbers, a number starting with a point and a word
// are refused with 1.
TEST_F(Views, SetWindowByNumbers) {
    struct Case {
        const char* line;
        CommandResult result;
        ViewState after;
    } cases[] = {
        {"SetWindow 10 20 0 5", 0, {5, 12.5, 5, 7.5}},
        {"SetWindow 0 5 10 20", 0, {5, 12.5, 5, 7.5}},
        {"SetWindow 0 0 100 50 10", 0, {50, 25, 60, 35}},
        {"SetWindow -4 -2 4 2 /RAW", 0, {0, 0, 4, 2}},
        // Refused: the view keeps the window of the fixture.
        {"SetWindow 0 0 10", 1, {1, 1, 1, 1}},
        {"SetWindow .5 0 10 10", 1, {1, 1, 1, 1}},
        {"SetWindow 0 0 x 10", 1, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        // Starts each case from the same window; otherwise a refused line would be compared with
        // the window of the case before it.
        run("SetWindow 0 0 2 2");
        EXPECT_EQ(run(c.line), c.result) << c.line;
        ViewState v = view(ctx);
        expectView(v, c.after.cx, c.after.cy, c.after.hw, c.after.hh, c.line);
    }
    // A refused call shows the help text.
    Output::take();
    run("SetWindow 1 2 3");
    EXPECT_NE(Output::take().find("SetWindow"), std::string::npos);
}

TEST_F(Views, SetWindowByPointsAndCancel) {
    // The two #P lines answer the command's prompts for the corners.
    EXPECT_EQ(run("SetWindow\n#P 0 0\n#P 10 20\n"), 0);
    expectView(view(ctx), 5, 10, 5, 10, "two points");
    EXPECT_EQ(displayObjects(), 0) << "the corner markers are removed";

    run("SetWindow 0 0 2 2");
    Output::take();
    // The empty line after the first point cancels the command, at a moment when one corner is
    // already given; the marker count further down shows that nothing of it stays on display.
    EXPECT_EQ(run("SetWindow\n#P 3 3\n\n"), 1);
    EXPECT_NE(Output::take().find("Abbruch"), std::string::npos);
    expectView(view(ctx), 1, 1, 1, 1, "cancelled");
    EXPECT_EQ(displayObjects(), 0);
}

// The window is the extent of the objects plus a margin. Box a spans 0 to 10 and 0 to 4, so centre
// 5, 2 and half extents 5 + 1 and 2 + 1 with the default margin.
TEST_F(Views, SetWindowOpenAndSelection) {
    DBPlan* plan = makePlan(ctx, 5, "Fenster");
    DBObject* a = makeBox(plan, 0, 0, 10, 4);
    DBObject* b = makeBox(plan, 20, 10, 30, 12);

    EXPECT_EQ(run("SetWindow /OPEN"), 1) << "no open object";
    DBsetOpen(ctx, a);
    EXPECT_EQ(run("SetWindow /OPEN"), 0);
    expectView(view(ctx), 5, 2, 6, 3, "default margin 1");
    EXPECT_EQ(run("SetWindow /OPEN 0"), 0);
    expectView(view(ctx), 5, 2, 5, 2, "margin 0");

    run("SetWindow 0 0 2 2");
    Output::take();
    EXPECT_EQ(run("SetWindow /SEL"), 1);
    // The expected message is fetched from the core instead of being spelled out, so the check
    // does not depend on its wording.
    char* empty = SYSmessageString("WDI", 4, 1);
    EXPECT_NE(Output::take().find(empty), std::string::npos);
    Free(empty);
    expectView(view(ctx), 1, 1, 1, 1, "empty selection");

    DBObject* both[2] = {a, b};
    DBselectObjectsByObjectlist(ctx, 1, both, 2);
    EXPECT_EQ(run("SetWindow /SEL 2 VIEW/7"), 0);
    // Both boxes together span 0 to 30 and 0 to 12: centre 15, 6, and half extents 15 + 2 and 6 +
    // 2.
    expectView(view(ctx, 7), 15, 6, 17, 8, "selection with margin 2 in view 7");
    DBdeleteObjectReal(a);
    DBdeleteObjectReal(b);
    DBdeletePlan(plan);
}

TEST_F(Views, SetFullRangeForms) {
    DBPlan* plan = makePlan(ctx, 5, "Voll");
    PlanSettings ps{};
    // Filled from the plan first, so the fields not set below keep the plan's own values.
    DBreturnPlanSettings(plan, &ps);
    ps.xmin = 100, ps.ymin = 200, ps.xmax = 300, ps.ymax = 260, ps.flags |= 0x04;
    DBmodifyPlanSettings(plan, PLM_EXTENT | PLM_FLAGS, &ps);

    // The centre is in work-file coordinates whatever the database offset; only the display
    // transformation gets the offset taken off.
    DBsetDatabaseOffset(ctx, 50, 60, 0);
    EXPECT_EQ(run("SetFullRange"), 0);
    expectView(view(ctx), 200, 230, 100, 30, "default form");
    auto tr = logLines(ctx, "transformation");
    ASSERT_EQ(tr.size(), 1u);
    // Centre 200, 230 less the offset 50, 60 gives 150, 170; the half extents 100 and 30 are not
    // shifted.
    EXPECT_EQ(tr[0], "transformation -2 150.000000 170.000000 100.000000 30.000000");

    // Excluding segment 5 leaves no extent.
    Output::take();
    EXPECT_EQ(run("SetFullRange EXCLUDE/5"), 1);
    EXPECT_FALSE(Output::take().empty());
    EXPECT_EQ(run("SetFullRange EXCLUDE/5 /SILENT"), 1);
    EXPECT_TRUE(Output::take().empty());

    // SMART: a record of three numbers falls back to the plans, four numbers are taken.
    DBSegment* seg = DBsegmentFromID(ctx, 5);
    // The length counts the terminating zero: five characters and one more.
    DBInfoRecord* rec = DBaddInformationRecord(seg, "EXTENT", "1 2 3", 6);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(run("SetFullRange /SMART"), 0);
    expectView(view(ctx), 200, 230, 100, 30, "three numbers");
    // Has to go before the second record of the same name is added, so that /SMART finds the one
    // with four numbers.
    DBdeleteInformationRecord(seg, rec);
    DBaddInformationRecord(seg, "EXTENT", "0 0 40 20", 10);
    EXPECT_EQ(run("SetFullRange /SMART /FIX"), 0);
    expectView(view(ctx), 20, 10, 20, 10, "stored extent");
    double a = 0, b = 0;
    // With /FIX, parameters 4 and 5 carry 20 and 10 as well. The stored extent starts at 0, 0, so
    // its centre and its half extents are the same numbers.
    DBgetViewParameter(ctx, -2, 4, &a, &b, nullptr, 0);
    EXPECT_DOUBLE_EQ(a, 20);
    EXPECT_DOUBLE_EQ(b, 10);
    DBgetViewParameter(ctx, -2, 5, &a, &b, nullptr, 0);
    EXPECT_DOUBLE_EQ(a, 20);
    EXPECT_DOUBLE_EQ(b, 10);
    DBdeleteInformationRecord(seg, DBfindInformationRecord(seg, "EXTENT"));

    // OVERVIEW does not move the view.
    run("SetWindow 0 0 2 2");
    EXPECT_EQ(run("SetFullRange /OVERVIEW FACTOR/0"), 0);
    expectView(view(ctx), 1, 1, 1, 1, "overview");
    DBsetDatabaseOffset(ctx, 0, 0, 0);
    DBdeletePlan(plan);
    Output::take();
    // The plan is deleted by now, so the command fails for lack of a plan and not because of the
    // excluded number.
    EXPECT_EQ(run("SetFullRange EXCLUDE/999"), 1) << "no selectable plan left";
}

// The start is centre 10, 5 with half extents 10, 5. ZoomOut 0 acts like factor 2. PageUp moves by
// 0.8 of the full height, 8 of 10, so 5 becomes 13. MoveRelative 1 with the point 0, 0 moves the
// centre away from it by their whole distance, from 10, 5 to 20, 10; with CX/ alone the view
// stays.
TEST_F(Views, ZoomCommands) {
    run("SetWindow 0 0 20 10");
    struct Case {
        const char* script;
        CommandResult result;
        ViewState after;
    } cases[] = {
        {"ZoomOut 0", 0, {10, 5, 20, 10}},
        {"ZoomOut 4", 0, {10, 5, 40, 20}},
        {"ZoomOut 2 CX/0 CY/0 WNR/-2", 0, {5, 2.5, 20, 10}},
        {"ZoomOut -1", 1, {10, 5, 10, 5}},
        {"ZoomFactor\n0.5\n#P 3 4\n", 0, {3, 4, 5, 2.5}},
        {"ZoomFactor\nabc\n#P 3 4\n", 1, {10, 5, 10, 5}},
        {"ZoomFactor\n2\n\n", 1, {10, 5, 10, 5}},
        {"PageRight\nPageRight\nPageLeft\nPageLeft", 0, {10, 5, 10, 5}},
        {"PageUp", 0, {10, 13, 10, 5}},
        {"PageDown", 0, {10, -3, 10, 5}},
        {"MoveRelative 0 CX/1 CY/1 WNR/-2", 0, {10, 5, 10, 5}},
        {"MoveRelative 1 CX/0 CY/0 WNR/-2", 0, {20, 10, 10, 5}},
        {"MoveRelative 1 CX/0", 0, {10, 5, 10, 5}},
    };
    for (const auto& c : cases) {
        run("SetWindow 0 0 20 10");
        EXPECT_EQ(run(c.script), c.result) << c.script;
        expectView(view(ctx), c.after.cx, c.after.cy, c.after.hw, c.after.hh, c.script);
    }
    // Every command that changed the view asked for its redraw.
    run("SetWindow 0 0 20 10");
    // Drops the redraws of the table and of the SetWindow above, so the one line counted comes
    // from ZoomOut.
    Free(DBdisplayLogText(ctx, 1));
    run("ZoomOut 2");
    EXPECT_EQ(logLines(ctx, "redraw").size(), 1u);
}

TEST_F(Views, ZoomAbsolutAndZoomToObject) {
    // Parameter 11 sets the size the scale is applied to: 0.4 by 0.3 at 500 gives 200 by 150, so
    // half extents 100 and 75; at 1000 they double.
    DBsetViewParameter(ctx, -2, 11, 0.4, 0.3, nullptr, 0);
    DBsetViewParameter(ctx, -2, 8, 1, 0, nullptr, 0);
    EXPECT_EQ(run("ZoomAbsolut\n500\n#P 10 20\n"), 0);
    expectView(view(ctx), 10, 20, 100, 75, "scale 500");
    EXPECT_EQ(run("ZoomAbsolut /NOMOVE\n1000\n\n"), 0);
    expectView(view(ctx), 10, 20, 200, 150, "kept centre");
    // Without /NOMOVE an empty line in place of the point cancels the command, where the call
    // before kept the centre.
    EXPECT_EQ(run("ZoomAbsolut\n1000\n\n"), 1);
    EXPECT_EQ(run("ZoomAbsolut\n\n"), 1);
    expectView(view(ctx), 10, 20, 200, 150, "unchanged");
    // The view outlives this test, so the small size set for the scale checks is replaced.
    DBsetViewParameter(ctx, -2, 11, 800, 600, nullptr, 0);
    DBsetViewParameter(ctx, -2, 8, 0.00025, 0, nullptr, 0);

    DBPlan* plan = makePlan(ctx, 5, "Zoom");
    DBObject* o = makeBox(plan, 0, 0, 10, 4);
    EXPECT_EQ(run("ZoomToObject"), 1);
    DBsetOpen(ctx, o);
    // This variable is the margin of ZoomToObject: half extents 5 + 5 and 2 + 5. It lives in the
    // shared session too, so it is set to 1 afterwards.
    DBsetVariableText(ctx, "SYSTEM.Umgebung", "5", 8);
    EXPECT_EQ(run("ZoomToObject"), 0);
    expectView(view(ctx), 5, 2, 10, 7, "margin 5");
    DBsetVariableText(ctx, "SYSTEM.Umgebung", "1", 8);
    DBsetOpen(ctx, nullptr);
    DBdeletePlan(plan);
}

TEST_F(Views, DrawViewFramesKeepsOneBand) {
    run("SetWindow 0 0 800 600");
    DBObject* other = DBnewDisplayObject(ctx);
    // Differs from the command's own mark just in letter case, so it shows that the clean-up
    // compares the names exactly. The length 10 includes the terminating zero.
    DBaddInfo(other, "ART", "viewframe", 10, 1);
    ASSERT_EQ(displayObjects(), 1);
    EXPECT_EQ(run("DrawViewFrames"), 0);
    // The second run must replace the objects of the first; if it added to them, the counts below
    // would double.
    EXPECT_EQ(run("DrawViewFrames"), 0);
    int frames = 0, points = 0;
    DBSegment* s = DBsegmentFromID(ctx, 65535);
    ASSERT_NE(s, nullptr);
    for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o)) {
        if (o == other) continue;
        ++frames;
        for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str))
            for (DBPoint* p = DBfirstPointOfString(str); p; p = DBnextPointOfString(p))
                ++points;
    }
    EXPECT_EQ(frames, 3) << "one band of three strings";
    EXPECT_EQ(points, 45) << "nine rectangles of five points";
    EXPECT_EQ(displayObjects(), 4) << "the frame in other letter case stays";
    // The log was not read between the two runs, so it covers both.
    EXPECT_EQ(logLines(ctx, "string 6 0000ff").size(), 2u);
}

TEST_F(Views, DisplaySettingsWriteAndRead) {
    // A line of the settings files: table 2, layer 7 (selected).
    EXPECT_EQ(run("_DisplaySettings 2 7 0 1 ff0000 0 3 0 0 0 0"), 0) << Output::take();
    // A setting is stored at the layer number plus the start of its block, so the colour of layer
    // 7 is at 135. The colour word is read as hexadecimal, the others here as plain numbers.
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 128, 2), 0xff0000);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 96, 2), 1);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 64, 2), 3);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 0, 2), 0);

    // runText() writes a number result with "#", so "16711680", which is 0xff0000, can only have
    // come as a text. The colour wins when /pen is given too, and layer names match in either
    // letter case.
    struct Case {
        const char* line;
        std::string result;
    } cases[] = {
        {"GetDisplaySettings layer/selected /pen", "#3"},
        {"GetDisplaySettings layer/SELECTED /modifycolor", "#1"},
        // The colour does not fit a small number: it comes as a text.
        {"GetDisplaySettings layer/selected /color", "16711680"},
        {"GetDisplaySettings layer/selected /pen /color", "16711680"},
        {"GetDisplaySettings layer/selected /pen table/0", "#0"},
        {"GetDisplaySettings layer/nolayer /pen", "#0"},
        {"GetDisplaySettings /pen", "#0"},
        {"GetDisplaySettings layer/selected", "#0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runText(c.line), c.result) << c.line;
    // Earlier refused calls may have printed the same message, so the output is emptied and the
    // call for table 0 repeated alone.
    Output::take();
    runText("GetDisplaySettings layer/selected /pen table/0");
    char* refused = SYSmessageString("GetDisplaySettings", 2, 1);
    EXPECT_NE(Output::take().find(refused), std::string::npos);
    Free(refused);

    // Empty values leave their parameter; SET with a table switch; table 0 is accepted here.
    EXPECT_EQ(run("_DisplaySettings SET 7 \"\" \"\" \"\" \"\" 9 \"\" \"\" \"\" \"\" TABLE/0"), 0);
    // The 9 goes to table 0 alone; table 2 still has the 3 written at the start.
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 64, 0), 9);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 64, 2), 3);
    EXPECT_EQ(run("_DisplaySettings 2 7 \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\""), 0);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 128, 2), 0xff0000);
    // Width values when more than eleven words are given.
    EXPECT_EQ(run("_DisplaySettings 2 3 0 0 0 0 0 0 0 0 0 1 25"), 0);
    // The twelfth and thirteenth words, 1 and 25, land in the blocks at 288 and 320.
    EXPECT_EQ(DBgetParameterValueLong(ctx, 3 + 288, 2), 1);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 3 + 320, 2), 25);

    // Layer 17, table 12, too few words and a colour that is not hexadecimal are refused. An
    // unknown first word gives 0, yet it must not write either. Several lines carry pen 4 and
    // colour ff, so even a partial write would show in the checks after the loop.
    struct Bad {
        const char* line;
        CommandResult result;
    } bad[] = {
        {"_DisplaySettings", 1},
        {"_DisplaySettings FILL 17", 1},
        {"_DisplaySettings FILL 0", 1},
        {"_DisplaySettings FILL", 1},
        {"_DisplaySettings 2 17 0 1 ff0000 0 3 0 0 0 0", 1},
        {"_DisplaySettings 2 7 0 1 ff0000", 1},
        {"_DisplaySettings 2 7 0 1 zz 4 4 0 0 0 0", 1},
        {"_DisplaySettings 12 7 0 1 ff 4 4 0 0 0 0", 1},
        {"_DisplaySettings OTHER 7 0 1 ff 4 4 0 0 0 0", 0},
    };
    for (const auto& b : bad)
        EXPECT_EQ(run(b.line), b.result) << b.line;
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 128, 2), 0xff0000) << "a bad call changes nothing";
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 64, 2), 3);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 512, 2), 0) << "FILL 17 set no flags";

    // Index 512 was just read as 0, so the 1 found there now comes from this call.
    EXPECT_EQ(run("_DisplaySettings FILL 7"), 0);
    for (int index : {512, 514, 515, 520})
        EXPECT_EQ(DBgetParameterValueLong(ctx, index, 2), 1) << index;
}
