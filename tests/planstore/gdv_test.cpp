// The plan register: layers, plan rows, limits, the folder tree and damaged tables.
#include <cstring>

#include "basic.h"
#include "database.h"
#include "extdb.h"
#include "testdir.h"

namespace {

// Runs the DBgdv calls against a real register on disk and checks the status each one returns: 0
// for success, a three-digit code for a refusal. The fixture creates an empty register in the
// test's own directory and opens it for writing in one session, which the tests share through ctx.
// Within a test the steps build on each other: layers come before the plans that name them, and
// later lookups depend on what earlier inserts and deletes left. The last test adds a second
// session and tables spoilt on purpose.
class GdvTest : public TempDirTest {
  protected:
    // The open register hangs on this object from SetUp to TearDown, so it has to live as long as
    // the fixture; ctx is just its address.
    WorkFile session;
    WorkFile* ctx = &session;
    std::string base;
    void SetUp() override {
        // The base class goes first because path() needs the directory it creates.
        TempDirTest::SetUp();
        base = path("plans");
        ASSERT_EQ(DBgdvNewDatabase(base.c_str()), 0);
        // Opened here with the extension; the last test opens the same register without it.
        ASSERT_EQ(DBgdvOpen(ctx, (base + ".gdv").c_str(), 1), 0);
    }
    void TearDown() override {
        // Closed while the directory still exists, as the base class then deletes the files.
        DBgdvClose(ctx);
        TempDirTest::TearDown();
    }
    // Returns the raw status, so callers can check refusals as well as successes. Scale 1000,
    // resolution 0.01 and access W are fixed here and read back in the first test.
    int layer(int number, const char* folder, const char* loader = "RUZ") {
        return DBgdvInsertLayer(ctx, number, 1000, 0.01, folder, 1, 'D', 0, 0, 'W', 0, loader, nullptr);
    }
};

TEST_F(GdvTest, LayersByNumberNameAndIndex) {
    char name[500];
    // The result is the length of the name, which comes back without an extension; 0 would mean
    // that no register is open.
    EXPECT_GT(DBgdvReturnGdvName(ctx, name), 0);
    EXPECT_EQ(std::string(name), base);
    EXPECT_EQ(layer(150, "150"), 0);
    EXPECT_EQ(layer(200, "200", "PV"), 0);
    // The number alone makes the duplicate: the folder differs, yet the insert is refused.
    EXPECT_EQ(layer(150, "other"), 426);
    EXPECT_EQ(layer(300, "..\\outside"), 416) << "a layer folder stays inside the register directory";
    EXPECT_EQ(layer(301, ""), 416);
    // Inserting a layer also creates a register of its own inside the layer's folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "150" / "GDVdefault.dbf"));

    GdvLayer rec{};
    // The fourth argument picks the search key: 1 the number, 2 the name in rec, 3 the position in
    // the table.
    EXPECT_EQ(DBgdvReturnLayer(ctx, 200, &rec, 1, nullptr), 0);
    EXPECT_STREQ(rec.name, "200");
    EXPECT_STREQ(rec.loader, "PV");
    EXPECT_EQ(rec.scale, 1000);
    EXPECT_DOUBLE_EQ(rec.resolution, 0.01);
    EXPECT_STREQ(rec.access, "W");
    EXPECT_EQ(DBgdvReturnLayer(ctx, 999, &rec, 1, nullptr), 424);
    // In mode 2 rec is input too, so it is cleared before the name goes in. Left blank, it asks
    // for the default layer.
    std::memset(&rec, 0, sizeof rec);
    std::strcpy(rec.name, "200");
    EXPECT_EQ(DBgdvReturnLayer(ctx, 0, &rec, 2, nullptr), 0);
    EXPECT_EQ(rec.number, 200);
    std::memset(&rec, 0, sizeof rec);
    EXPECT_EQ(DBgdvReturnLayer(ctx, 0, &rec, 2, nullptr), 0) << "the default layer";
    EXPECT_EQ(rec.number, 150);

    EXPECT_EQ(DBgdvDeleteLayer(ctx, 150, nullptr), 0);
    EXPECT_EQ(DBgdvDeleteLayer(ctx, 150, nullptr), 424);
    // A deleted layer keeps its position. A listing loop must go on after 420 and stop at 424.
    EXPECT_EQ(DBgdvReturnLayer(ctx, 0, &rec, 3, nullptr), 420) << "a gap while listing";
    EXPECT_EQ(DBgdvReturnLayer(ctx, 1, &rec, 3, nullptr), 0);
    EXPECT_EQ(rec.number, 200);
    EXPECT_EQ(DBgdvReturnLayer(ctx, 2, &rec, 3, nullptr), 424);

    GdvLayer change = rec;
    std::strcpy(change.state, "M");
    std::strcpy(change.loader, "RUZ");
    change.scale = 5;
    // The mask selects the fields to copy: state and loader are taken, the scale of 5 is ignored.
    EXPECT_EQ(DBgdvModifyLayer(ctx, 200, 0x210, &change, 1, nullptr), 0);
    EXPECT_EQ(DBgdvReturnLayer(ctx, 200, &rec, 1, nullptr), 0);
    EXPECT_STREQ(rec.state, "M");
    EXPECT_STREQ(rec.loader, "RUZ");
    EXPECT_EQ(rec.scale, 1000) << "fields outside the mask stay";
}

TEST_F(GdvTest, PlansLimitsAndTree) {
    ASSERT_EQ(layer(150, "150"), 0);
    EXPECT_EQ(DBgdvInsertPlan(ctx, "Mitte", 10, 20, 30, 40, 150, nullptr, 10, 20, 30, 40, 0), 0);
    EXPECT_EQ(DBgdvInsertPlan(ctx, "Nord", -5, 25, 12, 60, 150, nullptr, -5, 25, 12, 60, 0), 0);
    EXPECT_EQ(DBgdvInsertPlan(ctx, "Mitte", 11, 21, 31, 41, 150, nullptr, 11, 21, 31, 41, 0), 0)
        << "a second insert updates the row";
    EXPECT_EQ(DBgdvInsertPlan(ctx, "X", 0, 0, 1, 1, 999, nullptr, 0, 0, 1, 1, 0), 424);

    GdvPlanEntry e;
    // The lookup ignores case and returns the name as it was stored.
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "mitte", &e, 1, nullptr), 0);
    EXPECT_STREQ(e.name, "Mitte");
    EXPECT_DOUBLE_EQ(e.xmin, 11);
    EXPECT_DOUBLE_EQ(e.ymax, 41);
    EXPECT_EQ(e.layer, 150);
    EXPECT_EQ(DBgdvReturnPlanByName(ctx, "Sued", &e, 1, nullptr), 424);

    GdvPlanEntry* all = nullptr;
    int count = 0;
    EXPECT_EQ(DBgdvListAllPlans(ctx, "*", &all, 1, 0, &count), 0);
    EXPECT_EQ(count, 2);
    // The list is allocated by the call and released by the caller with Free.
    Free(all);
    EXPECT_EQ(DBgdvListAllPlans(ctx, "n*", &all, 1, 0, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(all[0].name, "Nord");
    Free(all);

    // Limits of the folder, then pushed into its entry of the register.
    std::string folderReg = (dir / "150" / "GDVdefault").string();
    // The box starts inside out so that the first plan replaces it. Mitte (11, 21, 31, 41) and
    // Nord (-5, 25, 12, 60) then give -5, 21, 31, 60.
    double b[8] = {1e7, 1e7, -1e7, -1e7, 1e7, 1e7, -1e7, -1e7};
    EXPECT_EQ(DBgdvUpdatePlanLimits(ctx, folderReg.c_str(), 150, "", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                    &b[6], &b[7], nullptr),
              0);
    EXPECT_DOUBLE_EQ(b[0], -5);
    EXPECT_DOUBLE_EQ(b[1], 21);
    EXPECT_DOUBLE_EQ(b[2], 31);
    EXPECT_DOUBLE_EQ(b[3], 60);
    EXPECT_EQ(DBgdvUpdatePlanLimits(ctx, base.c_str(), 150, "150", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                    &b[6], &b[7], nullptr),
              424)
        << "the register has no entry for the folder before a rebuild";

    GdvLayer rec{};
    DBgdvReturnLayer(ctx, 150, &rec, 1, nullptr);
    // Repair wants a folder that exists on disk; a missing one and a path leading upwards both
    // give 464.
    std::filesystem::create_directory(dir / "150" / "sub");
    EXPECT_EQ(DBgdvRepair(ctx, folderReg.c_str(), 150, "sub", rec), 0);
    EXPECT_EQ(DBgdvRepair(ctx, folderReg.c_str(), 150, "missing", rec), 464);
    EXPECT_EQ(DBgdvRepair(ctx, folderReg.c_str(), 150, "..\\..", rec), 464);
    MemText t{};
    EXPECT_EQ(DBgdvGetTree(ctx, &t, 0), 0);
    // One line per folder, written as a path from the register directory, the parent before its
    // child.
    EXPECT_STREQ(t.text, "150\\\n150\\sub\\\n");
    SYSmemMerkerRemove(&t);

    EXPECT_EQ(DBgdvDeletePlan(ctx, "Nord", nullptr), 0);
    EXPECT_EQ(DBgdvDeletePlan(ctx, "Nord", nullptr), 424);
    // The layer has to match as well: Mitte lies in 150, so the call for 200 deletes nothing.
    EXPECT_EQ(DBgdvDeletePlanInLayer(ctx, "Mitte", 200, nullptr), 424);
    EXPECT_EQ(DBgdvDeletePlanInLayer(ctx, "Mitte", 150, nullptr), 0);
    EXPECT_EQ(DBgdvListAllPlans(ctx, "*", &all, 1, 0, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(GdvTest, OpenStatesAndDamagedTables) {
    WorkFile other;
    EXPECT_EQ(DBgdvOpen(&other, base.c_str(), 1), 425) << "one writer at a time";
    EXPECT_EQ(DBgdvOpen(&other, base.c_str(), 0), 0) << "readers are welcome";
    EXPECT_EQ(DBgdvClose(&other), 0);
    EXPECT_EQ(DBgdvClose(&other), 422);
    GdvPlanEntry e;
    // Without an open register a lookup gives 414, which differs from 424 for a plan that is not
    // found.
    EXPECT_EQ(DBgdvReturnPlanByName(&other, "x", &e, 1, nullptr), 414);

    // Row 0 that is not a summary row.
    std::string bad = path("bad");
    // A valid register is made first and one field spoilt through the table layer, so that the
    // failure can come from row 0 alone.
    ASSERT_EQ(DBgdvNewDatabase(bad.c_str()), 0);
    ExtdbTable* t = EXTDBopen((bad + ".dbf").c_str(), EXTDB_READWRITE, 0);
    ExtdbRow* r = EXTDBgetDataset(t, 0);
    EXTDBputField(t, r, "NAME", "notblank");
    EXTDBputDataset(t, 0, r);
    EXTDBdisposeDataset(r);
    EXTDBclose(t);
    EXPECT_EQ(DBgdvOpen(&other, bad.c_str(), 0), 460);
    // A layer table that is no table.
    std::string junk = path("junk");
    { std::ofstream(junk + ".gdv") << "garbage garbage garbage garbage garbage"; }
    { std::ofstream(junk + ".dbf") << "garbage garbage garbage garbage garbage"; }
    // A file that is no table gives the same 425 as a missing one; 460 means the table opened but
    // its row 0 is wrong.
    EXPECT_EQ(DBgdvOpen(&other, junk.c_str(), 0), 425);
    EXPECT_EQ(DBgdvOpen(&other, path("none").c_str(), 0), 425);
    char name[100];
    EXPECT_EQ(DBgdvReturnGdvName(&other, name), 0) << "a failed open leaves no register";
    EXPECT_EQ(DBgdvReturnGdvName(ctx, name), static_cast<int>(base.size())) << "the other session's stays";
}

} // namespace
