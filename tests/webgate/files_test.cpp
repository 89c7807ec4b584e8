// The print and file services through curl: files below their directories only (dot segments in every
// encoding, symbolic links out of the folder), the file-type table with its template type, and the print.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_services.h"
#include "web_users.h"

using namespace webusers;

namespace {

class Files : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
        std::string dir = testdb::backend().dir;
        for (const char* d : {"/www/sub", "/bitmap", "/extern", "/param"}) std::filesystem::create_directories(dir + d);
        std::ofstream(dir + "/www/b.html") << "<p>b</p>";
        std::ofstream(dir + "/www/sub/seite.mr") << "Version <?mr   version ?>!<?mr kaputt";
        std::ofstream(dir + "/www/logo.png") << "PNG-www";
        std::ofstream(dir + "/bitmap/logo.png") << "PNG-bitmap";
        std::ofstream(dir + "/extern/plan.pdf") << "%PDF";
        std::ofstream(dir + "/secret.txt") << "geheim";
        symlink((dir + "/secret.txt").c_str(), (dir + "/www/link.txt").c_str());
        std::ofstream(dir + "/param/FTYPES.LOG") << "html text/html\n png - image/gif\npng - image/png\n"
                                                  << "\"p,df\" application/pdf\npdf application/pdf\nMR text/html\n";
        for (auto [v, d] : {std::pair{"PLM$WWW", "/www"}, {"PLM$BITMAP", "/bitmap"}, {"PLM$Data_Extern", "/extern"},
                            {"PLM$PARAMETER", "/param"}})
            ASSERT_EQ(run(std::string("InitializeParameter ") + v + " " + dir + d), "#0");
    }
};

TEST_F(Files, DirectoryFilesWithTheirTypes) {
    std::string head = shell("curl -s -D - '" + base() + "/WWW/b.html'");
    EXPECT_NE(head.find("Content-Type: text/html"), std::string::npos) << head;
    EXPECT_NE(head.find("<p>b</p>"), std::string::npos);
    EXPECT_EQ(bodyOf(curl("", "/WWW/sub/../b.html")), "<p>b</p>") << "the server refuses dot segments first";
    // A template: its instructions expanded, an unclosed one dropped with the rest.
    VersionRecord v{};
    IOversion(&v);
    char version[40];
    std::snprintf(version, sizeof version, "%d.%02d.%d", v.major, v.minor, v.third - 96);
    EXPECT_EQ(bodyOf(curl("", "/WWW/sub/seite.mr")), std::string("Version ") + version + "!");
    EXPECT_EQ(bodyOf(curl("", "/documents/plan.pdf")), "%PDF");
    EXPECT_EQ(statusOf(curl("", "/documents/fehlt.pdf")), "404");
    std::string out = curl("", "/cgi-bin/test.cgi");
    EXPECT_EQ(statusOf(out), "404");
    EXPECT_NE(bodyOf(out).find("CGI not supported.<br>"), std::string::npos);
}

TEST_F(Files, NoPathLeavesItsDirectory) {
    for (const char* path :
         {"/WWW/../secret.txt", "/WWW/%2e%2e/secret.txt", "/WWW/..%2fsecret.txt", "/WWW/..%5csecret.txt",
          "/WWW/%252e%252e/secret.txt", "/WWW/sub/..%255c..%255csecret.txt", "/WWW/link.txt", "/WWW//etc/passwd",
          "/documents/../secret.txt", "/documents/%252e%252e%252fsecret.txt"}) {
        std::string out = curl("", path);
        EXPECT_TRUE(statusOf(out) == "404" || statusOf(out) == "400") << path << " " << out;
        EXPECT_EQ(out.find("geheim"), std::string::npos) << path;
    }
    for (const char* name : {"../secret.txt", "..%2fsecret.txt", "/etc/passwd", "link.txt", "sub/../../secret.txt"}) {
        std::string out = curl("", std::string("/files?NAME=") + name);
        EXPECT_EQ(bodyOf(out).find("geheim"), std::string::npos) << name;
        EXPECT_NE(bodyOf(out).find("Parameter unvollstaendig<br>"), std::string::npos) << name;
    }
}

TEST_F(Files, FilesByKindAndByTheTypeTable) {
    std::string head = shell("curl -s -D - '" + base() + "/files?NAME=logo.png&ART=png'");
    EXPECT_NE(head.find("Content-Type: image/png"), std::string::npos) << head;
    EXPECT_NE(head.find("PNG-bitmap"), std::string::npos);
    // Without ART: the web directory and FTYPES.LOG (the line beginning with a blank is ignored, "-" dropped).
    head = shell("curl -s -D - '" + base() + "/files?NAME=logo.png'");
    EXPECT_NE(head.find("Content-Type: image/png"), std::string::npos) << head;
    EXPECT_NE(head.find("PNG-www"), std::string::npos);
    EXPECT_NE(bodyOf(curl("", "/files?NAME=logo.png&ART=BMP")).find("Parameter unvollstaendig<br>"), std::string::npos);
    EXPECT_NE(bodyOf(curl("", "/files?ART=png")).find("Parameter unvollstaendig<br>"), std::string::npos);
    std::vector<webgate::FileTypeEntry> t = webgate::svc_loadFileTypes(testdb::ctx());
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[2].words, (std::vector<std::string>{"p,df", "application/pdf"}));
    webgate::FileCallback cb = nullptr;
    EXPECT_STREQ(webgate::svc_fileTypeOfName(t, "a.b.Mr", &cb), "text/html");
    EXPECT_NE(cb, nullptr);
    EXPECT_EQ(webgate::svc_fileTypeOfName(t, "ohne", &cb), nullptr);
}

// A plain file needs nothing that waits: it is answered while another thread holds the core lock, the 404
// page and "Parameter unvollstaendig" too, each counted as before. A template runs commands under the lock
// and waits for it.
TEST_F(Files, PlainFilesAreAnsweredWhileTheCoreLockIsHeld) {
    // The counters of the server's webgate (a library of its own beside this test's copy), as Webstatus
    // prints them: the answers of "/WWW/*" and "/documents/*", and of them the 404s.
    auto counts = [] {
        takeOutput();
        EXPECT_EQ(run("Webstatus"), "#0");
        std::string out = takeOutput();
        std::smatch m;
        EXPECT_TRUE(
            std::regex_search(out, m, std::regex("WWW-req\\.\t: ([0-9]+)\n\t  not found\t: ([0-9]+)\n")))
            << out;
        return m.size() == 3 ? std::pair{std::stoi(m[1]), std::stoi(m[2])} : std::pair{-1, -1};
    };
    auto [requests, missing] = counts();
    std::string tmpl;
    {
        CoreLock lock;
        EXPECT_EQ(curl("", "/WWW/b.html"), "<p>b</p>\n200");
        EXPECT_EQ(curl("", "/WWW/sub/../logo.png"), "PNG-www\n200");
        std::string out = curl("", "/documents/fehlt.pdf");
        EXPECT_EQ(statusOf(out), "404");
        EXPECT_NE(bodyOf(out).find("The requested URL was not found on this server.<br>"), std::string::npos)
            << out;
        EXPECT_EQ(curl("", "/files?NAME=logo.png&ART=png"), "PNG-bitmap\n200");
        EXPECT_EQ(curl("", "/files?NAME=logo%2epng"), "PNG-www\n200");
        EXPECT_NE(curl("", "/files?NAME=fehlt.png").find("Parameter unvollstaendig<br>"), std::string::npos);
        auto [answered, missingNow] = counts();
        EXPECT_EQ(answered - requests, 3);
        EXPECT_EQ(missingNow - missing, 1);
        tmpl = shell("curl -s -m 1 -o /dev/null -w '%{http_code}' '" + base() + "/WWW/sub/seite.mr'");
    }
    EXPECT_EQ(tmpl, "000") << "a template is expanded under the core lock";
    EXPECT_NE(bodyOf(curl("", "/WWW/sub/seite.mr")).find("Version "), std::string::npos);
}

// The next request sees a changed directory variable and a changed file, also one rewritten within the same
// second at the same size.
TEST_F(Files, AChangedDirectoryOrFileIsServedNewAtTheNextRequest) {
    std::string dir = testdb::backend().dir;
    std::filesystem::create_directories(dir + "/www2");
    std::ofstream(dir + "/www2/b.html") << "<p>zwei</p>";
    std::ofstream(dir + "/www/neu.txt") << "alt 1";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(bodyOf(curl("", "/WWW/b.html")), "<p>b</p>");
        EXPECT_EQ(bodyOf(curl("", "/files?NAME=b.html")), "<p>b</p>");
        ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www2"), "#0");
        EXPECT_EQ(bodyOf(curl("", "/WWW/b.html")), "<p>zwei</p>");
        EXPECT_EQ(bodyOf(curl("", "/files?NAME=b.html")), "<p>zwei</p>");
        ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www"), "#0");
    }
    EXPECT_EQ(bodyOf(curl("", "/WWW/neu.txt")), "alt 1");
    std::ofstream(dir + "/www/neu.txt") << "neu 2";
    EXPECT_EQ(bodyOf(curl("", "/WWW/neu.txt")), "neu 2");
    std::filesystem::remove(dir + "/www/neu.txt");
    EXPECT_EQ(statusOf(curl("", "/WWW/neu.txt")), "404");
}

// While the session's echo is verbose, the console shows each file's content type, as it did on a worker.
TEST_F(Files, VerboseEchoShowsTheContentType) {
    WorkFile* ctx = testdb::ctx();
    uint32_t echo = getEcho(ctx);
    takeOutput();
    setEcho(echo | 0x10, ctx);
    EXPECT_EQ(bodyOf(curl("", "/WWW/b.html")), "<p>b</p>");
    EXPECT_EQ(bodyOf(curl("", "/files?NAME=logo.png")), "PNG-www");
    setEcho(echo, ctx);
    std::string out = takeOutput();
    EXPECT_NE(out.find("Content type for b.html is text/html\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content type for logo.png is image/png\n"), std::string::npos) << out;
    EXPECT_EQ(bodyOf(curl("", "/WWW/b.html")), "<p>b</p>");
    EXPECT_EQ(takeOutput().find("Content type"), std::string::npos);
}

TEST(DotSegments, RemovedAsRfc3986Says) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"/../../x", "/x"},
                 {"/a/..", "/"},               {"/a/./b?x=/../y", "/a/b?x=/../y"}, {"", ""},
                 {"../a", "a"},                {"/a/b/..", "/a/"}};
    for (const Case& c : cases) EXPECT_EQ(webgate::svc_removeDotSegments(c.in), c.out) << c.in;
}

TEST_F(Files, PrintNeedsItsRightAndABoundedWidth) {
    EXPECT_EQ(statusOf(curl("", "/print.jpeg?BBOX=0,0,100,50&WIDTH=200")), "401");
    EXPECT_EQ(statusOf(curl("-u carl:carl-pw", "/print.jpeg?WIDTH=200")), "403");
    EXPECT_EQ(statusOf(curl("-u anna:anna-pw", "/print.jpeg?WIDTH=0")), "400");
    EXPECT_EQ(statusOf(curl("-u anna:anna-pw", "/print.jpeg?WIDTH=100000")), "400");
    std::string head = shell("curl -s -D - -o '" + testdb::backend().dir + "/print.jpg' -u anna:anna-pw '" + base() +
                             "/print.jpeg?BBOX=0,0,100,50&WIDTH=200'");
    EXPECT_NE(head.find("Content-Type: image/jpeg"), std::string::npos) << head;
    std::string jpeg;
    std::ifstream in(testdb::backend().dir + "/print.jpg", std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GE(jpeg.size(), 4u) << head << takeOutput();
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    std::string info = shell("identify '" + testdb::backend().dir + "/print.jpg' 2>&1");
    EXPECT_NE(info.find("JPEG 200x100"), std::string::npos) << info;
}

} // namespace
