// LoadArea and PlanBorders over layers of a plan register: which plans a range loads, the "EXTENT" record
// that spares a second load, the display transformation, and the refusals of bad input.
#include "fixture.h"

using namespace auskunft_test;

namespace {

// Four plans chosen for their positions: a gap of 50 lies between West and Mitte, Mitte and Rand
// share just the corner (250, 100), and Fern is far from the others. Tests that add plans rely on
// these gaps to predict what a range meets.
class LoadArea : public EnquirySession {
  protected:
    void SetUp() override {
        EnquirySession::SetUp();
        ruzPlans({{"West", 0, 0, 100, 100},
                  {"Mitte", 150, 0, 250, 100},
                  {"Rand", 250, 100, 300, 150},
                  {"Fern", 1000, 1000, 1100, 1100}});
        // Reading the log empties it, so a test sees only the transformations its own commands
        // cause.
        transformations();
    }
};

TEST_F(LoadArea, LoadsExactlyThePlansThatMeetTheRange) {
    EXPECT_EQ(run("LoadArea 150 50 50 250 60 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "Mitte West") << "Rand only touches the corner (250, 100) from above: out";
    // The record holds the requested range, not the extent of the plans that were loaded.
    EXPECT_EQ(extentRecord(150), "50.000000 50.000000 250.000000 60.000000");
    EXPECT_TRUE(DBsegmentIsSelectable(DBsegmentFromID(ctx, 150)));
    // Centre and half size of the loaded plans, not of the range: West and Mitte together span 0
    // to 250 by 0 to 100, which gives centre (125, 50) and half sizes 125 and 50.
    EXPECT_EQ(transformations(), "transformation -2 125.000000 50.000000 125.000000 50.000000\n");
    // A range that touches a plan's edge meets it.
    EXPECT_EQ(run("LoadArea 150 250 100 260 100 FORMAT/PV\n"), 0);
    // The second range reaches x = 260 and so leaves the stored one, which forces a new read. It
    // has no height and meets Rand in its corner. The plans of the first load stay.
    EXPECT_EQ(loaded(150), "Mitte Rand West");
}

TEST_F(LoadArea, SwapsInvertedCornersAndKeepsTheirValues) {
    // Both axes are inverted here, and they are swapped one by one: x 260 and 40 become 40 and
    // 260, y 60.5 and -3.25 become -3.25 and 60.5.
    EXPECT_EQ(run("LoadArea 150 260 60.5 40 -3.25 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "Mitte West");
    EXPECT_EQ(extentRecord(150), "40.000000 -3.250000 260.000000 60.500000");
}

TEST_F(LoadArea, ARequestInsideTheStoredRangeReadsNothingUntilUnload) {
    // Mitte begins at x = 150, so the range up to 120 holds West alone, and its record then covers
    // the request for 5 to 110 below.
    ASSERT_EQ(run("LoadArea 150 0 0 120 120 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "West");
    // A plan entered later inside the range is not seen while the range counts as loaded.
    ruzPlans({{"Neu", 10, 10, 20, 20}});
    // Switched off by hand so that the check below proves the shortcut itself makes the segment
    // selectable, even though it reads nothing.
    DBmodifySegmentSelectability(DBsegmentFromID(ctx, 150), 0);
    EXPECT_EQ(run("LoadArea 150 5 5 110 110 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "West");
    EXPECT_TRUE(DBsegmentIsSelectable(DBsegmentFromID(ctx, 150))) << "the covered layer is made selectable";
    // Unloading removes the record together with the plans. If the record stayed, the next request
    // would count as covered and leave the segment empty.
    EXPECT_EQ(run("LoadArea 150 /UNLOAD\n"), 0);
    EXPECT_EQ(loaded(150), "");
    EXPECT_EQ(extentRecord(150), "-");
    // The same request as before the unload now reads the layer again and finds the plan entered
    // in between.
    EXPECT_EQ(run("LoadArea 150 5 5 110 110 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "Neu West");
}

TEST_F(LoadArea, PlansAlreadyLoadedAreNotReadAgain) {
    ASSERT_EQ(run("LoadArea 150 0 0 10 10 FORMAT/PV\n"), 0);
    DBPlan* west = DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "West");
    ASSERT_NE(west, nullptr);
    int16_t key = 99;
    DBaddObject(west, &key, 1); // a change the user made must survive the next load
    // The range goes beyond the stored 0 to 10, so this is a real second load that meets West
    // again, not the shortcut for a covered range.
    EXPECT_EQ(run("LoadArea 150 0 0 200 50 FORMAT/PV\n"), 0) << "no failure for the plan that is there";
    EXPECT_EQ(loaded(150), "Mitte West");
    // The same address shows that West was neither replaced nor read a second time.
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "West"), west);
    int objects = 0;
    for (DBObject* o = DBfirstObjectOfPlan(west); o; o = DBnextObjectOfPlan(o))
        ++objects;
    // The line from the file and the object added above.
    EXPECT_EQ(objects, 2);
}

TEST_F(LoadArea, OversizeStoresTheWidenedRangeAndTestsTheRequestedOne) {
    EXPECT_EQ(run("LoadArea 150 0 0 10 10 FORMAT/PV /OVERSIZE\n"), 0);
    // The range grows on every side by half its size: 10 / 2 = 5 turns 0 to 10 into -5 to 15.
    EXPECT_EQ(extentRecord(150), "-5.000000 -5.000000 15.000000 15.000000");
    ruzPlans({{"Innen", -4, -4, -3, -3}});
    // The request -4 to 14 fits into the stored -5 to 15. Widened first, it would be -13 to 23,
    // would not fit, and Innen would be loaded.
    EXPECT_EQ(run("LoadArea 150 -4 -4 14 14 FORMAT/PV /OVERSIZE\n"), 0);
    EXPECT_EQ(loaded(150), "West") << "inside the stored range: nothing read";
}

TEST_F(LoadArea, AFileThatFailsIsReportedTheOthersLoadAndTheRangeIsTriedAgain) {
    // Only the file is overwritten. The register row keeps its extent of 150 to 250, so the range
    // still selects the plan and the reader meets the broken text.
    ruzFile("Mitte", "Begin Plan\n Name=\"Mitte\"\nBegin Wolke\n");
    EXPECT_EQ(run("LoadArea 150 0 0 300 150 FORMAT/PV\n"), 1) << "one file failed";
    std::string out = Output::take();
    EXPECT_NE(out.find("Mitte"), std::string::npos) << out;
    EXPECT_NE(out.find("kann nicht gelesen werden"), std::string::npos) << out;
    EXPECT_EQ(loaded(150), "Rand West");
    EXPECT_EQ(extentRecord(150), "-") << "an incomplete range is not recorded";
    ruzFile("Mitte", ruzPlan("Mitte", 150, 0, 250, 100));
    // With no record stored the request is not covered, so the layer is gone through again and the
    // missing plan joins the two already loaded.
    EXPECT_EQ(run("LoadArea 150 0 0 300 150 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "Mitte Rand West");
    EXPECT_EQ(extentRecord(150), "0.000000 0.000000 300.000000 150.000000");
}

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores as GoogleTest requires. The line is a complete command with its line end.
struct BadRange {
    const char* name;
    const char* line;
};
// Deriving from LoadArea gives the refused ranges the same four plans, so an empty segment
// afterwards means that nothing was loaded and not that nothing was there.
class LoadAreaBadRange : public LoadArea, public ::testing::WithParamInterface<BadRange> {};

// Neither a plan nor an EXTENT record may remain. A record left by a refused range could make a
// later, valid request count as loaded.
TEST_P(LoadAreaBadRange, IsRefusedWithAMessageAndLoadsNothing) {
    EXPECT_EQ(run(GetParam().line), 1);
    EXPECT_NE(Output::take().find("Bereich ungültig"), std::string::npos);
    EXPECT_EQ(loaded(150), "");
    EXPECT_EQ(extentRecord(150), "-");
}
INSTANTIATE_TEST_SUITE_P(Ranges, LoadAreaBadRange,
                         ::testing::Values(BadRange{"NotANumber", "LoadArea 150 nan 0 10 10 FORMAT/PV\n"},
                                           BadRange{"Infinite", "LoadArea 150 0 0 inf 10 FORMAT/PV\n"},
                                           BadRange{"Text", "LoadArea 150 0 0 10 zehn FORMAT/PV\n"},
                                           BadRange{"TooFewValues", "LoadArea 150, 0 0 10 FORMAT/PV\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadArea, UnknownFormatOrMissingDirectoryIsReported) {
    // An unknown format is reported but still gives 0, while a directory that isn't found gives 1.
    // A caller can't rely on the return value alone.
    EXPECT_EQ(run("LoadArea 150 0 0 10 10 FORMAT/NIX\n"), 0);
    EXPECT_NE(Output::take().find("Format NIX hat keine Leseprozedur"), std::string::npos);
    EXPECT_EQ(run("LoadArea 777 0 0 10 10 FORMAT/PV\n"), 1);
    EXPECT_NE(Output::take().find("nicht gefunden"), std::string::npos);
    EXPECT_EQ(loaded(150), "");
}

TEST_F(LoadArea, SecondLayerOfAListTakesTheLastFormatAndItsOwnFilter) {
    shpPlan("Ost", 100, 0, 200, 50);
    shpPlan("Nord", 0, 500, 50, 600);
    // The segment is created before the load because the filter is kept as an information record
    // on it.
    DBSegment* ruz = DBaddSegment(ctx, 150);
    // The leading "^" with brackets negates the pattern, and "*MITTE*" matches "Mitte" without
    // regard to case. The size passed below includes the closing zero.
    const char filter[] = "^(*MITTE*)";
    ASSERT_NE(DBaddInformationRecord(ruz, "FILTER", filter, sizeof filter), nullptr);
    // Rand is in, as its lower edge at y = 100 touches the range. Nord begins at y = 500 and stays
    // out.
    EXPECT_EQ(run("LoadArea 150,151 0 0 300 100 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "Rand West") << "the negated filter leaves Mitte out";
    EXPECT_EQ(loaded(151), "Ost.shp") << "no filter on the second layer";
    // The shapefile's plan carries the file's extension in its name; it is still the plan of that file.
    ASSERT_EQ(
        run("LoadArea 151 /UNLOAD\nLoadArea 151 0 0 300 100 FORMAT/PV\nLoadArea 151 0 0 300 700 FORMAT/PV\n"),
        0);
    // The last command goes beyond the stored range and reads the directory again. Ost is
    // recognised as loaded despite its ".shp" and appears once, and Nord is added.
    EXPECT_EQ(loaded(151), "Nord.shp Ost.shp");
}

TEST_F(LoadArea, APointOfALoadedElementLoadsNothing) {
    ASSERT_EQ(run("LoadArea 150 0 0 10 10 FORMAT/PV\n"), 0);
    DBPlan* west = DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "West");
    // The reference points to a single point inside West, given in the place where the four range
    // values would stand.
    DBPoint* p = DBfirstPointOfString(DBfirstStringElementOfObject(DBfirstObjectOfPlan(west)));
    char ref[40];
    SYSformatObjectRef(p, ref);
    EXPECT_EQ(run(std::string("LoadArea 150 ") + ref + " FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "West");
    // A null reference is accepted in the same way: no error and no further plan.
    EXPECT_EQ(run("LoadArea 150 PTR_0 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "West");
}

TEST_F(LoadArea, PlanBordersBecomeObjectsOfTheOpenPlanOrDisplayGraphics) {
    DBSegment* seg = DBaddSegment(ctx, 300);
    DBPlan* open = DBaddPlan(seg, "Rahmen", 1, 0, 0, 1000, 10, 10, "", 1, 0, 0, 3, "", 0.001);
    // The open plan decides where the borders go: with one they become its objects, without one
    // they become display graphics.
    DBsetOpenPlan(ctx, open);
    EXPECT_EQ(run("PlanBorders 150 FORMAT/PV\n"), 0);
    std::string counts;
    int objects = 0;
    for (DBObject* o = DBfirstObjectOfPlan(open); o; o = DBnextObjectOfPlan(o), ++objects) {
        char* cnt = DBreturnAttributeValue(o, "CNT");
        counts += cnt ? cnt : "?";
        Free(cnt);
        DBString* s = DBfirstStringElementOfObject(o);
        int points = 0;
        for (DBPoint* p = s ? DBfirstPointOfString(s) : nullptr; p; p = DBnextPointOfString(p))
            ++points;
        // A closed rectangle: four corners and the first one again.
        EXPECT_EQ(points, 5);
    }
    EXPECT_EQ(objects, 4) << "one border per file";
    EXPECT_EQ(loaded(150), "") << "borders load nothing";
    // The open plan is reset before its segment is deleted, so the context doesn't keep a pointer
    // to a deleted plan. It also sets up the second case, the run without an open plan.
    DBsetOpenPlan(ctx, nullptr);
    DBdeleteSegment(seg);
    EXPECT_EQ(run("PlanBorders 150 FORMAT/PV\n"), 0);
    DBObject* shown = nullptr;
    // The display graphics are kept in segment 65535, and the loop ends with the last object
    // there.
    DBSegment* display = DBsegmentFromID(ctx, 65535);
    for (DBObject* o = display ? DBfirstObjectOfSegment(display) : nullptr; o; o = DBnextObjectOfSegment(o))
        shown = o;
    ASSERT_NE(shown, nullptr);
    int points = 0;
    for (DBPoint* p = DBfirstPointOfString(DBfirstStringElementOfObject(shown)); p;
         p = DBnextPointOfString(p))
        ++points;
    // Four borders of five points each.
    EXPECT_EQ(points, 20) << "the four rectangles in one display string";
}

TEST_F(LoadArea, DisplayTransformationFollowsTheSelectablePlansAndTheOffset) {
    // The offset is taken off the centre and leaves the half sizes alone. Fern spans 1000 to 1100
    // on both axes, so its centre (1050, 1050) becomes (50, -950) with half sizes of 50.
    DBsetDatabaseOffset(ctx, 1000, 2000, 0);
    ASSERT_EQ(run("LoadArea 150 1050 1050 1060 1060 FORMAT/PV\n"), 0);
    EXPECT_EQ(loaded(150), "Fern");
    EXPECT_EQ(transformations(), "transformation -2 50.000000 -950.000000 50.000000 50.000000\n");
    DBsetDatabaseOffset(ctx, 0, 0, 0);
    // The call gets the plan and not the segment, so Fern itself is no longer selectable when the
    // unload looks for plans to show.
    DBmodifySegmentSelectability(DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "Fern"), 0);
    ASSERT_EQ(run("LoadArea 150 /UNLOAD\n"), 0);
    EXPECT_EQ(transformations(), "") << "no selectable plan: the transformation stays";
}

} // namespace

// Register rows that name a coordinate system keep their extents in geographic degrees.
class LoadAreaGeographic : public EnquirySession {
  protected:
    // The files go in first, with extents in their own coordinates. Only then are the rows of Nah
    // and Weit overwritten with degrees and a system. Plan keeps its row as ADDPLANS made it.
    void SetUp() override {
        EnquirySession::SetUp();
        // Near: about (3500000, 5540400) in zone 3 of Gauss-Krueger; far: some 100 km to the north-east.
        ruzPlans({{"Nah", 0, 0, 10, 10}, {"Weit", 0, 0, 10, 10}, {"Plan", 3500100, 5540100, 3500200, 5540200}});
        geographic("Nah", "EPSG:31467", 8.999, 49.999, 9.001, 50.001);
        geographic("Weit", "EPSG:31467", 10.0, 51.0, 10.1, 51.1);
    }
    // The coordinate system belongs to the work file and is removed here even for tests that never
    // set it.
    void TearDown() override {
        DBmodifyAttributeValue(ctx, "$coordSys", nullptr, 1);
        EnquirySession::TearDown();
    }
    // Passes the same four values for both extents of the row. The row exists already from
    // ADDPLANS, so it is updated.
    void geographic(const char* name, const char* crs, double x0, double y0, double x1, double y1) {
        ASSERT_EQ(DBgdvInsertOrUpdatePlan(ctx, name, nullptr, x0, y0, x1, y1, 150, nullptr, x0, y0, x1, y1, 1, "RUZ",
                                          1, crs),
                  0);
    }
};

TEST_F(LoadAreaGeographic, AWorkFileWithACoordinateSystemTestsTheRangeInDegrees) {
    ASSERT_EQ(DBmodifyAttributeValue(ctx, "$coordSys", "GK3-S", 1), 0);
    // A square of 2 km that holds Plan directly in its own coordinates, and Nah once the range is
    // turned into degrees.
    EXPECT_EQ(run("LoadArea 150 3499000 5539000 3501000 5541000 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "Nah Plan") << "Weit lies 100 km away; Plan names no system and meets the range";
}

TEST_F(LoadAreaGeographic, WithoutOneTheFileExtentIsTakenIntoTheFilesOwnSystem) {
    // The range ends at (3499500, 5539500). Plan begins at 3500100 and Nah lies around 3500000, so
    // neither is met.
    EXPECT_EQ(run("LoadArea 150 3499000 5539000 3499500 5539500 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "") << "Nah lies some 600 m north-east of this range";
    EXPECT_EQ(run("LoadArea 150 3499000 5539000 3501000 5541000 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "Nah Plan");
}

TEST_F(LoadAreaGeographic, AnUnknownSystemOfAFileLeavesItsExtentOpen) {
    // Overwrites the row made in SetUp, so that Weit has degrees but no system by which they could
    // be converted.
    geographic("Weit", "NOSUCH", 10.0, 51.0, 10.1, 51.1);
    EXPECT_EQ(run("LoadArea 150 -500 -500 -400 -400 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "") << "an open extent covers positive values only";
    // The range that loaded nothing in the test before now loads Weit, whose extent can't be
    // tested. Nah and Plan are still ruled out by theirs.
    EXPECT_EQ(run("LoadArea 150 3499000 5539000 3499500 5539500 FORMAT/PV\n"), 0) << Output::take();
    EXPECT_EQ(loaded(150), "Weit");
}

namespace {
using LoadScript = LoadArea;
} // namespace

// The load a plan search installs answers Load's prompt for the plan names with an expression over the
// picked entry: the names are what the expression gives, not its text.
TEST_F(LoadScript, ThePlanNamesComeFromTheInputExpression) {
    DBsetVariableText(ctx, "Probe.Plaene", "Mitte", 8);
    // The lines after the first answer the prompts of Load. The variable is replaced by its value,
    // so the expression is worked out over "Mitte" and yields that name, which is then looked for
    // in layer 150.
    EXPECT_EQ(run("Load /LOA /loop format/PV var/PLM$DBB /RO  /SILENT /AUTOFILTER\n"
                  "%%input s_printf( \"%s\" s_splitargs(%Probe.Plaene%))\n"
                  "150\n"
                  "n\n"),
              0)
        << Output::take();
    EXPECT_EQ(loaded(150), "Mitte");
    // Cleared here because the fixture's TearDown doesn't know this variable.
    DBsetVariableText(ctx, "Probe.Plaene", "", 8);
}
