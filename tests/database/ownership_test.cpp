// Who may replace a work file: its permissions hold, a link is saved to its target, one session at a time
// holds it, and a load reads the file once and refuses damage on the way.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "fixture.h"

namespace {

mode_t modeOf(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `body` in a child process as an unprivileged user (root may write anything); answers its exit code.
template <class F> int asUnprivileged(F body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OwnershipTest : public WorkFileTest {
  protected:
    // Saves a state with segment `n`, closes the file and answers its bytes.
    std::string savedWith(int n) {
        DBaddSegment(wf, n);
        EXPECT_EQ(DBsaveWorkfile(wf), 0);
        DBcloseWorkfile(wf);
        wf = nullptr;
        return fileBytes(path);
    }
};

TEST_F(OwnershipTest, AWriteProtectedFileOpensReadOnlyAndIsNeverReplaced) {
    std::string before = savedWith(3);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr) << "opened for reading";
    EXPECT_NE(DBsegmentFromID(wf, 3), nullptr);
    DBaddSegment(wf, 4);
    EXPECT_NE(DBsaveWorkfile(wf), 0);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_FALSE(std::filesystem::exists(path + ".saving"));
}

TEST_F(OwnershipTest, ASaveKeepsTheFilesPermissions) {
    savedWith(3);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    DBaddSegment(wf, 4);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    EXPECT_EQ(modeOf(path), 0640u);
}

TEST_F(OwnershipTest, AFolderTheUserMayNotWriteOpensReadOnly) {
    std::string before = savedWith(3);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    int code = asUnprivileged([&] {
        WorkFile* w = DBopenWorkfile(path.c_str());
        if (!w) return 1;
        DBaddSegment(w, 4);
        int saved = DBsaveWorkfile(w);
        DBcloseWorkfile(w);
        return saved != 0 ? 0 : 2;
    });
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(code, 0) << "1: not opened, 2: saved";
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(modeOf(path), 0666u);
}

TEST_F(OwnershipTest, AWorkFileThatIsALinkIsSavedToItsTarget) {
    savedWith(3);
    std::string link = dir + "/verweis.twf";
    ASSERT_EQ(symlink("work.twf", link.c_str()), 0);
    wf = DBopenWorkfile(link.c_str());
    ASSERT_NE(wf, nullptr);
    DBaddSegment(wf, 4);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(link + ".saving"));
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_NE(DBsegmentFromID(wf, 4), nullptr) << "the target holds the saved state";
}

TEST_F(OwnershipTest, ASecondSessionOnTheFileWorksReadOnly) {
    std::string before = savedWith(3);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    WorkFile* second = DBopenWorkfile(path.c_str());
    ASSERT_NE(second, nullptr) << "opened for reading";
    DBaddSegment(second, 9);
    EXPECT_NE(DBsaveWorkfile(second), 0);
    EXPECT_EQ(fileBytes(path), before);
    // The first session's save hands its lock to the new file: a third session still finds it held.
    DBaddSegment(wf, 4);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    WorkFile* third = DBopenWorkfile(path.c_str());
    ASSERT_NE(third, nullptr);
    EXPECT_NE(DBsaveWorkfile(third), 0);
    DBcloseWorkfile(third);
    DBcloseWorkfile(second);
    // Once the first session closes, the file is free again.
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_NE(DBsegmentFromID(wf, 4), nullptr);
    EXPECT_EQ(DBsaveWorkfile(wf), 0);
}

TEST_F(OwnershipTest, TwoSessionsOnANewFileDoNotBothSaveIt) {
    std::string fresh = dir + "/neu.twf";
    WorkFile* a = DBopenWorkfile(fresh.c_str());
    WorkFile* b = DBopenWorkfile(fresh.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    DBaddSegment(a, 1);
    DBaddSegment(b, 2);
    EXPECT_EQ(DBsaveWorkfile(a), 0);
    EXPECT_NE(DBsaveWorkfile(b), 0) << "the file is the first session's now";
    EXPECT_EQ(DBsaveWorkfile(a), 0);
    DBcloseWorkfile(b);
    DBcloseWorkfile(a);
    WorkFile* c = DBopenWorkfile(fresh.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(DBsegmentFromID(c, 1), nullptr);
    EXPECT_EQ(DBsegmentFromID(c, 2), nullptr);
    DBcloseWorkfile(c);
}

// Without a separate check pass, damage is found while the rows are read: every table's pages are read.
TEST_F(OwnershipTest, DamageInAnyTableIsRefusedWhileReading) {
    for (int i = 0; i < 2000; ++i) {
        DBPlan* p = plan(1 + i % 20, ("P" + std::to_string(i)).c_str());
        DBaddInfo(DBaddObject(p, nullptr, 0), "NAM", "ein Name von einiger Länge", 28);
    }
    std::string good = savedWith(3);
    // Overwrite one page in the middle of each table with garbage, one table at a time.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::pair<std::string, long>> pages;
    for (const char* table : {"tervalo_plans", "tervalo_objects", "tervalo_elements", "tervalo_records"}) {
        sqlite3_stmt* st = nullptr;
        std::string sql = std::string("SELECT max(pageno) FROM dbstat WHERE name='") + table + "'";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            GTEST_SKIP() << "SQLite without the dbstat table";
        }
        if (sqlite3_step(st) == SQLITE_ROW) pages.emplace_back(table, sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    long pageSize = 4096;
    for (const auto& [table, page] : pages) {
        SCOPED_TRACE(table);
        ASSERT_GT(page, 1);
        std::string bad = good;
        bad.replace(static_cast<std::size_t>((page - 1) * pageSize), 64, std::string(64, '\x5a'));
        std::string p = dir + "/bad.twf";
        writeBytes(p, bad);
        EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr);
        EXPECT_EQ(fileBytes(p), bad);
    }
    // A file cut short by a page is refused before anything is read.
    std::string p = dir + "/short.twf";
    writeBytes(p, good.substr(0, good.size() - static_cast<std::size_t>(pageSize)));
    EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr);
}

} // namespace
