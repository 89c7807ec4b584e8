// Lines run again and again are split once and kept: what a command receives must be what the general
// evaluation gives for the same line, on the first run and on every later one.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

using namespace langtest;

namespace {
struct ArgumentCase {
    const char* name;
    const char* arguments;
};

class PreparedLines : public ::testing::TestWithParam<ArgumentCase> {};

// A quoted command word always goes the general way: the same arguments behind it are the reference.
TEST_P(PreparedLines, GiveTheWordsOfTheGeneralEvaluation) {
    ASSERT_EQ(call("Declare vorOrt"), "#0");
    ASSERT_EQ(call("Value vorOrt VALUE/Dorf"), "#0");
    std::string reference = call(std::string("\"s_concat2\" | ") + GetParam().arguments);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(call(std::string("s_concat2 | ") + GetParam().arguments), reference) << "pass " << pass;
    // A changed value shows on the next run of the same line.
    ASSERT_EQ(call("Value vorOrt VALUE/Stadt"), "#0");
    EXPECT_EQ(call(std::string("s_concat2 | ") + GetParam().arguments),
              call(std::string("\"s_concat2\" | ") + GetParam().arguments));
}

const ArgumentCase kCases[] = {
    {"PlainWords", "a b  c"},
    {"TabsAndTrailingBlanks", "a\tb   "},
    {"KnownVariable", "x %vorOrt% y"},
    {"UnknownVariable", "%nichtDa% z"},
    {"VariableWithDots", "%vor.Ort%"},
    {"VariableInsideAWord", "a%vorOrt%b"},
    {"DoublePercent", "100%% %%"},
    {"QuotedArgument", "\"a b\" c"},
    {"DoubledQuote", "\"a\"\"b\""},
    {"EmptyQuotes", "\"\" x"},
    {"QuotedVariableIsLiteral", "\"%vorOrt%\""},
    {"QuoteFollowedByText", "\"a\"b c"},
    {"UnclosedQuote", "\"offen bis zum Ende"},
    {"FunctionCall", "s_strlen(abc) x"},
    {"Umlauts", "Straße Öl"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, PreparedLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });
} // namespace
