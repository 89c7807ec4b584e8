// The ALB import and the ALB readers through a session: ALB files written here column by column (code page
// 850 and the German ISO 646 characters in names), imported into register tables on SQLite and on PostgreSQL
// (see testdb.h), the rows read back.
#include <fstream>
#include <string>
#include <vector>

#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

// A fixed-column line: texts put at their columns (counted from 1), blanks between.
struct Rec {
    // The line built so far. It is only as long as its furthest text, with no padding behind it,
    // so a record can be made to break off early simply by leaving out the later columns.
    std::string s;
    // Grows the line with blanks up to the end of the text and then overwrites that stretch.
    // put(2, "123456") on a one-character line gives end = 1 + 6 = 7, so the text fills columns 2
    // to 7. The growth has to come first, because std::string::replace throws when its start lies
    // beyond the end. Columns start at 1; 0 would wrap around in the unsigned arithmetic. The
    // returned reference allows chained calls, where a later text overwrites an earlier one in the
    // same columns.
    Rec& put(int column, const std::string& v) {
        std::size_t end = static_cast<std::size_t>(column - 1) + v.size();
        if (s.size() < end) s.resize(end, ' ');
        // Exactly as many characters are removed as are put in, so columns to the right keep their
        // places.
        s.replace(static_cast<std::size_t>(column - 1), v.size(), v);
        return *this;
    }
    // Implicit on purpose: a chain of put calls can stand directly as an element of a
    // std::vector<std::string> or be handed to push_back.
    operator std::string() const { return s; }
};

// Sheet lines: Bezirk 123456, Blatt 000042.
Rec sheet(char satzart, const std::string& bvnr = "0001") {
    // Fills the part the sheet records have in common, up to the record kind in column 27; callers
    // add their own fields from column 28 on. Two of the constants come back in the expected rows:
    // the 7 of column 25 as Pruefzeichen and the 1 of column 26 as Buchungsart.
    Rec r;
    r.put(1, "2").put(2, "123456").put(8, "-").put(9, "000042").put(16, bvnr).put(25, "7").put(26, "1");
    r.put(27, std::string(1, satzart));
    return r;
}

// A key has 23 characters and, put at column 2, ends in column 24, just before the K in column 25.
// Its parts come back separately: 051234 as GemkgSchl, 003 as FlurNr, 00123/005 as FlstNummer and
// 00 as FlstFolge. ALKObjName is FS followed by the same digits without the separators.
const std::string kParcel = "051234-003-00123/005.00";
const std::string kParcel2 = "051234-003-00124/000.00";

// The group is the character in column 1. It can be chosen because the test without sheets builds
// its parcel records with 4 instead of 3; the layout of the other columns stays the same.
Rec parcel(char satzart, const std::string& key = kParcel, char group = '3') {
    Rec r;
    r.put(1, std::string(1, group)).put(2, key).put(25, "K").put(27, std::string(1, satzart));
    return r;
}

// Binary mode keeps the single-byte umlauts and the CR LF ends exactly as written on every
// platform. Each element gets its own line end, so an empty string becomes an empty line. The
// stream closes when the function returns, so the file is complete before a command opens it. A
// file of the same name is overwritten.
std::string writeFile(const std::string& name, const std::vector<std::string>& lines) {
    std::string path = testdb::backend().dir + "/" + name;
    std::ofstream f(path, std::ios::binary);
    for (const auto& l : lines)
        f << l << "\r\n";
    return path;
}

// The flag picks INTEGER or VARCHAR(200), which shows in the rows read back: 000051234000 in the
// number column Gemeinde comes back as 51234000, while 01234 in the text column Strasse keeps its
// zero.
struct Column {
    const char* name;
    bool number;
};
// The key text is spliced unchanged into a PRIMARY KEY clause. It decides what a repeated import
// meets: a table with a key refuses the same row again, one with nullptr takes it a second time.
// The tests on repeated imports count on this difference.
struct TableDef {
    const char* name;
    std::vector<Column> columns;
    const char* key; // primary key columns, or none
};

// The register tables as a site would create them; the import creates none.
const std::vector<TableDef>& tableDefs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. In the column entries 0 means text and 1 means number. The column lfd_Nr_Name of
    // g_Namen is absent here because createTables adds it in the spelling of the database at hand.
    static const std::vector<TableDef> t = {
        {"Grundbuecher", {{"Bezirk", 0}, {"Blatt", 0}, {"Pruefzeichen", 0}, {"AktualitaetsNr", 0},
                          {"Zusatz_Eigentuemer", 0}, {"Bestandsflaeche", 0}}, "Bezirk, Blatt"},
        {"g_Namen", {{"Name1", 0}, {"Name2", 0}, {"Name3", 0}, {"Name4", 0}, {"EName", 0}, {"Vorname", 0}}, nullptr},
        {"g_Eigentuemer", {{"Bezirk", 0}, {"Blatt", 0}, {"NamensNr", 0}, {"Eigentuemerart", 0},
                           {"Anteilsverhaeltnis", 0}, {"lfd_Nr_Name", 1}}, nullptr},
        {"g_Grundstuecke", {{"Bezirk", 0}, {"Blatt", 0}, {"BVNR", 0}, {"Buchungsart", 0}, {"Anteil", 0},
                            {"AuftPlanNr", 0}, {"Sondereigentum", 0}}, "Bezirk, Blatt, BVNR"},
        {"g_Buchungen", {{"Bezirk", 0}, {"Blatt", 0}, {"BVNR", 0}, {"FlurstKennz", 0}}, "Bezirk, Blatt, BVNR, FlurstKennz"},
        {"Flurstuecke", {{"FlurstKennz", 0}, {"GemkgSchl", 0}, {"FlurNr", 0}, {"FlstNummer", 0}, {"FlstFolge", 0},
                         {"ALKObjName", 0}, {"Pruefzeichen", 0}, {"Status", 0}, {"Entsteh", 0}, {"LetzFF", 0},
                         {"Flaeche", 1}, {"AktuNr", 1}, {"Karte", 0}, {"BauBlock", 0}, {"KoorRW", 1}, {"KoorHW", 1},
                         {"Forstamt", 1}, {"Finanzamt", 1}, {"Erbbau", 0}}, "FlurstKennz"},
        {"f_Hinweise", {{"FlurstKennz", 0}, {"HinwZFlst", 0}}, nullptr},
        {"f_Adressen", {{"FlurstKennz", 0}, {"Gemeinde", 1}, {"Strasse", 0}, {"HausNr", 0}}, nullptr},
        {"f_Lage", {{"FlurstKennz", 0}, {"lfdNr", 0}, {"Lagebezeichnung", 0}}, nullptr},
        {"f_Nutzungen", {{"FlurstKennz", 0}, {"Nutzungsart", 0}, {"Flaeche", 1}}, nullptr},
        {"f_Klassifizierungen", {{"FlurstKennz", 0}, {"TabKenn", 0}, {"Klass", 0}, {"Flaeche", 1}, {"Angaben", 0}}, nullptr},
        {"f_Texte", {{"FlurstKennz", 0}, {"lfdNr", 0}, {"fText", 0}}, nullptr},
        {"f_Baulasten", {{"FlurstKennz", 0}, {"BlattNr", 0}}, nullptr},
        {"f_Verfahren", {{"FlurstKennz", 0}, {"AusfStelle", 0}, {"VerfNr", 0}, {"VerfBem", 0}}, nullptr},
        {"v_Gemarkungen", {{"GemkgSchl", 0}, {"Gemeinde", 1}, {"GemkgName", 0}}, "GemkgSchl"},
        {"v_GBBez", {{"GemkgSchl", 0}, {"Amtsgericht", 0}, {"GB_Bezirksname", 0}}, "GemkgSchl"},
        {"v_Kreise", {{"Kreis", 0}, {"Kreisname", 0}}, "Kreis"},
        {"v_Gemeinden", {{"Gemeinde", 1}, {"GemeindeName", 0}}, "Gemeinde"},
        {"v_Strassen", {{"Gemeinde", 1}, {"Strasse", 0}, {"StrassenName", 0}}, "Gemeinde, Strasse"},
        {"v_Amtsgerichte", {{"Amtsgericht", 0}, {"Name", 0}}, "Amtsgericht"},
        {"v_EigentuemerArten", {{"Eigentuemerart", 0}, {"Bezeichnung", 0}}, "Eigentuemerart"},
        {"v_Buchungsarten", {{"Buchungsart", 0}, {"Bezeichnung", 0}}, "Buchungsart"},
        {"v_Forstaemter", {{"Forstamt", 1}, {"Name", 0}}, "Forstamt"},
        {"v_Finanzaemter", {{"Finanzamt", 1}, {"Name", 0}}, "Finanzamt"},
        {"v_Hinweise", {{"HinwZFlst", 0}, {"Bezeichnung", 0}}, "HinwZFlst"},
        {"v_Nutzungsarten", {{"Nutzungsart", 0}, {"Bez1", 0}, {"Kurz1", 0}, {"Bez2", 0}, {"Kurz2", 0}, {"Bez3", 0},
                             {"Kurz3", 0}, {"Bez4", 0}, {"Kurz4", 0}}, "Nutzungsart"},
        {"v_Klassifizierungen", {{"TabKenn", 0}, {"Klass", 0}, {"Bez1", 0}, {"Kurz1", 0}, {"Bez2", 0}, {"Kurz2", 0},
                                 {"Bez3", 0}, {"Kurz3", 0}}, "TabKenn, Klass"},
        {"v_AusfuehrendeStellen", {{"AusfStelle", 0}, {"Name", 0}}, "AusfStelle"},
        {"v_BemerkgZumVerfahren", {{"VerfBem", 0}, {"Bezeichnung", 0}}, "VerfBem"},
    };
    return t;
}

// All tests share the one connection with the alias Register, opened before the first and closed
// after the last, while the tables are made anew for each test. A test must therefore not leave a
// transaction open on the connection, or the tests after it would run inside it.
class AlbImport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The tests look for German message fragments such as "Fortsetzungsnummer", so the
        // language has to be set before the first command runs.
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Register" + user), "#0") << takeOutput();
        takeOutput();
    }
    static void TearDownTestSuite() { run("SQLdisconnect Register"); }

    ExtdbConnection* db() { return EXTDBgetConnection("Register"); }
    // The ASSERT needs a function returning void and leaves only this helper: after a failed
    // statement the test is marked as failed, but its next lines still run.
    void exec(const std::string& statement) {
        ASSERT_EQ(EXTDBexternDbExec(testdb::pipes(), db(), statement.c_str()), 0) << statement << takeOutput();
    }
    // Drops and recreates every register table; `skip` names one that is to be missing afterwards.
    // For v_Gemeinden the statement becomes CREATE TABLE v_Gemeinden (Gemeinde INTEGER,
    // GemeindeName VARCHAR(200), PRIMARY KEY (Gemeinde)).
    void createTables(const char* skip = nullptr) {
        bool pg = testdb::backend().postgres;
        for (const TableDef& t : tableDefs()) {
            // The result is ignored because the table may not exist yet. The drop comes before the
            // skip test: otherwise a table left by an earlier test would still be there although
            // it is meant to be missing.
            EXTDBexternDbExec(nullptr, db(), (std::string("DROP TABLE ") + t.name).c_str());
            if (skip && std::string(skip) == t.name) continue;
            std::string ddl = std::string("CREATE TABLE ") + t.name + " (";
            // The database itself numbers the owners, and the two systems spell such a column
            // differently. The numbers rise in the order of insertion, which lets the tests sort
            // names by them and join g_Eigentuemer to g_Namen.
            if (std::string(t.name) == "g_Namen")
                ddl += pg ? "lfd_Nr_Name SERIAL PRIMARY KEY, " : "lfd_Nr_Name INTEGER PRIMARY KEY AUTOINCREMENT, ";
            for (std::size_t i = 0; i < t.columns.size(); ++i)
                ddl += std::string(i ? ", " : "") + t.columns[i].name + (t.columns[i].number ? " INTEGER" : " VARCHAR(200)");
            if (t.key) ddl += std::string(", PRIMARY KEY (") + t.key + ")";
            exec(ddl + ")");
        }
        // Takes away messages that preparing the tables may have left, so that a test finds only
        // the output of its own commands.
        takeOutput();
    }
    // Values are separated by a bar and rows by a line feed; a query without rows gives an empty
    // text.
    std::string rows(const std::string& q) { return testdb::table(db(), q.c_str()); }
    // Also replaces the tables that a test defined differently, such as f_Lage without lfdNr or
    // Flurstuecke with a deferred constraint, since they bear the same names as the regular ones.
    void SetUp() override { createTables(); }
};

// A land-register sheet with two owners, its bookings, two parcels and the key catalogues.
std::vector<std::string> sheetFile() {
    // Positions matter: other tests take element 1 and insert before element 12. In the names }, {
    // and ~ stand for ü, ä and ß, next to code page 850 bytes. "\xE1" "e" is split because a
    // hexadecimal escape would otherwise swallow the e. The 8 records hold numbered segments with
    // texts at columns 30, 57 and 84, the 9 D records at 30, 65 and 100.
    return {
        Rec().put(1, "1").put(2, "VORSATZ"),
        // Catalogues (pass 1), the multi-line ones in both segment layouts.
        Rec().put(1, "7").put(2, "051234").put(9, "000051234000").put(22, "A123").put(27, "B").put(30, "M}nchhausen"),
        Rec().put(1, "7").put(2, "000051234000").put(14, "01234").put(27, "E").put(30, "Hauptstra~e"),
        Rec().put(1, "8").put(2, "A123").put(27, "A").put(28, "1").put(29, "1").put(30, "Amtsgericht").put(56, "2")
            .put(57, "Musterstadt").put(83, "3").put(84, "Abteilung"),
        Rec().put(1, "8").put(2, "A123").put(27, "A").put(28, "2").put(29, "4").put(30, "Grundbuchamt"),
        Rec().put(1, "8").put(2, "01").put(27, "B").put(28, "1").put(29, "1").put(30, "Alleineigentum"),
        Rec().put(1, "9").put(2, "01120").put(27, "D").put(28, "1").put(29, "1").put(30, "Wohnbaufl{che").put(64, "2")
            .put(65, "mit").put(99, "9").put(100, "Garten"),
        Rec().put(1, "9").put(2, "01120").put(27, "D").put(28, "3").put(29, "1").put(30, "und Hof").put(60, "WBF"),
        Rec().put(1, "9").put(2, "01130").put(27, "D").put(28, "1").put(29, "1").put(30, "Gewerbe"),
        // The sheet: owner 0001 (head and two name lines), owner 0002, additions, area, bookings.
        sheet('1').put(28, "0001").put(48, "0").put(50, "01").put(53, "1/2").put(95, "0007"),
        sheet('1').put(28, "0001").put(48, "1").put(49, "M}ller, J\x94rg"),
        sheet('1').put(28, "0001").put(48, "2").put(49, "Dorfstra\xE1" "e 1"),
        sheet('1').put(28, "0002").put(48, "0").put(50, "01").put(95, "0007"),
        sheet('1').put(28, "0002").put(48, "1").put(49, "O'Brien, Anna"),
        sheet('1').put(28, "0002").put(48, "7"),
        sheet('2').put(31, "01").put(34, "in Erbengemeinschaft {A}"),
        sheet('2').put(31, "03").put(34, "zu gleichen Teilen"),
        sheet('4').put(31, "000001234"),
        sheet('6').put(31, kParcel).put(94, "AB").put(96, "CD"),
        sheet('6').put(31, kParcel2),
        sheet('5').put(31, "1/3").put(56, "PLAN-7"),
        sheet('8').put(31, "01").put(34, "Wohnung Nr. 3"),
        sheet('8').put(31, "02").put(34, "mit Keller"),
        // Parcels.
        parcel('B').put(32, "1").put(34, "1999/12345").put(48, "2004/00001").put(84, "000000512").put(95, "03"),
        parcel('D').put(31, "Flurkarte 3").put(59, "  BB-7  ").put(72, "34567891").put(81, "56789012").put(90, "0042")
            .put(95, "2301"),
        parcel('F').put(31, "01,02,03"),
        parcel('G').put(31, "000051234000").put(43, "01234").put(49, "0012").put(54, "a"),
        parcel('H').put(31, "01").put(34, "Hauptstra\xE1" "e 12"),
        parcel('H').put(31, "02").put(34, "  Hinterhaus"),
        parcel('K').put(37, "120").put(41, "0000512"),
        parcel('M').put(34, "32").put(37, "L").put(41, "0000300").put(49, "L 5 V").put(64, "45").put(68, "48"),
        parcel('Q'),
        parcel('B', kParcel2).put(84, "000000100"),
        // A D record broken off after the BauBlock: no coordinates.
        parcel('D', kParcel2).put(31, "Flurkarte 3").put(59, "BB-8"),
        // Parcel records of Dateikennung 3 that only files without sheets import.
        parcel('X').put(33, "999999").put(39, "-").put(40, "000001").put(47, "0001"),
    };
}

} // namespace

TEST_F(AlbImport, SheetFileFillsTheRegisterTables) {
    std::string file = writeFile("sheet.alb", sheetFile());
    // The file holds several faulty records, yet the expected status is #0: they are reported in
    // the output and the import goes on. The output is taken once here, and the checks for
    // messages further down all search this same text.
    EXPECT_EQ(run("ALBimport " + file + " ODBC/Register"), "#0");
    std::string out = takeOutput();
    // The sheet with its later updates; the addition numbered 1, 3 is reported and joined all the same, and an
    // update keeps its braces (only inserted values are German characters).
    EXPECT_EQ(rows("SELECT Bezirk, Blatt, Pruefzeichen, AktualitaetsNr, Zusatz_Eigentuemer, Bestandsflaeche "
                   "FROM Grundbuecher"),
              "123456|000042|7|0007|in Erbengemeinschaft {A};zu gleichen Teilen|1234");
    EXPECT_NE(out.find("Fortsetzungsnummer"), std::string::npos) << out;
    // Names in code page 850 and in the German ISO 646 characters; the apostrophe is a blank.
    EXPECT_EQ(rows("SELECT Name1, Name2, Name3, EName FROM g_Namen ORDER BY lfd_Nr_Name"),
              "Müller, Jörg|Dorfstraße 1|| \nO Brien, Anna||| ");
    EXPECT_EQ(rows("SELECT e.NamensNr, e.Eigentuemerart, e.Anteilsverhaeltnis, n.Name1 FROM g_Eigentuemer e, "
                   "g_Namen n WHERE e.lfd_Nr_Name = n.lfd_Nr_Name ORDER BY e.NamensNr"),
              "0001            |01|1/2             |Müller, Jörg\n0002            |01| |O Brien, Anna");
    // A line of a kind not 0 to 4 is reported.
    EXPECT_NE(out.find("falsche Zeilenart"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT BVNR, Buchungsart, Anteil, AuftPlanNr, Sondereigentum FROM g_Grundstuecke"),
              "0001|1|1/3|PLAN-7|Wohnung Nr. 3;mit Keller");
    // Both 6 records carry the same sheet and BVNR; only FlurstKennz tells the rows apart, which
    // is why it belongs to the key of g_Buchungen.
    EXPECT_EQ(rows("SELECT FlurstKennz FROM g_Buchungen ORDER BY FlurstKennz"), kParcel + "\n" + kParcel2);
    // Hints of the booking and of the F record (codes after commas).
    EXPECT_EQ(rows("SELECT HinwZFlst FROM f_Hinweise ORDER BY HinwZFlst"), "01\n02\n03\nAB\nCD");
    // The first parcel shows the conversions: 03 becomes AktuNr 3, 0042 becomes Forstamt 42, and
    // the blanks around BB-7 are gone. The second one ends after BauBlock, so its coordinates and
    // offices are stored as 0 and its missing Status as a blank.
    EXPECT_EQ(rows("SELECT FlurstKennz, GemkgSchl, FlurNr, FlstNummer, FlstFolge, ALKObjName, Status, Flaeche, "
                   "AktuNr, Karte, BauBlock, KoorRW, KoorHW, Forstamt, Finanzamt FROM Flurstuecke ORDER BY FlurstKennz"),
              kParcel + "|051234|003|00123/005|00|FS0512340030012300500|1|512|3|Flurkarte 3   |BB-7|34567891|56789012|42|2301\n" +
                  kParcel2 + "|051234|003|00124/000|00|FS0512340030012400000| |100|0|Flurkarte 3   |BB-8|0|0|0|0");
    // The house number joins two fields of the G record: 0012 loses its zeros and the letter a
    // follows, giving 12a.
    EXPECT_EQ(rows("SELECT Gemeinde, Strasse, HausNr FROM f_Adressen"), "51234000|01234|12a");
    // The two H records become one row under the number of the first. One blank joins them,
    // although the second text starts with two.
    EXPECT_EQ(rows("SELECT lfdNr, Lagebezeichnung FROM f_Lage"), "01|Hauptstraße 12 Hinterhaus");
    EXPECT_EQ(rows("SELECT Nutzungsart, Flaeche FROM f_Nutzungen"), "120|512");
    EXPECT_EQ(rows("SELECT TabKenn, Klass, Flaeche, Angaben FROM f_Klassifizierungen"), "32|L  |300|L 5 V; ;45;48");
    EXPECT_NE(out.find("unbekannte Satzart"), std::string::npos) << out;
    // The X record of a file with sheets is ignored.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Grundbuecher WHERE Bezirk = '999999'"), "0");
    // Catalogues: segments joined, the short name of layout 30, a group without one.
    EXPECT_EQ(rows("SELECT GemkgSchl, Gemeinde, GemkgName FROM v_Gemarkungen"), "051234|51234000|Münchhausen");
    EXPECT_EQ(rows("SELECT Amtsgericht, GB_Bezirksname FROM v_GBBez"), "A123|Münchhausen");
    EXPECT_EQ(rows("SELECT StrassenName FROM v_Strassen"), "Hauptstraße");
    // The first record brings segments 1 to 3 and the second goes on with segment 4; all four are
    // joined with semicolons.
    EXPECT_EQ(rows("SELECT Name FROM v_Amtsgerichte"), "Amtsgericht;Musterstadt;Abteilung;Grundbuchamt");
    EXPECT_EQ(rows("SELECT Bezeichnung FROM v_EigentuemerArten"), "Alleineigentum");
    EXPECT_EQ(rows("SELECT Nutzungsart, Bez1, Kurz1, Bez2 FROM v_Nutzungsarten ORDER BY Nutzungsart"),
              "120|Wohnbaufläche;mit;Garten;und Hof|WBF|<N>\n130|Gewerbe|<N>|<N>");
    // The line numbers 1, 3 of the 9 D group are reported.
    EXPECT_NE(out.find("Zeilennummer"), std::string::npos) << out;
}

TEST_F(AlbImport, ImportingAgainKeepsOneOwnerAndSkipsCatalogueRowsQuietly) {
    std::string file = writeFile("sheet.alb", sheetFile());
    ASSERT_EQ(run("ALBimport " + file + " ODBC/Register"), "#0");
    takeOutput();
    EXPECT_EQ(run("ALBimport " + file + " ODBC/Register"), "#0");
    std::string out = takeOutput();
    // Neither g_Namen nor g_Eigentuemer has a key that would refuse a repeated owner, so the
    // unchanged counts come from the import itself and not from the database.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM g_Namen"), "2");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM g_Eigentuemer"), "2");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM v_Gemarkungen"), "1");
    // A parcel that exists is reported, catalogue rows are not; what the second run adds is kept.
    EXPECT_NE(out.find("Fehler beim Update: INSERT INTO Flurstuecke"), std::string::npos) << out;
    EXPECT_EQ(out.find("INSERT INTO v_"), std::string::npos) << out;
    // f_Lage has no key: the one row of the file is stored by each run. This also shows that the
    // refused parcel row did not undo the rest of the second import.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM f_Lage"), "2");
}

// Without sheet records the X record supplies sheet and booking (654321, 000007, BVNR 0003,
// Pruefzeichen 5, Buchungsart 2). In the Z records column 57 separates owners (1) from additions
// (2). For an owner, column 77 tells the head (0) from a name line (1), so the two owner records
// give one row in g_Eigentuemer with its name in g_Namen.
TEST_F(AlbImport, ParcelFileWithoutSheetsBooksFromItsXAndZRecords) {
    std::vector<std::string> lines = {
        parcel('B', kParcel, '4').put(84, "000000512"),
        parcel('D', kParcel, '4').put(72, "34567891").put(81, "56789012"),
        parcel('X', kParcel, '4').put(33, "654321").put(39, "-").put(40, "000007").put(47, "0003").put(55, "5").put(56, "2"),
        parcel('Z', kParcel, '4').put(33, "654321").put(39, "-").put(40, "000007").put(47, "0003").put(55, "5")
            .put(56, "2").put(57, "1").put(58, "0001").put(77, "0").put(79, "02").put(82, "1/1").put(99, "0009"),
        parcel('Z', kParcel, '4').put(33, "654321").put(39, "-").put(40, "000007").put(57, "1").put(58, "0001")
            .put(77, "1").put(78, "Gemeinde Musterdorf"),
        parcel('Z', kParcel, '4').put(33, "654321").put(39, "-").put(40, "000007").put(57, "2").put(61, "01")
            .put(64, "Treuhand"),
        parcel('Z', kParcel, '4').put(33, "654321").put(39, "-").put(40, "000007").put(57, "2").put(61, "02")
            .put(64, "bis 2030"),
    };
    std::string file = writeFile("parcels.alb", lines);
    EXPECT_EQ(run("ALBimport " + file + " ODBC/Register"), "#0") << takeOutput();
    EXPECT_EQ(rows("SELECT Bezirk, Blatt, Pruefzeichen, AktualitaetsNr, Zusatz_Eigentuemer FROM Grundbuecher"),
              "654321|000007|5| |Treuhand;bis 2030");
    EXPECT_EQ(rows("SELECT BVNR, Buchungsart FROM g_Grundstuecke"), "0003|2");
    EXPECT_EQ(rows("SELECT Bezirk, Blatt, BVNR, FlurstKennz FROM g_Buchungen"), "654321|000007|0003|" + kParcel);
    EXPECT_EQ(rows("SELECT e.Bezirk, e.NamensNr, e.Eigentuemerart, e.Anteilsverhaeltnis, n.Name1 FROM g_Eigentuemer e, "
                   "g_Namen n WHERE e.lfd_Nr_Name = n.lfd_Nr_Name"),
              "654321|0001            |02|1/1|Gemeinde Musterdorf");
    // One line of Dateikennung 2 anywhere in the file: the X and Z records are ignored.
    createTables();
    // Appended at the very end, after the X and Z records. Ignoring those is only possible if the
    // whole file has been looked through before rows are written. The tables were emptied just
    // before, so rows of the first run cannot blur the result.
    lines.push_back(sheet('4').put(31, "000000001"));
    file = writeFile("parcels2.alb", lines);
    EXPECT_EQ(run("ALBimport " + file + " ODBC/Register"), "#0") << takeOutput();
    // The added record only brings an area for a sheet that no other record creates, so it makes
    // no row of its own.
    EXPECT_EQ(rows("SELECT Bezirk FROM Grundbuecher"), "");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM g_Eigentuemer"), "0");
    // The B and D records do not depend on sheets; their parcel is imported in both cases.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Flurstuecke"), "1");
}

TEST_F(AlbImport, BadInputWritesNothing) {
    std::vector<std::string> lines = sheetFile();
    // Written before the broken line goes in: the cases below need a file that is itself in order,
    // so that only the connection or the tables can be the reason for the failure.
    std::string good = writeFile("good.alb", lines);
    // A line of an unknown group stops the import before any row, and shows the line.
    lines.insert(lines.begin() + 12, "6 kein ALB-Satz");
    // The bad line stands at index 12, between the two owners. Catalogue records come before it,
    // so an import that wrote while still checking would leave a row in v_Gemarkungen, which is
    // counted below.
    std::string broken = writeFile("broken.alb", lines);
    EXPECT_EQ(run("ALBimport " + broken + " ODBC/Register"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("6 kein ALB-Satz"), std::string::npos) << out;
    EXPECT_NE(out.find("keine ALB-Datei"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM v_Gemarkungen"), "0");
    // An empty line is no record either.
    EXPECT_EQ(run("ALBimport " + writeFile("empty-line.alb", {sheetFile()[1], ""}) + " ODBC/Register"), "#1");
    // The connection.
    struct Case {
        std::string line;
        const char* text;
    } cases[] = {
        {"ALBimport " + good, "Die Verbindung fehlt"},
        {"ALBimport " + good + " ODBC/", "ist leer"},
        {"ALBimport " + good + " ODBC/Nirgends", "Nirgends ist nicht geöffnet"},
        {"ALBimport " + testdb::backend().dir + "/missing.alb ODBC/Register", "missing.alb kann nicht geöffnet"},
    };
    // Each command has a single defect: no connection parameter, an empty name, an alias that is
    // not open, and a missing file on a good connection. The text expected in the output shows
    // which one was found.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), "#1") << c.line;
        out = takeOutput();
        EXPECT_NE(out.find(c.text), std::string::npos) << c.line << "\n" << out;
    }
    // A transaction the connection holds already (SQLite refuses a second one).
    if (!testdb::backend().postgres) {
        // Opened on the very connection the import uses. PostgreSQL answers a second BEGIN only
        // with a warning, so the refusal can be provoked on SQLite alone.
        exec("BEGIN");
        EXPECT_EQ(run("ALBimport " + good + " ODBC/Register"), "#1");
        out = takeOutput();
        EXPECT_NE(out.find("keine Transaktion beginnen"), std::string::npos) << out;
        // Needed for what follows: with the transaction still open, the next imports on this
        // shared connection would fail for this reason instead of their own.
        exec("ROLLBACK");
    }
    // A table the file needs is missing: nothing is written, not even to the tables that exist.
    createTables("f_Lage");
    EXPECT_EQ(run("ALBimport " + good + " ODBC/Register"), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("Tabelle f_Lage fehlt"), std::string::npos) << out;
    // v_Gemarkungen and Flurstuecke exist and the file has rows for both. The zero counts show
    // that a missing table is noticed before the first row stays.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM v_Gemarkungen"), "0");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Flurstuecke"), "0");
    // A column is missing.
    exec("CREATE TABLE f_Lage (FlurstKennz VARCHAR(30), Lagebezeichnung VARCHAR(99))");
    EXPECT_EQ(run("ALBimport " + good + " ODBC/Register"), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("Spalte lfdNr der Tabelle f_Lage fehlt"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Grundbuecher"), "0");
}

TEST_F(AlbImport, ReadAlbReportsTheFieldsOfEveryParcelGroup) {
    struct Case {
        // Ten characters with their zeros: five digits, a slash, three digits and a dot. The zeros
        // in front are dropped, and a second part of 000 vanishes with its slash, so 00123/000.
        // gives 123 but 00007/100. gives 7/100.
        const char* number; // columns 13-22
        const char* whole;
    } cases[] = {
        {"00123/005.", "123/5"}, {"00123/000.", "123"}, {"00123/012.", "123/12"}, {"12345/005.", "12345/5"},
        {"00007/100.", "7/100"},
    };
    std::vector<std::string> lines = {Rec().put(1, "3").put(27, "A")};
    std::string expected;
    // Each parcel is a B record with the D and G records after it, and gives one output line. The
    // last digit of a coordinate counts tenths, so 34567891 becomes 3456789.1. Of the two G
    // records the later one wins: " 88:y" gives 88, without the blank and the part from the colon
    // on. The unknown field name at the end of the command gives an empty value.
    for (const auto& c : cases) {
        lines.push_back(Rec().put(1, "05").put(3, "12345").put(13, c.number).put(27, "B"));
        lines.push_back(Rec().put(1, "3").put(27, "D").put(72, "34567891").put(81, "56789012"));
        lines.push_back(Rec().put(1, "3").put(27, "G").put(31, "05123400").put(40, "  77:x").put(49, "0012"));
        lines.push_back(Rec().put(1, "3").put(27, "G").put(31, "05999900").put(40, " 88:y").put(49, "0003"));
        expected += std::string("\"05\" \"12345\" \"") + c.whole + "\" \"" + c.whole + "\" \"3456789.1\" " +
                    "\"5678901.2\" \"05999900\" \"88\" \"3\" \"\"\n";
    }
    std::string file = writeFile("read.alb", lines);
    EXPECT_EQ(run("ReadALB " + file + " Land Gemarkung FL_Ganz FL_Ganz X Y GemSchl StrSchl HausNr Unbekannt"), expected);
    // Numerator and denominator.
    EXPECT_EQ(run("ReadALB " + file + " fl_zae FL_Nen").substr(0, 13), "\"123\" \"5\"\n\"12");
    EXPECT_EQ(run("ReadALB"), "#1");
    EXPECT_EQ(run("ReadALB " + testdb::backend().dir + "/none.alb Land"), "#0");
    // The file holds only the A record. With no B record there is no parcel, so the answer is
    // empty, whereas a file that cannot be found gives #0.
    EXPECT_EQ(run("ReadALB " + writeFile("nob.alb", {lines[0]}) + " Land"), "");
}

TEST_F(AlbImport, ReadAlbKeyListsTheKeyCatalogues) {
    // The first 15 bytes are a head: a D09 record on the first line is not seen.
    std::string head = Rec().put(1, "9").put(2, "111").put(27, "D09").put(30, "Erster");
    // Key and text end at the first blank for D09: "222 x" gives 222 and "Zweiter Eintrag" gives
    // Zweiter. The entry with X in column 60 is not listed. For E09 columns 60 and 61 hold the
    // length of the text: 11 cuts it after "Grün und Mä", counted in characters and not in UTF-8
    // bytes, and the entry with 0 is left out.
    std::vector<std::string> lines = {
        head,
        Rec().put(1, "9").put(2, "222 x").put(27, "D09").put(30, "Zweiter Eintrag"),
        Rec().put(1, "9").put(2, "333").put(27, "D09").put(30, "Lang").put(60, "X"),
        Rec().put(1, "9").put(2, "444").put(14, "Wort zwei").put(27, "E09").put(30, "Gr\x81n und M\x84rz ~").put(60, "11"),
        Rec().put(1, "9").put(2, "555").put(14, "Null").put(27, "E09").put(30, "nichts").put(60, "0"),
    };
    std::string file = writeFile("keys.alb", lines);
    EXPECT_EQ(run("ReadALBkey " + file + " d09"), "\"222\" \"Zweiter\"\n");
    EXPECT_EQ(run("ReadALBkey " + file + " E09"), "\"444\" \"Wort\" \"Grün und Mä\"\n");
    EXPECT_EQ(run("ReadALBkey " + file + " F09"), "#0");
    EXPECT_EQ(run("ReadALBkey"), "#1");
}

TEST_F(AlbImport, AnImportTheDatabaseRefusesAtTheEndLeavesNothing) {
    if (!testdb::backend().postgres) GTEST_SKIP() << "needs a constraint checked at commit (PostgreSQL)";
    // A uniqueness checked only at commit: the file books the same parcel twice.
    exec("DROP TABLE Flurstuecke");
    // The deferred constraint lets the second row of the same parcel in and fails only at the
    // commit, when all other rows are already inserted. A plain primary key would refuse the
    // INSERT at once, which the import merely reports. The columns match the regular table,
    // because the import stops when one it needs is missing.
    exec("CREATE TABLE Flurstuecke (FlurstKennz VARCHAR(30), GemkgSchl VARCHAR(9), FlurNr VARCHAR(9), FlstNummer "
         "VARCHAR(9), FlstFolge VARCHAR(9), ALKObjName VARCHAR(30), Pruefzeichen VARCHAR(9), Status VARCHAR(9), "
         "Entsteh VARCHAR(20), LetzFF VARCHAR(20), Flaeche INTEGER, AktuNr INTEGER, Karte VARCHAR(20), BauBlock "
         "VARCHAR(20), KoorRW INTEGER, KoorHW INTEGER, Forstamt INTEGER, Finanzamt INTEGER, Erbbau VARCHAR(9), "
         "CONSTRAINT once UNIQUE (FlurstKennz) DEFERRABLE INITIALLY DEFERRED)");
    std::vector<std::string> lines = sheetFile();
    lines.push_back(parcel('B').put(84, "000000001"));
    // The B record alone writes nothing; its row is stored when the D record completes it. Without
    // this line there would be no second row and the commit would succeed.
    lines.push_back(parcel('D'));
    std::string file = writeFile("twice.alb", lines);
    EXPECT_EQ(run("ALBimport " + file + " ODBC/Register"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("kann nicht abgeschlossen werden"), std::string::npos) << out;
    // One table from each part of the file: parcels, sheets, owners, catalogues and locations. All
    // must be empty, since the rows belong to one transaction.
    for (const char* t : {"Flurstuecke", "Grundbuecher", "g_Namen", "v_Gemarkungen", "f_Lage"})
        EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM ") + t), "0") << t;
    // The connection is usable afterwards.
    EXPECT_EQ(run("ALBimport " + writeFile("good.alb", sheetFile()) + " ODBC/Register"), "#0") << takeOutput();
    // The deferred table is still in place; the regular file has each parcel once and passes the
    // same constraint.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Flurstuecke"), "2");
}

TEST_F(AlbImport, ADRecordCompletesOnlyTheParcelOfTheBBeforeIt) {
    std::vector<std::string> lines = {
        parcel('B').put(84, "000000512"),
        // A later B discards the unfinished row of the first parcel.
        parcel('B', kParcel2).put(84, "000000100"),
        parcel('D', kParcel2).put(72, "34567891").put(81, "56789012"),
        // The same parcel again: its row is written already.
        parcel('D', kParcel2).put(72, "11111111").put(81, "22222222"),
        // A D of another parcel than the B before it.
        parcel('D').put(72, "34567891").put(81, "56789012"),
    };
    EXPECT_EQ(run("ALBimport " + writeFile("d.alb", lines) + " ODBC/Register"), "#0");
    std::string out = takeOutput();
    EXPECT_EQ(rows("SELECT FlurstKennz, Flaeche, KoorRW FROM Flurstuecke"), kParcel2 + "|100|34567891");
    EXPECT_NE(out.find("d.alb, Zeile 5: der Satz D"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zeile 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("Fehler beim Update"), std::string::npos) << out;
}
