// SAGzaehlen and UWAzaehlen over hand-counted objects: overlapping ranges, objects without keys, keys no
// class covers, rotated and unrotated texts (also -0), information elements counted by name without regard to
// case, incomplete argument groups and keys above 32767.
#include <cstring>

#include "exchange_fixture.h"

using namespace exchange_test;
using plans_session::Output;
using plans_session::run;

namespace {

class KeyClassCount : public ExchangeTest {
  protected:
    // Key 5: one line of four points (P L R L), a text at angle 0 and one at -0, a rotated symbol,
    // information elements oart, NAME and Farbe.
    // Key 12: a line of two points (P C), a rotated text, an unrotated symbol.
    // No keys: one text at angle 1.
    // Key 7: a symbol only.
    DBObject *o5 = nullptr, *o12 = nullptr, *none = nullptr, *o7 = nullptr;
    void SetUp() override {
        ExchangeTest::SetUp();
        o5 = object({5});
        line(o5, {{0, 0}, {1, 0}, {2, 1}, {3, 0}}, {3, 1, 2, 1});
        text(o5, "a", 0, 0, 0.0f);
        text(o5, "b", 1, 0, -0.0f);
        DBaddSymbol(o5, 40, 1, 1, 0, 0.5f, 1.0f);
        info(o5, "oart", "1");
        info(o5, "NAME", "x");
        info(o5, "Farbe", "rot");
        o12 = object({12});
        line(o12, {{0, 0}, {5, 5}}, {3, 4});
        text(o12, "c", 0, 0, 1.5f);
        DBaddSymbol(o12, 41, 2, 2, 0, 0.0f, 1.0f);
        none = object({});
        text(none, "d", 0, 0, 1.0f);
        o7 = object({7});
        DBaddSymbol(o7, 42, 3, 3, 0, 0.0f, 1.0f);
        selectAll();
    }
};

TEST_F(KeyClassCount, SagRowsFollowTheArgumentsInReverseAndEndWithTheTotal) {
    // Both classes hold 5: the class given later (B) takes it. 7 and 12 lie in none and count only in the
    // total; the key-less object counts as key 0.
    EXPECT_EQ(run("SAGzaehlen A 0 6 - B 5 6 -\n"), 0);
    std::string out = Output::take();
    std::vector<std::string> want = {
        //  name keys: objects | points | strings | symbols unrot rot | texts unrot rot | infos
        "              B    5-    6:     1 |     4 |     1 |     1     0     1 |     2     2     0 |     3",
        "              A    0-    6:     1 |     0 |     0 |     0     0     0 |     1     0     1 |     0",
        "         gesamt    0-65535:     4 |     6 |     2 |     3     2     1 |     4     2     2 |     3",
    };
    for (const auto& w : want)
        EXPECT_NE(out.find(w + "\n"), std::string::npos) << w << "\n--\n" << out;
    EXPECT_LT(out.find(want[0]), out.find(want[1]));
    EXPECT_LT(out.find(want[1]), out.find(want[2]));
    EXPECT_NE(out.find("Objektschlüssel 12 gehört zu keiner Klasse."), std::string::npos) << out;
    EXPECT_NE(out.find("Objektschlüssel 7 gehört zu keiner Klasse."), std::string::npos) << out;
    EXPECT_NE(out.find("2 Objekte ohne Klasse."), std::string::npos) << out;
}

TEST_F(KeyClassCount, UwaCountsLinkCodesAndNamedInformationElementsIgnoringCase) {
    EXPECT_EQ(run("UWAzaehlen Leitung 5 5 OART,NAME Rest 8 20 X\n"), 0);
    std::string out = Output::take();
    // Names print in reverse order of the list; OART takes "oart", and Farbe counts as another element.
    EXPECT_NE(out.find("Leitung\t5\t5\t1\t4\t1\t2\t1\t0\t1\t1\t0\t1\t2\t2\t0\t1\tNAME\t1\tOART\t1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Rest\t8\t20\t1\t2\t1\t0\t0\t1\t1\t1\t1\t0\t1\t0\t1\t0\tX\t0\n"), std::string::npos)
        << out;
    // The total counts every information element; no key-less object or key 7 has a class here.
    EXPECT_NE(out.find("gesamt\t0\t65535\t4\t6\t2\t2\t1\t1\t2\t3\t2\t1\t4\t2\t2\t3\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("2 Objekte ohne Klasse."), std::string::npos) << out;
}

TEST_F(KeyClassCount, AnIncompleteGroupGivesOnlyTheTotal) {
    EXPECT_EQ(run("SAGzaehlen A 0 6\n"), 0);
    std::string out = Output::take();
    EXPECT_EQ(out.find("              A "), std::string::npos) << out;
    EXPECT_NE(out.find("         gesamt    0-65535:     4 |"), std::string::npos) << out;
    EXPECT_NE(out.find("4 Objekte ohne Klasse."), std::string::npos) << out;
}

TEST_F(KeyClassCount, KeysAbove32767HaveTheirClass) {
    DBObject* big = object({static_cast<int16_t>(40000)});
    DBaddSymbol(big, 43, 4, 4, 0, 0.0f, 1.0f);
    select({big});
    EXPECT_EQ(run("SAGzaehlen Hoch 32768 65535 -\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("           Hoch 32768-65535:     1 |     0 |     0 |     1     1     0 |"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("0 Objekte ohne Klasse."), std::string::npos) << out;
}

TEST_F(KeyClassCount, HelpShowsTheCommandsMessage) {
    EXPECT_EQ(run("SAGzaehlen /HELP\n"), 0);
    EXPECT_NE(Output::take().find("SAGzaehlen Name Von Bis"), std::string::npos);
    EXPECT_EQ(run("UWAzaehlen /HELP\n"), 0);
    EXPECT_NE(Output::take().find("UWAzaehlen Name Von Bis Infonamen"), std::string::npos);
}

} // namespace
