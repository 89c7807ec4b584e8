// Case-blind comparison, safe copies, growable texts and checked message formatting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core.h"

TEST(CaseBlind, AsciiAndUmlauts) {
    EXPECT_EQ(SYSstrcasecmp("System.FileGenerations", "SYSTEM.fileGenerations"), 0);
    EXPECT_EQ(SYSstrcasecmp("FLÄCHE", "fläche"), 0);
    EXPECT_EQ(SYSstrcasecmp("Łódź", "łÓdŹ"), 0);
    EXPECT_LT(SYSstrcasecmp("abc", "abd"), 0);
    EXPECT_NE(SYSstrcasecmp("abc", "ab"), 0);
    EXPECT_EQ(SYSstrncasecmp("SELECTION", "sel", 3), 0);
    // ASCII beside other characters, and the order of letters against the characters between the cases.
    EXPECT_EQ(SYSstrcasecmp("Straße_Nr", "STRAßE_nR"), 0);
    EXPECT_LT(SYSstrcasecmp("a_", "A`"), 0);
    EXPECT_LT(SYSstrcasecmp("[", "z"), 0); // letters compare as lower case
    EXPECT_GT(SYSstrcasecmp("Z", "["), 0);
    EXPECT_LT(SYSstrcasecmp("@", "`"), 0);
    EXPECT_LT(SYSstrcasecmp("a", "ä"), 0);
    // A single byte beside a character of several reads as itself, never as its low six bits.
    EXPECT_NE(SYSstrcasecmp("a", "\xa1"), 0);
    EXPECT_NE(SYSstrcasecmp("A\xc3\xa4", "\x81\xc3\xa4"), 0);
    EXPECT_LT(SYSstrcasecmp("z", "\x80"), 0);
    EXPECT_GT(SYSstrcasecmp("\x90", "Z"), 0);
    const char* t = "Die Größe";
    EXPECT_EQ(SYSstristr(t, "GRÖSSE"), nullptr);
    EXPECT_EQ(SYSstristr(t, "GRÖßE"), t + 4);
}

TEST(SafeCopy, CutsAtCharacterBoundary) {
    char buf[4];
    // "aäb": 'ä' takes two bytes; three bytes of room keep "aä" only when it fits with the NUL.
    EXPECT_EQ(SYSstrlcpy(buf, "aäb", sizeof buf), 3u);
    EXPECT_STREQ(buf, "aä");
    char tiny[3];
    EXPECT_EQ(SYSstrlcpy(tiny, "aäb", sizeof tiny), 1u);
    EXPECT_STREQ(tiny, "a");
}

TEST(MemTextTest, GrowsAndHandsOver) {
    MemText m;
    ASSERT_EQ(SYSmemMerkerMake(&m), 0);
    std::string expect;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(SYSmemstrcat(&m, "abc"), 0);
        expect += "abc";
    }
    EXPECT_EQ(SYSmemstrlen(&m), expect.size());
    EXPECT_EQ(expect, m.text);
    SYSmemstrcpy(&m, "");
    EXPECT_STREQ(m.text, "");
    SYSmemstrcat(&m, "x");
    char* t = SYSmemDetach(&m);
    SYSmemMerkerRemove(&m);  // harmless after the hand-over
    EXPECT_STREQ(t, "x");
    Free(t);
}

TEST(Tokens, EmptyFieldsAndSkip) {
    char text[] = "a,,b";
    char* c = text;
    EXPECT_STREQ(SYSstrtok(&c, ","), "a");
    EXPECT_STREQ(SYSstrtok(&c, ","), "");
    EXPECT_STREQ(SYSstrtok(&c, ","), "b");
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(SYSstrtok(&c, ","), nullptr);
    char text2[] = "a  b";
    c = text2;
    EXPECT_STREQ(SYSstrtok(&c, " ", " "), "a");
    EXPECT_STREQ(SYSstrtok(&c, " ", " "), "b");
}

TEST(MessageFormat, ChecksEveryConversion) {
    MessageArg args[3];
    args[0] = tervalo_detail::toMessageArg(42);
    args[1] = tervalo_detail::toMessageArg("Plan");
    args[2] = tervalo_detail::toMessageArg(2.5);
    char* t = SYSformatMessage("%d %s %.2f %%", args, 3);
    EXPECT_STREQ(t, "42 Plan 2.50 %");
    Free(t);
    // A missing or mistyped argument is marked, never read past the pack.
    t = SYSformatMessage("%s %d %s", args, 2);
    EXPECT_STREQ(t, "<bad argument> <bad argument> <bad argument>");
    Free(t);
    t = SYSformatMessage("%ld|%5.1f|%-4s|%x", args, 0);
    EXPECT_STREQ(t, "<bad argument>|<bad argument>|<bad argument>|<bad argument>");
    Free(t);
    MessageArg wide[2] = {tervalo_detail::toMessageArg(4000000000u), tervalo_detail::toMessageArg(-3L)};
    t = SYSformatMessage("%u %ld", wide, 2);
    EXPECT_STREQ(t, "4000000000 -3");
    Free(t);
}

TEST(WideChar, Utf8AndCodePagesToUtf16) {
    struct Case {
        int codePage;
        const char* text;
        std::u16string expect;
    } cases[] = {
        {65001, "Flur", u"Flur"},
        {65001, "Stra\xc3\x9f" "e", u"Straße"},
        {65001, "\xf0\x9f\x97\xba", u"\U0001F5FA"},  // a character beyond the BMP becomes a surrogate pair
        {65001, "a\x80z", u"a\uFFFDz"},                // a stray continuation byte
        {65001, "\xc3", u"\uFFFD"},                    // a sequence cut short
        // Bytes that start no sequence, and sequences of a surrogate, beyond U+10FFFF or longer than needed.
        {65001, "\xf8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {65001, "\xff" "a", u"\uFFFDa"},
        {65001, "\xc0\x80z", u"\uFFFDz"},
        {65001, "\xe0\x80\xaf", u"\uFFFD"},
        {65001, "\xed\xa0\x80", u"\uFFFD"},
        {65001, "\xf4\x90\x80\x80", u"\uFFFD"},
        {65001, "\xef\xbf\xbf\xf4\x8f\xbf\xbf", u"\uFFFF\U0010FFFF"}, // the highest of three and four bytes
        {1252, "Gr\xfcnland", u"Grünland"},
        {0, "\xe4", u"ä"},
    };
    for (const auto& c : cases) {
        char16_t out[32];
        int n = SYSmultiByteToWideChar(c.codePage, 0, c.text, -1, out, 32);
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.expect) << c.text;
        EXPECT_EQ(out[n], u'\0');
    }
    char16_t small[3];
    EXPECT_EQ(SYSmultiByteToWideChar(65001, 0, "abcdef", -1, small, 3), 3) << "never more than the room";
    EXPECT_EQ(SYSmultiByteToWideChar(65001, 0, "a\xf0\x9f\x97\xba", -1, small, 2), 1) << "no half surrogate pair";
}

TEST(Digest, Md5OfKnownBlocksAndTheSameOnEveryThread) {
    auto hex = [](const void* data, std::size_t n) {
        unsigned char d[16];
        if (SYShashMD5(d, data, n) != 0) return std::string("failed");
        std::string s;
        char b[3];
        for (unsigned char c : d) {
            std::snprintf(b, sizeof b, "%02x", c);
            s += b;
        }
        return s;
    };
    EXPECT_EQ(hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72"); // the kept context starts afresh
    std::string other;
    std::thread([&] { other = hex("abc", 3); }).join();
    EXPECT_EQ(other, "900150983cd24fb0d6963f7d28e17f72");
    unsigned char d[16];
    EXPECT_EQ(SYShashMD5(d, nullptr, 3), 1);
}
