// Display rules of classes: rules added, matched and updated, overwritten by index, listed as text and as
// command lines, dumped entry by entry, compacted; the record's layout after growth.
#include <cstring>
#include <string>

#include "class_fixture.h"

using namespace plans_session;

namespace {

// Exercises the display rules of the class Kabel through the command language. A test feeds rules
// in with `rule`, which hands back the command's result code, and reads the stored state back with
// `rules`, which returns the listing as text. Both are needed because several refused or ignored
// rules still give the result 0, so only the listing shows whether anything was stored. Messages
// and dumps go to the shared `Output` buffer instead, which tests empty with `Output::take` before
// they compare a later output as a whole.
class DisplayRules : public KabelModel {
  protected:
    // The rules of Kabel in the listing form, with switches.
    std::string rules(const std::string& switches = "") {
        return runText("DumpAttributeRecord " + ref("Kabel") + " DRA RETURN " + switches + "\n");
    }
    CommandResult rule(const std::string& args) {
        return run("ClassCreateDisplayRule \"Kabel\" " + args + "\n");
    }
};

// The 82 bytes are a header of 12 and seven entries of 10 bytes each.
TEST_F(DisplayRules, NewClassDumpsItsSevenEntries) {
    ASSERT_EQ(run("DumpAttributeRecord " + ref("Kabel") + " DRA\n"), 0);
    EXPECT_EQ(Output::take(), "Record, 82 Byte, 7 Einträge\n"
                              "   frei(0), 0 Byte (0x0)\n"
                              "   frei(0), 0 Byte (0x0)\n"
                              "   Long Pointer Array(41), 0 Byte, Offset=0\n"
                              "   Record(8), offset=0, len=0\n"
                              "   Long(5), 1\n"
                              "   Unsigned Long(6), 0\n"
                              "   Unsigned Long(6), 0\n"
                              "82 Byte, 82 verwendet, 0 als Verwendet markiert\n");
}

// Result 1 stands for a missing element name or a reference that leads to no object, result 2 for
// a valid object that lacks the named element.
TEST_F(DisplayRules, BadReferencesAndMissingElements) {
    EXPECT_EQ(run("DumpAttributeRecord " + ref("Kabel") + "\n"), 1);
    EXPECT_EQ(run("DumpAttributeRecord Kabel DRA\n"), 1);
    EXPECT_EQ(run("DumpAttributeRecord PTR_1234 DRA\n"), 1);
    EXPECT_EQ(run("DumpAttributeRecord " + ref("Kabel") + " XYZ\n"), 2);
}

// The first five numbers (DKY, DKA, scale from and to, key) decide whether a rule matches; the
// last three are its result. So 7 becomes 9 in place, and no second rule appears.
TEST_F(DisplayRules, StringRuleDifferingInResultUpdates) {
    ASSERT_EQ(rule("0 STRING 3 4 0 5000 11 7 8 2"), 0);
    ASSERT_EQ(rule("0 string 3 4 0 5000 11 9 8 2"), 0);
    EXPECT_EQ(rules(), "0 STRING 3 4 0 5000 11 9 8 2\n");
    // Another scale range is another rule; a rule with DKY -1 matches any DKY.
    ASSERT_EQ(rule("0 STRING 3 4 0 1000 11 7 8 2"), 0);
    ASSERT_EQ(rule("0 STRING -1 4 0 200 11 1 1 1"), 0);
    // DKY 6 meets the stored -1, so the result changes to 2 2 2 while the stored rule keeps its
    // -1.
    ASSERT_EQ(rule("0 STRING 6 4 0 200 11 2 2 2"), 0);
    // INDEX puts each rule's position, counted from 0, after the rule kind.
    EXPECT_EQ(rules("INDEX"), "0 STRING 0 3 4 0 5000 11 9 8 2\n0 STRING 1 3 4 0 1000 11 7 8 2\n"
                              "0 STRING 2 -1 4 0 200 11 2 2 2\n");
}

TEST_F(DisplayRules, SymbolRuleMatchesALargerScaleTo) {
    ASSERT_EQ(rule("1 SYMBOL 20 0 5000 11 1 2 3 1.5 90 0 4"), 0);
    // 4000 lies within the stored limit of 5000, so that rule takes the new results and keeps its
    // 5000. The 6000 further down exceeds it and therefore adds a rule.
    ASSERT_EQ(rule("1 SYMBOL 20 0 4000 11 5 5 5 2 45 1 6"), 0);
    EXPECT_EQ(rules(), "1 SYMBOL 20 0 5000 11 5 5 5 2.000000 45.000000 1 6\n");
    ASSERT_EQ(rule("1 SYMBOL 20 0 6000 11 7 7 7 1 0 0 1"), 0);
    EXPECT_EQ(rules("PLANART/1 INDEX"), "1 SYMBOL 0 20 0 5000 11 5 5 5 2.000000 45.000000 1 6\n"
                                        "1 SYMBOL 1 20 0 6000 11 7 7 7 1.000000 0.000000 0 1\n");
    EXPECT_EQ(rules("PLANART/0"), "");
}

TEST_F(DisplayRules, TextRuleWithOpenScaleUpdatesEveryMatch) {
    ASSERT_EQ(rule("2 TEXT 3 4 1 0 1000 11 5 6 2 1 0 0 1"), 0);
    ASSERT_EQ(rule("2 TEXT 3 4 1 1000 5000 11 5 6 2 1 0 0 1 7"), 0);
    // The scale -1 -1 fits both stored ranges, and each keeps its own. The third number becomes 9
    // in both, and the omitted last number turns the second rule's 7 into 0.
    ASSERT_EQ(rule("2 TEXT 3 4 9 -1 -1 11 8 8 8 2 30 1 3"), 0);
    EXPECT_EQ(rules(), "2 TEXT 3 4 9 0 1000 11 8 8 8 2.000000 30.000000 1 3 0\n"
                       "2 TEXT 3 4 9 1000 5000 11 8 8 8 2.000000 30.000000 1 3 0\n");
    Output::take();
    // An open scale can only update: where no rule matches, the command fails and adds nothing.
    EXPECT_EQ(rule("2 TEXT 1 1 1 -1 -1 11 8 8 8 2 30 1 3"), 419);
    EXPECT_EQ(Output::take(), "ClassCreateDisplayRule: Klasse Kabel existiert nicht\n");
}

TEST_F(DisplayRules, IndexOverwritesOnlyExistingRules) {
    // An index with no rule behind it is ignored with result 0, both on an empty list and, as with
    // INDEX/5 below, past the end of three rules.
    EXPECT_EQ(rule("0 STRING 3 4 0 5000 11 7 8 2 INDEX/0"), 0);
    EXPECT_EQ(rules(), "");
    for (const char* r : {"0 RASTER 0 100 1 11 7 8", "0 RASTER 0 200 1 11 7 8", "0 RASTER 0 300 1 11 7 8"})
        ASSERT_EQ(rule(r), 0);
    EXPECT_EQ(rule("0 RASTER 5 6 2 12 9 10 INDEX/5"), 0);
    EXPECT_EQ(rule("0 RASTER 5 6 2 12 9 10 INDEX/1"), 0);
    // The overwritten raster rule keeps its DKY.
    EXPECT_EQ(rules(), "0 RASTER 0 100 1 11 7 8\n0 RASTER 5 6 2 12 7 10\n0 RASTER 0 300 1 11 7 8\n");
}

TEST_F(DisplayRules, ObjectRuleKeepsDestSigWhenOverwritten) {
    ASSERT_EQ(rule("3 OBJECT 0 100 1 11 2 44 5"), 0);
    ASSERT_EQ(rule("3 OBJECT 0 100 4 11 3"), 0); // a match: value, scale factor and priority change
    EXPECT_EQ(rules(), "3 OBJECT 0 100 4 11 3 44 0\n");
    // Overwriting by index replaces even the scale range and the key, which otherwise select the
    // rule, but the 44 stays although 55 is passed.
    ASSERT_EQ(rule("3 OBJECT 1 2 3 12 4 55 6 INDEX/0"), 0);
    EXPECT_EQ(rules(), "3 OBJECT 1 2 3 12 4 44 6\n");
}

TEST_F(DisplayRules, PlanTypeSevenGrowsTheTableOfPlanTypes) {
    ASSERT_EQ(rule("7 STRING 1 1 0 10 1 2 2 0"), 0);
    ASSERT_EQ(run("DumpAttributeRecord " + ref("Kabel") + " DRA\n"), 0);
    std::string dump = Output::take();
    EXPECT_NE(dump.find("Planart 7\n"), std::string::npos) << dump;
    // One string rule holds eight numbers of 4 bytes, hence 32 bytes.
    EXPECT_NE(dump.find("String Rules(2), 32 Byte"), std::string::npos) << dump;
    EXPECT_NE(dump.find("DKY=1, DKA=1,scale=(0-10),Key=1 -> DKY=2, DKA=2, Prio=0\n"), std::string::npos)
        << dump;
    // Eight plan-type entries, the others free; nothing left over as unused bytes.
    std::size_t at = dump.find("   Record(8), offset=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(dump.find("als Verwendet markiert"), std::string::npos) << dump;
    int planTypes = 0;
    // The search starts at the sub-record and counts labelled plan types; the free entries carry
    // no label, so growth up to type 7 still gives 1.
    for (std::size_t p = dump.find("Planart ", at); p != std::string::npos; p = dump.find("Planart ", p + 1))
        ++planTypes;
    EXPECT_EQ(planTypes, 1);
    EXPECT_EQ(rules(), "7 STRING 1 1 0 10 1 2 2 0\n");
}

// Too few numbers or an unknown rule kind give result 0 and store nothing; only an unknown class
// is reported as an error.
TEST_F(DisplayRules, TooFewNumbersAndUnknownClasses) {
    EXPECT_EQ(rule("0 STRING 1 2 3"), 0);
    EXPECT_EQ(rule("0 SYMBOL 1 2 3"), 0);
    EXPECT_EQ(rule("0 WHATEVER 1 2 3 4 5 6 7 8"), 0);
    EXPECT_EQ(rules(), "");
    Output::take();
    EXPECT_EQ(run("ClassCreateDisplayRule \"Keine\" 0 STRING 3 4 0 5000 11 7 8 2\n"), 419);
    EXPECT_EQ(Output::take(), "ClassCreateDisplayRule: Klasse Keine existiert nicht\n");
}

// Both ends of the range are valid: -1 and 10001 are refused with result 1, while 10000 is stored.
TEST_F(DisplayRules, PlanTypesOutsideTheRangeAreRefused) {
    for (const char* type : {"-1", "10001"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(rule(std::string(type) + " STRING 1 1 0 10 1 2 2 0"), 1);
        EXPECT_NE(Output::take().find("nicht zwischen 0 und 10000"), std::string::npos);
    }
    EXPECT_EQ(rules(), "");
    EXPECT_EQ(rule("10000 STRING 1 1 0 10 1 2 2 0"), 0);
    EXPECT_EQ(rules("PLANART/10000"), "10000 STRING 1 1 0 10 1 2 2 0\n");
}

TEST_F(DisplayRules, OptimizeKeepsRulesAndCommandLinesRecreateThem) {
    ASSERT_EQ(rule("0 STRING 3 4 0 5000 11 7 8 2"), 0);
    ASSERT_EQ(rule("1 RASTER 0 100 1 11 7 8"), 0);
    ASSERT_EQ(run("OptimizeDatamodel\n"), 0);
    EXPECT_EQ(rules(), "0 STRING 3 4 0 5000 11 7 8 2\n1 RASTER 0 100 1 11 7 8\n");
    Output::take();
    ASSERT_EQ(run("ClassesSave /DisplayRules Kabel OUTPUTFORM/3\n"), 0);
    std::string lines = Output::take();
    EXPECT_EQ(lines, "ClassCreateDisplayRule \"Kabel\" 0 STRING 3 4 0 5000 11 7 8 2\n"
                     "ClassCreateDisplayRule \"Kabel\" 1 RASTER 0 100 1 11 7 8\n");
    // The rules must be gone before the saved lines run; otherwise the lines would merely match
    // existing rules and the comparison would prove nothing.
    ASSERT_EQ(run("ClassDeleteDisplayRules Kabel\n"), 0);
    EXPECT_EQ(rules(), "");
    ASSERT_EQ(run(lines), 0) << Output::take();
    EXPECT_EQ(rules(), "0 STRING 3 4 0 5000 11 7 8 2\n1 RASTER 0 100 1 11 7 8\n");
    // All classes below a top class, into a file; a class without rules lists nothing. Generic is a top class
    // of its own (no superclass), so the root's listing has nothing of it.
    std::string file = (plans / "rules.txt").string();
    // Clears what earlier commands printed, since the next listing must be exactly empty.
    Output::take();
    ASSERT_EQ(run("ClassesSave /DisplayRules\n"), 0);
    EXPECT_EQ(Output::take(), "");
    ASSERT_EQ(run("ClassesSave /DisplayRules Topclass/Generic File/" + file + "\n"), 0);
    EXPECT_EQ(readFile(file), "0 STRING 3 4 0 5000 11 7 8 2\n1 RASTER 0 100 1 11 7 8\n");
    EXPECT_EQ(run("ClassesSave /DisplayRules Topclass/Keine\n"), 1);
}

TEST_F(DisplayRules, DamagedRecordsAreReadOnlyAsFarAsTheyReach) {
    // A record that claims 100 entries in 42 bytes, with a blob and a sub-record pointing outside it.
    unsigned char bad[42] = {42, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0};
    // Each entry is a two-byte type and two four-byte numbers: type 2 with length 50 at offset
    // 200, type 8 with length 10 at offset 240, and type 3 with the value 7.
    const unsigned char entries[30] = {2, 0,   50, 0, 0, 0, 200, 0, 0, 0, 8, 0, 10, 0, 0,
                                       0, 240, 0,  0, 0, 3, 0,   0, 0, 0, 0, 7, 0,  0, 0};
    std::memcpy(bad + 12, entries, sizeof entries);
    DBObject* kabel = DBclassClassobjectByName(ctx, "Kabel");
    ASSERT_NE(DBaddInfo(kabel, "Kaputt", bad, sizeof bad, 8), nullptr);
    ASSERT_EQ(run("DumpAttributeRecord " + ref("Kabel") + " Kaputt\n"), 0);
    std::string dump = Output::take();
    EXPECT_NE(dump.find("Record, 42 Byte, 100 Einträge\n   Blob(2), 50 Byte, Offset=200\n"),
              std::string::npos)
        << dump;
    // The third entry still appears, so the sub-record that points outside does not end the dump
    // early.
    EXPECT_NE(dump.find("Short(3), 7\n"), std::string::npos) << dump;
    // The rules go into a damaged "DRA" record as well, which is laid out anew.
    DBchangeInfoElement(DBinfoElementOfObjectByName(kabel, "DRA"), bad, sizeof bad, 8);
    ASSERT_EQ(rule("0 STRING 3 4 0 5000 11 7 8 2"), 0);
    EXPECT_EQ(rules(), "0 STRING 3 4 0 5000 11 7 8 2\n");
}

} // namespace
