// The symbol-table dialog commands: table names into the dialog, a table's symbols laid out as a labelled
// matrix (with gaps, or compact), one symbol framed, a raster colour entry, and symbols of number 0 removed.
#include <filesystem>
#include <string>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

// Builds a small symbol table in a live session, runs the commands on it as text lines and reads
// back what they left in the database or the dialog. SetUp makes the plan Leitungen with four
// numbered objects. The layout commands write to a plan named Symbole in segment 151 or 30001, and
// the tests walk that plan's objects. The numbers 3 and 4 are absent, which gives the matrix its
// gaps. TearDown removes the table, both result segments and dialog 500, so the next test starts
// from a fresh table.
class SymbolTables : public SessionTest {
  protected:
    DBPlan* table = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBsegmentFromID(ctx, 65534);
        // TearDown deletes the plan but leaves this segment, so a later test may find it already
        // there.
        if (!seg) seg = DBaddSegment(ctx, 65534);
        table = DBaddPlan(seg, "Leitungen", 1, 0, 0, 500, 10, 10, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
        ASSERT_NE(table, nullptr);
        // Symbols 0, 1, 2 and 5, each 2 wide and 1 high.
        for (uint32_t n : {0u, 1u, 2u, 5u}) {
            DBObject* o = DBaddObject(table, nullptr, 0);
            ObjectSettings os{};
            // The symbol number sits in the second part of the object's ID; the labels that
            // cells() returns are compared with it.
            os.idSecond = n;
            DBmodifyObjectSettings(o, OM_ID, &os);
            DBString* s = DBaddString(o, 1, 0, 0);
            // A single line from (0,0) to (2,1) gives the object its extent of 2 by 1. The matrix
            // takes its default cell size from that extent.
            const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0};
            DBaddPointExisting(s, a, 3, 0, 0, 2);
            DBaddPointExisting(s, b, 1, 0, 0, 2);
        }
    }
    void TearDown() override {
        DBdeselectAll(ctx);
        DBdeletePlan(table);
        // A test that ran no layout command has neither segment, hence the check before deleting.
        for (int id : {151, 30001})
            if (DBSegment* s = DBsegmentFromID(ctx, id)) DBdeleteSegment(s);
        IOdeleteDialog(DBgetIOpipes(ctx), 500);
        SessionTest::TearDown();
    }
    // The texts of the layout plan with their positions, in object order.
    std::vector<std::string> cells() {
        std::vector<std::string> out;
        DBSegment* seg = DBsegmentFromID(ctx, 151);
        int plansFound = 0;
        for (DBPlan* p = seg ? DBfirstPlanOfSegment(seg) : nullptr; p; p = DBnextPlanOfSegment(p)) ++plansFound;
        EXPECT_EQ(plansFound, 1);
        DBPlan* p = seg ? DBplanOfSegmentByName(seg, "Symbole") : nullptr;
        for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                DBreturnTextSettings(t, &ts);
                char b[100];
                DBreturnTextString(t, b, sizeof b);
                out.push_back(std::string(b) + "@" + std::to_string(static_cast<int>(ts.x)) + "," +
                              std::to_string(static_cast<int>(ts.y)));
            }
        return out;
    }
    // Opens dialog 500 with the two list boxes the commands fill: 101 for the tables and 108 for
    // the symbols of one table. A failed ASSERT leaves this helper but not the calling test.
    void showDialog() {
        MemText t{};
        IOdialogStart(&t);
        IOdialogFrameStart(&t, 0, 0, 200, 200, -2, "", "WS_VISIBLE");
        // The comma joins start and end of a control into one statement, so the loop needs no
        // braces. The term f - 100 gives 1 and 8, which sets the two boxes apart.
        for (int f : {101, 108})
            IOdialogAnyStart(&t, "LISTBOX", "", 10, f - 100, 80, 8, f, "", "WS_CHILD | WS_VISIBLE", nullptr),
                IOdialogAnyEnd(&t);
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        ASSERT_EQ(IOdialog(DBgetIOpipes(ctx), t.text, "Symbole", "", 0, 0, 200, 200, 500, -2), 0);
        SYSmemMerkerRemove(&t);
    }
    int entries(int field) {
        DialogFieldRecord r{};
        IOdialogFieldInfo(DBgetIOpipes(ctx), 500, field, &r);
        return r.entries;
    }
};

TEST_F(SymbolTables, MatrixWithGapsOrCompact) {
    ASSERT_EQ(run("Symbole_auffaechern Leitungen COLUMNS/2\n"), 0);
    // Number n goes to column n % 2 and row n / 2, both counted from 0, and its text to x = 2 *
    // (column + 1), y = row + 1. So 5 lands in column 1, row 2, at 4,3, and the missing 3 and 4
    // are labelled as gaps.
    EXPECT_EQ(cells(), (std::vector<std::string>{"0@2,1", "1@4,1", "2@2,2", "LÜCKE@4,2", "LÜCKE@2,3", "5@4,3"}));
    // Six cells but four selected objects: the two gaps do not count towards the selection.
    EXPECT_EQ(DBcountSelectedObjects(ctx), 4);
    DBdeselectAll(ctx);
    // Again, compact: the plan is made anew and the numbers without a symbol take no cell.
    ASSERT_EQ(run("Symbole_auffaechern Leitungen COLUMNS/2 /COMPACT\n"), 0);
    // Compact places by order instead of by number: 5 is the fourth symbol, index 3, so column 1,
    // row 1, at 4,2.
    EXPECT_EQ(cells(), (std::vector<std::string>{"0@2,1", "1@4,1", "2@2,2", "5@4,2"}));
    // Cell sizes given; the greatest number a multiple of the columns still gets its cell.
    ASSERT_EQ(run("Symbole_auffaechern Leitungen COLUMNS/5 MATRIX_X/10 MATRIX_Y/20 /COMPACT\n"), 0);
    EXPECT_EQ(cells(), (std::vector<std::string>{"0@10,20", "1@20,20", "2@30,20", "5@40,20"}));
    ASSERT_EQ(run("Symbole_auffaechern Leitungen COLUMNS/5 MATRIX_X/10 MATRIX_Y/20\n"), 0);
    // With five columns, 5 opens a second row: 5 % 5 = 0 gives x = 10 and 5 / 5 = 1 gives y = 40.
    // A row count that stopped at the multiple would lose this cell.
    EXPECT_EQ(cells().back(), "5@10,40");
    EXPECT_EQ(run("Symbole_auffaechern Fehlt\n"), 1);
    EXPECT_EQ(run("Symbole_auffaechern\n"), 1);
}

// Checks the copy of one symbol, chosen by number alone without naming a table, together with the
// frame, point and text that belong to it.
TEST_F(SymbolTables, OneSymbolFramed) {
    ASSERT_EQ(run("SymbolAuffaechern 5\n"), 0);
    DBPlan* p = DBplanOfSegmentByName(DBsegmentFromID(ctx, 30001), "Symbole");
    ASSERT_NE(p, nullptr);
    DBObject* copy = DBfirstObjectOfPlan(p);
    ASSERT_NE(copy, nullptr);
    int frames = 0;
    for (DBString* s = DBfirstStringElementOfObject(copy); s; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        DBreturnStringSettings(s, &ss);
        // The frame is recognised by its dky, so other strings in the same object do not disturb
        // the count.
        if (ss.dky == 11151) ++frames;
    }
    EXPECT_EQ(frames, 1);
    DBPointElement* e = DBfirstPointElementOfObject(copy);
    ASSERT_NE(e, nullptr);
    PointelementSettings ps{};
    DBreturnPointelementSettings(e, &ps);
    EXPECT_EQ(ps.icon, 53);
    EXPECT_DOUBLE_EQ(ps.x, 0.005);
    TextSettings ts{};
    DBreturnTextSettings(DBfirstTextElementOfObject(copy), &ts);
    EXPECT_EQ(ts.dky, 11150);
    EXPECT_TRUE(DBobjectIsSelected(copy));
    // 4 is a gap in the table, so there is nothing to copy and the answer is 1, as it is when the
    // number is missing.
    EXPECT_EQ(run("SymbolAuffaechern 4\n"), 1);
    EXPECT_EQ(run("SymbolAuffaechern\n"), 1);
}

// The steps build on each other: field 101 keeps its entries from one command to the next, so the
// expected counts depend on the order.
TEST_F(SymbolTables, DialogLists) {
    showDialog();
    ASSERT_EQ(run("Symboltabellen_aus_Speicher_listen\n"), 0);
    EXPECT_EQ(entries(101), 1);
    // A table already loaded is not added again; another is, with an information box.
    ASSERT_EQ(run("Symboltabelle_hinzuladen x x \"C:\\\\Symbole\\\\leitungen.sym\"\n"), 0);
    EXPECT_EQ(entries(101), 1);
    ASSERT_EQ(run("Symboltabelle_hinzuladen x x \"C:\\\\Symbole\\\\Gas.sym\"\n"), 0);
    EXPECT_EQ(entries(101), 2);
    // The folder of symbol files.
    std::filesystem::path dir = plans / "Symbole";
    writeFile(dir / "Strom.SYM", std::string(120, 'x'));
    writeFile(dir / "Wasser.SYM", "w");
    DBsetVariableText(ctx, "SYSTEM.SymbolDirectory", dir.c_str(), 8);
    ASSERT_EQ(run("Symboltabellen_listen\n"), 0);
    // Leitungen and Gas were listed before, and the two files in the folder bring the count to 4.
    EXPECT_EQ(entries(101), 4);
    // Empties the collected output, so the search below sees just what the load command prints.
    Output::take();
    ASSERT_EQ(run("Symbole_laden x x x Strom\n"), 0);
    EXPECT_NE(Output::take().find("Datei geöffnet!"), std::string::npos);
    // A missing file also answers 0; the absent message is the one sign that nothing was opened.
    ASSERT_EQ(run("Symbole_laden x x x Fehlt\n"), 0);
    EXPECT_EQ(Output::take().find("Datei geöffnet!"), std::string::npos);
    ASSERT_EQ(run("Symbole_in_Listbox_listen x x Leitungen\n"), 0);
    EXPECT_EQ(entries(108), 5); // the head and four symbols
}

TEST_F(SymbolTables, ColourEntriesAndSymbolsOfNumberZero) {
    DBSegment* seg = DBaddSegment(ctx, 5);
    DBPlan* p = DBaddPlan(seg, "Raster", 1, 0, 0, 500, 10, 10, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    // The removal at the end works on selected objects, so segment and plan are made selectable
    // first.
    DBmodifySegmentSelectability(seg, 1);
    DBmodifySegmentSelectability(p, 1);
    DBObject* o = DBaddObject(p, nullptr, 0);
    const unsigned char pixels[4] = {0, 1, 2, 3};
    DBRaster* r = DBaddRasterElement(o, 1, 2, 2, pixels, 0, 0, 0, 2, 2, nullptr, 4, "", "", 1, 0);
    ASSERT_NE(r, nullptr);
    // The colors command names no raster; it changes the element set as open here.
    DBsetOpenElement(ctx, r);
    ASSERT_EQ(run("colors 3 0x00FF00\n"), 0);
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    // Setting one entry leaves a full table of 256, so the valid indexes run from 0 to 255 and 256
    // is refused below.
    EXPECT_EQ(rs.colourTable.count, 256);
    EXPECT_EQ(rs.colourTable.entries[3], 0x00FF00u);
    // 65280 is 255 * 256, the decimal form of 0x00FF00, so both spellings must give the same
    // colour.
    ASSERT_EQ(run("colors 4 65280\n"), 0);
    ASSERT_EQ(run("colors 5 7\n"), 0);
    DBreturnRasterSettings(r, &rs);
    EXPECT_EQ(rs.colourTable.entries[4], 0x00FF00u);
    EXPECT_EQ(rs.colourTable.entries[5], 7u);
    EXPECT_EQ(run("colors 256 1\n"), 1);
    EXPECT_EQ(run("colors 3\n"), 1);
    DBsetOpenElement(ctx, nullptr);
    EXPECT_EQ(run("colors 3 1\n"), 1);
    // Symbols of number 0, the last one too, go; the others stay.
    for (int n : {0, 4, 0, 0, 7, 0}) DBaddSymbol(o, n, 1, 1, 0, 0, 1);
    DBselectObjectsByObjectlist(ctx, 1, &o, 1);
    ASSERT_EQ(run("DeleteSymbolNumber0\n"), 0);
    std::vector<int> left;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        left.push_back(ss.number);
    }
    EXPECT_EQ(left, (std::vector<int>{4, 7}));
}

} // namespace
