// Temporary display items of scripts, read back from the display objects of the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {

// The newest display object and its first element.
DBObject* lastDisplayObject() {
    // The lookup yields null when the segment, the plan or an object in it is missing, so a test
    // has to check the result before it reads elements.
    DBSegment* seg = DBsegmentFromID(root(), 65535);
    if (!seg) return nullptr;
    DBPlan* plan = DBplanOfSegmentByName(seg, "$Display");
    DBObject* last = nullptr;
    // Objects are walked to the end of the plan because the tests take the last one as the item
    // just drawn. A missing plan starts the loop at null and leaves the result null.
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) last = o;
    return last;
}

TEST(TempDisplay, MarkersAndLines) {
    EXPECT_EQ(call("db_tempMarker 7 10 20"), "#0");
    DBObject* o = lastDisplayObject();
    ASSERT_NE(o, nullptr);
    auto* pe = static_cast<DBPointElement*>(DBfirstElementOfObject(o));
    PointelementSettings ps{};
    ASSERT_EQ(DBreturnPointelementSettings(pe, &ps), 0);
    EXPECT_EQ(ps.icon, 7);
    EXPECT_DOUBLE_EQ(ps.x, 10);
    EXPECT_DOUBLE_EQ(ps.y, 20);
    // A style above 255 is a style and a size.
    EXPECT_EQ(call("db_tempMarker 300 1 2"), "#0");
    pe = static_cast<DBPointElement*>(DBfirstElementOfObject(lastDisplayObject()));
    DBreturnPointelementSettings(pe, &ps);
    // 300 is 1 * 256 + 44, so the icon read back is the remainder 44.
    EXPECT_EQ(ps.icon, 44);

    EXPECT_EQ(call("db_tempParam COL 255 0 0"), "#0");
    EXPECT_EQ(call("db_tempParam SIZE"), "#0") << "no value: unchanged";
    EXPECT_EQ(call("db_tempParam SIZE 3"), "#0");
    EXPECT_EQ(call("db_tempParam SIZE 4 5"), "#0") << "two values: unchanged";
    EXPECT_EQ(call("db_tempParam NOSUCH 1"), "#0");
    EXPECT_EQ(call("db_tempLine 0 0 5 5"), "#0");
    auto* s = static_cast<DBString*>(DBfirstElementOfObject(lastDisplayObject()));
    StringSettings ss{};
    ASSERT_EQ(DBreturnStringSettings(s, &ss), 0);
    EXPECT_EQ(ss.lineColour.kind, 6);
    // The three values 255 0 0 are packed with red in the highest byte: 255 * 65536 + 0 * 256 + 0.
    EXPECT_EQ(ss.lineColour.value, 255 * 65536);
    // The 3 comes from the one call with exactly one value. Neither the call before it nor the "4
    // 5" after it took effect, though all of them answered "#0".
    EXPECT_EQ(ss.lineColour.size, 3);
    // A missing coordinate is answered with "#0" as well, so the return value alone does not tell
    // whether a line was drawn.
    EXPECT_EQ(call("db_tempLine 0 0 5"), "#0");
}

TEST(TempDisplay, PolylinesAndTexts) {
    // One value sets a colour number, where three values set an RGB colour.
    EXPECT_EQ(call("db_tempParam COL 3"), "#0");
    // Seven arguments: the start and one triple; the trailing pair is no triple.
    EXPECT_EQ(call("db_tempPolyline 0 0 r 5 5 7 7"), "#0");
    auto* s = static_cast<DBString*>(DBfirstElementOfObject(lastDisplayObject()));
    std::vector<int> links;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        links.push_back(ps.linkCode);
    }
    // The start point carries code 3 and the "r" triple becomes code 2. A third entry would mean
    // that the pair 7 7 had been used.
    EXPECT_EQ(links, (std::vector<int>{3, 2}));
    EXPECT_EQ(call("db_tempPolyline 0 0 P 1 1 C 2 2 x 3 3"), "#0");
    links.clear();
    for (DBPoint* p = DBfirstPointOfString(static_cast<DBString*>(DBfirstElementOfObject(lastDisplayObject()))); p;
         p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        links.push_back(ps.linkCode);
    }
    // After the start, P gives 3, C gives 4 and the letter x gives 1.
    EXPECT_EQ(links, (std::vector<int>{3, 3, 4, 1}));
    // A text is drawn in an RGB colour even after a colour number was set.
    EXPECT_EQ(call("db_tempParam HEIGHT 500"), "#0");
    EXPECT_EQ(call("db_tempText Hallo 4 5"), "#0");
    auto* t = static_cast<DBText*>(DBfirstElementOfObject(lastDisplayObject()));
    TextSettings ts{};
    ASSERT_EQ(DBreturnTextSettings(t, &ts), 0);
    EXPECT_EQ(ts.lineColour.active, -1);
    EXPECT_EQ(ts.lineColour.kind, 6);
    // The number 3 set by COL at the start of the test is kept as it is, but under kind 6 it now
    // counts as an RGB value.
    EXPECT_EQ(ts.lineColour.value, 3);
    EXPECT_EQ(ts.size, 500);
    EXPECT_EQ(call("db_tempText Hallo 4"), "#0");
}

} // namespace
