// The enquiry searches over an external database, driven through their dialogs as a user answers them: the
// address search (municipalities, streets, house numbers and the zoom to the positions) and the object search.
// Runs on SQLite and on PostgreSQL (see testdb.h).
#include <algorithm>
#include <string>
#include <vector>

#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

WorkFile* ctx() {
    return testdb::ctx();
}

int run(const std::string& script, std::string* out = nullptr) {
    takeOutput();
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx(), script.c_str(), 0);
    int n = CR_isText(r) ? -1000 : CR_number(r);
    CR_free(r);
    std::string o = takeOutput();
    if (out) *out = o;
    return n;
}

// Runs a script through the main loop, as a session runs its input: the texts that dialogs and menus run
// as scripts then read their own lines only.
std::string runLoop(const std::string& script) {
    takeOutput();
    static const char* kEnd = "__EndOfSearchScript__";
    IOpushInputToCMD(DBgetIOpipes(ctx()), IOstringToCmd((script + "\033" + kEnd + "\n").c_str()));
    CR_free(SYShauptschleife(ctx(), kEnd, nullptr, 0));
    IOpopAllInput(DBgetIOpipes(ctx()));
    return takeOutput();
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void set(const std::string& name, const std::string& value) {
    DBsetVariableText(ctx(), name.c_str(), value.c_str(), 8);
}

std::string var(const std::string& name) {
    char* v = DBgetVariableTextLong(ctx(), name.c_str(), "", 8);
    std::string s = v ? v : "";
    Free(v);
    return s;
}

// The main view's centre and half size.
std::string view() {
    double cx = 0, cy = 0, hw = 0, hh = 0;
    DBgetViewParameter(ctx(), -2, 257, &cx, &cy, nullptr, 0);
    DBgetViewParameter(ctx(), -2, 3, &hw, &hh, nullptr, 0);
    char b[200];
    std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", cx, cy, hw, hh);
    return b;
}

class Searches : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string user = backend().user.empty() ? "" : " USER/" + backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Adressen" + user), 0) << takeOutput();
        for (const char* t : {"pos", "strasse", "gemeinde", "objekte"})
            run(std::string("SQLquery Adressen \"DROP TABLE ") + t + "\" /SILENT");
        for (const char* s :
             {"CREATE TABLE gemeinde (gemnr INTEGER, gemname VARCHAR(40), ort VARCHAR(40), standort VARCHAR(10))",
              "CREATE TABLE strasse (strnr INTEGER, strname VARCHAR(60), gemnr INTEGER)",
              "CREATE TABLE pos (gemnr INTEGER, strnr INTEGER, hnr VARCHAR(8), x DOUBLE PRECISION, "
              "y DOUBLE PRECISION)",
              "CREATE TABLE objekte (name VARCHAR(40), x1 DOUBLE PRECISION, y1 DOUBLE PRECISION, "
              "x2 DOUBLE PRECISION, y2 DOUBLE PRECISION)",
              "INSERT INTO gemeinde VALUES (1, 'Musterstadt', 'Nord', 'A')",
              "INSERT INTO gemeinde VALUES (2, 'Beispieldorf', 'Sued', 'B')",
              "INSERT INTO strasse VALUES (10, 'Hauptstrasse', 1)", "INSERT INTO strasse VALUES (11, 'Hauptweg', 1)",
              "INSERT INTO strasse VALUES (20, 'Hauptstrasse', 2)", "INSERT INTO strasse VALUES (21, 'Kirchweg', 2)",
              "INSERT INTO strasse VALUES (12, 'O''Brien; --x', 1)",
              "INSERT INTO pos VALUES (1, 10, '1', 100, 200)", "INSERT INTO pos VALUES (1, 10, '10', 110, 200)",
              "INSERT INTO pos VALUES (1, 10, '2', 120, 200)", "INSERT INTO pos VALUES (1, 10, '3', 900, 900)",
              "INSERT INTO pos VALUES (1, 11, '5', 300, 400)", "INSERT INTO pos VALUES (2, 20, '1', 1000, 2000)",
              "INSERT INTO pos VALUES (2, 21, '3', 1100, 2100)", "INSERT INTO pos VALUES (1, 12, '7', -50, -60)",
              "INSERT INTO objekte VALUES ('Schule', 10, 20, 30, 40)",
              "INSERT INTO objekte VALUES ('Rathaus', 100, 100, 110, 120)"})
            ASSERT_EQ(run(std::string("SQLquery Adressen \"") + s + "\""), -1000) << s << takeOutput();
        std::string a = "Auskunft.Planarten.Netz.Suche.Adresse.";
        set("Auskunft.Planart", "Auskunft.Planarten.Netz");
        set("Auskunft.Planarten.Netz.Suchenliste", "Objekt,Adresse");
        for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Art", "GemStrHnr"},           {"Database", "Adressen"},        {"Gemeindetabelle", "gemeinde"},
                 {"GemNameSpalte", "gemname"},   {"GemNummerSpalte", "gemnr"},    {"GemOrtSpalte", "ort"},
                 {"GemStandortSpalte", "standort"}, {"Strassentabelle", "strasse"}, {"StrNameSpalte", "strname"},
                 {"StrNummerSpalte", "strnr"},   {"StrGemSpalte", "gemnr"},       {"PositionsTabelle", "pos"},
                 {"GSHgemSpalte", "gemnr"},      {"GSHstrSpalte", "strnr"},       {"GSHhnrSpalte", "hnr"},
                 {"GSHX1spalte", "x"},           {"GSHY1spalte", "y"},            {"Bereich", "5"},
                 {"Batch", "Echo gefunden"},     {"PreBatch", "Echo geoeffnet"}})
            set(a + k, v);
        std::string o = "Auskunft.Planarten.Netz.Suche.Objekt.";
        for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Art", "ObjektEinfach"}, {"Database", "Adressen"}, {"Tabelle", "objekte"}, {"ObjektSpalte", "name"},
                 {"X1Spalte", "x1"},       {"Y1Spalte", "y1"},       {"X2Spalte", "x2"},     {"Y2Spalte", "y2"},
                 {"Bereich", "10"},        {"autoLoad", "0"}})
            set(o + k, v);
    }
    static void TearDownTestSuite() { run("SQLdisconnect Adressen"); }
};

TEST_F(Searches, AddressSearchFromMunicipalityToHouseNumbersAndTheZoom) {
    std::string out;
    EXPECT_EQ(run("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n100=Musterstadt\n100\n101=Hauptstrasse\n101\n"
                  "103=1\n102=2\n104\n",
                  &out),
              0);
    EXPECT_TRUE(has(out, "geoeffnet")) << out;
    EXPECT_TRUE(has(out, "90 COMBOBOX \"\" = \"Adresse|Objekt\"")) << "the current search comes first\n" << out;
    EXPECT_TRUE(has(out, "{Beispieldorf | Musterstadt}") || has(out, "{Musterstadt | Beispieldorf}")) << out;
    EXPECT_TRUE(has(out, "{A | B}") || has(out, "{B | A}")) << "the locations\n" << out;
    // The streets of the municipality, then the house numbers of the street there.
    EXPECT_TRUE(has(out, "Hauptweg")) << out;
    EXPECT_FALSE(has(out, "Kirchweg")) << out;
    EXPECT_TRUE(has(out, "{1 | 10 | 2 | 3}") || has(out, "{1 | 2 | 3 | 10}") || has(out, "{1 | 10 | 3 | 2}") ||
                has(out, "{10 | 1 | 2 | 3}") || has(out, "{3 | 2 | 10 | 1}") || has(out, "{2 | 1 | 10 | 3}"))
        << out;
    // House numbers from 1 to 2 compare as texts: 1, 10 and 2, not 3; the box and the margin of 5.
    EXPECT_TRUE(has(out, "\n gefunden\n")) << out;
    EXPECT_EQ(view(), "110.0 200.0 15.0 5.0") << out;
    EXPECT_EQ(var("Auskunft.Variablen.Ort"), "Musterstadt");
    EXPECT_EQ(var("Auskunft.Variablen.Strasse"), "Hauptstrasse");
    EXPECT_EQ(var("Auskunft.Variablen.vonHnr"), "1");
    EXPECT_EQ(var("Auskunft.Variablen.bisHnr"), "2");
    EXPECT_EQ(var("Auskunft.Variablen.Bereich"), "5");
    EXPECT_EQ(DBgetParameterValueLong(ctx(), 527, 2), 0);
}

// Window message 12 to the search button ("104 #MSG 12" at the console) toggles the dialog's mode: with
// "OPEN" the dialog stays open after a hit, so the next search is asked in the same dialog.
TEST_F(Searches, WindowMessage12TogglesWhetherTheDialogStaysOpenAfterAHit) {
    std::string out = runLoop("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n104 #MSG 12\n"
                              "100=Musterstadt\n101=Hauptweg\n103=5\n104\n"
                              "101=Hauptstrasse\n103=1\n102=2\n104\n"
                              "104 #MSG 12\n101=Kirchweg\n103=3\n102=\n104\n");
    auto count = [&](const std::string& part) {
        int n = 0;
        for (std::size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(has(out, "104 BUTTON \"Dialog geöffnet lassen\"")) << out;
    EXPECT_TRUE(has(out, "104 BUTTON \"Dialog schließen\"")) << "toggled back\n" << out;
    EXPECT_EQ(count("\n gefunden\n"), 2) << "both searches in the open dialog hit\n" << out;
    // The second search ran in the dialog the first one left open; after the toggle back the third one,
    // which finds nothing in Musterstadt, leaves it open until the input ends.
    EXPECT_EQ(var("Auskunft.Variablen.Strasse"), "Hauptstrasse");
    EXPECT_EQ(view(), "110.0 200.0 15.0 5.0") << out;
    EXPECT_TRUE(has(out, "keine Position gefunden")) << out;
    EXPECT_FALSE(has(out, "Antwort nicht verstanden")) << out;
    char* mode = IOdialogFieldContent(DBgetIOpipes(ctx()), 21, 1001);
    EXPECT_EQ(mode, nullptr) << "closed at the end of the input";
    Free(mode);

    // Toggled on and off again: the mode is CLOSE, and a hit closes the dialog.
    out = runLoop("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n104 #MSG 12\n104 #MSG 12\n"
                  "100=Musterstadt\n101=Hauptweg\n103=5\n104\nEcho danach\n");
    EXPECT_EQ(var("Auskunft.Variablen.Strasse"), "Hauptweg") << out;
    EXPECT_TRUE(has(out, "104 BUTTON \"Dialog schließen\"")) << out;
    EXPECT_TRUE(has(out, "\n danach\n")) << "the line after the hit is a command again\n" << out;
}

TEST_F(Searches, StreetPickedWithoutMunicipality) {
    std::string out;
    // In one municipality: it becomes the municipality and the house numbers are filled.
    run("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n101=Hauptweg\n101\n\n", &out);
    std::size_t after = out.rfind("Dialog 21");
    ASSERT_NE(after, std::string::npos) << out;
    std::string last = out.substr(after);
    EXPECT_TRUE(has(last, "100 COMBOBOX \"\" = \"\" {Musterstadt}")) << last;
    EXPECT_TRUE(has(last, "102 COMBOBOX \"\" = \"\" {5}")) << last;
    // In two municipalities: both are offered, no house numbers.
    run("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n101=Hauptstrasse\n101\n\n", &out);
    last = out.substr(out.rfind("Dialog 21"));
    EXPECT_TRUE(has(last, "Musterstadt") && has(last, "Beispieldorf")) << last;
    EXPECT_TRUE(has(last, "102 COMBOBOX \"\" = \"\"\n")) << last;
}

TEST_F(Searches, AStreetWithAnAsteriskIsALikePattern) {
    std::string out;
    EXPECT_EQ(run("AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt Haupt* 5 \"\" 1\n", &out), 0)
        << out;
    EXPECT_EQ(view(), "300.0 400.0 1.0 1.0") << "the one position of Hauptweg 5\n" << out;
    // A position with negative coordinates keeps its signs.
    EXPECT_EQ(run("AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"O'Brien; --x\" 7 \"\" 1\n", &out),
              0)
        << out;
    EXPECT_EQ(view(), "-50.0 -60.0 1.0 1.0") << out;
}

TEST_F(Searches, NothingFoundAndHostileTextsAreNoHit) {
    std::string before = view();
    const char* hostile[] = {"x' OR '1'='1", "1; DROP TABLE pos; --", "a\"\" /x", "Haupt/* */strasse"};
    for (const char* street : hostile) {
        std::string out;
        std::string q = street;
        std::string word;
        for (char c : q) word += c == '"' ? std::string("\"\"") : std::string(1, c);
        EXPECT_EQ(run("AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"" + word + "\" 1 \"\" 0\n", &out),
                  1)
            << street << "\n" << out;
        EXPECT_TRUE(has(out, "Suche: keine Position gefunden")) << out;
        EXPECT_EQ(view(), before);
    }
    // The button's batch does not run without a hit.
    std::string out;
    run("AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n100=Musterstadt\n101=Kirchweg\n103=3\n104\n", &out);
    EXPECT_TRUE(has(out, "keine Position gefunden")) << out;
    EXPECT_FALSE(has(out, "\n gefunden\n")) << out;
    // The tables are all there still.
    std::string count;
    CommandResult r = SYSdispatchBefehl(ctx(), "SQLquery Adressen \"SELECT COUNT(*) FROM pos\" /NOQUOTE");
    if (CR_isText(r)) count = CR_text(r);
    CR_free(r);
    EXPECT_EQ(count, "8");
}

TEST_F(Searches, ObjectSearchInTheDatabase) {
    std::string out;
    EXPECT_EQ(run("AuskunftWorkproc EXEC PLANART_SUCHE Objekt\n101=Schule\n104\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 22:  Suche Objekt")) << out;
    EXPECT_TRUE(has(out, "{Rathaus | Schule}")) << out;
    EXPECT_TRUE(has(out, "105 EDIT \"\" = \"10\"")) << out;
    EXPECT_EQ(var("Auskunft.Variablen.Objekt"), "Schule");
    EXPECT_EQ(var("Auskunft.Variablen.Bereich"), "10");
    // SetWindow of the object's box with the margin.
    EXPECT_EQ(view(), "20.0 30.0 20.0 20.0") << out;
}

TEST_F(Searches, NamesTheDatabaseDoesNotKnowAreNotUsed) {
    std::string o = "Auskunft.Planarten.Netz.Suche.Objekt.";
    for (const char* table : {"objekte; DROP TABLE objekte", "nichtda"}) {
        set(o + "Tabelle", table);
        std::string out;
        EXPECT_EQ(run("AuskunftWorkproc EXEC PLANART_SUCHE Objekt\n\n", &out), 0);
        EXPECT_TRUE(has(out, "ist in der Datenbank Adressen nicht bekannt")) << out;
        EXPECT_FALSE(has(out, "Rathaus")) << out;
    }
    set(o + "Tabelle", "objekte");
    std::string out;
    run("AuskunftWorkproc EXEC PLANART_SUCHE Objekt\n\n", &out);
    EXPECT_TRUE(has(out, "Rathaus")) << "the table is still there\n" << out;
}

} // namespace

namespace {

// The answer line of a plan search's load: the plan names are the format applied to the query's rows for the
// picked value, which reaches the statement only as a bound parameter.
TEST_F(Searches, TheLoadAnswerLineGivesThePlanNamesOfThePickedValue) {
    auto answer = [](const std::string& picked) {
        std::string word;
        for (char c : picked) word += c == '"' ? std::string("\"\"") : std::string(1, c);
        std::string line = "%%input s_printf( \"%s.RUZ\" s_splitargs(SQLquery(\"Adressen\" \"SELECT DISTINCT "
                           "gemname FROM gemeinde WHERE standort = ?\" \"PARAM/" +
                           word + "\" /NOQUOTE)))\n";
        EXPECT_EQ(IOpushInputToCMD(DBgetIOpipes(ctx()), IOstringToCmd(line.c_str())), 0);
        char buffer[300];
        int n = IOgetText(ctx(), buffer, sizeof buffer);
        return n < 0 ? std::string("<end>") : std::string(buffer);
    };
    EXPECT_EQ(answer("A"), "Musterstadt.RUZ");
    EXPECT_EQ(answer("B"), "Beispieldorf.RUZ");
    // Several rows are several names, joined by commas in the plan-list form; a name with blanks, quotes and a
    // semicolon stays one name.
    auto names = [](const std::string& municipality) {
        std::string line = "%%input s_printf( \"%s\" s_concatComma(s_splitargs(SQLquery(\"Adressen\" \"SELECT "
                           "DISTINCT strname FROM strasse WHERE gemnr = ?\" \"PARAM/" +
                           municipality + "\"))))\n";
        EXPECT_EQ(IOpushInputToCMD(DBgetIOpipes(ctx()), IOstringToCmd(line.c_str())), 0);
        char buffer[300];
        int n = IOgetText(ctx(), buffer, sizeof buffer);
        std::string text = n < 0 ? std::string("<end>") : std::string(buffer);
        std::vector<std::string> list;
        for (std::size_t at = 0;;) {
            std::size_t comma = text.find(',', at);
            list.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(names("1"), (std::vector<std::string>{"Hauptstrasse", "Hauptweg", "O'Brien; --x"}));
    EXPECT_EQ(names("2"), (std::vector<std::string>{"Hauptstrasse", "Kirchweg"}));
    for (const char* hostile : {"x' OR '1'='1", "A\" /x \"B", "A)) Echo nie"}) {
        std::string names = answer(hostile);
        EXPECT_EQ(names.find("Muster"), std::string::npos) << hostile << ": " << names;
        EXPECT_EQ(names.find("Beispiel"), std::string::npos) << hostile << ": " << names;
    }
    takeOutput();
}

} // namespace
