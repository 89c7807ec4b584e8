// Output redirection through the core's output event: what reaches the files and what the console still shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../common/file_size_limit.h"
#include "session.h"

using namespace langtest;

namespace {
// The static local makes the folder on the first call and hands the same one out afterwards, so
// tests here share it and need log names of their own.
std::string folder() {
    static std::string d = tempDir("redirect");
    return d;
}
// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an error here.
std::string read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Redirect, NestedFilesGetEveryLaterLine) {
    std::string a = folder() + "/a.log", b = folder() + "/b.log";
    // A bare OutputToFile ends the redirection opened last. While b is open on top of a, "zwei"
    // goes to both files; after the first bare command "drei" reaches a alone, and "vier" reaches
    // neither.
    std::string out = run("OutputToFile " + a + "\nNoOperationOutput eins\nOutputToFile " + b +
                          "\nNoOperationOutput zwei\nOutputToFile\nNoOperationOutput drei\nOutputToFile\n"
                          "NoOperationOutput vier");
    EXPECT_EQ(read(a), "KommandoParameter: \"eins\"\nKommandoParameter: \"zwei\"\nKommandoParameter: \"drei\"\n");
    EXPECT_EQ(read(b), "KommandoParameter: \"zwei\"\n");
    // Without ONLY_FILE the console shows everything as well.
    EXPECT_NE(out.find("vier"), std::string::npos);
    EXPECT_NE(out.find("zwei"), std::string::npos);
}

TEST(Redirect, OnlyFileHidesTheConsoleWhileAnyFileIsOpen) {
    std::string a = folder() + "/o.log", b = folder() + "/p.log";
    // ONLY_FILE is given for the first file alone, yet "zwei" stays hidden while the second is
    // open too. The console comes back after the second bare OutputToFile, in time for "drei".
    std::string out = run("OutputToFile " + a + " ONLY_FILE\nNoOperationOutput eins\nOutputToFile " + b +
                          "\nNoOperationOutput zwei\nOutputToFile\nOutputToFile\nNoOperationOutput drei");
    EXPECT_EQ(out.find("eins"), std::string::npos) << out;
    EXPECT_EQ(out.find("zwei"), std::string::npos) << out;
    EXPECT_NE(out.find("drei"), std::string::npos) << out;
    EXPECT_EQ(read(a), "KommandoParameter: \"eins\"\nKommandoParameter: \"zwei\"\n");
    // The default extension is ".LOG".
    run("OutputToFile " + folder() + "/ohne\nNoOperationOutput x\nOutputToFile");
    EXPECT_EQ(read(folder() + "/ohne.LOG"), "KommandoParameter: \"x\"\n");
}

TEST(Redirect, FilesThatCannotBeOpenedAreRefused) {
    EXPECT_EQ(call("OutputToFile " + folder() + "/nodir/x.log"), "#1");
    EXPECT_EQ(call("OutputToFile"), "#0");
}

// A file that could not take everything (a full disk) is named when the redirection ends, with result 1.
TEST(Redirect, AFileLeftShortIsReportedAtTheEnd) {
    std::string a = folder() + "/voll.log";
    EXPECT_EQ(call("OutputToFile " + a), "#0");
    std::string out;
    {
        // The line to be written holds 100 x, far beyond a limit of 8. The block bounds the life
        // of the limit object, and the output is declared outside so that it can be checked
        // afterwards.
        tervalotest::FileSizeLimit full(8);
        ASSERT_TRUE(full.active());
        out = run("NoOperationOutput " + std::string(100, 'x') + "\nOutputToFile");
    }
    EXPECT_NE(out.find("voll.log ist unvollst"), std::string::npos) << out;
    EXPECT_EQ(call("OutputToFile"), "#0") << "nothing left open";
    // A file that took everything ends as before.
    EXPECT_EQ(call("OutputToFile " + folder() + "/ganz.log"), "#0");
    EXPECT_EQ(call("OutputToFile"), "#0");
}

TEST(Redirect, NulHidesAndRunsOnce) {
    // With an argument the command starts hiding, without one it stops. Unlike files it does not
    // nest: a second start before the stop answers #1.
    std::string out = run("OutputToNUL x\nNoOperationOutput weg\nOutputToNUL\nNoOperationOutput da");
    EXPECT_EQ(out.find("weg"), std::string::npos) << out;
    EXPECT_NE(out.find("da"), std::string::npos) << out;
    EXPECT_EQ(call("OutputToNUL x"), "#0");
    EXPECT_EQ(call("OutputToNUL x"), "#1");
    EXPECT_EQ(call("OutputToNUL"), "#0");
}

TEST(Redirect, StatusLineKeepsTheLastLineOfEachText) {
    EXPECT_EQ(call("OutputToStatusline 3 4"), "#0");
    IOwprintf(DBgetIOpipes(root()), "erste\nzweite\n");
    call("OutputToStatusline");
    // The core's record is read through an unchecked cast, so order and width of these fields must
    // match it. A difference would compile and give wrong values.
    struct Record {
        int32_t changes, number, zero1, zero2, area, zero3, index, zero4;
        char text[201];
    };
    auto* r = static_cast<Record*>(IOstatusRecord(DBgetIOpipes(root())));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->text, "zweite\n");
    EXPECT_EQ(r->number, 3);
    EXPECT_EQ(r->index, 4);
    EXPECT_EQ(r->area, 6);
    // A later redirection writes to its own part of the bar.
    call("OutputToStatusline 5 1");
    IOwprintf(DBgetIOpipes(root()), "dritte");
    call("OutputToStatusline");
    // The pointer fetched after the first redirection is read again, so the record has to stay at
    // its address.
    EXPECT_STREQ(r->text, "dritte");
    EXPECT_EQ(r->number, 5);
}
} // namespace
