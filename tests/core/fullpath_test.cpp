// Full paths of files in a path variable's directory, and the standard directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core.h"

namespace {
struct Dir {
    std::filesystem::path path;
    Dir() {
        std::string t = (std::filesystem::temp_directory_path() / "tervalo-fullpath-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string str() const { return path.string(); }
};

std::string full(const char* file, const char* ext, const char* standard, const char* value, int flags = 0) {
    char out[CORE_PATH_MAX];
    if (SYSfullPath("PLM$X", nullptr, file, ext, out, standard, value, flags, sizeof out) != 0)
        return "<error>";
    return out;
}
} // namespace

TEST(FullPath, DirectoryExtensionAndLists) {
    Dir a, b;
    std::filesystem::create_directories(b.path / "Sub");
    std::ofstream(b.path / "Sub/plan.SDS") << "x";
    EXPECT_EQ(full("plan", ".SDS", nullptr, a.str().c_str()), a.str() + "/plan.SDS");
    EXPECT_EQ(full("plan", "SDS", nullptr, a.str().c_str()), a.str() + "/plan.SDS");
    EXPECT_EQ(full("plan.txt", ".SDS", nullptr, a.str().c_str()), a.str() + "/plan.txt");
    EXPECT_EQ(full("plan.txt", ".SDS", nullptr, a.str().c_str(), 1), a.str() + "/plan.SDS");
    // The first directory of a list in which the file exists; else the first one.
    std::string list = a.str() + ";" + b.str() + "\\SUB";
    EXPECT_EQ(full("PLAN", ".sds", nullptr, list.c_str()), b.str() + "/Sub/plan.SDS");
    EXPECT_EQ(full("other", ".sds", nullptr, list.c_str()), a.str() + "/other.sds");
    // An empty variable falls back to the standard directory; a relative one is taken against it.
    EXPECT_EQ(full("f", "", a.str().c_str(), ""), a.str() + "/f");
    EXPECT_EQ(full("f", "", a.str().c_str(), "rel"), a.str() + "/rel/f");
    // An absolute file stays as it is.
    EXPECT_EQ(full((b.str() + "/g.txt").c_str(), ".SDS", a.str().c_str(), a.str().c_str()),
              b.str() + "/g.txt");
    char tiny[4];
    EXPECT_EQ(
        SYSfullPath("PLM$X", nullptr, "long-name", nullptr, tiny, nullptr, a.str().c_str(), 0, sizeof tiny),
        1);
}

TEST(FullPath, StandardDirectoriesAndExpansion) {
    std::string result = DBgetPath(18);
    EXPECT_EQ(result.substr(result.size() - 8), "/result/");
    EXPECT_STREQ(DBgetPath(99), ".\\");
    EXPECT_STREQ(DBgetPath(18, nullptr, 0), DBgetPath(18));
    setenv("TERVALO_FULLPATH_X", "/a;/b", 1);
    EXPECT_STREQ(DBgetPath(0, "%TERVALO_FULLPATH_X%;/c", 0), "/a;/b;/c");
    unsetenv("TERVALO_FULLPATH_X");
}

// Names spelt otherwise are found case-blind, also in a folder whose listing is kept, after the folder
// changed: an entry made, renamed or removed since is seen.
TEST(ResolvePath, CaseBlindNamesFollowChangesOfAKeptFolder) {
    Dir d;
    std::filesystem::path folder = d.path / "Layer";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Plan.RUZ") << "x";
    auto age = [&] {
        std::filesystem::last_write_time(folder,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
    };
    age();
    auto resolved = [&](const char* name, bool& found) {
        char out[CORE_PATH_MAX];
        int rc = SYSresolvePath((d.str() + "/layer/" + name).c_str(), out, sizeof out, 1);
        found = rc == 0;
        return std::string(out);
    };
    bool found = false;
    EXPECT_EQ(resolved("plan.ruz", found), folder.string() + "/Plan.RUZ");
    EXPECT_TRUE(found);
    resolved("neu.ruz", found);
    EXPECT_FALSE(found) << "not there yet";
    std::ofstream(folder / "Neu.Ruz") << "y";
    age(); // even with the folder's time set back, its time is another one than when it was listed
    EXPECT_EQ(resolved("NEU.RUZ", found), folder.string() + "/Neu.Ruz");
    EXPECT_TRUE(found);
    std::filesystem::rename(folder / "Plan.RUZ", folder / "Anders.ruz");
    resolved("plan.ruz", found);
    EXPECT_FALSE(found) << "a renamed entry is gone under its old name";
}
