// Plan locks in the lock table beside the plan files.
#include <cstring>

#include "database.h"
#include "extdb.h"
#include "system.h"
#include "testdir.h"

namespace {

// Checks who may hold a plan, how two spellings of a plan or a work file are recognised as the
// same one, and when a release finds its lock. Tests take locks through lock() and give them back
// through SYSlockEntsperren, where 0 means done and 1 means refused or nothing matching. Each step
// leaves its rows in the table for the next, so the order of calls within a test matters. Some
// tests also write rows directly or change the current folder to reach cases that the plain calls
// do not produce.
class LockTest : public TempDirTest {
  protected:
    // Returns 0 when the lock is granted and 1 when it is refused. On a refusal rec, if given,
    // describes the holder that stands in the way. Mode S is passed twice, as the letter and as
    // the shared flag.
    int lock(const std::string& name, const char* wf, char mode = 'W', const char* kind = "RUZ",
             int layer = 15, LockRecord* rec = nullptr) {
        int state = 0;
        return SYSlockSperren(nullptr, name.c_str(), &state, "tester", wf, mode, kind, layer, mode == 'S', "",
                              rec);
    }
    std::string winName(const std::string& plan) const {
        // The Windows form the callers build: backslashes between directory and name.
        std::string d = dir.string();
        // Joined by hand, because path() would put a slash there. The tests use both forms to show
        // that they name the same plan.
        return d + "\\" + plan;
    }
};

TEST_F(LockTest, WriterExcludesOthersAndReleasesUnderTheReadersName) {
    LockRecord rec;
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0);
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0) << "the holder may ask again";
    // Separator, case and extension all differ from the name that was locked, and the plan is
    // still recognised.
    EXPECT_EQ(lock(path("MITTE.ruz"), "/wf/b.wfl", 'W', "RUZ", 15, &rec), 1) << "same plan, other spelling";
    EXPECT_STREQ(rec.workFile, "/wf/a.wfl");
    EXPECT_STREQ(rec.user, "tester");
    EXPECT_STREQ(rec.mode, "W");
    EXPECT_STREQ(rec.kind, "RUZ");
    EXPECT_EQ(lock(winName("Mitte"), "/wf/b.wfl", 'S'), 1) << "a shared lock waits for the writer";
    EXPECT_EQ(lock(winName("Other"), "/wf/b.wfl"), 0) << "another plan is free";

    // The reader locked "dir/Mitte.RUZ"; the common routine releases "dir\Mitte".
    EXPECT_EQ(SYSlockEntsperren(path("Mitte.RUZ").c_str(), "RUZ", 15, 0, "/wf/b.wfl", "W", ""), 1)
        << "b holds nothing on Mitte";
    EXPECT_EQ(SYSlockEntsperren(winName("Mitte").c_str(), "RUZ", 15, 0, "/wf/a.wfl", "W", ""), 0);
    EXPECT_EQ(lock(path("Mitte.RUZ"), "/wf/b.wfl"), 0) << "free after the release";
    // The open layer and work file do not loosen the kind: b's RUZ lock survives a release for
    // DGN.
    EXPECT_EQ(SYSlockEntsperren(winName("Mitte").c_str(), "DGN", 0, 0, nullptr, nullptr, ""), 1)
        << "the kind must agree";
    EXPECT_EQ(SYSlockEntsperren(winName("Mitte").c_str(), "RUZ", 0, 0, nullptr, nullptr, ""), 0)
        << "layer 0 and no work file release whatever holds it";
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0);
}

TEST_F(LockTest, SharedHoldersAndStatus) {
    EXPECT_EQ(lock(winName("P1"), "/wf/a.wfl", 'S'), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/b.wfl", 'S'), 0);
    // Shared holders tolerate each other but keep a writer out until the last of them is gone.
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 1);
    LockRecord info;
    // Asked without a session, any holder counts as a foreign one, so the answer is 1; a plan
    // without a lock gives 0.
    EXPECT_EQ(SYSgetLockStatus(nullptr, path("P1.RUZ").c_str(), &info), 1);
    // The plan is listed by its bare name, without directory or extension.
    EXPECT_STREQ(info.detail[0], "P1");
    // Releasing one holder leaves the other.
    EXPECT_EQ(SYSlockEntsperren(winName("P1").c_str(), "RUZ", 15, 0, "/wf/a.wfl", nullptr, ""), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 1);
    EXPECT_EQ(SYSlockEntsperren(winName("P1").c_str(), "RUZ", 15, 0, "/wf/b.wfl", nullptr, ""), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 0);
    EXPECT_EQ(SYSgetLockStatus(nullptr, path("none.RUZ").c_str(), &info), 0);
}

// A lock row as an older writer left it: the work file as it was typed.
void addOldRow(const std::string& table, const char* plan, const char* workFile) {
    ExtdbTable* t = EXTDBopen(table.c_str(), EXTDB_READWRITE, 0);
    ASSERT_NE(t, nullptr);
    ExtdbRow* row = EXTDBnewDataset(t);
    EXTDBputField(t, row, "PLAN", plan);
    EXTDBputField(t, row, "USER", "alt");
    EXTDBputField(t, row, "WORKFILE", workFile);
    EXTDBputField(t, row, "MODE", "W");
    EXTDBputField(t, row, "KIND", "RUZ");
    // The same layer that lock() uses by default, so the row competes with the locks the tests ask
    // for.
    EXTDBputLong(t, row, "LAYER", 15);
    EXPECT_GE(EXTDBaddDataset(t, row), 0);
    EXTDBclose(t);
}

TEST_F(LockTest, TheHolderIsTheWorkFileWhateverItsName) {
    std::filesystem::create_directories(dir / "eins");
    std::filesystem::create_directories(dir / "zwei");
    // The file has to exist, as canonical() fails on a missing path.
    std::ofstream(dir / "eins" / "a.wfl") << "x";
    std::filesystem::create_symlink("eins/a.wfl", dir / "verweis.wfl");
    std::filesystem::create_symlink("eins", dir / "ort");
    const std::string full = std::filesystem::canonical(dir / "eins" / "a.wfl").string();
    LockRecord rec{};
    ASSERT_EQ(lock(winName("P"), path("eins/a.wfl").c_str()), 0);
    // Five ways to reach eins/a.wfl: a dot, a doubled slash, a detour through a sibling folder, a
    // linked folder and a linked file. zwei/a.wfl shares just the last part of the name and must
    // be refused.
    for (const char* name : {"eins/./a.wfl", "eins//a.wfl", "zwei/../eins/a.wfl", "ort/a.wfl", "verweis.wfl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lock(winName("P"), path(name).c_str(), 'W', "RUZ", 15, &rec), 0) << "its own lock";
        EXPECT_EQ(lock(winName("P"), path("zwei/a.wfl").c_str(), 'W', "RUZ", 15, &rec), 1) << "the namesake";
        EXPECT_EQ(rec.workFile, full) << "the holder by its full path";
    }
    // A work file not saved yet is named by its absolute normalised path, its folder's links resolved.
    EXPECT_EQ(lock(winName("Q"), path("ort/neu.wfl").c_str()), 0);
    EXPECT_EQ(lock(winName("Q"), path("eins/neu.wfl").c_str()), 0);
    EXPECT_EQ(lock(winName("Q"), path("zwei/neu.wfl").c_str(), 'W', "RUZ", 15, &rec), 1);
    EXPECT_EQ(rec.workFile, std::filesystem::canonical(dir / "eins").string() + "/neu.wfl");
    // Released under another of its names.
    EXPECT_EQ(SYSlockEntsperren(winName("P").c_str(), "RUZ", 15, 0, path("zwei/a.wfl").c_str(), nullptr, ""), 1);
    EXPECT_EQ(SYSlockEntsperren(winName("P").c_str(), "RUZ", 15, 0, path("verweis.wfl").c_str(), nullptr, ""), 0);
    EXPECT_EQ(lock(winName("P"), path("zwei/a.wfl").c_str()), 0) << "free for the namesake now";
}

TEST_F(LockTest, ASessionKeepsItsLocksWhenTheCurrentFolderChanges) {
    std::filesystem::create_directories(dir / "eins");
    std::filesystem::create_directories(dir / "zwei");
    // The current folder belongs to the whole process, so it is put back before the directory is
    // deleted and other tests run.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir / "eins");
    WorkFile* wf = DBopenWorkfile("a.wfl");
    ASSERT_NE(wf, nullptr);
    EXPECT_STREQ(DBgetWorkfile(wf), "a.wfl") << "the name stays as it was given";
    EXPECT_EQ(lock(winName("P"), DBgetWorkfile(wf)), 0);
    // Read afresh from here, a.wfl would mean zwei/a.wfl. The session must stay the holder under
    // the file it opened in eins.
    std::filesystem::current_path(dir / "zwei");
    LockRecord info{};
    EXPECT_EQ(SYSgetLockStatus(wf, path("P.RUZ").c_str(), &info), 0) << "still its own";
    EXPECT_EQ(lock(winName("P"), path("zwei/a.wfl").c_str()), 1) << "not the namesake's of this folder";
    // Released by the relative name from the other folder, and the lock taken in eins is still
    // found.
    EXPECT_EQ(SYSlockEntsperren(winName("P").c_str(), "RUZ", 15, 0, DBgetWorkfile(wf), nullptr, ""), 0);
    std::filesystem::current_path(before);
    DBcloseWorkfile(wf);
}

TEST_F(LockTest, HoldersTheTableCannotKeepWholeStayApart) {
    // The holder names come to 310 characters and differ near the end, so cutting them to a
    // field's length would make them equal.
    const std::string deep = "/wf/" + std::string(300, 'x');
    // In the second pair just the first letter of the folder differs. If both letters were
    // replaced by the same substitute, two work files would look like one holder.
    const struct {
        std::string holder, other;
        const char* what;
    } cases[] = {
        {deep + "/a.wfl", deep + "/b.wfl", "longer than the field"},
        {"/wf/Łódź/a.wfl", "/wf/Śódź/a.wfl", "characters the code page lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LockRecord rec{};
        EXPECT_EQ(lock(winName("P"), c.holder.c_str()), 0);
        EXPECT_EQ(lock(winName("P"), c.holder.c_str()), 0) << "its own again";
        EXPECT_EQ(lock(winName("P"), c.other.c_str(), 'W', "RUZ", 15, &rec), 1) << "another work file";
        // A name the field cannot hold is stored as a digest with this prefix, which keeps
        // different names apart.
        EXPECT_EQ(std::string(rec.workFile).rfind("md5:", 0), 0u) << rec.workFile;
        EXPECT_EQ(SYSlockEntsperren(winName("P").c_str(), "RUZ", 15, 0, c.other.c_str(), nullptr, ""), 1);
        // Frees P again, so that the next case starts without a holder.
        EXPECT_EQ(SYSlockEntsperren(winName("P").c_str(), "RUZ", 15, 0, c.holder.c_str(), nullptr, ""), 0);
    }
}

TEST_F(LockTest, OldRowsWithTypedNames) {
    std::filesystem::create_directories(dir / "eins");
    std::filesystem::create_symlink("eins", dir / "ort");
    // This lock is taken for its side effect: it creates the table that addOldRow then opens.
    ASSERT_EQ(lock(winName("Neu"), path("eins/a.wfl").c_str()), 0);
    const std::string table = path("sperren.dbf");
    // An absolute name is the file it names; a relative one could be any folder's and is nobody's own.
    addOldRow(table, "Absolut", path("ort/./a.wfl").c_str());
    addOldRow(table, "Relativ", "a.wfl");
    LockRecord rec{};
    // The row says ort/./a.wfl, and ort links to eins, so the old absolute name resolves to the
    // asking file.
    EXPECT_EQ(lock(winName("Absolut"), path("eins/a.wfl").c_str()), 0) << "its own";
    EXPECT_EQ(lock(winName("Absolut"), path("b.wfl").c_str(), 'W', "RUZ", 15, &rec), 1);
    EXPECT_EQ(lock(winName("Relativ"), path("eins/a.wfl").c_str(), 'W', "RUZ", 15, &rec), 1);
    EXPECT_STREQ(rec.workFile, "a.wfl") << "shown as it stands";
    EXPECT_STREQ(rec.user, "alt");
    // A release that names a work file cannot claim the relative row, even with a matching last
    // part; the row goes once no work file is named.
    EXPECT_EQ(SYSlockEntsperren(winName("Relativ").c_str(), "RUZ", 0, 0, path("eins/a.wfl").c_str(), nullptr, ""),
              1);
    LockRecord info{};
    EXPECT_EQ(SYSgetLockStatus(nullptr, path("Relativ.RUZ").c_str(), &info), 1);
    EXPECT_EQ(SYSlockEntsperren(winName("Relativ").c_str(), "RUZ", 0, 0, nullptr, nullptr, ""), 0)
        << "released for every work file";
    EXPECT_EQ(lock(winName("Relativ"), path("eins/a.wfl").c_str()), 0);
}

TEST_F(LockTest, UnwritableDirectoryGrantsNothing) {
    std::filesystem::create_directory(dir / "ro");
    // The folder can be read and entered but not written, so no lock row can be stored in it.
    std::filesystem::permissions(dir / "ro",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permission bits do not stop the superuser, and the refusal could not be provoked then.
    if (access((dir / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
    // A lock that cannot be recorded is refused, since other sessions would have no way to see it.
    EXPECT_EQ(lock(path("ro/P"), "/wf/a.wfl"), 1);
    EXPECT_EQ(lock("", "/wf/a.wfl"), 1);
}

} // namespace
