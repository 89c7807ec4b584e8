// New with a plan register: a plan of the register made from its row, CHECKPV against the layer folder's
// register, and SEMAPHORE and the plan lock of a new plan (also when the plan is not made after all).
#include <sqlite3.h>

#include <cstring>

#include "extdb.h"
#include "session.h"

using namespace plans_session;

namespace {

class NewTest : public SessionTest {
  protected:
    PlanSettings settings(const char* name) {
        PlanSettings s{};
        if (DBPlan* p = planNamed(ctx, name)) DBreturnPlanSettings(p, &s, 1);
        return s;
    }
    // A register "plans" in the plan directory with the layers given as Planverwaltung LAYER lines.
    void makeRegister(const std::string& layers) {
        ASSERT_EQ(run("Planverwaltung CREATE plans\nPlanverwaltung OPEN plans\n"), 0);
        ASSERT_EQ(run(layers), 0) << Output::take();
    }
    // Fields of a plan row that no command of this system writes (the register's own tools do).
    void markRow(const std::filesystem::path& dbf, const char* name, const char* access, int version) {
        ExtdbTable* t = EXTDBopen(dbf.c_str(), EXTDB_READWRITE, 0);
        ASSERT_NE(t, nullptr) << dbf;
        long pos = -1;
        ExtdbRow* row = EXTDBfindDataset(t, 1, &pos, "NAME", name);
        ASSERT_NE(row, nullptr) << name;
        EXTDBputField(t, row, "ACCESS", access);
        EXTDBputLong(t, row, "VERSION", version);
        EXPECT_EQ(EXTDBputDataset(t, pos, row), 0);
        EXTDBdisposeDataset(row);
        EXTDBclose(t);
    }
    // The creation flags of a plan as the saved work file holds them, read with SQLite itself.
    long long savedCreationFlags(const char* name) {
        if (DBsaveWorkfile(ctx) != 0) return -1;
        sqlite3* db = nullptr;
        long long flags = -2;
        std::string path = (scratch() / "session.wfl").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT creation_flags FROM tervalo_plans WHERE name = ?", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) flags = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return flags;
    }
    // Whether the plan file of the plan directory's layer folder is locked by a session.
    bool locked(const char* folder, const char* name) {
        LockRecord info{};
        return SYSgetLockStatus(nullptr, (plans / folder / name).c_str(), &info) == 1;
    }
};

constexpr const char* kLayers = "Planverwaltung LAYER 150 1000 0.001 150 3 D 0 0 W 0 TST\n"
                                "Planverwaltung LAYER 160 500 0.01 160 1 R 0 0 W 0 DBB\n"
                                "Planverwaltung LAYER 170 500 0.01 170 1 D 0 0 W 0 DBB\n"
                                "Planverwaltung LAYER 180 500 0.01 180 1 X 0 0 W 0 DBB\n";

TEST_F(NewTest, ARegisteredPlanIsMadeFromItsRowWithoutQuestions) {
    makeRegister(kLayers);
    ASSERT_EQ(run("Planverwaltung PLAN Mitte 10 20 110 70 150\nPlanverwaltung PLAN Nord 10 60 90 120 150\n"), 0);
    markRow(plans / "150" / "GDVdefault.dbf", "Mitte", "W", 4);
    Output::take();
    // No answers follow: a question would meet the end of the input and end the command with 1.
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/Mitte\n"), 0);
    std::string out = Output::take();
    EXPECT_EQ(out.find("Angaben zum Plan"), std::string::npos) << "nothing is asked: " << out;
    PlanSettings s = settings("Mitte");
    EXPECT_EQ(s.version, 4);
    EXPECT_DOUBLE_EQ(s.xmin, 10);
    EXPECT_DOUBLE_EQ(s.ymin, 20);
    EXPECT_DOUBLE_EQ(s.xmax, 110);
    EXPECT_DOUBLE_EQ(s.ymax, 70);
    EXPECT_DOUBLE_EQ(s.scale, 1000) << "the layer's scale";
    EXPECT_DOUBLE_EQ(s.resolution, 0.001) << "the layer's resolution, not the default";
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(planNamed(ctx, "Mitte"))), 150);
    EXPECT_NE(std::string(s.directory).find("150"), std::string::npos) << "the layer folder: " << s.directory;
    // The plan is in the register already: a new plan of that name would replace the stored one, so it is
    // made read-only, and the user is told.
    EXPECT_FALSE(s.flags & PLAN_WRITABLE);
    EXPECT_NE(out.find("im Planregister eingetragen"), std::string::npos) << out;
    EXPECT_EQ(out.find("[TST lock"), std::string::npos) << "no lock taken: " << out;

    // A row without the access mark "W" is read-only from the start: no lock check, no message.
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/Nord\n"), 0);
    out = Output::take();
    s = settings("Nord");
    EXPECT_FALSE(s.flags & PLAN_WRITABLE);
    EXPECT_DOUBLE_EQ(s.ymax, 120);
    EXPECT_EQ(out.find("im Planregister eingetragen"), std::string::npos) << out;

    // A name the register does not hold is asked for as without a register.
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/Sued\n1\n150\n10\n0.01\n0 0 10 10\n"), 0);
    EXPECT_NE(Output::take().find("Angaben zum Plan"), std::string::npos);
    EXPECT_TRUE(settings("Sued").flags & PLAN_WRITABLE);
}

TEST_F(NewTest, LayerNamesAndAutocreateUseTheOpenRegister) {
    makeRegister(std::string(kLayers) + "Planverwaltung LAYER 190 2500 0.01 wald 2 D 0 0 W 0 TST\n");
    Output::take();
    // A layer answered by name: its number and folder.
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/Forst\n1\nwald\n10\n0.01\n0 0 10 10\n"), 0);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(planNamed(ctx, "Forst"))), 190);
    PlanSettings s = settings("Forst");
    EXPECT_TRUE(s.flags & PLAN_WRITABLE);
    EXPECT_NE(std::string(s.directory).find("wald"), std::string::npos) << s.directory;
    // A name the register does not know: named as such, layer 150, and no folder of that name: read-only.
    Output::take();
    EXPECT_EQ(run("New NODELETE LOADER/TST NAME/Irgendwo\n1\nunbekannt\n10\n0.01\n0 0 10 10\n"), 0);
    EXPECT_NE(Output::take().find("Ebene der Planverwaltung nicht gefunden"), std::string::npos);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(planNamed(ctx, "Irgendwo"))), 150);
    EXPECT_FALSE(settings("Irgendwo").flags & PLAN_WRITABLE);

    // AUTOCREATE takes the open register and leaves it open.
    EXPECT_EQ(run("New AUTOCREATE TYP/wald NAME/Auto POSITION/5,5,0,0\n"), 0) << Output::take();
    s = settings("Auto");
    EXPECT_DOUBLE_EQ(s.scale, 2500);
    EXPECT_EQ(s.version, 2);
    EXPECT_DOUBLE_EQ(s.xmin, 0);
    EXPECT_DOUBLE_EQ(s.xmax, 5);
    char name[300] = "";
    EXPECT_GT(DBgdvReturnGdvName(ctx, name), 0) << "the register stays open";
    EXPECT_NE(std::string(name).find("plans"), std::string::npos) << name;
}

TEST_F(NewTest, CheckpvFollowsTheLayerFoldersRegister) {
    makeRegister(kLayers);
    Output::take();
    struct Case {
        const char* name;
        const char* words;
        const char* layer;
        const char* format;
        const char* message; // none: no message of CHECKPV
    } cases[] = {
        {"Pv", "CHECKPV", "150", "PV", "über PV geführt"},   // the layer's loader is the plan's
        {"Neu", "CHECKPV", "160", "TST", "neu aufgebaut"},   // another loader, layer being rebuilt
        {"Weg", "CHECKPV", "170", "TST", "zum Löschen"},     // another loader, layer marked for deletion
        {"Still", "CHECKPV", "180", "TST", nullptr},         // another loader, any other mark
        {"Ohne", "", "150", "TST", nullptr},                 // without CHECKPV
        {"Lesen", "CHECKPV RO", "150", "TST", nullptr},      // read-only plans are not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = std::string("New NODELETE LOADER/TST ") + c.words + " NAME/" + c.name + "\n1\n" +
                             c.layer + "\n10\n0.01\n0 0 10 10\n";
        EXPECT_EQ(run(script), 0);
        std::string out = Output::take();
        EXPECT_STREQ(settings(c.name).format, c.format);
        for (const char* m : {"über PV geführt", "neu aufgebaut", "zum Löschen"}) {
            bool expected = c.message && std::strcmp(c.message, m) == 0;
            EXPECT_EQ(out.find(m) != std::string::npos, expected) << m << " in " << out;
        }
        // The loader's converter is told of the new plan whatever its format became.
        EXPECT_NE(out.find("[TST event 3"), std::string::npos) << out;
    }
}

TEST_F(NewTest, SemaphoreAndTheLockOfANewPlan) {
    std::filesystem::create_directories(plans / "150");
    const char* answers = "\n1\n150\n10\n0.01\n0 0 10 10\n";
    EXPECT_EQ(run(std::string("New NODELETE SEMAPHORE LOADER/TST NAME/Sema") + answers), 0);
    EXPECT_EQ(run(std::string("New NODELETE LOADER/TST NAME/Plain") + answers), 0);
    EXPECT_TRUE(settings("Sema").flags & PLAN_WRITABLE);
    EXPECT_EQ(savedCreationFlags("Sema"), 0x83);
    EXPECT_EQ(savedCreationFlags("Plain"), 3);
    EXPECT_TRUE(locked("150", "Sema")) << "a new writable plan holds its plan file's lock";
    EXPECT_TRUE(locked("150", "Plain"));

    // The converter refuses the new plan: it goes, and so does the lock taken for it.
    Output::take();
    EXPECT_EQ(run(std::string("New NODELETE SEMAPHORE LOADER/TST NAME/Abgelehnt") + answers), 1);
    std::string out = Output::take();
    EXPECT_EQ(planNamed(ctx, "Abgelehnt"), nullptr);
    EXPECT_NE(out.find("[TST unlock Abgelehnt"), std::string::npos) << out;
    EXPECT_FALSE(locked("150", "Abgelehnt")) << out;

    // A plan of that name exists in the segment: nothing is made, and the existing plan keeps its lock.
    EXPECT_EQ(run(std::string("New NODELETE SEMAPHORE LOADER/TST NAME/Sema") + answers), 1);
    EXPECT_TRUE(locked("150", "Sema"));
    EXPECT_TRUE(settings("Sema").flags & PLAN_WRITABLE);
}

} // namespace
