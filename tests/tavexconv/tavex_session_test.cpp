// The "TVQ" converter in a session of the core: TAVEX files written here are loaded through its read slot
// with mapping tables of each test's own, and the objects, strings, symbols, texts, attributes and
// relations of the work file are checked; broken files are refused with their line and leave nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../shapeconv/test_util.h"
#include "core.h"
#include "tavex_file.h"

#include "../common/converter_session.h"

namespace {

using converter_session::consoleText;

// Tests get the work file from here, and each puts its plans into a segment of its own.
WorkFile* session() { return converter_session::session("tavex"); }

// A string point as the checks compare it, with coordinates equal to the last bit. In the link
// codes expected below, 3 opens a string or ring, 1 is reached by a line, 2 by an arc and 4 by a
// spline.
struct Pt {
    double x, y;
    int link, symbol;
    bool operator==(const Pt& o) const {
        return x == o.x && y == o.y && link == o.link && symbol == o.symbol;
    }
};
// googletest finds this operator through the namespace of Pt and prints readable points when two
// vectors differ.
std::ostream& operator<<(std::ostream& s, const Pt& p) {
    return s << "(" << p.x << " " << p.y << " L" << p.link << " S" << p.symbol << ")";
}

std::string record(const DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return "<none>";
    char value[512] = "";
    int length = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &length);
    return std::string(value, std::strlen(value));
}
std::string info(DBObject* o, const char* name) {
    DBInfo* i = DBinfoElementOfObjectByName(o, name);
    if (!i) return "<none>";
    InfoSettings s{};
    DBreturnInfoSettings(i, &s);
    std::string v(static_cast<const char*>(s.value), s.valueLength);
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    // The settings come with allocated name and value, which the caller frees; the copy in v must
    // be made before that.
    Free(s.name);
    Free(s.value);
    return v;
}
std::vector<int> keysOf(DBObject* o) {
    int16_t keys[64] = {};
    // Goes in as the capacity of the array and comes back as the number of keys, so the same
    // variable bounds the result.
    int count = 64;
    DBreturnObjectKeys(o, &count, keys);
    return std::vector<int>(keys, keys + count);
}
std::vector<Pt> pointsOf(DBString* s) {
    std::vector<Pt> out;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        out.push_back({ps.x, ps.y, ps.linkCode, ps.pointSymbol});
    }
    return out;
}
std::vector<DBString*> stringsOf(DBObject* o) {
    std::vector<DBString*> out;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        out.push_back(s);
    return out;
}
// A null plan gives an empty list. The tests then write objectsOf(plan).at(0), which throws on an
// empty list instead of reading past its end.
std::vector<DBObject*> objectsOf(DBPlan* p) {
    std::vector<DBObject*> out;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
        out.push_back(o);
    return out;
}
// In the checks dky is held against the first number of a STR_PAR or AREA_PAR row and dka against
// the second number of an AREA_PAR row.
StringSettings settingsOf(DBString* s) {
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    return ss;
}

// SetUp fetches the work file and the converter descriptor, points PLM$PARAMETER at a scratch
// folder and adds a fresh segment. A test then writes its mapping table with table(), loads a file
// through load() or loadText(), and inspects the plan it gets back along with consoleText.
class TavexSession : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    const ConverterDescriptor* tvq = nullptr;
    shapetest::TempDir dir;
    // Room for the 2000 characters requested in SetUp and a terminator.
    char savedParameter[2001] = "";
    DBSegment* segment = nullptr;
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        tvq = DBgetConvertProcedures(ctx, "tvq");
        ASSERT_NE(tvq, nullptr) << "tavexconv not loaded from " << SYSpluginDirectory();
        // Every test has its own mapping table in its scratch folder and its own segment.
        DBgetVariableText(ctx, "PLM$PARAMETER", savedParameter, "", 2, 2000);
        // The converter finds its default table through this variable. The former value has to be
        // read before this line overwrites it, or TearDown would have nothing to restore.
        ASSERT_EQ(DBsetVariableText(ctx, "PLM$PARAMETER", dir.path().c_str(), 2), 0);
        // Static, so the segment number grows from test to test and two tests never ask for the
        // same one. Tests that need a second segment use 990 and 991, far above this range.
        static int next = 700;
        segment = DBaddSegment(ctx, next++);
        ASSERT_NE(segment, nullptr);
    }
    // Puts the variable back, so that code running later in the same work file does not look for
    // tables in this test's folder.
    void TearDown() override { DBsetVariableText(ctx, "PLM$PARAMETER", savedParameter, 2); }
    // Replaces the whole default table. Tests that load repeatedly call it again when rows added
    // by the previous load must not count.
    void table(const std::string& rows) { write("BELQTAVEX_Default.log", rows); }
    // Read this after a load: the converter appends a row for each name it had to map itself.
    std::string tableText() { return shapetest::readFile(dir.file("BELQTAVEX_Default.log")); }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = dir.file(name);
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before its path is returned. Binary mode keeps the line ends as the
        // test wrote them.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Calls the converter's read slot directly. Without a target the plan goes into the test's own
    // segment; a plan as the target is extended, and a null result means the read was refused.
    DBPlan* load(const std::string& path, std::vector<std::string> switches = {}, DBItem* target = nullptr) {
        // The read slot takes a C argument list of writable strings. The pointers lead into
        // switches, which is taken by value and so outlives the call; the closing null is not
        // included in the count.
        std::vector<char*> argv;
        for (std::string& s : switches)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // Cleared before each load, so that a message found afterwards belongs to this load and
        // not to an earlier one.
        consoleText.clear();
        return reinterpret_cast<DBPlan*>(tvq->conv_read(static_cast<int>(switches.size()), argv.data(), tvq,
                                                        nullptr, nullptr, 0, ctx, path.c_str(),
                                                        target ? target : segment, 0, 0, 0, 0));
    }
    DBPlan* loadText(const std::string& text, std::vector<std::string> switches = {}, DBItem* target = nullptr) {
        // Gives each text a file name of its own. A plan is named after its file, and a name
        // already present in the segment would get in the way of the next load.
        static int n = 0;
        return load(write("plan" + std::to_string(++n) + ".tvq", text), std::move(switches), target);
    }
};

TEST_F(TavexSession, TheDescriptorOffersTvq) {
    EXPECT_STREQ(tvq->name, "TVQ");
    EXPECT_STREQ(tvq->extensions, "tvq");
    EXPECT_STREQ(tvq->displayName, "TVQ");
    EXPECT_STREQ(tvq->description, "");
    EXPECT_NE(tvq->conv_read, nullptr);
    EXPECT_NE(tvq->conv_lock, nullptr);
    EXPECT_NE(tvq->conv_unlock, nullptr);
    // The format can be read but not written through the converter; files are produced with
    // TavexWriter instead.
    EXPECT_EQ(tvq->conv_write, nullptr);
    EXPECT_EQ(tvq->kind, 0u);
}

// One parcel block: keys, attributes, coordinates and base points, strings with their link codes, a circle,
// a symbol, texts, an arrow, and the rows the table did not have.
TEST_F(TavexSession, ABlockBecomesAnObjectWithItsGraphics) {
    // The rows cover the ways a name is mapped: renamed for any class, renamed for one class,
    // skipped, and given its graphic numbers. Lage, Kurve, Kreis, Gemarkung and Pfeil are left out
    // on purpose, so the converter has to add rows for them.
    table("OBJ_PAR AX_Flurstueck 21\n"
          "ATR_PAR * FLSTNR FNR\n"
          "ATR_PAR AX_Flurstueck GEMARKUNG GEM\n"
          "ATR_PAR * Verworfen $SKIP\n"
          "STR_PAR * Grenze 7 0\n"
          "SYM_PAR * Punkt 12 90\n"
          "TXT_PAR * Nummer 30 2 1 400\n"
          "CIR_SYM 5\n"
          "PSYARROW END 44\n");
    // "GEMARKUNG x" checks that the first word after the number is the attribute's name. The ARC
    // begins by repeating 10 0, the end of the LINE before it, which is what lets the two be
    // joined.
    DBPlan* plan = loadText("* ein Flurstueck\n"
                            "FACDEF\n"
                            "3500000.5   5800000.25\n"
                            "ATTSEG = AX_Flurstueck\n"
                            "1 FLSTNR:12/3\n"
                            "2 GEMARKUNG x:Altdorf\n"
                            "3 Verworfen:nie\n"
                            "4 Lage:Hauptstr. 1\n"
                            "PICTURE\n"
                            "10 20\n"
                            "LINE = Grenze\n"
                            "0 0\n"
                            "10 0\n"
                            "ARC = Grenze\n"
                            "10 0\n"
                            "15 5\n"
                            "10 10\n"
                            "SPLINE = Kurve\n"
                            "0 20\n"
                            "5 25\n"
                            "CIR = Kreis\n"
                            "50 50\n"
                            "2\n"
                            "SYMB = Punkt\n"
                            "ANGLE = 90\n"
                            "3 4\n"
                            "TEXT = Nummer\n"
                            "REFPOS = CC\n"
                            "SIZE = X2.5\n"
                            "5 5\n"
                            "\"12/3\"\n"
                            "FTEXT = Gemarkung\n"
                            "FLDID = 2\n"
                            "6 6\n"
                            "ARROW = Pfeil\n"
                            "0 100\n"
                            "0 110\n"
                            "ENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 1u) << consoleText;
    DBObject* o = objects[0];
    EXPECT_EQ(keysOf(o), std::vector<int>{21});
    EXPECT_EQ(info(o, "FNR"), "12/3");
    EXPECT_EQ(info(o, "GEM"), "Altdorf") << "the class's own row before the general one";
    EXPECT_EQ(info(o, "Verworfen"), "<none>");
    EXPECT_EQ(info(o, "Lage"), "Hauptstr. 1") << "a new attribute keeps its name";
    // The coordinate line is stored normalised: three blanks between the numbers in the file have
    // become one.
    EXPECT_EQ(info(o, "_K1"), "3500000.5 5800000.25");
    EXPECT_EQ(info(o, "_B1"), "10 20");

    auto strings = stringsOf(o);
    // The order is that of the file, with LINE and ARC merged: Grenze, Kurve, Kreis, Pfeil. Two
    // line points and three arc points give four, since 10 0 is stored once.
    ASSERT_EQ(strings.size(), 4u);
    // LINE and ARC of one name, the arc starting where the line ends: one string.
    EXPECT_EQ(pointsOf(strings[0]),
              (std::vector<Pt>{{0, 0, 3, 0}, {10, 0, 1, 0}, {15, 5, 2, 0}, {10, 10, 2, 0}}));
    EXPECT_EQ(record(strings[0], "_SG"), "AX_Flurstueck");
    EXPECT_EQ(record(strings[0], "name"), "Grenze");
    EXPECT_EQ(settingsOf(strings[0]).dky, 7);
    EXPECT_EQ(pointsOf(strings[1]), (std::vector<Pt>{{0, 20, 3, 0}, {5, 25, 4, 0}}));
    // Centre 50 50 and radius 2 become four quarter arcs that start on the left at 50 - 2 = 48,
    // pass 50 + 2 = 52 at the top and return to the start, so the string is closed.
    EXPECT_EQ(pointsOf(strings[2]),
              (std::vector<Pt>{{48, 50, 3, 0}, {50, 52, 2, 0}, {52, 50, 2, 0}, {50, 48, 2, 0}, {48, 50, 2, 0}}));
    // A closed circle without a row gets an area row with the class number as area key.
    EXPECT_EQ(settingsOf(strings[2]).dka, 21);
    EXPECT_EQ(pointsOf(strings[3]), (std::vector<Pt>{{0, 100, 3, 0}, {0, 110, 1, 44}}))
        << "arrow symbols: no ANF row gives 0, the END row 44";
    EXPECT_EQ(record(strings[3], "ARROW"), "<none>") << "the arrow mark is gone after the block";

    std::vector<SymbolSettings> symbols;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        symbols.push_back(ss);
    }
    ASSERT_EQ(symbols.size(), 2u);
    // The test does not rely on which symbol comes first. It finds the one with number 5 from the
    // CIR_SYM row, and the other of the two must be Punkt.
    int circleSymbol = symbols[0].number == 5 ? 0 : 1;
    EXPECT_EQ(symbols[circleSymbol].number, 5);
    EXPECT_EQ(symbols[circleSymbol].x, 50);
    // ASSERT_EQ above guarantees exactly two symbols, so 1 - circleSymbol is the other index.
    const SymbolSettings& point = symbols[1 - circleSymbol];
    EXPECT_EQ(point.number, 12);
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, 4);
    EXPECT_NEAR(point.angle, M_PI, 1e-6) << "ANGLE plus the row's 90 degrees";

    std::vector<std::pair<std::string, TextSettings>> texts;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts);
        char buffer[256] = "";
        DBreturnTextString(t, buffer, sizeof buffer);
        texts.emplace_back(buffer, ts);
        // The height is converted to 250, while the SIZE value as written is kept as a record on
        // the text.
        if (std::string(buffer) == "12/3") {
            EXPECT_EQ(record(t, "SIZE"), "X2.5");
        }
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "12/3");
    // The row "30 2 1 400" supplies dky 30 and font 2. Its last two numbers are defaults for mode
    // and size, replaced here by REFPOS CC with 27 and SIZE X2.5 with 250.
    EXPECT_EQ(texts[0].second.dky, 30);
    EXPECT_EQ(texts[0].second.font, 2);
    EXPECT_EQ(texts[0].second.size, 250) << "SIZE X2.5";
    EXPECT_EQ(texts[0].second.mode, 27) << "REFPOS CC";
    // FLDID = 2 refers to the number in front of the attribute line. The value is found although
    // the attribute was renamed to GEM.
    EXPECT_EQ(texts[1].first, "Altdorf") << "FTEXT takes attribute 2";
    EXPECT_EQ(texts[1].second.size, 300) << "a new text row: first free dky, 1, 3, 300";

    // Lines and areas are numbered apart: Kurve and Pfeil take the string numbers 1 and 2, which
    // the table has not used, while the area row for Kreis starts at 1 again. Its 21 is the class
    // number from OBJ_PAR.
    std::string rows = tableText();
    for (const char* added : {"TXT_REFPOS CC 27", "ATR_PAR * Lage Lage", "STR_PAR * Kurve 1 0", "AREA_PAR * Kreis 1 21",
                              "TXT_PAR * Gemarkung 1 1 3 300", "STR_PAR * Pfeil 2 0"})
        EXPECT_NE(rows.find(added), std::string::npos) << added << "\n" << rows;
    EXPECT_NE(consoleText.find("Achtung: Logfile erweitert: ATR_PAR * Lage Lage"), std::string::npos) << consoleText;
}

// Rings of one name: inner and outer become one string, outer ring first; a closed line inside a closed line
// of an earlier PICTURE group keeps its own string as a hole.
TEST_F(TavexSession, RingsOfOneNameBecomeOneAreaStringAndEarlierRingsMakeHoles) {
    // Closed lines take their numbers from AREA_PAR, not from STR_PAR: 3 is the dky and 9 the dka.
    table("OBJ_PAR Gebaeude 5\nAREA_PAR * Umring 3 9\n");
    // The first block has both rings in one PICTURE group, the second puts a PICTURE between them.
    // That alone decides whether the rings are merged or the inner one becomes a separate hole.
    DBPlan* plan = loadText("FACDEF\nATTSEG = Gebaeude\n1 Nr:1\nPICTURE\n"
                            "LINE = Umring\n2 2\n4 2\n4 4\n2 4\n2 2\n" // inner first
                            "LINE = Umring\n0 0\n10 0\n10 10\n0 10\n0 0\n"
                            "ENDFAC\n"
                            "FACDEF\nATTSEG = Gebaeude\n1 Nr:2\nPICTURE\n"
                            "LINE = Umring\n20 0\n30 0\n30 10\n20 10\n20 0\n"
                            "PICTURE\n"
                            "LINE = Umring\n22 2\n24 2\n24 4\n22 2\n"
                            "ENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    auto first = stringsOf(objects[0]);
    ASSERT_EQ(first.size(), 1u);
    // Five points of the outer ring, five of the inner and a last one back at 0 0 make eleven.
    // Each ring opens with link code 3, and so does the return to the outer ring's start.
    EXPECT_EQ(pointsOf(first[0]), (std::vector<Pt>{{0, 0, 3, 0},
                                                   {10, 0, 1, 0},
                                                   {10, 10, 1, 0},
                                                   {0, 10, 1, 0},
                                                   {0, 0, 1, 0},
                                                   {2, 2, 3, 0},
                                                   {4, 2, 1, 0},
                                                   {4, 4, 1, 0},
                                                   {2, 4, 1, 0},
                                                   {2, 2, 1, 0},
                                                   {0, 0, 3, 0}}));
    EXPECT_EQ(settingsOf(first[0]).dky, 3);
    EXPECT_EQ(settingsOf(first[0]).dka, 9);
    auto second = stringsOf(objects[1]);
    // Two strings, since the second PICTURE started a new group. The inner one still gets dky 3
    // from the row for Umring, but not its area key 9.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(settingsOf(second[0]).dka, 9);
    EXPECT_EQ(settingsOf(second[1]).dka, 64) << "the hole keeps its area key 64";
    EXPECT_EQ(settingsOf(second[1]).dky, 3);
}

TEST_F(TavexSession, StringAggregationJoinsLinesOfOneNameUnlessTheTableSaysNo) {
    // The first two lines meet at 5 0 and join to 0 0, 5 0, 9 0, which is three points. The third
    // begins at 1 1, touches neither end and stays apart even though it has the same name.
    const std::string file = "FACDEF\nATTSEG = Weg\nPICTURE\nLINE = Rand\n0 0\n5 0\nLINE = Rand\n5 0\n9 0\n"
                             "LINE = Rand\n1 1\n2 2\nENDFAC\n";
    struct {
        const char* rows;
        std::size_t strings;
    } cases[] = {{"", 2}, {"STRAGGREG 0\n", 3}};
    for (auto& c : cases) {
        // Written anew for each case, so rows added during the first load do not reach the second.
        table(c.rows);
        DBPlan* plan = loadText(file);
        ASSERT_NE(plan, nullptr) << consoleText;
        auto strings = stringsOf(objectsOf(plan).at(0));
        EXPECT_EQ(strings.size(), c.strings) << c.rows;
        if (c.strings == 2) {
            EXPECT_EQ(pointsOf(strings[0]).size(), 3u);
        }
    }
}

TEST_F(TavexSession, SkippedClassesAndGraphicsAndEmptyAttributes) {
    // $SKIP in place of the class number drops the whole object. $SKIPGEO after the number keeps
    // the object and its attributes and leaves out its graphics. IGNOREEMPTYATTR drops the
    // attribute "Leer", whose value is empty.
    table("OBJ_PAR Weg $SKIP\nOBJ_PAR Punkt 8 $SKIPGEO\nIGNOREEMPTYATTR\n");
    DBPlan* plan = loadText("FACDEF\n1 2\nATTSEG = Weg\n1 A:x\nPICTURE\nLINE = L\n0 0\n1 1\nENDFAC\n"
                            "FACDEF\nATTSEG = Punkt\n1 A:x\n2 Leer:\nPICTURE\nLINE = L\n0 0\n1 1\n"
                            "SYMB = S\n1 1\nENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 1u) << "the $SKIP class makes nothing";
    EXPECT_EQ(keysOf(objects[0]), std::vector<int>{8});
    EXPECT_TRUE(stringsOf(objects[0]).empty());
    EXPECT_EQ(DBfirstSymbolElementOfObject(objects[0]), nullptr);
    EXPECT_EQ(info(objects[0], "A"), "x");
    EXPECT_EQ(info(objects[0], "Leer"), "<none>");
}

TEST_F(TavexSession, TheIgnoreSwitchesLeaveOutTheirKind) {
    table("OBJ_PAR F 1\n");
    const std::string file = "FACDEF\nATTSEG = F\nPICTURE\nLINE = L\n0 0\n1 1\nSYMB = S\n2 2\nTEXT = T\n3 3\n\"x\"\n"
                             "ENDFAC\n";
    // The first row is the control: a switch given with 0 leaves everything in. In the others
    // exactly one of the three counts falls to 0, so a switch that also hit a neighbouring kind
    // would show.
    struct {
        const char* sw;
        int strings, symbols, texts;
    } cases[] = {{"IGNORESTR/0", 1, 1, 1}, {"IGNORESTR/1", 0, 1, 1}, {"IGNORESYM/1", 1, 0, 1}, {"IGNORETXT/1", 1, 1, 0}};
    for (auto& c : cases) {
        DBPlan* plan = loadText(file, {c.sw});
        ASSERT_NE(plan, nullptr) << consoleText;
        DBObject* o = objectsOf(plan).at(0);
        int symbols = 0, texts = 0;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s))
            ++symbols;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
            ++texts;
        EXPECT_EQ(static_cast<int>(stringsOf(o).size()), c.strings) << c.sw;
        EXPECT_EQ(symbols, c.symbols) << c.sw;
        EXPECT_EQ(texts, c.texts) << c.sw;
    }
}

TEST_F(TavexSession, NewClassesGetTheFirstFreeNumbersAndTheSwitchesAddAttributes) {
    // Numbers 1 and 2 are taken, so Neu and Neu2 get 3 and 4. $UPCASEID appends the two characters
    // computed by tavex_caseSuffixed, and $ARRAY joins repeated attributes with a comma instead of
    // treating them separately.
    table("OBJ_PAR Alt 1\nOBJ_PAR Alt2 2\nATR_PAR * OID OID $UPCASEID\nATR_PAR * Wert Wert $ARRAY\n"
          "ATR_PAR * $ATTSEG Klasse\nATR_PAR Neu2 $ATTSEG x\n");
    // Written by name rather than through loadText because ATRFILNAM stores the path and the test
    // has to know it.
    std::string path = write("flur.tvq", "FACDEF\nATTSEG = Neu\n1 OID:DEBWL0abcdeFGHIJ\n2 Wert:a\n3 Wert:b\n"
                                         "PICTURE\nENDFAC\nFACDEF\nATTSEG = Neu2\nPICTURE\nENDFAC\n");
    DBPlan* plan = load(path, {"ATRFILNAM/Datei", "ATRLINENR/Zeile"});
    ASSERT_NE(plan, nullptr) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(keysOf(objects[0]), std::vector<int>{3});
    EXPECT_EQ(keysOf(objects[1]), std::vector<int>{4});
    EXPECT_EQ(info(objects[0], "OID"), "DEBWL0abcdeFGHIJV0");
    EXPECT_EQ(info(objects[0], "Wert"), "a,b");
    EXPECT_EQ(info(objects[0], "Datei"), path);
    EXPECT_EQ(info(objects[0], "Zeile"), "1");
    EXPECT_EQ(info(objects[1], "Zeile"), "8");
    EXPECT_EQ(info(objects[0], "Klasse"), "Neu") << "the general $ATTSEG row names the class attribute";
    EXPECT_EQ(info(objects[1], "Klasse"), "<none>") << "unless the class has a row of its own";
    EXPECT_NE(tableText().find("OBJ_PAR Neu2 4"), std::string::npos) << tableText();
}

// A second file with APPEND merges its attributes into the object that carries the same identifier.
TEST_F(TavexSession, AppendMergesIntoTheObjectOfTheSameIdentifier) {
    table("OBJ_PAR F 1\n");
    // The first load creates the object that the second is to find again by its OBNR.
    DBPlan* plan = loadText("FACDEF\nATTSEG = F\n1 OBNR:A1\n2 Alt:x\nPICTURE\nENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    // A1 is already in the plan and B2 is not, so one file covers both merging and adding. The
    // plan is passed as the target; without it the file would go into a new one.
    DBPlan* again = loadText("FACDEF\nATTSEG = F\n1 OBNR:A1\n2 Alt:y\n3 Neu:z\nPICTURE\nLINE = L\n0 0\n1 1\nENDFAC\n"
                             "FACDEF\nATTSEG = F\n1 OBNR:B2\nPICTURE\nENDFAC\n",
                             {"APPEND/OBNR"}, reinterpret_cast<DBItem*>(plan));
    // Appending returns the very plan that was passed in, so pointers held by the caller stay
    // meaningful.
    ASSERT_EQ(again, plan) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(info(objects[0], "Alt"), "x") << "an attribute the object has stays";
    EXPECT_EQ(info(objects[0], "Neu"), "z");
    // Merging brings in graphics as well: the object had no string before and has the line L now.
    EXPECT_EQ(stringsOf(objects[0]).size(), 1u);
    EXPECT_EQ(info(objects[1], "OBNR"), "B2");
}

// Broken files: the message names the line, the read fails, and neither a new plan nor anything of the file
// stays in an existing plan.
TEST_F(TavexSession, BrokenBlocksAreRefusedWithTheirLineAndLeaveNothing) {
    table("OBJ_PAR F 1\n");
    // The plan that must survive each failed load unchanged. Its attribute Nr is "alt" so that it
    // can't be mistaken for the "neu" of the block below.
    DBPlan* plan = loadText("FACDEF\nATTSEG = F\n1 Nr:alt\nPICTURE\nLINE = L\n0 0\n1 1\nENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    const std::string good = "FACDEF\nATTSEG = F\n1 Nr:neu\nPICTURE\nLINE = L\n5 5\n6 6\nENDFAC\n";
    struct {
        const char* tail;
        int line;
        const char* reason;
    } cases[] = {
        {"FACDEF\n1 zwei\nENDFAC\n", 10, "Fehler beim Scan der Objektkoordinate(n)"},
        {"FACDEF\n* Kommentar\n1 2\nENDFAC\n", 11, "Zeile kann nicht ausgewertet werden"},
        {"FACDEF\nATTSEG = F\nPICTURE\n-1 2\nENDFAC\n", 12, "Fehler beim Scan der Basispunkte"},
        {"FACDEF\nATTSEG = F\n1 Nr kein Doppelpunkt\nENDFAC\n", 11, "Fehler beim Attributsscan"},
        {"FACDEF\nATTSEG = F\n1:x\nENDFAC\n", 11, "Anzahl Worte ungleich 3"},
        {"FACDEF\nATTSEG =\nENDFAC\n", 10, "Anzahl Worte ungleich 3"},
        {"FACDEF\nATTSEG = F\nPICTURE\nLINE = L\n0 0\n1 x\nENDFAC\n", 14, "Fehler beim Koordinatenscan"},
        {"FACDEF\nATTSEG = F\nPICTURE\nCIR = K\n0 0\nRadius\nENDFAC\n", 14, "Fehler beim Koordinatenscan"},
        {"FACDEF\nATTSEG = F\nPICTURE\nLINE = L\n0 nan\nENDFAC\n", 13, "Fehler beim Koordinatenscan"},
        {"1 2\n", 9, "Zeile kann nicht ausgewertet werden"},
        {"FACDEF\nATTSEG = F\nPICTURE\nLINE = L\n0 0\n1 1\n", 14, "ENDFAC fehlt"},
        {"FACDEF\nATTSEG = F\nFACDEF\n", 11, "FACDEF vor dem ENDFAC"},
    };
    for (auto& c : cases) {
        std::string file = good + c.tail;
        // First into the existing plan, where the object read from the good block must be taken
        // out again.
        EXPECT_EQ(loadText(file, {}, reinterpret_cast<DBItem*>(plan)), nullptr) << c.tail;
        std::string where = "Fehler in Zeile " + std::to_string(c.line) + ":";
        EXPECT_NE(consoleText.find(where), std::string::npos) << c.tail << consoleText;
        EXPECT_NE(consoleText.find(c.reason), std::string::npos) << c.tail << consoleText;
        EXPECT_NE(consoleText.find("Abbruch"), std::string::npos) << consoleText;
        auto objects = objectsOf(plan);
        ASSERT_EQ(objects.size(), 1u) << "nothing of the broken file stays: " << c.tail;
        EXPECT_EQ(info(objects[0], "Nr"), "alt");
        // Into a new plan: the plan goes again.
        int plans = 0;
        // The segment already holds the plan made above, so the number of plans is compared before
        // and after instead of being checked for zero.
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
            ++plans;
        EXPECT_EQ(loadText(file), nullptr);
        int after = 0;
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
            ++after;
        EXPECT_EQ(after, plans) << c.tail;
    }
    // Warnings do not stop the reading.
    DBPlan* warned =
        loadText("FACDEF\nATTSEG = F\nPICTURE\nFTEXT = T\nREFPOS = XY\nFLDID = 9\n1 1\nTEXT = U\n2 2\n\"\"\nENDFAC\n");
    // One block triggers three warnings: no attribute carries number 9, REFPOS XY has no row, and
    // the second text is empty. The load must still return a plan.
    ASSERT_NE(warned, nullptr) << consoleText;
    EXPECT_NE(consoleText.find("Achtung: FeldID nicht gefunden"), std::string::npos) << consoleText;
    EXPECT_NE(consoleText.find("Achtung: Text ist leer"), std::string::npos) << consoleText;
    EXPECT_NE(consoleText.find("Achtung: REFPOS XY fehlt im Logfile !"), std::string::npos) << consoleText;
    DBText* t = DBfirstTextElementOfObject(objectsOf(warned).at(0));
    ASSERT_NE(t, nullptr);
    char buffer[16] = "";
    DBreturnTextString(t, buffer, sizeof buffer);
    // An FTEXT whose field is not found is kept with a single blank as its text, whereas the empty
    // TEXT is dropped.
    EXPECT_STREQ(buffer, " ");
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    EXPECT_EQ(ts.mode, 3) << "an unknown REFPOS keeps the text row's mode";
    EXPECT_EQ(DBnextTextElementOfObject(t), nullptr) << "the empty text makes none";
}

TEST_F(TavexSession, TargetsAndTables) {
    // The file is written under a fixed name because the plan's name is checked below.
    std::string path = write("ziel.tvq", "FACDEF\nATTSEG = F\nPICTURE\nENDFAC\n");
    table("OBJ_PAR F 17\n");
    // The two tables give class F different numbers, so the key of the loaded object shows which
    // of them was read.
    write("eigene.log", "OBJ_PAR F 18\n");
    DBPlan* plan = load(path, {"LOGFILE/"});
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_EQ(keysOf(objectsOf(plan).at(0)), std::vector<int>{17}) << "an empty LOGFILE takes the default table";
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    // The plan is named after the file without its folder, extension included.
    EXPECT_STREQ(ps.name, "ziel.tvq");
    EXPECT_STREQ(ps.format, "RUZ");
    // A plan of that name is in the segment now: the next read goes into a segment of its own.
    DBSegment* other = DBaddSegment(ctx, 990);
    ASSERT_NE(other, nullptr);
    // LOGFILE names the table without ".log" and finds it in the folder set through PLM$PARAMETER.
    // The segment goes in as the target, as load() would otherwise use the test's own.
    plan = load(path, {"LOGFILE/eigene"}, reinterpret_cast<DBItem*>(other));
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_EQ(keysOf(objectsOf(plan).at(0)), std::vector<int>{18});
    // An object as the target reads nothing.
    DBObject* o = objectsOf(plan).at(0);
    // A plan or a segment can receive a file, an object can't. The call returns null, and the plan
    // around the object keeps its one object.
    EXPECT_EQ(load(path, {}, reinterpret_cast<DBItem*>(o)), nullptr);
    EXPECT_EQ(objectsOf(plan).size(), 1u);
    EXPECT_EQ(load(dir.file("fehlt.tvq")), nullptr);
    EXPECT_NE(consoleText.find("TAVEX-Datei nicht gefunden !"), std::string::npos) << consoleText;
}

// The relations pass: relation blocks become attributes of the objects they start from.
TEST_F(TavexSession, RelationsAndLinksAreWrittenOntoTheirStartObjects) {
    // The REL_PAR rows tell the converter by number which attribute names play a part in
    // relations. Row 1 names the type, 2 the start, 3 the target of a relation, 4 the identifier
    // looked up on the objects and 11 the target of a link. Row 6 names the block's attribute that
    // is held against row 8 on the object.
    table("OBJ_PAR F 1\n"
          "REL_PAR 1 RelTyp\nREL_PAR 2 Von\nREL_PAR 3 Nach\nREL_PAR 4 OBNR\nREL_PAR 5 Frei\n"
          "REL_PAR 6 Art\nREL_PAR 7 Datum\nREL_PAR 8 ART\nREL_PAR 9 JAHR\nREL_PAR 10 TVX\nREL_PAR 11 Ziel\n"
          "ATR_PAR * istTeilVon TEIL $RELATION\nATR_PAR * verweist LNK $LINK\nATR_PAR * Von Von $RELATION\n");
    // Both objects carry OBNR A1 and differ in ART alone, so the identifier does not settle where
    // a relation belongs. The third block has the class Relation and is passed over while objects
    // are read.
    DBPlan* plan = loadText("FACDEF\nATTSEG = F\n1 OBNR:A1\n2 ART:x\n3 JAHR:2024\nPICTURE\nENDFAC\n"
                            "FACDEF\nATTSEG = F\n1 OBNR:A1\n2 ART:y\n3 JAHR:2024\nPICTURE\nENDFAC\n"
                            "FACDEF\nATTSEG = Relation\n1 RelTyp:istTeilVon\n2 Von:A1\nPICTURE\nENDFAC\n");
    ASSERT_NE(plan, nullptr) << consoleText;
    auto objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u) << "the relation block makes no object in the object pass";
    EXPECT_EQ(info(objects[0], "TVX"), "1");
    // Three relations and three links from the same start show the two ways of storing several
    // targets. The blank line inside each relation block checks that such lines do no harm in this
    // pass either.
    std::string rel;
    for (const char* target : {"B1", "B2", "B3"})
        rel += std::string("FACDEF\nATTSEG = Relation\n1 RelTyp:istTeilVon\n2 Von:A1\n3 Nach:") + target +
               "\n4 Art:x\n\n5 Datum:2024\nENDFAC\n";
    // Links name their target in Ziel, the attribute of row 11, where relations use Nach from row
    // 3.
    for (const char* target : {"C1", "C2", "C3"})
        rel += std::string("FACDEF\nATTSEG = Relation\n1 RelTyp:verweist\n2 Von:A1\n3 Ziel:") + target +
               "\n4 Art:x\n5 Datum:2024\nENDFAC\n";
    // This block has no Nach and the next starts from Z9, which no object carries. Each is
    // reported and left out, but the load as a whole still succeeds.
    rel += "FACDEF\nATTSEG = Relation\n1 RelTyp:istTeilVon\n2 Von:A1\n4 Art:x\n5 Datum:2024\nENDFAC\n";
    rel += "FACDEF\nATTSEG = Relation\n1 RelTyp:istTeilVon\n2 Von:Z9\n3 Nach:B9\n4 Art:x\n5 Datum:2024\nENDFAC\n";
    std::string relPath = write("rel.tvq", rel);
    // The switch /istrelation selects the relations pass. The target is the plan that holds the
    // start objects, as this pass looks them up instead of creating any.
    ASSERT_NE(load(relPath, {"/istrelation"}, reinterpret_cast<DBItem*>(plan)), nullptr) << consoleText;
    // $RELATION collects the targets in one attribute, separated by blanks; $LINK makes an
    // attribute for each target and numbers them from 1.
    EXPECT_EQ(info(objects[0], "TEIL"), "B1 B2 B3");
    EXPECT_EQ(info(objects[0], "LNK1"), "C1");
    EXPECT_EQ(info(objects[0], "LNK2"), "C2");
    EXPECT_EQ(info(objects[0], "LNK3"), "C3");
    EXPECT_EQ(info(objects[1], "TEIL"), "<none>") << "ART y does not match the block's Art x";
    // The message is followed by the attributes of the rejected block, counted from 0.
    EXPECT_NE(consoleText.find("Fehler: Unplausible Relation kann nicht importiert werden !\nRelation:\n"
                               "Attribut 0: RelTyp istTeilVon\n"),
              std::string::npos)
        << consoleText;
    EXPECT_NE(consoleText.find("Fehler: VonObjekt der Relation kann nicht ermittelt werden !"), std::string::npos);

    // A broken relations file writes none of its relations.
    std::string broken = write("kaputt.tvq", "FACDEF\nATTSEG = Relation\n1 RelTyp:istTeilVon\n2 Von:A1\n3 Nach:B7\n"
                                             "4 Art:x\n5 Datum:2024\nENDFAC\n"
                                             "FACDEF\nATTSEG = Relation\n1 RelTyp kaputt\nENDFAC\n");
    EXPECT_EQ(load(broken, {"/istrelation"}, reinterpret_cast<DBItem*>(plan)), nullptr);
    EXPECT_NE(consoleText.find("Fehler in Zeile 11: 1 RelTyp kaputt"), std::string::npos) << consoleText;
    EXPECT_EQ(info(objects[0], "TEIL"), "B1 B2 B3");

    // Without all eleven rows the pass does not start.
    write("ohne.log", "OBJ_PAR F 1\nREL_PAR 1 RelTyp\n");
    // This table has row 1 alone. The same relations file loaded before, so the refusal comes from
    // the table.
    EXPECT_EQ(load(relPath, {"/istrelation", "LOGFILE/ohne"}, reinterpret_cast<DBItem*>(plan)), nullptr);
    EXPECT_NE(consoleText.find("Fehler: Relation im Logfile nicht parametrisiert !"), std::string::npos);
}

// With MODEL the classes are described in the data model, and a second file of the same name keeps the key.
TEST_F(TavexSession, ModelDescribesTheClasses) {
    // The data model is described through commands of another module. Where that is not loaded,
    // the test is skipped instead of failing.
    if (!SYSfindCommand("ClassCreate")) GTEST_SKIP() << "modelverbs not loaded";
    // With an empty table the class number comes from the converter itself, which here starts at
    // 300.
    table("");
    std::string path = write("Modell.tvq", "FACDEF\nATTSEG = Haus\n1 Nr:1\nPICTURE\nLINE = Wand\n0 0\n1 0\nENDFAC\n");
    DBPlan* plan = load(path, {"/MODEL"});
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_NE(DBclassClassobjectByName(ctx, "Generic"), nullptr);
    // The model class is named after the file without its extension.
    DBObject* model = DBclassClassobjectByName(ctx, "Modell");
    ASSERT_NE(model, nullptr) << consoleText;
    // The key is taken from the range 200 to 299 and depends on what the work file already holds,
    // so the test reads it back rather than expecting a fixed number.
    int key = keysOf(model).at(0);
    EXPECT_GE(key, 200);
    EXPECT_LE(key, 299);
    auto keys = keysOf(objectsOf(plan).at(0));
    EXPECT_EQ(keys, (std::vector<int>{300, key})) << "class numbers from 300, then the model's key";
    // The class of the objects is registered as its name, an underscore and the model's key.
    EXPECT_NE(DBclassClassobjectByName(ctx, ("Haus_" + std::to_string(key)).c_str()), nullptr) << consoleText;
    DBSegment* other = DBaddSegment(ctx, 991);
    ASSERT_NE(other, nullptr);
    // The same file goes into another segment, because the first one already has a plan of this
    // name. Finding the same pair of keys shows that the existing model was reused.
    DBPlan* again = load(path, {"/MODEL"}, reinterpret_cast<DBItem*>(other));
    ASSERT_NE(again, nullptr) << consoleText;
    EXPECT_EQ(keysOf(objectsOf(again).at(0)), (std::vector<int>{300, key}));
    // A file name that would end the quoted argument of the class command is refused.
    std::string quote = write("Mo\"dell.tvq", "FACDEF\nATTSEG = Haus\nPICTURE\nENDFAC\n");
    // The load returns null instead of building a class command from the name.
    EXPECT_EQ(load(quote, {"/MODEL"}), nullptr);
    EXPECT_NE(consoleText.find("Anführungszeichen"), std::string::npos) << consoleText;
}

// What the block writer writes, the converter loads as written.
TEST_F(TavexSession, WhatTheWriterWritesLoads) {
    using namespace tervalo::converters::tavexconv::format;
    // Neither gml_id nor Bezeichnung has a row, so they keep their names. Without $UPCASEID the
    // mixed-case identifier also stays as written, with no suffix added.
    table("OBJ_PAR AX_Gebaeude 31\nAREA_PAR * Umring 4 6\n");
    TavexWriter w;
    ASSERT_TRUE(w.beginObject({{3500010.5, 5800020.25}}));
    ASSERT_TRUE(w.attributes("AX_Gebaeude"));
    ASSERT_TRUE(w.attribute(1, "gml_id", "DEBWL0010000abcD"));
    // Blanks at both ends and a colon in the value are what a careless split or trim would damage
    // on the way.
    ASSERT_TRUE(w.attribute(2, "Bezeichnung", " Haus: Nr. 1 "));
    ASSERT_TRUE(w.picture());
    ASSERT_TRUE(w.element(TavexKind::Line, "Umring"));
    // The last pair repeats the first, which closes the line and makes the converter use the
    // AREA_PAR row for Umring.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{0.1, 0.2}, {10.3, 0.2}, {10.3, 7.7}, {0.1, 0.2}})
        ASSERT_TRUE(w.point(3500000 + x, 5800000 + y));
    ASSERT_TRUE(w.element(TavexKind::Text, "Name"));
    ASSERT_TRUE(w.modifier(TavexKind::Angle, "30"));
    ASSERT_TRUE(w.point(3500005, 5800003));
    ASSERT_TRUE(w.textContent("Haus \"Eins\""));
    ASSERT_TRUE(w.endObject());
    DBPlan* plan = loadText(w.text());
    ASSERT_NE(plan, nullptr) << consoleText;
    DBObject* o = objectsOf(plan).at(0);
    EXPECT_EQ(keysOf(o), std::vector<int>{31});
    EXPECT_EQ(info(o, "gml_id"), "DEBWL0010000abcD");
    EXPECT_EQ(info(o, "Bezeichnung"), " Haus: Nr. 1 ");
    EXPECT_EQ(info(o, "_K1"), "3500010.5 5800020.25");
    auto strings = stringsOf(o);
    ASSERT_EQ(strings.size(), 1u);
    auto points = pointsOf(strings[0]);
    // A ring standing alone gets no extra closing point, so the four points written are the four
    // stored.
    ASSERT_EQ(points.size(), 4u);
    // Compared without tolerance: the coordinates pass through the writer's decimal text and the
    // converter and must still be the same doubles.
    EXPECT_EQ(points[1].x, 3500010.3);
    EXPECT_EQ(points[2].y, 5800007.7);
    EXPECT_EQ(settingsOf(strings[0]).dky, 4);
    EXPECT_EQ(settingsOf(strings[0]).dka, 6);
    DBText* t = DBfirstTextElementOfObject(o);
    ASSERT_NE(t, nullptr);
    char buffer[64] = "";
    DBreturnTextString(t, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Haus \"Eins\"");
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    // ANGLE is given in degrees and stored in radians: 30 degrees are pi / 6.
    EXPECT_NEAR(ts.angle, M_PI / 6, 1e-6);
}

} // namespace
