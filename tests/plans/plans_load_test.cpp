// Load through the test converter and through the core's "DBB".
#include <algorithm>
#include <cstring>

#include "session.h"
#include "support/conv/conv.h"

using namespace plans_session;

namespace {

// Fixture for the Load tests. Its helpers put a stored DBB plan on disk and count the objects of a
// loaded one; TST plans are plain text files, which the tests write themselves.
class LoadTest : public SessionTest {
  protected:
    // A stored DBB plan with `objects` objects in `dir`.
    void storeDbb(const std::filesystem::path& dir, const char* name, int objects) {
        std::filesystem::create_directories(dir);
        // The plan is built in a temporary segment of the test's own work file. Deleting that
        // segment at the end matters: otherwise the plan would show up in plansOfWorkFile and
        // planNamed could find it without any Load.
        DBSegment* seg = DBaddSegment(ctx, 64000);
        DBPlan* p = DBaddPlan(seg, name, 1, 0, 0, 1000, 100, 100, (dir.string() + "/").c_str(), 1, 0, 0, 0,
                              "DBB", 0.001);
        // A failed ASSERT leaves this helper but not the calling test, which runs on. A caller
        // that depends on the file has to check for it.
        ASSERT_NE(p, nullptr);
        // Gives each object its own key, counting up from 10: three objects get 10, 11 and 12.
        for (int i = 0; i < objects; ++i) {
            int16_t key = static_cast<int16_t>(10 + i);
            DBaddObject(p, &key, 1);
        }
        // Writes through the converter's own write slot, so the file is made without a store
        // command; 0 is the answer for success.
        const ConverterDescriptor* dbb = DBgetConvertProcedures(ctx, "DBB");
        ASSERT_EQ(dbb->conv_write(0, nullptr, dbb, p, ctx, nullptr, nullptr, 0, 0), 0);
        DBdeleteSegment(seg);
    }
    // Counts by walking the plan's object chain until it yields null, so a plan without a first
    // object gives 0.
    int objectCount(DBPlan* p) {
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            ++n;
        return n;
    }
};

TEST_F(LoadTest, TestFormatCallsTheSlotsInOrder) {
    writeFile(plans / "150" / "Mitte.tst", "TST\nXY 0 0 10 10\nOBJECT 5\nOBJECT 6\n");
    // The name ends its directory with a backslash, while the read line expected below has "/"
    // there: Load has to convert the separator before it calls the converter.
    std::string dir = (plans / "150").string() + "\\";
    EXPECT_EQ(run("Load FORMAT/tst NAME/" + dir + "Mitte\n"), 0);
    std::string out = Output::take();
    std::size_t event = out.find("[TST event 1");
    std::size_t pre = out.find("[TST preLoad 1 Mitte");
    // Load lets the converter answer a plan that reads the file already (CONV_READ_ANSWER_LOADED).
    std::size_t read = out.find("[TST read Mitte dir=" + (plans / "150").string() +
                                "/ update=1 flags=" + std::to_string(CONV_READ_ANSWER_LOADED) + "]");
    // These three checks must come before the order checks. npos is the largest size_t, so a
    // missing read line would still satisfy pre < read.
    EXPECT_NE(event, std::string::npos) << out;
    EXPECT_NE(pre, std::string::npos) << out;
    EXPECT_NE(read, std::string::npos) << out;
    EXPECT_LT(event, pre);
    EXPECT_LT(pre, read);
    DBPlan* p = planNamed(ctx, "Mitte");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(objectCount(p), 2);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Mitte") << "a directory named 150 gives segment 150";
    EXPECT_EQ(DBgetOpenPlan(ctx), p);
    PlanSettings s{};
    DBreturnPlanSettings(p, &s, 1);
    EXPECT_TRUE(s.flags & PLAN_WRITABLE);
    EXPECT_EQ(s.changeMark, 0);
    LockRecord info;
    // Status 1 means the lock is held. The path is that of the plan file with its extension,
    // although Load was given the name without one.
    EXPECT_EQ(SYSgetLockStatus(nullptr, (plans / "150" / "Mitte.tst").c_str(), &info), 1)
        << "the plan's lock is held for this work file";
}

TEST_F(LoadTest, SwitchesSegmentReadOnlyWildcardsAndFailures) {
    writeFile(plans / "A1.tst", "TST\nOBJECT 1\n");
    writeFile(plans / "A2.tst", "TST\nOBJECT 1\nOBJECT 2\n");
    writeFile(plans / "B1.tst", "TST\n");
    writeFile(plans / "Bad.tst", "TST\nREJECT\n");
    writeFile(plans / "Num.tst", "TST\nNUMBER\n");
    std::string dir = plans.string() + "/";
    // "A*" takes in A1 and A2 but not B1. SEGMENT/300 decides the segment here, and /RO reaches
    // the converter as update=0.
    EXPECT_EQ(run("Load FORMAT/TST SEGMENT/300 /RO NAME/" + dir + "A*\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("[TST read A1 "), std::string::npos) << out;
    EXPECT_NE(out.find("[TST read A2 "), std::string::npos) << out;
    EXPECT_NE(out.find("update=0"), std::string::npos);
    EXPECT_EQ(out.find("[TST read B1 "), std::string::npos) << out; // the folder's random name may hold "B1"
    EXPECT_EQ(plansOfWorkFile(ctx), "300:A1 300:A2");

    // A rejected file and a read that answers a number: messages, no plan, the work file as it was.
    EXPECT_EQ(run("Load FORMAT/TST NAME/" + dir + "Bad\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Plan Bad kann nicht gelesen werden"), std::string::npos) << out;
    EXPECT_NE(out.find("Plan Bad wurde nicht geladen"), std::string::npos) << out;
    // Num fails like Bad, but /SILENT holds back the message, so the check looks for its absence.
    EXPECT_EQ(run("Load FORMAT/TST /SILENT NAME/" + dir + "Num\n"), 0);
    out = Output::take();
    EXPECT_EQ(out.find("Num kann nicht"), std::string::npos) << "silent" << out;
    EXPECT_EQ(run("Load FORMAT/TST NAME/" + dir + "Missing\n"), 0);
    EXPECT_NE(Output::take().find("Plan Missing kann nicht gelesen werden"), std::string::npos);
    EXPECT_EQ(plansOfWorkFile(ctx), "300:A1 300:A2");

    // Unknown formats, a format without read slot, an empty name, help, half an attribute filter.
    EXPECT_EQ(run("Load FORMAT/NOPE NAME/x\n"), 1);
    EXPECT_NE(Output::take().find("Unbekanntes Format: NOPE"), std::string::npos);
    EXPECT_EQ(run("Load FORMAT/TSX NAME/" + dir + "A1\n"), 0);
    EXPECT_NE(Output::take().find("Unbekanntes Format: TSX"), std::string::npos) << "no read procedure";
    // The blank line is the answer to the question for the name, and an empty name ends the
    // command with 1.
    EXPECT_EQ(run("Load FORMAT/TST\n\n"), 1);
    EXPECT_EQ(run("Load HELP\n"), 1);
    // ONLYQTXNAME without ONLYQTXVALUE is half a filter. B1 exists and is readable, so the 1 comes
    // from the filter and not from the plan.
    EXPECT_EQ(run("Load FORMAT/TST ONLYQTXNAME/A NAME/" + dir + "B1\n"), 1);
    EXPECT_EQ(Output::take().find("[TST read"), std::string::npos) << "fails before anything is read";
    EXPECT_EQ(plansOfWorkFile(ctx), "300:A1 300:A2");
}

TEST_F(LoadTest, FormatPromptAndOpenPlanRules) {
    writeFile(plans / "R.tst", "TST\n");
    writeFile(plans / "W.tst", "TST\n");
    std::string dir = plans.string() + "/";
    // The format is asked for: the prompt lists every format on one line.
    EXPECT_EQ(run("Load /RO NAME/" + dir + "R\ntst\n"), 0);
    std::string out = Output::take();
    // The two fragments pin the start and the end of the list and leave the formats between them
    // open.
    EXPECT_NE(out.find("Format:\nDBB/CLS"), std::string::npos) << out;
    EXPECT_NE(out.find("/TST/TSX/PRJ:"), std::string::npos) << out;
    DBPlan* r = planNamed(ctx, "R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(DBgetOpenPlan(ctx), r) << "a read-only plan opens when none is open";
    EXPECT_EQ(run("Load FORMAT/TST NAME/" + dir + "W\n"), 0);
    EXPECT_EQ(DBgetOpenPlan(ctx), planNamed(ctx, "W")) << "a writable plan becomes the open plan";
    EXPECT_EQ(run("Load FORMAT/TST /RO NAME/" + dir + "R\n"), 0);
    EXPECT_EQ(DBgetOpenPlan(ctx), planNamed(ctx, "W")) << "a read-only plan does not take it over";
    // OLDPLAN reads into the open plan.
    writeFile(plans / "More.tst", "TST\nOBJECT 7\nOBJECT 8\n");
    EXPECT_EQ(run("Load FORMAT/TST /OLDPLAN NAME/" + dir + "More\n"), 0);
    // W was loaded from a file without objects, so the two counted here come from More.
    EXPECT_EQ(objectCount(planNamed(ctx, "W")), 2);
    EXPECT_EQ(planNamed(ctx, "More"), nullptr);
    // NOPLAN answered yes makes new plans.
    EXPECT_EQ(run("Load FORMAT/TST /NOPLAN NAME/" + dir + "More\nj\n"), 0);
    EXPECT_NE(planNamed(ctx, "More"), nullptr);
}

TEST_F(LoadTest, DbbPlansAndLockedPlans) {
    storeDbb(plans / "200", "Haus", 3);
    ASSERT_TRUE(std::filesystem::exists(plans / "200" / "Haus.dbb"));
    // The name is relative to the directory held in PLM$DBB. Its folder part 200 also gives the
    // segment number, as the plan list below shows.
    EXPECT_EQ(run("Load FORMAT/DBB VARIABLE/PLM$DBB NAME/200\\Haus\n"), 0);
    DBPlan* p = planNamed(ctx, "Haus");
    ASSERT_NE(p, nullptr) << Output::take();
    EXPECT_EQ(objectCount(p), 3);
    EXPECT_EQ(plansOfWorkFile(ctx), "200:Haus");
    // Two steps up lead out of the plan directory, so the name is refused with 1 instead of being
    // looked up.
    EXPECT_EQ(run("Load FORMAT/DBB VARIABLE/PLM$DBB NAME/..\\..\\etc\\passwd\n"), 1);
    EXPECT_NE(Output::take().find("Pfad außerhalb seines Verzeichnisses abgelehnt"), std::string::npos);

    // A TST plan locked by another work file loads read-only.
    writeFile(plans / "Gesperrt.tst", "TST\n");
    int state = 0;
    // The lock must be in place before Load runs. It belongs to another user and another work
    // file, and it takes the path without extension because the format is passed separately.
    ASSERT_EQ(
        SYSlockSperren(ctx, (plans / "Gesperrt").c_str(), &state, "kollege", "/andere.wfl", 'W', "TST", 150),
        0);
    EXPECT_EQ(run("Load FORMAT/TST NAME/" + plans.string() + "/Gesperrt\n"), 0);
    EXPECT_NE(Output::take().find("[TST locked Gesperrt]"), std::string::npos);
    PlanSettings s{};
    DBreturnPlanSettings(planNamed(ctx, "Gesperrt"), &s, 1);
    EXPECT_FALSE(s.flags & PLAN_WRITABLE);
    // This lock was taken by a direct call and belongs to no plan of the work file, so the test
    // releases it itself.
    SYSlockEntsperren((plans / "Gesperrt").c_str(), "TST", 0, 0, nullptr, nullptr, "");
}

TEST_F(LoadTest, WholeLayersWithFormatListsAndFilters) {
    writeFile(plans / "150" / "Strasse1.tst", "TST\nOBJECT 1\n");
    writeFile(plans / "150" / "Strasse2.tst", "TST\nOBJECT 2\n");
    writeFile(plans / "150" / "Weg.tst", "TST\n");
    storeDbb(plans / "200", "Strasse3", 1);
    storeDbb(plans / "300", "Strasse4", 2);
    // Layer 150 through TST, layers 200 and 300 through the last format of the list.
    EXPECT_EQ(run("Load /LOA FORMAT/TST,DBB VARIABLE/PLM$DBB TYP/150,200,300 NAME/Strasse*\n"), 0);
    // Weg lies in folder 150 too but does not match Strasse*, so it stays out of the list.
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Strasse1 150:Strasse2 200:Strasse3 300:Strasse4");
    std::string out = Output::take();
    EXPECT_NE(out.find("[TST enumerate " + (plans / "150").string() + "/ flags=1]"), std::string::npos)
        << out;
    // Plans already in the receiving segment are not read again.
    EXPECT_EQ(run("Load /LOA FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/Strasse1\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Plan Strasse1 ist bereits geladen"), std::string::npos) << out;
    EXPECT_EQ(out.find("[TST read"), std::string::npos);
    // A name that already ends with the extension gets none appended.
    EXPECT_EQ(run("Load /LOA FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/Weg.TST\n"), 0);
    EXPECT_NE(planNamed(ctx, "Weg"), nullptr);
    // A text filter of an enumerating converter: everything but what the pattern names.
    run("DeleteSegment 150\n");
    // The leading ^ turns the pattern round, and case does not count: *STRASSE1 matches Strasse1,
    // which is dropped, while Strasse2 and Weg are loaded.
    EXPECT_EQ(run("Load /LOA FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/* FILTER/^(*STRASSE1)\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx).find("Strasse1"), std::string::npos);
    EXPECT_NE(planNamed(ctx, "Strasse2"), nullptr);
    EXPECT_NE(planNamed(ctx, "Weg"), nullptr);
    // A missing plan: message 38 with the format.
    EXPECT_EQ(run("Load /LOA FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/Fehlt\n"), 0);
    EXPECT_NE(Output::take().find("Plan Fehlt (Format TST) kann nicht gelesen werden"), std::string::npos);
    EXPECT_EQ(run("Load /LOA FORMAT/TSX TYP/150 NAME/x\n"), 0);
    EXPECT_NE(Output::take().find("Format TSX hat keine Leseprozedur"), std::string::npos);
}

TEST_F(LoadTest, SegmentFilterAndEmptyAnswersOfTheLayerMode) {
    writeFile(plans / "150" / "Strasse1.tst", "TST\n");
    writeFile(plans / "150" / "Strasse2.tst", "TST\n");
    writeFile(plans / "150" / "Weg.tst", "TST\n");
    // AUTOFILTER: the receiving segment's own filter text.
    DBSegment* seg = DBaddSegment(ctx, 150);
    // The length includes the terminating zero: seven characters plus one make 8.
    DBaddInformationRecord(seg, "FILTER", "^(*WEG)", 8);
    EXPECT_EQ(run("Load /LOA /AUTOFILTER FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/*\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Strasse1 150:Strasse2");
    // An empty name ends the layer mode without a failure; an empty layer list means layer 150.
    Output::take();
    EXPECT_EQ(run("Load /LOA FORMAT/TST VARIABLE/PLM$DBB TYP/150\n\n"), 0);
    EXPECT_EQ(Output::take().find("[TST read"), std::string::npos);
    // TYP is left out, so the blank line answers the question for the layers. Segment 150 still
    // carries its filter against Weg, but without /AUTOFILTER it is not applied and Weg is loaded.
    EXPECT_EQ(run("Load /LOA /LOOP FORMAT/TST VARIABLE/PLM$DBB NAME/Weg\n\nn\n"), 0);
    EXPECT_NE(planNamed(ctx, "Weg"), nullptr);
}

TEST_F(LoadTest, SourcePlacementAndAttributeFilter) {
    // A plan from a source directory is placed into the layer folder of the plan directory and locked there.
    std::filesystem::path src = plans / "eingang";
    writeFile(src / "Neu.tst", "TST\nOBJECT 3\n");
    DBsetVariableText(ctx, "PLM$SRC", (src.string() + "/").c_str(), 8);
    EXPECT_EQ(run("Load FORMAT/TST SOURCE/PLM$SRC SRCNAME/Neu.tst VARIABLE/PLM$DBB SEGMENT/150\n"), 0);
    DBPlan* p = planNamed(ctx, "Neu");
    ASSERT_NE(p, nullptr) << Output::take();
    PlanSettings s{};
    DBreturnPlanSettings(p, &s, 1);
    EXPECT_EQ(std::string(s.directory), (plans / "150").string() + "/");
    EXPECT_TRUE(s.flags & PLAN_WRITABLE);
    std::string out = Output::take();
    // The lock moves with the plan: the converter gives up the one on the source file and takes
    // one in folder 150. The two status checks below confirm both ends.
    EXPECT_NE(out.find("[TST unlock Neu flags=0]"), std::string::npos) << out;
    EXPECT_NE(out.find("[TST lock Neu layer=150 -> 0]"), std::string::npos) << out;
    LockRecord info;
    EXPECT_EQ(SYSgetLockStatus(nullptr, (plans / "150" / "Neu.tst").c_str(), &info), 1);
    EXPECT_EQ(SYSgetLockStatus(nullptr, (src / "Neu.tst").c_str(), &info), 0) << "the source lock is gone";
    // A source name may not climb out of the source directory either; the command ends with 1.
    EXPECT_EQ(run("Load FORMAT/TST SOURCE/PLM$SRC SRCNAME/..\\..\\x.tst\n"), 1);

    // Only plans with an object whose attribute has the value stay.
    for (const char* n : {"Q1", "Q2"}) {
        DBSegment* seg = DBaddSegment(ctx, 64000);
        DBPlan* q = DBaddPlan(seg, n, 1, 0, 0, 1000, 1, 1, ((plans / "200").string() + "/").c_str(), 1, 0, 0,
                              0, "DBB", 0.001);
        int16_t key = 1;
        DBObject* o = DBaddObject(q, &key, 1);
        const char* v = std::strcmp(n, "Q2") == 0 ? "ja" : "nein";
        // The length counts the terminating zero: 3 for "ja", 5 for "nein".
        DBaddInfo(o, "GEPRUEFT", v, static_cast<int>(std::strlen(v)) + 1, 1);
        std::filesystem::create_directories(plans / "200");
        const ConverterDescriptor* dbb = DBgetConvertProcedures(ctx, "DBB");
        ASSERT_EQ(dbb->conv_write(0, nullptr, dbb, q, ctx, nullptr, nullptr, 0, 0), 0);
        DBdeleteSegment(seg);
    }
    // Q* matches both plans, so the attribute filter alone decides that Q1 goes and Q2 stays.
    EXPECT_EQ(
        run("Load /LOA FORMAT/DBB VARIABLE/PLM$DBB TYP/200 NAME/Q* ONLYQTXNAME/GEPRUEFT ONLYQTXVALUE/ja\n"),
        0);
    EXPECT_EQ(planNamed(ctx, "Q1"), nullptr);
    EXPECT_NE(planNamed(ctx, "Q2"), nullptr);
}

TEST_F(LoadTest, WaitIsBounded) {
    writeFile(plans / "150" / "Nie.tst", "TST\nREJECT\n");
    // The REJECT file never becomes readable, so /WAIT would find no end by success. The limit of
    // 3 ends it, and "Waiting..." has to appear exactly three times.
    DBsetVariableLong(ctx, "LOAD.WAITTRIES", 3, 1);
    EXPECT_EQ(run("Load /LOA /WRITE /WAIT FORMAT/TST VARIABLE/PLM$DBB TYP/150 NAME/Nie\n"), 0);
    std::string out = Output::take();
    std::size_t waits = 0;
    // Each search starts one character after the last hit, so the loop moves on and ends at npos.
    for (std::size_t at = out.find("Waiting..."); at != std::string::npos;
         at = out.find("Waiting...", at + 1))
        ++waits;
    EXPECT_EQ(waits, 3u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 3, true);
    EXPECT_EQ(planNamed(ctx, "Nie"), nullptr);
}

} // namespace
