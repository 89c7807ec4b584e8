// The map server's pages through curl: report templates of the report directory filled by ReportRTF with the
// request's user logged in; names outside that directory, in any encoding, count as missing.
#include <filesystem>
#include <fstream>

#include "pages.h"
#include "web_users.h"

using namespace webusers;

namespace {

class MapServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
        std::string dir = testdb::backend().dir;
        std::filesystem::create_directories(dir + "/report/WEB");
        std::ofstream(dir + "/report/WEB/main.html") << "<html>Karte $$Feld(Value(MAPV))</html>";
        std::ofstream(dir + "/report/WEB/zwei.html") << "<p>zwei</p>";
        std::ofstream(dir + "/report/leer.html") << "";
        std::ofstream(dir + "/geheim.html") << "<p>geheim</p>";
        ASSERT_EQ(run("InitializeParameter PLM$REPORT " + dir + "/report"), "#0");
        ASSERT_EQ(run("InitializeParameter MAPV Musterdorf"), "#0");
    }
};

TEST_F(MapServer, FillsTheNamedTemplate) {
    std::string out = curl("", "/mapserver");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "<html>Karte Musterdorf</html>");
    EXPECT_EQ(bodyOf(curl("", "/mapserver?NAME=WEB%5Czwei")), "<p>zwei</p>")
        << "default extension, backslash";
    EXPECT_EQ(bodyOf(curl("", "/mapserver?name=WEB/zwei.html")), "<p>zwei</p>");
}

TEST_F(MapServer, TheRequestsUserIsLoggedInForTheReport) {
    EXPECT_EQ(statusOf(curl("-u anna:anna-pw", "/mapserver")), "200");
    char login[100] = "";
    DBgetLogin(testdb::ctx(), login, sizeof login);
    EXPECT_STREQ(login, "anna");
    // A wrong password makes nobody the login.
    EXPECT_EQ(statusOf(curl("-u anna:falsch", "/mapserver")), "200");
    DBgetLogin(testdb::ctx(), login, sizeof login);
    EXPECT_STRNE(login, "anna");
}

TEST_F(MapServer, NamesOutsideTheReportDirectoryAreMissing) {
    const std::string missing =
        "<html><body><h3>TervaloGIS Http Server</h3>Parameter unvollstaendig<br></body></html>";
    std::string dir = testdb::backend().dir;
    for (const char* name : {"gibtsnicht", "..%2Fgeheim", "WEB%5C..%5C..%5Cgeheim.html", "%2E%2E/geheim",
                             "/etc/passwd", "%2Fetc%2Fpasswd", "C:%5Cgeheim", "WEB/%0Azwei"}) {
        std::string out = curl("", std::string("/mapserver?NAME=") + name);
        EXPECT_EQ(statusOf(out), "200") << name;
        EXPECT_EQ(bodyOf(out), missing) << name;
    }
    std::ofstream(dir + "/report/kaputt.html") << "<p>$$Feld(Value(MAPV)";
    // A command without its closing parenthesis runs as far as it was read (and fails); the page still
    // answers.
    EXPECT_EQ(bodyOf(curl("", "/mapserver?NAME=kaputt")), "<p>1");
    // An empty template gives an empty page, not the message.
    std::string out = curl("", "/mapserver?NAME=leer");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "");
}

} // namespace
