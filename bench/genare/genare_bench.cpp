// Genare on a synthetic cadastral network: a jittered grid of parcels whose grid lines run as whole
// strings (every edge once), some edges as arcs, courtyards reached by pointer lines, island parcels and
// dangling lines, a parcel-number text in each parcel. Times the whole command (crossing check, polygons,
// area output) and the crossing check alone, and writes the lines and the seeds for shapely_peer.py, which
// times GEOS's polygonize of the same lines with a point-in-polygon join of the numbers.
//
//   genare_bench [parcels] [lines file] [seeds file]
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core.h"

namespace {
// The console goes to a file when GENARE_BENCH_LOG names one, else nowhere.
FILE* g_log = nullptr;
void quiet(void*, int, const char* text, std::size_t n) {
    if (g_log) std::fwrite(text, 1, n, g_log);
}

struct XY {
    double x, y;
};

// The arc a - m - b as points after a, for the peer.
std::vector<XY> arcPoints(XY a, XY m, XY b, int n) {
    double r, cx, cy;
    std::vector<XY> out;
    if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, b.x, b.y, &r, &cx, &cy) != 0) return {b};
    double s = GEOangle(cx, cy, a.x, a.y), e = GEOangle(cx, cy, b.x, b.y);
    double sweep = r >= 0 ? GEOdiffAngles(s, e) : -GEOdiffAngles(e, s);
    for (int k = 1; k <= n; ++k) {
        double t = s + sweep * k / n;
        out.push_back({cx + std::fabs(r) * std::cos(t), cy + std::fabs(r) * std::sin(t)});
    }
    out.back() = b;
    return out;
}

struct Builder {
    DBPlan* plan;
    FILE* lines;
    void string(int key, int dky, const std::vector<XY>& pts, const std::vector<int>& links, FILE* peer) {
        int16_t k = static_cast<int16_t>(key);
        DBObject* o = DBaddObject(plan, &k, 1);
        DBString* s = DBaddString(o, 0, dky, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double xyz[3] = {pts[i].x, pts[i].y, 0};
            DBaddPointExisting(s, xyz, links[i], 0, 0, 0);
        }
        if (!peer) return;
        // Arcs densified for the peer.
        std::vector<XY> flat{pts[0]};
        for (std::size_t i = 1; i < pts.size(); ++i) {
            if (links[i] == 2 && i + 1 < pts.size()) {
                for (XY p : arcPoints(flat.back(), pts[i], pts[i + 1], 16))
                    flat.push_back(p);
                ++i;
            } else {
                flat.push_back(pts[i]);
            }
        }
        for (std::size_t i = 0; i < flat.size(); ++i)
            std::fprintf(peer, "%s%.17g %.17g", i ? " " : "", flat[i].x, flat[i].y);
        std::fprintf(peer, "\n");
    }
};

bool writeFile(const std::filesystem::path& p, const char* text) {
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) return false;
    std::fputs(text, f);
    std::fclose(f);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    long wanted = argc > 1 ? std::atol(argv[1]) : 100000;
    std::string linesFile = argc > 2 ? argv[2] : "/tmp/genare_lines.txt";
    std::string seedsFile = argc > 3 ? argv[3] : "/tmp/genare_seeds.txt";
    if (wanted < 4) {
        std::fprintf(stderr, "usage: genare_bench [parcels >= 4] [lines file] [seeds file]\n");
        return 1;
    }
    auto dir = std::filesystem::temp_directory_path() / ("tervalo-genare-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    writeFile(dir / "ctl.SEL", "KNOTENLISTE \"Steuer\"\nKEY 12\nTEXT DKY 5 FONT 0\nLINE DKY 7 DKA 0\n");
    writeFile(dir / "umr.SEL", "KANTENLISTE \"Umring\"\nKEY 1\nLINE DKY 1\n");
    writeFile(dir / "ref.SEL", "KNOTENLISTE \"Referenz\"\nKEY 12\nTEXT DKY 5 DKA 0 FONT 0 SIZE 250 ATT NR "
                               "ATT FLA Flaeche(.2lf) ADD KEY 40\n");
    writeFile(dir / "yes.txt", "j\nj\n");

    auto wf = dir / "bench.wfl";
    SYSsetReplaceExpression("____USERINIT_____", "1");
    if (const char* log = std::getenv("GENARE_BENCH_LOG")) g_log = std::fopen(log, "w");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* session = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
    if (!session) {
        std::fprintf(stderr, "cannot start the session\n");
        return 1;
    }
    WorkFile* ctx = session->root;
    DBSegment* seg = DBaddSegment(ctx, 100);
    DBmodifySegmentSelectability(seg, 1);
    DBPlan* plan =
        DBaddPlan(seg, "Kataster", 1, -1000, -1000, 1000, 1e6, 1e6, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);

    int nx = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(wanted))));
    int ny = static_cast<int>((wanted + nx - 1) / nx);
    constexpr double size = 20.0;
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<XY> grid(static_cast<std::size_t>(nx + 1) * (ny + 1));
    auto at = [&](int i, int j) -> XY& { return grid[static_cast<std::size_t>(i) * (ny + 1) + j]; };
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j)
            at(i, j) = {i * size + (i > 0 && i < nx ? (u(rng) - 0.5) * 6 : 0),
                        j * size + (j > 0 && j < ny ? (u(rng) - 0.5) * 6 : 0)};
    FILE* peer = std::fopen(linesFile.c_str(), "w");
    FILE* seeds = std::fopen(seedsFile.c_str(), "w");
    if (!peer || !seeds) return 1;
    Builder b{plan, peer};
    for (int j = 0; j <= ny; ++j) {
        std::vector<XY> pts{at(0, j)};
        std::vector<int> links{3};
        for (int i = 1; i <= nx; ++i) {
            XY a = at(i - 1, j), c = at(i, j);
            if (j > 0 && j < ny && u(rng) < 0.05) {
                double bulge = (u(rng) < 0.5 ? -1 : 1) * (0.5 + u(rng));
                pts.push_back({(a.x + c.x) / 2, (a.y + c.y) / 2 + bulge});
                links.push_back(2);
                pts.push_back(c);
                links.push_back(2);
            } else {
                pts.push_back(c);
                links.push_back(1);
            }
        }
        b.string(1, 1, pts, links, peer);
    }
    for (int i = 0; i <= nx; ++i) {
        std::vector<XY> pts;
        std::vector<int> links;
        for (int j = 0; j <= ny; ++j) {
            pts.push_back(at(i, j));
            links.push_back(j == 0 ? 3 : 1);
        }
        b.string(1, 1, pts, links, peer);
    }
    long parcels = 0, courtyards = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            XY c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            double cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4 + (u(rng) - 0.5) * 2;
            double cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4 + (u(rng) - 0.5) * 2;
            double kind = u(rng);
            int16_t key = 12;
            DBObject* o = DBaddObject(plan, &key, 1);
            char number[32];
            std::snprintf(number, sizeof number, "F%ld", ++parcels);
            DBaddText(o, 5, cx, cy, 0, 0, 0, 0, 0, 250, 0, number, nullptr, 0, 0);
            std::fprintf(seeds, "%.17g %.17g %s\n", cx, cy, number);
            if (kind < 0.03) { // a courtyard and the pointer line into it
                double hx = cx + 3, hy = cy + 2;
                b.string(1, 1, {{hx, hy}, {hx + 2.5, hy}, {hx + 2.5, hy + 2}, {hx, hy + 2}, {hx, hy}},
                         {3, 1, 1, 1, 1}, peer);
                DBString* s = DBaddString(o, 0, 7, 0);
                double p0[3] = {cx, cy, 0}, p1[3] = {cx + 1, cy + 4.5, 0}, p2[3] = {hx + 1.2, hy + 1.1, 0};
                DBaddPointExisting(s, p0, 3, 0, 0, 0);
                DBaddPointExisting(s, p1, 1, 0, 0, 0);
                DBaddPointExisting(s, p2, 1, 0, 0, 0);
                ++courtyards;
            } else if (kind < 0.05) { // an island parcel with its own number
                double hx = cx - 5, hy = cy + 2;
                b.string(1, 1, {{hx, hy}, {hx + 3, hy}, {hx + 3, hy + 2.5}, {hx, hy + 2.5}, {hx, hy}},
                         {3, 1, 1, 1, 1}, peer);
                DBObject* io = DBaddObject(plan, &key, 1);
                std::snprintf(number, sizeof number, "F%ld", ++parcels);
                DBaddText(io, 5, hx + 1.4, hy + 1.3, 0, 0, 0, 0, 0, 250, 0, number, nullptr, 0, 0);
                std::fprintf(seeds, "%.17g %.17g %s\n", hx + 1.4, hy + 1.3, number);
            } else if (kind < 0.08) { // a dangling line
                b.string(1, 1, {c[0], {c[0].x + 2.5, c[0].y + 1.5}}, {3, 1}, peer);
            }
        }
    std::fclose(peer);
    std::fclose(seeds);
    long edges = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++edges;
    SYSdispatchBefehl(ctx, ("InitializeParameter PLM$PARAMETER " + dir.string() + "/").c_str());

    IOpushInputToFile(DBgetIOpipes(ctx), (dir / "yes.txt").c_str());
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    CommandResult check = SYSdispatchBefehl(ctx, "Genare mode/3 umr/umr");
    auto t1 = std::chrono::steady_clock::now();
    std::clock_t c1 = std::clock();
    CommandResult r = SYSdispatchBefehl(ctx, "Genare mode/1 steu/ctl umr/umr ref/ref");
    auto t2 = std::chrono::steady_clock::now();
    std::clock_t c2 = std::clock();
    long areas = 0, rings = 0;
    // GENARE_BENCH_AREAS names a file for the points of every area built, ring by ring, to compare runs.
    FILE* dump = nullptr;
    if (const char* name = std::getenv("GENARE_BENCH_AREAS")) dump = std::fopen(name, "w");
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        int16_t keys[8];
        int n = 8;
        DBreturnObjectKeys(o, &n, keys);
        if (n > 0 && keys[0] == 40) {
            ++areas;
            if (dump) std::fprintf(dump, "area %ld\n", areas);
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                ++rings;
                if (!dump) continue;
                for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                    PointSettings ps{};
                    if (DBreturnPointSettings(p, &ps, 1) == 0)
                        std::fprintf(dump, "%.17g %.17g %d ", ps.x, ps.y, ps.linkCode);
                }
                std::fprintf(dump, "\n");
            }
        }
    }
    if (dump) std::fclose(dump);
    // Wall-clock and CPU seconds: on a shared machine the CPU time is the steadier figure.
    std::printf("%-44s %9ld  %8.3f s (CPU %.3f s)  result %d, %ld areas with %ld rings (%ld courtyards)\n",
                "Genare (crossing check, polygons, areas)", parcels,
                std::chrono::duration<double>(t2 - t1).count(), static_cast<double>(c2 - c1) / CLOCKS_PER_SEC,
                CR_number(r), areas, rings, courtyards);
    std::printf("%-44s %9ld  %8.3f s (CPU %.3f s)  result %d\n",
                "  of which alone: Genare mode/3 (crossings)", parcels,
                std::chrono::duration<double>(t1 - t0).count(), static_cast<double>(c1 - c0) / CLOCKS_PER_SEC,
                CR_number(check));
    std::filesystem::remove_all(dir);
    return 0;
}
