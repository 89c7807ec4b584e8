// Plan directories in a session: plans are saved into a register layer, loaded, listed, changed, exported
// and deleted through "PV" and the plan commands, big plans are split into tiles, and damaged directories are
// refused with a message that names them.
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "extdb.h"
#include "session.h"

using namespace plans_session;

namespace {

// Sets up one open register with layer 150. Plans made here carry the format "PV" while the layer
// stores them as "RUZ", so a save or load through PV has to find the layer from the plan's folder
// and hand on to the converter named there.
class PvSession : public SessionTest {
  protected:
    std::filesystem::path layer; // the layer folder of layer 150
    // Looked up from the session in SetUp. Tests call its slots directly where they need a return
    // code or an argument that the commands don't show.
    const ConverterDescriptor* pv = nullptr;

    void SetUp() override {
        SessionTest::SetUp();
        pv = DBgetConvertProcedures(ctx, "PV");
        ASSERT_NE(pv, nullptr) << "the PV converter was not loaded";
        ASSERT_NE(DBgetConvertProcedures(ctx, "RUZ"), nullptr);
        // The register has to be created and opened before a layer can be entered. The last word,
        // RUZ, is the layer's stored format.
        ASSERT_EQ(run("Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                      "Planverwaltung LAYER 150 1000 0.001 150 1 R 0 0 W 0 RUZ\n"),
                  0);
        layer = plans / "150";
        ASSERT_TRUE(std::filesystem::exists(layer / "GDVdefault.dbf"));
        Output::take();
    }
    void TearDown() override {
        // Tests set these to steer a save. They are emptied while ctx is still usable, that is
        // before the base class takes the session down.
        for (const char* v : {"MaxObjects", "WaitReload", "DeleteSplittedPlans", "Autorahmen"})
            DBsetVariableText(ctx, (std::string("SYSTEM.Formate.PV.Save.") + v).c_str(), "", 8);
        SessionTest::TearDown();
    }
    // Ends in a slash, because plan names are appended to it directly.
    std::string dir() const { return layer.string() + "/"; }

    // A plan of the layer as the user makes it: segment 150, stored as "PV" in the layer's folder.
    DBPlan* newPlan(const char* name, double x0 = 0, double y0 = 0, double x1 = 300, double y1 = 200) {
        // Several plans of a test share segment 150. It is missing at first and again after
        // dropWorkFile, and is then made anew.
        DBSegment* seg = DBsegmentFromID(ctx, 150);
        if (!seg) seg = DBaddSegment(ctx, 150);
        return DBaddPlan(seg, name, 1, x0, y0, 1000, x1, y1, dir().c_str(), 1, 0, 0, 3, "PV", 0.001);
    }
    // Makes an object with one key and one string of two points, from (x, y) to (x+5, y+5). The
    // tile tests choose x and y so that this short line stays within one tile.
    static DBObject* addObject(DBPlan* p, double x, double y, int key) {
        int16_t k = static_cast<int16_t>(key);
        DBObject* o = DBaddObject(p, &k, 1);
        DBString* s = DBaddString(o, 1, 1, 0);
        double a[3] = {x, y, 0}, b[3] = {x + 5, y + 5, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 1);
        DBaddPointExisting(s, b, 1, 0, 0, 1);
        return o;
    }
    static int objects(DBPlan* p) {
        int n = 0;
        // A null plan counts as 0 objects, so a tile that planNamed doesn't find shows up as a
        // wrong number and not as a crash.
        for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
            ++n;
        return n;
    }
    // Marks a plan as changed. The settings are read first, so that PLAN_MODIFIED is added to the
    // flags the plan already has.
    static void touch(DBPlan* p) {
        PlanSettings s{};
        DBreturnPlanSettings(p, &s, 1);
        s.changeMark = 1;
        s.flags |= PLAN_MODIFIED;
        DBmodifyPlanSettings(p, PLM_FLAGS, &s, 2);
    }
    // Returns the listing as text with one line per plan. The switches add columns, such as "Mitte
    // 2 3" for /VERSION /OBJCNT.
    std::string list(const std::string& switches = "", const char* layerWord = "150") {
        return runText(std::string("db_enumAllPlans LAYER/") + layerWord + " FORMAT/PV " + switches + "\n");
    }
    void dropWorkFile() {
        for (DBSegment* s = DBfirstSegment(ctx); s;) {
            // The successor is fetched before the segment is deleted, as it can't be asked for
            // afterwards. Segments from 65001 up are left alone.
            DBSegment* next = DBnextSegment(s);
            if (DBidFromSegment(s) < 65001) DBdeleteSegment(s);
            s = next;
        }
    }
    bool lockedHere(const std::filesystem::path& file) {
        LockRecord info{};
        // Status 1 alone counts as locked here; any other status gives false.
        return SYSgetLockStatus(nullptr, file.c_str(), &info) == 1;
    }
    // Objects of a stored plan, read without a lock.
    int storedObjects(const char* name) {
        const ConverterDescriptor* ruz = DBgetConvertProcedures(ctx, "RUZ");
        // Reads through RUZ itself, past PV and the register, into a segment of its own. The count
        // therefore comes from the file even while a plan of the same name is loaded, and the copy
        // goes away with the segment.
        DBSegment* seg = DBaddSegment(ctx, 64001);
        auto* p = reinterpret_cast<DBPlan*>(
            ruz->conv_read(0, nullptr, ruz, name, dir().c_str(), 0, ctx, nullptr, seg, 0, 0, 0, 0));
        // -1 tells a plan that could not be read from a stored plan with no objects, which gives
        // 0.
        int n = p ? objects(p) : -1;
        DBdeleteSegment(seg);
        return n;
    }
    // A register table in `folder` with its own layer and plan rows, as the register keeps them.
    void subRegister(const std::filesystem::path& folder, int number, char state, const char* loader,
                     const std::vector<std::string>& rows, int hierarchy = 0) {
        std::filesystem::create_directories(folder);
        // The table's name is given without a suffix; the file on disk is GDVdefault.dbf. The
        // table has to exist before its layer row goes in, and the plan rows then refer to that
        // layer's number.
        std::string reg = (folder / "GDVdefault").string();
        ASSERT_EQ(DBgdvNewDatabase(reg.c_str()), 0);
        ASSERT_EQ(DBgdvInsertLayer(ctx, number, 500, 0.01, folder.filename().c_str(), 1, state, 0, hierarchy,
                                   'W', 0, loader, reg.c_str()),
                  0);
        for (const std::string& r : rows)
            ASSERT_EQ(DBgdvInsertPlan(ctx, r.c_str(), 0, 0, 10, 10, number, reg.c_str(), 0, 0, 0, 0, 0), 0);
    }
};

TEST_F(PvSession, PlansAreSavedLoadedListedChangedAndDeleted) {
    DBPlan* p = newPlan("Mitte");
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3; ++i)
        addObject(p, 10 + 50 * i, 20, i + 1);
    ASSERT_EQ(DBsavePlan(p), 0);
    EXPECT_TRUE(std::filesystem::exists(layer / "Mitte.RUZ")) << "stored in the layer's format";
    EXPECT_EQ(list("/VERSION /OBJCNT"), "Mitte 2 3\n") << "the register row follows the save";
    dropWorkFile();

    // Loaded through the register layer: the plan answers to "PV" and holds its file's lock.
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "Mitte\n"), 0);
    DBPlan* q = planNamed(ctx, "Mitte");
    ASSERT_NE(q, nullptr) << Output::take();
    PlanSettings s{};
    DBreturnPlanSettings(q, &s, 1);
    EXPECT_STREQ(s.format, "PV");
    EXPECT_TRUE(s.flags & PLAN_WRITABLE);
    EXPECT_EQ(objects(q), 3);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(q)), 150);
    EXPECT_TRUE(lockedHere(layer / "Mitte.RUZ"));

    // Changed and closed: written back, the row updated, the lock released.
    addObject(q, 200, 150, 4);
    // The flags are set by hand before the close that has to write the fourth object back.
    touch(q);
    EXPECT_EQ(run("Close FORCE\nMitte\n"), 0);
    EXPECT_EQ(planNamed(ctx, "Mitte"), nullptr);
    EXPECT_FALSE(lockedHere(layer / "Mitte.RUZ"));
    // Both columns moved with the close: the version from 2 to 3 and the object count from 3 to 4.
    EXPECT_EQ(list("/VERSION /OBJCNT"), "Mitte 3 4\n");
    EXPECT_EQ(storedObjects("Mitte"), 4);

    // Objects changed in the stored plan without loading it.
    DBSegment* scratch = DBaddSegment(ctx, 64000);
    DBPlan* other = DBaddPlan(scratch, "Neu", 1, 0, 0, 1000, 10, 10, "", 1, 0, 0, 3, "", 0.001);
    // The list ends at the entry with a null object. The object still belongs to the plan "other",
    // which is why the scratch segment has to live until the export below has used it as well.
    ApplyOperation ops[] = {{1, addObject(other, 1, 1, 7)}, {0, nullptr}};
    // Name and directory are enough to find the stored plan; the rest of the record stays zero.
    PlanSettings stored{};
    SYSstrlcpy(stored.name, "Mitte", sizeof stored.name);
    SYSstrlcpy(stored.directory, dir().c_str(), sizeof stored.directory);
    // Takes the file from 4 objects to 5, though "Mitte" is not loaded at this point.
    EXPECT_EQ(pv->conv_apply(0, nullptr, pv, &stored, 0, ops, 0, ctx), 0);
    EXPECT_EQ(storedObjects("Mitte"), 5);

    // Objects exported as a plan file of the layer enter the register with ADDPLANS.
    const ConverterDescriptor* ruz = DBgetConvertProcedures(ctx, "RUZ");
    DBObject* exported[] = {DBfirstObjectOfPlan(other), nullptr};
    PlanSettings x{};
    SYSstrlcpy(x.name, "Auszug", sizeof x.name);
    SYSstrlcpy(x.directory, dir().c_str(), sizeof x.directory);
    x.xmax = x.ymax = 10;
    x.resolution = 0.001;
    SegmentSettings seg150{};
    seg150.number = 150;
    // RUZ writes the file without telling the register, so the plan has no row until ADDPLANS
    // looks through the folder.
    EXPECT_EQ(ruz->conv_export(0, nullptr, ruz, other, ctx, exported, &x, 0, &seg150), 0);
    EXPECT_EQ(run("Planverwaltung ADDPLANS 150 LOADER/RUZ\n"), 0);
    // "Mitte" was in the register already and is not entered a second time.
    EXPECT_EQ(list(), "Mitte\nAuszug\n");
    DBdeleteSegment(scratch);

    // Deleted through the register: the row first, then the file into its backups and the loaded plan.
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "Mitte\n"), 0);
    ASSERT_NE(planNamed(ctx, "Mitte"), nullptr);
    Output::take();
    EXPECT_EQ(run("KillPlan Mitte FORMAT/PV TYP/150\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Mitte"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(layer / "Mitte.RUZ"));
    EXPECT_EQ(planNamed(ctx, "Mitte"), nullptr);
    EXPECT_EQ(list(), "Auszug\n");
    // Only the register row with ONLY_ENTER_IN_PV: the file stays.
    EXPECT_EQ(run("KillPlan Auszug FORMAT/PV TYP/150 /ONLY_ENTER_IN_PV\n"), 0);
    EXPECT_EQ(list(), "");
    EXPECT_TRUE(std::filesystem::exists(layer / "Auszug.RUZ"));
    EXPECT_EQ(run("KillPlan Fehlt FORMAT/PV TYP/150\n"), 1) << "no row, nothing deleted";
}

TEST_F(PvSession, ListingsShowLocksDirectoryLayersAndIndexMaps) {
    for (const char* name : {"Ost", "West"}) {
        DBPlan* p = newPlan(name);
        addObject(p, 5, 5, 1);
        ASSERT_EQ(DBsavePlan(p), 0);
    }
    // Goes in as 1 and comes back as 0 when the lock was granted. The user and work file passed
    // here make it a lock of somebody else.
    int state = 1;
    SYSlockSperren(ctx, (layer / "West.RUZ").c_str(), &state, "anna", "/andere/arbeit.wfl", 'W', "RUZ", 150,
                   0, "", nullptr);
    ASSERT_EQ(state, 0);
    // "Ost" has no lock and is left out.
    EXPECT_EQ(list("/LOCKED /USERNAME"), "West|anna\n");
    std::string details = list("/LOCKED /DETAILS");
    // rfind with position 0 tests for a prefix. What stands between the work file and "|W|RUZ" is
    // not compared.
    EXPECT_EQ(details.rfind("West|/andere/arbeit.wfl|", 0), 0u) << details;
    EXPECT_NE(details.find("|W|RUZ\n"), std::string::npos) << details;
    dropWorkFile();
    Output::take();
    // The load succeeds despite the foreign lock. It shows in the missing PLAN_WRITABLE flag and
    // in the message that names the holder.
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "West\n"), 0);
    DBPlan* w = planNamed(ctx, "West");
    ASSERT_NE(w, nullptr);
    PlanSettings s{};
    DBreturnPlanSettings(w, &s, 1);
    EXPECT_FALSE(s.flags & PLAN_WRITABLE) << "held by another: read-only";
    EXPECT_NE(Output::take().find("anna"), std::string::npos);
    // The lock is released under the name of the work file that took it.
    SYSlockEntsperren((layer / "West.RUZ").c_str(), "RUZ", 0, 0, "/andere/arbeit.wfl", nullptr, "");

    // A layer of sub-registers: a relative one and one given by its absolute folder, which the listing
    // marks; a register that names itself is not walked again.
    ASSERT_EQ(run("Planverwaltung LAYER 300 500 0.01 300 1 D 0 0 W 0 PV\n"), 0);
    // Lies outside the plans folder, so that it can be reached by its absolute path alone, and
    // carries the test's name to keep it apart from folders of other tests.
    std::filesystem::path extern_ =
        scratch() /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-extern");
    subRegister(plans / "300" / "Nord", 300, 'R', "RUZ", {"N1", "N2"});
    // The second row is the register's own folder. Following it would lead back into the same
    // table again and again.
    subRegister(extern_, 301, 'M', "RUZ", {"E1", extern_.string()});
    std::string reg300 = (plans / "300" / "GDVdefault").string();
    // The rows are walked in this order, which fixes the order of the names below. "Fehlt" has no
    // folder behind it.
    for (std::string row : {std::string("Nord"), extern_.string(), std::string("Fehlt")})
        ASSERT_EQ(DBgdvInsertPlan(ctx, row.c_str(), 0, 0, 10, 10, 300, reg300.c_str(), 0, 0, 0, 0, 0), 0);
    Output::take();
    struct Seen {
        std::vector<std::string> names;
        std::vector<int> flags;
    } seen;
    // Captures nothing, so that it can be passed as a plain function pointer; the lists travel
    // through the user pointer. Returning 0 lets the enumeration go on.
    auto collect = [](const PlanSettings* ps, void* u, WorkFile*) {
        static_cast<Seen*>(u)->names.push_back(ps->name);
        static_cast<Seen*>(u)->flags.push_back(ps->flags);
        return 0;
    };
    pv->conv_enumerate((plans / "300").string().append("/").c_str(), pv, ctx, collect, &seen, 0, 0, 0,
                       nullptr, 0, nullptr);
    // Has to hold before the elements are indexed. Neither the missing folder nor the row that
    // names its own register adds a plan.
    ASSERT_EQ(seen.names.size(), 3u);
    EXPECT_EQ(seen.names[0], "Nord/N1");
    EXPECT_EQ(seen.names[1], "Nord/N2");
    EXPECT_EQ(seen.names[2], extern_.string() + "/E1");
    // Bit 0x10 marks a plan whose sub-register was given by an absolute folder, so N1 from the
    // relative "Nord" must not have it.
    EXPECT_FALSE(seen.flags[0] & 0x10);
    EXPECT_TRUE(seen.flags[2] & 0x10) << "reached through an absolute sub-register";
    std::string out = Output::take();
    EXPECT_NE(out.find("Fehlt"), std::string::npos) << "a missing sub-register is named: " << out;

    // An index layer lists the plan its index map describes.
    std::filesystem::create_directories(plans / "400");
    ASSERT_EQ(run("Planverwaltung LAYER 400 500 0.01 400 1 I 0 0 W 0 PV\n"), 0);
    unsigned char map[1024] = {};
    int32_t recordSize = 256, one = 1;
    double extent[4] = {100, 200, 300, 400};
    // The fields are copied in by byte offset. The extent starts at 44, which is no multiple of 8,
    // so it could not be written through a double pointer.
    std::memcpy(map + 32, &recordSize, 4);
    std::memcpy(map + 44, extent, sizeof extent);
    std::memcpy(map + 84, "Index1", 6);
    std::memcpy(map + 512, &one, 4);
    std::ofstream((plans / "400" / "index.map"), std::ios::binary)
        .write(reinterpret_cast<char*>(map), sizeof map);
    // The four numbers appear in the order in which they were stored, with six decimals.
    EXPECT_EQ(list("/COORDS", "400"), "Index1 100.000000 200.000000 300.000000 400.000000\n");
}

TEST_F(PvSession, DamagedDirectoriesAreNamedAndLoadNothing) {
    // A folder without a layer of the register.
    writeFile(plans / "ohne" / "X.RUZ", "Begin Plan\nEnd Plan\n");
    Output::take();
    // Load returns 0 in this test even when nothing was loaded, so the message and the missing
    // plan are what tell the failure.
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + (plans / "ohne").string() + "/X\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find((plans / "ohne").string()), std::string::npos) << out;
    EXPECT_EQ(planNamed(ctx, "X"), nullptr);

    // A register row whose plan file is gone.
    ASSERT_EQ(run("Planverwaltung PLAN Weg 0 0 10 10 150\n"), 0);
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "Weg\n"), 0);
    out = Output::take();
    // The message has to name the file in the stored format, Weg.RUZ, although the load asked for
    // PV.
    EXPECT_NE(out.find((layer / "Weg.RUZ").string()), std::string::npos) << out;
    EXPECT_EQ(planNamed(ctx, "Weg"), nullptr);

    // A damaged plan file: its line, nothing made, no lock left.
    DBPlan* p = newPlan("Kaputt");
    for (int i = 0; i < 4; ++i)
        addObject(p, 10 * i, 10, i);
    // The cut below searches the file for "Begin String", so it has to be stored as readable text.
    DBaddInformationRecord(p, "COMPRESS", "0", 2);
    ASSERT_EQ(DBsavePlan(p), 0);
    // Without this the saved plan would still be in the work file, and the search for "Kaputt"
    // after the load would find it.
    dropWorkFile();
    std::string text = readFile(layer / "Kaputt.RUZ");
    // The last "Begin String" belongs to the fourth object. The three before it stay intact, so a
    // reader that kept what it had read so far would leave a plan behind.
    std::size_t cut = text.rfind("Begin String");
    ASSERT_NE(cut, std::string::npos);
    writeFile(layer / "Kaputt.RUZ", text.substr(0, cut) + "Begin Wolke\n");
    struct utimbuf old {};
    old.actime = old.modtime = time(nullptr) - 600;
    utime((layer / "Kaputt.RUZ").c_str(), &old);
    Output::take();
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "Kaputt\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Kaputt.RUZ"), std::string::npos) << out;
    EXPECT_EQ(planNamed(ctx, "Kaputt"), nullptr) << "nothing half-loaded";
    EXPECT_FALSE(lockedHere(layer / "Kaputt.RUZ"));

    // A layer whose stored format no converter offers.
    ASSERT_EQ(run("Planverwaltung LAYER 500 500 0.01 500 1 R 0 0 W 0 XYZ\n"), 0);
    writeFile(plans / "500" / "Y.XYZ", "");
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + (plans / "500").string() + "/Y\n"), 0);
    EXPECT_NE(Output::take().find("XYZ"), std::string::npos);
    EXPECT_EQ(planNamed(ctx, "Y"), nullptr);

    // Names whose sub-path would leave the layer's folder.
    Output::take();
    // The path leads back into the layer's own folder, where Kaputt.RUZ exists. The refusal thus
    // comes from the name itself and not from a file that can't be found.
    EXPECT_EQ(
        pv->conv_read(0, nullptr, pv, "../150/Kaputt", dir().c_str(), 0, ctx, nullptr, nullptr, 0, 0, 0, 0),
        0);
    EXPECT_NE(Output::take().find("../150/Kaputt"), std::string::npos);
    PlanSettings stored{};
    SYSstrlcpy(stored.name, "x", sizeof stored.name);
    SYSstrlcpy(stored.directory, (plans / "300").string().c_str(), sizeof stored.directory);
    // Just the end mark: the call has nothing to apply and still has to report the missing layer.
    ApplyOperation none[] = {{0, nullptr}};
    EXPECT_EQ(pv->conv_apply(0, nullptr, pv, &stored, 0, none, 0, ctx), 419) << "no layer there";
}

TEST_F(PvSession, BigPlansAreSplitIntoTiles) {
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.MaxObjects", "5", 8);
    // Five objects are still one plan (the limit is the next one).
    DBPlan* small = newPlan("Klein");
    for (int i = 0; i < 5; ++i)
        addObject(small, 20 * i, 10, i);
    ASSERT_EQ(DBsavePlan(small), 0);
    // One row, so no tiles were made: with MaxObjects 5 the sixth object is the first that splits
    // a plan.
    EXPECT_EQ(list(), "Klein\n");

    DBPlan* big = newPlan("Gross");
    // The tiles meet at x = 250 and y = 125. The first three objects lie below and left of both
    // lines and go to ...11, the next two lie above y = 125 and go to ...13, (260, 10) goes to
    // ...12 and the last two go to ...14.
    double at[8][2] = {{10, 10},   {100, 50}, {50, 100},  {10, 130},
                       {200, 150}, {260, 10}, {260, 130}, {280, 190}};
    for (int i = 0; i < 8; ++i)
        addObject(big, at[i][0], at[i][1], i);
    ASSERT_EQ(DBsavePlan(big), 0);
    // 300 x 200 at factor 1: a block of 500 x 250 in 2 x 2 tiles of 250 x 125, named by the layer "15".
    struct Tile {
        const char* name;
        int objects;
    } tiles[] = {{"15_0000000011", 3}, {"15_0000000013", 2}, {"15_0000000012", 1}, {"15_0000000014", 2}};
    for (const Tile& t : tiles) {
        EXPECT_TRUE(std::filesystem::exists(layer / (std::string(t.name) + ".RUZ"))) << t.name;
        // The tile in the work file and the one on disk are counted separately, so a tile that was
        // filled but not saved is noticed.
        EXPECT_EQ(objects(planNamed(ctx, t.name)), t.objects) << t.name;
        EXPECT_EQ(storedObjects(t.name), t.objects) << t.name;
    }
    EXPECT_EQ(objects(big), 0) << "every object went into a tile";
    EXPECT_NE(DBfindInformationRecord(big, ".KE"), nullptr);
    EXPECT_EQ(storedObjects("Gross"), 0);
    // The tiles stand in the order in which the objects first reach them, 11, 13, 12, 14, and the
    // emptied plan keeps its own row behind them.
    EXPECT_EQ(list("/OBJCNT"),
              "Klein 5\n15_0000000011 3\n15_0000000013 2\n15_0000000012 1\n15_0000000014 2\nGross 0\n");

    // A split plan is split at every save: new objects go into the tiles that are loaded.
    addObject(big, 12, 12, 20);
    // Two objects are below the limit of 5, yet they are split because the plan was split before.
    // (12, 12) raises ...11 from 3 to 4 and (270, 140) raises ...14 from 2 to 3.
    addObject(big, 270, 140, 21);
    ASSERT_EQ(DBsavePlan(big), 0);
    EXPECT_EQ(objects(big), 0);
    EXPECT_EQ(storedObjects("15_0000000011"), 4);
    EXPECT_EQ(storedObjects("15_0000000014"), 3);

    // Tiles that are stored but not loaded are read before they take objects; a tile held by another stays
    // out and its objects with the plan.
    PlanSettings bs{};
    DBreturnPlanSettings(big, &bs, 1);
    // Removes the tiles from the work file but not from the folder, so the next save has to read
    // ...12 back from its file.
    DBdeletePlan(planNamed(ctx, "15_0000000012"));
    DBdeletePlan(planNamed(ctx, "15_0000000013"));
    int state = 1;
    SYSlockSperren(ctx, (layer / "15_0000000013.RUZ").c_str(), &state, "anna", "/andere/arbeit.wfl", 'W',
                   "RUZ", 150, 0, "", nullptr);
    // (255, 20) belongs to ...12, which grows from 1 to 2. (20, 200) belongs to ...13, which is
    // held by the other user.
    addObject(big, 255, 20, 30);
    addObject(big, 20, 200, 31);
    // A tile that can't be had does not make the save fail.
    EXPECT_EQ(DBsavePlan(big), 0);
    EXPECT_EQ(storedObjects("15_0000000012"), 2);
    EXPECT_EQ(storedObjects("15_0000000013"), 2) << "the tile another holds is not written";
    EXPECT_EQ(objects(big), 1);
    EXPECT_EQ(storedObjects("Gross"), 1) << "what found no tile is saved with the plan";
    SYSlockEntsperren((layer / "15_0000000013.RUZ").c_str(), "RUZ", 0, 0, "/andere/arbeit.wfl", nullptr, "");

    // A plan too small to split is saved as it is; so is every plan with MaxObjects 0.
    DBPlan* tiny = newPlan("Winzig", 0, 0, 100, 50);
    for (int i = 0; i < 7; ++i)
        addObject(tiny, 10 * i, 10, i);
    Output::take();
    ASSERT_EQ(DBsavePlan(tiny), 0);
    EXPECT_EQ(storedObjects("Winzig"), 7);
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.MaxObjects", "0", 8);
    DBPlan* many = newPlan("Viele", -300, -200, 0, 0);
    // Runs from (-290, -190) to (-50, -30), so each of the nine objects has negative coordinates.
    for (int i = 0; i < 9; ++i)
        addObject(many, -290 + 30 * i, -190 + 20 * i, i);
    ASSERT_EQ(DBsavePlan(many), 0);
    EXPECT_EQ(storedObjects("Viele"), 9);

    // Below 0 as well: every object finds its tile.
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.MaxObjects", "5", 8);
    // Nothing has changed since the last save, so the plan is marked by hand before it is saved
    // again under the new limit.
    touch(many);
    ASSERT_EQ(DBsavePlan(many), 0);
    EXPECT_EQ(objects(many), 0);
}

TEST_F(PvSession, SavesEnterTheRegistersAboveAndFollowTheSettings) {
    // A folder register kept hierarchically: its summary goes into the layer's table.
    subRegister(layer / "Teil", 150, 'R', "RUZ", {}, 1);
    // Built without newPlan, because the plan's folder is the sub-register "Teil" and not the
    // layer's own.
    DBSegment* seg = DBaddSegment(ctx, 150);
    DBPlan* p = DBaddPlan(seg, "Innen", 1, 0, 0, 1000, 60, 40, (layer / "Teil").string().append("/").c_str(),
                          1, 0, 0, 3, "PV", 0.001);
    addObject(p, 20, 10, 1);
    addObject(p, 50, 30, 2);
    ASSERT_EQ(DBsavePlan(p), 0);
    EXPECT_TRUE(std::filesystem::exists(layer / "Teil" / "Innen.RUZ"));
    GdvPlanEntry row{};
    // Asks the layer's table, not the one in "Teil". The row bears the folder's name, and the save
    // of "Innen" has to have brought its extent up there.
    ASSERT_EQ(DBgdvReturnPlanByName(ctx, "Teil", &row, 3, (layer / "GDVdefault").c_str()), 0);
    EXPECT_DOUBLE_EQ(row.xmax, 60) << "the plan's extent";
    EXPECT_DOUBLE_EQ(row.ymax, 40);

    // Only the register row.
    DBPlan* q = newPlan("NurZeile");
    addObject(q, 1, 1, 1);
    // A writable array, since the slot takes its arguments as char* and not as const text.
    char only[] = "/ONLY_ENTER_IN_PV";
    char* argv[] = {only};
    // Called directly, because DBsavePlan has no place for a switch.
    EXPECT_EQ(pv->conv_write(1, argv, pv, q, ctx, nullptr, nullptr, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(layer / "NurZeile.RUZ"));
    EXPECT_EQ(list(), "NurZeile\n") << "the sub-register's row is no plan";

    // New tiles get a frame, and the split plan the register's prefix.
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.MaxObjects", "2", 8);
    // The checks below show how this is read: 77 becomes the key of the frame object and 5 the dka
    // of its string.
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.Autorahmen", "77,5", 8);
    ASSERT_EQ(run("Planverwaltung ADDHEADER PRENAME 0 Alt_ -\n"), 0);
    DBPlan* big = newPlan("Gross");
    // With a limit of 2, three objects split the plan. They lie in ...11, ...14 and ...12, which
    // leaves ...13 with nothing but its frame.
    addObject(big, 10, 10, 1);
    addObject(big, 290, 190, 2);
    addObject(big, 260, 10, 3);
    ASSERT_EQ(DBsavePlan(big), 0);
    DBPlan* tile = planNamed(ctx, "15_0000000011");
    ASSERT_NE(tile, nullptr) << Output::take();
    ASSERT_EQ(objects(tile), 2) << "the frame and the object";
    DBObject* frame = nullptr;
    // The frame is known by its single key 77; the plan's own objects have the keys 1 to 3. count
    // goes in as the room in keys and comes back as the number found.
    for (DBObject* o = DBfirstObjectOfPlan(tile); o && !frame; o = DBnextObjectOfPlan(o)) {
        int16_t keys[4];
        int count = 4;
        if (DBreturnObjectKeys(o, &count, keys) == 0 && count == 1 && keys[0] == 77) frame = o;
    }
    ASSERT_NE(frame, nullptr);
    StringSettings ss{};
    DBreturnStringSettings(DBfirstStringElementOfObject(frame), &ss);
    EXPECT_EQ(ss.dka, 5);
    // Four corners and the first one again, which closes the outline.
    EXPECT_EQ(ss.pointCount, 5);
    EXPECT_EQ(objects(planNamed(ctx, "15_0000000013")), 1) << "a new tile without objects keeps its frame";
    PlanSettings bs{};
    DBreturnPlanSettings(big, &bs, 1);
    // The save renamed the loaded plan itself, not just its file, so "Gross" now goes by the
    // prefixed name.
    EXPECT_STREQ(bs.name, "Alt_Gross");
    EXPECT_TRUE(std::filesystem::exists(layer / "Alt_Gross.RUZ"));

    // Refused splits end in a plain save: a plan too wide for the tile sizes, and no register open.
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.Autorahmen", "", 8);
    DBPlan* wide = newPlan("Weit", 0, 0, 200000000, 10);
    addObject(wide, 0, 0, 1);
    addObject(wide, 199999990, 0, 2);
    Output::take();
    ASSERT_EQ(DBsavePlan(wide), 0);
    EXPECT_EQ(storedObjects("Weit"), 2);
    // Done after the checks that need the register; from here on a save finds no register to enter
    // tiles in.
    DBgdvClose(ctx);
    DBPlan* alone = newPlan("Allein");
    // Three objects are above the limit of 2, so this plan would be split if a register were open.
    for (int i = 0; i < 3; ++i)
        addObject(alone, 90 * i, 60 * i, i);
    ASSERT_EQ(DBsavePlan(alone), 0);
    EXPECT_EQ(storedObjects("Allein"), 3);
    // Covers the two saves since the last take, so both refusals are looked for in one text.
    std::string out = Output::take();
    EXPECT_NE(out.find("Weit ist zu gro"), std::string::npos) << out;
    EXPECT_NE(out.find("Kein Planregister"), std::string::npos) << out;
}

TEST_F(PvSession, ObjectsGoBackIntoTheStoredPlansTheyLieIn) {
    for (const char* name : {"A_links", "A_rechts"}) {
        // The third letter tells the names apart, 'l' or 'r'. The plans cover x from 0 to 100 and
        // from 100 to 200 and get one object each.
        bool left = name[2] == 'l';
        DBPlan* p = newPlan(name, left ? 0 : 100, 0, left ? 100 : 200, 100);
        addObject(p, left ? 10 : 110, 10, 1);
        ASSERT_EQ(DBsavePlan(p), 0);
    }
    // The two plans then exist as files alone, so the write has to load them itself before it can
    // add to them.
    dropWorkFile();
    DBsetVariableText(ctx, "SYSTEM.Formate.PV.Save.WaitReload", "1", 8);
    DBPlan* both = newPlan("Sammel", 0, 0, 200, 100);
    addObject(both, 20, 20, 2);
    addObject(both, 150, 50, 3);
    addObject(both, 160, 60, 4);
    // With 4 as its flags the write hands the objects to the stored plans whose extent holds them.
    // (20, 20) makes 2 in "A_links"; (150, 50) and (160, 60) make 3 in "A_rechts".
    ASSERT_EQ(pv->conv_write(0, nullptr, pv, both, ctx, nullptr, nullptr, 4, 0), 0);
    EXPECT_EQ(objects(both), 0);
    EXPECT_EQ(storedObjects("A_links"), 2);
    EXPECT_EQ(storedObjects("A_rechts"), 3);
    EXPECT_EQ(planNamed(ctx, "A_links"), nullptr) << "the plans it loaded are dropped again";
}

TEST_F(PvSession, SlotsHandOnToTheLayersFormat) {
    DBPlan* p = newPlan("Mitte");
    addObject(p, 1, 1, 1);
    ASSERT_EQ(DBsavePlan(p), 0);
    dropWorkFile();
    // A name with ".pv" reads the plan of the name without it.
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + dir() + "Mitte.pv\n"), 0);
    DBPlan* q = planNamed(ctx, "Mitte");
    ASSERT_NE(q, nullptr);
    // Locking through PV gives the stored format the layer's number.
    ASSERT_EQ(pv->conv_unlock(q, 0, nullptr, 0, ctx, pv), 0);
    EXPECT_FALSE(lockedHere(layer / "Mitte.RUZ"));
    PlanSettings s{};
    SYSstrlcpy(s.name, "Mitte", sizeof s.name);
    SYSstrlcpy(s.directory, dir().c_str(), sizeof s.directory);
    // Works from the record alone, without a loaded plan. The 999 must not reach the lock: PV puts
    // the number of the layer, 150, in its place.
    EXPECT_EQ(pv->conv_lock(nullptr, 0, &s, 999, 0, ctx, pv), 0);
    LockRecord held{};
    int state = 0;
    // Tries to take the same lock under another name. It is refused, which a state other than 0
    // shows, and held then describes the present holder.
    SYSlockSperren(ctx, (layer / "Mitte.RUZ").c_str(), &state, "probe", "/probe.wfl", 'W', "RUZ", 0, 0, "",
                   &held);
    EXPECT_NE(state, 0);
    EXPECT_STREQ(held.detail[1], "150");
    EXPECT_EQ(pv->conv_unlock(nullptr, 0, &s, 0, ctx, pv), 0);
    EXPECT_TRUE(lockedHere(layer / "Mitte.RUZ")) << "a record not open for writing unlocks nothing";
    // The flag is what the unlock goes by: the same call left the lock in place just before and
    // now removes it.
    s.flags |= PLAN_WRITABLE;
    EXPECT_EQ(pv->conv_unlock(nullptr, 0, &s, 0, ctx, pv), 0);
    EXPECT_FALSE(lockedHere(layer / "Mitte.RUZ"));
    // A layer that names "PV" itself: neither changes nor saves reach a file.
    ASSERT_EQ(run("Planverwaltung LAYER 600 500 0.01 600 1 R 0 0 W 0 PV\n"), 0);
    PlanSettings self{};
    SYSstrlcpy(self.name, "Z", sizeof self.name);
    // The folder belongs to layer 600, whose stored format is PV, so handing on would lead back to
    // the same converter.
    SYSstrlcpy(self.directory, (plans / "600").string().append("/").c_str(), sizeof self.directory);
    ApplyOperation none[] = {{0, nullptr}};
    EXPECT_EQ(pv->conv_apply(0, nullptr, pv, &self, 0, none, 0, ctx), 466);
    // A plan file written by the call would be a fourth entry in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plans / "600"), {}), 3) << "only its tables";
    // Help.
    char help[] = "/HELP";
    char* argv[] = {help};
    Output::take();
    // Returns 1 when it has answered /HELP and 0 when there was no such argument.
    EXPECT_EQ(pv->conv_help(1, argv, pv, nullptr, ctx), 1);
    EXPECT_NE(Output::take().find("PV"), std::string::npos);
    EXPECT_EQ(pv->conv_help(0, nullptr, pv, nullptr, ctx), 0);

    // A layer of plan registers: its rows are plans of their own, with the register's header records.
    ASSERT_EQ(run("Planverwaltung LAYER 700 500 0.01 700 1 R 0 0 W 0 PV\n"), 0);
    ASSERT_EQ(run("Planverwaltung PLAN Blatt 5 5 50 50 700\n"), 0);
    std::string header = (plans / "Register.header.dbf").string();
    // Fields are added between EXTDBcreateDatabase and EXTDBendCreateDatabase. The table is then
    // opened anew for its rows.
    ExtdbTable* t = EXTDBcreateDatabase(header.c_str(), 0, 3);
    ASSERT_NE(t, nullptr);
    EXTDBinsertField(t, "PLANNAME", 'C', 50, 0);
    EXTDBinsertField(t, "HEANAME", 'C', 50, 0);
    EXTDBinsertField(t, "HEAWERT", 'C', 100, 0);
    ASSERT_EQ(EXTDBendCreateDatabase(t), 0);
    t = EXTDBopen(header.c_str(), EXTDB_READWRITE, 0);
    // One record for the plan loaded below and one for another plan, which must not turn up in it.
    for (auto [plan, name, value] : {std::tuple{"Blatt", "Gemarkung", "Altstadt"}, {"Anders", "X", "Y"}}) {
        ExtdbRow* row = EXTDBnewDataset(t);
        EXTDBputField(t, row, "PLANNAME", plan);
        EXTDBputField(t, row, "HEANAME", name);
        EXTDBputField(t, row, "HEAWERT", value);
        EXTDBaddDataset(t, row);
    }
    // Closed before the load, which has to find these rows in the table.
    EXTDBclose(t);
    EXPECT_EQ(run("Load FORMAT/PV NAME/" + (plans / "700").string() + "/Blatt\n"), 0);
    DBPlan* b = planNamed(ctx, "Blatt");
    ASSERT_NE(b, nullptr) << Output::take();
    char value[32] = "";
    // Goes in as the room for text, 31 characters, which leaves a place for the end of the string.
    int n = sizeof value - 1;
    ASSERT_NE(DBfindInformationRecord(b, "Gemarkung"), nullptr);
    DBreturnInformationRecord(DBfindInformationRecord(b, "Gemarkung"), nullptr, nullptr, value, &n);
    EXPECT_STREQ(value, "Altstadt");
    EXPECT_EQ(DBfindInformationRecord(b, "X"), nullptr);
}

} // namespace

namespace {

// The names an enumeration of the layer reports, with the caller's range record or none.
std::vector<std::string> enumerated(const ConverterDescriptor* pv, WorkFile* ctx, const std::string& dir,
                                    const EnumerateRange* range, int flags = 0) {
    std::vector<std::string> names;
    auto collect = [](const PlanSettings* ps, void* u, WorkFile*) {
        static_cast<std::vector<std::string>*>(u)->push_back(ps->name);
        return 0;
    };
    // The range record travels as an integer, so a null pointer arrives as 0 and means no range.
    pv->conv_enumerate(dir.c_str(), pv, ctx, collect, &names, 0, flags, reinterpret_cast<std::intptr_t>(range),
                       nullptr, 0, nullptr);
    return names;
}

} // namespace

TEST_F(PvSession, ARangeRecordLeavesOutTheRowsOutsideItsBoxWhenItsFlagSaysSo) {
    std::string reg = (layer / "GDVdefault").string();
    // Against the box x 90 to 200, y -5 to 5 set below, A ends at x = 10 and C starts at y = 100,
    // so both fall out. B lies across the upper edge. "Lang" starts left of the box and ends right
    // of it, and its lower edge y = 5 just touches, which counts as inside.
    const double boxes[][4] = {{0, 0, 10, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}, {5, 5, 500, 6}};
    const char* names[] = {"A", "B", "C", "Lang"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(DBgdvInsertPlan(ctx, names[i], boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], 150,
                                  reg.c_str(), boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], 0),
                  0);
    // Settled as an earlier session left it, so that the listing keeps the register's extents.
    auto old = std::filesystem::last_write_time(layer / "GDVdefault.dbf") - std::chrono::minutes(10);
    std::filesystem::last_write_time(layer / "GDVdefault.dbf", old);
    EnumerateRange range;
    range.flags = 1;
    range.xlow = 90, range.ylow = -5, range.xhigh = 200, range.yhigh = 5;
    using V = std::vector<std::string>;
    EXPECT_EQ(enumerated(pv, ctx, dir(), &range), (V{"B", "Lang"}));
    EXPECT_EQ(enumerated(pv, ctx, dir(), &range), (V{"B", "Lang"})) << "again, from the kept extents";
    range.flags = 0;
    EXPECT_EQ(enumerated(pv, ctx, dir(), &range), (V{"A", "B", "C", "Lang"})) << "without the flag: every row";
    EXPECT_EQ(enumerated(pv, ctx, dir(), nullptr), (V{"A", "B", "C", "Lang"}));
    // A row that moves into the box after the extents were kept is found there.
    ASSERT_EQ(DBgdvInsertPlan(ctx, "C", 95, 0, 96, 1, 150, reg.c_str(), 95, 0, 96, 1, 0), 0);
    range.flags = 1;
    EXPECT_EQ(enumerated(pv, ctx, dir(), &range), (V{"B", "C", "Lang"}));
}
