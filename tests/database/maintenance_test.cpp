// Maintenance operations of the work file.
#include <cstring>
#include <set>

#include "fixture.h"

namespace {

TEST_F(WorkFileTest, UuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        char text[37];
        unsigned char bytes[16];
        ASSERT_EQ(DBnewUUID(wf, text, bytes), 0);
        ASSERT_EQ(std::strlen(text), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(bytes[6] >> 4, 4);
        EXPECT_EQ(bytes[8] & 0xC0, 0x80);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(DBnewUUID(wf, nullptr, nullptr), 0);
}

TEST_F(WorkFileTest, ClearWorkspaceKeepsWhatItMust) {
    struct Case {
        int all;
        std::vector<int> kept;
    } cases[] = {
        {0, {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_EVENTS, SEG_VARIABLES}},
        {1, {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_VARIABLES}},
    };
    for (const Case& c : cases) {
        for (int n :
             {1, 150, 64998, int(SEG_CLASSES), int(SEG_WINDOW_MENUS), int(SEG_EVENTS), int(SEG_VARIABLES)})
            plan(n, "P");
        EXPECT_NE(SYSclearWorkspace(wf, c.all), 0);
        std::vector<int> left;
        for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
            left.push_back(DBidFromSegment(s));
        EXPECT_EQ(left, c.kept) << "all " << c.all;
    }
}

TEST_F(WorkFileTest, LoadingMarkTextScaleReindexAndSegmentSelection) {
    EXPECT_EQ(DBsetLoadingStatus(wf, 1), 0);
    EXPECT_EQ(DBsetLoadingStatus(wf, 0), 1);
    DBPlan* p = plan(4, "P"); // scale 500
    DBmodifySegmentSelectability(p, 1);
    int16_t k1 = 5, k2 = 50;
    DBObject* a = DBaddObject(p, &k1, 1);
    DBObject* b = DBaddObject(p, &k2, 1);
    DBObject* other = DBaddObject(plan(6, "Q"), &k1, 1);
    EXPECT_EQ(DBgetTextScale(a), 500);
    EXPECT_EQ(DBgetTextScale(wf), 1.0);
    DBsetOpenPlan(wf, p);
    EXPECT_EQ(DBgetTextScale(wf), 500);
    ObjectSettings os{};
    DBreturnObjectSettings(b, &os);
    ASSERT_EQ(DBreIndex(wf), 0);
    EXPECT_EQ(DBfindID(wf, os.idSecond, os.idFirst), b);
    DBSegment* s4 = DBsegmentFromID(wf, 4);
    DBselectSegmentObjectsByKeygroup(s4, SEL_NEW, 0, 10);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    EXPECT_TRUE(DBobjectIsSelected(a));
    EXPECT_FALSE(DBobjectIsSelected(other));
    DBselectSegmentObjectsByKeygroup(s4, SEL_IOR, 0, 32767);
    EXPECT_EQ(DBcountSelectedObjects(wf), 2);
    DBselectSegmentObjectsByKeygroup(s4, SEL_AND, 40, 60);
    EXPECT_EQ(DBfirstObjectOfSelectionList(wf), b);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    EXPECT_EQ(DBdumpRoot(wf, 3), 0);
}

} // namespace
