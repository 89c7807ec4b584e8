// The plan register command over a directory of DBB plans, and the listings of the plan directory.
#include <cstring>

#include "extdb.h"
#include "session.h"

using namespace plans_session;

namespace {

class RegisterTest : public SessionTest {
  protected:
    void storeDbb(const std::filesystem::path& dir, const char* name, double x0, double y0, double x1,
                  double y1) {
        std::filesystem::create_directories(dir);
        DBSegment* seg = DBaddSegment(ctx, 64000);
        DBPlan* p = DBaddPlan(seg, name, 1, x0, y0, 1000, x1, y1, (dir.string() + "/").c_str(), 1, 0, 0, 0,
                              "DBB", 0.001);
        ASSERT_NE(p, nullptr);
        int16_t key = 1;
        DBaddObject(p, &key, 1);
        const ConverterDescriptor* dbb = DBgetConvertProcedures(ctx, "DBB");
        ASSERT_EQ(dbb->conv_write(0, nullptr, dbb, p, ctx, nullptr, nullptr, 0, 0), 0);
        DBdeleteSegment(seg);
    }
    std::string text(const std::string& script) { return runText(script); }
};

TEST_F(RegisterTest, CreateOpenLayersAndPlans) {
    EXPECT_EQ(run("Planverwaltung\n"), 1);
    EXPECT_NE(Output::take().find("Planverwaltung CREATE|OPEN"), std::string::npos);
    EXPECT_EQ(run("Planverwaltung CREATE plans\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(plans / "plans.gdv"));
    EXPECT_EQ(run("Planverwaltung OPEN plans\n"), 0);
    EXPECT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0\n"), 1) << "ten values are too few";
    EXPECT_EQ(run("Planverwaltung LAYER 150 1000 0.01 150 1 D 0 0 W 0 DBB\n"), 0);
    EXPECT_EQ(run("Planverwaltung LAYER 200 500 0.01 200 1 D 0 0 W 0 DBB\n"), 0);
    EXPECT_EQ(run("Planverwaltung LAYER 150 2000 0.01 150 2 R 0 0 W 0 TST\n"), 0)
        << "an existing layer is changed";
    EXPECT_EQ(text("Planverwaltung GETLAYER 150 /RETURN\n"), "150 2000 0.010000 150 2 R 0 0 W TST");
    EXPECT_EQ(run("Planverwaltung LAYER 300 1 1 ..\\weg 1 D 0 0 W 0 DBB\n"), 416);
    EXPECT_NE(Output::take().find("Verzeichnis nicht verwendbar: ..\\weg"), std::string::npos);
    EXPECT_EQ(run("Planverwaltung PLAN Mitte 0 0 100 50 150\n"), 0);
    EXPECT_EQ(run("Planverwaltung PLAN Nord 10 60 90 120 150\n"), 0);
    EXPECT_EQ(text("Planverwaltung GETPLAN * /RETURN\n"),
              "\"Mitte\" 0.000000 0.000000 100.000000 50.000000 150\n"
              "\"Nord\" 10.000000 60.000000 90.000000 120.000000 150\n");
    EXPECT_EQ(run("Planverwaltung GETPLAN Sued\n"), 424);
    EXPECT_NE(Output::take().find("nicht im Planregister"), std::string::npos);
    EXPECT_EQ(run("Planverwaltung DELPLAN Nord 200\n"), 424) << "not in that layer";
    EXPECT_EQ(run("Planverwaltung DELPLAN Nord\n"), 0);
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
    writeFile(outside / "GDVdefault.hea", "fremd");
    EXPECT_EQ(run("Planverwaltung DELETELAYER INT/500\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(outside / "GDVdefault.hea"));
    EXPECT_EQ(run("Planverwaltung DELETELAYER FOLDER/..\\..\\x\n"), 1) << "no layer has that folder";
    EXPECT_EQ(text("Planverwaltung GETLAYER 150 /RETURN\n"), "150 2000 0.010000 150 2 R 0 0 W TST");
    EXPECT_EQ(run("Planverwaltung ADDHEADER a 1 c d\n"), 0);
    EXPECT_EQ(run("Planverwaltung CLOSE\n"), 1) << "CLOSE answers 1 even when the register closed";
    EXPECT_EQ(run("Planverwaltung GETPLAN Mitte\n"), 414);
    EXPECT_EQ(run("Planverwaltung NOSUCH\n"), 1);
    EXPECT_EQ(run("Planverwaltung OPEN ..\\..\\etc\\x\n"), 1);
    // A damaged register does not open: the error text, result 1, nothing in the work file changed.
    writeFile(plans / "kaputt.gdv", "kaputt kaputt kaputt kaputt kaputt kaputt");
    writeFile(plans / "kaputt.dbf", "kaputt kaputt kaputt kaputt kaputt kaputt");
    std::string before = plansOfWorkFile(ctx);
    Output::take();
    EXPECT_EQ(run("Planverwaltung OPEN kaputt\n"), 1);
    EXPECT_NE(Output::take().find("kann nicht geöffnet oder angelegt werden"), std::string::npos);
    EXPECT_EQ(plansOfWorkFile(ctx), before);
    char name[500];
    DBgdvReturnGdvName(ctx, name);
    EXPECT_STREQ(name, "");
}

TEST_F(RegisterTest, AddPlansAndRepairOfDbbPlans) {
    storeDbb(plans / "150", "Mitte", 0, 0, 100, 50);
    storeDbb(plans / "150", "Nord", 10, 60, 90, 120);
    storeDbb(plans / "150" / "sub", "Tief", -20, -10, 5, 5);
    storeDbb(plans / "150" / "sub", "Mitte", 1, 1, 2, 2);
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
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Tief", &e, 1, nullptr), 0) << "the sub-folder is walked";
    EXPECT_EQ(plansOfWorkFile(ctx), "") << "plans read for the register leave the work file again";
    MemText tree{};
    DBgdvGetTree(ctx, &tree, 0);
    EXPECT_STREQ(tree.text, "150\\\n150\\sub\\\n");
    SYSmemMerkerRemove(&tree);
    // The folder's summary row holds the limits of everything below it.
    std::string folderReg = (plans / "150" / "GDVdefault").string();
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "", &e, 4, folderReg.c_str()), 0);
    EXPECT_DOUBLE_EQ(e.xmin, -20);
    EXPECT_DOUBLE_EQ(e.ymin, -10);
    EXPECT_DOUBLE_EQ(e.xmax, 300);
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
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/^A* /INVERSE\n"), "Alpha\nBeta\n")
        << "with INVERSE the ^ is part of the pattern";
    EXPECT_EQ(
        text("db_enumAllPlans LAYER/150 FORMAT/TST FILTER/A* /COORDS /VERSION /OBJCNT TRENNZEICHEN/;\n"),
        "Alpha 1 1.000000 2.000000 3.000000 4.000000 1;");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /USERNAME /DETAILS\n"), "Alpha\nBeta\n")
        << "no effect without LOCKED";
    int state = 0;
    SYSlockSperren(ctx, (plans / "150" / "Beta").c_str(), &state, "kollege", "/andere.wfl", 'W', "TST", 150);
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /LOCKED /USERNAME /DETAILS\n"),
              "Beta|kollege|test\n");
    EXPECT_EQ(text("db_enumAllPlans LAYER/150 FORMAT/TST /TREE\n"),
              (plans / "150").string() + "|Alpha\n" + (plans / "150").string() + "|Beta\n");
    EXPECT_EQ(run("db_enumAllPlans LAYER/150 FORMAT/TSX\n"), 1);
    EXPECT_NE(Output::take().find("Format TSX ist unbekannt"), std::string::npos);
    EXPECT_EQ(run("db_enumAllPlans FORMAT/TST\n"), 1);
    EXPECT_EQ(run("db_enumAllPlans LAYER/..\\.. FORMAT/TST\n"), 1);
    EXPECT_EQ(run("db_enumAllPlans\n"), 0);
}

} // namespace
