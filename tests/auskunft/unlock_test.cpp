// Unlock in a session whose Load was refused for another work file's lock: afterwards the same session loads
// the plan for changes, through the plan's own format and through the register's.
#include "fixture.h"

using namespace auskunft_test;

namespace {

// A null plan or a failed settings read counts as not writable, so a plan that did not load fails
// the check below without being dereferenced.
bool writable(DBPlan* p) {
    PlanSettings s{};
    return p && DBreturnPlanSettings(p, &s, 1) == 0 && (s.flags & PLAN_WRITABLE);
}

} // namespace

TEST_F(EnquirySession, UnlockLetsTheRefusedSessionLoadThePlan) {
    ruzPlans({{"Mitte", 0, 0, 100, 100}});
    const std::string file = (ruzLayer / "Mitte.RUZ").string();
    for (const char* format : {"RUZ", "PV"}) {
        SCOPED_TRACE(format);
        int state = 1;
        // The lock is entered for another work file, and state starts at 1 so that the 0 asserted
        // below must come from this call.
        SYSlockSperren(ctx, file.c_str(), &state, "kollege", "/anderswo/andere.wfl", 'W', "RUZ", 150, 0, "",
                       nullptr);
        ASSERT_EQ(state, 0);
        const std::string load =
            std::string("Load FORMAT/") + format + " VARIABLE/PLM$DBB NAME/150\\Mitte /WRITE\n";
        Output::take();
        run(load);
        std::string out = Output::take();
        EXPECT_NE(out.find("kollege"), std::string::npos) << out;
        // Empties segment 150 of doubt: the refused load must leave no plan behind, not even a
        // read-only one.
        EXPECT_EQ(loaded(150), "") << "refused: " << out;
        EXPECT_EQ(run(std::string("Unlock Mitte /FORMAT/") + format + " /LAYER/150\n"), 0) << Output::take();
        LockRecord info{};
        EXPECT_EQ(SYSgetLockStatus(ctx, file.c_str(), &info), 0) << "released";
        run(load);
        out = Output::take();
        EXPECT_EQ(loaded(150), "Mitte") << out;
        DBSegment* seg = DBsegmentFromID(ctx, 150);
        DBPlan* p = seg ? DBplanOfSegmentByName(seg, "Mitte") : nullptr;
        EXPECT_TRUE(writable(p)) << out;
        EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 1) << "now held for this work file";
        // Plan and lock go before the next format, whose refused load expects segment 150 to be
        // empty and whose foreign lock needs the file free.
        if (p) DBdeletePlan(p);
        SYSlockEntsperren(file.c_str(), "RUZ", 0, 0, nullptr, nullptr, "");
    }
}
