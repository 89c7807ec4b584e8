// Login, CheckUser and the stored password form, with the rights tables in a real database (SQLite or
// PostgreSQL, see testdb.h) reached as the connection "AccessDB".
#include <string>

#include "session/dialog_builder.h"
#include "session/login.h"
#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

std::string login() {
    char buf[200];
    DBgetLogin(testdb::ctx(), buf, sizeof buf);
    return buf;
}

// The stored form of a password, made with the core's digest and base64 as an administrator's tool would.
std::string storedPassword(const std::string& password, unsigned char saltSeed) {
    unsigned char salt[12];
    // The salt follows from the seed alone, so a run can be repeated, and the cast wraps it to a
    // byte: seed 9 starts at 279 - 256 = 23.
    for (int i = 0; i < 12; ++i)
        salt[i] = static_cast<unsigned char>(saltSeed * 31 + i * 7);
    // The digest covers the raw salt bytes followed by the password, not the base64 text of the
    // salt.
    std::string data(reinterpret_cast<char*>(salt), 12);
    data += password;
    unsigned char digest[32];
    std::size_t n = 32;
    EXPECT_EQ(SYScryptHash(data.data(), data.size(), digest, &n), 0);
    char saltText[32], digestText[64];
    // The lengths go in as buffer sizes and come back as text lengths, so they must be set before
    // each call.
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    EXPECT_EQ(SYSbase64Encode(salt, 12, saltText, &sl), 0);
    EXPECT_EQ(SYSbase64Encode(digest, 32, digestText, &dl), 0);
    // 12 bytes always encode to 16 characters and 32 bytes to 44. The third field can therefore
    // hold both without a separator: 60 characters, or 65 with the five of the prefix.
    EXPECT_EQ(sl, 16u);
    EXPECT_EQ(dl, 44u);
    return std::string("$M$1$") + saltText + digestText;
}

// Looked up by name at each call, so it follows what is registered at that moment; one test below
// registers null for a while.
ExtdbConnection* access() {
    return EXTDBgetConnection("AccessDB");
}

// A null parameter stores SQL NULL, which is distinct from an empty string. The assertion leaves
// only this helper, so a caller goes on after a failed statement.
void exec(const std::string& s, std::initializer_list<const char*> params = {}) {
    std::vector<const char*> p(params);
    ASSERT_EQ(EXTDBexternQueryString(testdb::pipes(), access(), s.c_str(), p.data(),
                                     static_cast<int>(p.size()), nullptr, nullptr, nullptr),
              0)
        << s << "\n"
        << takeOutput();
}

// The tables are made once and shared by all tests of the suite. A test that adds rights rows,
// renames a table or swaps the connection must undo it, or the tests after it see other rights.
class LoginTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string user = backend().user.empty() ? "" : " USER/" + backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/AccessDB" + user), "#0") << takeOutput();
        // The results are ignored: in a fresh database these tables do not exist and the drop
        // fails. The messages this leaves are thrown away by the last line of the set-up.
        for (const char* t : {"Users", "UserGroups", "UserRights"})
            EXTDBexternDbExec(nullptr, access(), (std::string("DROP TABLE \"") + t + "\"").c_str());
        exec("CREATE TABLE \"Users\" (\"User\" VARCHAR(40), \"Password\" VARCHAR(100))");
        exec("CREATE TABLE \"UserGroups\" (\"UserName\" VARCHAR(40), \"GroupName\" VARCHAR(40))");
        exec(
            "CREATE TABLE \"UserRights\" (\"GroupName\" VARCHAR(40), \"KindEntry\" VARCHAR(20), \"MenuName\" "
            "VARCHAR(40), \"MenuEntry\" VARCHAR(80), \"HasRight\" VARCHAR(5), \"HasExtRight\" VARCHAR(5))");
        // The password holds a quote, a semicolon and a double quote, which mean something to SQL
        // or to the command line, so it only matches when it passes through both unchanged.
        std::string anna = storedPassword("geheim's;\"1", 1);
        std::string bert = storedPassword("bert", 2);
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"NOPASS", nullptr});
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"EMPTY", ""});
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"ANNA", anna.c_str()});
        // BERT has three rows: one without a password, which must be passed over, then two with
        // different passwords.
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"BERT", nullptr});
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"BERT", bert.c_str()});
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"BERT", storedPassword("other", 3).c_str()});
        // A stored value whose third field is one character short.
        exec("INSERT INTO \"Users\" VALUES (?, ?)",
             {"SHORT", storedPassword("short", 4).substr(0, 64).c_str()});
        exec("INSERT INTO \"UserGroups\" VALUES ('ANNA', 'editors')");
        exec("INSERT INTO \"UserGroups\" VALUES ('ANNA', 'viewers')");
        exec("INSERT INTO \"UserGroups\" VALUES ('BERT', 'viewers')");
        // The two groups of ANNA disagree on this entry, 0 here and 1 in the next row, which shows
        // how the rows of several groups are combined.
        exec("INSERT INTO \"UserRights\" VALUES ('editors', 'MENU', 'Datei', 'Speichern', '0', '0')");
        exec("INSERT INTO \"UserRights\" VALUES ('viewers', 'MENU', 'Datei', 'Speichern', '1', '0')");
        exec("INSERT INTO \"UserRights\" VALUES ('editors', 'MENU', 'Datei', 'Drucken', '1', '1')");
        // APPLICATION rows belong to no menu, so their menu name is NULL.
        exec("INSERT INTO \"UserRights\" VALUES ('viewers', 'APPLICATION', NULL, 'Export', '0', NULL)");
        exec("INSERT INTO \"UserRights\" VALUES ('editors', 'APPLICATION', NULL, 'Import', '1', NULL)");
        takeOutput();
    }
    static void TearDownTestSuite() {
        // The tables go before the disconnect, because the drop needs the connection found under
        // "AccessDB".
        for (const char* t : {"Users", "UserGroups", "UserRights"})
            EXTDBexternDbExec(nullptr, access(), (std::string("DROP TABLE \"") + t + "\"").c_str());
        run("SQLdisconnect AccessDB");
    }
};

} // namespace

// Only the comparison is tested, so this needs neither the fixture nor its tables.
TEST(LoginPassword, StoredForm) {
    std::string good = storedPassword("pw", 9);
    struct Case {
        std::string stored;
        const char* entered;
        bool match;
    } cases[] = {
        {good, "pw", true},
        {good, "pW", false},
        {good, "", false},
        {"", "", false},
        {good.substr(1), "pw", false},                  // no leading "$"
        {"$X" + good.substr(2), "pw", false},           // another scheme
        {good.substr(0, good.size() - 1), "pw", false}, // 59 characters in the third field
        {good + "A", "pw", false},                      // digest text longer
        {"$M$", "pw", false},
        {"$M$1", "pw", false},
    };
    // The check answers 0 for a match. Malformed values must simply not match, down to "$M$",
    // which ends before its second field.
    for (const auto& k : cases)
        EXPECT_EQ(planverbs::login::loginCheckPassword(k.entered, k.stored.c_str()) == 0, k.match)
            << k.stored << " / " << k.entered;
}

TEST_F(LoginTest, RightAndWrongPasswords) {
    struct Case {
        const char* line;
        const char* result;
        const char* login;
    } cases[] = {
        {"Login USER/anna \"PASSWORD/geheim's;\"\"1\"", "#0", "anna"}, // names compare without case
        {"Login USER/ANNA PASSWORD/wrong", "#1", "*"},
        {"Login USER/nobody PASSWORD/x", "#1", "*"},
        {"Login USER/nopass PASSWORD/", "#1", "*"},
        {"Login USER/empty PASSWORD/", "#1", "*"},
        {"Login USER/bert PASSWORD/bert", "#0", "bert"},
        {"Login USER/bert PASSWORD/other", "#1", "*"}, // only the first row with a password is tried
        {"Login USER/short PASSWORD/short", "#1", "*"},
    };
    for (const auto& k : cases) {
        // Another login is set first, so that "*" afterwards shows that a refused login clears the
        // one before it, and a name shows that it was replaced.
        DBsetLogin(testdb::ctx(), "somebody");
        EXPECT_EQ(run(k.line), k.result) << k.line;
        EXPECT_EQ(login(), k.login) << k.line;
    }
    // The last case above was refused, so no login is left.
    EXPECT_EQ(run("Login /RETURN"), "*");
    // Asked from the input: the password is read without echo and never shown.
    takeOutput();
    // The lines after the command answer its questions for name and password. The name is typed in
    // capitals, so a "bert" in the output could only be the password.
    CommandResult r = SYSdispatchBefehlsSequenzEx(testdb::ctx(), "Login\nBERT\nbert", 0);
    EXPECT_EQ(r, 0);
    std::string out = takeOutput();
    EXPECT_EQ(login(), "BERT");
    EXPECT_EQ(out.find("bert"), std::string::npos) << out;
    EXPECT_EQ(run("Login /RETURN"), "BERT");
}

TEST_F(LoginTest, MenuRightsAndCheckUser) {
    // The login is set directly, without a password, because the rights depend on the login name
    // alone. The menu query answers 0 for forbidden, 1 for allowed and 2 for greyed.
    DBsetLogin(testdb::ctx(), "anna");
    // Two rights rows, HasRight 0 and 1: allowed; HasExtRight 0 and 0: greyed.
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Speichern", "Datei", testdb::ctx()), 2);
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Drucken", "Datei", testdb::ctx()), 1);
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Ohne Zeile", "Datei", testdb::ctx()), 1);
    DBsetLogin(testdb::ctx(), "bert");
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Drucken", "Datei", testdb::ctx()),
              1); // no row for bert's groups
    // CheckUser answers "#1" for allowed and "#0" for forbidden, the reverse of Login, where "#0"
    // is success. Without a kind it looks among the APPLICATION rows, and a name without any row
    // is allowed.
    struct Case {
        const char* line;
        const char* result;
    } cases[] = {
        {"CheckUser Export", "#0"},
        {"CheckUser Import", "#1"}, // no row for bert's groups
        {"CheckUser Import APPLICATION USER/anna", "#1"},
        {"CheckUser Export APPLICATION /USER/anna", "#0"},
        {"CheckUser Speichern MENU Datei GROUP/editors", "#0"},
        {"CheckUser Speichern MENU Datei GROUP/viewers", "#1"},
        {"CheckUser \"x'; DROP TABLE UserRights; --\" MENU", "#1"},
        {"CheckUser", "#0"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(run(k.line), k.result) << k.line;
    EXPECT_EQ(run("CheckUser Export"), "#0");
    // A failing rights query forbids; without AccessDB everything is allowed.
    ExtdbConnection* c = access();
    // The pointer is kept above because the registry no longer gives it once null is registered,
    // and it has to be put back below.
    EXTDBsetConnection("AccessDB", nullptr);
    EXPECT_EQ(run("CheckUser Export"), "#1");
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Speichern", "Datei", testdb::ctx()), 1);
    EXPECT_EQ(run("Login USER/anna PASSWORD/x"), "#1");
    EXTDBsetConnection("AccessDB", c);
    // Renaming makes the query fail while the rows are kept, so renaming back restores everything.
    EXTDBexternDbExec(nullptr, c, "ALTER TABLE \"UserRights\" RENAME TO \"UserRightsGone\"");
    // Import was allowed a moment ago for want of a row, so "#0" can only come from the failing
    // query.
    EXPECT_EQ(run("CheckUser Import"), "#0");
    EXPECT_EQ(planverbs::login::pulldown_queryMenuRight("Drucken", "Datei", testdb::ctx()), 0);
    EXTDBexternDbExec(nullptr, c, "ALTER TABLE \"UserRightsGone\" RENAME TO \"UserRights\"");
    takeOutput();
}

namespace {
// Builds a dialog of the store and gives its text, or "" when it was not built.
std::string built(int number) {
    using namespace planverbs::dialogs;
    MemText t{};
    char title[300] = "";
    int x = 0, y = 0, w = 0, h = 0;
    int r = dlg_buildDialog(testdb::ctx(), &t, "Dialog", number, title, &x, &y, &w, &h, 0, nullptr, nullptr,
                            nullptr, 1);
    // The text is copied before the next line releases the buffer it lives in.
    std::string text = (r == Built || r == BuiltOwnClose) && t.text ? t.text : "";
    SYSmemMerkerRemove(&t);
    return text;
}

// The style of control `number` in a dialog text, as the definition wrote it.
std::string styleOf(const std::string& text, int number) {
    // In the built text the quoted style follows the control number. The blank before the number
    // keeps 5 from being found inside 15, and the quote after it keeps other numbers, such as
    // coordinates, from matching.
    std::string marker = " " + std::to_string(number) + " \"";
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    std::size_t end = text.find('"', at + marker.size());
    return text.substr(at + marker.size(), end - at - marker.size());
}
} // namespace

TEST_F(LoginTest, DialogFieldRightsHideFieldsAndWholeDialogs) {
    // For dialog fields the menu name holds the dialog number and the entry the control number;
    // entry 0 stands for the whole dialog. ANNA is in both groups, so field 5 is denied, and field
    // 6 is denied by one group and granted by the other.
    exec("INSERT INTO \"UserRights\" VALUES ('editors', 'DIALOGFIELD', '901', '5', '0', '0')");
    exec("INSERT INTO \"UserRights\" VALUES ('editors', 'DIALOGFIELD', '901', '6', '0', '0')");
    exec("INSERT INTO \"UserRights\" VALUES ('viewers', 'DIALOGFIELD', '901', '6', '1', '0')");
    exec("INSERT INTO \"UserRights\" VALUES ('viewers', 'DIALOGFIELD', '901', '7', '0', '1')");
    exec("INSERT INTO \"UserRights\" VALUES ('editors', 'DIALOGFIELD', '902', '0', '0', '0')");
    exec("INSERT INTO \"UserRights\" VALUES ('editors', 'DIALOGFIELD', '901', NULL, '0', '0')");
    std::string controls;
    // Control 8 gets no rights row at all, to show that such a field stays as defined.
    for (int n : {5, 6, 7, 8})
        controls +=
            "CONTROL \"\", " + std::to_string(n) + ", \"EDIT\", WS_CHILD | WS_VISIBLE, 1, 1, 10, 10\n";
    SYSputMessage("DialogDefine", 901, ("R DIALOG 0, 0, 50, 50\nA\nB\nC\nD\n" + controls).c_str(), "DE");
    SYSputMessage("DialogDefine", 902, "R DIALOG 0, 0, 50, 50\n", "DE");

    using namespace planverbs::dialogs;
    DBsetLogin(testdb::ctx(), "anna");
    DialogRightEntry entries[kMaxRightEntries];
    // Starts at a value no query gives, so a call that leaves the count alone is noticed.
    int count = -1;
    ASSERT_EQ(dlg_queryFieldRights(testdb::ctx(), 901, entries, &count), 0);
    // Rows of one entry share it; a row without an entry is passed over.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(dlg_dialogRight(5, entries, count), 0);
    EXPECT_EQ(dlg_dialogRight(6, entries, count), 1);
    EXPECT_EQ(dlg_dialogRight(7, entries, count), 1); // the extended right alone grants
    // -1 means that no row speaks about the field, which is not the same as a denial.
    EXPECT_EQ(dlg_dialogRight(8, entries, count), -1);
    std::string text = built(901);
    // A denied field stays in the dialog; only its visible style is spoiled, from WS_VISIBLE to
    // XX_VISIBLE.
    EXPECT_EQ(styleOf(text, 5), " WS_CHILD | XX_VISIBLE") << text;
    EXPECT_EQ(styleOf(text, 6), " WS_CHILD | WS_VISIBLE") << text;
    EXPECT_EQ(styleOf(text, 8), " WS_CHILD | WS_VISIBLE") << text;
    takeOutput();
    EXPECT_EQ(built(902), "");
    EXPECT_NE(takeOutput().find("Keine Berechtigung für Dialog 902"), std::string::npos);
    EXPECT_EQ(SYScheckRight(testdb::ctx(), "5", "DIALOGFIELD", "901"), 0);
    EXPECT_EQ(SYScheckRight(testdb::ctx(), "6", "DIALOGFIELD", "901"), 1);
    // Here a field without a row counts as allowed, where the lookup in the entry list above
    // answers -1.
    EXPECT_EQ(SYScheckRight(testdb::ctx(), "99", "DIALOGFIELD", "901"), 1);

    // Another login: other groups, other rights; a login name is a value, never part of the statement.
    DBsetLogin(testdb::ctx(), "bert");
    // bert is only in viewers, so the denial of dialog 902 and of field 5 for editors does not
    // reach him.
    EXPECT_NE(built(902), "");
    EXPECT_EQ(styleOf(built(901), 5), " WS_CHILD | WS_VISIBLE");
    // No user has this name, so there are no groups and nothing is denied. Pasted into the
    // statement, the condition would hold for every row and the editors' row would forbid dialog
    // 902.
    DBsetLogin(testdb::ctx(), "x' OR '1'='1");
    EXPECT_NE(built(902), "");

    // Rights that cannot be read forbid.
    DBsetLogin(testdb::ctx(), "anna");
    ExtdbConnection* c = access();
    EXTDBexternDbExec(nullptr, c, "ALTER TABLE \"UserRights\" RENAME TO \"UserRightsGone\"");
    // Field 6 and this dialog were open to anna before the rename, so both refusals come from the
    // unreadable table.
    EXPECT_EQ(built(901), "");
    EXPECT_EQ(SYScheckRight(testdb::ctx(), "6", "DIALOGFIELD", "901"), 0);
    EXTDBexternDbExec(nullptr, c, "ALTER TABLE \"UserRightsGone\" RENAME TO \"UserRights\"");
    // The tables are shared by the suite, so the rows this test added are taken out again.
    exec("DELETE FROM \"UserRights\" WHERE \"KindEntry\" = 'DIALOGFIELD'");
    takeOutput();
}
