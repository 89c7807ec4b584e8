// Directory scans along path path lists, directory lookup and path-list expansion.
#include <algorithm>
#include <set>

#include "fixture.h"
#include "support/files.h"

using namespace testing_support;

namespace {
// Takes ownership of the list and frees it once its text is copied; null counts as an empty list.
// The multiset makes comparisons independent of the order in which the directory is read, yet an
// entry listed twice still shows up as a difference. For "a;b" the loop inserts "a", goes on at
// position 2, inserts "b" and ends at position 4, past the size of 3.
std::multiset<std::string> items(char* list) {
    std::multiset<std::string> out;
    std::string s = list ? list : "";
    Free(list);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        out.insert(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string text(char* t) {
    std::string s = t ? t : "<none>";
    Free(t);
    return s;
}

// The names mix upper and lower case to show that patterns ignore case, and x.dat is a folder
// whose name matches the file pattern, so only the kind filter can tell it from the files.
struct Tree {
    TempDir t;
    Tree() {
        writeFile(t / "A.DAT", "");
        writeFile(t / "b.dat", "");
        writeFile(t / "c.txt", "");
        writeFile(t / "Sub/d.dat", "");
        writeFile(t / "Sub/Deep/e.Dat", "");
        std::filesystem::create_directories(t.path / "x.dat");
    }
    // The closing backslash matters: without it the last part of the path would be taken as a file
    // name and dropped from the search directory.
    std::string dir() const { return t.windows() + "\\"; }
};
} // namespace

TEST(DirectoryScan, SearchDirectoriesOfPathLists) {
    // The part after the last semicolon is a file name, perhaps with a folder before it. Each
    // listed directory is searched alone and again with that folder attached, and the folder
    // itself comes last: two directories and "sub\x.txt" make five entries. Without any directory
    // the answer is ".\", and variables are left unexpanded here.
    struct Case {
        const char* spec;
        const char* dirs;
    } cases[] = {
        {"", ".\\"},
        {"plan.txt", ".\\"},
        {"C:\\a;D:\\b;sub\\x.txt", "C:\\a\\;C:\\a\\sub\\;D:\\b\\;D:\\b\\sub\\;sub\\"},
        {"C:\\data\\", "C:\\data\\"},
        {"C:\\data\\x.dat", "C:\\data\\"},
        {"%V%;x", "%V%\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(util_searchDirsOfPath(c.spec)), c.dirs) << c.spec;
    MemText m;
    SYSmemMerkerMake(&m);
    util_appendSearchDir(&m, "C:\\a");
    // The backslash ending the directory and the one starting the subfolder merge into one, and a
    // semicolon separates this entry from the earlier one.
    util_appendSearchDir(&m, "C:\\a\\", "\\sub");
    EXPECT_STREQ(m.text, "C:\\a\\;C:\\a\\sub\\");
    SYSmemMerkerRemove(&m);
}

TEST(DirectoryScan, KindsRecursionAndPrefixes) {
    Tree tree;
    std::string d = tree.dir();
    // The last argument is a set of bits: 1 lists folders, 2 lists files, and 3 lists both.
    EXPECT_EQ(items(util_findFiles(d.c_str(), "*.DAT", 0, 2)),
              (std::multiset<std::string>{"A.DAT", "b.dat"}));
    EXPECT_EQ(items(util_findFiles(d.c_str(), "*.DAT", 0, 1)), (std::multiset<std::string>{"x.dat"}));
    EXPECT_EQ(items(util_findFiles(d.c_str(), "*.DAT", 0, 3)),
              (std::multiset<std::string>{"A.DAT", "b.dat", "x.dat"}));
    // A final "...\" makes the scan descend into subfolders.
    std::string rec = d + "...\\";
    // Below the first level every matching entry comes in capitals, files and folders alike.
    EXPECT_EQ(items(util_findFiles(rec.c_str(), "*.DAT", 0, 3)),
              (std::multiset<std::string>{"A.DAT", "b.dat", "x.dat", "D.DAT", "E.DAT"}));
    // Files alone: no folder passes the filter, so none is entered.
    EXPECT_EQ(items(util_findFiles(rec.c_str(), "*.DAT", 0, 2)),
              (std::multiset<std::string>{"A.DAT", "b.dat"}));
    EXPECT_EQ(items(util_findAllFiles(d.c_str(), "w", "*.TXT")), (std::multiset<std::string>{d + "c.txt"}));
    // A third argument of 1 puts the directory before each name. The folders on the way keep their
    // spelling, while the entry found below the first level is in capitals.
    EXPECT_EQ(items(util_findFiles(rec.c_str(), "E.DAT", 1, 3)),
              (std::multiset<std::string>{d + "Sub\\Deep\\E.DAT"}));
    EXPECT_EQ(items(util_findFiles(d.c_str(), "\\.", 0, 1)), (std::multiset<std::string>{"."}));
    EXPECT_EQ(items(util_findFiles(d.c_str(), "*", 0, 1)), (std::multiset<std::string>{"Sub", "x.dat"}));
    // Regular expressions instead of wildcards.
    EXPECT_EQ(items(util_findFilesIn(d.c_str(), "", "^B\\.DAT$", 0, 2 | 4)),
              (std::multiset<std::string>{"b.dat"}));
    // A folder that cannot be read contributes nothing.
    EXPECT_EQ(text(util_findFiles((tree.t.windows() + "\\nowhere\\").c_str(), "*", 0, 3)), "");
}

TEST(DirectoryScan, EnvironmentListEntries) {
    TempDir a, b;
    writeFile(a / "one.dat", "");
    writeFile(b / "two.DAT", "");
    writeFile(b / "three.txt", "");
    setenv("TERVALO_SCAN_DIRS", (a.str() + ";" + b.str()).c_str(), 1);
    // The "x" after the semicolon stands in the file name's place, so the variable is read as a
    // directory list. The pattern comes from the second argument, not from "x".
    EXPECT_EQ(items(util_findFiles("%TERVALO_SCAN_DIRS%;x", "*.DAT", 0, 2)),
              (std::multiset<std::string>{"one.dat", "two.DAT"}));
    setenv("TERVALO_SCAN_DIRS", b.str().c_str(), 1);
    EXPECT_EQ(items(util_findFiles("%TERVALO_SCAN_DIRS%;x", "*.TXT", 1, 2)),
              (std::multiset<std::string>{b.str() + "\\three.txt"}));
    unsetenv("TERVALO_SCAN_DIRS");
}

TEST(DirectoryScan, BreakStopsTheListing) {
    WorkFile* ctx = testRoot();
    ASSERT_NE(ctx, nullptr);
    Tree tree;
    DBsetUserBreak(ctx);
    // Bit 8 makes the scan heed a pending break and return an empty list. The same scan without
    // that bit ignores the break, and clearing it brings the listing back.
    EXPECT_EQ(text(util_findFiles(tree.dir().c_str(), "*", 0, 3 | 8)), "");
    EXPECT_FALSE(items(util_findFiles(tree.dir().c_str(), "*", 0, 3)).empty());
    DBclearBreak(ctx, 0xFFFFFFFFu);
    EXPECT_EQ(items(util_findFiles(tree.dir().c_str(), "*.DAT", 0, 2 | 8)).size(), 2u);
}

TEST(DirectoryLookup, LocateFolders) {
    Tree tree;
    char buf[UTIL_ENTRY_LIMIT];
    std::snprintf(buf, sizeof buf, "%s", tree.dir().c_str());
    // The buffer is both input and output: it holds the search path on entry and the folder found
    // on return, spelled as on disk and without a closing backslash. It must therefore be filled
    // anew before the next search.
    EXPECT_EQ(util_locateOnPath(buf, "sub", 1), 0);
    EXPECT_EQ(std::string(buf), tree.dir() + "Sub");
    std::snprintf(buf, sizeof buf, "%s", tree.dir().c_str());
    EXPECT_EQ(util_locateOnPath(buf, nullptr, nullptr, "c.txt", 1), 1); // a file, not a folder
    EXPECT_EQ(std::string(buf), tree.dir());
    // With a last argument of 0 a miss also returns 0, so here only the unchanged buffer shows
    // that nothing was found.
    EXPECT_EQ(util_locateOnPath(buf, "nothing", 0), 0);
    EXPECT_EQ(std::string(buf), tree.dir());
}

TEST(DirectoryLookup, TracedMessages) {
    WorkFile* ctx = testRoot();
    ASSERT_NE(ctx, nullptr);
    SYSmessageLoadDirectory((std::string(SYSdataDirectory()) + "/messages").c_str());
    Tree tree;
    char result[UTIL_ENTRY_LIMIT] = "";
    // "Deep" lies only below the second entry, so the search has to go on past the first directory
    // to find it.
    std::string spec = tree.dir() + ";" + tree.t.windows() + "\\Sub\\";
    uint32_t old = setEcho(ECHO_VERBOSE, ctx);
    {
        Capture cap;
        EXPECT_EQ(util_locateOnPathTraced(ctx, spec.c_str(), result, "deep", 1), 0);
        std::string out = cap.take();
        EXPECT_NE(out.find(tree.dir()), std::string::npos) << out;
        EXPECT_NE(out.find("deep"), std::string::npos) << out;
        EXPECT_EQ(std::string(result), tree.t.windows() + "\\Sub\\Deep");
    }
    setEcho(0, ctx);
    {
        Capture cap;
        // A last argument of 1 makes a missing folder an error: the call returns 1 and reports the
        // name even with echo off. With 0 the same miss is silent and returns 0.
        EXPECT_EQ(util_locateOnPathTraced(ctx, spec.c_str(), result, "gone", 1), 1);
        std::string out = cap.take();
        EXPECT_NE(out.find("gone"), std::string::npos) << out;
        EXPECT_EQ(out.find("[PATH"), std::string::npos) << out;
        EXPECT_EQ(util_locateOnPathTraced(ctx, spec.c_str(), result, "gone", 0), 0);
        EXPECT_EQ(cap.take(), "");
    }
    setEcho(old, ctx);
}

TEST(PathLists, ExpandAndCollapse) {
    setenv("TERVALO_LIST_X", "C:\\a;D:\\b", 1);
    setenv("TERVALO_ONE_X", "E:\\e", 1);
    unsetenv("TERVALO_UNSET_X");
    // A variable holding several directories yields one entry for each, all with the rest of the
    // path attached. An unset variable expands to nothing, which leaves "\r" of its entry.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%TERVALO_LIST_X%;sub\\x.txt", "C:\\a\\sub\\x.txt;D:\\b\\sub\\x.txt;sub\\x.txt"},
        {"%TERVALO_ONE_X%\\z;q", "E:\\e\\z;q"},
        {"%TERVALO_UNSET_X%\\r;y", "\\r;y"},
        {"plain;other", "plain;other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(util_expandPathList(c.in)), c.out) << c.in;
    char p[] = "a\\\\\\\\b\\c\\\\";
    util_collapseBackslashes(p);
    EXPECT_STREQ(p, "a\\b\\c\\");
    unsetenv("TERVALO_LIST_X");
    unsetenv("TERVALO_ONE_X");
}

TEST(DirectoryScan, SelfNamingVariableDoesNotRecurse) {
    TempDir a;
    writeFile(a / "one.dat", "");
    // The value names the variable itself before the real directory. The inner reference must end
    // without adding entries, and the directory after it is still scanned, once.
    setenv("TERVALO_SELF", ("%TERVALO_SELF%;" + a.str()).c_str(), 1);
    EXPECT_EQ(items(util_findFiles("%TERVALO_SELF%;x", "*.DAT", 0, 2)),
              (std::multiset<std::string>{"one.dat"}));
    unsetenv("TERVALO_SELF");
}
