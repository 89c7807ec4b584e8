// The plan register command over a directory of DBB plans, and the listings of the plan directory.
#include <cstring>
#include <map>

#include "extdb.h"
#include "session.h"

using namespace plans_session;

namespace {

// Every file below a folder with its contents, and the names of the files that differ between two such
// pictures: what a refused command must leave as it was.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> all;
    // Symbolic links to folders are not followed by this iterator, so what lies behind one is
    // missing from the picture and needs a snapshot of its own. Empty folders leave no trace
    // either, because only regular files are entered. The key is the full path, so two pictures
    // can be compared only when both were taken of the same folder.
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir))
        if (f.is_regular_file()) all[f.path().string()] = readFile(f.path());
    return all;
}

// Works in two passes: the first finds files of the earlier picture that are gone or altered, the
// second finds files that only the later one has. With a=1, b=2 before and a=1, b=3, c=4 after,
// the result is "b" and "c (new)", each on its own line. An empty string means that nothing
// changed, which is what the tests compare against.
std::string changedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
    std::string names;
    for (const auto& [name, text] : before) {
        auto it = after.find(name);
        // The test for end must come first, since the text of a missing entry cannot be read. A
        // removed file and an altered one are listed alike.
        if (it == after.end() || it->second != text) names += name + "\n";
    }
    for (const auto& [name, text] : after)
        if (!before.count(name)) names += name + " (new)\n";
    return names;
}

// Adds to the session fixture a way to produce real plan files on disk, so that the register
// commands find something that the DBB converter itself has written.
class RegisterTest : public SessionTest {
  protected:
    // Builds a plan with one object in a segment of the work file, lets the DBB converter write it
    // to the folder and drops the segment again. The work file is only a workshop here: tests that
    // later expect it to hold no plans rely on nothing being left behind.
    void storeDbb(const std::filesystem::path& dir, const char* name, double x0, double y0, double x1,
                  double y1) {
        std::filesystem::create_directories(dir);
        DBSegment* seg = DBaddSegment(ctx, 64000);
        DBPlan* p = DBaddPlan(seg, name, 1, x0, y0, 1000, x1, y1, (dir.string() + "/").c_str(), 1, 0, 0, 0,
                              "DBB", 0.001);
        // A failed ASSERT returns from this helper only, not from the calling test, and needs the
        // helper to return void. The segment then stays in the work file.
        ASSERT_NE(p, nullptr);
        int16_t key = 1;
        DBaddObject(p, &key, 1);
        const ConverterDescriptor* dbb = DBgetConvertProcedures(ctx, "DBB");
        ASSERT_EQ(dbb->conv_write(0, nullptr, dbb, p, ctx, nullptr, nullptr, 0, 0), 0);
        // Takes the plan out of the work file together with its segment; the stored file is what
        // the tests go on with.
        DBdeleteSegment(seg);
    }
    std::string text(const std::string& script) { return runText(script); }
};

// One long walk through the life of a register, in which the steps build on each other: the
// listings further down show exactly the layers and plans that the earlier commands left, so a
// command added or moved here changes the expected texts after it.
TEST_F(RegisterTest, CreateOpenLayersAndPlans) {
    EXPECT_EQ(run("Planverwaltung\n"), 1);
    EXPECT_NE(Output::take().find("Planverwaltung CREATE|OPEN"), std::string::npos);
    EXPECT_EQ(run("Planverwaltung CREATE plans\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(plans / "plans.gdv"));
    EXPECT_EQ(run("Planverwaltung OPEN plans\n"), 0);
    // The values up to the second 0 make ten; the format name is the eleventh and may not be left
    // out.
    EXPECT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0\n"), 1) << "ten values are too few";
    EXPECT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    EXPECT_EQ(run("Planverwaltung LAYER 200 500 0.01 200 1 D 0 0 W 0 DBB\n"), 0);
    EXPECT_EQ(run("Planverwaltung LAYER 150 2000 0.01 150 2 R 0 0 W 0 TST\n"), 0)
        << "an existing layer is changed";
    // Shows that the second LAYER 150 replaced scale, version and format in the existing row. The
    // listing has ten values for the eleven given: the 0 before the format name is not printed,
    // and 0.01 comes back with six decimals.
    EXPECT_EQ(text("Planverwaltung GETLAYER 150 /RETURN\n"), "150 2000 0.010000 150 2 R 0 0 W TST");
    // A folder that climbs out of the plan directory is refused with its own code, 416, and no row
    // is written: layer 300 does not turn up in the full listing below.
    EXPECT_EQ(run("Planverwaltung LAYER 300 1 1 ..\\weg 1 D 0 0 W 0 DBB\n"), 416);
    EXPECT_NE(Output::take().find("Verzeichnis nicht verwendbar: ..\\weg"), std::string::npos);
    EXPECT_EQ(run("Planverwaltung PLAN Mitte 0 0 100 50 150\n"), 0);
    EXPECT_EQ(run("Planverwaltung PLAN Nord 10 60 90 120 150\n"), 0);
    EXPECT_EQ(text("Planverwaltung GETPLAN * /RETURN\n"),
              "\"Mitte\" 0.000000 0.000000 100.000000 50.000000 150\n"
              "\"Nord\" 10.000000 60.000000 90.000000 120.000000 150\n");
    EXPECT_EQ(run("Planverwaltung GETPLAN Sued\n"), 424);
    EXPECT_NE(Output::take().find("nicht im Planregister"), std::string::npos);
    // A layer number after the name narrows the deletion to that layer. Nord was entered in 150,
    // so asking for 200 finds nothing and leaves the row for the next command, which gives no
    // layer.
    EXPECT_EQ(run("Planverwaltung DELPLAN Nord 200\n"), 424) << "not in that layer";
    EXPECT_EQ(run("Planverwaltung DELPLAN Nord\n"), 0);
    // The rows are parted by line breaks with none after the last, unlike the plan listing above,
    // where each row ends with one.
    EXPECT_EQ(text("Planverwaltung GETLAYER /RETURN\n"),
              "150 2000 0.010000 150 2 R 0 0 W TST\n200 500 0.010000 200 1 D 0 0 W DBB");
    EXPECT_EQ(run("Planverwaltung DELETELAYER 200\n"), 0);
    EXPECT_FALSE(std::filesystem::exists(plans / "200" / "GDVdefault.dbf"));
    EXPECT_EQ(text("Planverwaltung GETLAYER /RETURN\n"), "150 2000 0.010000 150 2 R 0 0 W TST")
        << "the gap is skipped";
    // A layer whose folder lies outside the register: its row goes, files outside are not touched.
    std::filesystem::path outside = scratch() / "fremd";
    writeFile(outside / "GDVdefault.dbf", "fremd");
    EXPECT_EQ(run("Planverwaltung LAYER 500 1 1 " + outside.string() + " 1 D 0 0 W 0 DBB\n"), 0);
    // Written only after the LAYER command, so the check below is about what DELETELAYER does to a
    // folder outside and not about what entering the layer did.
    writeFile(outside / "GDVdefault.hea", "fremd");
    EXPECT_EQ(run("Planverwaltung DELETELAYER INT/500\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(outside / "GDVdefault.hea"));
    EXPECT_EQ(run("Planverwaltung DELETELAYER FOLDER/..\\..\\x\n"), 1) << "no layer has that folder";
    EXPECT_EQ(text("Planverwaltung GETLAYER 150 /RETURN\n"), "150 2000 0.010000 150 2 R 0 0 W TST");
    EXPECT_EQ(run("Planverwaltung ADDHEADER a 1 c d\n"), 0);
    EXPECT_EQ(run("Planverwaltung CLOSE\n"), 1) << "CLOSE answers 1 even when the register closed";
    // With the register closed the answer is 414, not the 424 of a plan that is not found, so a
    // script can tell the two apart.
    EXPECT_EQ(run("Planverwaltung GETPLAN Mitte\n"), 414);
    EXPECT_EQ(run("Planverwaltung NOSUCH\n"), 1);
    EXPECT_EQ(run("Planverwaltung OPEN ..\\..\\etc\\x\n"), 1);
    // A damaged register does not open: the error text, result 1, nothing in the work file changed.
    writeFile(plans / "kaputt.gdv", "kaputt kaputt kaputt kaputt kaputt kaputt");
    writeFile(plans / "kaputt.dbf", "kaputt kaputt kaputt kaputt kaputt kaputt");
    // Taken before the failing OPEN, so that the comparison afterwards shows whether the attempt
    // left anything in the work file.
    std::string before = plansOfWorkFile(ctx);
    Output::take();
    EXPECT_EQ(run("Planverwaltung OPEN kaputt\n"), 1);
    EXPECT_NE(Output::take().find("kann nicht geöffnet oder angelegt werden"), std::string::npos);
    EXPECT_EQ(plansOfWorkFile(ctx), before);
    // The call gets no buffer size, so the buffer has to be large enough for a whole path. An
    // empty name is the sign that no register is open after the failed attempt.
    char name[500];
    DBgdvReturnGdvName(ctx, name);
    EXPECT_STREQ(name, "");
}

// Fills the register twice from the same folder: first with ADDPLANS, then with REPAIR after the
// files have changed. The rows of the first part are the starting point that the second has to
// correct.
TEST_F(RegisterTest, AddPlansAndRepairOfDbbPlans) {
    storeDbb(plans / "150", "Mitte", 0, 0, 100, 50);
    storeDbb(plans / "150", "Nord", 10, 60, 90, 120);
    storeDbb(plans / "150" / "sub", "Tief", -20, -10, 5, 5);
    // The same name as in the parent folder, on purpose: the later REPAIR has to report it as a
    // duplicate.
    storeDbb(plans / "150" / "sub", "Mitte", 1, 1, 2, 2);
    // Carries the plan extension in the middle of its name only. It stays when Nord.dbb is
    // removed, and must not keep Nord in the register.
    writeFile(plans / "150" / "Nord.dbb.bak", "old");
    ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
    ASSERT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    Output::take();

    // ADDPLANS: the stored plans of the layer folder, through DBB's enumerate slot.
    EXPECT_EQ(run("Planverwaltung ADDPLANS 150\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Mitte\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Nord\n"), std::string::npos) << out;
    GdvPlanEntry e{};
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Nord", &e, 1, nullptr), 0);
    EXPECT_DOUBLE_EQ(e.ymax, 120);
    // LOADER takes the place of the layer's own format, DBB, for this one command. The TSX format
    // has no read procedure, so the command stops with a message.
    EXPECT_EQ(run("Planverwaltung ADDPLANS 150 LOADER/TSX\n"), 1);
    EXPECT_NE(Output::take().find("Format TSX hat keine Leseprozedur"), std::string::npos);

    // REPAIR: rows whose files are gone leave; new files come in, read through their converter.
    std::filesystem::remove(plans / "150" / "Nord.dbb");
    storeDbb(plans / "150", "Ost", 200, 0, 300, 40);
    Output::take();
    EXPECT_EQ(run("Planverwaltung REPAIR 150\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Plan Mitte.dbb ist mehrfach vorhanden:"), std::string::npos) << out;
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Nord", &e, 1, nullptr), 424) << "its file is gone";
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Ost", &e, 1, nullptr), 0);
    EXPECT_DOUBLE_EQ(e.xmax, 300);
    // Tief has its row in the table of the sub-folder. With no register named in the last
    // argument, the lookup reaches it from the open register.
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Tief", &e, 1, nullptr), 0) << "the sub-folder is walked";
    EXPECT_EQ(plansOfWorkFile(ctx), "") << "plans read for the register leave the work file again";
    MemText tree{};
    DBgdvGetTree(ctx, &tree, 0);
    EXPECT_STREQ(tree.text, "150\\\n150\\sub\\\n");
    // The tree comes back in memory that belongs to the caller and has to be released here.
    SYSmemMerkerRemove(&tree);
    // The folder's summary row holds the limits of everything below it.
    std::string folderReg = (plans / "150" / "GDVdefault").string();
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "", &e, 4, folderReg.c_str()), 0);
    EXPECT_DOUBLE_EQ(e.xmin, -20);
    EXPECT_DOUBLE_EQ(e.ymin, -10);
    EXPECT_DOUBLE_EQ(e.xmax, 300);
    // The limits come from Mitte (0 0 100 50), Ost (200 0 300 40), Tief (-20 -10 5 5) and the
    // small second Mitte. The greatest y is therefore 50: the 120 of Nord left the summary
    // together with its row, so the limits are formed anew and not merely widened.
    EXPECT_DOUBLE_EQ(e.ymax, 50);
    GdvLayer layer{};
    ASSERT_EQ(DBgdvReturnLayer(ctx, 0, &layer, 3, folderReg.c_str()), 0);
    EXPECT_STREQ(layer.state, "M") << "files and sub-folders";
    EXPECT_STREQ(layer.loader, "DBB");

    // A damaged folder register: the rebuild reports it and the other folders stay as they are.
    writeFile(plans / "150" / "sub" / "GDVdefault.dbf", "damaged damaged damaged damaged damaged");
    EXPECT_EQ(run("Planverwaltung REPAIR 150 /NODUP\n"), 425);
    EXPECT_NE(Output::take().find("kann nicht geöffnet oder angelegt werden"), std::string::npos);
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Ost", &e, 1, nullptr), 0);
    EXPECT_EQ(run("Planverwaltung REPAIR 999\n"), 424);
}

// Runs the same rebuild under two sets of switches over one mixed folder, then once more with FAST
// after adding a file. The folders and files are laid out once, so the rounds differ only in the
// switches and in what the register already holds.
TEST_F(RegisterTest, RebuildOfFoldersOfSeveralFormatsAndOfFilesThatAreNoPlans) {
    // Two DBB plans and one TST plan in the layer folder; a backup folder and the register's own files beside
    // them; a sub-folder whose files no converter reads.
    storeDbb(plans / "150", "Anna", 0, 0, 10, 10);
    storeDbb(plans / "150", "Berta", 20, 0, 30, 10);
    writeFile(plans / "150" / "Cilly.tst", "TST\nXY 40 0 50 10\nOBJECT 1\n");
    storeDbb(plans / "150" / "Backup", "Alt", 0, 0, 1, 1);
    writeFile(plans / "150" / "sperren.dbf", "keine Tabelle");
    // The rule file is in force during the test: it gives everyone read, write and delete rights,
    // so the rebuild is not refused. At the same time it is one of the files that must not be
    // entered as a plan.
    writeFile(plans / "150" / "rechte.conf", "*  RWD\n");
    writeFile(plans / "150" / "nur" / "notiz.txt", "Text");
    ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
    ASSERT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    Output::take();
    std::string folder = (plans / "150").string() + "/";
    std::string folderReg = (plans / "150" / "GDVdefault").string();
    struct Case {
        const char* switches;
        bool tstRegistered;
        const char* said;    // on the console, with verbose echo
        const char* notSaid; // not on the console
    } cases[] = {
        // The format with more files wins; the other format's files are passed over.
        {"/NODUP", false, "Cilly.tst: anderes Format, übergangen", nullptr},
        // Every file of a known format, each with its own format.
        {"/NODUP /MULTIFORMAT", true, "Cilly.tst eingetragen", "anderes Format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        // Puts the register back to the same start for each case, whatever an earlier round
        // entered. The result is not checked, because in the first round there is no such row to
        // delete.
        run("Planverwaltung DELPLAN Cilly INT/150\n");
        Output::take();
        // The messages about single files are expected only under verbose echo. It is switched on
        // and off within the same script, so the commands after it run with the normal echo again.
        ASSERT_EQ(run(std::string("Echo /VERBOSEON\nPlanverwaltung REPAIR 150 ") + c.switches + "\nEcho /VERBOSEOFF\n"),
                  0);
        std::string out = Output::take();
        // Only one format per folder is the rule worth a word.
        bool several = out.find(folder + ": Plandateien mehrerer Formate: DBB,TST") != std::string::npos;
        // Two DBB files stand against one TST file. Without MULTIFORMAT the folder has to settle
        // for one format, so the message is due; with it both are entered and the message must
        // stay away.
        EXPECT_EQ(several, !c.tstRegistered) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        if (c.notSaid) {
            EXPECT_EQ(out.find(c.notSaid), std::string::npos) << out;
        }
        GdvPlanEntry e{};
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Anna", &e, 1, folderReg.c_str()), 0);
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Berta", &e, 1, folderReg.c_str()), 0);
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Cilly", &e, 1, folderReg.c_str()) == 0, c.tstRegistered);
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Alt", &e, 1, nullptr), 424) << "the backup folder is not walked";
        EXPECT_FALSE(std::filesystem::exists(plans / "150" / "Backup" / "GDVdefault.dbf"));
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "sperren", &e, 1, folderReg.c_str()), 424);
        EXPECT_EQ(DBgdvReturnPlanByName(ctx, "rechte", &e, 1, folderReg.c_str()), 424);
        GdvLayer layer{};
        // The folder holds only a text file, yet it gets a register of its own, with a layer row
        // that can be read.
        ASSERT_EQ(DBgdvReturnLayer(ctx, 0, &layer, 3, (plans / "150" / "nur" / "GDVdefault").c_str()), 0);
        EXPECT_STREQ(layer.loader, "RUZ") << "files, but none of a known format";
        EXPECT_STREQ(layer.state, "R") << "no sub-folders";
        ASSERT_EQ(DBgdvReturnLayer(ctx, 0, &layer, 3, folderReg.c_str()), 0);
        EXPECT_STREQ(layer.loader, "DBB");
        EXPECT_STREQ(layer.state, "M");
    }
    // FAST enters a new file without reading it: the name, no limits, version 1.
    storeDbb(plans / "150", "Dora", 60, 0, 70, 10);
    ASSERT_EQ(run("Planverwaltung REPAIR 150 /NODUP /FAST\n"), 0);
    GdvPlanEntry e{};
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Dora", &e, 1, folderReg.c_str()), 0);
    // Dora was stored with limits up to 70 and 10. The zeros show that her file was not opened; a
    // rebuild without FAST would have taken the limits from it.
    EXPECT_DOUBLE_EQ(e.xmax, 0);
    EXPECT_DOUBLE_EQ(e.ymax, 0);
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Anna", &e, 1, folderReg.c_str()), 0);
    EXPECT_DOUBLE_EQ(e.xmax, 10) << "a plan the register knows keeps its limits";
    EXPECT_EQ(plansOfWorkFile(ctx), "");
}

// Reads the index table directly as a file, because that shows the stored columns and not merely
// the answer of the command.
TEST_F(RegisterTest, IndexDefinitionsGoToTheIndexTable) {
    ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
    EXPECT_EQ(run("Planverwaltung INDEX 1 a 2.5 3 4.7 5 6 7\n"), 1) << "eight values are too few";
    EXPECT_EQ(run("Planverwaltung INDEX 1 a 2.5 3 4.7 5 6 7 8\n"), 0);
    ExtdbTable* t = EXTDBopen((plans / "plans.idx").c_str(), EXTDB_READ, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(EXTDBcountDatasets(t), 1);
    ExtdbRow* row = EXTDBgetDataset(t, 0);
    char text[32];
    // The number in a column name is the place of the value in the command: the second value, a,
    // is in T2, the third, 2.5, in D3, and the ninth, 8, in I9.
    EXTDBgetFieldByName(row, "T2", text, sizeof text);
    EXPECT_STREQ(text, "a");
    EXPECT_DOUBLE_EQ(EXTDBgetDoubleByName(row, "D3"), 2.5);
    // The fraction is cut off, not rounded: 4.7 is stored as 4 although the column can hold a
    // fraction.
    EXPECT_DOUBLE_EQ(EXTDBgetDoubleByName(row, "D5"), 4.0) << "the fifth value is taken as an integer";
    EXPECT_DOUBLE_EQ(EXTDBgetDoubleByName(row, "I9"), 8.0);
    EXTDBdisposeDataset(row);
    EXTDBclose(t);
    run("Planverwaltung CLOSE\n");
    Output::take();
    // The result is 0 even though nothing could be stored, so only the message tells a script that
    // no register was open.
    EXPECT_EQ(run("Planverwaltung INDEX 1 a 2 3 4 5 6 7 8\n"), 0);
    EXPECT_NE(Output::take().find("Kein Planregister"), std::string::npos) << "no register open";
}

// Sets up folders inside and outside the plan directory and checks that one rebuild changes the
// first and leaves the second alone. The snapshots of the outside folder carry the proof; the
// later parts reuse the same register with one more obstacle each.
TEST_F(RegisterTest, RebuildReconcilesLayerTablesAndWalksLinks) {
    storeDbb(plans / "150", "Mitte", 0, 0, 100, 50);
    storeDbb(plans / "150" / "sub", "Tief", -20, -10, 5, 5);
    storeDbb(plans / "neben", "Nah", 300, 300, 400, 400);
    writeFile(plans / "150" / "alt.bak", "alt");
    // The folder carries the name of the running test, which keeps it apart from folders of tests
    // with other names. It lies beside the plan directory and is removed at the end.
    std::filesystem::path outside =
        scratch() / (std::string("fern-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder elsewhere with a register of its own, kept by someone else: a row whose plan file is gone and
    // a plan file it does not know; a second one reached through a symbolic link in the layer folder.
    storeDbb(outside / "a", "Fern", 500, 500, 600, 600);
    writeFile(outside / "a" / "alt.bak", "alt");
    storeDbb(outside / "b", "Hinter", 0, 0, 1, 1);
    writeFile(outside / "b" / "alt.bak", "alt");
    std::string outsideReg = (outside / "a" / "GDVdefault").string();
    ASSERT_EQ(DBgdvNewDatabase(outsideReg.c_str()), 0);
    // This row has no file, and Fern.dbb has no row. A rebuild that went into this folder would
    // have to change its table, and the comparison of the snapshots would show it.
    ASSERT_EQ(DBgdvInsertPlan(ctx, "Weg", 500, 500, 600, 600, 150, outsideReg.c_str(), 500, 500, 600, 600, 0),
              0);
    // The limits start inside out, minimum 1e7 and maximum -1e7, so that the first real plan
    // replaces them: the smaller of 1e7 and 500 is 500, the greater of -1e7 and 600 is 600. The
    // summary row must hold real limits, because the rebuild is later expected to take 600 from
    // it.
    double box[8] = {1e7, 1e7, -1e7, -1e7, 1e7, 1e7, -1e7, -1e7};
    ASSERT_EQ(DBgdvUpdatePlanLimits(ctx, outsideReg.c_str(), 150, "", &box[0], &box[1], &box[2], &box[3],
                                    &box[4], &box[5], &box[6], &box[7], nullptr),
              0);
    std::filesystem::create_directory_symlink(outside / "b", plans / "150" / "verweis");
    // Taken only after the outside register is complete, so that its own preparation does not
    // count as a change.
    auto before = snapshot(outside);

    ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
    ASSERT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    // A second layer row for the same folder; links from the layer folder to a folder of the register's
    // tree and to the folder elsewhere.
    ASSERT_EQ(run("Planverwaltung LAYER 151 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    ASSERT_EQ(run("Planverwaltung PLAN " + (plans / "neben").string() + " 0 0 0 0 150\n"), 0);
    // A folder path in place of a plan name makes the row a link. Its limits are given as zeros,
    // so the 600 found after the rebuild can only come from the linked register.
    ASSERT_EQ(run("Planverwaltung PLAN " + (outside / "a").string() + " 0 0 0 0 150\n"), 0);
    Output::take();
    // The pattern also fits the alt.bak files in both outside folders. In the layer folder the
    // file must go; outside they have to survive, which the snapshot comparison checks.
    EXPECT_EQ(run("Planverwaltung REPAIR 150 /NODUP DELFILES/*.bak\n"), 0);
    std::string out = Output::take();
    GdvLayer layer{};
    EXPECT_EQ(DBgdvReturnLayer(ctx, 151, &layer, 1, nullptr), 424) << "one row per folder";
    GdvPlanEntry e{};
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Nah", &e, 1, (plans / "neben" / "GDVdefault").c_str()), 0)
        << "a linked folder of the register's tree is rebuilt too";
    EXPECT_DOUBLE_EQ(e.xmax, 400);
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Tief", &e, 1, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(plans / "150" / "alt.bak"));
    // What lies outside the tree is reported and left as it is; its limits are still taken.
    EXPECT_NE(
        out.find("Verknüpfung aus dem Planregister hinaus, nicht bearbeitet: " + (outside / "a").string()),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Verknüpfung aus dem Planregister hinaus, nicht bearbeitet: verweis"),
              std::string::npos)
        << out;
    EXPECT_EQ(changedFiles(before, snapshot(outside)), "");
    ASSERT_EQ(
        DBgdvReturnPlanByName(ctx, (outside / "a").c_str(), &e, 3, (plans / "150" / "GDVdefault").c_str()),
        0);
    EXPECT_DOUBLE_EQ(e.xmax, 600) << "the limits that the linked register holds";
    // A layer whose folder lies elsewhere is not rebuilt at all.
    ASSERT_EQ(run("Planverwaltung LAYER 500 1 1 " + (outside / "a").string() + " 1 D 0 0 W 0 DBB\n"), 0);
    before = snapshot(outside);
    EXPECT_EQ(run("Planverwaltung REPAIR 500 DELFILES/*.bak\n"), 1);
    EXPECT_NE(Output::take().find("Verknüpfung aus dem Planregister hinaus"), std::string::npos);
    EXPECT_EQ(changedFiles(before, snapshot(outside)), "");
    ASSERT_EQ(run("Planverwaltung DELETELAYER INT/500\n"), 0);
    // Takes the link out of the layer folder, so that the last part is decided by the damaged
    // table in the sub-folder and not by the folder behind the link.
    std::filesystem::remove(plans / "150" / "verweis");

    // A plan table whose first row is no summary row: 460, the folder's tables stay as they are.
    {
        ExtdbTable* t = EXTDBopen((plans / "150" / "sub" / "GDVdefault.dbf").c_str(), EXTDB_READWRITE, 0);
        ASSERT_NE(t, nullptr);
        ExtdbRow* row = EXTDBgetDataset(t, 0);
        // Row 0 is the summary row and is known by its empty name. Giving it a name breaks that
        // rule while the table itself stays readable, unlike the damaged files in the other tests.
        EXTDBputField(t, row, "NAME", "X");
        EXTDBputDataset(t, 0, row);
        EXTDBdisposeDataset(row);
        EXTDBclose(t);
    }
    // Gives the rebuild something to reconcile: if it worked on this table in spite of the 460,
    // the row of Tief would disappear.
    std::filesystem::remove(plans / "150" / "sub" / "Tief.dbb");
    EXPECT_EQ(run("Planverwaltung REPAIR 150 /NODUP\n"), 460);
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Tief", &e, 1, (plans / "150" / "sub" / "GDVdefault").c_str()), 0)
        << "the row of the removed file stays: the table was not reconciled";
    // The form with an error code does not throw, so trouble with clearing up cannot fail a test
    // whose checks are done.
    std::error_code ec;
    std::filesystem::remove_all(outside, ec);
}

// Table of cases, each run on a freshly built register: set up without rules, write one rule file,
// set the login, run one command, then compare answer, message and files. The same command appears
// with rules in different folders to show which folder decides.
TEST_F(RegisterTest, ChangesNeedTheRightsOfTheUserToTheFolderConcerned) {
    char account[100] = "";
    SYSgetUserName(account, sizeof account);
    // The name goes into a rule of the table below. With an empty name that rule would start with
    // the rights and name nobody.
    ASSERT_NE(account[0], 0);
    struct Case {
        const char* folder; // where the rules lie, below the plan directory
        std::string rules;
        const char* login; // "*": none, the account counts
        const char* command;
        // A result of -1 stands for a text answer, whose content is not compared. A 1 means
        // refused, and makes the loop also check that no file has changed.
        int result;
        const char* said; // the refusal and its folder below the plan directory, or none
    } cases[] = {
        // Deleting a plan row needs the write right of the folder whose table holds it.
        {"150", "*  R\n", "*", "DELPLAN Nord", 1, "Keine Schreibberechtigung für das Planregister: 150"},
        {"150", "*  RQ\n", "*", "DELPLAN Nord 150", 1, nullptr}, // refused quietly
        {"150", "kollege RW\n*  R\n", "kollege", "DELPLAN Nord", 0, nullptr},
        {"150", "kollege RW\n*  R\n", "anderer", "DELPLAN Nord", 1, "Schreibberechtigung"},
        {"150", std::string(account) + " RW\n*  R\n", "*", "DELPLAN Nord", 0, nullptr},
        {"150", "*  RX\n", "*", "DELPLAN Nord", 1, "Regel nicht lesbar"}, // an unreadable rule allows nothing
        {"", "*  R\n", "*", "DELPLAN Nord", 0, nullptr}, // the row is not in the register's own table
        // The register's own tables.
        {"", "*  R\n", "*", "DELETELAYER 200", 1, "Keine Schreibberechtigung für das Planregister: "},
        {"", "*  R\n", "*", "LAYER 300 1 1 300 1 D 0 0 W 0 DBB", 1, "Schreibberechtigung"},
        {"", "*  R\n", "*", "ADDHEADER a 1 c d", 1, "Schreibberechtigung"},
        {"", "*  R\n", "*", "INDEX 1 a 2 3 4 5 6 7 8", 1, "Schreibberechtigung"},
        {"", "*  R\n", "*", "REPAIR 150", 1, "Schreibberechtigung"},
        {"", "*  R\n", "*", "PLAN Sued 0 0 1 1 150", 0, nullptr}, // the layer folder's table takes it
        // A layer folder's tables and files.
        {"150", "*  R\n", "*", "PLAN Sued 0 0 1 1 150", 1, "Schreibberechtigung für das Planregister: 150"},
        {"150", "*  R\n", "*", "ADDPLANS 150", 1, "Schreibberechtigung"},
        {"150", "*  R\n", "*", "UPDATELIMITS 150", 1, "Schreibberechtigung"},
        {"150", "*  RW\n", "*", "DELETELAYER 150", 1, "Keine Löschberechtigung für das Planregister: 150"},
        {"150", "*  RW\n", "*", "REPAIR 150 /NODUP DELFILES/*.bak", 1, "Löschberechtigung"},
        {"150", "*  RW\n", "*", "REPAIR 150 /NODUP", 0, nullptr},
        {"150/sub", "*  R\n", "*", "REPAIR 150 /NODUP", 1,
         "Schreibberechtigung für das Planregister: 150/sub"},
        {"150/sub", "*  RW\n", "*", "DELETELAYER 150", 1, "Löschberechtigung für das Planregister: 150/sub"},
        {"150", "*  RWD\n", "*", "DELETELAYER 150", 0, nullptr},
        // Listings and opening stay open to anyone who may read.
        {"", "*  -\n", "*", "GETLAYER 150 /RETURN", -1, nullptr},
        {"150", "*  -\n", "*", "GETPLAN Nord", 0, nullptr},
        {"", "*  -\n", "*", "OPEN plans", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ": " + c.rules + c.command);
        // The register is closed before its folder is deleted, so no open register is left
        // pointing at files that are gone. In the first round none need be open, so the result is
        // ignored.
        run("Planverwaltung CLOSE\n");
        std::filesystem::remove_all(plans);
        storeDbb(plans / "150", "Nord", 10, 60, 90, 120);
        storeDbb(plans / "150" / "sub", "Tief", -20, -10, 5, 5);
        writeFile(plans / "150" / "alt.bak", "alt");
        ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"
                      "Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"
                      "Planverwaltung LAYER 200 500 0.01 200 1 D 0 0 W 0 DBB\n"
                      "Planverwaltung REPAIR 150 /NODUP\n"),
                  0);
        // Must come after the set-up, whose LAYER and REPAIR commands need write rights that most
        // of these rules withhold. An empty folder name puts the rules into the plan directory
        // itself.
        writeFile(plans / c.folder / "rechte.conf", c.rules);
        DBsetLogin(ctx, c.login);
        // Taken after the rule file was written, so that this file does not count as a change made
        // by the command.
        auto before = snapshot(plans);
        Output::take();
        CommandResult r = run(std::string("Planverwaltung ") + c.command + "\n");
        std::string out = Output::take();
        // Back to no login before the next round, whose set-up would otherwise run under the name
        // of this case.
        DBsetLogin(ctx, "*");
        if (c.result < 0) {
            EXPECT_TRUE(CR_isText(r)) << out;
            CR_free(r);
        } else {
            EXPECT_EQ(CR_number(r), c.result) << out;
        }
        if (c.said) {
            std::string said = c.said;
            std::size_t colon = said.find(": ");
            // The part behind the colon is a folder below the plan directory and is replaced by
            // its full path: "Planregister: 150" becomes "Planregister: " with the path of the
            // folder 150. A text that ends right after the colon, as for the register's own
            // tables, or one without a colon is searched for as it stands.
            if (colon != std::string::npos && colon + 2 < said.size())
                said = said.substr(0, colon + 2) + (plans / said.substr(colon + 2)).string();
            EXPECT_NE(out.find(said), std::string::npos) << out;
        }
        if (c.result == 1) {
            EXPECT_EQ(changedFiles(before, snapshot(plans)), "") << "a refused command changes nothing";
            // A rule with Q refuses without a word, so the console must stay empty and the result
            // is the only sign.
            if (!c.said) {
                EXPECT_EQ(out, "");
            }
        }
    }
}

// Runs the same rebuild twice, with a usable and an unusable folder for temporary files. TMP
// applies to the whole process, so it is removed after each run. FAST keeps the 2020 files from
// being read, which is why a bare first line is enough for each.
TEST_F(RegisterTest, ALongListOfPlanFilesReportsItsDuplicatesThroughATemporaryFile) {
    // 2020 plan files: twenty names in each of 101 folders.
    for (int f = 0; f < 101; ++f)
        for (int i = 0; i < 20; ++i) {
            char folder[16], name[16];
            std::snprintf(folder, sizeof folder, "f%03d", f);
            std::snprintf(name, sizeof name, "P%02d.tst", i);
            writeFile(plans / "150" / folder / name, "TST\n");
        }
    std::filesystem::path tmp = plans / "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMP", tmp.c_str(), 1);
    ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
    ASSERT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 TST\n"), 0);
    Output::take();
    EXPECT_EQ(run("Planverwaltung REPAIR 150 /FAST\n"), 0);
    std::string out = Output::take();
    unsetenv("TMP");
    std::size_t reports = 0;
    for (std::size_t at = out.find("ist mehrfach vorhanden"); at != std::string::npos;
         at = out.find("ist mehrfach vorhanden", at + 1))
        ++reports;
    // One report for each name, not for each file: 2020 files with twenty names give 20.
    EXPECT_EQ(reports, 20u);
    std::size_t first = out.find("Plan P00.tst ist mehrfach vorhanden:\n");
    ASSERT_NE(first, std::string::npos);
    // The heading of the next name bounds the section of P00, as the names are reported in order.
    std::size_t next = out.find("Plan P01.tst", first);
    std::size_t folders = 0;
    // Each folder line of the section contains "/f" once, from f000 to f100. The count holds as
    // long as no folder further up the path begins with f.
    for (std::size_t at = out.find("/f", first); at != std::string::npos && at < next;
         at = out.find("/f", at + 1))
        ++folders;
    EXPECT_EQ(folders, 101u) << "every folder that holds it";
    EXPECT_NE(out.find("150/f100/\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "no file is left behind";
    // Where no temporary file can be made, that is said once and the list stays in memory.
    setenv("TMP", (plans / "fehlt").c_str(), 1);
    EXPECT_EQ(run("Planverwaltung REPAIR 150 /FAST\n"), 0);
    unsetenv("TMP");
    out = Output::take();
    std::size_t said = out.find("Mehrfache Pläne können nicht gemeldet werden");
    ASSERT_NE(said, std::string::npos);
    // Searching on from just behind the first hit finds a second message if there is one.
    EXPECT_EQ(out.find("Mehrfache Pläne", said + 1), std::string::npos);
    EXPECT_NE(out.find("Plan P19.tst ist mehrfach vorhanden:\n"), std::string::npos);
    GdvPlanEntry e{};
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "P19", &e, 1, (plans / "150" / "f100" / "GDVdefault").c_str()), 0);
}

// Two small plan files serve all the listings: Alpha with limits and an object, Beta with only its
// first line. Beta is locked halfway through, so the listings that ask for locks depend on their
// place after that step.
TEST_F(RegisterTest, ListingsOfThePlanDirectory) {
    EXPECT_EQ(text("db_enumLayer\n"), "") << "an empty plan directory";
    writeFile(plans / "150" / "Alpha.tst", "TST\nXY 1 2 3 4\nOBJECT 1\n");
    writeFile(plans / "150" / "Beta.tst", "TST\n");
    std::filesystem::create_directories(plans / "200");
    std::string layers = text("db_enumLayer\n");
    EXPECT_NE(layers.find("150\n"), std::string::npos);
    EXPECT_NE(layers.find("200\n"), std::string::npos);
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST\n"), "Alpha\nBeta\n");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/^(A*)\n"), "Beta\n");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/^A*\n"), "Beta\n");
    // No plan name begins with ^, so the pattern fits neither file, and the inverted filter lets
    // both through.
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/^A* /INVERSE\n"), "Alpha\nBeta\n")
        << "with INVERSE the ^ is part of the pattern";
    // The filter leaves only Alpha, and the semicolon takes the place of the line break. The first
    // and last whole numbers are version and object count; both are 1 here, so this text does not
    // tell them apart.
    EXPECT_EQ(
        text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/A* /COORDS /VERSION /OBJCNT TRENNZEICHEN/;\n"),
        "Alpha 1 1.000000 2.000000 3.000000 4.000000 1;");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /USERNAME /DETAILS\n"), "Alpha\nBeta\n")
        << "no effect without LOCKED";
    int state = 0;
    // The lock is set on the plan's path without extension, with the format given separately. Only
    // Beta gets one, so Alpha must drop out of the next listing.
    SYSlockSperren(ctx, (plans / "150" / "Beta").c_str(), &state, "kollege", "/andere.wfl", 'W', "TST", 150);
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /LOCKED /USERNAME /DETAILS\n"),
              "Beta|kollege|test\n");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /TREE\n"),
              (plans / "150").string() + "|Alpha\n" + (plans / "150").string() + "|Beta\n");
    EXPECT_EQ(run("db_enumAllPlans LAYER/150 FORMAT/TSX\n"), 1);
    EXPECT_NE(Output::take().find("Format TSX ist unbekannt"), std::string::npos);
    // A format without a layer is refused, while the bare command further down counts as success.
    EXPECT_EQ(run("db_enumAllPlans FORMAT/TST\n"), 1);
    EXPECT_EQ(run("db_enumAllPlans LAYER/..\\.. FORMAT/TST\n"), 1);
    EXPECT_EQ(run("db_enumAllPlans\n"), 0);
}

// The load dialog's layer list (102) and plan list (103).
class LoadDialogTest : public SessionTest {
  protected:
    // The same number that the scripts pass as DIALOG/3. Commands without that argument are
    // expected to fill this dialog too, so another number here would leave the lists empty.
    static constexpr std::intptr_t kDialog = 3;
    // The base class comes first, because the dialog needs its session. The dialog is described as
    // text, with one list box for each of the two fields, then opened from that text, which is
    // released afterwards. Output from opening is thrown away so that the tests see only their
    // own.
    void SetUp() override {
        SessionTest::SetUp();
        MemText t{};
        IOdialogStart(&t);
        IOdialogFrameStart(&t, 0, 0, 200, 200, -2, "", "WS_VISIBLE");
        for (int field : {102, 103}) {
            IOdialogAnyStart(&t, "LISTBOX", "", 10, 10, 80, 80, field, "", "WS_CHILD | WS_VISIBLE", nullptr);
            IOdialogAnyEnd(&t);
        }
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        ASSERT_EQ(IOdialog(DBgetIOpipes(ctx), t.text, "Laden", "", 0, 0, 200, 200, kDialog, 0), 0);
        SYSmemMerkerRemove(&t);
        Output::take();
    }
    // The reverse order of the set-up: the dialog goes while the session it belongs to still
    // exists.
    void TearDown() override {
        IOdeleteDialog(DBgetIOpipes(ctx), kDialog);
        SessionTest::TearDown();
    }
    int entries(int field) {
        DialogFieldRecord r{};
        // A field that cannot be queried gives -1, which keeps it apart from a list that is there
        // but empty.
        if (IOdialogFieldInfo(DBgetIOpipes(ctx), kDialog, field, &r) != 0) return -1;
        return r.entries;
    }
    // The entry's place in the list, -1 when it has none (the lookup changes nothing).
    int indexOf(int field, const char* text) {
        return IOdialogAddEntry(DBgetIOpipes(ctx), kDialog, field, text, 0, 0x20000000u, 0);
    }
};

// The lists keep their content from one command to the next, so several checks rest on what the
// command before them left there.
TEST_F(LoadDialogTest, ListsOfLayersAndPlansAndControlQueries) {
    std::filesystem::create_directories(plans / "150");
    std::filesystem::create_directories(plans / "abc");
    std::filesystem::create_directories(plans / "ABC");
    writeFile(plans / "150" / "Alpha.tst", "TST\n");
    writeFile(plans / "150" / "Beta.tst", "TST\n");
    writeFile(plans / "150" / "Gamma.tsx", "");
    EXPECT_EQ(run("_load\n"), 1);
    EXPECT_EQ(run("_load DIALOG/3\n"), 1) << "none of the fill switches";

    // The layer folders, each name once whatever its case.
    EXPECT_EQ(run("_load INITFILL\n"), 0);
    // Three folders, two entries: 150 and one of the pair that differs only in case.
    EXPECT_EQ(entries(102), 2);
    EXPECT_GE(indexOf(102, "150"), 0);
    EXPECT_EQ(indexOf(102, "abc") >= 0, indexOf(102, "ABC") < 0) << "one of the two spellings";

    // A layer's plans: through the converter's enumeration, or the files of the folder.
    EXPECT_EQ(run("_load NewLayer/150 TYP/TST\n"), 0);
    EXPECT_NE(Output::take().find("[TST enumerate " + (plans / "150").string() + "/ flags=1]"),
              std::string::npos);
    EXPECT_EQ(entries(103), 2);
    EXPECT_EQ(indexOf(103, "Alpha"), 0);
    EXPECT_EQ(indexOf(103, "Beta"), 1);
    // The format name is given in small letters here and in capitals elsewhere. This format has no
    // enumeration to call, so the list comes from the file names in the folder.
    EXPECT_EQ(run("_load NewLayer/150 TYP/tsx\n"), 0);
    EXPECT_EQ(entries(103), 1) << "the files of the format, without their extension";
    EXPECT_EQ(indexOf(103, "Gamma"), 0);
    EXPECT_EQ(run("_load NewLayer/150\n"), 0);
    EXPECT_EQ(entries(103), 3) << "every file";
    EXPECT_GE(indexOf(103, "Gamma.tsx"), 0);
    EXPECT_EQ(run("_load NewLayer/150 TYP/ABCDEFGHIJKLMNOPQRSTUVWXYZAB\n"), 1);
    // The three entries are those of the listing before: the refusal has to come before the list
    // is emptied.
    EXPECT_EQ(entries(103), 3) << "a format name of 28 characters changes nothing";
    EXPECT_EQ(run("_load NewLayer/..\\.. TYP/TST\n"), 1);

    // A new format: the layer list again (emptied for a format without register layers), then the plans.
    EXPECT_EQ(run("_load NewFormat/150 TYP/TSX\n"), 0);
    EXPECT_EQ(entries(102), 0);
    EXPECT_EQ(entries(103), 1);
    EXPECT_EQ(run("_load NewFormat/150 TYP/TST\n"), 0);
    std::string out = Output::take();
    // The converter is asked without a folder for the layer list; the plans of layer 150 follow in
    // the other field.
    EXPECT_NE(out.find("[TST enumerate (none) flags=1]"), std::string::npos) << out;
    EXPECT_EQ(entries(102), 2);
    EXPECT_EQ(entries(103), 2);

    // Control queries go to the format's converter with the third and fourth arguments as the codes; its
    // answer is the result.
    EXPECT_EQ(runText("_load CONTROL DIALOG/3 4 2 TYP/TST\n"), "TST answer 4/2");
    EXPECT_NE(Output::take().find("[TST query 4 2]"), std::string::npos);
    // The codes are found by place, not by name: here CONTROL is the first argument, TYP/TST the
    // second and 4 the third. In the command above, DIALOG/3 held the second place and 4 and 2
    // followed as third and fourth.
    EXPECT_EQ(runText("_load CONTROL TYP/TST 4\n"), "TST answer 4/0") << "no fourth argument: 0";
    EXPECT_EQ(run("_load CONTROL TYP/TST\n"), 0) << "too few arguments";
    EXPECT_EQ(run("_load CONTROL DIALOG/3 4 2 TYP/TSX\n"), 0) << "no query procedure";
    EXPECT_EQ(run("_load CONTROL DIALOG/3 4 2 TYP/NOPE\n"), 0) << "no such format";
}

} // namespace
