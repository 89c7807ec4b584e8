/*
 * Exercises the control file shape.log, which gives plans their keys and describes the attributes
 * of tables. One group of tests lets shp_readNumbering read or append plan lines and compares both
 * the returned values and the file's text. The other group splits lines into words, matches their
 * file patterns and uses them to define, rename or skip fields. Tests that touch the disk work in
 * a TempDir of their own, but the steps inside a test build on each other, since each call sees
 * the lines that earlier calls left in the file.
 */
#include <gtest/gtest.h>

#include "../common/file_size_limit.h"
#include "control_file.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

TEST(ControlFile, NumberingOfANewFileAndOfExistingLines) {
    TempDir dir;
    std::string log = dir.file("shape.log");
    NumberingValues v;
    ASSERT_TRUE(shp_readNumbering(log, "strassen", v));
    EXPECT_TRUE(v.fileCreated);
    // With no file to go by, numbering starts at key 1 and the other values are defaults. The line
    // written holds them in the order keys, lineDky, lineDka, symbol, areaDky, areaDka.
    EXPECT_EQ(v.keys, std::vector<int>{1});
    EXPECT_EQ(v.lineDky, 9);
    EXPECT_EQ(v.lineDka, 0);
    EXPECT_EQ(v.symbol, 1);
    EXPECT_EQ(v.areaDky, 1);
    EXPECT_EQ(v.areaDka, 1);
    EXPECT_EQ(shapetest::readFile(log), "\"strassen\" 1 9 0 1 1 1 \n");

    // Covers a plan with several keys, a line that stops after its key and one that is no plan
    // line at all. Neither of the last two may disturb the reading of "roads" or the search for
    // the highest key.
    shapetest::writeFile(log, "\"A\" 4 9 0 1 1 1\n\"B\" 7\n\"roads\" 12/3/40 5 0 1 2 2\nrubbish line\n");
    ASSERT_TRUE(shp_readNumbering(log, "roads", v));
    EXPECT_EQ(v.keys, (std::vector<int>{12, 3, 40}));
    EXPECT_EQ(v.lineDky, 5);
    EXPECT_EQ(v.symbol, 1);
    EXPECT_EQ(v.areaDky, 2);
    EXPECT_EQ(v.areaDka, 2);
    EXPECT_FALSE(v.lineAdded);
    ASSERT_TRUE(shp_readNumbering(log, "C", v));
    EXPECT_EQ(v.keys, std::vector<int>{41}); // highest key of the file (40) + 1
    EXPECT_TRUE(v.lineAdded);
    // The new plan's line is kept, so the next new plan does not get the same key again.
    ASSERT_TRUE(shp_readNumbering(log, "D", v));
    EXPECT_EQ(v.keys, std::vector<int>{42});
    // "C" now has a line of its own, so it gets 41 again although 42 is the highest key by now.
    ASSERT_TRUE(shp_readNumbering(log, "C", v));
    EXPECT_EQ(v.keys, std::vector<int>{41});

    // The folder does not exist, so the file can be neither read nor created, and the call reports
    // failure instead of handing out a key.
    EXPECT_FALSE(shp_readNumbering("/nonexistent-folder/shape.log", "x", v));
}

// A new plan's key that is taken (a class of the data model has it, or objects already loaded carry it) is
// passed over for the next free one, which the line keeps; a key the file's own line gives is taken as
// written.
TEST(ControlFile, NewKeysPassOverTakenOnes) {
    TempDir dir;
    std::string log = dir.file("shape.log");
    auto taken = [](int k) { return k == 1 || k == 2 || k == 4; };
    NumberingValues v;
    ASSERT_TRUE(shp_readNumbering(log, "eigene", v, nullptr, taken));
    // The empty file suggests 1; 1 and 2 are taken, so the plan gets 3. passedOver is the first
    // key that was refused, here 1, and not how many were; 0 means none was.
    EXPECT_EQ(v.keys, std::vector<int>{3});
    EXPECT_EQ(v.passedOver, 1);
    EXPECT_TRUE(v.lineAdded);
    EXPECT_EQ(shapetest::readFile(log), "\"eigene\" 3 9 0 1 1 1 \n");
    ASSERT_TRUE(shp_readNumbering(log, "zweite", v, nullptr, taken));
    // The highest key is now 3, so the search starts at 4.
    EXPECT_EQ(v.keys, std::vector<int>{5}); // 4 is taken as well
    EXPECT_EQ(v.passedOver, 4);
    // Free keys are not moved; and the plan's own line wins over the check.
    ASSERT_TRUE(shp_readNumbering(log, "dritte", v, nullptr, taken));
    EXPECT_EQ(v.keys, std::vector<int>{6});
    EXPECT_EQ(v.passedOver, 0);
    shapetest::writeFile(log, "\"parzellen\" 1 9 0 1 1 1\n");
    ASSERT_TRUE(shp_readNumbering(log, "parzellen", v, nullptr, taken));
    EXPECT_EQ(v.keys, std::vector<int>{1});
    EXPECT_EQ(v.passedOver, 0);
    EXPECT_FALSE(v.lineAdded);
}

TEST(ControlFile, TypeWords) {
    struct Row {
        const char* word;
        AttributeTypeKind kind;
        bool hasWidth;
        // Case does not matter. A DOUBLE without brackets still gets a width, 1 with 6 decimals,
        // and DATE has its fixed 8, while a bare TEXT leaves the width open. The number behind
        // ATTRIBUT_ORDER is not taken as a width.
        int width, decimals;
    } rows[] = {
        {"ATTRIBUT_TYP_TEXT(20)", AttributeTypeKind::Text, true, 20, 0},
        {"attribut_typ_long(7)", AttributeTypeKind::Integer, true, 7, 0},
        {"ATTRIBUT_TYP_DOUBLE(12,3)", AttributeTypeKind::Double, true, 12, 3},
        {"ATTRIBUT_TYP_DOUBLE(12)", AttributeTypeKind::Double, true, 12, 0},
        {"ATTRIBUT_TYP_DOUBLEx", AttributeTypeKind::Double, true, 1, 6},
        {"ATTRIBUT_TYP_TEXT", AttributeTypeKind::Text, false, 0, 0},
        {"ATTRIBUT_TYP_DATE", AttributeTypeKind::Date, true, 8, 0},
        {"SKIP_ATTRIBUT", AttributeTypeKind::Skip, false, 0, 0},
        {"ATTRIBUT_ORDER(3)", AttributeTypeKind::Order, false, 0, 0},
    };
    for (auto r : rows) {
        AttributeType t;
        ASSERT_TRUE(controlfile_parseTypeWord(r.word, t)) << r.word;
        EXPECT_EQ(t.kind, r.kind) << r.word;
        EXPECT_EQ(t.hasWidth, r.hasWidth) << r.word;
        EXPECT_EQ(t.width, r.width) << r.word;
        EXPECT_EQ(t.decimals, r.decimals) << r.word;
    }
    AttributeType t;
    // The tail is tolerated behind DOUBLE in the table above, but not behind DATE.
    EXPECT_FALSE(controlfile_parseTypeWord("ATTRIBUT_TYP_DATEX", t));
    EXPECT_FALSE(controlfile_parseTypeWord("TEXT", t));
}

TEST(ControlFile, ImportExtendsAttributeLinesOnceAndReadsRenamedAttributes) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("parcels.dbf"));
    dbf_addField(t, "NAME", DBF_TEXT, 20, 0);
    dbf_addField(t, "AREA", DBF_DOUBLE, 10, 2);
    dbf_addField(t, "NAME2", DBF_INTEGER, 6, 0);
    std::string log = dir.file("shape.log");
    // The return value is the number of lines added.
    EXPECT_EQ(shp_extendAttributeFile(t, log, "parcels.dbf"), 0); // no file: nothing is created
    EXPECT_FALSE(shapetest::exists(log));
    shapetest::writeFile(log, "1 \"parcels.dbf\" ATR NAME2 ATTRIBUT_TYP_LONG(6) NAME2\n");
    // NAME2's line does not describe NAME: names are compared whole.
    EXPECT_EQ(shp_extendAttributeFile(t, log, "parcels.dbf"), 2);
    // The new lines follow the existing one in the order of the table's fields, each giving the
    // field's own name as its last word.
    EXPECT_EQ(shapetest::readFile(log), "1 \"parcels.dbf\" ATR NAME2 ATTRIBUT_TYP_LONG(6) NAME2\n"
                                        "1 \"parcels.dbf\" ATR NAME ATTRIBUT_TYP_TEXT(20) NAME\n"
                                        "1 \"parcels.dbf\" ATR AREA ATTRIBUT_TYP_DOUBLE(10,2) AREA\n");
    // All three fields are described now, so a second import adds nothing.
    EXPECT_EQ(shp_extendAttributeFile(t, log, "parcels.dbf"), 0);

    std::string text = shapetest::readFile(log);
    // Only the last word changes, which is the name the import uses; the word after ATR still ties
    // the line to the field NAME. "(20)" keeps the search off NAME2's line, which has "(6)".
    text.replace(text.find("(20) NAME"), 9, "(20) STREET");
    shapetest::writeFile(log, text);
    // The file name is given in capitals to show that case does not matter when lines are matched.
    auto names = shp_readAttributeNames(t, log, "PARCELS.DBF");
    EXPECT_EQ(names, (std::vector<std::string>{"STREET", "AREA", "NAME2"}));
    dbf_closeTable(t);
}

TEST(ControlFile, ListLinesDefineExactlyTheDescribedFields) {
    TempDir dir;
    std::vector<ControlLine> lines;
    std::string log = dir.file("shape.log");
    // The LST line names four fields, but MISSING has no ATR line and is dropped, which leaves
    // three. AREA is described through the wider pattern "*.dbf", so the ATR line need not use the
    // same pattern as the LST line.
    shapetest::writeFile(log, "x \"*_polygon.dbf\" LST y NAME,MISSING,AREA,WHEN\n"
                              "1 \"*_polygon.dbf\" ATR NAME ATTRIBUT_TYP_TEXT(30) NAME\n"
                              "1 \"*.dbf\" ATR AREA ATTRIBUT_TYP_DOUBLE(12,3) AREA\n"
                              "1 \"*_polygon.dbf\" ATR WHEN ATTRIBUT_TYP_DATE WHEN\n");
    ASSERT_TRUE(controlfile_readLines(log, lines));
    DbfTable* t = dbf_createTable(dir.file("roads_polygon.dbf"));
    ASSERT_TRUE(shp_defineListedFields(t, lines, "roads_polygon.dbf"));
    ASSERT_EQ(dbf_fieldCount(t), 3);
    char name[12];
    int width = 0, decimals = 0;
    dbf_fieldInfo(t, 0, name, &width, nullptr);
    EXPECT_STREQ(name, "NAME");
    EXPECT_EQ(width, 30);
    EXPECT_EQ(dbf_fieldInfo(t, 1, name, &width, &decimals), DBF_DOUBLE);
    EXPECT_STREQ(name, "AREA");
    EXPECT_EQ(decimals, 3);
    EXPECT_EQ(dbf_fieldLetter(t, 2), 'D');
    dbf_closeTable(t);
    DbfTable* other = dbf_createTable(dir.file("roads_arc.dbf"));
    // "*.dbf" would fit this table too, but no LST line does, and without one nothing is defined.
    EXPECT_FALSE(shp_defineListedFields(other, lines, "roads_arc.dbf"));
    dbf_closeTable(other);
}

TEST(ControlFile, ExportAttributesFollowTheirLines) {
    std::vector<ControlLine> lines;
    for (const char* l : {"3 \"roads.dbf\" ATR WIDTH ATTRIBUT_TYP_DOUBLE(8,2) WIDTH",
                          "3 \"roads.dbf\" ATR SECRET SKIP_ATTRIBUT SECRET",
                          "3 \"roads.dbf\" ATR WIDTHX ATTRIBUT_TYP_TEXT(3) WIDTHX",
                          "4 \"roads.dbf\" ATR NAME ATTRIBUT_TYP_TEXT(3) NAME"})
        lines.push_back(controlfile_splitLine(l));
    ExportAttribute width{"width"};
    // The table is named without ".dbf" and in capitals, the attribute in small letters, and the
    // line is still found. WIDTHX must not be mistaken for WIDTH.
    EXPECT_TRUE(shp_lookupExportAttribute(lines, 3, "ROADS", width));
    EXPECT_EQ(width.kind, AttributeTypeKind::Double);
    EXPECT_TRUE(width.fixedWidth);
    EXPECT_EQ(width.width, 8);
    EXPECT_EQ(width.decimals, 2);
    ExportAttribute secret{"SECRET"};
    EXPECT_TRUE(shp_lookupExportAttribute(lines, 3, "roads", secret));
    EXPECT_TRUE(secret.skip);
    ExportAttribute name{"NAME"};
    EXPECT_FALSE(shp_lookupExportAttribute(lines, 3, "roads", name)); // another key
    ExportAttribute wid{"WID"};
    EXPECT_FALSE(shp_lookupExportAttribute(lines, 3, "roads", wid)); // no prefix matches
}

TEST(ControlFile, SplittingAndMatching) {
    // Blanks and tabs in a row count as one separator, except inside quotes. An empty pair of
    // quotes still makes a word, so the words behind it keep their positions, and the trailing
    // carriage return is dropped.
    ControlLine l = controlfile_splitLine("  1 \"my file.dbf\"\tATR  F \"\" last\r");
    EXPECT_EQ(l.words, (std::vector<std::string>{"1", "my file.dbf", "ATR", "F", "", "last"}));
    EXPECT_TRUE(l.quoted[1]);
    EXPECT_FALSE(l.quoted[0]);
    std::string longLine(5000, 'x');
    EXPECT_EQ(controlfile_splitLine(longLine).words[0].size(), 1000u);
    struct Row {
        const char* pattern;
        const char* text;
        bool match;
    } rows[] = {{"*.dbf", "ROADS.DBF", true},
                {"r?ads.dbf", "roads.dbf", true},
                {"[a-c]*", "Bahn", true},
                {"[!a-c]*", "bahn", false},
                {"*_polygon.dbf", "x_arc.dbf", false},
                {"a\\*", "a*", true},
                {"a\\*", "ab", false},
                {"**a", "bbba", true},
                {"", "", true},
                {"*", "", true}};
    for (auto r : rows)
        EXPECT_EQ(controlfile_match(r.pattern, r.text), r.match) << r.pattern << " " << r.text;
    // The folder is kept with the separator it was written with, slash or backslash.
    EXPECT_EQ(controlfile_pathBeside("/data/x/roads.dbf"), "/data/x/shape.log");
    EXPECT_EQ(controlfile_pathBeside("C:\\x\\roads.dbf"), "C:\\x\\shape.log");
}

// On a full disk the new plan still gets its key, but the line that did not go in whole is taken back: half a
// line would run into the line the next plan writes.
TEST(ControlFile, ALineThatDoesNotGoInWholeIsTakenBack) {
    TempDir dir;
    std::string log = dir.file("shape.log");
    const std::string kept = "\"A\" 4 9 0 1 1 1\n";
    shapetest::writeFile(log, kept);
    NumberingValues v;
    bool read = false;
    {
        // Leaves room for six more bytes, just enough for "neu" with its quotes and a blank, so
        // the append breaks off in the middle of the line. The limit object lives only in this
        // block, and the results are checked after it is gone.
        tervalotest::FileSizeLimit full(kept.size() + 6);
        ASSERT_TRUE(full.active());
        read = shp_readNumbering(log, "neu", v);
    }
    ASSERT_TRUE(read);
    // The key follows from the highest one in the file, 4 + 1, and is handed out even though it
    // could not be kept; lineAdded tells the caller so.
    EXPECT_EQ(v.keys, std::vector<int>{5});
    EXPECT_FALSE(v.lineAdded);
    EXPECT_EQ(shapetest::readFile(log), kept);
}
