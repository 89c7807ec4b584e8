// Whole-set replacement of files that belong together: backup generations as whole sets, old-only files
// removed, failures that leave the old set, and the completion of a replacement that a kill cut short.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>

#include "fixture.h"
#include "support/file_sets.h"

using namespace testing_support;

namespace {

const std::vector<std::string> kMembers = {".shp", ".shx", ".dbf", ".prj"};

// Writes the staged files of set `tag` for `base` (each file says which set and member it belongs to,
// padded to `size` bytes) and answers the change that puts them in place of what is there now.
FileSetChange stageSet(const std::string& base, const std::string& tag, int generations, std::size_t size = 0,
                       const std::vector<std::string>& members = kMembers) {
    FileSetChange c;
    c.base = base;
    c.generations = generations;
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        if (exists(base + ext)) c.oldFiles.push_back(base + ext);
    for (const std::string& ext : members) {
        std::string staged = util_stagedPath(base + ext);
        std::string text = tag + ext;
        if (text.size() < size) text.append(size - text.size(), '.');
        writeFile(staged, text);
        c.install.emplace_back(staged, base + ext);
    }
    return c;
}

// The set tag every member of the set under `base` (or inside a generation folder) carries; "" when the
// members disagree or one is missing, "<none>" when there is no file at all.
std::string setTag(const std::string& base, const std::vector<std::string>& members = kMembers) {
    std::string tag;
    int found = 0;
    for (const std::string& ext : members) {
        std::string text = readFile(base + ext);
        if (text == "<missing>") continue;
        ++found;
        std::string t = text.substr(0, text.find(ext));
        if (found > 1 && t != tag) return "";
        tag = t;
    }
    if (found == 0) return "<none>";
    return found == static_cast<int>(members.size()) ? tag : "";
}

std::string generation(const std::string& base, int k) {
    std::string folder = util_setGenerationPath(base, k);
    return folder + "/" + base.substr(base.find_last_of('/') + 1);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The pid of a process that has ended.
pid_t goneProcess() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

} // namespace

TEST(FileSets, ReplacesTheSetAndKeepsTheOldOneAsAWholeGeneration) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 3), why)) << why;
    EXPECT_EQ(setTag(base), "A");
    EXPECT_FALSE(exists(util_setGenerationPath(base, 0))) << "no old set, no generation";
    for (const char* tag : {"B", "C", "D", "E"})
        ASSERT_TRUE(util_replaceFileSet(stageSet(base, tag, 3), why)) << why;
    EXPECT_EQ(setTag(base), "E");
    EXPECT_EQ(setTag(generation(base, 0)), "D");
    EXPECT_EQ(setTag(generation(base, 1)), "C");
    EXPECT_EQ(setTag(generation(base, 2)), "B");
    EXPECT_FALSE(exists(util_setGenerationPath(base, 3))) << "three generations kept";
    // Nothing staged, no journal, no half-built generation is left beside the set.
    EXPECT_EQ(namesIn(dir.str()),
              (std::vector<std::string>{"parcels.ba1", "parcels.ba2", "parcels.bak", "parcels.dbf",
                                        "parcels.prj", "parcels.shp", "parcels.shx"}));
}

TEST(FileSets, GenerationsGoIntoTheBackupFolderWhenThereIsOne) {
    TempDir dir;
    std::filesystem::create_directory(dir / "BACKUP");
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "B", 2), why)) << why;
    EXPECT_EQ(util_setGenerationPath(base, 0), dir / "BACKUP/parcels.bak");
    EXPECT_EQ(setTag(dir / "BACKUP/parcels.bak/parcels"), "A");
    EXPECT_FALSE(exists(dir / "parcels.bak"));
}

TEST(FileSets, FilesTheNewSetNoLongerHasAreRemovedAndKeptInTheGeneration) {
    TempDir dir;
    std::string base = dir / "roads";
    std::string why;
    const std::vector<std::string> all = {".shp", ".shx", ".dbf", ".prj", ".cpg"};
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2, 0, all), why)) << why;
    const std::vector<std::string> without = {".shp", ".shx", ".dbf"};
    FileSetChange second = stageSet(base, "B", 2, 0, without);
    ASSERT_TRUE(util_replaceFileSet(second, why)) << why;
    EXPECT_EQ(setTag(base, without), "B");
    EXPECT_FALSE(exists(base + ".prj"));
    EXPECT_FALSE(exists(base + ".cpg"));
    EXPECT_EQ(setTag(generation(base, 0), all), "A");
}

TEST(FileSets, AFailureBeforeTheRenamesLeavesTheOldSet) {
    struct Case {
        const char* what;
        std::function<void(const std::string& base, FileSetChange&)> spoil;
    };
    const std::vector<Case> cases = {
        {"a staged file is missing",
         [](const std::string&, FileSetChange& c) { std::filesystem::remove(c.install[1].first); }},
        {"the newest generation cannot be built",
         [](const std::string& base, FileSetChange& c) {
             // An old member that cannot be linked nor copied: a folder in its place.
             std::filesystem::create_directory(base + ".cpg");
             c.oldFiles.push_back(base + ".cpg");
         }},
        {"a staged file lies in another folder",
         [](const std::string& base, FileSetChange& c) {
             std::filesystem::create_directory(base + "-other");
             std::string other = base + "-other/x.shp";
             writeFile(other, "X.shp");
             std::filesystem::remove(c.install[0].first);
             c.install[0].first = other;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        std::string base = dir / "parcels";
        std::string why;
        ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 3), why)) << why;
        FileSetChange c = stageSet(base, "B", 3);
        k.spoil(base, c);
        EXPECT_FALSE(util_replaceFileSet(c, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(setTag(base), "A");
        EXPECT_FALSE(exists(util_setGenerationPath(base, 0)));
        for (const auto& e : std::filesystem::directory_iterator(dir.str()))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
    }
}

TEST(FileSets, AJournalLeftByAKillIsFinishedAndStrayStagedFilesGo) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    // A killed writer: its staged set complete, its journal written, two of its renames done.
    std::string gone = std::to_string(goneProcess());
    auto staged = [&](const std::string& ext) { return base + ".~new" + gone + ext; };
    for (const std::string& ext : kMembers)
        writeFile(staged(ext), "B" + ext);
    writeFile(base + ".~replace" + gone, "R\tparcels.~new" + gone + ".prj\tparcels.prj\nR\tparcels.~new" +
                                             gone + ".dbf\tparcels.dbf\nR\tparcels.~new" + gone +
                                             ".shx\tparcels.shx\nR\tparcels.~new" + gone +
                                             ".shp\tparcels.shp\nD\tparcels.cpg\nend\n");
    std::filesystem::rename(staged(".prj"), base + ".prj");
    std::filesystem::rename(staged(".dbf"), base + ".dbf");
    writeFile(base + ".cpg", "A.cpg");
    // Another killed writer's staged files without a journal (killed while writing), and those of a live
    // process (pid 1), which are its own business.
    std::string other = std::to_string(goneProcess());
    writeFile(dir / ("roads.~new" + other + ".shp"), "half");
    writeFile(dir / "roads.~new1.shp", "busy");
    writeFile(dir / "roads.~new1.shx", "busy");
    EXPECT_EQ(setTag(base), "") << "the set is mixed until it is finished";
    util_completeFileSets(dir.str());
    EXPECT_EQ(setTag(base), "B");
    EXPECT_FALSE(exists(base + ".cpg"));
    EXPECT_FALSE(exists(base + ".~replace" + gone));
    EXPECT_FALSE(exists(dir / ("roads.~new" + other + ".shp")));
    EXPECT_TRUE(exists(dir / "roads.~new1.shp"));
    EXPECT_TRUE(exists(dir / "roads.~new1.shx"));
}

TEST(FileSets, AJournalCutShortIsNotFollowed) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    std::string gone = std::to_string(goneProcess());
    writeFile(base + ".~new" + gone + ".shp", "B.shp");
    // Without its closing line the journal was never put in place whole: nothing it names is done.
    writeFile(base + ".~replace" + gone, "R\tparcels.~new" + gone + ".shp\tparcels.shp\n");
    util_completeFileSets(dir.str());
    EXPECT_EQ(setTag(base), "A");
    EXPECT_FALSE(exists(base + ".~new" + gone + ".shp"));
    EXPECT_FALSE(exists(base + ".~replace" + gone));
}

// kill -9 at random moments of a replacement of large files: afterwards (and after the completion that the
// next reader runs) the user's names hold one whole set, the old or the new, and every generation is whole.
TEST(FileSets, AKillAtAnyMomentLeavesAWholeSet) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "S0", 4), why)) << why;
    std::mt19937 random(20261219);
    int interrupted = 0;
    for (int trial = 1; trial <= 30; ++trial) {
        std::string before = setTag(base);
        std::string next = "S" + std::to_string(trial);
        pid_t child = fork();
        if (child == 0) {
            std::string w;
            // Large enough that staging takes a while, so kills land in every phase.
            FileSetChange c = stageSet(base, next, 4, 4u << 20);
            _exit(util_replaceFileSet(c, w) ? 0 : 1);
        }
        timespec pause{0, static_cast<long>(std::uniform_int_distribution<int>(0, 60)(random)) * 1000000L};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++interrupted;
        util_completeFileSets(dir.str());
        std::string now = setTag(base);
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_TRUE(now == before || now == next) << "found '" << now << "', before " << before;
        for (int k = 0; k < 4; ++k) {
            if (exists(util_setGenerationPath(base, k))) {
                EXPECT_NE(setTag(generation(base, k)), "") << "generation " << k << " is not whole";
            }
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.str()))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
    }
    EXPECT_GT(interrupted, 0) << "no kill landed inside a replacement";
}
