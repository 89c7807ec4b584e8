// The placement engine on small made-up scenes: text and symbol outlines as displayed, the geometric tests,
// the position weight, the conflict rating and the ring search with its rules.
#include <cmath>

#include "stations/stx_engine.h"
#include "stations_fixture.h"

using namespace spezial::stations;
using namespace stations_test;

namespace {

class StationEngine : public StationsTest {
  protected:
    void SetUp() override {
        StationsTest::SetUp();
        stx_beginRun(1.0, 1.0, false);
    }
    DBObject* obj = nullptr;
    // A scene around the station point with station texts at their own places.
    stx_StationScene scene(double x, double y, std::vector<DBText*> texts) {
        stx_StationScene s;
        s.x = x;
        s.y = y;
        s.symbolSegment = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
        s.texts = texts;
        s.dx.assign(texts.size(), 0.0);
        s.dy.assign(texts.size(), 0.0);
        return s;
    }
    TextOutline outline(DBText* t, double dx = 0, double dy = 0) {
        TextOutline o;
        EXPECT_TRUE(stx_textOutline(ctx, t, dx, dy, &o));
        return o;
    }
};

TEST_F(StationEngine, TextOutlineIsTheDisplayedBoxAtThePlansScale) {
    DBText* t = text(object({1}), "S1", 10, 20);
    TextOutline o = outline(t, 1, -1);
    // Upper left, upper right, lower right, lower left, closed; 3 m wide and 2.5 m high at scale 1000.
    double X[5] = {11, 14, 14, 11, 11}, Y[5] = {21.5, 21.5, 19, 19, 21.5};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(o.X[k], X[k], 1e-9) << k;
        EXPECT_NEAR(o.Y[k], Y[k], 1e-9) << k;
    }
    EXPECT_NEAR(o.cx, 12.5, 1e-9);
    EXPECT_NEAR(o.cy, 20.25, 1e-9);
    EXPECT_NEAR(o.halfWidth, 1.5, 1e-9);
    EXPECT_NEAR(o.halfHeight, 1.25, 1e-9);
}

TEST_F(StationEngine, OutlineFactorsStretchFromTheLowerLeftCorner) {
    DBText* t = text(object({1}), "S1", 10, 20);
    stx_state().factorW = 2.0;
    TextOutline o = outline(t);
    EXPECT_NEAR(o.X[1], 16, 1e-9);
    EXPECT_NEAR(o.X[2], 16, 1e-9);
    EXPECT_NEAR(o.X[0], 10, 1e-9) << "corner 0 keeps its x";
    EXPECT_NEAR(o.Y[0], 22.5, 1e-9) << "the height factor is 1";
    // A displayed text scale of twice the plan's replaces both factors, and they stay for later texts.
    DBsetVariableText(ctx, "DisplayTextscale", "2000", 8);
    stx_state().factorW = stx_state().factorH = 1.0;
    o = outline(t);
    EXPECT_NEAR(o.X[2] - o.X[3], 6, 1e-9);
    EXPECT_NEAR(o.Y[0] - o.Y[3], 5, 1e-9);
    EXPECT_DOUBLE_EQ(stx_state().factorW, 2.0);
    DBsetVariableText(ctx, "DisplayTextscale", "0", 8);
}

TEST_F(StationEngine, AHorizontalTextIsCutAtItsReferenceLine) {
    struct Case {
        float angle;
        bool cut;
    } cases[] = {{-0.0005f, true}, {-0.002f, false}};
    for (const Case& c : cases) {
        DBText* t = text(object({1}), "SSSS", 10, 20, 12, c.angle);
        TextOutline o = outline(t);
        double lowest = std::min({o.Y[0], o.Y[1], o.Y[2], o.Y[3]});
        if (c.cut)
            EXPECT_DOUBLE_EQ(lowest, 20.0) << c.angle;
        else
            EXPECT_LT(lowest, 20.0 - 0.01) << c.angle;
    }
}

TEST_F(StationEngine, SymbolOutlineFromItsDefinition) {
    DBSymbol* y = symbol(object({1}), 1, 50, 60);
    DBSymbol* missing = symbol(object({1}), 77, 50, 60);
    SymbolOutline o;
    ASSERT_EQ(stx_symbolOutline(ctx, y, DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS), &o), 1);
    double X[6] = {49, 49, 51, 51, 49, 50}, Y[6] = {59, 61, 61, 59, 59, 60};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(o.X[k], X[k], 1e-9) << k;
        EXPECT_NEAR(o.Y[k], Y[k], 1e-9) << k;
    }
    EXPECT_EQ(stx_symbolOutline(ctx, missing, DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS), &o), 0);
    trace_sym(ctx, missing, 2);
    EXPECT_NE(Output::take().find("Fehler in trace_sym, Umring fehlt !\n"), std::string::npos);
}

TEST_F(StationEngine, BordersCountAsInside) {
    Box b{0, 0, 10, 10};
    EXPECT_TRUE(stx_pointInBox(10, 5, b));
    EXPECT_FALSE(stx_pointInBox(10.0001, 5, b));
    EXPECT_TRUE(stx_segmentsCross(ctx, 0, 0, 5, 5, 5, 5, 9, 0)) << "segments touching at an end cross";
    EXPECT_FALSE(stx_segmentsCross(ctx, 0, 0, 5, 5, 5.01, 5, 9, 0));
}

TEST_F(StationEngine, StringHitsCountPointsInsideAndSideCrossings) {
    struct Case {
        std::vector<std::pair<double, double>> pts;
        int hits;
    } cases[] = {
        {{{0, 5}, {20, 5}}, 2},        // through the box, no point inside
        {{{0, 5}, {7, 5}}, 2},         // one point inside, one crossing
        {{{0, 20}, {20, 20}}, 0},      // above
        {{{7, 5}, {8, 6}, {9, 5}}, 3}, // all inside
    };
    Box b{5, 0, 10, 10};
    for (const Case& c : cases) {
        DBString* s = line(object({1}), c.pts);
        EXPECT_EQ(stx_stringHitsInBox(ctx, b, s), c.hits)
            << c.pts.front().first << "," << c.pts.front().second;
    }
}

TEST_F(StationEngine, PositionWeightBySide) {
    struct Case {
        double x, y, weight;
    } cases[] = {{1, -3, 1.0}, {1, 1, 1.1}, {-5, -3, 1.2}, {-5, 1, 1.3}, {-1, -3, 1.4}, {-1, -1, 1.5}};
    for (const Case& c : cases) {
        DBText* t = text(object({1}), "S1", c.x, c.y);
        double w = 0;
        stx_groupDistance(ctx, false, 0, 0, {t}, {0.0}, {0.0}, &w);
        EXPECT_DOUBLE_EQ(w, c.weight) << c.x << " " << c.y;
    }
    // Distance: the nearest corner, or the foot on a side.
    DBText* t = text(object({1}), "S1", 1, -3);
    EXPECT_NEAR(stx_groupDistance(ctx, false, 0, 0, {t}, {0.0}, {0.0}, nullptr), std::hypot(1, 0.5), 1e-9);
    EXPECT_NEAR(stx_groupDistance(ctx, false, 2, 0, {t}, {0.0}, {0.0}, nullptr), 0.5, 1e-9);
}

TEST_F(StationEngine, ConflictWeightsAndTheirSum) {
    EXPECT_EQ(stx_conflictWeight(12.7, 0, 0, 3), 3012);
    EXPECT_EQ(stx_conflictWeight(5.5, 1, 0, 0), 1000005);
    EXPECT_EQ(stx_conflictWeight(5.5, 0, 1, 0), 100005);
    DBObject* st = object({500});
    DBText* label = text(st, "S1", 5, 5); // box 5..8 x 5..7.5, 7.07 from the station
    stx_StationScene s = scene(0, 0, {label});
    int d0 = 7;
    // A string whose object's extent meets the box while the string stays outside adds nothing.
    DBObject* net = object({1000});
    DBString* outside = line(net, {{0, 10}, {20, 10}});
    line(net, {{0, 0}, {20, 0}});
    s.strings = {outside};
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, true), 0);
    s.strings.push_back(line(object({1000}), {{0, 6}, {20, 6}}));
    s.others = {text(object({1}), "X", 6, 4)};
    s.symbols = {symbol(object({1}), 1, 6.5, 6)};
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, false), 2000 + d0) << "the first conflict alone";
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, true), 2000 + 1000000 + 100000 + 3 * d0);
    // Clearance widens the box: a text 0.4 below it meets it with a clearance of 0.5.
    stx_StationScene c = scene(0, 0, {label});
    c.others = {text(object({1}), "X", 5, 2.1)};
    EXPECT_EQ(stx_evaluateConflicts(ctx, c, 0, true), 0);
    EXPECT_EQ(stx_evaluateConflicts(ctx, c, 0.5, true), 1000000 + d0);
}

TEST_F(StationEngine, CloseSymbolsOfKeyedObjects) {
    DBObject* st = object({500});
    DBText* label = text(st, "S1", 5, 5);
    stx_StationScene s = scene(0, 0, {label});
    s.symbols = {symbol(object({500}), 1, 10, 4)}; // 2.2 m from the texts, the station 7.07
    KeyList off, on;
    on.v[0] = 2, on.v[1] = 500, on.v[2] = 500;
    s.closeKeys = &off;
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, true), 0);
    s.closeKeys = &on;
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, true), 1000007);
    // The station's own symbol is never a close symbol.
    s.symbols = {symbol(st, 1, 10, 4)};
    EXPECT_EQ(stx_evaluateConflicts(ctx, s, 0, true), 0);
}

// A label of size 1 is 1 cm high: the candidate is practically its centre.
TEST_F(StationEngine, WithoutMakeTheBestTheFirstFreeCandidateWins) {
    DBObject* st = object({500});
    DBText* label = text(st, "S1", 0, 0, 12, 0.0f, 1);
    // A square of half side 1 around the station blocks the first ring with a clearance of 0.5.
    stx_StationScene s = scene(0, 0, {label});
    s.strings = {line(object({1000}), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}})};
    stx_ClearanceSettings cs{0.5, 0, 0};
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 10, 0, 1, cs, false), 1) << Output::take();
    TextOutline o = outline(label);
    EXPECT_NEAR(o.cx, 2 * std::cos(0.5), 1e-9) << "ring 2, the first step of 0.5 rad";
    EXPECT_NEAR(o.cy, 2 * std::sin(0.5), 1e-9);
    EXPECT_NE(Output::take().find("Beschriftung wurde freigestellt, Abstand: "), std::string::npos);
    // Without the square the first candidate of the first ring is taken.
    DBText* free = text(object({500}), "S1", 0, 0, 12, 0.0f, 1);
    stx_StationScene f = scene(0, 0, {free});
    ASSERT_EQ(stx_freeStationTexts(ctx, f, 10, 0, 1, cs, false), 1);
    o = outline(free);
    EXPECT_NEAR(o.cx, std::cos(1.0), 1e-9);
    EXPECT_NEAR(o.cy, std::sin(1.0), 1e-9);
}

TEST_F(StationEngine, TheSmallestRadiusStartsTheRingsAndBoundsTheDistance) {
    // The first ring lies at MINRADIUS 3, where the label's nearest corner comes a little closer than 3: the
    // first candidate taken is on the next ring.
    DBText* label = text(object({500}), "S1", 0, 0, 12, 0.0f, 1);
    stx_StationScene s = scene(0, 0, {label});
    stx_state().verbose = true;
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 10, 3, 1, {0, 0, 0}, false), 1);
    TextOutline o = outline(label);
    EXPECT_NEAR(o.cx, 4 * std::cos(0.25), 1e-9);
    EXPECT_NEAR(o.cy, 4 * std::sin(0.25), 1e-9);
    std::string log = Output::take();
    EXPECT_NE(log.find("Textabstand:  3.000000   10.000000   3.000000   0.000000\n"), std::string::npos)
        << log;
}

TEST_F(StationEngine, AGroupCoveringTheStationIsNeverTaken) {
    DBText* wide = text(object({500}), "SSSSSSSSSSSSSSSSSSSS", 0, 0); // 30 m wide
    stx_StationScene s = scene(0, 0, {wide});
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 10, 0, 1, {0, 0, 0}, false), 1);
    TextOutline o = outline(wide);
    EXPECT_FALSE(stx_pointInBox(
        0, 0, {o.cx - o.halfWidth, o.cy - o.halfHeight, o.cx + o.halfWidth, o.cy + o.halfHeight}));
    EXPECT_TRUE(stx_groupReachesRadius(ctx, 0, 0, 10, {wide}, {0.0}, {0.0}, false));
}

TEST_F(StationEngine, MakeTheBestPrefersTheLowerRight) {
    stx_state().verbose = true;
    DBText* label = text(object({500}), "S1", 0, 0, 12, 0.0f, 1);
    stx_StationScene s = scene(0, 0, {label});
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 10, 0, 1, {0, 0, 0}, true), 1);
    TextOutline o = outline(label);
    // Candidates at 1, 2, ... 7 rad on the first ring; 5 and 6 rad lie lower right (weight 1.0), and the
    // label's nearest corner comes a little closer to the station at 6 rad.
    EXPECT_NEAR(o.cx, std::cos(6.0), 1e-9);
    EXPECT_NEAR(o.cy, std::sin(6.0), 1e-9);
    std::string log = Output::take();
    EXPECT_NE(log.find("Fertig gewopt 1.000000\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Radius, Textabstand:  0.000000   10.000000   2.000000"), std::string::npos)
        << "the search ends after the first ring";
}

TEST_F(StationEngine, ClearanceRetriesDownToTheSmallest) {
    DBText* label = text(object({500}), "S1", 0, 0, 12, 0.0f, 1);
    stx_StationScene s = scene(0, 0, {label});
    s.others = {text(object({1}), "X", -200, -200, 12, 0.0f, 60000)}; // 600 m high: no free place anywhere
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 3, 0, 1, {2, 1, 0.5}, false), 0);
    std::string log = Output::take();
    EXPECT_NE(log.find("Keine Freistellung mit Abstand 2.000000 m möglich, neue Positionierungsversuche mit "
                       "Freistellungsabstand 1.500000 m\n"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "Abstand 1.500000 m möglich, neue Positionierungsversuche mit Freistellungsabstand 1.000000"),
        std::string::npos);
    EXPECT_EQ(log.find("Freistellungsabstand 0.500000"), std::string::npos);
    EXPECT_NE(log.find("Beschriftung wurde nicht freigestellt !\n"), std::string::npos);
    EXPECT_EQ(at(label), "0.000 0.000") << "a failed search moves nothing";
    // With MAKETHEBEST the least bad position is taken and counted.
    ASSERT_EQ(stx_freeStationTexts(ctx, s, 3, 0, 1, {2, 1, 0}, true), 1);
    EXPECT_NE(Output::take().find("Beschriftung konnte nicht kollisionsfrei freigestellt werden !"),
              std::string::npos);
    EXPECT_EQ(stx_state().placedWithConflicts, 1);
    // A step of 0 is refused instead of circling for ever.
    EXPECT_EQ(stx_freeStationTexts(ctx, s, 3, 0, 0, {2, 1, 0}, true), 0);
}

TEST_F(StationEngine, AttemptStatistics) {
    stx_attemptStatistics(ctx, 1, 4);
    stx_attemptStatistics(ctx, 1, 2);
    stx_attemptStatistics(ctx, 1, 9);
    Output::take();
    stx_attemptStatistics(ctx, 2, 3);
    EXPECT_EQ(Output::take(),
              "\nPositionierungsversuche pro Text:\nMinimum:             2\nMaximum:             9\n"
              "Mittelwert:          5\n");
}

TEST_F(StationEngine, RestackingAndHeights) {
    DBObject* o = object({500});
    DBText* a = text(o, "A", 0, 14);
    DBText* b = text(o, "B", 0, 10);
    DBText* c = text(o, "C", 0, 11, 12, 0.0f, 5);
    stx_restackTexts(ctx, o, 3);
    EXPECT_EQ(at(a), "0.000 16.000");
    EXPECT_EQ(at(b), "0.000 10.000");
    EXPECT_EQ(at(c), "0.000 13.000");
    stx_scaleTextHeight(ctx, o, 0.1);
    EXPECT_EQ(settings(c).size, 1);
    EXPECT_EQ(settings(a).size, 25);
    DBObject* single = object({500});
    DBText* s = text(single, "S", 0, 7);
    stx_restackTexts(ctx, single, 3);
    EXPECT_EQ(at(s), "0.000 7.000");
    DBObject* many = object({500});
    for (int i = 0; i < 101; ++i)
        text(many, "M", 0, i * 0.5);
    Output::take();
    stx_restackTexts(ctx, many, 3);
    EXPECT_EQ(Output::take(), "Zuviele Texte !\n");
    EXPECT_EQ(at(textsOf(many)[1]), "0.000 0.500");
}

} // namespace
