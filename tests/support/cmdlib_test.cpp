// Command words and texts, angle units and the command-result builder.
#include <cmath>
#include <string>

#include "fixture.h"
#include "support/cmdlib.h"

using namespace testing_support;

TEST(CmdlibWords, FindArgAndSwitchValue) {
    Words w{"/help", "/h1", "/H", "dky/5", "DKY/", "DKY5", "/DKY/5", "DK"};
    int n = *w.count();
    // The result is a one-based position, with 0 for no match. Whole words are compared without
    // regard to case, so "/help" and "/h1" are passed over and "/H", the third word, gives 3.
    EXPECT_EQ(cmdlib_findArg(n, w.argv(), "/h"), 3);
    EXPECT_EQ(cmdlib_findArg(n, w.argv(), "-h"), 0);
    // The first word that starts with "DKY/" in either case decides: "dky/5" comes before the bare
    // "DKY/", so the value is "5" and not empty.
    EXPECT_STREQ(cmdlib_switchValue(n, w.argv(), "DKY"), "5");
    Words later{"DKY5", "/DKY/5", "DK", "DKY/"};
    char* v = cmdlib_switchValue(4, later.argv(), "DKY");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    // With a count of 3 the final "DKY/" is out of view. "DKY5" lacks the slash and "/DKY/5"
    // starts with one, so neither matches. Null means no such switch, while an empty text means a
    // switch without a value.
    EXPECT_EQ(cmdlib_switchValue(3, later.argv(), "DKY"), nullptr);
}

TEST(CmdlibWords, TextSearchAndTrailingNumber) {
    const char* t = "Haus-Nummer";
    EXPECT_EQ(cmdlib_findTextNoCase(t, "NUM"), t + 5);
    EXPECT_EQ(cmdlib_findTextNoCase(t, ""), t);
    EXPECT_EQ(cmdlib_findTextNoCase(t, "xyz"), nullptr);
    EXPECT_EQ(cmdlib_findTextNoCase(t, "Nummer!"), nullptr);
    // The last run of digits counts, even when letters follow it: "1x22y333" gives 333 and
    // "abc12def" gives 12. A minus sign is not part of the number, and a text without digits gives
    // 0.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"Plan-7a", 7}, {"12", 12},        {"abc", 0}, {"abc12def", 12},
                 {"a-5", 5},     {"1x22y333", 333}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(cmdlib_trailingNumber(c.text), c.value) << c.text;
}

TEST(CmdlibWords, EscapingLineBreaks) {
    char text[32] = "\nab\ncd\n";
    ASSERT_TRUE(cmdlib_escapeNewlines(text, sizeof text));
    EXPECT_STREQ(text, "\\rab\\rcd\\r");
    cmdlib_unescapeNewlines(text);
    EXPECT_STREQ(text, "\nab\ncd\n");
    // No room for the longer text: it stays as it was instead of overrunning the buffer.
    char small[6] = "a\nb\n";
    // Each line break grows from one character to two, so these 4 characters become 6 and need 7
    // bytes with the terminator. The next buffer has exactly that.
    EXPECT_FALSE(cmdlib_escapeNewlines(small, sizeof small));
    EXPECT_STREQ(small, "a\nb\n");
    char exact[7] = "a\nb\n";
    EXPECT_TRUE(cmdlib_escapeNewlines(exact, sizeof exact));
    EXPECT_STREQ(exact, "a\\rb\\r");
    // Only a backslash followed by r turns back into a line break; a backslash followed by n stays
    // as two characters.
    char other[] = "x\\ny\\r";
    cmdlib_unescapeNewlines(other);
    EXPECT_STREQ(other, "x\\ny\n");
}

TEST(CmdlibWords, AnglesFollowTheSessionUnit) {
    WorkFile* ctx = testRoot();
    ASSERT_NE(ctx, nullptr);
    const double pi = 3.141592653589793;
    // Unit 2 divides the full circle into 400 parts, so 100 is a quarter turn. Unit 3 takes the
    // number as radians, and unit 1 as degrees.
    DBsetVariableText(ctx, "WGR", "2", 8);
    EXPECT_DOUBLE_EQ(cmdlib_parseAngle(ctx, "100"), pi / 2);
    DBsetVariableText(ctx, "WGR", "3", 8);
    EXPECT_DOUBLE_EQ(cmdlib_parseAngle(ctx, "100"), 100.0);
    DBsetVariableText(ctx, "WGR", "1", 8);
    EXPECT_DOUBLE_EQ(cmdlib_parseAngle(ctx, "100"), 100.0 * pi * (1.0 / 180.0));
    EXPECT_DOUBLE_EQ(cmdlib_parseAngle(nullptr, "90", 0), 90.0 * pi * (1.0 / 180.0));
}

TEST(CmdlibWords, AttributeValuesAsText) {
    WorkFile* ctx = testRoot();
    ASSERT_NE(ctx, nullptr);
    DBSegment* seg = DBaddSegment(ctx, 77);
    DBPlan* plan = DBaddPlan(seg, "Attribute", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "RUZ", 0.001);
    ASSERT_NE(plan, nullptr);
    DBObject* o = DBaddObject(plan, nullptr, 0);
    ASSERT_NE(DBaddInfo(o, "Art", "Wiese", -1), nullptr);
    EXPECT_EQ(cmdlib_attributeText(o, "Art"), "Wiese");
    // "$name" asks for the name of the info element itself, not for its value "Wiese".
    EXPECT_EQ(cmdlib_attributeText(DBinfoElementOfObjectByName(o, "Art"), "$name"), "Art");
    EXPECT_EQ(cmdlib_attributeText(o, "Fehlt"), "");
    EXPECT_EQ(cmdlib_attributeText(nullptr, "Art"), "");
    DBdeleteSegment(seg);
}

TEST(CmdlibWords, SmallHelpers) {
    int four = 5, flag = 1, zero = 0, three = 4;
    EXPECT_TRUE(cmdlib_hasFourArgs(&four, &flag));
    EXPECT_FALSE(cmdlib_hasFourArgs(&three, &flag));
    EXPECT_FALSE(cmdlib_hasFourArgs(&four, &zero));
    EXPECT_EQ(cmdlib_one(), 1.0);
}

TEST(CommandResult, FromLong) {
    // Values that fit 16 signed bits are stored directly in two's complement, so -1 becomes 0xFFFF
    // and CR_number gives -1 back. One step beyond either end, at 32768 or -32769, the result
    // becomes text that the caller releases with CR_free.
    EXPECT_EQ(session_resultFromLong(-1), 0xFFFF);
    EXPECT_EQ(session_resultFromLong(-32768), 0x8000);
    EXPECT_EQ(session_resultFromLong(32767), 0x7FFF);
    EXPECT_EQ(CR_number(session_resultFromLong(-1)), -1);
    struct Case {
        long v;
        const char* text;
    } cases[] = {{32768, "32768"}, {-32769, "-32769"}, {4000000000L, "4000000000"}};
    for (const auto& c : cases) {
        CommandResult r = session_resultFromLong(c.v);
        ASSERT_TRUE(CR_isText(r));
        EXPECT_STREQ(CR_text(r), c.text);
        CR_free(r);
    }
}
