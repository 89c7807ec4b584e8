// The user's clipboard store: its folder (the runtime folder, else the cache folder; the user's alone), the file
// replaced whole, and the layout read back or refused when it is broken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clipboard_store.h"

using namespace tervalo::platform;

namespace {

// Runs the clipboard store on real files inside a temporary home, so the user's own clipboard is
// never touched. Each test creates a Folders first, because the store finds its place through the
// environment that Folders sets up. The tests then follow the data from the choice of folder
// through writing and reading to the decoding of raw bytes, and check permissions along the way.
// Removing the base folder at the end clears everything the test made.
struct Folders {
    std::string base;
    Folders() {
        char pattern[] = "/tmp/tervalo-store-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern must be a writable array and not
        // a literal.
        base = mkdtemp(pattern);
        setenv("HOME", (base + "/home").c_str(), 1);
        std::filesystem::create_directory(base + "/home");
        // Both variables are cleared because the session or an earlier test may have set them, and
        // they would win over the new HOME.
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~Folders() { std::filesystem::remove_all(base); }
};

// Answers only the permission bits, and 0 for a path that does not exist, so a missing folder
// fails the comparison too.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(ClipboardStore, TheRuntimeFolderElseTheCacheFolderTheUsersAlone) {
    Folders f;
    EXPECT_EQ(clipboardStoreFolder(), f.base + "/home/.cache/tervalo-clipboard");
    EXPECT_EQ(modeOf(f.base + "/home/.cache/tervalo-clipboard"), 0700u);
    std::filesystem::create_directory(f.base + "/run");
    setenv("XDG_RUNTIME_DIR", (f.base + "/run").c_str(), 1);
    // A folder left open to others is closed again before anything goes into it.
    mkdir((f.base + "/run/tervalo-clipboard").c_str(), 0777);
    // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022; chmod sets the
    // open mode for certain.
    chmod((f.base + "/run/tervalo-clipboard").c_str(), 0777);
    EXPECT_EQ(clipboardStoreFolder(), f.base + "/run/tervalo-clipboard");
    EXPECT_EQ(modeOf(f.base + "/run/tervalo-clipboard"), 0700u);
    // A link in its place is not the store: the cache folder is taken.
    std::filesystem::remove(f.base + "/run/tervalo-clipboard");
    std::filesystem::create_directory_symlink(f.base + "/home", f.base + "/run/tervalo-clipboard");
    EXPECT_EQ(clipboardStoreFolder(), f.base + "/home/.cache/tervalo-clipboard");
}

TEST(ClipboardStore, ACacheFolderNotMadeYetIsMadeForTheUserAlone) {
    Folders f;
    struct Case {
        const char* cache;
        bool ok;
    } cases[] = {
        {"/new", true},
        {"/deep/er/cache", true},
        {"/file/cache", false}, // a file stands where a folder must be
    };
    // With a regular file at "/file", no folder can be made below it, which forces the failing
    // case.
    std::FILE* blocker = std::fopen((f.base + "/file").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    for (const auto& c : cases) {
        std::string cache = f.base + c.cache;
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        if (!c.ok) {
            EXPECT_EQ(clipboardStoreFolder(), "") << c.cache;
            EXPECT_NE(clipboardStoreWrite({{"CF_TEXT", "x"}}), 0) << c.cache;
            continue;
        }
        EXPECT_EQ(clipboardStoreFolder(), cache + "/tervalo-clipboard") << c.cache;
        EXPECT_EQ(modeOf(cache), 0700u) << c.cache;
        // Each case stores its own path as the text, so reading it back shows that the content
        // comes from this folder and not from the one before.
        ASSERT_EQ(clipboardStoreWrite({{"CF_TEXT", c.cache}}), 0) << c.cache;
        ClipboardFormats got;
        ASSERT_EQ(clipboardStoreRead(got), 0) << c.cache;
        EXPECT_EQ(got["CF_TEXT"], c.cache);
    }
    // Parents made on the way are closed to others as well, not just the last folder.
    EXPECT_EQ(modeOf(f.base + "/deep"), 0700u);
}

TEST(ClipboardStore, ACopyReplacesTheWholeContent) {
    Folders f;
    ClipboardFormats got;
    // Before the first copy there is no file, and the read reports this as an errno value; 0 means
    // success.
    EXPECT_EQ(clipboardStoreRead(got), ENOENT);
    // The PNG bytes contain a zero, so the string is built with its length of 9; without it the
    // text would end after six bytes.
    ClipboardFormats first{{"CF_RUZ", "/tmp/a.RUZ"}, {"CF_TEXT", "Begin Object\nEnd Object\n"},
                           {"CF_PNG", std::string("\x89PNG\r\n\0\n\n", 9)}};
    ASSERT_EQ(clipboardStoreWrite(first), 0);
    ASSERT_EQ(clipboardStoreRead(got), 0);
    EXPECT_EQ(got, first);
    ClipboardFormats second{{"CF_TEXT", "nur Text"}};
    ASSERT_EQ(clipboardStoreWrite(second), 0);
    ASSERT_EQ(clipboardStoreRead(got), 0);
    EXPECT_EQ(got, second) << "the formats of the earlier copy are gone";
    std::string dir = clipboardStoreFolder();
    EXPECT_EQ(modeOf(dir + "/content"), 0600u);
    int files = 0;
    // The expected file adds 1 and any other name 100, so a sum of 1 proves that "content" stands
    // there alone; a leftover file would give 101.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files += e.path().filename() == "content" ? 1 : 100;
    EXPECT_EQ(files, 1) << "no temporary file stays behind";
}

TEST(ClipboardStore, ABrokenFileIsRefused) {
    const std::string head = "TERVALO-CLIPBOARD 1\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"empty store", head, true},
        {"one format", head + "CF_TEXT 3\nabc\n", true},
        {"no header", "CF_TEXT 3\nabc\n", false},
        {"another version", "TERVALO-CLIPBOARD 2\n", false},
        {"cut short", head + "CF_TEXT 5\nabc\n", false},
        {"no line break after the data", head + "CF_TEXT 3\nabcd", false},
        {"no length", head + "CF_TEXT\nabc\n", false},
        {"a length that is no number", head + "CF_TEXT 3x\nabc\n", false},
        {"a length beyond the file", head + "CF_TEXT 99999999999999999999\nabc\n", false},
        {"a header line without its end", head + "CF_TEXT 3", false},
    };
    // An entry is a name, a blank, a length, a line break, that many bytes and a closing line
    // break. "CF_TEXT 5" is refused because only four bytes follow, and the twenty-digit length
    // does not even fit into 64 bits.
    for (const auto& c : cases) {
        ClipboardFormats got;
        EXPECT_EQ(clipboardStoreDecode(c.bytes, got), c.ok) << c.what;
    }
    // Empty data, a line break at the end and a zero byte must all survive, since the length and
    // not the content marks where the data ends.
    ClipboardFormats round{{"A", ""}, {"B", "x y\n"}, {"C", std::string(1, '\0')}};
    ClipboardFormats back;
    ASSERT_TRUE(clipboardStoreDecode(clipboardStoreEncode(round), back));
    EXPECT_EQ(back, round);
}

} // namespace
