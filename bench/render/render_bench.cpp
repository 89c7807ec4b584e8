// Renders a plan of 100,000 parcels (filled areas with their boundaries), 50,000 hatched buildings and
// 100,000 parcel-number texts into a 1024 x 768 PNG and into a PDF through "Print /batch", and lets
// MapServer's map2img draw the same data from shapefiles at the same size with comparable styling (fill and
// outline, hatch, a forced label per parcel), in the same run, and once its PDF through its cairo driver
// (minutes; RENDER_BENCH_NO_MAPSERVER_PDF=1 leaves it out). Prints the times of each.
// RENDER_BENCH_PNG_ONLY=1 draws only our PNG (the map file and shapefiles are still written to the work
// folder), so that the program's peak resident size is the PNG's, beside `map2img -m FOLDER/bench.map` alone.
//
//   render_bench [runs] [work folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core.h"
#include "parcels.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace bench_parcels;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The map: the window of the print with the shared layers.
bool writeMapfile(const fs::path& dir, double x1, double y1, double x2, double y2) {
    std::FILE* f = std::fopen((dir / "bench.map").c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "MAP\n SIZE 1024 768\n EXTENT %.3f %.3f %.3f %.3f\n IMAGECOLOR 255 255 255\n"
                 " FONTSET \"%s/fonts.txt\"\n"
                 " OUTPUTFORMAT NAME \"png\" DRIVER AGG/PNG MIMETYPE \"image/png\" IMAGEMODE RGB EXTENSION \"png\" END\n"
                 " OUTPUTFORMAT NAME \"pdf\" DRIVER CAIRO/PDF MIMETYPE \"application/pdf\" IMAGEMODE RGB EXTENSION \"pdf\" END\n"
                 "%s"
                 "END\n",
                 x1, y1, x2, y2, dir.c_str(), mapLayers(dir).c_str());
    std::fclose(f);
    return writeFonts(dir);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("tervalo-render-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* s = PelmarPC_Init((dir / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !s->root) return 1;
    WorkFile* ctx = s->root;
    auto t0 = Clock::now();
    buildPlan(ctx);
    std::printf("plan built: %.2f s\n", seconds(t0, Clock::now()));
    if (!writeShapefiles(dir)) return 1;
    // The window: the plan with a margin, at the aspect of 1024 x 768.
    double w = g_columns * kSize + 100, h = w * 768 / 1024;
    double cx = kX0 + g_columns * kSize / 2, cy = kY0 + g_rows * kSize / 2;
    double x1 = cx - w / 2, y1 = cy - h / 2, x2 = cx + w / 2, y2 = cy + h / 2;
    if (!writeMapfile(dir, x1, y1, x2, y2)) return 1;
    char corners[200];
    std::snprintf(corners, sizeof corners, "#P %.3f %.3f\n#P %.3f %.3f\n\n", x1, y1, x2, y2);
    auto print = [&](const char* driver, const char* file) {
        std::string cmd = std::string("Print /batch WIDTH/1024 TEXTSCALE/0 DRIVER/") + driver + " \"PLOTTER/" + (dir / file).string() +
                          "\" /OVERWRITE\nBench\n" + corners;
        auto a = Clock::now();
        CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, cmd.c_str(), 0);
        double t = seconds(a, Clock::now());
        return r == 0 ? t : -1.0;
    };
    std::vector<double> png, pdf, ms;
    if (std::getenv("RENDER_BENCH_PNG_ONLY")) {
        for (int i = 0; i < runs; ++i)
            png.push_back(print("PNG", "ours.png"));
        std::printf("ours PNG 1024x768: %.3f s (median of %d)\n", median(png), runs);
        return *std::min_element(png.begin(), png.end()) < 0 ? 1 : 0;
    }
    for (int i = 0; i < runs; ++i) {
        png.push_back(print("PNG", "ours.png"));
        pdf.push_back(print("PDF", "ours.pdf"));
        auto a = Clock::now();
        int rc = std::system(("map2img -m '" + (dir / "bench.map").string() + "' -o '" + (dir / "mapserver.png").string() +
                              "' >/dev/null 2>&1")
                                 .c_str());
        ms.push_back(rc == 0 ? seconds(a, Clock::now()) : -1.0);
    }
    // MapServer's PDF (its cairo driver) of the same map, once: it takes minutes.
    double msPdf = -1;
    if (!std::getenv("RENDER_BENCH_NO_MAPSERVER_PDF")) {
        auto a = Clock::now();
        int rc = std::system(("map2img -m '" + (dir / "bench.map").string() + "' -i pdf -o '" +
                              (dir / "mapserver.pdf").string() + "' >/dev/null 2>&1")
                                 .c_str());
        msPdf = rc == 0 ? seconds(a, Clock::now()) : -1.0;
    }
    auto range = [](const std::vector<double>& v) {
        char t[100];
        std::snprintf(t, sizeof t, "%.3f-%.3f s (median %.3f)", *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()), median(v));
        return std::string(t);
    };
    double load[3] = {0, 0, 0};
    if (std::FILE* l = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(l, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(l);
    }
    std::printf("%d runs, load %.2f\n", runs, load[0]);
    std::printf("ours PNG 1024x768:      %s\n", range(png).c_str());
    std::printf("ours PDF:               %s\n", range(pdf).c_str());
    std::printf("MapServer map2img PNG:  %s\n", range(ms).c_str());
    if (msPdf >= 0) std::printf("MapServer map2img PDF:  %.3f s (one run)\n", msPdf);
    std::printf("ratio MapServer / ours (PNG medians): %.2f\n", median(ms) / median(png));
    std::printf("pictures in %s\n", dir.c_str());
    return 0;
}
