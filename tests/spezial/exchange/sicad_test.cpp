// The Sicad exchange: DumpToSicadDB read back by independent readers (GDAL's ogrinfo for the DBF tables,
// Python's csv module for the CSV files), SicadNoDraw on strings with NODRAW and DRAW records, and the SQD
// number notation.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "exchange_fixture.h"

using namespace exchange_test;
using plans_session::Output;
using plans_session::run;
using plans_session::runText;

namespace {

// Runs the exchange commands on small drawn objects and checks what they leave behind. The dumped
// tables are read back through outside programs started by capture(), so the files are judged by
// readers that share no code with the writer. The dump tests compare those rows with id words read
// from the database, while the SicadNoDraw tests turn each string into link letters and class
// digits and compare these. The number tests need no plan and look only at the returned text.
// Selection or open object must be set before a command runs.
std::string capture(const std::string& command) {
    std::string out;
    // The pointer closes the pipe with pclose on every return; after a failed popen it is null,
    // pclose is not called and the result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0)
        out.append(buf, n);
    return out;
}

// The rows of a CSV file as Python's csv module reads them: "a|b|c" per line.
std::string csvRows(const std::filesystem::path& p) {
    // The \n becomes a real line break inside the shell's double quotes, because Python accepts no
    // for loop after an import on the same line. The path goes in as sys.argv[1], and newline=''
    // leaves the line ends to the csv module.
    return capture(
        "/usr/bin/python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): "
        "print('|'.join(r))\" '" +
        p.string() + "'");
}

// The features of a DBF table as ogrinfo lists them: "FIELD (Type) = value" lines.
std::string dbfFeatures(const std::filesystem::path& p) {
    // Error output is merged into the listing, so a failed check that prints it also shows why
    // ogrinfo could not read the table.
    return capture("ogrinfo -ro -al -q '" + p.string() + "' 2>&1");
}

int featureCount(const std::string& listing) {
    int n = 0;
    // Each search starts one character after the last hit; starting at the hit itself would find
    // the same feature forever.
    for (std::size_t at = listing.find("OGRFeature("); at != std::string::npos;
         at = listing.find("OGRFeature(", at + 1))
        ++n;
    return n;
}

// One object with four keys, a line, a symbol and two texts, so that a dump has a row of each
// element type. The id words and keys differ from each other, which makes a swapped column show up
// in the comparison.
class SicadDump : public ExchangeTest {
  protected:
    DBObject* o = nullptr;
    void SetUp() override {
        ExchangeTest::SetUp();
        o = object({3, 5, 7, 9});
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        os.idFirst = 3000000000u; // above 2^31
        os.idSecond = 17;
        DBmodifyObjectSettings(o, OM_ID, &os);
        DBString* s = line(o, {{0, 0}, {1, 1}});
        StringSettings ss{};
        DBreturnStringSettings(s, &ss);
        // These two values come back as ST and SM of the LY row.
        ss.dky = 12;
        ss.dka = 34;
        ss.idFirst = 101;
        ss.idSecond = 4000000000u;
        DBmodifyStringSettings(s, STM_DKY | STM_DKA | STM_ID, &ss);
        DBSymbol* y = DBaddSymbol(o, 4711, 1, 1, 0, 0, 1);
        SymbolSettings ys{};
        DBreturnSymbolSettings(y, &ys);
        ys.idFirst = 102;
        DBmodifySymbolSettings(y, SM_ID, &ys);
        // The first text is plain and gives a TX row, the second is an attribute text and gives a
        // TA row. Their numbers 21, 22 and 23, 24 return in ST and SM, so the two rows cannot be
        // confused.
        for (const char* t : {"Haus", "%NAME%"}) {
            bool attribute = t[0] == '%';
            DBText* x = DBaddText(o, attribute ? 23 : 21, 0, 0, 0, 0, 0, attribute ? 24 : 22, 1, 250, 0, t,
                                  nullptr, attribute, 1);
            TextSettings ts{};
            DBreturnTextSettings(x, &ts);
            ts.idFirst = attribute ? 104 : 103;
            DBmodifyTextSettings(x, TM_ID, &ts);
        }
        select({o});
    }
    // The id words of the object and of its elements, in the order of the dump.
    std::vector<std::pair<uint32_t, uint32_t>> ids() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        out.push_back({os.idFirst, os.idSecond});
        StringSettings ss{};
        DBreturnStringSettings(DBfirstStringElementOfObject(o), &ss);
        out.push_back({ss.idFirst, ss.idSecond});
        SymbolSettings ys{};
        DBreturnSymbolSettings(DBfirstSymbolElementOfObject(o), &ys);
        out.push_back({ys.idFirst, ys.idSecond});
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            out.push_back({ts.idFirst, ts.idSecond});
        }
        return out;
    }
};

TEST_F(SicadDump, ComponentsAndDetailsAsDbfAndCsv) {
    std::filesystem::path dir = plans / "sicad";
    std::filesystem::create_directories(dir);
    std::string prefix = (dir / "out_").string();
    EXPECT_EQ(run("DumpToSicadDB DATABASE/" + prefix + "\n"), 0) << Output::take();
    // The fixture sets only the first id word of the symbol and the texts, so the second words are
    // read from the database instead of being assumed.
    auto id = ids();
    ASSERT_EQ(id[1], (std::pair<uint32_t, uint32_t>{101, 4000000000u}));
    ASSERT_EQ(id[4].first, 104u);
    auto w = [](uint32_t v) { return std::to_string(v); };
    // CSV: a head line in the order the values were put, then one line per row.
    std::string want = "ENUM_H|ENUM_L|ETYP|EB|ST|SM|FILENR|POSITION\n" + w(id[0].first) + "|" +
                       w(id[0].second) + "|OB|589827|5|7|0|0\n" + w(id[1].first) + "|" + w(id[1].second) +
                       "|LY|0|12|34|0|0\n" + w(id[2].first) + "|" + w(id[2].second) + "|SY|0|4711|0|0|0\n" +
                       w(id[3].first) + "|" + w(id[3].second) + "|TX|0|21|22|0|0\n" + w(id[4].first) + "|" +
                       w(id[4].second) + "|TA|0|23|24|0|0\n";
    EXPECT_EQ(csvRows(prefix + "komponents.csv"), want);
    std::string details = "SLAVE_H|SLAVE_L|MASTER_H|MASTER_L|SEQ\n";
    // The loop starts at 1 because the object is the master and has no detail row of its own. SEQ
    // numbers its elements from 1 to 4.
    for (int i = 1; i <= 4; ++i)
        details += w(id[i].first) + "|" + w(id[i].second) + "|3000000000|17|" + std::to_string(i) + "\n";
    EXPECT_EQ(csvRows(prefix + "Details.csv"), details);
    // DBF: GDAL reads the tables with their fields; the object's id word above 2^31 stays unsigned.
    std::string k = dbfFeatures(prefix + "komponents.dbf");
    // One row for the object and one for each of its four elements.
    EXPECT_EQ(featureCount(k), 5) << k;
    // STUFE is missing from the CSV head line but is a field of the DBF table, where it stays
    // null.
    for (const char* line :
         {"ENUM_H (Integer64) = 3000000000", "ENUM_L (Integer64) = 17", "ETYP (String) = OB",
          "EB (String) = 589827", "ST (String) = 4711", "ETYP (String) = TA", "POSITION (Integer64) = 0",
          "FILENR (Integer) = 0", "STUFE (Integer) = (null)"})
        EXPECT_NE(k.find(line), std::string::npos) << line << "\n" << k;
    std::string d = dbfFeatures(prefix + "Details.dbf");
    // The details table has one row less than the components, as the object is only named as
    // master.
    EXPECT_EQ(featureCount(d), 4) << d;
    EXPECT_NE(d.find("SLAVE_L (Integer64) = 4000000000"), std::string::npos) << d;
    EXPECT_NE(d.find("MASTER_H (Integer64) = 3000000000"), std::string::npos) << d;
    EXPECT_NE(d.find("SEQ (Integer64) = 4"), std::string::npos) << d;
}

TEST_F(SicadDump, MoreThanFourKeysAreReportedAndTheFifthIsLost) {
    DBObject* five = object({1, 2, 3, 4, 5});
    select({five});
    std::string prefix = (plans / "k_").string();
    // The loss of a key is reported as an error text, yet the command still returns 0 and writes
    // the row.
    EXPECT_EQ(run("DumpToSicadDB DATABASE/" + prefix + "\n"), 0);
    EXPECT_NE(Output::take().find("Fehler DumpToSicadDB: mehr als 4 Schlüssel lassen sich nicht übertragen"),
              std::string::npos);
    std::string rows = csvRows(prefix + "komponents.csv");
    EXPECT_NE(rows.find("|OB|262145|2|3|0|0\n"), std::string::npos) << rows; // 1 + 65536 * 4
}

TEST_F(SicadDump, ARunReplacesTheTablesOfAnEarlierOne) {
    std::string prefix = (plans / "twice_").string();
    EXPECT_EQ(run("DumpToSicadDB DATABASE/" + prefix + "\n"), 0);
    EXPECT_EQ(run("DumpToSicadDB DATABASE/" + prefix + "\n"), 0);
    // Rows appended to the earlier table would give 10 features here.
    EXPECT_EQ(featureCount(dbfFeatures(prefix + "komponents.dbf")), 5);
    std::string rows = csvRows(prefix + "Details.csv");
    // Five line ends are the head line and four detail rows.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5) << rows;
}

TEST_F(SicadDump, WithoutDatabaseOrAWritableDirectoryNothingIsWritten) {
    EXPECT_EQ(run("DumpToSicadDB\n"), 1);
    EXPECT_NE(Output::take().find("Falsche oder zu wenige Argumente"), std::string::npos);
    // The directory is deliberately not created, so opening the tables must fail; the last check
    // shows that the command does not create it either.
    std::string prefix = (plans / "fehlt" / "x_").string();
    EXPECT_EQ(run("DumpToSicadDB DATABASE/" + prefix + "\n"), 1);
    EXPECT_NE(Output::take().find("kann nicht angelegt oder geöffnet werden"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(plans / "fehlt"));
}

// Builds strings with records on chosen points and reads them back as text, so that a whole string
// can be compared at once.
class SicadNoDraw : public ExchangeTest {
  protected:
    // A string of `n` points from x = 0, its first point P and the others L, with records at the points
    // given.
    DBString* string(DBObject* o, int n, std::vector<int> nodraw, std::vector<int> draw = {}) {
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({double(i), 0});
        // Without explicit link codes line() gives P for the first point and L for the rest, which
        // is the state the tests start from.
        DBString* s = line(o, pts);
        int i = 0;
        // The index runs along with the point chain, because records are attached to a point
        // handle and not to a position.
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p), ++i) {
            for (int k : nodraw)
                if (k == i) DBaddInformationRecord(p, "NODRAW", "", 1);
            for (int k : draw)
                if (k == i) DBaddInformationRecord(p, "DRAW", "", 1);
        }
        return s;
    }
    // Link codes as letters and the point classes, e.g. "PLLPPPLL" and "00200200".
    static std::pair<std::string, std::string> state(DBString* s) {
        std::string links, classes;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps);
            // The code is used as an index into the letters: 1 is L, 2 is R, 3 is P and 4 is C.
            links += " LRPC"[ps.linkCode & 7];
            classes += static_cast<char>('0' + ps.pointClass);
        }
        return {links, classes};
    }
};

// Two NODRAW records at 2 and 5 turn points 3, 4 and 5 into P, so the drawing stops at point 2 and
// goes on from point 5. A single record sets its flag but opens no gap. NODRAW leaves point class
// 2, DRAW leaves 4.
TEST_F(SicadNoDraw, RecordsBecomeGapsAndFlags) {
    DBObject* o = object({1});
    DBString* two = string(o, 8, {2, 5});
    DBString* one = string(o, 5, {2});
    DBString* drawn = string(o, 7, {1, 5}, {3});
    select({o});
    EXPECT_EQ(run("SicadNoDraw /SELECTIONLIST\n"), 0) << Output::take();
    // Re-read the strings: the change is kept for undo, which gives the elements new handles.
    two = DBfirstStringElementOfObject(o);
    // The order of the strings in the object is unchanged, so walking the chain finds them again
    // in the order they were drawn.
    one = DBnextStringElementOfObject(two);
    drawn = DBnextStringElementOfObject(one);
    EXPECT_EQ(state(two), (std::pair<std::string, std::string>{"PLLPPPLL", "00200200"}));
    EXPECT_EQ(state(one), (std::pair<std::string, std::string>{"PLLLL", "00200"}));
    // The gap after point 2 is closed again around the DRAW point 3, as far as it reaches.
    EXPECT_EQ(state(drawn), (std::pair<std::string, std::string>{"PLLLLLL", "0204020"}));
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    // The handle read after the command is not reused here; the string is fetched once more after
    // the rollback.
    EXPECT_EQ(state(DBfirstStringElementOfObject(o)).first, "PLLLLLLL");
}

TEST_F(SicadNoDraw, OnlyPclWritesOnlyTheFlagsOfTheOpenObject) {
    DBObject* o = object({1});
    string(o, 8, {2, 5});
    // Nothing is selected; the command runs without /SELECTIONLIST and takes the open object. The
    // classes match the full run on the same string, but the links keep their L.
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(run("SicadNoDraw /ONLY_PCL\n"), 0);
    EXPECT_EQ(state(DBfirstStringElementOfObject(o)),
              (std::pair<std::string, std::string>{"PLLLLLLL", "00200200"}));
}

TEST_F(SicadNoDraw, WithoutAnOpenObjectItFails) {
    // Clears the open object explicitly, so the test does not depend on what was open before.
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("SicadNoDraw\n"), 1);
    EXPECT_NE(Output::take().find("Kein (offenes) Objekt"), std::string::npos);
}

TEST(SqdNumbers, DecodesEachArgument) {
    // This test has no fixture whose SetUp could start the session, so it asks for it itself.
    plans_session::session();
    // The results come back one per line in the order of the arguments. After X, sixteen hex
    // digits are read as an IEEE double and eight as a float, so both 3FF0000000000000 and
    // 3F800000 give 1. The bare -5 gives 0, while the quoted argument with its leading blank is
    // read as decimal text.
    EXPECT_EQ(
        runText("SQDdecodeNumber ZD2FF8 ZC1A X3FF0000000000000 X3F800000 -5 \" 12.25\" ZCA1 XC0000000\n"),
        "255.500000\n-10.000000\n1.000000\n1.000000\n0.000000\n12.250000\n0.000000\n-2.000000");
    // FFFFFFFF counts as -1 and the last digit 8 as 8/16, which adds up to -0.5.
    EXPECT_EQ(runText("SQDdecodeNumber Z+8FFFFFFFF8\n"), "-0.500000"); // a signed 32-bit integer part
    EXPECT_EQ(runText("SQDdecodeNumber\n"), "#0");
}

} // namespace
