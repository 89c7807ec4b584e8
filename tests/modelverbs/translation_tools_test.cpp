// The translators' tools against a real "Translations" database (SQLite and PostgreSQL): fingerprints of the
// message texts, outdated marks after a change of the German text, dialog layouts compared with the German
// one, and the listing of the store.
#include <fstream>
#include <sstream>
#include <string>

#include "messagestore.h"
#include "testdb.h"

using testdb::backend;
using testdb::ctx;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

std::string md5(const std::string& text) {
    unsigned char d[16];
    SYShashMD5(d, text.data(), text.size());
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

const char* kGermanDialog = "TEST9901 DIALOG DISCARDABLE 0, 0, 200, 60\n"
                            "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION\n"
                            "CAPTION \"Übersicht\"\n"
                            "BEGIN\n"
                            "    CONTROL \"Name\", 101, \"STATIC\", WS_CHILD | WS_VISIBLE, 10, 10, 60, 12\n"
                            "P1 CONTROL \"Lage\", 102, \"BUTTON\", BS_GROUPBOX | WS_CHILD, 5, 30, 190, 10\n"
                            "END";
// Only the dialog's name, its caption and the controls' texts differ (and blanks): the same layout.
const char* kEnglishDialog = "DLG_EN DIALOG DISCARDABLE 0, 0, 200,  60\n"
                             "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION\n"
                             "CAPTION \"Overview\"\n"
                             "BEGIN\n"
                             "    CONTROL \"Name, first\", 101, \"STATIC\", WS_CHILD | WS_VISIBLE, 10, 10, 60, 12\n"
                             "P1 CONTROL \"Position\", 102, \"BUTTON\", BS_GROUPBOX | WS_CHILD, 5, 30, 190, 10\n"
                             "END";
// A control moved: another layout.
const char* kFrenchDialog = "TEST9901 DIALOG DISCARDABLE 0, 0, 200, 60\n"
                            "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION\n"
                            "CAPTION \"Aperçu\"\n"
                            "BEGIN\n"
                            "    CONTROL \"Nom\", 101, \"STATIC\", WS_CHILD | WS_VISIBLE, 10, 10, 80, 12\n"
                            "P1 CONTROL \"Lieu\", 102, \"BUTTON\", BS_GROUPBOX | WS_CHILD, 5, 30, 190, 10\n"
                            "END";

class Translations : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A data source named as the tools expect, on the test database.
        std::ifstream in(backend().dir + "/odbc.ini");
        std::stringstream all;
        all << in.rdbuf();
        std::string ini = all.str();
        if (ini.find("[Translations]") == std::string::npos) {
            std::string section = ini.substr(ini.find("[TervaloTest]"));
            section.replace(0, std::string("[TervaloTest]").size(), "[Translations]");
            std::ofstream(backend().dir + "/odbc.ini", std::ios::app) << "\n" << section << "\n";
        }
    }
    void SetUp() override {
        ASSERT_EQ(run("SQLconnect Translations" + (backend().user.empty() ? "" : " USER/" + backend().user)), "#0")
            << takeOutput();
        // The tools run every statement on its own; the test database need not survive a power cut.
        if (!backend().postgres) run("SQLquery Translations \"PRAGMA synchronous = OFF\" /SILENT");
        for (const char* t : {"MSG", "DIALOGS"}) run(std::string("SQLquery Translations \"DROP TABLE ") + t + "\" /SILENT");
        ASSERT_EQ(run("SQLquery Translations \"CREATE TABLE MSG (NAM VARCHAR(100), NUM INTEGER, STD VARCHAR(35))\""), "");
        ASSERT_EQ(run("SQLquery Translations \"CREATE TABLE DIALOGS (NUM INTEGER, DE VARCHAR(35), STD VARCHAR(35))\""),
                  "");
        SYSputMessage("TTEST", 1, "Hallo", "DE");
        SYSputMessage("TTEST", 1, "Hello", "EN");
        SYSputMessage("TTEST", 2, "Nur deutsch", "DE");
        takeOutput();
    }
    void TearDown() override {
        run("SQLdisconnect Translations");
        takeOutput();
    }
    std::string value(const std::string& column, int number) {
        return run("SQLquery Translations \"SELECT " + column + " FROM MSG WHERE NAM = ? AND NUM = ?\" PARAM/TTEST PARAM/" +
                   std::to_string(number) + " /NOQUOTE");
    }
    std::string dialog(const std::string& column) {
        return run("SQLquery Translations \"SELECT " + column + " FROM DIALOGS WHERE NUM = ?\" PARAM/9901 /NOQUOTE");
    }
};

TEST_F(Translations, ChangedGermanTextMarksItsTranslationsOutdatedOnce) {
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_NE(takeOutput().find("100 Messages bearbeitet"), std::string::npos);
    EXPECT_EQ(value("STD", 1), md5("Hallo"));
    EXPECT_EQ(value("EN", 1), md5("Hello"));
    EXPECT_EQ(value("STD", 2), md5("Nur deutsch"));
    EXPECT_EQ(value("COUNT(*)", 1), "1");

    // Nothing changed: nothing is marked, no second row.
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_EQ(value("EN", 1), md5("Hello"));
    EXPECT_EQ(value("COUNT(*)", 1), "1");

    // The German text changes: the translation is outdated, and a further change adds no second mark.
    SYSputMessage("TTEST", 1, "Hallo Welt", "DE");
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_EQ(value("STD", 1), md5("Hallo Welt"));
    EXPECT_EQ(value("EN", 1), "T" + md5("Hello"));
    SYSputMessage("TTEST", 1, "Hallo, Welt", "DE");
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_EQ(value("STD", 1), md5("Hallo, Welt"));
    EXPECT_EQ(value("EN", 1), "T" + md5("Hello"));

    // The translator catches up: the new translation is recorded without a mark.
    SYSputMessage("TTEST", 1, "Hello, world", "EN");
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_EQ(value("EN", 1), md5("Hello, world"));

    // A German text and its translation changed in one run: the translation is not taken for outdated.
    SYSputMessage("TTEST", 1, "Guten Tag", "DE");
    SYSputMessage("TTEST", 1, "Good day", "EN");
    ASSERT_EQ(run("DumpMessages"), "#0");
    EXPECT_EQ(value("EN", 1), md5("Good day"));
}

TEST_F(Translations, DialogsWithTheGermanLayoutAreOk) {
    SYSputMessage("DialogDefine", 9901, kGermanDialog, "DE");
    SYSputMessage("DialogDefine", 9901, kEnglishDialog, "EN");
    SYSputMessage("DialogDefine", 9901, kFrenchDialog, "FR");
    ASSERT_EQ(run("CompareDialogs"), "#0");
    const std::string out = takeOutput();
    EXPECT_NE(out.find("100 Messages in Lauf eins bearbeitet"), std::string::npos);
    EXPECT_NE(out.find("100 Messages in Lauf zwei bearbeitet"), std::string::npos);
    EXPECT_EQ(dialog("DE").size(), 32u);
    EXPECT_EQ(dialog("EN"), "ok");
    EXPECT_EQ(dialog("FR"), "changed");
    EXPECT_EQ(dialog("COUNT(*)"), "1");
}

TEST_F(Translations, MissingTableIsReportedAndFails) {
    run("SQLquery Translations \"DROP TABLE DIALOGS\" /SILENT");
    takeOutput();
    EXPECT_EQ(run("CompareDialogs"), "#1");
    EXPECT_NE(takeOutput().find("Die Tabelle DIALOGS"), std::string::npos);
}

TEST_F(Translations, ListingNamesEveryEntry) {
    const std::string list = run("ListMessages");
    EXPECT_NE(list.find("\"TTEST\" 1 \"DE\"\n"), std::string::npos);
    EXPECT_NE(list.find("\"TTEST\" 1 \"EN\"\n"), std::string::npos);
    EXPECT_NE(list.find("\"TTEST\" 2 \"DE\"\n"), std::string::npos);
    EXPECT_EQ(list.find("\"TTEST\" 2 \"EN\""), std::string::npos);
}

} // namespace
