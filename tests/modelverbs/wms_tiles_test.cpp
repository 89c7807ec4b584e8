// getWMStiles against a stand-in map service on loopback: the tiles of each scale from the box's low corner,
// the northing-first boxes of WMS 1.3.0 in EPSG:31467, answers counted on the console, requests without an
// answer passed over, and the seven-level pyramid of the test run.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

class WmsTiles : public SessionTest {
  protected:
    pid_t server = -1;
    std::string base, log;
    void SetUp() override {
        SessionTest::SetUp();
        std::string portFile = (plans / "port").string();
        log = (plans / "requests.log").string();
        server = fork();
        if (server == 0) {
            execlp("python3", "python3", TILE_SERVER, portFile.c_str(), log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string port = readFile(portFile);
        ASSERT_FALSE(port.empty()) << "the stand-in service did not start";
        base = "http://127.0.0.1:" + port + "/ogc_wms";
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        SessionTest::TearDown();
    }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

TEST_F(WmsTiles, TilesOfEachScaleFromTheLowCorner) {
    // Scale 1000: tiles of 71.68 units; the box 100 wide and 50 high needs two columns and one row. Scale 2000
    // needs one tile; 0 and a word are passed over.
    ASSERT_EQ(run("getWMStiles 0 0 100 50 " + base + " Kataster,Gebaeude 1 png 1000 0 abc 2000\n"), 0);
    EXPECT_EQ(Output::take(), "0\n1\n2\n");
    std::vector<std::string> r = requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], "/ogc_wms?LAYERS=Kataster,Gebaeude&STYLES=1&FORMAT=png&VERSION=1.3.0&EXCEPTIONS=INIMAGE&SERVICE=WMS"
                    "&REQUEST=GetMap&CRS=EPSG%3A31467&BBOX=0.000000,0.000000,71.679950,71.679950&WIDTH=256&HEIGHT=256");
    EXPECT_NE(r[1].find("BBOX=0.000000,71.679950,71.679950,143.359900&"), std::string::npos) << r[1];
    EXPECT_NE(r[2].find("BBOX=0.000000,0.000000,143.359900,143.359900&"), std::string::npos) << r[2];
}

TEST_F(WmsTiles, RequestsWithoutAnAnswerArePassedOver) {
    // The stand-in refuses boxes south of the axis: those are not counted, the others are.
    ASSERT_EQ(run("getWMStiles 0 -100 50 50 " + base + " Kataster 1 png 1000\n"), 0);
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(Output::take(), "0\n");
    // An address nobody answers: nothing counted, no failure.
    ASSERT_EQ(run("getWMStiles 0 0 10 10 http://127.0.0.1:1/ogc_wms Kataster 1 png 1000\n"), 0);
    EXPECT_EQ(Output::take(), "");
    // Without layers, styles, format and scales nothing is asked for.
    ASSERT_EQ(run("getWMStiles 0 0 10 10 " + base + " Kataster\n"), 0);
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(WmsTiles, NegativeScalesAndEndlessBoxesAskForNothing) {
    // A negative scale gives tiles that never reach the high corner, a box with an endless side is never
    // covered: both asked for tiles without end before. The scale 2000 after them still runs.
    ASSERT_EQ(run("getWMStiles 0 0 10 10 " + base + " Kataster 1 png -1 -1000 2000\n"), 0);
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(Output::take(), "0\n");
    ASSERT_EQ(run("getWMStiles 0 0 1e309 10 " + base + " Kataster 1 png 1000\n"), 0);
    ASSERT_EQ(run("getWMStiles nan 0 10 10 " + base + " Kataster 1 png 1000\n"), 0);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(WmsTiles, TooManyTilesAreRefusedBeforeAnyRequest) {
    // A finite box of a whole continent at 1:1 (some 10^16 tiles), or a scale whose tile side is below the
    // coordinates' resolution: refused with a message, nothing asked for, and the scales before it neither.
    ASSERT_EQ(run("getWMStiles 0 0 1e7 1e7 " + base + " Kataster 1 png 2000 1\n"), 1);
    EXPECT_NE(Output::take().find("100000"), std::string::npos);
    ASSERT_EQ(
        run("getWMStiles 1e300 1e300 1.0000000001e300 1.0000000001e300 " + base + " Kataster 1 png 1000\n"),
        1);
    EXPECT_EQ(requests().size(), 0u);
    // 2 x 2 tiles at the limit's side of it still run.
    ASSERT_EQ(run("getWMStiles 0 0 100 100 " + base + " Kataster 1 png 1000\n"), 0);
    EXPECT_EQ(requests().size(), 4u);
}

TEST_F(WmsTiles, TestRunAsksForSevenLevels) {
    DBsetVariableText(ctx, "SYSTEM.WmsTestEndpoint", base.c_str(), 8);
    DBsetVariableText(ctx, "WMS.xLow", "3500000", 8);
    DBsetVariableText(ctx, "WMS.yLow", "5800000", 8);
    DBsetVariableText(ctx, "WMS.xHigh", "3501280", 8);
    DBsetVariableText(ctx, "WMS.yhigh", "5801280", 8);
    // Four arguments are not a scale run: the values given are not used.
    ASSERT_EQ(run("getWMStiles 1 2 3 4\n"), 0);
    std::vector<std::string> r = requests();
    ASSERT_EQ(r.size(), 5461u);
    EXPECT_NE(r[0].find("LAYERS=Kataster&STYLES=1&FORMAT=png&"), std::string::npos);
    EXPECT_NE(r[0].find("BBOX=5800000.000000,3500000.000000,5801280.000000,3501280.000000&"), std::string::npos);
    // Level 1, first column, second row: the northing moves on first.
    EXPECT_NE(r[2].find("BBOX=5800640.000000,3500000.000000,5801280.000000,3500640.000000&"), std::string::npos)
        << r[2];
    EXPECT_NE(r.back().find("BBOX=5801260.000000,3501260.000000,5801280.000000,3501280.000000&"), std::string::npos);
    EXPECT_EQ(Output::take(), "");
}

} // namespace
