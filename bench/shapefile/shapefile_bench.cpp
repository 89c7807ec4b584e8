// Reads a shapefile of 100,000 areas (2,000,000 vertices, ten attribute columns) with our format
// code and writes it again, then lets ogr2ogr convert the same file, and prints both times.
// The input is made at run time: a synthetic GeoJSON turned into a shapefile by ogr2ogr.
//
//   shapefile_bench [areas] [vertices per area] [work folder]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core.h"
#include "shapefile_reader.h"
#include "shapefile_writer.h"

using namespace tervalo::converters::shapeconv::format;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The command goes through the shell, so callers put single quotes around paths to keep blanks
// together. Only status 0 counts as success; a tool that is missing or exits with an error gives
// false.
bool runCommand(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

// Writes the synthetic areas: each a closed ring of `perArea` vertices around its own centre.
bool writeGeoJson(const std::string& path, int areas, int perArea) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", f);
    const char* streets[] = {"Hauptstra\\u00dfe", "Am M\\u00fchlbach", "Lindenweg",
                             "\\u00d6lbergstra\\u00dfe"};
    for (int i = 0; i < areas; ++i) {
        // The centres form a grid of 400 per row, 50 apart. Area 401 lies in column 1 of row 1, at
        // 400050, 5600050. With a radius of 20 the rings are at most 40 wide, so neighbours never
        // touch.
        double cx = 400000 + (i % 400) * 50.0, cy = 5600000 + (i / 400) * 50.0;
        // The comma goes before each feature but the first, so the array ends without a trailing
        // one. The remainders keep the values varied but valid: days stop at 28, which every month
        // has, and area 30 gets 2024-07-03.
        std::fprintf(
            f,
            "%s{\"type\":\"Feature\",\"properties\":{\"NAME\":\"Fl\\u00e4che %d\",\"STRASSE\":\"%s\","
            "\"KENNUNG\":\"K-%08d\",\"NUMMER\":%d,\"ANZAHL\":%d,\"KLASSE\":%d,\"FLAECHE\":%.3f,"
            "\"UMFANG\":%.3f,\"HOEHE\":%.2f,\"DATUM\":\"2024-%02d-%02d\"},"
            "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[",
            i ? "," : "", i, streets[i % 4], i, i, i % 97, i % 7, 1000.0 + i * 0.25, 120.5 + i % 13,
            100.0 + (i % 500) * 0.01, 1 + i % 12, 1 + i % 28);
        for (int k = 0; k < perArea; ++k) {
            int j = k == perArea - 1 ? 0 : k;         // closed ring
            // The divisor is perArea - 1 because the last vertex repeats the first: 20 vertices
            // make 19 corners, about 18.9 degrees apart. Taking index 0 again for the last one
            // gives exactly the same printed coordinates, which a closed ring needs.
            double a = -2 * M_PI * j / (perArea - 1); // clockwise
            std::fprintf(f, "%s[%.3f,%.3f]", k ? "," : "", cx + 20 * std::cos(a), cy + 20 * std::sin(a));
        }
        std::fputs("]]}}\n", f);
    }
    std::fputs("]}\n", f);
    // Closing flushes what is still buffered, so a failure to write that last part also makes the
    // result false.
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int areas = argc > 1 ? std::atoi(argv[1]) : 100000;
    int perArea = argc > 2 ? std::atoi(argv[2]) : 20;
    // The process id in the default name keeps runs at the same time out of each other's folder.
    std::string dir =
        argc > 3
            ? argv[3]
            : (std::filesystem::temp_directory_path() / ("shpbench." + std::to_string(getpid()))).string();
    // Four vertices are the smallest closed ring, a triangle plus its repeated start. The test
    // also catches arguments that are not numbers, since atoi turns them into 0.
    if (areas < 1 || perArea < 4) {
        std::fprintf(stderr, "usage: shapefile_bench [areas] [vertices per area >= 4] [folder]\n");
        return 1;
    }
    std::filesystem::create_directories(dir);
    std::string json = dir + "/synthetic.geojson", src = dir + "/source.shp", ours = dir + "/ours.shp",
                gdal = dir + "/gdal.shp";
    // One factor is widened before the multiplication, so large arguments do not overflow int.
    std::printf("shapefile benchmark: %d areas, %d vertices each (%lld vertices), 10 attribute columns\n",
                areas, perArea, static_cast<long long>(areas) * perArea);
    auto t0 = Clock::now();
    // A folder named on the command line that already holds the input keeps it: rounds of the same run (and
    // a profiler) then see only the conversions.
    if (argc <= 3 || !std::filesystem::exists(src)) {
        if (!writeGeoJson(json, areas, perArea)) {
            std::fprintf(stderr, "cannot write %s\n", json.c_str());
            return 1;
        }
        if (!runCommand("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 '" + src + "' '" + json + "'")) {
            std::fprintf(stderr, "ogr2ogr could not make the input shapefile\n");
            return 1;
        }
    }
    // A kept folder may hold the results of an earlier round. They go before any timing starts,
    // while source.* stays as the common input of all the conversions.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
        std::filesystem::remove(dir + "/ours" + ext);
        std::filesystem::remove(dir + "/gdal" + ext);
    }
    std::filesystem::remove_all(dir + "/work");
    auto t1 = Clock::now();
    std::printf("input made in %.2f s (%.1f MB .shp)\n", seconds(t0, t1),
                std::filesystem::file_size(src) / 1048576.0);

    // Ours: read every feature and write it again, both through the feature model.
    auto r0 = Clock::now();
    ShapefileReader reader;
    FormatError e = reader.open(src);
    if (e) {
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return 1;
    }
    ShapefileWriter writer;
    WriterOptions options;
    options.code = CODEPAGE_UTF8;
    // The projection text, shape type and fields come from the reader, so it must be open before
    // the writer is created.
    options.prjText = reader.prjText();
    if ((e = writer.create(ours, reader.shapeType(), reader.fields(), options))) {
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return 1;
    }
    Feature f;
    double readTime = 0, writeTime = 0;
    long long vertices = 0;
    for (int i = 0; i < reader.featureCount(); ++i) {
        auto a = Clock::now();
        if ((e = reader.read(i, f))) {
            std::fprintf(stderr, "%s\n", e.text().c_str());
            return 1;
        }
        auto b = Clock::now();
        // Counting happens after b is taken, so its small cost falls into the write share and not
        // into the read share.
        vertices += static_cast<long long>(f.geometry.vertexCount());
        if ((e = writer.write(f))) {
            std::fprintf(stderr, "%s\n", e.text().c_str());
            return 1;
        }
        auto c = Clock::now();
        readTime += seconds(a, b);
        writeTime += seconds(b, c);
    }
    auto c0 = Clock::now();
    if ((e = writer.close())) {
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return 1;
    }
    reader.close();
    auto r1 = Clock::now();
    // Closing counts as writing, since a writer may finish its files only there. oursTotal starts
    // before open and create, which neither share contains, so it can exceed the sum of the two.
    writeTime += seconds(c0, r1);
    double oursTotal = seconds(r0, r1);

    // The same file through the work file: the "SHP" converter imports it into a plan and exports it again.
    std::string workFile = dir + "/bench.wfl";
    std::filesystem::remove(workFile);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* session = PelmarPC_Init(workFile.c_str(), nullptr, 3, 0);
    WorkFile* ctx = session ? session->root : nullptr;
    // Each step passes a null on, so the one test below covers a missing session, a missing root
    // and a missing converter.
    const ConverterDescriptor* shp = ctx ? DBgetConvertProcedures(ctx, "SHP") : nullptr;
    if (!shp) {
        std::fprintf(stderr, "no session or no SHP converter (TERVALO_PLUGINS, TERVALO_DATA)\n");
        return 1;
    }
    char* noArgs[] = {nullptr};
    // A session's Load and Close hold the core lock around the converter, so the measured path does too.
    SYSsync(1);
    auto w0 = Clock::now();
    // The converter interface does not return a DBPlan pointer by type, hence the cast; a null
    // result means the import failed.
    auto* plan = reinterpret_cast<DBPlan*>(
        shp->conv_read(0, noArgs, shp, nullptr, nullptr, 0, ctx, src.c_str(), nullptr, 0, 0, 0, 0));
    auto w1 = Clock::now();
    if (!plan) {
        std::fprintf(stderr, "the import into the work file failed\n");
        return 1;
    }
    std::string workDir = dir + "/work";
    // The folder is made after w1, so this small step counts towards the export.
    std::filesystem::create_directories(workDir);
    std::intptr_t written = shp->conv_write(0, noArgs, shp, plan, ctx, "work", workDir.c_str(), 0, 0);
    auto w2 = Clock::now();
    SYSsync(0);
    if (written != 0) {
        std::fprintf(stderr, "the export from the work file failed\n");
        return 1;
    }
    double workImport = seconds(w0, w1), workExport = seconds(w1, w2), workTotal = seconds(w0, w2);

    auto g0 = Clock::now();
    // The time includes starting the shell and the ogr2ogr process, as a user of the command would
    // see it.
    if (!runCommand("ogr2ogr -f 'ESRI Shapefile' '" + gdal + "' '" + src + "'")) {
        std::fprintf(stderr, "ogr2ogr conversion failed\n");
        return 1;
    }
    auto g1 = Clock::now();
    double gdalTotal = seconds(g0, g1);

    std::printf("ours:    read %.3f s + write %.3f s = %.3f s  (%lld vertices, %d features)\n", readTime,
                writeTime, oursTotal, vertices, writer.recordCount());
    std::printf("work file: import %.3f s + export %.3f s = %.3f s\n", workImport, workExport, workTotal);
    std::printf("ogr2ogr: %.3f s\n", gdalTotal);
    // The slower side's time is on top when ours wins: 3.0 s for ogr2ogr against 1.5 s gives 2.00.
    std::printf("ratio ogr2ogr / work file = %.2f (above 1: the work-file round trip is faster)\n",
                gdalTotal / workTotal);
    std::printf("ratio ogr2ogr / ours = %.2f (above 1: ours is faster)\n", gdalTotal / oursTotal);
    std::printf("output sizes: ours %.1f MB .shp + %.1f MB .dbf, ogr2ogr %.1f MB .shp + %.1f MB .dbf\n",
                std::filesystem::file_size(ours) / 1048576.0,
                std::filesystem::file_size(dir + "/ours.dbf") / 1048576.0,
                std::filesystem::file_size(gdal) / 1048576.0,
                std::filesystem::file_size(dir + "/gdal.dbf") / 1048576.0);
    // This comes after the sizes are read, since it deletes the outputs. A folder named on the
    // command line stays, so the next round finds its source.shp.
    if (argc <= 3) std::filesystem::remove_all(dir);
    return 0;
}
