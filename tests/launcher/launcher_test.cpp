// The launcher's command-line rules, restart line, word routines and splash geometry.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "launcher.h"
#include "splash.h"

using namespace tervalo::launcher;

TEST(CommandLine, RawLineQuotesWhatTheWordsNeed) {
    const char* argv[] = {"prog", "plan a.wfl", "LANGUAGE/EN", "say \"x\"", ""};
    // The program name is left out and the rest is joined with blanks. Quotes go around words with
    // a blank, an inner quote is doubled, and an empty word becomes a pair of quotes so that it
    // still counts as a word.
    EXPECT_EQ(rawCommandLine(5, const_cast<char**>(argv)), "\"plan a.wfl\" LANGUAGE/EN \"say \"\"x\"\"\" \"\"");
}

TEST(CommandLine, FirstWordNamesTheWorkFileUnlessItIsASwitch) {
    struct Case {
        const char* word;
        const char* expect;
    } cases[] = {
        {"stadt.wfl", "stadt.wfl"},
        {"/tmp/stadt.wfl", "/tmp/stadt.wfl"},
        {"daten/stadt.wfl", "daten/stadt.wfl"},
        {"C:\\plaene\\stadt.wfl", "C:\\plaene\\stadt.wfl"},
        {"/DEBUG", ""},
        {"/IDLE", ""},
        {"LANGUAGE/EN", ""},
        {"lang/EN", ""},
        {"/LANGUAGE/EN", ""},
        {"--help", ""},
        {"-x", ""},
        {"", ""},
    };
    // A slash alone does not make a switch: "/tmp/stadt.wfl" and "daten/stadt.wfl" are files,
    // while "/DEBUG" and "lang/EN" are not.
    for (const auto& c : cases) EXPECT_EQ(workfileFromFirstWord(c.word), c.expect) << c.word;
}

TEST(CommandLine, LeadingDashWordsAreHelpOrRefused) {
    EXPECT_EQ(dashWord("--help"), DashWord::Help);
    EXPECT_EQ(dashWord("-h"), DashWord::Help);
    // Case counts here: "-h" asks for help, "-H" is refused like any unknown dash word.
    EXPECT_EQ(dashWord("-H"), DashWord::Refused);
    EXPECT_EQ(dashWord("--version"), DashWord::Refused);
    EXPECT_EQ(dashWord("-"), DashWord::Refused);
    EXPECT_EQ(dashWord("a-b.wfl"), DashWord::None);
    EXPECT_EQ(dashWord(nullptr), DashWord::None);
}

TEST(CommandLine, DefaultWorkFileNameCarriesTheVersion) { EXPECT_EQ(defaultWorkfileName(), "dorvelian-1-00-0-64"); }

TEST(Restart, PassesOnlyTheWorkFileAndDebug) {
    EXPECT_EQ(restartArguments("/opt/t/bin/tervalodorvelian", "plan mit Leerzeichen.wfl", false),
              (std::vector<std::string>{"/opt/t/bin/tervalodorvelian", "plan mit Leerzeichen.wfl"}));
    EXPECT_EQ(restartArguments("p", "a.wfl", true), (std::vector<std::string>{"p", "a.wfl", "/DEBUG"}));
}

TEST(Words, PlainWordsAndSwitchIndexes) {
    // Plain words have no leading dash and no slash, so "zwei", fifth in the list, is plain word
    // 2. Switch indexes count from 1 over the whole list, which leaves 0 for "not a switch".
    std::vector<std::string> w{"-v", "eins", "/X", "a/b", "zwei"};
    EXPECT_EQ(nthPlainWord(w, 1), "eins");
    EXPECT_EQ(nthPlainWord(w, 2), "zwei");
    EXPECT_EQ(nthPlainWord(w, 3), "");
    EXPECT_EQ(switchIndex(w, "V"), 1);
    EXPECT_EQ(switchIndex(w, "x"), 3);
    EXPECT_EQ(switchIndex(w, "eins"), 0);
}

TEST(Words, UnescapeMessageTexts) {
    EXPECT_EQ(unescapeMessage("Zeile 1\\nZeile 2\\r\\\\Ende"), "Zeile 1\nZeile 2\r\\Ende");
    // Each closing bracket ends a line. An escape that is not known keeps its letter and comes out
    // with two backslashes.
    EXPECT_EQ(unescapeMessage("[Eins][Zwei\\x]"), "Eins\nZwei\\\\x\n");
    EXPECT_EQ(unescapeMessage("ohne"), "ohne");
}

TEST(Words, MessageFromTheFirstFileThenTheSecond) {
    // A folder of this test's own: fixed names in the shared temporary folder would meet other runs' files.
    tervalotest::TempFolder dir("tervalo-launcher-", ::testing::TempDir());
    std::string a = dir.path() + "/first.msg", b = dir.path() + "/second.msg";
    std::ofstream(a) << "---- DE START 1\nerste\n";
    std::ofstream(b) << "---- DE START 1\nzweite\n---- DE START 2\nnur zweite\n";
    EXPECT_EQ(messageFromFiles(a, b, "START", 1), "erste");
    EXPECT_EQ(messageFromFiles(a, b, "start", 2), "nur zweite");
    // A number found in neither file gives an empty text, not an error.
    EXPECT_EQ(messageFromFiles(a, b, "START", 3), "");
    EXPECT_EQ(messageFromFiles(a + ".fehlt", b, "START", 1), "zweite");
}

TEST(Splash, CentredWindowAndTextSlots) {
    Rect r = splashWindowRect(1920, 1080);
    // Halving each width on its own gives 960 - 170 = 790; halving the difference 1579 would give
    // 789.
    EXPECT_EQ(r.left, 790);
    EXPECT_EQ(r.top, 315);
    EXPECT_EQ(r.right - r.left, 341);
    EXPECT_EQ(r.bottom - r.top, 450);
    // Slots 4 and 5 share row 2. The even one starts 20 from the left edge, the odd one ends 20
    // before the right edge: 341 - 20 = 321, less the width 100 is 221.
    Rect even = splashSlotRect(4, 100, 20);
    EXPECT_EQ(even.left, 20);
    EXPECT_EQ(even.top, 2 * 21 + 336);
    Rect odd = splashSlotRect(5, 100, 20);
    EXPECT_EQ(odd.right, 321);
    EXPECT_EQ(odd.left, 221);
    EXPECT_EQ(odd.top, even.top);
}
