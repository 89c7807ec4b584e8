// The WPS through curl and OWSLib: capabilities, the command line an Execute makes (quoted inputs, bounding
// boxes, outputs left out), and Execute only for a logged-in user with the process's right.
#include <filesystem>

#include "command_services.h"
#include "web_users.h"
#include "wps_service.h"

using namespace webusers;

namespace {

class Wps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setUp(webusers::kRights); }
};

std::string execute(const std::string& identifier, const std::string& inputs,
                    const std::string& outputs = "") {
    return "<wps:Execute service=\"WPS\" version=\"1.0.0\" xmlns:wps=\"http://www.opengis.net/wps/1.0.0\" "
           "xmlns:ows=\"http://www.opengis.net/ows/1.1\"><ows:Identifier>" +
           identifier + "</ows:Identifier><wps:DataInputs>" + inputs + "</wps:DataInputs>" + outputs +
           "</wps:Execute>";
}

std::string literal(const std::string& name, const std::string& value) {
    return "<wps:Input><ows:Identifier>" + name + "</ows:Identifier><wps:Data><wps:LiteralData>" + value +
           "</wps:LiteralData></wps:Data></wps:Input>";
}

TEST(WpsCommandLine, InputsBecomeQuotedArguments) {
    std::string bbox =
        "<wps:Input><ows:Identifier>Gebiet</ows:Identifier><wps:Data><wps:BoundingBoxData crs=\"EPSG:25832\">"
        "<ows:LowerCorner>1.5 2</ows:LowerCorner><ows:UpperCorner>3 4.25</ows:UpperCorner>"
        "</wps:BoundingBoxData></wps:Data></wps:Input>";
    std::string complex =
        "<wps:Input><ows:Identifier>Datei</ows:Identifier><wps:Data><wps:ComplexData>"
        "<x><ows:Identifier>y</ows:Identifier></x></wps:ComplexData></wps:Data></wps:Input>";
    std::string response = "<wps:ResponseForm><wps:RawDataOutput><ows:Identifier>Anders</ows:Identifier>"
                           "</wps:RawDataOutput></wps:ResponseForm>";
    std::string id;
    struct Case {
        std::string body;
        std::string line;
    } cases[] = {
        {execute("P", bbox + literal("Scale", "500"), response),
         "P \"BoundingBox_xLow/1.5\" \"BoundingBox_yLow/2\" \"BoundingBox_xHigh/3\" "
         "\"BoundingBox_yHigh/4.25\" "
         "\"Scale/500\"\n"},
        // A quote inside a value is doubled: it cannot end its argument.
        {execute("Echo", literal("Text", "a\" Version \"b")), "Echo \"Text/a\"\" Version \"\"b\"\n"},
        // Complex inputs add nothing; a value that looks like a tag name is read as a value.
        {execute("Echo", complex + literal("Complex", "wps:DataInputs")),
         "Echo \"Complex/wps:DataInputs\"\n"},
        {execute("Echo", ""), "Echo\n"},
        // Other prefixes of the same namespaces.
        {"<w:Execute "
         "xmlns:w=\"http://www.opengis.net/wps/1.0.0\"><o:Identifier>Echo</o:Identifier><w:DataInputs>"
         "<w:Input><o:Identifier>T</o:Identifier><w:Data><w:LiteralData>1</w:LiteralData></w:Data></w:Input>"
         "</w:DataInputs></w:Execute>",
         "Echo \"T/1\"\n"},
        // No process, a name that is no plain command name, a value with a line break: nothing.
        {execute("", literal("a", "b")), ""},
        {execute("Echo x", ""), ""},
        {execute("Echo;Version", ""), ""},
        {execute("Echo", literal("Text", "a\nVersion")), ""},
        {execute("Echo", literal("Text", std::string(5000, 'x'))), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webgate::ogc::wps_commandLine(c.body, id), c.line) << c.body;
}

TEST_F(Wps, ExecuteNeedsALoginAndTheRight) {
    std::string body = execute("Echo", literal("Text", "wps-lauf"));
    std::string file = testdb::backend().dir + "/execute.xml";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(body.c_str(), f);
    std::fclose(f);
    auto run = [&](const std::string& auth, const char* path = "/ogc_wps") {
        return curl(auth + " -H 'Content-Type: text/xml' --data-binary @" + file, path);
    };
    takeOutput();
    // A refusal is the OWS exception report, a run the response document with its status. Without a login
    // (or with a wrong one) it is 401 with the challenge that makes a client ask for one; without the right
    // 403.
    std::string out = run("-i");
    EXPECT_EQ(statusOf(out), "401");
    EXPECT_NE(out.find("WWW-Authenticate: Basic realm=\"Tervalo WPS\""), std::string::npos) << out;
    EXPECT_NE(bodyOf(out).find(
                  "<ows:Exception exceptionCode=\"NoApplicableCode\" locator=\"Echo\"><ows:ExceptionText>"
                  "Execute fehlgeschlagen: nicht angemeldet</ows:ExceptionText>"),
              std::string::npos)
        << out;
    EXPECT_EQ(statusOf(run("-u anna:falsch")), "401");
    EXPECT_EQ(statusOf(run("-u carl:carl-pw")), "403") << "no right for Echo";
    EXPECT_EQ(takeOutput().find("wps-lauf"), std::string::npos);
    out = run("-u anna:anna-pw");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_NE(bodyOf(out).find("<wps:Status creationTime=\""), std::string::npos) << out;
    EXPECT_NE(bodyOf(out).find("<wps:ProcessSucceeded>Execute erfolgreich</wps:ProcessSucceeded>"), std::string::npos)
        << out;
    EXPECT_NE(takeOutput().find("Text/wps-lauf"), std::string::npos);
    // Through "/ogc" with the service named in the body, and with the session cookie.
    std::string cookie = loginCookie("bert", "bert-pw");
    ASSERT_FALSE(cookie.empty());
    f = std::fopen(file.c_str(), "w");
    std::string chosen = body;
    chosen.replace(chosen.find("service=\"WPS\""), 13, "service='WPS'");
    std::fputs(chosen.c_str(), f);
    std::fclose(f);
    EXPECT_EQ(statusOf(run("-b '" + cookie + "'", "/ogc")), "200");
    EXPECT_NE(takeOutput().find("Text/wps-lauf"), std::string::npos);
}

TEST_F(Wps, RequestsItDoesNotKnow) {
    // The OWS exception report: OperationNotSupported with the request, MissingParameterValue without one.
    // The locator of OperationNotSupported is the operation, of MissingParameterValue the parameter.
    struct Case {
        const char* options;
        const char* path;
        const char* status;
        const char* code;
        const char* locator;
        const char* text;
    };
    for (const Case& c :
         {Case{"", "/ogc_wps?REQUEST=Execute", "400", "OperationNotSupported", "Execute", "(Execute)"},
          Case{"", "/ogc_wps?SERVICE=WPS", "400", "MissingParameterValue", "REQUEST", "(no REQUEST)"},
          Case{"", "/ogc?SERVICE=WPS&REQUEST=Describe", "400", "OperationNotSupported", "Describe", "(Describe)"},
          Case{"-u anna:anna-pw --data-binary '<wps:DescribeProcess/>'", "/ogc_wps", "501", "OperationNotSupported",
               "POST", "(POST)"},
          Case{"--data-binary ''", "/ogc_wps", "400", "MissingParameterValue", "REQUEST", "(no REQUEST)"}}) {
        std::string out = curl(std::string("-i ") + c.options, c.path); // the head too, for its media type
        EXPECT_EQ(statusOf(out), c.status) << c.path;
        std::string body = bodyOf(out);
        EXPECT_NE(body.find("<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"1.0.0\">"
                            "<ows:Exception exceptionCode=\"" + std::string(c.code) + "\" locator=\"" + c.locator + "\">"
                            "<ows:ExceptionText>Error: Request not recognized " + c.text + "</ows:ExceptionText>"),
                  std::string::npos)
            << c.path << "\n" << body;
        EXPECT_NE(out.find("Content-Type: text/xml"), std::string::npos) << out;
    }
}

TEST_F(Wps, OwsLibReadsTheCapabilitiesAndExecutes) {
    if (!std::filesystem::exists(OGC_SCHEMA_DIR "/catalog.xml")) GTEST_SKIP() << "no OGC schemas at " OGC_SCHEMA_DIR;
    std::string out = shell("/usr/bin/python3 " TERVALO_TEST_SOURCE "/wps_client.py " + base() + "/ogc_wps " +
                            OGC_SCHEMA_DIR " 2>&1");
    EXPECT_EQ(out, "ok\n");
}

} // namespace
