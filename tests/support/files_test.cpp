// File search, open modes and backup generations on a temporary directory.
#include <cstring>

#include "fixture.h"
#include "support/files.h"

using namespace testing_support;

namespace {
// Exercises the file helpers in two ways: tables of mode strings and path texts that need no disk,
// and tests that build a tree in a fresh temporary directory, call the util_ functions and read
// the files back. Paths mostly go in with backslashes while the results are checked through native
// paths, so the mapping between both forms is tested along the way. A stream returned by an open
// is handed to the two small helpers here, which also close it. Current directory, environment and
// base directory belong to the whole process, so tests that change them put them back or clear
// them before they end.
std::string read(std::FILE* f) {
    std::string s;
    char buf[256];
    std::size_t n;
    // The buffer is not terminated, so the count from fread decides what is appended: 600 bytes
    // arrive as 256, 256 and 88.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    // The stream is used up here. Callers assert that it is not null first and must not touch it
    // afterwards.
    std::fclose(f);
    return s;
}

void write(std::FILE* f, const char* text) {
    std::fputs(text, f);
    // Closing flushes the buffered text. Without it a following readFile could still see an empty
    // file.
    std::fclose(f);
}

// The member initialiser stores the old directory before the constructor body changes it. Declare
// this after the TempDir: destruction runs in reverse, so the process leaves the folder before it
// is removed.
struct CurrentDir {
    std::filesystem::path old = std::filesystem::current_path();
    explicit CurrentDir(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~CurrentDir() { std::filesystem::current_path(old); }
};

struct BaseDir {
    explicit BaseDir(const std::string& b) {
        SYSglobalFlag(GF_BASE_DIRECTORY, 1, reinterpret_cast<std::intptr_t>(b.c_str()));
    }
    // Sets the flag to 0 instead of an earlier value, so two of these guards cannot be nested.
    ~BaseDir() { SYSglobalFlag(GF_BASE_DIRECTORY, 1, 0); }
};

bool runningAsRoot() {
    // Root passes the permission bits, so a test that relies on a refusal would fail there. The
    // effective id counts because file access is checked against it.
    return geteuid() == 0;
}
} // namespace

TEST(OpenModes, Table) {
    struct Case {
        const char* mode;
        // The columns are independent. "Xw" still writes and keeps backups but is no plain write,
        // "a" writes without backups, and a leading 'S' switches writing and backups off even in
        // "Sw".
        bool writes, backups, next, isWrite;
    } cases[] = {
        {"r", false, false, false, false}, {"rb", false, false, false, false},
        {"r+", true, false, false, false}, {"w", true, true, false, true},
        {"Xw", true, true, false, false},  {"XYwb", true, true, false, false},
        {"Ya", true, false, false, false}, {"a", true, false, false, false},
        {"Sr", false, false, true, false}, {"Sw", false, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util_modeWrites(c.mode), c.writes) << c.mode;
        EXPECT_EQ(util_modeKeepsBackups(c.mode), c.backups) << c.mode;
        EXPECT_EQ(util_modeSearchesNext(c.mode), c.next) << c.mode;
        EXPECT_EQ(util_modeIsWrite(c.mode), c.isWrite) << c.mode;
    }
}

TEST(PathTexts, NormaliseAndSplit) {
    // In "a\.\b\..\c" the dot goes and "b\.." cancels out, leaving "a\c". A ".." with nothing left
    // to cancel is dropped, a root or drive stays in place, a closing "\." is kept, and forward
    // slashes stay forward.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\.\\b\\..\\c", "a\\c"},   {"..\\x", "x"},         {"\\root\\..\\..\\y", "\\y"},
        {"C:\\a\\..\\b", "C:\\b"},    {"a\\b\\.", "a\\b\\."}, {"./a/./b", "a/b"},
        {"a\\b\\..\\..\\..\\c", "c"},
    };
    for (const auto& c : cases) {
        char buf[UTIL_PATH_SIZE];
        // The path is normalised in place, so the literal has to be copied into a writable buffer
        // first.
        std::strcpy(buf, c.in);
        util_normalizePath(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // Only the entry after the last semicolon counts. The directory keeps its closing separator,
    // so directory plus file name gives that entry again: "sub\" and "x.txt" from the first row.
    struct Split {
        const char* spec;
        const char* file;
        const char* dir;
    } splits[] = {{"C:\\a;D:\\b;sub\\x.txt", "x.txt", "sub\\"},
                  {"name.ext", "name.ext", ""},
                  {"C:\\d\\", "", "C:\\d\\"},
                  {"a;b", "b", ""}};
    for (const auto& s : splits) {
        char f[UTIL_PATH_SIZE], d[UTIL_PATH_SIZE];
        util_fileNameOfPath(s.spec, f);
        util_dirOfPath(s.spec, d);
        EXPECT_STREQ(f, s.file) << s.spec;
        EXPECT_STREQ(d, s.dir) << s.spec;
    }
    // The text grows in place, here from 14 to 21 characters, so the buffer needs room beyond the
    // original path.
    char sub[UTIL_PATH_SIZE] = "D:\\x\\F.txt.bak";
    util_insertSubdir(sub, "BACKUP");
    EXPECT_STREQ(sub, "D:\\x\\BACKUP\\F.txt.bak");
    // Without a separator there is no directory to put the folder under, and the name stays
    // unchanged.
    char plain[UTIL_PATH_SIZE] = "F.bak";
    util_insertSubdir(plain, "BACKUP");
    EXPECT_STREQ(plain, "F.bak");
}

TEST(OpenOnSearchPath, WindowsFormOpensCaseBlind) {
    TempDir t;
    writeFile(t / "Sub/Plan.txt", "inhalt");
    std::string spec = t.windows() + "\\SUB\\PLAN.TXT";
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* f = util_openOnSearchPath(spec.c_str(), "r", 0, opened);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "inhalt");
    // The reported path keeps the spelling that was asked for, not the one found on disk.
    EXPECT_EQ(std::string(opened), spec);
    EXPECT_EQ(util_openOnSearchPath((t.windows() + "\\SUB\\missing.txt").c_str(), "r", 0, opened), nullptr);
    // Writing through a Windows-form name lands in the existing folder of another spelling.
    f = util_openOnSearchPath((t.windows() + "\\sub\\NEU.txt").c_str(), "w", 0, nullptr);
    ASSERT_NE(f, nullptr);
    write(f, "neu");
    // The new file takes the requested spelling, but its folder is the existing "Sub". A second
    // folder "sub" would leave this path missing on a case-sensitive file system.
    EXPECT_EQ(readFile(t / "Sub/NEU.txt"), "neu");
}

TEST(OpenOnSearchPath, EnvironmentListThenDirectoryPart) {
    TempDir t;
    // The folder must exist before CurrentDir enters it, since current_path throws for a missing
    // one.
    std::filesystem::create_directories(t.path / "c");
    setenv("TERVALO_TEST_DATA", (t.str() + "/a;" + t.str() + "/b").c_str(), 1);
    // The last entry supplies both file name and directory part. It is tried below each listed
    // folder first, giving a/sub/x.txt and b/sub/x.txt, and finally on its own relative to the
    // current directory, c.
    const char* spec = "%TERVALO_TEST_DATA%;sub\\x.txt";
    CurrentDir cwd(t.path / "c");
    char opened[UTIL_PATH_SIZE];
    EXPECT_EQ(util_openOnSearchPath(spec, "r", 0, opened), nullptr);
    writeFile(t / "c/sub/x.txt", "c");
    std::FILE* f = util_openOnSearchPath(spec, "r", 0, opened);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "c");
    EXPECT_STREQ(opened, "sub\\x.txt");
    // The files appear in reverse order of priority, so each new one has to win over those already
    // there.
    writeFile(t / "b/sub/x.txt", "b");
    f = util_openOnSearchPath(spec, "r", 0, opened);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "b");
    // The list entry is joined as written with a backslash, which leaves both kinds of separator
    // in the result.
    EXPECT_EQ(std::string(opened), t.str() + "/b\\sub\\x.txt");
    writeFile(t / "a/sub/x.txt", "a");
    f = util_openOnSearchPath(spec, "r", 0, opened);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "a");
    // 'S' continues after the path of the previous search.
    f = util_openOnSearchPath(spec, "Sr", 0, opened);
    ASSERT_NE(f, nullptr);
    // The order of these calls matters: the plain search above stopped at a, so the first
    // continuation gives b and the next one c.
    EXPECT_EQ(read(f), "b");
    f = util_openOnSearchPath(spec, "Sr", 0, opened);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "c");
    unsetenv("TERVALO_TEST_DATA");
}

TEST(OpenOnSearchPath, MissingAndNeverOverwrite) {
    TempDir t;
    std::string plan = t.windows() + "\\plan.txt";
    EXPECT_EQ(util_openOnSearchPath(plan.c_str(), "r", 0), nullptr);
    std::FILE* f = util_openOnSearchPath(plan.c_str(), "w", 3);
    ASSERT_NE(f, nullptr);
    write(f, "erste");
    char opened[UTIL_PATH_SIZE];
    // The name is taken and generations are requested, so 'X' picks a numbered name and leaves the
    // old file alone. The caller learns the chosen name only through the last argument.
    f = util_openOnSearchPath(plan.c_str(), "Xw", 3, opened);
    ASSERT_NE(f, nullptr);
    write(f, "zweite");
    EXPECT_EQ(std::string(opened), t.windows() + "\\plan(1).txt");
    f = util_openOnSearchPath(plan.c_str(), "Xw", 3, opened);
    ASSERT_NE(f, nullptr);
    // Nothing is written, yet the open alone has created plan(2).txt.
    std::fclose(f);
    EXPECT_EQ(std::string(opened), t.windows() + "\\plan(2).txt");
    EXPECT_EQ(readFile(t / "plan.txt"), "erste");
    EXPECT_EQ(readFile(t / "plan(1).txt"), "zweite");
    // Without generations 'X' does not apply: the file is rewritten.
    f = util_openOnSearchPath(plan.c_str(), "Xw", 0, opened);
    ASSERT_NE(f, nullptr);
    write(f, "dritte");
    EXPECT_EQ(readFile(t / "plan.txt"), "dritte");
    EXPECT_FALSE(exists(t / "plan.txt.bak"));
    // Append creates a missing file.
    f = util_openOnSearchPath((t.windows() + "\\log.txt").c_str(), "a", 0);
    ASSERT_NE(f, nullptr);
    write(f, "x");
    EXPECT_EQ(readFile(t / "log.txt"), "x");
}

TEST(OpenOnSearchPath, BaseDirectoryForRelativeEntries) {
    TempDir t;
    writeFile(t / "rel/f.txt", "base");
    BaseDir base(t.str());
    // The folder rel\x does not exist, so the file system could not step through "x\..". The path
    // must be shortened as text to rel\f.txt before it is joined to the base.
    std::FILE* f = util_openOnSearchPath(".\\rel\\x\\..\\f.txt", "r", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "base");
    char path[UTIL_PATH_SIZE] = "..\\y";
    util_resolveAgainstBase(path);
    // The ".." takes away the last part of the base: /tmp/abc with "..\y" gives /tmp/y.
    EXPECT_EQ(std::string(path), t.str().substr(0, t.str().rfind('/') + 1) + "y");
}

TEST(OpenOnSearchPath, FileNameBesideUniqueNames) {
    TempDir t;
    char name[UTIL_PATH_SIZE];
    std::strcpy(name, (t.windows() + "\\a.b.txt").c_str());
    // The number goes before the last dot only. No such file exists here, so it comes from the
    // argument and not from a look at the disk; a name without a directory and the number 0 both
    // change nothing.
    util_makeUniqueName(name, 1);
    EXPECT_EQ(std::string(name), t.windows() + "\\a.b(1).txt");
    std::strcpy(name, "plain.txt");
    util_makeUniqueName(name, 1);
    EXPECT_STREQ(name, "plain.txt");
    std::strcpy(name, (t.windows() + "\\noext").c_str());
    util_makeUniqueName(name, 0);
    EXPECT_EQ(std::string(name), t.windows() + "\\noext");
    util_makeUniqueName(name, 1);
    EXPECT_EQ(std::string(name), t.windows() + "\\noext(1)");
}

TEST(Backups, RotationIntoTheBackupFolder) {
    TempDir t;
    writeFile(t / "F", "new0");
    writeFile(t / "Backup/F.bak", "old1");
    writeFile(t / "Backup/F.ba1", "old2");
    std::string f = t.windows() + "\\F";
    // Three generations are .bak, .ba1 and .ba2, newest first. Each older one has to move up
    // before its place is refilled, or "old1" would overwrite "old2".
    util_rotateBackups(f.c_str(), 3);
    EXPECT_FALSE(exists(t / "F"));
    EXPECT_EQ(readFile(t / "Backup/F.bak"), "new0");
    EXPECT_EQ(readFile(t / "Backup/F.ba1"), "old1");
    EXPECT_EQ(readFile(t / "Backup/F.ba2"), "old2");
    EXPECT_FALSE(exists(t / "F.bak"));
    // Through a rewrite: the folder is found case-blind and the generations move on.
    std::FILE* out = util_openOnSearchPath(f.c_str(), "w", 3);
    // F is gone after the rotation, so this open has nothing to save and must not shift the
    // generations. A shift here would put "new0" into .ba2 at the end instead of .ba1.
    ASSERT_NE(out, nullptr);
    write(out, "next");
    // Written directly, past the backup logic, so "next" is replaced without becoming a
    // generation.
    writeFile(t / "F", "third");
    out = util_openOnSearchPath(f.c_str(), "w", 3);
    ASSERT_NE(out, nullptr);
    write(out, "fourth");
    EXPECT_EQ(readFile(t / "F"), "fourth");
    EXPECT_EQ(readFile(t / "Backup/F.bak"), "third");
    EXPECT_EQ(readFile(t / "Backup/F.ba1"), "new0");
    EXPECT_EQ(readFile(t / "Backup/F.ba2"), "old1");
    EXPECT_FALSE(exists(t / "Backup/F.ba3"));
}

TEST(Backups, RotationBesideTheFile) {
    TempDir t;
    writeFile(t / "F", "f");
    writeFile(t / "F.bak", "bak");
    writeFile(t / "F.ba1", "ba1");
    // With two generations only .bak and .ba1 are kept, so the old "ba1" text drops out.
    util_rotateBackups((t.windows() + "\\F").c_str(), 2);
    EXPECT_FALSE(exists(t / "F"));
    EXPECT_EQ(readFile(t / "F.bak"), "f");
    EXPECT_EQ(readFile(t / "F.ba1"), "bak");
    writeFile(t / "F", "g");
    // With one generation only F.bak is replaced. F.ba1 lies beyond the limit and is neither moved
    // nor deleted.
    util_rotateBackups((t.windows() + "\\F").c_str(), 1);
    EXPECT_EQ(readFile(t / "F.bak"), "g");
    EXPECT_EQ(readFile(t / "F.ba1"), "bak");
    // No generations: nothing moves.
    writeFile(t / "F", "h");
    util_rotateBackups((t.windows() + "\\F").c_str(), 0);
    EXPECT_EQ(readFile(t / "F"), "h");
    // A path without a separator keeps its generations in the current directory.
    CurrentDir cwd(t.path);
    writeFile(t / "G", "g");
    util_rotateBackups("G", 4);
    EXPECT_EQ(readFile(t / "G.bak"), "g");
}

TEST(Backups, GenerationsAreCapped) {
    TempDir t;
    writeFile(t / "F", "f");
    writeFile(t / "F.ba98", "oldest kept");
    writeFile(t / "F.ba99", "beyond the cap");
    // The request for 999 ends at .ba98, which makes 99 generations with .bak. The old .ba98 is
    // dropped, and its place stays empty because there is no .ba97 to move up; .ba99 is out of
    // reach.
    util_rotateBackups((t.windows() + "\\F").c_str(), 999);
    EXPECT_EQ(readFile(t / "F.bak"), "f");
    EXPECT_EQ(readFile(t / "F.ba99"), "beyond the cap");
    EXPECT_FALSE(exists(t / "F.ba98"));
}

TEST(Backups, RestoreClosesTheGap) {
    TempDir t;
    writeFile(t / "F", "broken");
    writeFile(t / "F.bak", "g1");
    writeFile(t / "F.ba1", "g2");
    writeFile(t / "F.ba2", "g3");
    std::string f = t.windows() + "\\F";
    // The result is 1 although the restore works. The broken F is replaced by .bak and every older
    // generation moves one place down, so the free place ends up at the old end.
    EXPECT_EQ(util_restoreBackupsFailed(f.c_str(), 3), 1);
    EXPECT_EQ(readFile(t / "F"), "g1");
    EXPECT_EQ(readFile(t / "F.bak"), "g2");
    EXPECT_EQ(readFile(t / "F.ba1"), "g3");
    EXPECT_FALSE(exists(t / "F.ba2"));
    // From the backup folder.
    writeFile(t / "BACKUP/F.bak", "b1");
    writeFile(t / "BACKUP/F.ba1", "b2");
    // The generations beside the file must go first, so that the folder is the only source left
    // for the restore.
    std::filesystem::remove(t / "F.bak");
    std::filesystem::remove(t / "F.ba1");
    util_restoreBackups(f.c_str(), 3);
    EXPECT_EQ(readFile(t / "F"), "b1");
    EXPECT_EQ(readFile(t / "BACKUP/F.bak"), "b2");
    EXPECT_FALSE(exists(t / "BACKUP/F.ba1"));
}

TEST(Backups, RestoreWithoutBackupKeepsTheFile) {
    TempDir t;
    writeFile(t / "F", "only copy");
    util_restoreBackups((t.windows() + "\\F").c_str(), 3);
    EXPECT_EQ(readFile(t / "F"), "only copy");
    // The count decides: with 3 and no backup found the file stays, with 0 the same call removes
    // it.
    util_restoreBackups((t.windows() + "\\F").c_str(), 0);
    EXPECT_FALSE(exists(t / "F"));
}

TEST(Backups, UnusableBackupFolderKeepsGenerationsTogether) {
    TempDir t;
    writeFile(t / "F", "current");
    writeFile(t / "BACKUP/F.bak", "in folder");
    // The file cannot be moved into the folder (its parking name is taken by a folder that is not empty).
    writeFile(t / "BACKUP/F.ba~/block", "x");
    util_rotateBackups((t.windows() + "\\F").c_str(), 3);
    // A generation moved before the failure was noticed would now be in .ba1. The folder stays as
    // it was and the current file goes beside its original place instead.
    EXPECT_EQ(readFile(t / "BACKUP/F.bak"), "in folder");
    EXPECT_FALSE(exists(t / "BACKUP/F.ba1"));
    EXPECT_EQ(readFile(t / "F.bak"), "current");
    EXPECT_FALSE(exists(t / "F"));
}

TEST(Backups, FailedRewriteKeepsTheLastGoodFile) {
    TempDir t;
    writeFile(t / "F", "last good");
    // The newest generation's place is a folder with content: the old file cannot become F.bak.
    writeFile(t / "F.bak/block", "x");
    std::FILE* f = util_openOnSearchPath((t.windows() + "\\F").c_str(), "w", 1);
    EXPECT_EQ(f, nullptr);
    // Reached with a stream only when the expectation above has failed; it then avoids a leak.
    if (f) std::fclose(f);
    EXPECT_EQ(readFile(t / "F"), "last good");
    EXPECT_EQ(readFile(t / "F.bak/block"), "x");
    // The parking name must be free again, so the old content is back under F and not stranded
    // halfway.
    EXPECT_FALSE(exists(t / "F.ba~"));
}

TEST(Backups, ReadOnlyDirectoryRefusesTheRewrite) {
    if (runningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
    TempDir t;
    writeFile(t / "ro/F", "last good");
    writeFile(t / "ro/F.bak", "older");
    // Taking write permission from the folder blocks renaming and creating, but F itself stays
    // writable. Opening it directly would truncate it, so the null result shows that the failed
    // rotation stops the open.
    chmod((t / "ro").c_str(), 0555);
    std::FILE* f = util_openOnSearchPath((t.windows() + "\\ro\\F").c_str(), "w", 2);
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    chmod((t / "ro").c_str(), 0755);
    EXPECT_EQ(readFile(t / "ro/F"), "last good");
    EXPECT_EQ(readFile(t / "ro/F.bak"), "older");
}

TEST(OpenInVariableDir, ResultDirectoryWithGenerations) {
    WorkFile* ctx = testRoot();
    ASSERT_NE(ctx, nullptr);
    TempDir t;
    std::filesystem::create_directories(t.path / "Result");
    DBsetVariableText(ctx, "PLM$RESULT", (t.windows() + "\\RESULT").c_str(), 8);
    DBsetVariableText(ctx, "SYSTEM.fileGenerations", "2", 8);
    char opened[UTIL_PATH_SIZE] = "";
    for (const char* text : {"one", "two", "three"}) {
        // "stat" has no extension and gets ".SDS". Three writes with two generations fill the
        // file, .bak and .ba1 exactly.
        std::FILE* f = util_openInVariableDir(ctx, "stat", "w", "PLM$RESULT", ".SDS", nullptr, opened);
        ASSERT_NE(f, nullptr) << text;
        write(f, text);
    }
    // Unlike the search path open, this one reports the folder as spelled on disk, with forward
    // slashes.
    EXPECT_EQ(std::string(opened), t.str() + "/Result/stat.SDS");
    EXPECT_EQ(readFile(t / "Result/stat.SDS"), "three");
    EXPECT_EQ(readFile(t / "Result/stat.SDS.bak"), "two");
    EXPECT_EQ(readFile(t / "Result/stat.SDS.ba1"), "one");
    // The name already ends in the extension, in another case, so it is not added again.
    std::FILE* f = util_openInVariableDir(ctx, "STAT.sds", "r", "PLM$RESULT", ".SDS");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "three");
    EXPECT_EQ(util_openInVariableDir(ctx, "none", "r", "PLM$RESULT", ".SDS"), nullptr);
    // The root is shared by all callers of testRoot, and this folder disappears with t, so the
    // variable is emptied.
    DBsetVariableText(ctx, "PLM$RESULT", "", 8);
}

TEST(OpenOnSearchPath, FoldersAreNoFiles) {
    TempDir t;
    writeFile(t / "b/list", "in b");
    // On Linux fopen can open a folder for reading, so success of the open is not enough: a\list
    // has to be passed over for the search to reach b\list.
    std::filesystem::create_directories(t.path / "a/list");
    std::string spec = t.windows() + "\\a;" + t.windows() + "\\b;list";
    std::FILE* f = util_openOnSearchPath(spec.c_str(), "r", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "in b");
    EXPECT_EQ(util_openOnSearchPath((t.windows() + "\\a\\list").c_str(), "r", 0), nullptr);
}

TEST(OpenOnSearchPath, RefusedAccessIsNotRetried) {
    if (runningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
    TempDir t;
    writeFile(t / "locked.txt", "x");
    chmod((t / "locked.txt").c_str(), 0444);
    // Would sleep through a thousand attempts if the refusal were retried.
    EXPECT_EQ(util_openOnSearchPath((t.windows() + "\\locked.txt").c_str(), "Yr+", 0), nullptr);
    // The folder is writable, so moving the file away as a backup would be possible. Its own
    // read-only mode has to stop the rewrite.
    EXPECT_EQ(util_openOnSearchPath((t.windows() + "\\locked.txt").c_str(), "Yw", 2), nullptr);
    EXPECT_EQ(readFile(t / "locked.txt"), "x");
}

TEST(OpenOnSearchPath, SelfNamingVariableDoesNotRecurse) {
    TempDir t;
    writeFile(t / "x.txt", "found");
    // The value contains its own name, so expanding it again and again would never end. The self
    // reference must be given up while the folder after it is still searched.
    setenv("TERVALO_SELF_OPEN", ("%TERVALO_SELF_OPEN%;" + t.str()).c_str(), 1);
    std::FILE* f = util_openOnSearchPath("%TERVALO_SELF_OPEN%;x.txt", "r", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f), "found");
    // A miss has to walk the complete list, so this also shows that the search ends when no early
    // hit cuts it short.
    EXPECT_EQ(util_openOnSearchPath("%TERVALO_SELF_OPEN%;none.txt", "r", 0), nullptr);
    unsetenv("TERVALO_SELF_OPEN");
}
