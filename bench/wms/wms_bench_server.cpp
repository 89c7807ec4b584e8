// The peer of the WMS benchmark: a session holding the plan of the rendering benchmark (or a layer of
// county boundaries), the same data as shapefiles for MapServer in the work folder, and our WMS on 127.0.0.1
// ("/ogc_wms", the tile cache under <folder>/mtemp). It prints "port <n> layers <ours> <MapServer's> extent
// <x1> <y1> <x2> <y2>" once it serves, and serves until its standard input ends.
//
//   wms_bench_server <work folder> [parcels <count>]   the parcels (100,000 unless a count is given)
//   wms_bench_server <work folder> counties            <folder>/counties.shp (counties.py), served as a user
//                                                        serves a shapefile: ServeShapefile
#include <algorithm>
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
    std::string kind = argc > 2 ? argv[2] : "parcels";
    bool counties = kind == "counties";
    if (!counties && kind != "parcels") return 2;
    if (!counties && argc > 3) bench_parcels::setParcels(std::atoi(argv[3]));
    char layers[160];
    std::string mapserverLayers;
    std::ofstream(dir / "epsg.log") << "UTM-32:D0 EPSG:25832 xy\n";
    run(ctx, "InitializeParameter PLM$PARAMETER " + dir.string() +
                 "\nInitializeParameter WMS.SRS VALUE/EPSG::25832\n");
    run(ctx, "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Bench\n");
    if (counties) {
        // Filled light green with black outlines, as ours draws a served file's areas: the fill of their area
        // key and the thinnest line.
        std::string shp = (dir / "counties").string();
        mapserverLayers =
            " LAYER NAME \"counties\" TYPE POLYGON DATA \"" + shp +
            "\" STATUS DEFAULT METADATA "
            "\"wms_title\" \"counties\" END\n  CLASS STYLE COLOR 217 234 211 OUTLINECOLOR 0 0 0 "
            "WIDTH 1 END END\n END\n";
        g_out.clear();
        if (!run(ctx, "ClassInitStructures Bench KEYS Bench\nServeShapefile NAME/" + shp +
                          " CRS/EPSG:25832 LAYER/counties\n")) {
            std::fputs(g_out.c_str(), stderr);
            return 1;
        }
        std::snprintf(layers, sizeof layers, "counties counties");
        if (std::system(("shptree '" + shp + ".shp' >/dev/null").c_str()) != 0) return 1;
    } else {
        bench_parcels::buildPlan(ctx);
        if (!bench_parcels::writeShapefiles(dir)) return 1;
        mapserverLayers = bench_parcels::mapLayers(dir, " METADATA \"wms_title\" \"bench\" END");
        std::snprintf(layers, sizeof layers, "parcels parcels,buildings,numbers");
        for (const char* shp : {"parcels", "buildings"})
            if (std::system(("shptree '" + (dir / shp).string() + ".shp' >/dev/null").c_str()) != 0) return 1;
        // The layer "parcels" of a plan type: the segment the parcels are in.
        run(ctx, "InitializeParameter Auskunft.Planarten.Bench.Layerliste VALUE/parcels\n"
                 "InitializeParameter Auskunft.Planarten.Bench.Layer.parcels.Verzeichnis VALUE/9\n"
                 "InitializeParameter Auskunft.Planarten.Bench.Layer.parcels.KindOfLayer VALUE/1\n");
    }
    // The data's box: the plans' extent.
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg))
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p))
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                ObjectSettings os{};
                if (DBreturnObjectSettings(o, &os, OM_EXTENT) != 0 || os.xmax < os.xmin) continue;
                box[0] = std::min(box[0], os.xmin), box[1] = std::min(box[1], os.ymin);
                box[2] = std::max(box[2], os.xmax), box[3] = std::max(box[3], os.ymax);
            }
    char extentLine[160];
    std::snprintf(extentLine, sizeof extentLine, "%.0f %.0f %.0f %.0f", box[0], box[1], box[2], box[3]);
    // MapServer's map of the same layers as a WMS in the same CRS, its shapefiles with their spatial index.
    std::ofstream(dir / "wms.map") << "MAP\n EXTENT " << extentLine
                                   << "\n IMAGECOLOR 255 255 255\n SIZE 1024 768\n"
                                   << " FONTSET \"" << (dir / "fonts.txt").string()
                                   << "\"\n PROJECTION \"init=epsg:25832\" END\n"
                                   << " OUTPUTFORMAT NAME \"png\" DRIVER AGG/PNG MIMETYPE \"image/png\" "
                                      "IMAGEMODE RGB EXTENSION \"png\" END\n"
                                   << " WEB METADATA \"wms_title\" \"bench\" \"wms_srs\" \"EPSG:25832\" "
                                      "\"wms_enable_request\" \"*\" END END\n"
                                   << mapserverLayers << "END\n";
    if (!bench_parcels::writeFonts(dir)) return 1;
    g_out.clear();
    if (!run(ctx, "io_startService http 127.0.0.1:0\n")) return 1;
    std::smatch m;
    if (!std::regex_search(g_out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) return 1;
    if (!run(ctx, "io_registerHttpService OGC_WMS_SERVICE\n")) return 1;
    std::printf("port %s layers %s extent %s\n", m[1].str().c_str(), layers, extentLine);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    PelmarPC_Exit(s, 0);
    return 0;
}
