// What STPos does, looked at: three stations of a small network whose labels sit on their symbols and on the
// lines, rendered before and after a selection-list run, and the result compared with the kept picture.
#include <filesystem>

#include "image_compare.h"
#include "stations_fixture.h"

using namespace stations_test;
using plans_session::run;

namespace {

class StationPicture : public StationsTest {
  protected:
    // A station with its symbol, a drawn 2 m housing (the symbol's outline, so that the picture shows what
    // the placement sees) and labels at the symbol.
    DBObject* drawnStation(double x, double y, std::vector<const char*> labels) {
        DBObject* o = object({500});
        symbol(o, 1, x, y);
        line(o, {{x - 1, y - 1}, {x + 1, y - 1}, {x + 1, y + 1}, {x - 1, y + 1}, {x - 1, y - 1}}, 3);
        double dy = 0;
        for (const char* l : labels) {
            text(o, l, x + 0.3, y + 0.3 - dy);
            dy += 2.8;
        }
        return o;
    }
    std::string print(const std::string& file) {
        std::string line =
            "Print /batch SCA/500 WIDTH/600 \"DRIVER/PNG\" \"PLOTTER/" + file +
            "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\nStationen\n0/0/0/0\n#P 80 80\n#P 140 120\n\n";
        return std::to_string(CR_number(SYSdispatchBefehlsSequenzEx(ctx, line.c_str(), 0)));
    }
};

TEST_F(StationPicture, LabelsMoveClearOfLinesAndSymbols) {
    DBObject* net = object({1000});
    line(net, {{80, 100}, {140, 100}});
    line(net, {{100, 80}, {100, 100}, {120, 110}});
    line(net, {{120, 110}, {130, 120}});
    std::vector<DBObject*> st = {drawnStation(100, 100, {"ST 12", "400 kVA"}),
                                 drawnStation(120, 110, {"KVS 3"}), drawnStation(100, 90, {"KVS 4"})};
    select(st);
    std::filesystem::path dir = plans;
    ASSERT_EQ(print((dir / "before.png").string()), "0") << Output::take();
    ASSERT_EQ(run("STPos RADIUS/10 STATIONKEYS/500 STEP/0.5 DIST/0.3 /SELECTIONLIST /RESET /MAKETHEBEST"), 0);
    std::string log = Output::take();
    EXPECT_NE(log.find("Davon nicht freigestellt: 0\nDavon mit Kollision freigestellt: 0\n"),
              std::string::npos)
        << log;
    std::string file = (dir / "after.png").string();
    ASSERT_EQ(print(file), "0") << Output::take();
    if (std::getenv("TERVALO_UPDATE_REFERENCE"))
        std::filesystem::copy_file(dir / "before.png", std::string(STATIONS_OUTPUT_DIR) + "/stpos-before.png",
                                   std::filesystem::copy_options::overwrite_existing);
    render_test::expectLikeReference(file, std::string(STATIONS_REFERENCE_DIR) + "/stpos.png",
                                     std::string(STATIONS_OUTPUT_DIR) + "/failed-stpos.png",
                                     "the placed labels differ from the reference");
}

} // namespace
