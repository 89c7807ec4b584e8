// The ALKIS-ALB commands through a session: ALKIS objects of the work file (attributes as information
// elements, a line and a text), control files in PLM$PARAMETER written here, register tables on SQLite and on
// PostgreSQL (see testdb.h).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

// The directory must already exist. Binary mode keeps each \n as it stands, and an existing file
// is replaced rather than extended.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Ties the short names used in kDefinition to the attribute names stored at the objects: FSK is
// read from flurstueckskennzeichen, and $ATTSEG, passed as OART, from _SG. FDV stands for fdv,
// while the objects of AlkisImport carry the numbered fdv1 and fdv2.
const char* kNames =
    "ATR_PAR * $ATTSEG _SG\n"
    "ATR_PAR * FID FID\n"
    "ATR_PAR * FSK flurstueckskennzeichen\n"
    "ATR_PAR * FLAECHE amtlicheFlaeche\n"
    "ATR_PAR * GEMARKUNG gemarkung\n"
    "ATR_PAR * LAGE lage\n"
    "ATR_PAR * HNR hausnummer\n"
    "ATR_PAR * IDS kennungen\n"
    "ATR_PAR * FDV fdv\n";

// Two blocks fill the same t_flst row: AX_Flurstueck creates it under $KEY, then AX_Flurstueck2
// finds it again by $SEARCH and adds Gemeindename and Kanal. The number after $NPARAMS has to
// match the numbered lines of its block, here 11 and 3, so a new column means raising it too.
// Keywords are written in mixed case on purpose of the lookup: "klasse" and "$nparams" work like
// their capitals.
const char* kDefinition =
    "KLASSE $NPARAMS 1\n"
    "klasse 1 AX_Flurstueck\n"
    "OBJKOO DKY 10\n"
    "AX_Flurstueck $nparams 11\n"
    "AX_Flurstueck 1 t_flst FlurstKennz FSK $KEY\n"
    "AX_Flurstueck 2 t_flst Flaeche FLAECHE $ZAHL\n"
    "AX_Flurstueck 3 t_flst Gemarkung GEMARKUNG $STELLEN 5\n"
    "AX_Flurstueck 4 t_flst Quelle ALKIS $DEFAULT\n"
    "AX_Flurstueck 5 t_flst KoorRW x $OKOX\n"
    "AX_Flurstueck 6 t_flst KoorHW x $OKOY\n"
    "AX_Flurstueck 7 t_lage x x $CHECKATTR LAGE\n"
    "AX_Flurstueck 8 t_lage FlurstKennz FSK\n"
    "AX_Flurstueck 9 t_lage Lagebezeichnung \"LAGE HNR\" $OPTIONAL\n"
    "AX_Flurstueck 10 t_lage Kennung IDS $ID\n"
    "AX_Flurstueck 11 t_lage lfdNr 0 $DEFAULT $IDX\n"
    "AX_Flurstueck2 $NPARAMS 3\n"
    "AX_Flurstueck2 1 t_flst FlurstKennz FSK $SEARCH\n"
    "AX_Flurstueck2 2 t_flst Gemeindename x \"SELECT GemeindeName FROM t_gem WHERE Gemarkung = ?\" $SELECT GEMARKUNG\n"
    "AX_Flurstueck2 3 t_flst Kanal FDV $FACHDATENVERBINDUNG Kanal\n"
    "FachdatenverbindungKanal NW urn:kanal:* HALTUNG\n";

// Read by ALKIS_ALB_Koord. The $SEARCH column picks the existing t_box row by the object's blatt,
// and the other four take the corners of the object's extent.
const char* kBoxes =
    "KLASSE $NPARAMS 1\n"
    "KLASSE 1 AX_Flurstueck\n"
    "AX_Flurstueck $NPARAMS 5\n"
    "AX_Flurstueck 1 t_box Blatt blatt $SEARCH\n"
    "AX_Flurstueck 2 t_box Links x $XMIN\n"
    "AX_Flurstueck 3 t_box Unten x $YMIN\n"
    "AX_Flurstueck 4 t_box Rechts x $XMAX\n"
    "AX_Flurstueck 5 t_box Oben x $YMAX\n";

// Connection, parameter directory and plan are shared by all tests of this fixture and of
// AlkisImport; only the objects belong to a single test. A test therefore has to leave the plan
// empty and PLM$PARAMETER pointing at param_.
class Alkis : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // GoogleTest calls this once per suite, so it runs again for AlkisImport. plan_ is one
        // static for both, and finding it set keeps the connection and the plan from being made
        // twice.
        if (plan_) return;
        // The tests look for the German message texts.
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Register" + user), "#0") << takeOutput();
        param_ = testdb::backend().dir + "/parameter";
        // The directory has to exist before the control files are written into it, and
        // PLM$PARAMETER has to name it before any command looks for them.
        ASSERT_EQ(system(("mkdir -p " + param_).c_str()), 0);
        writeFile(param_ + "/TAVEX_ALKIS.LOG", kNames);
        writeFile(param_ + "/ALKIS_ALB.LOG", kDefinition);
        writeFile(param_ + "/ALKIS_ALBKoord.LOG", kBoxes);
        ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + param_), "#0");
        DBSegment* seg = DBaddSegment(testdb::ctx(), 1);
        plan_ = DBaddPlan(seg, "Flur3", 1, 0, 0, 1000, 1000, 1000, testdb::backend().dir.c_str(), 1, 0, 0, 3, "DBB",
                          0.001);
        ASSERT_NE(plan_, nullptr);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan_, 1);
        takeOutput();
    }

    // Looked up by the alias that SQLconnect was given, the same name the commands receive as
    // ODBC/Register.
    ExtdbConnection* db() { return EXTDBgetConnection("Register"); }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // statement.
    void exec(const std::string& statement) {
        ASSERT_EQ(EXTDBexternDbExec(testdb::pipes(), db(), statement.c_str()), 0) << statement << takeOutput();
    }
    void table(const char* name, const std::string& columns) {
        // The result is ignored because the table need not exist yet. Dropping first gives each
        // test an empty table, whatever an earlier one left behind.
        EXTDBexternDbExec(nullptr, db(), (std::string("DROP TABLE ") + name).c_str());
        exec(std::string("CREATE TABLE ") + name + " (" + columns + ")");
    }
    // Columns are joined by "|" and rows by a newline with none at the end; NULL shows as <N>.
    // Comparing several rows needs an ORDER BY, since SQL promises no order without one.
    std::string rows(const std::string& q) { return testdb::table(db(), q.c_str()); }
    // The values are bound to the question marks in order, and a nullptr stores NULL. Binding also
    // spares quoting values such as names with special letters.
    void insert(const char* statement, std::vector<const char*> params) {
        char*** r = nullptr;
        int nr = 0, nc = 0;
        ASSERT_EQ(EXTDBexternQueryString(testdb::pipes(), db(), statement, params.data(),
                                         static_cast<int>(params.size()), &r, &nr, &nc),
                  0)
            << takeOutput();
        EXTDBfreeResults(r, nr, nc);
    }

    // An object of the plan with attributes, a line of two points (drawing key 10 or 11) and a text.
    DBObject* object(const std::vector<std::pair<const char*, std::string>>& attributes, double x, double y,
                     int lineKey = 10) {
        const int16_t key = 1;
        DBObject* o = DBaddObject(plan_, &key, 1);
        // The length passed includes the terminating zero.
        for (const auto& [name, value] : attributes)
            DBaddInfo(o, name, value.c_str(), static_cast<int>(value.size() + 1), 1);
        DBString* s = DBaddString(o, 2, lineKey, 0);
        // The line spans the object's whole extent, because the text at +50/+50 lies inside it.
        // With x = 100 and y = 200 the box is 100, 200 to 300, 400 and the text stands at 150,
        // 250; expected coordinates show by these numbers whether line or text was used.
        const double a[3] = {x, y, 0}, b[3] = {x + 200, y + 200, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 2);
        DBaddPointExisting(s, b, 1, 0, 0, 2);
        DBaddText(o, 20, x + 50, y + 50, 0, 0, 0, 0, 1, 2, 0, "Nr", nullptr, 0, 0);
        // Kept in order of creation, so a test can reach the first object as objects_[0].
        objects_.push_back(o);
        return o;
    }
    // The commands work on the selection. Call this after the last object() of a test, as objects
    // added later are not selected.
    void selectAll() {
        DBdeselectAll(testdb::ctx());
        DBselectObjectsByObjectlist(testdb::ctx(), 1, objects_.data(), static_cast<int>(objects_.size()));
    }
    void TearDown() override {
        // The plan outlives the test, so its objects must go here, or they would pile up in it for
        // the following tests.
        for (DBObject* o : objects_)
            DBdeleteObject(o);
        objects_.clear();
    }

    static inline std::string param_;
    static inline DBPlan* plan_ = nullptr;
    std::vector<DBObject*> objects_;
};

// Gives each import test fresh tables and four selected objects: a complete parcel, one with gaps,
// one without location, and a building.
class AlkisImport : public Alkis {
  protected:
    void SetUp() override {
        // No column is declared unique, so the database itself would accept a parcel twice; only
        // the $KEY handling of the import prevents it. Flaeche is an INTEGER, which is why 512.7
        // is expected back as 512.
        table("t_flst", "FlurstKennz VARCHAR(30), Flaeche INTEGER, Gemarkung VARCHAR(30), Quelle VARCHAR(20), "
                        "KoorRW VARCHAR(20), KoorHW VARCHAR(20), Gemeindename VARCHAR(40), Kanal VARCHAR(20)");
        table("t_lage", "FlurstKennz VARCHAR(30), Lagebezeichnung VARCHAR(60), Kennung VARCHAR(10), lfdNr VARCHAR(4)");
        table("t_gem", "Gemarkung VARCHAR(30), GemeindeName VARCHAR(40)");
        // Holds the full name although t_flst stores only the first five characters, "Münch": the
        // lookup has to use the uncut attribute to find Musterstadt.
        insert("INSERT INTO t_gem VALUES (?, ?)", {"Münchhausen", "Musterstadt"});
        // The double blank in kennungen must not yield an empty fourth identifier. Of the two
        // connections only fdv2 matches urn:kanal:*, and its HALTUNG value is expected as K-77,
        // without the leading blank and the closing bracket.
        object({{"_SG", "AX_Flurstueck"}, {"FID", "DENW12AB00000001"}, {"flurstueckskennzeichen", "051234003001230050"},
                {"amtlicheFlaeche", "512.7"}, {"gemarkung", "Münchhausen"}, {"lage", "Hauptstraße"},
                {"hausnummer", "12"}, {"kennungen", "A1 B2  C3"}, {"fdv1", "urn:andere:1,HALTUNG=X]"},
                {"fdv2", "urn:kanal:7, HALTUNG= K-77]"}, {"neu", "1"}},
               100, 200);
        // The kind in other letter case, a name with apostrophes, no house number; no line of the key.
        object({{"_SG", "ax_flurstueck"}, {"FID", "DEBY12AB00000002"}, {"flurstueckskennzeichen", "051234003001240000"},
                {"amtlicheFlaeche", "100"}, {"gemarkung", "Nirgendwo"}, {"lage", "Zum 'Alten' Hof"},
                {"kennungen", "Z9"}, {"neu", "1"}},
               500, 600, 11);
        // No location: the check stops the object after its parcel row.
        object({{"_SG", "AX_Flurstueck"}, {"FID", "DEBY12AB00000003"}, {"flurstueckskennzeichen", "051234003001250000"},
                {"amtlicheFlaeche", "7"}, {"gemarkung", "Münchhausen"}},
               0, 0);
        // AX_Gebaeude has no block in the definition, so this object must add no row: t_flst is
        // expected to hold three, not four.
        object({{"_SG", "AX_Gebaeude"}, {"FID", "DENW12AB00000009"}}, 10, 10);
        selectAll();
        // Drops what the set-up printed, so that the tests see only the output of their own
        // command.
        takeOutput();
    }
};

} // namespace

TEST_F(AlkisImport, WritesTheRowsTheDefinitionPrescribes) {
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID"), "#0");
    std::string out = takeOutput();
    // The second parcel has no line of key 10, so its coordinates come from the text: 500 + 50 and
    // 600 + 50. The third one fails $CHECKATTR yet still gets Musterstadt, because the check ends
    // only the first block and AX_Flurstueck2 runs afterwards.
    EXPECT_EQ(rows("SELECT FlurstKennz, Flaeche, Gemarkung, Quelle, KoorRW, KoorHW, Gemeindename, Kanal FROM t_flst "
                   "ORDER BY FlurstKennz"),
              "051234003001230050|512|Münch|ALKIS|100.000000|200.000000|Musterstadt|K-77\n"
              "051234003001240000|100|Nirge|ALKIS|550.000000|650.000000|<N>|<N>\n"
              "051234003001250000|7|Münch|ALKIS|0.000000|0.000000|Musterstadt|<N>");
    // One location row per identifier, numbered; apostrophes become blanks; a missing optional attribute
    // leaves only the first.
    EXPECT_EQ(rows("SELECT FlurstKennz, Lagebezeichnung, Kennung, lfdNr FROM t_lage ORDER BY FlurstKennz, lfdNr"),
              "051234003001230050|Hauptstraße12|A1|1\n051234003001230050|Hauptstraße12|B2|2\n"
              "051234003001230050|Hauptstraße12|C3|3\n051234003001240000|Zum  Alten  Hof|Z9|1");
    // The lookup that finds nothing is reported and ends the object's rows.
    EXPECT_NE(out.find("Fehler in MDB-Retrieval SELECT GemeindeName"), std::string::npos) << out;
    // HNR belongs to an $OPTIONAL column, so its absence must pass without a message.
    EXPECT_EQ(out.find("Attribut HNR (hausnummer) fehlt"), std::string::npos) << out;
    EXPECT_NE(out.find("Fachdatenverbindungen werden nicht importiert"), std::string::npos) << out;
    // The key columns keep a second run from adding rows, even with other values.
    exec("UPDATE t_flst SET Flaeche = 1");
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID"), "#0");
    // All areas were set to 1, so a sum of 3 over 3 rows shows that the second run neither added
    // rows nor wrote the old areas back.
    EXPECT_EQ(rows("SELECT COUNT(*), SUM(Flaeche) FROM t_flst"), "3|3");
}

TEST_F(AlkisImport, FlagAttributeGoesWithTheWrittenObjects) {
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID FLAGATTR/neu"), "#0");
    // The third object carries no flag and is passed over.
    EXPECT_EQ(rows("SELECT FlurstKennz FROM t_flst ORDER BY FlurstKennz"), "051234003001230050\n051234003001240000");
    // The flag is removed once the object is written, which marks it as done for later runs.
    EXPECT_EQ(DBinfoElementOfObjectByName(objects_[0], "neu"), nullptr);
    EXPECT_EQ(DBinfoElementOfObjectByName(objects_[1], "neu"), nullptr);
    // With the rows still there, the key columns alone would keep the second run from adding any.
    // Emptying the table leaves the missing flag as the only reason for the count of 0.
    exec("DELETE FROM t_flst");
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID FLAGATTR/neu"), "#0");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_flst"), "0");
}

TEST_F(AlkisImport, BadSetUpWritesNothing) {
    // An empty text asks for no particular message: find("") succeeds at position 0 on any output,
    // so only the result counts.
    struct Case {
        std::string line;
        const char* text;
        const char* result;
    } cases[] = {
        {"ALKIS_ALBimport OART/$ATTSEG OID/FID", "Die Verbindung fehlt", "#1"},
        {"ALKIS_ALBimport ODBC/Keine OART/$ATTSEG OID/FID", "Keine ist nicht geöffnet", "#1"},
        {"ALKIS_ALBimport ODBC/Register OID/FID", "", "#1"},
        {"ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID LOGFILE2/Fehlt", "Fehlt.LOG", "#1"},
        {"ALKIS_ALB_Koord ODBC/Register LOGFILE/Fehlt", "Fehlt.LOG", "#1"},
        {"ALKIS_ALBimportFls ODBC/Register ALBID/kennz", "", "#1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        std::string out = takeOutput();
        EXPECT_NE(out.find(c.text), std::string::npos) << c.line << "\n" << out;
    }
    // A table of the definition that the database lacks: not even the tables that exist get rows.
    EXTDBexternDbExec(nullptr, db(), "DROP TABLE t_lage");
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Tabelle t_lage fehlt"), std::string::npos) << out;
    // Also covers the commands of the loop above, since t_flst has not been emptied since the
    // set-up.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_flst"), "0");
    // An empty "LOGFILE2" reads the default definition.
    table("t_lage", "FlurstKennz VARCHAR(30), Lagebezeichnung VARCHAR(60), Kennung VARCHAR(10), lfdNr VARCHAR(4)");
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID LOGFILE2/"), "#0") << takeOutput();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_flst"), "3");
}

TEST_F(Alkis, CoordinatesWidenTheBoxesOfExistingRows) {
    // (PostgreSQL keeps xmin and xmax as names of its own.)
    table("t_box", "Blatt VARCHAR(10), Links DOUBLE PRECISION, Unten DOUBLE PRECISION, Rechts DOUBLE PRECISION, "
                   "Oben DOUBLE PRECISION");
    // All zeros stand for a box not yet set. Taken as real values, the minimum of 0 and 50 would
    // leave Links at 0.
    exec("INSERT INTO t_box VALUES ('B1', 0, 0, 0, 0)");
    exec("INSERT INTO t_box VALUES ('B3', 10, -5, 20, 1000)");
    // ALKIS_ALB_Koord is run without OART here, and the kind is stored under oart instead of _SG.
    // The two boxes are 100, 200 to 300, 400 and 50, 250 to 250, 450, together 50, 200 to 300,
    // 450.
    object({{"oart", "AX_Flurstueck"}, {"blatt", "B1"}}, 100, 200);
    object({{"oart", "ax_flurstueck"}, {"blatt", "B1"}}, 50, 250);
    object({{"oart", "AX_Flurstueck"}, {"blatt", "B2"}}, 0, 0);
    // The object covers 0, 0 to 200, 200. Against the stored 10, -5, 20, 1000 it moves Links and
    // Rechts, while Unten and Oben already reach further and stay.
    object({{"oart", "AX_Flurstueck"}, {"blatt", "B3"}}, 0, 0);
    selectAll();
    takeOutput();
    EXPECT_EQ(run("ALKIS_ALB_Koord ODBC/Register"), "#0") << takeOutput();
    // The two parcels of B1: the smaller minimum and the larger maximum; the stored 0 was no box yet.
    EXPECT_EQ(rows("SELECT Blatt FROM t_box WHERE Links = 50 AND Unten = 200 AND Rechts = 300 AND Oben = 450"), "B1");
    // Widened only where the object reaches further.
    EXPECT_EQ(rows("SELECT Blatt FROM t_box WHERE Links = 0 AND Unten = -5 AND Rechts = 200 AND Oben = 1000"), "B3");
    // No row is made for B2.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_box"), "2");
}

TEST_F(Alkis, ParcelBookingsFollowTheReferencesOfTheBookingPlaces) {
    table("tmp_Buchungsstelle",
          "ALKIS_ID_Buchungsstelle VARCHAR(20), ALKIS_ID_An_Buchungsstelle VARCHAR(20), ALKIS_ID_Buchungsblatt VARCHAR(20)");
    table("tmp_Buchungen", "ALKIS_ID_Buchungsstelle VARCHAR(20), FlurstKennz VARCHAR(30)");
    // Each entry is a place, the place it refers to, and its sheet. From S1 the search runs
    // against the references: S2 names S1, S3 names S2. S4 names S1 too but shares sheet BL2 with
    // S2 and gets no row. S8 and S9 name each other, so the search must end on a circle and still
    // list both once.
    const char* places[][3] = {
        {"S1", nullptr, "BL1"}, {"S2", "S1", "BL2"}, {"S3", "S2", "BL3"}, {"S4", "S1", "BL2"},
        {"S5", "S1", "BL5"},    {"S6", nullptr, "BL5"}, {"S7", "S3", nullptr}, {"S8", "S9", "BL8"},
        {"S9", "S8", "BL9"},
    };
    for (const auto& p : places)
        insert("INSERT INTO tmp_Buchungsstelle VALUES (?, ?, ?)", {p[0], p[1], p[2]});
    // BL5 books a parcel directly: its places are not followed.
    exec("INSERT INTO tmp_Buchungen VALUES ('S6', 'P9')");
    object({{"kennz", "P1"}, {"bst", "S1"}}, 0, 0);
    object({{"kennz", "P2"}, {"bst", "S8"}}, 0, 0);
    object({{"kennz", "P3"}}, 0, 0);
    selectAll();
    takeOutput();
    EXPECT_EQ(run("ALKIS_ALBimportFls ODBC/Register ALBID/kennz REF/bst SHOW"), "#0");
    std::string out = takeOutput();
    // SHOW prints the progress; the count includes P3, although it has no reference to follow.
    EXPECT_NE(out.find("Import der Buchung des Flurstücks 3 von 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Attribut bst fehlt"), std::string::npos) << out;
    // S7 has no sheet: reported and not taken.
    EXPECT_NE(out.find("Fehler in MDB-Retrieval"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT FlurstKennz, ALKIS_ID_Buchungsstelle FROM tmp_Buchungen ORDER BY FlurstKennz, "
                   "ALKIS_ID_Buchungsstelle"),
              "P1|S1\nP1|S2\nP1|S3\nP2|S8\nP2|S9\nP9|S6");
}

// What the NAS converter leaves in the work file, imported: the attribute names come from the mapping table
// TAVEX_ALKIS as the TAVEX reader extended it.
TEST_F(Alkis, ImportsTheObjectsOfANasFile) {
    const ConverterDescriptor* nas = DBgetConvertProcedures(testdb::ctx(), "NAS");
    // The converter is optional in a build, so its absence skips the test instead of failing it.
    if (!nas) GTEST_SKIP() << "no NAS converter in this build";
    std::string dir = testdb::backend().dir + "/nas", parameter = dir + "/parameter";
    ASSERT_EQ(system(("mkdir -p " + parameter + " " + dir + "/temp").c_str()), 0);
    // The reader extends the mapping table, so it gets a copy in the test's own directory and the
    // shipped one stays as it is.
    std::ifstream shipped(std::string(SYSdataDirectory()) + "/parameter/TAVEX_ALKIS.log", std::ios::binary);
    std::stringstream names;
    names << shipped.rdbuf();
    writeFile(parameter + "/TAVEX_ALKIS.log", names.str());
    writeFile(parameter + "/ALKIS_ALB.LOG",
              "KLASSE $NPARAMS 1\nKLASSE 1 AX_Flurstueck\nOBJKOO DKY 1\nAX_Flurstueck $NPARAMS 4\n"
              "AX_Flurstueck 1 t_nas FlurstKennz flurstueckskennzeichen $KEY\n"
              "AX_Flurstueck 2 t_nas Flaeche amtlicheFlaeche\n"
              "AX_Flurstueck 3 t_nas KoorRW x $OKOX\n"
              "AX_Flurstueck 4 t_nas Buchung istGebucht $OPTIONAL\n");
    // Replaces the directory set for the whole fixture; the last statement of the test sets it
    // back.
    ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + parameter), "#0");
    setenv("TEMP", (dir + "/temp").c_str(), 1);
    std::string file = dir + "/bestand.xml";
    xmltest::write(file, xmltest::nasDocument(xmltest::cadastreFeatures()));
    std::vector<std::string> switches = {"Schema/AdV_6.0", "Bundesland/05", "KoordSys/ETRS89_UTM32"};
    // The pointers lead into the strings of switches, which must stay unchanged until conv_read
    // returns. The closing nullptr is not part of the count passed.
    std::vector<char*> argv;
    for (std::string& s : switches)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    DBSegment* segment = DBaddSegment(testdb::ctx(), 801);
    auto r = nas->conv_read(static_cast<int>(switches.size()), argv.data(), nas, nullptr, nullptr, 0, testdb::ctx(),
                            file.c_str(), segment, 0, 0, 0, 0);
    DBPlan* plan = reinterpret_cast<DBPlan*>(r);
    // conv_read returns either a plan address or a small number, told apart by the limit 0xFFFF.
    // The check has to come before plan is first used.
    ASSERT_GT(r, 0xFFFFu) << takeOutput();
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        objects_.push_back(o);
    selectAll();
    // Flaeche is text here, so the value arrives as written, 96.0, and is not cut to a whole
    // number as in t_flst.
    table("t_nas", "FlurstKennz VARCHAR(30), Flaeche VARCHAR(20), KoorRW VARCHAR(20), Buchung VARCHAR(40)");
    table("tmp_Buchungsstelle",
          "ALKIS_ID_Buchungsstelle VARCHAR(40), ALKIS_ID_An_Buchungsstelle VARCHAR(40), ALKIS_ID_Buchungsblatt VARCHAR(20)");
    table("tmp_Buchungen", "ALKIS_ID_Buchungsstelle VARCHAR(40), FlurstKennz VARCHAR(30)");
    takeOutput();
    EXPECT_EQ(run("ALKIS_ALBimport ODBC/Register OART/$ATTSEG OID/FID"), "#0");
    std::string out = takeOutput();
    // Expects a single booked parcel: the text is used below as the key of one booking place, and
    // two rows would be joined by a newline.
    std::string booking = rows("SELECT Buchung FROM t_nas WHERE Buchung IS NOT NULL");
    EXPECT_NE(booking.find("DENW36AL10000Bst"), std::string::npos) << booking;
    EXPECT_EQ(rows("SELECT FlurstKennz, Flaeche, KoorRW FROM t_nas ORDER BY FlurstKennz"),
              "05123400100001______|96.0|100.000000\n05123400100002______|139.27|110.000000")
        << out;
    // The parcel's booking place, from the same attributes.
    insert("INSERT INTO tmp_Buchungsstelle VALUES (?, ?, ?)", {booking.c_str(), nullptr, "BL1"});
    EXPECT_EQ(run("ALKIS_ALBimportFls ODBC/Register ALBID/flurstueckskennzeichen REF/istGebucht"), "#0");
    out = takeOutput();
    // The second parcel has no istGebucht. It is reported and skipped, which leaves one booking.
    EXPECT_NE(out.find("Attribut istGebucht fehlt"), std::string::npos) << out;
    EXPECT_EQ(rows("SELECT FlurstKennz FROM tmp_Buchungen"), "05123400100001______");
    // These objects belong to the plan and go with it. Left in the list, they would be deleted a
    // second time by TearDown.
    objects_.clear();
    DBdeletePlan(plan);
    ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + param_), "#0");
}
