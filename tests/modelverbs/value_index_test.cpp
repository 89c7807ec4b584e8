// The value index under DBquery and SelectDB: a query of all selectable objects answers through the index
// what it answers walking every object, in the same order, for a table of conditions (ranges, equality,
// patterns, and/or/not, missing attributes, numbers beside texts, values of a class) and after changes of
// attributes, keys, objects and their order, undo and redo. The walk is asked for by naming the attribute
// in a form the index does not take, which reads the same value: "$xattr.a1" in DBquery, "$object.attribut.a1"
// in SelectDB. A selectable segment above the user segments, which the index leaves out and the queries walk,
// holds one more object.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../planverbs/session.h"
#include "edit.h"
#include "valueindex.h"

using testing_session::Output;
using testing_session::SessionTest;

namespace {

constexpr int kObjects = 120;

class ValueIndex : public SessionTest {
  protected:
    DBSegment* segment = nullptr;
    DBSegment* above = nullptr;
    DBPlan* north = nullptr;
    DBPlan* south = nullptr;
    std::vector<DBObject*> objects;

    DBPlan* planIn(DBSegment* s, const char* name) {
        DBPlan* p = DBaddPlan(s, name, 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(p, 1);
        return p;
    }
    void SetUp() override {
        SessionTest::SetUp();
        // Keys 1 to 6; objects of key 6 without an attribute a1 of their own take the class's.
        std::string model = "ClassInitStructures Probe KEYS Probe\nClassCreate \"\" \"0\" \"\"\n";
        for (int k = 1; k <= 6; ++k)
            model += "ClassCreate \"K" + std::to_string(k) + "\" \"" + std::to_string(k) + "\" \"\"\n";
        CR_free(SYSdispatchBefehlsSequenz(ctx, model.c_str()));
        segment = DBaddSegment(ctx, 1);
        DBmodifySegmentSelectability(segment, 1);
        north = planIn(segment, "Nord");
        south = planIn(segment, "Sued");
        for (int i = 0; i < kObjects; ++i) {
            int16_t keys[2] = {static_cast<int16_t>(i % 6 + 1), 9};
            DBObject* o = DBaddObject(i % 3 == 2 ? south : north, keys, i % 11 == 0 ? 2 : 1);
            ASSERT_NE(o, nullptr);
            std::string id = "o" + std::to_string(i);
            DBaddInfo(o, "id", id.c_str(), -1, INFO_TEXT);
            std::string b = std::to_string(i % 3);
            DBaddInfo(o, "b", b.c_str(), -1, INFO_TEXT);
            switch (i % 10) {
            case 9: break; // no a1
            case 8: DBaddInfo(o, "a1", "", -1, INFO_TEXT); break;
            case 7: {
                int32_t v = i % 50;
                DBaddInfo(o, "a1", &v, sizeof v, INFO_LONG);
                break;
            }
            case 6: {
                double v = i * 0.5;
                DBaddInfo(o, "a1", &v, sizeof v, INFO_DOUBLE);
                break;
            }
            case 5: {
                std::string v = "x" + std::to_string(i % 4);
                DBaddInfo(o, "a1", v.c_str(), -1, INFO_TEXT);
                break;
            }
            default: {
                std::string v = std::to_string(i % 37);
                DBaddInfo(o, "a1", v.c_str(), -1, INFO_TEXT);
            }
            }
            objects.push_back(o);
        }
        DBchangeInfoElement(DBinfoElementOfObjectByName(objects[41], "a1"), "5%", -1, INFO_TEXT);
        DBchangeInfoElement(DBinfoElementOfObjectByName(objects[42], "a1"), "-3", -1, INFO_TEXT);
        DBInfo* classValue = DBaddInfo(DBclassObjectOfObject(objects[5]), "a1", "3", -1, INFO_TEXT);
        ASSERT_NE(classValue, nullptr);
        // The object above the user segments.
        above = DBaddSegment(ctx, 65002);
        DBmodifySegmentSelectability(above, 1);
        int16_t key = 3;
        DBObject* top = DBaddObject(planIn(above, "Oben"), &key, 1);
        DBaddInfo(top, "id", "oben", -1, INFO_TEXT);
        DBaddInfo(top, "a1", "3", -1, INFO_TEXT);
        Output::take();
    }

    std::string run(const std::string& line) {
        CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
        std::string text = CR_isText(r) && CR_text(r) ? CR_text(r) : "";
        CR_free(r);
        Output::take();
        return text;
    }
    // The lines of the query walked and through the index: the first run of a query walks and the next one,
    // nothing having changed, builds the index and answers through it.
    std::pair<std::string, std::string> both(const std::string& line) {
        std::string walking = line.rfind("DBquery", 0) == 0
                                  ? std::regex_replace(line, std::regex("QTX (\\w+)"), "QTX $$xattr.$1")
                                  : std::regex_replace(line, std::regex("\\$(\\w+)"), "$$$$object.attribut.$1");
        EXPECT_NE(walking, line);
        std::string walked = run(walking);
        EXPECT_EQ(run(line), walked) << line;
        return {walked, run(line)};
    }
    void expectSame(const std::string& line, bool someFound = true) {
        auto [walked, indexed] = both(line);
        EXPECT_EQ(indexed, walked) << line;
        if (someFound) {
            EXPECT_NE(walked, "") << line;
        }
    }
    // `full`: each query of the table finds something.
    void expectTable(bool full = false) {
        static const char* const dbquery[] = {
            "QTX a1 LT 20", "QTX a1 GE 5 QTX a1 LE 30", "QTX a1 EQ 7", "QTX a1 NE 3",
            "QTX a1 LIKE \"x*\"", "QTX a1 IS NULL", "QTX a1 LE 0", "QTX a1 EQ 3", "QTX a1 LT 10 QTX b EQ 1",
            "KEY 2-4 QTX a1 GT 12", "KEY 9 QTX a1 LT 30", "QTX b EQ 2 QTX a1 GE 10", "QTX A1 EQ 10",
            "QTX a1 EQ 5%", "QTX a1 LT -1", "QTX a1 GE 3 QTX a1 LT 3.5",
        };
        for (const char* c : dbquery)
            expectSame(std::string("DBquery id,a1 FROM ALL OBJECT ") + c, full);
        expectSame("DBquery id FROM ALL OBJECT QTX nix EQ 1", false);
        expectSame("DBquery id FROM ALL OBJECT QTX nix IS NULL", full);
        static const char* const selectdb[] = {
            "m_lt($a1 20)", "m_and(m_ge($a1 5) m_le($a1 30))", "m_eq($a1 7)", "m_eq($a1 x1)", "m_ne($a1 3)",
            "m_not(m_lt($a1 10))", "m_or(m_eq($a1 3) m_gt($a1 30))", "m_xor(m_lt($a1 10) m_gt($a1 5))",
            "m_eq($a1 $a1)", "m_eq($a1 \"\"\"\")", "m_and(m_lt($a1 20) m_eq($b 1))", "m_lt($A1 9)",
            "m_eq($a1 5%)", "m_eq($nix \"\"\"\")", "m_eq($a1 s_concat(1 0))",
        };
        for (const char* c : selectdb) {
            expectSame(std::string("SelectDB id,a1 FROM ALL \"\" WHERE \"") + c + "\"", full);
            expectSame(std::string("SelectDB id FROM ALL 2-4,9 WHERE \"") + c + "\"", false);
        }
        // A missing value is no number: nothing passes.
        expectSame("SelectDB id FROM ALL \"\" WHERE \"m_lt($nix 1)\"", false);
    }
};

TEST_F(ValueIndex, QueriesAnswerAsTheWalk) {
    expectTable(true);
    // A few answers spelled out: the index neither loses nor adds objects.
    // Plan Nord before Sued; o6 holds the double 3, o29 to o119 take the class's value; the object above
    // comes last.
    EXPECT_EQ(run("DBquery id FROM ALL OBJECT QTX a1 EQ 3"),
              "\"o3\"\n\"o6\"\n\"o40\"\n\"o114\"\n\"o29\"\n\"o59\"\n\"o89\"\n\"o119\"\n\"oben\"");
    EXPECT_EQ(run("SelectDB id FROM ALL \"\" WHERE \"m_eq($a1 x1)\""),
              "\"o25\"\n\"o45\"\n\"o85\"\n\"o105\"\n\"o5\"\n\"o65\"");
    EXPECT_EQ(run("DBquery id FROM ALL OBJECT QTX a1 EQ 5%"), "\"o41\"");
    EXPECT_EQ(run("SelectDB id FROM ALL \"\" WHERE \"m_lt($a1 0)\""), "\"o42\"");
}

// Each change alone, the index built before it: the next query answers what the walk answers.
TEST_F(ValueIndex, StaysRightAfterEachChange) {
    const std::vector<std::string> lines = {"DBquery id FROM ALL OBJECT QTX a1 LT 30",
                                            "SelectDB id FROM ALL \"\" WHERE \"m_lt($a1 30)\""};
    auto step = [&](const char* what, const std::function<void()>& change) {
        for (const std::string& l : lines)
            expectSame(l);
        change();
        for (const std::string& l : lines) {
            SCOPED_TRACE(what);
            expectSame(l, false);
        }
    };
    DBSegment* five = nullptr;
    step("value changed", [&] { DBmodifyAttributeValue(objects[11], "a1", "4", 0); });
    step("value of another kind", [&] {
        double v = 2.5;
        DBchangeInfoElement(DBinfoElementOfObjectByName(objects[13], "a1"), &v, sizeof v, INFO_DOUBLE);
    });
    step("value added", [&] { DBaddInfo(objects[19], "a1", "2", -1, INFO_TEXT); });
    step("value deleted", [&] { DBdeleteElement(DBinfoElementOfObjectByName(objects[20], "a1")); });
    step("attribute renamed",
         [&] { DBmodifyAttributeValue(DBinfoElementOfObjectByName(objects[39], "b"), "$name", "a1", 0); });
    step("keys", [&] { DBaddObjectKeys(objects[7], 3); });
    step("object made", [&] {
        DBObject* fresh = DBaddObject(north, nullptr, 0);
        DBaddInfo(fresh, "id", "neu", -1, INFO_TEXT);
        DBaddInfo(fresh, "a1", "1", -1, INFO_TEXT);
    });
    step("object deleted", [&] { DBdeleteObject(objects[1]); });
    step("object deleted for good", [&] { DBdeleteObjectReal(objects[4]); });
    step("deleted flag", [&] {
        ObjectSettings os{};
        DBreturnObjectSettings(objects[10], &os, 1);
        os.flagWord |= OBJ_DELETED;
        DBmodifyObjectSettings(objects[10], OM_FLAGS, &os, 1);
    });
    step("object moved to the front", [&] { DBmoveObjectToPlan(objects[100], north); });
    step("object moved behind another", [&] { DBmoveObjectToPlan(objects[3], objects[60]); });
    step("segment made", [&] {
        five = DBaddSegment(ctx, 5);
        DBmodifySegmentSelectability(five, 1);
        DBObject* o = DBaddObject(planIn(five, "Fuenf"), nullptr, 0);
        DBaddInfo(o, "id", "fuenf", -1, INFO_TEXT);
        DBaddInfo(o, "a1", "1", -1, INFO_TEXT);
    });
    step("segment moved", [&] { DBmoveObjectToPlan(segment, five); });
    std::string moved = run(lines[0]);
    EXPECT_LT(moved.find("\"fuenf\""), moved.find("\"o100\"")) << moved;
    EXPECT_LT(moved.find("\"o100\""), moved.find("\"o0\"")) << moved;
    EXPECT_NE(moved.find("\"neu\""), std::string::npos);
    EXPECT_EQ(moved.find("\"o1\""), std::string::npos);
    EXPECT_EQ(moved.find("\"o10\""), std::string::npos);
    step("plan not selectable", [&] { DBmodifySegmentSelectability(south, 0); });
    step("plan deleted", [&] { DBdeletePlan(south); });
    expectTable();
}

TEST_F(ValueIndex, StaysRightThroughUndoAndRedo) {
    expectTable();
    DBtransactionStartNamed(ctx, "Probe");
    DBtransactionKeepObject(ctx, objects[12]);
    DBdeleteElement(DBinfoElementOfObjectByName(objects[12], "a1"));
    DBaddInfo(objects[12], "a1", "33", -1, INFO_TEXT);
    DBdeleteObject(objects[2]);
    DBObject* made = DBaddObject(south, nullptr, 0);
    DBaddInfo(made, "id", "neu", -1, INFO_TEXT);
    DBaddInfo(made, "a1", "2", -1, INFO_TEXT);
    DBtransactionEnd(ctx);
    const std::string line = "DBquery id,a1 FROM ALL OBJECT QTX a1 LT 35";
    std::string changed = run(line);
    EXPECT_NE(changed.find("\"o12\" \"33\""), std::string::npos);
    expectTable();
    ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    std::string undone = run(line);
    EXPECT_NE(undone.find("\"o12\" \"12\""), std::string::npos) << undone;
    EXPECT_NE(undone.find("\"o2\""), std::string::npos);
    EXPECT_EQ(undone.find("\"neu\""), std::string::npos);
    expectTable();
    ASSERT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(run(line), changed);
    expectTable();
}

// The core's groups: the objects of the accepted texts in the work file's order, the same valuation not read
// again while nothing changes, and read again after a change.
int g_reads = 0;
bool ownText(DBObject* o, const char* name, std::string& text) {
    ++g_reads;
    DBInfo* e = DBinfoElementOfObjectByName(o, name);
    if (!e) return false;
    char* v = DBreturnAttributeValue(o, name);
    text = v ? v : "";
    Free(v);
    return true;
}

TEST_F(ValueIndex, GroupsAreKeptUntilAChange) {
    auto ask = [&](const std::string& wanted, bool without, std::vector<DBObject*>& out) {
        return DBobjectsByValue(
            ctx, &ownText, "b", [&](const std::string* t) { return t ? *t == wanted : without; }, out);
    };
    auto take = [&](const std::string& wanted, bool without) {
        std::vector<DBObject*> out;
        EXPECT_TRUE(ask(wanted, without, out));
        return out;
    };
    auto walk = [&](const std::string& wanted) {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
            char* v = DBreturnAttributeValue(o, "b");
            if (v && wanted == v) out.push_back(o);
            Free(v);
        }
        return out;
    };
    // The stores of the variables are made first: a plan made anywhere renews the groups.
    CR_free(SYSdispatchBefehlsSequenz(ctx, "Declare probe\nValue probe 4\n"));
    // Asked for the first time, no groups are built: the caller walks.
    g_reads = 0;
    std::vector<DBObject*> none;
    EXPECT_FALSE(ask("1", false, none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(take("1", false), walk("1"));
    int first = g_reads;
    EXPECT_GE(first, kObjects);
    EXPECT_EQ(take("2", false), walk("2"));
    EXPECT_EQ(g_reads, first);
    // Variables of the command language live above the user segments: they leave the groups as they are.
    CR_free(SYSdispatchBefehlsSequenz(ctx, "Declare probe2\nValue probe 5\nValue probe2 6\n"));
    EXPECT_EQ(take("2", false), walk("2"));
    EXPECT_EQ(g_reads, first);
    // After a change the first question walks again, the second builds anew.
    DBmodifyAttributeValue(objects[4], "b", "2", 0);
    EXPECT_FALSE(ask("2", false, none));
    EXPECT_EQ(g_reads, first);
    EXPECT_EQ(take("2", false), walk("2"));
    EXPECT_GT(g_reads, first);
    // The objects without a value come with the accepted texts, in order.
    DBdeleteElement(DBinfoElementOfObjectByName(objects[8], "b"));
    EXPECT_FALSE(ask("0", true, none));
    std::vector<DBObject*> withNone = take("0", true), expected;
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
        char* v = DBreturnAttributeValue(o, "b");
        if (!DBinfoElementOfObjectByName(o, "b") || (v && std::string(v) == "0")) expected.push_back(o);
        Free(v);
    }
    EXPECT_EQ(withNone, expected);
}

// The runs by plan name the plan of every object handed over, as the object itself gives it, for one text,
// several, the objects without one and none, and the objects are those of the answer without runs.
TEST_F(ValueIndex, RunsByPlanNameThePlanOfEachObject) {
    for (int i = 0; i < 3; ++i)
        DBaddInfo(DBaddObject(south, nullptr, 0), "b", "0", -1, INFO_TEXT);
    DBPlan* west = planIn(segment, "West");
    for (int i = 0; i < 4; ++i)
        DBaddInfo(DBaddObject(west, nullptr, 0), "b", i % 2 ? "1" : "2", -1, INFO_TEXT);
    DBdeleteElement(DBinfoElementOfObjectByName(objects[8], "b"));
    auto byPlan = [](const std::vector<DBObject*>& out) {
        std::vector<std::pair<std::size_t, DBPlan*>> runs;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (runs.empty() || runs.back().second != DBplanOfObject(out[i]))
                runs.emplace_back(i, DBplanOfObject(out[i]));
        return runs;
    };
    std::vector<std::pair<const char*, std::function<bool(const std::string*)>>> accepts = {
        {"0", [](const std::string* t) { return t && *t == "0"; }},
        {"1 or 2", [](const std::string* t) { return t && (*t == "1" || *t == "2"); }},
        {"none", [](const std::string* t) { return !t; }},
        {"every", [](const std::string*) { return true; }},
        {"nothing", [](const std::string*) { return false; }},
    };
    std::vector<DBObject*> plain, out;
    std::vector<DBPlanRun> runs;
    EXPECT_FALSE(DBobjectsByValue(ctx, &ownText, "b", accepts[0].second, out, runs))
        << "asked the first time";
    EXPECT_TRUE(out.empty() && runs.empty());
    std::size_t plans = 0;
    for (auto& [what, accept] : accepts) {
        ASSERT_TRUE(DBobjectsByValue(ctx, &ownText, "b", accept, plain)) << what;
        ASSERT_TRUE(DBobjectsByValue(ctx, &ownText, "b", accept, out, runs)) << what;
        EXPECT_EQ(out, plain) << what;
        std::vector<std::pair<std::size_t, DBPlan*>> got;
        for (const DBPlanRun& r : runs)
            got.emplace_back(r.from, r.plan);
        EXPECT_EQ(got, byPlan(out)) << what;
        plans = std::max(plans, runs.size());
    }
    EXPECT_EQ(plans, 3u) << "every plan's objects come in one run";
}

// The groups are kept when an asking through them costs at most half a walk: up to one distinct text per two
// objects (a value shared by three objects each), not for a text per object, which the queries walk. Several
// texts taken come in the work file's order.
TEST_F(ValueIndex, GroupsOfManyTextsAreKeptWhileTheyAreFewerThanHalfTheObjects) {
    for (int i = 0; i < 600; ++i) {
        DBObject* o = DBaddObject(i % 2 ? north : south, nullptr, 0);
        ASSERT_NE(o, nullptr);
        std::string shared = std::to_string((i * 7) % 200), own = "u" + std::to_string(i);
        DBaddInfo(o, "c", shared.c_str(), -1, INFO_TEXT);
        DBaddInfo(o, "d", own.c_str(), -1, INFO_TEXT);
    }
    auto wanted = [](const std::string* t) { return t && t->size() == 2 && (*t)[0] == '1'; }; // 10 to 19
    auto walk = [&](const char* name) {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
            DBInfo* e = DBinfoElementOfObjectByName(o, name);
            char* v = e ? DBreturnAttributeValue(o, name) : nullptr;
            std::string t = v ? v : "";
            Free(v);
            if (e && wanted(&t)) out.push_back(o);
        }
        return out;
    };
    for (const char* name : {"c", "d"}) {
        std::vector<DBObject*> out;
        EXPECT_FALSE(DBobjectsByValue(ctx, &ownText, name, wanted, out)) << name << ": asked the first time";
        bool kept = DBobjectsByValue(ctx, &ownText, name, wanted, out);
        if (std::string(name) == "c") {
            ASSERT_TRUE(kept) << "200 texts of 720 objects";
            EXPECT_EQ(out, walk("c"));
            EXPECT_EQ(out.size(), 30u);
        } else {
            EXPECT_FALSE(kept) << "a text per object";
            EXPECT_TRUE(out.empty());
        }
    }
}

} // namespace
