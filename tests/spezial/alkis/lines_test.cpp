// UpdateAlkisStrDky, MoveAlkisSymOrthInLine and SetAlkisSymAngle in a session.
#include <gtest/gtest.h>

#include <cmath>

#include "nas_fixture.h"

using namespace plans_session;
using namespace nas_fixture;

namespace {

// Checks three commands that change strings or symbols of the selected objects. Each test builds
// its objects in a fresh plan, keeps the element pointers, selects the objects, runs the command
// and reads the settings back through those pointers. Beside each element that must change stands
// one that must not, so a command that ignores its filter is noticed.
class AlkisLines : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        plan = newPlan(ctx);
    }
    static SymbolSettings symbol(DBSymbol* s) {
        SymbolSettings r{};
        DBreturnSymbolSettings(s, &r, 1);
        return r;
    }
};

TEST_F(AlkisLines, StringsTakeTheDrawingKeyOfTheirRecordValue) {
    DBObject* o = object(plan, {{"OART", "AX_Weg"}});
    DBString* match = string(o, {{0, 0}, {1, 0}}, 5);
    DBString* upper = string(o, {{0, 1}, {1, 1}}, 5);
    DBString* none = string(o, {{0, 2}, {1, 2}}, 5);
    // The value is compared with regard to case: abc matches ATVAL/abc and ABC does not. The third
    // string has no record at all and keeps drawing key 5.
    record(match, "ART", "abc");
    record(upper, "ART", "ABC");
    select(ctx, {o});
    EXPECT_EQ(run("UpdateAlkisStrDky ATNAM/ART ATVAL/abc DKY/42"), 0);
    StringSettings s{};
    DBreturnStringSettings(match, &s, 1);
    EXPECT_EQ(s.dky, 42);
    DBreturnStringSettings(upper, &s, 1);
    EXPECT_EQ(s.dky, 5);
    DBreturnStringSettings(none, &s, 1);
    EXPECT_EQ(s.dky, 5);
    EXPECT_EQ(run("UpdateAlkisStrDky ATNAM/ART DKY/42"), 1);
}

TEST_F(AlkisLines, SymbolsGetAFixedAngleOnLineObjectsOnly) {
    DBObject* line = object(plan, {{"OART", "AX_Weg"}});
    string(line, {{0, 0}, {10, 0}});
    DBSymbol* three = DBaddSymbol(line, 3, 5, 1, 0, 0, 1);
    DBSymbol* four = DBaddSymbol(line, 4, 5, 1, 0, 0, 1);
    // This object has no string, so its symbol keeps angle 0 although its number 3 matches SNR/3.
    DBObject* point = object(plan, {{"OART", "AX_Punkt"}});
    DBSymbol* lonely = DBaddSymbol(point, 3, 5, 1, 0, 0, 1);
    select(ctx, {line, point});
    EXPECT_EQ(run("SetAlkisSymAngle SNR/3 ANGLE/90"), 0);
    // ANGLE is given in degrees and stored in radians as a float: 90 becomes 1.5707964.
    EXPECT_EQ(symbol(three).angle, 1.5707964f);
    EXPECT_EQ(symbol(four).angle, 0.0f);
    EXPECT_EQ(symbol(lonely).angle, 0.0f);
    EXPECT_EQ(run("SetAlkisSymAngle SNR/3"), 1);
}

TEST_F(AlkisLines, SymbolsMoveOntoTheLineAndPointBack) {
    DBObject* line = object(plan, {{"OART", "AX_Gewaesser"}});
    string(line, {{10, 0}, {10, 20}});
    // The line runs straight up at x = 10, so the symbol at (8, 5) has its foot at (10, 5). From
    // there the old place lies in direction -x, which is the angle pi.
    DBSymbol* off = DBaddSymbol(line, 7, 8, 5, 0, 0.25f, 1);
    // Already on the line at (10, 12), so it keeps both its place and its angle of 0.25.
    DBSymbol* on = DBaddSymbol(line, 7, 10, 12, 0, 0.25f, 1);
    select(ctx, {line});
    EXPECT_EQ(run("MoveAlkisSymOrthInLine SNR/7 OFFSET/0"), 0);
    SymbolSettings a = symbol(off);
    EXPECT_NEAR(a.x, 10, 1e-9);
    EXPECT_NEAR(a.y, 5, 1e-9);
    EXPECT_NEAR(a.angle, M_PI, 1e-6); // towards the old position, left of the line
    SymbolSettings b = symbol(on);
    EXPECT_DOUBLE_EQ(b.x, 10);
    EXPECT_EQ(b.angle, 0.25f);
    EXPECT_EQ(run("MoveAlkisSymOrthInLine SNR/7 OFFSET/90"), 0);
    EXPECT_NEAR(symbol(off).angle, M_PI, 1e-6); // already on the line: unchanged
    // The second run changed nothing and made no step: one undo takes back the move.
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_NEAR(symbol(DBfirstSymbolElementOfObject(line)).x, 8, 1e-9);
}

} // namespace
