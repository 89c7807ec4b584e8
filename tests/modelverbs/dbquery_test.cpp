// DBquery over a small work file: values of the selection, of text elements filtered by display key, of all
// objects with key ranges, of the open item and of objects named by INSIDE; conditions, DISTINCT, the value of
// a set step that finds nothing, and malformed queries.
#include <string>

#include "query_fixture.h"

using namespace plans_session;

namespace {

using DBquery = QueryWorkFile;

// One line a record and a blank between values. Object c has no Wert, so its record keeps the
// blank and ends with an empty value: "c ".
TEST_F(DBquery, ValuesAloneGiveOneRecordPerSelectedObject) {
    select({0, 2});
    EXPECT_EQ(runText("DBquery Name\n"), "\"b\"\n\"c\"");
    EXPECT_EQ(runText("DBquery Name,Wert /NOQUOTE\n"), "b 7\nc ");
}

TEST_F(DBquery, TextsOfTheSelectionByDisplayKey) {
    // The third text gets display key 4, while the fixture's two have 3, so the filters below can
    // tell them apart.
    DBaddText(objects[2], 5, 1, 1, 0, 0, 0, 4, 1, 2, 0, "dritte", nullptr, 0, 0);
    select({0, 2});
    EXPECT_EQ(runText("DBquery $text FROM TEXT\n"), "\"erste\"\n\"zweite\"\n\"dritte\"");
    EXPECT_EQ(runText("DBquery $text FROM TEXT DKY 3\n"), "\"erste\"\n\"zweite\"");
    EXPECT_EQ(runText("DBquery $text FROM TEXT DKY 4-9\n"), "\"dritte\"");
    EXPECT_EQ(runText("DBquery $text FROM TEXT SYM 1\n"), "");
}

TEST_F(DBquery, AllObjectsWithKeyRangesAndConditions) {
    EXPECT_EQ(runText("DBquery Name FROM ALL OBJECT KEY 20-40\n"), "\"a\"\n\"c\"");
    // The first hyphen is a sign and the second makes the range: keys -5 to 4, then the single key
    // 10, which is that of b.
    EXPECT_EQ(runText("DBquery Name FROM ALL OBJECT KEY -5-4,10\n"), "\"b\"");
    EXPECT_EQ(runText("DBquery Name FROM ALL OBJECT QTX Wert IS NULL\n"), "\"a\"\n\"c\"");
    // Several QTX conditions must all hold.
    EXPECT_EQ(runText("DBquery Name FROM ALL OBJECT QTX Wert GE 7 QTX Name EQ b\n"), "\"b\"");
    EXPECT_EQ(runText("DBquery Name FROM ALL OBJECT QTX Name LIKE \"[ab]\"\n"), "\"b\"\n\"a\"");
    // The fixture's objects are in segment 1 and come in their stored order b, a, c, not sorted by
    // name.
    EXPECT_EQ(runText("DBquery Name FROM USERDB OBJECT SEGMENT 1\n"), "\"b\"\n\"a\"\n\"c\"");
    EXPECT_EQ(runText("DBquery Name FROM USERDB OBJECT SEGMENT 2-9\n"), "");
    EXPECT_EQ(runText("DBquery $name FROM ALL PLAN\n"), "\"Netzplan\"");
}

// A value in single quotes is the same text for every item: the plan searches count the plans with it.
TEST_F(DBquery, AQuotedConstantStandsForEveryItem) {
    EXPECT_EQ(runText("DBquery '1' FROM ALL OBJECT /NOQ\n"), "1\n1\n1");
    EXPECT_EQ(runText("DBquery Name,'x' FROM ALL OBJECT KEY 20-40\n"), "\"a\" \"x\"\n\"c\" \"x\"");
    // The constant gives one 1 for each plan, and m_add sums them to the number of plans, here 1.
    EXPECT_EQ(runText("m_add(DBquery( '1' from all plan /NOQ))\n"), "#1");
    EXPECT_EQ(runText("DBquery ' FROM ALL PLAN\n"), "\"\"");
}

TEST_F(DBquery, DistinctDropsEqualRecords) {
    EXPECT_EQ(runText("DBquery $dky FROM ALL TEXT\n"), "\"3\"\n\"3\"");
    EXPECT_EQ(runText("DBquery $dky FROM ALL TEXT /DISTINCT\n"), "\"3\"");
}

TEST_F(DBquery, InsideAndOpenItems) {
    // INSIDE takes several references in a row. The string of the second object adds nothing to a
    // query for texts.
    std::string inside = "DBquery $text FROM TEXT INSIDE " + ref(objects[0]) + " " + ref(objects[1]) + "\n";
    EXPECT_EQ(runText(inside), "\"erste\"\n\"zweite\"");
    EXPECT_EQ(runText("DBquery $x FROM STRING POINT INSIDE " + ref(objects[1]) + "\n"), "\"0\"\n\"10\"\n\"30\"");
    DBsetOpenObject(ctx, objects[0]);
    EXPECT_EQ(runText("DBquery Name FROM OPEN OBJECT\n"), "\"b\"");
    DBsetOpenElement(ctx, DBfirstTextElementOfObject(objects[0]));
    // The open element is a text, so a query for an open symbol finds nothing. That is a valid
    // query with result 0, unlike the malformed ones below.
    EXPECT_EQ(run("DBquery $text FROM OPEN SYMBOL\n"), 0);
    EXPECT_EQ(runText("DBquery $text FROM OPEN FTEXT\n"), "\"erste\"");
    // A reference directly after FROM makes the object itself the source, whether or not it is
    // selected or open.
    EXPECT_EQ(runText("DBquery Name FROM " + ref(objects[1]) + "\n"), "\"a\"");
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
}

TEST_F(DBquery, SetStepWithoutMemberGivesAnEmptyValue) {
    ASSERT_NE(DBaddSet(objects[0], "Leer", 0), nullptr);
    DBSet* full = DBaddSet(objects[1], "Voll", 0);
    DBaddMemberElement(objects[2], full, 0, 0);
    select({0, 1});
    // The first object has Leer without members and no Voll; the second has no Leer, and its Voll
    // leads to c. An empty set and a missing one both give "", so each record keeps its three
    // columns.
    EXPECT_EQ(runText("DBquery Leer->Name,Voll->Name,Name\n"), "\"\" \"\" \"b\"\n\"\" \"c\" \"a\"");
}

// `name` becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores. `line` comes without the newline, which the test adds.
struct Malformed {
    const char* name;
    const char* line;
};
class DBqueryMalformed : public QueryWorkFile, public ::testing::WithParamInterface<Malformed> {};

TEST_P(DBqueryMalformed, GivesTheMalformedResult) {
    EXPECT_EQ(run(std::string(GetParam().line) + "\n"), 0xFFFF);
}

// The lines break at different places: after FROM, after the source, at the kind, at the
// reference, after INSIDE, and in the operator or the operand of a condition.
INSTANTIATE_TEST_SUITE_P(Queries, DBqueryMalformed,
                         ::testing::Values(Malformed{"from_last", "DBquery Name FROM"},
                                           Malformed{"source_last", "DBquery Name FROM ALL"},
                                           Malformed{"unknown_kind", "DBquery Name FROM ALL THINGS"},
                                           Malformed{"dead_handle", "DBquery Name FROM PTR_0"},
                                           Malformed{"inside_without_handle", "DBquery Name FROM TEXT INSIDE 3"},
                                           Malformed{"unknown_operator", "DBquery Name FROM OBJECT QTX a XX 5"},
                                           Malformed{"is_not_null", "DBquery Name FROM OBJECT QTX a IS 5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBquery, HelpAndNothingFound) {
    EXPECT_EQ(run("DBquery\n"), 0);
    EXPECT_NE(Output::take().find("DBquery"), std::string::npos);
    select({0});
    // Without FROM the word OBJECT gives an empty result even though an object is selected, and
    // not the malformed result 0xFFFF.
    EXPECT_EQ(runText("DBquery Name OBJECT\n"), "");
}

} // namespace
