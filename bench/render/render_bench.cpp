// Renders a plan of 100,000 parcels (filled areas with their boundaries), 50,000 hatched buildings and
// 100,000 parcel-number texts into a 1024 x 768 PNG and into a PDF through "Print /batch", and lets
// MapServer's map2img draw the same data from shapefiles at the same size with comparable styling (fill and
// outline, hatch, a forced label per parcel), in the same run. Prints the times of each.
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

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 400, kRows = 250;
constexpr double kSize = 20.0, kX0 = 500000, kY0 = 5600000;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The corners of parcel (i, j), moved a little so that no two parcels are alike.
void parcel(int i, int j, double (&x)[4], double (&y)[4]) {
    auto jitter = [](int a, int b) { return ((a * 7919 + b * 104729) % 13 - 6) * 0.15; };
    double x0 = kX0 + i * kSize, y0 = kY0 + j * kSize;
    x[0] = x0 + jitter(i, j), y[0] = y0 + jitter(j, i);
    x[1] = x0 + kSize + jitter(i + 1, j), y[1] = y0 + jitter(j, i + 1);
    x[2] = x0 + kSize + jitter(i + 1, j + 1), y[2] = y0 + kSize + jitter(j + 1, i + 1);
    x[3] = x0 + jitter(i, j + 1), y[3] = y0 + kSize + jitter(j + 1, i);
}

void building(int i, int j, double (&x)[4], double (&y)[4]) {
    double x0 = kX0 + i * kSize + 5, y0 = kY0 + j * kSize + 4;
    x[0] = x0, y[0] = y0, x[1] = x0 + 9, y[1] = y0, x[2] = x0 + 9, y[2] = y0 + 7, x[3] = x0, y[3] = y0 + 7;
}

void buildPlan(WorkFile* ctx) {
    DBSegment* seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "bench", 1, kX0, kY0, 1000, kX0 + kColumns * kSize, kY0 + kRows * kSize, ".\\", 1,
                             0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            DBObject* o = DBaddObject(plan, nullptr, 0);
            double x[4], y[4];
            parcel(i, j, x, y);
            double xyz[15];
            uint8_t links[5] = {3, 1, 1, 1, 1};
            for (int k = 0; k < 5; ++k) xyz[3 * k] = x[k % 4], xyz[3 * k + 1] = y[k % 4], xyz[3 * k + 2] = 0;
            DBaddPointsExisting(DBaddString(o, 0, 1, 1), 5, xyz, links, 0);
            char number[16];
            std::snprintf(number, sizeof number, "%d/%d", j + 1, i + 1);
            DBaddText(o, 1, x[0] + 2, y[0] + 14, 0, 0.f, 0.f, 0, 1, 100, 0, number, nullptr, 0, 1);
            if ((i + j) % 2) continue;
            DBObject* b = DBaddObject(plan, nullptr, 0);
            building(i, j, x, y);
            for (int k = 0; k < 5; ++k) xyz[3 * k] = x[k % 4], xyz[3 * k + 1] = y[k % 4];
            DBString* bs = DBaddString(b, 0, 2, 3);
            DBaddPointsExisting(bs, 5, xyz, links, 0);
            StringSettings ss{};
            DBreturnStringSettings(bs, &ss);
            ss.lineColour = ColourSet{-1, 6, 0, 0x000080, 25};
            ss.areaColour = ColourSet{-1, 6, 0, 0x606060, 0};
            ss.hatching = 3;
            DBmodifyStringSettings(bs, STM_DISPLAY, &ss);
        }
}

// The same data as GeoJSON, turned into shapefiles by ogr2ogr (not timed).
bool writeShapefiles(const fs::path& dir) {
    std::FILE* p = std::fopen((dir / "parcels.geojson").c_str(), "w");
    std::FILE* b = std::fopen((dir / "buildings.geojson").c_str(), "w");
    if (!p || !b) return false;
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", p);
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", b);
    bool firstB = true;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            double x[4], y[4];
            parcel(i, j, x, y);
            std::fprintf(p,
                         "%s{\"type\":\"Feature\",\"properties\":{\"nummer\":\"%d/%d\",\"lx\":%.3f,\"ly\":%.3f},"
                         "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],"
                         "[%.3f,%.3f],[%.3f,%.3f]]]}}\n",
                         i || j ? "," : "", j + 1, i + 1, x[0] + 2, y[0] + 14, x[0], y[0], x[3], y[3], x[2], y[2],
                         x[1], y[1], x[0], y[0]);
            if ((i + j) % 2) continue;
            building(i, j, x, y);
            std::fprintf(b,
                         "%s{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\","
                         "\"coordinates\":[[[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f]]]}}\n",
                         firstB ? "" : ",", x[0], y[0], x[3], y[3], x[2], y[2], x[1], y[1], x[0], y[0]);
            firstB = false;
        }
    std::fputs("]}\n", p);
    std::fputs("]}\n", b);
    std::fclose(p);
    std::fclose(b);
    std::string d = dir.string();
    return std::system(("ogr2ogr -f 'ESRI Shapefile' '" + d + "/parcels.shp' '" + d + "/parcels.geojson'").c_str()) == 0 &&
           std::system(("ogr2ogr -f 'ESRI Shapefile' '" + d + "/buildings.shp' '" + d + "/buildings.geojson'").c_str()) ==
               0;
}

// The map: the window of the print, the parcels filled light green with black outlines and their numbers
// as forced labels of 1 mm (as the texts are printed at their paper size), the buildings hatched.
bool writeMapfile(const fs::path& dir, double x1, double y1, double x2, double y2) {
    std::FILE* f = std::fopen((dir / "bench.map").c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "MAP\n SIZE 1024 768\n EXTENT %.3f %.3f %.3f %.3f\n IMAGECOLOR 255 255 255\n"
                 " FONTSET \"%s/fonts.txt\"\n"
                 " OUTPUTFORMAT NAME \"png\" DRIVER AGG/PNG MIMETYPE \"image/png\" IMAGEMODE RGB EXTENSION \"png\" END\n"
                 " SYMBOL NAME \"hatch\" TYPE HATCH END\n"
                 " LAYER NAME \"parcels\" TYPE POLYGON DATA \"%s/parcels\" STATUS DEFAULT\n"
                 "  CLASS STYLE COLOR 217 234 211 OUTLINECOLOR 0 0 0 WIDTH 0.5 END END\n END\n"
                 " LAYER NAME \"buildings\" TYPE POLYGON DATA \"%s/buildings\" STATUS DEFAULT\n"
                 "  CLASS STYLE SYMBOL \"hatch\" COLOR 96 96 96 SIZE 6 ANGLE 45 WIDTH 1 END\n"
                 "   STYLE OUTLINECOLOR 0 0 128 WIDTH 1 END END\n END\n"
                 " LAYER NAME \"numbers\" TYPE POLYGON DATA \"%s/parcels\" STATUS DEFAULT LABELITEM \"nummer\"\n"
                 "  CLASS LABEL TYPE TRUETYPE FONT \"sans\" SIZE 3 COLOR 0 0 0 FORCE TRUE POSITION CC END END\n END\n"
                 "END\n",
                 x1, y1, x2, y2, dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
    std::fclose(f);
    std::FILE* fonts = std::fopen((dir / "fonts.txt").c_str(), "w");
    if (!fonts) return false;
    std::fputs("sans /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n", fonts);
    std::fclose(fonts);
    return true;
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
    double w = kColumns * kSize + 100, h = w * 768 / 1024;
    double cx = kX0 + kColumns * kSize / 2, cy = kY0 + kRows * kSize / 2;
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
    for (int i = 0; i < runs; ++i) {
        png.push_back(print("PNG", "ours.png"));
        pdf.push_back(print("PDF", "ours.pdf"));
        auto a = Clock::now();
        int rc = std::system(("map2img -m '" + (dir / "bench.map").string() + "' -o '" + (dir / "mapserver.png").string() +
                              "' >/dev/null 2>&1")
                                 .c_str());
        ms.push_back(rc == 0 ? seconds(a, Clock::now()) : -1.0);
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
    std::printf("ratio MapServer / ours (PNG medians): %.2f\n", median(ms) / median(png));
    std::printf("pictures in %s\n", dir.c_str());
    return 0;
}
