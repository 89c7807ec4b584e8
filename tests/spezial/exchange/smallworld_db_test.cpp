// The Smallworld dump loaders on SQLite and on PostgreSQL (see testdb.h): attribute dumps with and without
// geometry kinds and join lines, remark dumps that create their table from the first record, table names from
// file names (also written with backslashes), names that are no identifiers, failing inserts and files that
// cannot be opened. Every value arrives as it stood in the dump, quotes included.
#include <fstream>
#include <string>

#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

// Each test gets a fresh connection under the alias SW, kept in c, and works in three steps:
// create the target table, write a dump into the backend's directory, run the loader command and
// read the table back. The loader derives the table name from the file name, so the names given to
// file() and to CREATE TABLE have to agree.
class SmallworldDumps : public ::testing::Test {
  protected:
    ExtdbConnection* c = nullptr;
    void SetUp() override {
        // The USER option is added just when the backend names a user; an empty one leaves the
        // command without it.
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/SW" + user), "#0") << takeOutput();
        c = EXTDBgetConnection("SW");
        ASSERT_NE(c, nullptr);
        // The tables are dropped before a test, not after it, so leftovers of an earlier test or
        // an aborted run do no harm. The remark test depends on this, because the loader has to
        // create bemerkung itself. A new test with another table name must extend this list.
        for (const char* t : {"kabel_alt", "kabel", "bemerkung", "station"})
            exec(std::string("DROP TABLE IF EXISTS ") + t);
        // Discards what connecting and dropping printed, so that a later takeOutput() holds the
        // output of the command under test.
        takeOutput();
    }
    // Frees the alias SW, which the next SetUp connects again.
    void TearDown() override {
        run("SQLdisconnect SW");
        takeOutput();
    }
    // The status is dropped here, so a CREATE that fails does not stop the test at this point; it
    // shows in the later comparison of the table's content.
    void exec(const std::string& sql) {
        int status = 0;
        testdb::table(c, sql.c_str(), {}, &status);
    }
    // Binary mode keeps line ends and bytes above 0x7F exactly as given, which the encoding tests
    // need. The temporary stream is closed at the end of its statement, so the file is complete
    // before the path is returned. A second call with the same name overwrites the first file.
    std::string file(const std::string& name, const std::string& text) {
        std::string path = testdb::backend().dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Two records, each closed by a line that begins with two asterisks. They hold quotes inside a
// value, an empty value, an unset point, a join with and one without a name between exclamation
// marks, and a line of no known kind.
const char* kAttributes = "object kabel 1\n"
                          "physical: spannung: text #0.4kV#\n"
                          "physical: bezeichnung: text #O'Brien \"Nord\"#\n"
                          "geometry: route: chain:(1,2)(3,4)\n"
                          "geometry: lage: point:_unset##\n"
                          "join: follow dd!cable!x links to: #station#\n"
                          "join: follow plain links to: #ohne#\n"
                          "something else\n"
                          "** end\n"
                          "object kabel 2\n"
                          "physical: spannung: text #20kV#\n"
                          "physical: leer: text ##\n"
                          "geometry: flaeche: area:(0,0)\n"
                          "**\n";

TEST_F(SmallworldDumps, AttributeDumpWithGeometryKindsAndJoins) {
    // There is no column for "leer" or "ohne". An insert naming one of them would fail, so both
    // rows arriving shows that the empty value and the plain join are left out of the statement.
    exec("CREATE TABLE kabel_alt (spannung VARCHAR(20), bezeichnung VARCHAR(40), route VARCHAR(20), lage "
         "VARCHAR(20), station VARCHAR(20), flaeche VARCHAR(20))");
    // Written with backslashes: the table name is what follows the last one, cut at the first dot.
    std::string path = file("kabel!alt.txt", kAttributes);
    // The exclamation mark in the file name becomes an underscore: "kabel!alt.txt" loads into
    // kabel_alt.
    std::string windows = testdb::backend().dir + "\\kabel!alt.txt";
    EXPECT_EQ(run("SmallworldSachdatenInDB SW \"" + windows + "\" /GEOMETRY"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find(windows + "\n"), std::string::npos) << out;
    // A geometry is stored as its kind, not its coordinates: chain gives LINIE, area gives FLÄCHE
    // and an unset point LEER. The join stores the middle part of dd!cable!x in the column
    // station. Columns a record does not name stay NULL, printed as <N>.
    EXPECT_EQ(
        testdb::table(c, "SELECT spannung, bezeichnung, route, lage, station, flaeche FROM kabel_alt ORDER "
                         "BY spannung"),
        "0.4kV|O'Brien \"Nord\"|LINIE|LEER|cable|<N>\n20kV|<N>|<N>|<N>|<N>|FLÄCHE");
}

TEST_F(SmallworldDumps, WithoutGeometryOnlyThePhysicalFieldsAndJoins) {
    // The table has no geometry columns, so a loader that sent them without /GEOMETRY would fail
    // on the first record and leave the table empty.
    exec("CREATE TABLE kabel (spannung VARCHAR(20), bezeichnung VARCHAR(40), station VARCHAR(20))");
    std::string path = file("kabel.txt", kAttributes);
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + path), "#0");
    EXPECT_EQ(testdb::table(c, "SELECT spannung, station FROM kabel ORDER BY spannung"),
              "0.4kV|cable\n20kV|<N>");
}

TEST_F(SmallworldDumps, VerboseEchoPrintsEveryStatementWithItsMarkers) {
    exec("CREATE TABLE kabel (spannung VARCHAR(40))");
    std::string path = file("kabel.txt", "o\nphysical: spannung: t #x'); DROP TABLE kabel; --#\n**\n");
    // setEcho returns the former flags; they are put back right after the command, before any
    // check, so the verbose echo does not reach other tests.
    uint32_t was = setEcho(getEcho(testdb::ctx()) | ECHO_VERBOSE, testdb::ctx());
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + path), "#0");
    setEcho(was, testdb::ctx());
    // The echo shows a placeholder where the value goes. The value is bound separately, which is
    // why the quote and the DROP in it end up as plain text in the column.
    EXPECT_NE(takeOutput().find("INSERT INTO kabel (spannung) VALUES (?)\n"), std::string::npos);
    EXPECT_EQ(testdb::table(c, "SELECT spannung FROM kabel"), "x'); DROP TABLE kabel; --");
}

TEST_F(SmallworldDumps, Windows1252LinesAreReadAsSuch) {
    exec("CREATE TABLE kabel (spannung VARCHAR(20), station VARCHAR(20))");
    // The encoding is settled line by line: a lone DF byte is no valid UTF-8 and is read as
    // Windows-1252 ß, while C3 BC in the next line is valid UTF-8 for ü. The literal is split
    // after \xDF because the following e is a hex digit and would be taken into the escape.
    std::string path = file("kabel.txt", "o\nphysical: spannung: t #Stra\xDF"
                                         "e#\nphysical: station: t #Gr\xC3\xBCn#\n**\n");
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + path), "#0");
    EXPECT_EQ(testdb::table(c, "SELECT spannung, station FROM kabel"), "Straße|Grün");
}

// A byte Windows-1252 leaves undefined became a NUL and cut the value short.
TEST_F(SmallworldDumps, BytesWindows1252LeavesUndefinedAreReadAsQuestionMarks) {
    exec("CREATE TABLE kabel (spannung VARCHAR(20), station VARCHAR(20))");
    // 81 has no character in Windows-1252. It must cost one question mark and nothing more: the
    // text after it, "Nord", has to survive.
    std::string path = file("kabel.txt", "o\nphysical: spannung: t #Stra\xDF"
                                         "e\x81Nord#\nphysical: station: t #Gr\xFCn#\n**\n");
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + path), "#0");
    EXPECT_EQ(testdb::table(c, "SELECT spannung, station FROM kabel"), "Straße?Nord|Grün");
}

TEST_F(SmallworldDumps, AFailingFirstRecordSkipsTheFileALaterOneDoesNot) {
    // The table lacks "route": the first record fails and the file stops there.
    exec("CREATE TABLE kabel (spannung VARCHAR(20), bezeichnung VARCHAR(40), station VARCHAR(20))");
    std::string path = file("kabel.txt", kAttributes);
    // The command still returns #0 when a file is given up; the failure can be seen just in the
    // output.
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + path + " /GEOMETRY"), "#0");
    EXPECT_NE(takeOutput().find("Die Anweisung ist fehlgeschlagen"), std::string::npos);
    EXPECT_EQ(testdb::table(c, "SELECT COUNT(*) FROM kabel"), "0");
    // A first record that fits, then one that does not, then one that fits again.
    std::string mixed =
        file("kabel.dump", "o\nphysical: spannung: t #1#\n**\no\nphysical: fehlt: t #x#\n**\no\n"
                           "physical: spannung: t #3#\n");
    // The extension plays no part in the table name, so kabel.dump also loads into kabel. The last
    // record has no closing asterisks and is still inserted at the end of the file.
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + mixed), "#0");
    EXPECT_EQ(testdb::table(c, "SELECT spannung FROM kabel ORDER BY spannung"), "1\n3");
}

TEST_F(SmallworldDumps, RemarkDumpCreatesItsTableFromTheFirstRecord) {
    // A key line holds a column name and its value, here id and 4711; the join line adds the
    // column notiz with its text. The first record must therefore bring every column that later
    // ones use, since the table is made from it. The fourth record ends with the file instead of
    // asterisks.
    std::string path = file("bemerkung.txt", "remark 1\n"
                                             "key: x #id## y #4711##\n"
                                             "join: text, remark notiz, #Leitung erneuert; 'alt'#\n"
                                             "**\n"
                                             "remark 2\n"
                                             "key: x #id## y #4712##\n"
                                             "**\n"
                                             "remark 3\n"
                                             "key: x #id## y #4713##\n"
                                             "key: x #neu## y #z##\n"
                                             "**\n"
                                             "remark 4\n"
                                             "key: x #id## y #4714##\n");
    EXPECT_EQ(run("SmallworldBemerkungInDB SW " + path), "#0");
    std::string out = takeOutput();
    // The third record names a column the table lacks: its insert fails, the fourth is still read.
    EXPECT_NE(out.find("Die Anweisung ist fehlgeschlagen"), std::string::npos) << out;
    EXPECT_EQ(testdb::table(c, "SELECT id, notiz FROM bemerkung ORDER BY id"),
              "4711|Leitung erneuert; 'alt'\n4712|<N>\n4714|<N>");
}

TEST_F(SmallworldDumps, NamesThatAreNoIdentifiersAreRefused) {
    exec("CREATE TABLE kabel (spannung VARCHAR(20))");
    // The table name would be "kab el;drop", so the whole file is skipped. The second file of the
    // same command is still loaded.
    std::string bad = file("kab el;drop.txt", "o\nphysical: spannung: t #1#\n**\n");
    std::string badColumn =
        file("kabel.txt", "o\nphysical: spannung: t #2#\nphysical: x) ; DROP: t #3#\n**\n");
    // The first path needs quotes because of the blank in its name.
    EXPECT_EQ(run("SmallworldSachdatenInDB SW \"" + bad + "\" " + badColumn), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("ist kein einfacher Bezeichner; die Datei wird übergangen"), std::string::npos) << out;
    EXPECT_NE(out.find("Der Feldname x) ; DROP ist kein einfacher Bezeichner"), std::string::npos) << out;
    // A bad column name costs just that field: the rest of the record is inserted, hence the 2.
    // The 1 from the skipped file is absent.
    EXPECT_EQ(testdb::table(c, "SELECT spannung FROM kabel"), "2");
}

TEST_F(SmallworldDumps, MissingFilesConnectionsAndArguments) {
    exec("CREATE TABLE kabel (spannung VARCHAR(20))");
    std::string good = file("kabel.txt", "o\nphysical: spannung: t #5#\n**\n");
    // The missing file comes first, so the 5 in the table shows that the loader goes on to the
    // next one.
    EXPECT_EQ(run("SmallworldSachdatenInDB SW " + testdb::backend().dir + "/fehlt.txt " + good), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Eingabedatei kann nicht geöffnet werden"), std::string::npos) << out;
    EXPECT_EQ(testdb::table(c, "SELECT spannung FROM kabel"), "5");
    // An unknown connection is reported in the output but still returns #0, whereas a call without
    // arguments returns #1.
    EXPECT_EQ(run("SmallworldSachdatenInDB Fehlt " + good), "#0");
    EXPECT_NE(takeOutput().find("Keine externe Verbindung Fehlt."), std::string::npos);
    EXPECT_EQ(run("SmallworldBemerkungInDB"), "#1");
    EXPECT_EQ(run("SmallworldBemerkungInDB /HELP"), "#0");
    EXPECT_NE(takeOutput().find("SmallworldBemerkungInDB Verbindung Datei"), std::string::npos);
}

} // namespace
