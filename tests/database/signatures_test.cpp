// Signature slots: entries added, found, read back, deleted by table part, and kept by a save.
#include <cstring>

#include "fixture.h"

namespace {

// Fills numbered signature slots of a work file with drawing key, area key and symbol entries,
// then looks them up the way a drawing would. An add call appends an entry and returns its number,
// counted from 1 within its kind. A find call takes the keys, or the object itself, and returns
// the number of the first entry that matches, or 0. The slots live in the work file `wf` of the
// fixture, so the expected numbers hold only if a slot is empty when its test begins.
class SignatureTest : public WorkFileTest {};

// Copying at most one character less than the field holds, into a struct that starts zeroed, keeps
// both strings terminated; a longer name or text is cut.
SignatureCondition textCondition(const char* name, const char* text) {
    SignatureCondition c{};
    c.kind = 5;
    std::strncpy(c.name, name, sizeof c.name - 1);
    std::strncpy(c.text, text, sizeof c.text - 1);
    return c;
}

TEST_F(SignatureTest, DrawingEntryReadsBackWithItsPattern) {
    const double pattern[] = {100, 50};
    int i = DBsignaturAddDrawingkeyEntry(wf, 2, 0, 32767, 10, 12, 0, 0xFF0000u, 35, 0, 7, 0, 0, 2, pattern, 0, 0, 0);
    EXPECT_EQ(i, 1);
    DrawingkeyEntry e{};
    double back[4] = {};
    // `room` goes in as the number of doubles `back` can take and comes back as the length of the
    // pattern, here 4 in and 2 out.
    int room = 4;
    ASSERT_EQ(DBsignaturReturnDrawingkeyEntry(wf, 2, 1, &e, &room, back), 0);
    EXPECT_EQ(e.dkyFrom, 10);
    EXPECT_EQ(e.dkyTo, 12);
    EXPECT_EQ(e.colour, 0xFF0000u);
    EXPECT_EQ(e.size, 35);
    EXPECT_EQ(e.symbol[0], 7);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(back[1], 50);
    // Number 2 lies past the only entry, and slot 100 on the next line is refused as well; both
    // give a nonzero result.
    EXPECT_NE(DBsignaturReturnDrawingkeyEntry(wf, 2, 2, &e, nullptr, nullptr), 0);
    EXPECT_NE(DBsignaturReturnDrawingkeyEntry(wf, 100, 1, &e, nullptr, nullptr), 0);
}

TEST_F(SignatureTest, FindTakesTheFirstMatchOfKeysAndDrawingKey) {
    DBsignaturAddDrawingkeyEntry(wf, 2, 5, 5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    DBsignaturAddDrawingkeyEntry(wf, 2, 0, 32767, 1, 100, 2, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    const int16_t five[] = {5}, six[] = {3, 6};
    // Both entries cover key 5 with drawing key 1, so the order of adding decides. With keys 3 and
    // 6 the first entry, which wants 5, drops out and the wide one answers. Drawing key 101 is
    // beyond its upper end of 100, and slot 3 has no entries.
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, five, 1, 1, 2), 1);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, six, 2, 1, 2), 2);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, six, 2, 101, 2), 0);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, six, 2, 1, 3), 0);
}

TEST_F(SignatureTest, ConditionsAreTestedOnTheObject) {
    DBPlan* p = plan(1, "P");
    const int16_t keys[] = {4};
    DBObject* house = DBaddObject(p, keys, 1);
    DBObject* shed = DBaddObject(p, keys, 1);
    // The length 9 counts the eight letters and the closing zero.
    DBaddInfo(house, "NUT", "Wohnhaus", 9, 1);
    DBaddInfo(shed, "NUT", "Schuppen", 9, 1);
    SignatureCondition c = textCondition("NUT", "Wohnhaus");
    DBsignaturAddAreakeyEntryEx(wf, 2, 0, 32767, 3, 3, 0, 0xFF0000u, 0, 0, 0, 0x80, 0, 0, 0, 0, nullptr, 0, 0, 0, &c);
    DBsignaturAddAreakeyEntry(wf, 2, 0, 32767, 3, 3, 0, 0x00FF00u, 0, 0, 0, 0x80, 0, 0, 0, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(DBsignaturFindAreakeyEntry(wf, house, 3, 2), 1);
    EXPECT_EQ(DBsignaturFindAreakeyEntry(wf, shed, 3, 2), 2);
    // Without the object no condition can hold.
    EXPECT_EQ(DBsignaturFindAreakeyEntry(wf, keys, 1, 3, 2), 2);
    // A further condition (modify 4) goes to the entry added last and must hold as well.
    SignatureCondition more = textCondition("ART", "x");
    // The result 2 is the number of the entry that took the condition. The house has no ART yet
    // still finds entry 1, so that one was left as it was; the shed falls through to 0 because
    // entry 2 now asks for an ART it lacks.
    EXPECT_EQ(DBsignaturAddAreakeyEntryEx(wf, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 1, 4, &more), 2);
    EXPECT_EQ(DBsignaturFindAreakeyEntry(wf, house, 3, 2), 1);
    EXPECT_EQ(DBsignaturFindAreakeyEntry(wf, shed, 3, 2), 0);
}

TEST_F(SignatureTest, FurtherKeyRangesRepeatTheEntryAndItsConditions) {
    SignatureCondition c = textCondition("NUT", "Wohnhaus");
    DBsignaturAddDrawingkeyEntryEx(wf, 1, 0, 0, 7, 7, 0, 1, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, &c);
    // Modify 2 stores the range 9 to 11 as an entry of its own, number 2. This call passes no
    // condition, so the one read back below comes from the entry before it.
    DBsignaturAddDrawingkeyEntry(wf, 1, 9, 11, 7, 7, 0, 1, 0, 0, 0, 0, 0, 0, nullptr, 0, 1, 2);
    DrawingkeyEntry e{};
    ASSERT_EQ(DBsignaturReturnDrawingkeyEntry(wf, 1, 2, &e, nullptr, nullptr), 0);
    EXPECT_EQ(e.keyFrom, 9);
    EXPECT_EQ(e.condition.kind, 5);
    EXPECT_STREQ(e.condition.name, "NUT");
}

TEST_F(SignatureTest, CopiedEntriesKeepEveryConditionAndTheTargetsNames) {
    DBPlan* p = plan(1, "P");
    const int16_t keys[] = {4};
    DBObject* both = DBaddObject(p, keys, 1);
    DBObject* one = DBaddObject(p, keys, 1);
    DBaddInfo(both, "NUT", "Wohnhaus", 9, 1);
    DBaddInfo(both, "ART", "x", 2, 1);
    DBaddInfo(one, "NUT", "Wohnhaus", 9, 1);
    SignatureCondition c = textCondition("NUT", "Wohnhaus"), more = textCondition("ART", "x");
    DBsignaturAddDrawingkeyEntryEx(wf, 3, 0, 32767, 1, 1, 0, 0xFF0000u, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, &c);
    // The zeros passed for ranges and colour do not overwrite the entry: it is still found under
    // drawing key 1 after the copy.
    DBsignaturAddDrawingkeyEntryEx(wf, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 1, 4, &more);
    const int16_t list[] = {9};
    DBsignaturAddSymbolEntry(wf, 3, 0, 32767, 5, 5, 0, 9, 1, list, 0, nullptr);
    DBsignaturSetTableName(wf, 2, "screen");
    // An area entry only the target has. Its count of 0 after the copy shows that the target's old
    // entries are replaced, not added to.
    DBsignaturAddAreakeyEntry(wf, 2, 0, 32767, 3, 3, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(DBsignaturCopyEntries(wf, 3, 2), 0);
    EXPECT_EQ(DBsignaturCountEntries(wf, 2, 1), 1);
    EXPECT_EQ(DBsignaturCountEntries(wf, 2, 2), 0);
    EXPECT_EQ(DBsignaturCountEntries(wf, 2, 3), 1);
    // The second condition came along: only the object that meets both is drawn by the entry.
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, both, 1, 2), 1);
    // This object meets the NUT condition but has no ART.
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, one, 1, 2), 0);
    char names[50];
    DBsignaturGetTableName(wf, 2, names);
    EXPECT_STREQ(names, "screen");
    EXPECT_NE(DBsignaturCopyEntries(wf, 3, 100), 0);
    // Hiding the entry (replacing it with its own values read back) keeps its second condition too.
    DrawingkeyEntry e{};
    ASSERT_EQ(DBsignaturReturnDrawingkeyEntry(wf, 2, 1, &e, nullptr, nullptr), 0);
    // `e` carries a single condition, so the second cannot come from the caller. Passing back the
    // same condition leaves the list of the replaced entry in place.
    DBsignaturAddDrawingkeyEntryEx(wf, 2, e.keyFrom, e.keyTo, e.dkyFrom, e.dkyTo, e.lineType, e.colour, e.size,
                                   e.style | 8, 0, 0, 0, 0, nullptr, 0, 1, 1, &e.condition);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, one, 1, 2), 0);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, both, 1, 2), 1);
    SignatureCondition other = textCondition("NUT", "Schuppen");
    DBsignaturAddDrawingkeyEntryEx(wf, 2, e.keyFrom, e.keyTo, e.dkyFrom, e.dkyTo, e.lineType, e.colour, e.size,
                                   e.style, 0, 0, 0, 0, nullptr, 0, 1, 1, &other);
    EXPECT_EQ(DBsignaturFindDrawingkeyEntry(wf, both, 1, 2), 0) << "another condition replaces them";
}

TEST_F(SignatureTest, DeletingATablePartKeepsTheOthersAndTheirParts) {
    DBsignaturSetTableName(wf, 1, "A");
    // An entry belongs to the part that is last in the table name when it is added: drawing key 1
    // to A, 2 to B, 3 to C.
    DBsignaturAddDrawingkeyEntry(wf, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    DBsignaturSetTableName(wf, 1, "A,B");
    DBsignaturAddDrawingkeyEntry(wf, 1, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    DBsignaturSetTableName(wf, 1, "A,B,C");
    DBsignaturAddDrawingkeyEntry(wf, 1, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    // The name is set to what shall remain before the part is deleted. Parts count from 0, so part
    // 1 is B, and two entries stay.
    DBsignaturSetTableName(wf, 1, "A,C");
    EXPECT_EQ(DBsignaturDeleteTablePart(wf, 1, 1), 0);
    ASSERT_EQ(DBsignaturCountEntries(wf, 1, 1), 2);
    // C is now part 1: deleting it leaves A alone.
    DBsignaturSetTableName(wf, 1, "A");
    DBsignaturDeleteTablePart(wf, 1, 1);
    DrawingkeyEntry e{};
    ASSERT_EQ(DBsignaturCountEntries(wf, 1, 1), 1);
    DBsignaturReturnDrawingkeyEntry(wf, 1, 1, &e, nullptr, nullptr);
    EXPECT_EQ(e.dkyFrom, 1);
    char name[8];
    EXPECT_EQ(DBsignaturGetTableName(wf, 1, nullptr), 1);
    DBsignaturGetTableName(wf, 1, name);
    EXPECT_STREQ(name, "A");
}

TEST_F(SignatureTest, SlotsByNameAndNumber) {
    int slot = -1;
    char name[] = "Druck";
    // Mode 8 gives a new name a slot, numbered 10 or higher here; mode 9 only looks a name up. The
    // address of the result travels as an integer, so the variable must be an `int` that is alive
    // during the call.
    ASSERT_EQ(DBsignaturReference(wf, 0, 8, name, reinterpret_cast<intptr_t>(&slot)), 0);
    EXPECT_GE(slot, 10);
    int again = -1;
    DBsignaturReference(wf, 0, 9, name, reinterpret_cast<intptr_t>(&again));
    EXPECT_EQ(again, slot);
    char four[] = "4";
    // A name made of digits is taken as the slot number itself.
    DBsignaturReference(wf, 0, 8, four, reinterpret_cast<intptr_t>(&again));
    EXPECT_EQ(again, 4);
    char unknown[] = "Nirgends";
    EXPECT_NE(DBsignaturReference(wf, 0, 9, unknown, reinterpret_cast<intptr_t>(&again)), 0);
    // The variable held 4 before, so a failed lookup does write 0 to it.
    EXPECT_EQ(again, 0);
}

TEST_F(SignatureTest, SymbolEntriesReplaceSymbols) {
    const int16_t list[] = {44};
    EXPECT_EQ(DBsignaturAddSymbolEntry(wf, 2, 0, 32767, 10, 20, 0, 44, 1, list, 0, nullptr), 1);
    const int16_t keys[] = {1};
    // 15 lies within 10 to 20, while 21 at the end is just outside.
    int i = DBsignaturFindSymbolEntry(wf, keys, 1, 15, 2);
    ASSERT_EQ(i, 1);
    SymbolEntry e{};
    ASSERT_EQ(DBsignaturReturnSymbolEntry(wf, 2, i, &e), 0);
    EXPECT_EQ(e.target, 44);
    EXPECT_EQ(DBsignaturFindSymbolEntry(wf, keys, 1, 21, 2), 0);
}

TEST_F(SignatureTest, SlotsAreSavedWithTheWorkFile) {
    const double pattern[] = {100, 30, 30, 30};
    SignatureCondition c = textCondition("NUT", "Wohnhaus");
    DBsignaturSetTableName(wf, 3, "kataster");
    DBsignaturAddDrawingkeyEntry(wf, 3, 0, 32767, 5, 5, 0, 0x102030u, 18, 0, 0, 0, 0, 4, pattern, 0, 0, 0);
    DBsignaturAddAreakeyEntryEx(wf, 3, 0, 32767, 3, 3, 0, 0xFF0000u, 0, 1, 45, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, &c);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    char name[32];
    DBsignaturGetTableName(wf, 3, name);
    EXPECT_STREQ(name, "kataster");
    DrawingkeyEntry d{};
    double back[8];
    int room = 8;
    // Each kind is numbered separately, so the drawing entry and the area entry of slot 3 are both
    // number 1 after loading.
    ASSERT_EQ(DBsignaturReturnDrawingkeyEntry(wf, 3, 1, &d, &room, back), 0);
    EXPECT_EQ(d.colour, 0x102030u);
    EXPECT_EQ(room, 4);
    AreakeyEntry a{};
    ASSERT_EQ(DBsignaturReturnAreakeyEntry(wf, 3, 1, &a, nullptr, nullptr), 0);
    EXPECT_EQ(a.hatch2, 45);
    EXPECT_STREQ(a.condition.text, "Wohnhaus");
}

} // namespace
