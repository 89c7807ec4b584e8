// RelayerObjects in a session: plans chosen by their extents in modes 1 to 4, the plan flag that keeps an
// object in place, mode 8, and the area objects of modes 5 to 7 with their border copies; one undo step.
#include <string>
#include <utility>
#include <vector>

#include "query_fixture.h"

using namespace plans_session;

namespace {

class RelayerCommand : public SessionTest {
  protected:
    DBSegment* source = nullptr;
    DBPlan* from = nullptr;
    DBPlan* fixed = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        source = DBaddSegment(ctx, 1);
        from = addPlan(source, "Quelle", 0, 0, 1000, 1000, 1);
        fixed = addPlan(source, "Fest", 0, 0, 1000, 1000, 0);
    }
    DBPlan* addPlan(DBSegment* seg, const char* name, double x0, double y0, double x1, double y1,
                    int writable) {
        DBPlan* p =
            DBaddPlan(seg, name, 1, x0, y0, 1000, x1, y1, plans.c_str(), writable, 0, 0, 3, "DBB", 0.001);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    DBObject* line(DBPlan* plan, std::vector<std::pair<double, double>> pts, int16_t key = 1) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = DBaddString(o, 0, 1, 1);
        int link = 3;
        for (auto [x, y] : pts) {
            const double xyz[3] = {x, y, 0};
            DBaddPointExisting(s, xyz, link, 0, 0, 0);
            link = 1;
        }
        return o;
    }
    static std::string ref(DBItem* h) {
        char b[32];
        SYSformatObjectRef(h, b);
        return b;
    }
    static std::string planName(DBObject* o) {
        PlanSettings ps{};
        DBreturnPlanSettings(DBplanOfObject(o), &ps, 1);
        return ps.name;
    }
    static int objectsIn(DBPlan* p) {
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            ++n;
        return n;
    }
};

TEST_F(RelayerCommand, PlansByExtent) {
    struct Case {
        std::string switches;
        std::vector<std::string> expected; // the plan of each object afterwards
        std::string summary;
    };
    const std::vector<Case> cases = {
        {"MODE/1", {"Gross", "Quelle", "Quelle", "Fest", "Klein"}, "1 Objekte umgelegt, 1 "},
        {"MODE/2", {"Klein", "Quelle", "Quelle", "Fest", "Klein"}, "1 Objekte umgelegt, 1 "},
        {"MODE/3", {"Klein", "Rechts", "Quelle", "Fest", "Klein"}, "2 Objekte umgelegt, 1 "},
        {"MODE/4", {"Klein", "Rechts", "Rechts", "Fest", "Klein"}, "3 Objekte umgelegt, 1 "},
        {"MODE/4 /FORCE", {"Klein", "Rechts", "Rechts", "Klein", "Klein"}, "4 Objekte umgelegt, 0 "},
        {"MODE/9", {"Quelle", "Quelle", "Quelle", "Fest", "Klein"}, "0 Objekte umgelegt, 0 "},
    };
    for (const Case& c : cases) {
        DBSegment* target = DBaddSegment(ctx, 2);
        addPlan(target, "Gross", 0, 0, 100, 100, 1);
        DBPlan* small = addPlan(target, "Klein", 10, 10, 30, 30, 1);
        addPlan(target, "Rechts", 100, 0, 150, 60, 1);
        std::vector<DBObject*> o = {
            line(from, {{15, 15}, {20, 20}}),     // inside both Gross and Klein
            line(from, {{110, 50}, {90, 50}}),    // crosses Gross and Rechts, begins in Rechts
            line(from, {{500, 500}, {510, 510}}), // nowhere: the nearest plan
            line(fixed, {{12, 12}, {14, 14}}),    // in a plan without flag 0x01
            line(small, {{20, 20}, {25, 25}}),    // already where it belongs
        };
        DBObject* inSmall = o[4];
        // The source segment holds objects 0 to 3; the object already in the target is moved by selection.
        DBdeselectAll(ctx);
        Output::take();
        ASSERT_EQ(run("RelayerObjects 1 2 " + c.switches + "\n"), 0) << c.switches;
        std::string console = Output::take();
        for (std::size_t i = 0; i < o.size(); ++i)
            EXPECT_EQ(planName(o[i]), c.expected[i]) << c.switches << " object " << i;
        EXPECT_NE(console.find(c.summary), std::string::npos) << c.switches << console;
        // An object already in the chosen plan is neither moved nor counted.
        DBselectObjectsByObjectlist(ctx, 1, &inSmall, 1);
        Output::take();
        ASSERT_EQ(run("RelayerObjects 2 /SELECTIONLIST MODE/2\n"), 0);
        EXPECT_NE(Output::take().find("0 Objekte umgelegt, 0 "), std::string::npos);
        DBdeselectAll(ctx);
        DBdeleteSegment(target);
        for (DBPlan* p : {from, fixed})
            while (DBObject* left = DBfirstObjectOfPlan(p))
                DBdeleteObjectReal(left);
    }
}

TEST_F(RelayerCommand, ModeEightGathersAndSaves) {
    DBSegment* target = DBaddSegment(ctx, 2);
    DBPlan* first = addPlan(target, "Sammel", 0, 0, 10, 10, 1);
    addPlan(target, "Andere", 0, 0, 10, 10, 1);
    line(from, {{1, 1}, {2, 2}});
    line(fixed, {{500, 500}, {600, 600}});
    ASSERT_EQ(run("RelayerObjects 1 2 MODE/8 /SILENT\n"), 0);
    EXPECT_EQ(objectsIn(first), 2);
    ASSERT_TRUE(std::filesystem::exists(plans / "Sammel.dbb"));
    EXPECT_GT(std::filesystem::file_size(plans / "Sammel.dbb"), 0u);
}

TEST_F(RelayerCommand, RefusalsAndHelp) {
    DBSegment* target = DBaddSegment(ctx, 3);
    DBPlan* p = addPlan(target, "F1", 0, 0, 10, 10, 1);
    line(from, {{1, 1}, {2, 2}});
    struct Case {
        std::string line;
        int result;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"RelayerObjects /HELP\n", 0, "RelayerObjects"},
        {"RelayerObjects 1\n", 1, ""},
        {"RelayerObjects 7 3\n", 1, ""},
        {"RelayerObjects 1 8\n", 1, ""},
        {"RelayerObjects 1 3 MODE/5\n", 1, ""},
        {"RelayerObjects 1 3 MODE/5 KEYS/99\n", 1, "Keine Flächenobjekte"},
    };
    for (const Case& c : cases) {
        Output::take();
        EXPECT_EQ(run(c.line), c.result) << c.line;
        if (!c.shown.empty()) {
            EXPECT_NE(Output::take().find(c.shown), std::string::npos) << c.line;
        }
    }
    // Area objects without a string or with an open one: all are named, and the command fails.
    int16_t key = 99;
    DBObject* bare = DBaddObject(p, &key, 1);
    DBObject* open = line(p, {{0, 0}, {10, 0}, {10, 10}}, 99);
    Output::take();
    EXPECT_EQ(run("RelayerObjects 1 3 MODE/7 KEYS/99\n"), 1);
    std::string console = Output::take();
    EXPECT_NE(console.find("Flaechenobj " + ref(bare) + ": kein String\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Flaechenobj " + ref(open) + ": String nicht geschlossen\n"), std::string::npos)
        << console;
}

class RelayerAreas : public RelayerCommand {
  protected:
    DBPlan* p1 = nullptr;
    DBPlan* p2 = nullptr;
    DBObject *inside = nullptr, *border = nullptr, *crossing = nullptr, *point = nullptr, *area = nullptr;
    void SetUp() override {
        RelayerCommand::SetUp();
        DBSegment* target = DBaddSegment(ctx, 3);
        p1 = addPlan(target, "F1", 0, 0, 10, 10, 1);
        p2 = addPlan(target, "F2", 10, 0, 20, 10, 1);
        line(p1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 99);
        line(p2, {{10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 0}}, 99);
        inside = line(from, {{2, 2}, {4, 4}});
        border = line(from, {{10, 2}, {10, 8}});
        crossing = line(from, {{8, 5}, {12, 5}});
        // Objects by their reference point on the common border: a point object with its symbol, an area one.
        int16_t key = 1;
        point = DBaddObject(from, &key, 1);
        DBaddSymbol(point, 5, 10, 5, 0, 0, 1);
        area = DBaddObject(from, &key, 1);
        for (DBObject* o : {point, area}) {
            DBaddInfo(o, "OTYP", o == point ? "P" : "F", 2, 1);
            DBaddInfo(o, "OKOX", "10", 2, 1);
            DBaddInfo(o, "OKOY", "5", 2, 1);
        }
    }
    int copiesIn(DBPlan* p) { return objectsIn(p) - 1; }
};

TEST_F(RelayerAreas, BorderObjectsAreCopiedInModeSeven) {
    int steps = DBtransactionLevel(ctx);
    Output::take();
    ASSERT_EQ(run("RelayerObjects 1 3 MODE/7 KEYS/99\n"), 0);
    std::string console = Output::take();
    EXPECT_NE(console.find("Relayer zu Flaechenobjekt"), std::string::npos) << console;
    EXPECT_NE(console.find(" des Plans F1 im Segment 3 ...\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Objekte zugeordnet: 5   (Randobjekte werden ggf. mehrfach zugeordnet)\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(planName(inside), "F1");
    EXPECT_EQ(planName(crossing), "F1"); // a vertex inside the first area
    EXPECT_EQ(planName(area), "F1");     // an area object on the border is moved
    // The line on the common border and the point object were copied into both plans and removed.
    EXPECT_EQ(copiesIn(p1), 5);
    EXPECT_EQ(copiesIn(p2), 2);
    EXPECT_EQ(objectsIn(from), 0);
    EXPECT_NE(console.find("7 Objekte umgelegt, davon 4 kopiert, 0 "), std::string::npos) << console;
    EXPECT_EQ(DBtransactionLevel(ctx), steps + 1);
    ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(objectsIn(from), 5);
    EXPECT_EQ(copiesIn(p1), 0);
    EXPECT_EQ(copiesIn(p2), 0);
}

TEST_F(RelayerAreas, ModesFiveAndSix) {
    ASSERT_EQ(run("RelayerObjects 1 3 MODE/6 KEYS/99 /SILENT\n"), 0);
    EXPECT_EQ(planName(inside), "F1");
    EXPECT_EQ(planName(crossing), "Quelle"); // partly outside of each area
    ASSERT_EQ(run("RelayerObjects 1 3 MODE/5 KEYS/99 /SILENT\n"), 0);
    EXPECT_EQ(planName(crossing), "F1");
    // Without flag 0x01 on its plan an object stays and counts as kept, unless forced.
    DBObject* kept = line(fixed, {{3, 3}, {5, 5}});
    Output::take();
    ASSERT_EQ(run("RelayerObjects 1 3 MODE/5 KEYS/99\n"), 0);
    EXPECT_EQ(planName(kept), "Fest");
    EXPECT_NE(Output::take().find("0 Objekte umgelegt, 1 nicht umgelegt"), std::string::npos);
    ASSERT_EQ(run("RelayerObjects 1 3 MODE/5 KEYS/99 /FORCE /SILENT\n"), 0);
    EXPECT_EQ(planName(kept), "F1");
}

} // namespace
