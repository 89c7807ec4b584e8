// Plan locks in the lock table beside the plan files.
#include <cstring>

#include "system.h"
#include "testdir.h"

namespace {

class LockTest : public TempDirTest {
  protected:
    int lock(const std::string& name, const char* wf, char mode = 'W', const char* kind = "RUZ",
             int layer = 15, LockRecord* rec = nullptr) {
        int state = 0;
        return SYSlockSperren(nullptr, name.c_str(), &state, "tester", wf, mode, kind, layer, mode == 'S', "",
                              rec);
    }
    std::string winName(const std::string& plan) const {
        // The Windows form the callers build: backslashes between directory and name.
        std::string d = dir.string();
        return d + "\\" + plan;
    }
};

TEST_F(LockTest, WriterExcludesOthersAndReleasesUnderTheReadersName) {
    LockRecord rec;
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0);
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0) << "the holder may ask again";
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
    EXPECT_EQ(SYSlockEntsperren(winName("Mitte").c_str(), "DGN", 0, 0, nullptr, nullptr, ""), 1)
        << "the kind must agree";
    EXPECT_EQ(SYSlockEntsperren(winName("Mitte").c_str(), "RUZ", 0, 0, nullptr, nullptr, ""), 0)
        << "layer 0 and no work file release whatever holds it";
    EXPECT_EQ(lock(winName("Mitte"), "/wf/a.wfl"), 0);
}

TEST_F(LockTest, SharedHoldersAndStatus) {
    EXPECT_EQ(lock(winName("P1"), "/wf/a.wfl", 'S'), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/b.wfl", 'S'), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 1);
    LockRecord info;
    EXPECT_EQ(SYSgetLockStatus(nullptr, path("P1.RUZ").c_str(), &info), 1);
    EXPECT_STREQ(info.detail[0], "P1");
    // Releasing one holder leaves the other.
    EXPECT_EQ(SYSlockEntsperren(winName("P1").c_str(), "RUZ", 15, 0, "/wf/a.wfl", nullptr, ""), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 1);
    EXPECT_EQ(SYSlockEntsperren(winName("P1").c_str(), "RUZ", 15, 0, "/wf/b.wfl", nullptr, ""), 0);
    EXPECT_EQ(lock(winName("P1"), "/wf/c.wfl", 'W'), 0);
    EXPECT_EQ(SYSgetLockStatus(nullptr, path("none.RUZ").c_str(), &info), 0);
}

TEST_F(LockTest, UnwritableDirectoryGrantsNothing) {
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (access((dir / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
    EXPECT_EQ(lock(path("ro/P"), "/wf/a.wfl"), 1);
    EXPECT_EQ(lock("", "/wf/a.wfl"), 1);
}

} // namespace
