// io_httpPost, io_httpGet and io_httpPut against a Python peer on loopback, GetIPAdress, and Webstatus: its
// counters and the core lock held between two commands.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "http_fixture.h"
#include "peer_process.h"

using namespace httptest;

namespace {

// The suite shares one peer process, so the request it last recorded outlives a command and even a
// test. A check on last() therefore holds for whichever request came before it.
class ClientCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(peer_.start(TERVALO_TEST_SOURCE "/peer_server.py")); }
    static void TearDownTestSuite() { peer_.stop(); }
    static std::string url(const char* path) { return peer_.url(path); }
    // Asks the peer with curl rather than with the commands under test, so a broken io_httpGet
    // cannot distort the check.
    static std::string last() { return shell("curl -s '" + url("/last") + "'"); }
    static inline peertest::PeerProcess peer_;
};

TEST_F(ClientCommands, PostSendsEachParameterWithALineFeed) {
    takeOutput();
    EXPECT_EQ(run("io_httpPost " + url("/record") + " a bc"), "#0");
    EXPECT_NE(takeOutput().find("Status: 201"), std::string::npos);
    std::string got = last();
    EXPECT_NE(got.find("POST /record HTTP/1.1"), std::string::npos) << got;
    // Two parameters with a line feed after each: "a\n" is 2 bytes and "bc\n" is 3, together 5.
    EXPECT_NE(got.find("Content-Length: 5\n"), std::string::npos) << got;
    // Six characters are the line feed of the blank line after the headers plus the five body
    // bytes. An answer shorter than that makes substr throw and fails the test.
    EXPECT_EQ(got.substr(got.size() - 6), "\na\nbc\n") << got;
    // The switches are the last words and are not sent.
    EXPECT_EQ(
        run("io_httpPost " + url("/record") + " \"x y\" ContentType/text/plain User/anna Passwd/geheim"),
        "#0");
    got = last();
    EXPECT_NE(got.find("Content-Type: text/plain\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Authorization: Basic YW5uYTpnZWhlaW0=\n"), std::string::npos) << got;
    // The quoted words are one parameter: three characters and a line feed make 4. Had the
    // switches been sent, the length would be larger.
    EXPECT_NE(got.find("Content-Length: 4\n"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 5), "\nx y\n") << got;
}

TEST_F(ClientCommands, PostRefusals) {
    // Leaves a known body at the peer, so that the refused post below can be seen not to have
    // replaced it.
    EXPECT_EQ(run("io_httpPost " + url("/record") + " erst"), "#0");
    takeOutput();
    // A user without password: the message, result 0, nothing sent.
    EXPECT_EQ(run("io_httpPost " + url("/record") + " zweit User/anna"), "#0");
    EXPECT_NE(takeOutput().find("Passwort nicht angegeben"), std::string::npos);
    EXPECT_NE(last().find("erst"), std::string::npos);
    EXPECT_EQ(run("io_httpPost " + url("/record")), "#1");
    EXPECT_NE(takeOutput().find("io_httpPost <url> {<params> ...}"), std::string::npos);
    // No server on the port: the error's code.
    EXPECT_EQ(run("io_httpPost http://127.0.0.1:1/ a"), "#1");
    // The code stands in the printed text; the command's own result is #1, the same as for a
    // missing parameter.
    EXPECT_NE(takeOutput().find("Can not open connection (1003)"), std::string::npos);
    // An error status is still 0.
    EXPECT_EQ(run("io_httpPost " + url("/gibtsnicht") + " a"), "#0");
    EXPECT_NE(takeOutput().find("Status: 404"), std::string::npos);
}

TEST_F(ClientCommands, GetAndPutAnswerTheBody) {
    // The peer's /echo answers with the request it received, so the command's result shows what
    // was sent.
    std::string got = run("io_httpGet " + url("/echo/a"));
    EXPECT_NE(got.find("GET /echo/a HTTP/1.1"), std::string::npos) << got;
    EXPECT_EQ(got.find("Authorization"), std::string::npos);
    got = run("io_httpGet " + url("/echo/b") + " User/bert Passwd/pw");
    EXPECT_NE(got.find("Authorization: Basic YmVydDpwdw=="), std::string::npos) << got;
    // Redirects are followed; a Latin-1 answer comes back as UTF-8.
    EXPECT_NE(run("io_httpGet " + url("/moved")).find("GET /echo/moved"), std::string::npos);
    // The two umlaut bytes of Latin-1 become two bytes each. The literal is split before the "e"
    // because the compiler would otherwise read it as a further digit of the hex escape.
    EXPECT_EQ(run("io_httpGet " + url("/latin1")), "Gr\xc3\xbc\xc3\x9f"
                                                   "e");
    // An error status or no server: 0.
    EXPECT_EQ(run("io_httpGet " + url("/missing")), "#0");
    // Here io_httpGet differs from io_httpPost, which answers #1 when it cannot connect.
    EXPECT_EQ(run("io_httpGet http://127.0.0.1:1/"), "#0");
    takeOutput();
    EXPECT_EQ(run("io_httpGet " + url("/echo") + " User/bert"), "#0");
    EXPECT_NE(takeOutput().find("Passwort nicht angegeben"), std::string::npos);
    EXPECT_EQ(run("io_httpGet"), "#1");
    got = run("io_httpPut " + url("/echo/p") + " \"Inhalt 1\"");
    EXPECT_NE(got.find("PUT /echo/p HTTP/1.1"), std::string::npos) << got;
    // io_httpPut adds no line feed: the blank line's end and the 8 bytes of "Inhalt 1" make 9.
    EXPECT_EQ(got.substr(got.size() - 9), "\nInhalt 1") << got;
    EXPECT_EQ(run("io_httpPut " + url("/echo")), "#1");
    EXPECT_NE(takeOutput().find("io_httpPut <url> <content>"), std::string::npos);
}

TEST(GetIPAdress, AnswersAnAddressOfThisHost) {
    takeOutput();
    std::string address = run("GetIPAdress");
    EXPECT_TRUE(std::regex_match(address, std::regex("[0-9]{1,3}(\\.[0-9]{1,3}){3}"))) << address;
    std::string out = takeOutput();
    EXPECT_NE(out.find("\tHostname: "), std::string::npos) << out;
    EXPECT_NE(out.find("\tAddresstyp: AF_INET\n"), std::string::npos) << out;
}

// The "WWW-req." and "not found" counts of the printed status.
std::pair<int, int> wwwCounts() {
    takeOutput();
    EXPECT_EQ(run("Webstatus"), "#0");
    std::string out = takeOutput();
    std::smatch m;
    // The two counters must stand on adjoining lines, as the pattern spans both; groups 1 and 2
    // are the numbers.
    EXPECT_TRUE(std::regex_search(out, m, std::regex("WWW-req\\.\t: ([0-9]+)\n\t  not found\t: ([0-9]+)\n")))
        << out;
    EXPECT_NE(out.find("\tWMS\n\t  1.3.0-req.\t: "), std::string::npos) << out;
    EXPECT_NE(out.find("\t      aver-print\t: "), std::string::npos) << out;
    // A failed search leaves fewer than three entries, and -1 is returned for both counts instead
    // of passing empty text to stoi, which would throw.
    return m.size() == 3 ? std::pair{std::stoi(m[1]), std::stoi(m[2])} : std::pair{-1, -1};
}

TEST(Webstatus, CountsTheFileServicesAnswers) {
    ASSERT_EQ(run("io_registerHttpService WWW_SERVICE"), "#0");
    // The counters may already stand above zero from earlier requests, so the test compares
    // differences. The one missing page raises both.
    auto [before, missingBefore] = wwwCounts();
    EXPECT_EQ(statusOf(curl("", "/WWW/gibt/es/nicht.html")), "404");
    auto [after, missingAfter] = wwwCounts();
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(missingAfter, missingBefore + 1);
}

TEST(Webstatus, LockHoldsTheCoreLockUntilUnlock) {
    ASSERT_EQ(run("io_registerHttpRedirService /gesperrt"), "#0");
    // The redirect page reads its variable under the core lock.
    EXPECT_EQ(run("Webstatus /LOCK"), "#0");
    // curl gives up after one second, and 000 is its status when no answer came.
    EXPECT_EQ(statusOf(curl("-m 1", "/gesperrt")), "000") << "answered while the lock was held";
    std::string late;
    // The thread alone writes `late` until join, and the test reads it after that, so it needs no
    // lock.
    std::thread waiting([&] { late = statusOf(curl("", "/gesperrt")); });
    // Gives the request time to arrive and block before the unlock. A slower request would still
    // end in 302.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run("Webstatus /UNLOCK"), "#0");
    waiting.join();
    EXPECT_EQ(late, "302");
    // An UNLOCK without a LOCK does not free the lock the running command holds.
    {
        // Stands in for a running command that holds the lock. The block ends before the last
        // request, which is answered again once the lock is released.
        CoreLock held;
        EXPECT_EQ(run("Webstatus /UNLOCK"), "#0");
        EXPECT_EQ(statusOf(curl("-m 1", "/gesperrt")), "000");
    }
    EXPECT_EQ(statusOf(curl("", "/gesperrt")), "302");
}

} // namespace
