// NetFollow over a layer that is loaded only in part: a knot where nothing is found loads the 800 by 800
// units around it through LoadArea, and a knot marked ".loaded" is not loaded again.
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

} // namespace
