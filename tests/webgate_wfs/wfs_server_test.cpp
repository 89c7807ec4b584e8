// The WFS on loopback, asked by OWSLib and GDAL.
#include "wfs_fixture.h"

using namespace wfs_test;

namespace {

class WfsServer : public WfsDemo {
  protected:
    static inline int port = 0;
    void SetUp() override {
        WfsDemo::SetUp();
        if (!port) {
            ASSERT_EQ(run("io_startService http 127.0.0.1:0\n"), 0);
            std::string out = Output::take();
            std::size_t at = out.find("http://127.0.0.1:");
            ASSERT_NE(at, std::string::npos) << out;
            port = std::atoi(out.c_str() + at + 17);
            ASSERT_EQ(run("io_registerHttpService OGC_SERVICE\nio_registerHttpService OGC_WFS_SERVICE\n"
                          "io_registerHttpService OGC_WFS_LAYER_SERVICE\n"),
                      0);
        }
        ASSERT_EQ(run("InitializeParameter WMS.Adress VALUE/http://127.0.0.1:" + std::to_string(port) + "/ogc_wms?\n"), 0);
        Output::take();
    }
    std::string command(const std::string& cmd) {
        std::string out;
        FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    std::string url(const std::string& rest) { return "http://127.0.0.1:" + std::to_string(port) + rest; }
};

TEST_F(WfsServer, OwsLibAndGdalReadTheDemosFeatures) {
    EXPECT_EQ(command("/usr/bin/python3 " WFS_TEST_DIR "/wfs_clients.py " + std::to_string(port) + " " +
                      (plans / "demo").string() + " " WFS_OUT_DIR),
              "OK\n");
}

TEST_F(WfsServer, VersionsAndRequestKinds) {
    std::string v100 = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&VERSION=1.0.5&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(v100.find("version=\"1.0.0\""), std::string::npos) << v100;
    std::string v200 = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(v200.find("version=\"1.1.0\""), std::string::npos) << v200;
    std::string viaOgc = command("curl -s '" + url("/ogc?SERVICE=WFS&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(viaOgc.find("<wfs:Name>Gebaeude</wfs:Name>"), std::string::npos) << viaOgc;
    std::string getTransaction = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&REQUEST=Transaction") + "'");
    EXPECT_NE(getTransaction.find("Error: Request not recognized"), std::string::npos) << getTransaction;
    // A POST body that holds GetCapabilities anywhere is a GetCapabilities.
    std::string post = command("curl -s -H 'Content-Type: text/xml' --data-binary "
                               "'<GetFeature service=\"WFS\" version=\"1.1.0\"><!-- GetCapabilities --></GetFeature>' '" +
                               url("/ogc_wfs") + "'");
    EXPECT_NE(post.find("<wfs:WFS_Capabilities"), std::string::npos) << post;
    std::string postFeature =
        command("curl -s --data-binary '<wfs:GetFeature service=\"WFS\" version=\"1.1.0\" resultType=\"hits\" "
                "xmlns:wfs=\"http://www.opengis.net/wfs\"><wfs:Query typeName=\"Grenzpunkt\"/></wfs:GetFeature>' '" +
                url("/ogc_wfs") + "'");
    EXPECT_NE(postFeature.find("numberOfFeatures=\"71\""), std::string::npos) << postFeature;
}

TEST_F(WfsServer, ALayerPathServesThatLayersClasses) {
    ASSERT_EQ(run("Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                  "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Kataster\n"
                  "InitializeParameter Auskunft.Planarten.Kataster.Layerliste VALUE/haeuser\n"),
              0)
        << Output::take();
    std::string caps = command("curl -s '" + url("/ogc_wfs/haeuser?SERVICE=WFS&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(caps.find("ogc_wfs/haeuser?"), std::string::npos) << caps;
    std::string exc = command("curl -s -o /dev/null -w '%{http_code}' '" +
                              url("/ogc_wfs/haeuser?SERVICE=WFS&REQUEST=GetFeature") + "'");
    EXPECT_EQ(exc, "400");
}

} // namespace
