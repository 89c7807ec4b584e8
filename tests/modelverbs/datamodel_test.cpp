// Models from command files: a model built by a datamodel command file, its class plans saved to their files
// and read back; the once and revision files that Datamodel writes; the class list.
#include <filesystem>
#include <string>

#include "../common/file_size_limit.h"
#include "session.h"

using namespace plans_session;

namespace {

// Every test starts with the plan Wasser loaded, built by running a command file rather than by
// calls into the data model. The folders for class plans and command files lie below the test's
// own `plans`, so what the commands write can be inspected there.
class Datamodel : public SessionTest {
  protected:
    std::filesystem::path classes, batch;
    void SetUp() override {
        SessionTest::SetUp();
        classes = plans / "classes";
        batch = plans / "batch";
        std::filesystem::create_directories(classes);
        std::filesystem::create_directories(batch / "once");
        std::filesystem::create_directories(batch / "hidden");
        // Both variables are set before any command runs, because ClassesSave and Datamodel write
        // their files to these folders.
        DBsetVariableText(ctx, "PLM$TABLES_CLASSES", (classes.string() + "/").c_str(), 8);
        DBsetVariableText(ctx, "PLM$BATCH", (batch.string() + "/").c_str(), 8);
        // The plan is called Wasser, the model in it Wassernetz; the tests ask for both names.
        // ClassCreate takes name, keys and superclass, giving the chain Generic, Rohr with keys 11
        // and 12, then Hydrant with key 13.
        writeFile(plans / "wasser.cmd", "! Das Wassernetz\n"
                                        "ClassInitStructures Wasser KEYS \"Wassernetz\"\n"
                                        "ClassCreate \"\" \"0\" \"\"\n"
                                        "ClassCreate \"Generic\" \"0\" \"\"\n"
                                        "ClassCreate \"Rohr\" \"11,12\" \"Generic\"\n"
                                        "ClassCreate \"Hydrant\" \"13\" \"Rohr\"\n"
                                        "ClassCreateDisplayRule \"Rohr\" 1 STRING 3 4 0 5000 11 7 8 2\n");
        ASSERT_EQ(run("@\"" + (plans / "wasser.cmd").string() + "\"\n"), 0) << Output::take();
        Output::take();
    }
    void TearDown() override {
        // The class plans live in this segment. A test may have deleted it already, so it is
        // looked up again and a null result is passed over. It goes before the base class ends the
        // session.
        if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
        SessionTest::TearDown();
    }
};

TEST_F(Datamodel, ModelFromACommandFileIsSavedAndReadBack) {
    // A class can be named by its path from the top, with a bar between the steps.
    ASSERT_NE(DBclassClassobjectByName(ctx, "Generic|Rohr|Hydrant"), nullptr);
    ASSERT_EQ(run("ClassesSave\n"), 0) << Output::take();
    ASSERT_TRUE(std::filesystem::exists(classes / "Wasser.CLS"));
    ASSERT_TRUE(std::filesystem::exists(classes / "SYSTEM.CLS"));

    // Without the segment no class is left in memory, which the next check confirms. What is found
    // after reading must therefore come from the file. The reader then gets a new, empty segment
    // of the same number.
    DBdeleteSegment(DBsegmentFromID(ctx, 65100));
    ASSERT_EQ(DBclassClassobjectByName(ctx, "Rohr"), nullptr);
    DBSegment* segment = DBaddSegment(ctx, 65100);
    const ConverterDescriptor* cls = DBgetConvertProcedures(ctx, "CLS");
    ASSERT_NE(cls, nullptr);
    std::intptr_t plan =
        cls->conv_read(0, nullptr, cls, "Wasser", classes.c_str(), 0, ctx, nullptr, segment, 0, 0, 0, 0);
    // The return value is a plan only above 0xFFFF; a smaller number is no plan, so a check for
    // non-zero would not be enough.
    ASSERT_GT(plan, 0xFFFF);
    // The class was created with "11,12"; asking with the keys reversed shows that their order
    // does not matter.
    int16_t keys[2] = {12, 11};
    DBObject* rohr = DBclassClassobjectByKeys(ctx, 2, keys);
    ASSERT_NE(rohr, nullptr);
    EXPECT_STREQ(DBclassNameOfClass(rohr), "Rohr");
    DBObject* hydrant = DBclassClassobjectByName(ctx, "Generic|Rohr|Hydrant");
    ASSERT_NE(hydrant, nullptr);
    EXPECT_EQ(DBclassSuperOfClass(hydrant), rohr);
    // The display rules come back with the class plan.
    char ref[32];
    SYSformatObjectRef(rohr, ref);
    EXPECT_EQ(runText(std::string("DumpAttributeRecord ") + ref + " DRA RETURN\n"), "1 STRING 3 4 0 5000 11 7 8 2\n");
    // ROOTNAME limits the list to the named class and those below it, so Generic is not in it.
    EXPECT_EQ(runText("ClassesList RETURNPTR RETURN ROOTNAME/Rohr\n"), "Rohr\nHydrant\n");
    // The question takes the model's name, not the plan's, and answers 1 for loaded and 0 for not
    // loaded.
    EXPECT_EQ(run("Datamodel CheckLoaded Wassernetz\n"), 1);
    EXPECT_EQ(run("Datamodel CheckLoaded Gasnetz\n"), 0);
}

// The guard line of a once file asks Datamodel as a function: a model that is loaded is not set up again.
TEST_F(Datamodel, TheOnceFileGuardAsksWhetherTheModelIsLoaded) {
    EXPECT_EQ(runText("m_not(Datamodel( CheckLoaded \"Wassernetz\" ))\n"), "#0");
    EXPECT_EQ(runText("m_not(Datamodel( CheckLoaded \"Gasnetz\" ))\n"), "#1");
}

TEST_F(Datamodel, CurrentModelQuestions) {
    EXPECT_EQ(runText("Datamodel GETPLANNAME\n"), "Wasser");
    EXPECT_EQ(runText("Datamodel GETDMNAME\n"), "Wassernetz");
    EXPECT_EQ(runText("Datamodel GETPLAN\n").rfind("PTR_", 0), 0u);
    // Without a question the command gives 1.
    EXPECT_EQ(run("Datamodel\n"), 1);
}

TEST_F(Datamodel, ListShowsKeysSuperclassAndAttributes) {
    DBaddInfo(DBclassClassobjectByName(ctx, "Rohr"), "Material", "PE", 3, 1);
    ASSERT_EQ(run("ClassesList ROOTNAME/Rohr\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Rohr"), std::string::npos) << out;
    EXPECT_NE(out.find("11\n,\n12\n"), std::string::npos) << out; // one message a line
    EXPECT_NE(out.find("Generic"), std::string::npos) << out;
    EXPECT_NE(out.find("Material = PE"), std::string::npos) << out;
    // Generic may appear as the superclass of Rohr, as required above, but not under a heading of
    // its own. The heading is checked in English and in German because the language of the
    // messages is not fixed here.
    EXPECT_EQ(out.find("Class Generic"), std::string::npos) << out;
    EXPECT_EQ(out.find("Klasse Generic"), std::string::npos) << out;
}

TEST_F(Datamodel, OnceFileAndRevisions) {
    // The superclass is created in the plan Wasser, so the new model will depend on Wassernetz.
    ASSERT_EQ(run("ClassCreate \"Root\" \"0\" \"\"\nClassCreate \"Netz\" \"21\" \"Root\"\n"), 0);
    ASSERT_EQ(run("Datamodel CREATE Strom x \"Root|Netz\"\n"), 0) << Output::take();
    std::string once = readFile(batch / "once" / "ModellStrom.cmd");
    // The outer guard skips everything when ModellStrom is loaded. The inner one first runs the
    // once file of Wassernetz, the model holding the superclass, if that is missing. Quotes inside
    // the quoted condition are doubled.
    EXPECT_EQ(once.rfind("! CreateDatamodell \"ModelStrom\" ON \"Root|Netz\"\n"
                         "c_if \"m_not(Datamodel( CheckLoaded \"\"ModellStrom\"\" ))\"\n"
                         "  c_if \"m_not(Datamodel( CheckLoaded \"\"Wassernetz\"\" ))\"\n"
                         "    @\"once\\Wassernetz\"\n",
                         0),
              0u)
        << once;
    EXPECT_NE(once.find("ClassInitStructures \"ModellStrom\" KEYS\nClassCreate \"Strom\" \"\" \"|Netz\"\n"),
              std::string::npos);
    // The once file ends by running revision 1, still inside the outer guard, so a loaded model
    // does not run its revisions again.
    EXPECT_NE(once.find("    @\"hidden\\\\ModellStrom-rev1\"\n  c_endIf\nc_endIf\n"), std::string::npos);
    DBObject* strom = DBclassClassobjectByName(ctx, "Strom");
    ASSERT_NE(strom, nullptr);
    EXPECT_EQ(DBclassSuperOfClass(strom), DBclassClassobjectByName(ctx, "Netz"));
    // The once file exists now: nothing is written again.
    EXPECT_EQ(run("Datamodel CREATE Strom x \"Rohr\"\n"), 1);
    // The second call names another superclass, so a rewritten file would differ from the first.
    EXPECT_EQ(readFile(batch / "once" / "ModellStrom.cmd"), once);

    char ref[32];
    SYSformatObjectRef(strom, ref);
    ASSERT_EQ(run(std::string("Datamodel CREATEREVISION ModellStrom ") + ref + "\n"), 0);
    EXPECT_EQ(runText("Datamodel GETPLANNAME\n"), "ModellStrom");
    std::string rev1 = readFile(batch / "hidden" / "ModellStrom-rev1.cmd");
    // Each revision file ends by calling its possible successors, first the extension, then the
    // next revision, each only if it exists. Revision 1 looks for 1.1 and 2, extension 1.1 for
    // 1.1.1 and 1.2. New files thus join the chain without any change to older ones.
    EXPECT_EQ(
        rev1,
        "Datamodel SETREVISION ModellStrom 1\n! Modellbereich\n\n! ModellEnde\n"
        "c_if \"s_isValidCommand( @hidden\\ModellStrom-rev1.1 )\"\n  @hidden\\ModellStrom-rev1.1\nc_endIf\n\n"
        "c_if \"s_isValidCommand( @hidden\\ModellStrom-rev2 )\"\n  @hidden\\ModellStrom-rev2\nc_endIf\n");
    ASSERT_EQ(run(std::string("Datamodel CREATEEXTENSION ModellStrom ") + ref + "\n"), 0);
    std::string ext = readFile(batch / "hidden" / "ModellStrom-rev1.1.cmd");
    EXPECT_EQ(ext.rfind("Datamodel SETEXTENSION ModellStrom 1.1\n", 0), 0u) << ext;
    EXPECT_NE(ext.find("@hidden\\ModellStrom-rev1.1.1 )"), std::string::npos);
    EXPECT_NE(ext.find("@hidden\\ModellStrom-rev1.2 )"), std::string::npos);
    // A revision needs the reference of a class; without it the command gives 1.
    EXPECT_EQ(run("Datamodel CREATEREVISION ModellStrom\n"), 1);
}

// Beyond a file-size limit (as on a full disk) the once file, a revision file and a rules list named by the
// user are not written: each command answers 1 with its message, no half command file is left to run at the
// next start, the plan keeps its revision and the list file keeps what it held.
TEST_F(Datamodel, FailedWritesLeaveNoHalfFiles) {
    ASSERT_EQ(run("ClassCreate \"Root\" \"0\" \"\"\nClassCreate \"Netz\" \"21\" \"Root\"\n"), 0);
    ASSERT_EQ(run("Datamodel CREATE Strom x \"Root|Netz\"\n"), 0) << Output::take();
    DBObject* strom = DBclassClassobjectByName(ctx, "Strom");
    ASSERT_NE(strom, nullptr);
    char ref[32];
    SYSformatObjectRef(strom, ref);
    std::filesystem::path rules = plans / "regeln.txt";
    writeFile(rules, "alt\n");
    // An existing once file is itself a reason for result 1. It is removed so that the 1 expected
    // below can only come from the failed write.
    std::filesystem::remove(batch / "once" / "ModellStrom.cmd");
    Output::take();

    // The results are kept and checked after the block. The limit ends with `full`, so the checks
    // and the revision written afterwards work without it.
    CommandResult once = 0, revision = 0, list = 0;
    {
        tervalotest::FileSizeLimit full(16);
        ASSERT_TRUE(full.active());
        once = run("Datamodel CREATE Strom x \"Root|Netz\"\n");
        revision = run(std::string("Datamodel CREATEREVISION ModellStrom ") + ref + "\n");
        list = run("ClassesSave DisplayRules File/" + rules.string() + " Topclass/Rohr\n");
    }
    std::string out = Output::take();

    EXPECT_EQ(once, 1);
    EXPECT_FALSE(std::filesystem::exists(batch / "once" / "ModellStrom.cmd")) << "no half once file";
    EXPECT_EQ(revision, 1);
    EXPECT_FALSE(std::filesystem::exists(batch / "hidden" / "ModellStrom-rev1.cmd"))
        << "no half revision file";
    // The plan kept its revision: the next revision written is still the first.
    ASSERT_EQ(run(std::string("Datamodel CREATEREVISION ModellStrom ") + ref + "\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(batch / "hidden" / "ModellStrom-rev1.cmd"));
    EXPECT_FALSE(std::filesystem::exists(batch / "hidden" / "ModellStrom-rev2.cmd"));
    EXPECT_EQ(list, 1);
    EXPECT_EQ(readFile(rules), "alt\n");
    // Looks for remains of files written under a temporary name next to the rules list. Just this
    // folder is searched, not those below it.
    for (const auto& e : std::filesystem::directory_iterator(plans))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    EXPECT_NE(out.find("Schreiben fehlgeschlagen"), std::string::npos) << out;
}

} // namespace
