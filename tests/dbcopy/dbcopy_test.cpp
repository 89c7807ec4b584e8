// db_copy and db_checkTable between the database of the run (SQLite, or the PostgreSQL test server) and a
// second SQLite file: tables made with converted types and keys, rows copied with bound values, and names and
// catalogue texts that would change a statement kept out of it.
#include <fstream>
#include <sstream>
#include <string>

#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;

namespace {

// The folder of the test driver SIMACCESS joins the plug-in folders before the session starts.
const bool g_simDriver = [] {
    const char* p = std::getenv("TERVALO_PLUGINS");
    setenv("TERVALO_PLUGINS", ((p && *p ? std::string(p) + ":" : std::string()) + DBCOPY_PLUGIN_DIR).c_str(),
           1);
    return true;
}();

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

std::string run(const std::string& line) {
    return testdb::runSigned(line);
}

std::string fileText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs statements, ignoring failures (drops of tables that are not there).
void exec(ExtdbConnection* c, std::initializer_list<const char*> statements) {
    for (const char* s : statements) {
        int status = 0;
        testdb::table(c, s, {}, &status);
    }
}

class DbCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = testdb::connect();
        ASSERT_NE(main_, nullptr) << takeOutput();
        ASSERT_EQ(EXTDBsetConnection("haupt", main_), 0);
        std::string side = "DRIVER={TestSQLite};Database=" + backend().dir + "/side.sqlite";
        std::remove((backend().dir + "/side.sqlite").c_str());
        side_ = EXTDBexternDbConnect(testdb::pipes(), "ODBC", side.c_str(), nullptr, nullptr, 0);
        ASSERT_NE(side_, nullptr) << takeOutput();
        ASSERT_EQ(EXTDBsetConnection("neben", side_), 0);
        dropAll();
        takeOutput();
    }
    // The tables of the tests, in the database of the run (the PostgreSQL server is shared with other tests).
    void dropAll() {
        exec(main_,
             {"DROP VIEW big_parcels", "DROP TABLE building", "DROP TABLE parcel", "DROP TABLE numbers",
              "DROP TABLE \"odd \"\"name\"\"\"", "DROP TABLE evil", "DROP TABLE victim", "DROP TABLE checked",
              "DROP TABLE parcel2", "DROP TABLE flags", "DROP TABLE \"Mixed\""});
    }
    void TearDown() override {
        dropAll();
        EXTDBsetConnection("haupt", nullptr);
        EXTDBsetConnection("neben", nullptr);
        EXTDBexternDbDisconnect(testdb::pipes(), side_);
        EXTDBexternDbDisconnect(testdb::pipes(), main_);
        takeOutput();
    }
    bool postgres() const { return backend().postgres; }
    // The parcel and building tables with a foreign key, an index and a view, in the database of the run.
    void makeParcels() {
        exec(main_,
             {"CREATE TABLE parcel (id INTEGER NOT NULL, flstnr VARCHAR(20) DEFAULT 'neu', area "
              "NUMERIC(10,2), "
              "note TEXT, CONSTRAINT pk_parcel PRIMARY KEY (id))",
              "CREATE INDEX parcel_nr ON parcel (flstnr DESC)",
              "CREATE TABLE building (bid INTEGER PRIMARY KEY, parcel_id INTEGER REFERENCES parcel(id) ON "
              "DELETE CASCADE, kind VARCHAR(10))",
              "CREATE VIEW big_parcels AS SELECT id, area FROM parcel WHERE area > 100"});
        const char* rows[][4] = {{"1", "12/1", "96.5", "it's a \"quoted\" note"},
                                 {"2", "12/2", "250.25", ""},
                                 {"3", "", nullptr, nullptr}};
        for (auto& r : rows) {
            int status = 0;
            testdb::table(main_, "INSERT INTO parcel (id, flstnr, area, note) VALUES (?, ?, ?, ?)",
                          {r[0], r[1], r[2], r[3]}, &status);
            ASSERT_EQ(status, 0) << takeOutput();
        }
        int status = 0;
        testdb::table(main_, "INSERT INTO building (bid, parcel_id, kind) VALUES (?, ?, ?)",
                      {"7", "2", "Haus"}, &status);
        ASSERT_EQ(status, 0) << takeOutput();
        takeOutput();
    }
    ExtdbConnection* main_ = nullptr;
    ExtdbConnection* side_ = nullptr;
};

} // namespace

TEST_F(DbCopy, CreatesTablesWithTheirKeysAndCopiesRows) {
    makeParcels();
    std::string log = backend().dir + "/copy.sql";
    std::remove(log.c_str());
    // The building first: the copy is told the tables in an order their keys do not allow.
    EXPECT_EQ(run("db_copy haupt neben parcel,building CREATE FILE/" + log), "#0") << takeOutput();
    std::string out = takeOutput();
    std::string sql =
        testdb::table(side_, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
    EXPECT_NE(sql.find("\"parcel_id\""), std::string::npos) << sql;
    EXPECT_NE(sql.find("REFERENCES parcel( \"id\") ON DELETE CASCADE"), std::string::npos) << sql;
    // A PostgreSQL source gives its key as the unique index of the key.
    if (!postgres()) {
        EXPECT_NE(sql.find("PRIMARY KEY(\"id\")"), std::string::npos) << sql;
    }
    EXPECT_NE(sql.find("\"flstnr\" VARCHAR(20) DEFAULT 'neu'"), std::string::npos) << sql;
    EXPECT_NE(sql.find("\"id\" INTEGER"), std::string::npos) << sql;
    EXPECT_NE(sql.find("NOT NULL"), std::string::npos) << sql;
    // The building references the parcel, not the other way round.
    std::size_t parcelDef = sql.find("parcel|CREATE TABLE parcel");
    ASSERT_NE(parcelDef, std::string::npos) << sql;
    EXPECT_EQ(sql.find("REFERENCES building"), std::string::npos) << sql;
    std::string indexes =
        testdb::table(side_, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                             "AND sql IS NOT NULL ORDER BY name");
    EXPECT_NE(indexes.find("parcel_nr|parcel"), std::string::npos) << indexes;
    if (postgres()) {
        EXPECT_NE(indexes.find("pk_parcel|parcel"), std::string::npos) << indexes;
    }
    std::string logged = fileText(log);
    EXPECT_NE(logged.find("CREATE TABLE parcel ("), std::string::npos) << logged;
    EXPECT_NE(logged.find("CREATE INDEX \"parcel_nr\" ON parcel (\"flstnr\" "), std::string::npos) << logged;

    EXPECT_EQ(run("db_copy haupt neben parcel,building"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT id, flstnr, area, note FROM parcel ORDER BY id"),
              "1|12/1|96.5|it's a \"quoted\" note\n2|12/2|250.25|\n3||<N>|<N>");
    EXPECT_EQ(testdb::table(side_, "SELECT bid, parcel_id, kind FROM building"), "7|2|Haus");
    out = takeOutput();
    EXPECT_NE(out.find("parcel: 3"), std::string::npos) << out;
    // The foreign key holds in the copy.
    exec(side_, {"PRAGMA foreign_keys = ON"});
    int status = 0;
    testdb::table(side_, "INSERT INTO building (bid, parcel_id, kind) VALUES (8, 99, 'x')", {}, &status);
    EXPECT_NE(status, 0);
    takeOutput();
}

TEST_F(DbCopy, CopiesBackIntoTheDatabaseOfTheRun) {
    // SQLite into the run's database: on PostgreSQL the types are converted.
    exec(side_,
         {"CREATE TABLE numbers (id INTEGER PRIMARY KEY, label VARCHAR(12) NOT NULL, amount NUMERIC(10,2), "
          "big NUMERIC(15), ratio REAL, raw BLOB, free)"});
    int status = 0;
    testdb::table(side_, "INSERT INTO numbers VALUES (1, 'eins', 1.25, 123456789012345, 0.5, NULL, 'x')", {},
                  &status);
    testdb::table(side_, "INSERT INTO numbers VALUES (2, '', NULL, NULL, NULL, NULL, NULL)", {}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(run("db_copy neben haupt numbers CREATE"), "#0") << takeOutput();
    std::string cols = testdb::table(main_, "Describe COLUMNS numbers");
    if (postgres()) {
        // INTEGER, NUMERIC(10,2), NUMERIC(15), REAL, BLOB and no type at all, as the type map gives them.
        for (const char* t : {"|id|2|numeric|11|", "|label|12|varchar|12|", "|amount|6|float8|",
                              "|big|2|numeric|21|", "|ratio|7|float4|", "|raw|-4|bytea|", "|free|-1|text|"})
            EXPECT_NE(cols.find(t), std::string::npos) << t << "\n" << cols;
    } else {
        EXPECT_NE(testdb::table(main_, "SELECT sql FROM sqlite_master WHERE name = 'numbers'")
                      .find("\"free\", CONSTRAINT"),
                  std::string::npos);
    }
    takeOutput();
    EXPECT_EQ(run("db_copy neben haupt numbers"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(main_, "SELECT id, label, amount, big, free FROM numbers ORDER BY id"),
              postgres() ? "1|eins|1.25|123456789012345|x\n2||<N>|<N>|<N>"
                         : "1|eins|1.25|123456789012345|x\n2||<N>|<N>|<N>");
    takeOutput();
}

TEST_F(DbCopy, SubsetIgnoreEmptyAndNewNames) {
    makeParcels();
    ASSERT_EQ(run("db_copy haupt neben parcel,building CREATE NEWNAME/flurstueck"), "#0") << takeOutput();
    // NEWNAME shorter than the table list: the building keeps its name.
    EXPECT_EQ(testdb::table(side_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              "building\nflurstueck");
    EXPECT_EQ(run("db_copy haupt neben parcel SUBSET/2 IGNORE/note,AREA NEWNAME/flurstueck"), "#0")
        << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT count(*), count(note), count(area) FROM flurstueck"), "2|0|0");
    EXPECT_EQ(run("db_copy haupt neben parcel SUBSET/10 NEWNAME/flurstueck /EMPTY"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT count(*) FROM flurstueck"), "3");
    // Without EMPTY the rows come again, and the key refuses them: the table's copy fails.
    EXPECT_EQ(run("db_copy haupt neben parcel NEWNAME/flurstueck"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("INSERT INTO flurstueck"), std::string::npos) << out;
    EXPECT_EQ(testdb::table(side_, "SELECT count(*) FROM flurstueck"), "3");
}

TEST_F(DbCopy, AllTablesInTheOrderOfTheirKeysAndViewsLast) {
    // The source holds nothing else: a fresh SQLite file, or on the shared PostgreSQL server a schema of its
    // own that OWNER names.
    ExtdbConnection* source = main_;
    std::string q = "kopie.", owner = " OWNER/kopie", from = "haupt";
    if (postgres()) {
        exec(main_, {"DROP SCHEMA kopie CASCADE", "CREATE SCHEMA kopie"});
    } else {
        std::string file = backend().dir + "/source.sqlite";
        std::remove(file.c_str());
        source = EXTDBexternDbConnect(testdb::pipes(), "ODBC",
                                      ("DRIVER={TestSQLite};Database=" + file).c_str(), nullptr, nullptr, 0);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(EXTDBsetConnection("quelle", source), 0);
        q = owner = "";
        from = "quelle";
    }
    // The referencing table comes first in the catalogue's order, and its name has capitals.
    exec(source,
         {("CREATE TABLE " + q + "\"Aaa_Gebaeude\" (bid INTEGER PRIMARY KEY, parcel_id INTEGER)").c_str()});
    if (!postgres()) {
        // AUTOINCREMENT makes SQLite keep its own table sqlite_sequence, which is no table to copy.
        exec(source, {"CREATE TABLE counter (n INTEGER PRIMARY KEY AUTOINCREMENT)",
                      "INSERT INTO counter VALUES (NULL)"});
    }
    exec(source,
         {("CREATE TABLE " + q + "parcel (id INTEGER PRIMARY KEY, area NUMERIC(10,2))").c_str(),
          ("DROP TABLE " + q + "\"Aaa_Gebaeude\"").c_str(),
          ("CREATE TABLE " + q + "\"Aaa_Gebaeude\" (bid INTEGER PRIMARY KEY, parcel_id INTEGER REFERENCES " +
           q + "parcel(id))")
              .c_str(),
          ("CREATE VIEW " + q + "big_parcels AS SELECT id FROM " + q + "parcel WHERE id > 1").c_str(),
          ("INSERT INTO " + q + "parcel VALUES (1, 10.5)").c_str(),
          ("INSERT INTO " + q + "parcel VALUES (2, 300)").c_str(),
          ("INSERT INTO " + q + "\"Aaa_Gebaeude\" VALUES (7, 2)").c_str()});
    takeOutput();
    std::string log = backend().dir + "/all.sql";
    std::remove(log.c_str());
    // PostgreSQL writes the view's statement with its schema, which SQLite does not know.
    EXPECT_EQ(run("db_copy " + from + " neben \"\" CREATE VIEW FILE/" + log + owner),
              postgres() ? "#1" : "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find(postgres() ? "Die Sicht big_parcels kann nicht" : "Sicht big_parcels angelegt"),
              std::string::npos)
        << out;
    std::string logged = fileText(log);
    std::size_t building = logged.find("CREATE TABLE Aaa_Gebaeude");
    std::size_t parcel = logged.find("CREATE TABLE parcel");
    std::size_t view = logged.find("VIEW big_parcels");
    ASSERT_NE(building, std::string::npos) << logged;
    ASSERT_NE(parcel, std::string::npos) << logged;
    ASSERT_NE(view, std::string::npos) << logged;
    EXPECT_LT(parcel, building) << logged;
    EXPECT_LT(building, view) << logged;
    EXPECT_NE(logged.find("REFERENCES parcel( \"id\")"), std::string::npos) << logged;
    // Rows of every table; the view is passed over with VIEW.
    EXPECT_EQ(run("db_copy " + from + " neben \"\" VIEW" + owner), "#0") << takeOutput();
    if (!postgres()) {
        EXPECT_EQ(testdb::table(side_, "SELECT id FROM big_parcels"), "2");
    }
    EXPECT_EQ(testdb::table(side_, "SELECT id, area FROM parcel ORDER BY id"), "1|10.5\n2|300");
    EXPECT_EQ(testdb::table(side_, "SELECT bid, parcel_id FROM Aaa_Gebaeude"), "7|2");
    if (postgres()) {
        exec(main_, {"DROP SCHEMA kopie CASCADE"});
    } else {
        EXTDBsetConnection("quelle", nullptr);
        EXTDBexternDbDisconnect(testdb::pipes(), source);
    }
}

TEST_F(DbCopy, MissingTablesAndConnections) {
    EXPECT_EQ(run("db_copy haupt neben nosuch"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("nosuch"), std::string::npos) << out;
    EXPECT_EQ(run("db_copy haupt nirgends parcel"), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("nirgends"), std::string::npos) << out;
    EXPECT_EQ(run("db_copy haupt neben"), "#1");
    EXPECT_EQ(run("db_checkTable haupt nirgends parcel"), "#1");
    EXPECT_EQ(run("db_copy HELP"), "#0");
    EXPECT_NE(takeOutput().find("db_copy <"), std::string::npos);
}

TEST_F(DbCopy, NamesThatNeedQuotesAndCatalogueTextsThatWouldChangeTheStatement) {
    exec(main_, {"CREATE TABLE victim (a INTEGER)",
                 "CREATE TABLE \"odd \"\"name\"\"\" (\"the \"\"key\"\"\" INTEGER, v TEXT)"});
    int status = 0;
    testdb::table(main_, "INSERT INTO \"odd \"\"name\"\"\" VALUES (1, 'x'';--')", {}, &status);
    ASSERT_EQ(status, 0) << takeOutput();
    EXPECT_EQ(run("db_copy haupt neben \"odd \"\"name\"\"\" CREATE NEWNAME/\"new \"\"one\"\"\""), "#0")
        << takeOutput();
    EXPECT_EQ(run("db_copy haupt neben \"odd \"\"name\"\"\" NEWNAME/\"new \"\"one\"\"\""), "#0")
        << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT \"the \"\"key\"\"\", v FROM \"new \"\"one\"\"\""), "1|x';--");
    takeOutput();

    // A SQLite source may declare any type text and any default: what does not read as a type or a literal
    // stays out of the target's statements.
    exec(side_, {"CREATE TABLE victim (a INTEGER)", "INSERT INTO victim VALUES (1)",
                 "CREATE TABLE evil (a \"INT); DROP TABLE victim; --\", b INTEGER DEFAULT (lower('A')), c "
                 "TEXT DEFAULT "
                 "'ok')"});
    // Between two SQLite databases the type is refused; towards PostgreSQL it is no type of the map and
    // becomes a text column.
    EXPECT_EQ(run("db_copy neben haupt evil CREATE"), postgres() ? "#0" : "#1");
    std::string out = takeOutput();
    EXPECT_EQ(testdb::table(main_, "SELECT count(*) FROM victim"), "0") << out;
    exec(main_, {"DROP TABLE evil"});
    exec(side_,
         {"DROP TABLE evil", "CREATE TABLE evil (b INTEGER DEFAULT (lower('A')), c TEXT DEFAULT 'ok')"});
    EXPECT_EQ(run("db_copy neben haupt evil CREATE"), "#0") << takeOutput();
    out = takeOutput();
    testdb::table(main_, "INSERT INTO evil (b) VALUES (1)", {}, &status);
    EXPECT_EQ(testdb::table(main_, "SELECT b, c FROM evil"), "1|ok") << out;
}

TEST_F(DbCopy, BigTableWithProgressAndAFailingRowInTheMiddle) {
    exec(side_, {"CREATE TABLE numbers (id INTEGER, label TEXT)"});
    exec(side_, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
                 "INSERT INTO numbers SELECT i, 'row ' || i FROM n"});
    exec(main_, {"CREATE TABLE numbers (id INTEGER PRIMARY KEY, label VARCHAR(20))",
                 "INSERT INTO numbers VALUES (5000, 'da')"});
    EXPECT_EQ(run("db_copy neben haupt numbers"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Rows 4096 of 9000"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("Rows 8192 of 9000"), std::string::npos);
    EXPECT_EQ(out.find("Rows 12288"), std::string::npos);
    // Every other row arrived, on PostgreSQL too, where a failure would void the rest of the transaction.
    EXPECT_EQ(testdb::table(main_, "SELECT count(*), min(id), max(id) FROM numbers"), "9000|1|9000");
    EXPECT_EQ(testdb::table(main_, "SELECT label FROM numbers WHERE id = 5000"), "da");
}

TEST_F(DbCopy, CheckTableReportsAndModifies) {
    std::string params = backend().dir + "/param";
    ASSERT_EQ(std::system(("mkdir -p " + params).c_str()), 0);
    std::ofstream(params + "/db_checkTables.par") << "! kinds and their types\n"
                                                     "SQLITE        ODBC-POSTGRESQL   SQLITE\n"
                                                     "INTEGER       int4              INTEGER\n"
                                                     "VARCHAR       varchar           VARCHAR\n"
                                                     "TEXT          text              TEXT\n";
    ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + params), "#0") << takeOutput();
    exec(main_, {"CREATE TABLE checked (id INTEGER, name VARCHAR(30), extra VARCHAR(40), note TEXT)"});
    exec(side_, {"CREATE TABLE checked (id INTEGER, name VARCHAR(20), note INTEGER)"});
    takeOutput();
    // name is longer in the run's database, note has another type, extra is missing.
    EXPECT_EQ(run("db_checkTable haupt neben checked"), "#1");
    std::string out = takeOutput();
    EXPECT_NE(out.find("EXTRA") == std::string::npos ? out.find("extra") : out.find("EXTRA"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("30"), std::string::npos) << out;
    // Empty entries of the list are passed over; the second connection lacks "nosuch".
    EXPECT_EQ(run("db_checkTable haupt neben ,checked,,nosuch"), "#2");
    takeOutput();
    EXPECT_EQ(run("db_checkTable haupt neben checked MODIFY"), "#1");
    out = takeOutput();
    std::string sql = testdb::table(side_, "SELECT sql FROM sqlite_master WHERE name = 'checked'");
    EXPECT_NE(sql.find("extra"), std::string::npos) << sql << "\n" << out;
    EXPECT_NE(sql.find("(40)"), std::string::npos) << sql;
    // The table agrees once the columns do.
    exec(side_, {"DROP TABLE checked"});
    EXPECT_EQ(run("db_checkTable haupt neben checked MODIFY"), "#0") << takeOutput();
    EXPECT_EQ(run("db_checkTable haupt neben checked"), "#0") << takeOutput();
    // Without the equivalence file a table whose columns need it counts as an error.
    std::remove((params + "/db_checkTables.par").c_str());
    exec(side_, {"DROP TABLE checked", "CREATE TABLE checked (id INTEGER)"});
    EXPECT_EQ(run("db_checkTable haupt neben checked"), "#1");
    out = takeOutput();
    EXPECT_NE(out.find("db_checkTables.par"), std::string::npos) << out;
}

TEST_F(DbCopy, ACopyAgreesWithItsSourceAfterTheShippedTypeTable) {
    ASSERT_EQ(run(std::string("InitializeParameter PLM$PARAMETER ") + SYSdataDirectory() + "/parameter"),
              "#0");
    exec(main_, {"CREATE TABLE checked (id INTEGER, name VARCHAR(20), v REAL, note TEXT)"});
    ASSERT_EQ(run("Echo /VERBOSEON"), "#0");
    takeOutput();
    EXPECT_EQ(run("db_copy haupt neben checked CREATE"), "#0");
    std::string out = takeOutput();
    run("Echo /VERBOSEOFF");
    // Every conversion and every statement is traced.
    EXPECT_NE(out.find(postgres() ? "db_copy convertDatatype (id) INT4 -> INTEGER"
                                  : "db_copy convertDatatype (id) INTEGER -> INTEGER"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("neben: CREATE TABLE checked ("), std::string::npos) << out;
    EXPECT_EQ(run("db_checkTable haupt neben checked"), "#0") << takeOutput();
    EXPECT_EQ(run("db_checkTable HELP"), "#0");
    EXPECT_NE(takeOutput().find("db_checkTable <"), std::string::npos);
}

TEST_F(DbCopy, CheckTableAddsMissingColumnsToTheDatabaseOfTheRun) {
    ASSERT_EQ(run(std::string("InitializeParameter PLM$PARAMETER ") + SYSdataDirectory() + "/parameter"),
              "#0");
    exec(side_, {"CREATE TABLE checked (id INTEGER, \"Odd name\" VARCHAR(40), amount NUMERIC(10,2))"});
    exec(main_, {"CREATE TABLE checked (id INTEGER)"});
    takeOutput();
    EXPECT_EQ(run("db_checkTable neben haupt checked MODIFY"), "#0") << takeOutput();
    std::string cols = testdb::table(main_, "Describe COLUMNS checked");
    EXPECT_NE(cols.find(postgres() ? "|Odd name|12|varchar|40|" : "|Odd name|12|VARCHAR(40)|"),
              std::string::npos)
        << cols;
    EXPECT_NE(cols.find(postgres() ? "|amount|6|float8|" : "|amount|8|NUMERIC(10,2)|"), std::string::npos)
        << cols;
    // Now they agree (NUMERIC(10,2) became a double column on PostgreSQL, which the type table takes for the
    // same).
    EXPECT_EQ(run("db_checkTable neben haupt checked"), "#0") << takeOutput();
}

TEST_F(DbCopy, IntoTheSameDatabaseUnderANewName) {
    makeParcels();
    exec(main_, {"DROP TABLE parcel2"});
    takeOutput();
    // The index name is taken in the database: the index is made again under the new table's name.
    EXPECT_EQ(run("db_copy haupt haupt parcel CREATE NEWNAME/parcel2"), "#0") << takeOutput();
    EXPECT_EQ(run("db_copy haupt haupt parcel NEWNAME/parcel2"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(main_, "SELECT id, flstnr, note FROM parcel2 ORDER BY id"),
              "1|12/1|it's a \"quoted\" note\n2|12/2|\n3||<N>");
    std::string indexes = testdb::table(main_, "Describe Indexes parcel2");
    EXPECT_NE(indexes.find("parcel2_parcel_nr"), std::string::npos) << indexes;
    exec(main_, {"DROP TABLE parcel2"});
}

TEST_F(DbCopy, ATypeWithoutAMappingIsKeptAndSaidSo) {
    exec(main_, {"DROP TABLE flags", "CREATE TABLE flags (id INTEGER, ok BOOLEAN)",
                 "INSERT INTO flags VALUES (1, TRUE)", "INSERT INTO flags VALUES (2, NULL)"});
    takeOutput();
    EXPECT_EQ(run("db_copy haupt neben flags CREATE"), "#0");
    std::string out = takeOutput();
    // Between two SQLite databases every type stays; PostgreSQL's bool is in no column of the map.
    if (postgres()) {
        EXPECT_NE(out.find("Für den Datentyp BOOL gibt es keine Umsetzung"), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("keine Umsetzung"), std::string::npos) << out;
    }
    EXPECT_NE(testdb::table(side_, "SELECT sql FROM sqlite_master WHERE name = 'flags'").find("\"ok\" BOOL"),
              std::string::npos);
    EXPECT_EQ(run("db_copy haupt neben flags"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT id, ok FROM flags ORDER BY id"), "1|1\n2|<N>");
    exec(main_, {"DROP TABLE flags"});
}

TEST_F(DbCopy, ANameWithCapitalsAsTheUserWroteIt) {
    exec(main_, {"CREATE TABLE \"Mixed\" (id INTEGER)", "INSERT INTO \"Mixed\" VALUES (4)"});
    takeOutput();
    EXPECT_EQ(run("db_copy haupt neben Mixed CREATE"), "#0") << takeOutput();
    EXPECT_EQ(run("db_copy haupt neben Mixed"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(side_, "SELECT id FROM Mixed"), "4");
}

TEST_F(DbCopy, AnAccessTargetGetsItsOwnForms) {
    makeParcels();
    std::string file = backend().dir + "/access.sqlite";
    std::remove(file.c_str());
    ExtdbConnection* access = EXTDBexternDbConnect(
        testdb::pipes(), "SIMACCESS", ("DRIVER={TestSQLite};Database=" + file).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(access, nullptr) << takeOutput();
    ASSERT_EQ(EXTDBsetConnection("access", access), 0);
    EXPECT_EQ(testdb::table(access, "Describe Driver"), "ODBC-ACCESS");
    std::string log = backend().dir + "/access.sql";
    std::remove(log.c_str());
    takeOutput();
    EXPECT_EQ(run("db_copy haupt access parcel,building CREATE FILE/" + log), "#0");
    std::string out = takeOutput();
    // No DEFAULT and no cascade on Access, each said once per call; no key clause in CREATE TABLE, the
    // foreign key as a statement of its own.
    const std::string noDefault = "DEFAULT wird von ODBC-ACCESS nicht unterstützt.";
    EXPECT_NE(out.find(noDefault), std::string::npos) << out;
    EXPECT_EQ(out.find(noDefault), out.rfind(noDefault)) << out;
    EXPECT_NE(out.find("\"ON DELETE CASCADE\" wird von ODBC-ACCESS nicht unterstützt."), std::string::npos)
        << out;
    std::string logged = fileText(log);
    std::size_t create = logged.find("CREATE TABLE parcel (");
    ASSERT_NE(create, std::string::npos) << logged;
    std::string parcel = logged.substr(create, logged.find('\n', create) - create);
    EXPECT_EQ(parcel.find("DEFAULT"), std::string::npos) << parcel;
    EXPECT_EQ(parcel.find("PRIMARY KEY"), std::string::npos) << parcel;
    EXPECT_NE(parcel.find(postgres() ? "\"note\" LONGCHAR" : "\"note\" TEXT(50)"), std::string::npos)
        << parcel;
    EXPECT_NE(parcel.find("\"area\" " + std::string(postgres() ? "LONG" : "DOUBLE")), std::string::npos)
        << parcel;
    std::string fk = postgres() ? "FK_building_parcel_id_fkey" : "FK_building_1";
    EXPECT_NE(logged.find("\nALTER TABLE building ADD CONSTRAINT " + fk +
                          " FOREIGN KEY(\"parcel_id\") REFERENCES parcel( \"id\")\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("CASCADE"), std::string::npos) << logged;
    // Rows go in without a transaction around them.
    EXPECT_EQ(run("db_copy haupt access parcel,building"), "#0") << takeOutput();
    EXPECT_EQ(testdb::table(access, "SELECT id, flstnr FROM parcel ORDER BY id"), "1|12/1\n2|12/2\n3|");
    EXTDBsetConnection("access", nullptr);
    EXTDBexternDbDisconnect(testdb::pipes(), access);
}
