// Wildcard and regular-expression matching of names.
#include <gtest/gtest.h>

#include "core.h"

// Compares names with two kinds of pattern: SYSmatch takes wildcards, and SYSmatchEx chooses by
// its last argument, 1 for wildcards and 0 for regular expressions. Wildcards ignore case and must
// cover the whole text.
TEST(Match, WildcardTable) {
    // A dot is literal here, braces hold an optional part, and + repeats the character before it,
    // so "1+2" fits "1112". An unclosed bracket stands for itself.
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.DAT", "PLAN.DAT", true},
        {"*.DAT", "plan.dat", true},
        {"*.DAT", "PLAN.DATA", false},
        {"P?AN", "PLAN", true},
        {"P?AN", "PAN", false},
        {"[A-C]*", "Bau", true},
        {"[!A-C]*", "Bau", false},
        {"[^A-C]*", "Dach", true},
        {"TOL", "tol", true},
        {"A{B}C", "AC", true},
        {"A{B}C", "ABC", true},
        {"A{B|D}C", "ADC", true},
        {"(e|E)1", "E1", true},
        {"(a|b)1", "c1", false},
        {"1+2", "1112", true},
        {"\\+1", "+1", true},
        {"a.b", "axb", false},
        {"a.b", "a.b", true},
        {"*", "", true},
        {"", "", true},
        {"x", "", false},
        {"[ab", "[ab", true},
        {"}", "}", true},
        {"DKY", "DKY2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SYSmatch(c.pattern, c.text) != 0, c.match) << c.pattern << " / " << c.text;
    EXPECT_EQ(SYSmatch(nullptr, "x"), 0);
    EXPECT_EQ(SYSmatchEx("*.DAT", "A.DAT", 1), 1);
}

TEST(Match, RegularExpressions) {
    // An expression may match anywhere in the text unless ^ and $ tie it down, and it minds case
    // unless (?i) is given.
    EXPECT_EQ(SYSmatchEx("B\\.DAT$", "AB.DAT", 0), 1);
    EXPECT_EQ(SYSmatchEx("^B\\.DAT$", "AB.DAT", 0), 0);
    EXPECT_EQ(SYSmatchEx("(?i)plan", "PLAN7", 0), 1);
    EXPECT_EQ(SYSmatchEx("plan", "PLAN7", 0), 0);
    // An invalid expression matches nothing and does not throw.
    EXPECT_EQ(SYSmatchEx("(unclosed", "(unclosed", 0), 0);
}
