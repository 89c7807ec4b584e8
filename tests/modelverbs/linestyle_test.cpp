// ExplodeSymbols /STRING: a string drawn with a composed line style becomes the strokes and symbols of its
// style. The written geometry is checked by GEOS through shapely (linestyle_peer.py): the dashes of each
// parallel cut from shapely's parallel_offset with substring, the symbols at line.interpolate. Also the
// nesting limit, the component copies, the strings the explosion keeps, and the table file's refusals.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linestyles.h"
#include "query_fixture.h"

using namespace plans_session;

namespace {

class LineStyles : public QueryWorkFile {
  protected:
    std::filesystem::path tables;
    DBObject* o = nullptr;
    void SetUp() override {
        QueryWorkFile::SetUp();
        // Symbol 9: one stroke 1 mm long.
        DBPlan* symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1000, 1, 1,
                                    "", 1, 0, 0, 3, "", 0.001);
        DBObject* def = DBaddTempObject(symbols, nullptr, 0, 9, 0x40000000);
        DBString* s = DBaddString(def, 0, 1, 0);
        const double a[3] = {0, 0, 0}, b[3] = {0.001, 0, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        tables = plans / "tables";
        std::filesystem::create_directories(tables);
        DBsetVariableText(ctx, "PLM$TABLES_SIG", (tables.string() + "/").c_str(), 8);
        DBsetOpenSegment(ctx, DBsegmentFromID(ctx, 1));
        DBsetOpenPlan(ctx, plan);
        int16_t key = 40;
        o = DBaddObject(plan, &key, 1);
        Output::take();
    }
    void TearDown() override {
        DBsetOpenPoint(ctx, nullptr);
        DBsetOpenElement(ctx, nullptr);
        DBsetOpenObject(ctx, nullptr);
        DBsetOpenPlan(ctx, nullptr);
        DBsetOpenSegment(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS));
        std::filesystem::remove(tables / "linestyles.tab");
        DBloadLineStyles(ctx);
        QueryWorkFile::TearDown();
    }
    // Writes the table file anew; a later time stamp than the one before is not needed (the size or time
    // differs, or the path is new for the table).
    void table(const std::string& text) {
        std::filesystem::remove(tables / "linestyles.tab");
        std::ofstream(tables / "linestyles.tab") << text;
        DBloadLineStyles(ctx);
    }
    DBString* line(int dky, const std::vector<std::pair<double, double>>& points) {
        DBString* s = DBaddString(o, 0, dky, 0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double p[3] = {points[i].first, points[i].second, 0};
            DBaddPointExisting(s, p, i == 0 ? 3 : 1, 0, 0, 0);
        }
        return s;
    }
    CommandResult explodeOpen(DBString* s, const std::string& switches) {
        DBsetOpenObject(ctx, o);
        DBsetOpenElement(ctx, s);
        return run("ExplodeSymbols /STRING " + switches + "\n");
    }
    std::vector<int> dkys() {
        std::vector<int> out;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss);
            out.push_back(ss.dky);
        }
        return out;
    }
    // The object's strings and symbols as the peer reads them.
    std::string got() {
        std::ostringstream j;
        j.precision(12);
        j << "{\"strings\": [";
        bool first = true;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            j << (first ? "" : ", ") << "[";
            first = false;
            bool p1 = true;
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                DBreturnPointSettings(p, &ps);
                j << (p1 ? "" : ", ") << "[" << ps.x << ", " << ps.y << "]";
                p1 = false;
            }
            j << "]";
        }
        j << "], \"symbols\": [";
        first = true;
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(y, &ss);
            j << (first ? "" : ", ") << "[" << ss.x << ", " << ss.y << ", " << ss.angle << "]";
            first = false;
        }
        j << "]}";
        return j.str();
    }
    // Runs the shapely peer on the case; its complaints come back as the text.
    std::string peer(const std::string& json) {
        std::filesystem::path file = plans / "case.json", report = plans / "peer.txt";
        std::ofstream(file) << json;
        std::string cmd = std::string(SYSTEM_PYTHON3) + " " + LINESTYLE_PEER + " " + file.string() + " > " +
                          report.string() + " 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(report);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return rc == 0 ? "" : text.empty() ? "the peer failed" : text;
    }
};

const char* kPoints = "[[0, 0], [40, 0], [60, 30], [100, 30]]";
const std::vector<std::pair<double, double>> kLine = {{0, 0}, {40, 0}, {60, 30}, {100, 30}};

// Two dashed parallels 1.5 mm either side and symbols every 10 mm on the line itself, at 1:1000: the string
// gives way to the dashes and symbols, in the places GEOS computes.
TEST_F(LineStyles, ExplodedStrokesAndSymbolsLieWhereGeosPutsThem) {
    struct Case {
        const char* name;
        const char* table;
        const char* parallels; // JSON for the peer
        const char* symbols;
    };
    const Case cases[] = {
        {"dashes on the line", "20 * DASH 4 2\n", "[{\"offset\": 0, \"dashes\": [4, 2]}]", "null"},
        {"a pattern of four lengths", "20 * DASH 6 1.5 0.5 1.5\n",
         "[{\"offset\": 0, \"dashes\": [6, 1.5, 0.5, 1.5]}]", "null"},
        {"dashed parallels and symbols",
         "20 * COMPONENT 21 1.5 COMPONENT 21 -1.5 COMPONENT 22 0\n21 * DASH 4 2\n22 * SYMBOL 9 EVERY 10 "
         "FIRST 5\n",
         "[{\"offset\": 1.5, \"dashes\": [4, 2]}, {\"offset\": -1.5, \"dashes\": [4, 2]}]",
         "{\"every\": 10, \"first\": 5}"},
        {"symbols from half the interval on", "20 * SYMBOL 9 EVERY 7\n", "[]",
         "{\"every\": 7, \"first\": 3.5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table(c.table);
        DBString* s = line(20, kLine);
        ASSERT_EQ(explodeOpen(s, "/DEL"), 0) << Output::take();
        std::string json = std::string("{\"line\": ") + kPoints +
                           ", \"scale\": 1000, \"parallels\": " + c.parallels +
                           ", \"symbols\": " + c.symbols + ", \"got\": " + got() + "}";
        EXPECT_EQ(peer(json), "");
        for (int dky : dkys())
            EXPECT_NE(dky, 22) << "the symbol component's copy stays";
        while (DBElement* e = DBfirstElementOfObject(o))
            DBdeleteElement(e);
    }
}

// A drawing key without a line style whose signature entry has a line pattern (1/100 mm on paper) is a style of
// those dashes; the table's style wins where it has one.
TEST_F(LineStyles, TheLinePatternOfASignatureEntryIsAStyleOfDashes) {
    const double pattern[4] = {400, 200, 100, 200};
    ASSERT_GT(DBsignaturAddDrawingkeyEntry(ctx, 2, 40, 40, 60, 61, 0, 0x0000FF, 25, 0, 0, 0, 0, 4, pattern, 0, 0, 0),
              0);
    table("61 * DASH 3 3\n");
    DBString* s = line(60, kLine);
    ASSERT_EQ(explodeOpen(s, "/DEL"), 0) << Output::take();
    std::string json = std::string("{\"line\": ") + kPoints +
                       ", \"scale\": 1000, \"parallels\": [{\"offset\": 0, \"dashes\": [4, 2, 1, 2]}], "
                       "\"symbols\": null, \"got\": " +
                       got() + "}";
    EXPECT_EQ(peer(json), "");
    while (DBElement* e = DBfirstElementOfObject(o))
        DBdeleteElement(e);
    s = line(61, kLine);
    ASSERT_EQ(explodeOpen(s, "/DEL"), 0) << Output::take();
    json = std::string("{\"line\": ") + kPoints +
           ", \"scale\": 1000, \"parallels\": [{\"offset\": 0, \"dashes\": [3, 3]}], \"symbols\": null, "
           "\"got\": " +
           got() + "}";
    EXPECT_EQ(peer(json), "");
    run("DisplaySignatur DEL KEY/40 DKY/60-61\n");
}

// The dashes keep the look their drawing key gave them on the screen, as a colour of their own: drawn alike,
// and no style is found for them again.
TEST_F(LineStyles, DashesKeepTheirLookAndHaveNoStyleLeft) {
    table("20 * DASH 4 2\n");
    ASSERT_EQ(run("DisplaySignatur RGB KEY/40 DKY/20 RED/200 GREEN/10 BLUE/30 SIZE/35\n"), 0)
        << Output::take();
    DBString* s = line(20, {{0, 0}, {20, 0}});
    ASSERT_EQ(explodeOpen(s, "/DEL"), 0);
    EXPECT_EQ(dkys(), (std::vector<int>{20, 20, 20, 20}));
    for (DBString* d = DBfirstStringElementOfObject(o); d; d = DBnextStringElementOfObject(d)) {
        StringSettings ss{};
        DBreturnStringSettings(d, &ss);
        EXPECT_EQ(ss.lineColour.active, -1);
        EXPECT_EQ(static_cast<uint32_t>(ss.lineColour.value), 0xC80A1Eu);
        EXPECT_EQ(ss.lineColour.size, 35);
        DkyStyle st{};
        EXPECT_EQ(DBgetDkyTable(ctx, 20, nullptr, 0, o, d, 2, DBgetPZEICHENDATEN(ctx, 2), &st), 1);
    }
    std::string before = got();
    DBsetOpenElement(ctx, DBfirstStringElementOfObject(o));
    ASSERT_EQ(run("ExplodeSymbols /STRING /DEL\n"), 0);
    EXPECT_EQ(got(), before) << "a dash is exploded again";
    run("DisplaySignatur DEL KEY/40 DKY/20\n");
}

// Which strings remain: a component copy of a plain drawing key stays (its dky set, its points set off), a
// copy of a composed one goes once written; the string itself goes with DEL when anything was written in its
// place, and stays without DEL.
TEST_F(LineStyles, CopiesAndTheStringItself) {
    table("20 * COMPONENT 5 2 COMPONENT 0 1 COMPONENT 21 0\n21 * COMPONENT 6 -2\n23 * SYMBOL 9 MIDDLE\n"
          "24 * SYMBOL 9 MIDDLE CHORD ENDS\n25 * SYMBOL 8 MIDDLE\n");
    DBString* s = line(20, {{0, 0}, {10, 0}});
    ASSERT_EQ(explodeOpen(s, ""), 0);
    EXPECT_EQ(dkys(), (std::vector<int>{20, 5, 6})) << "without DEL the string stays";
    std::vector<double> ys;
    for (DBString* d = DBfirstStringElementOfObject(o); d; d = DBnextStringElementOfObject(d)) {
        PointSettings ps{};
        DBreturnPointSettings(DBfirstPointOfString(d), &ps);
        ys.push_back(ps.y);
    }
    EXPECT_EQ(ys, (std::vector<double>{0, 2, -2})) << "2 mm to the left, 2 mm to the right at 1:1000";
    while (DBElement* e = DBfirstElementOfObject(o))
        DBdeleteElement(e);

    struct Case {
        int dky;
        std::vector<std::pair<double, double>> points;
        std::vector<int> strings;                 // the dkys afterwards
        std::vector<std::vector<double>> symbols; // x, y, angle in degrees
    };
    const std::vector<Case> cases = {
        {23, {{0, 0}, {10, 0}, {10, 20}}, {}, {{10, 5, 90}}},
        {24, {{0, 0}, {10, 0}, {10, 10}}, {}, {{5, 5, 45}, {0, 0, 0}, {10, 10, 90}}},
        {25, {{0, 0}, {10, 0}}, {25}, {}}, // symbol 8 has no definition: the string stays as it is
        {7, {{0, 0}, {10, 0}}, {7}, {}},   // no style
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dky);
        ASSERT_EQ(explodeOpen(line(c.dky, c.points), "/DEL"), 0);
        EXPECT_EQ(dkys(), c.strings);
        std::vector<std::vector<double>> symbols;
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(y, &ss);
            symbols.push_back({std::round(ss.x * 1e6) / 1e6, std::round(ss.y * 1e6) / 1e6,
                               std::round(ss.angle * 180 / M_PI * 1e6) / 1e6});
        }
        ASSERT_EQ(symbols.size(), c.symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(symbols[i][k], c.symbols[i][k], 1e-4) << "symbol " << i;
        while (DBElement* e = DBfirstElementOfObject(o))
            DBdeleteElement(e);
    }
}

// A style that names itself explodes ten levels deep: the copy of the tenth level is left as it is.
TEST_F(LineStyles, NestingStopsAtTheEleventhLevel) {
    table("30 * COMPONENT 30 1\n");
    ASSERT_EQ(explodeOpen(line(30, {{0, 0}, {10, 0}}), "/DEL"), 0);
    ASSERT_EQ(dkys(), (std::vector<int>{30}));
    PointSettings ps{};
    DBreturnPointSettings(DBfirstPointOfString(DBfirstStringElementOfObject(o)), &ps);
    EXPECT_NEAR(ps.y, 10.0, 1e-9) << "ten copies, each 1 m further left";
}

// With SEL every string of the selected objects is exploded in one undo step; texts and symbols stay unless
// asked for.
TEST_F(LineStyles, SelectionAndUndo) {
    table("20 * DASH 4 2\n");
    line(20, {{0, 0}, {12, 0}});
    DBaddSymbol(o, 9, 5, 5, 0, 0, 1);
    DBdeselectAll(ctx);
    DBselectObjectsByObjectlist(ctx, 1, &o, 1);
    ASSERT_EQ(run("ExplodeSymbols /SEL /DEL /STRING SYMBOLS/8\n"), 0) << Output::take();
    EXPECT_EQ(dkys(), (std::vector<int>{20, 20}));
    EXPECT_NE(DBfirstSymbolElementOfObject(o), nullptr);
    ASSERT_EQ(run("Undo\n"), 0) << Output::take();
    EXPECT_EQ(dkys(), (std::vector<int>{20}));
}

// A line of the table that is no style is reported by its number; the other lines hold.
TEST_F(LineStyles, TableLinesThatAreNoStyle) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"20 * DASH 4 2 # a comment\n\n21 1-50 COMPONENT 20 -1.5\n", 0},
        {"20 * DASH 4\n", 1},   // one length
        {"20 * DASH 0 2\n", 1}, // nothing drawn
        {"20 * DASH 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n", 1},
        {"20 * EVERY 5\n", 1},  // no symbol
        {"20 * SYMBOL 9\n", 1}, // a symbol for no place
        {"20 * SYMBOL 9 EVERY 0\n", 1},
        {"20 * SYMBOL 9 CHORD\n", 1},
        {"20 * FIRST 2\n", 1},
        {"20 * COMPONENT 21\n", 1},
        {"20 * COMPONENT 21 400\n", 1}, // beyond 327.67 mm
        {"20 * WAVE 3\n", 1},
        {"20 *\n", 1},
        {"20 * DASH 4 2\nx * DASH 1 1\n21 * DASH 3 3\n", 2},
    };
    for (const auto& [text, bad] : cases) {
        SCOPED_TRACE(text);
        std::filesystem::remove(tables / "linestyles.tab");
        std::ofstream(tables / "linestyles.tab") << text;
        EXPECT_EQ(DBloadLineStyles(ctx), bad);
    }
    Output::take();
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, line(21, {{0, 0}, {12, 0}}));
    EXPECT_EQ(run("ExplodeSymbols /STRING\n"), 0);
    std::string said = Output::take();
    EXPECT_NE(said.find(" 2 "), std::string::npos) << said;
    EXPECT_NE(said.find("linestyles.tab"), std::string::npos) << said;
    EXPECT_EQ(dkys(), (std::vector<int>{21, 21, 21})) << "the line after the bad one holds";
    DkyStyle st{};
    EXPECT_EQ(DBgetDkyTable(ctx, 21, nullptr, 0, o, nullptr, 2, nullptr, &st), 0);
    EXPECT_EQ(st.dashCount, 2);
    EXPECT_EQ(DBgetDkyTable(ctx, 22, nullptr, 0, o, nullptr, 2, nullptr, &st), 1);
    table("21 1-39 DASH 3 3\n21 40 COMPONENT 20 -1.5\n");
    ASSERT_EQ(DBgetDkyTable(ctx, 21, nullptr, 0, o, nullptr, 2, nullptr, &st), 0);
    EXPECT_EQ(st.flags, DKY_COMPONENTS) << "the line for the object's key 40";
    EXPECT_EQ(st.components[0].offset, -150);
    std::filesystem::remove(tables / "linestyles.tab");
    EXPECT_EQ(DBloadLineStyles(ctx), -1);
    EXPECT_EQ(DBgetDkyTable(ctx, 21, nullptr, 0, o, nullptr, 2, nullptr, &st), 1) << "no table, no styles";
}

} // namespace
