// The process server and the remote service through curl: the Basic gate, the session cookie, the right of
// the command, the streamed console output and the console input that PUT requests feed.
#include <chrono>
#include <thread>

#include "process_server.h"
#include "sessions.h"
#include "web_users.h"

using namespace webusers;

namespace {

class Process : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
    }
};

std::string withLogin(const std::string& cookie, const std::string& user) {
    std::string o = "-u '" + user + "'";
    if (!cookie.empty()) o += " -H 'Cookie: " + cookie + "'";
    return o;
}

TEST_F(Process, TheGateWantsCredentialsAndASession) {
    std::string cookie = loginCookie("anna", "anna-pw");
    ASSERT_FALSE(cookie.empty());
    // A session cookie alone is no login for the process server.
    std::string out = shell("curl -s -D - -o /dev/null -H 'Cookie: " + cookie + "' '" + base() + "/process'");
    // The status line's reason is the server's own ("Unauthorized").
    EXPECT_EQ(out.rfind("HTTP/1.1 401 ", 0), 0u) << out;
    EXPECT_NE(out.find("www-Authenticate: Basic"), std::string::npos) << out;
    EXPECT_EQ(statusOf(curl(withLogin(cookie, "anna:falsch"), "/process")), "401");
    // Right credentials without a session cookie.
    out = curl(withLogin("", "anna:anna-pw"), "/process?ACTION=CMD&DATA=Echo%20x");
    EXPECT_EQ(statusOf(out), "404");
    EXPECT_NE(bodyOf(out).find("Generic Service not supported.<br>"), std::string::npos);
    // Both: CMD without DATA is the usage page.
    out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=CMD");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_NE(bodyOf(out).find("<h3>TervaloGIS Process Server</h3>"), std::string::npos);
    EXPECT_NE(bodyOf(out).find("ACTION=ISREADY"), std::string::npos);
    EXPECT_EQ(takeOutput().find("anna-pw"), std::string::npos) << "a password on the console";
}

TEST_F(Process, CommandsRunOnlyWithTheirRight) {
    std::string cookie = loginCookie("anna", "anna-pw");
    std::string out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=CMD&DATA=Echo%20%22Gru%C3%9F%20Gott%22");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), " Gruß Gott\n") << "the console line of Echo";
    // No right for the command: nothing runs.
    out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=CMD&DATA=InitializeParameter%20WEBX%201");
    EXPECT_EQ(statusOf(out), "200") << "InitializeParameter is granted";
    out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=CMD&DATA=Version");
    EXPECT_EQ(statusOf(out), "403");
    std::string carl = loginCookie("carl", "carl-pw");
    ASSERT_FALSE(carl.empty());
    out = curl(withLogin(carl, "carl:carl-pw"), "/process?ACTION=CMD&DATA=Echo%20nein");
    EXPECT_EQ(statusOf(out), "403");
    EXPECT_EQ(bodyOf(out).find("nein"), std::string::npos);
    EXPECT_EQ(takeOutput().find("nein"), std::string::npos) << "the command ran";
    // A header without a blank counts for a session with a user, and for nothing else.
    out = curl("-H 'Authorization: x' -H 'Cookie: " + cookie + "'", "/process?ACTION=CMD&DATA=Echo%20ohne");
    EXPECT_EQ(bodyOf(out), " ohne\n");
    char id[33];
    ASSERT_EQ(webgate::svc_createSession(id), 1);
    out = curl("-H 'Authorization: x' -H 'Cookie: session=" + std::string(id) + "'", "/process?ACTION=CMD&DATA=Echo%20y");
    EXPECT_EQ(statusOf(out), "401");
}

TEST_F(Process, FunctionsAndVariablesInTheLineNeedTheirRightToo) {
    // The console streams back to the client: a variable read through Echo, a right anna has, would send
    // the value without the right "Value".
    ASSERT_EQ(run("InitializeParameter WEBPROZESS geheim"), "#0");
    std::string cookie = loginCookie("anna", "anna-pw");
    for (const char* data : {"Echo%20%25WEBPROZESS%25", "Echo%20s_concat(%25WEBPROZESS%25)",
                             "Echo%20s_concat(WEBPROZESS)"}) {
        std::string out = curl(withLogin(cookie, "anna:anna-pw"), std::string("/process?ACTION=CMD&DATA=") + data);
        EXPECT_EQ(statusOf(out), "403") << data;
        EXPECT_EQ(out.find("geheim"), std::string::npos) << data;
    }
    EXPECT_EQ(takeOutput().find("geheim"), std::string::npos);
    std::string out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=CMD&DATA=Echo%20%22%25WEBPROZESS%25%22");
    EXPECT_EQ(bodyOf(out), " %WEBPROZESS%\n") << "quoted: literal text";
}

TEST_F(Process, OutputStreamsWhileTheCommandWaitsForInput) {
    std::string cookie = loginCookie("anna", "anna-pw");
    std::string dir = testdb::backend().dir;
    // The command asks for a value and waits; its question must reach the client before the answer is put.
    std::string stream = dir + "/stream.txt";
    std::thread cmd([&] {
        shell("curl -s -N -m 30 -u anna:anna-pw -H 'Cookie: " + cookie + "' '" + base() +
              "/process?ACTION=CMD&DATA=InitializeParameter%20ASK%20WEBTEST' > '" + stream + "'");
    });
    std::string seen;
    for (int i = 0; i < 200 && seen.find("neuer Wert") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = shell("cat '" + stream + "' 2>/dev/null");
    }
    EXPECT_NE(seen.find("WEBTEST = , neuer Wert:"), std::string::npos) << seen;
    std::string out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=PUT&DATA=Antwort%20eins");
    EXPECT_EQ(bodyOf(out), "<html><head><title>Ok</title></head><body>Ok</body></html>");
    cmd.join();
    char value[100] = "";
    {
        CoreLock lock;
        DBgetVariableText(testdb::ctx(), "WEBTEST", value, "", 8, sizeof value);
    }
    EXPECT_STREQ(value, "Antwort eins");
    // The command ended: its thread is cleared and a PUT reaches nothing.
    out = curl(withLogin(cookie, "anna:anna-pw"), "/process?ACTION=PUT&DATA=x");
    EXPECT_EQ(statusOf(out), "200");
}

TEST_F(Process, RemoteAnswersItsPage) {
    std::string out = curl("", "/remote");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_EQ(bodyOf(out), "<html><head><title>200 Ok</title></head><body><h3>TervaloGIS Http Server</h3>"
                           "Connect User Interface to Service.<br></body></html>");
}

} // namespace
