// The class commands on a work file: the class segment and its plans, the classes' keys, names, superclasses
// and display-rule records, conflicts, copies and deletions.
#include <cstring>
#include <string>
#include <vector>

#include "class_fixture.h"

using namespace plans_session;

namespace {

// Runs the class commands against a work file and checks return codes, printed text and the class
// objects they leave in segment 65100. ClassModel sets up the model "Netz" with the unnamed root
// and then "Generic", which the tests name as superclass; its TearDown removes the segment, so
// that the next test can build its own. ClassUse adds objects in segment 150, which belong to
// classes through their keys, for the commands that report use and selection. Printed text gathers
// in one shared output, so tests take it between commands to look at one command's report alone.
std::vector<int16_t> keysOf(DBObject* o) {
    int16_t keys[100];
    int count = 100;
    DBreturnObjectKeys(o, &count, keys);
    return std::vector<int16_t>(keys, keys + count);
}

const auto text = &classInfoText;

// Counts the objects of the whole segment, not of one plan, and gives 0 without the segment. Tests
// compare the count before and after a command, so what else the segment holds does not matter.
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
        // The take() calls in the messages above run only when an assertion fails; on success this
        // one removes the text of the setup commands.
        Output::take();
    }
    // The selection and the open object may refer to class objects, so both are dropped before the
    // segment goes. The segment is looked up first because a test may already have removed it.
    void TearDown() override {
        DBdeselectAll(ctx);
        DBsetOpenObject(ctx, nullptr);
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
    // Both lengths go in as the buffer sizes, so they must be set before the call.
    int nl = sizeof name, vl = sizeof value;
    DBreturnInformationRecord(r, name, &nl, value, &vl);
    EXPECT_STREQ(value, "Stromnetz");
    // Neither call has the KEYS form with a title that SetUp uses, and both must return 1.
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
    // The class must lie in the model's plan, not in "SYSTEM", which is in the same segment.
    EXPECT_EQ(DBplanOfObject(k), DBplanOfSegmentByName(DBsegmentFromID(ctx, 65100), "Netz"));
    DBInfo* dra = DBinfoElementOfObjectByName(k, "DRA");
    ASSERT_NE(dra, nullptr);
    InfoSettings is{};
    DBreturnInfoSettings(dra, &is, 2);
    // The record has a 12-byte head and 10 bytes for each entry: 12 + 7 * 10 = 82.
    ASSERT_EQ(is.valueLength, 82u);
    EXPECT_EQ(is.kind, INFO_BLOB); // the core keeps binary records as blobs
    const auto* b = static_cast<const unsigned char*>(is.value);
    // Puts four bytes together, lowest first, whatever the byte order of the machine. The top byte
    // is widened to unsigned before the shift, since a value of 128 or more shifted by 24 does not
    // fit a signed int.
    auto u32 = [&](int at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    // The head repeats the total length at byte 0 and holds the number of entries at byte 8.
    EXPECT_EQ(u32(0), 82u);
    EXPECT_EQ(u32(8), 7u);
    const int types[7] = {0, 0, 41, 8, 5, 6, 6};
    for (int i = 0; i < 7; ++i) {
        // An entry starts with its two-byte type and has a four-byte value 6 bytes further on. For
        // i = 4 these are bytes 52 and 58: type 5 with value 1, the one entry whose value is not
        // 0. The last value ends at byte 81, just inside the record.
        EXPECT_EQ(b[12 + 10 * i] | b[13 + 10 * i] << 8, types[i]) << "entry " << i;
        EXPECT_EQ(u32(18 + 10 * i), i == 4 ? 1u : 0u) << "entry " << i;
    }
    // The caller frees name and value; b points into the value, so this has to follow the last
    // read.
    Free(is.name);
    Free(is.value);
}

TEST_F(ClassModel, DeletedDisplayRulesLeaveFourEntries) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    EXPECT_EQ(run("ClassDeleteDisplayRules \"Keine\"\n"), 419);
    ASSERT_EQ(run("ClassDeleteDisplayRules \"Kabel\"\n"), 0);
    InfoSettings is{};
    DBreturnInfoSettings(DBinfoElementOfObjectByName(cls("Kabel"), "DRA"), &is, 2);
    // The same layout with four entries: 12 + 4 * 10 = 52. The types 41 and 8 stay as the third
    // and fourth entries, at bytes 32 and 42.
    ASSERT_EQ(is.valueLength, 52u);
    const auto* b = static_cast<const unsigned char*>(is.value);
    EXPECT_EQ(b[0], 52);
    EXPECT_EQ(b[8], 4);
    EXPECT_EQ(b[12 + 20], 41);
    EXPECT_EQ(b[12 + 30], 8);
    EXPECT_EQ(b[14 + 20] | b[15 + 30], 0);
    Free(is.name);
    Free(is.value);
}

TEST_F(ClassModel, SameClassAgainChangesNothing) {
    ASSERT_EQ(run("ClassCreate \"Mast\" \"\" \"Generic\"\n"), 0);
    int before = countClasses(ctx);
    // Names match without regard to case, and "" and "0" both mean no keys, so this is the same
    // class and returns 0. Repeating a class that has keys returns 1 instead, as
    // KeysOfAnotherClassAreRefusedWithAReport shows.
    EXPECT_EQ(run("ClassCreate \"MAST\" \"0\" \"Generic\"\n"), 0);
    EXPECT_EQ(countClasses(ctx), before);
}

TEST_F(ClassModel, KeysThatReadAsZeroAreDropped) {
    ASSERT_EQ(run("ClassCreate \"Muffe\" \"0,7\" \"Generic\"\n"), 0);
    EXPECT_EQ(keysOf(cls("Muffe")), (std::vector<int16_t>{7}));
}

// "uniq_key" gives 22 keys, one from each block of 64 numbers. The first lies in 31296 to 31359
// and the last in 32640 to 32703, which still fits int16_t. The size is asserted first because the
// loop indexes up to 21.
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
    // The order of the keys does not matter: "6,5" collides with the 5,6 of Kabel. In the report
    // "Old Keys" are those of the command and "New Keys" those of the class already there.
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"6,5\" \"Generic\"\n"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Vorhandener Name: Kabel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Old Keys: 6,5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("New Keys: 5,6\n"), std::string::npos) << out;
    // /SILENT suppresses only the report; the command still returns 1.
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
    // The right side is Kabel, where the path ends, not Generic, under which Leitung was created.
    EXPECT_NE(Output::take().find("OKL: Generic|Kabel <-> Kabel\n"), std::string::npos);
    EXPECT_EQ(run("ClassCreate \"Leitung\" \"8\" \"Generic\"\n"), 1);
    std::string out = Output::take();
    // Leitung was created with "0" and so has no keys, which leaves the second list empty after
    // its blank.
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
    // The lengths 6 and 5 include the terminating zero of the texts.
    DBaddInfo(k, "ALTNAME", "Cable", 6, 1);
    DBaddInfo(k, "NAM_EN", "Cable", 6, 1);
    DBaddInfo(k, "Spannung", "20kV", 5, 1);
    // The arguments are new name, keys, superclass and source. "+9" extends the source's 5,6 to
    // 5,6,9, while a plain "9" replaces them. Free attributes such as Spannung are copied; ALTNAME
    // and NAM_EN are left out, as they name the source.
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
    // The key sets overlap, so a lookup content with a partial match could return the wrong one of
    // the three classes.
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 1, &nine), s);
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 3, three), e);
    EXPECT_EQ(DBclassClassobjectByKeys(ctx, 2, two), k);
    // Refused because Seil exists by now; the next call is refused because it names no source.
    EXPECT_EQ(run("ClassCopy \"Seil\" \"10\" \"Generic\" \"Kabel\"\n"), 1);
    EXPECT_EQ(run("ClassCopy \"Draht\" \"10\" \"Generic\"\n"), 1);
}

TEST_F(ClassModel, DeleteClearsTheOpenObject) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    DBsetOpenObject(ctx, cls("Kabel"));
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 0);
    // Deleting the open class must reset the open object, or it would still point to the deleted
    // one.
    EXPECT_EQ(DBgetOpenObject(ctx), nullptr);
    EXPECT_EQ(cls("Kabel"), nullptr);
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 1);
}

TEST_F(ClassModel, DeleteClassesRemovesTheModelPlan) {
    ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"), 0);
    EXPECT_EQ(run("ClassDeleteClasses Other\n"), 1);
    // The model name matches without regard to case, and its classes go with the plan.
    EXPECT_EQ(run("ClassDeleteClasses netz\n"), 0);
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(ctx, 65100), "Netz"), nullptr);
    EXPECT_EQ(cls("Kabel"), nullptr);
}

TEST(ClassModelWithoutSegment, CommandsRefuse) {
    WorkFile* ctx = session();
    // This test has no fixture, so it removes a segment that may be there itself.
    if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
    EXPECT_EQ(run("ClassCreate \"Kabel\" \"5\" \"\"\n"), 1);
    EXPECT_EQ(run("ClassDelete \"Kabel\"\n"), 1);
    EXPECT_EQ(run("ClassDeleteClasses Netz\n"), 1);
    EXPECT_NE(Output::take().find("65100"), std::string::npos);
}

// Objects of the classes Kabel (keys 5,6) and Erdkabel (key 7, below Kabel) in a selectable plan.
class ClassUse : public ClassModel {
  protected:
    // Two objects of Kabel make it possible to select a part of a class as well as all of it.
    DBObject *kabel1 = nullptr, *kabel2 = nullptr, *erdkabel = nullptr;
    void SetUp() override {
        ClassModel::SetUp();
        // Kabel comes before Erdkabel, which names it as superclass. Mast gets no objects and
        // serves as the unused class.
        ASSERT_EQ(run("ClassCreate \"Kabel\" \"5,6\" \"Generic\"\nClassCreate \"Erdkabel\" \"7\" \"Kabel\"\n"
                      "ClassCreate \"Mast\" \"9\" \"Generic\"\n"),
                  0);
        DBSegment* seg = DBaddSegment(ctx, 150);
        DBPlan* plan =
            DBaddPlan(seg, "Netzplan", 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        int16_t k[2] = {5, 6}, e = 7;
        kabel1 = DBaddObject(plan, k, 2);
        kabel2 = DBaddObject(plan, k, 2);
        erdkabel = DBaddObject(plan, &e, 1);
        // The objects were given only keys; this makes sure the keys lead to the intended classes
        // before a test relies on it.
        ASSERT_EQ(DBclassObjectOfObject(kabel1), cls("Kabel"));
        ASSERT_EQ(DBclassObjectOfObject(erdkabel), cls("Erdkabel"));
    }
};

// The cases give the bits: 0x01 the class has objects, 0x02 classes below it have some, 0x04 a
// part of its own objects is selected, 0x08 all of them are, 0x20 all objects below are. With only
// erdkabel selected, Kabel gives 0x01 | 0x02 | 0x20 and Erdkabel, with nothing below it, 0x01 |
// 0x08.
TEST_F(ClassUse, CheckClassnameFlags) {
    EXPECT_EQ(run("CheckClassname Mast\n"), 0);
    EXPECT_EQ(run("CheckClassname Kabel\n"), 0x01 | 0x02);
    DBObject* both[2] = {kabel1, kabel2};
    DBselectObjectsByObjectlist(ctx, 1, both, 2);
    EXPECT_EQ(run("CheckClassname kabel\n"), 0x01 | 0x02 | 0x08);
    // Without this both objects would stay selected and the next case would not be a partial
    // selection.
    DBdeselectAll(ctx);
    DBselectObjectsByObjectlist(ctx, 1, both, 1);
    EXPECT_EQ(run("CheckClassname Kabel\n"), 0x01 | 0x02 | 0x04);
    DBdeselectAll(ctx);
    DBselectObjectsByObjectlist(ctx, 1, &erdkabel, 1);
    EXPECT_EQ(run("CheckClassname Kabel\n"), 0x01 | 0x02 | 0x20);
    EXPECT_EQ(run("CheckClassname Erdkabel\n"), 0x01 | 0x08);
    EXPECT_EQ(run("CheckClassname\n"), 0);
    DBdeselectAll(ctx);
    // Objects of a plan that is not selectable count nowhere.
    DBmodifySegmentSelectability(DBplanOfObject(kabel1), 0);
    EXPECT_EQ(run("CheckClassname Kabel\n"), 0);
}

TEST_F(ClassUse, ListClassnamesWithStatus) {
    DBselectObjectsByObjectlist(ctx, 1, &kabel1, 1);
    std::string all = runText("ListClassnames RETURN STATUSED STATUS SHORTNAMES QUOTES\n");
    // The GROUP words cover the classes below, not the class itself: one of Kabel's two objects is
    // selected, but not the one of Erdkabel. Generic has no objects of its own, and one of the
    // three below it is selected, hence GROUPPARTSELECTED.
    EXPECT_NE(all.find("\"Kabel\" USED GROUPUSED PARTSELECTED GROUPUNSELECTED\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\"Mast\" UNUSED GROUPUNUSED UNSELECTED GROUPUNSELECTED\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\"Generic\" UNUSED GROUPUSED UNSELECTED GROUPPARTSELECTED\n"), std::string::npos)
        << all;
    std::string used = runText("ListClassnames RETURN USED\n");
    EXPECT_NE(used.find("Generic|Kabel|Erdkabel\n"), std::string::npos) << used;
    EXPECT_EQ(used.find("Mast"), std::string::npos) << used;
    DBaddInfo(cls("Mast"), "NAM_EN", "Pole", 5, 1);
    const char* before = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    // The language is a global setting that other tests share. Its text is copied before the
    // change, and it is put back before the next check; null is restored as 0.
    std::string language = before ? before : "";
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("EN"));
    std::string localized = runText("ListClassnames RETURN LANGUAGE\n");
    SYSglobalFlag(GF_LANGUAGE, 1, before ? reinterpret_cast<std::intptr_t>(language.c_str()) : 0);
    // Mast appears under its NAM_EN text, while Generic, which was given none, keeps its own name.
    EXPECT_NE(localized.find("Generic|Pole\n"), std::string::npos) << localized;
    EXPECT_NE(runText("ListClassnames RETURN\n").find("Generic|Mast\n"), std::string::npos);
    DBsetOpenObject(ctx, erdkabel);
    EXPECT_EQ(runText("ListClassnames RETURN OPEN SHORTNAMES\n"), "Erdkabel\n");
}

TEST_F(ClassUse, SelectionFlagsOfClasses) {
    // The 3 is the number of the flag, followed by its new value and whether classes below are
    // included. The result is 0 here, where the flag was clear, and 1 further down, where it was
    // set.
    EXPECT_EQ(DBselectSetClassState(ctx, 0, cls("Kabel"), 3, 1, 1), 0);
    EXPECT_EQ(DBselectGetClassState(ctx, 0, cls("Erdkabel"), 3, 0), 1); // subclasses too
    EXPECT_EQ(DBselectGetClassState(ctx, 0, cls("Kabel"), 4, 0), 0);
    EXPECT_EQ(DBselectGetClassState(ctx, 0, kabel1, 3, 0), 0); // no class
    std::string flagged = runText("ListClassnames RETURN SHORTNAMES SELFLAG/3\n");
    // The search is case-sensitive, so "Kabel" with a capital K cannot match inside "Erdkabel".
    EXPECT_NE(flagged.find("Kabel CLASSSELECTED\n"), std::string::npos) << flagged;
    EXPECT_NE(flagged.find("Erdkabel CLASSSELECTED\n"), std::string::npos) << flagged;
    EXPECT_NE(flagged.find("Mast CLASSUNSELECTED\n"), std::string::npos) << flagged;
    EXPECT_EQ(DBselectSetClassState(ctx, 0, cls("Kabel"), 3, 0, 0), 1);
    EXPECT_NE(runText("ListClassnames RETURN SHORTNAMES SELFLAG/3\n").find("Kabel CLASSUNSELECTED\n"),
              std::string::npos);
}

} // namespace
