// SelectDB over a small work file: values of the selection, of all selectable objects, of one object and of
// the open element; the key filter, sorting, conditions and selection modes; sets navigated with "->".
#include <string>
#include <vector>

#include "query_fixture.h"

using namespace plans_session;

namespace {

using SelectDB = QueryWorkFile;

// SelectDB without a FROM clause reads the current selection, so the two selected objects answer
// and objects[2] leaves no line.
TEST_F(SelectDB, SelectionGivesOneLinePerObject) {
    select({0, 1});
    std::string lines = runText("SelectDB $object.pointer,$object.plan\n");
    std::string first = "\"" + ref(objects[0]) + "\" \"Netzplan\"", second = "\"" + ref(objects[1]) + "\" \"Netzplan\"";
    // Both orders are accepted, because the test does not rely on the order in which the selection
    // hands out its objects.
    EXPECT_TRUE(lines == first + "\n" + second || lines == second + "\n" + first) << lines;
    // The suffix ":long" turns the pointer from the reference form into the plain address as a
    // decimal number, still in quotes.
    EXPECT_EQ(runText("SelectDB $object.pointer:long FROM " + ref(objects[2]) + "\n"),
              "\"" + std::to_string(reinterpret_cast<std::uintptr_t>(objects[2])) + "\"");
}

TEST_F(SelectDB, ValueFormsOfOneObject) {
    // Runs a list of expressions on one object, named by its reference, so the results do not
    // depend on the selection.
    auto of = [&](int i, const std::string& e) {
        return runText("SelectDB " + e + " FROM " + ref(objects[static_cast<std::size_t>(i)]) + "\n");
    };
    select({0});
    EXPECT_EQ(of(0, "$object.selected"), "\"1\"");
    EXPECT_EQ(of(1, "$object.selected"), "\"0\"");
    // A text expression without a number reads the first text, so $text.x gives 10.50 just as
    // number 1 would, and $text.2.x gives 11.00. An empty number between two dots names no text
    // and yields an empty value.
    EXPECT_EQ(of(0, "$text.x,$text.2.x,$text.1.text,$text.dky,$text..x"), "\"10.50\" \"11.00\" \"erste\" \"3\" \"\"");
    // Points count from 1: "last" is the third point (30, 40), y.3 is its 40.00, and number 0
    // yields an empty value. The y values 0, 20 and 40 have their centre at 20.00.
    EXPECT_EQ(of(1, "$string.1.x.last,$string.1.y.3,$string.1.numPoints,$string.1.x.0,$string.1.center.y"),
              "\"30.00\" \"40.00\" \"3\" \"\" \"20.00\"");
    EXPECT_EQ(of(2, "$object.keys,$object.keylist,$object.key.2,$object.key.3"), "\"30/5\" \"30 5\" \"5\" \"\"");
    EXPECT_EQ(of(0, "$object.numTexts,$object.numAttribs,$object.number"), "\"2\" \"2\" \"1\"");
    // A known attribute with an unknown part prints nothing at all, not even quotes, which is why
    // two blanks stand between "7" and "b". A missing attribute, as in the next check, still
    // prints an empty pair of quotes.
    EXPECT_EQ(of(0, "$attrib.1.name,$attrib.2.wert,$attrib.1.other,Name"), "\"Name\" \"7\"  \"b\"");
    EXPECT_EQ(of(0, "$object.attribut.Wert,Fehlt"), "\"7\" \"\"");
    // Without quotes a missing value leaves nothing; an object none of whose values exist leaves no line.
    EXPECT_EQ(runText("SelectDB Fehlt,Name,Fehlt FROM " + ref(objects[1]) + " /NOQUOTE\n"), " a ");
    EXPECT_EQ(of(1, "Fehlt,$text.1.x"), "");
}

TEST_F(SelectDB, KeyFilterSortAndCondition) {
    // The comma joins keys and ranges: 10 matches the first object, 20-29 takes in 25, and 30
    // falls outside. Without SORT BY the lines come in the order in which the objects were
    // created, b before a.
    EXPECT_EQ(runText("SelectDB Name FROM ALL 10,20-29\n"), "\"b\"\n\"a\"");
    // The semicolon is no second comma: here just the object with key 25 answers.
    EXPECT_EQ(runText("SelectDB Name FROM ALL 10;25\n"), "\"a\"");
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" SORT BY Name\n"), "\"a\"\n\"b\"\n\"c\"");
    // Conditions are quoted so that the calls in them run per object, not once when the line is read.
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" WHERE \"m_gt($Wert 5)\"\n"), "\"b\"");
    // Inside a condition one "$" is put before the name used in the value list. Wert becomes
    // $Wert, and $object.key.1, which already begins with a dollar sign, needs two.
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" WHERE \"m_eq($$object.key.1 30)\"\n"), "\"c\"");
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" WHERE \"m_not(m_eq($Name a))\"\n"), "\"b\"\n\"c\"");
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" WHERE 0\n"), "");
    EXPECT_EQ(runText("SelectDB Name FROM ALL \"\" WHERE 1\n"), "\"b\"\n\"a\"\n\"c\"");
}

TEST_F(SelectDB, SelectionModes) {
    // The four calls build on each other, so their order matters. From {0}, toggling keys 25 and
    // 30 gives {0, 1, 2}, toggling 25 again gives {0, 2}, /SELECT_NEW with 10-25 replaces that by
    // {0, 1}, and /SELECT_NOT with key 10 leaves {1}.
    select({0});
    EXPECT_EQ(runText("SelectDB Name FROM ALL 25,30 /SELECT_XOR\n"), "");
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runText("SelectDB Name FROM ALL 25 /SELECT_XOR\n"), "");
    EXPECT_EQ(selected(), (std::vector<int>{0, 2}));
    EXPECT_EQ(runText("SelectDB Name FROM ALL 10-25 /SELECT_NEW\n"), "");
    EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
    EXPECT_EQ(runText("SelectDB Name FROM 10 /SELECT_NOT\n"), "");
    EXPECT_EQ(selected(), (std::vector<int>{1}));
}

TEST_F(SelectDB, OpenItemsAndHelp) {
    // With no open object SelectDB still returns 0, while getObj further down returns 1 in the
    // same state.
    EXPECT_EQ(run("SelectDB Name FROM OPEN_OBJECT\n"), 0);
    DBsetOpenObject(ctx, objects[1]);
    EXPECT_EQ(runText("SelectDB Name FROM OPEN_OBJECT\n"), "\"a\"");
    EXPECT_EQ(run("getObj Name\n"), 0);
    EXPECT_EQ(Output::take(), "a\n");
    // An open object is not enough for getPnt, which fails here because no point has been opened.
    EXPECT_EQ(run("getPnt $x\n"), 1);
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("getObj Name\n"), 1);
    EXPECT_EQ(run("SelectDB\n"), 0);
    EXPECT_NE(Output::take().find("SelectDB"), std::string::npos);
}

TEST_F(SelectDB, SetsAreFollowedByArrows) {
    DBSet* set = DBaddSet(objects[0], "Leitung", 0);
    ASSERT_NE(set, nullptr);
    // objects[0] holds the set and objects[2] is its member, so the arrows below can be followed
    // from both ends.
    ASSERT_NE(DBaddMemberElement(objects[2], set, 0, 0), nullptr);
    auto of = [&](int i, const std::string& e) {
        return runText("SelectDB " + e + " FROM " + ref(objects[static_cast<std::size_t>(i)]) + "\n");
    };
    // From the holder the set's name leads to the member, whose Name is c. From the member,
    // $member.1 leads back to the holder, whose Name is b.
    EXPECT_EQ(of(0, "Leitung->Name,$set.1.name"), "\"c\" \"Leitung\"");
    EXPECT_EQ(of(2, "$member.1->Name,$member.1.name"), "\"b\" \"Leitung\"");
    // An arrow through an unknown set gives an empty value and does not stop the values after it.
    EXPECT_EQ(of(0, "Fehlt->Name,Name"), "\"\" \"b\"");
}

} // namespace
