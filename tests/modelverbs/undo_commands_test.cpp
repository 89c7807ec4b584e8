// The undo commands over the core's transaction log.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

// Runs the undo commands as text lines and compares their answers with the state of the database.
// A test makes its own plan, opens a step, changes objects through the core's functions and closes
// the step, then undoes or redoes it. The log may already hold steps from earlier work, so the
// tests take count() beforehand and check the difference. That baseline has to come after plan(),
// whose own changes could otherwise be counted as well.
class UndoCommands : public SessionTest {
  protected:
    DBPlan* plan() {
        DBSegment* seg = DBsegmentFromID(ctx, 3);
        if (!seg) seg = DBaddSegment(ctx, 3);
        return DBaddPlan(seg, "Undo", 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    }
    // Undoing an addition marks the object with bit 0x04 and keeps it in memory, so its pointer
    // can still be queried afterwards and Redo can clear the mark.
    bool deleted(DBObject* o) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        return (os.flagWord & 0x04) != 0;
    }
    // std::stoul throws when the answer does not start with a number, so an unexpected answer
    // fails the test.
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
    // The name given to TransactionStart is what identifies the step in the dump.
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

// Shows that a step opened inside Exec is not closed when Exec ends, and that a pair nested within
// it does not become a step of its own.
TEST_F(UndoCommands, StepByHandOpenedThroughExecStaysOpen) {
    // The line that opens it runs inside Exec: the transaction is the user's and outlives Exec.
    DBPlan* p = plan();
    unsigned long before = count();
    ASSERT_EQ(runText("Declare x\nExec RETURNADRESS/x \"TransactionStart Lang\"\n"), "#0");
    DBObject* a = DBaddObject(p, nullptr, 0);
    // The inner commit closes just the inner start. Object a was added before this pair and b
    // after it, yet both belong to the outer step.
    ASSERT_EQ(runText("Exec \"TransactionStart Innen\" \"TransactionCommit\"\n"), "#0");
    DBObject* b = DBaddObject(p, nullptr, 0);
    EXPECT_EQ(count(), before) << "nothing closed yet";
    Output::take();
    EXPECT_EQ(runText("TransactionCommit\n"), "#0");
    // The missing message shows that the outer transaction was still open until this commit.
    EXPECT_EQ(Output::take().find("Keine Transaktion ist offen"), std::string::npos);
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(runText("Undo\n"), "#0");
    EXPECT_TRUE(deleted(a) && deleted(b)) << "both go as the one step";
}

TEST_F(UndoCommands, NothingLeftToUndo) {
    // Undo until nothing is left: the answer 2 is told with message 3.
    std::string answer;
    // The work is done in the condition: it undoes until an answer other than #0 comes. The bound
    // of 200 ends the loop even if that never happens.
    for (int i = 0; i < 200 && (answer = runText("Undo\n")) == "#0"; ++i) {
    }
    Output::take();
    answer = runText("Undo\n");
    std::string shown = Output::take();
    // Two answers are accepted at the end of the log, each with its own message: #1 when nothing
    // could be undone, #2 when no step is left.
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
    // Taken after recording is switched off, so the start, addition and commit below must leave
    // the number as it is.
    unsigned long before = count();
    runText("TransactionStart Aus\n");
    DBaddObject(p, nullptr, 0);
    runText("TransactionCommit\n");
    EXPECT_EQ(count(), before) << "nothing recorded while switched off";
    // Without an argument SetUndo switches recording on again; the next step then counts as one.
    ASSERT_EQ(runText("SetUndo\n"), "#0");
    runText("TransactionStart An\n");
    DBaddObject(p, nullptr, 0);
    runText("TransactionCommit\n");
    EXPECT_EQ(count(), before + 1);
    ASSERT_EQ(runText("SetUndo LIMIT/3\n"), "#0");
    // Five steps against a limit of 3: older ones must give way, whatever the log held before.
    for (int i = 0; i < 5; ++i) {
        runText("TransactionStart Viele\n");
        DBaddObject(p, nullptr, 0);
        runText("TransactionCommit\n");
    }
    EXPECT_LE(count(), 3u);
    // Widens the limit again, so that 3 does not stay in force after this test.
    runText("SetUndo LIMIT/50\n");
}

// Compares the whole plan as text before and after a command that writes attributes, through two
// undos and a redo, and checks that the log stores such a step sparingly.
TEST_F(UndoCommands, PointsIntoAreasUndoneGiveThePlanAsBefore) {
    DBPlan* p = plan();
    // The command takes elements as text, so an address is written as PTR_ and hexadecimal digits.
    // Even 16 digits fit the buffer: 4 + 16 + 1 = 21 of 40 characters.
    auto handle = [](const void* item) {
        char t[40];
        std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item)));
        return std::string(t);
    };
    // A net of 3 x 3 squares numbered in NR, and points, some with attributes of their own, one with the
    // attribute the command writes.
    std::string net, points;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            DBObject* o = DBaddObject(p, nullptr, 0);
            DBString* s = DBaddString(o, 0, 1, 0);
            // Five points close the square by repeating the first corner. The square j = 2, i = 1
            // has its lower corner at (10,20) and the number 2 * 3 + 1 = 7.
            const double xyz[] = {i * 10.0,      j * 10.0,      0, i * 10.0 + 10, j * 10.0,      0,
                                  i * 10.0 + 10, j * 10.0 + 10, 0, i * 10.0,      j * 10.0 + 10, 0,
                                  i * 10.0,      j * 10.0,      0};
            const uint8_t links[] = {3, 1, 1, 1, 1};
            DBaddPointsExisting(s, 5, xyz, links, 0);
            DBaddInfo(o, "NR", std::to_string(j * 3 + i).c_str(), -1);
            net += (net.empty() ? "" : ",") + handle(s);
        }
    std::vector<DBSymbol*> symbols;
    for (int k = 0; k < 40; ++k) {
        DBObject* o = DBaddObject(p, nullptr, 0);
        // Depending on k, an attribute comes before the symbol, after it or not at all, so undo
        // has to restore the order of elements as well as their values.
        if (k % 3 == 1) DBaddInfo(o, "ALT", "a", -1);
        // Coordinates run from 0.5 to 28.5 in steps of whole numbers, so every point lies inside
        // the net and none on an edge at 10 or 20. For k = 5, 35 % 29 = 6 and 55 % 29 = 26 give
        // (6.5, 26.5), in square 6.
        DBSymbol* s = DBaddSymbol(o, 1, 0.5 + (k * 7 % 29), 0.5 + (k * 11 % 29), 0, 0.0f, 1);
        if (k % 3 == 2) DBaddInfo(o, "ZULETZT", "z", -1);
        if (k == 5) DBaddInfo(o, "FLAECHE", "alt", -1);
        symbols.push_back(s);
        points += (points.empty() ? "" : ",") + handle(s);
    }
    // Writes one line per object with the type of each element in list order, plus the contents of
    // attributes and symbols. Equal texts therefore mean the same objects, elements and order; for
    // other types just the type number is compared.
    auto state = [&] {
        std::ostringstream out;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
                int k = DBreturnPointerTyp(e);
                out << k << ' ';
                if (k == PT_INFO) {
                    InfoSettings r{};
                    DBreturnInfoSettings(reinterpret_cast<DBInfo*>(e), &r, 1);
                    out << (r.name ? r.name : "?") << '='
                        << (r.value ? static_cast<const char*>(r.value) : "") << ' ';
                    // Name and value belong to the caller here and are released after each
                    // element.
                    Free(r.name);
                    Free(r.value);
                } else if (k == PT_SYMBOL) {
                    SymbolSettings r{};
                    DBreturnSymbolSettings(reinterpret_cast<DBSymbol*>(e), &r);
                    out << r.x << ',' << r.y << ' ';
                }
            }
            out << '\n';
        }
        return out.str();
    };
    std::string before = state();
    unsigned long m0 = DBtransactionMemoryGet();
    ASSERT_EQ(runText("IntersectPoints2Net POINTS/" + points + " NET/" + net + " QTX/FLAECHE=NR\n"), "#0");
    // The growth of the log's memory is the cost of this one command.
    unsigned long located = DBtransactionMemoryGet() - m0;
    std::string after = state();
    // Point 5 already had the attribute, so this checks that an existing value is replaced; the
    // other points gain a new one.
    char* written =
        DBreturnAttributeValue(DBownerOfElement(reinterpret_cast<DBElement*>(symbols[5])), "FLAECHE");
    ASSERT_NE(written, nullptr);
    EXPECT_STRNE(written, "alt");
    Free(written);
    // If the command had changed nothing, the comparisons after Undo would pass without proving
    // anything.
    ASSERT_NE(after, before);
    // Moving the same points keeps each object whole; writing their attribute keeps only that.
    m0 = DBtransactionMemoryGet();
    ASSERT_EQ(runText("TransactionStart Schieben\n"), "#0");
    for (DBSymbol* s : symbols) {
        SymbolSettings r{};
        r.x = 1, r.y = 1;
        ASSERT_EQ(DBmodifySymbolSettings(s, SM_POSITION, &r), 0);
    }
    ASSERT_EQ(runText("TransactionCommit\n"), "#0");
    unsigned long moved = DBtransactionMemoryGet() - m0;
    // For the same 40 points, the attribute step must take less than half the memory of the move.
    EXPECT_LT(2 * located, moved) << located << " bytes for the attributes, " << moved << " for the points";
    // Steps go back in reverse order: this takes back the move, the next Undo the attributes. One
    // Undo is enough for the command, although no transaction was opened around it by hand.
    ASSERT_EQ(runText("Undo\n"), "#0");
    EXPECT_EQ(state(), after);
    ASSERT_EQ(runText("Undo\n"), "#0");
    EXPECT_EQ(state(), before);
    ASSERT_EQ(runText("Redo\n"), "#0");
    EXPECT_EQ(state(), after);
}

} // namespace
