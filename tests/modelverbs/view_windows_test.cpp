// WindowCreateNewView with given and digitised corners, docked, with the title and direction of a view
// definition; AddPointElement's key bytes and its object forms; the marker pattern of MarkerMatrix.
#include <string>

#include "session.h"

using namespace plans_session;

namespace {

class NewViews : public SessionTest {
  protected:
    DBPlan* definitions = nullptr;
    void TearDown() override {
        if (definitions) DBdeletePlan(definitions);
        SessionTest::TearDown();
    }
    // A view definition of view `number` in plan "SET-3" of segment 65521.
    void define(int number, const char* name, const char* direction) {
        DBSegment* seg = DBsegmentFromID(ctx, 65521);
        if (!seg) seg = DBaddSegment(ctx, 65521);
        if (!definitions) definitions = DBaddPlan(seg, "SET-3", 1, 0, 0, 1000, 1, 1, "SYSTEM\\", 1, 0, 0, 7, "", 0.001);
        ASSERT_NE(definitions, nullptr);
        const int16_t keys[2] = {1, static_cast<int16_t>(number)};
        DBObject* o = DBaddObject(definitions, keys, 2);
        if (name) DBaddInfo(o, "NAM", name, static_cast<int>(std::string(name).size()) + 1, 1);
        if (direction) DBaddInfo(o, "DIRECTION", direction, static_cast<int>(std::string(direction).size()) + 1, 1);
    }
    double param(int view, int code, double* second = nullptr) {
        double a = -1, b = -1;
        EXPECT_EQ(DBgetViewParameter(ctx, view, code, &a, &b, nullptr, 0), 0) << "view " << view << " code " << code;
        if (second) *second = b;
        return a;
    }
};

TEST_F(NewViews, CornersInAnyOrderGiveTheMapWindow) {
    // Four numbers and no corners: the corners are digitised, here the upper right first.
    ASSERT_EQ(run("WindowCreateNewView 10 20 400 300 ID/4\n#P 300 250\n#P 100 50\n"), 0);
    double y;
    EXPECT_DOUBLE_EQ(param(4, 1, &y), 200);
    EXPECT_DOUBLE_EQ(y, 150);
    EXPECT_DOUBLE_EQ(param(4, 3, &y), 100);
    EXPECT_DOUBLE_EQ(y, 100);
    EXPECT_DOUBLE_EQ(param(4, 25, &y), 10);
    EXPECT_DOUBLE_EQ(y, 20);
    EXPECT_DOUBLE_EQ(param(4, 11, &y), 400);
    EXPECT_DOUBLE_EQ(y, 300);
    // Typed corners, and a switch among the numbers is not read as one.
    ASSERT_EQ(run("WindowCreateNewView 0 0 200 200 ID/5 500 600 700 400\n"), 0);
    EXPECT_DOUBLE_EQ(param(5, 1, &y), 600);
    EXPECT_DOUBLE_EQ(y, 500);
    // A broken-off corner ends the command and opens nothing.
    EXPECT_EQ(run("WindowCreateNewView ID/6\n#P 1 1\n#EBD\n"), 1);
    double a, b;
    EXPECT_NE(DBgetViewParameter(ctx, 6, 1, &a, &b, nullptr, 0), 0);
}

TEST_F(NewViews, DefinitionGivesDirectionAndTitleWins) {
    define(7, "Lageplan", "45");
    define(8, "Nur Titel", nullptr);
    ASSERT_EQ(run("WindowCreateNewView 0 0 100 100 0 0 10 10 ID/7\n"), 0);
    EXPECT_DOUBLE_EQ(param(7, 29), 45);
    ASSERT_EQ(run("WindowCreateNewView 0 0 100 100 0 0 10 10 ID/8\n"), 0);
    EXPECT_DOUBLE_EQ(param(8, 29), 0);
    // With a title of its own the definition is not looked at.
    ASSERT_EQ(run("WindowCreateNewView 0 0 100 100 0 0 10 10 ID/9 TITLE/Eigen\n"), 0);
    EXPECT_DOUBLE_EQ(param(9, 29), 0);
    // Docked: the main view's window, no corners asked.
    ASSERT_EQ(run("WindowCreateNewView ID/3 DOCK TITLE/Seite\n"), 0);
    double y, my;
    EXPECT_DOUBLE_EQ(param(3, 1, &y), param(-2, 1, &my));
    EXPECT_DOUBLE_EQ(y, my);
    EXPECT_EQ(run("WindowCreateNewView HELP\n"), 0);
    EXPECT_NE(Output::take().find("WindowCreateNewView ["), std::string::npos);
}

TEST_F(NewViews, PointElementKeyBytesAndObjects) {
    DBSegment* seg = DBaddSegment(ctx, 3);
    DBPlan* plan = DBaddPlan(seg, "Punkte", 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBObject* object = DBaddObject(plan, nullptr, 0);
    char ref[32];
    SYSformatObjectRef(object, ref);
    std::string answer = runText(std::string("AddPointElement 513 12.5 7 ID/") + ref + "\n");
    ASSERT_EQ(answer.rfind("PTR_", 0), 0u) << answer;
    DBPointElement* e = DBfirstPointElementOfObject(object);
    ASSERT_NE(e, nullptr);
    char eref[32];
    SYSformatObjectRef(e, eref);
    EXPECT_EQ(answer, eref);
    PointelementSettings ps{};
    DBreturnPointelementSettings(e, &ps);
    EXPECT_EQ(ps.icon, 2);
    EXPECT_EQ(ps.sizeAndReference, 1);
    EXPECT_DOUBLE_EQ(ps.x, 12.5);
    EXPECT_DOUBLE_EQ(ps.y, 7);
    // Digitised on the open object: the answer is 0.
    DBsetOpenObject(ctx, object);
    EXPECT_EQ(runText("AddPointElement 3\n#P 4 5\n"), "#0");
    int n = 0;
    for (DBPointElement* p = DBfirstPointElementOfObject(object); p; p = DBnextPointElementOfObject(p)) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(run("AddPointElement 3\n#EBD\n"), 2);
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("AddPointElement 3 1 1 ID/PTR_1234\n"), 1);
    EXPECT_EQ(run("AddPointElement\n"), 1);
    EXPECT_NE(Output::take().find("AddPointElement Schl"), std::string::npos);
}

TEST_F(NewViews, MarkerMatrixShowsEveryKind) {
    Free(DBdisplayLogText(ctx, 1));
    ASSERT_EQ(run("MarkerMatrix\n"), 0);
    char* text = DBdisplayLogText(ctx, 1);
    std::string log = text ? text : "";
    Free(text);
    EXPECT_NE(log.find("marker 0 0.000000 0.000000"), std::string::npos);
    EXPECT_NE(log.find("marker 1 1.000000 10.000000"), std::string::npos);
    EXPECT_NE(log.find("marker 16 10.000000 1.000000"), std::string::npos);
    EXPECT_NE(log.find("marker 255 165.000000 165.000000"), std::string::npos);
}

} // namespace
