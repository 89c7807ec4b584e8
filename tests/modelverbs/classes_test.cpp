// The class commands on a work file: the class segment and its plans, the classes' keys, names, superclasses
// and display-rule records, conflicts, copies and deletions.
#include <cstring>
#include <string>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

std::vector<int16_t> keysOf(DBObject* o) {
    int16_t keys[100];
    int count = 100;
    DBreturnObjectKeys(o, &count, keys);
    return std::vector<int16_t>(keys, keys + count);
}

std::string text(DBObject* o, const char* name) {
    DBInfo* info = DBinfoElementOfObjectByName(o, name);
    if (!info) return "<none>";
    InfoSettings is{};
    DBreturnInfoSettings(info, &is, 2);
    std::string s(static_cast<const char*>(is.value), is.valueLength);
    Free(is.name);
    Free(is.value);
    if (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

int countClasses(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, 65100);
    int n = 0;
    for (DBObject* o = s ? DBfirstObjectOfSegment(s) : nullptr; o; o = DBnextObjectOfSegment(o))
        ++n;
    return n;
}

class ClassModel : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        DBsetVariableText(ctx, "PLM$TABLES_CLASSES", (plans.string() + "/").c_str(), 8);
        ASSERT_EQ(run("ClassInitStructures Netz KEYS \"Stromnetz\"\n"), 0) << Output::take();
        ASSERT_EQ(run("ClassCreate \"\" \"0\" \"\"\nClassCreate \"Generic\" \"0\" \"\"\n"), 0)
            << Output::take();
        Output::take();
    }
    void TearDown() override {
        if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
        SessionTest::TearDown();
    }
    DBObject* cls(const char* name) { return DBclassClassobjectByName(ctx, name); }
};

TEST_F(ClassModel, InitStructuresMakesTheSystemAndModelPlans) {
    DBSegment* s = DBsegmentFromID(ctx, 65100);
    ASSERT_NE(s, nullptr);
    DBPlan* model = DBplanOfSegmentByName(s, "Netz");
    ASSERT_NE(DBplanOfSegmentByName(s, "SYSTEM"), nullptr);
    ASSERT_NE(model, nullptr);
    PlanSettings ps{};
    DBreturnPlanSettings(model, &ps, 1);
    EXPECT_STREQ(ps.format, "CLS");
    DBInfoRecord* r = DBfindInformationRecord(model, "MODELNAME");
    ASSERT_NE(r, nullptr);
    char name[64], value[64];
    int nl = sizeof name, vl = sizeof value;
    DBreturnInformationRecord(r, name, &nl, value, &vl);
    EXPECT_STREQ(value, "Stromnetz");
    EXPECT_EQ(run("ClassInitStructures Netz\n"), 1);
    EXPECT_EQ(run("ClassInitStructures Netz OTHER\n"), 1);
}

TEST_F(ClassModel, CreatedClassCarriesNameSuperclassAndInitialRules) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0) << Output::take();
    DBObject* k = cls("Kabel");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(keysOf(k), (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(text(k, "OKL"), "Generic");
    EXPECT_EQ(DBclassSuperOfClass(k), cls("Generic"));
    EXPECT_EQ(DBplanOfObject(k), DBplanOfSegmentByName(DBsegmentFromID(ctx, 65100), "Netz"));
    DBInfo* dra = DBinfoElementOfObjectByName(k, "DRA");
    ASSERT_NE(dra, nullptr);
    InfoSettings is{};
    DBreturnInfoSettings(dra, &is, 2);
    ASSERT_EQ(is.valueLength, 82u);
    EXPECT_EQ(is.kind, INFO_BLOB); // the core keeps binary records as blobs
    const auto* b = static_cast<const unsigned char*>(is.value);
    auto u32 = [&](int at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(u32(0), 82u);
    EXPECT_EQ(u32(8), 7u);
    const int types[7] = {0, 0, 41, 8, 5, 6, 6};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(b[12 + 10 * i] | b[13 + 10 * i] << 8, types[i]) << "entry " << i;
        EXPECT_EQ(u32(18 + 10 * i), i == 4 ? 1u : 0u) << "entry " << i;
    }
    Free(is.name);
    Free(is.value);
}

TEST_F(ClassModel, SameClassAgainChangesNothing) {
    ASSERT_EQ(run("ClassCreate \"Mast\" \"\" \"Generic\"\n"), 0);
    int before = countClasses(ctx);
    EXPECT_EQ(run("ClassCreate \"MAST\" \"0\" \"Generic\"\n"), 0);
    EXPECT_EQ(countClasses(ctx), before);
}

TEST_F(ClassModel, KeysThatReadAsZeroAreDropped) {
    ASSERT_EQ(run("ClassCreate \"Muffe\" \"0,7\" \"Generic\"\n"), 0);
    EXPECT_EQ(keysOf(cls("Muffe")), (std::vector<int16_t>{7}));
}

TEST_F(ClassModel, UniqueKeysLieInTheirBlocks) {
    ASSERT_EQ(run("ClassCreate \"Trafo\" \"uniq_key\" \"Generic\"\n"), 0);
    std::vector<int16_t> keys = keysOf(cls("Trafo"));
    ASSERT_EQ(keys.size(), 22u);
    for (int i = 0; i < 22; ++i) {
        EXPECT_GE(keys[i], 31296 + 64 * i);
        EXPECT_LT(keys[i], 31296 + 64 * (i + 1));
    }
}

TEST_F(ClassModel, KeysOfAnotherClassAreRefusedWithAReport) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    int before = countClasses(ctx);
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"6,5\" \"Generic\"\n"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Vorhandener Name: Kabel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Old Keys: 6,5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("New Keys: 5,6\n"), std::string::npos) << out;
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"5,6\" \"Generic\" /SILENT\n"), 1);
    EXPECT_EQ(Output::take().find("Keys"), std::string::npos);
    // The same name with the same keys is refused too, silently.
    EXPECT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 1);
    EXPECT_EQ(Output::take().find("Keys"), std::string::npos);
    EXPECT_EQ(countClasses(ctx), before);
}

TEST_F(ClassModel, SameNameWithOtherSuperclassOrKeysDiffers) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\nClassCreate \"Leitung\" \"0\" \"Generic\"\n"),
              0);
    Output::take();
    // A superclass named by a path: its name differs from the argument.
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"0\" \"Generic|Kabel\"\n"), 1);
    EXPECT_NE(Output::take().find("OKL: Generic|Kabel <-> Kabel\n"), std::string::npos);
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"8\" \"Generic\"\n"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Old Keys: 8\nNew Keys: \n"), std::string::npos) << out;
}

TEST_F(ClassModel, UnknownSuperclassIsNamed) {
    EXPECT_EQ(run("ClassCreate \"Kabel\" \"5\" \"X|Y\"\n"), 1);
    EXPECT_NE(Output::take().find("X|Y"), std::string::npos);
    EXPECT_EQ(cls("Kabel"), nullptr);
}

TEST_F(ClassModel, CopyReplacesOrAddsTheKey) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    DBObject* k = cls("Kabel");
    DBaddInfo(k, "ALTNAME", "Cable", 6, 1);
    DBaddInfo(k, "NAM_EN", "Cable", 6, 1);
    DBaddInfo(k, "Spannung", "20kV", 5, 1);
    ASSERT_EQ(run("ClassCopy \"Erdkabel\" \"+9\" \"Kabel\" \"Kabel\"\n"), 0) << Output::take();
    ASSERT_EQ(run("ClassCopy \"Seil\" \"9\" \"Generic\" \"Kabel\"\n"), 0) << Output::take();
    DBObject* e = cls("Erdkabel");
    DBObject* s = cls("Seil");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keysOf(e), (std::vector<int16_t>{5, 6, 9}));
    EXPECT_EQ(keysOf(s), (std::vector<int16_t>{9}));
    EXPECT_EQ(text(e, "OKL"), "Kabel");
    EXPECT_EQ(text(e, "ALTNAME"), "<none>");
    EXPECT_EQ(text(e, "NAM_EN"), "<none>");
    EXPECT_EQ(text(e, "Spannung"), "20kV");
    EXPECT_EQ(text(k, "ALTNAME"), "Cable");
    // Both copies are found by their new keys, the source by its own.
    int16_t nine = 9, three[3] = {5, 6, 9}, two[2] = {5, 6};
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 1, &nine), s);
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 3, three), e);
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 2, two), k);
    EXPECT_EQ(run("ClassCopy \"Seil\" \"10\" \"Generic\" \"Kabel\"\n"), 1);
    EXPECT_EQ(run("ClassCopy \"Draht\" \"10\" \"Generic\"\n"), 1);
}

TEST_F(ClassModel, DeleteClearsTheOpenObject) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    DBsetOpenObject(ctx, cls("Kabel"));
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 0);
    EXPECT_EQ(DBgetOpenObject(ctx), nullptr);
    EXPECT_EQ(cls("Kabel"), nullptr);
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 1);
}

TEST_F(ClassModel, DeleteClassesRemovesTheModelPlan) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    EXPECT_EQ(run("ClassDeleteClasses Other\n"), 1);
    EXPECT_EQ(run("ClassDeleteClasses netz\n"), 0);
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(ctx, 65100), "Netz"), nullptr);
    EXPECT_EQ(cls("Kabel"), nullptr);
}

TEST(ClassModelWithoutSegment, CommandsRefuse) {
    WorkFile* ctx = session();
    if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
    EXPECT_EQ(run("ClassCreate \"Kabel\" \"5\" \"\"\n"), 1);
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 1);
    EXPECT_EQ(run("ClassDeleteClasses Netz\n"), 1);
    EXPECT_NE(Output::take().find("65100"), std::string::npos);
}

} // namespace
