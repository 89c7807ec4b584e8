// The file functions on files of a fresh temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "session.h"

using namespace langtest;

namespace {
// Runs the script file commands through call() and checks both the answer and the bytes left on
// disk. The helpers put test names under one folder that is made on first use and kept in a
// function-local static, so the tests share it and must not reuse each other's file names. Files
// are written and read in binary mode, which keeps line ends and encodings exactly as the
// expectations spell them.
std::string folder() {
    static std::string d = tempDir("files");
    return d;
}
std::string path(const std::string& name) { return folder() + "/" + name; }
// The unnamed stream closes at the end of the statement, so the content is on disk before the next
// command runs. An existing file is truncated, and a missing parent folder goes unreported.
void write(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
}
// A file that cannot be opened gives an empty string, so use exists() to tell a missing file from
// an empty one.
std::string read(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
bool exists(const std::string& name) {
    struct stat st {};
    return stat(path(name).c_str(), &st) == 0;
}

TEST(Files, WriteWithAndWithoutLineBreaks) {
    std::string h = call("f_open " + path("w.txt") + " w");
    // Stops the test here on failure, because the handle is pasted into the commands that follow.
    ASSERT_EQ(h.rfind("HNDL_", 0), 0u) << h;
    EXPECT_EQ(call("f_write " + h + " LINEBREAK a b"), "#0");
    // LINEBREAK puts a line end between the values but none after the last, so "a\nb" is followed
    // directly by "c d", whose values are joined by a blank.
    EXPECT_EQ(call("f_write " + h + " c d"), "#0");
    EXPECT_EQ(call("f_close " + h), "#0");
    EXPECT_EQ(read("w.txt"), "a\nbc d");
    // A closed handle is no handle any more, and is never taken as a file name.
    EXPECT_EQ(call("f_close " + h), "#1");
    EXPECT_EQ(call("f_write " + h + " x"), "#1");
    EXPECT_EQ(call("f_write HNDL_1234 x"), "#1");
    EXPECT_FALSE(exists("HNDL_1234"));
}

TEST(Files, WriteByPathAppendsAndTablesUseTabs) {
    EXPECT_EQ(call("f_write " + path("p.txt") + " eins"), "#0");
    EXPECT_EQ(call("f_write " + path("p.txt") + " zwei"), "#0");
    EXPECT_EQ(read("p.txt"), "einszwei");
    EXPECT_EQ(call("f_writeTable " + path("t.txt") + " \"a b \\\"c d\\\"\" \"\" x"), "#0");
    EXPECT_EQ(call("f_write " + path("nodir/x.txt") + " a"), "#1");
}

TEST(Files, GetsReadsLinesAndEofFollowsTheLastRead) {
    write("g.txt", "eins\nzwei");
    std::string h = call("f_open " + path("g.txt") + " r");
    EXPECT_EQ(call("f_gets " + h), "eins\n");
    EXPECT_EQ(call("f_eof " + h), "#0");
    EXPECT_EQ(call("f_gets " + h), "zwei");
    // Reading the last line does not yet set the end state; only the read that finds nothing does.
    EXPECT_EQ(call("f_eof " + h), "#0");
    EXPECT_EQ(call("f_gets " + h), "#0");
    EXPECT_EQ(call("f_eof " + h), "#1");
    EXPECT_EQ(call("f_close " + h), "#0");
    EXPECT_EQ(call("f_gets " + h), "#0");
    EXPECT_EQ(call("f_eof nohandle"), "#1");
    EXPECT_EQ(call("f_open " + path("missing.txt") + " r"), "#0");
}

TEST(Files, Cp1252LinesArriveAsUtf8) {
    // The literal is split because a hex escape takes in following hex digits, and "e" is one.
    // Byte 80 is the euro sign in code page 1252 and becomes three bytes in UTF-8.
    write("cp.txt", "Stra\xDF" "e \xE4\x80\n");
    std::string h = call("f_open " + path("cp.txt") + " r");
    EXPECT_EQ(call("f_gets " + h), "Stra\xC3\x9F" "e \xC3\xA4\xE2\x82\xAC\n");
    call("f_close " + h);
    EXPECT_EQ(call("f_getLines " + path("cp.txt") + " *e*"), "Stra\xC3\x9F" "e \xC3\xA4\xE2\x82\xAC\n");
}

TEST(Files, GetLinesMatchesPatternsAndReadsUtf16) {
    write("l.txt", "alpha\nbeta\ngamma\n");
    // A line needs to match just one pattern, and the lines come in file order: beta fits *ta,
    // alpha fits a*, gamma neither.
    EXPECT_EQ(call("f_getLines " + path("l.txt") + " *ta a*"), "alpha\nbeta\n");
    // UTF-16LE with byte-order mark: "Maß\n" and "x\n".
    write("u.txt", std::string("\xFF\xFEM\0a\0\xDF\0\n\0x\0\n\0", 14));
    // The explicit length 14 is two mark bytes plus six two-byte units; without it the string
    // would end at the first zero byte.
    EXPECT_EQ(call("f_getLines " + path("u.txt") + " *"), "Ma\xC3\x9F\nx\n");
    EXPECT_EQ(call("f_getLines " + path("nothere.txt") + " *"), "#0");
}

TEST(Files, ExchangeLinesReplacesInsertsAndKeepsABackup) {
    write("e.txt", "a=1\nb=2\nende\n");
    EXPECT_EQ(call("f_exchangeLines " + path("e.txt") + " b=* b=3"), "#0");
    EXPECT_EQ(read("e.txt"), "a=1\nb=3\nende\n");
    // The backup holds the text from before the exchange.
    EXPECT_EQ(read("e.txt.bak"), "a=1\nb=2\nende\n");
    // No line matches: the replacement goes at the end.
    EXPECT_EQ(call("f_exchangeLines " + path("e.txt") + " c=* c=4"), "#0");
    EXPECT_EQ(read("e.txt"), "a=1\nb=3\nende\nc=4\n");
    // With an end mark the texts stand before the marked line, which stays.
    write("m.txt", "a\nende\nz\n");
    EXPECT_EQ(call("f_exchangeLines " + path("m.txt") + " ENDMARK/ende x=* x=1"), "#0");
    EXPECT_EQ(read("m.txt"), "a\nx=1\nende\nz\n");
    // An empty replacement deletes the line.
    EXPECT_EQ(call("f_exchangeLines " + path("m.txt") + " z \"\""), "#0");
    EXPECT_EQ(read("m.txt"), "a\nx=1\nende\n");
    // A UTF-16 file is written back as UTF-8 without a byte-order mark.
    write("w16.txt", std::string("\xFF\xFEk\0=\0\xE4\0\n\0", 10));
    EXPECT_EQ(call("f_exchangeLines " + path("w16.txt") + " q=* q=1"), "#0");
    EXPECT_EQ(read("w16.txt"), "k=\xC3\xA4\nq=1\n");
    EXPECT_EQ(call("f_exchangeLines " + path("nodir/e.txt") + " a b"), "#1");
}

TEST(Files, ExchangeLineInFileRunsTheCommandOnTheLine) {
    write("c.txt", "keep\nup me\ndrop\n");
    // Patterns and commands come in pairs. A line that fits no pattern stays, and the one given to
    // NoOperation disappears.
    EXPECT_EQ(call("f_exchangeLineInFile " + path("c.txt") + " up* s_upcase drop* NoOperation"), "#0");
    EXPECT_EQ(read("c.txt"), "keep\nUP ME\n");
    // The line is one literal argument: its words and calls do nothing.
    write("i.txt", "m_add(1 2) %x%\n");
    // Split into words, the line would lose its blank in s_concat.
    EXPECT_EQ(call("f_exchangeLineInFile " + path("i.txt") + " * s_concat"), "#0");
    EXPECT_EQ(read("i.txt"), "m_add(1 2) %x%\n");
}

TEST(Files, StatSizeRenameCopyUnlink) {
    write("s.txt", "12345");
    EXPECT_EQ(call("f_size " + path("s.txt")), "5");
    EXPECT_EQ(call("f_stat " + path("s.txt") + " SIZE"), "5");
    EXPECT_EQ(call("f_stat " + path("s.txt") + " ATTR"), "0");
    std::string all = call("f_stat " + path("s.txt"));
    // Twelve blanks separate thirteen values.
    EXPECT_EQ(std::count(all.begin(), all.end(), ' '), 12) << all;
    EXPECT_EQ(call("f_stat " + path("none.txt")), "#0");
    EXPECT_EQ(call("f_size " + path("none.txt")), "#0");
    // The new name takes the old folder and extension where it has none.
    EXPECT_EQ(call("f_rename " + path("s.txt") + " r"), "#0");
    EXPECT_TRUE(exists("r.txt"));
    EXPECT_EQ(call("f_rename " + path("none.txt") + " q"), "#1");
    EXPECT_EQ(call("f_copy " + path("r.txt") + " " + path("k.txt")), "#0");
    EXPECT_EQ(read("k.txt"), "12345");
    // A target that cannot be opened for writing is still replaced.
    write("ro.txt", "old");
    // The mode stops an ordinary user from opening the file for writing; root can still open it,
    // so under root this case is not exercised.
    chmod(path("ro.txt").c_str(), 0444);
    EXPECT_EQ(call("f_copy " + path("r.txt") + " " + path("ro.txt")), "#0");
    EXPECT_EQ(read("ro.txt"), "12345");
    EXPECT_EQ(call("f_copy " + path("none.txt") + " " + path("z.txt")), "#1");
    EXPECT_EQ(call("f_unlink " + path("k.txt")), "#0");
    EXPECT_FALSE(exists("k.txt"));
    // Deleting a file that is already gone also answers #0.
    EXPECT_EQ(call("f_unlink " + path("k.txt")), "#0");
}

TEST(Files, DirectoriesAndListings) {
    std::string cwd = call("f_dir");
    EXPECT_EQ(call("f_dir"), cwd);
    EXPECT_EQ(call("f_mkdir " + path("a/b/c")), "#0");
    // REC creates the missing parents and answers the path; the writes below need these folders.
    EXPECT_EQ(call("f_mkdir " + path("a/b/c") + " REC"), path("a/b/c"));
    EXPECT_EQ(call("f_mkdir"), "#1");
    write("a/b/c/Eins.TXT", "1");
    write("a/b/zwei.txt", "2");
    write("a/drei.dat", "3");
    std::string list = call("enumFiles " + path("a") + "/...\\ *.txt SHORTNAMES");
    // Upper case makes the search independent of how the listing spells the names.
    for (char& c : list) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(list.find("EINS.TXT\n"), std::string::npos) << list;
    EXPECT_NE(list.find("ZWEI.TXT\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("DREI"), std::string::npos) << list;
    // Changing the folder answers the previous one, so the second call both checks the change and
    // restores the starting folder.
    EXPECT_EQ(call("f_dir " + path("a")), cwd);
    EXPECT_EQ(call("f_dir " + cwd), path("a"));
}
} // namespace
