// The attribute synchronisation commands and CreateAttributeDatabase through a session, on SQLite and on
// PostgreSQL (see testdb.h). What the commands wrote is checked with the database's own client as well
// (sqlite3, psql), not only through our reader.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

// The answer of the database's own command-line client: rows one a line, values separated by "|".
std::string client(const std::string& sql) {
    // The statement goes through a file and not on the command line, so quotes, semicolons and
    // dollar signs in it never meet the shell. Each call overwrites the same file.
    const testdb::Backend& b = backend();
    std::string file = b.dir + "/client.sql";
    {
        // The inner block closes the stream, so the whole statement is on disk before the client
        // opens the file.
        std::ofstream f(file);
        f << sql << ";\n";
    }
    // Both branches end in 2>&1: an error of the client comes back as part of the answer and makes
    // the comparison in the test fail with its text. For psql, -X ignores a start-up file and -At
    // leaves out headings and padding, which gives the same shape as sqlite3.
    std::string cmd = b.postgres ? "psql -X -q -At -F '|' -h 127.0.0.1 -p " + b.port +
                                       " -U postgres -d tervalo_test -f '" + file + "' 2>&1"
                                 : "sqlite3 -batch -separator '|' '" + b.dir + "/test.sqlite' < '" + file +
                                       "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    // Only newlines at the end go; blanks stay. A query without rows and one giving a single empty
    // value both end as "".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The columns of a table as the catalogue of the database gives them: "name type" joined by ", ".
std::string catalogueColumns(const std::string& table) {
    // PostgreSQL folds unquoted names to lower case, hence lower() around the table name. For a
    // type without a length the concatenation is NULL and coalesce turns it into nothing:
    // "integer" stays bare while a text column becomes "character(20)". A table that does not
    // exist gives "".
    if (backend().postgres)
        return client("SELECT string_agg(column_name || ' ' || data_type || coalesce('(' || "
                      "character_maximum_length || ')', ''), ', ' ORDER BY ordinal_position) FROM "
                      "information_schema.columns WHERE table_name = lower('" +
                      table + "')");
    // SQLite keeps names and types as they were written in CREATE TABLE, so both are lowered here
    // to compare like the PostgreSQL answer.
    return client("SELECT group_concat(lower(name) || ' ' || lower(type), ', ') FROM pragma_table_info('" + table +
                  "')");
}

// The two catalogues spell the same column type differently: charType(20) is "character(20)" on
// PostgreSQL and "char(20)" on SQLite.
std::string charType(int n) {
    return backend().postgres ? "character(" + std::to_string(n) + ")" : "char(" + std::to_string(n) + ")";
}

// A message text as the store holds it.
std::string message(const char* section, int number) {
    // The text is released with Free after copying. A missing message becomes a visible marker and
    // not "", because searching any output for an empty string would succeed.
    char* t = SYSmessageString(section, number, 0);
    std::string s = t ? t : "<missing>";
    Free(t);
    return s;
}

// The leading blank lets the result be appended straight to a command; without a user the command
// stays unchanged.
std::string userSwitch() {
    return backend().user.empty() ? "" : " USER/" + backend().user;
}

// The tables that SetUp drops so that each test starts without them. Each blank and the ampersand
// of "Mast & Leitung" become an underscore, which makes three in a row; objects with the keys 12
// and 15 have no class here and get their table name from the keys. A test creating another table
// has to drop it itself.
const char* const kTables[] = {"SyncDescription", "SyncPlanNames", "KEY_Trafo", "KEY_Mast___Leitung", "KEY_12_15",
                               "KEY_Schalter", "Classes", "ClassDes"};

// Gives each test an open connection named Abgleich, five classes and a segment with two empty
// plans. Tests add objects, then select them for the SyncDatabase commands or open a plan for
// SyncWrite and SyncRead.
class Sync : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    // Deleting the segment in TearDown is the only clean-up for the plans and their objects; north
    // and south are not deleted on their own.
    DBSegment* segment = nullptr;
    DBPlan* north = nullptr;
    DBPlan* south = nullptr;

    // The connection comes first since the drops run through it. If an assertion fails here, the
    // test body is skipped but TearDown still runs, which is why that checks segment for null.
    void SetUp() override {
        ctx = testdb::ctx();
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Abgleich" + userSwitch()), "#0") << takeOutput();
        // The result is ignored: dropping a table that an earlier test did not create fails, and
        // that is the normal case.
        for (const char* t : kTables)
            run(std::string("SQLquery Abgleich \"DROP TABLE ") + t + "\" /SILENT");
        DBsetVariableText(ctx, "PLM$TABLES_CLASSES", (backend().dir + "/").c_str(), 8);
        // The second argument of ClassCreate is the key that ties objects to the class: an object
        // made with {5} belongs to Trafo. The hyphen in Mast-Kopf is there for the test of names
        // that cannot become a table.
        ASSERT_EQ(SYSdispatchBefehlsSequenz(ctx, "ClassInitStructures Netz KEYS \"Stromnetz\"\n"
                                                 "ClassCreate \"\" \"0\" \"\"\n"
                                                 "ClassCreate \"Trafo\" \"5\" \"\"\n"
                                                 "ClassCreate \"Mast & Leitung\" \"6\" \"\"\n"
                                                 "ClassCreate \"Schalter\" \"7\" \"\"\n"
                                                 "ClassCreate \"Mast-Kopf\" \"8\" \"\"\n"),
                  0)
            << takeOutput();
        segment = DBaddSegment(ctx, 1);
        DBmodifySegmentSelectability(segment, 1);
        // The third argument, 7 here and 3 for Sued, is the plan version that the tests expect
        // later as ChangeIndex and in SyncPlanNames.
        north = DBaddPlan(segment, "Nord", 7, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "DBB", 0.001);
        south = DBaddPlan(segment, "Sued", 3, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(north, 1);
        DBmodifySegmentSelectability(south, 1);
        // Discards what the set-up printed, so a test searching the output finds only its own
        // messages.
        takeOutput();
    }
    void TearDown() override {
        run("SQLdisconnect Abgleich");
        DBdeselectAll(ctx);
        // The open plan is cleared before the segment holding it is deleted, so the context does
        // not keep a pointer to a deleted plan.
        DBsetOpenPlan(ctx, nullptr);
        if (segment) DBdeleteSegment(segment);
        // The fixture holds no pointer to this segment, so it is looked up by number and deleted
        // only if it is there.
        if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
        // The CreateAttributeDatabase test sets this variable and also expects result 1 while it
        // is empty, so it must not outlast a test.
        DBsetVariableText(ctx, "Database", "", 8);
        takeOutput();
    }

    // Attributes are added in the order given, and the expected column order of the tables follows
    // it. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    DBObject* object(DBPlan* plan, std::vector<int16_t> keys,
                     std::vector<std::pair<const char*, std::string>> attributes) {
        DBObject* o = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
        EXPECT_NE(o, nullptr);
        for (const auto& [name, value] : attributes)
            DBaddInfo(o, name, value.c_str(), -1, INFO_TEXT);
        return o;
    }
    void select(const std::vector<DBObject*>& objects) {
        DBselectObjectsByObjectlist(ctx, SEL_NEW, objects.data(), static_cast<int>(objects.size()));
    }
    // This is the value the commands store in the index column, so tests use it to find the row of
    // an object.
    static std::string id(DBObject* o) {
        char* v = DBreturnAttributeValue(o, "$id");
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    static std::string value(DBObject* o, const char* name) {
        DBInfo* info = DBinfoElementOfObjectByName(o, name);
        if (!info) return "<none>";
        char* v = DBreturnAttributeValue(o, name);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    // Names the data source, since the commands that take this open their own connection.
    // SyncDatabaseCreate is given the alias Abgleich instead.
    std::string login() const {
        return " DATABASE/TervaloTest" + userSwitch();
    }
    // The description rows for reading: the same as those for writing, as an administrator would add them.
    void describeReading() {
        // SyncDatabaseCreate makes only rows with Art 'W', and the read commands need 'R' rows.
        // Call this once, after the tables are created: a second call would add the 'R' rows
        // again. A failed assertion leaves only this helper, not the calling test.
        ASSERT_EQ(run("SQLquery Abgleich \"INSERT INTO SyncDescription (ObjClass, Driver, DBname, Tabelle, "
                      "IdxAttrib, IdxSpalte, Attrib, Art, Spalte, InUse, InPlan, ModifyIndex) SELECT ObjClass, "
                      "Driver, DBname, Tabelle, IdxAttrib, IdxSpalte, Attrib, 'R', Spalte, InUse, InPlan, "
                      "ModifyIndex FROM SyncDescription WHERE Art = 'W'\""),
                  "")
            << takeOutput();
    }
};

// A value that is data, however much it looks like SQL.
const std::string kTricky = "x'; DROP TABLE SyncDescription; -- \"q\" /* c */";

} // namespace

// Mixes objects that get a table with ones that must not: a class without attributes, a class name
// with a hyphen and attribute names with a blank or a semicolon. Names that cannot be used are
// reported and passed over while the rest is created.
TEST_F(Sync, CreateMakesTablesOfTheSelectedClasses) {
    DBObject* t1 = object(north, {5}, {{"Nr", "T1"}, {"Typ", "Oel 630"}});
    // The longest value sets the column width: "T2000" makes Nr five wide and "Giessharz 40" makes
    // Typ twelve wide. Nr and NR differ only in case and share one column.
    DBObject* t2 = object(north, {5}, {{"NR", "T2000"}, {"Typ", "Giessharz 40"}});
    DBObject* mast = object(north, {6}, {{"Hoehe", "12.5"}});
    DBObject* loose = object(south, {12, 15}, {{"Art", "frei"}});
    DBObject* bare = object(north, {7}, {});
    DBObject* badClass = object(north, {8}, {{"Nr", "1"}});
    // Only the two unusable attributes are left out; "ok" still gets its column, so one bad name
    // does not cost the class its table.
    DBObject* badAttribute = object(north, {12, 15}, {{"Bau jahr", "1990"}, {"a;b", "2"}, {"ok", "3"}});
    select({t1, t2, mast, loose, bare, badClass, badAttribute});
    // Names passed over do not change the result, so the output is the only place where they show.
    EXPECT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("Mast-Kopf"), std::string::npos) << out;
    EXPECT_NE(out.find("Bau jahr"), std::string::npos) << out;
    EXPECT_NE(out.find("a;b"), std::string::npos) << out;

    EXPECT_EQ(catalogueColumns("KEY_Trafo"), "objectid " + charType(20) + ", changeindex integer, inuse " +
                                                 charType(1) + ", inplan integer, nr " + charType(5) + ", typ " +
                                                 charType(12));
    EXPECT_EQ(catalogueColumns("KEY_Mast___Leitung"), "objectid " + charType(20) + ", changeindex integer, inuse " +
                                                          charType(1) + ", inplan integer, hoehe " + charType(4));
    // The columns come from two objects in different plans, "Art" from Sued and "ok" from Nord: a
    // table belongs to the class, not to a plan.
    EXPECT_EQ(catalogueColumns("KEY_12_15"), "objectid " + charType(20) + ", changeindex integer, inuse " +
                                                charType(1) + ", inplan integer, art " + charType(4) + ", ok " +
                                                charType(1));
    // No table for a class without attributes nor for a name that is no identifier.
    EXPECT_EQ(catalogueColumns("KEY_Schalter"), "");
    EXPECT_EQ(catalogueColumns("SyncPlanNames"),
              backend().postgres ? "lfdnum integer, name character(30), inuse character(1), typ integer, version "
                                   "integer"
                                 : "lfdnum integer, name char(30), inuse char(1), typ integer, version integer");
    // PostgreSQL returns CHAR columns padded with blanks to their full width; rtrim makes the
    // answers of both databases equal.
    std::string rows = "rtrim(ObjClass), rtrim(Driver), rtrim(DBname), rtrim(Tabelle), rtrim(IdxAttrib), "
                       "rtrim(IdxSpalte), rtrim(Attrib), Art, rtrim(Spalte), rtrim(InUse), rtrim(InPlan), "
                       "rtrim(ModifyIndex)";
    EXPECT_EQ(client("SELECT " + rows + " FROM SyncDescription ORDER BY ObjClass, Attrib"),
              "12_15|ODBC|Abgleich|KEY_12_15|$ID|ObjectID|Art|W|Art|InUse|InPlan|ChangeIndex\n"
              "12_15|ODBC|Abgleich|KEY_12_15|$ID|ObjectID|ok|W|ok|InUse|InPlan|ChangeIndex\n"
              "Mast & Leitung|ODBC|Abgleich|KEY_Mast___Leitung|$ID|ObjectID|Hoehe|W|Hoehe|InUse|InPlan|ChangeIndex\n"
              "Trafo|ODBC|Abgleich|KEY_Trafo|$ID|ObjectID|Nr|W|Nr|InUse|InPlan|ChangeIndex\n"
              "Trafo|ODBC|Abgleich|KEY_Trafo|$ID|ObjectID|Typ|W|Typ|InUse|InPlan|ChangeIndex");
    // A second run leaves everything as it is; the failing creations are reported.
    EXPECT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0");
    EXPECT_NE(takeOutput(), "");
    // Still two rows for the keys 12 and 15, one for Mast & Leitung and two for Trafo, so the
    // second run added none.
    EXPECT_EQ(client("SELECT COUNT(*) FROM SyncDescription"), "5");
    // Without the switch.
    EXPECT_EQ(run("SyncDatabaseCreate"), "#1");
    EXPECT_NE(takeOutput().find("DATABASE"), std::string::npos);
}

// Follows values through a whole round: written, changed in the database, read back, undone,
// redone and written again. The commands work on the selected objects here, with no plan open.
TEST_F(Sync, WriteChangeInTheDatabaseAndReadBack) {
    DBObject* t1 = object(north, {5}, {{"Nr", "T1"}, {"Typ", kTricky}});
    DBObject* t2 = object(north, {5}, {{"Nr", "T2"}, {"Typ", "Giessharz"}});
    DBObject* mast = object(north, {6}, {{"Hoehe", "12.5"}});
    select({t1, t2, mast});
    ASSERT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0") << takeOutput();
    EXPECT_EQ(run("SyncDatabaseWrite" + login()), "#0");
    takeOutput();
    // The values stand as they are, quotes, semicolons and comment marks included.
    EXPECT_EQ(client("SELECT rtrim(ObjectID), ChangeIndex, inPlan, rtrim(Nr), rtrim(Typ) FROM KEY_Trafo ORDER BY "
                     "Nr"),
              id(t1) + "|7|1|T1|" + kTricky + "\n" + id(t2) + "|7|1|T2|Giessharz");
    // Nord has the number 1, which the value rows carry as inPlan, and the version 7, which they
    // carry as ChangeIndex.
    EXPECT_EQ(client("SELECT lfdNum, rtrim(name), rtrim(inUse), typ, version FROM SyncPlanNames"), "1|Nord|0|1|7");
    EXPECT_EQ(client("SELECT COUNT(*) FROM SyncDescription"), "3");

    // Changed in the database, read back into the work file.
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE KEY_Trafo SET Typ = ? WHERE Nr = 'T2'\" \"PARAM/Neu; 'x'\""), "");
    // Sets up the NULL case for the read below, while the statement before changes a value with
    // quotes and a semicolon through a bound parameter.
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE KEY_Mast___Leitung SET Hoehe = NULL\""), "");
    describeReading();
    // Taken right before the read, so that the difference afterwards counts only what the read
    // added.
    int before = DBtransactionLevel(ctx);
    EXPECT_EQ(run("SyncDatabaseRead" + login()), "#0");
    takeOutput();
    // The column is as wide as the long value of t1, so PostgreSQL pads this shorter one with
    // blanks; the read must drop them again.
    EXPECT_EQ(value(t2, "Typ"), "Neu; 'x'");
    EXPECT_EQ(value(t1, "Typ"), kTricky);
    EXPECT_EQ(value(mast, "Hoehe"), "12.5"); // NULL leaves the attribute as it is
    // The read is one undo step.
    EXPECT_EQ(DBtransactionLevel(ctx), before + 1);
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(value(t2, "Typ"), "Giessharz");
    EXPECT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(value(t2, "Typ"), "Neu; 'x'");

    // Written again: the rows are updated, not doubled.
    DBmodifyAttributeValue(t1, "Nr", "T9", 0);
    EXPECT_EQ(run("SyncDatabaseWrite" + login()), "#0");
    EXPECT_EQ(client("SELECT COUNT(*) FROM KEY_Trafo"), "2");
    // The row is found by ObjectID, which stays the same while Nr changes. "T9" fits the two
    // characters that "T1" and "T2" gave the column.
    EXPECT_EQ(client("SELECT rtrim(Nr) FROM KEY_Trafo WHERE ObjectID = '" + id(t1) + "'"), "T9");

    // An object without a row in the value table keeps its values and is reported.
    DBObject* t3 = object(north, {5}, {{"Nr", "T3"}});
    // This object was made after the last write, so no row carries its identity.
    select({t3});
    takeOutput();
    EXPECT_EQ(run("SyncDatabaseRead" + login()), "#0");
    EXPECT_NE(takeOutput().find(id(t3)), std::string::npos);
    EXPECT_EQ(value(t3, "Nr"), "T3");
    // Help only.
    EXPECT_EQ(run("SyncDatabaseWrite /HELP DATABASE/Nowhere"), "#0");
    EXPECT_NE(takeOutput().find("SyncDatabaseWrite"), std::string::npos);
}

// SyncWrite and SyncRead work on the open plan, whatever is selected, and use versions: writing
// takes the changed objects, reading takes rows newer than the plan. The steps build on each
// other's rows, so their order matters.
TEST_F(Sync, PlanWriteAndReadByVersion) {
    DBObject* t1 = object(north, {5}, {{"Nr", "T1"}, {"Typ", "A"}});
    DBObject* t2 = object(north, {5}, {{"Nr", "T2"}, {"Typ", "B"}});
    DBObject* s1 = object(south, {5}, {{"Nr", "S1"}, {"Typ", "C"}});
    select({t1, t2, s1});
    ASSERT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0") << takeOutput();
    // Only the objects marked changed are written.
    ObjectSettings os{};
    // The settings are read first, so that only the flags differ when the structure is handed
    // back. New objects carry the change mark, as t1 shows below; clearing the flags takes it from
    // t2.
    DBreturnObjectSettings(t2, &os);
    os.flagWord = 0;
    DBmodifyObjectSettings(t2, OM_FLAGS, &os);
    DBsetOpenPlan(ctx, north);
    EXPECT_EQ(run("SyncWrite" + login()), "#0");
    takeOutput();
    // One row only: t2 is no longer marked, and s1 lies in the other plan although it is selected
    // too.
    EXPECT_EQ(client("SELECT rtrim(ObjectID), ChangeIndex, inPlan FROM KEY_Trafo"), id(t1) + "|7|1");
    DBsetOpenPlan(ctx, south);
    EXPECT_EQ(run("SyncWrite" + login()), "#0");
    // A plan gets the next free number on its first write, so Nord stays 1 and Sued becomes 2.
    EXPECT_EQ(client("SELECT lfdNum, rtrim(name), version FROM SyncPlanNames ORDER BY lfdNum"), "1|Nord|7\n2|Sued|3");

    // Rows of the plan's own version are not read; those of a newer version of the same plan are.
    describeReading();
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE KEY_Trafo SET Typ = 'N' WHERE inPlan = 1\""), "") << takeOutput();
    DBsetOpenPlan(ctx, north);
    EXPECT_EQ(run("SyncRead" + login()), "#0");
    // The row has ChangeIndex 7 and the plan is at version 7, so the 'N' in the database is not
    // taken over.
    EXPECT_EQ(value(t1, "Typ"), "A");
    // The identity stored in other case and with blanks matches.
    std::string other = id(t1);
    // toupper is undefined for negative values, hence the step through unsigned char.
    for (char& ch : other) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE KEY_Trafo SET ChangeIndex = 8, ObjectID = ? WHERE inPlan = 1\" "
                  "\"PARAM/" + other + "  \""),
              "");
    EXPECT_EQ(run("SyncRead" + login()), "#0");
    // ChangeIndex 8 is above the plan's 7, so now the same row is read.
    EXPECT_EQ(value(t1, "Typ"), "N");
    EXPECT_EQ(value(s1, "Typ"), "C");
    // A plan unknown to SyncPlanNames: reported, nothing read.
    DBPlan* west = DBaddPlan(segment, "West", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "DBB", 0.001);
    object(west, {5}, {{"Nr", "W1"}});
    // West was never written and so has no row in SyncPlanNames to give it a number.
    DBsetOpenPlan(ctx, west);
    takeOutput();
    EXPECT_EQ(run("SyncRead" + login()), "#0");
    EXPECT_NE(takeOutput().find("West"), std::string::npos);
    // Without an open plan.
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("SyncWrite" + login()), "#1");
    // Result 1 here as well; neither a plan nor a data source is given.
    EXPECT_EQ(run("SyncRead"), "#1");
}

// Each step breaks one thing more, and the counts of rows show that nothing was stored. The
// dropped table and the altered description stay that way for the steps after them.
TEST_F(Sync, FailuresLeaveNothingHalfWritten) {
    DBObject* t1 = object(north, {5}, {{"Nr", "T1"}});
    DBObject* mast = object(north, {6}, {{"Hoehe", "9"}});
    select({t1, mast});
    ASSERT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0") << takeOutput();
    // The second class's table is missing: SyncWrite writes nothing at all, not even the plan's version.
    run("SQLquery Abgleich \"DROP TABLE KEY_Mast___Leitung\"");
    DBsetOpenPlan(ctx, north);
    takeOutput();
    // The result is 0 although nothing was written; the failure shows only in the message.
    EXPECT_EQ(run("SyncWrite" + login()), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find(message("Sync", 33)), std::string::npos) << out;
    // The table of Trafo exists and could have taken t1, so a 0 here shows that the failure of one
    // class holds back the other.
    EXPECT_EQ(client("SELECT COUNT(*) FROM KEY_Trafo"), "0");
    EXPECT_EQ(client("SELECT COUNT(*) FROM SyncPlanNames"), "0");
    // A description naming a column that is no identifier is passed over, not run.
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE SyncDescription SET Spalte = 'Nr;--' WHERE "
                  "Attrib = 'Nr'\""),
              "")
        << takeOutput();
    EXPECT_EQ(run("SyncDatabaseWrite" + login()), "#0");
    EXPECT_NE(takeOutput().find("KEY_Trafo"), std::string::npos);
    EXPECT_EQ(client("SELECT COUNT(*) FROM KEY_Trafo"), "0");
    // No connection: message, nothing done; the password is never shown.
    DBsetVariableText(ctx, "SYSTEM.DBpassword", "Var-Geheim-17", 8);
    // Each command runs with the password on the command line, then with only the variable set,
    // then without a data source. Both passwords contain the word searched for below, so one
    // search covers both.
    for (const char* cmd : {"SyncDatabaseWrite", "SyncDatabaseRead", "SyncWrite", "SyncRead"}) {
        // The same failed connection gives 1 from the two SyncDatabase commands and 0 from
        // SyncWrite and SyncRead.
        std::string expected = std::string(cmd).find("Database") != std::string::npos ? "#1" : "#0";
        EXPECT_EQ(run(std::string(cmd) + " DATABASE/NoSuchSource USER/nobody PASSWORD/Geheim-42"), expected)
            << cmd;
        EXPECT_EQ(run(std::string(cmd) + " DATABASE/NoSuchSource USER/nobody"), expected) << cmd;
        out = takeOutput();
        EXPECT_NE(out.find("NoSuchSource"), std::string::npos) << cmd << out;
        EXPECT_EQ(out.find("Geheim"), std::string::npos) << cmd << out;
        // Nord is still open, so for SyncWrite and SyncRead it is the missing data source that
        // gives the 1.
        EXPECT_EQ(run(cmd), "#1");
        EXPECT_NE(takeOutput().find("DATABASE"), std::string::npos);
    }
    DBsetVariableText(ctx, "SYSTEM.DBpassword", "", 8);
    // The server gone: the same, nothing is written or read.
    if (backend().postgres) {
        // Read before the server stops, since psql could not ask for it afterwards.
        std::string plans = client("SELECT lfdNum, version FROM SyncPlanNames");
        ASSERT_EQ(testdb::pgServer("halt"), 0);
        // The checks up to the restart are EXPECTs on purpose: a failing ASSERT would leave the
        // test with the server stopped, and the following tests would fail too.
        EXPECT_EQ(run("SyncDatabaseWrite" + login()), "#1");
        EXPECT_EQ(run("SyncWrite" + login()), "#0");
        EXPECT_EQ(run("SyncRead" + login()), "#0");
        out = takeOutput();
        // Only the first 20 characters are compared, so the rest of the message may differ from
        // the stored text.
        EXPECT_NE(out.find(message("SyncDatabase", 3).substr(0, 20)), std::string::npos) << out;
        ASSERT_EQ(testdb::pgServer("resume"), 0);
        EXPECT_EQ(client("SELECT lfdNum, version FROM SyncPlanNames"), plans);
        EXPECT_EQ(client("SELECT COUNT(*) FROM KEY_Trafo"), "0");
    }
}

TEST_F(Sync, CreateAttributeDatabase) {
    // Without a data source the command touches nothing.
    EXPECT_EQ(run("CreateAttributeDatabase"), "#1");
    EXPECT_NE(takeOutput(), "");
    // A data source of its own, with the user in its settings: the command connects without user.
    {
        // Opened for appending, so the data sources already in the file remain. The enclosing
        // block closes it before the command looks the new source up.
        std::ofstream ini(backend().dir + "/odbc.ini", std::ios::app);
        if (backend().postgres)
            ini << "\n[TervaloAttr]\nDriver=TestPostgreSQL\nServername=127.0.0.1\nPort=" << backend().port
                << "\nDatabase=tervalo_test\nUsername=postgres\n";
        else
            ini << "\n[TervaloAttr]\nDriver=TestSQLite\nDatabase=" << backend().dir << "/test.sqlite\n";
    }
    // This command takes its data source from the variable Database and not from a switch.
    DBsetVariableText(ctx, "Database", "TervaloAttr", 8);
    EXPECT_EQ(run("CreateAttributeDatabase /VERBOSE"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("TervaloAttr"), std::string::npos) << out;
    EXPECT_EQ(catalogueColumns("Classes"),
              backend().postgres ? "classname character(30), parentname character(30), tablename character(30), "
                                   "layer integer, keyattrib character(30), keyvalue character(30), keys "
                                   "character(100)"
                                 : "classname char(30), parentname char(30), tablename char(30), layer integer, "
                                   "keyattrib char(30), keyvalue char(30), keys char(100)");
    EXPECT_EQ(catalogueColumns("ClassDes"),
              backend().postgres
                  ? "classname character(30), attrname character(30), spalte character(30), access character(3)"
                  : "classname char(30), attrname char(30), spalte char(30), access char(3)");
    // A second run reports both tables and still ends well.
    EXPECT_EQ(run("CreateAttributeDatabase"), "#0");
    out = takeOutput();
    EXPECT_NE(out.find("Classes"), std::string::npos) << out;
    EXPECT_NE(out.find("ClassDes"), std::string::npos) << out;
    // A source that does not exist: result 1.
    DBsetVariableText(ctx, "Database", "NoSuchSource", 8);
    EXPECT_EQ(run("CreateAttributeDatabase"), "#1");
}

// Splits the attributes of one class over two tables and checks that a single write fills both,
// each under its own column names. The trace must show this work without the password.
TEST_F(Sync, TwoValueTablesOfOneClassAndTheTrace) {
    DBObject* t1 = object(north, {5}, {{"Nr", "T1"}, {"Typ", "A"}});
    select({t1});
    ASSERT_EQ(run("SyncDatabaseCreate DATABASE/Abgleich"), "#0") << takeOutput();
    // A second table of the class with columns of its own names, described as an administrator would.
    run("SQLquery Abgleich \"DROP TABLE Trafo_Liste\" /SILENT");
    ASSERT_EQ(run("SQLquery Abgleich \"CREATE TABLE Trafo_Liste (ObjID CHAR(20) PRIMARY KEY, Ver INTEGER, PlanNr "
                  "INTEGER, Bauart CHAR(10))\""),
              "")
        << takeOutput();
    // Only the row of Typ moves to the new table; Nr keeps its description, so the class now has
    // two targets.
    ASSERT_EQ(run("SQLquery Abgleich \"UPDATE SyncDescription SET DBname = 'Liste', Tabelle = 'Trafo_Liste', "
                  "IdxSpalte = 'ObjID', Spalte = 'Bauart', InPlan = 'PlanNr', ModifyIndex = 'Ver' WHERE Attrib = "
                  "'Typ'\""),
              "")
        << takeOutput();
    // The echo flags are saved and put back right after the command, so the verbose output covers
    // this one write.
    uint32_t echo = getEcho(ctx);
    setEcho(echo | ECHO_VERBOSE, ctx);
    takeOutput();
    EXPECT_EQ(run("SyncDatabaseWrite" + login() + " PASSWORD/Geheim-42"), "#0");
    setEcho(echo, ctx);
    std::string out = takeOutput();
    // The column Typ still exists in KEY_Trafo but is no longer described, so it stays NULL and
    // coalesce shows it as "-".
    EXPECT_EQ(client("SELECT rtrim(ObjectID), ChangeIndex, inPlan, rtrim(Nr), coalesce(Typ, '-') FROM KEY_Trafo"),
              id(t1) + "|7|1|T1|-");
    EXPECT_EQ(client("SELECT rtrim(ObjID), Ver, PlanNr, rtrim(Bauart) FROM Trafo_Liste"), id(t1) + "|7|1|A");
    // The trace: the description rows, the attributes of each table and the statements run.
    EXPECT_NE(out.find(" ODBC Liste Trafo_Liste $ID ObjID Typ Bauart Ver PlanNr\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" ODBC Abgleich KEY_Trafo $ID ObjectID Nr Nr ChangeIndex InPlan\n"), std::string::npos)
        << out;
    // The statement shows placeholders where the values go: index, version, plan number and
    // attribute are bound separately.
    EXPECT_NE(out.find("INSERT INTO Trafo_Liste (ObjID, Ver, PlanNr, Bauart) VALUES (?, ?, ?, ?)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Nr + Typ\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Geheim"), std::string::npos) << out;
    // Trafo_Liste is not in kTables, so SetUp would not remove it.
    run("SQLquery Abgleich \"DROP TABLE Trafo_Liste\" /SILENT");
}
