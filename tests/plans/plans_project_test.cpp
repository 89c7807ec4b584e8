// New, Project with its plan references, and RefreshDBplans, through the test converters "TST" and "PRJ".
#include <cstring>

#include "session.h"

using namespace plans_session;

namespace {

// Sends commands as text, with the answers to their questions on the lines that follow, and checks
// the result in the plan settings read back, the list of loaded plans and the collected output.
// Steps within a test build on each other: plans made, references added and the open plan carry
// over to later checks, so their order matters. Output::take empties what was collected, which is
// why it is called just before a step whose output must not be mixed with earlier text.
class ProjectTest : public SessionTest {
  protected:
    std::string dir() const { return plans.string() + "/"; }
    // A plan that is not found gives zeroed settings instead of a crash. A cleared flag alone
    // therefore does not show that the plan exists; the tests also check values such as version or
    // scale, which would then be 0.
    PlanSettings settings(const char* name) {
        PlanSettings s{};
        if (DBPlan* p = planNamed(ctx, name)) DBreturnPlanSettings(p, &s, 1);
        return s;
    }
    // A missing record gives "(none)", so it can be told apart from a record with an empty value.
    // The length passed in is one less than the zeroed buffer, which leaves room for the
    // terminator.
    std::string record(DBItem* item, const char* name) {
        DBInfoRecord* r = DBfindInformationRecord(item, name);
        if (!r) return "(none)";
        char value[256] = "";
        int n = 0, length = 255;
        DBreturnInformationRecord(r, nullptr, &n, value, &length);
        return value;
    }
    // The caller picks the number, so a test can leave gaps in the list. The stored length counts
    // the terminating zero.
    void addRef(DBPlan* p, int n, const char* data) {
        DBaddInformationRecord(p, ("$REF" + std::to_string(n)).c_str(), data, static_cast<int>(std::strlen(data)) + 1);
    }
};

TEST_F(ProjectTest, NewAsksForTheValuesAndCorrectsThem) {
    // This plan in segment 100 must be there first: the later checks on NODELETE, and on clearing
    // the work file, look for it.
    ASSERT_EQ(run("New INTERNAL TYP/100 NAME/Alt\n"), 0);
    // A three-digit version is read from its first two digits; layer 7 is the folder "007", which does not
    // exist: the plan is made read-only. Exchanged extent values keep their fractions.
    EXPECT_EQ(run("New NODELETE LOADER/TST\nNeu\n123\n7\n250\n-0.01\n100.5 200 50 80\n"), 0);
    std::string out = Output::take();
    PlanSettings s = settings("Neu");
    EXPECT_EQ(s.version, 12);
    EXPECT_DOUBLE_EQ(s.xmin, 50);
    EXPECT_DOUBLE_EQ(s.xmax, 100.5);
    EXPECT_DOUBLE_EQ(s.ymin, 80);
    EXPECT_DOUBLE_EQ(s.ymax, 200);
    EXPECT_DOUBLE_EQ(s.scale, 250);
    EXPECT_DOUBLE_EQ(s.resolution, 0.01) << "a negative resolution counts as positive";
    EXPECT_STREQ(s.format, "TST");
    EXPECT_FALSE(s.flags & PLAN_WRITABLE) << "no layer folder 007";
    EXPECT_TRUE(s.flags & PLAN_SELECTABLE);
    DBPlan* neu = planNamed(ctx, "Neu");
    EXPECT_EQ(DBgetOpenPlan(ctx), neu);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(neu)), 7);
    EXPECT_NE(record(neu, "$D1"), "(none)");
    EXPECT_NE(out.find("[TST event 3"), std::string::npos) << out;
    EXPECT_NE(out.find("007"), std::string::npos) << "the folder search names the layer: " << out;
    EXPECT_NE(planNamed(ctx, "Alt"), nullptr) << "NODELETE keeps the work file";

    // With the layer folder present the plan is writable and lives there; the lock is taken.
    std::filesystem::create_directories(plans / "008");
    EXPECT_EQ(run("New NODELETE LOADER/TST\nSchreib\n1\n8\n10\n0.001\n0,0\n1000 500\n"), 0);
    s = settings("Schreib");
    EXPECT_TRUE(s.flags & PLAN_WRITABLE) << Output::take();
    EXPECT_NE(std::string(s.directory).find("008"), std::string::npos) << s.directory;

    // An empty answer makes nothing; a name clears the work file, after its last answer and once the user
    // agreed to lose the loaded plans.
    EXPECT_EQ(run("New NODELETE LOADER/TST\nLeer\n\n"), 1);
    EXPECT_EQ(planNamed(ctx, "Leer"), nullptr);
    // NAME/ already answers the first question, so the lines begin with the version. The last line
    // answers whether the loaded plans may go: n gives result 1 and leaves all three, j replaces
    // them with the new plan.
    EXPECT_EQ(run("New LOADER/TST NAME/Allein\n1\n150\n10\n0.01\n0 0 10 10\nn\n"), 1);
    EXPECT_EQ(plansOfWorkFile(ctx), "7:Neu 8:Schreib 100:Alt");
    EXPECT_EQ(run("New LOADER/TST NAME/Allein\n1\n150\n10\n0.01\n0 0 10 10\nj\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Allein");
    // No name: question 2; no keeps the work file.
    EXPECT_EQ(run("New LOADER/TST\n\nn\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx), "150:Allein");
    EXPECT_EQ(run("New LOADER/TST\n\nj\n"), 0);
    EXPECT_EQ(plansOfWorkFile(ctx), "");
}

TEST_F(ProjectTest, NewFullPathInternalAndAutocreateRules) {
    // The path is split: its last part becomes the plan name and the rest the directory, with
    // backslashes turned into forward slashes.
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/C:\\daten\\karten\\Blatt9\n1\n150\n10\n0.01\n0 0 10 10\n"), 0);
    PlanSettings s = settings("Blatt9");
    EXPECT_STREQ(s.name, "Blatt9");
    EXPECT_NE(std::string(s.directory).find("daten/karten"), std::string::npos) << s.directory;

    EXPECT_EQ(run("New INTERNAL NAME/Arbeit\n"), 1) << "TYP is required";
    // INTERNAL asks nothing, so version, scale, resolution and format come from defaults. TYP
    // becomes the segment number, and POSITION takes two corners in either order: 10,20 and 0,5
    // give x 0 to 10 and y 5 to 20.
    EXPECT_EQ(run("New INTERNAL TYP/300 NAME/Arbeit POSITION/10,20,0,5\n"), 0);
    s = settings("Arbeit");
    EXPECT_EQ(s.version, 1);
    EXPECT_DOUBLE_EQ(s.scale, 1000);
    EXPECT_DOUBLE_EQ(s.resolution, 0.001);
    EXPECT_DOUBLE_EQ(s.xmin, 0);
    EXPECT_DOUBLE_EQ(s.xmax, 10);
    EXPECT_DOUBLE_EQ(s.ymin, 5);
    EXPECT_DOUBLE_EQ(s.ymax, 20);
    EXPECT_STREQ(s.format, "RUZ");
    EXPECT_FALSE(s.flags & PLAN_WRITABLE) << "writable only with WRITE";
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(planNamed(ctx, "Arbeit"))), 300);

    Output::take();
    EXPECT_EQ(run("New AUTOCREATE NAME/X\n"), 1);
    EXPECT_EQ(run("New AUTOCREATE TYP/gibtsnicht NAME/X\n"), 1);
    EXPECT_NE(Output::take().find("Kein Planregister"), std::string::npos);
    EXPECT_EQ(planNamed(ctx, "X"), nullptr);
}

TEST_F(ProjectTest, ProjectOpensSavesAndListsItsPlans) {
    // Two projects share one name in different segments, so only the layer can tell them apart.
    // Karte has another format and serves as the plan that is no project.
    ASSERT_EQ(run("New INTERNAL TYP/100 NAME/Gebiet LOADER/PRJ\nNew INTERNAL TYP/101 NAME/Gebiet LOADER/PRJ\n"
                  "New INTERNAL TYP/100 NAME/Karte LOADER/TST\n"),
              0);
    DBSegment* s100 = DBsegmentFromID(ctx, 100);
    DBPlan* project = DBplanOfSegmentByName(s100, "Gebiet");
    DBPlan* other = DBplanOfSegmentByName(DBsegmentFromID(ctx, 101), "Gebiet");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(run("Project HELP\n"), 0);
    // The lower-case name still matches. Opening the plan in 101 first means that the next call,
    // without a layer, really has to switch to the one in 100.
    EXPECT_EQ(run("Project OPEN NAME/gebiet LAYER/101\n"), 0);
    EXPECT_EQ(DBgetOpenPlan(ctx), other) << "with a layer only that segment is searched";
    EXPECT_EQ(run("Project OPEN Gebiet\n"), 0);
    EXPECT_EQ(DBgetOpenPlan(ctx), project);
    // A plan of another format is no project: with a project open, OPEN matches nothing else.
    EXPECT_EQ(run("Project OPEN Karte\n"), 1);
    EXPECT_EQ(DBgetOpenPlan(ctx), project);

    // References 0, 1 and 3: the gap ends the list.
    addRef(project, 0, "<A><1><2><3><4>");
    addRef(project, 1, "<*><x><y><z><w>");
    addRef(project, 3, "<C><><><><>");
    EXPECT_EQ(runText("Project GETPLAN\n"), "A 1 2 3 4\n* x y z w\n");
    EXPECT_EQ(runText("Project GETPLAN * SEPARATOR/;\n"), "A;1;2;3;4\n*;x;y;z;w\n");
    EXPECT_EQ(runText("Project GETPLAN NAME/*\n"), "* x y z w\n") << "NAME/* names the plan \"*\"";
    EXPECT_EQ(runText("Project GETPLAN a\n"), "A 1 2 3 4\n");
    EXPECT_EQ(runText("Project GETPLAN NAME/fehlt\n"), "");

    // Adding and removing go through the converter's query slot.
    EXPECT_EQ(run("Project ADDPLAN Neu\n"), 3);
    EXPECT_NE(Output::take().find("[TST project 1 Neu]"), std::string::npos);
    // The new reference has a name and four empty fields, hence four trailing blanks. It also
    // fills the gap at number 2, so reference 3 is now reached.
    EXPECT_EQ(runText("Project GETPLAN Neu\n"), "Neu    \n");
    EXPECT_EQ(run("Project REMOVEPLAN Neu\n"), 3) << "the slot now sees the references 0 to 3";
    EXPECT_EQ(runText("Project GETPLAN Neu\n"), "");
    EXPECT_EQ(run("Project ANDERS\n"), 1);

    // SAVE touches the plan and leaves its changed bit clear.
    PlanSettings ps{};
    DBreturnPlanSettings(project, &ps, 1);
    // Cleared beforehand, so that a bit found set after SAVE could only come from SAVE itself.
    ps.flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
    ps.changeMark = 0;
    DBmodifyPlanSettings(project, PLM_FLAGS, &ps, 1);
    EXPECT_EQ(run("Project SAVE Gebiet\n"), 0);
    DBreturnPlanSettings(project, &ps, 1);
    EXPECT_FALSE(ps.flags & PLAN_MODIFIED);

    // An open plan that is not a project.
    DBsetOpenPlan(ctx, DBplanOfSegmentByName(s100, "Karte"));
    Output::take();
    EXPECT_EQ(run("Project GETPLAN\n"), 0);
    EXPECT_NE(Output::take().find("kein Projektplan"), std::string::npos);
}

TEST_F(ProjectTest, RefreshReloadsChangedPlansOfMarkedSegments) {
    writeFile(plans / "A.tst", "TST\nVERSION 1\nOBJECT 1\nOBJECT 2\n");
    writeFile(plans / "B.tst", "TST\nVERSION 1\nOBJECT 3\n");
    ASSERT_EQ(run("Load FORMAT/TST TYP/150 NAME/" + dir() + "A\nLoad FORMAT/TST TYP/150 NAME/" + dir() +
                  "B\n"),
              0);
    DBPlan* a = planNamed(ctx, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(plansOfWorkFile(ctx), "150:A 150:B");
    // The mark sits on the segment, not on a plan, so it covers both A and B.
    DBaddInformationRecord(DBsegmentFromID(ctx, 150), "AUTOREFRESH", "1", 2);
    for (const char* name : {"A", "B"})
        DBmodifySegmentSelectability(planNamed(ctx, name), 1);
    DBsetOpenPlan(ctx, a);
    // Nothing changed: nothing reloaded, EXEC not run.
    Output::take();
    EXPECT_EQ(run("RefreshDBplans EXEC/GdvOpen\n"), 0);
    std::string out = Output::take();
    EXPECT_EQ(out.find("[TST read"), std::string::npos) << out;
    EXPECT_EQ(out.find("GdvOpen"), std::string::npos) << out;
    // The same pointer as before shows that A was not replaced.
    EXPECT_EQ(planNamed(ctx, "A"), a);

    // One object of B is selected before the reload, to show that the selection is extended and
    // not replaced: 3 objects of the new A plus this one make 4.
    DBObject* b3 = DBfirstObjectOfPlan(planNamed(ctx, "B"));
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &b3, 1);
    // The version goes from 1 to 2, which triggers the reload, and the third object proves that
    // the new content was read.
    writeFile(plans / "A.tst", "TST\nVERSION 2\nOBJECT 1\nOBJECT 2\nOBJECT 5\n");
    EXPECT_EQ(run("RefreshDBplans EXEC/GdvOpen\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("[TST read A"), std::string::npos) << out;
    EXPECT_EQ(out.find("[TST read B"), std::string::npos) << "B's version is unchanged: " << out;
    EXPECT_NE(out.find("GdvOpen"), std::string::npos) << "EXEC ran: " << out;
    // A reload can replace the plan, so it is looked up again by name; the pointer taken before
    // must not be used from here on.
    DBPlan* fresh = planNamed(ctx, "A");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(settings("A").version, 2);
    EXPECT_EQ(DBgetOpenPlan(ctx), fresh) << "the open plan stays open";
    int selected = 0, ofA = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        ++selected;
        if (DBplanOfObject(o) == fresh) ++ofA;
    }
    EXPECT_EQ(ofA, 3);
    EXPECT_EQ(selected, 4) << "added to what was selected";

    // A segment whose AUTOREFRESH is 0 is not scanned.
    DBSegment* s150 = DBsegmentFromID(ctx, 150);
    // The old record is removed first, so that the segment does not carry two AUTOREFRESH values.
    // B's file then gets a new version, which would cause a reload if the segment were still
    // scanned.
    DBdeleteInformationRecord(s150, DBfindInformationRecord(s150, "AUTOREFRESH"));
    DBaddInformationRecord(s150, "AUTOREFRESH", "0", 2);
    writeFile(plans / "B.tst", "TST\nVERSION 4\nOBJECT 3\n");
    Output::take();
    EXPECT_EQ(run("RefreshDBplans\n"), 0);
    EXPECT_EQ(Output::take().find("[TST"), std::string::npos);
    EXPECT_EQ(run("RefreshDBplans HELP\n"), 0);
}

} // namespace
