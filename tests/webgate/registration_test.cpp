// io_registerHttpService and io_registerHttpRedirService in a session whose HTTP server runs on loopback.
#include "http_fixture.h"

using namespace httptest;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The lock ends with the function, so it is not held while curl waits for the server's answer.
void setVariable(const char* name, const char* value) {
    CoreLock lock;
    DBsetVariableText(ctx(), name, value, 8);
}

// The variable's name comes from the path with each slash turned into a dollar sign: /maps/a gives
// WMS.REDIRECT.$maps$a. It is set after the registration, so its value must be looked up later
// than that.
TEST(Registration, RedirectAnswers302WithTheLocationOfItsVariable) {
    ASSERT_EQ(run("io_registerHttpRedirService /maps/a"), "#0");
    setVariable("WMS.REDIRECT.$maps$a", "http://example.org/karte?x=1");
    std::string out = shell("curl -s -i '" + base() + "/maps/a'");
    EXPECT_NE(out.find("HTTP/1.1 302"), std::string::npos) << out;
    EXPECT_NE(out.find("Location: http://example.org/karte?x=1\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<html><body><h3>TervaloGIS Http Server</h3>Redirect<br></body></html>"), std::string::npos);
}

TEST(Registration, RedirectWithoutItsVariableIsStill302) {
    ASSERT_EQ(run("io_registerHttpRedirService /leer"), "#0");
    std::string out = shell("curl -s -i '" + base() + "/leer'");
    EXPECT_NE(out.find("HTTP/1.1 302"), std::string::npos) << out;
    // The server sends no header line with an empty value.
    EXPECT_EQ(out.find("Location: h"), std::string::npos) << out;
}

// The option -i puts the header lines into the output, so the search for Set-Cookie covers headers
// and body alike. The whole redirect is refused with 500 instead of being sent with a shortened
// target.
TEST(Registration, RedirectTargetWithALineBreakAddsNoHeader) {
    ASSERT_EQ(run("io_registerHttpRedirService /boese"), "#0");
    setVariable("WMS.REDIRECT.$boese", "/ok\r\nSet-Cookie: session=1");
    std::string out = shell("curl -s -i '" + base() + "/boese'");
    EXPECT_NE(out.find("HTTP/1.1 500"), std::string::npos) << out;
    EXPECT_EQ(out.find("Set-Cookie"), std::string::npos) << out;
}

// A missing path and a path without a leading slash both fail with #1.
TEST(Registration, CommandArguments) {
    EXPECT_EQ(run("io_registerHttpRedirService"), "#1");
    EXPECT_EQ(run("io_registerHttpRedirService ohne-schraegstrich"), "#1");
    // An unknown service name registers nothing and is no failure.
    EXPECT_EQ(run("io_registerHttpService GIBTSNICHT"), "#0");
}

} // namespace
