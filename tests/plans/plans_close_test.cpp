// Close, DeletePlan, DeleteSegment and KillPlan through the test converter and "DBB".
#include <cstring>

#include "session.h"

using namespace plans_session;

namespace {

// Runs the commands that take plans out of the work file or delete them on disk, and checks the
// outcome in the command output, the work file, the locks and the stored files. Plans come from
// load or straight from DBaddPlan; touch marks one as changed, and locked asks as a second work
// file whether its lock is held. Lines after a command answer its questions, so they must stand in
// the order asked. Close returns 0 even for a plan it keeps, so the plan itself has to be looked
// up afterwards.
class CloseTest : public SessionTest {
  protected:
    std::string dir() const { return plans.string() + "/"; }
    // The result of Load is dropped, so a failed load shows only in the returned pointer. The file
    // is written anew on each call, which lets a test load the same name twice.
    DBPlan* load(const char* name, const std::string& content, const char* extra = "") {
        writeFile(plans / (std::string(name) + ".tst"), content);
        run(std::string("Load FORMAT/TST ") + extra + " NAME/" + dir() + name + "\n");
        return planNamed(ctx, name);
    }
    void touch(DBPlan* p) {
        // Key 99 is the trace of the change: a stored plan that contains "OBJECT 99" must have
        // been written after this call.
        int16_t key = 99;
        DBaddObject(p, &key, 1);
        PlanSettings s{};
        // PLM_FLAGS carries the flags as well as the change mark, so the current settings are read
        // first and only the mark is altered.
        DBreturnPlanSettings(p, &s, 1);
        s.changeMark = 1;
        DBmodifyPlanSettings(p, PLM_FLAGS, &s, 2);
    }
    bool locked(const char* name) {
        LockRecord info;
        int state = 0;
        // Another work file's attempt tells whether this one still holds the lock.
        int held = SYSlockSperren(ctx, (plans / name).c_str(), &state, "probe", "/probe.wfl", 'W', "TST", 0,
                                  0, "", &info);
        // A successful probe now holds the lock itself. It must give it back, or the next check
        // would report the probe's own lock as held.
        if (!held) SYSlockEntsperren((plans / name).c_str(), "TST", 0, 0, "/probe.wfl", nullptr, "");
        return held != 0;
    }
};

TEST_F(CloseTest, CloseWritesBackReleasesLocksAndKeepsFailedPlans) {
    DBPlan* a = load("A", "TST\nOBJECT 1\n");
    // NOWRITE in the content makes the test converter fail when it writes this plan back.
    DBPlan* b = load("B", "TST\nNOWRITE\n");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(locked("A"));
    touch(a);
    touch(b);
    // Drops the messages of the two loads, so that the text searched below comes from the Close
    // runs alone.
    Output::take();
    EXPECT_EQ(run("Close\nA\n"), 0);
    EXPECT_NE(planNamed(ctx, "A"), nullptr) << "a changed plan is kept without FORCE";
    EXPECT_EQ(run("Close FORCE\nA\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Plan A ("), std::string::npos) << out;
    EXPECT_NE(out.find("[TST event 4 argc=1 plan=A]"), std::string::npos) << out;
    EXPECT_NE(out.find("[TST write A]"), std::string::npos) << out;
    EXPECT_EQ(planNamed(ctx, "A"), nullptr);
    EXPECT_FALSE(locked("A")) << "closing released the lock";
    EXPECT_NE(readFile(plans / "A.tst").find("OBJECT 99"), std::string::npos) << "written back";

    // The write-back of B fails: B stays, and the command says so.
    EXPECT_EQ(run("Close FORCE\n0\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("write back failed B"), std::string::npos) << out;
    EXPECT_NE(out.find("Plan B bleibt in der Arbeitsdatei"), std::string::npos) << out;
    EXPECT_NE(planNamed(ctx, "B"), nullptr);
    // A plan that stays in the work file keeps its lock, otherwise another work file could change
    // the stored plan underneath it.
    EXPECT_TRUE(locked("B"));
}

TEST_F(CloseTest, KeptPlansForceAndUnknownFormats) {
    DBPlan* k = load("K", "TST\n");
    ASSERT_NE(k, nullptr);
    PlanSettings s{};
    DBreturnPlanSettings(k, &s, 1);
    // Only the flag is set here and changeMark is left as it was, so this covers the second of the
    // two marks that hold a plan back.
    s.flags |= PLAN_MODIFIED;
    DBmodifyPlanSettings(k, PLM_FLAGS, &s, 2);
    EXPECT_EQ(run("Close\n0\n"), 0);
    EXPECT_NE(planNamed(ctx, "K"), nullptr) << "flag 0x02 keeps it without FORCE";
    EXPECT_EQ(run("Close FORCE\n0\n"), 0);
    EXPECT_EQ(planNamed(ctx, "K"), nullptr);

    // A plan whose format no converter provides stays.
    DBSegment* seg = DBaddSegment(ctx, 150);
    // Added directly because Load needs a converter and "XYZ" has none.
    DBaddPlan(seg, "Fremd", 1, 0, 0, 1000, 1, 1, "", 0, 0, 0, 0, "XYZ", 0.001);
    Output::take();
    EXPECT_EQ(run("Close\nFremd\n"), 0);
    EXPECT_NE(Output::take().find("Kein Konverter"), std::string::npos);
    EXPECT_NE(planNamed(ctx, "Fremd"), nullptr);
    // Segments 65001 and above are not closed.
    DBSegment* sys = DBaddSegment(ctx, 65001);
    // The format is TST, which has a converter, so the segment number is the only reason left for
    // Close to keep this plan.
    DBaddPlan(sys, "Sys", 1, 0, 0, 1000, 1, 1, "", 0, 0, 0, 0, "TST", 0.001);
    EXPECT_EQ(run("Close FORCE\n0\n"), 0);
    EXPECT_NE(planNamed(ctx, "Sys"), nullptr);
    // ... but reached by the pattern walk of DeletePlan.
    EXPECT_EQ(run("DeletePlan NAM/Sy*\n"), 0);
    EXPECT_EQ(planNamed(ctx, "Sys"), nullptr);
    EXPECT_EQ(run("Close HELP\n"), 0);
}

TEST_F(CloseTest, DeletePlanAsksForChangedPlans) {
    DBPlan* c = load("Changed", "TST\n", "/RO");
    ASSERT_NE(c, nullptr);
    touch(c);
    Output::take();
    // The "n" answers the question about the changed plan. A refused plan counts as not found,
    // hence both messages from one run.
    EXPECT_EQ(run("DeletePlan Changed\nn\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Plan Changed ist geändert. Trotzdem entfernen?"), std::string::npos) << out;
    EXPECT_NE(out.find("Kein Plan gefunden"), std::string::npos) << out;
    EXPECT_NE(planNamed(ctx, "Changed"), nullptr);
    // The same plan addressed with the NAM/ prefix; "j" is the yes that lets it go.
    EXPECT_EQ(run("DeletePlan NAM/Changed\nj\n"), 0);
    EXPECT_NE(Output::take().find("Plan entfernt"), std::string::npos);
    EXPECT_EQ(planNamed(ctx, "Changed"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(plans / "Changed.tst")) << "the stored plan stays";

    load("P1", "TST\n");
    load("P2", "TST\n");
    // The plans are unchanged, so no question follows and the pattern is the only answer needed.
    // The small p matches P1 and P2, so case does not count.
    EXPECT_EQ(run("DeletePlan\np*\n"), 0) << "asked for, a pattern";
    EXPECT_EQ(planNamed(ctx, "P1"), nullptr);
    EXPECT_EQ(planNamed(ctx, "P2"), nullptr);
    EXPECT_FALSE(locked("P1"));
    // An empty answer to the name question ends the command with 0.
    EXPECT_EQ(run("DeletePlan\n\n"), 0);
}

TEST_F(CloseTest, DeletePlanByPositionAndByNameInSeveralSegments) {
    // The XY line gives the extent as two corners: Nord covers y from 0 to 10 and Sued y from -20
    // to -10, both with x from 0 to 10. No point lies in both.
    ASSERT_NE(load("Nord", "TST\nXY 0 0 10 10\n", "SEGMENT/150"), nullptr);
    ASSERT_NE(load("Sued", "TST\nXY 0 -20 10 -10\n", "SEGMENT/150"), nullptr);
    Output::take();
    // A position: the plan whose extent holds it, within the sheet type when one is given.
    EXPECT_EQ(run("DeletePlan \"NAM/5 5\"\n"), 0);
    EXPECT_NE(Output::take().find("Plan entfernt"), std::string::npos);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Sued");
    // The point (5, -15) lies in Sued, but Sued is in segment 150 and TYP/200 limits the search to
    // segment 200.
    EXPECT_EQ(run("DeletePlan \"NAM/5 -15\" TYP/200\n"), 0);
    EXPECT_NE(Output::take().find("Kein Plan gefunden"), std::string::npos);
    // Without the sheet type the same point finds Sued; the comma form needs no quotes.
    EXPECT_EQ(run("DeletePlan 5,-15\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx), "");
    EXPECT_FALSE(locked("Sued")) << "the converter released it";

    // One name in two segments: the user says which one is meant.
    ASSERT_NE(load("Doppel", "TST\n", "SEGMENT/150"), nullptr);
    // Both copies come from the same stored file; this second one is loaded read-only into its own
    // segment.
    ASSERT_NE(load("Doppel", "TST\n", "SEGMENT/200 /RO"), nullptr);
    Output::take();
    // The answer 200 is the segment number, so the copy in 150 must survive.
    EXPECT_EQ(run("DeletePlan Doppel\n200\n"), 0);
    EXPECT_NE(Output::take().find("in mehreren Segmenten"), std::string::npos);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Doppel");
    ASSERT_NE(load("Doppel", "TST\n", "SEGMENT/200 /RO"), nullptr);
    EXPECT_EQ(run("DeletePlan Doppel\n\n"), 0) << "an empty answer deletes nothing";
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Doppel 200:Doppel");
    Output::take();
    EXPECT_EQ(run("DeletePlan NAM/Doppel TYP/150\n"), 0);
    EXPECT_EQ(Output::take().find("in mehreren Segmenten"), std::string::npos) << "the sheet type decides";
    EXPECT_EQ(plansOfWorkFile(ctx), "200:Doppel");
    // A word that names no layer deletes no segment, not even the default one.
    EXPECT_EQ(run("DeleteSegment strasen\n"), 0);
    // Segment 150 has held no plan since the last DeletePlan, so the segment itself is looked up
    // rather than a plan in it.
    ASSERT_NE(DBsegmentFromID(ctx, 150), nullptr);
}

TEST_F(CloseTest, DeleteSegmentReleasesLocks) {
    DBPlan* p = load("Seg", "TST\n", "SEGMENT/400");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(locked("Seg"));
    EXPECT_EQ(run("DeleteSegment 400\n"), 0);
    EXPECT_EQ(DBsegmentFromID(ctx, 400), nullptr);
    EXPECT_FALSE(locked("Seg"));
    // A number with a letter in it is an error, result 1, whereas too many parameters only print
    // the usage text and give 0.
    EXPECT_EQ(run("DeleteSegment 4x0\n"), 1);
    EXPECT_EQ(run("DeleteSegment 1 2 3\n"), 0);
    EXPECT_NE(Output::take().find("DeleteSegment ZEICHEN|SYMBOL"), std::string::npos);
    DBaddSegment(ctx, 65532);
    // The word zeichen stands for segment 65532 and is accepted in small letters, though the usage
    // text shows capitals.
    EXPECT_EQ(run("DeleteSegment zeichen\n"), 0);
    EXPECT_EQ(DBsegmentFromID(ctx, 65532), nullptr);
}

TEST_F(CloseTest, KillPlanThroughTheDeleteSlot) {
    writeFile(plans / "Old.tst", "TST\n");
    // The plan is never loaded: KillPlan works on the stored file. The format is given in small
    // letters and reaches the converter as TST; without PATH/ the plans directory is passed.
    EXPECT_EQ(run("KillPlan Old FORMAT/tst TYP/150\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("[TST delete Old format=TST path=" + plans.string() + "/ layer=150]"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(plans / "Old.tst"));
    EXPECT_EQ(run("KillPlan Old FORMAT/TST TYP/150\n"), 1) << "the converter's result";
    EXPECT_EQ(run("KillPlan X FORMAT/TST TYP/1 PATH/a;b\n"), 1);
    EXPECT_NE(Output::take().find("path=a;b; layer=1"), std::string::npos) << "a list gets a final ';'";
    EXPECT_EQ(run("KillPlan X FORMAT/NOPE TYP/1\n"), 1);
    // TSX is a known format whose converter cannot delete, which gives a message and 0; the
    // unknown NOPE above gives 1.
    EXPECT_EQ(run("KillPlan X FORMAT/TSX TYP/1\n"), 0);
    EXPECT_NE(Output::take().find("Das Format kann den Plan X nicht löschen"), std::string::npos);
    EXPECT_EQ(run("KillPlan X\n\n"), 0) << "an empty format";
    EXPECT_NE(Output::take().find("Kein Format angegeben"), std::string::npos);
    // Steps to a parent directory, written with backslashes, must end with 1 both in the name and
    // in PATH/.
    EXPECT_EQ(run("KillPlan ..\\..\\x FORMAT/TST TYP/1\n"), 1);
    EXPECT_EQ(run("KillPlan x FORMAT/TST TYP/1 PATH/" + dir() + "..\\..\n"), 1);
    EXPECT_EQ(run("KillPlan\n"), 1);
    // DBB deletes its stored plan the same way.
    writeFile(plans / "D.dbb", "");
    EXPECT_EQ(run("KillPlan D FORMAT/DBB TYP/150\n"), 0);
    EXPECT_FALSE(std::filesystem::exists(plans / "D.dbb"));
}

TEST_F(CloseTest, DbbPlansAreWrittenBackWhenClosed) {
    // DBB has no event procedure: Close writes a changed writable plan back through its write slot.
    DBSegment* seg = DBaddSegment(ctx, 64000);
    // This plan has no objects. It exists to be written once as Haus.dbb, so that the count after
    // the second load shows only what touch added.
    DBPlan* p = DBaddPlan(seg, "Haus", 1, 0, 0, 1000, 10, 10, dir().c_str(), 1, 0, 0, 0, "DBB", 0.001);
    const ConverterDescriptor* dbb = DBgetConvertProcedures(ctx, "DBB");
    ASSERT_EQ(dbb->conv_write(0, nullptr, dbb, p, ctx, nullptr, nullptr, 0, 0), 0);
    // Removes the original, so that the Haus found after Load can only be the loaded one.
    DBdeleteSegment(seg);
    ASSERT_EQ(run("Load FORMAT/DBB NAME/" + dir() + "Haus\n"), 0);
    DBPlan* h = planNamed(ctx, "Haus");
    ASSERT_NE(h, nullptr);
    touch(h);
    // The second call adds a second object, which makes the expected count 0 + 2 = 2.
    touch(h);
    EXPECT_EQ(run("Close FORCE\nHaus\n"), 0);
    EXPECT_EQ(planNamed(ctx, "Haus"), nullptr);
    ASSERT_EQ(run("Load FORMAT/DBB NAME/" + dir() + "Haus\n"), 0);
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(planNamed(ctx, "Haus")); o; o = DBnextObjectOfPlan(o))
        ++n;
    EXPECT_EQ(n, 2) << "the two new objects were written back";
    // A DBB plan whose directory is gone cannot be written back: it stays.
    h = planNamed(ctx, "Haus");
    touch(h);
    PlanSettings s{};
    DBreturnPlanSettings(h, &s, 1);
    // Appending the empty path part makes the directory end with a separator, as the directory
    // from dir() does.
    std::strcpy(s.directory, (plans / "gone" / "").c_str());
    DBmodifyPlanSettings(h, PLM_DIRECTORY, &s, 2);
    Output::take();
    EXPECT_EQ(run("Close FORCE\nHaus\n"), 0);
    EXPECT_NE(Output::take().find("Plan Haus bleibt in der Arbeitsdatei"), std::string::npos);
    EXPECT_NE(planNamed(ctx, "Haus"), nullptr);
}

TEST_F(CloseTest, ConverterThatRemovesThePlanItself) {
    // With SELFREMOVE the converter takes the plan out during the Close event, so the walk over
    // the segment must not go on from that plan. S2 between the two is removed by Close in the
    // usual way.
    load("S1", "TST\nSELFREMOVE\n");
    load("S2", "TST\n");
    load("S3", "TST\nSELFREMOVE\n");
    Output::take();
    EXPECT_EQ(run("Close\n0\n"), 0);
    std::string out = Output::take();
    EXPECT_EQ(plansOfWorkFile(ctx), "");
    // Each 464 starts the segment's walk again; no plan is handed over twice.
    for (const char* n : {"S1", "S2", "S3"}) {
        std::string tag = std::string("plan=") + n + "]";
        std::size_t first = out.find(tag);
        EXPECT_NE(first, std::string::npos) << out;
        // The second search starts one character after the first hit, so any repeat of the tag,
        // even directly behind it, would be found.
        EXPECT_EQ(out.find(tag, first + 1), std::string::npos) << out;
    }
    EXPECT_FALSE(locked("S1"));
}

TEST_F(CloseTest, ForgetCommands) {
    DBPlan* p = load("Open", "TST\n");
    // Load makes the plan it brought in the open plan, which is what ClosePlan then clears.
    ASSERT_EQ(DBgetOpenPlan(ctx), p);
    EXPECT_EQ(run("ClosePlan\n"), 0);
    EXPECT_EQ(DBgetOpenPlan(ctx), nullptr);
    EXPECT_NE(planNamed(ctx, "Open"), nullptr) << "only forgotten";
    EXPECT_EQ(run("CloseSegment -H\n"), 0);
    EXPECT_NE(Output::take().find("CloseSegment: schließt das offene Segment"), std::string::npos);
    // The open segment is set by hand, so the check after CloseSegment does not rest on what
    // ClosePlan left behind.
    DBsetOpenSegment(ctx, DBsegmentFromID(ctx, 150));
    EXPECT_EQ(run("CloseSegment\n"), 0);
    EXPECT_EQ(DBgetOpenSegment(ctx), nullptr);
}

} // namespace
