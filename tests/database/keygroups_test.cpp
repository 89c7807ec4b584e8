// Key-range selection of one segment by a list of ranges: every mode, reversed pairs, other segments and
// deleted objects left out, malformed lists refused.
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// Selects objects of one segment by key ranges, alone or together with the state of their classes,
// and compares each object's selection after the calls. The selection one call leaves is where the
// next one starts, so the order of the calls is part of the expected values. A range list begins
// with the count of the numbers after it, two for each range, with both ends included.
TEST_F(WorkFileTest, SegmentSelectionByKeyRangeLists) {
    DBPlan* p = plan(4, "P");
    DBmodifySegmentSelectability(p, 1);
    std::vector<DBObject*> o;
    for (int16_t k : {5, 20, 50, 300})
        o.push_back(DBaddObject(p, &k, 1));
    // Both further objects have key 5, which lies in the range 0 to 10, so only the other segment
    // and the deletion keep them out.
    int16_t k5 = 5;
    DBObject* other = DBaddObject(plan(6, "Q"), &k5, 1);
    DBObject* gone = DBaddObject(p, &k5, 1);
    DBdeleteObject(gone);
    DBSegment* s4 = DBsegmentFromID(wf, 4);

    const int16_t lowAndHigh[] = {4, 0, 10, 400, 250}; // the second pair reversed
    const int16_t middle[] = {2, 15, 60};
    const int16_t single[] = {2, 50, 50};
    const int16_t empty[] = {0};
    // With keys 5, 20, 50 and 300, lowAndHigh matches 5 and 300, middle 20 and 50. NEW selects the
    // first pair, IOR adds the second, AND leaves only the second, XOR switches 5 and 300 on again
    // and NOT takes 50 out. An empty list changes nothing under IOR but clears the selection under
    // NEW.
    struct Case {
        int mode;
        const int16_t* ranges;
        std::vector<bool> want; // selection state of o[0..3] afterwards
    } cases[] = {
        {SEL_NEW, lowAndHigh, {true, false, false, true}}, {SEL_IOR, middle, {true, true, true, true}},
        {SEL_AND, middle, {false, true, true, false}},     {SEL_XOR, lowAndHigh, {true, true, true, true}},
        {SEL_NOT, single, {true, true, false, true}},      {SEL_IOR, empty, {true, true, false, true}},
        {SEL_IOR, nullptr, {true, true, false, true}},     {SEL_NEW, empty, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(DBselectSegmentObjectsByKeygroups(s4, c.mode, c.ranges), 0) << c.mode;
        for (std::size_t i = 0; i < o.size(); ++i)
            EXPECT_EQ(DBobjectIsSelected(o[i]) != 0, c.want[i]) << c.mode << ' ' << i;
        EXPECT_FALSE(DBobjectIsSelected(other));
        EXPECT_FALSE(DBobjectIsSelected(gone));
    }

    // Three numbers leave a range without its upper end, and a negative count is no length at all;
    // both are refused.
    const int16_t odd[] = {3, 1, 2, 3};
    const int16_t negative[] = {-2, 1, 2};
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW, odd), ERR_ARGUMENTS);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW, negative), ERR_ARGUMENTS);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(nullptr, SEL_NEW, lowAndHigh), ERR_NO_SEGMENT);
    int junk = 0;
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(reinterpret_cast<DBSegment*>(&junk), SEL_NEW, lowAndHigh),
              ERR_NO_SEGMENT);
}

// The class-state forms: only objects whose class has selection flag 1 (or the asked flag) on.
TEST_F(WorkFileTest, SegmentSelectionByClassState) {
    DBPlan* classes = plan(SEG_CLASSES, "Klassen");
    int16_t kabel = 20, rohr = 50;
    DBObject* clsKabel = DBaddObject(classes, &kabel, 1);
    DBObject* clsRohr = DBaddObject(classes, &rohr, 1);
    DBPlan* p = plan(4, "P");
    DBmodifySegmentSelectability(p, 1);
    // No class has key 7, so this object has no class state that could let it in.
    int16_t none = 7;
    DBObject* k = DBaddObject(p, &kabel, 1);
    DBObject* r = DBaddObject(p, &rohr, 1);
    DBObject* n = DBaddObject(p, &none, 1);
    DBObject* elsewhere = DBaddObject(plan(6, "Q"), &kabel, 1);
    DBSegment* s4 = DBsegmentFromID(wf, 4);
    ASSERT_EQ(DBclassObjectOfObject(k), clsKabel);
    auto state = [&] {
        return std::string(DBobjectIsSelected(k) ? "K" : "-") + (DBobjectIsSelected(r) ? "R" : "-") +
               (DBobjectIsSelected(n) ? "N" : "-") + (DBobjectIsSelected(elsewhere) ? "E" : "-");
    };
    // Covers every key from 0 up to the int16_t maximum, so the class state alone decides.
    const int16_t all[] = {2, 0, 32767};
    // No class state on: nothing.
    ASSERT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW | SEL_WITH_CLASS_STATE, all), 0);
    EXPECT_EQ(state(), "----");
    ASSERT_EQ(DBselectSegmentByClassState(s4, 1, 0), 0);
    EXPECT_EQ(state(), "----");
    EXPECT_EQ(DBselectSetClassState(wf, 0, clsKabel, 1, 1, 0), 0);
    EXPECT_EQ(DBselectSetClassState(wf, 0, clsRohr, 2, 1, 0), 0);
    ASSERT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW | SEL_WITH_CLASS_STATE, all), 0);
    EXPECT_EQ(state(), "K---") << "Rohr's flag 2 is not flag 1";
    const int16_t rohrOnly[] = {2, 50, 60};
    // Key 50 lies in the range, but Rohr's flag 1 is off; range and flag must both hold, so
    // nothing is added.
    ASSERT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_IOR | SEL_WITH_CLASS_STATE, rohrOnly), 0);
    EXPECT_EQ(state(), "K---");
    ASSERT_EQ(DBselectSegmentByClassState(s4, 2, 0), 0);
    EXPECT_EQ(state(), "KR--") << "adds, keeps what was selected";
    // Clears the objects' selection but not the class states, which is why the next call finds K
    // again.
    DBdeselectAll(wf);
    ASSERT_EQ(DBselectSegmentByClassState(s4, 1, 0), 0);
    EXPECT_EQ(state(), "K---");
    DBmodifySegmentSelectability(p, 0);
    DBdeselectAll(wf);
    ASSERT_EQ(DBselectSegmentByClassState(s4, 1, 0), 0);
    EXPECT_EQ(state(), "----") << "plans that are not selectable are left out";
    EXPECT_EQ(DBselectSegmentByClassState(nullptr, 1, 0), ERR_NO_SEGMENT);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, 16 | SEL_NEW, all), ERR_ARGUMENTS);
}

} // namespace
