// Key-range selection of one segment by a list of ranges: every mode, reversed pairs, other segments and
// deleted objects left out, malformed lists refused.
#include <vector>

#include "fixture.h"

namespace {

TEST_F(WorkFileTest, SegmentSelectionByKeyRangeLists) {
    DBPlan* p = plan(4, "P");
    DBmodifySegmentSelectability(p, 1);
    std::vector<DBObject*> o;
    for (int16_t k : {5, 20, 50, 300})
        o.push_back(DBaddObject(p, &k, 1));
    int16_t k5 = 5;
    DBObject* other = DBaddObject(plan(6, "Q"), &k5, 1);
    DBObject* gone = DBaddObject(p, &k5, 1);
    DBdeleteObject(gone);
    DBSegment* s4 = DBsegmentFromID(wf, 4);

    const int16_t lowAndHigh[] = {4, 0, 10, 400, 250}; // the second pair reversed
    const int16_t middle[] = {2, 15, 60};
    const int16_t single[] = {2, 50, 50};
    const int16_t empty[] = {0};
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

    const int16_t odd[] = {3, 1, 2, 3};
    const int16_t negative[] = {-2, 1, 2};
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW, odd), ERR_ARGUMENTS);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW, negative), ERR_ARGUMENTS);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(s4, SEL_NEW | 8, lowAndHigh), ERR_ARGUMENTS);
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(nullptr, SEL_NEW, lowAndHigh), ERR_NO_SEGMENT);
    int junk = 0;
    EXPECT_EQ(DBselectSegmentObjectsByKeygroups(reinterpret_cast<DBSegment*>(&junk), SEL_NEW, lowAndHigh),
              ERR_NO_SEGMENT);
}

} // namespace
