// The data of the rendering benchmarks: a plan of 100,000 parcels (filled areas with their boundaries),
// 50,000 hatched buildings and 100,000 parcel-number texts built in the work file, the same as shapefiles for
// MapServer, and MapServer's layers with comparable styling.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace bench_parcels {

namespace fs = std::filesystem;

// The grid of parcels, 400 x 250 unless setParcels asked for another count.
inline int g_columns = 400, g_rows = 250;
constexpr double kSize = 20.0, kX0 = 500000, kY0 = 5600000;

// About `count` parcels of the same size in a grid of the same shape (8 : 5): a larger plan covers a larger
// region, so that a map of the same box holds the same parcels.
inline void setParcels(int count) {
    g_columns = std::max(1, static_cast<int>(std::lround(std::sqrt(1.6 * count))));
    g_rows = std::max(1, static_cast<int>(std::lround(static_cast<double>(count) / g_columns)));
}

// The corners of parcel (i, j), moved a little so that no two parcels are alike.
inline void parcel(int i, int j, double (&x)[4], double (&y)[4]) {
    auto jitter = [](int a, int b) { return ((a * 7919 + b * 104729) % 13 - 6) * 0.15; };
    double x0 = kX0 + i * kSize, y0 = kY0 + j * kSize;
    x[0] = x0 + jitter(i, j), y[0] = y0 + jitter(j, i);
    x[1] = x0 + kSize + jitter(i + 1, j), y[1] = y0 + jitter(j, i + 1);
    x[2] = x0 + kSize + jitter(i + 1, j + 1), y[2] = y0 + kSize + jitter(j + 1, i + 1);
    x[3] = x0 + jitter(i, j + 1), y[3] = y0 + kSize + jitter(j + 1, i);
}

inline void building(int i, int j, double (&x)[4], double (&y)[4]) {
    double x0 = kX0 + i * kSize + 5, y0 = kY0 + j * kSize + 4;
    x[0] = x0, y[0] = y0, x[1] = x0 + 9, y[1] = y0, x[2] = x0 + 9, y[2] = y0 + 7, x[3] = x0, y[3] = y0 + 7;
}

inline void buildPlan(WorkFile* ctx) {
    DBSegment* seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "bench", 1, kX0, kY0, 1000, kX0 + g_columns * kSize, kY0 + g_rows * kSize,
                             ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    for (int j = 0; j < g_rows; ++j)
        for (int i = 0; i < g_columns; ++i) {
            DBObject* o = DBaddObject(plan, nullptr, 0);
            double x[4], y[4];
            parcel(i, j, x, y);
            double xyz[15];
            uint8_t links[5] = {3, 1, 1, 1, 1};
            for (int k = 0; k < 5; ++k) xyz[3 * k] = x[k % 4], xyz[3 * k + 1] = y[k % 4], xyz[3 * k + 2] = 0;
            DBaddPointsExisting(DBaddString(o, 0, 1, 1), 5, xyz, links, 0);
            char number[32];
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
inline bool writeShapefiles(const fs::path& dir) {
    std::FILE* p = std::fopen((dir / "parcels.geojson").c_str(), "w");
    std::FILE* b = std::fopen((dir / "buildings.geojson").c_str(), "w");
    if (!p || !b) return false;
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", p);
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[\n", b);
    bool firstB = true;
    for (int j = 0; j < g_rows; ++j)
        for (int i = 0; i < g_columns; ++i) {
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

// The layers of the map: the parcels filled light green with black outlines and their numbers as forced labels
// of 1 mm (as the texts are printed at their paper size), the buildings hatched. `extra` goes into each layer
// (a web map's metadata).
inline std::string mapLayers(const fs::path& dir, const std::string& extra = "") {
    std::string d = dir.string();
    return " SYMBOL NAME \"hatch\" TYPE HATCH END\n"
           " LAYER NAME \"parcels\" TYPE POLYGON DATA \"" + d + "/parcels\" STATUS DEFAULT" + extra + "\n"
           "  CLASS STYLE COLOR 217 234 211 OUTLINECOLOR 0 0 0 WIDTH 0.5 END END\n END\n"
           " LAYER NAME \"buildings\" TYPE POLYGON DATA \"" + d + "/buildings\" STATUS DEFAULT" + extra + "\n"
           "  CLASS STYLE SYMBOL \"hatch\" COLOR 96 96 96 SIZE 6 ANGLE 45 WIDTH 1 END\n"
           "   STYLE OUTLINECOLOR 0 0 128 WIDTH 1 END END\n END\n"
           " LAYER NAME \"numbers\" TYPE POLYGON DATA \"" + d + "/parcels\" STATUS DEFAULT LABELITEM \"nummer\"" + extra + "\n"
           "  CLASS LABEL TYPE TRUETYPE FONT \"sans\" SIZE 3 COLOR 0 0 0 FORCE TRUE POSITION CC END END\n END\n";
}

// The font list the labels name.
inline bool writeFonts(const fs::path& dir) {
    std::FILE* fonts = std::fopen((dir / "fonts.txt").c_str(), "w");
    if (!fonts) return false;
    std::fputs("sans /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n", fonts);
    std::fclose(fonts);
    return true;
}

} // namespace bench_parcels
