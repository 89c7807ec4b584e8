// The parts of generated XTC symbols and the first two symbol passes, in a session: arcs, circles, texts and
// their modes, which segments become strings, the rope bookkeeping of the raw pass, scaled copies, and the
// geometric comparison of strings.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "xtc/xtc_scan.h"
#include "xtc/xtc_symbols.h"

using namespace spezial::xtc;
using plans_session::Output;

namespace {

// Drives the generators and the raw and scaled symbol passes, then reads the result back through
// the database's walkers and the captured console output. The fixture keeps two plans in segment
// 150: raw symbols go to one, and the scaled pass looks them up there and writes its copies to the
// other. Input for the passes is a text that a helper turns into an open file, and geometry is
// compared as a printed list of points. Output::take hands over the messages gathered so far, so a
// test that compares messages exactly or expects one to be absent has to empty it first.
class XtcSymbols : public plans_session::SessionTest {
  protected:
    DBPlan* plan = nullptr;
    DBPlan* other = nullptr;
    // One set of tables serves every raw pass of a test, so a later pass starts with the tables an
    // earlier one has used.
    XtcVariableTables* t = nullptr;
    // Keeps each handle open until TearDown. Its size also numbers the file names, so taking an
    // entry out during a test would let a later text overwrite an earlier file.
    std::vector<std::FILE*> opened;
    // The base class goes first because the segment and both plans are made in its ctx.
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBaddSegment(ctx, 150);
        plan = DBaddPlan(seg, "rohsym", 1, 0, 0, 1, 1, 1, "..\\rahmen\\symbols", 0, 0, 0, 3, "RUZ", 0.00001);
        other =
            DBaddPlan(seg, "scalesym", 1, 0, 0, 1, 1, 1, "..\\rahmen\\symbols", 0, 0, 0, 3, "RUZ", 0.00001);
        ASSERT_NE(plan, nullptr);
        t = new XtcVariableTables();
        ASSERT_TRUE(xtc_allocateTables(*t));
    }
    // Undoes SetUp from the back: files are closed, the contents of the tables are released while
    // the struct still exists, then the struct itself goes, and the session ends last.
    void TearDown() override {
        for (std::FILE* f : opened)
            std::fclose(f);
        xtc_releaseTables(*t);
        delete t;
        SessionTest::TearDown();
    }
    // The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the
    // file before fopen reads it. Binary mode keeps line ends exactly as the test wrote them. The
    // fixture owns the returned handle, so callers must not close it.
    std::FILE* file(const std::string& text) {
        std::filesystem::path p = plans / ("style" + std::to_string(opened.size()) + ".txt");
        std::ofstream(p, std::ios::binary) << text;
        std::FILE* f = std::fopen(p.c_str(), "r");
        opened.push_back(f);
        return f;
    }
    // Each call adds another object with the single key 1, so the strings of one case stay apart
    // from those of the next.
    DBObject* object() {
        int16_t key = 1;
        return DBaddObject(plan, &key, 1);
    }
    // The points of a string as "x,y:link" words.
    static std::string points(DBString* s) {
        std::string out;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            char b[80];
            // Adding 0.0 turns a negative zero into a plain one; without it a mirrored point could
            // print as "-0" and miss its expected text. The empty check puts a blank before every
            // point but the first.
            std::snprintf(b, sizeof b, "%s%g,%g:%d", out.empty() ? "" : " ", ps.x + 0.0, ps.y + 0.0,
                          ps.linkCode);
            out += b;
        }
        return out;
    }
    static int objects(DBPlan* p) {
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            ++n;
        return n;
    }
};

// Link code 3 starts a string, 1 is a straight link and 2 an arc link. The points of an arc are
// start, centre, end: clockwise from 0,0 about 1,0 to 2,0 passes over 1,1. The counter-clockwise
// arc passes under 1,-1 and comes out with its ends swapped, starting at 2,0, so that the stored
// order runs clockwise too. A circle is given by its centre and a point on it, and becomes two
// half arcs through the opposite point -1,0.
TEST_F(XtcSymbols, ArcsAndCircles) {
    struct Case {
        int kind, clockwise;
        std::vector<double> x, y;
        const char* points;
    } cases[] = {
        {2, 1, {0, 1, 2}, {0, 0, 0}, "0,0:3 1,1:2 2,0:2"},
        {2, 0, {0, 1, 2}, {0, 0, 0}, "2,0:3 1,-1:2 0,0:2"},
        {3, 0, {0, 1}, {0, 0}, "1,0:3 -1,0:2 1,0:2"},
        {1, 0, {0, 1, 1}, {0, 0, 1}, "0,0:3 1,0:1 1,1:1"},
    };
    for (const Case& c : cases) {
        DBObject* o = object();
        genSymLine(ctx, 1.0, o, 3, 4, 2, c.kind, c.clockwise, c.x.data(), c.y.data(),
                   static_cast<int>(c.x.size()));
        DBString* s = DBfirstStringElementOfObject(o);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(points(s), c.points);
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        // One comparison covers both keys handed to genSymLine: 3 * 10 + 4 = 34.
        EXPECT_EQ(ss.dky * 10 + ss.dka, 34);
    }
    // An arc needs exactly three points and a circle two. With four points the arc is refused, but
    // its string has already been added to the object and stays there without points.
    DBObject* o = object();
    double x[4] = {0, 1, 2, 3}, y[4] = {0, 0, 0, 0};
    Output::take();
    genSymLine(ctx, 1.0, o, 1, 0, 2, 2, 1, x, y, 4);
    EXPECT_EQ(Output::take(), "Fehler in genSymLine (arc)\n");
    ASSERT_NE(DBfirstStringElementOfObject(o), nullptr);
    EXPECT_EQ(points(DBfirstStringElementOfObject(o)), "");
    genSymLine(ctx, 1.0, o, 1, 0, 2, 3, 0, x, y, 3);
    EXPECT_EQ(Output::take(), "Fehler in genSymLine (circle)\n");
    // An arc whose ends meet has no chord to turn from.
    double ex[3] = {0, 1, 0}, ey[3] = {0, 0, 0};
    genSymLine(ctx, 1.0, o, 1, 0, 2, 2, 1, ex, ey, 3);
    EXPECT_EQ(Output::take(), "Fehler in genSymLine (arc)\n");
    // One point makes no string.
    DBObject* single = object();
    genSymLine(ctx, 1.0, single, 1, 0, 2, 1, 0, x, y, 1);
    EXPECT_EQ(DBfirstStringElementOfObject(single), nullptr);
}

TEST_F(XtcSymbols, TextModesAndSizes) {
    // Indexed by the tens and the units digit of the justification code. Each row is a base of 40,
    // 32, 24, 8 or 8, plus 1, 1, 3, 3 or 2 by column; code 23 gives 32 + 3 = 35. Codes outside the
    // grid, such as -1 and 7, fall back to 3.
    const int modes[5][5] = {{41, 41, 43, 43, 42},
                             {33, 33, 35, 35, 34},
                             {25, 25, 27, 27, 26},
                             {9, 9, 11, 11, 10},
                             {9, 9, 11, 11, 10}};
    for (int v = 1; v <= 5; ++v)
        for (int h = 1; h <= 5; ++h)
            EXPECT_EQ(xtc_textMode(v * 10 + h), modes[v - 1][h - 1]) << v * 10 + h;
    EXPECT_EQ(xtc_textMode(-1), 3);
    EXPECT_EQ(xtc_textMode(7), 3);
    DBObject* o = object();
    double x[1] = {2}, y[1] = {3};
    // The factor 1000 applies to the position, so 2,3 becomes 2000,3000. The last argument is a
    // justification code that goes through the table above: 23 must come back as mode 35.
    genSymText(ctx, 1000.0, o, 6, 9, x, y, 1, "K", 2.5, 23);
    DBText* tx = DBfirstTextElementOfObject(o);
    ASSERT_NE(tx, nullptr);
    TextSettings ts{};
    DBreturnTextSettings(tx, &ts, 1);
    EXPECT_EQ(ts.size, 83);
    EXPECT_EQ(ts.mode, 35);
    EXPECT_EQ(ts.dky, 6);
    EXPECT_DOUBLE_EQ(ts.x, 2000);
    EXPECT_DOUBLE_EQ(ts.y, 3000);
}

TEST_F(XtcSymbols, WhichSegmentsBecomeStrings) {
    // Builds a segment whose y values are just the point indices. The braces zero the whole
    // record, and since 0 is a real style number here, every style, size and justification that is
    // not wanted has to be set to -1.
    auto seg = [](int part, std::vector<double> x, int line = -1, int area = -1) {
        XtcGeometrySegment g{};
        g.areaStyle = area;
        g.textStyle = -1;
        g.lineStyle = line;
        g.partKind = part;
        g.sectorKind = 1;
        g.count = static_cast<int>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            g.x[i] = x[i];
            g.y[i] = static_cast<double>(i);
        }
        std::strcpy(g.text, "?");
        g.textSize = -1;
        g.justification = -1;
        return g;
    };
    // A segment of part kind 4 with a single point gives nothing to draw: the result is 0 and no
    // empty object is left in the plan.
    XtcGeometrySegment text[] = {seg(4, {0})};
    EXPECT_EQ(addXTCSymbol(ctx, plan, 1.0, "t", text, 1), 0);
    EXPECT_EQ(objects(plan), 0);
    // Two segments, one string. Part kind 1 gives way when a segment of kind 2 is present, and the
    // keys are the styles of the latter plus one: line style 2 becomes dky 3, area style 0 becomes
    // dka 1.
    XtcGeometrySegment both[] = {seg(1, {0, 1, 2}), seg(2, {5, 6}, 2, 0)};
    EXPECT_EQ(addXTCSymbol(ctx, plan, 1.0, "beide", both, 2), 1);
    DBObject* o = DBfirstObjectOfPlan(plan);
    ASSERT_NE(o, nullptr);
    int strings = 0;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        ++strings;
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        EXPECT_EQ(ss.dky, 3);
        EXPECT_EQ(ss.dka, 1);
    }
    EXPECT_EQ(strings, 1);
    // The same kind 1 segment without a companion does become a string, so it is dropped above
    // only because of its neighbour.
    XtcGeometrySegment alone[] = {seg(1, {0, 1, 2})};
    EXPECT_EQ(addXTCSymbol(ctx, plan, 1.0, "rand", alone, 1), 1);
    DBObject* last = DBnextObjectOfPlan(o);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(last), nullptr);
    char name[kFieldSize];
    InfoSettings is{};
    // With an empty record the call returns name and value in memory that the caller must free, so
    // the value is copied out before both are released.
    ASSERT_EQ(DBreturnInfoSettings(DBinfoElementOfObjectByName(last, "sname"), &is, 1), 0);
    std::strcpy(name, static_cast<const char*>(is.value));
    Free(is.name);
    Free(is.value);
    EXPECT_STREQ(name, "rand");
    // Setting an information that exists must replace it. Counting all informations of the object
    // shows that no second "sname" was appended.
    spezial::xtc_setInfo(last, "sname", "neu");
    int infos = 0;
    for (DBInfo* i = DBfirstInfoElementOfObject(last); i; i = DBnextInfoElementOfObject(i))
        ++infos;
    EXPECT_EQ(infos, 1);
}

TEST_F(XtcSymbols, RawPassRopesAndTexts) {
    // Symbol a announces a rope of three sectors but goes from sr[1] straight to sr[3]. That is
    // reported for the fifth line of the text, yet the pass carries on, returns 0 and makes both
    // symbols; b gets its rope in one statement.
    const char* ok = "create_world(:xyz,1:um)\n"
                     "create_sym?(\"a\")\n"
                     "sector_rope.new(3)\n"
                     "sr[1]<<sector.new_with(coordinate(2.5,0),coordinate(5,0))\n"
                     "sr[3]<<sector.new_with(coordinate(0,0),coordinate(0,5))\n"
                     ":symbol_definition,:symbol_line\n"
                     "create_sym?(\"b\")\n"
                     "sector_rope.new_with(sector.new_with(coordinate(0,0),coordinate(1,1)))\n"
                     ":symbol_definition,:symbol_line\n";
    EXPECT_EQ(xtc_makeRawSymbols(ctx, file(ok), plan, 1000.0, *t, 0), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Zeile 5: Fehler in sr !!!)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nCreate_Sym a\n"), std::string::npos);
    EXPECT_NE(out.find("Rohsymbole erzeugt: 2\n"), std::string::npos) << out;
    DBObject* a = DBfirstObjectOfPlan(plan);
    // The first eight characters are the x and y of the first point, cut off before its link code.
    ASSERT_NE(a, nullptr);
    // Units um and a coordinate 2.5 give 0.0025 mm.
    EXPECT_EQ(points(DBfirstStringElementOfObject(a)).substr(0, 8), "0.0025,0");

    // A rope of no sectors is fatal, unlike the gap above: the pass returns 1 and prints the
    // offending line along with its number.
    EXPECT_EQ(xtc_makeRawSymbols(ctx, file("create_world(1:mm)\ncreate_sym?(\"c\")\nsector_rope.new(0)\n"),
                                 plan, 1000.0, *t, 0),
              1);
    out = Output::take();
    EXPECT_NE(out.find("sector_rope.new()\n\nbuffer\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Zeile 3: Fehler in sr !!!)\n"), std::string::npos);

    // A symbol text must stand on exactly one point, but the sector before it has two. The
    // mismatch shows only when the text statement in the fifth line is reached, and it stops the
    // pass.
    const char* twoPoints = "create_world(1:mm)\n"
                            "create_sym?(\"d\")\n"
                            "sector_rope.new_with(sector.new_with(coordinate(0,0),coordinate(1,1)))\n"
                            ":symbol_definition,:symbol_text\n"
                            "t<<text.new_with_sectors(a,b,K,d)\n";
    EXPECT_EQ(xtc_makeRawSymbols(ctx, file(twoPoints), plan, 1000.0, *t, 0), 1);
    EXPECT_NE(Output::take().find("Zeile 5: Symtext, aber ngeo != 1 !!!\n"), std::string::npos);
    // Before any units the sector cannot be read.
    EXPECT_EQ(xtc_makeRawSymbols(ctx,
                                 file("create_sym?(\"e\")\nsector_rope.new_with(sector.new_with("
                                      "coordinate(0,0),coordinate(1,1)))\n"),
                                 plan, 1000.0, *t, 0),
              1);
    EXPECT_NE(Output::take().find("Zeile 2: Fehler in scan_sector (Abbruch !!!)\n"), std::string::npos);
}

TEST_F(XtcSymbols, ScaledCopiesFindTheirRawSymbolWithoutRegardToCase) {
    const char* raw =
        "create_world(1:mm)\n"
        "create_sym?(\"Quadrat\")\n"
        "sector_rope.new_with(sector.new_with(coordinate(0,0),coordinate(5,0),coordinate(5,5)))\n"
        ":symbol_definition,:symbol_line\n";
    ASSERT_EQ(xtc_makeRawSymbols(ctx, file(raw), plan, 1000.0, *t, 0), 0);
    // The seventh value of an insert is the size and the eleventh the raw symbol's name; sh then
    // gives the number. Against the reference 1000, size 2000 doubles the raw 5 to 10 and size 500
    // halves it to 2.5. "fehlt" names no raw symbol, and before sh(20) another sid assignment
    // replaces the insert, so only 17 and 18 yield copies.
    const char* styles = "sid<<gpt.insert({a,b,c,d,e,f,2000,h,i,0,quadrat,z})\n"
                         "x\n"
                         "sh(17,sid)\n"
                         "sid<<gpt.insert({a,b,c,d,e,f,500,h,i,0,QUADRAT,z})\n"
                         "sh(18,sid)\n"
                         "sid<<gpt.insert({a,b,c,d,e,f,500,h,i,0,fehlt,z})\n"
                         "sh(19,sid)\n"
                         "sid<<gpt.insert({a,b,c,d,e,f,500,h,i,0,quadrat,z})\n"
                         "sid<<x\n"
                         "sh(20,sid)\n";
    // Drops the messages of the raw pass, so the checks below see those of the scaled pass alone.
    Output::take();
    ASSERT_EQ(xtc_makeScaledSymbols(ctx, file(styles), plan, other, 1000.0, 500.0, 0), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Skalierte Symbole erzeugt: 2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("nicht gefunden"), std::string::npos);
    DBObject* big = DBfirstObjectOfPlan(other);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(points(DBfirstStringElementOfObject(big)), "0,0:3 10,0:1 10,10:1");
    DBObject* small = DBnextObjectOfPlan(big);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(points(DBfirstStringElementOfObject(small)), "0,0:3 2.5,0:1 2.5,2.5:1");
    char sid[kFieldSize];
    InfoSettings is{};
    ASSERT_EQ(DBreturnInfoSettings(DBinfoElementOfObjectByName(small, "sid"), &is, 1), 0);
    std::strcpy(sid, static_cast<const char*>(is.value));
    Free(is.name);
    Free(is.value);
    EXPECT_STREQ(sid, "18");
    // Neither 19 nor 20 may have left an object behind, not even an empty one.
    EXPECT_EQ(DBnextObjectOfPlan(small), nullptr);
}

TEST_F(XtcSymbols, StringComparison) {
    DBObject* o = object();
    // Adds a string to the shared object, with link code 3 on the first point and 1 on the others,
    // so that strings differ only in number and position of points.
    auto line = [&](std::vector<std::pair<double, double>> pts) {
        DBString* s = DBaddString(o, 0, 1, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double p[3] = {pts[i].first, pts[i].second, 0};
            DBaddPointExisting(s, p, i == 0 ? 3 : 1, 0, 0, 0);
        }
        return s;
    };
    DBString* three = line({{0, 0}, {1, 0}, {1, 1}});
    DBString* two = line({{0, 0}, {1, 0}});
    DBString* near = line({{0.00005, 0}, {1, 0}});
    DBString* far = line({{0.0002, 0}, {1, 0}});
    // The comparison is not symmetrical: a longer first string still matches when it covers the
    // points of the second, but a shorter one does not. With tolerance 0.0001, a start shifted by
    // 0.00005 counts as equal and one shifted by 0.0002 does not.
    EXPECT_EQ(xtc_sameString(three, two, 0.0001), 1);
    EXPECT_EQ(xtc_sameString(two, three, 0.0001), 0);
    EXPECT_EQ(xtc_sameString(near, two, 0.0001), 1);
    EXPECT_EQ(xtc_sameString(far, two, 0.0001), 0);
    Output::take();
    // The plan holds no symbol numbered 0, so the comparison has no partner and answers 1 with a
    // warning.
    EXPECT_EQ(xtc_compareSymbol(ctx, plan, 0, o, "d"), 1);
    EXPECT_EQ(Output::take(), "Achtung: Symbol mit SNR 0 nicht im Symbolplan gefunden !\n");
}

} // namespace

namespace {

// Lines cut short at every awkward place: each pass reads them to the end of the file or stops with its
// message, and no reader goes past the end of a line.
TEST_F(XtcSymbols, TruncatedStatementsEndCleanly) {
    const char* lines[] = {"sr[",
                           "sr[12",
                           "sr[1]<",
                           "sector_rope.new",
                           "sector_rope.new(",
                           "create_sym?",
                           "create_sym?(\"",
                           "create_world(",
                           "create_world(1:",
                           "sh(",
                           "sh()",
                           "syt.insert({",
                           "g.just<<",
                           ":symbol_definition,",
                           "sector_rope.new_with(",
                           "sector_rope.new_with((",
                           "sid<<gpt.insert(",
                           "sid<<",
                           "sh",
                           "crs(rst",
                           "crs(rst,"};
    for (const char* l : lines) {
        // Without the final newline the cut-off statement is also the very end of the file, so a
        // reader can rely neither on a line end nor on a following line.
        for (bool newline : {true, false}) {
            // The lines in front supply units, an open symbol, a filled rope and a text
            // definition. Without them many fragments would stop at a missing precondition before
            // their own cut-off part was read.
            std::string text =
                std::string("create_world(1:mm)\ncreate_sym?(\"a\")\nsector_rope.new_with(sector."
                            "new_with(coordinate(0,0),coordinate(0,1)))\n:symbol_definition,:"
                            "symbol_text\n") +
                l + (newline ? "\n" : "");
            // Each pass gets its own copy, as the first leaves its handle wherever it stopped
            // reading. The 21 fragments, with and without newline, make 84 files that stay open
            // until TearDown.
            int raw = xtc_makeRawSymbols(ctx, file(text), plan, 1000.0, *t, 1);
            int scaled = xtc_makeScaledSymbols(ctx, file(text), plan, other, 1000.0, 500.0, 1);
            // Which of the two results a fragment gives is left open; the test asks for an orderly
            // return. The messages checked after the loop prove that some fragments did reach the
            // error paths.
            EXPECT_TRUE(raw == 0 || raw == 1) << l;
            EXPECT_TRUE(scaled == 0 || scaled == 1) << l;
        }
    }
    std::string out = Output::take();
    EXPECT_NE(out.find("Fehler in sr !!!)"), std::string::npos);
    EXPECT_NE(out.find("Fehler in scan_name (Abbruch !!!)"), std::string::npos);
}

} // namespace
