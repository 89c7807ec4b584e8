// The command services through curl: the usage pages, the login and right every command needs, refused
// line breaks, the argument forms of "/commands/*" and the HTML form of results.
#include <filesystem>
#include <fstream>

#include "command_services.h"
#include "pages.h"
#include "sessions.h"
#include "web_users.h"

using namespace webusers;

namespace {

class Commands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setUp(webusers::kRights); }
    std::string anna() { return "-u anna:anna-pw "; }
};

TEST_F(Commands, UsagePagesNeedNoLogin) {
    std::string out = curl("", "/value.html");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_NE(bodyOf(out).find("?&lt;variable&gt;=&lt;value&gt;"), std::string::npos) << out;
    EXPECT_NE(bodyOf(curl("", "/dialog.html")).find("?&lt;number&gt;"), std::string::npos);
    EXPECT_NE(bodyOf(curl("", "/exec.html")).find("exec.html?&lt;function&gt;"), std::string::npos);
}

TEST_F(Commands, EveryCommandNeedsALoginAndItsRight) {
    // Not logged in: 401 and nothing runs.
    std::string out = curl("", "/exec.html?Echo%20anonym");
    EXPECT_EQ(statusOf(out), "401");
    EXPECT_NE(shell("curl -s -D - -o /dev/null '" + base() + "/value.html?WEBV=1'").find("www-Authenticate: Basic"),
              std::string::npos);
    EXPECT_EQ(takeOutput().find("anonym"), std::string::npos);
    EXPECT_EQ(statusOf(curl("-u anna:falsch", "/exec.html?Echo%20x")), "401");
    // Logged in: the granted commands run, the others are refused.
    out = curl(anna(), "/exec.html?Echo%20%22a%20b%22");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "<html><body>0</body></html>") << "the result of Echo";
    EXPECT_NE(takeOutput().find("a b"), std::string::npos);
    EXPECT_EQ(statusOf(curl(anna(), "/exec.html?Version")), "403");
    EXPECT_EQ(statusOf(curl("-u carl:carl-pw", "/exec.html?Echo%20c")), "403");
    EXPECT_EQ(statusOf(curl(anna(), "/value.html?WEBV=1")), "403") << "no right for Value";
    EXPECT_EQ(statusOf(curl(anna(), "/dialog.html?3")), "403");
    // A sequence runs only when every line may run.
    out = curl(anna(), "/exec_sequence.html?Echo=eins&Version");
    EXPECT_EQ(statusOf(out), "403");
    EXPECT_EQ(takeOutput().find("eins"), std::string::npos);
    out = curl(anna(), "/exec_sequence.html?Echo=eins&Echo=zwei");
    EXPECT_EQ(statusOf(out), "200");
    std::string console = takeOutput();
    EXPECT_NE(console.find("eins"), std::string::npos);
    EXPECT_NE(console.find("zwei"), std::string::npos);
}

// A link, form or image on another site's page makes the browser send its cookie with the request: what
// the browser says of the request's origin decides, and nothing runs for another site.
TEST_F(Commands, RequestsFromAnotherSitesPageRunNothing) {
    std::string cookie = "-H 'Cookie: " + loginCookie("anna", "anna-pw") + "' ";
    std::string own = "-H 'Origin: " + base() + "' ";
    struct Case {
        std::string headers;
        const char* status;
    } cases[] = {
        {"-H 'Sec-Fetch-Site: cross-site' ", "403"},
        {"-H 'Sec-Fetch-Site: same-site' ", "403"},
        {"-H 'Origin: http://evil.example' ", "403"},
        {"-H 'Referer: http://evil.example/seite.html' ", "403"},
        {"-H 'Sec-Fetch-Site: same-origin' ", "200"},
        {own, "200"},
        {"", "200"},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/exec.html?Echo%20fremd", "/commands/Echo?a=fremd"}) {
            std::string out = curl(cookie + c.headers, path);
            std::string console = takeOutput();
            EXPECT_EQ(statusOf(out), c.status) << c.headers << path;
            if (std::string(c.status) == "403") {
                EXPECT_EQ(console.find("fremd"), std::string::npos) << c.headers;
            }
        }
    }
    // A browser's cached Basic login is sent to any site's requests as well.
    EXPECT_EQ(statusOf(curl(anna() + "-H 'Sec-Fetch-Site: cross-site'", "/exec.html?Echo%20fremd")), "403");
    EXPECT_EQ(takeOutput().find("fremd"), std::string::npos);
}

TEST_F(Commands, LineBreaksInRequestValuesAreRefused) {
    // Keys are decoded (for "/commands/*" twice when there is a value); values stay as they came.
    for (const char* path : {"/exec.html?Echo%20a%0AVersion", "/exec_sequence.html?Echo%0D%0AVersion=",
                             "/exec_sequence.html?Echo=1&Echo%0AVersion", "/commands/Echo?a%250AVersion=1"}) {
        std::string out = curl(anna(), path);
        EXPECT_EQ(statusOf(out), "400") << path;
    }
    EXPECT_EQ(takeOutput().find("Version"), std::string::npos);
}

TEST_F(Commands, FunctionsAndVariablesInArgumentsNeedTheirOwnRight) {
    // anna may run Echo, but no file function and not Value: a line of Echo whose arguments call a function
    // or read a variable is refused whole, and the call never runs.
    ASSERT_EQ(run("InitializeParameter WEBGEHEIM streng"), "#0");
    std::string made = testdb::backend().dir + "/angelegt";
    std::string call = "f_mkdir(" + made + ")";
    struct Case {
        std::string path;
        const char* status;
    } cases[] = {
        {"/exec.html?Echo%20" + call, "403"},
        {"/exec.html?Echo%20x%20s_concat(a%20" + call + ")", "403"},
        {"/exec.html?Echo%20%25WEBGEHEIM%25", "403"},
        {"/exec.html?Echo%20%25%3F(" + call + ")%3F(a):(b)%25", "403"},
        {"/exec_sequence.html?Echo=eins&Echo%20" + call, "403"},
        // Quoted text stays literal, "%%" is one "%", and a word before "(" that names no function is text.
        {"/exec.html?Echo%20%22" + call + "%20%25WEBGEHEIM%25%22", "200"},
        {"/exec.html?Echo%20100%25%25%20Hallo(Welt)", "200"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusOf(curl(anna(), c.path)), c.status) << c.path;
    std::string console = takeOutput();
    EXPECT_EQ(console.find("streng"), std::string::npos) << console;
    EXPECT_NE(console.find(call + " %WEBGEHEIM%"), std::string::npos) << console;
    EXPECT_NE(console.find("100% Hallo(Welt)"), std::string::npos) << console;
    EXPECT_FALSE(std::filesystem::exists(made)) << "f_mkdir ran through an argument";
}

TEST(CommandsOfLine, CallsAndVariableReadsOutsideQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> commands;
    } cases[] = {
        {"Echo a b", {"Echo"}},
        {"Echo s_concat(a f_stat(x))", {"Echo", "s_concat", "f_stat"}},
        {"Echo \"s_concat(a)\" %%x%%", {"Echo"}},
        {"Echo %SYSTEM.DBpassword% %x%", {"Echo", "Value"}},
        {"Echo x_s_concat(a) Unbekannt(b)", {"Echo"}},
        {"\"Echo\" \"a\"\"b\" s_concat(c)", {"Echo", "s_concat"}},
    };
    for (const Case& c : cases) EXPECT_EQ(webgate::svc_commandsOfLine(c.line), c.commands) << c.line;
}

TEST_F(Commands, NamedProcedureGetsTheQueryAsQuotedArguments) {
    EXPECT_EQ(statusOf(curl("", "/commands/Echo?a=1")), "401");
    std::string out = curl(anna(), "/commands/Version");
    EXPECT_EQ(statusOf(out), "404");
    EXPECT_NE(bodyOf(out).find("The requested URL was not found on this server.<br>"), std::string::npos);
    takeOutput();
    // anna has the extended right: every pair is one argument, key/value or the key alone, quotes doubled.
    out = curl(anna(), "/commands/Echo?a=1&b&c%22d=x%20y");
    EXPECT_EQ(statusOf(out), "200");
    std::string console = takeOutput();
    EXPECT_NE(console.find("a/1 b c\"d/x%20y"), std::string::npos) << console;
    // bert has the plain right: the procedure runs without arguments.
    out = curl("-u bert:bert-pw", "/commands/Echo?nicht=da");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(takeOutput().find("nicht"), std::string::npos);
    // Without a query a body is one more argument.
    out = curl(anna() + "--data-binary 'Text mit \"Zitat\"'", "/commands/Echo");
    EXPECT_NE(takeOutput().find("Text mit \"Zitat\""), std::string::npos);
    out = curl(anna(), "/commands/Echo?x=1&format=json");
    EXPECT_EQ(bodyOf(out), "0") << "json: the result without the page";
}

// The result writer against a recording answer table.
std::string g_written;
int recordText(WorkFile*, hsocket_t*, const char* text) {
    g_written += text;
    return 0;
}

TEST(ResultAsHtml, LineBreaksAndTables) {
    HttpResponseProcedures r{};
    r.writeText = recordText;
    struct Case {
        const char* text;
        const char* html;
    } cases[] = {
        {"a\nb", "ab"},
        {"a\nb\nc", "ab<br/>\nc"},
        {"a\r\nb", "a<br/>\nb"},
        {"\"x\" \"y z\"\n\"1\" 2\nende",
         "  <table border=\"2\" bordercolor=\"#0000FF\">\n    <tr>\n      <td>\nx      </td>\n      <td>\ny z      "
         "</td>\n    </tr>\n    <tr>\n      <td>\n1      </td>\n      <td>\n2      </td>\n    </tr>\n  </table>\n"
         "ende"},
        {"\"t\"", "  <table border=\"2\" bordercolor=\"#0000FF\">\n    <tr>\n      <td>\nt      </td>\n    </tr>\n"
                  "  </table>\n"},
    };
    for (const Case& c : cases) {
        g_written.clear();
        webgate::svc_writeResultAsHtml(&r, nullptr, nullptr, c.text);
        EXPECT_EQ(g_written, c.html) << c.text;
    }
}

} // namespace

namespace {

class Pages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setUp(webusers::kRights); }
};

TEST_F(Pages, LoginIssuesTheSessionCookieAndRedirectsOnlyHere) {
    EXPECT_EQ(statusOf(curl("", "/login.html")), "401");
    EXPECT_EQ(statusOf(curl("-u anna:falsch", "/login.html")), "401");
    std::string head = shell("curl -s -D - -o /dev/null -u anna:anna-pw '" + base() + "/login.html?NEXT=/karte%3Fa%3D1'");
    EXPECT_EQ(head.rfind("HTTP/1.1 303 ", 0), 0u) << head;
    EXPECT_TRUE(
        std::regex_search(head, std::regex("Set-Cookie: session=[0-9a-f]{32}; Max-Age=1209600; HttpOnly; "
                                           "SameSite=Strict; Path=/\r\n")))
        << head;
    EXPECT_NE(head.find("Location: /karte?a=1\r\n"), std::string::npos) << head;
    // A target on another server, or one that would split the header, is no redirect.
    for (const char* next : {"http://evil.example/", "//evil.example/", "/a%0D%0ASet-Cookie:%20x=1"}) {
        std::string out = shell("curl -s -D - -u anna:anna-pw '" + base() + "/login.html?NEXT=" + next + "'");
        EXPECT_EQ(out.rfind("HTTP/1.1 200 ", 0), 0u) << next << "\n" << out;
        EXPECT_EQ(out.find("Location:"), std::string::npos) << next;
        EXPECT_NE(out.find("Login erfolgreich<br>"), std::string::npos) << out;
    }
}

// A login by credentials with a session cookie the browser already carries (one an attacker may have planted)
// issues a new id and ends the carried session.
TEST_F(Pages, LoginIssuesANewIdAndEndsTheCarriedSession) {
    std::string planted = loginCookie("bert", "bert-pw");
    ASSERT_FALSE(planted.empty());
    std::string head = shell("curl -s -D - -o /dev/null -u anna:anna-pw -H 'Cookie: " + planted + "' '" +
                             base() + "/login.html'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(head, m, std::regex("Set-Cookie: (session=[0-9a-f]{32});"))) << head;
    EXPECT_NE(m[1].str(), planted);
    EXPECT_EQ(statusOf(curl("-H 'Cookie: " + planted + "'", "/api-auth/getUserInfo")), "401");
    std::string info = curl("-H 'Cookie: " + m[1].str() + "'", "/api-auth/getUserInfo");
    EXPECT_EQ(statusOf(info), "200");
    EXPECT_NE(bodyOf(info).find("\"anna\""), std::string::npos) << info;
}

TEST_F(Pages, LogoutEndsTheSessionOnTheServer) {
    std::string cookie = loginCookie("anna", "anna-pw");
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(statusOf(curl("-H 'Cookie: " + cookie + "'", "/api-auth/getUserInfo")), "200");
    std::string head = shell("curl -s -D - -H 'Cookie: " + cookie + "' '" + base() + "/logout.html?NEXT=/start'");
    EXPECT_EQ(head.rfind("HTTP/1.1 303 ", 0), 0u) << head;
    EXPECT_NE(head.find("Set-Cookie: session=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/\r\n"),
              std::string::npos);
    EXPECT_NE(head.find("Location: /start\r\n"), std::string::npos);
    EXPECT_NE(statusOf(curl("-H 'Cookie: " + cookie + "'", "/api-auth/getUserInfo")), "200") << "the session is gone";
    EXPECT_NE(bodyOf(curl("", "/logout.html")).find("Logout erfolgreich<br>"), std::string::npos);
}

TEST_F(Pages, AdminNeedsItsRightAndStoresOnlyPasswordHashes) {
    EXPECT_EQ(statusOf(curl("", "/admin.html?NewUser=eve&Password=x")), "401");
    EXPECT_EQ(statusOf(curl("-u bert:bert-pw", "/admin.html?NewUser=eve&Password=x")), "200") << "bert has admin";
    EXPECT_EQ(statusOf(curl("-u carl:carl-pw", "/admin.html?NewUser=mallory&Password=x")), "403");
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT COUNT(*) FROM \"Users\" WHERE \"User\" = 'mallory'"),
              "0");
    std::string stored = testdb::table(EXTDBgetConnection("AccessDB"), "SELECT \"Password\" FROM \"Users\" WHERE \"User\" = 'eve'");
    EXPECT_EQ(stored.rfind("$M$1$", 0), 0u) << stored;
    EXPECT_EQ(webgate::svc_checkLogin("eve", "x"), 0) << "the new user logs in with the password";
    EXPECT_EQ(webgate::svc_checkLogin("eve", "y"), 1);
    std::string out = curl("-u anna:anna-pw", "/admin.html?Close=1");
    EXPECT_NE(bodyOf(out).find("Funktion wurde nicht ausgeführt.<br>"), std::string::npos);
    out = curl("-u anna:anna-pw", "/admin.html?Reset=Layer&NewUser=nein");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "") << "Reset decides, NewUser is not run";
    EXPECT_EQ(testdb::table(EXTDBgetConnection("AccessDB"), "SELECT COUNT(*) FROM \"Users\" WHERE \"User\" = 'nein'"), "0");
    EXPECT_NE(bodyOf(curl("-u anna:anna-pw", "/admin.html")).find("Parameter unvollständig oder falsch.<br>"),
              std::string::npos);
}

TEST_F(Pages, ACacheResetStaysInsideTheCacheFolder) {
    std::string dir = testdb::backend().dir;
    setenv("MTEMP", dir.c_str(), 1);
    std::filesystem::create_directories(dir + "/APP(Strom)/12/3");
    std::ofstream(dir + "/APP(Strom)/12/3/kachel.png") << "x";
    std::ofstream(dir + "/bleibt.txt") << "x";
    ASSERT_EQ(run("InitializeParameter Auskunft.Planart Netz.Strom"), "#0");
    std::string out = curl("-u anna:anna-pw", "/admin.html?Reset=cache");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_FALSE(std::filesystem::exists(dir + "/APP(Strom)/12/3/kachel.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/APP(Strom)/12"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/bleibt.txt"));
    // A plan type that names a way out of the folder empties nothing.
    ASSERT_EQ(run("InitializeParameter Auskunft.Planart ../.."), "#0");
    curl("-u anna:anna-pw", "/admin.html?Reset=Cache");
    EXPECT_TRUE(std::filesystem::exists(dir + "/bleibt.txt"));
}

// Last in the program: a granted reboot ends the session.
TEST_F(Pages, RebootNeedsItsRightAndRestartsOnlyTheSession) {
    EXPECT_EQ(statusOf(curl("", "/reboot")), "401");
    EXPECT_EQ(statusOf(curl("", "/reboot?user=carl&pw=carl-pw")), "403");
    EXPECT_EQ(IOeojRequested(testdb::pipes()), 0);
    std::string out = curl("", "/reboot?user=anna&pw=anna-pw");
    EXPECT_NE(bodyOf(out).find("Server wird neu gestartet<br>"), std::string::npos);
    EXPECT_EQ(IOeojRequested(testdb::pipes()), 1);
    EXPECT_EQ(SYSglobalFlag(GF_RESTART), 1);
    SYSglobalFlag(GF_RESTART, 1, 0);
}

} // namespace
