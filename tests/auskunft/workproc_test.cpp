// The enquiry work procedure over a plan type with layers of a plan register: RELOAD for a given range and
// for the view, RESELECT, the layer switch, and the settings files that SAVE writes and a batch reads back.
#include <cstring>

#include "fixture.h"

using namespace auskunft_test;

namespace {

// Work file and settings shared by the enquiry tests. The plan type Strom has two layers: Kabel
// reads segment 160 with K1 to K3, and Gas|Rohr reads segment 151 with the shapefile Ost. West in
// segment 150 belongs to no layer of Strom, so it shows whether too much is loaded.
class Workproc : public EnquirySession {
  protected:
    // Names of the variables written through set(). TearDown empties each of them, so a test that
    // writes a variable directly must clean up itself.
    std::vector<std::string> names;

    void SetUp() override {
        EnquirySession::SetUp();
        ASSERT_EQ(run("Planverwaltung LAYER 160 1000 0.001 160 1 R 0 0 W 0 RUZ\n"), 0);
        // Each plan is 100 wide and 100 high from its x: K1 covers 0 to 100, K2 200 to 300 and K3
        // 5000 to 5100. The ranges and views in the tests are chosen to meet or miss these spans.
        for (auto [name, x] : {std::pair<const char*, double>{"K1", 0}, {"K2", 200}, {"K3", 5000}}) {
            std::filesystem::path f = plans / "160" / (std::string(name) + ".RUZ");
            writeFile(f, ruzPlan(name, x, 0, x + 100, 100));
            // The files get a write time ten minutes back, so that they are not freshly written
            // when ADDPLANS takes them into the register.
            std::filesystem::last_write_time(f,
                                             std::filesystem::last_write_time(f) - std::chrono::minutes(10));
        }
        ASSERT_EQ(run("Planverwaltung ADDPLANS 160 LOADER/RUZ\n"), 0);
        ruzPlans({{"West", 0, 0, 100, 100}});
        shpPlan("Ost", 100, 0, 200, 50);
        set("Auskunft.Planart", "Auskunft.Planarten.Strom");
        set("Auskunft.Planarten.Strom.Layerliste", "Kabel,Gas|Rohr");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Verzeichnis", "160");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Datenformat", "PV");
        set("Auskunft.Planarten.Strom.Layer.Gas_Rohr.Verzeichnis", "151");
        set("Auskunft.Planarten.Strom.Layer.Gas_Rohr.Datenformat", "PV");
        // Drops what the setup commands printed, so that a test searching the output finds its own
        // commands' lines.
        Output::take();
    }
    void TearDown() override {
        for (const std::string& n : names)
            DBsetVariableText(ctx, n.c_str(), "", 8);
        // Sets back to 0 the value that the tests read after a RELOAD, before the base class takes
        // the session down.
        DBsetParameterValueLong(ctx, 527, 0, 2);
        EnquirySession::TearDown();
    }
    // The name is noted at each call; one set twice is listed twice and merely emptied twice.
    void set(const std::string& name, const std::string& value) {
        names.push_back(name);
        DBsetVariableText(ctx, name.c_str(), value.c_str(), 8);
    }
    std::string var(const char* name) {
        char* v = DBgetVariableTextLong(ctx, name, "<none>", 8);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    bool selectable(int segment) { return DBsegmentIsSelectable(DBsegmentFromID(ctx, segment)) != 0; }
};

TEST_F(Workproc, ManualRangeLoadsTheSwitchedOnLayersOfThePlanType) {
    // In x the range 50 to 250 meets K1 (0 to 100), Ost (100 to 200) and K2 (200 to 300) but ends
    // far before K3 at 5000.
    EXPECT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/50 YLOW/10 XHIGH/250 YHIGH/20 SCALE/1000\n"), 0)
        << Output::take();
    EXPECT_EQ(loaded(160), "K1 K2");
    EXPECT_EQ(loaded(151), "Ost.shp") << "the layer A|B is read under A_B";
    EXPECT_EQ(loaded(150), "") << "a layer no plan type names is not loaded";
    // The record holds the range as requested, not the union of the loaded plans, which would
    // reach from 0 to 300.
    EXPECT_EQ(extentRecord(160), "50.000000 10.000000 250.000000 20.000000");
    EXPECT_TRUE(selectable(160));
    // Two of the three objects come from K1 and K2 and one from Ost; West would add to the count
    // if it were loaded.
    EXPECT_EQ(DBcountSelectedObjects(ctx), 3) << "the selections were applied: all objects of the layers";
    EXPECT_EQ(DBgetParameterValueLong(ctx, 527, 2), 0);
    EXPECT_EQ(SYSglobalFlag(31), 0) << "no busy flag without UI";
    // The same range again reads nothing; a range beside it adds only its plan.
    EXPECT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/50 YLOW/10 XHIGH/250 YHIGH/20\n"), 0);
    // From 5000 to 5010 the range meets K3 alone. K1 and K2 lie outside it and still stay, because
    // a manual range adds plans without clearing others.
    EXPECT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/5000 YLOW/0 XHIGH/5010 YHIGH/10\n"), 0);
    EXPECT_EQ(loaded(160), "K1 K2 K3") << "plans loaded before stay";
}

TEST_F(Workproc, SelectionsChooseKeyGroupsOfTheLayer) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektionen", "Hoch,Nieder");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Hoch.Groups", "3-5");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.Groups", "12");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.Ein", "0");
    // The cables have key 12, so the group 3-5 of Hoch matches none of them and Nieder alone
    // decides. With its Ein at 0 the cables drop out and Ost's object remains.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/250 YHIGH/50\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1)
        << "only the shapefile's object: key 12 is switched off in Kabel";
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.Ein", "1");
    // RESELECT reads the changed variable and applies it to the plans already loaded, with no
    // range given: 1 object becomes 3.
    EXPECT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 3);
}

// A class of the cable objects (key 12), with its selection flag 1 as given.
DBObject* cableClass(WorkFile* ctx, int on) {
    // Segment, plan and class object are each looked up first and added only when missing. A
    // further call therefore reuses the same class and just sets its flag, which is why the class
    // plan must hold no other object first.
    DBSegment* seg = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!seg) seg = DBaddSegment(ctx, SEG_CLASSES);
    DBPlan* p = DBfirstPlanOfSegment(seg);
    if (!p) p = DBaddPlan(seg, "Klassen", 1, 0, 0, 1000, 1, 1, ".", 0, 0, 0, 3, "", 0.001);
    int16_t key = 12;
    DBObject* cls = DBfirstObjectOfPlan(p);
    if (!cls) cls = DBaddObject(p, &key, 1);
    DBselectSetClassState(ctx, 0, cls, 1, on, 0);
    return cls;
}

TEST_F(Workproc, DisplayParametersSelectByTheClassState) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.DisplayParams", "x SelObjClasses y");
    // The class must exist with its flag off before RELOAD, since that command already applies the
    // selections. The keyword is found between other words of the parameter text.
    DBObject* cls = cableClass(ctx, 0);
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/250 YHIGH/50\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1) << "the cables' class is switched off: only the shapefile's object";
    // Nothing but the class flag changes here, no variable, so the 3 after RESELECT shows that the
    // state is read anew at each selection.
    DBselectSetClassState(ctx, 0, cls, 1, 1, 0);
    EXPECT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 3);
}

// Walks through the four combinations of key group and class flag. Without Selektionen every key
// passes, so the flag alone decides (on 3, off 1); with group 12 selected the result is the same,
// as both conditions must hold.
TEST_F(Workproc, KeyGroupsWithClassStateNeedBoth) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.DisplayParams", "SELGRPWITHCLASSSTATE");
    DBObject* cls = cableClass(ctx, 1);
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/250 YHIGH/50\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 3) << "no selections: every key group, class switched on";
    DBselectSetClassState(ctx, 0, cls, 1, 0, 0);
    EXPECT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1);
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektionen", "Nieder");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.Groups", "12");
    // Selecting key 12 must not override the class that was switched off just before, so the
    // cables stay out and Ost's object is the one counted.
    EXPECT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1) << "key 12 selected, but its class is off";
    DBselectSetClassState(ctx, 0, cls, 1, 1, 0);
    EXPECT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 3);
}

// One faulty command line; name becomes the suffix of the test's name and line is run as it
// stands, including its line end.
struct BadReload {
    const char* name;
    const char* line;
};
class WorkprocBadRange : public Workproc, public ::testing::WithParamInterface<BadReload> {};
TEST_P(WorkprocBadRange, FailsAndLoadsNothing) {
    // A bad range is an error with result 1, unlike the broken layers further down, which are
    // reported while the command still returns 0.
    EXPECT_EQ(run(GetParam().line), 1);
    EXPECT_NE(Output::take().find("nichts geladen"), std::string::npos);
    EXPECT_EQ(loaded(160), "");
    EXPECT_EQ(DBgetParameterValueLong(ctx, 527, 2), 0);
    // Matters most for MissingCorner, the one case with /UI: the early way out must leave the flag
    // at 0 as well.
    EXPECT_EQ(SYSglobalFlag(31), 0) << "the busy flag is reset";
}
// One line lacks YHIGH. The other two differ in how they fail: "nan" is accepted by number parsers
// such as strtod and needs a check of its own, while "x" is no number at all. The names hold
// letters alone, as GoogleTest allows no blanks or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Ranges, WorkprocBadRange,
    ::testing::Values(
        BadReload{"MissingCorner", "AuskunftWorkproc RELOAD /UI /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/100\n"},
        BadReload{"NotANumber", "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/nan XHIGH/1 YHIGH/1\n"},
        BadReload{"Text", "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/x YHIGH/1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workproc, UnknownActionsAndBrokenLayersDoNoHarm) {
    EXPECT_EQ(run("AuskunftWorkproc\n"), 0);
    // An unknown action, a missing one and an unknown EXEC name all end with 0, so none of them
    // stops a calling batch as an error.
    EXPECT_EQ(run("AuskunftWorkproc TANZEN\n"), 0);
    EXPECT_EQ(run("AuskunftWorkproc EXEC UNBEKANNT a b\n"), 0);
    set("Auskunft.Planarten.Strom.Layerliste", "Kabel,Fehlt,Boese");
    set("Auskunft.Planarten.Strom.Layer.Boese.Verzeichnis", "160\nEOJ");
    set("Auskunft.Planarten.Strom.Layer.Boese.Datenformat", "PV");
    // Fehlt has no settings at all, and Boese's directory carries a line break followed by further
    // text, which would split a command line built from it. Both are named in the output and
    // passed over, and Kabel still loads K1, the one plan meeting 0 to 10.
    EXPECT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/10 YHIGH/10\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Reload Konfigurationsfehler Fehlt"), std::string::npos) << out;
    EXPECT_NE(out.find("Reload Konfigurationsfehler Boese"), std::string::npos) << out;
    EXPECT_EQ(loaded(160), "K1");
}

TEST_F(Workproc, DisplayScaleBandAndSwitchedOffLayers) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.Displayscale", "0,100000000");
    // The band includes its lower bound and excludes its upper one: scale 100000000 is out, and
    // 99999999 in the next call is in.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/10 YHIGH/10 SCALE/100000000\n"),
              0);
    EXPECT_EQ(loaded(160), "") << "the upper bound of the band is out";
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/10 YHIGH/10 SCALE/99999999\n"),
              0);
    EXPECT_EQ(loaded(160), "K1");
    // Switched off, the layer of the current plan type stays loaded and becomes unselectable.
    set("Auskunft.Planarten.Strom.Layer.Kabel.Ein", "0");
    // The range now reaches K2 at 200 to 300 too. That K1 stays alone shows that a switched-off
    // layer reads nothing new, though it keeps what it has.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/300 YHIGH/10\n"), 0);
    EXPECT_EQ(loaded(160), "K1");
    EXPECT_FALSE(selectable(160));
    set("Auskunft.Planarten.Strom.Layer.Kabel.Ein", "1");
    ASSERT_EQ(run("AuskunftWorkproc RESELECT\n"), 0);
    EXPECT_TRUE(selectable(160));
    // The switch both writes the layer's Ein variable and applies it at once; no RESELECT is
    // needed before the segment becomes unselectable.
    EXPECT_EQ(run("AuskunftWorkproc EXEC PLANART_LAYER_SWITCH Kabel 0\n"), 0);
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.Ein"), "0");
    EXPECT_FALSE(selectable(160));
}

TEST_F(Workproc, FurtherActivePlanTypesAreLoadedAndUnloaded) {
    set("Auskunft.Planarten.Strom.active", "Gas");
    set("Auskunft.Planarten.Gas.Layerliste", "Netz");
    set("Auskunft.Planarten.Gas.Layer.Netz.Verzeichnis", "150");
    set("Auskunft.Planarten.Gas.Layer.Netz.Datenformat", "PV");
    // West is loaded here because Gas, listed as active beside the current plan type Strom, names
    // segment 150 in its layer Netz.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/10 YHIGH/10\n"), 0);
    EXPECT_EQ(loaded(150), "West");
    set("Auskunft.Planarten.Gas.Layer.Netz.Ein", "0");
    // Same range and same plan type as before, so the changed Ein alone causes the unloading. For
    // the current plan type the same switch would keep the plans and just make them unselectable.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/10 YHIGH/10\n"), 0);
    EXPECT_EQ(loaded(150), "") << "a switched-off layer of a further plan type is unloaded";
}

TEST_F(Workproc, TheViewsRangeLoadsAndPlansOutOfEveryViewGo) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.ReadOnly", "1"); // plans loaded for changes are kept
    // The zoom call sets the half sizes and the move call the centre, so this view covers 0 to 100
    // in both directions, exactly K1.
    DBzoomAbsolut(ctx, 50, 50, -2);
    DBmoveAbsolut(ctx, 50, 50, -2);
    ASSERT_EQ(run("AuskunftWorkproc RELOAD\n"), 0) << Output::take();
    EXPECT_EQ(loaded(160), "K1");
    // Far away: K1 lies beyond two half sizes of the view and goes; K3 comes.
    DBmoveAbsolut(ctx, 5050, 50, -2);
    ASSERT_EQ(run("AuskunftWorkproc RELOAD\n"), 0);
    EXPECT_EQ(loaded(160), "K3");
    // A wide view brings K2 back; K3 stays.
    DBzoomAbsolut(ctx, 2500, 50, -2);
    // Centre 2700 with half size 2500 gives 200 to 5200 in x, which meets K2 and K3. K1 ends at
    // 100, outside the view, and so is not read again.
    DBmoveAbsolut(ctx, 2700, 50, -2);
    ASSERT_EQ(run("AuskunftWorkproc RELOAD\n"), 0);
    EXPECT_EQ(loaded(160), "K2 K3");
}

TEST_F(Workproc, AutomaticReloadingFollowsTheView) {
    DBzoomAbsolut(ctx, 50, 50, -2);
    DBmoveAbsolut(ctx, 50, 50, -2);
    // AktualisiereStatus, AktualisiereEin and AktualisiereAus return the state that then holds, 1
    // for on and 0 for off; the 1 from switching on is no error.
    EXPECT_EQ(run("AktualisiereStatus\n"), 0);
    EXPECT_EQ(DBautoLoad(ctx, 3), 0);
    EXPECT_EQ(loaded(160), "") << "switched off: nothing is reloaded";
    EXPECT_EQ(run("AktualisiereEin\n"), 1) << Output::take();
    EXPECT_EQ(loaded(160), "K1") << "switching on brings the view up to date";
    EXPECT_EQ(run("AktualisiereStatus\n"), 1);
    // The view moves: the next due check (as after every read) loads its range.
    DBmoveAbsolut(ctx, 5050, 50, -2);
    EXPECT_EQ(DBautoLoad(ctx, 3), 0);
    // K1 stays although it is far out of view: Kabel is not set ReadOnly in this test, and plans
    // loaded for changes are kept.
    EXPECT_EQ(loaded(160), "K1 K3");
    // Unchanged view: nothing is due, even when the layer was emptied meanwhile.
    ASSERT_EQ(run("LoadArea 160 /UNLOAD\n"), 0);
    // What makes a check due is a moved view, not an empty segment, so the unloaded plans do not
    // come back by themselves.
    EXPECT_EQ(DBautoLoad(ctx, 3), 0);
    EXPECT_EQ(loaded(160), "");
    EXPECT_EQ(run("AktualisiereAus\n"), 0);
    EXPECT_EQ(run("AktualisiereStatus\n"), 0);
    // The view does move onto K1 here, so the empty segment proves that switching off took effect
    // rather than that nothing was due.
    DBmoveAbsolut(ctx, 50, 50, -2);
    EXPECT_EQ(DBautoLoad(ctx, 3), 0);
    EXPECT_EQ(loaded(160), "");
}

// ---- settings files ----

class SettingsFile : public Workproc {
  protected:
    // Folder for the settings files, with the subfolder once for those of single plan types.
    // PLM$BATCH points to it with a closing slash and is emptied again by the inherited TearDown.
    std::filesystem::path batch;
    void SetUp() override {
        Workproc::SetUp();
        batch = plans / "batch";
        std::filesystem::create_directories(batch / "once");
        set("PLM$BATCH", batch.string() + "/");
    }
};

TEST_F(SettingsFile, SaveWritesEveryEnquiryVariableAndABatchReadsThemBack) {
    // Holds each character that needs an escape in the file: quotes, backslashes, line feed,
    // carriage return and the byte 0xFF. The literal text \377 stands beside that byte because
    // both must stay distinct after reading back.
    const std::string tricky = "a \"Zitat\" c:\\pfad\\n\nzweite\rZeile \xFF \\377 ende";
    set("Auskunft.Planarten.Strom.Layer.Kabel.Function", tricky);
    set("Auskunft.Planarten.A B.Layerliste", "X");
    set("Auskunft.Planarten.Strom.Layer.Bo\"se.Ein", "1");
    set("Anderes.Wert", "nicht");
    ASSERT_EQ(run("AuskunftWorkproc SAVE\n"), 0);
    std::string text = readFile(batch / "AuskConf.cmd");
    EXPECT_EQ(text.rfind("\nInitializeParameter ", 0), 0u) << text;
    // A name with a blank is put in quotes; the name in the next check has none and is written
    // bare.
    EXPECT_NE(text.find("InitializeParameter \"Auskunft.Planarten.A B.Layerliste\" \"VALUE/X\"\n"),
              std::string::npos)
        << text;
    // Quotes are doubled and backslashes too, control characters become \n and \r, and the byte
    // 0xFF becomes \377. The literal \377 turns into \\377, which keeps it apart from the byte.
    EXPECT_NE(
        text.find("InitializeParameter Auskunft.Planarten.Strom.Layer.Kabel.Function \"VALUE/a \"\"Zitat\"\" "
                  "c:\\\\pfad\\\\n\\nzweite\\rZeile \\377 \\\\377 ende\"\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Anderes"), std::string::npos);
    EXPECT_EQ(text.find("Bo\"se"), std::string::npos) << "a name that would break the file is left out";
    // Leaving out a variable is not silent: the save succeeds with 0 but says that something was
    // not saved.
    EXPECT_NE(Output::take().find("nicht gesichert"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // Read back: the values come back exactly.
    DBsetVariableText(ctx, "Auskunft.Planarten.Strom.Layer.Kabel.Function", "", 8);
    DBsetVariableText(ctx, "Auskunft.Planarten.A B.Layerliste", "", 8);
    // Both variables were emptied just before, so the values compared below can come from nowhere
    // but the file.
    ASSERT_EQ(run("@AuskConf\n"), 0) << Output::take();
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.Function"), tricky);
    EXPECT_EQ(var("Auskunft.Planarten.A B.Layerliste"), "X");
    // A second save keeps the first file as a backup generation.
    ASSERT_EQ(run("AuskunftWorkproc SAVE\n"), 0);
    // Counts regular files, which passes over the folder once; the two are the current
    // AuskConf.cmd and its backup.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(batch))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(SettingsFile, APlanTypeFileIsRewrittenWithItsOwnVariablesOnly) {
    set("Auskunft.Planarten.StromAlt.Layerliste", "Alt");
    std::filesystem::path file = batch / "once" / "SettingsStrom.cmd";
    // Saving one plan type rewrites an existing file and does not create one, whereas SAVE without
    // a name makes AuskConf.cmd itself.
    EXPECT_EQ(run("AuskunftWorkproc SAVE Strom\n"), 1) << "the plan type's file must exist";
    EXPECT_NE(Output::take().find("Datei konnte nicht erzeugt werden"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::string old;
    // Ten bytes a line make 5000 bytes, longer than the new text, so a rewrite that did not cut
    // the file would leave old lines at its end.
    for (int i = 0; i < 500; ++i)
        old += "ALTEZEILE\n";
    writeFile(file, old);
    ASSERT_EQ(run("AuskunftWorkproc SAVE Strom\n"), 0);
    std::string text = readFile(file);
    EXPECT_EQ(text.find("ALTEZEILE"), std::string::npos) << "the old tail is gone";
    EXPECT_NE(text.find("InitializeParameter Auskunft.Planarten.Strom.Layerliste \"VALUE/Kabel,Gas|Rohr\"\n"),
              std::string::npos)
        << text;
    // StromAlt begins with the same letters as Strom; a comparison without the closing dot would
    // take its variables in too.
    EXPECT_EQ(text.find("StromAlt"), std::string::npos) << "the prefix ends with the dot";
    EXPECT_EQ(text.find("Auskunft.Planart "), std::string::npos);
    // After the variables the file runs one more command, whose name is built from the plan type
    // and the ArtConfig environment value, and does so under a condition that the command is
    // valid.
    const std::string tail =
        "\nc_if \"s_isValidCommand( s_concat(@hidden\\Settings\\Strom- GetEnvironment(ArtConfig "
        "/return )))\"\n  Exec s_concat(@hidden\\Settings\\Strom- GetEnvironment(ArtConfig "
        "/return ))\nc_endIf\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

} // namespace

namespace {

// EXEC OBJEKTGRUPPE_INTERN: the objects of a key list whose information element has a value; the view goes
// to their extent and the margin, one object alone becomes the open object (mark mode 1) or is highlighted.
class ObjectGroup : public SessionTest {
  protected:
    // In the order of the table made, so that a test case can name its expected object by index: 0
    // and 1 are the schools of key 12, 2 the one of key 13, 3 the Rathaus.
    DBObject* objects[4] = {};
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBaddSegment(ctx, 170);
        DBPlan* p = DBaddPlan(seg, "Gebaeude", 1, 0, 0, 1000, 200, 200, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
        struct {
            int16_t key;
            double x;
            const char* name;
        } made[] = {{12, 0, "Schule"}, {12, 20, "Schule"}, {13, 40, "Schule"}, {12, 100, "Rathaus"}};
        for (int i = 0; i < 4; ++i) {
            DBObject* o = DBaddObject(p, &made[i].key, 1);
            DBString* s = DBaddString(o, 0, 1, 0);
            // Two corner points give every object a box of 10 by 10 starting at its x; the
            // expected views are computed from these boxes.
            double a[3] = {made[i].x, 0, 0}, b[3] = {made[i].x + 10, 10, 0};
            DBaddPointExisting(s, a, 3, 0, 0, 0);
            DBaddPointExisting(s, b, 1, 0, 0, 0);
            // The length includes the closing zero, so "Schule" is stored with 7 bytes.
            DBaddInfo(o, "BEZ", made[i].name, static_cast<int>(std::strlen(made[i].name) + 1));
            objects[i] = o;
        }
        DBsetOpenObject(ctx, nullptr);
        // A tiny view far from all objects: if a command moves it, the centre and half sizes
        // change visibly.
        DBzoomAbsolut(ctx, 1, 1, -2);
        DBmoveAbsolut(ctx, 500, 500, -2);
        Output::take();
    }
    std::string view() {
        double cx = 0, cy = 0, hw = 0, hh = 0;
        DBgetViewParameter(ctx, -2, 257, &cx, &cy, nullptr, 0);
        DBgetViewParameter(ctx, -2, 3, &hw, &hh, nullptr, 0);
        char b[200];
        // One decimal is enough for the expected values and keeps rounding noise out of the text
        // comparison.
        std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", cx, cy, hw, hh);
        return b;
    }
};

TEST_F(ObjectGroup, TheViewGoesToTheMatchingObjectsAndOneAloneIsOpened) {
    struct Case {
        const char* line;
        // Centre and half sizes, the margin added to each half size. Schule with key 12 spans 0 to
        // 30 by 0 to 10, so margin 5 gives centre 15, 5 and half sizes 15 + 5 = 20 and 5 + 5 = 10.
        // Rathaus spans 100 to 110, so margin 1 gives centre 105 and half size 6.
        const char* view;
        int opened; // index of the object opened, -1 none
    } cases[] = {
        // Two objects of key 12 are Schule: the extent covers both, none is opened.
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 12 BEZ Schule 5", "15.0 5.0 20.0 10.0", -1},
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 12,13 BEZ Schule 0", "25.0 5.0 25.0 5.0", -1},
        // One alone: opened in the default mark mode, not in mode 0 or 2.
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 12 BEZ Rathaus 1 \"\"", "105.0 5.0 6.0 6.0", 3},
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 13 BEZ Schule 0 0", "45.0 5.0 5.0 5.0", -1},
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 13 BEZ Schule 0 2", "45.0 5.0 5.0 5.0", -1},
        // Nothing found: the view stays.
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 12 BEZ Kirche 0", "500.0 500.0 1.0 1.0", -1},
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN 14 BEZ Schule 0", "500.0 500.0 1.0 1.0", -1},
        {"AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN \"\" BEZ Schule 0", "500.0 500.0 1.0 1.0", -1},
    };
    for (const Case& c : cases) {
        // Each case starts with no open object and the same far view; otherwise the cases that
        // find nothing would see the view of the case before.
        DBsetOpenObject(ctx, nullptr);
        DBzoomAbsolut(ctx, 1, 1, -2);
        DBmoveAbsolut(ctx, 500, 500, -2);
        EXPECT_EQ(run(std::string(c.line) + "\n"), 0) << c.line;
        EXPECT_EQ(view(), c.view) << c.line;
        EXPECT_EQ(DBgetOpenObject(ctx), c.opened < 0 ? nullptr : objects[c.opened]) << c.line;
    }
}

} // namespace
