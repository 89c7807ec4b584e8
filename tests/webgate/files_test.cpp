// The print and file services through curl: files below their directories only (dot segments in every
// encoding, symbolic links out of the folder), the file-type table with its template type, and the print.
#include <fcntl.h>
#include <sys/stat.h>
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
        symlink(dir.c_str(), (dir + "/www/oben").c_str());
        symlink((dir + "/www/b.html").c_str(), (dir + "/www/sub/auch.html").c_str());
        mkfifo((dir + "/www/rohr.html").c_str(), 0644);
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

// The next request sees a changed directory variable, a file changed in place (within the same second, at the
// same size), replaced by another, replaced by a link out of the folder, or deleted, and a folder replaced by
// another. The server answers from several threads, each keeping the files it read open: every state is asked
// for on a dozen connections, so that each thread has seen the one before.
TEST_F(Files, AChangedDirectoryOrFileIsServedNewAtTheNextRequest) {
    std::string dir = testdb::backend().dir;
    auto served = [](const std::string& path) {
        std::string out =
            shell("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do curl -s -m 5 -o - -w ' %{http_code}\\n' '" +
                  base() + path + "'; done");
        std::string first = out.substr(0, out.find('\n') + 1), all;
        for (int i = 0; i < 12; ++i)
            all += first;
        return out == all ? first.substr(0, first.size() - 1) : "mixed: " + out;
    };
    std::filesystem::create_directories(dir + "/www2");
    std::ofstream(dir + "/www2/b.html") << "<p>zwei</p>";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(served("/WWW/b.html"), "<p>b</p> 200");
        EXPECT_EQ(served("/files?NAME=b.html"), "<p>b</p> 200");
        ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www2"), "#0");
        EXPECT_EQ(served("/WWW/b.html"), "<p>zwei</p> 200");
        EXPECT_EQ(served("/files?NAME=b.html"), "<p>zwei</p> 200");
        ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www"), "#0");
    }
    std::string file = dir + "/www/neu.txt";
    std::ofstream(file) << "alt 1";
    EXPECT_EQ(served("/WWW/neu.txt"), "alt 1 200");
    std::ofstream(file) << "neu 2";
    EXPECT_EQ(served("/WWW/neu.txt"), "neu 2 200");
    std::ofstream(file, std::ios::app) << " und mehr";
    EXPECT_EQ(served("/WWW/neu.txt"), "neu 2 und mehr 200");
    std::ofstream(dir + "/www/neu.tmp") << "ersetzt 3";
    std::filesystem::rename(dir + "/www/neu.tmp", file);
    EXPECT_EQ(served("/WWW/neu.txt"), "ersetzt 3 200");
    std::filesystem::remove(file);
    ASSERT_EQ(symlink((dir + "/secret.txt").c_str(), file.c_str()), 0);
    EXPECT_EQ(served("/WWW/neu.txt").substr(0, 3), "<ht") << "refused: " << served("/WWW/neu.txt");
    EXPECT_EQ(served("/WWW/neu.txt").find("geheim"), std::string::npos);
    std::filesystem::remove(file);
    EXPECT_NE(served("/WWW/neu.txt").find("404 Not Found"), std::string::npos);
    // A folder replaced by another while the old one stays (as a new version of the pages is put in place).
    ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www2"), "#0");
    EXPECT_EQ(served("/WWW/b.html"), "<p>zwei</p> 200");
    std::filesystem::rename(dir + "/www2", dir + "/www2.alt");
    std::filesystem::create_directories(dir + "/www2");
    std::ofstream(dir + "/www2/b.html") << "<p>drei</p>";
    EXPECT_EQ(served("/WWW/b.html"), "<p>drei</p> 200");
    ASSERT_EQ(run("InitializeParameter PLM$WWW " + dir + "/www"), "#0");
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

// A link whose end lies in the folder is followed; one out of it, a folder, and a FIFO (whose opening would
// wait for a writer) are not served.
TEST_F(Files, OnlyRegularFilesInTheFolderAreServed) {
    EXPECT_EQ(curl("", "/WWW/sub/auch.html"), "<p>b</p>\n200");
    EXPECT_EQ(curl("", "/files?NAME=sub/auch.html"), "<p>b</p>\n200");
    EXPECT_EQ(curl("", "/WWW/oben/www/b.html"), "<p>b</p>\n200") << "through a link out and back in";
    for (const char* path : {"/WWW/oben/secret.txt", "/WWW/sub", "/WWW/rohr.html"})
        EXPECT_EQ(statusOf(curl("-m 5", path)), "404") << path;
    for (const char* name : {"oben/secret.txt", "sub", "rohr.html"})
        EXPECT_NE(curl("-m 5", std::string("/files?NAME=") + name).find("Parameter unvollstaendig<br>"),
                  std::string::npos)
            << name;
}

// The peak of the process's resident memory since the last reset, in KiB.
long peakKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A file of any size is answered from its descriptor, never read into memory: 300 MB (a sparse file) whole,
// and one range of it with 206, while the server's peak memory stays where it was.
TEST_F(Files, ALargeFileAndARangeOfItComeStraightFromTheFile) {
    std::string file = testdb::backend().dir + "/www/gross.bin";
    constexpr off_t kSize = 300'000'000;
    int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "Anfang", 6, 0), 6);
    ASSERT_EQ(pwrite(fd, "Flurstueck 17/3", 15, kSize / 2), 15);
    ASSERT_EQ(pwrite(fd, "Ende", 4, kSize - 4), 4);
    close(fd);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the present size
    long before = peakKb();
    ASSERT_GT(before, 0);
    EXPECT_EQ(
        shell("curl -s -m 60 -o /dev/null -w '%{http_code} %{size_download}' '" + base() + "/WWW/gross.bin'"),
        "200 300000000");
    EXPECT_EQ(shell("curl -s -m 60 -o - '" + base() + "/WWW/gross.bin' | tail -c 4"), "Ende");
    EXPECT_LT(peakKb() - before, 64 * 1024) << "the file went through memory";
    std::string head = shell("curl -s -D - -r 150000000-150000014 '" + base() + "/WWW/gross.bin'");
    EXPECT_EQ(head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Range: bytes 150000000-150000014/300000000\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: 15\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "Flurstueck 17/3");
    std::filesystem::remove(file);
}

// One range of "<p>b</p>" is answered with 206, one beyond the file with 416; several ranges, a range that is
// none, another unit, or a range under a condition get the whole file. A template is expanded whole.
TEST_F(Files, ASingleRangeGetsItsBytes) {
    struct Case {
        const char* options;
        const char* status;
        const char* body;
        const char* range; // the Content-Range, "" for none
    } cases[] = {
        {"-r 0-2", "206", "<p>", "bytes 0-2/8"},
        {"-r 5-", "206", "/p>", "bytes 5-7/8"},
        {"-H 'Range: bytes=-3'", "206", "/p>", "bytes 5-7/8"},
        {"-H 'Range: bytes=6-100'", "206", "p>", "bytes 6-7/8"},
        {"-H 'Range: bytes=-100'", "206", "<p>b</p>", "bytes 0-7/8"},
        {"-H 'Range: bytes=8-'", "416", "", "bytes */8"},
        {"-H 'Range: bytes=-0'", "416", "", "bytes */8"},
        {"-H 'Range: bytes=0-1,4-5'", "200", "<p>b</p>", ""},
        {"-H 'Range: bytes=3-1'", "200", "<p>b</p>", ""},
        {"-H 'Range: items=0-1'", "200", "<p>b</p>", ""},
        {"-H 'Range: bytes=0-1' -H 'If-Range: \"v1\"'", "200", "<p>b</p>", ""},
    };
    for (const Case& c : cases)
        for (const char* path : {"/WWW/b.html", "/files?NAME=b.html"}) {
            std::string out = shell(std::string("curl -s -D - ") + c.options + " '" + base() + path + "'");
            std::size_t end = out.find("\r\n\r\n");
            ASSERT_NE(end, std::string::npos) << c.options << out;
            std::string head = out.substr(0, end + 2), body = out.substr(end + 4);
            EXPECT_EQ(head.substr(9, 3), c.status) << c.options << " " << path << "\n" << head;
            if (*c.status != '4') {
                EXPECT_EQ(body, c.body) << c.options << " " << path;
            }
            EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << c.options << head;
            if (*c.range)
                EXPECT_NE(head.find(std::string("Content-Range: ") + c.range + "\r\n"), std::string::npos)
                    << c.options << head;
            else
                EXPECT_EQ(head.find("Content-Range"), std::string::npos) << c.options << head;
        }
    std::string head = shell("curl -s -I '" + base() + "/WWW/b.html'");
    EXPECT_NE(head.find("Content-Length: 8\r\n"), std::string::npos) << head;
    std::string tmpl = shell("curl -s -D - -r 0-2 '" + base() + "/WWW/sub/seite.mr'");
    EXPECT_EQ(tmpl.rfind("HTTP/1.1 200 ", 0), 0u) << tmpl;
    EXPECT_NE(tmpl.find("Version "), std::string::npos) << tmpl;
    EXPECT_EQ(tmpl.find("Accept-Ranges"), std::string::npos) << tmpl;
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
