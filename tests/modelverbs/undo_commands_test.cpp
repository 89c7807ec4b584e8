// The undo commands over the core's transaction log.
#include <string>

#include "session.h"

using namespace plans_session;

namespace {

class UndoCommands : public SessionTest {
  protected:
    DBPlan* plan() {
        DBSegment* seg = DBsegmentFromID(ctx, 3);
        if (!seg) seg = DBaddSegment(ctx, 3);
        return DBaddPlan(seg, "Undo", 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    }
    bool deleted(DBObject* o) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        return (os.flagWord & 0x04) != 0;
    }
    unsigned long count() { return std::stoul(runText("GetUndo COUNT\n")); }
};

TEST_F(UndoCommands, StepsByHandUndoneAndRedone) {
    DBPlan* p = plan();
    unsigned long before = count();
    ASSERT_EQ(runText("TransactionStart Schritt\n"), "#0");
    DBObject* o = DBaddObject(p, nullptr, 0);
    ASSERT_EQ(runText("TransactionCommit\n"), "#0");
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(runText("GetUndo\n"), "#1");
    EXPECT_NE(runText("GetUndo MEMORY\n"), "0");
    Output::take();
    EXPECT_EQ(runText("TransactionDump COMPACT\n"), "#0");
    EXPECT_NE(Output::take().find("Schritt"), std::string::npos);
    EXPECT_EQ(runText("Undo\n"), "#0");
    EXPECT_TRUE(deleted(o));
    EXPECT_EQ(runText("Redo VERBOSE\n"), "#0");
    EXPECT_FALSE(deleted(o));
    // Closing what is not open is told and answered with 2.
    Output::take();
    EXPECT_EQ(runText("TransactionCommit\n"), "#2");
    EXPECT_NE(Output::take().find("Keine Transaktion ist offen"), std::string::npos);
}

TEST_F(UndoCommands, StepByHandOpenedThroughExecStaysOpen) {
    // The line that opens it runs inside Exec: the transaction is the user's and outlives Exec.
    DBPlan* p = plan();
    unsigned long before = count();
    ASSERT_EQ(runText("Declare x\nExec RETURNADRESS/x \"TransactionStart Lang\"\n"), "#0");
    DBObject* a = DBaddObject(p, nullptr, 0);
    ASSERT_EQ(runText("Exec \"TransactionStart Innen\" \"TransactionCommit\"\n"), "#0");
    DBObject* b = DBaddObject(p, nullptr, 0);
    EXPECT_EQ(count(), before) << "nothing closed yet";
    Output::take();
    EXPECT_EQ(runText("TransactionCommit\n"), "#0");
    EXPECT_EQ(Output::take().find("Keine Transaktion ist offen"), std::string::npos);
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(runText("Undo\n"), "#0");
    EXPECT_TRUE(deleted(a) && deleted(b)) << "both go as the one step";
}

TEST_F(UndoCommands, NothingLeftToUndo) {
    // Undo until nothing is left: the answer 2 is told with message 3.
    std::string answer;
    for (int i = 0; i < 200 && (answer = runText("Undo\n")) == "#0"; ++i) {
    }
    Output::take();
    answer = runText("Undo\n");
    std::string shown = Output::take();
    if (answer == "#1")
        EXPECT_NE(shown.find("nichts rückgängig"), std::string::npos) << shown;
    else {
        EXPECT_EQ(answer, "#2");
        EXPECT_NE(shown.find("Kein Schritt mehr"), std::string::npos) << shown;
    }
}

TEST_F(UndoCommands, RecordingSwitchAndLimit) {
    DBPlan* p = plan();
    ASSERT_EQ(runText("SetUndo 0\n"), "#0");
    unsigned long before = count();
    runText("TransactionStart Aus\n");
    DBaddObject(p, nullptr, 0);
    runText("TransactionCommit\n");
    EXPECT_EQ(count(), before) << "nothing recorded while switched off";
    ASSERT_EQ(runText("SetUndo\n"), "#0");
    runText("TransactionStart An\n");
    DBaddObject(p, nullptr, 0);
    runText("TransactionCommit\n");
    EXPECT_EQ(count(), before + 1);
    ASSERT_EQ(runText("SetUndo LIMIT/3\n"), "#0");
    for (int i = 0; i < 5; ++i) {
        runText("TransactionStart Viele\n");
        DBaddObject(p, nullptr, 0);
        runText("TransactionCommit\n");
    }
    EXPECT_LE(count(), 3u);
    runText("SetUndo LIMIT/50\n");
}

} // namespace
