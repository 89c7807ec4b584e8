// GetFeature of 100,000 parcels as GML: a shapefile of 100,000 squares with three attributes (written by
// GDAL through ogr2ogr from a CSV of WKT) is loaded into the work file, a class with three attribute
// components and its line describes them, and the WFS writes every feature into memory as its HTTP answer
// would carry it. The peer in the same run is `ogr2ogr -f GML` of the same shapefile. Prints both times
// (best of three) and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core.h"
#include "wfs_getfeature.h"

namespace {

constexpr int kSide = 316; // 316 x 316 = 99,856 squares, plus the rest in one more row
constexpr int kFeatures = 100000;

void quiet(void*, int, const char*, std::size_t) {}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the bytes of the answer and keeps none of them, as a socket would.
class Sink : public webgate::ogc::WfsAnswer {
  public:
    void begin(const char*, int, const char*, const std::vector<std::pair<std::string, std::string>>&) override {}
    void write(std::string_view text) override { bytes += text.size(); }
    std::size_t bytes = 0;
};

} // namespace

int main() {
    char pattern[] = "/tmp/tervalo-wfs-bench-XXXXXX";
    std::filesystem::path base = mkdtemp(pattern);
    {
        std::ofstream csv(base / "parcels.csv");
        csv << "WKT,FLSTNR,NUTZUNG,FLAECHE\n";
        for (int i = 0; i < kFeatures; ++i) {
            double x = 400000 + (i % kSide) * 20.0, y = 5500000 + (i / kSide) * 20.0;
            char b[300];
            std::snprintf(b, sizeof b, "\"POLYGON ((%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f))\",%d,%s,%d\n", x, y,
                          x + 18, y, x + 18, y + 18, x, y + 18, x, y, i + 1, i % 3 ? "Acker" : "Wohnbaufl\xc3\xa4" "che",
                          324);
            csv << b;
        }
    }
    std::string shp = (base / "parcels.shp").string();
    std::string make = "ogr2ogr -q -f 'ESRI Shapefile' -a_srs EPSG:25832 -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO '" +
                       shp + "' '" + (base / "parcels.csv").string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ogr2ogr could not write the shapefile\n");
        return 1;
    }
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init((base / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s) return 1;
    WorkFile* ctx = s->root;
    std::string setup = "InitializeParameter PLM$BENCH " + base.string() + "\nInitializeParameter PLM$TABLES_CLASSES " +
                        base.string() + "/\nLoad FORMAT/SHP NAME/parcels VARIABLE/PLM$BENCH SILENT\n"
                        "ClassInitStructures Bench KEYS \"Bench\"\nClassCreate \"Flurstueck\" \"1\" \"\"\n"
                        "AddAttribut ELN.AFLSTNR FLSTNR ID/db_ClassObjectByName(Flurstueck)\n"
                        "AddAttribut ELN.ANUTZUNG NUTZUNG ID/db_ClassObjectByName(Flurstueck)\n"
                        "AddAttribut ELN.AFLAECHE FLAECHE ID/db_ClassObjectByName(Flurstueck)\n"
                        "AddAttribut ELN.P Grenze ID/db_ClassObjectByName(Flurstueck)\n"
                        "InitializeParameter WMS.SRS VALUE/EPSG:25832\nInitializeParameter WMS.Adress VALUE/http://bench/\n";
    CR_free(SYSdispatchBefehlsSequenzEx(ctx, setup.c_str(), 0));

    webgate::ogc::WfsRequest request;
    request.query = {{"SERVICE", "WFS"}, {"REQUEST", "GetFeature"}, {"TYPENAME", "Flurstueck"}};
    double ours = 1e9, peer = 1e9;
    std::size_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
        Sink sink;
        double t0 = now();
        webgate::ogc::wfs_getFeature(ctx, request, sink);
        ours = std::min(ours, now() - t0);
        bytes = sink.bytes;
        std::string gml = (base / "peer.gml").string();
        std::filesystem::remove(gml);
        std::string cmd = "ogr2ogr -f GML '" + gml + "' '" + shp + "'";
        t0 = now();
        if (std::system(cmd.c_str()) != 0) return 1;
        peer = std::min(peer, now() - t0);
    }
    std::printf("GetFeature of %d features as GML: %.2f s (%zu bytes); ogr2ogr -f GML: %.2f s; ratio %.2f\n", kFeatures,
                ours, bytes, peer, ours / peer);
    PelmarPC_Exit(s, 0);
    std::filesystem::remove_all(base);
    return 0;
}
