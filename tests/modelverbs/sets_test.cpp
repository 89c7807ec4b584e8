// Sets of objects: AddSet from lists and from digitised objects, DeleteSet, AddMember and AddMaster on the
// open set, and the refusals when the open items are not what the commands need.
#include <string>

#include "query_fixture.h"

using namespace plans_session;

namespace {

using Sets = QueryWorkFile;

// Returns a copy of the figures as they stand now, so the tests call it again after each command
// that changes the set.
SetSettings settingsOf(DBSet* s) {
    SetSettings ss{};
    DBreturnSetSettings(s, &ss, 1);
    return ss;
}

int setCount(DBObject* o) {
    int n = 0;
    for (DBSet* s = DBfirstSetElementOfObject(o); s; s = DBnextSetElementOfObject(s))
        ++n;
    return n;
}

TEST_F(Sets, MemberListOnTheOpenObject) {
    DBsetOpenObject(ctx, objects[0]);
    // Of the six entries three become members: objects 1 and 2 and the id with sixteen hex digits.
    // objects[0] is the open object that holds the set and is refused with a message, and the ids
    // with fifteen and seventeen digits are dropped.
    std::string line = "AddSet Leitung MEMBER/" + ref(objects[1]) + "," + ref(objects[2]) + "," + ref(objects[0]) +
                       ",ID0000000a0000000b,ID0000000a0000000,ID0000000a0000000bc\n";
    ASSERT_EQ(run(line), 0);
    EXPECT_NE(Output::take().find("eigenes Mitglied"), std::string::npos);
    DBSet* set = DBfindSetElementByName(objects[0], "Leitung");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(settingsOf(set).memberCount, 3);
    // The same name again adds to the set.
    ASSERT_EQ(run("AddSet Leitung MEMBER/ID000000010000000c\n"), 0);
    // One set with four members shows that the second AddSet found the existing set and did not
    // create another of the same name.
    EXPECT_EQ(setCount(objects[0]), 1);
    EXPECT_EQ(settingsOf(set).memberCount, 4);
    // The arrow gives one value although the set has four members: the Name of objects[1], which
    // was added first.
    EXPECT_EQ(runText("SelectDB Leitung->Name FROM " + ref(objects[0]) + "\n"), "\"a\"");
    // A member by its id is disconnected; an unknown set changes nothing; the set is deleted.
    ASSERT_EQ(run("DeleteSet Leitung MEMBER/000000010000000c\n"), 0);
    EXPECT_EQ(settingsOf(set).memberCount, 3);
    // Deleting an unknown set is no error, so the count of sets has to show that nothing was
    // removed.
    EXPECT_EQ(run("DeleteSet Keine\n"), 0);
    EXPECT_EQ(setCount(objects[0]), 1);
    ASSERT_EQ(run("DeleteSet Leitung ID/" + ref(objects[0]) + "\n"), 0);
    EXPECT_EQ(setCount(objects[0]), 0);
    DBsetOpenObject(ctx, nullptr);
}

TEST_F(Sets, NamesAreCleanedAndMastersComeFromTheReference) {
    // The blank and the exclamation mark are dropped from the name, which leaves Leitung. MASTER/
    // names the object that gets the set, so no open object is needed here.
    std::string line = "AddSet \"Lei tung!\" MASTER/" + ref(objects[2]) + " MEMBER/" + ref(objects[1]) + "\n";
    ASSERT_EQ(run(line), 0);
    EXPECT_NE(Output::take().find("Leitung"), std::string::npos);
    DBSet* set = DBfindSetElementByName(objects[2], "Leitung");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(settingsOf(set).memberCount, 1);
    EXPECT_EQ(run("AddSet\n"), 476);
    EXPECT_EQ(run("AddSet Leer MEMBER/" + ref(objects[1]) + "\n"), 1); // no master, no open object
}

TEST_F(Sets, AddMemberNeedsTheOpenSet) {
    DBSet* set = DBaddSet(objects[0], "Leitung", 0);
    DBsetOpenObject(ctx, objects[1]);
    // The open element is a string and not a set. AddMember then returns 0 all the same, so the
    // unchanged member count is the real check.
    DBsetOpenElement(ctx, DBfirstStringElementOfObject(objects[1]));
    EXPECT_EQ(run("AddMember PTR/" + ref(objects[2]) + "\n"), 0);
    EXPECT_EQ(settingsOf(set).memberCount, 0);
    DBsetOpenObject(ctx, objects[0]);
    DBsetOpenElement(ctx, set);
    Output::take();
    ASSERT_EQ(run("AddMember PTR/" + ref(objects[2]) + "\n"), 0);
    EXPECT_NE(Output::take().find(ref(objects[2])), std::string::npos);
    // The object that holds the set is not part of masterCount: after objects[1] is added as a
    // master the count is 1, not 2.
    ASSERT_EQ(run("AddMaster PTR/" + ref(objects[1]) + "\n"), 0);
    SetSettings ss = settingsOf(set);
    EXPECT_EQ(ss.memberCount, 1);
    EXPECT_EQ(ss.masterCount, 1);
    EXPECT_EQ(run("ShowSetMembers Leitung\n"), 0);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
}

TEST_F(Sets, DigitisedMasterAndMembers) {
    // The fixture gives objects[2] no points, so it gets one here that can be digitised, far from
    // the points of objects[1].
    DBString* s = DBaddString(objects[2], 2, 1, 1);
    const double xyz[3] = {500, 500, 0};
    DBPoint* p2 = DBaddPointExisting(s, xyz, 0, 0, 0, 2);
    DBPoint* p1 = DBfirstPointOfString(DBfirstStringElementOfObject(objects[1]));
    // The first point picks the object that gets the set, and the points after it pick members.
    // The third entry names the first object again to provoke the refusal.
    std::string input = "#" + ref(p1) + "\n#" + ref(p2) + "\n#" + ref(p1) + "\n";
    // Leftover input is cleared first so that AddSet reads these three lines as its answers. They
    // must be in place before the command starts, and the input is emptied again at the end.
    IOpopAllInput(DBgetIOpipes(ctx));
    IOpushInputToCMD(DBgetIOpipes(ctx), IOstringToCmd(input.c_str()));
    ASSERT_EQ(run("AddSet Leitung\n"), 0) << Output::take();
    DBSet* set = DBfindSetElementByName(objects[1], "Leitung");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(settingsOf(set).memberCount, 1); // the master itself is refused as a member
    IOpopAllInput(DBgetIOpipes(ctx));
}

} // namespace
