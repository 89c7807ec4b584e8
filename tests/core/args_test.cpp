// Command words, switches and value switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core.h"

namespace {
// Checks how a command line becomes words and how switches, values and plain arguments are read
// from them. Words builds an argc/argv pair that the switch readers take directly, while the
// parsing tests start from one text and hand their word list back to SYSfreeArgs. Quoting is tied
// to parsing by a round trip. The remaining tests cover range lists and results that hold either a
// number or a text.
struct Words {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    // The pointers are taken once store is complete, since a growing vector would move its strings
    // and leave them dangling. A copied Words would still point into the strings of the first one.
    explicit Words(std::initializer_list<const char*> w) : store(w.begin(), w.end()) {
        for (auto& s : store) ptrs.push_back(s.data());
    }
    int argc() { return static_cast<int>(ptrs.size()); }
    char** argv() { return ptrs.data(); }
};
} // namespace

TEST(Switches, PositionAbbreviationAndCase) {
    Words w{"file.txt", "/sel", "NAME/x", "Help"};
    // The result is the word's position counted from 1, with 0 for not found: "/sel" is the second
    // word. "Help" below shows that a switch needs no slash.
    EXPECT_EQ(SYShasSwitch(w.argc(), w.argv(), "SELECTION"), 2);
    EXPECT_EQ(SYShasSwitch(w.argc(), w.argv(), "HELP"), 4);
    // A value-switch word does not count as the bare switch.
    EXPECT_EQ(SYShasSwitch(w.argc(), w.argv(), "NAME"), 0);
    // Abbreviations need three characters.
    Words shortAbbrev{"/se"};
    EXPECT_EQ(SYShasSwitch(shortAbbrev.argc(), shortAbbrev.argv(), "SELECTION"), 0);
    // A Linux path is not a switch.
    Words path{"/tmp/help"};
    EXPECT_EQ(SYShasSwitch(path.argc(), path.argv(), "TMP"), 0);
}

TEST(Switches, ValueSwitchReaders) {
    Words w{"user/anna", "COUNT/0x1F", "BAD/12x", "X/3,5", "EMPTY/", "ID/00000001000000ff"};
    char buf[8];
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "USER", buf), 1);
    EXPECT_STREQ(buf, "anna");
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "EMPTY", buf), 5);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "MISSING", buf), 0);
    int32_t n = 0;
    EXPECT_EQ(SYShasValueSwitchLong(w.argc(), w.argv(), "COUNT", &n), 2);
    EXPECT_EQ(n, 31);
    n = 7;
    // -1 tells a word whose value cannot be read from a missing one, which gives 0; n keeps its 7.
    EXPECT_EQ(SYShasValueSwitchLong(w.argc(), w.argv(), "BAD", &n), -1);
    EXPECT_EQ(n, 7);
    double d = 0;
    // A decimal comma is read like a point, so "3,5" gives 3.5.
    EXPECT_EQ(SYShasValueSwitchDouble(w.argc(), w.argv(), "X", &d), 4);
    EXPECT_DOUBLE_EQ(d, 3.5);
    uint32_t a = 0, b = 0;
    // The sixteen hex digits are split in half: 00000001 goes to a, 000000ff to b as 255.
    EXPECT_EQ(SYShasValueSwitchID(w.argc(), w.argv(), "ID", &a, &b), 6);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 255u);
}

TEST(Switches, ValueSwitchWithLeadingSlash) {
    // Syntax lines write "/VIEW/n": both spellings read alike, the slashed one by its full name only.
    Words w{"/layer/selected", "/color", "/VIEW/2", "/var/plan.ruz", "/Language/EN"};
    char buf[16];
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "LAYER", buf), 1);
    EXPECT_STREQ(buf, "selected");
    int32_t n = 0;
    EXPECT_EQ(SYShasValueSwitchLong(w.argc(), w.argv(), "VIEW", &n), 3);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(SYShasValueSwitchText(w.argc(), w.argv(), "LANGUAGE"), "EN");
    // A path is not an abbreviated switch; slashed words stay normal arguments, so no path is ever lost.
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "VARIABLE"), nullptr);
    // "/color" is a bare switch and is skipped, but "/layer/selected" and "/VIEW/2" count as
    // arguments 1 and 2, which makes the path number 3.
    EXPECT_STREQ(SYSgetNormalArg(w.argc(), w.argv(), 3), "/var/plan.ruz");
    EXPECT_EQ(SYShasSwitch(w.argc(), w.argv(), "COLOR"), 2);
    EXPECT_EQ(SYShasSwitch(w.argc(), w.argv(), "LAYER"), 0);
}

TEST(Switches, TextValueIsCutToTheBuffer) {
    Words w{"NAME/abcdefghijklmnop"};
    char small[5];
    EXPECT_EQ(SYShasValueSwitchText(w.argc(), w.argv(), "NAME", small), 1);
    // Five bytes hold four characters and the terminating zero.
    EXPECT_STREQ(small, "abcd");
}

TEST(Switches, NormalArguments) {
    Words w{"/A", "first", "K/v", "/tmp/x.wfl", "third"};
    EXPECT_STREQ(SYSgetNormalArg(w.argc(), w.argv(), 1), "first");
    // "/A" and "K/v" are not counted, so the path is the second normal argument although it is the
    // fourth word.
    EXPECT_STREQ(SYSgetNormalArg(w.argc(), w.argv(), 2), "/tmp/x.wfl");
    EXPECT_STREQ(SYSgetNormalArg(w.argc(), w.argv(), 3), "third");
    EXPECT_EQ(SYSgetNormalArg(w.argc(), w.argv(), 4), nullptr);
}

TEST(ParseArgs, QuotesBlanksAndLimits) {
    char* fixed[4];
    char** words = fixed;
    // Two blanks separate words like one, a doubled quote inside quotes stands for one quote, and
    // backslashes stay as they are.
    int n = SYSparseArgs(&words, 4, "a  \"b c\" \"say \"\"hi\"\"\" C:\\dir\\f.txt");
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[1], "b c");
    EXPECT_STREQ(words[2], "say \"hi\"");
    EXPECT_STREQ(words[3], "C:\\dir\\f.txt");
    SYSfreeArgs(words, n, fixed);

    words = fixed;
    // Without the last argument the limit holds, and the words "3" and "4" are dropped.
    n = SYSparseArgs(&words, 2, "1 2 3 4");
    EXPECT_EQ(n, 2);
    SYSfreeArgs(words, n, fixed);

    words = fixed;
    // The final 1 lets the list grow past the two places, so words then points to another array
    // than fixed. SYSfreeArgs therefore gets both.
    n = SYSparseArgs(&words, 2, "1 2 3 4 5", 1);
    ASSERT_EQ(n, 5);
    EXPECT_NE(words, fixed);
    EXPECT_STREQ(words[4], "5");
    SYSfreeArgs(words, n, fixed);
}

TEST(NumberLists, RangesAndMembership) {
    int16_t list[20];
    // The result counts the ranges, while list[0] counts the numbers after it. Each range is a low
    // and high pair, so "1-3,5" is stored as 4, 1, 3, 5, 5.
    EXPECT_EQ(SYStextToShortfield("1-3,5", list, 20), 2);
    EXPECT_EQ(list[0], 4);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(list[2], 3);
    EXPECT_EQ(list[3], 5);
    EXPECT_EQ(list[4], 5);
    EXPECT_TRUE(SYSvalueIsInShortfield(2, list));
    EXPECT_FALSE(SYSvalueIsInShortfield(4, list));
    // A leading minus is a sign and not a range: the text gives the two single values -2 and -1.
    EXPECT_EQ(SYStextToShortfield("-2,-1", list, 20), 2);
    EXPECT_TRUE(SYSvalueIsInShortfield(-2, list));
    EXPECT_FALSE(SYSvalueIsInShortfield(0, list));
    EXPECT_EQ(SYStextToShortfield("1,x", list, 20), -1);
    // An empty or absent list passes every value.
    EXPECT_TRUE(SYSvalueIsInShortfield(99, nullptr));
    EXPECT_EQ(SYStextToShortfield("", list, 20), 0);
    EXPECT_TRUE(SYSvalueIsInShortfield(99, list));
}

TEST(Quoting, QuotesAndRefusesLineBreaks) {
    char* q = SYSquoteArg("a \"b\"");
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "\"a \"\"b\"\"\"");
    char* fixed[4];
    char** words = fixed;
    // Parsing the quoted text must give back exactly one word, equal to the value before quoting.
    ASSERT_EQ(SYSparseArgs(&words, 4, q), 1);
    EXPECT_STREQ(words[0], "a \"b\"");
    SYSfreeArgs(words, 1, fixed);
    Free(q);
    EXPECT_EQ(SYSquoteArg("line\nbreak"), nullptr);
}

// After a text that leaves a quote open only the value's quotes are doubled; otherwise it is quoted whole.
TEST(Quoting, AValueAfterAnOpenQuoteStaysInThatWord) {
    struct Case {
        const char* before;
        const char* value;
        const char* quoted;
    } cases[] = {
        {"Load ", "a \"b\"", "\"a \"\"b\"\"\""},
        {"Echo \"geladen: ", "a \"b\"", "a \"\"b\"\""},
        {"Echo \"x\" ", "s_concat(a b)", "\"s_concat(a b)\""},
        {"Echo \"x \"\"y\"\" ", "%v%", "%v%"},
        {"", "", "\"\""},
    };
    // A doubled quote does not end a quoted word: the five quotes in the fourth text leave it
    // open, so %v% is added bare, while the two in the third close it and the value gets its own
    // pair.
    for (const Case& c : cases) {
        char* q = SYSquoteArgAt(c.before, c.value);
        ASSERT_NE(q, nullptr) << c.before;
        EXPECT_STREQ(q, c.quoted) << c.before;
        Free(q);
    }
    EXPECT_EQ(SYSquoteArgAt("Echo \"", "a\rb"), nullptr);
}

TEST(CommandResult, NumbersAndTexts) {
    EXPECT_EQ(CR_number(CR_fromNumber(-1)), -1);
    // The number is kept in 16 bits, so -1 is stored as 0xFFFF and CR_number restores the sign.
    EXPECT_EQ(CR_fromNumber(-1), 0xFFFF);
    EXPECT_FALSE(CR_isText(CR_fromNumber(32767)));
    // 70000 does not fit into 16 bits and is carried as a text, which CR_free must release. The -5
    // below fits and stays a number.
    CommandResult big = CR_fromLong(70000);
    ASSERT_TRUE(CR_isText(big));
    EXPECT_STREQ(CR_text(big), "70000");
    CR_free(big);
    EXPECT_EQ(CR_number(CR_fromLong(-5)), -5);
}
