// The HTTP library's pairs, Content-Type parser, error objects and log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httplib.h"

namespace {

// Checks the functions of httplib.h directly, without a server: pair lists, the Content-Type
// parser, error objects and the log. Pair lists grow at the front, since hpairnode_new and
// hpairnode_parse take the old head as last argument and return the new one, so the newest pair is
// met first. PairList holds that head and frees the chain in its destructor, also when an ASSERT
// leaves the test early. The parser and error tests free their objects by hand, and log lines are
// captured from stdout.
struct PairList {
    hpair_t* head = nullptr;
    ~PairList() { http_freePairList(head); }
};

// Seen from the head, the list is the pair without key, then text/plain, then text/xml. A lookup
// therefore has to step over a null key first, and CONTENT-TYPE without regard to case gives
// text/plain, the pair added later.
TEST(Pairs, LookupExactAndIgnoringCaseFirstMatchWins) {
    PairList l;
    l.head = hpairnode_new("Content-Type", "text/xml", nullptr);
    l.head = hpairnode_new("content-type", "text/plain", l.head);
    l.head = hpairnode_new(nullptr, "ohne Schluessel", l.head);
    EXPECT_STREQ(hpairnode_get(l.head, "Content-Type"), "text/xml");
    EXPECT_STREQ(hpairnode_get(l.head, "content-type"), "text/plain");
    EXPECT_EQ(hpairnode_get(l.head, "CONTENT-TYPE"), nullptr);
    EXPECT_STREQ(hpairnode_get_ignore_case(l.head, "CONTENT-TYPE"), "text/plain");
    // The error goes to stdout, so the capture must start before the call. The null search key
    // must not match the pair whose key is null.
    testing::internal::CaptureStdout();
    EXPECT_EQ(hpairnode_get(l.head, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*ERROR*: [hpairnode_get] key is NULL\n");
}

// The blanks after the first colon are dropped and the second colon stays in the value, so the
// port survives.
TEST(Pairs, ParseSplitsAtTheFirstDelimiterOnly) {
    char line[] = "Host:  example.org:8080";
    PairList l;
    l.head = hpairnode_parse(line, ":", nullptr);
    ASSERT_NE(l.head, nullptr);
    EXPECT_STREQ(l.head->key, "Host");
    EXPECT_STREQ(l.head->value, "example.org:8080");
    char bare[] = "NurSchluessel";
    // Without a delimiter the whole text becomes the key, and the value is an empty string, not
    // null.
    l.head = hpairnode_parse(bare, ":", l.head);
    EXPECT_STREQ(l.head->key, "NurSchluessel");
    EXPECT_STREQ(l.head->value, "");
    EXPECT_STREQ(l.head->next->key, "Host");
}

// A null text continues at rest, as with strtok_r. After the last token rest points to an empty
// string, and the call after that returns null.
TEST(Pairs, NextTokenSkipsDelimitersAndLeavesAnEmptyRest) {
    char text[] = "  eins zwei";
    char* rest = nullptr;
    EXPECT_STREQ(http_next_token(text, " ", &rest), "eins");
    EXPECT_STREQ(http_next_token(nullptr, " ", &rest), "zwei");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(http_next_token(nullptr, " ", &rest), nullptr);
}

// One row of the table below: name becomes the suffix of the test's name, text is the input, type
// and params are the expected result.
struct ContentTypeCase {
    const char* name;
    const char* text;
    const char* type;
    std::vector<std::pair<std::string, std::string>> params;
};

class ContentType : public testing::TestWithParam<ContentTypeCase> {};

// Parameters are collected in list order, so their order in the text is checked too. Empty text
// must also give an object, with an empty type and no parameters.
TEST_P(ContentType, Parses) {
    const ContentTypeCase& k = GetParam();
    HttpContentType* ct = content_type_parse(k.text);
    ASSERT_NE(ct, nullptr);
    EXPECT_STREQ(ct->type, k.type);
    std::vector<std::pair<std::string, std::string>> got;
    for (hpair_t* p = ct->params; p; p = p->next) got.emplace_back(p->key, p->value);
    EXPECT_EQ(got, k.params);
    content_type_free(ct);
}

// GoogleTest wants names that are unique and free of blanks or punctuation, hence the name field
// instead of the text. The first case loses its blank inside "text/ xml", while the quoted "<root
// part>" keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentType,
    testing::Values(
        ContentTypeCase{"NoParameters", " text/ xml\t\r", "text/xml", {}},
        ContentTypeCase{"Charset", "text/html; charset=UTF-8", "text/html", {{"charset", "UTF-8"}}},
        ContentTypeCase{"QuotedKeepBlanksAndSemicolons",
                        "multipart/related; type=\"application/xop+xml\"; start=\"<root part>\"; "
                        "boundary=\"a;b\"",
                        "multipart/related",
                        {{"type", "application/xop+xml"}, {"start", "<root part>"}, {"boundary", "a;b"}}},
        ContentTypeCase{"EmptyValueGivesNoParameter", "text/plain; a=", "text/plain", {}},
        ContentTypeCase{"SingleCharacterValue", "text/plain; a=1", "text/plain", {{"a", "1"}}},
        ContentTypeCase{"KeyWithoutEquals", "text/plain; flag", "text/plain", {}},
        ContentTypeCase{"EmptyText", "", "", {}}),
    [](const testing::TestParamInfo<ContentTypeCase>& i) { return std::string(i.param.name); });

// The type is cut from 500 to 127 characters, key and value from 400 to 255. The cut must not lose
// the place in the text: the parameter behind the overlong type is still found.
TEST(ContentTypeLimits, LongTextsAreCutToTheirFields) {
    std::string text = std::string(500, 't') + "; " + std::string(400, 'k') + "=" + std::string(400, 'v');
    HttpContentType* ct = content_type_parse(text.c_str());
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(std::strlen(ct->type), 127u);
    ASSERT_NE(ct->params, nullptr);
    EXPECT_EQ(std::strlen(ct->params->key), 255u);
    EXPECT_EQ(std::strlen(ct->params->value), 255u);
    content_type_free(ct);
}

// The getters accept a null error and answer 0 or an empty string.
TEST(Errors, CodeFunctionAndMessageAlsoOfNone) {
    HttpError* e = herror_new("hurl_parse", URL_ERROR_UNKNOWN_PROTOCOL, "Unknown protocol \"%s\"", "ftp");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(herror_code(e), 1101);
    EXPECT_STREQ(herror_func(e), "hurl_parse");
    EXPECT_STREQ(herror_message(e), "Unknown protocol \"ftp\"");
    herror_free(e);
    EXPECT_EQ(herror_code(nullptr), 0);
    EXPECT_STREQ(herror_func(nullptr), "");
    EXPECT_STREQ(herror_message(nullptr), "");
    std::string longText(600, 'x');
    // The message is cut from 600 to 249 characters, and a null function name reads back as an
    // empty string.
    HttpError* cut = herror_new(nullptr, 1, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(herror_message(cut)), 249u);
    EXPECT_STREQ(herror_func(cut), "");
    herror_free(cut);
}

TEST(Log, LevelsFormatAndPercentSigns) {
    testing::internal::CaptureStdout();
    log_verbose("f", "nicht zu sehen");
    log_warn("httpc_set_header", "Connection object is NULL");
    // The address is passed as an argument, not as the format, so its %20 is printed as it stands.
    log_error("g", "%s", "http://h/a%20b");
    std::string big(2000, 'z');
    log_info("h", "%s", big.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "*WARN*: [httpc_set_header] Connection object is NULL\n*ERROR*: [g] http://h/a%20b\n";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    std::string last = out.substr(expected.size());
    // The prefix "*INFO*: [h] " takes 12 characters and the line feed one, which leaves 1042 for
    // the text of 2000.
    EXPECT_EQ(last.size(), 1055u);
    EXPECT_EQ(last.rfind("*INFO*: [h] zzz", 0), 0u);
    EXPECT_EQ(last.back(), '\n');
}

} // namespace
