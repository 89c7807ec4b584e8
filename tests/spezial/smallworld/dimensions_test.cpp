// SmallworldBemassung in a session: G1 and P parts alone and in groups, the group offset from the shortest
// end segment of the P parts, the leader-line modes, line combinations that give no texts, kinds by case,
// parts without group, the missing switches, one undo step, and the drawn dimensions against their reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dimension_fixture.h"
#include "image_compare.h"

using namespace plans_session;
using namespace sw_dimension;

namespace {

class Bemassung : public DimensionTest {
  protected:
    int bemassung(const std::string& extra = "") {
        selectAll();
        return CR_number(run("SmallworldBemassung" + std::string(kKeys) + extra));
    }
};

void expectText(const Text& t, const char* content, double x, double y, double angle, int mode) {
    EXPECT_EQ(t.content, content);
    EXPECT_NEAR(t.x, x, 1e-9) << content;
    EXPECT_NEAR(t.y, y, 1e-9) << content;
    EXPECT_NEAR(t.angle, angle, 1e-6) << content;
    EXPECT_EQ(t.mode, mode) << content;
    EXPECT_EQ(t.dky, kMeasure);
    EXPECT_EQ(t.size, 75);
}

TEST_F(Bemassung, AG1PartGetsItsValueAndZeroAtTheEndsOfTheMeasureLine) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    EXPECT_EQ(bemassung(), 0);
    std::vector<Text> t = textsWithSettings(g);
    ASSERT_EQ(t.size(), 2u);
    // The direction from the last to the first point plus a right angle.
    expectText(t[0], "10.0", 10, 0, 1.5 * kPi, 42);
    expectText(t[1], "0.0", 0, 0, 1.5 * kPi, 10);
}

TEST_F(Bemassung, AOneRunPartOfKindPGetsItsFirstValueAtTheEnd) {
    DBObject* p = part("P1", "p", "1234", "999");
    lineOf(p, kMeasure, {{0, 0}, {3, 4}, {6, 8}});
    DBObject* none = part("P2", "q", "100");  // no measure line: nothing
    lineOf(none, kLeader1, {{0, 0}, {1, 0}});
    EXPECT_EQ(bemassung(), 0);
    std::vector<Text> t = textsWithSettings(p);
    ASSERT_EQ(t.size(), 1u);
    expectText(t[0], "12.3", 6, 8, std::atan2(8.0, 6.0), 25);
    EXPECT_TRUE(textsWithSettings(none).empty());
}

TEST_F(Bemassung, LineCombinationsWithoutTextsAreReported) {
    struct Case {
        std::vector<int> lines;
        int sum;
    };
    for (const Case& c : {Case{{kMeasure, kAuxiliary}, 9}, Case{{kLeader1}, 2}, Case{{}, 0},
                          Case{{kMeasure, kLeader1, kLeader2, kAuxiliary}, 15}}) {
        SCOPED_TRACE(c.sum);
        DBObject* g = part("G1", "g" + std::to_string(c.sum), "", "500");
        for (int dky : c.lines)
            lineOf(g, dky, {{0, 0}, {5, 0}});
        EXPECT_EQ(bemassung(), 0);
        EXPECT_TRUE(textsWithSettings(g).empty());
        EXPECT_NE(Output::take().find(" " + std::to_string(c.sum) + ":"), std::string::npos);
        DBdeleteObjectReal(g);
    }
}

TEST_F(Bemassung, AGroupShiftsItsTextsByTheShortestEndSegmentOfItsPParts) {
    DBObject* p1 = part("P1", "grp", "500", "500");
    lineOf(p1, kMeasure, {{0, 0}, {20, 0}, {25, 0}});  // last segment of length 5
    DBObject* p2 = part("P2", "grp", "300", "800");
    lineOf(p2, kMeasure, {{0, 10}, {6, 10}, {6, 12}});  // of length 2, pointing up
    DBObject* g = part("G1", "grp", "", "800");
    lineOf(g, kMeasure, {{0, 20}, {8, 20}});
    DBObject* other = part("G1", "other", "", "100");  // another group: no offset
    lineOf(other, kMeasure, {{0, 30}, {1, 30}});
    EXPECT_EQ(bemassung(), 0);
    // The offset points from the short segment's end back to its start: (0, -2).
    expectText(textsWithSettings(p1).at(0), "5.0", 25, -2, 0, 26);
    expectText(textsWithSettings(p2).at(0), "3.0", 6, 10, std::atan2(2.0, 6.0), 26);
    std::vector<Text> t = textsWithSettings(g);
    ASSERT_EQ(t.size(), 2u);
    expectText(t[0], "8.0", 8, 18, 1.5 * kPi, 42);
    expectText(t[1], "0.0", 0, 18, 1.5 * kPi, 10);
    t = textsWithSettings(other);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].y, 30);
}

TEST_F(Bemassung, AGroupOfG1PartsAloneHasNoOffset) {
    DBObject* a = part("G1", "two", "", "100");
    lineOf(a, kMeasure, {{0, 0}, {0, 1}});
    DBObject* b = part("g1", "two", "", "200");  // the kind without regard to case
    lineOf(b, kMeasure, {{5, 0}, {5, 2}});
    DBObject* p = part("p2", "two", "100", "100");  // a lower-case p is no P part
    lineOf(p, kMeasure, {{0, 0}, {9, 9}, {9, 10}});
    EXPECT_EQ(bemassung(), 0);
    EXPECT_EQ(textsWithSettings(a).at(0).y, 1);
    EXPECT_EQ(textsWithSettings(b).at(0).content, "2.0");
    EXPECT_EQ(textsWithSettings(b).at(0).y, 2);
    EXPECT_TRUE(textsWithSettings(p).empty());
}

TEST_F(Bemassung, LeaderLinesTurnTheModesOnlyWithoutOffset) {
    // The G1 texts stand at 3π/2; a leader line across them (off by more than a radian) turns the modes to
    // 41 and 9, one along them leaves 42 and 10. Sum 14 reads the last segment of leader line 1.
    struct Case {
        int leader;
        std::vector<std::pair<double, double>> pts;
        int first, second;
    };
    std::vector<Case> cases = {
        {kLeader1, {{0, 0}, {5, 0}}, 41, 9},           // sum 10: direction 0
        {kLeader1, {{0, 5}, {0, 0}}, 42, 10},          // sum 10: direction 3π/2
        {kLeader2, {{0, 0}, {5, 0}}, 41, 9},           // sum 12
        {kLeader2, {{0, 0}, {0.5, -5}}, 42, 10},       // within a radian
        {0, {{0, 0}, {5, 0}, {5, -5}}, 42, 10},        // sum 14: the last segment points down
        {0, {{0, 0}, {0, -5}, {5, -5}}, 41, 9},        // sum 14: the last segment points right
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        DBObject* g = part("G1", "lead" + std::to_string(n++), "", "300");
        lineOf(g, kMeasure, {{0, 0}, {3, 0}});
        if (c.leader) {
            lineOf(g, c.leader, c.pts);
        } else {
            lineOf(g, kLeader1, c.pts);
            lineOf(g, kLeader2, {{0, 0}, {1, 1}});
        }
        EXPECT_EQ(bemassung(), 0);
        std::vector<Text> t = textsWithSettings(g);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].mode, c.first);
        EXPECT_EQ(t[1].mode, c.second);
        DBdeleteObjectReal(g);
    }
    // With an offset the leader line does not count.
    DBObject* p = part("P1", "shifted", "100", "100");
    lineOf(p, kMeasure, {{0, 0}, {1, 0}, {2, 0}});
    DBObject* g = part("G1", "shifted", "", "200");
    lineOf(g, kMeasure, {{0, 5}, {3, 5}});
    lineOf(g, kLeader1, {{0, 0}, {5, 0}});
    EXPECT_EQ(bemassung(), 0);
    std::vector<Text> t = textsWithSettings(g);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].mode, 42);
    EXPECT_EQ(t[1].mode, 10);
}

TEST_F(Bemassung, PartsWithoutGroupStandAlone) {
    DBObject* a = part("P1", "", "100", "100");
    lineOf(a, kMeasure, {{0, 0}, {1, 0}, {2, 0}});
    DBObject* b = part("P2", "", "200", "200");
    lineOf(b, kMeasure, {{0, 5}, {1, 5}, {1.5, 5}});
    EXPECT_EQ(bemassung(), 0);
    EXPECT_EQ(textsWithSettings(a).at(0).mode, 25);
    EXPECT_EQ(textsWithSettings(a).at(0).x, 2);
    EXPECT_EQ(textsWithSettings(b).at(0).mode, 25);
}

TEST_F(Bemassung, AMissingSwitchChangesNothing) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    selectAll();
    for (const char* keys : {" Hinweislinie1DKY/21 Hinweislinie2DKY/22 HilfslinieDKY/23",
                             " Hinweislinie1DKY/21 Hinweislinie2DKY/22 MasslinieDKY/24",
                             " Hinweislinie1DKY/21 HilfslinieDKY/23 MasslinieDKY/24",
                             " Hinweislinie2DKY/22 HilfslinieDKY/23 MasslinieDKY/24",
                             " Hinweislinie1DKY/x Hinweislinie2DKY/22 HilfslinieDKY/23 MasslinieDKY/24"}) {
        SCOPED_TRACE(keys);
        EXPECT_EQ(CR_number(run(std::string("SmallworldBemassung") + keys)), 1);
        // A missing switch is said by nothing; a value that is no number is named by the core's reader.
        bool bad = std::string(keys).find("/x") != std::string::npos;
        EXPECT_EQ(Output::take(),
                  bad ? "SmallworldBemassung: Hinweislinie1DKY/x: \"x\" ist keine Zahl, der Wert wird "
                        "nicht genommen.\n"
                      : "");
    }
    EXPECT_TRUE(textsWithSettings(g).empty());
}

TEST_F(Bemassung, ARunIsOneUndoStep) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    DBObject* p = part("P1", "h", "250");
    lineOf(p, kMeasure, {{0, 5}, {10, 5}});
    EXPECT_EQ(bemassung(), 0);
    EXPECT_EQ(textsWithSettings(g).size(), 2u);
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_TRUE(textsWithSettings(g).empty());
    EXPECT_TRUE(textsWithSettings(p).empty());
    EXPECT_EQ(run("Redo"), 0);
    EXPECT_EQ(textsWithSettings(g).size(), 2u);
    EXPECT_EQ(textsWithSettings(p).size(), 1u);
}

TEST_F(Bemassung, TheDimensionTextsLookLikeTheirReference) {
    // A chain of two P parts and its G1 total along a parcel front, and a lone G1 part up a side, in a plan
    // of scale 1:2000 so that the texts (size 75) can be read.
    plan = DBaddPlan(DBsegmentFromID(ctx, 3), "bemassung", 1, 0, 0, 2000, 100, 100, (plans.string() + "/").c_str(),
                     1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    DBObject* p1 = part("P1", "front", "1250", "1250");
    lineOf(p1, kMeasure, {{10, 10}, {22.5, 10}});
    lineOf(p1, kAuxiliary, {{22.5, 8}, {22.5, 12}});
    DBObject* p2 = part("P2", "front", "1750", "3000");
    lineOf(p2, kMeasure, {{22.5, 10}, {38, 10}, {40, 10}});
    DBObject* g = part("G1", "front", "", "3000");
    lineOf(g, kMeasure, {{10, 14}, {40, 14}});
    DBObject* side = part("G1", "side", "", "2000");
    lineOf(side, kMeasure, {{45, 15}, {45, 35}});
    lineOf(side, kLeader1, {{45, 35}, {48, 38}});
    EXPECT_EQ(bemassung(), 0);
    std::string file = (plans / "dimensions.png").string();
    std::string print = "Print /batch SCA/1 WIDTH/800 \"DRIVER/PNG\" \"PLOTTER/" + file +
                        "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\ndims\n0/0/0/0\n#P 0 0\n#P 55 45\n\n";
    ASSERT_EQ(CR_number(run(print)), 0) << Output::take();
    render_test::expectLikeReference(file, std::string(SMALLWORLD_REFERENCE_DIR) + "/dimensions.png",
                                     std::string(SMALLWORLD_OUTPUT_DIR) + "/failed-dimensions.png",
                                     "the dimensions differ from their reference");
}

} // namespace
