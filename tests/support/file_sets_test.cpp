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

// What the private folder holds besides backup generations and the lock files of running processes:
// staged files, journals, folders being built. Empty when a replacement left nothing behind.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> out;
    std::string priv = util_privateFolder(folder);
    if (!exists(priv)) return out;
    for (const std::string& n : namesIn(priv)) {
        bool generation =
            n.size() > 4 &&
            (n.compare(n.size() - 4, 4, ".bak") == 0 ||
             (n.find(".ba") != std::string::npos && std::isdigit(static_cast<unsigned char>(n.back()))));
        bool lock = n.size() > 5 && n.compare(n.size() - 5, 5, ".lock") == 0;
        if (!generation && !lock) out.push_back(n);
    }
    return out;
}

// Runs `work` in a child process that TERVALO_KILL_AT ends at `step` (empty: runs to its end); answers
// whether the child was killed.
bool killedAt(const char* step, const std::function<void()>& work) {
    pid_t child = fork();
    if (child == 0) {
        if (*step) setenv("TERVALO_KILL_AT", step, 1);
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Writes files of another program over the set, as ogr2ogr -overwrite does: new files under the same names.
void rewriteAsAnotherProgram(const std::string& base, const std::string& tag) {
    for (const std::string& ext : kMembers) {
        std::filesystem::remove(base + ext);
        writeFile(base + ext, tag + ext);
    }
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
    // Beside the set only the private folder, made for this user alone; in it the generations and nothing
    // staged, no journal, no half-built generation.
    std::string priv = util_privateFolder(dir.str());
    EXPECT_EQ(namesIn(dir.str()),
              (std::vector<std::string>{priv.substr(priv.find_last_of('/') + 1), "parcels.dbf", "parcels.prj",
                                        "parcels.shp", "parcels.shx"}));
    EXPECT_EQ(util_setGenerationPath(base, 0), priv + "/parcels.bak");
    struct stat st {};
    ASSERT_EQ(lstat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(leftovers(dir.str()), std::vector<std::string>{});
}

TEST(FileSets, GenerationsGoIntoTheBackupFolderWhenThereIsOneOfTheUsersOwn) {
    TempDir dir;
    std::filesystem::create_directory(dir / "BACKUP");
    chmod((dir / "BACKUP").c_str(), 0755);
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "B", 2), why)) << why;
    EXPECT_EQ(util_setGenerationPath(base, 0), dir / "BACKUP/parcels.bak");
    EXPECT_EQ(setTag(dir / "BACKUP/parcels.bak/parcels"), "A");
    EXPECT_FALSE(exists(dir / "parcels.bak"));
    // A BACKUP folder that others may write is not used: the generations go into the private folder.
    chmod((dir / "BACKUP").c_str(), 0777);
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "C", 2), why)) << why;
    EXPECT_EQ(util_setGenerationPath(base, 0), util_privateFolder(dir.str()) + "/parcels.bak");
    EXPECT_EQ(setTag(generation(base, 0)), "B");
    EXPECT_EQ(setTag(dir / "BACKUP/parcels.bak/parcels"), "A") << "what lies in BACKUP stays";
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
        EXPECT_EQ(leftovers(dir.str()), std::vector<std::string>{});
    }
}

// A writer killed at each step of a replacement: the next reader's completion leaves the old set when the
// kill came before the journal stood, else the new one, and nothing staged behind.
TEST(FileSets, AKillAtEachStepIsFinishedOrUndoneByTheNextReader) {
    struct Case {
        const char* step;
        const char* after; // the set under the user's names after the completion
        const char* mixed; // right after the kill, before it
    };
    const std::vector<Case> cases = {
        {"staged", "A", "A"}, {"journal", "B", "A"}, {"rename", "B", ""}, {"renamed", "B", "B"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        TempDir dir;
        std::string base = dir / "parcels";
        std::string why;
        ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
        ASSERT_TRUE(killedAt(k.step, [&] {
            std::string w;
            util_replaceFileSet(stageSet(base, "B", 2), w);
        }));
        EXPECT_EQ(setTag(base), k.mixed);
        EXPECT_FALSE(leftovers(dir.str()).empty()) << "the killed writer left its files";
        util_completeFileSets(dir.str());
        EXPECT_EQ(setTag(base), k.after);
        EXPECT_EQ(leftovers(dir.str()), std::vector<std::string>{});
    }
}

// Killed inside the renames, then another program writes the set anew (ogr2ogr -overwrite): the next reader
// does not finish the journal over it. The other program's set stays whole, the staged files are kept.
TEST(FileSets, AJournalIsNotFinishedOverASetAnotherProgramWroteSince) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    ASSERT_TRUE(killedAt("rename", [&] {
        std::string w;
        util_replaceFileSet(stageSet(base, "B", 2), w);
    }));
    rewriteAsAnotherProgram(base, "O");
    std::vector<std::string> notes;
    util_completeFileSets(dir.str(), &notes);
    EXPECT_EQ(setTag(base), "O");
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("von anderer Seite ge\xc3\xa4ndert"), std::string::npos) << notes[0];
    std::vector<std::string> kept;
    for (const std::string& n : namesIn(util_privateFolder(dir.str())))
        if (n.rfind("kept~", 0) == 0) kept.push_back(n);
    EXPECT_EQ(kept.size(), 3u) << "the three staged files not yet renamed are kept";
    EXPECT_EQ(leftovers(dir.str()), kept);
    // The next write-back goes on as usual.
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "C", 2), why)) << why;
    EXPECT_EQ(setTag(base), "C");
    EXPECT_EQ(setTag(generation(base, 0)), "O");
}

// A process that runs holds its lock: its staged files and journal are its own business, whatever the
// process ids of other processes are.
TEST(FileSets, WhatARunningWriterStagedStays) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        FileSetChange c = stageSet(base, "B", 2);
        char x = 1;
        if (write(ready[1], &x, 1) != 1 || read(go[0], &x, 1) != 1) _exit(2);
        std::string w;
        _exit(util_replaceFileSet(c, w) ? 0 : 1);
    }
    char x = 0;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    std::vector<std::string> staged = leftovers(dir.str());
    ASSERT_EQ(staged.size(), kMembers.size());
    util_completeFileSets(dir.str());
    EXPECT_EQ(leftovers(dir.str()), staged);
    ASSERT_EQ(write(go[1], &x, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(setTag(base), "B");
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

// Names in the user's folder that only look like those of a write-back (earlier versions staged there) are
// the user's: nothing outside the private folder is removed or renamed unless a journal of ours names it.
TEST(FileSets, LookAlikeNamesOfTheUserStay) {
    TempDir dir;
    std::string base = dir / "parcels";
    std::string why;
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "A", 2), why)) << why;
    const std::vector<std::string> files = {"Notiz.~new31000.txt", "Liste.~replace31000.txt",
                                            "parcels.~new31000.shp", "parcels.~journal31000",
                                            "parcels.~replace2"};
    for (const std::string& n : files)
        writeFile(dir / n, "R\tparcels.~new31000.shp\tparcels.shp\nend\n");
    for (const char* folder : {"x.ba~12", "x.ba-12", "parcels.ba~31000"}) {
        std::filesystem::create_directory(dir / folder);
        writeFile(dir / (std::string(folder) + "/inhalt.txt"), "Inhalt");
    }
    std::vector<std::string> before = namesIn(dir.str());
    util_completeFileSets(dir.str());
    ASSERT_TRUE(util_replaceFileSet(stageSet(base, "B", 2), why)) << why;
    util_completeFileSets(dir.str());
    EXPECT_EQ(namesIn(dir.str()), before);
    EXPECT_EQ(setTag(base), "B");
    for (const char* folder : {"x.ba~12", "x.ba-12", "parcels.ba~31000"})
        EXPECT_EQ(readFile(dir / (std::string(folder) + "/inhalt.txt")), "Inhalt");
}

// In a folder others may write (mode 1777), another user plants a private folder of this user's name with a
// journal, and a journal of the old form beside the set: neither is followed, and a write-back is refused
// rather than staged where the other user can reach. Run as root, the other user is nobody.
TEST(FileSets, WhatAnotherUserPlantedIsNeverFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    chmod(dir.str().c_str(), 01777);
    std::string base = dir / "bericht";
    writeFile(base + ".txt", "der eigene Bericht");
    writeFile(base + ".shp", "A.shp");
    std::string priv = util_privateFolder(dir.str());
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        if (mkdir(priv.c_str(), 0700) != 0) _exit(3);
        std::string tag = "99.0123456789abcdef";
        writeFile(priv + "/" + tag + "~bericht.txt", "vom anderen Benutzer");
        writeFile(priv + "/" + tag + ".0.journal",
                  "tervalo file set 2\nR\t" + tag +
                      "~bericht.txt\tbericht.txt\t-\t-\nD\tbericht.shp\t-\nend\n");
        writeFile(dir / "bericht.~replace31000",
                  "R\tbericht.~new31000.txt\tbericht.txt\nD\tbericht.shp\nend\n");
        writeFile(dir / "bericht.~new31000.txt", "vom anderen Benutzer");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    util_completeFileSets(dir.str());
    EXPECT_EQ(readFile(base + ".txt"), "der eigene Bericht");
    EXPECT_EQ(readFile(base + ".shp"), "A.shp");
    std::string why;
    EXPECT_EQ(util_stagedPath(base + ".shp", &why), "");
    EXPECT_NE(why.find("kein eigener Ordner"), std::string::npos) << why;
    FileSetChange c;
    c.base = base;
    c.install.emplace_back(priv + "/99.0123456789abcdef~bericht.txt", base + ".txt");
    EXPECT_FALSE(util_replaceFileSet(c, why));
    EXPECT_EQ(readFile(base + ".txt"), "der eigene Bericht");
    EXPECT_EQ(readFile(priv + "/99.0123456789abcdef~bericht.txt"), "vom anderen Benutzer");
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
        EXPECT_EQ(leftovers(dir.str()), std::vector<std::string>{});
    }
    EXPECT_GT(interrupted, 0) << "no kill landed inside a replacement";
}
