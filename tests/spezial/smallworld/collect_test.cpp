// SmallworldCollectDimensiontexts in a session: loose value texts moved into G1, P and SD parts, the second
// pass over several zero texts, texts cut off from their line by another line, chains of P parts with one
// running value, the marking keys of parts with no or several texts, the search distance, texts across the
// borders of the search cells, the progress and summary messages, the missing switches and one undo step.
#include <gtest/gtest.h>

#include "dimension_fixture.h"

using namespace plans_session;
using namespace sw_dimension;

namespace {

constexpr double kDown = 1.5 * kPi;  // the direction SmallworldBemassung gives the texts of a line along x

class Collect : public DimensionTest {
  protected:
    int collect(const std::string& extra = "") {
        selectAll();
        return CR_number(run("SmallworldCollectDimensiontexts" + std::string(kKeys) + extra));
    }
    static std::size_t textCount(DBObject* o) { return textsWithSettings(o).size(); }
};

TEST_F(Collect, AG1PartTakesItsValueAndZeroTexts) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    DBObject* value = looseText("10.0", 10, 1, 0.5 * kPi);
    DBObject* zero = looseText("0.0", 0, 1, 0.5 * kPi);
    EXPECT_EQ(collect(), 0);
    std::vector<Text> t = textsWithSettings(g);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].content, "10.0");
    EXPECT_EQ(t[0].x, 10);
    EXPECT_EQ(t[1].content, "0.0");
    EXPECT_EQ(textCount(value), 0u);
    EXPECT_EQ(textCount(zero), 0u);
    EXPECT_TRUE(keysOf(g).empty());
    std::string out = Output::take();
    EXPECT_NE(out.find("Suchen ohne Text: 0, mit einem Text: 2, mit mehreren Texten: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("1 Texte gefunden: 2 mal"), std::string::npos) << out;
    EXPECT_EQ(out.find("0 Texte gefunden"), std::string::npos) << out;
}

TEST_F(Collect, SeveralZeroTextsAreDecidedByTheValueText) {
    // The zero text belongs a measure length away from the value text, turned like it.
    struct Case {
        double secondAngle;
        std::size_t moved;
        std::vector<int> keys;
    };
    for (Case c : {Case{0.5 * kPi, 2, {}}, Case{kDown, 1, {20002}}}) {
        SCOPED_TRACE(c.secondAngle);
        DBObject* g = part("G1", "g", "", "1000");
        lineOf(g, kMeasure, {{0, 0}, {10, 0}});
        looseText("10.0", 10, 1, kDown);
        DBObject* first = looseText("0.0", 0, 1, kDown);
        DBObject* second = looseText("0.0", 1, 1.5, c.secondAngle);
        EXPECT_EQ(collect(), 0);
        EXPECT_EQ(textCount(g), c.moved);
        EXPECT_EQ(keysOf(g), c.keys);
        if (c.moved == 2) {
            EXPECT_EQ(textCount(first), 0u);
            EXPECT_EQ(textCount(second), 1u);
        }
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
        Output::take();
    }
}

TEST_F(Collect, PartsWithoutTextsAreMarked) {
    DBObject* p = part("P1", "p", "700", "0");
    lineOf(p, kMeasure, {{0, 0}, {10, 0}});
    DBObject* g = part("G1", "g", "", "500");  // neither value nor zero text
    lineOf(g, kMeasure, {{0, 50}, {10, 50}});
    DBObject* g2 = part("G1", "h", "", "500");  // a zero text only: no key for the value
    lineOf(g2, kMeasure, {{0, 100}, {10, 100}});
    looseText("0.0", 0, 101, kDown);
    DBObject* sd = part("SD", "s", "", "300");
    lineOf(sd, kMeasure, {{0, 150}, {10, 150}});
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(keysOf(p), std::vector<int>{9999});
    EXPECT_EQ(keysOf(g), std::vector<int>{19999});
    EXPECT_TRUE(keysOf(g2).empty());
    EXPECT_EQ(textCount(g2), 1u);
    EXPECT_EQ(keysOf(sd), std::vector<int>{9999});
    std::string out = Output::take();
    EXPECT_NE(out.find("Suchen ohne Text: 5, mit einem Text: 1, mit mehreren Texten: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("0 Texte gefunden: 5 mal"), std::string::npos) << out;
}

TEST_F(Collect, SeveralTextsForOneValueMarkThePart) {
    DBObject* p = part("P1", "p", "700");
    lineOf(p, kMeasure, {{0, 0}, {10, 0}});
    looseText("7.0", 5, 1, 0);
    looseText("7.0", 6, 1, kPi);  // along the line the other way round
    looseText("7.0", 5, 9, 0);    // too far
    looseText("7.0", 4, 1, 1.0);  // across the line
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(keysOf(p), std::vector<int>{10002});
    EXPECT_EQ(textCount(p), 0u);
    EXPECT_NE(Output::take().find("2 Texte gefunden: 1 mal"), std::string::npos);
}

TEST_F(Collect, ALineBetweenTextAndMeasureLineKeepsTheTextAway) {
    // No line, a short one, and a long one whose chord spans many search cells.
    for (double half : {0.0, 5.0, 500.0}) {
        SCOPED_TRACE(half);
        bool between = half > 0;
        DBObject* p = part("P1", "p", "700");
        lineOf(p, kMeasure, {{0, 0}, {10, 0}});
        DBObject* t = looseText("7.0", 5, 1, 0);
        if (between) lineOf(object({}), 1, {{5 - half, 0.5}, {5 + half, 0.5}});
        EXPECT_EQ(collect(), 0);
        EXPECT_EQ(textCount(p), between ? 0u : 1u);
        EXPECT_EQ(textCount(t), between ? 1u : 0u);
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
        Output::take();
    }
}

TEST_F(Collect, AChainOfPPartsSharesOutItsRunningValue) {
    // Three measure lines of one chain end at the running value 30.0; the texts stand above their line ends.
    std::vector<DBObject*> parts;
    for (int i = 0; i < 3; ++i) {
        DBObject* p = part("P" + std::to_string(i + 1), "chain", std::to_string(1000 + 100 * i), "3000");
        lineOf(p, kMeasure, {{0, double(i)}, {30, double(i)}});
        parts.push_back(p);
    }
    // Their first values, found once each; the running values in another order than the lines.
    for (int i = 0; i < 3; ++i)
        looseText(std::to_string(10 + i).append(".0").c_str(), 15, i + 0.3, 0);
    DBObject* t2 = looseText("30.0", 30, 2.3, 0);
    DBObject* t0 = looseText("30.0", 30, 0.3, 0);
    DBObject* t1 = looseText("30.0", 30, 1.3, 0);
    EXPECT_EQ(collect(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::vector<Text> t = textsWithSettings(parts[i]);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].content, std::to_string(10 + i) + ".0");
        EXPECT_EQ(t[1].content, "30.0");
        EXPECT_DOUBLE_EQ(t[1].y, i + 0.3);
        EXPECT_TRUE(keysOf(parts[i]).empty());
    }
    for (DBObject* o : {t0, t1, t2})
        EXPECT_EQ(textCount(o), 0u);
    std::string out = Output::take();
    // The first two searches of the running value find several texts, the last one.
    EXPECT_NE(out.find("Suchen ohne Text: 0, mit einem Text: 4, mit mehreren Texten: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("3 Texte gefunden: 1 mal"), std::string::npos) << out;
    EXPECT_NE(out.find("2 Texte gefunden: 1 mal"), std::string::npos) << out;
}

TEST_F(Collect, AChainWithMoreTextsThanLinesIsMarked) {
    DBObject* p = part("P1", "chain", "", "3000");
    lineOf(p, kMeasure, {{0, 0}, {30, 0}});
    looseText("30.0", 30, 0.3, 0);
    looseText("30.0", 30, 1.3, 0);
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(keysOf(p), (std::vector<int>{9999, 10002}));  // no first value text, two running value texts
}

TEST_F(Collect, AG1PartWithTheValueZeroTakesOneTextForBoth) {
    DBObject* g = part("G1", "g", "", "0");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    looseText("0.0", 0, 1, kDown);
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(textsWithSettings(g).size(), 1u);
    EXPECT_TRUE(keysOf(g).empty());
    EXPECT_NE(Output::take().find("mit einem Text: 2,"), std::string::npos);
}

TEST_F(Collect, TheSearchDistanceComesFromTheSwitch) {
    struct Case {
        const char* extra;
        std::size_t moved;
    };
    for (Case c : {Case{"", 0}, Case{" distance/5", 1}, Case{" distance/3", 0}}) {
        SCOPED_TRACE(c.extra);
        DBObject* g = part("G1", "g", "", "1000");
        lineOf(g, kMeasure, {{0, 0}, {10, 0}});
        looseText("0.0", 4, 1, kDown);  // its foot lies 4 from the line's start
        EXPECT_EQ(collect(c.extra), 0);
        EXPECT_EQ(textCount(g), c.moved);
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
        Output::take();
    }
    selectAll();
    EXPECT_EQ(CR_number(run("SmallworldCollectDimensiontexts" + std::string(kKeys) + " distance/weit")), 1);
    EXPECT_NE(Output::take().find("weit"), std::string::npos);
}

TEST_F(Collect, SDPartsTakeTheirSecondValue) {
    DBObject* sd = part("sf", "s", "100", "450");
    lineOf(sd, kMeasure, {{0, 0}, {0, 10}});
    DBObject* t = looseText("4.5", 1, 5, 0.5 * kPi);
    DBObject* done = part("SD", "s", "", "450");  // already has a text: passed over
    lineOf(done, kMeasure, {{0, 0}, {0, 10}});
    DBaddText(done, 24, 0, 0, 0, 0.f, 0.f, 0, 1, 75, 0, "x", nullptr, 0, 1);
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(textsWithSettings(sd).at(0).content, "4.5");
    EXPECT_EQ(textCount(t), 0u);
    EXPECT_EQ(textCount(done), 1u);
    EXPECT_TRUE(keysOf(done).empty());
}

TEST_F(Collect, ProgressAndSilence) {
    part("P1", "a", "100");  // no measure line: message 16
    DBObject* single = part("P2", "b", "100");
    lineOf(single, kMeasure, {{1, 1}});  // a single point: message 17
    EXPECT_EQ(collect(), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("ohne Maßlinie"), std::string::npos) << out;
    EXPECT_NE(out.find("nur einem Punkt"), std::string::npos) << out;
    EXPECT_NE(out.find("Objekt 0 von 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Suchen ohne Text: 0,"), std::string::npos) << out;
    EXPECT_EQ(collect(" /SILENT"), 0);
    out = Output::take();
    EXPECT_NE(out.find("ohne Maßlinie"), std::string::npos) << out;
    EXPECT_NE(out.find("nur einem Punkt"), std::string::npos) << out;
    EXPECT_EQ(out.find("Objekt 0 von 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Suchen ohne Text"), std::string::npos) << out;
    uint32_t echo = getEcho(ctx);
    setEcho(echo | ECHO_SILENT, ctx);
    EXPECT_EQ(collect(), 0);
    setEcho(echo, ctx);
    EXPECT_EQ(Output::take().find("Objekt 0 von 2"), std::string::npos);
}

TEST_F(Collect, TextsAreFoundAcrossCellBordersAndAlongLongLines) {
    // The search looks only near a part; texts just across a border of its cells, and a part so long that
    // it spans a great many of them, are still found.
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{-10.001, 9.999}, {-0.001, 9.999}});
    looseText("10.0", 0.001, 10.999, kDown);
    looseText("0.0", -10.001, 10.001, kDown);
    DBObject* p = part("P1", "p", "700");
    lineOf(p, kMeasure, {{0, 100}, {100000, 100}});
    looseText("7.0", 50000, 101, 0);
    DBObject* below = part("P1", "r", "900");
    lineOf(below, kMeasure, {{1, 201}, {9, 201}});
    looseText("9.0", 5, 199.5, 0);
    DBObject* far = part("P1", "q", "800");
    lineOf(far, kMeasure, {{-3e12, -4e12}, {-3e12 + 10, -4e12}});
    looseText("8.0", -3e12 + 5, -4e12 + 1, 0);
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(textCount(g), 2u);
    EXPECT_EQ(textsWithSettings(p).at(0).content, "7.0");
    EXPECT_EQ(textsWithSettings(below).at(0).content, "9.0");
    EXPECT_EQ(textsWithSettings(far).at(0).content, "8.0");
    EXPECT_NE(Output::take().find("mit einem Text: 5,"), std::string::npos);
}

TEST_F(Collect, AMissingSwitchChangesNothing) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    looseText("10.0", 10, 1, kDown);
    selectAll();
    EXPECT_EQ(CR_number(run("SmallworldCollectDimensiontexts Hinweislinie1DKY/21 Hinweislinie2DKY/22 HilfslinieDKY/23")), 1);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(textCount(g), 0u);
}

TEST_F(Collect, ARunIsOneUndoStep) {
    DBObject* g = part("G1", "g", "", "1000");
    lineOf(g, kMeasure, {{0, 0}, {10, 0}});
    DBObject* value = looseText("10.0", 10, 1, kDown);
    DBObject* p = part("P1", "p", "500");
    lineOf(p, kMeasure, {{0, 20}, {10, 20}});
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(textCount(g), 1u);
    EXPECT_EQ(keysOf(g), std::vector<int>{19999});
    EXPECT_EQ(keysOf(p), std::vector<int>{9999});
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_EQ(textCount(g), 0u);
    EXPECT_EQ(textCount(value), 1u);
    EXPECT_TRUE(keysOf(g).empty());
    EXPECT_TRUE(keysOf(p).empty());
}

} // namespace
