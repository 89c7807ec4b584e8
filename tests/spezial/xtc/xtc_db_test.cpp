// The XTC style conversion and log import on SQLite and on PostgreSQL (see testdb.h): a small hand-written
// style file with colours, patterns, bundles, styles, point styles, rules and two symbols becomes style rows,
// colours, patterns, symbol rows and real symbols; a second run only compares; substyle groups, NOSYMBOLS,
// DELSTYLES and missing switches; logs checked against and imported into a mapping table.
#include <filesystem>
#include <fstream>
#include <string>

#include "image_compare.h"
#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// The log tests tell "#-1" from "#1", so the result has to keep its sign.
std::string run(const std::string& line) {
    return testdb::runSigned(line);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Names are bound in reading order: sid serves two point styles, so each sh(number,sid) has to
// follow its own insert, before sid is assigned again. Number 4711 thus leads to kreis at factor
// 2, and 4712 to quadrat at factor 1 in blue. DEFAULT and Normal differ in case from the other
// rules, KREIS has a trailing blank and one insert spans two lines, and they are still taken up.
// Of the seven crs rules, the one for Keller at scale 1000 yields no style row.
const char* kStyle =
    "red<<cbt.bundle_for({100,0,0})\n"
    "blue<<cbt.bundle_for({0,0,100})\n"
    "t1<<tbt.insert({a,b,2.5,1.0,z})\n"
    "s0<<lbt.insert({x,solid,{10,0},d,e,500,z})\n"
    "dash<<lbt.insert({x,dash,{5,2},d,e,300000,z})\n"
    "gl1<<glt.insert({a,b,c,s0,red,z})\n"
    "gl2<<glt.insert({a,b,c,dash,blue,z})\n"
    "gt1<<gtt.insert({a,b,c,blue,t1,z})\n"
    "ga1<<gat.insert({a,b,c,_true,e,f,red,h,_true,gl1,z})\n"
    "sh(7,gl1)\n"
    "sh(5,gt1)\n"
    "sh(9,ga1)\n"
    "sid<<gpt.insert({a,b,c,d,e,f,2,h,i,0,kreis,z})\n"
    "sh(4711,sid)\n"
    "sid<<gpt.insert({a,b,c,d,e,f,1,\n"
    "   h,i,blue,quadrat,z})\n"
    "sh(4712,sid)\n"
    "crs(rst,default,Gebaeude,Haus,normal,500,0,x,y,z,gh(4711))\n"
    "crs(rst,default,Gebaeude,Wand,normal,500,0,x,y,z,gl2,w)\n"
    "crs(rst,DEFAULT,Gebaeude,Dach,Normal,2000,0,x,y,z,ga1,w)\n"
    "crs(rst,default,Gebaeude,Schrift,normal,500,0,x,y,z,gt1,w)\n"
    "crs(rst,default,Gebaeude,Keller,normal,1000,0,x,y,z,gl2,w)\n"
    "crs(rst,default,O'Brien,Laub,normal,500,0,x,y,z,gh(4712))\n"
    "crs(rst,default,Park,Laub,normal,500,0,x,y,z,gh(4712))\n"
    "create_world(:xyz,1:mm)\n"
    "create_sym?(\"kreis\")\n"
    "sector_rope.new_with(circle.new_with(coordinate(0,0),coordinate(2.5,0)))\n"
    ":symbol_definition,:symbol_line\n"
    "sh(7,gl1)\n"
    "syt.insert({kreis,b,c,d,gl1,f})\n"
    "sector_rope.new_with(sector.new_with(coordinate(0,-4)))\n"
    ":symbol_definition,:symbol_text\n"
    "sh(5,gt1)\n"
    "syt.insert({KREIS ,b,c,d,gt1,f})\n"
    "t<<text.new_with_sectors(a,b,K,d)\n"
    "g.just<<23\n"
    "create_sym?(\"quadrat\")\n"
    "sector_rope.new(2)\n"
    "sr[1]<<sector.new_with(coordinate(-2.5,-2.5),coordinate(2.5,-2.5),coordinate(2.5,2.5),\n"
    "  coordinate(-2.5,2.5),coordinate(-2.5,-2.5))\n"
    "sr[2]<<arc.new_with(coordinate(-2.5,2.5),coordinate(0,2.5),coordinate(2.5,2.5),_true)\n"
    ":symbol_definition,:boundary\n"
    ":symbol_definition,:symbol_area\n"
    "sh(9,ga1)\n"
    "syt.insert({quadrat,b,c,d,ga1,f})\n";

// Each test works on empty tables and writes its input files to the backend's directory. The
// tables stay behind after a test and are dropped by the next SetUp; the plan stylesym lives in
// the session, not in the database, so TearDown has to remove it.
class XtcStyles : public ::testing::Test {
  protected:
    ExtdbConnection* c = nullptr;
    void SetUp() override {
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/XTC" + user), "#0") << takeOutput();
        c = EXTDBgetConnection("XTC");
        ASSERT_NE(c, nullptr);
        const char* drop[] = {"xtcstyles", "neu_xtcstyles", "xtcsubstyles",   "xtccolour", "xtcpattern",
                              "xtcsym",    "xtcsubsym",     "xtcsymmodified", "xtctocgm",  "neu_xtctocgm"};
        for (const char* t : drop)
            exec(std::string("DROP TABLE IF EXISTS ") + t);
        // xtcstyles and neu_xtcstyles share one column list because a run with /SHOWNEW puts its
        // new rows into the second table too.
        const char* styleColumns =
            "(Style VARCHAR(200), SubStyle INTEGER, Klasse VARCHAR(80), ElName VARCHAR(80), "
            "ElArt INTEGER, Scale INTEGER, AreaOutline INTEGER, AreaFill INTEGER, Farbe "
            "INTEGER, AreaFarbe INTEGER, Width INTEGER, Pattern INTEGER, TSize VARCHAR(20), "
            "TAspect VARCHAR(20), Prio INTEGER)";
        exec(std::string("CREATE TABLE xtcstyles ") + styleColumns);
        exec(std::string("CREATE TABLE neu_xtcstyles ") + styleColumns);
        exec("CREATE TABLE xtcsubstyles (style VARCHAR(200), klasse VARCHAR(80), elname VARCHAR(80), elart "
             "INTEGER, key INTEGER, dky INTEGER, dka INTEGER, substyle INTEGER, subdky INTEGER, subdka "
             "INTEGER)");
        exec("CREATE TABLE xtccolour (FIndex INTEGER, GFIndex INTEGER, r INTEGER, g INTEGER, b INTEGER)");
        exec(testdb::backend().postgres ? "CREATE TABLE xtcpattern (lnr SERIAL PRIMARY KEY, GIndex INTEGER, "
                                          "pattern_name VARCHAR(20), "
                                          "pattern_format VARCHAR(80))"
                                        : "CREATE TABLE xtcpattern (lnr INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "GIndex INTEGER, pattern_name "
                                          "VARCHAR(20), pattern_format VARCHAR(80))");
        exec("CREATE TABLE xtcsym (Style VARCHAR(200), Klasse VARCHAR(80), ElName VARCHAR(80), Sym INTEGER, "
             "Scale "
             "INTEGER, Dky INTEGER, Farbe INTEGER, Width INTEGER, Pattern INTEGER, Dka INTEGER, AFarbe "
             "INTEGER, "
             "ElArt INTEGER, TSize VARCHAR(20), TAspect VARCHAR(20))");
        exec("CREATE TABLE xtcsubsym (style VARCHAR(200), klasse VARCHAR(80), elname VARCHAR(80), key "
             "INTEGER, sym "
             "INTEGER, subcode INTEGER, subsym INTEGER, scale INTEGER)");
        exec("CREATE TABLE xtcsymmodified (style VARCHAR(200), klasse VARCHAR(80), elname VARCHAR(80), "
             "subcode "
             "INTEGER, subsym INTEGER, scale INTEGER)");
        const char* mapColumns = "(datastore VARCHAR(40), klasse VARCHAR(80), schluessel INTEGER, elname "
                                 "VARCHAR(80), elart INTEGER, dky INTEGER, dka INTEGER, sym INTEGER, isa "
                                 "VARCHAR(4), GTtextexpansionFactor INTEGER)";
        exec(std::string("CREATE TABLE xtctocgm ") + mapColumns);
        exec(std::string("CREATE TABLE neu_xtctocgm ") + mapColumns);
        takeOutput();
    }
    // A symbol plan left in the session would break the test that expects none after a refused
    // run, so both segments are searched for it.
    void TearDown() override {
        run("SQLdisconnect XTC");
        for (int id : {150, 65534})
            if (DBSegment* s = DBsegmentFromID(testdb::ctx(), id))
                if (DBPlan* p = DBplanOfSegmentByName(s, "stylesym")) DBdeletePlan(p);
        takeOutput();
    }
    void exec(const std::string& sql) {
        int status = 0;
        testdb::table(c, sql.c_str(), {}, &status);
    }
    // Gives the rows as one text, columns parted by | and rows by a newline with none at the end,
    // which is the form the expected strings are written in.
    std::string q(const std::string& sql) { return testdb::table(c, sql.c_str()); }
    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before a command opens it. Binary mode writes the newlines exactly as given.
    std::string file(const std::string& name, const std::string& text) {
        std::string path = testdb::backend().dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // With empty tables, line keys start at 5000 and symbol numbers at 100; expectations such as
    // 5002 or 101 count up from these values. Extra switches are added at the end.
    std::string convert(const std::string& path, const std::string& more = "") {
        return run("XTCConvertStyle \"STYLEFILE/" + path +
                   "\" ODBC/XTC STYLENAME/alk SYMDKY/5000 SYMDKA/6000 SUBCODESYM/100 " + more);
    }
    static DBPlan* plan(int segment, const char* name) {
        DBSegment* s = DBsegmentFromID(testdb::ctx(), segment);
        return s ? DBplanOfSegmentByName(s, name) : nullptr;
    }
};

// Three conversions run over the same tables: the first fills them, the second has to find
// everything unchanged, and the third reads a changed circle. Their order matters, because each is
// judged against what the earlier ones stored.
TEST_F(XtcStyles, AStyleFileBecomesRowsColoursPatternsAndSymbols) {
    std::string path = file("style.txt", kStyle);
    // /DUMPSTYLE keeps the working plans in segment 150, which the geometry and picture checks
    // further down read.
    ASSERT_EQ(convert(path, "/DUMPSTYLE"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Start scan style, subcodedky, subcodedka 30000 30000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Klasse Gebaeude\n"), std::string::npos);
    EXPECT_NE(out.find("Neue Farben: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Pattern 1 dash 1.0,0.4   Neu: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Rohsymbole erzeugt: 2\n"), std::string::npos) << out;
    // Three rules ask for a symbol, but O'Brien and Park name the same number 4712 at the same
    // scale, so only two are made.
    EXPECT_NE(out.find("Skalierte Symbole erzeugt: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("newsymdky, newsnr 5000 100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Symbol vorhanden: Kl Park, El Laub, Id 4712:  Symnr 101, Dky 5002\n"),
              std::string::npos);
    EXPECT_NE(out.find("Symbole im Symbolplan akt: 2, vorher: 0\n"), std::string::npos) << out;
    // The counts follow kStyle in this order: red and blue, solid and dash, t1, s0 and dash, gt1,
    // numbers 4711 and 4712, gl1 and gl2, ga1.
    EXPECT_NE(out.find("ncol, npattern, ntbt, nlbt, ngtt, ngpt, nglt, ngat 2 2 1 2 1 2 2 1\n"),
              std::string::npos);
    EXPECT_NE(out.find("Neueinträge in MDB-Tabelle xtcstyles:    6\n"), std::string::npos) << out;

    // Colour parts are percentages in the style file and run from 0 to 255 in the table, so 100
    // becomes 255.
    EXPECT_EQ(q("SELECT FIndex, GFIndex, r, g, b FROM xtccolour ORDER BY FIndex"),
              "1|1|255|0|0\n2|1|0|0|255");
    EXPECT_EQ(q("SELECT lnr, GIndex, pattern_name, pattern_format FROM xtcpattern ORDER BY lnr"),
              "1|1|solid|2.0\n2|2|dash|1.0,0.4");
    // ElArt follows the style a rule ends in: 1 for the line style gl2, 3 for the area style ga1,
    // 5 for a point style and 7 for the text style gt1. Values that a kind does not use are -1.
    // Haus has Farbe -1 because its point style gives 0 for the colour, while Laub has 2 from
    // blue.
    EXPECT_EQ(
        q("SELECT Klasse, ElName, ElArt, Scale, AreaOutline, AreaFill, Farbe, AreaFarbe, Width, Pattern, "
          "TSize, TAspect, Prio, SubStyle FROM xtcstyles ORDER BY Klasse, ElName"),
        "Gebaeude|Dach|3|2000|1|1|1|1|500|1|-1.000|-1.000|-100|0\n"
        "Gebaeude|Haus|5|500|-1|-1|-1|-1|-1|-1|-1.000|-1.000|-100|0\n"
        "Gebaeude|Schrift|7|500|-1|-1|2|-1|-1|-1|2.500|1.000|-100|0\n"
        "Gebaeude|Wand|1|500|-1|-1|2|-1|1|2|-1.000|-1.000|-100|0\n"
        "O'Brien|Laub|5|500|-1|-1|2|-1|-1|-1|-1.000|-1.000|-100|0\n"
        "Park|Laub|5|500|-1|-1|2|-1|-1|-1|-1.000|-1.000|-100|0");
    EXPECT_EQ(q("SELECT klasse, elname, key, sym, subcode, subsym, scale FROM xtcsubsym ORDER BY klasse"),
              "Gebaeude|Haus|-2|-1|0|100|500\nO'Brien|Laub|-2|-1|0|101|500\nPark|Laub|-2|-1|0|101|500");
    // The circle: a red line of the solid pattern; the text: blue, 2.5. The square and its dome: filled,
    // recoloured blue by their point style, area key before line key.
    EXPECT_EQ(
        q("SELECT Klasse, Sym, Dky, Dka, Farbe, Width, Pattern, AFarbe, ElArt, TSize FROM xtcsym ORDER BY "
          "Klasse, Dky"),
        "Gebaeude|100|5000|0|1|500|1|-1|5|-1.000\n"
        "Gebaeude|100|5001|0|2|0|1|-1|7|2.500\n"
        "O'Brien|101|5002|5002|-1|0|-1|2|5|-1.000\n"
        "O'Brien|101|5003|0|2|500|1|-1|5|-1.000\n"
        "O'Brien|101|5004|5004|-1|0|-1|2|5|-1.000\n"
        "O'Brien|101|5005|0|2|500|1|-1|5|-1.000\n"
        "Park|101|5002|5002|-1|0|-1|2|5|-1.000\n"
        "Park|101|5003|0|2|500|1|-1|5|-1.000\n"
        "Park|101|5004|5004|-1|0|-1|2|5|-1.000\n"
        "Park|101|5005|0|2|500|1|-1|5|-1.000");

    // The raw circle in millimetres, the text at its justification; the scaled copies carry "sid".
    DBPlan* raw = plan(150, "rohsym");
    ASSERT_NE(raw, nullptr);
    DBObject* kreis = DBfirstObjectOfPlan(raw);
    ASSERT_NE(kreis, nullptr);
    double xyz[9];
    uint8_t links[3];
    // The circle around (0,0) through (2.5,0) is stored as three points, starting at x 2.5 with
    // the opposite point next. xyz holds three values per point, so xyz[3] is the x of the second
    // one.
    ASSERT_EQ(DBreturnStringPoints(DBfirstStringElementOfObject(kreis), xyz, links, 3), 3);
    EXPECT_DOUBLE_EQ(xyz[0], 2.5);
    EXPECT_DOUBLE_EQ(xyz[3], -2.5);
    EXPECT_EQ(links[0] * 100 + links[1] * 10 + links[2], 322);
    TextSettings ts{};
    ASSERT_EQ(DBreturnTextSettings(DBfirstTextElementOfObject(kreis), &ts, 1), 0);
    EXPECT_EQ(ts.size, 83);
    EXPECT_EQ(ts.mode, 35);
    DBObject* scaled = DBfirstObjectOfPlan(plan(150, "scalesym"));
    ASSERT_NE(scaled, nullptr);
    ASSERT_EQ(DBreturnTextSettings(DBfirstTextElementOfObject(scaled), &ts, 1), 0);
    // The factor 2 of point style 4711 doubles the raw text size of 83.
    EXPECT_EQ(ts.size, 166);
    ASSERT_EQ(DBreturnStringPoints(DBfirstStringElementOfObject(scaled), xyz, links, 3), 3);
    // 2.5 mm times the factor 2 is 5 mm, and the scaled plan is in metres, hence 0.005. The
    // tolerance is there because that value has no exact binary form.
    EXPECT_NEAR(xyz[0], 0.005, 1e-12);

    // The real symbols: numbers 100 and 101 in the symbol segment with the new keys.
    DBPlan* real = plan(65534, "stylesym");
    ASSERT_NE(real, nullptr);
    std::string keys;
    // Writes each symbol as its number, then dky/dka of each string and T with the dky of each
    // text, so one comparison covers the keys and their order.
    for (DBObject* o = DBfirstObjectOfPlan(real); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os, 1);
        keys += std::to_string(os.idSecond) + ":";
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss, 1);
            keys += " " + std::to_string(ss.dky) + "/" + std::to_string(ss.dka);
        }
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            DBreturnTextSettings(t, &ts, 1);
            keys += " T" + std::to_string(ts.dky);
        }
        keys += ";";
    }
    // Keys run on through both symbols without a gap. In 101 each of the two shapes appears twice,
    // first as an area with equal dky and dka, then as its outline with dka 0: 5002 and 5003 for
    // the square, 5004 and 5005 for the dome.
    EXPECT_EQ(keys, "100: 5000/0 T5001;101: 5002/5002 5003/0 5004/5004 5005/0;");

    // Looked at: the check sheet places symbol 100 at x 10 and symbol 101 at x 20; the scaled symbols hold
    // the scale over 1000 of their millimetres, metres on paper, and the sheet's scale 500 makes them a few
    // metres on the ground: each is printed in a window of its own, 12 m wide, that leaves out its neighbour
    // 10 m off.
    ASSERT_NE(plan(150, "checksym"), nullptr);
    DBmodifySegmentSelectability(DBsegmentFromID(testdb::ctx(), 150), 1);
    DBmodifySegmentSelectability(plan(150, "checksym"), 1);
    for (int n : {100, 101}) {
        std::string png = testdb::backend().dir + "/xtc-" + std::to_string(n) + ".png";
        // At scale 500 the circle of radius 0.005 m reaches 2.5 m from its centre, up to x 12.5,
        // and the square with half side 0.0025 m reaches 1.25 m, down to x 18.75. The windows run
        // from 4 to 16 and from 14 to 26, so neither shows the other symbol.
        double x = n == 100 ? 10 : 20;
        char window[200];
        std::snprintf(window, sizeof window, "#P %.4f %.4f\n#P %.4f %.4f\n", x - 6.0, -6.0, x + 6.0, 6.0);
        std::string print = "Print /batch SCA/500 WIDTH/300 \"DRIVER/PNG\" \"PLOTTER/" + png +
                            "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\ncheck\n0/0/0/0\n" + window + "\n";
        ASSERT_EQ(CR_number(SYSdispatchBefehlsSequenzEx(testdb::ctx(), print.c_str(), 0)), 0) << takeOutput();
        render_test::Image got = render_test::readPng(png);
        ASSERT_GT(got.width, 0);
        std::string base = "/xtc-symbol-" + std::to_string(n) + ".png";
        // Copied before the comparison, so that the picture is at hand when an assertion below
        // fails.
        std::filesystem::copy_file(png, std::string(XTC_OUTPUT_DIR) + base,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string reference = std::string(XTC_REFERENCE_DIR) + base;
        // With this variable set, the new picture overwrites the reference before that is read, so
        // the picture is then compared with itself.
        if (std::getenv("TERVALO_UPDATE_REFERENCE"))
            std::filesystem::copy_file(png, reference, std::filesystem::copy_options::overwrite_existing);
        render_test::Image want = render_test::readPng(reference);
        ASSERT_GT(want.width, 0) << "reference missing";
        EXPECT_LT(render_test::differingShare(got, want, 64), 0.01) << n;
    }

    // A second run over the same tables only compares: nothing new, nothing modified.
    takeOutput();
    // This run has no /DUMPSTYLE, so besides comparing it takes away the working plans that the
    // first run kept.
    ASSERT_EQ(convert(path), "#0");
    out = takeOutput();
    EXPECT_NE(out.find("Neue Farben: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Neue Pattern: 0\n"), std::string::npos);
    EXPECT_NE(out.find("Neueinträge in MDB-Tabelle xtcstyles:    0\n"), std::string::npos);
    // The comparison goes by rule, not by symbol: Haus and the two Laub rules make three, although
    // only two symbols exist.
    EXPECT_NE(out.find("Symbole verglichen:    3\ndavon unterschiedlich: 0\n"), std::string::npos) << out;
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtcsym"), "10");
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtccolour"), "2");
    // Without DUMPSTYLE the working plans are gone; the real symbols stay.
    EXPECT_EQ(plan(150, "rohsym"), nullptr);
    EXPECT_NE(plan(65534, "stylesym"), nullptr);

    // A changed symbol is listed as modified.
    std::string changed = kStyle;
    // 17 is the length of the text replaced. Its first match is the rim point of kreis, so the
    // radius grows from 2.5 to 3 while quadrat keeps its shape, and only Haus may be listed as
    // modified.
    changed.replace(changed.find("coordinate(2.5,0)"), 17, "coordinate(3,0)");
    ASSERT_EQ(convert(file("changed.txt", changed)), "#0");
    out = takeOutput();
    EXPECT_NE(
        out.find("\nModifiziertes Symbol: Style alk, Klasse Gebaeude, ElName Haus, Scale 500, SubCode 0, "
                 "SubSym 100\nSNR 100\nAlt:\nstr\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(q("SELECT klasse, elname, subcode, subsym, scale FROM xtcsymmodified"),
              "Gebaeude|Haus|0|100|500");
}

// Weg has rules for codes 0 and 3, with code 3 given twice. The repeated rule adds nothing, and
// Feld, which has code 4 but no rule of code 0, leaves no row.
TEST_F(XtcStyles, SubstyleGroupsNumberTheirCodes) {
    std::string path = file("sub.txt", "red<<cbt.bundle_for({100,0,0})\n"
                                       "s0<<lbt.insert({x,solid,{10,0},d,e,500,z})\n"
                                       "gl1<<glt.insert({a,b,c,s0,red,z})\n"
                                       "ga1<<gat.insert({a,b,c,_true,e,f,red,h,_true,gl1,z})\n"
                                       "crs(rst,default,Weg,Rand,normal,500,0,x,ab,z,ga1,w)\n"
                                       "crs(rst,default,Weg,Rand,normal,500,3,x,y,z,gl1,w)\n"
                                       "crs(rst,default,Weg,Rand,normal,500,3,x,y,z,gl1,w)\n"
                                       "crs(rst,default,Feld,Rand,normal,500,4,x,y,z,gl1,w)\n");
    ASSERT_EQ(convert(path, "/NOSYMBOLS /SHOWNEW"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Klasse Weg (mit SubStylen)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Es wurden keine Symbole erzeugt !\n"), std::string::npos);
    EXPECT_NE(out.find("Neueinträge in MDB-Tabelle xtcsubstyles: 2\n"), std::string::npos) << out;
    // An area takes its number for both subdky and subdka, here 30000; the line that follows gets
    // the next one, 30001, and subdka 0.
    EXPECT_EQ(
        q("SELECT klasse, elname, elart, key, dky, dka, substyle, subdky, subdka FROM xtcsubstyles ORDER BY "
          "subdky"),
        "Weg|Rand|3|-1|-1|-1|0|30000|30000\nWeg|Rand|1|-1|-1|-1|3|30001|0");
    EXPECT_EQ(q("SELECT klasse, elart, substyle FROM neu_xtcstyles ORDER BY elart"), "Weg|1|3\nWeg|3|0");
    EXPECT_EQ(plan(65534, "stylesym") != nullptr, true);
    EXPECT_EQ(DBfirstObjectOfPlan(plan(65534, "stylesym")), nullptr);
    // The numbering goes on from the table; DELSTYLES empties the tables first.
    ASSERT_EQ(convert(path, "/NOSYMBOLS /DELSTYLES"), "#0");
    out = takeOutput();
    // The first run stored numbers up to 30001. A start at 30000 again shows that the tables were
    // emptied before the numbering was worked out.
    EXPECT_NE(out.find("Start scan style, subcodedky, subcodedka 30000 30000\n"), std::string::npos) << out;
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtcstyles"), "2");
}

TEST_F(XtcStyles, NumberingGoesOnFromTheTablesAndSkipsNumbersInUse) {
    // A largest dka of 6000 lifts the first key above SYMDKY; symbol number 100 is taken already.
    exec("INSERT INTO xtcsym (Style, Klasse, ElName, Sym, Scale, Dky, Dka) VALUES ('alt', 'X', 'Y', 100, "
         "500, 10, "
         "6000)");
    // The stored row belongs to another style, alt, yet its numbers count, so numbers in use are
    // looked up across styles. The clash over 100 turns the result into 1, although symbol 101 and
    // its rows are still written.
    ASSERT_EQ(convert(file("style.txt", kStyle)), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("newsymdky, newsnr 6001 100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("+++ Symbol Gebaeude, Haus:   Symnr 100\nwird geskippt, da schon in Symnr in Tabelle "
                       "xtcsym vorhanden !\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Abbruch der Umsetzung (step3)\n"), std::string::npos);
    // The other symbols are made all the same, with keys from 6001 on.
    EXPECT_EQ(q("SELECT MIN(Dky), MAX(Dky), COUNT(*) FROM xtcsym WHERE Style = 'alk'"), "6001|6004|8");
    // Number 101 carries the eight rows counted above: four keys for each of the two Laub classes,
    // which share them. The two rows of Haus are missing along with its symbol.
    EXPECT_EQ(q("SELECT DISTINCT Sym FROM xtcsym WHERE Style = 'alk'"), "101");
}

// The same point style is reached in two ways, by its number in gh(4711) and by the name sid in
// the rule of code 2. Both have to end at symbol 100.
TEST_F(XtcStyles, SubstyleRulesReuseTheSymbolOfTheirIdentifier) {
    std::string path =
        file("subsym.txt", "red<<cbt.bundle_for({100,0,0})\n"
                           "s0<<lbt.insert({x,solid,{10,0},d,e,500,z})\n"
                           "gl1<<glt.insert({a,b,c,s0,red,z})\n"
                           "sid<<gpt.insert({a,b,c,d,e,f,1,h,i,0,kreis,z})\n"
                           "sh(4711,sid)\n"
                           "crs(rst,default,Weg,Punkt,normal,500,0,x,ab,z,gh(4711))\n"
                           "crs(rst,default,Weg,Punkt,normal,500,2,x,y,z,sid,w)\n"
                           "create_world(1:mm)\n"
                           "create_sym?(\"kreis\")\n"
                           "sector_rope.new_with(circle.new_with(coordinate(0,0),coordinate(1,0)))\n"
                           ":symbol_definition,:symbol_line\n"
                           "sh(7,gl1)\n"
                           "syt.insert({kreis,b,c,d,gl1,f})\n");
    ASSERT_EQ(convert(path), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("\nGenSym Weg Punkt, Scale 500, SubStyle 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Symbol vorhanden: Kl Weg, El Punkt, Id 4711:  Symnr 100, Dky 5000\n"),
              std::string::npos);
    EXPECT_EQ(q("SELECT subcode, subsym FROM xtcsubsym ORDER BY subcode"), "0|100\n2|100");
    // The two tables are joined without a condition. That works because xtcsym holds a single row,
    // as the count below confirms, so the style row of code 2 meets just that one.
    EXPECT_EQ(q("SELECT Sym, Dky, SubStyle FROM xtcsym, xtcstyles WHERE xtcstyles.SubStyle = 2"),
              "100|5000|2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtcsym"), "1");
}

TEST_F(XtcStyles, ColourNumbersAfterAGapAreNotGivenTwice) {
    // Colours 1, 2 and 4 are stored: reading stops after 2, number 4 stays the stored green.
    exec("INSERT INTO xtccolour (FIndex, GFIndex, r, g, b) VALUES (1, 1, 255, 0, 0)");
    exec("INSERT INTO xtccolour (FIndex, GFIndex, r, g, b) VALUES (2, 1, 0, 0, 255)");
    exec("INSERT INTO xtccolour (FIndex, GFIndex, r, g, b) VALUES (4, 1, 0, 255, 0)");
    std::string path = file("gap.txt", "red<<cbt.bundle_for({100,0,0})\n"
                                       "grey<<cbt.bundle_for({50,50,50})\n"
                                       "yellow<<cbt.bundle_for({100,100,0})\n"
                                       "g1<<glt.insert({a,b,c,0,yellow,z})\n"
                                       "g2<<glt.insert({a,b,c,0,grey,z})\n"
                                       "crs(rst,default,Weg,Gelb,normal,500,0,x,y,z,g1,w)\n"
                                       "crs(rst,default,Weg,Grau,normal,500,0,x,y,z,g2,w)\n");
    ASSERT_EQ(convert(path, "/NOSYMBOLS"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Neue Farben: 2\n"), std::string::npos) << out;
    // 50 percent becomes 128. Grey takes the gap at 3; yellow may not take 4, which the table
    // already holds, and goes to 5, and the style rows have to refer to these numbers.
    EXPECT_EQ(q("SELECT FIndex, r, g, b FROM xtccolour ORDER BY FIndex"),
              "1|255|0|0\n2|0|0|255\n3|128|128|128\n4|0|255|0\n5|255|255|0");
    EXPECT_EQ(q("SELECT ElName, Farbe FROM xtcstyles ORDER BY ElName"), "Gelb|5\nGrau|3");
}

TEST_F(XtcStyles, TraceShowsEveryStep) {
    ASSERT_EQ(convert(file("style.txt", kStyle), "/TRACE"), "#0");
    std::string out = takeOutput();
    // Each entry is a sample line from the run over kStyle and is checked by itself: a missing one
    // is named in the failure, and the others are still looked for.
    for (const char* line :
         {"exec_sh var gl1, wert 7\n", "col 0: red -1 255 0 0\n", "+++ col neu\n", "lbt 1: dash -1 1 1\n",
          "gat 0: ga1 -1 0 0\n", "crs(rst  default Gebaeude Haus normal 500 0 gh(4711))\n", "kenn 1\n",
          "Linestyle 1: farbe 1 breite 1 pattern 1\n", "Name kreis, Scale  2.000000\n", "found glt\n",
          "found gtt\n", "found gat\n", "txtjust 23\n", "Kof         0.0010000000\n", "rst gh gh(4712))\n",
          "dky, dka (Umring) 5002 5002\n", "Text dky (neu) 5001\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(XtcStyles, SameColoursAndLinesWithoutBundle) {
    // "rot" has the components of "red": one colour, named by the later definition.
    std::string path = file("same.txt", "red<<cbt.bundle_for({100,0,0})\n"
                                        "rot<<cbt.bundle_for({100,0,0})\n"
                                        "g1<<glt.insert({a,b,c,0,rot,z})\n"
                                        "g2<<glt.insert({a,b,c,0,red,z})\n"
                                        "crs(rst,default,Weg,Rand,normal,500,0,x,y,z,g1,w)\n"
                                        "crs(rst,default,Weg,Rand,normal,500,0,x,y,z,g1,w)\n");
    ASSERT_EQ(convert(path, "/NOSYMBOLS"), "#0");
    std::string out = takeOutput();
    // rot has taken over the entry with the same components, so the name red can no longer be
    // found when g2 is read.
    EXPECT_NE(out.find("Achtung: Farbe red ist unbekannt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Neue Farben: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Neueinträge in MDB-Tabelle xtcstyles:    1\n"), std::string::npos) << out;
    // g1 has 0 where a line bundle would be named; width and pattern are then both 1. The two
    // equal rules give one row.
    EXPECT_EQ(q("SELECT Farbe, Width, Pattern FROM xtcstyles"), "1|1|1");
    EXPECT_EQ(q("SELECT FIndex, r, g, b FROM xtccolour"), "1|255|0|0");
}

TEST_F(XtcStyles, FaultsStopTheConversion) {
    EXPECT_EQ(run("XTCConvertStyle ODBC/XTC SYMDKY/1 SYMDKA/1"), "#1");
    std::string out = takeOutput();
    // STYLEFILE, STYLENAME and SUBCODESYM are missing, and each gets its own message: the check
    // does not stop at the first.
    EXPECT_EQ(count(out, "Fehlender Parameter "), 3) << out;
    EXPECT_NE(out.find("Fehlender Parameter STYLEFILE\n"), std::string::npos);
    EXPECT_EQ(convert(testdb::backend().dir + "/fehlt.txt"), "#1");
    EXPECT_NE(takeOutput().find("Fehler beim Oeffnen der Datei "), std::string::npos);
    // An unknown connection is refused before anything is made: no symbol plan, no stray symbols.
    std::string style = file("style.txt", kStyle);
    EXPECT_EQ(run("XTCConvertStyle \"STYLEFILE/" + style +
                  "\" ODBC/Fehlt STYLENAME/alk SYMDKY/5000 SYMDKA/6000 SUBCODESYM/100"),
              "#1");
    EXPECT_NE(takeOutput().find("Datenbankverbindung Fehlt ist nicht vorhanden\n"), std::string::npos);
    EXPECT_EQ(plan(65534, "stylesym"), nullptr);
    // A colour that cannot be read ends the reading after its line: nothing is stored, no symbols.
    std::string bad = file("bad.txt", "red<<cbt.bundle_for({100,0})\nblue<<cbt.bundle_for({0,0,100})\n"
                                      "crs(rst,default,Weg,Rand,normal,500,0,x,y,z,blue,w)\n");
    // The first line has two colour parts instead of three. Blue in the second line is well formed
    // but is not stored either, so the colour table stays empty.
    EXPECT_EQ(convert(bad), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("Zeile 1: Fehler in scan_color (Abbruch !!!)\nred<<cbt.bundle_for({100,0})\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Neue Farben"), std::string::npos);
    EXPECT_EQ(out.find("Rohsymbole"), std::string::npos);
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtccolour"), "0");
    // An unknown pattern stops at once; an unknown style reference only loses its rule.
    std::string pattern = file("pattern.txt", "l<<lbt.insert({x,fehlt,c,d,e,5,z})\n");
    EXPECT_EQ(convert(pattern), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("Zeile 1: Pattern fehlt ist unbekannt (Abbruch!!!)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Abbruch der Umsetzung (scan_style)\n"), std::string::npos);
    std::string unknown = file("unknown.txt", "crs(rst,default,Weg,Rand,normal,500,0,x,y,z,nix,w)\n");
    EXPECT_EQ(convert(unknown, "/NOSYMBOLS"), "#0");
    EXPECT_NE(takeOutput().find("Zeile 1: Fehler in get_styleentry, id nix ist unbekannt\n"),
              std::string::npos);
}

// Takes over the tables, the connection and the helpers of XtcStyles. The tests written for the
// base fixture do not run again for this class.
class XtcLogs : public XtcStyles {
  protected:
    // The commands get the bare name and look for name.LOG in the directory held by PLM$PARAMETER,
    // so the variable has to be set before they run and its value ends with a slash.
    std::string log(const std::string& name, const std::string& text) {
        DBsetVariableText(testdb::ctx(), "PLM$PARAMETER", (testdb::backend().dir + "/").c_str(), 8);
        file(name + ".LOG", text);
        return name;
    }
    // Both commands take the same switches, and each F switch names a column of xtctocgm. The
    // check and the import therefore work on the same columns.
    std::string logRun(const char* command, const std::string& name, const std::string& more = "") {
        return run(
            std::string(command) + " LOGFILE/" + name +
            " ODBC/XTC TAB/xtctocgm FKLASSE/klasse FKEY/schluessel FELNAME/elname FELART/elart FDKY/dky "
            "FDKA/dka FSYM/sym " +
            more);
    }
};

const char* kLog = "KL a b\n"
                   "OK x Gebaeude.alk 12\n"
                   "OKAY x Baum.alk 0\n"
                   "KO Gebaeude.alk Haus 2 55\n"
                   "KO Gebaeude.alk Wand 4 1101 7\n"
                   "KO Baum.alk Laub 6 3 4\n"
                   "KO Park Laub 5 9\n"
                   "KO O'Brien.alk Laub 5 9\n"
                   "KO Ge\"bau.alk Tor 1 8\n"
                   "OI what ever words there are here\n"
                   "OA a b c d\n";

TEST_F(XtcLogs, CheckThenImportThenCheckAgain) {
    std::string name = log("import", kLog);
    // The result is the number of missing entries, four here and 0 once they are imported; a log
    // that cannot be read gives -1 instead.
    EXPECT_EQ(logRun("XTCCheckLog", name, "/VERBOSE"), "#4");
    std::string out = takeOutput();
    EXPECT_NE(
        out.find("Fehlt in xtctocgm: klasse=Gebaeude, schluessel=12, elname=Haus, elart=1, dky=-1, dka=-1, "
                 "sym=55\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\nAchtung: Zeile 6 der Logdatei: Unplausible KO-Zeile !\n"), std::string::npos);
    EXPECT_NE(out.find("Für Klasse Baum.alk kann kein Schlüssel ermittelt werden !\n"), std::string::npos);
    EXPECT_NE(out.find("\nFehlende Einträge in die Tabelle xtctocgm:  4\nKonflikte beim Update der Tabelle "
                       "xtctocgm: 0\n"),
              std::string::npos);
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtctocgm"), "0");
    EXPECT_EQ(logRun("XTCLog2DB", name, "/SHOWNEW"), "#0");
    out = takeOutput();
    EXPECT_NE(out.find("\nNeue Einträge in die Tabelle xtctocgm: 4\n"), std::string::npos) << out;
    // A double quote in a value reaches the table as it stood.
    EXPECT_EQ(q("SELECT klasse, elart, sym FROM xtctocgm WHERE elname = 'Tor'"), "Ge\"bau|1|8");
    // The class name is split at the dot: Gebaeude.alk goes into klasse Gebaeude and datastore
    // alk. The key comes from the class's OK or OKAY line, 12 or 0; O'Brien has no such line and
    // gets -1.
    EXPECT_EQ(
        q("SELECT datastore, klasse, schluessel, elname, elart, dky, dka, sym, isa, GTtextexpansionFactor "
          "FROM xtctocgm WHERE elname <> 'Tor' ORDER BY klasse"),
        "alk|Baum|0|Laub|5|3|4|-1| |74\nalk|Gebaeude|12|Haus|1|-1|-1|55| |74\nalk|O'Brien|-1|Laub|5|-1|-1|9| "
        "|74");
    EXPECT_EQ(q("SELECT COUNT(*) FROM neu_xtctocgm"), "4");
    // After the import the check finds nothing missing, and a second import adds nothing, so both
    // commands can be repeated on the same log.
    EXPECT_EQ(logRun("XTCCheckLog", name), "#0");
    EXPECT_EQ(logRun("XTCLog2DB", name), "#0");
    EXPECT_NE(takeOutput().find("\nNeue Einträge in die Tabelle xtctocgm: 0\n"), std::string::npos);
}

TEST_F(XtcLogs, FaultyLogsAndSwitches) {
    std::string name = log("blank", "OK x Gebaeude.alk 12\n\nKO Gebaeude.alk Haus 2 55\n");
    EXPECT_EQ(logRun("XTCCheckLog", name), "#-1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("\nFehler in Logdatei, Zeile: 2\nWorte: -1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fatalfehler, Abbruch !\n"), std::string::npos);
    EXPECT_EQ(logRun("XTCLog2DB", name), "#1");
    EXPECT_EQ(q("SELECT COUNT(*) FROM xtctocgm"), "0");
    // Duplicates are reported and stored all the same.
    std::string dup = log("dup", "OK x Gebaeude.alk 12\nOK x Gebaeude.alk 13\nKO Gebaeude.alk Haus 2 55\n"
                                 "KO Gebaeude.alk Haus 2 56\n");
    takeOutput();
    // Both entries for Haus, with symbols 55 and 56, are missing from the table, so the count is 2
    // although they share class, name and kind.
    EXPECT_EQ(logRun("XTCCheckLog", dup), "#2");
    out = takeOutput();
    EXPECT_NE(out.find("\nAchtung: OK-Zeilen 1, 2 der Logdatei sind unplausibel !\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Klasse Gebaeude.alk, ELName Haus, ElArt 1 ist nicht eindeutig !\n"),
              std::string::npos);
    EXPECT_EQ(logRun("XTCCheckLog", "fehlt"), "#-1");
    // The log dup was written above and XTC is connected, so neither a missing log nor a missing
    // connection accounts for the -1.
    EXPECT_EQ(
        run("XTCCheckLog LOGFILE/dup ODBC/XTC \"TAB/x;drop\" FKLASSE/a FKEY/b FELNAME/c FELART/d FDKY/e "
            "FDKA/f FSYM/g"),
        "#-1");
    EXPECT_EQ(run("XTCLog2DB LOGFILE/dup ODBC/XTC"), "#1");
}

} // namespace
