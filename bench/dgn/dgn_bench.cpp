// Reads a design file of 100,000 elements (line strings of five vertices and lines, in rows over a 500 m
// square) into the work file through the "DGN" converter and writes it again, then lets ogr2ogr convert the
// same file, and prints both times. The input is made at run time by ogr2ogr from a synthetic GeoJSON, so
// both sides read a file of GDAL's writer.
//
//   dgn_bench [elements] [work folder]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"
#include "dgn_file.h"

using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

bool writeGeoJson(const std::string& path, int elements) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", f);
    for (int i = 0; i < elements; ++i) {
        double x = (i % 400) * 1.25, y = (i / 400) * 2.0;
        if (i % 5 == 4)
            std::fprintf(f, "%s{\"type\":\"Feature\",\"properties\":{\"Level\":%d,\"ColorIndex\":%d},"
                            "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[%.3f,%.3f],[%.3f,%.3f]]}}\n",
                         i ? "," : "", 1 + i % 20, i % 8, x, y, x + 1, y + 0.5);
        else
            std::fprintf(f, "%s{\"type\":\"Feature\",\"properties\":{\"Level\":%d,\"ColorIndex\":%d},"
                            "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[%.3f,%.3f],[%.3f,%.3f],"
                            "[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f]]}}\n",
                         i ? "," : "", 1 + i % 20, i % 8, x, y, x + 0.25, y + 0.5, x + 0.5, y + 0.25, x + 0.75,
                         y + 0.75, x + 1, y);
    }
    std::fputs("]}\n", f);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int elements = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dir = argc > 2 ? argv[2]
                               : (std::filesystem::temp_directory_path() / ("dgnbench." + std::to_string(getpid())))
                                     .string();
    if (elements < 1) {
        std::fprintf(stderr, "usage: dgn_bench [elements] [folder]\n");
        return 1;
    }
    std::filesystem::create_directories(dir + "/out");
    std::string json = dir + "/synthetic.geojson", src = dir + "/source.dgn", gdal = dir + "/gdal.dgn";
    std::printf("design file benchmark: %d elements (4 of 5 line strings of five vertices, 1 of 5 lines)\n", elements);
    if (!writeGeoJson(json, elements) || std::system(("ogr2ogr -f DGN '" + src + "' '" + json + "'").c_str()) != 0) {
        std::fprintf(stderr, "cannot make the input design file\n");
        return 1;
    }
    std::printf("input: %.1f MB\n", std::filesystem::file_size(src) / 1048576.0);

    // The format code alone: the whole file read and checked.
    auto p0 = Clock::now();
    tervalo::converters::dgnconv::format::DgnDesign design;
    if (auto e = design.load(src)) {
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return 1;
    }
    auto p1 = Clock::now();

    // The work file: the "DGN" converter reads the file into a plan and writes the plan again.
    std::string workFile = dir + "/bench.wfl";
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* session = PelmarPC_Init(workFile.c_str(), nullptr, 3, 0);
    WorkFile* ctx = session ? session->root : nullptr;
    const ConverterDescriptor* dgn = ctx ? DBgetConvertProcedures(ctx, "DGN") : nullptr;
    if (!dgn) {
        std::fprintf(stderr, "no session or no DGN converter (TERVALO_PLUGINS, TERVALO_DATA)\n");
        return 1;
    }
    // The mapping table of the run stays in memory; the messages of the read go nowhere.
    std::string noTable = "LOGFILE/", typ = "TYP/150";
    char* args[] = {noTable.data(), typ.data(), nullptr};
    SYSsync(1);
    auto r0 = Clock::now();
    auto* plan = reinterpret_cast<DBPlan*>(
        dgn->conv_read(2, args, dgn, nullptr, nullptr, 0, ctx, src.c_str(), nullptr, 0, 0, 0, 0));
    auto r1 = Clock::now();
    if (!plan) {
        SYSsync(0);
        std::fprintf(stderr, "the read failed\n");
        return 1;
    }
    std::intptr_t rc = dgn->conv_write(1, args, dgn, plan, ctx, nullptr, (dir + "/out/").c_str(), 0, 0);
    auto w1 = Clock::now();
    SYSsync(0);
    if (rc != 0) {
        std::fprintf(stderr, "the write failed\n");
        return 1;
    }

    auto g0 = Clock::now();
    if (std::system(("ogr2ogr -f DGN '" + gdal + "' '" + src + "'").c_str()) != 0) {
        std::fprintf(stderr, "ogr2ogr failed\n");
        return 1;
    }
    auto g1 = Clock::now();
    double ours = seconds(r0, w1), peer = seconds(g0, g1);
    std::printf("format code, read and check: %.3f s (%zu elements)\n", seconds(p0, p1), design.elements().size());
    std::printf("ours, into the work file and out again: %.3f s (read %.3f s, write %.3f s)\n", ours,
                seconds(r0, r1), seconds(r1, w1));
    std::printf("ogr2ogr, design file to design file: %.3f s\n", peer);
    std::printf("ours / ogr2ogr: %.2f\n", ours / peer);
    std::error_code ec;
    if (argc <= 2) std::filesystem::remove_all(dir, ec);
    return 0;
}
