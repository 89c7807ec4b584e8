// The attribute value tests of the attribute search: operators, numbers, texts, dates and the automatic kind.
#include <gtest/gtest.h>

#include <cmath>

#include "plans/objects/attribute_tests.h"

using namespace tervalo::objects;

namespace {

// Drives find_readDate and find_valueMatches through tables of inputs and wanted results, and
// find_textMatches by direct calls. A date is one double, year plus month/100 plus day/10000, so
// 15 April 2020 is 2020.0415 and dates compare as plain numbers. Each failure message of the loops
// names its row.
struct DateCase {
    const char* text;
    double want; // NAN: no date
};

TEST(ObjectValueTests, ReadsDates) {
    // Years below 100 get a century: 5 gives 2005 and 20 gives 2020, but 60 gives 1960 and 99
    // gives 1999; 150 stays as it is.
    const DateCase cases[] = {
        {"15.04.2020", 2020.0415},
        {"15-apr-2020", 2020.0415},
        {"15/APRIL/20", 2020.0415},
        {"1.Dez.99", 1999.1201},
        {"3.m\xc3\xa4r.2001", 2001.0303},
        {"3.MAE.2001", 2001.0303},
        {"7.10.1850", 1850.1007},
        {"2020", 2020},
        {"5", 2005},
        {"60", 1960},
        {"150", 150},
        {"04.2020", NAN},
        {"1.2.3.4", NAN},
        {"2020a", NAN},
        {"1.*.2020", NAN},
        {"1.foo.2020", NAN},
        {"1.13.2020", NAN},
        {"1.1.20x", NAN},
        {"", NAN},
        {"Meier", NAN},
    };
    for (const auto& c : cases) {
        auto d = find_readDate(c.text);
        // NAN compares unequal even to itself, so only isnan can pick out these rows.
        if (std::isnan(c.want)) {
            EXPECT_FALSE(d.has_value()) << c.text;
        } else {
            ASSERT_TRUE(d.has_value()) << c.text;
            // The tolerance lies far below one day, which is a step of 0.0001.
            EXPECT_NEAR(*d, c.want, 1e-9) << c.text;
        }
    }
}

struct MatchCase {
    const char* text;
    const char* condition;
    int bits;
    bool want;
};

TEST(ObjectValueTests, ComparesValues) {
    // Under FIND_TEXT an operator is plain text, so "<=5" matches only itself here and not "3". A
    // wildcard counts in the condition, the second column.
    const MatchCase cases[] = {
        {"3", "<=5", FIND_NUMBER, true},
        {"5", "<=5", FIND_NUMBER, true},
        {"6", "<=5", FIND_NUMBER, false},
        {"3", "<=5", FIND_TEXT, false},
        {"<=5", "<=5", FIND_TEXT, true},
        {"5", "<60", 0, false}, // both read as years: 2005 and 1960
        {"5", "<60", FIND_NUMBER, true},
        {"12abc", ">=12", FIND_NUMBER, true},
        {"abc", "0", FIND_NUMBER, true}, // no leading number reads as 0
        {"01.01.2020", ">=2020", FIND_DATE, true},
        {"31.12.2019", ">=2020", FIND_DATE, false},
        {"Meier", ">=2020", FIND_DATE, false},
        {"15.04.2020", "<2021.5", 0, true},
        {"15.04.2020", ">2021.5", 0, false},
        {"2021.5", ">15.04.2020", 0, true},
        {"Meier", "Meier", 0, true},
        {"meier", "Meier", 0, false},
        {"Mei*", "Mei*", 0, true},
        {"Meierhof", "Mei*", FIND_TEXT, true},
        {"Schulz", "Mei*", 0, false},
        {"1.5", "1.50", FIND_NUMBER | FIND_TEXT, true}, // NUMBER goes before TEXT
        {"M\xc3\xa4rz", "M\xe4rz", FIND_TEXT, true},    // UTF-8 against ISO-8859-15
        {"M\xe4rz", "M\xc3\xa4rz", FIND_TEXT, true},
        {"M\xc3\xa4rz", "Marz", FIND_TEXT, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_valueMatches(c.text, c.condition, c.bits), c.want)
            << c.text << " against " << c.condition << " bits " << c.bits;
}

TEST(ObjectValueTests, MatchesNames) {
    // The third argument true makes case count. A pattern must fit from the first character, hence
    // XNAME fails against NA*.
    EXPECT_TRUE(find_textMatches("na", "NA", false));
    EXPECT_FALSE(find_textMatches("na", "NA", true));
    EXPECT_TRUE(find_textMatches("NAME", "NA*", true));
    EXPECT_TRUE(find_textMatches("NAME", "N?ME", true));
    EXPECT_FALSE(find_textMatches("XNAME", "NA*", true));
}

} // namespace
