// The lexical toolkit of the XTC style files, the statement readers and the working tables, in a session
// (for the console lines): keyword anchoring, field readers with quotes and braces, statement gathering over
// lines, units and sectors, each reader's shape and codes, references, identifiers and retired names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "session.h"
#include "xtc/xtc_scan.h"
#include "xtc/xtc_tables.h"

using namespace spezial::xtc;
using plans_session::Output;

namespace {

// Fixture for readers that take a file handle. A test passes the text of a style file to the
// helper, gets an open stream back and leaves the closing to the teardown. The session base
// supplies the context and the plans directory, and collects the console lines; taking those lines
// also empties the store, so a test drops old output first when it compares the whole text.
class XtcScan : public plans_session::SessionTest {
  protected:
    // Every call rewrites the same style.txt, so a test must be done reading an earlier handle
    // before it asks for the next one. The temporary stream is destroyed at the end of its
    // statement, which flushes the text before fopen reads it. Binary mode keeps the line ends as
    // given.
    std::FILE* file(const std::string& text) {
        std::filesystem::path p = plans / "style.txt";
        std::ofstream(p, std::ios::binary) << text;
        std::FILE* f = std::fopen(p.c_str(), "r");
        opened.push_back(f);
        return f;
    }
    std::vector<std::FILE*> opened;
    // The handles are closed before the base class has its turn, because the file lies in the
    // directory the session provides.
    void TearDown() override {
        for (std::FILE* f : opened)
            std::fclose(f);
        SessionTest::TearDown();
    }
};

TEST_F(XtcScan, TrimmedTextsAndKeywords) {
    EXPECT_EQ(xtc_trimmedLength("abc \t\r\n"), 3);
    EXPECT_EQ(xtc_trimmedLength(" \n"), 0);
    // Case and trailing blanks do not count in the comparison, but a mere prefix is no match, as
    // the next line shows.
    EXPECT_EQ(xtc_equalsIgnoreCase("Default  ", "dEFAULT"), 1);
    EXPECT_EQ(xtc_equalsIgnoreCase("default", "defaults"), 0);
    EXPECT_EQ(xtc_toggle(0), 1);
    EXPECT_EQ(xtc_toggle(5), 0);
    EXPECT_EQ(xtc_indexOf('{', "a{b"), 1);
    EXPECT_EQ(xtc_indexOf('x', "ab x  "), 3);
    // Only the trimmed part is searched: the blanks here all trail, so there is nothing to find,
    // while the x above sits at index 3, before the trailing blanks.
    EXPECT_EQ(xtc_indexOf(' ', "ab   "), -1);
    // An anchored search must match exactly at the start position; a free one may move on. In the
    // fourth case the search starts at 1, passes over the first sr[ at 0, finds the second at 6
    // and leaves the position at 9, just behind the three characters.
    struct Case {
        int anchored;
        const char* keyword;
        const char* line;
        int from, found, after;
    } cases[] = {
        {1, "sr[", "sr[1]<<x", 0, 1, 3},         {1, "sr[", "  sr[1]<<x", 0, 0, 0},
        {0, "sr[", "  sr[1]<<x", 0, 1, 5},       {0, "sr[", "sr[1] sr[2]", 1, 1, 9},
        {0, "coordinate", "coordinat", 0, 0, 0}, {0, "SR[", "sr[", 0, 0, 0},
    };
    for (const Case& c : cases) {
        int p = c.from;
        EXPECT_EQ(xtc_findKeyword(c.anchored, c.keyword, c.line, &p), c.found) << c.line;
        // The position is both input and output: it moves behind the keyword on a hit and stays
        // where it was on a miss, so a caller can try the next keyword from the same place.
        EXPECT_EQ(p, c.found ? c.after : c.from) << c.line;
    }
}

TEST_F(XtcScan, CopyingAndFields) {
    char out[kFieldSize];
    EXPECT_EQ(xtc_copyUntil(out, "red<<cbt", '<'), 0);
    EXPECT_STREQ(out, "red");
    // A missing stop character gives 1, yet the whole text has been copied and can be used.
    EXPECT_EQ(xtc_copyUntil(out, "red", '<'), 1);
    EXPECT_STREQ(out, "red");
    EXPECT_EQ(xtc_copyBetween(out, "x{1,2}y", '{', '}'), 0);
    EXPECT_STREQ(out, "1,2");
    // The closing mark must come after the opening one; the wrong order and a missing end give the
    // same code.
    EXPECT_EQ(xtc_copyBetween(out, "x}1{2", '{', '}'), 1);
    EXPECT_EQ(xtc_copyBetween(out, "x{12", '{', '}'), 1);

    const char* list = "{a,\"b,c\",d}";
    // The readers take the index of the last character, not a length: the list has 11 characters,
    // so this is 10.
    int last = static_cast<int>(std::strlen(list)) - 1;
    struct Case {
        int n;
        int result;
        const char* field;
    } cases[] = {{1, 0, "a"}, {2, 0, "b,c"}, {3, 0, "d"}, {7, 0, "d"}};
    // The outer braces and the quotes are dropped, and the comma between quotes does not separate.
    // Field 7 of three is no error: the last field comes back with result 0.
    for (const Case& c : cases) {
        EXPECT_EQ(xtc_getField(c.n, ',', list, 0, last, kFieldSize, out), c.result) << c.n;
        EXPECT_STREQ(out, c.field) << c.n;
    }
    EXPECT_EQ(xtc_getField(2, ',', "a,,d", 0, 3, kFieldSize, out), 1);
    EXPECT_EQ(xtc_getBracedField(2, ',', "x,{1,2,3},y", 0, 10, kFieldSize, out), 0);
    EXPECT_STREQ(out, "1,2,3");
    // Without braces grouping the list falls apart.
    EXPECT_EQ(xtc_getField(2, ',', "x,{1,2,3},y", 0, 10, kFieldSize, out), 0);
    EXPECT_STREQ(out, "1");
    // A field that does not fit its room.
    EXPECT_EQ(xtc_getField(1, ',', "abcdef", 0, 5, 4, out), 1);
    EXPECT_EQ(xtc_getField(1, ',', "abc", 0, 2, 4, out), 0);
}

TEST_F(XtcScan, StatementGatheringCountsItsLines) {
    std::FILE* f = file("coordinate(1,0),\n  coordinate(2,0)))\nrest\n");
    char buf[kStatementSize];
    xtc_lineNumber = 5;
    // Gathering starts at index 1, so the x is left out. Two parentheses are open after the first
    // line; the second continuation line closes them, and reading stops before "rest". Line ends
    // are dropped, leading blanks stay, and the line counter goes from 5 to 7 for the two lines
    // read.
    ASSERT_EQ(xtc_gatherStatement(f, "x(sector.new_with(coordinate(0,0),\n", 1, buf), 0);
    EXPECT_STREQ(buf, "(sector.new_with(coordinate(0,0),coordinate(1,0),  coordinate(2,0)))");
    EXPECT_EQ(xtc_lineNumber, 7);
    std::FILE* never = file("(a\n(b\n");
    // The file ends with parentheses still open, which is a failure, unlike the blank line below.
    EXPECT_EQ(xtc_gatherStatement(never, "((x", 0, buf), 1);
    // A blank continuation line ends the statement as it stands.
    std::FILE* blank = file("\nmore)\n");
    EXPECT_EQ(xtc_gatherStatement(blank, "(a", 0, buf), 0);
    EXPECT_STREQ(buf, "(a");
    EXPECT_EQ(xtc_gatherStatement(blank, "  ", 5, buf), 1);
    // The second argument is the index of the last character looked at: up to 6 the outer
    // parenthesis is closed, up to 5 it is still open.
    EXPECT_EQ(xtc_parenthesesBalanced("(a(b)c)", 6), 1);
    EXPECT_EQ(xtc_parenthesesBalanced("(a(b)c)", 5), 0);
}

TEST_F(XtcScan, CoordinatesAndUnits) {
    double x = 0, y = 0, f = 0;
    // Position 1 is the opening parenthesis itself; without one there the reader reports StartPos,
    // and without a closing one EndPos.
    EXPECT_EQ(scan_xy(ctx, "c(1.5,-2)", 1, &x, &y), 0);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_DOUBLE_EQ(y, -2);
    EXPECT_EQ(scan_xy(ctx, "c(1.5,-2", 1, &x, &y), 1);
    EXPECT_NE(Output::take().find("EndPos\n"), std::string::npos);
    EXPECT_EQ(scan_xy(ctx, "c1.5,-2)", 1, &x, &y), 1);
    EXPECT_NE(Output::take().find("StartPos\n"), std::string::npos);
    EXPECT_EQ(scan_xy(ctx, "c(a,b)", 1, &x, &y), 1);
    struct Case {
        const char* text;
        int result;
        double factor;
    } cases[] = {{"(:xyz,1:mm)", 0, 0.001}, {"(1:um)", 0, 0.000001}, {"(1:nm)", 0, 1e-9}, {"(1 mm)", 1, 0}};
    // Factors convert to metres. The unit follows a colon, so "(1 mm)" fails, and a leading ":xyz"
    // part does not disturb the reading.
    for (const Case& c : cases) {
        f = 0;
        EXPECT_EQ(scan_units(ctx, c.text, 0, &f), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_DOUBLE_EQ(f, c.factor) << c.text;
        }
    }
    // Drops whatever the loop printed, since the next check compares the complete output. The
    // reported range 3 to 4 holds the indices of "km" in the text.
    Output::take();
    EXPECT_EQ(scan_units(ctx, "(1:km)", 0, &f), 1);
    EXPECT_EQ(Output::take(), "Units unbekannt\nbuffer\n (1:km)\nbuffer[3,4]: km\n");
}

TEST_F(XtcScan, Sectors) {
    double x[kSectorPoints], y[kSectorPoints];
    int n = -1, kind = 0, cw = -1;
    std::FILE* f = file("  coordinate2h(1,0),\n  coordinate(1,1),_true))\n");
    xtc_lineNumber = 0;
    // Position 20 is the parenthesis after new_with; the two continuation lines complete the
    // statement. The scale 2.0 is applied to every checked coordinate, so the point (1,1) ends
    // with y = 2.0. Both spellings, coordinate and coordinate2h, count as points, and _true after
    // the arc sets the direction flag to 1.
    ASSERT_EQ(scan_sector(ctx, 2.0, f, "sector_rope.new_with(arc.new_with(coordinate(0,0),", 20, x, y, &n,
                          &kind, &cw),
              0);
    EXPECT_EQ(xtc_lineNumber, 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(cw, 1);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
    EXPECT_DOUBLE_EQ(y[2], 2.0);
    Output::take();
    // The statement is complete in its line, so no file is needed. An arc must carry its direction
    // flag; without it the point count is set back to 0.
    EXPECT_EQ(scan_sector(ctx, 1.0, nullptr, "(arc.new_with(coordinate(0,0),coordinate(1,0)))", 0, x, y, &n,
                          &kind, &cw),
              1);
    EXPECT_EQ(n, 0);
    EXPECT_NE(Output::take().find("Fehler in Clockwise\n"), std::string::npos);
    // A polygon never looks for the flag; an unknown kind is a polygon.
    EXPECT_EQ(scan_sector(ctx, 1.0, nullptr, "(blob.new_with(coordinate(0,0),coordinate(1,0)))", 0, x, y, &n,
                          &kind, &cw),
              0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(cw, 0);
    EXPECT_NE(Output::take().find("!!! Kennung blob unbekannt, Polygon wird unterstellt\n"),
              std::string::npos);
    EXPECT_EQ(scan_sector(ctx, -1.0, nullptr, "(sector.new_with(coordinate(0,0)))", 0, x, y, &n, &kind, &cw),
              1);
    std::string many = "(sector.new_with(";
    // One point more than the arrays take: the 257th is reported as overflow with result 1, while
    // the 256th, at index 255, has been stored.
    for (int i = 0; i < 257; ++i)
        many += "coordinate(" + std::to_string(i) + ",0),";
    many += "))";
    // Longer than a line: the statement arrives in several lines of the file.
    std::string first = "(sector.new_with(";
    std::FILE* rest = file(many.substr(first.size()) + "\n");
    EXPECT_EQ(scan_sector(ctx, 1.0, rest, first.c_str(), 0, x, y, &n, &kind, &cw), 1);
    EXPECT_NE(Output::take().find("Ueberlauf xpol, ypol\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(x[255], 255.0);
}

TEST_F(XtcScan, DefinitionReaders) {
    char name[kFieldSize], a[kFieldSize], b[kFieldSize], c[kFieldSize];
    int r = 0, g = 0, bl = 0;
    EXPECT_EQ(scan_color(ctx, "red<<cbt.bundle_for({255,0,0})", name, &r, &g, &bl), 0);
    EXPECT_STREQ(name, "red");
    // Packs the three channels into one check: 255 * 10000 + 0 + 0 = 2550000.
    EXPECT_EQ(r * 10000 + g * 100 + bl, 2550000);
    EXPECT_EQ(scan_color(ctx, "red<<cbt.bundle_for({255,0})", name, &r, &g, &bl), 1);
    EXPECT_EQ(scan_color(ctx, "red cbt.bundle_for({255,0,0})", name, &r, &g, &bl), 1);
    // The two texts come from fields 3 and 4 of the braced list and stay text, so "1.0" keeps its
    // form.
    EXPECT_EQ(scan_tbt(ctx, "t1<<tbt.insert({a,b,2.5,1.0,x})", name, a, b), 0);
    EXPECT_STREQ(a, "2.5");
    EXPECT_STREQ(b, "1.0");
    // A field number past the last comma reads the last field again; only an empty field is missing.
    EXPECT_EQ(scan_tbt(ctx, "t1<<tbt.insert({a,b})", name, a, b), 0);
    // The brace is stripped but the parenthesis behind it stays in the field.
    EXPECT_STREQ(a, "b)");
    EXPECT_EQ(scan_tbt(ctx, "t1<<tbt.insert({a,b,,x})", name, a, b), 1);
    // What decides is whether the third field is a braced group; a plain 5 there is no pattern.
    EXPECT_EQ(xtc_lbtHasPattern(ctx, "l<<lbt.insert({x,dash,{5,2},d})"), 1);
    EXPECT_EQ(xtc_lbtHasPattern(ctx, "l<<lbt.insert({x,dash,5,d})"), 0);
    EXPECT_EQ(scan_pattern(ctx, "l<<lbt.insert({x,dash,{5,2},d})", a, b), 0);
    EXPECT_STREQ(a, "dash");
    EXPECT_STREQ(b, "5,2");
    Output::take();
    // An empty second field is repaired with "solid" and a message, whereas an empty sixth field,
    // below, is an error with code 2.
    EXPECT_EQ(scan_lbt(ctx, "l<<lbt.insert({x,,c,d,e,300,z})", name, a, b), 0);
    EXPECT_STREQ(a, "solid");
    EXPECT_STREQ(b, "300");
    EXPECT_EQ(Output::take(), "l<<lbt.insert({x,,c,d,e,300,z})\nPattern fehlt, Default : solid\n");
    EXPECT_EQ(scan_lbt(ctx, "l<<lbt.insert({x,p,c,d,e,,z})", name, a, b), 2);
    // Name and colour come from fields 4 and 5. The code tells which is missing: 2 for the fourth
    // here, 3 for the fifth in the gtt reader below.
    EXPECT_EQ(scan_glt(ctx, "g<<glt.insert({a,b,c,thin,red,z})", name, a, b), 0);
    EXPECT_STREQ(a, "thin");
    EXPECT_STREQ(b, "red");
    EXPECT_EQ(scan_glt(ctx, "g<<glt.insert({a,b,c,,red,z})", name, a, b), 2);
    EXPECT_EQ(scan_gtt(ctx, "g<<gtt.insert({a,b,c,d,,z})", name, a, b), 3);
    int f4 = -1, f9 = -1;
    // The first output is field 10 and the second field 7, the reverse of their order in the list.
    // The flags from fields 4 and 9 start at -1, so a 0 proves that _false was really read.
    EXPECT_EQ(scan_gat(ctx, "ga<<gat.insert({a,b,c,_false,e,f,red,h,_true,gl1,z})", name, a, b, &f4, &f9), 0);
    EXPECT_STREQ(a, "gl1");
    EXPECT_STREQ(b, "red");
    EXPECT_EQ(f4, 0);
    EXPECT_EQ(f9, 1);
    EXPECT_EQ(scan_gat(ctx, "ga<<gat.insert({a,b,c,d,e,f,,h,i,gl1,z})", name, a, b, &f4, &f9), 3);
    (void)c;
}

TEST_F(XtcScan, GatheredAndSymbolReaders) {
    char a[kFieldSize], b[kFieldSize];
    std::FILE* f = file("  e,f,2,h,i,blue,kreis,z})\n");
    double s = 0;
    const char* gpt = "sid<<gpt.insert({a,b,c,d,";
    int pos = 0;
    // Leaves the position at 15, on the opening parenthesis, where the scale reader has to start.
    ASSERT_TRUE(xtc_findKeyword(0, "sid<<gpt.insert", gpt, &pos));
    // The list is completed from the file: field 7 is the scale 2 and field 11 the name kreis. The
    // gpt reader below takes the same field 11 and the colour from field 10.
    EXPECT_EQ(scan_scale(ctx, f, gpt, pos, a, &s), 0);
    EXPECT_STREQ(a, "kreis");
    EXPECT_DOUBLE_EQ(s, 2.0);
    EXPECT_EQ(scan_gpt(ctx, nullptr, "x<<gpt.insert({a,b,c,d,e,f,2,h,i,blue,kreis,z})", 13, a, b), 0);
    EXPECT_STREQ(a, "kreis");
    EXPECT_STREQ(b, "blue");
    EXPECT_EQ(scan_gpt(ctx, nullptr, "x<<gpt.insert(a,b)", 13, a, b), 1);

    char name[kFieldSize];
    EXPECT_EQ(scan_name(ctx, "create_sym?(\"Kreis 1\")", 11, name), 0);
    EXPECT_STREQ(name, "Kreis 1");
    EXPECT_EQ(scan_name(ctx, "create_sym?(\"Kreis)", 11, name), 1);
    EXPECT_EQ(scan_symtxt(ctx, "t<<text.new_with_sectors(a,b,K,d)", 24, name), 0);
    EXPECT_STREQ(name, "K");
    EXPECT_EQ(scan_symtxt(ctx, "t<<text.new_with_sectors a,b,K", 24, name), 1);
    // With sid as second argument the result is 1; with gl1 there it is 0 and the first argument
    // is delivered as text.
    EXPECT_EQ(scan_sid(ctx, "sh(4711,sid,1)", 2, name), 1);
    EXPECT_EQ(scan_sid(ctx, "sh(4711,gl1)", 2, name), 0);
    EXPECT_STREQ(name, "4711");
}

TEST_F(XtcScan, RuleReaderKeepsTheSubstyleRun) {
    // The order of the rows matters, because the reader remembers the run between calls. Rows two
    // and three differ only in Haus and Baum: the second continues the Haus run begun by the first
    // and keeps flag 1, the third starts a new run and gets 0.
    struct Case {
        const char* line;
        int flag;
    } cases[] = {
        {"crs(rst,default,Haus,Dach,normal,500,0,x,ab,y,gl1)", 1},
        {"crs(rst,default,Haus,Dach,normal,500,1,x,y,z,gl2)", 1},
        {"crs(rst,default,Baum,Dach,normal,500,1,x,y,z,gl2)", 0},
        {"crs(rst,default,Baum,Dach,normal,500,0,x,a,z,gl2)", 0},
    };
    // The remembered run outlives a call, so it has to be cleared before the first rule or an
    // earlier one could affect the flag.
    xtc_resetCrsrst();
    int flag = 0;
    char f[7][kFieldSize];
    for (const Case& c : cases) {
        ASSERT_EQ(scan_crsrst(ctx, nullptr, c.line, 3, f[0], f[1], f[2], f[3], f[4], f[5], f[6], &flag), 0)
            << c.line;
        EXPECT_EQ(flag, c.flag) << c.line;
    }
    EXPECT_STREQ(f[0], "default");
    EXPECT_STREQ(f[1], "Baum");
    // The last field runs to the end of the statement and keeps the closing parenthesis, so a
    // caller must expect it.
    EXPECT_STREQ(f[6], "gl2)");
    EXPECT_EQ(scan_crsrst(ctx, nullptr, "crs(rst,,Haus)", 3, f[0], f[1], f[2], f[3], f[4], f[5], f[6], &flag),
              1);
    // The inner parenthesis leaves the statement open, and there is no file to continue from.
    EXPECT_EQ(scan_crsrst(ctx, nullptr, "crs(rst,(Haus)", 3, f[0], f[1], f[2], f[3], f[4], f[5], f[6], &flag),
              1);
}

// Adds a fresh set of working tables to each test. They live on the heap, and their contents are
// allocated and released by separate calls, so the release must come before the delete.
class XtcTables : public XtcScan {
  protected:
    XtcVariableTables* t = nullptr;
    void SetUp() override {
        XtcScan::SetUp();
        t = new XtcVariableTables();
        ASSERT_TRUE(xtc_allocateTables(*t));
    }
    void TearDown() override {
        xtc_releaseTables(*t);
        delete t;
        XtcScan::TearDown();
    }
    // Appends an entry as if it had already been there: isNew is 0, which sets it apart from the
    // colours get_col adds itself. An id of -1 means that no identifier has been assigned.
    void colour(const char* name, int r, int g, int b, int id = -1) {
        XtcColour& c = t->col[t->ncol++];
        xtc_setName(c.name, sizeof c.name, name);
        c.id = id;
        c.red = r;
        c.green = g;
        c.blue = b;
        c.isNew = 0;
    }
};

TEST_F(XtcTables, ColourReferences) {
    colour("red", 255, 0, 0);
    colour("rot", 255, 0, 0);
    // A blank name can't be looked up, so this entry is reached through its identifier 9 alone.
    colour("   ", 0, 0, 0, 9);
    EXPECT_EQ(xtc_numericId("gh(17)"), 17);
    EXPECT_EQ(xtc_numericId("17  "), 17);
    EXPECT_EQ(xtc_numericId("-17"), -1);
    EXPECT_EQ(xtc_numericId("17a"), -1);
    EXPECT_EQ(get_col(ctx, 0, "0", t->col, &t->ncol), 0);
    EXPECT_EQ(get_col(ctx, 0, "rot", t->col, &t->ncol), 1);
    // Both names stand for the same red, so the second entry leads back to index 0, the first with
    // these values.
    EXPECT_EQ(xtc_firstSameColour(t->col, 1), 0);
    EXPECT_EQ(get_col(ctx, 0, "gh(9)", t->col, &t->ncol), 2);
    // Identifier 4510 is pure green: a new unnamed colour, found once more without growing the table.
    EXPECT_EQ(get_col(ctx, 0, "4510", t->col, &t->ncol), 3);
    EXPECT_EQ(get_col(ctx, 0, "gh(4510)", t->col, &t->ncol), 3);
    EXPECT_EQ(t->ncol, 4);
    EXPECT_EQ(t->col[3].green, 255);
    EXPECT_EQ(t->col[3].isNew, 1);
    // Identifier 1 is red, which the table holds: no new entry.
    EXPECT_EQ(get_col(ctx, 0, "1", t->col, &t->ncol), 0);
    EXPECT_EQ(t->ncol, 4);
    Output::take();
    // A purely numeric reference is taken as an identifier, not as a name: the entry called 4711
    // has id -1 and is not found, and the number is no known colour either.
    colour("4711", 1, 2, 3);
    EXPECT_EQ(get_col(ctx, 0, "4711", t->col, &t->ncol), -1);
    EXPECT_EQ(Output::take(), "Zeile " + std::to_string(xtc_lineNumber) +
                                  ": Fehler in get_col\nAchtung: Farbe 4711 ist unbekannt\n");
}

TEST_F(XtcTables, StylesIdentifiersAndRetiredNames) {
    XtcLineStyle& l = t->glt[t->nglt++];
    xtc_setName(l.name, sizeof l.name, "dual");
    l.id = -1;
    // Two negative results must be kept apart: -1 for the reference "0", which means no style, and
    // -2 for a name the table does not hold.
    EXPECT_EQ(get_glt(ctx, "0", t->glt, t->nglt), -1);
    EXPECT_EQ(get_glt(ctx, "dual", t->glt, t->nglt), 0);
    EXPECT_EQ(get_lbt(ctx, "dual", t->lbt, t->nlbt), -2);
    EXPECT_EQ(get_txt(ctx, 0, "0", t->tbt, t->ntbt), -1);
    // Retires the line style so that its name can be used again. The text style of the same name
    // is entered only afterwards; the lookup then finds kind 4, index 0, and the line style table
    // answers -2.
    del_var("dual", *t);
    XtcTextStyle& s = t->gtt[t->ngtt++];
    xtc_setName(s.name, sizeof s.name, "dual");
    s.id = -1;
    int kind = 0, index = 0;
    EXPECT_EQ(get_styleentry(ctx, "dual", 0, *t, &kind, &index), 0);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(get_glt(ctx, "dual", t->glt, t->nglt), -2);
    EXPECT_EQ(exec_sh(ctx, "sh(17,dual)", 0, *t), 0);
    EXPECT_EQ(t->gtt[0].id, 17);
    XtcPointStyle& p = t->gpt[t->ngpt++];
    xtc_setName(p.name, sizeof p.name, "pt");
    p.id = -1;
    // A second style, in another table, now receives identifier 17 too. After that gh(17) no
    // longer resolves: the result is 1 and the kind is set to 0.
    EXPECT_EQ(exec_sh(ctx, "sh(17,pt)", 0, *t), 0);
    EXPECT_EQ(get_styleentry(ctx, "gh(17)", 0, *t, &kind, &index), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(exec_sh(ctx, "sh(17,)", 0, *t), 1);
    EXPECT_EQ(exec_sh(ctx, "sh(17,pt", 0, *t), 1);
    char name[kFieldSize], fifth[kFieldSize];
    int number = 0;
    EXPECT_EQ(xtc_scanShAssign("sh(5,gt1)", name, &number), 0);
    EXPECT_STREQ(name, "gt1");
    EXPECT_EQ(number, 5);
    EXPECT_EQ(xtc_scanSytInsert("syt.insert({kreis,b,c,d,gt1,f})", name, fifth), 0);
    EXPECT_STREQ(name, "kreis");
    EXPECT_STREQ(fifth, "gt1");
    EXPECT_EQ(xtc_scanSytInsert("syt.insert(kreis)", name, fifth), 1);
}

TEST_F(XtcTables, WidthsColoursAndDashes) {
    // At 0.3 a width of 1000 passes unchanged, while 1001 and 300000 fall to 1; zero becomes 1 as
    // well. At 0.001 the width 300000 gives 300.
    EXPECT_EQ(xtc_lineWidth(0.3, 1000), 1000);
    EXPECT_EQ(xtc_lineWidth(0.3, 1001), 1);
    EXPECT_EQ(xtc_lineWidth(0.3, 0), 1);
    EXPECT_EQ(xtc_lineWidth(0.3, 300000), 1);
    EXPECT_EQ(xtc_lineWidth(0.001, 300000), 300);
    // Half a byte range is 127.5 and rounds up to 128; the way back gives 50.2 and rounds to 50,
    // so the value survives the round trip.
    EXPECT_EQ(xtc_percentToByte(50), 128);
    EXPECT_EQ(xtc_percentToByte(100), 255);
    EXPECT_EQ(xtc_byteToPercent(255), 100);
    EXPECT_EQ(xtc_byteToPercent(128), 50);
    int r = 0, g = 0, b = 0;
    // The expected channels are percentages from 0 to 100, not bytes.
    struct Id {
        int id, r, g, b;
    } ids[] = {{1, 100, 0, 0},      {4496, 0, 0, 0},        {4505, 100, 0, 100},  {4510, 0, 100, 0},
               {17727, 100, 0, 0},  {17734, 100, 100, 0},   {17741, 0, 100, 100}, {17746, 0, 0, 100},
               {17757, 6, 6, 6},    {17772, 100, 100, 100}, {17773, 70, 11, 0},   {17789, 40, 6, 0},
               {17805, 60, 26, 19}, {17851, 36, 24, 34},    {2786392, 40, 17, 0}};
    for (const Id& i : ids) {
        ASSERT_EQ(xtc_colourById(i.id, &r, &g, &b), 0) << i.id;
        // Each channel gets three decimal digits of its own, enough for 100, so swapped channels
        // can't produce the same number.
        EXPECT_EQ(r * 1000000 + g * 1000 + b, i.r * 1000000 + i.g * 1000 + i.b) << i.id;
    }
    // The range has no gaps: each identifier from 17727 to 17851 must give a colour, and 17852 is
    // already unknown.
    for (int id = 17727; id <= 17851; ++id)
        EXPECT_EQ(xtc_colourById(id, &r, &g, &b), 0) << id;
    EXPECT_EQ(xtc_colourById(2, &r, &g, &b), 1);
    EXPECT_EQ(xtc_colourById(17852, &r, &g, &b), 1);
    char text[kFieldSize];
    // Each number is multiplied by 0.2 and written with one decimal: 5,2 becomes 1.0,0.4. A zero
    // ends the list, so the 3 in 5,0,3 is dropped, and 0.4 ends it in the same way.
    struct Dash {
        const char* format;
        const char* text;
    } dashes[] = {{"5,2", "1.0,0.4"}, {"5,0,3", "1.0"}, {"1.0,0.4", "0.2"}, {"", ""}};
    for (const Dash& d : dashes) {
        xtc_patternDashText(d.format, text);
        EXPECT_STREQ(text, d.text) << d.format;
    }
    std::string seventeen = "1";
    for (int i = 0; i < 16; ++i)
        seventeen += ",1";
    xtc_patternDashText(seventeen.c_str(), text);
    // Fifteen commas mean sixteen numbers: the seventeenth is dropped.
    EXPECT_EQ(std::count(text, text + std::strlen(text), ','), 15);
}

} // namespace
