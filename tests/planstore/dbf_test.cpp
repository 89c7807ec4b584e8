// dBASE table files: create, append, read back, change, delete rows; code page; an independent reader.
#include <cstring>

#include "basic.h"
#include "extdb.h"
#include "testdir.h"

namespace {

// Drives the table component through its public calls on files in a test folder, first as dBASE
// and then as CSV. The dBASE tests mostly start from makeTable, open the file by its path, fill
// new rows and check them after reading them back. Rows passed to EXTDBaddDataset are not touched
// again, while rows from EXTDBgetDataset and EXTDBfindDataset are disposed by the test. Two tests
// let an outside program read the result, so an error shared by the component's writer and reader
// would still show.
class DbfTest : public TempDirTest {
  protected:
    // Leaves a finished table without rows; the tests open it anew through the returned path. The
    // checks are EXPECT because ASSERT needs a function returning void.
    std::string makeTable() {
        std::string p = path("t.dbf");
        ExtdbTable* t = EXTDBcreateDatabase(p.c_str(), 0, 4);
        EXPECT_NE(t, nullptr);
        EXPECT_EQ(EXTDBinsertField(t, "NAME", 'C', 12, 0), 0);
        EXPECT_EQ(EXTDBinsertField(t, "XUL", 'N', 12, 3), 0);
        EXPECT_EQ(EXTDBinsertField(t, "LAYER", 'N', 6, 0), 0);
        EXPECT_EQ(EXTDBendCreateDatabase(t), 0);
        return p;
    }
};

TEST_F(DbfTest, RowsRoundTripWithUmlautsAndNumbers) {
    std::string p = makeTable();
    ExtdbTable* t = EXTDBopen(p.c_str(), EXTDB_READWRITE, 0);
    ASSERT_NE(t, nullptr);
    ExtdbRow* r = EXTDBnewDataset(t);
    // The lower-case "name" must reach the column NAME, and the umlaut must survive the table's
    // code page.
    EXPECT_EQ(EXTDBputField(t, r, "name", "Mühle"), 0);
    EXPECT_EQ(EXTDBputDouble(t, r, "XUL", 1234.5), 0);
    EXPECT_EQ(EXTDBputLong(t, r, "LAYER", 150), 0);
    EXPECT_EQ(EXTDBputField(t, r, "LAYER", "abc"), 1) << "a number field refuses text";
    EXPECT_EQ(EXTDBputField(t, r, "NOSUCH", "x"), 1);
    // The answer is the new row's index, so the second row below answers 1.
    EXPECT_EQ(EXTDBaddDataset(t, r), 0);
    r = EXTDBnewDataset(t);
    EXTDBputField(t, r, "NAME", "a very long name cut at the width");
    EXPECT_EQ(EXTDBaddDataset(t, r), 1);
    EXTDBclose(t);

    // Reopening for reading makes the checks below depend on what reached the file.
    t = EXTDBopen(p.c_str(), EXTDB_READ, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(EXTDBcountDatasets(t), 2);
    ExtdbRow* a = EXTDBgetDataset(t, 0);
    char text[64];
    EXPECT_EQ(EXTDBgetFieldByName(a, "NAME", text, sizeof text), 0);
    EXPECT_STREQ(text, "Mühle");
    int ok = 0;
    EXPECT_DOUBLE_EQ(EXTDBgetDoubleByName(a, "xul", &ok), 1234.5);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(EXTDBdatasetIsDeleted(a), 0);
    EXTDBdisposeDataset(a);
    ExtdbRow* b = EXTDBgetDataset(t, 1);
    EXTDBgetFieldByName(b, "NAME", text, sizeof text);
    // The first 12 characters are "a very long " with a blank at the end; dropping it leaves 11.
    EXPECT_STREQ(text, "a very long") << "cut at the width, trailing blanks dropped";
    // ok still holds 1 from the first row, so the 0 below shows that the call sets it on failure
    // too.
    EXTDBgetDoubleByName(b, "XUL", &ok);
    EXPECT_EQ(ok, 0) << "an empty number field is no number";
    EXTDBdisposeDataset(b);
    EXPECT_EQ(EXTDBgetDataset(t, 2), nullptr);
    long pos = -1;
    // "MÜHLE" against "Mühle" shows that the case folding covers letters outside ASCII.
    ExtdbRow* f = EXTDBfindDataset(t, 0, &pos, "NAME", "MÜHLE  ");
    ASSERT_NE(f, nullptr) << "case-blind, trailing blanks ignored";
    EXPECT_EQ(pos, 0);
    EXTDBdisposeDataset(f);
    EXPECT_NE(EXTDBputDataset(t, 0, nullptr), 0);
    // The match stands in row 0, so a search from row 1 passes it by.
    EXPECT_EQ(EXTDBfindDataset(t, 1, &pos, "NAME", "Mühle"), nullptr) << "the search starts at its row";
    EXTDBclose(t);
}

TEST_F(DbfTest, DeletedRowsAndWriterExclusion) {
    std::string p = makeTable();
    ExtdbTable* t = EXTDBopen(p.c_str(), EXTDB_READWRITE, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(EXTDBopen(p.c_str(), EXTDB_READWRITE, 0), nullptr) << "a second writer must wait";
    // The first writer is still open here: with EXTDB_SHARED a second one is let in beside it.
    ExtdbTable* shared = EXTDBopen(p.c_str(), EXTDB_READWRITE, EXTDB_SHARED);
    EXPECT_NE(shared, nullptr);
    EXTDBclose(shared);
    ExtdbRow* r = EXTDBnewDataset(t);
    EXTDBputField(t, r, "NAME", "x");
    ASSERT_EQ(EXTDBaddDataset(t, r), 0);
    r = EXTDBgetDataset(t, 0);
    // The mark is set on the row in memory and reaches the table through EXTDBputDataset. The row
    // keeps its index and can still be fetched, while the search skips it.
    EXTDBsetDatasetDeleted(r, 1);
    EXPECT_EQ(EXTDBputDataset(t, 0, r), 0);
    EXTDBdisposeDataset(r);
    r = EXTDBgetDataset(t, 0);
    EXPECT_EQ(EXTDBdatasetIsDeleted(r), 1);
    EXTDBdisposeDataset(r);
    long pos = -1;
    EXPECT_EQ(EXTDBfindDataset(t, 0, &pos, "NAME", "x"), nullptr) << "deleted rows are not found";
    EXTDBclose(t);
}

TEST_F(DbfTest, DamagedFilesAreRefused) {
    std::string p = path("bad.dbf");
    {
        // The block closes the stream, so the text is in the file before it is opened as a table.
        std::ofstream o(p);
        o << "this is not a table at all, it is text that is long enough";
    }
    EXPECT_EQ(EXTDBopen(p.c_str(), EXTDB_READ, 0), nullptr);
    EXPECT_EQ(EXTDBopen(path("missing.dbf").c_str(), EXTDB_READ, 0), nullptr);
    // As CSV a text file is a table; a binary table file and a missing file are not.
    EXPECT_EQ(EXTDBopen(makeTable().c_str(), EXTDB_READ, EXTDB_CSV), nullptr);
    EXPECT_EQ(EXTDBopen(path("missing.csv").c_str(), EXTDB_READ, EXTDB_CSV), nullptr);
}

TEST_F(DbfTest, GdalReadsTheTable) {
    if (system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo not installed";
    std::string p = makeTable();
    ExtdbTable* t = EXTDBopen(p.c_str(), EXTDB_READWRITE, 0);
    ExtdbRow* r = EXTDBnewDataset(t);
    EXTDBputField(t, r, "NAME", "Mitte");
    EXTDBputDouble(t, r, "XUL", 17.25);
    EXTDBputLong(t, r, "LAYER", 15);
    EXTDBaddDataset(t, r);
    // Closing comes first so that the other process finds the row in the file.
    EXTDBclose(t);
    std::string out = run("ogrinfo -ro -al " + p + " 2>&1");
    EXPECT_NE(out.find("Feature Count: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("NAME (String) = Mitte"), std::string::npos) << out;
    // Three decimals in the column definition turn 17.25 into 17.250. LAYER has none and is
    // therefore read as an integer.
    EXPECT_NE(out.find("XUL (Real) = 17.250"), std::string::npos) << out;
    EXPECT_NE(out.find("LAYER (Integer) = 15"), std::string::npos) << out;
}

} // namespace

namespace {

// CSV files through the same calls: a file made without columns takes them from its first row, quoting
// follows RFC 4180 as Python's csv module reads it, a new name widens the head line of the rows written
// before.
TEST_F(DbfTest, CsvFilesTakeTheirColumnsFromTheRows) {
    std::string p = path("t.csv");
    // Kind 1 makes a CSV file, where makeTable uses 0 for dBASE.
    ExtdbTable* t = EXTDBcreateDatabase(p.c_str(), 1, 10);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(EXTDBendCreateDatabase(t), 0);
    t = EXTDBopen(p.c_str(), EXTDB_APPEND, EXTDB_CSV);
    ASSERT_NE(t, nullptr);
    ExtdbRow* r = EXTDBnewDataset(t);
    EXTDBputField(t, r, "NAME", "Mühle, \"alt\"");
    EXTDBputLong(t, r, "NR", -5);
    EXPECT_EQ(EXTDBaddDataset(t, r), 0);
    r = EXTDBnewDataset(t);
    EXTDBputLong(t, r, "nr", 7); // the names are compared case-blind
    // NOTE is unknown until this second row, so the head line gains a column and the first row
    // reads back with an empty third value.
    EXTDBputField(t, r, "NOTE", "zwei\nZeilen");
    EXPECT_EQ(EXTDBaddDataset(t, r), 1);
    // Neither the head line nor the line break inside the quoted value counts as a row.
    EXPECT_EQ(EXTDBcountDatasets(t), 2);
    EXTDBclose(t);
    std::string rows =
        run("/usr/bin/python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='', "
            "encoding='utf-8')): print(repr(r))\" " +
            p);
    EXPECT_EQ(rows, "['NAME', 'NR', 'NOTE']\n['Mühle, \"alt\"', '-5', '']\n['', '7', 'zwei\\nZeilen']\n");
    // Read back through the component.
    t = EXTDBopen(p.c_str(), EXTDB_READ, EXTDB_CSV);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(EXTDBhasField(t, "note"));
    ExtdbRow* back = EXTDBgetDataset(t, 1);
    char text[64];
    EXPECT_EQ(EXTDBgetFieldByName(back, "NOTE", text, sizeof text), 0);
    EXPECT_STREQ(text, "zwei\nZeilen");
    EXTDBdisposeDataset(back);
    EXPECT_EQ(EXTDBgetDataset(t, 2), nullptr);
    EXTDBclose(t);
}

TEST_F(DbfTest, CsvFilesWithDefinedColumnsStartWithTheirHeadLine) {
    std::string p = path("d.csv");
    ExtdbTable* t = EXTDBcreateDatabase(p.c_str(), 1, 10);
    // Type and width leave no trace in the file: the head line holds the bare names, ended by CR
    // LF.
    EXPECT_EQ(EXTDBinsertField(t, "A", 'N', 5, 0), 0);
    EXPECT_EQ(EXTDBinsertField(t, "B", 'C', 5, 0), 0);
    ASSERT_EQ(EXTDBendCreateDatabase(t), 0);
    std::ifstream in(p);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "A,B\r\n");
    EXPECT_EQ(EXTDBcreateDatabase(p.c_str(), 2, 10), nullptr) << "only DBF and CSV";
}

} // namespace
