// The peer of the WMS benchmark: a session holding the plan of the rendering benchmark, the same data as
// shapefiles for MapServer in the work folder, and our WMS on 127.0.0.1 ("/ogc_wms", the tile cache under
// <folder>/mtemp). It prints "port <n>" once it serves, and serves until its standard input ends.
//
//   wms_bench_server <work folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "core.h"
#include "parcels.h"

namespace {

std::string g_out;
void hook(void*, int, const char* text, std::size_t n) { g_out.append(text, n); }

bool run(WorkFile* ctx, const std::string& text) { return SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0) == 0; }

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "mtemp");
    setenv("MTEMP", (dir / "mtemp").c_str(), 1);
    IOsetOutputHook(hook, nullptr);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* s = PelmarPC_Init((dir / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !s->root) return 1;
    WorkFile* ctx = s->root;
    bench_parcels::buildPlan(ctx);
    if (!bench_parcels::writeShapefiles(dir)) return 1;
    // MapServer's map of the same layers as a WMS in the same CRS, its shapefiles with their spatial index.
    std::ofstream(dir / "wms.map")
        << "MAP\n EXTENT 500000 5600000 508000 5605000\n IMAGECOLOR 255 255 255\n SIZE 1024 768\n"
        << " FONTSET \"" << (dir / "fonts.txt").string() << "\"\n PROJECTION \"init=epsg:25832\" END\n"
        << " OUTPUTFORMAT NAME \"png\" DRIVER AGG/PNG MIMETYPE \"image/png\" IMAGEMODE RGB EXTENSION \"png\" END\n"
        << " WEB METADATA \"wms_title\" \"bench\" \"wms_srs\" \"EPSG:25832\" \"wms_enable_request\" \"*\" END END\n"
        << bench_parcels::mapLayers(dir, " METADATA \"wms_title\" \"bench\" END") << "END\n";
    if (!bench_parcels::writeFonts(dir)) return 1;
    for (const char* shp : {"parcels", "buildings"})
        if (std::system(("shptree '" + (dir / shp).string() + ".shp' >/dev/null").c_str()) != 0) return 1;
    std::ofstream(dir / "epsg.log") << "UTM-32:D0 EPSG:25832 xy\n";
    run(ctx, "InitializeParameter PLM$PARAMETER " + dir.string() +
                 "\nInitializeParameter WMS.SRS VALUE/EPSG::25832\n");
    // The layer "parcels" of a plan type: the segment the parcels are in.
    run(ctx, "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Bench\n"
             "InitializeParameter Auskunft.Planarten.Bench.Layerliste VALUE/parcels\n"
             "InitializeParameter Auskunft.Planarten.Bench.Layer.parcels.Verzeichnis VALUE/9\n"
             "InitializeParameter Auskunft.Planarten.Bench.Layer.parcels.KindOfLayer VALUE/1\n");
    g_out.clear();
    if (!run(ctx, "io_startService http 127.0.0.1:0\n")) return 1;
    std::smatch m;
    if (!std::regex_search(g_out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) return 1;
    if (!run(ctx, "io_registerHttpService OGC_WMS_SERVICE\n")) return 1;
    std::printf("port %s\n", m[1].str().c_str());
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    PelmarPC_Exit(s, 0);
    return 0;
}
