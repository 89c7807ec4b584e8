// NetFollow over a layer that is loaded only in part: a knot where nothing is found loads the 800 by 800
// units around it through LoadArea, and a knot marked ".loaded" is not loaded again; a line-shaped stop loads
// the area around each of its vertices whose knot is empty.
#include <map>
#include <set>
#include <sstream>

#include "fixture.h"
#include "selection.h"

using namespace auskunft_test;

namespace {

class NetFollowReload : public EnquirySession {
  protected:
    void SetUp() override {
        EnquirySession::SetUp();
        // Three cables (key 12), each the only object of its plan: A and B meet at (100,100), C lies far off.
        ruzPlans({{"A", 0, 0, 100, 100}, {"B", 100, 100, 200, 200}, {"C", 1000, 1000, 1100, 1100}});
        ASSERT_EQ(run("LoadArea 150 0 0 40 40 FORMAT/PV\n"), 0) << Output::take();
        ASSERT_EQ(loaded(150), "A");
        DBresetHighlight(ctx);
        Output::take();
    }
    void TearDown() override {
        DBresetHighlight(ctx);
        EnquirySession::TearDown();
    }
    DBString* cableOf(const char* plan) {
        DBPlan* p = DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), plan);
        return p ? DBfirstStringElementOfObject(DBfirstObjectOfPlan(p)) : nullptr;
    }
    std::string trace() {
        char ref[32];
        SYSformatObjectRef(cableOf("A"), ref);
        DBsetVariableText(ctx, "NetErgebnis", "", 0);
        std::string line = std::string("NetFollow MODE/7 ID/") + ref +
                           " RELOAD/150 FORMAT/PV LEITUNGSKEYS/12 LEITUNGSDKY/0-100 USEREXIT/Echo "
                           "ResultALL/NetErgebnis /RESETHIGHLIGHT\n";
        EXPECT_EQ(run(line), 0) << Output::take();
        char* v = DBgetVariableTextLong(ctx, "NetErgebnis", "", 0);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    int lines(const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find("LEITUNG "); at != std::string::npos;
             at = text.find("LEITUNG ", at + 1))
            ++n;
        return n;
    }
};

TEST_F(NetFollowReload, AnEmptyKnotLoadsTheAreaAroundIt) {
    std::string text = trace();
    EXPECT_EQ(loaded(150), "A B") << "C lies outside the 800 by 800 units around (100,100)";
    ASSERT_NE(cableOf("B"), nullptr);
    char ref[32];
    SYSformatObjectRef(DBfirstPointOfString(cableOf("B")), ref);
    EXPECT_NE(text.find(std::string("LEITUNG ") + ref), std::string::npos) << text;
    EXPECT_NE(DBfindInformationRecord(DBfirstPointOfString(cableOf("B")), ".loaded"), nullptr);
    EXPECT_NE(DBfindInformationRecord(DBlastPointOfString(cableOf("A")), ".loaded"), nullptr);
}

TEST_F(NetFollowReload, AKnotMarkedLoadedIsNotLoadedAgain) {
    trace();
    ASSERT_EQ(loaded(150), "A B");
    DBdeletePlan(DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "B"));
    ASSERT_EQ(run("LoadArea 150 /UNLOAD\n"), 0);
    ASSERT_EQ(run("LoadArea 150 0 0 40 40 FORMAT/PV\n"), 0);
    ASSERT_EQ(loaded(150), "A");
    // A was loaded again, so its points carry no mark: the knot is loaded once more.
    EXPECT_EQ(lines(trace()), 3);
    EXPECT_EQ(loaded(150), "A B");
    // With the mark on A's end and B gone, nothing is loaded.
    DBdeletePlan(DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "B"));
    ASSERT_NE(DBfindInformationRecord(DBlastPointOfString(cableOf("A")), ".loaded"), nullptr);
    EXPECT_EQ(lines(trace()), 2) << "A as the start and A walked";
    EXPECT_EQ(loaded(150), "A");
}

TEST_F(NetFollowReload, ALineShapedStopLoadsTheAreaAroundItsFarVertex) {
    // A stop X (drawing key 50) from A's end (100,100) to (1000,100), where a cable D goes on; D lies outside
    // the 800 by 800 units around A's ends, so only the knot at X's far vertex loads it.
    std::string x = ruzPlan("X", 100, 100, 1000, 100);
    x.replace(x.find("DKY=1"), 5, "DKY=50");
    ruzFile("X", x);
    ruzFile("D", ruzPlan("D", 1000, 100, 1100, 150));
    ASSERT_EQ(run("Planverwaltung ADDPLANS 150 LOADER/RUZ\n"), 0) << Output::take();
    ASSERT_EQ(run("LoadArea 150 /UNLOAD\n"), 0);
    ASSERT_EQ(run("LoadArea 150 0 0 40 40 FORMAT/PV\n"), 0);
    ASSERT_EQ(loaded(150), "A");
    char ref[32];
    SYSformatObjectRef(cableOf("A"), ref);
    DBsetVariableText(ctx, "NetErgebnis", "", 0);
    ASSERT_EQ(run(std::string("NetFollow MODE/7 ID/") + ref +
                  " RELOAD/150 FORMAT/PV LEITUNGSKEYS/12 LEITUNGSDKY/0-10 STOPDKY/50 USEREXIT/Echo "
                  "ResultALL/NetErgebnis /RESETHIGHLIGHT\n"),
              0)
        << Output::take();
    EXPECT_EQ(loaded(150), "A B D X");
    char* v = DBgetVariableTextLong(ctx, "NetErgebnis", "", 0);
    std::string text = v ? v : "";
    Free(v);
    // The names of the plans whose points and objects the records give.
    std::map<std::string, std::string> names;
    for (const char* plan : {"A", "B", "D", "X"}) {
        DBString* s = cableOf(plan);
        ASSERT_NE(s, nullptr) << plan;
        SYSformatObjectRef(DBownerOfElement(s), ref);
        names[ref] = plan;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            SYSformatObjectRef(p, ref);
            names[ref] = plan;
        }
    }
    std::map<std::string, std::set<std::string>> kinds;
    std::istringstream in(text);
    std::string kind, word;
    while (in >> word) {
        if (word.rfind("PTR_", 0) == 0 && names.count(word)) kinds[kind].insert(names[word]);
        kind = word;
    }
    EXPECT_EQ(kinds["LEITUNG"], (std::set<std::string>{"A"})) << text;
    EXPECT_EQ(kinds["STOP"], (std::set<std::string>{"X"})) << text;
    EXPECT_EQ(kinds["ANSCHLUSS"], (std::set<std::string>{"B", "D"})) << text;
}

} // namespace
