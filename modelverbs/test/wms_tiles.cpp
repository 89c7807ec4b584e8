// getWMStiles: requests the map tiles of an area from a WMS 1.3.0 service, tile by tile, to fill a map
// service's tile cache ahead of use or to measure it. Boxes are Gauss-Krüger zone 3 (EPSG:31467) coordinates,
// sent northing first as that system's axis order under WMS 1.3.0.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "httpclient.h"

namespace {

// The standard rendering pixel of 0.28 mm as the scale computation has it, in single precision.
const double kPixel = 0.0002799998046875;

// The address of the test run's service; only its path and query are fixed.
std::string testEndpoint(WorkFile* ctx) {
    char value[400];
    DBgetVariableText(ctx, "SYSTEM.WmsTestEndpoint", value, "http://localhost:8080/ogc_wms", 8, sizeof value);
    return value;
}

// Ctrl-C ends a run between two requests.
bool stopped(WorkFile* ctx) {
    return (DBgetBreak(ctx) & 0x0E) != 0;
}

// One request; true when an answer came.
bool fetch(const char* url) {
    char* answer = SYShttpGet(url);
    if (!answer) return false;
    Free(answer);
    return true;
}

void testRun(WorkFile* ctx) {
    double xlow = DBgetVariableDouble(ctx, "WMS.xLow", 0, 8), ylow = DBgetVariableDouble(ctx, "WMS.yLow", 0, 8);
    double xhigh = DBgetVariableDouble(ctx, "WMS.xHigh", 1000, 8);
    double yhigh = DBgetVariableDouble(ctx, "WMS.yhigh", 1000, 8);
    double dx = xhigh - xlow, dy = yhigh - ylow;
    std::string endpoint = testEndpoint(ctx);
    for (int level = 0; level <= 6 && !stopped(ctx); ++level) {
        int n = 1 << level;
        for (int i = 0; i < n && !stopped(ctx); ++i)
            for (int j = 0; j < n && !stopped(ctx); ++j) {
                char url[500];
                std::snprintf(url, sizeof url,
                              "%s?LAYERS=Kataster&STYLES=1&FORMAT=png&VERSION=1.3.0&EXCEPTIONS=INIMAGE&SERVICE=WMS"
                              "&REQUEST=GetMap&CRS=EPSG%%3A31467&BBOX=%f,%f,%f,%f&WIDTH=256&HEIGHT=256",
                              endpoint.c_str(), ylow + j * dy / n, xlow + i * dx / n, ylow + (j + 1) * dy / n,
                              xlow + (i + 1) * dx / n);
                fetch(url);
            }
    }
}

// The most tiles one call asks for: a huge box or a tiny scale would otherwise ask for tiles without end.
constexpr double kMaxTiles = 100000;

// The tiles of a scale along one side: as many as start below the high end, or -1 when there are more than
// the most a call asks for.
long long tilesAlong(double low, double high, double side) {
    if (!(high > low)) return 0;
    double n = std::ceil((high - low) / side);
    // A side too small to move the coordinate on would never reach the high end.
    if (!(n <= kMaxTiles) || low + side == low) return -1;
    return static_cast<long long>(n);
}

// True when the run went ahead; false (with a message) when it would ask for more tiles than a call may.
bool spec_fetchWmsTiles(int argc, char** argv, WorkFile* ctx) {
    // Layers, styles and format that are not given are empty rather than read beyond the arguments.
    const char* given[4];
    for (int k = 0; k < 4; ++k) given[k] = 4 + k < argc ? argv[4 + k] : "";
    double xlow = std::strtod(argv[0], nullptr), ylow = std::strtod(argv[1], nullptr);
    double xhigh = std::strtod(argv[2], nullptr), yhigh = std::strtod(argv[3], nullptr);
    // A box that is no number on a side would never be covered: nothing is requested.
    if (!std::isfinite(xlow) || !std::isfinite(ylow) || !std::isfinite(xhigh) || !std::isfinite(yhigh))
        return true;
    struct Run {
        double side;
        long long columns, rows;
    };
    std::vector<Run> runs;
    double total = 0;
    for (int a = 8; a < argc; ++a) {
        long scale = std::strtol(argv[a], nullptr, 10);
        // A negative scale gives tiles that never reach the box's high corner: passed over like 0.
        if (scale <= 0) continue;
        double side = static_cast<double>(scale) * 256 * kPixel;
        Run r{side, tilesAlong(xlow, xhigh, side), tilesAlong(ylow, yhigh, side)};
        total = r.columns < 0 || r.rows < 0 ? kMaxTiles + 1 : total + static_cast<double>(r.columns * r.rows);
        if (total > kMaxTiles) {
            SYSmessageEx(ctx, "getWMStiles", 1, MSG_ERROR, nullptr, argv[a], static_cast<long>(kMaxTiles));
            return false;
        }
        runs.push_back(r);
    }
    int answers = 0;
    for (const Run& r : runs)
        for (long long i = 0; i < r.columns && !stopped(ctx); ++i)
            for (long long j = 0; j < r.rows && !stopped(ctx); ++j) {
                double x = xlow + static_cast<double>(i) * r.side, y = ylow + static_cast<double>(j) * r.side;
                char url[500];
                int n = std::snprintf(
                    url, sizeof url,
                    "%s?LAYERS=%s&STYLES=%s&FORMAT=%s&VERSION=1.3.0&EXCEPTIONS=INIMAGE&SERVICE=WMS"
                    "&REQUEST=GetMap&CRS=EPSG%%3A31467&BBOX=%f,%f,%f,%f&WIDTH=256&HEIGHT=256",
                    given[0], given[1], given[2], given[3], y, x, ylow + static_cast<double>(j + 1) * r.side,
                    xlow + static_cast<double>(i + 1) * r.side);
                // A request cut at the buffer's end would ask for another map: it is not sent.
                if (n < 0 || static_cast<size_t>(n) >= sizeof url) continue;
                if (!fetch(url)) continue;
                IOwprintf(DBgetIOpipes(ctx), "%d\n", answers);
                ++answers;
            }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult getWMStiles(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) {
        testRun(ctx);
        return 0;
    }
    return spec_fetchWmsTiles(argc, argv, ctx) ? 0 : 1;
}
