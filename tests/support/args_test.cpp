// KEY/value argument helpers: scan rules, removal of the consumed words, defaults.
#include <cstdlib>

#include "fixture.h"
#include "support/args.h"

using namespace testing_support;
using Left = std::vector<std::string>;

TEST(Args, IntegerScanTable) {
    struct Case {
        std::initializer_list<const char*> words;
        const char* key;
        int expected;
        int found;
        Left left;
    } cases[] = {
        {{"A", "DKY/12", "B"}, "DKY/", 12, 1, {"A", "B"}},
        {{"dky/", "7"}, "DKY/", 7, 1, {}},
        {{"DKY/"}, "DKY/", -1, 0, {"DKY/"}},
        {{"TDKY/5", "x"}, "DKY/", -1, 0, {"TDKY/5", "x"}},
        // A later match replaces the earlier value; both are consumed.
        {{"DKY/1", "q", "DKY/2"}, "DKY/", 2, 1, {"q"}},
        // After a removal the word that moved into place is not examined.
        {{"DKY/1", "DKY/2", "z"}, "DKY/", 1, 1, {"DKY/2", "z"}},
        {{"DKY/", "9", "DKY/"}, "DKY/", 9, 1, {"DKY/"}},
        // A bare key as the last word clears what an earlier word gave: the default is stored.
        {{"DKY/", "9", "X", "DKY/"}, "DKY/", -1, 0, {"X", "DKY/"}},
        {{"DKY/3x"}, "DKY/", 3, 1, {}},
    };
    for (const auto& c : cases) {
        Words w(c.words);
        int v = 0;
        int* n = w.count();
        EXPECT_EQ(args_takeInt(n, w.argv(), c.key, &v, -1), c.found);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(w.left(), c.left);
    }
}

TEST(Args, ShortAndLong) {
    Words w{"TYP/70000", "KEY/123456789"};
    int16_t s = 0;
    long l = 0;
    int* n = w.count();
    EXPECT_EQ(args_takeShort(n, w.argv(), "TYP/", &s, 5), 1);
    EXPECT_EQ(s, static_cast<int16_t>(70000));
    EXPECT_EQ(args_takeLong(n, w.argv(), "KEY/", &l, 0), 1);
    EXPECT_EQ(l, 123456789L);
    EXPECT_EQ(*n, 0);
    EXPECT_EQ(args_takeShort(n, w.argv(), "TYP/", &s, 5), 0);
    EXPECT_EQ(s, 5);
}

TEST(Args, DoubleTakesTheLastMatch) {
    Words w{"X/1.5", "Y", "X/2.5"};
    double d = 0;
    int* n = w.count();
    EXPECT_EQ(args_takeDouble(n, w.argv(), "X/", &d, 9.0), 1);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(w.left(), (Left{"X/1.5", "Y"}));
    // A bare key at the end is passed over and the earlier words are searched.
    Words v{"X/4", "X/"};
    n = v.count();
    EXPECT_EQ(args_takeDouble(n, v.argv(), "X/", &d, 9.0), 1);
    EXPECT_DOUBLE_EQ(d, 4.0);
    EXPECT_EQ(v.left(), (Left{"X/"}));
    Words none{"X/"};
    n = none.count();
    EXPECT_EQ(args_takeDouble(n, none.argv(), "X/", &d, 9.0), 0);
    EXPECT_DOUBLE_EQ(d, 9.0);
}

TEST(Args, TextsAndDuplicates) {
    Words w{"NAM/Haus", "CLS/", "12345678901"};
    char buf[6];
    int* n = w.count();
    EXPECT_EQ(args_takeText(n, w.argv(), "CLS/", buf, "def", sizeof buf), 1);
    EXPECT_STREQ(buf, "12345");
    char* dup = nullptr;
    EXPECT_EQ(args_takeDupText(n, w.argv(), "nam/", &dup, "x"), 1);
    EXPECT_STREQ(dup, "Haus");
    std::free(dup);
    EXPECT_EQ(*n, 0);
    EXPECT_EQ(args_takeText(n, w.argv(), "CLS/", buf, "default", sizeof buf), 0);
    EXPECT_STREQ(buf, "defau");
    EXPECT_EQ(args_takeDupText(n, w.argv(), "NAM/", &dup, "fallback"), 0);
    EXPECT_STREQ(dup, "fallback");
    std::free(dup);
    EXPECT_EQ(args_takeDupText(n, w.argv(), "NAM/", &dup, nullptr), 0);
    EXPECT_EQ(dup, nullptr);
    // A bare key as the last word leaves the caller's pointer alone.
    Words bare{"NAM/"};
    char keep[] = "kept";
    char* p = keep;
    n = bare.count();
    EXPECT_EQ(args_takeDupText(n, bare.argv(), "NAM/", &p, "x"), 0);
    EXPECT_EQ(p, keep);
    EXPECT_EQ(*n, 1);
}

TEST(Args, ChoiceAndFlag) {
    struct Case {
        const char* word;
        int value;
        int found;
    } cases[] = {{"MODE/offline", 0, 1}, {"MODE/ONwards", 1, 1}, {"MODE/maybe", 7, 0}};
    for (const auto& c : cases) {
        Words w{c.word, "rest"};
        int v = -1;
        int* n = w.count();
        EXPECT_EQ(args_takeChoice(n, w.argv(), "MODE/", "ON", "OFF", &v, 7), c.found) << c.word;
        EXPECT_EQ(v, c.value) << c.word;
        EXPECT_EQ(w.left(), (Left{"rest"})) << c.word;
    }
    Words f{"/all", "x", "/ALLE"};
    int flag = 0;
    int* n = f.count();
    EXPECT_EQ(args_takeFlag(n, f.argv(), "/ALL", &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(f.left(), (Left{"x"}));
    EXPECT_EQ(args_takeFlag(n, f.argv(), "/ALL", &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(args_takeFlag(n, f.argv(), "/ALL"), 0);
}

TEST(Args, RemoveWordsAndPrint) {
    Words w{"a", "b", "c", "d"};
    int* n = w.count();
    args_removeWords(n, w.argv(), 1, 2);
    EXPECT_EQ(w.left(), (Left{"a", "d"}));
    args_removeWords(n, w.argv(), 5, 1); // out of range: nothing
    args_removeWords(n, w.argv(), 1, 9); // more than there are: up to the end
    EXPECT_EQ(w.left(), (Left{"a"}));
    Capture cap;
    Words p{"x", "y"};
    EXPECT_EQ(args_print(2, p.argv(), "> ", nullptr), 2);
    EXPECT_EQ(cap.take(), "> x\n> y\n");
    // Null words never match and never crash.
    char* holes[] = {nullptr, const_cast<char*>("K/1")};
    int count = 2, v = 0;
    EXPECT_EQ(args_takeInt(&count, holes, "K/", &v, 0), 1);
    EXPECT_EQ(v, 1);
}
