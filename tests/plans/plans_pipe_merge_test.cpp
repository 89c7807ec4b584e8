// KWQ_merge and KWQ_merge4Zazizi on small networks: shared segments found in either direction and only when
// every coordinate (heights too) agrees, the merge drawing keys and the direction of the new string, the
// duplicate removal, the role tables, the log file, and one undo step for the whole run.
#include <algorithm>
#include <filesystem>

#include "network_fixture.h"
#include "session.h"

using namespace plans_session;
using network::Net;
using network::Pt;

namespace {

class PipeMergeTest : public SessionTest {
  protected:
    std::filesystem::path parameters;
    void SetUp() override {
        SessionTest::SetUp();
        parameters = plans / "parameter";
        std::filesystem::create_directories(parameters);
        DBsetVariableText(ctx, "PLM$PARAMETER", (parameters.string() + "/").c_str(), 8);
    }
    // Runs the command, checks that undo gives back `before` and redo the changed plan; answers the result.
    int runUndoable(Net& net, const std::string& command) {
        std::string before = net.dump();
        int r = static_cast<int>(run(command + "\n"));
        std::string after = net.dump();
        EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
        EXPECT_EQ(net.dump(), before) << "undo of " << command;
        EXPECT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
        EXPECT_EQ(net.dump(), after) << "redo of " << command;
        return r;
    }
    static int stringsWithKey(const Net& net, int dky) {
        auto all = net.strings();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& s) {
            return s.rfind("  string " + std::to_string(dky) + ":", 0) == 0;
        }));
    }
};

TEST_F(PipeMergeTest, TwoIdenticalPipeLinesKeepOneAndMakeNothing) {
    Net net(ctx);
    DBObject* a = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* b = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    net.select({a, b});
    EXPECT_EQ(runUndoable(net, "KWQ_merge"), 0);
    EXPECT_EQ(net.strings().size(), 1u) << net.dump();
    EXPECT_EQ(net.objectCount(), 2);
}

TEST_F(PipeMergeTest, PipeSharedWithRole2AndRole4BecomesOneStringInTheRole4Direction) {
    Net net(ctx);
    DBObject* pipe = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* two = net.line({239}, 5, {{0, 0, 0, 3}, {10, 0}});
    // Drawn the other way, with a height, point symbols and classes that the new string takes over.
    DBObject* four = net.line({1014}, 7, {{10, 0, 0, 3, 11, 1}, {0, 0, 0, 1, 12, 2}});
    net.select({pipe, two, four});
    EXPECT_EQ(runUndoable(net, "KWQ_merge4Zazizi"), 0);
    EXPECT_EQ(DBfirstStringElementOfObject(pipe), nullptr) << net.dump();
    EXPECT_NE(DBfirstStringElementOfObject(two), nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(four), nullptr);
    ASSERT_EQ(net.objectCount(), 4);
    DBObject* made = nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(net.plan); o; o = DBnextObjectOfPlan(o))
        made = o;
    EXPECT_EQ(Net::element(DBfirstStringElementOfObject(made)),
              "  string 20000: (10 0 0 3 s11 c1) (0 0 0 1 s12 c2)\n");
}

TEST_F(PipeMergeTest, MergeDrawingKeysFollowTheOtherRoles) {
    struct Case {
        std::vector<int16_t> others; // first keys of the objects beside the pipe
        int dky;                     // the merge key of the new string
    } cases[] = {
        {{239, 937}, 20001}, {{5101, 1047}, 20000}, {{5201, 1016}, 20002}, {{963}, 20004},
        {{1014}, 20003},     {{1017}, 20005},       {{239}, 20006},
    };
    for (const Case& c : cases) {
        Net net(ctx);
        DBObject* pipe = net.line({233}, 1, {{0, 0, 0, 3}, {10, 5}});
        std::vector<DBObject*> sel{pipe};
        for (int16_t k : c.others)
            sel.push_back(net.line({k}, 3, {{10, 5, 0, 3}, {0, 0}}));
        DBselectObjectsByObjectlist(ctx, SEL_NEW, sel.data(), static_cast<int>(sel.size()));
        EXPECT_EQ(run("KWQ_merge4Zazizi\n"), 0);
        EXPECT_EQ(stringsWithKey(net, c.dky), 1) << "key " << c.dky << "\n" << net.dump();
        EXPECT_EQ(DBfirstStringElementOfObject(pipe), nullptr) << c.dky;
    }
}

TEST_F(PipeMergeTest, HeightsAndLonePipesKeepEverything) {
    // Equal x and y but another height: not the same segment.
    Net net(ctx);
    DBObject* a = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0, 1}});
    DBObject* b = net.line({239}, 1, {{0, 0, 0, 3}, {10, 0, 2}});
    DBObject* lone = net.line({233}, 1, {{50, 0, 0, 3}, {60, 0}});
    net.select({a, b, lone});
    std::string before = net.dump();
    EXPECT_EQ(run("KWQ_merge\n"), 0);
    EXPECT_EQ(net.dump(), before);
    EXPECT_EQ(run("KWQ_merge /FLURSTUECKE\n"), 0);
    EXPECT_EQ(net.dump(), before);
}

TEST_F(PipeMergeTest, ARunStartingWithoutARoleIsPassedOverByOneRecord) {
    Net net(ctx);
    DBObject* none = net.line({999}, 44, {{0, 0, 0, 3}, {10, 0}});
    DBObject* pipe = net.line({233}, 1, {{10, 0, 0, 3}, {0, 0}});
    DBObject* two = net.line({239}, 2, {{0, 0, 0, 3}, {10, 0}});
    net.select({none, pipe, two});
    Output::take();
    EXPECT_EQ(runUndoable(net, "KWQ_merge"), 0);
    EXPECT_NE(Output::take().find("DKY 44"), std::string::npos) << "message 6 names the drawing key";
    EXPECT_EQ(stringsWithKey(net, 20006), 1) << net.dump();
    EXPECT_EQ(DBfirstStringElementOfObject(pipe), nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(none), nullptr);
}

TEST_F(PipeMergeTest, FlurstueckeDeletesEveryDuplicateWhateverItsRole) {
    Net net(ctx);
    DBObject* a = net.line({239}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* b = net.line({233}, 1, {{10, 0, 0, 3}, {0, 0}});
    DBObject* c = net.line({777}, 1, {{0, 0, 0, 3}, {10, 0}});
    // An arc drawn twice, the second time the other way round.
    DBObject* d = net.line({233}, 1, {{20, 0, 0, 3}, {25, 5, 0, 2}, {30, 0, 0, 2}});
    DBObject* e = net.line({239}, 1, {{30, 0, 0, 3}, {25, 5, 0, 2}, {20, 0, 0, 2}});
    net.select({a, b, c, d, e});
    EXPECT_EQ(runUndoable(net, "KWQ_merge /FLURSTUECKE"), 0);
    EXPECT_EQ(net.strings().size(), 2u) << net.dump();
    EXPECT_EQ(net.objectCount(), 5);
}

TEST_F(PipeMergeTest, OverlappingRunsLeaveEverySegmentDrawnOnce) {
    // The pipe string has two segments; the first is drawn again by an object without a role, the second by
    // a role-2 line. Of each segment one copy stays: the pipe keeps its second segment.
    Net net(ctx);
    DBObject* pipe = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0, 0, 1, 5}, {20, 0, 0, 1, 6}});
    DBObject* none = net.line({999}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* two = net.line({239}, 1, {{10, 0, 0, 3}, {20, 0}});
    net.select({pipe, none, two});
    EXPECT_EQ(runUndoable(net, "KWQ_merge /FLURSTUECKE"), 0);
    ASSERT_NE(DBfirstStringElementOfObject(pipe), nullptr) << net.dump();
    EXPECT_EQ(Net::element(DBfirstStringElementOfObject(pipe)),
              "  string 1: (10 0 0 3 s5 c0) (20 0 0 1 s6 c0)\n");
    EXPECT_EQ(DBnextStringElementOfObject(DBfirstStringElementOfObject(pipe)), nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(none), nullptr) << net.dump();
    EXPECT_EQ(DBfirstStringElementOfObject(two), nullptr) << net.dump();
}

TEST_F(PipeMergeTest, APipeKeepsTheSegmentsThatNoOtherStringDraws) {
    // Only the middle segment of a three-segment pipe is shared: the pipe keeps the two stretches beside it,
    // the shared one becomes the merge string.
    Net net(ctx);
    DBObject* pipe = net.line({233}, 3, {{0, 0, 0, 3}, {10, 0}, {20, 0}, {30, 0}});
    DBObject* two = net.line({239}, 1, {{20, 0, 0, 3}, {10, 0}});
    net.select({pipe, two});
    EXPECT_EQ(runUndoable(net, "KWQ_merge"), 0);
    std::vector<std::string> kept;
    for (DBString* s = DBfirstStringElementOfObject(pipe); s; s = DBnextStringElementOfObject(s))
        kept.push_back(Net::element(s));
    EXPECT_EQ(kept, (std::vector<std::string>{"  string 3: (0 0 0 3 s0 c0) (10 0 0 1 s0 c0)\n",
                                              "  string 3: (20 0 0 3 s0 c0) (30 0 0 1 s0 c0)\n"}))
        << net.dump();
    EXPECT_EQ(stringsWithKey(net, 20006), 1);
}

TEST_F(PipeMergeTest, APipeStringInTwoRunsIsDeletedOnceAndBothRunsAreMerged) {
    Net net(ctx);
    DBObject* pipe = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}, {20, 0}});
    DBObject* a = net.line({239}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* b = net.line({239}, 1, {{10, 0, 0, 3}, {20, 0}});
    net.select({pipe, a, b});
    EXPECT_EQ(runUndoable(net, "KWQ_merge"), 0);
    EXPECT_EQ(stringsWithKey(net, 20006), 2) << net.dump();
    EXPECT_EQ(DBfirstStringElementOfObject(pipe), nullptr);
}

TEST_F(PipeMergeTest, KeyCountsAndRoleTables) {
    struct Case {
        const char* command;
        std::vector<int16_t> keys;
        int dky;
        const char* message; // expected in the output, or none
        int merged;          // strings of merge keys made with a role-1 pipe on the segment
    } cases[] = {
        {"KWQ_merge", {100, 5, 11}, 1, "mit 3 Schl", 0}, // message 5, then the first two keys: role 3 needs 2
        {"KWQ_merge", {100, 11}, 1, nullptr, 1},         // role 3 from the second key
        {"KWQ_merge4Zazizi", {963, 11}, 1, "mit 2 Schl", 1},
        {"KWQ_merge4Zazizi", {1001}, 1032, nullptr, 1}, // 1032 as a drawing key: role 3
        {"KWQ_merge4Zazizi", {1032}, 1, "schlüssel 1032", 0},
        {"KWQ_merge4Zazizi", {1001}, 4711, "DKY 4711", 0},
        {"KWQ_merge4Zazizi", {962}, 1, "schlüssel 962", 0},
        {"KWQ_merge", {}, 9, "ohne Schl", 0},
    };
    for (const Case& c : cases) {
        Net net(ctx);
        DBObject* pipe = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
        DBObject* other = net.object({});
        for (int16_t k : c.keys)
            DBaddObjectKeys(other, k);
        net.string(other, c.dky, {{0, 0, 0, 3}, {10, 0}});
        net.select({pipe, other});
        Output::take();
        EXPECT_EQ(run(std::string(c.command) + "\n"), 0);
        std::string out = Output::take();
        if (c.message)
            EXPECT_NE(out.find(c.message), std::string::npos) << c.command << " " << c.message << ": " << out;
        else
            EXPECT_EQ(out.find("Schl"), std::string::npos) << c.command << ": " << out;
        EXPECT_EQ(stringsWithKey(net, 20004), c.merged) << c.command << " dky " << c.dky << "\n"
                                                        << net.dump();
    }
}

TEST_F(PipeMergeTest, ArcPointsPairOnlyOneAfterTheOther) {
    // An arc point not followed by a second one makes no arc; a line point between two arc points breaks
    // the pairing, and the next two arc points form the arc.
    Net net(ctx);
    DBObject* a = net.line({233}, 1, {{0, 0, 0, 3}, {5, 5, 0, 2}});
    DBObject* b = net.line({239}, 1, {{0, 0, 0, 3}, {5, 5, 0, 2}});
    DBObject* c =
        net.line({233}, 1, {{20, 0, 0, 3}, {25, 5, 0, 2}, {30, 0, 0, 1}, {35, 5, 0, 2}, {40, 0, 0, 2}});
    DBObject* d = net.line({239}, 1, {{30, 0, 0, 3}, {35, 5, 0, 2}, {40, 0, 0, 2}});
    net.select({a, b, c, d});
    EXPECT_EQ(run("KWQ_merge\n"), 0);
    EXPECT_NE(DBfirstStringElementOfObject(a), nullptr) << net.dump();
    // The arc that is shared goes out of c; the stretch before it stays.
    ASSERT_NE(DBfirstStringElementOfObject(c), nullptr) << net.dump();
    EXPECT_EQ(Net::element(DBfirstStringElementOfObject(c)),
              "  string 1: (20 0 0 3 s0 c0) (25 5 0 2 s0 c0) (30 0 0 1 s0 c0)\n");
    auto all = net.strings();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "  string 20006: (30 0 0 3 s0 c0) (35 5 0 2 s0 c0) (40 0 0 2 s0 c0)\n"),
              all.end())
        << net.dump();
}

TEST_F(PipeMergeTest, AnUnknownLinkCodeStopsTheRunBeforeAnythingChanges) {
    Net net(ctx);
    DBObject* a = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* b = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* bad = net.line({239}, 1, {{50, 0, 0, 3}, {60, 0, 0, 7}});
    net.select({a, b, bad});
    std::string before = net.dump();
    Output::take();
    EXPECT_EQ(run("KWQ_merge\n"), 1);
    EXPECT_NE(Output::take().find("Verbindungscode 7"), std::string::npos);
    EXPECT_EQ(net.dump(), before);
}

TEST_F(PipeMergeTest, TheLogFileIsMadeInTheParameterDirectory) {
    Net net(ctx);
    net.select({});
    EXPECT_EQ(run("KWQ_merge LOGFILE/\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(parameters / "KWQ_Default.log"));
    EXPECT_EQ(run("KWQ_merge4Zazizi LOGFILE/Netz\n"), 0);
    EXPECT_TRUE(std::filesystem::exists(parameters / "Netz.LOG"));
    Output::take();
    EXPECT_EQ(run("KWQ_merge LOGFILE/fehlt/nirgends/x\n"), 1);
    EXPECT_NE(Output::take().find("nirgends"), std::string::npos) << "message 3 names the path";
}

TEST_F(PipeMergeTest, WithoutAnOpenPlanNothingRuns) {
    Net net(ctx);
    DBObject* a = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    DBObject* b = net.line({233}, 1, {{0, 0, 0, 3}, {10, 0}});
    net.select({a, b});
    DBsetOpenPlan(ctx, nullptr);
    std::string before = net.dump();
    Output::take();
    EXPECT_EQ(run("KWQ_merge\n"), 1);
    EXPECT_NE(Output::take().find("Kein offener Plan"), std::string::npos);
    EXPECT_EQ(net.dump(), before);
    EXPECT_EQ(run("KWQ_merge HELP\n"), 0);
}

} // namespace
