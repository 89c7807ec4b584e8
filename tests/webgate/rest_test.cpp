// The REST object and database services through curl and Python's requests, on SQLite and PostgreSQL:
// descriptions as text and JSON, attribute changes by users with and without the right, the change logs,
// and the table roads of the database service with its configuration and bound values.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "rest_db.h"
#include "rest_objects.h"
#include "sessions.h"
#include "web_users.h"

using namespace webusers;

namespace {

// Drives the REST object and database services through the HTTP server and checks the effect in
// the answers, the change log, the change list or the table itself. Rest builds a class and one
// parcel once and keeps the parcel's id here for the object paths and the Python client. RestDb
// inherits that and sets up the table strassen and its configuration file anew before each of its
// tests. The parcel is shared, so the attribute test sets NUTZUNG back to Acker, though the
// attribute NEU stays on it.
std::string g_id;  // the parcel's id

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed search
// in the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Rest : public ::testing::Test {
  protected:
    // RestDb inherits this function, so it is called for both suites. The id is filled in last,
    // and the second call returns at once when it is there, otherwise class and parcel would be
    // added twice.
    static void SetUpTestSuite() {
        if (!g_id.empty()) return;
        setUp(webusers::kRights);
        std::string dir = testdb::backend().dir;
        // Work files and parameters point to the backend's directory, where the tests read
        // WebChange.log and write rest_db.JSON.
        setenv("PLM$WORKFILE", dir.c_str(), 1);
        ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + dir), "#0");
        // Taken only after the command above has run and held to the end of the function, so that
        // it covers the direct calls on the context.
        CoreLock lock;
        WorkFile* ctx = testdb::ctx();
        DBSegment* classes = DBaddSegment(ctx, SEG_CLASSES);
        DBPlan* cp = DBaddPlan(classes, "SYSTEM", 1, 0, 0, 1000, 1, 1, dir.c_str(), 1, 0, 0, 0, "DBB", 0);
        // Class and parcel are created with the same key, which ties them together: the parcel is
        // later described with the class's NAM, Flurstueck.
        int16_t key = 20;
        DBObject* cls = DBaddObject(cp, &key, 1);
        // The length counts the closing zero, so the empty OKL is stored with length 1.
        auto info = [](DBObject* o, const char* name, const char* value) {
            DBaddInfo(o, name, value, static_cast<int>(std::strlen(value) + 1));
        };
        info(cls, "NAM", "Flurstueck");
        info(cls, "OKL", "");
        // The label of an attribute is kept at the class under ELN.A and the attribute's name,
        // with a language code put between for one language: NUTZUNG has "Use" in ELN.ANUTZUNG and
        // "Nutzung" in ELN.A_DENUTZUNG.
        info(cls, "ELN.AFLSTNR", "Flurstücksnummer");
        info(cls, "ELN.ANUTZUNG", "Use");
        info(cls, "ELN.A_DENUTZUNG", "Nutzung");
        info(cls, "ELN.AGEHEIM", ".versteckt");
        DBSegment* seg = DBaddSegment(ctx, 150);
        DBPlan* plan = DBaddPlan(seg, "flur3", 1, 0, 0, 1000, 100, 100, dir.c_str(), 1, 0, 0, 0, "DBB", 0);
        DBObject* parcel = DBaddObject(plan, &key, 1);
        info(parcel, "FLSTNR", "12/3");
        info(parcel, "NUTZUNG", "Acker");
        info(parcel, "GEHEIM", "x");
        // This attribute has no label at the class, and its quotes and tab show whether the JSON
        // output escapes them.
        info(parcel, "EIGEN", "\"zitiert\"\tmit Tab");
        info(parcel, ".intern", "y");
        // The returned string belongs to the caller: it is copied into g_id before Free.
        char* id = DBreturnAttributeValue(parcel, "$id");
        ASSERT_NE(id, nullptr);
        g_id = id;
        Free(id);
    }
};

// The slash after the id belongs to the path; without it the service answers 404. A query is added
// behind it with its question mark.
std::string objectPath(const std::string& query = "") {
    return "/rest/object/" + g_id + "/" + (query.empty() ? "" : "?" + query);
}

// Reads the same parcel in both formats, without a login.
TEST_F(Rest, DescribesTheObjectAsTextAndJson) {
    ASSERT_EQ(g_id.size(), 16u) << g_id;
    std::string out = curl("", objectPath());
    EXPECT_EQ(statusOf(out), "200");
    std::string body = bodyOf(out);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the body. Lines end in "\n\r", in that order.
    EXPECT_EQ(body.rfind("--------------------------------------\n\rID\t" + g_id + "\n\rREST-LINK\t../rest/object/" +
                             g_id + "/\n\rKeys\t",
                         0),
              0u)
        << body;
    EXPECT_NE(body.find("\n\rOClass\tFlurstueck\t"), std::string::npos) << body;
    EXPECT_NE(body.find("Attr\tFlurstücksnummer\tFLSTNR\t12/3\n\r"), std::string::npos) << body;
    EXPECT_NE(body.find("Attr\tNutzung\tNUTZUNG\tAcker\n\r"), std::string::npos) << body;
    EXPECT_EQ(body.find("\tUse\t"), std::string::npos) << "the label of the current language stands";
    EXPECT_EQ(body.find("GEHEIM"), std::string::npos) << "a label beginning with a dot hides the attribute";
    EXPECT_EQ(body.find("intern"), std::string::npos);
    // Without a label the attribute's name moves into the label column and the name column stays
    // empty. The text format passes quotes and tab through unchanged.
    EXPECT_NE(body.find("Attr\tEIGEN\t\t\"zitiert\"\tmit Tab\n\r"), std::string::npos) << body;
    EXPECT_EQ(body.substr(body.size() - 40), "______________________________________\n\r");
    out = curl("", objectPath("format=JSON"));
    body = bodyOf(out);
    EXPECT_EQ(body.rfind("{\"ID\": \"" + g_id + "\",\"REST-LINK\":\"../rest/object/" + g_id + "/\",\"Keys\":\"", 0), 0u)
        << body;
    EXPECT_NE(body.find("\"OClass\":{\"native\":\"Flurstueck\",\"lang\":\""), std::string::npos) << body;
    // The same shift as in the text format: Lang holds the name and Kurz is empty. Here quotes and
    // tab are escaped.
    EXPECT_NE(body.find("{\"Lang\":\"EIGEN\",\"Kurz\":\"\",\"Wert\":\"\\\"zitiert\\\"\\tmit Tab\"}"), std::string::npos)
        << body;
    EXPECT_EQ(body.back(), '}');
    // The lines of the change log of the requests.
    std::string log = readFile(testdb::backend().dir + "/WebChange.log");
    // A request without a login is logged with the user "*".
    EXPECT_NE(log.find("\nNutzer: *\nZeit: "), std::string::npos) << log;
    EXPECT_NE(log.find("Plan: flur3\nObjekt: Flurstueck\nObjektID: " + g_id + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Objektinformationen abgerufen\n"), std::string::npos);
}

// In turn: no closing slash, an id of 15 instead of 16 characters, something behind the slash, an
// id that no object has, and a misspelt path.
TEST_F(Rest, PathsThatNameNoObject) {
    for (std::string path : {"/rest/object/" + g_id, "/rest/object/" + g_id.substr(1) + "/",
                             "/rest/object/" + g_id + "/x", std::string("/rest/object/FFFFFFFFFFFFFFFF/"),
                             std::string("/rest/objekt/") + g_id + "/"}) {
        std::string out = curl("", path);
        EXPECT_EQ(statusOf(out), "404") << path;
        EXPECT_EQ(bodyOf(out), "Das Objekt wurde nicht gefunden") << path;
    }
}

// Runs in steps that build on each other: refused changes, a change with the login in the query,
// one with a cookie, then creating an attribute, and at the end the traces of all that in list and
// log.
TEST_F(Rest, OnlyTheExtendedRightChangesAnAttribute) {
    std::string change = "op=modify&kind=attr&name=NUTZUNG&value=Wiese%20nass";
    // Nobody, a wrong password, bert with the plain right, carl with none: 403 and nothing changes.
    for (std::string who : {std::string(""), std::string("user=anna&pw=falsch&"), std::string("user=bert&pw=bert-pw&"),
                            std::string("user=carl&pw=carl-pw&")}) {
        std::string out = curl("", objectPath(who + change));
        EXPECT_EQ(statusOf(out), "403") << who;
        EXPECT_NE(bodyOf(out).find("Berechtigung"), std::string::npos) << who;
    }
    // Read back through the service, since a 403 alone would not show that the value stayed.
    EXPECT_NE(bodyOf(curl("", objectPath())).find("NUTZUNG\tAcker"), std::string::npos);
    std::string out = curl("", objectPath("user=anna&pw=anna-pw&" + change));
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "Ok! Änderungen erfolgreich übernommen.");
    EXPECT_NE(bodyOf(curl("", objectPath())).find("NUTZUNG\tWiese nass"), std::string::npos);
    // A session cookie stands for the login too.
    std::string cookie = loginCookie("anna", "anna-pw");
    // Also shows that op and kind are read without regard to case, and restores the old value.
    out = curl("-H 'Cookie: " + cookie + "'", objectPath("op=MODIFY&kind=Attr&name=NUTZUNG&value=Acker"));
    EXPECT_EQ(bodyOf(out), "Ok! Änderungen erfolgreich übernommen.");
    // "modify" does not create; "ModifyOrCreate" does.
    out = curl("-H 'Cookie: " + cookie + "'", objectPath("op=modify&kind=Attr&name=NEU&value=1"));
    // NEU does not exist yet, so modify is answered with 423.
    EXPECT_EQ(statusOf(out), "423");
    out = curl("-H 'Cookie: " + cookie + "'", objectPath("op=ModifyOrCreate&kind=Attr&name=NEU&value=1"));
    EXPECT_EQ(bodyOf(out), "Ok! Erfolgreich geändert bzw. angelegt.");
    EXPECT_NE(bodyOf(curl("", objectPath())).find("Attr\tNEU\t\t1\n\r"), std::string::npos);
    out = curl("-H 'Cookie: " + cookie + "'", objectPath("op=modify&kind=Info&name=NEU&value=2"));
    EXPECT_EQ(bodyOf(out), "Parameter falsch.");
    // The change list has the rows of the changes.
    std::string rows = testdb::table(EXTDBgetConnection("Workfile"),
                                     "SELECT ID, Beschreibung, MsgArt, Datei, Titel, Username FROM Fehlerliste");
    // The description is built as name, old value and new value, each closed by a semicolon.
    EXPECT_NE(rows.find(g_id + "|NUTZUNG;Acker;Wiese nass;"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|Hint|flur3|Attr-Change|anna"), std::string::npos) << rows;
    std::string log = readFile(testdb::backend().dir + "/WebChange.log");
    EXPECT_NE(log.find("Änderungen für Flurstueck NUTZUNG Verboten ohne Parameter\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Änderungen für Flurstueck NUTZUNG Erlaubt mit Parameter\n"), std::string::npos);
    EXPECT_NE(log.find("Attribut: NUTZUNG\nalter Wert: Acker\nneuer Wert: Wiese nass\nErfolgreich geändert!\n"),
              std::string::npos)
        << log;
    // The password was part of the query, so it must not reach the log with the request.
    EXPECT_EQ(log.find("anna-pw"), std::string::npos);
}

class RestDb : public Rest {
  protected:
    // Runs before each test, so rows written or deleted by one test do not reach the next. The
    // result of DROP is ignored because the table is not there the first time.
    void SetUp() override {
        EXTDBexternDbExec(nullptr, EXTDBgetConnection("AccessDB"), "DROP TABLE strassen");
        ASSERT_EQ(exec("CREATE TABLE strassen (nr INTEGER, name VARCHAR(60), ort VARCHAR(60), geheim VARCHAR(20))"), 0);
        // Naming std::pair in the first element is enough to fix the list's type; the others are
        // converted to it.
        for (auto [nr, name] : {std::pair{"1", "Dorfstraße"}, {"2", "Am Anger"}, {"3", "Kirchweg"}})
            ASSERT_EQ(exec("INSERT INTO strassen VALUES (?, ?, 'Musterdorf', 'x')", {nr, name}), 0);
        // The order matters: the element whose key is a string instead of true or false stands
        // before geheim, so that column drops out. "Strassen" with a capital still counts for the
        // table strassen.
        writeConfig("[{\"table\":\"strassen\",\"column\":\"nr\",\"type\":3,\"key\":true},"
                    "{\"table\":\"Strassen\",\"column\":\"name\",\"type\":1,\"key\":false},"
                    "{\"table\":\"strassen\",\"column\":\"ort\",\"type\":1,\"key\":false},"
                    "{\"table\":\"users\",\"column\":\"Password\",\"type\":1,\"key\":\"yes\"},"
                    "{\"table\":\"strassen\",\"column\":\"geheim\",\"type\":1,\"key\":false}]");
    }
    // Replaces the whole file, and the temporary stream closes it at the end of the statement,
    // before a request can follow. The server keeps running, so it has to pick up the new content
    // by itself.
    static void writeConfig(const std::string& text) {
        std::ofstream(testdb::backend().dir + "/rest_db.JSON") << text;
    }
    // Logs in anew at each call and returns the curl option with the session cookie.
    std::string anna() { return "-H 'Cookie: " + loginCookie("anna", "anna-pw") + "'"; }
    std::string bert() { return "-H 'Cookie: " + loginCookie("bert", "bert-pw") + "'"; }
};

TEST_F(RestDb, ReadsTheConfiguredColumnsOfATable) {
    std::string out = curl(bert(), "/rest/db/AccessDB/strassen");
    EXPECT_EQ(statusOf(out), "200");
    // The element with "key": "yes" ends the reading: geheim is not configured.
    EXPECT_EQ(bodyOf(out), "[{\"nr\":\"1\",\"name\":\"Dorfstraße\",\"ort\":\"Musterdorf\"},{\"nr\":\"2\",\"name\":\"Am "
                           "Anger\",\"ort\":\"Musterdorf\"},{\"nr\":\"3\",\"name\":\"Kirchweg\",\"ort\":\"Musterdorf\"}]");
    EXPECT_EQ(bodyOf(curl(bert(), "/rest/db/AccessDB/strassen/2")), bodyOf(out)) << "GET lists the whole table";
    // The one element for this table is the one with the wrong key, so no column of it is
    // configured.
    out = curl(bert(), "/rest/db/AccessDB/Users");
    EXPECT_EQ(statusOf(out), "400");
    EXPECT_EQ(bodyOf(out), "{\"error\": \"bad request\"}");
    EXPECT_EQ(statusOf(curl("", "/rest/db/AccessDB/strassen")), "403");
    EXPECT_EQ(bodyOf(curl(anna(), "/rest/db/")), "{\"error\": \"forbidden\"}");
    EXPECT_EQ(statusOf(curl(anna(), "/rest/x/db/Nirgends/strassen")), "403") << "no right for that connection";
}

// The steps share one table, so their order counts: row 4 is inserted, row 2 changed, row 3
// doubled and then deleted.
TEST_F(RestDb, WritesWithTheExtendedRightAndBoundValues) {
    std::string json = "-H 'Content-Type: application/json' ";
    // The sequence '"'"' closes the shell's single quotes, adds a quoted apostrophe and opens them
    // again, so the server receives O'Brien.
    std::string row = "{\"nr\":\"4\",\"name\":\"O'\"'\"'Brien; DROP TABLE strassen\",\"geheim\":\"y\",\"x\":\"1\"}";
    EXPECT_EQ(statusOf(curl(bert() + " " + json + "--data '" + row + "'", "/rest/db/AccessDB/strassen")), "403");
    std::string out = curl(anna() + " " + json + "--data '" + row + "'", "/rest/db/AccessDB/strassen");
    EXPECT_EQ(statusOf(out), "200");
    // The answer repeats the row as it was sent, with geheim and x, although neither is stored.
    EXPECT_EQ(bodyOf(out), "{\"nr\":\"4\",\"name\":\"O'Brien; DROP TABLE strassen\",\"geheim\":\"y\",\"x\":\"1\"}");
    // Both show as <N>, the NULL of the table helper: ort was not sent, and geheim is not
    // configured.
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT nr, name, ort, geheim FROM strassen WHERE nr = 4"),
              "4|O'Brien; DROP TABLE strassen|<N>|<N>");
    EXPECT_EQ(statusOf(curl(anna() + " " + json + "--data 'kein json'", "/rest/db/AccessDB/strassen")), "500");
    // PUT: the key and columns that are not configured stay; a missing or double key is refused.
    out = curl(anna() + " -X PUT " + json + "--data '{\"nr\":\"9\",\"ort\":\"Neudorf\",\"geheim\":\"z\"}'",
               "/rest/db/AccessDB/strassen/2");
    EXPECT_EQ(statusOf(out), "200");
    // The 9 for nr in the body is ignored: the row is chosen by the 2 in the path and keeps that
    // number.
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT nr, ort, geheim FROM strassen WHERE nr = 2"),
              "2|Neudorf|x");
    // The body names only a column that is not configured, so nothing is left to set and the
    // answer is 503.
    out = curl(anna() + " -X PUT " + json + "--data '{\"geheim\":\"z\"}'", "/rest/db/AccessDB/strassen/2");
    EXPECT_EQ(statusOf(out), "503");
    EXPECT_EQ(bodyOf(out), "{\"error\": \"Database Query Error\"}");
    out = curl(anna() + " -X PUT " + json + "--data '{\"ort\":\"a\"}'", "/rest/db/AccessDB/strassen/7");
    EXPECT_EQ(bodyOf(out), "{\"error\": \"resource not found\"}");
    // The table has no primary key, so a second row with nr 3 can be inserted.
    ASSERT_EQ(exec("INSERT INTO strassen VALUES (3, 'Doppelt', 'Musterdorf', 'x')"), 0);
    out = curl(anna() + " -X PUT " + json + "--data '{\"ort\":\"a\"}'", "/rest/db/AccessDB/strassen/3");
    EXPECT_EQ(statusOf(out), "404");
    EXPECT_EQ(bodyOf(out), "{\"error\": \"resource not unique\"}");
    // The key is a bound number: SQLite finds no row, PostgreSQL refuses the value; nothing changes.
    out = curl(anna() + " -X PUT " + json + "--data '{\"ort\":\"a\"}'", "/rest/db/AccessDB/strassen/1%20OR%201=1");
    EXPECT_TRUE(statusOf(out) == "404" || statusOf(out) == "503") << out;
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT COUNT(*) FROM strassen WHERE ort = 'a'"), "0");
    // PUT needs the key as the last part of the path; without it the request ends before a row is
    // looked for.
    EXPECT_EQ(bodyOf(curl(anna() + " -X PUT", "/rest/db/AccessDB/strassen")), "{\"error\": \"URL malformed\"}");
    EXPECT_EQ(bodyOf(curl(anna() + " -X PUT --data '{}'", "/rest/db/Nirgends/strassen/1")), "{\"error\": \"forbidden\"}");
    // DELETE: 204 without body, also for a row that is not there.
    out = curl(anna() + " -X DELETE", "/rest/db/AccessDB/strassen/3");
    EXPECT_EQ(statusOf(out), "204");
    EXPECT_EQ(bodyOf(out), "");
    EXPECT_EQ(statusOf(curl(anna() + " -X DELETE", "/rest/db/AccessDB/strassen/3")), "204");
    // Both rows with nr 3 are gone: unlike PUT, DELETE does not ask for a unique key.
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT nr FROM strassen ORDER BY nr"), "1\n2\n4");
    EXPECT_EQ(statusOf(curl(bert() + " -X DELETE", "/rest/db/AccessDB/strassen/1")), "403");
    EXPECT_EQ(statusOf(curl(anna() + " -X OPTIONS", "/rest/db/AccessDB/strassen")), "400");
}

// Replaces the configuration of SetUp by one with a table name, then a column name, that is no
// plain identifier, and with a table that the database does not have.
TEST_F(RestDb, IdentifiersOutsideTheConfigurationOrThePlainFormAreRefused) {
    writeConfig("[{\"table\":\"strassen;DROP TABLE x\",\"column\":\"nr\",\"type\":3,\"key\":true},"
                "{\"table\":\"strassen\",\"column\":\"name) FROM Users --\",\"type\":1,\"key\":false},"
                "{\"table\":\"fehlt\",\"column\":\"a\",\"type\":1,\"key\":false}]");
    EXPECT_EQ(statusOf(curl(anna(), "/rest/db/AccessDB/strassen;DROP%20TABLE%20x")), "400");
    // The table's name is plain, but its one configured column is not, so the request fails with
    // 500 instead of 400.
    EXPECT_EQ(statusOf(curl(anna(), "/rest/db/AccessDB/strassen")), "500");
    // Both names are plain and configured; the request fails because the table was not created.
    EXPECT_EQ(statusOf(curl(anna(), "/rest/db/AccessDB/fehlt")), "500");
    EXPECT_TRUE(webgate::svc_isPlainIdentifier("Strassen_2"));
    EXPECT_FALSE(webgate::svc_isPlainIdentifier("2a"));
    EXPECT_FALSE(webgate::svc_isPlainIdentifier("a b"));
    EXPECT_FALSE(webgate::svc_isPlainIdentifier("\"a\""));
}

// Needs the parcel of Rest and the table of SetUp. Error output is merged into the result, so a
// Python traceback appears in the failure message and a warning fails the test as well.
TEST_F(RestDb, PythonRequestsRoundTrip) {
    std::string out = shell("/usr/bin/python3 " TERVALO_TEST_SOURCE "/rest_client.py 127.0.0.1 " +
                            std::to_string(port()) + " " + g_id + " 2>&1");
    EXPECT_EQ(out, "OK\n");
}

} // namespace
